// A person walking into the demo's big crates and into a jeep, parked or left
// by its rider, is stopped by them, in the mission and in the match, and does
// not shove them about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/Network/Players.h"
#include "rig/mission.h"
#include "testutil.h"

namespace {

float Flat(const VertexStruct& a, const VertexStruct& b) { return std::hypot(a.RX - b.RX, a.RZ - b.RZ); }

// The jeep nearest the player; unparked, as its rider leaves it, unless parked.
OrgProjectStruct* Jeep(bool parked) {
    OrgPlayerStruct* jeep = nullptr;
    const VertexStruct& me = rig::BodyOf(pPlayers[0])->Position;
    for (int v = 0; v < nNotUsedPlayers; ++v) {
        OrgPlayerStruct* a = pNotUsedPlayers[v];
        if (!a || a->Type != 1 || !(a->Flags & PLAYER_PARKED) || a->nProjects < 1) continue;
        if (!jeep || Flat(Pro[a->pProjects[0]]->Position, me) < Flat(Pro[jeep->pProjects[0]]->Position, me)) jeep = a;
    }
    if (!jeep) return nullptr;
    if (!parked) EnableVehicle(jeep);
    return Pro[jeep->pProjects[0]];
}

struct Walk {
    int level;
    const char* what;  // a project's name, "parked jeep" or "jeep"
    float heading;     // the way the person walks (from +Z towards +X)
};

// The person starts 60 units from the thing, facing it, and walks on for five
// seconds. Ends with 0 when his centre never came within the thing's collision
// mesh (seen from above, in the thing's axes) and the thing moved less than 2.
void WalkInto(const std::string& dir, const Walk& w) {
    std::filesystem::current_path(dir);
    rig::LoadMission(w.level);
    const std::string kind = w.what;
    OrgProjectStruct* thing = kind == "parked jeep" ? Jeep(true) : kind == "jeep" ? Jeep(false) : Pro[FindProjectIndex(w.what)];
    if (!thing || !thing->Detect) std::exit(3);
    float halfX = 0.0f, halfZ = 0.0f;
    for (int i = 0; i < thing->Detect->nVertices; ++i) {
        halfX = std::max(halfX, std::fabs(thing->Detect->pVertices[i]->RX));
        halfZ = std::max(halfZ, std::fabs(thing->Detect->pVertices[i]->RZ));
    }
    for (int t = 0; t < 40; ++t) rig::TickPlayer(0);  // everything comes to rest
    const VertexStruct start = thing->Position;
    OrgProjectStruct* body = rig::BodyOf(pPlayers[0]);
    rig::PlacePlayer(start.RX - 60.0f * std::sin(w.heading), start.RZ - 60.0f * std::cos(w.heading), w.heading);
    int inside = -1;
    for (int t = 0; t < 180 && inside < 0; ++t) {
        rig::TickPlayer(7);
        float dx = body->Position.RX - thing->Position.RX, dz = body->Position.RZ - thing->Position.RZ;
        float across = dx * thing->Right.RX + dz * thing->Right.RZ, along = dx * thing->Dof.RX + dz * thing->Dof.RZ;
        if (std::fabs(across) < halfX && std::fabs(along) < halfZ) inside = t;
    }
    float moved = Flat(start, thing->Position);
    if (inside >= 0 || moved >= 2.0f) {
        std::fprintf(stderr, "the person %s after %d ticks at (%.1f %.1f); it moved %.1f to (%.1f %.1f), %.1f by %.1f\n",
                     inside >= 0 ? "went into it" : "stayed out", inside, body->Position.RX, body->Position.RZ, moved,
                     thing->Position.RX, thing->Position.RZ, 2 * halfX, 2 * halfZ);
        std::exit(2);
    }
    std::exit(0);
}

}  // namespace

TEST(DemoBumps, APersonIsStoppedByTheCratesAndTheJeepsAndDoesNotShoveThem) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    const float kEast = 1.5707963f, kNorth = 0.0f, kWest = -1.5707963f, kSouth = 3.1415926f;
    std::vector<Walk> walks;
    for (float heading : {kEast, kNorth, kWest, kSouth}) {
        walks.push_back({1, "crate.1", heading});
        walks.push_back({1, "parked jeep", heading});
        walks.push_back({2, "parked jeep", heading});
        walks.push_back({2, "jeep", heading});
    }
    for (const Walk& w : walks) {
        SCOPED_TRACE("level " + std::to_string(w.level) + " " + w.what + " heading " + std::to_string(w.heading));
        EXPECT_EXIT(WalkInto(dir.path(), w), testing::ExitedWithCode(0), "");
    }
}
