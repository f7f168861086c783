// Speed of the simulation tick: 500 boxes dropped in stacks onto a floor, falling
// onto it and onto each other, for 1000 ticks. Reports the ticks per second and the
// share of the tick spent in the broad phase (filing into the grid, then walking the
// grid's pairs).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "datakit/datakit.h"
#include "rig/folders.h"
#include "rig/log.h"
#include "rig/motionstep.h"
#include "rig/textures.h"

namespace {

constexpr int kBoxes = 500;
constexpr int kTicks = 1000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A floor of one face 8000 units square and 100 stacks of five boxes over
// 2700 x 2700 units, each box a little off the one below.
void BuildWorld() {
    std::filesystem::path dir = ProcessFolder("bench_physics");
    std::filesystem::current_path(dir);
    datakit::ObjectLibrary lib;
    lib.entries.push_back(datakit::MakeBox("Box", 10, 10, 10));
    lib.entries.push_back(datakit::MakeGrid("floor", 1, 8000, 0, 90, 120, 60));
    lib.entries.push_back(datakit::MakeBox("Tetra", 2, 5, 2));
    datakit::WriteObjectLibrary((dir / "objects.dat").string(), lib);
    CreateTextureFunc = rig::AnyTexture;

    GetProject(nullptr, 0);  // the camera
    OrgProjectStruct* camera = Pro[0];
    camera->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND | PRO_VISIBLE);
    SetCollisionFlags(camera);
    int f = GetProject("floor", 0);
    OrgProjectStruct* floor = Pro[f];
    floor->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(floor);
    PlaceProject(floor, 0, 0, 0);
    for (int i = 0; i < kBoxes; ++i) {
        int stack = i / 5, level = i % 5;
        int k = GetProject("Box", 0);
        float x = -1350.0f + 300.0f * static_cast<float>(stack % 10) + 3.0f * static_cast<float>(level);
        float z = -1350.0f + 300.0f * static_cast<float>(stack / 10) - 2.0f * static_cast<float>(level);
        PlaceProject(Pro[k], x, -40.0f - 30.0f * static_cast<float>(level), z);
    }
}

struct Times {
    double integrate = 0, reset = 0, detect = 0, walk = 0;
};

// One tick in the tick loop's order; the grid walk is timed again on its own
// afterwards (every pair is then already marked, so only the walk is left).
void Tick(Times& t) {
    auto t0 = Clock::now();
    MoveProjectsOneTick();
    auto t1 = Clock::now();
    ResetCollisions();
    auto t2 = Clock::now();
    DetectCollisions();
    auto t3 = Clock::now();
    ++gPacketCounter;
    CheckEvents();
    auto t4 = Clock::now();
    DetectObjectCollisions();
    auto t5 = Clock::now();
    t.integrate += Seconds(t0, t1) + Seconds(t3, t4);
    t.reset += Seconds(t1, t2);
    t.detect += Seconds(t2, t3);
    t.walk += Seconds(t4, t5);
}

void BM_FallingBoxes500(benchmark::State& state) {
    QuietLog quiet;
    BuildWorld();
    Times t;
    long pairs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            Tick(t);
            pairs += nPairs;
        }
    }
    double tick = t.integrate + t.reset + t.detect;
    double ticks = static_cast<double>(state.iterations()) * kTicks;
    state.counters["ticks_per_s"] = ticks / tick;
    state.counters["broad_share_pct"] = 100.0 * (t.reset + t.walk) / tick;
    state.counters["filing_share_pct"] = 100.0 * t.reset / tick;
    state.counters["walk_share_pct"] = 100.0 * t.walk / tick;
    state.counters["integrate_share_pct"] = 100.0 * t.integrate / tick;
    state.counters["pairs_per_tick"] = static_cast<double>(pairs) / ticks;
    // Where the boxes came to be: every one above the floor (Y grows downwards).
    float lowest = -1e9f, highest = 1e9f;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        if (p->DataIndex != 0) continue;
        lowest = std::max(lowest, p->DetectMax.Y);
        highest = std::min(highest, p->DetectMin.Y);
    }
    state.counters["lowest_box_bottom"] = lowest;
    state.counters["highest_box_top"] = highest;
}
BENCHMARK(BM_FallingBoxes500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
