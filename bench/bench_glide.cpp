// Speed of whole frames of the demo level through the Glide back end on the
// stand-in library, on the same path as bench_d3d: the camera flies a circle
// over the lake past 40 crates; every frame runs the land view update, the
// camera-space pass, clipping and culling, and the back end's frame (buckets,
// detail textures, the rasteriser and the swap). Glide's screen is 640 x 480.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/Kv_tsy.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "rig/folders.h"
#include "rig/level.h"
#include "rig/log.h"

namespace {

constexpr int kFrames = 600;

// The demo level, once per run: written by mkdemo; the Glide library from the build folder.
bool SetUpLevel() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    static std::string folder = ProcessFolder("bench_glide");
    if (!rig::WriteDemo(folder)) return false;
    std::filesystem::current_path(folder);
    // The library is a companion: it comes from the build folder, as beside the game.
    static std::string companions = rig::BuildDir() + "/";
    SetCompanionFolderForTest(companions.c_str());

    ghWndMain = rig::TestWindow();
    InitTimer();
    FrontClipPlane = 1.0f;
    ProjectionPlane = 260.0f;
    OptionsMenu()->DetailLevel = 128;
    Init3DFX();
    if (!glide::GlideRunning) return false;
    rig::StartLevel(1500.0f);
    LightDirection.RX = 0.0f;  // the moon low in the north
    LightDirection.RY = -0.3f;
    LightDirection.RZ = 1.0f;
    for (int i = 0; i < 40; ++i) {
        int k = GetProject("crate", 0);
        if (k < 0) return false;
        float a = i * 0.157f, r = 250.0f + 60.0f * std::sin(i * 1.3f);
        PlaceProject(Pro[k], -600.0f + r * std::cos(a), -30.0f - 10.0f * (i % 3), 400.0f + r * std::sin(a));
    }
    ok = true;
    return true;
}

void PlaceCamera(int i) {
    OrgProjectStruct* c = Pro[0];
    float a = i * (6.2831853f / kFrames);
    c->Position.RX = -600.0f + 500.0f * std::cos(a);
    c->Position.RY = -40.0f;
    c->Position.RZ = 400.0f + 500.0f * std::sin(a);
    rig::LookAlong(c, -std::sin(a), 0.08f, std::cos(a));
}

// One iteration is one frame drawn and swapped.
void BM_GlideDemoFrame(benchmark::State& state) {
    QuietLog quiet;
    if (!SetUpLevel()) {
        state.SkipWithError("the demo level could not be set up under Glide");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
        UpDate3D();
    }
    state.counters["fps"] = benchmark::Counter(frame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlideDemoFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
