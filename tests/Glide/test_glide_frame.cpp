// The Glide frame through the library's recorder: its passes in order with the
// state of each, the faces as fans, fading, colours, buckets and screen quads.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_fixture.h"

using glide::GlideLoadedTex;
using glidetest::Calls;
using glidetest::Draw;
using glidetest::Draws;
using glidetest::DrawsWith;
using glidetest::FirstDrawWith;
using glidetest::GlideFrameTest;
using glidetest::Lib;

namespace {

constexpr FxI32 kLocal[] = {GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO};
constexpr FxI32 kAdd[] = {GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE};

bool Combines(const Draw* d, const FxI32 (&c)[2]) {
    return d->state.tmu[0].rgbFunction == c[0] && d->state.tmu[0].rgbFactor == c[1] &&
           d->state.tmu[0].alphaFunction == c[0] && d->state.tmu[0].alphaFactor == c[1];
}

// The textures of the draws in order, one entry for a run of draws with the same.
std::vector<GlideLoadedTex*> TextureRuns(const std::vector<Draw>& draws, const std::vector<GlideLoadedTex*>& known) {
    std::vector<GlideLoadedTex*> runs;
    for (const Draw& d : draws) {
        GlideLoadedTex* t = nullptr;
        for (GlideLoadedTex* k : known)
            if (glidetest::DrawnWith(d, k)) t = k;
        if (runs.empty() || runs.back() != t) runs.push_back(t);
    }
    return runs;
}

TEST_F(GlideFrameTest, PassesRunInOrderWithTheirStates) {
    Pictures({"sky", "opaque", "land", "water", "keyed", "trans", "add", "gun", "detail1", "detail7"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* sky = Texture("sky");
    GlideLoadedTex* opaque = Texture("opaque");
    GlideLoadedTex* land = Texture("land");
    GlideLoadedTex* water = Texture("water");
    GlideLoadedTex* keyed = Texture("keyed");
    GlideLoadedTex* trans = Texture("trans");
    GlideLoadedTex* add = Texture("add");
    GlideLoadedTex* gun = Texture("gun");
    Logged([] {
        SetNoiceTexture("detail1", 1, 4.0f, 8);
        SetNoiceTexture("detail7", 7, 16.0f, 8);
    });

    // Deferred faces come first in the list, nearest first; the sky after the
    // world, as far out as the world's faces fade out.
    Project(PRO_INUSE | PRO_VISIBLE,
            {Face(3, 5, 5, add, FACE_ADDITIVE, 100, 20.0f), Face(3, 10, 5, trans, 0, 128, 30.0f),
             Face(3, 20, 5, keyed, FACE_COLORKEY, 255, 40.0f), Face(4, 25, 5, opaque, 0)});
    int landView = Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 20, water, 7 << 13, 155), Face(4, 10, 20, land, 1 << 13)});
    gLandView = landView;
    Project(PRO_INUSE | PRO_VISIBLE | PRO_SKY, {Face(4, 40, 20, sky, FACE_COLORED, 254, 990.0f)});
    int weapon = Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 50, 40, gun, 0)});
    Pro[weapon]->RadiusR = 20.0f;
    HoldWeapon(weapon);
    ASSERT_EQ(GetGunIndex(), weapon);

    int swaps = Lib().SwapCount();
    Frame();
    EXPECT_EQ(Lib().SwapCount(), swaps + 1);
    auto draws = Draws();
    std::vector<GlideLoadedTex*> order = {sky, opaque, land, water, keyed, trans, add, gun};
    EXPECT_EQ(TextureRuns(draws, order), order);
    auto at = [&](GlideLoadedTex* t) {
        int i = FirstDrawWith(draws, t);
        EXPECT_GE(i, 0);
        return &draws[static_cast<size_t>(i < 0 ? 0 : i)];
    };

    // Background: no depth, never faded.
    EXPECT_FALSE(at(sky)->state.depthMask);
    EXPECT_EQ(at(sky)->state.depthFunction, GR_CMP_ALWAYS);
    EXPECT_EQ(at(sky)->v[0].a, 254.0f);
    // The world: depth tested and written, the texel alone, wrapping.
    EXPECT_TRUE(at(opaque)->state.depthMask);
    EXPECT_EQ(at(opaque)->state.depthFunction, GR_CMP_LESS);
    EXPECT_TRUE(Combines(at(opaque), kLocal));
    EXPECT_EQ(at(opaque)->state.tmu[0].sClamp, GR_TEXTURECLAMP_WRAP);
    // Land: clamped coordinates, detail slot 1 added from unit 1 at four times the tiling.
    const Draw* l = at(land);
    EXPECT_EQ(l->state.tmu[0].sClamp, GR_TEXTURECLAMP_CLAMP);
    EXPECT_EQ(l->state.tmu[0].tClamp, GR_TEXTURECLAMP_CLAMP);
    EXPECT_TRUE(Combines(l, kAdd));
    EXPECT_EQ(l->state.tmu[1].start, glide::NoiceMemAdress[1]);
    EXPECT_FLOAT_EQ(l->v[1].tmuvtx[1].sow, 4.0f * l->v[1].tmuvtx[0].sow);
    EXPECT_TRUE(l->state.depthMask);
    // Water: wrapping, detail slot 7.
    const Draw* w = at(water);
    EXPECT_EQ(w->state.tmu[0].sClamp, GR_TEXTURECLAMP_WRAP);
    EXPECT_TRUE(Combines(w, kAdd));
    EXPECT_EQ(w->state.tmu[1].start, glide::NoiceMemAdress[7]);
    EXPECT_FLOAT_EQ(w->v[1].tmuvtx[1].tow, 16.0f * w->v[1].tmuvtx[0].tow);
    EXPECT_NE(glide::NoiceMemAdress[1], glide::NoiceMemAdress[7]);
    // Deferred faces, far to near, without depth writes; keying and adding as the face asks.
    for (GlideLoadedTex* t : {keyed, trans, add}) {
        EXPECT_FALSE(at(t)->state.depthMask) << t->filename;
        EXPECT_EQ(at(t)->state.depthFunction, GR_CMP_LESS) << t->filename;
        EXPECT_TRUE(Combines(at(t), kLocal)) << t->filename;
    }
    EXPECT_EQ(at(keyed)->state.chromakeyMode, GR_CHROMAKEY_ENABLE);
    EXPECT_EQ(at(keyed)->state.chromakeyValue, 0u);
    EXPECT_EQ(at(trans)->state.chromakeyMode, GR_CHROMAKEY_DISABLE);
    EXPECT_EQ(at(trans)->state.rgbDst, GR_BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(at(add)->state.rgbDst, GR_BLEND_ONE);
    // The weapon on a cleared depth buffer, its depth scaled to three times its radius.
    const Draw* g = at(gun);
    EXPECT_TRUE(g->state.depthMask);
    EXPECT_EQ(g->state.depthFunction, GR_CMP_LESS);
    EXPECT_EQ(g->state.chromakeyMode, GR_CHROMAKEY_DISABLE);
    EXPECT_FLOAT_EQ(g->v[0].oow, (60.0f / 65535.0f) * (1.0f / 10.0f));
    auto calls = Calls();
    int gunCall = -1;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].draw == FirstDrawWith(draws, gun)) gunCall = static_cast<int>(i);
    ASSERT_GT(gunCall, 2);
    bool cleared = false;
    for (int i = gunCall - 1; i > 0 && calls[static_cast<size_t>(i)].draw < 0; --i)
        if (calls[static_cast<size_t>(i)].call == GLIDE_grBufferClear && calls[static_cast<size_t>(i - 1)].call == GLIDE_grColorMask &&
            calls[static_cast<size_t>(i - 1)].a[0] == FXFALSE)
            cleared = true;
    EXPECT_TRUE(cleared) << "the depth buffer is cleared before the weapon";
    // The frame ends with the swap and a depth-only clear for the next one.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[calls.size() - 5].call, GLIDE_grBufferSwap);
    EXPECT_EQ(calls[calls.size() - 5].a[0], 1);
    EXPECT_EQ(calls[calls.size() - 2].call, GLIDE_grBufferClear);
    EXPECT_EQ(glide::PrevTex, nullptr);
}

// Faces are fans from vertex 0: n vertices give n - 2 triangles, up to 255.
TEST_F(GlideFrameTest, FacesAreDrawnWholeAsFansFromTheFirstVertex) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    for (int n : {2, 3, 5, 61, 255}) {
        FirstActive = nullptr;
        drawn.clear();
        glidetest::TestFace* f = Face(n, 100, 100, t, 0);
        Project(PRO_INUSE | PRO_VISIBLE, {f});
        Frame();
        auto draws = Draws();
        ASSERT_EQ(draws.size(), static_cast<size_t>(n < 3 ? 0 : n - 2)) << n;
        for (size_t k = 0; k < draws.size(); ++k) {
            EXPECT_EQ(draws[k].call, GLIDE_guDrawTriangleWithClip);
            ASSERT_EQ(draws[k].v.size(), 3u);
            // Snapped to 1/16 pixel.
            EXPECT_EQ(draws[k].v[0].x, std::round(f->vertices[0].SX * 16.0f) / 16.0f) << n;
            EXPECT_EQ(draws[k].v[0].x, draws[0].v[0].x);
            EXPECT_EQ(draws[k].v[1].y, f->vertices[k + 1].SY);
            EXPECT_EQ(draws[k].v[2].y, f->vertices[k + 2].SY);
        }
    }
}

// Deferred faces of equal depth keep the order they were collected in, after
// every opaque face; the buckets are walked the other way every frame.
TEST_F(GlideFrameTest, TransparentOrderAndAlternatingWalk) {
    Pictures({"a", "b", "c", "o"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* a = Texture("a");
    GlideLoadedTex* b = Texture("b");
    GlideLoadedTex* c = Texture("c");
    GlideLoadedTex* o = Texture("o");
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, a, 0, 254), Face(3, 5, 5, b, 0, 200), Face(3, 5, 5, c, 0, 200, 50.0f),
                                      Face(3, 5, 5, o, 0)});
    Frame();
    EXPECT_EQ(TextureRuns(Draws(), {a, b, c, o}), (std::vector<GlideLoadedTex*>{o, c, a, b}));

    // Two opaque textures: descending on the first frame, ascending on the next.
    FirstActive = nullptr;
    drawn.clear();
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, a, 0), Face(3, 5, 5, b, 0)});
    std::vector<std::vector<GlideLoadedTex*>> seen;
    for (int frame = 0; frame < 3; ++frame) {
        int before = glide::GlideFrame;
        Frame();
        EXPECT_EQ(glide::GlideFrame, 1 - before);
        seen.push_back(TextureRuns(Draws(), {a, b}));
    }
    EXPECT_EQ(seen[0], (std::vector<GlideLoadedTex*>{a, b}));
    EXPECT_EQ(seen[1], (std::vector<GlideLoadedTex*>{b, a}));
    EXPECT_EQ(seen[2], seen[0]);
}

// The distance fade of the world from 57000 to 60000 of the depth scale (the
// view radius is 65535); the background never fades.
TEST_F(GlideFrameTest, FacesFadeOutTowardsTheViewRadius) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    const float scale = 65535.0f / 1000.0f;
    struct Case {
        float d, alpha;
    } cases[] = {{30000.0f, 200.0f}, {57000.0f, 200.0f}, {58500.0f, 100.0f}, {60000.0f, 0.0f}, {64000.0f, 0.0f}};
    for (const Case& c : cases) {
        FirstActive = nullptr;
        drawn.clear();
        Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, t, 0, 200, c.d / scale)});
        Frame();
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.d;
        EXPECT_NEAR(draws[0].v[0].a, c.alpha, 0.5f) << c.d;
    }
    FirstActive = nullptr;
    drawn.clear();
    Project(PRO_INUSE | PRO_VISIBLE | PRO_SKY, {Face(3, 5, 5, t, 0, 200, 64000.0f / scale)});
    Frame();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].v[0].a, 200.0f);
}

// The face colour added to the vertex colour (100 each here), by the face's kind.
TEST_F(GlideFrameTest, TheFaceColourIsAddedToTheVertexColour) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    struct Case {
        const char* what;
        uint16_t type;
        signed char shade;
        float r, g;
    } cases[] = {
        {"coloured, clamped", FACE_COLORED, 0, 255.0f, 110.0f},
        {"vertex colours only", FACE_VERTEXCOLOR, 31, 100.0f, 100.0f},
        {"shaded half", 0, 15, 100.0f + 200.0f * 15.0f / 31.0f, 100.0f + 10.0f * 15.0f / 31.0f},
        {"shade below zero", 0, -5, 100.0f, 100.0f},
        {"shade above full", 0, 60, 255.0f, 110.0f},
    };
    for (const Case& c : cases) {
        FirstActive = nullptr;
        drawn.clear();
        glidetest::TestFace* f = Face(3, 5, 5, t, c.type);
        f->face.r = 200;
        f->face.g = 10;
        f->face.TrueShade = c.shade;
        for (VertexStruct& v : f->vertices) v.R = v.G = v.B = 100;
        Project(PRO_INUSE | PRO_VISIBLE, {f});
        Frame();
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(draws[0].v[0].r, c.r) << c.what;
        EXPECT_FLOAT_EQ(draws[0].v[0].g, c.g) << c.what;
    }
}

TEST_F(GlideFrameTest, ABucketPastTheLastIsFatal) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    t->MaterialID = 1023;
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, t, 0)});
    Frame();
    EXPECT_EQ(Draws().size(), 1u);
    t->MaterialID = 1024;
    EXPECT_FATAL(DrawGraphicsFunc(), "Error:to many buckets.......\n");
}

// The level map: only the display over black, without depth; the quads stay
// without depth until a normal frame has ended.
TEST_F(GlideFrameTest, TheMapFrameDrawsOnlyTheDisplayOverBlack) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, Texture("t"), 0)});
    ShowMapOnscreen = 1;
    int swaps = Lib().SwapCount();
    Frame();
    EXPECT_EQ(Lib().SwapCount(), swaps + 1);
    EXPECT_TRUE(Draws().empty());
    auto calls = Calls();
    auto clears = glidetest::Find(calls, GLIDE_grBufferClear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(calls[clears[0]].a[0], 0);
    EXPECT_EQ(calls[clears[0]].a[2], 0xFFFF);
    EXPECT_TRUE(Lib().State()->rgbMask);
    EXPECT_EQ(glide::ZSortOn, 0);
    ShowMapOnscreen = 0;
    Frame();
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(glide::ZSortOn, 1);
}

// Screen quads: one colour at every corner, the fourth corner left out when it
// repeats the third, and a depth from z only while quads are depth sorted.
TEST_F(GlideFrameTest, ScreenQuads) {
    Pictures({"t"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    Draw2DStruct q{};
    q.x[0] = 10, q.y[0] = 10, q.x[1] = 10, q.y[1] = 30, q.x[2] = 30, q.y[2] = 30, q.x[3] = 30, q.y[3] = 10;
    q.u[2] = q.u[3] = 1.0f;
    q.v[1] = q.v[2] = 1.0f;
    q.r = 1.0f, q.g = 0.5f, q.b = 0.0f, q.alpha = 0.25f;
    q.z = 5.0f;
    q.ColorKeyOn = 1;
    glide::ZScale = 2.0f;
    Recording(true);
    Draw2DTexture(t, &q);
    q.x[3] = q.x[2], q.y[3] = q.y[2];
    q.ColorKeyOn = 0;
    glide::ZSortOn = 0;
    Draw2DTexture(t, &q);
    glide::ZSortOn = 1;
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].call, GLIDE_grDrawPolygonVertexList);
    ASSERT_EQ(draws[0].v.size(), 4u);
    ASSERT_EQ(draws[1].v.size(), 3u);
    EXPECT_EQ(draws[0].state.chromakeyMode, GR_CHROMAKEY_ENABLE);
    EXPECT_EQ(draws[1].state.chromakeyMode, GR_CHROMAKEY_DISABLE);
    for (const GrVertex& v : draws[0].v) {
        EXPECT_EQ(v.r, 255.0f);
        EXPECT_EQ(v.g, 127.0f);
        EXPECT_EQ(v.b, 0.0f);
        EXPECT_EQ(v.a, 63.0f);
        EXPECT_FLOAT_EQ(v.oow, 0.1f);
    }
    EXPECT_FLOAT_EQ(draws[0].v[2].tmuvtx[0].sow, 25.5f);
    EXPECT_FLOAT_EQ(draws[0].v[2].tmuvtx[0].tow, 25.5f);
    EXPECT_EQ(draws[1].v[2].oow, 1.0f);
    EXPECT_EQ(draws[1].v[2].tmuvtx[0].sow, 255.0f);
    EXPECT_EQ(draws[1].v[0].x, 10.0f);
    EXPECT_EQ(draws[1].v[1].y, 30.0f);
}

}  // namespace

namespace {

// Flares come after the transparent faces, added, depth tested against the
// world without writing depth; their textures come from the back end.
TEST_F(GlideFrameTest, FlaresAreAddedAndDepthTestedWithoutWritingDepth) {
    std::vector<std::pair<std::string, datakit::TgaImage>> pictures = {{"t", glidetest::Solid(256, 9, 9, 9)}};
    for (int k = 0; k < LENS_ELEMENTS; ++k)
        pictures.push_back({"flare" + std::to_string(k), glidetest::Solid(32, 255, 255, 255)});
    Cache(pictures);
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    if (PMax == 0) MallocNewProject(-1);
    OrgProjectStruct* cam = Pro[0];
    cam->Position = {};
    cam->Dof = {}, cam->Up = {}, cam->Right = {};
    cam->Dof.RZ = cam->Up.RY = cam->Right.RX = 1.0f;
    int lamp = Project(PRO_INUSE | PRO_VISIBLE | PRO_LENSFLARE, {Face(3, 5, 5, t, 0, 200)});
    Pro[lamp]->Position.PZ = 360.0f;
    Pro[lamp]->EventStart = -1;
    Pro[lamp]->Clip = 1;
    Frame();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 6u);  // the face, then the glow and four ghosts
    EXPECT_TRUE(glidetest::DrawnWith(draws[0], t));
    for (size_t i = 1; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].call, GLIDE_grDrawPolygonVertexList);
        EXPECT_EQ(draws[i].state.rgbSrc, GR_BLEND_SRC_ALPHA);
        EXPECT_EQ(draws[i].state.rgbDst, GR_BLEND_ONE);
        EXPECT_EQ(draws[i].state.depthFunction, GR_CMP_LESS);
        EXPECT_FALSE(draws[i].state.depthMask);
        EXPECT_EQ(draws[i].state.chromakeyMode, GR_CHROMAKEY_DISABLE);
        EXPECT_EQ(draws[i].state.colorCombine, GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
        EXPECT_FLOAT_EQ(draws[i].v[0].oow, 1.0f / (65.535f * 340.0f));
    }
    // The blending is normal again afterwards.
    EXPECT_EQ(Lib().State()->rgbDst, GR_BLEND_ONE_MINUS_SRC_ALPHA);
}

}  // namespace
