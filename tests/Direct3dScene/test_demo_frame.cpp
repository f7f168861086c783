// A frame of the demo level through the whole Direct3D back end, on the
// stand-in, captured as a screenshot and read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "rig/display.h"
#include "scene_fixture.h"
#include "rig/level.h"

namespace {

bool Near(const std::array<uint8_t, 4>& p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The screen position of a camera-space point.
std::pair<int, int> Projected(const VertexStruct& p) {
    float s = ProjectionPlane * Resolution / p.PZ;
    return {static_cast<int>(ScreenWidth / 2 + s * p.PX), static_cast<int>(ScreenHeight / 2 + s * p.PY * XtoY)};
}

}  // namespace

using DemoFrame = DemoSceneTest;

TEST_F(DemoFrame, LandWaterACrateAndTheMoonCapturedAsAScreenshot) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));

    // The machine, the display and the back end, as the game shell starts them.
    DDResetForTest();
    DDSetCapsForTest(rig::SmallMachine(160, 120));
    ProjectionPlane = 260.0f;
    bool started = false;
    Logged([&] { started = rig::StartDirect3D(160, 120); });
    ASSERT_TRUE(started);

    // The level: the moon low in the north-east, the landscape, a crate in the air over the lake.
    int crate = -1;
    Logged([&] {
        rig::StartLevel(1500.0f);
        LightDirection.RX = 0.3f;
        LightDirection.RY = -0.25f;
        LightDirection.RZ = 1.0f;
        crate = GetProject("crate", 0);
    });
    ASSERT_GE(crate, 0);
    ASSERT_NE(gLandView, -1);
    ASSERT_NE(SunProInx, -1);
    PlaceProject(Pro[crate], -600.0f, -40.0f, 200.0f);
    Pro[0]->Position.RX = -600.0f;  // 40 above the water, looking north
    Pro[0]->Position.RY = -40.0f;
    Pro[0]->Position.RZ = 100.0f;

    // The loading screen clears the picture; the tenth frame is the first one shown.
    auto shoot = [](const char* name) {
        WaitFrameCnt = 0;
        int presents = DDPresentCountForTest();
        Logged([name] {
            DrawLoadBar(1.0f);
            for (int frame = 0; frame < 10; ++frame) {
                RestoreLandFaces();
                UpDate3D();
            }
            GrabScreen(name, 0);
        });
        EXPECT_EQ(DDPresentCountForTest(), presents + 2);
    };
    shoot("shot1.tga");

    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot1.tga", &shot));
    ASSERT_EQ(shot.width, 160);
    ASSERT_EQ(shot.height, 120);
    // Nothing is drawn high up in the west: the background colour.
    EXPECT_TRUE(Near(datakit::GetPixel(shot, 4, 4), 0, 0, 0, 0));
    // The crate's boards where its centre projects (a little off the centre, away from a seam).
    auto [cx, cy] = Projected(Pro[crate]->Position);
    EXPECT_EQ(cx, 80);
    EXPECT_EQ(cy, 60);
    auto board = datakit::GetPixel(shot, cx + 4, cy + 4);
    EXPECT_TRUE(Near(board, 230, 150, 60, 16)) << int(board[0]) << " " << int(board[1]) << " " << int(board[2]);
    // The moon's disc on the view sphere in the direction of the light.
    VertexStruct moon = Pro[SunProInx]->Position;
    auto [mx, my] = Projected(moon);
    EXPECT_GT(mx, 100);
    EXPECT_LT(my, 40);
    auto disc = datakit::GetPixel(shot, mx, my);
    EXPECT_TRUE(Near(disc, 235, 232, 210, 16)) << int(disc[0]) << " " << int(disc[1]) << " " << int(disc[2]);
    // The lake below: the water's blue, drawn over the land under it.
    auto water = datakit::GetPixel(shot, 80, 112);
    EXPECT_GT(water[2], water[0]) << int(water[0]) << " " << int(water[1]) << " " << int(water[2]);
    EXPECT_GT(water[2], 30);

    // Released and started again, the back end draws the same frame: the level's
    // faces, detail slots and sun keep textures that are loaded anew.
    Logged([] { RestoreD3D(); });
    ASSERT_EQ(DrawGraphicsFunc, nullptr);
    Logged([&] { started = InitD3D(-1); });
    ASSERT_EQ(started, 1);
    shoot("shot2.tga");
    EXPECT_EQ(ReadFile(dir / "shot2.tga"), ReadFile(dir / "shot1.tga"));

    Logged([] { RestoreD3D(); });
}
