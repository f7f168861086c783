// Speed of the whole tick (UpdateAll: the AI as the level's callback, every
// actor's control, motion and collisions) with a roster of computer-driven
// actors on a 2048 x 2048 walkability grid, run for 2000 ticks. The roster's
// size is the benchmark's argument: guards and cars. The guards patrol routes
// across the grid (path searches) and half of them watch an enemy of their own
// (rays every 16 ticks); the cars drive their routes. The bench's people turn
// and walk as their controls say, so the guards do move along their paths. The
// second benchmark runs the same roster with no enemies and every guard on its
// post (no rays, no searches), so the difference is their share.
//
// Every run of a roster plays in a world of its own: a process forked for it
// builds the engine, the grid and the roster afresh, and times its ticks
// alone. Reported: ticks a second, microseconds an actor a tick (the actors
// are the roster's guards and cars), every path search run per tick and those
// answered again from the last search, and the world's checksum at the end
// (the same roster always ends in the same world).
#include <benchmark/benchmark.h>

#include "bench_actors.h"
#include "bench_folder.h"
#include "bench_main.h"
#include "rig/log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Physics.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Astar.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/shell/Tessary.h"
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

// The AI of each bench person, for its walk.
std::unordered_map<const OrgPlayerStruct*, AIStruct*> walkers;

// Faces the point its AI steers for (two points on along its path) and walks
// toward it as fast as the speed control says: the guards keep to their paths.
void Walk(OrgPlayerStruct* p) {
    auto found = walkers.find(p);
    AIStruct* ai = found == walkers.end() ? nullptr : found->second;
    if (!ai || !(ai->Action & ACTION_MOVE)) return;
    OrgProjectStruct* body = Pro[p->pProjects[0]];
    const VertexStruct& to = ai->SafePath[std::min(ai->CurrentPathNode + 2, AI_PATH_POINTS - 1)];
    float dx = to.RX - body->Position.RX, dz = to.RZ - body->Position.RZ;
    float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0.01f) || to.RY == 4.0f) return;
    float want = std::atan2(dx, dz), have = std::atan2(body->Dof.RX, body->Dof.RZ);
    VertexStruct up{};
    up.RY = 1.0f;
    RotateProject(body, nullptr, &up, want - have);
    if (body->Dof.RX * dx + body->Dof.RZ * dz < 0.99f * len) RotateProject(body, nullptr, &up, 2.0f * (have - want));
    float step = std::min(len, p->Speed * 0.8f);
    MoveProject(body, dx / len * step, 0.0f, dz / len * step);
}

void Person(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->RadarTarget = -1;
    if (Type != 4) p->ControlFunction = Walk;
}

void Car(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->RadarTarget = -1;
}

// The files, written once into the benchmark's folder.
void WriteFiles() {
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
    // The guards' route points stand on open ground (one cell a world unit).
    for (int i = 0; i < 200; ++i) {
        int x = 100 + (i % 20) * 90, z = 100 + (i / 20) * 180;
        for (int cx : {x, x + 60})
            for (int cz : {z, z + 60})
                for (int dz = -3; dz <= 3; ++dz)
                    for (int dx = -3; dx <= 3; ++dx) grid.Cell(cx + dx, cz + dz) = 1;
    }
    datakit::WriteAIMapFile("LEVEL1/AIMap.raw", grid);
}

// The engine and the grid, in a process that has never had either.
void SetUpWorld() {
    QuietLog quiet;
    CreateTextureFunc = NoTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = 1;
    crt_srand(4711);
    OpenObjectFile();
    Init3D();
    LoadAIMap("LEVEL1\\AIMap", kGrid, kGrid, 224);
    ShipBuilders[4] = Person;
    ShipBuilders[6] = Person;
    ShipBuilders[31] = Car;
    BackClipPlane = 100000.0f;
    Gravity = 0.0f;
    // The one human player, far off in a corner: the ticks need one.
    CreatePlayer(FetchNextpPlayers(nPlayers), 4, 2000.0f, 0.0f, 2000.0f);
    UpdateWorldFunction = UpdateAIs;
}

RouteStruct At(float x, float z) {
    RouteStruct r{};
    r.Position.RX = x;
    r.Position.RZ = z;
    return r;
}

// The roster; with enemies half the guards watch one each and all of them
// patrol.
void MakeRoster(bool busy, int guards, int cars) {
    QuietLog quiet;
    for (int i = 0; i < guards; ++i) {
        float x = 100.0f + (i % 20) * 90.0f, z = 100.0f + (i / 20) * 180.0f;
        RouteStruct route[4] = {At(x, z), At(x + 60, z), At(x + 60, z + 60), At(x, z + 60)};
        char name[20];
        std::snprintf(name, sizeof name, "vakt1.%d", i);
        AIStruct* ai = CreateAI(name, busy ? AI_PATROL : AI_GUARD, 1.0f, 4, route);
        ai->Aware = 1.0f;
        ai->pPlayer->ReactionSpeed = 0.25f;
        walkers[ai->pPlayer] = ai;
    }
    for (int i = 0; i < cars; ++i) {
        float x = 200.0f + i * 80.0f;
        RouteStruct route[2] = {At(x, 1900), At(x, 300)};
        char name[20];
        std::snprintf(name, sizeof name, "Car.%d", i);
        CreateAI(name, AI_PATROL, 20.0f, 2, route);
    }
    if (!busy) return;
    static std::vector<OrgPlayerStruct> enemies(100);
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

// One tick, as the lobby's frame for the human player comes in.
void Tick() {
    InteractionStruct frame{};
    frame.nPlayers = static_cast<uint8_t>(nPlayers);
    PermUI[PermHeadUI] = frame;
    PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
    UpdateAll();
}

constexpr int kTicks = 2000;

// What a run's process hands back.
struct RunResult {
    double seconds;
    double cpuSeconds;  // the processor time of the ticks: on a shared machine, less moved by the others
    int64_t searches, repeats;
    uint32_t checksum;
};

double ProcessSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One run in a process of its own: the world, the roster, then the timed ticks.
RunResult RunInOwnWorld(bool busy, int guards, int cars) {
    std::fflush(stdout);
    std::cout.flush();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {-1, 0, 0, 0, 0};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        SetUpWorld();
        MakeRoster(busy, guards, cars);
        crt_srand(4711);
        gPacketCounter = 1000;
        int64_t searches = AStarSearches, repeats = AStarRepeats;
        auto start = std::chrono::steady_clock::now();
        double cpuStart = ProcessSeconds();
        for (int t = 0; t < kTicks; ++t) Tick();
        RunResult r{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    ProcessSeconds() - cpuStart, AStarSearches - searches, AStarRepeats - repeats, WorldChecksum()};
        std::fflush(stdout);
        bool sent = ::write(pipeEnds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    RunResult r{-1, 0, 0, 0, 0};
    if (child > 0 && ::read(pipeEnds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.seconds = -1;
    ::close(pipeEnds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return r;
}

void RunTicks(benchmark::State& state, bool busy) {
    WriteFiles();
    int guards = static_cast<int>(state.range(0)), cars = static_cast<int>(state.range(1));
    double seconds = 0, cpuSeconds = 0, ticks = 0;
    int64_t searches = 0, repeats = 0;
    uint32_t checksum = 0;
    for (auto _ : state) {
        RunResult r = RunInOwnWorld(busy, guards, cars);
        if (r.seconds < 0) {
            state.SkipWithError("the run's process failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
        cpuSeconds += r.cpuSeconds;
        ticks += kTicks;
        searches += r.searches;
        repeats += r.repeats;
        checksum = r.checksum;
    }
    state.counters["ticks_per_second"] = ticks / seconds;
    state.counters["us_per_actor_tick"] = seconds * 1e6 / ticks / (guards + cars);
    state.counters["cpu_ticks_per_second"] = ticks / cpuSeconds;
    state.counters["searches_per_tick"] = static_cast<double>(searches) / ticks;
    state.counters["repeats_per_tick"] = static_cast<double>(repeats) / ticks;
    state.counters["checksum"] = static_cast<double>(checksum);
}

void Rosters(benchmark::internal::Benchmark* b) {
    b->ArgNames({"guards", "cars"})->Args({5, 0})->Args({50, 5})->Args({200, 20});
}

void BM_Tick(benchmark::State& state) { RunTicks(state, true); }
BENCHMARK(BM_Tick)->Apply(Rosters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TickOnPost(benchmark::State& state) { RunTicks(state, false); }
BENCHMARK(BM_TickOnPost)->Apply(Rosters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

GAME_BENCHMARK_MAIN();
