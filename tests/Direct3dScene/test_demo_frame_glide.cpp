// The same frame of the demo level through both back ends, each captured by its
// own screenshot, compared as 8 x 8 block means: the back ends filter, snap and
// test depth each their own way, so pixels differ a little, blocks hardly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Glide.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/Kv_tsy.h"
#include "rig/display.h"
#include "both_fixture.h"
#include "scene_fixture.h"
#include "rig/level.h"

namespace {

// The level with the camera 40 above the lake looking north, crates and shore
// in view; nothing lies in a distance fade of either back end.
void Level() {
    scene::StartLitLevel();
    int crate = GetProject("crate", 0);
    if (crate >= 0) PlaceProject(Pro[crate], -600.0f, -40.0f, 200.0f);
    Pro[0]->Position.RX = -600.0f;
    Pro[0]->Position.RY = -40.0f;
    Pro[0]->Position.RZ = 100.0f;
}

// Ten frames, then the screenshot. No loading screen comes first: the frame
// draws no sky, and what each back end's buffers kept of the loading screen's
// pictures would show behind it.
void Shoot(const char* name) { scene::ShootAfterTenFrames(name); }

struct Blocks {
    int w = 0, h = 0;
    std::vector<float> mean;  // r, g, b per block
};

Blocks BlockMeans(const datakit::TgaImage& image) {
    Blocks b;
    b.w = image.width / 8, b.h = image.height / 8;
    b.mean.assign(static_cast<size_t>(b.w * b.h * 3), 0.0f);
    for (int y = 0; y < b.h * 8; ++y)
        for (int x = 0; x < b.w * 8; ++x) {
            auto p = datakit::GetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) b.mean[static_cast<size_t>(((y / 8) * b.w + x / 8) * 3 + c)] += p[c] / 64.0f;
        }
    return b;
}

}  // namespace

using DemoFrameBothBackEnds = DemoSceneTest;

TEST_F(DemoFrameBothBackEnds, TheSameFrameThroughDirect3DAndGlide) {
    TempDir dir;
    ASSERT_TRUE(scene::WriteDemoForBoth(dir.path()));
    OptionsMenu()->DetailLevel = 128;

    ASSERT_TRUE(scene::InChildProcess([] {
        bool ok = false;
        Logged([&] {
            ok = rig::StartDirect3D(640, 480);
            if (!ok) return;
            Level();
            Shoot("d3d.tga");
            RestoreD3D();
        });
        return ok;
    }));

    scene::PrepareGlide();
    FrontClipPlane = 1.0f;
    Logged([] {
        Init3DFX();
        Level();
        Shoot("glide.tga");
    });
    ASSERT_EQ(glide::GlideRunning, 1);

    if (const char* keep = std::getenv("KEEP_SHOTS"))
        for (const char* name : {"d3d.tga", "glide.tga"})
            std::filesystem::copy_file(dir / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    datakit::TgaImage d3d, gl;
    ASSERT_TRUE(datakit::ReadTga(dir / "d3d.tga", &d3d));
    ASSERT_TRUE(datakit::ReadTga(dir / "glide.tga", &gl));
    ASSERT_EQ(d3d.width, 640);
    ASSERT_EQ(gl.width, 640);
    ASSERT_EQ(gl.height, d3d.height);
    Blocks a = BlockMeans(d3d), b = BlockMeans(gl);
    int close = 0;
    double total = 0.0;
    for (int i = 0; i < a.w * a.h; ++i) {
        bool near = true;
        for (int c = 0; c < 3; ++c) {
            float d = std::fabs(a.mean[static_cast<size_t>(i * 3 + c)] - b.mean[static_cast<size_t>(i * 3 + c)]);
            total += d;
            near = near && d <= 12.0f;
        }
        close += near;
    }
    int blocks = a.w * a.h;
    EXPECT_GE(close, blocks * 97 / 100) << close << " of " << blocks << " blocks within 12";
    EXPECT_LE(total / (3.0 * blocks), 4.0);
    // The picture is not empty: the land, the water and the crate are in it.
    double sum = 0.0;
    for (float m : b.mean) sum += m;
    EXPECT_GT(sum / b.mean.size(), 10.0);
    Logged([] { End3DFX(); });
}
