// Snow over a frame of the demo level: the Direct3D back end's frame ends its 3D
// passes in the weather's sprites, which show in the screenshot and fall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/combat/Snowrain.h"
#include "rig/display.h"
#include "scene_fixture.h"
#include "rig/level.h"

namespace {

// Quads through the back end's own entry, counted by texture on their way.
void (*BackEndDraw2D)(void*, Draw2DStruct*) = nullptr;
void* FlakeTexture = nullptr;
int FlakesDrawn = 0;
void CountingDraw2D(void* tex, Draw2DStruct* quad) {
    if (tex && tex == FlakeTexture) ++FlakesDrawn;
    BackEndDraw2D(tex, quad);
}

// White pixels (a flake's core) over the lake, which the frame draws anew.
int WhiteOnWater(const datakit::TgaImage& shot) {
    int n = 0;
    for (int y = 70; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            auto p = datakit::GetPixel(shot, x, y);
            n += p[0] > 180 && p[1] > 180 && p[2] > 180;
        }
    return n;
}

}  // namespace

using DemoSnow = DemoSceneTest;

TEST_F(DemoSnow, FlakesShowOverTheLevelAndFall) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    DDResetForTest();
    DDSetCapsForTest(rig::SmallMachine(160, 120));
    SetTestClock(true, 0);
    ProjectionPlane = 260.0f;
    bool started = false;
    Logged([&] { started = rig::StartDirect3D(160, 120); });
    ASSERT_TRUE(started);
    Logged([] { rig::StartLevel(1500.0f); });
    Pro[0]->Position.RX = -600.0f;  // 40 above the lake, looking north
    Pro[0]->Position.RY = -40.0f;
    Pro[0]->Position.RZ = 100.0f;

    auto frame = [] {
        Logged([] {
            RestoreLandFaces();
            UpDate3D();
        });
        AdvanceTestClock(50'000'000);  // 20 frames a second
    };
    auto shot = [&](const char* name) {
        Logged([name] { GrabScreen(name, 0); });
        datakit::TgaImage image;
        EXPECT_TRUE(datakit::ReadTga(dir / name, &image));
        return image;
    };
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(WhiteOnWater(shot("clear.tga")), 0);

    Logged([] { FlakeTexture = CreateTextureFunc("snoflake.tga", 0); });
    ASSERT_NE(FlakeTexture, nullptr);
    BackEndDraw2D = Draw2DTexture;
    Draw2DTexture = CountingDraw2D;
    SetWeatherObjectType(WEATHER_SNOW, nullptr);
    frame();
    EXPECT_EQ(FlakesDrawn, 0);  // the object is made
    frame();
    EXPECT_GT(FlakesDrawn, 0);  // and snows from the next frame on
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_GT(FlakesDrawn, 20 * 30);
    EXPECT_GT(WhiteOnWater(shot("snow.tga")), 5);

    // Every flake that stays in view is lower in the world a frame later.
    OrgObjectStruct* points = Pro[WeatherObjIndex]->Large;
    ASSERT_NE(points, nullptr);
    std::vector<float> before;
    for (int i = 0; i < points->nVertices; ++i)
        before.push_back(Pro[WeatherObjIndex]->Position.RY + points->pVertices[i]->RY);
    frame();
    int fell = 0, kept = 0;
    for (int i = 0; i < points->nVertices; ++i) {
        const VertexStruct* v = points->pVertices[i];
        if (v->PZ <= 20 || v->PZ >= 400 || v->SX <= -200 || v->SX >= 360 || v->SY <= -200 || v->SY >= 320) continue;
        ++kept;
        fell += Pro[WeatherObjIndex]->Position.RY + v->RY > before[i];
    }
    EXPECT_GT(kept, 50);
    EXPECT_EQ(fell, kept);

    SetWeatherObjectType(WEATHER_NONE, nullptr);
    Draw2DTexture = BackEndDraw2D;
    Logged([] { RestoreD3D(); });
    SetTestClock(false, 0);
}
