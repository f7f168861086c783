// Speed of whole frames of the demo level through the Direct3D back end on the
// stand-in: the camera flies a circle over the lake past 40 crates, with the moon
// in view for part of the way; every frame runs the land view update, the
// camera-space pass, clipping and culling, and the back end's frame (its passes,
// the face batcher, the rasteriser and the present), once clear and once in
// snow (512 flakes moved and drawn as sprites). The game paces itself to 36.4
// frames per second; compare the "fps" counter with that. The rasteriser draws
// with all its threads (one per core, or GAME_RASTER_THREADS), or with the
// count given as the third argument; with the loops for the processor (AVX2
// where present), or the baseline SSE2 ones under GAME_RASTER_KERNELS=sse2.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/combat/Snowrain.h"
#include "platform/ddraw.h"
#include "platform/raster.h"
#include "rig/display.h"
#include "rig/folders.h"
#include "rig/level.h"
#include "rig/log.h"

namespace {

constexpr int kFrames = 600;

int shownWidth = 0, shownHeight = 0;

// The back end at a screen size; the textures on faces and in the detail slots are
// loaded again by the new start.
bool StartBackEnd(int width, int height) {
    if (shownWidth == width && shownHeight == height) return true;
    RestoreD3D();
    if (!rig::StartDirect3D(width, height)) return false;
    shownWidth = width;
    shownHeight = height;
    return true;
}

// The demo level, once per run: written by mkdemo, loaded as the game loads it.
bool SetUpLevel(int width, int height) {
    static bool done = false, ok = false;
    if (done) return ok && StartBackEnd(width, height);
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    static std::string folder = ProcessFolder("bench_d3d");
    if (!rig::WriteDemo(folder)) return false;
    std::filesystem::current_path(folder);

    ProjectionPlane = 260.0f;
    if (!rig::StartDirect3D(width, height)) return false;
    shownWidth = width;
    shownHeight = height;
    rig::StartLevel(1500.0f);
    LightDirection.RX = 0.0f;  // the moon low in the north
    LightDirection.RY = -0.3f;
    LightDirection.RZ = 1.0f;
    // Crates round the lake and over it.
    for (int i = 0; i < 40; ++i) {
        int k = GetProject("crate", 0);
        if (k < 0) return false;
        float a = i * 0.157f, r = 250.0f + 60.0f * std::sin(i * 1.3f);
        PlaceProject(Pro[k], -600.0f + r * std::cos(a), -30.0f - 10.0f * (i % 3), 400.0f + r * std::sin(a));
    }
    WaitFrameCnt = 9;
    ok = true;
    return true;
}

// Frame i of the path: a circle of 500 round the lake's middle (outside the ring
// of crates), 40 above the water, looking along the path and a little down.
void PlaceCamera(int i) {
    OrgProjectStruct* c = Pro[0];
    float a = i * (6.2831853f / kFrames);
    c->Position.RX = -600.0f + 500.0f * std::cos(a);
    c->Position.RY = -40.0f;
    c->Position.RZ = 400.0f + 500.0f * std::sin(a);
    rig::LookAlong(c, -std::sin(a), 0.08f, std::cos(a));
}

long drawn = 0;
void CountFrame() {
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next)
        for (int f = 0; f < p->Current->nFaces; ++f) drawn += (p->Current->pFaces[f]->Type & FACE_DRAWN) != 0;
}

// One iteration is one frame drawn and presented.
void BM_DemoFrame(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    QuietLog quiet;
    if (!SetUpLevel(width, height)) {
        state.SkipWithError("the demo level could not be set up");
        return;
    }
    DrawGraphicsFunc = D3DDraw3D;
    RasterSetThreads(static_cast<int>(state.range(2)));
    int frame = 0, presents = DDPresentCountForTest();
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
        UpDate3D();
    }
    state.counters["fps"] = benchmark::Counter(frame, benchmark::Counter::kIsRate);
    state.counters["presented"] = DDPresentCountForTest() - presents;
    state.SetLabel(std::to_string(RasterThreadCount()) + " threads, " + RasterKernelSet());
    RasterSetThreads(0);
}
// Each size with all threads and with one; 1024 x 768 with 2, 4 and 8 as well.
// The worker threads' time is not the main thread's: frames are timed by the clock.
BENCHMARK(BM_DemoFrame)
    ->Args({640, 480, 0})
    ->Args({1024, 768, 0})
    ->Args({1280, 1024, 0})
    ->Args({640, 480, 1})
    ->Args({1024, 768, 1})
    ->Args({1280, 1024, 1})
    ->Args({1024, 768, 2})
    ->Args({1024, 768, 4})
    ->Args({1024, 768, 8})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same frames in falling snow.
void BM_DemoFrameInSnow(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    QuietLog quiet;
    if (!SetUpLevel(width, height)) {
        state.SkipWithError("the demo level could not be set up");
        return;
    }
    DrawGraphicsFunc = D3DDraw3D;
    SetWeatherObjectType(WEATHER_SNOW, nullptr);
    int frame = 0;
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
        UpDate3D();
    }
    SetWeatherObjectType(WEATHER_NONE, nullptr);
    state.counters["fps"] = benchmark::Counter(frame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoFrameInSnow)->Args({640, 480})->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same path without the back end's frame: what the engine's side costs.
void BM_DemoFrameEngineOnly(benchmark::State& state) {
    QuietLog quiet;
    if (!SetUpLevel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        state.SkipWithError("the demo level could not be set up");
        return;
    }
    DrawGraphicsFunc = CountFrame;
    int frame = 0;
    drawn = 0;
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
        UpDate3D();
    }
    DrawGraphicsFunc = D3DDraw3D;
    state.counters["fps"] = benchmark::Counter(frame, benchmark::Counter::kIsRate);
    state.counters["faces_per_frame"] = static_cast<double>(drawn) / frame;
}
BENCHMARK(BM_DemoFrameEngineOnly)->Args({640, 480})->Args({1024, 768})->Args({1280, 1024})->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
