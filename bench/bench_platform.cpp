// Speed of the platform calls made for every data file and every random draw.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <filesystem>

#include "platform/crt.h"
#include "platform/fs.h"
#include "rig/folders.h"

static void BM_Rand(benchmark::State& state) {
    crt_srand(4711);
    for (auto _ : state) benchmark::DoNotOptimize(crt_rand());
}
BENCHMARK(BM_Rand);

static void BM_ResolveMixedCasePath(benchmark::State& state) {
    std::filesystem::path dir = ProcessFolder("bench_fs");
    std::filesystem::create_directories(dir / "LEVEL1");
    std::filesystem::current_path(dir);
    for (auto _ : state) benchmark::DoNotOptimize(fs_Resolve("c:\\level1\\world.dat"));
}
BENCHMARK(BM_ResolveMixedCasePath);

GAME_BENCHMARK_MAIN();
