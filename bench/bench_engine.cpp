// Speed of the object store: loading a library of 2000 entries, and handing out
// and freeing 10000 projects from the pools.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/Direct3d/RenderTable.h"
#include "datakit/datakit.h"
#include "rig/folders.h"
#include "rig/log.h"
#include "rig/textures.h"

namespace {

constexpr int kEntries = 2000;
constexpr int kProjects = 10000;

std::vector<std::string> names;

// A library of boxes and small grounds of assorted sizes, in its own folder.
void WriteLibrary() {
    static bool written = false;
    if (written) return;
    written = true;
    std::filesystem::path dir = ProcessFolder("bench_engine");
    std::filesystem::current_path(dir);
    datakit::ObjectLibrary lib;
    lib.textures = {"crate.tga", "wall.tga", "roof.tga"};
    for (int i = 0; i < kEntries; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "Obj%04d", i);
        names.push_back(name);
        if (i % 10 == 9)
            lib.entries.push_back(datakit::MakeGrid(name, 4, 32.0f, 0.0f, 80, 120, 60));
        else
            lib.entries.push_back(
                datakit::MakeBox(name, 1.0f + i % 7, 2.0f + i % 5, 1.0f + i % 3, 100, 100, 100, static_cast<uint16_t>(i % 3)));
    }
    datakit::WriteObjectLibrary((dir / "objects.dat").string(), lib);
    CreateTextureFunc = rig::AnyTexture;
}

// Opens the library and loads every entry once (the first instance of each is read
// from the file). The loader reads a library once per run, so this runs once.
void BM_LoadLibrary2000(benchmark::State& state) {
    WriteLibrary();
    for (auto _ : state) {
        QuietLog quiet;
        GetProject(nullptr, 0);  // the camera
        OpenObjectFile();
        for (const std::string& n : names) {
            int k = GetProject(n.c_str(), 0);  // Pro may move while k is made
            FreeProject(Pro[k]);
        }
    }
    state.counters["entries"] = kEntries;
    state.counters["vertices"] = VMax;
    state.counters["faces"] = FMax;
}
BENCHMARK(BM_LoadLibrary2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One round: 10000 projects spread over the entries (five of each at once), with
// or without their detail meshes lent, then all freed again.
void Round(bool lend) {
    static std::vector<int> taken(kProjects);
    for (int i = 0; i < kProjects; ++i) {
        taken[i] = GetProject(names[(i * 7919) % kEntries].c_str(), 0);
        if (lend) GetObjects(taken[i]);
    }
    for (int i = 0; i < kProjects; ++i) FreeProject(Pro[taken[i]]);
}

// The first round copies four more projects of every entry (and, with lending,
// four more detail triples) from the ones in memory.
void BM_FirstRound10000(benchmark::State& state) {
    WriteLibrary();
    for (auto _ : state) {
        QuietLog quiet;
        Round(state.range(0) != 0);
    }
    state.SetItemsProcessed(state.iterations() * kProjects);
    state.counters["PMax"] = PMax;
    state.counters["OMax"] = OMax;
}
BENCHMARK(BM_FirstRound10000)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Later rounds only reuse what the pools hold.
void BM_HandOutAndFree10000(benchmark::State& state) {
    WriteLibrary();
    bool lend = state.range(0) != 0;
    {
        QuietLog quiet;
        Round(lend);
    }
    for (auto _ : state) {
        QuietLog quiet;
        Round(lend);
    }
    state.SetItemsProcessed(state.iterations() * kProjects);
}
BENCHMARK(BM_HandOutAndFree10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
