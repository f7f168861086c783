// A frame of the demo level through the whole Direct3D back end on the stand-in,
// captured as a screenshot: the same picture for any number of threads, any
// cut of the tiles and the loops of either instruction set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "platform/ddraw.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "testutil.h"

TEST(DemoFrame, SameForAnyThreadsAndTiles) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    QuietUnlessFailed quiet;
    DDResetForTest();
    DDSetCapsForTest(DDDefaultCapsForTest());
    ProjectionPlane = 260.0f;
    ASSERT_TRUE(rig::StartDirect3D(640, 480));

    // The lake with crates round it and over it, the moon low in the north, seen
    // from the shore.
    rig::StartLevel(1500.0f);
    LightDirection.RX = 0.0f;
    LightDirection.RY = -0.3f;
    LightDirection.RZ = 1.0f;
    for (int i = 0; i < 40; ++i) {
        int k = GetProject("crate", 0);
        ASSERT_GE(k, 0);
        float a = i * 0.157f, r = 250.0f + 60.0f * std::sin(i * 1.3f);
        PlaceProject(Pro[k], -600.0f + r * std::cos(a), -30.0f - 10.0f * (i % 3), 400.0f + r * std::sin(a));
    }
    float a = 0.8f;
    Pro[0]->Position.RX = -600.0f + 500.0f * std::cos(a);
    Pro[0]->Position.RY = -40.0f;
    Pro[0]->Position.RZ = 400.0f + 500.0f * std::sin(a);
    rig::LookAlong(Pro[0], -std::sin(a), 0.08f, std::cos(a));

    // The loading screen clears the picture; the tenth frame is the first one shown.
    auto shoot = [&](int threads, int tileW, int tileH) {
        RasterSetThreads(threads);
        RasterSetTilesForTest(tileW, tileH);
        // The clock starts at the same time for every shot and runs a millisecond a read.
        SetTestClock(true, 1000000000);
        SetTestClockStep(1000000);
        WaitFrameCnt = 0;
        DrawLoadBar(1.0f);
        for (int frame = 0; frame < 10; ++frame) {
            RestoreLandFaces();
            UpDate3D();
        }
        GrabScreen("shot.tga", 0);
        return ReadFile(dir / "shot.tga");
    };
    // The land settles over the first frames at a place: shots are taken until
    // two in a row agree.
    std::string one = shoot(1, 64, 64);
    for (int settle = 0; settle < 8; ++settle) {
        std::string again = shoot(1, 64, 64);
        if (again == one) break;
        one = again;
    }
    ASSERT_TRUE(shoot(1, 64, 64) == one);
    ASSERT_GT(one.size(), 640u * 480u * 3u);
    struct Cut {
        int threads, tileW, tileH;
    } cuts[] = {{2, 64, 64}, {8, 64, 64}, {8, 128, 32}, {1, 256, 256}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, tiles " << c.tileW << " x " << c.tileH);
        EXPECT_TRUE(shoot(c.threads, c.tileW, c.tileH) == one);
    }
    // The baseline SSE2 loops draw the same frame as the processor's own.
    const std::string native = RasterKernelSet();
    RasterUseBaselineKernelsForTest(true);
    EXPECT_TRUE(shoot(8, 64, 64) == one) << "sse2 against " << native;
    RasterUseBaselineKernelsForTest(false);

    SetTestClock(false, 0);
    RasterSetThreads(0);
    RasterSetTilesForTest(64, 64);
    RestoreD3D();
    ResetEngine();
    DDResetForTest();
}
