// Speed of the script engine: the machine running a hook of 1000 lines, and a
// level's preload list bringing in 200 scripts.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "rig/log.h"
#include "datakit/scriptasm.h"
#include "datakit/scriptfiles.h"

namespace {

constexpr int kScripts = 200;

// A fresh folder of the benchmark's own, made the working directory.
void EnterFolder(const char* what) {
    auto dir = std::filesystem::temp_directory_path() / (std::string(what) + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "LEVEL1");
    std::filesystem::create_directories(dir / "GLOBAL");
    std::filesystem::current_path(dir);
}

// A hook of counting and arithmetic, as mission scripts are: 1000 lines with
// its return line.
std::string HookSource() {
    std::string text = "var n x\nfunc hook\n";
    for (int block = 0; block < 199; ++block) text += "  ref n\n  ref n\n  num 1\n  add\n  store\n";
    return text + "  ref x\n  ref n\n  store\n  nop\n  ret\n";   // 995 + 5 lines
}

void BM_HookOf1000Lines(benchmark::State& state) {
    EnterFolder("bench_script_hook");
    ResetScriptEngineForTest();
    SetScriptPath("LEVEL1");
    datakit::WriteScriptSource("LEVEL1/hook.scr", HookSource());
    int k = MallocNewProject(-1);
    OrgProjectStruct* project = Pro[k];
    {
        QuietLog quiet;
        BindScript("hook", project, 0);
    }
    ScriptInstanceStruct* instance = project->pScriptInstance;
    FuncInfoStruct* hook = FindFunction("hook", instance->ScriptCode);
    for (auto _ : state) ExecuteScript(instance, hook);
    state.SetItemsProcessed(state.iterations() * instance->ScriptCode->nLines);
    state.SetLabel("items: lines");
    project->pScriptInstance = nullptr;
}
BENCHMARK(BM_HookOf1000Lines)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The preload list of a level with 200 scripts of a few functions each, read as
// at level start: the folder index, the list and every file.
void BM_Preload200Scripts(benchmark::State& state) {
    EnterFolder("bench_script_preload");
    datakit::ScriptPreloadList list;
    for (int i = 0; i < kScripts; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "obj%03d.scr", i);
        std::string source = "var a b c d\nfunc startup n\n  ref a\n  ref n\n  store\n  ret\n";
        source += "func touched p x y z\n";
        for (int line = 0; line < 40; ++line) source += "  ref b\n  ref b\n  ref p\n  add\n  store\n";
        source += "  text \"hit\"\n  ret\nfunc killed\n  ret\n";
        datakit::WriteScriptSource(std::string(i % 4 == 0 ? "GLOBAL/" : "LEVEL1/") + name, source);
        datakit::ScriptListName entry;
        entry.name = name;
        list.names.push_back(entry);
    }
    FILE* f = std::fopen("LEVEL1/scrcache.dat", "wb");
    std::string image = datakit::ScriptListImage(list);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    for (auto _ : state) {
        state.PauseTiming();
        ResetScriptEngineForTest();
        SetScriptPath("LEVEL1");
        state.ResumeTiming();
        QuietLog quiet;
        LoadScriptList("LEVEL1\\scrcache.dat");
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
    state.SetLabel("items: scripts");
}
BENCHMARK(BM_Preload200Scripts)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
