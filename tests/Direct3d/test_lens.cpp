// Lens flares through the renderer table, whichever back end fills it: the
// quads handed to it, and the placing of camera-space points on the screen.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "platform/crt.h"
#include "testutil.h"

namespace {

struct Quad {
    int element;  // the texture asked for: "flare<element>.tga"
    Draw2DStruct q;
    int size() const { return q.x[2] - q.x[0]; }
    int cx() const { return q.x[0] + size() / 2; }
};

std::vector<Quad> quads;
std::vector<std::string> created;
int textures[LENS_ELEMENTS];

void* Create(const char* name, int colorKey) {
    created.push_back(name);
    EXPECT_EQ(colorKey, 0);
    for (int k = 0; k < LENS_ELEMENTS; ++k)
        if (std::string(name) == "flare" + std::to_string(k) + ".tga") return &textures[k];
    return nullptr;
}

void Draw(void* tex, Draw2DStruct* q) {
    int element = static_cast<int>(static_cast<int*>(tex) - textures);
    quads.push_back({element, *q});
}

// The camera at the origin looking along z on a 640 x 480 screen, and one light
// with a flare in front of it.
class LensTest : public testing::Test {
protected:
    OrgProjectStruct* light = nullptr;

    void SetUp() override {
        quads.clear();
        created.clear();
        ForgetLensTextures();
        CreateTextureFunc = Create;
        Draw2DTexture = Draw;
        SetVideoParams(640, 480, 16);
        ProjectionPlane = 260.0f;
        FrontClipPlane = 1.0f;
        gPacketCounter = 0;
        SunProInx = -1;
        if (PMax == 0) MallocNewProject(-1);
        OrgProjectStruct* cam = Pro[0];
        SetR(cam->Position, {0, 0, 0});
        SetR(cam->Dof, {0, 0, 1});
        SetR(cam->Up, {0, 1, 0});
        SetR(cam->Right, {1, 0, 0});
        cam->Next = nullptr;
        light = Pro[MallocNewProject(-1)];
        light->Flag = PRO_INUSE | PRO_VISIBLE | PRO_LENSFLARE;
        light->LightColor = {255, 128, 0};
        light->EventStart = light->EventLength = -1;
        light->Clip = 1;
        light->Next = nullptr;
        FirstActive = light;
        At(0, 0, 360);
    }
    void TearDown() override {
        FirstActive = nullptr;
        EmptyRenderTable();
        ForgetLensTextures();
        gPacketCounter = 0;
        SunProInx = -1;
    }
    // The light's camera-space position.
    void At(float x, float y, float z) { SetP(light->Position, {x, y, z}); }
    std::vector<Quad> Flares() {
        quads.clear();
        DrawLensFlares();
        return quads;
    }
};

// Nothing where the light cannot be seen.
TEST_F(LensTest, NothingWhereTheLightIsNotSeen) {
    struct Case {
        const char* what;
        float x, y, z;
        uint32_t flag;
        int clip;
    } cases[] = {
        {"behind the near plane", 0, 0, 0.5f, PRO_VISIBLE | PRO_LENSFLARE, 1},
        {"9 px right of the window", (320 + 8.5f) * 360.0f / 520.0f, 0, 360, PRO_VISIBLE | PRO_LENSFLARE, 1},
        {"9 px above the window", 0, -(240 + 9.5f) * 360.0f / 520.0f, 360, PRO_VISIBLE | PRO_LENSFLARE, 1},
        {"culled", 0, 0, 360, PRO_VISIBLE | PRO_LENSFLARE, 2},
        {"not drawn", 0, 0, 360, PRO_LENSFLARE, 1},
        {"no flare", 0, 0, 360, PRO_VISIBLE, 1},
        {"beyond its range", 0, 0, 260 + 1000.5f, PRO_VISIBLE | PRO_LENSFLARE, 1},
    };
    for (const Case& c : cases) {
        At(c.x, c.y, c.z);
        light->Flag = PRO_INUSE | c.flag;
        light->Clip = static_cast<uint8_t>(c.clip);
        EXPECT_TRUE(Flares().empty()) << c.what;
    }
    // Seven pixels out: drawn, faded by the margin.
    At((320 + 7.5f) * 360.0f / 520.0f, 0, 360);
    light->Flag = PRO_INUSE | PRO_VISIBLE | PRO_LENSFLARE;
    light->Clip = 1;
    auto q = Flares();
    ASSERT_FALSE(q.empty());
    EXPECT_LT(q[0].q.alpha, 0.9f * 0.2f);
}

// The glow on the light, coloured and fading with distance; within a tenth of
// the range the four ghosts on the line through the screen centre.
TEST_F(LensTest, GlowAndGhostsByDistance) {
    At(0, 0, 260 + 1000);
    auto far = Flares();
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].element, 0);
    EXPECT_EQ(far[0].q.alpha, 0.0f);
    EXPECT_EQ(far[0].size(), 80);

    At(0, 0, 260 + 100);
    auto near = Flares();
    ASSERT_EQ(near.size(), 5u);
    const int sizes[] = {80, 20, 40, 64, 120};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(near[k].element, k);
        EXPECT_EQ(near[k].size(), sizes[k]) << k;
        EXPECT_FLOAT_EQ(near[k].q.alpha, k == 0 ? 0.9f : 0.18f) << k;
        EXPECT_EQ(near[k].q.z, 340.0f);
        EXPECT_EQ(near[k].q.u[2], 1.0f);
        EXPECT_EQ(near[k].q.v[1], 1.0f);
        EXPECT_EQ(near[k].q.ColorKeyOn, 0);
    }
    EXPECT_EQ(near[0].q.r, 1.0f);
    EXPECT_FLOAT_EQ(near[0].q.g, 128.0f / 255.0f);
    EXPECT_EQ(near[1].q.g, 1.0f);
    EXPECT_EQ(near[0].cx(), 320);
    // Off the centre, the ghosts lie on the line from the light through the centre.
    At(50, 0, 260 + 50);
    auto off = Flares();
    ASSERT_EQ(off.size(), 5u);
    EXPECT_GT(off[1].cx(), off[2].cx());
    EXPECT_GT(off[2].cx(), off[0].cx());
    EXPECT_GT(off[0].cx(), 320);
    EXPECT_EQ(off[3].cx(), 320);
    EXPECT_LT(off[4].cx(), 320);
    // The textures were asked for once each, without colour key.
    EXPECT_EQ(created, (std::vector<std::string>{"flare0.tga", "flare1.tga", "flare2.tga", "flare3.tga", "flare4.tga"}));
}

// A directional light shines along its axis: full facing the camera, nothing sideways.
TEST_F(LensTest, DirectionalFlaresFollowTheLightsAxis) {
    light->Flag |= PRO_FLAREANGLE;
    At(0, 0, 260 + 500);
    struct Case {
        float x, z;
        int size;
    } cases[] = {{0, -1, 80}, {-0.6614378f, -0.75f, 40}, {1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SetR(light->Dof, {c.x, 0, c.z});
        auto q = Flares();
        if (c.size == 0) {
            EXPECT_TRUE(q.empty()) << c.x;
            continue;
        }
        ASSERT_EQ(q.size(), 1u) << c.x;
        EXPECT_EQ(q[0].size(), c.size) << c.x;
    }
}

// The sun: its range is 100000, it has no glow, and it keeps its world position.
TEST_F(LensTest, TheSunHasGhostsButNoGlow) {
    FirstActive = nullptr;
    OrgProjectStruct* sun = light;
    SunProInx = sun->ProInx;
    Pro[0]->Position.RX = 100.0f;
    SetR(sun->Position, {100.0f, 0.0f, 5260.0f});
    auto q = Flares();
    ASSERT_EQ(q.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k].element, k + 1);
        EXPECT_FLOAT_EQ(q[k].q.alpha, (1.0f - 5000.0f / 100000.0f) * 0.2f);
    }
    EXPECT_EQ(sun->Position.RX, 100.0f);
    EXPECT_EQ(sun->Position.RZ, 5260.0f);
    EXPECT_EQ(Flares().size(), 4u);  // the same next frame
    // A light beyond 1000 but within the sun's range: nothing.
    SunProInx = -1;
    FirstActive = light;
    At(0, 0, 5260.0f);
    EXPECT_TRUE(Flares().empty());
}

// Flicker: size and alpha pulse with ten radians a second of game time.
TEST_F(LensTest, FlickeringLightsPulseWithGameTime) {
    light->Flag |= PRO_FLICKER;
    At(0, 0, 260 + 500);
    std::vector<int> sizes;
    for (int tick : {0, 3, 6, 11}) {
        gPacketCounter = tick;
        float e = (std::cos(tick * 0.027472527f * 10.0f + light->ProInx) + 1.0f) * 0.5f;
        auto q = Flares();
        ASSERT_EQ(q.size(), 1u) << tick;
        EXPECT_EQ(q[0].size(), static_cast<int>(80 * e)) << tick;
        EXPECT_NEAR(q[0].q.alpha, 0.5f * e, 1e-5f) << tick;
        sizes.push_back(q[0].size());
    }
    EXPECT_NE(sizes[0], sizes[2]);
}

// A light close in front of the eye is brighter and larger, and its quads stay
// in front of the near plane; a light going out fades over its event.
TEST_F(LensTest, CloseLightsAndLightsGoingOut) {
    At(0, 0, 10);
    auto q = Flares();
    ASSERT_EQ(q.size(), 1u);  // 250 from the centre point: the glow alone
    EXPECT_EQ(q[0].q.z, FrontClipPlane);
    EXPECT_EQ(q[0].size(), static_cast<int>(80 * (1.0f + 250.0f / 260.0f)));
    EXPECT_EQ(q[0].q.alpha, 1.0f);

    At(0, 0, 360);
    light->EventStart = 10;
    struct Case {
        int length, tick;
        float alpha;
    } cases[] = {{100, 10, 0.9f}, {100, 60, 0.45f}, {100, 200, 0.0f}, {0, 10, 0.0f}, {-5, 10, 0.0f}};
    for (const Case& c : cases) {
        light->EventLength = c.length;
        gPacketCounter = c.tick;
        auto e = Flares();
        ASSERT_EQ(e.size(), 5u);
        EXPECT_NEAR(e[0].q.alpha, c.alpha, 1e-5f) << c.length << " " << c.tick;
        EXPECT_TRUE(std::isfinite(e[1].q.alpha));
    }
}

TEST(CalcPerspective, FromTheClipWindowsCentre) {
    ProjectionPlane = 260.0f;
    struct Case {
        int minX, maxX, minY, maxY;
        float resolution, xtoy;
        float x, y, z;
        int sx, sy;
    } cases[] = {
        {0, 640, 0, 480, 2.0f, 1.0f, 100, -50, 520, 420, 190},
        {0, 640, 0, 480, 2.0f, 1.0f, -1.5f, 1.5f, 520, 319, 241},  // cut towards zero
        {100, 301, 0, 99, 1.0f, 1.0f, 0, 0, 10, 200, 49},
        {0, 320, 0, 240, 1.0f, 0.5f, 40, 40, 260, 200, 140},
    };
    for (const Case& c : cases) {
        WinMinX = c.minX, WinMaxX = c.maxX, WinMinY = c.minY, WinMaxY = c.maxY;
        Resolution = c.resolution;
        XtoY = c.xtoy;
        VertexStruct v{};
        SetR(v, {c.x, c.y, c.z});
        int x = 0, y = 0;
        CalcPerspective(&v, &x, &y);
        EXPECT_EQ(x, c.sx) << c.x;
        EXPECT_EQ(y, c.sy) << c.y;
    }
    SetVideoParams(640, 480, 16);
}

// Fills the stack below the caller with signalling NaNs, as stale bytes of an
// earlier call may happen to be.
__attribute__((noinline)) void PaintStackWithSignallingNaNs() {
    volatile uint32_t stale[4096];
    for (auto& word : stale) word = 0x7FA00000u;
}

// The flare's arithmetic raises no floating-point flag of its own, whatever lies
// in the stack beside its numbers: a flag left raised on the game's thread ends
// the game at the next frame as a math error.
TEST_F(LensTest, AFlareRaisesNoFloatingPointFlagWhateverTheStackHolds) {
    for (float z : {260.0f + 100.0f, 260.0f + 600.0f, 100.0f}) {
        At(20, -10, z);
        std::feclearexcept(FE_ALL_EXCEPT);
        PaintStackWithSignallingNaNs();
        quads.clear();
        DrawLensFlares();
        EXPECT_FALSE(quads.empty()) << z;
        EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE) << "a flare at depth " << z;
    }
}

}  // namespace
