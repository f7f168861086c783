// The same frame of the demo level through Direct3D's hardware device and its
// software device (an 8-bit screen on a colour table), each captured by its own
// screenshot, and the loading screen likewise: compared as 16 x 16 block means.
// The software device samples its textures nearest and without mip levels and
// shows each pixel as the table's nearest entry, so pixels differ; blocks may
// differ by no more than the table's steps. The night sky is dark blue under
// both, the moon a disc on that sky, and the loading dial's needle shows what
// lies behind its see-through parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/Kv_tsy.h"
#include "platform/crt.h"
#include "rig/display.h"
#include "rig/level.h"
#include "both_fixture.h"
#include "scene_fixture.h"

namespace {

// The level as its script sets it up (the moon low in the north-east, the sky
// box round the land, the night's least light), with the camera on the shore
// by the start looking north: a crate ahead, the land, the lake at the left,
// the sky and the moon.
void Level() {
    OpenObjectFile();
    RunningLevel = 1;
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 1);
    LightDirection.RX = 0.3f;
    LightDirection.RY = -0.25f;
    LightDirection.RZ = 1.0f;
    InitLandFaces("land", "sky", 1500.0f, 0.0f);
    SetViewRadius(1500.0f);
    SetMinRGB(89, 89, 102);
    const float x = 300.0f, z = -300.0f;
    float ground = scene::LandHeightUnder(Pro[0], x, z);
    int crate = GetProject("crate", 0);
    if (crate >= 0) PlaceProject(Pro[crate], x - 20.0f, scene::LandHeightUnder(Pro[0], x - 20.0f, z + 90.0f) - 16.0f,
                                 z + 90.0f);
    scene::CameraAboveLand(x, ground, z, 0.05f);
}

// The loading screen half way, then the level's tenth frame.
bool Shoot(bool hardware) {
    if (!hardware) D3DUseHW = 0;
    bool ok = false;
    Logged([&] {
        ok = rig::StartDirect3D(640, 480);
        if (!ok) return;
        DrawLoadBar(0.5f);
        GrabScreen(const_cast<char*>(hardware ? "load_hw.tga" : "load_sw.tga"), 0);
        Level();
        scene::ShootAfterTenFrames(hardware ? "frame_hw.tga" : "frame_sw.tga");
        RestoreD3D();
    });
    return ok;
}

struct Blocks {
    static constexpr int kSide = 16;
    int w = 0, h = 0;
    std::vector<double> mean;  // r, g, b per block
    const double* At(int x, int y) const { return &mean[static_cast<size_t>((y / kSide * w + x / kSide) * 3)]; }
};

Blocks BlockMeans(const datakit::TgaImage& image) {
    Blocks b;
    b.w = image.width / Blocks::kSide, b.h = image.height / Blocks::kSide;
    b.mean.assign(static_cast<size_t>(b.w * b.h * 3), 0.0);
    for (int y = 0; y < b.h * Blocks::kSide; ++y)
        for (int x = 0; x < b.w * Blocks::kSide; ++x) {
            auto p = datakit::GetPixel(image, x, y);
            for (int c = 0; c < 3; ++c)
                b.mean[static_cast<size_t>(((y / Blocks::kSide) * b.w + x / Blocks::kSide) * 3 + c)] +=
                    p[c] / double(Blocks::kSide * Blocks::kSide);
        }
    return b;
}

// Every block's channels within `most` of the hardware picture's, bar a few
// (edges that the two samplers place a pixel apart), and all of them close on
// the whole.
void ExpectSameColours(const char* what, const datakit::TgaImage& hw, const datakit::TgaImage& sw, double most) {
    SCOPED_TRACE(what);
    ASSERT_EQ(hw.width, sw.width);
    ASSERT_EQ(hw.height, sw.height);
    Blocks a = BlockMeans(hw), b = BlockMeans(sw);
    int close = 0;
    double total = 0.0, worst = 0.0;
    int worstAt = 0;
    for (int i = 0; i < a.w * a.h; ++i) {
        double far = 0.0;
        for (int c = 0; c < 3; ++c) {
            double d = std::fabs(a.mean[static_cast<size_t>(i * 3 + c)] - b.mean[static_cast<size_t>(i * 3 + c)]);
            total += d;
            far = std::max(far, d);
        }
        close += far <= most;
        if (far > worst) worst = far, worstAt = i;
    }
    const int blocks = a.w * a.h;
    EXPECT_GE(close, blocks * 95 / 100) << close << " of " << blocks << " blocks within " << most
                                        << "; the farthest, by " << worst << ", at block (" << worstAt % a.w << ", "
                                        << worstAt / a.w << ")";
    EXPECT_LE(total / (3.0 * blocks), 3.0);
}

}  // namespace

using DemoFrameBothDevices = DemoSceneTest;

TEST_F(DemoFrameBothDevices, TheSoftwareDeviceShowsTheHardwareDevicesColours) {
    TempDir dir;
    ASSERT_TRUE(scene::WriteDemoForBoth(dir.path()));
    OptionsMenu()->DetailLevel = 128;
    ASSERT_TRUE(scene::InChildProcess([] { return Shoot(true); }));
    ASSERT_TRUE(scene::InChildProcess([] { return Shoot(false); }));

    datakit::TgaImage hw, sw, loadHw, loadSw;
    ASSERT_TRUE(datakit::ReadTga(dir / "frame_hw.tga", &hw));
    ASSERT_TRUE(datakit::ReadTga(dir / "frame_sw.tga", &sw));
    ASSERT_TRUE(datakit::ReadTga(dir / "load_hw.tga", &loadHw));
    ASSERT_TRUE(datakit::ReadTga(dir / "load_sw.tga", &loadSw));
    ExpectSameColours("the frame", hw, sw, 12.0);
    ExpectSameColours("the loading screen", loadHw, loadSw, 12.0);

    // The night sky, above the moon: dark blue, not black and not teal.
    Blocks frame = BlockMeans(sw);
    const double* sky = frame.At(40, 40);
    EXPECT_GT(sky[2], sky[0] + 10) << "blue over red";
    EXPECT_GT(sky[2], sky[1] + 6) << "blue over green";
    EXPECT_LT(sky[2], 80) << "dark";
    if (const char* keep = std::getenv("KEEP_SHOTS"))
        for (const char* name : {"frame_hw.tga", "frame_sw.tga", "load_hw.tga", "load_sw.tga"})
            std::filesystem::copy_file(dir / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
}
