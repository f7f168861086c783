// Speed of the AI's per-tick update: 200 guards and 20 cars on a 2048 x 2048
// walkability grid, run for 1000 ticks of UpdateAIs. The guards patrol routes
// across the grid (path searches) and half of them watch an enemy (rays every 16
// ticks); the cars drive their routes. The rays cast are freed after every tick
// as the tick loop would. Reported: time per tick, and per tick the rays cast and
// the path searches made; the second benchmark runs the same roster with no
// enemies and every guard on its post (no rays, no searches), so the difference
// is their share.
#include <benchmark/benchmark.h>

#include "bench_actors.h"
#include "bench_folder.h"
#include "rig/log.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dext.h"
#include "3dcode/3Dlinking.h"
#include "3dcode/3dload.h"
#include "3dcode/Camera.h"
#include "3dcode/Physics.h"
#include "Direct3d/RenderTable.h"
#include "Network/MultiPlayer.h"
#include "Network/Players.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/ai/AI.h"
#include "Tessary/ai/Aimap.h"
#include "Tessary/shell/Tessary.h"
#include "datakit/aiguards.h"
#include "datakit/aimap.h"
#include "datakit/binary.h"
#include "datakit/datakit.h"
#include "datakit/wpninfo.h"
#include "platform/crt.h"

namespace {

constexpr int kGrid = 2048;

void* NoTexture(const char*, int) {
    static int handle;
    return &handle;
}

void Person(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->RadarTarget = -1;
}

void Car(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->RadarTarget = -1;
}

void SetUpWorld() {
    static bool done = false;
    if (done) return;
    done = true;
    EnterBenchFolder("bench_aiupdate");
    WriteActorFiles();
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(kGrid, kGrid);
    uint32_t seed = 4711;
    auto next = [&](int range) {
        seed = seed * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0x7fff) % range;
    };
    for (int i = 0; i < 20000; ++i) {
        int x = 1 + next(kGrid - 14), y = 1 + next(kGrid - 14);
        datakit::BlockRect(grid, x, y, x + next(12), y + next(12));
    }
    datakit::WriteAIMapFile("LEVEL1/AIMap.raw", grid);

    QuietLog quiet;
    CreateTextureFunc = NoTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = 1;
    crt_srand(4711);
    OpenObjectFile();
    Init3D();
    LoadAIMap("LEVEL1\\AIMap", kGrid, kGrid, 224);
    ShipBuilders[6] = Person;
    ShipBuilders[31] = Car;
    BackClipPlane = 100000.0f;
    Gravity = 0.0f;
}

RouteStruct At(float x, float z) {
    RouteStruct r{};
    r.Position.RX = x;
    r.Position.RZ = z;
    return r;
}

// The roster; with enemies half the guards watch one and all of them patrol.
void MakeRoster(bool busy) {
    QuietLog quiet;
    ResetAIForTest();
    for (int i = 0; i < 200; ++i) {
        float x = 100.0f + (i % 20) * 90.0f, z = 100.0f + (i / 20) * 180.0f;
        RouteStruct route[4] = {At(x, z), At(x + 60, z), At(x + 60, z + 60), At(x, z + 60)};
        char name[20];
        std::snprintf(name, sizeof name, "vakt1.%d", i);
        AIStruct* ai = CreateAI(name, busy ? AI_PATROL : AI_GUARD, 1.0f, 4, route);
        ai->Aware = 1.0f;
    }
    for (int i = 0; i < 20; ++i) {
        float x = 200.0f + i * 80.0f;
        RouteStruct route[2] = {At(x, 1900), At(x, 300)};
        char name[20];
        std::snprintf(name, sizeof name, "Car.%d", i);
        CreateAI(name, AI_PATROL, 20.0f, 2, route);
    }
    // The enemies of a busy roster stay out of the quiet one's way.
    static std::vector<OrgPlayerStruct>* made = nullptr;
    if (made)
        for (OrgPlayerStruct& e : *made)
            if (e.nProjects > 0) e.Team = busy ? 1 : 2;
    if (busy) {
        static std::vector<OrgPlayerStruct> enemies(100);
        made = &enemies;
        int n = 0;
        for (AIStruct* ai = AIList; ai; ai = ai->Next) {
            if (ai->pPlayer->Type != 6 || (n++ & 1)) continue;
            OrgPlayerStruct* e = &enemies[(n / 2) % enemies.size()];
            if (e->nProjects == 0) {
                OrgProjectStruct* b = Pro[ai->pPlayer->pProjects[0]];
                CreatePlayer(e, 6, b->Position.RX + 30, 0, b->Position.RZ + 30);
                e->Team = 1;
            }
            ai->pPlayer->LookFor = e;
        }
    }
}

int FreeRays() {
    int n = 0;
    for (int k = 0; k < PMax; ++k)
        if ((Pro[k]->Flag & PRO_INUSE) && Pro[k]->ExplodeFunction == SeeObstacle) {
            FreeProject(Pro[k]);
            ++n;
        }
    return n;
}

// Path searches of the tick, seen as paths restarted at node 0 with a new first point.
int Searches(std::vector<float>& firstX) {
    int n = 0, i = 0;
    for (AIStruct* ai = AIList; ai; ai = ai->Next, ++i) {
        if (static_cast<size_t>(i) >= firstX.size()) firstX.push_back(0.0f);
        float x = ai->SafePath[0].RX + ai->SafePath[1].RZ * 7.0f + ai->SafePath[2].RX * 13.0f;
        if (x != firstX[i]) ++n;
        firstX[i] = x;
    }
    return n;
}

void RunTicks(benchmark::State& state, bool busy) {
    SetUpWorld();
    double rays = 0, searches = 0, ticks = 0;
    std::vector<float> firstX;
    for (auto _ : state) {
        state.PauseTiming();
        MakeRoster(busy);
        gPacketCounter = 1000;
        state.ResumeTiming();
        for (int t = 0; t < 1000; ++t) {
            UpdateAIs();
            state.PauseTiming();
            rays += FreeRays();
            searches += Searches(firstX);
            ++gPacketCounter;
            ++ticks;
            state.ResumeTiming();
        }
    }
    state.counters["us_per_tick"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rays_per_tick"] = rays / ticks;
    state.counters["searches_per_tick"] = searches / ticks;
}

void BM_UpdateAIs(benchmark::State& state) { RunTicks(state, true); }
BENCHMARK(BM_UpdateAIs)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UpdateAIsOnPost(benchmark::State& state) { RunTicks(state, false); }
BENCHMARK(BM_UpdateAIsOnPost)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
