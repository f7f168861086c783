// Speed of a frame over a large landscape: the camera flies a fixed path over a
// 140 x 140 cell height field of triangles with a lake (about the largest square
// field whose edges, with the lake's, still fit the 16-bit edge numbers of a
// library face) and 400 crates standing on it; every frame runs the land view
// update, the camera-space pass, clipping, projection and culling, and a
// recording frame function.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "datakit/datakit.h"
#include "rig/folders.h"
#include "rig/level.h"
#include "rig/log.h"
#include "rig/textures.h"

namespace {

constexpr int kCells = 140;
constexpr float kCell = 100.0f;
constexpr float kHalf = kCells * kCell / 2;
constexpr float kLakeRadius = 24 * kCell;
constexpr int kFrames = 1000;

float Height(float x, float z) {
    float r = std::sqrt(x * x + z * z);
    if (r < kLakeRadius) return 120.0f * (1.0f - (r / kLakeRadius) * (r / kLakeRadius));
    float hills = -150.0f * (1.0f + std::sin(x * 0.0013f) * std::cos(z * 0.0011f));
    return hills * std::min(1.0f, (r - kLakeRadius) / 800.0f);
}

long drawnFaces = 0;

void CountFrame() {
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next)
        for (int f = 0; f < p->Current->nFaces; ++f) drawnFaces += (p->Current->pFaces[f]->Type & FACE_DRAWN) != 0;
}

double setUpSeconds = 0;
int landFaces = 0;

// The library and the level, once per run (the landscape is set up once).
void SetUpLevel() {
    static bool done = false;
    if (done) return;
    done = true;
    std::filesystem::path dir = ProcessFolder("bench_land");
    std::filesystem::create_directories(dir / "LEVEL1");
    std::filesystem::current_path(dir);
    datakit::LandscapeLayout layout;
    layout.cellsX = layout.cellsZ = kCells;
    layout.cellSize = kCell;
    layout.originX = layout.originZ = -kHalf;
    layout.jitter = 0.25f;
    layout.height = Height;
    layout.water.push_back(datakit::WaterLayer{});
    datakit::ObjectLibrary lib;
    lib.textures = {"skymoon.tga"};
    lib.entries.push_back(datakit::MakeLandscape(layout));
    lib.entries.push_back(datakit::MakeSunMoon(0));
    lib.entries.push_back(datakit::MakeBox("crate", 16, 16, 16, 150, 110, 60));
    datakit::WriteObjectLibrary((dir / "objects.dat").string(), lib);

    QuietLog quiet;
    CreateTextureFunc = rig::AnyTexture;
    SetVideoParams(640, 480, 16);
    ProjectionPlane = 260.0f;
    FrontClipPlane = 1.0f;
    auto start = std::chrono::steady_clock::now();
    rig::StartLevel(3000.0f);
    setUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    landFaces = Pro[gLandScape]->Large->nFaces;
    // Crates on the land along the flight.
    for (int i = 0; i < 400; ++i) {
        int k = GetProject("crate", 0);
        OrgProjectStruct* p = Pro[k];
        float a = i * 0.0157f, r = 4500.0f + 300.0f * std::sin(i * 0.7f);
        p->Position.RX = r * std::cos(a);
        p->Position.RZ = r * std::sin(a);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        AlignToLand(p, -16.0f);
    }
    DrawGraphicsFunc = CountFrame;
}

// Frame i of the path: a circle of 4.5 km round the lake at 250 units above the
// water, looking ahead and a little down.
void PlaceCamera(int i) {
    OrgProjectStruct* c = Pro[0];
    float a = i * (6.2831853f / kFrames);
    c->Position.RX = 4500.0f * std::cos(a);
    c->Position.RY = -250.0f;
    c->Position.RZ = 4500.0f * std::sin(a);
    rig::LookAlong(c, -std::sin(a), 0.15f, std::cos(a));
}

// One iteration is one frame; the path runs its 1000 frames once.
void BM_FlightFrame(benchmark::State& state) {
    SetUpLevel();
    QuietLog quiet;
    int frame = 0;
    drawnFaces = 0;
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
        UpDate3D();
    }
    state.counters["faces_drawn_per_frame"] = static_cast<double>(drawnFaces) / frame;
    state.counters["land_view_faces"] = Pro[gLandView]->Large->nFaces;
    state.counters["landscape_faces"] = landFaces;
    state.counters["set_up_s"] = setUpSeconds;
}
BENCHMARK(BM_FlightFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// The land view update alone along the same path.
void BM_LandViewOnly(benchmark::State& state) {
    SetUpLevel();
    QuietLog quiet;
    int frame = 0;
    for (auto _ : state) {
        PlaceCamera(frame++ % kFrames);
        RestoreLandFaces();
    }
}
BENCHMARK(BM_LandViewOnly)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

GAME_BENCHMARK_MAIN();
