// The Direct3D back end on the stand-in machine, in a fresh folder with a
// "24bits" texture folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "game/Tessary/Kv_tsy.h"
#include "datakit/tga.h"
#include "platform/ddraw.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "system/System.h"
#include "testutil.h"

namespace d3dtest {

using rig::SmallMachine;
using rig::TestWindow;
using Quiet = QuietUnlessFailed;
using ::Logged;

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
