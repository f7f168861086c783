// Speed of saving and loading a game: a world of 4000 loose projects and 100
// actors (the player and 99 guards, two parts each). The save writes "sg1.dat"
// through the replacing writer; the load replaces the running world by the
// file's in place. Reported: time per save and per load, and the file's size.
#include <benchmark/benchmark.h>

#include "bench_actors.h"
#include "bench_folder.h"
#include "bench_main.h"
#include "rig/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Physics.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/binary.h"
#include "datakit/aiguards.h"
#include "datakit/datakit.h"
#include "datakit/wpninfo.h"
#include "platform/crt.h"
#include "system/System.h"

namespace {

constexpr int kProjects = 4000;
constexpr int kGuards = 99;

void* NoTexture(const char*, int) {
    static int handle;
    return &handle;
}

// A person: a body and a hand.
void Person(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    int hand = GetProject("Box", 1);
    AddProjectToPlayer(p, hand);
    PlaceProject(Pro[hand], x, y - 3, z);
    p->Hand = hand;
    p->RadarTarget = -1;
}

RouteStruct At(float x, float z) {
    RouteStruct r{};
    r.Position.RX = x;
    r.Position.RZ = z;
    return r;
}

Interface intf{};

void SetUpWorld() {
    static bool done = false;
    if (done) return;
    done = true;
    EnterBenchFolder("bench_savegame");
    WriteActorFiles({datakit::MakeBox("tree", 2, 10, 2)});

    QuietLog quiet;
    CreateTextureFunc = NoTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = 1;
    PlayInfo()->Level = 1;
    crt_srand(4711);
    OpenObjectFile();
    Init3D();
    gHorizon = SunProInx = -1;
    gLandScape = gLandView = gWaterBottom = -1;
    BackClipPlane = 100000.0f;
    Gravity = 0.0f;
    // The clock's freeze and unfreeze go to the lobby's end of the link.
    Client_hpipe[1] = ::open("/dev/null", O_WRONLY);
    Intf = &intf;
    for (int t = 0; t < NUMBER_OF_PLAYER_TYPES; ++t) ShipBuilders[t] = Person;

    OrgPlayerStruct* me = FetchNextpPlayers(nPlayers);
    CreatePlayer(me, TYPE_RED, 0, 0, 0);
    localPlayer = 0;
    for (int i = 0; i < kGuards; ++i) {
        float x = 100.0f + (i % 10) * 90.0f, z = 100.0f + (i / 10) * 90.0f;
        RouteStruct route[2] = {At(x, z), At(x + 60, z)};
        char name[20];
        std::snprintf(name, sizeof name, "vakt1.%d", i);
        AIStruct* ai = CreateAI(name, AI_GUARD, 1.0f, 2, route);
        if (i % 3 == 0) ai->pPlayer->LookFor = me;
    }
    // The loose projects; then every tenth of them is freed (placeholders in the file).
    std::vector<int> loose;
    for (int i = 0; i < kProjects; ++i) {
        int k = GetProject(i % 2 ? "Box" : "tree", 1);
        PlaceProject(Pro[k], static_cast<float>(i % 64) * 20.0f, 0, static_cast<float>(i / 64) * 20.0f);
        loose.push_back(k);
    }
    for (size_t i = 9; i < loose.size(); i += 10) FreeProject(Pro[loose[i]]);
}

void BM_SaveGame(benchmark::State& state) {
    SetUpWorld();
    QuietLog quiet;
    for (auto _ : state)
        if (!SaveGame("sg1.dat")) state.SkipWithError("the save failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size("sg1.dat"));
    state.counters["PMax"] = PMax;
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State& state) {
    SetUpWorld();
    QuietLog quiet;
    if (!SaveGame("sg1.dat")) state.SkipWithError("the save failed");
    for (auto _ : state)
        if (LoadGame("sg1.dat") != 1) state.SkipWithError("the load failed");
    state.counters["PMax"] = PMax;
    int guards = 0;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) ++guards;
    state.counters["actors"] = nPlayers + guards;
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
