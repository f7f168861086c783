// The Direct3D back end on the stand-in machine, in a fresh folder with a
// "24bits" texture folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "3dcode/Camera.h"
#include "Direct3d/D3dmain.h"
#include "Direct3d/D3dtex.h"
#include "Direct3d/RenderTable.h"
#include "Direct3d/Tga.h"
#include "Tessary/Kv_tsy.h"
#include "datakit/tga.h"
#include "platform/ddraw.h"
#include "platform/win32.h"
#include "system/System.h"
#include "testutil.h"

namespace d3dtest {

// As the main window's: closing it ends the message loop (the fatal path waits for that).
inline LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

inline HWND TestWindow() {
    static HWND window = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = "d3dtest";
        RegisterClass(&wc);
        return CreateWindow("d3dtest", "d3d", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr);
    }();
    return window;
}

// A machine with the default devices and one extra small display mode.
inline DDTestCaps SmallMachine(int width = 64, int height = 48) {
    DDTestCaps caps = DDDefaultCapsForTest();
    caps.modes.push_back({width, height, 16});
    caps.modes.push_back({width, height, 8});
    return caps;
}

// Keeps the log out of the test output while it lives. What was captured is
// shown again when the test has failed meanwhile (the failure lines are in it).
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~Quiet() {
        if (taken) return;
        std::string text = Take();
        if (testing::Test::HasFailure()) std::fprintf(stderr, "%s", text.c_str());
    }
    std::string Take() {
        taken = true;
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool taken = false;
};

// Runs f with the log captured and answers the log.
template <class F>
std::string Logged(F f) {
    Quiet log;
    f();
    return log.Take();
}

class D3DTest : public testing::Test {
protected:
    TempDir dir;
    int baseline = 0;

    void SetUp() override {
        std::filesystem::create_directory(dir / "24bits");
        DDResetForTest();
        DDSetCapsForTest(SmallMachine());
        baseline = DDLiveObjectsForTest();
        ghWndMain = TestWindow();
        InitTimer();
        CloseTextureCache();
        D3DUseHW = 1;
        VideoCard = 0;
        UseDepthBuffer = 1;
        DeviceSinglepass = 1;
        ZSortOn = 1;
        FrontClipPlane = 1.0f;
        nCreateTexturesWithMipmaps = 8;
        OptionsMenu()->DetailLevel = 128;
        SetVideoParams(64, 48, 16);
    }

    void TearDown() override {
        RestoreD3D();
        FreeTextures();  // the next test starts the way a new run does: with no textures
        CloseTextureCache();
        EXPECT_EQ(DDLiveObjectsForTest(), baseline) << "objects left alive";
        DDResetForTest();
        D3DUseHW = 1;
        VideoCard = -1;
        UseDepthBuffer = 1;
        DeviceSinglepass = 1;
        ZSortOn = 1;
        GrabScreen = nullptr;
    }

    // Starts the back end, keeping its log out of the test output.
    bool Start() {
        int ok = 0;
        startLog = Logged([&] { ok = InitD3D(-1); });
        return ok == 1;
    }

    // A texture picture in "24bits".
    void Picture(const std::string& name, const datakit::TgaImage& image, const datakit::TgaVariant& variant = {}) {
        ASSERT_TRUE(datakit::WriteTga(dir / ("24bits/" + name), image, variant));
    }

    std::string startLog;
};

// The pixel of a locked 16-bit surface.
inline uint16_t Pixel16(IDirectDrawSurface4* surface, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, 0) != DD_OK) return 0xDEAD;
    uint16_t v;
    std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + 2 * x, 2);
    surface->Unlock(nullptr);
    return v;
}

}  // namespace d3dtest
