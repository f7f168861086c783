// What the tests of the demo's texts on screen share: the Direct3D back end on
// the stand-in of a small machine at 640 by 480, the demo level with the dialogue
// and the interface as the game shell starts them, frames of 50 ms, screenshots
// and the count of bright (white glyph) pixels in them.
#pragma once

#include <gtest/gtest.h>

#include "engine/3dcode/Camera.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "engine/Sound/ThreadHandle.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/Presentation.h"
#include "rig/display.h"
#include "rig/level.h"

namespace demoscreen {

// The back end started on the test clock at 0 with the standard options; false
// when it did not start. The demo data must be the working directory.
inline bool StartScreen() {
    DDResetForTest();
    DDSetCapsForTest(rig::SmallMachine(640, 480));
    SetTestClock(true, 0);
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    ProjectionPlane = 260.0f;
    bool started = false;
    Logged([&] { started = rig::StartDirect3D(640, 480); });
    return started;
}

// The level with the dialogue, the interface and the subtitles' check (inside a
// log capture, with the caller's own start steps after them).
inline void StartLevelWithTexts() {
    rig::StartLevel(1500.0f);
    InitDialogueSystem();
    InitInterfaceSystem();
    InitSubTitleCheck();
}

// One frame, then 50 ms on the clock.
inline void Frame() {
    Logged([] {
        RestoreLandFaces();
        UpDate3D();
        JoinAllThreads();
    });
    AdvanceTestClock(50000000);
}

// Bright pixels (the white glyphs) in the rectangle x0 <= x < x1, y0 <= y < y1.
inline int Lit(const datakit::TgaImage& shot, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto p = datakit::GetPixel(shot, x, y);
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return n;
}

// The screen as a screenshot file of the name, read back.
inline datakit::TgaImage Shot(const char* name) {
    Logged([&] { GrabScreen(name, 0); });
    datakit::TgaImage shot;
    EXPECT_TRUE(datakit::ReadTga(name, &shot));
    return shot;
}

}  // namespace demoscreen
