// Speed of the effects: 50 smoke emitters and 20 explosions (one every 30 ticks)
// near the camera on a floor, for 600 ticks, at the richest effects level, with
// the tick loop's motion, collisions, events and the freeing of expired
// projects. Reports the ticks per second and the peak numbers of projects in use
// and of effect records in use.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/combat/Effects.h"
#include "datakit/datakit.h"
#include "datakit/effectkit.h"
#include "rig/folders.h"
#include "rig/log.h"
#include "rig/motionstep.h"
#include "rig/textures.h"

namespace {

constexpr int kEmitters = 50;
// Only reported, never used to drive the loop: explosions start at ticks 0, 30, up to 570, which
// makes 20 for 600 ticks, so a change to kTicks or to that spacing must be matched here.
constexpr int kExplosions = 20;
constexpr int kTicks = 600;

using Clock = std::chrono::steady_clock;

// The library and the effect data are written before the first GetProject, and the working folder
// is changed so that files opened by bare name are found there.
void BuildWorld() {
    std::filesystem::path dir = ProcessFolder("bench_effects");
    std::filesystem::current_path(dir);
    datakit::ObjectLibrary lib;
    lib.textures = {datakit::kEffectTexture};
    lib.entries.push_back(datakit::MakeGrid("floor", 1, 8000, 0, 90, 120, 60));
    lib.entries.push_back(datakit::MakeBox("crate", 5, 5, 5));
    for (datakit::ObjEntry& e : datakit::EffectObjects(0)) lib.entries.push_back(e);
    datakit::WriteObjectLibrary((dir / "objects.dat").string(), lib);
    for (const datakit::ObjEntry& e : lib.entries)
        if (e.name == "chock") datakit::WriteEffectData(dir.string(), e);
    CreateTextureFunc = rig::AnyTexture;
    OptionsMenu()->FXLevel = 255;

    GetProject(nullptr, 0);  // the camera, above the scene
    // The camera is read from slot 0, so its GetProject has to stay the first one.
    OrgProjectStruct* camera = Pro[0];
    camera->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND | PRO_VISIBLE);
    // Here and below, SetCollisionFlags follows each change to a project's Flag, before the
    // project is placed.
    SetCollisionFlags(camera);
    PlaceProject(camera, 0, -400, 0);
    int f = GetProject("floor", 0);
    Pro[f]->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(Pro[f]);
    PlaceProject(Pro[f], 0, 0, 0);
    for (int i = 0; i < kEmitters; ++i) {
        int k = GetProject("crate", 0);
        OrgProjectStruct* p = Pro[k];
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        SetCollisionFlags(p);
        // Ten crates to a row, 100 apart: crate 37 has column 7 and row 3, so it stands at x 250,
        // z 100. Negative y is up.
        PlaceProject(p, -450.0f + 100.0f * static_cast<float>(i % 10), -5.0f, -200.0f + 100.0f * static_cast<float>(i / 10));
        GetObjects(k);
        // GetObjects lends the detail meshes, so it comes before Large is made the current one.
        p->Current = p->Large;
        AddSmoke(p, 0, -5, 0, 1.5f, 0.4f, 2, 3, 1, 0);
    }
}

// Explosions run along a line at z 50, between two rows of crates: n 0 lies at x -400 and n 19 at
// x 360.
void Explosion(int n) {
    int k = GetProject("Grenade2", 0);
    OrgProjectStruct* p = Pro[k];
    p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(p);
    PlaceProject(p, -400.0f + 40.0f * static_cast<float>(n), -20.0f, 50.0f);
    p->Type = 3;
    p->HitDamage = 50;
    Explode(p, nullptr, 0.0f, nullptr, nullptr);
}

void Tick() {
    MoveProjectsOneTick();
    ResetCollisions();
    DetectCollisions();
    ++gPacketCounter;
    CheckEvents();
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        // The last project in the list links to itself, which ends the walk. The link is read
        // before p can be freed.
        OrgProjectStruct* next = p->NextEnumed == p ? nullptr : p->NextEnumed;
        // An EventStart of -1 means no expiry. With a start of 1000 and a length of 30 the project
        // survives tick 1030 and goes at 1031.
        if (p->EventStart != -1 && gPacketCounter > p->EventStart + p->EventLength) FreeProject(p);
        p = next;
    }
}

void Census(int& projects, int& records) {
    // Projects can share an effect record, so records are counted by distinct address.
    std::set<const void*> seen;
    projects = 0;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed == p ? nullptr : p->NextEnumed) {
        ++projects;
        if (p->pEffect) seen.insert(p->pEffect);
    }
    records = static_cast<int>(seen.size());
}

void BM_EffectsNearTheCamera(benchmark::State& state) {
    QuietLog quiet;
    BuildWorld();
    int peakProjects = 0, peakRecords = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t) {
            auto t0 = Clock::now();
            if (t % 30 == 0) Explosion(t / 30);
            Tick();
            // Only the explosion and the tick are summed; the census falls outside, though the
            // benchmark's own time includes it.
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            int projects = 0, records = 0;
            Census(projects, records);
            peakProjects = std::max(peakProjects, projects);
            peakRecords = std::max(peakRecords, records);
        }
    }
    state.counters["ticks_per_s"] = static_cast<double>(state.iterations()) * kTicks / seconds;
    state.counters["peak_projects"] = peakProjects;
    state.counters["peak_records"] = peakRecords;
    state.counters["explosions"] = kExplosions;
    state.counters["emitters"] = kEmitters;
}
// One iteration, since a second would begin in the world the first left behind.
BENCHMARK(BM_EffectsNearTheCamera)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

GAME_BENCHMARK_MAIN();
