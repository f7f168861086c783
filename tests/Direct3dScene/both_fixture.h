// The demo level drawn by both back ends in one test: the demo data and the
// Glide library in the test's folder, Direct3D in a child process of its own
// (the level's textures belong to one back end), Glide in the test's process;
// the level lit the same way and the frames drawn the same way under both.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "datakit/tga.h"
#include "platform/ddraw.h"
#include "rig/display.h"
#include "rig/level.h"
#include "system/System.h"

namespace scene {

// The demo data and the Glide library in the folder, and the projection plane
// the demo's frames are drawn with.
inline bool WriteDemoForBoth(const std::filesystem::path& folder) {
    if (!rig::WriteDemo(folder.string())) return false;
    std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/glide2x.so", folder / "glide2x.so");
    ProjectionPlane = 260.0f;
    return true;
}

// Runs body in a child process, on a new 640 x 480 machine of the stand-in: a
// success when body answers true and no expectation failed in the child.
inline testing::AssertionResult InChildProcess(const std::function<bool()>& body) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == -1) return testing::AssertionFailure() << "no child process";
    if (child == 0) {
        DDResetForTest();
        DDSetCapsForTest(rig::SmallMachine(640, 480));
        bool ok = body();
        std::fflush(stdout);
        std::_Exit(ok && !testing::Test::HasFailure() ? 0 : 3);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return testing::AssertionFailure() << "the child was lost";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the child ended with status " << status;
}

// The Glide half in the test's process: the window and the clock.
inline void PrepareGlide() {
    ghWndMain = rig::TestWindow();
    InitTimer();
}

// The demo level with the sun from behind the camera's left, high in the south.
inline void StartLitLevel() {
    rig::StartLevel(10000.0f);
    LightDirection.RX = 0.3f;
    LightDirection.RY = -0.25f;
    LightDirection.RZ = 1.0f;
}

// Ten frames, every one with the visible land brought up to date, then the
// screenshot; every frame is shown.
inline void ShootAfterTenFrames(const char* name) {
    WaitFrameCnt = 0;
    for (int frame = 0; frame < 10; ++frame) {
        RestoreLandFaces();
        UpDate3D();
    }
    GrabScreen(name, 0);
}

// The land's height under (x, z), found by putting the probe there (it stays
// there, on the land face found).
inline float LandHeightUnder(OrgProjectStruct* probe, float x, float z) {
    PlaceProject(probe, x, -20.0f, z);
    probe->LandFace = nullptr;
    GetLandFace(probe, &probe->Position);
    VertexStruct normal{};
    return probe->LandFace ? LandHeightR(probe->LandFace, &probe->Position, &normal) : 0.0f;
}

// The camera 12 above the land's height given, at (x, z), looking north and
// down by the pitch given.
inline void CameraAboveLand(float x, float ground, float z, float pitch) {
    Pro[0]->Position.RX = x;
    Pro[0]->Position.RY = ground - 12.0f;
    Pro[0]->Position.RZ = z;
    rig::LookAlong(Pro[0], 0.0f, pitch, 1.0f);
}

// Where a world point is drawn on the screen.
inline void ScreenPoint(VertexStruct v, int* x, int* y) {
    VertexToCameraSpace(&v);
    CalcPerspective(&v, x, y);
}

// The mean change of a colour channel (of 255) between two pictures over the
// square of the half-width given round (x, y).
inline double MeanChangeAround(const datakit::TgaImage& a, const datakit::TgaImage& b, int x, int y, int half) {
    double change = 0.0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i) {
            auto p = datakit::GetPixel(a, i, j), q = datakit::GetPixel(b, i, j);
            for (int c = 0; c < 3; ++c) change += std::abs(p[c] - q[c]);
        }
    const int side = 2 * half + 1;
    return change / (side * side * 3);
}

}  // namespace scene
