// What the AI's own files share and no other module sees: the numbers of the
// dead-actor checks, the actor's body and world position, the part that fires,
// team and list tests, and the state that the tests' reset clears.
#pragma once

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Vec3.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Astar.h"

namespace aiparts {

// Codes of PlayerIsDead's callers, named in its fatal message.
constexpr int DEAD_CHECK_CLOSEST = 1;
constexpr int DEAD_CHECK_TARGET = 2;
constexpr int DEAD_CHECK_HEARD = 4;
constexpr int DEAD_CHECK_HOOK = 5;
constexpr int DEAD_CHECK_OWN = 6;

constexpr float TURN_HALF = 3.1415925f;
constexpr double AI_TICKS_PER_SECOND = 36.4;

// The actor's body (part 0), or nullptr; its project index, or -1.
inline OrgProjectStruct* BodyOf(const OrgPlayerStruct* p) {
    if (!p || p->nProjects < 1) return nullptr;
    int k = p->pProjects[0];
    return k >= 0 && k < PMax ? Pro[k] : nullptr;
}
int BodyIndexOf(const AIStruct* ai);
// The actor is in the created-actor list.
bool IsLive(const OrgPlayerStruct* p);

// The part that fires (and casts the rays); the body when the index is out of reach.
OrgProjectStruct* FiringPart(const AIStruct* ai);
bool Friends(const OrgPlayerStruct* a, const OrgPlayerStruct* b);
// PlayerIsDead for an actor taken from the created-actor list itself (no need
// to look it up there again).
inline bool ListedDead(const OrgPlayerStruct* p) {
    if (p->Flags & PLAYER_VEHICLE) {
        if (p->Armor < 1) return true;
    } else if (p->Health <= 0) {
        return true;
    }
    return p->nProjects == 0;
}
OrgProjectStruct* TopMother(OrgProjectStruct* p);
// A path point that ends the path.
inline bool PathEnd(const VertexStruct& v) { return v.RY == PATH_END; }

// State of the roster, the alert ring, the ray records and the cover pool.
extern int spawnCapacity;
extern int alertCounter;
extern RayStruct* FreeRays;
extern bool coversDone;

}  // namespace aiparts
