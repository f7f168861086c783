// Render states, screen quads and the face batcher, through the stand-in's recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/DDutil.h"
#include "face_fixture.h"

using d3dtest::D3DTest;
using d3dtest::RS;
using d3dtest::TestFace;
using d3dtest::TSS;

namespace {

// Draws inside one scene with the recorder on.
template <class F>
void InScene(F f) {
    // Clearing first means the recorder holds only the draws of the latest InScene call, so a test
    // that calls it twice finds the second call's first draw at index 0. Recording spans
    // BeginScene to EndScene, so both of those calls are in the record too.
    DDClearRecordForTest();
    DDRecordForTest(true);
    current.lpD3DDevice3->BeginScene();
    f();
    current.lpD3DDevice3->EndScene();
    DDRecordForTest(false);
}

// The corners run (x0,y0), (x0,y1), (x1,y1), (x1,y0), with u following x and v following y, so the
// picture covers the quad exactly once and corner 2 lies opposite corner 0. Every field not set
// here, ColorKeyOn among them, is zero from the value initialisation.
Draw2DStruct Quad(int x0, int y0, int x1, int y1) {
    Draw2DStruct q{};
    int xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    float us[4] = {0, 0, 1, 1}, vs[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.u[i] = us[i];
        q.v[i] = vs[i];
    }
    q.r = q.g = q.b = q.alpha = 1.0f;
    q.z = 1.0f;
    return q;
}

// Counts the calls themselves, not the state in force at a draw, so setting a state again to the
// value it already has shows up as a higher count.
int RenderStateCalls(D3DRENDERSTATETYPE state, uint32_t value) {
    int n = 0;
    for (const DDRecordedCall& c : DDRecordedCallsForTest())
        if (c.call == DDCALL_SETRENDERSTATE && c.a == state && c.b == value) ++n;
    return n;
}

}  // namespace

TEST_F(D3DTest, TheDeviceStartsWithTheFixedStates) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("quad");
    ASSERT_NE(t, nullptr);
    Draw2DStruct q = Quad(0, 0, 8, 8);
    // States can be read only from a draw record, so one quad has to be drawn before anything can
    // be checked. The values are therefore those of start-up plus whatever Draw2DTexture sets
    // itself.
    InScene([&] { Draw2DTexture(t, &q); });
    ASSERT_EQ(DDRecordedDrawsForTest().size(), 1u);
    const DDDrawRecord* d = &DDRecordedDrawsForTest()[0];
    EXPECT_EQ(RS(d, D3DRENDERSTATE_SUBPIXEL), 1u);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_ZFUNC), D3DCMP_LESS);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_ZWRITEENABLE), 1u);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_SHADEMODE), D3DSHADE_GOURAUD);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_TEXTUREPERSPECTIVE), 1u);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_DESTBLEND), D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_ALPHAFUNC), D3DCMP_ALWAYS);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_ALPHATESTENABLE), 0u);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RS(d, D3DRENDERSTATE_DITHERENABLE), 1u);
    EXPECT_EQ(TSS(d, 0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(TSS(d, 0, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
    EXPECT_EQ(TSS(d, 0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
    EXPECT_EQ(TSS(d, 0, D3DTSS_MINFILTER), D3DTFN_LINEAR);
    EXPECT_EQ(TSS(d, 0, D3DTSS_MIPFILTER), D3DTFP_LINEAR);
    // Stage 1 is off, but its coordinate set, second argument and filter are already in place.
    // Turning it on later takes only a new COLOROP, which is all the detail texture test sets on
    // that stage.
    EXPECT_EQ(TSS(d, 1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(TSS(d, 1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(TSS(d, 1, D3DTSS_COLORARG2), D3DTA_CURRENT);
    EXPECT_EQ(TSS(d, 1, D3DTSS_MAGFILTER), D3DTFG_LINEAR);
    // The fixed transforms: the projection of a view of just under 35 degrees to 65355.
    D3DMATRIX expected;
    // The comparisons below are exact, so the expected matrix has to come from the same function
    // with the same inputs, including XtoY and FrontClipPlane as they stand after Start().
    ASSERT_EQ(D3DUtil_SetProjectionMatrix(&expected, 0.61086512f, XtoY, FrontClipPlane, 65355.0f), S_OK);
    EXPECT_EQ(d->projection._11, expected._11);
    EXPECT_EQ(d->projection._33, expected._33);
    EXPECT_EQ(d->projection._43, expected._43);
}

TEST_F(D3DTest, ADeviceOfOneTextureNeverSetsUpTheSecondStage) {
    DDTestCaps caps = d3dtest::SmallMachine();
    caps.drivers[1].maxTextures = 1;
    // The caps have to be in place and the recorder running before Start(), because both the
    // choice of DeviceSinglepass and the stage setup under test happen during start-up.
    DDSetCapsForTest(caps);
    DDRecordForTest(true);
    ASSERT_TRUE(Start());
    DDRecordForTest(false);
    EXPECT_EQ(DeviceSinglepass, 0);
    EXPECT_NE(startLog.find("Direct3D don't support singlepass multitexturing\n"), std::string::npos);
    // For this kind of call the field a holds the stage number, so a single state set on stage 1
    // fails the test.
    for (const DDRecordedCall& c : DDRecordedCallsForTest())
        EXPECT_FALSE(c.call == DDCALL_SETTEXTURESTAGESTATE && c.a == 1);
}

TEST_F(D3DTest, AScreenQuadIsTwoTrianglesWithItsOwnDepthOrNone) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("quad");
    Draw2DStruct q = Quad(4, 6, 20, 30);
    q.alpha = 0.5f;
    q.g = 0.5f;
    q.b = 0.0f;
    // With the near plane at 2 the depth is 1 - 2/z and rhw is 1/z: z = 2 gives 0 and 0.5, z = 8
    // gives 0.75 and 0.125. With ZSortOn at 0 the quad's z is ignored and both come out as 1.
    FrontClipPlane = 2.0f;
    InScene([&] {
        ZSortOn = 1;
        q.z = 2.0f;  // at the near plane: depth 0
        Draw2DTexture(t, &q);
        q.z = 8.0f;
        Draw2DTexture(t, &q);
        ZSortOn = 0;  // every quad at depth 1
        Draw2DTexture(t, &q);
        Draw2DTexture(nullptr, &q);  // nothing
    });
    // FrontClipPlane is a global, so it goes back to 1 before the assertions: a failing ASSERT
    // leaves the test at once and would skip a reset placed further down.
    FrontClipPlane = 1.0f;
    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 3u);
    // The two triangles share the diagonal between corners 2 and 0.
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{2, 1, 0, 2, 0, 3}));
    EXPECT_EQ(draws[0].vertexType, 0x244u);
    EXPECT_EQ(draws[0].flags, D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT);
    const DDRecordedVertex& v = draws[0].vertices[2];
    EXPECT_EQ(v.sx, 20.0f);
    EXPECT_EQ(v.sy, 30.0f);
    EXPECT_EQ(v.tu, 1.0f);
    EXPECT_EQ(v.tv, 1.0f);
    // The bytes are alpha, red, green, blue, and fractions are dropped: 0.5 * 255 = 127.5 becomes
    // 127, or 7F, for both alpha and green.
    EXPECT_EQ(v.color, 0x7FFF7F00u);  // alpha 0.5 gives 127, r 1.0 gives 255
    EXPECT_FLOAT_EQ(draws[0].vertices[0].sz, 0.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].rhw, 0.5f);
    EXPECT_FLOAT_EQ(draws[1].vertices[0].sz, 0.75f);
    EXPECT_FLOAT_EQ(draws[1].vertices[0].rhw, 0.125f);
    EXPECT_FLOAT_EQ(draws[2].vertices[0].sz, 1.0f);
    EXPECT_FLOAT_EQ(draws[2].vertices[0].rhw, 1.0f);
    EXPECT_EQ(prevTexture, nullptr);
}

TEST_F(D3DTest, QuadsSwitchColourKeyingOnlyOnChange) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("quad");
    Draw2DStruct q = Quad(0, 0, 4, 4);
    InScene([&] {
        q.ColorKeyOn = 1;
        Draw2DTexture(t, &q);
        Draw2DTexture(t, &q);
        q.ColorKeyOn = 2;  // anything but 1 is off
        Draw2DTexture(t, &q);
    });
    // Three quads make two calls: the first turns keying on, the second finds it on and sets
    // nothing, the third turns it off. The draw records below show that the middle quad was still
    // keyed although no call came before it.
    EXPECT_EQ(RenderStateCalls(D3DRENDERSTATE_COLORKEYENABLE, 1), 1);
    EXPECT_EQ(RenderStateCalls(D3DRENDERSTATE_COLORKEYENABLE, 0), 1);
    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(RS(&draws[1], D3DRENDERSTATE_COLORKEYENABLE), 1u);
    EXPECT_EQ(RS(&draws[2], D3DRENDERSTATE_COLORKEYENABLE), 0u);
    EXPECT_EQ(ColorKeyState, 0);
}

TEST_F(D3DTest, TextureBindingFailuresAreFatal) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("quad");
    Draw2DStruct q = Quad(0, 0, 4, 4);
    LoadedTex empty{};
    // EXPECT_EXIT runs the block in a child process, so the fatal exit does not end the test run.
    // The exit(0) catches a call that returns: its code 0 does not match the expected 1.
    EXPECT_EXIT(
        {
            Draw2DTexture(&empty, &q);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "SetTexture error 1");
    // Armed only after the first case, so that case fails because of its empty texture and not
    // because of this error. Here the texture is a good one and the bind itself is made to fail.
    DDFailForTest(DDCALL_SETTEXTURE, DDERR_GENERIC);
    EXPECT_EXIT(
        {
            SetNewActiveTexture(1, t);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "SetNewActiveTexture error\\(1\\)");
}

// ---- The face batcher ----

TEST_F(D3DTest, FacesAreFansOfTheirOwnVerticesInDrawingOrder) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("face");
    TestFace tri(3, 10, 10, 5, 10, t, 0), quad(4, 30, 10, 5, 10, t, 0), pent(5, 50, 10, 5, 10, t, FACE_BACKSIDE);
    NoDepthAlpha = 1;
    InScene([&] {
        DrawFace(&tri.face);
        DrawFace(&quad.face);
        DrawFace(&pent.face);
        DrawTriangels();
    });
    NoDepthAlpha = 0;
    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);  // one texture, one state: one batch
    // A face of n corners gives n - 2 triangles, all starting from its first batched vertex: 3 + 6
    // + 9 = 18 indices. The quad's vertices start at 3 and the pentagon's at 7, after the 3 and 4
    // vertices before them.
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 3, 5, 6, 7, 8, 9, 7, 9, 10, 7, 10, 11}));
    ASSERT_EQ(draws[0].vertices.size(), 12u);
    // Reversed: the quad's fan turns round its last vertex; with 0x100 round its first.
    EXPECT_EQ(draws[0].vertices[3].sx, quad.vertices[3].SX);
    EXPECT_EQ(draws[0].vertices[4].sx, quad.vertices[2].SX);
    EXPECT_EQ(draws[0].vertices[3].tu, quad.uv[3].u);
    EXPECT_EQ(draws[0].vertices[7].sx, pent.vertices[0].SX);
    EXPECT_EQ(draws[0].vertices[8].sy, pent.vertices[1].SY);
    // At z = 10 rhw is 1/10 and the depth 1 - 1/10, the same formula as for the quads, with the
    // near plane at 1.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].rhw, 0.1f);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].sz, 0.9f);
    // DrawTriangels leaves the batch empty, so the next face starts again from vertex 0.
    EXPECT_EQ(nIndices, 0);
    EXPECT_EQ(nVers, 0);
}

TEST_F(D3DTest, FaceColoursComeFromVerticesTheFaceOrTheShade) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("face");
    TestFace both(3, 0, 0, 2, 10, t, FACE_COLORED | FACE_VERTEXCOLOR, 255);
    TestFace colored(3, 0, 0, 2, 10, t, FACE_COLORED, 51);
    TestFace full(3, 0, 0, 2, 10, t, 0, 255), dark(3, 0, 0, 2, 10, t, 0, 255), half(3, 0, 0, 2, 10, t, 0, 255);
    dark.face.TrueShade = -5;
    half.face.TrueShade = 15;
    // Different values per channel show that the light is applied to each one. Full shade gives
    // 255, 127, 0; shade 15 gives 255 * 15/31 = 123 (7B) and half of that, 61 (3D), with fractions
    // dropped.
    LightColor = {1.0f, 0.5f, 0.0f};
    // Without this the fade with distance could lower the alpha bytes, which are compared exactly
    // below.
    NoDepthAlpha = 1;
    InScene([&] {
        for (TestFace* f : {&both, &colored, &full, &dark, &half}) DrawFace(&f->face);
        DrawTriangels();
    });
    NoDepthAlpha = 0;
    LightColor = {1.0f, 1.0f, 1.0f};
    const auto& v = DDRecordedDrawsForTest().at(0).vertices;
    // Five triangles of three vertices each in one batch, so face i starts at vertex 3 * i.
    ASSERT_EQ(v.size(), 15u);
    EXPECT_EQ(v[0].color, 0xFF0C141Eu);  // the vertex's own colour (last vertex first): 12, 20, 30
    EXPECT_EQ(v[3].color, 0x33FF8000u);  // the face colour, alpha 51
    EXPECT_EQ(v[6].color, 0xFFFF7F00u);  // full shade in the sun's colour
    EXPECT_EQ(v[9].color, 0xFF000000u);  // a negative shade is black, alpha kept
    EXPECT_EQ(v[12].color, 0xFF7B3D00u);  // 15 / 31 of it
}

TEST_F(D3DTest, FacesFadeOutTowardsTheViewRadius) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("face");
    // A view radius of 1000.
    float v = 800.0f;
    // The fade works on squared depth: alpha is 1 - (z * z - PreConst1) * PreConst2, held between
    // 0 and 1. PreConst1 is 512000, so fading starts just past z = 715. At 760 it is 1 -
    // 65600/128000 = 0.4875, which gives 124 of 255; at 800 it reaches 0, and 900 stays at 0
    // instead of going negative.
    PreConst1 = 0.8f * v * v;
    PreConst2 = 1.0f / (0.2f * v * v);
    std::vector<std::unique_ptr<TestFace>> faces;
    for (float z : {715.0f, 760.0f, 800.0f, 900.0f}) faces.push_back(std::make_unique<TestFace>(3, 0, 0, 2, z, t, 0));
    InScene([&] {
        for (auto& f : faces) DrawFace(&f->face);
        // The flag is read when a face is added, not when the batch is drawn: it is back at 0
        // before DrawTriangels, yet this face keeps alpha 255. Changing it does not split the
        // batch either.
        NoDepthAlpha = 1;
        DrawFace(&faces[3]->face);  // no fade
        NoDepthAlpha = 0;
        DrawTriangels();
    });
    const auto& vs = DDRecordedDrawsForTest().at(0).vertices;
    ASSERT_EQ(vs.size(), 15u);
    EXPECT_EQ(vs[0].color >> 24, 255u);
    EXPECT_EQ(vs[3].color >> 24, 124u);
    EXPECT_EQ(vs[6].color >> 24, 0u);
    EXPECT_EQ(vs[9].color >> 24, 0u);
    EXPECT_EQ(vs[12].color >> 24, 255u);
}

TEST_F(D3DTest, StateChangesFlushTheBatchFirst) {
    ASSERT_TRUE(Start());
    LoadedTex* a = d3dtest::MakeTexture("a");
    LoadedTex* b = d3dtest::MakeTexture("b");
    // The order of the faces matters, since a flush comes from the difference between neighbours:
    // first none, then the texture, then the colour key, then the blending.
    TestFace plain(3, 0, 0, 2, 10, a, 0), plain2(3, 0, 0, 2, 10, a, 0), other(3, 0, 0, 2, 10, b, 0);
    TestFace keyed(3, 0, 0, 2, 10, b, FACE_COLORKEY), add1(3, 0, 0, 2, 10, b, FACE_ADDITIVE, 100),
        add2(3, 0, 0, 2, 10, b, FACE_ADDITIVE, 100), addOpaque(3, 0, 0, 2, 10, b, FACE_ADDITIVE, 255);
    LoadedTex broken{};
    TestFace noDevice(3, 0, 0, 2, 10, &broken, 0);
    NoDepthAlpha = 1;
    InScene([&] {
        for (TestFace* f : {&plain, &plain2, &other, &keyed, &add1, &add2, &addOpaque, &noDevice}) DrawFace(&f->face);
        DrawTriangels();
    });
    NoDepthAlpha = 0;
    const auto& d = DDRecordedDrawsForTest();
    // plain+plain2 | other | keyed | add1 | add2 | addOpaque (the broken texture is skipped)
    ASSERT_EQ(d.size(), 6u);
    // Two triangles of three indices each: plain and plain2 went out together.
    EXPECT_EQ(d[0].indices.size(), 6u);
    EXPECT_EQ(d[0].texture[0], a->lpSrcTexture);
    EXPECT_EQ(d[1].texture[0], b->lpSrcTexture);
    EXPECT_EQ(RS(&d[1], D3DRENDERSTATE_COLORKEYENABLE), 0u);
    EXPECT_EQ(RS(&d[2], D3DRENDERSTATE_COLORKEYENABLE), 1u);
    EXPECT_EQ(RS(&d[3], D3DRENDERSTATE_DESTBLEND), D3DBLEND_ONE);
    EXPECT_EQ(RS(&d[4], D3DRENDERSTATE_DESTBLEND), D3DBLEND_ONE);  // every additive face is a draw of its own
    EXPECT_EQ(RS(&d[5], D3DRENDERSTATE_DESTBLEND), D3DBLEND_INVSRCALPHA);  // alpha 255: ordinary blending
    EXPECT_EQ(RS(&d[5], D3DRENDERSTATE_COLORKEYENABLE), 0u);
    EXPECT_EQ(BlendAdd, 0);
}

TEST_F(D3DTest, AFaceWithoutTextureTakesTheNewestOneForGood) {
    ASSERT_TRUE(Start());
    TestFace bare(3, 0, 0, 2, 10, nullptr, 0);
    InScene([&] { DrawFace(&bare.face); });  // no texture at all yet: skipped
    EXPECT_EQ(bare.face.texturePtr, nullptr);
    EXPECT_TRUE(DDRecordedDrawsForTest().empty());
    // Two textures are made so that the result tells the newest from the first.
    d3dtest::MakeTexture("old");
    LoadedTex* newest = d3dtest::MakeTexture("new");
    InScene([&] {
        DrawFace(&bare.face);
        DrawTriangels();
    });
    // The choice is written into the face itself, so from here on it counts as a face with a
    // texture of its own.
    EXPECT_EQ(bare.face.texturePtr, newest);
    ASSERT_EQ(DDRecordedDrawsForTest().size(), 1u);
}

TEST_F(D3DTest, BigFacesNeverOverrunTheBatch) {
    ASSERT_TRUE(Start());
    LoadedTex* t = d3dtest::MakeTexture("face");
    std::vector<std::unique_ptr<TestFace>> faces;
    // The face of 255 corners makes 253 triangles, or 759 indices, about three times what one draw
    // may hold, so it has to be split over several draws.
    for (int n : {44, 60, 100, 255}) faces.push_back(std::make_unique<TestFace>(n, 32, 24, 20, 10, t, 0));
    std::vector<std::unique_ptr<TestFace>> small;
    for (int i = 0; i < 60; ++i) small.push_back(std::make_unique<TestFace>(3, 32, 24, 2, 10, t, 0));
    NoDepthAlpha = 1;
    InScene([&] {
        // The 17 small triangles left after that draw, 51 indices, are still waiting when the
        // first big face arrives, so the big faces do not start on an empty batch.
        for (auto& f : small) DrawFace(&f->face);  // 43 triangles leave 129 indices: drawn
        for (auto& f : faces) DrawFace(&f->face);
        DrawTriangels();
    });
    NoDepthAlpha = 0;
    size_t triangles = 0;
    const auto& d = DDRecordedDrawsForTest();
    EXPECT_EQ(d.at(0).indices.size(), 129u);
    for (const DDDrawRecord& r : d) {
        EXPECT_LE(r.indices.size(), 255u);
        EXPECT_LT(r.vertices.size(), 1024u);
        triangles += r.indices.size() / 3;
    }
    // The sum of n - 2 over all faces, 511 in total: a triangle lost or drawn twice where a face
    // is split would change it.
    EXPECT_EQ(triangles, 60u + 42 + 58 + 98 + 253);
}

TEST_F(D3DTest, DetailTexturesGoOnTopByTheirSlots) {
    ASSERT_TRUE(Start());
    LoadedTex* base = d3dtest::MakeTexture("land");
    d3dtest::MakeTexture("m7brus1");
    d3dtest::Logged([] { SetNoiceTexture("m7brus1.tga", 7, 16.0f, 8); });
    float tiling = 0;
    auto* detail = static_cast<LoadedTex*>(GetNoiceTexture(7, &tiling));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(tiling, 16.0f);
    // The detail slot sits in the face flags from bit 13 up, so 7 << 13 picks slot 7, which was
    // filled above with a tiling of 16.
    TestFace water(3, 0, 0, 2, 10, base, 7 << 13), plain(3, 0, 0, 2, 10, base, 0);
    // The detail coordinates are the base ones times the tiling: 0.5 * 16 = 8 and 0.25 * 16 = 4.
    // Corners are batched in reverse, so corner 0 turns up as vertex 2.
    water.uv[0] = {0.5f, 0.25f};
    NoDepthAlpha = 1;
    InScene([&] {
        // The batcher is called directly here, so the test has to switch the detail on itself,
        // both the flag and the adding second stage.
        NoiceIsOn = 1;
        current.lpD3DDevice3->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        // The water goes in first but is drawn second: with detail on, triangles are grouped by
        // slot number, not by the order they came in.
        DrawFace(&water.face);
        DrawFace(&plain.face);
        DrawTriangels();
        NoiceIsOn = 0;
    });
    NoDepthAlpha = 0;
    const auto& d = DDRecordedDrawsForTest();
    ASSERT_EQ(d.size(), 2u);
    // Slot 0 first, with nothing on stage 1; then slot 7 with its detail texture added.
    EXPECT_EQ(TSS(&d[0], 1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(d[0].indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(TSS(&d[1], 1, D3DTSS_COLOROP), D3DTOP_ADD);
    EXPECT_EQ(d[1].texture[1], detail->lpSrcTexture);
    EXPECT_EQ(d[1].texture[0], base->lpSrcTexture);
    // The water vertex with base coordinates (0.5, 0.25), drawn last of its face.
    EXPECT_EQ(d[1].vertices[2].tu2, 8.0f);
    EXPECT_EQ(d[1].vertices[2].tv2, 4.0f);
}

TEST_F(D3DTest, WithoutTwoTexturesTheDetailIsASecondPass) {
    DDTestCaps caps = d3dtest::SmallMachine();
    caps.drivers[1].maxTextures = 1;
    DDSetCapsForTest(caps);
    ASSERT_TRUE(Start());
    LoadedTex* base = d3dtest::MakeTexture("land");
    d3dtest::MakeTexture("detail");
    d3dtest::Logged([] { SetNoiceTexture("detail", 3, 4.0f, 8); });
    float tiling;
    auto* detail = static_cast<LoadedTex*>(GetNoiceTexture(3, &tiling));
    // Slot 5 has no detail texture set, so its face is drawn once and gets no second pass.
    TestFace land(4, 0, 0, 2, 10, base, 3 << 13), none(3, 0, 0, 2, 10, base, 5 << 13);
    NoDepthAlpha = 1;
    InScene([&] {
        NoiceIsOn = 1;
        DrawFace(&land.face);
        DrawFace(&none.face);
        DrawTriangels();
        // Cleared only after DrawTriangels, because the flag is read there to choose the detail
        // path.
        NoiceIsOn = 0;
    });
    NoDepthAlpha = 0;
    const auto& d = DDRecordedDrawsForTest();
    ASSERT_EQ(d.size(), 3u);  // slot 3, slot 5, then slot 3 again with its detail
    EXPECT_EQ(d[0].indices.size(), 6u);
    EXPECT_EQ(d[2].texture[0], detail->lpSrcTexture);
    // SELECTARG1 takes the first argument alone, leaving out the diffuse colour in argument 2.
    // Coordinate set 1 carries the tiled coordinates, and a destination factor of ONE adds the
    // result to the base already drawn.
    EXPECT_EQ(TSS(&d[2], 0, D3DTSS_COLOROP), D3DTOP_SELECTARG1);
    EXPECT_EQ(TSS(&d[2], 0, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(RS(&d[2], D3DRENDERSTATE_DESTBLEND), D3DBLEND_ONE);
    // Afterwards the base texture and the ordinary states are back.
    TestFace next(3, 0, 0, 2, 10, base, 0);
    NoDepthAlpha = 1;
    InScene([&] {
        DrawFace(&next.face);
        DrawTriangels();
    });
    NoDepthAlpha = 0;
    // The second InScene emptied the recorder, so draw 0 is the new face, drawn after the detail
    // pass.
    const DDDrawRecord& n = DDRecordedDrawsForTest().at(0);
    EXPECT_EQ(n.texture[0], base->lpSrcTexture);
    EXPECT_EQ(TSS(&n, 0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(TSS(&n, 0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(RS(&n, D3DRENDERSTATE_DESTBLEND), D3DBLEND_INVSRCALPHA);
}

TEST_F(D3DTest, BatchAndDetailSlotFailuresAreFatal) {
    ASSERT_TRUE(Start());
    // The run functions are plain pointers, so their lambdas capture nothing and set up each
    // failure through globals. The first two cases sit just past the limits: 256 indices where 255
    // still fit, and 1024 vertices where the count has to stay below that.
    struct Case {
        const char* what;
        void (*run)();
        const char* fatal;
    } cases[] = {
        {"too many indices", [] { nIndices = 256; DrawTriangels(); }, "nIndices too many"},
        {"too many vertices", [] { nIndices = 3; nVers = 1024; DrawTriangels(); }, "nVers to many"},
        {"a failed draw",
         [] {
             // Setting the counters by hand makes the batch look like one waiting triangle without
             // going through DrawFace.
             nIndices = 3;
             nVers = 3;
             DDFailForTest(DDCALL_DRAWINDEXEDPRIMITIVE, DDERR_GENERIC);
             current.lpD3DDevice3->BeginScene();
             DrawTriangels();
         },
         "DrawIndexedPrimtive Error\n"},
        {"a failed detail draw",
         [] {
             nIndices = 3;
             nVers = 3;
             // The detail path also gets a triangle count, and NoiceIsOn leads to it, which is why
             // the same failing draw ends in a different message here.
             nTris = 1;
             NoiceIsOn = 1;
             DDFailForTest(DDCALL_DRAWINDEXEDPRIMITIVE, DDERR_GENERIC);
             current.lpD3DDevice3->BeginScene();
             DrawTriangels();
         },
         "DrawIndexedPrimtive Error \\(in NoiceRendering\\)"},
        {"slot 8", [] { SetNoiceTexture("a", 8, 1, 1); },
         "Invalid noice texture inx \\(inx==8, max inx is 7\\) in SetNoiceTexture\\(\\)"},
        {"slot -1", [] { SetNoiceTexture("a", -1, 1, 1); }, "inx==-1, max inx is 7"},
        {"missing detail", [] { SetNoiceTexture("nothere", 2, 1, 1); },
         "Invalid noice texture, file not found! \\(inx==2, max inx is 7\\) in SetNoiceTexture\\(\\) \\(nothere\\)"},
        {"no back end", [] { CreateTextureFunc = nullptr; SetNoiceTexture("a", 2, 1, 1); },
         "SetNoiceTexture\\(\\) CreateTextureFunc == NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a child process of its own, so the bad counters, the armed failures
        // and the cleared CreateTextureFunc do not reach the next case.
        EXPECT_EXIT(
            {
                c.run();
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.fatal);
    }
}
