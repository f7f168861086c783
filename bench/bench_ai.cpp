// Speed of the AI's path finding and of building a level's walkability grid.
//
// A*: searches of at most 200 expansions and 25 points on a 2048 x 2048 grid
// strewn with blocks and walls, between fixed pairs of cells 20 to 40 apart, and
// searches whose goal lies behind a wall too long to get round in 200 expansions.
//
// The grid build: MakeAIMap's drawing of the benchmark landscape (140 x 140 cells
// of 100 with a lake, as the land benchmark flies over) and 400 crates on it into
// a 2048 x 2048 grid; the files it writes are left out.
#include <benchmark/benchmark.h>

#include "bench_folder.h"
#include "bench_main.h"
#include "rig/log.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/ai/Astar.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/datakit.h"
#include "platform/crt.h"

namespace {

constexpr int kGrid = 2048;

// The benchmark's folder, made the working directory for the whole run.
void EnterFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    EnterBenchFolder("bench_ai");
}

// The classic generator's sequence, for the obstacles and the search pairs.
uint32_t seed = 4711;
int Next(int range) {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff) % range;
}

struct Search {
    int fromX, fromY, toX, toY;
};
std::vector<Search> searches, detours;

// The obstacle grid, loaded from its file.
void SetUpGrid() {
    static bool done = false;
    if (done) return;
    done = true;
    EnterFolder();
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(kGrid, kGrid);
    for (int i = 0; i < 20000; ++i) {  // blocks of up to 12 x 12 cells
        int x = 1 + Next(kGrid - 14), y = 1 + Next(kGrid - 14);
        datakit::BlockRect(grid, x, y, x + Next(12), y + Next(12));
    }
    for (int i = 0; i < 2000; ++i) {  // walls up to 60 cells long
        int x = 1 + Next(kGrid - 62), y = 1 + Next(kGrid - 62), n = 10 + Next(50);
        if (i & 1)
            datakit::BlockRect(grid, x, y, x + n, y);
        else
            datakit::BlockRect(grid, x, y, x, y + n);
    }
    // Detours: a wall of 201 cells across the way, the goal 6 cells behind it.
    for (int i = 0; i < 32; ++i) {
        int x = 200 + 50 * i, y = 1800;
        datakit::BlockRect(grid, x - 100, y, x + 100, y);
        for (int k = 1; k <= 6; ++k) grid.Cell(x, y - k) = grid.Cell(x, y + k) = 1;
        detours.push_back({x, y - 6, x, y + 6});
    }
    while (searches.size() < 256) {
        int x = 100 + Next(kGrid - 200), y = 100 + Next(1600);
        float a = Next(6283) / 1000.0f, r = 20.0f + Next(21);
        int tx = x + static_cast<int>(r * std::cos(a)), ty = y + static_cast<int>(r * std::sin(a));
        if (grid.Cell(x, y) && grid.Cell(tx, ty)) searches.push_back({x, y, tx, ty});
    }
    datakit::WriteAIMapFile("LEVEL1/Obstacles.raw", grid);
    QuietLog quiet;
    ResetAIMapForTest();
    LoadAIMap("LEVEL1\\Obstacles", kGrid, kGrid, 224);
}

void RunSearches(benchmark::State& state, const std::vector<Search>& list) {
    SetUpGrid();
    VertexStruct path[27];
    size_t i = 0;
    long points = 0;
    for (auto _ : state) {
        const Search& s = list[i++ % list.size()];
        benchmark::DoNotOptimize(AStarSearch(nullptr, s.fromX, s.fromY, s.toX, s.toY, path, 25, 200));
        for (const VertexStruct& p : path) {
            ++points;
            if (p.RY == PATH_END) break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["points_per_path"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}

void BM_AStarSearch(benchmark::State& state) { RunSearches(state, searches); }
BENCHMARK(BM_AStarSearch)->Unit(benchmark::kMicrosecond);

void BM_AStarSearchAllExpansions(benchmark::State& state) { RunSearches(state, detours); }
BENCHMARK(BM_AStarSearchAllExpansions)->Unit(benchmark::kMicrosecond);

// ---- the grid build ----

constexpr int kCells = 140;
constexpr float kCell = 100.0f;
constexpr float kHalf = kCells * kCell / 2;
constexpr float kLakeRadius = 24 * kCell;

float Height(float x, float z) {
    float r = std::sqrt(x * x + z * z);
    if (r < kLakeRadius) return 120.0f * (1.0f - (r / kLakeRadius) * (r / kLakeRadius));
    float hills = -150.0f * (1.0f + std::sin(x * 0.0013f) * std::cos(z * 0.0011f));
    return hills * std::min(1.0f, (r - kLakeRadius) / 800.0f);
}

void* NoTexture(const char*, int) {
    static int handle;
    return &handle;
}

void SetUpLevel() {
    static bool done = false;
    if (done) return;
    done = true;
    EnterFolder();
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
    datakit::WriteObjectLibrary("objects.dat", lib);

    QuietLog quiet;
    CreateTextureFunc = NoTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = 1;
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 0);
    InitLandFaces("land", nullptr, 3000.0f, 0.0f);
    for (int i = 0; i < 400; ++i) {
        OrgProjectStruct* p = Pro[GetProject("crate", 0)];
        float a = i * 0.0157f, r = 4500.0f + 300.0f * std::sin(i * 0.7f);
        p->Position.RX = r * std::cos(a);
        p->Position.RZ = r * std::sin(a);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        AlignToLand(p, -16.0f);
    }
}

void BM_MakeAIMap(benchmark::State& state) {
    SetUpLevel();
    QuietLog quiet;
    long blocked = 0;
    for (auto _ : state) {
        ResetAIMapForTest();
        LoadAIMap("LEVEL1\\Landscape", kGrid, kGrid, 224);  // no file: all walkable over the land
        DrawAIMap();
        state.PauseTiming();
        blocked = 0;
        for (int y = 0; y < sY; ++y)
            for (int x = 0; x < sX; ++x) blocked += GetIntPixelInAIMap(x, y) == 4;
        state.ResumeTiming();
    }
    state.counters["landscape_faces"] = Pro[gLandScape]->Large->nFaces;
    state.counters["blocked_cells"] = static_cast<double>(blocked);
}
BENCHMARK(BM_MakeAIMap)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
