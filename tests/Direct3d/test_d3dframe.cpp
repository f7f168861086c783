// The frame: its passes in order and the states of each, through the recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Graphics.h"
#include "datakit/softpics.h"
#include "drawn_fixture.h"

using d3dtest::D3DTest;
using d3dtest::RS;
using d3dtest::TestFace;
using d3dtest::TSS;

namespace {

// Projects of hand-made meshes on the drawn list, and the local player holding a weapon.
class FrameTest : public d3dtest::DrawnListTest<D3DTest> {
protected:
    void SetUp() override {
        DrawnListTest::SetUp();
        WaitFrameCnt = 9;  // past the frames that are not shown
        HideDisplay = 1;   // the display's own layers are the shell's tests
    }
    void TearDown() override {
        HideDisplay = 0;
        DrawnListTest::TearDown();
    }

    void Frame() {
        DDClearRecordForTest();
        DDRecordForTest(true);
        d3dtest::Logged([] { DrawGraphicsFunc(); });
        DDRecordForTest(false);
    }
};

// Index of the first recorded call at or after `from` of that kind and flags.
int CallIndex(DDCall call, uint32_t b, int from = 0) {
    const auto& calls = DDRecordedCallsForTest();
    for (size_t i = static_cast<size_t>(from); i < calls.size(); ++i)
        if (calls[i].call == call && calls[i].b == b) return static_cast<int>(i);
    return -1;
}
int CallOfDraw(int draw) {
    const auto& calls = DDRecordedCallsForTest();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].draw == draw) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST_F(FrameTest, PassesRunInOrderWithTheirStates) {
    ASSERT_TRUE(Start());
    LoadedTex* sky = d3dtest::MakeTexture("sky");
    LoadedTex* opaque = d3dtest::MakeTexture("opaque");
    LoadedTex* land = d3dtest::MakeTexture("land");
    LoadedTex* water = d3dtest::MakeTexture("water");
    LoadedTex* keyed = d3dtest::MakeTexture("keyed");
    LoadedTex* glass = d3dtest::MakeTexture("glass", 32, 100, 100, 255, 128);
    LoadedTex* trans = d3dtest::MakeTexture("trans");
    LoadedTex* add = d3dtest::MakeTexture("add");
    LoadedTex* gun = d3dtest::MakeTexture("gun");
    d3dtest::MakeTexture("detail1");
    d3dtest::MakeTexture("detail7");
    d3dtest::Logged([] {
        SetNoiceTexture("detail1", 1, 4.0f, 8);
        SetNoiceTexture("detail7", 7, 16.0f, 8);
    });

    // The world comes before the sky in the drawn list, the deferred faces before the opaque one.
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, add, FACE_ADDITIVE, 100), Face(3, 10, 5, trans, 0, 128),
                                      Face(3, 15, 5, glass, FACE_COLORKEY), Face(3, 20, 5, keyed, FACE_COLORKEY),
                                      Face(4, 25, 5, opaque, 0), Face(3, 30, 5, nullptr, 0)});
    int landView = Project(PRO_INUSE | PRO_VISIBLE,
                           {Face(3, 5, 20, water, 7 << 13, 155), Face(4, 10, 20, land, 1 << 13)});
    gLandView = landView;
    Project(PRO_INUSE | PRO_VISIBLE | PRO_SKY, {Face(4, 40, 20, sky, FACE_COLORED, 254)});
    int weapon = Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 50, 40, gun, 0)});
    Pro[weapon]->RadiusR = 20.0f;
    HoldWeapon(weapon);
    ASSERT_EQ(GetGunIndex(), weapon);

    int presents = DDPresentCountForTest();
    Frame();
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);
    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 9u);  // one draw for each kind; the untextured world face is not drawn
    std::vector<LoadedTex*> order = {sky, opaque, land, water, keyed, glass, trans, add, gun};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(d3dtest::FirstDrawWith(order[i]), static_cast<int>(i)) << i;

    auto at = [&](LoadedTex* t) { return &draws[static_cast<size_t>(d3dtest::FirstDrawWith(t))]; };
    struct Expect {
        LoadedTex* tex;
        uint32_t zenable, zwrite, dest, colorKey, alphaTest;
    } expects[] = {
        {sky, 0, 0, D3DBLEND_INVSRCALPHA, 0, 0},   {opaque, 1, 1, D3DBLEND_INVSRCALPHA, 0, 0},
        {land, 1, 1, D3DBLEND_INVSRCALPHA, 0, 0},  {water, 1, 1, D3DBLEND_INVSRCALPHA, 0, 0},
        {keyed, 1, 1, D3DBLEND_INVSRCALPHA, 1, 0}, {glass, 1, 0, D3DBLEND_INVSRCALPHA, 1, 1},
        {trans, 1, 0, D3DBLEND_INVSRCALPHA, 0, 1}, {add, 1, 0, D3DBLEND_ONE, 0, 1},
        {gun, 1, 1, D3DBLEND_INVSRCALPHA, 0, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.tex->path);
        const DDDrawRecord* d = at(e.tex);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_ZENABLE), e.zenable);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_ZWRITEENABLE), e.zwrite);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_DESTBLEND), e.dest);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_COLORKEYENABLE), e.colorKey);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_ALPHATESTENABLE), e.alphaTest);
        EXPECT_EQ(RS(d, D3DRENDERSTATE_ZFUNC), D3DCMP_LESSEQUAL);
        // Detail textures only on the land and the water.
        bool detail = e.tex == land || e.tex == water;
        EXPECT_EQ(TSS(d, 1, D3DTSS_COLOROP), detail ? D3DTOP_ADD : D3DTOP_DISABLE);
    }
    EXPECT_EQ(RS(at(glass), D3DRENDERSTATE_ALPHAFUNC), D3DCMP_GREATER);
    EXPECT_EQ(RS(at(glass), D3DRENDERSTATE_ALPHAREF), 0u);
    EXPECT_STREQ(static_cast<LoadedTex*>(noiceTexture[1])->path, "detail1");
    EXPECT_EQ(at(land)->texture[1], static_cast<LoadedTex*>(noiceTexture[1])->lpSrcTexture);
    EXPECT_EQ(at(water)->texture[1], static_cast<LoadedTex*>(noiceTexture[7])->lpSrcTexture);
    EXPECT_EQ(at(water)->vertices[0].tu2, 16.0f * at(water)->vertices[0].tu);

    // The sky and the world see to 1.2 view radii; the weapon to 3 of its radii, on a cleared depth buffer.
    D3DMATRIX world, weaponView;
    D3DUtil_SetProjectionMatrix(&world, 0.610865f, XtoY, FrontClipPlane, 1200.0f);
    D3DUtil_SetProjectionMatrix(&weaponView, 0.610865f, XtoY, FrontClipPlane, 60.0f);
    EXPECT_EQ(at(sky)->projection._33, world._33);
    EXPECT_EQ(at(add)->projection._33, world._33);
    EXPECT_EQ(at(gun)->projection._33, weaponView._33);
    int depthClear = CallIndex(DDCALL_CLEAR, D3DCLEAR_ZBUFFER, CallOfDraw(7));
    EXPECT_GT(depthClear, CallOfDraw(7));
    EXPECT_LT(depthClear, CallOfDraw(8));
    // One scene, presented after it ends.
    std::string text = DDRecordTextForTest();
    EXPECT_EQ(text.find("BeginScene"), text.rfind("BeginScene"));
    EXPECT_LT(text.find("EndScene"), text.find("Flip"));

    // What the frame leaves behind.
    EXPECT_EQ(ZSortOn, 1);
    EXPECT_EQ(prevTexture, nullptr);
    EXPECT_EQ(NoiceIsOn, 0);
    EXPECT_EQ(BlendAdd, 0);
}

TEST_F(FrameTest, TheFirstNineFramesAreNotShown) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("opaque");
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, t, 0)});
    WaitFrameCnt = 0;
    int presents = DDPresentCountForTest();
    for (int i = 0; i < 9; ++i) Frame();
    EXPECT_EQ(DDPresentCountForTest(), presents);
    EXPECT_EQ(DDRecordedDrawsForTest().size(), 1u);  // drawn all the same
    Frame();
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);
    EXPECT_EQ(WaitFrameCnt, 9);
}

TEST_F(FrameTest, AnEmptyListDrawsNothingAndTheLevelMapIsAlwaysShown) {
    ASSERT_TRUE(Start());
    WaitFrameCnt = 0;
    int presents = DDPresentCountForTest();
    Frame();
    EXPECT_EQ(CallIndex(DDCALL_BEGINSCENE, 0), -1);
    EXPECT_EQ(DDPresentCountForTest(), presents);
    EXPECT_EQ(WaitFrameCnt, 0);

    LoadedTex* t = d3dtest::MakeTexture("opaque");
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, t, 0)});
    ShowMapOnscreen = 1;
    Frame();
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);  // even among the first frames
    EXPECT_TRUE(DDRecordedDrawsForTest().empty());     // the display alone, over black
    std::string text = DDRecordTextForTest();
    EXPECT_LT(text.find("Clear 3 1"), text.find("BeginScene"));
    EXPECT_NE(text.find("SetRenderState ZENABLE 0"), std::string::npos);
    EXPECT_EQ(ZSortOn, 0);
    EXPECT_EQ(WaitFrameCnt, 0);
}

// The software device of the options runs the same passes on its 8-bit screen:
// the sky without depth, then the world on a depth buffer cleared every frame,
// each face's texture bound by its handle.
TEST_F(FrameTest, TheSoftwareDeviceDrawsThePassesOnADepthBufferClearedEachFrame) {
    for (auto [name, r, g, b] : {std::tuple{"sky", 0, 0, 255}, std::tuple{"near", 0, 255, 0},
                                 std::tuple{"far", 255, 0, 0}})
        ASSERT_TRUE(datakit::WriteTga(std::string("24bits/") + name + ".tga",
                                      datakit::SolidImage(8, 8, 24, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                          static_cast<uint8_t>(b), 255)));
    ASSERT_TRUE(datakit::WriteSoftwarePictures(dir.path()));
    D3DUseHW = 0;
    ASSERT_TRUE(Start()) << startLog;
    LoadedTex *sky = nullptr, *nearTex = nullptr, *farTex = nullptr;
    d3dtest::Logged([&] {
        sky = D3DCreateTexture("sky", 0);
        nearTex = D3DCreateTexture("near", 0);
        farTex = D3DCreateTexture("far", 0);
    });
    ASSERT_TRUE(sky && nearTex && farTex);

    // The sky over the whole screen, the world's face in its middle.
    TestFace skyFace(4, 32, 24, 60, 1000, sky, FACE_COLORED);
    TestFace world(4, 32, 24, 10, 10, nearTex, FACE_COLORED);
    for (TestFace* f : {&skyFace, &world}) f->face.r = f->face.g = f->face.b = 255;
    Project(PRO_INUSE | PRO_VISIBLE | PRO_SKY, {&skyFace});
    Project(PRO_INUSE | PRO_VISIBLE, {&world});
    auto shot = [&] {
        d3dtest::Logged([] { GrabScreen("frame.tga", 0); });
        datakit::TgaImage image;
        EXPECT_TRUE(datakit::ReadTga("frame.tga", &image));
        return image;
    };

    Frame();
    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 2u);
    for (const DDDrawRecord& d : draws) {
        EXPECT_EQ(d.device, static_cast<const void*>(current.lpD3DDevice2));
        EXPECT_EQ(d.vertexType, static_cast<uint32_t>(D3DVT_TLVERTEX));
    }
    EXPECT_EQ(RS(&draws[0], D3DRENDERSTATE_TEXTUREHANDLE), sky->D3DTextureHandle);
    EXPECT_EQ(RS(&draws[0], D3DRENDERSTATE_ZENABLE), 0u);
    EXPECT_EQ(RS(&draws[1], D3DRENDERSTATE_TEXTUREHANDLE), nearTex->D3DTextureHandle);
    EXPECT_EQ(RS(&draws[1], D3DRENDERSTATE_ZENABLE), 1u);
    EXPECT_EQ(RS(&draws[1], D3DRENDERSTATE_ZFUNC), D3DCMP_LESSEQUAL);
    int depthClear = CallIndex(DDCALL_CLEAR, D3DCLEAR_ZBUFFER);
    ASSERT_GE(depthClear, 0);
    EXPECT_LT(depthClear, CallOfDraw(0));
    datakit::TgaImage first = shot();
    auto skyPixel = datakit::GetPixel(first, 2, 2), worldPixel = datakit::GetPixel(first, 32, 24);
    EXPECT_GT(skyPixel[2], 200) << "blue sky";
    EXPECT_LT(skyPixel[0] + skyPixel[1], 40);
    EXPECT_GT(worldPixel[1], 200) << "the green face";
    EXPECT_LT(worldPixel[0] + worldPixel[2], 40);

    // Next frame the face lies farther away: the depth of the last frame does not hide it.
    for (VertexStruct& v : world.vertices) v.PZ = 20;
    world.face.texturePtr = farTex;
    Frame();
    auto farPixel = datakit::GetPixel(shot(), 32, 24);
    EXPECT_GT(farPixel[0], 200) << "the red face";
    EXPECT_LT(farPixel[1] + farPixel[2], 40);
}

// The software device has one texture: the land's detail texture is added in
// a second pass (the texture's colour at the vertex's alpha, added, over the
// detail's coordinates), and a picture with alpha shows what lies behind its
// see-through texels, as on the hardware device.
TEST_F(FrameTest, TheSoftwareDeviceAddsDetailInASecondPassAndSeesThroughPicturesWithAlpha) {
    datakit::TgaImage round = datakit::SolidImage(8, 8, 32, 240, 240, 240, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) datakit::SetPixel(round, x, y, 0, 0, 0, 0);  // the left half see-through
    ASSERT_TRUE(datakit::WriteTga("24bits/sky.tga", datakit::SolidImage(8, 8, 24, 0, 0, 255)));
    ASSERT_TRUE(datakit::WriteTga("24bits/land.tga", datakit::SolidImage(8, 8, 24, 0, 128, 0)));
    ASSERT_TRUE(datakit::WriteTga("24bits/detail.tga", datakit::SolidImage(8, 8, 24, 64, 64, 64)));
    ASSERT_TRUE(datakit::WriteTga("24bits/round.tga", round));
    // A picture of the land's colour with its detail added gives the table that colour.
    ASSERT_TRUE(datakit::WriteTga("24bits/sum.tga", datakit::SolidImage(8, 8, 24, 64, 192, 64)));
    ASSERT_TRUE(datakit::WriteSoftwarePictures(dir.path()));
    D3DUseHW = 0;
    ASSERT_TRUE(Start()) << startLog;
    EXPECT_EQ(DeviceSinglepass, 0);
    LoadedTex *sky = nullptr, *land = nullptr, *moon = nullptr;
    d3dtest::Logged([&] {
        sky = D3DCreateTexture("sky", 0);
        land = D3DCreateTexture("land", 0);
        moon = D3DCreateTexture("round", 0);
        SetNoiceTexture("detail", 1, 4.0f, 8);
    });
    ASSERT_TRUE(sky && land && moon && noiceTexture[1]);
    EXPECT_EQ(moon->Flags & TEX_ALPHAMAP, TEX_ALPHAMAP);

    TestFace skyFace(4, 32, 24, 60, 1000, sky, FACE_COLORED), moonFace(4, 16, 12, 6, 900, moon, FACE_COLORED);
    TestFace ground(4, 40, 36, 8, 10, land, FACE_COLORED | 1 << 13);
    for (TestFace* f : {&skyFace, &moonFace, &ground}) f->face.r = f->face.g = f->face.b = 255;
    // The picture across the moon's face from left to right.
    for (int k = 0; k < 4; ++k) moonFace.uv[static_cast<size_t>(k)] = {k == 0 ? 1.0f : k == 2 ? 0.0f : 0.5f, 0.5f};
    Project(PRO_INUSE | PRO_VISIBLE | PRO_SKY, {&skyFace, &moonFace});
    gLandView = Project(PRO_INUSE | PRO_VISIBLE, {&ground});
    Frame();

    const auto& draws = DDRecordedDrawsForTest();
    const DDDrawRecord* base = nullptr;
    const DDDrawRecord* detail = nullptr;
    for (const DDDrawRecord& d : draws) {
        if (RS(&d, D3DRENDERSTATE_TEXTUREHANDLE) == land->D3DTextureHandle) base = &d;
        if (RS(&d, D3DRENDERSTATE_TEXTUREHANDLE) == static_cast<LoadedTex*>(noiceTexture[1])->D3DTextureHandle)
            detail = &d;
    }
    ASSERT_TRUE(base && detail);
    EXPECT_LT(base, detail);
    EXPECT_EQ(RS(base, D3DRENDERSTATE_TEXTUREMAPBLEND), D3DTBLEND_MODULATE);
    EXPECT_EQ(RS(detail, D3DRENDERSTATE_TEXTUREMAPBLEND), D3DTBLEND_DECALALPHA);
    EXPECT_EQ(RS(detail, D3DRENDERSTATE_DESTBLEND), D3DBLEND_ONE);
    ASSERT_EQ(detail->vertices.size(), base->vertices.size());
    for (size_t i = 0; i < base->vertices.size(); ++i) EXPECT_EQ(detail->vertices[i].tu, 4.0f * base->vertices[i].tu);
    uint32_t blendLeft = 0;
    for (const DDRecordedCall& c : DDRecordedCallsForTest())
        if (c.call == DDCALL_SETRENDERSTATE && c.a == D3DRENDERSTATE_TEXTUREMAPBLEND) blendLeft = c.b;
    EXPECT_EQ(blendLeft, D3DTBLEND_MODULATE) << "the stage as the faces after it need it";

    d3dtest::Logged([] { GrabScreen("frame.tga", 0); });
    datakit::TgaImage image;
    ASSERT_TRUE(datakit::ReadTga("frame.tga", &image));
    auto seeThrough = datakit::GetPixel(image, 13, 12), disc = datakit::GetPixel(image, 19, 12),
         withDetail = datakit::GetPixel(image, 40, 36);
    SCOPED_TRACE(testing::Message() << "see-through " << int(seeThrough[0]) << "," << int(seeThrough[1]) << ","
                                    << int(seeThrough[2]) << " disc " << int(disc[0]) << "," << int(disc[1]) << ","
                                    << int(disc[2]) << " land " << int(withDetail[0]) << "," << int(withDetail[1])
                                    << "," << int(withDetail[2]));
    EXPECT_GT(seeThrough[2], 200) << "the sky behind the see-through half";
    EXPECT_LT(seeThrough[0] + seeThrough[1], 40);
    EXPECT_GT(disc[0], 200) << "the opaque half";
    EXPECT_GT(disc[2], 200);
    EXPECT_NEAR(withDetail[0], 64, 12) << "the land with the detail added";
    EXPECT_NEAR(withDetail[1], 192, 12);
}
