// The AI's decisions and movement goals: actions and their timers, covers,
// paths, patrols and guard posts, aiming and bursts of fire.
#include "game/Tessary/ai/AI.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/ai/AIParts.h"
#include "game/Tessary/ai/Astar.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

using namespace aiparts;

// ---- Decisions and movement goals ----

int pCovers[AI_MAX_COVERS];
// Number of entries of pCovers in use. InitCovers stops it at AI_MAX_COVERS - 1, so its write
// stays inside the array; once that is reached, further objects land in the last slot, which the
// loops over CoverMax don't read.
int CoverMax = 0;

namespace aiparts {
// Set by InitCovers once it has scanned the objects. Clearing it makes the next FindClosestCover
// build the list again.
bool coversDone = false;
}  // namespace aiparts

// Times are given in seconds and kept in ticks of gPacketCounter, 36.4 to the second and cut to a
// whole number: 3.0 becomes 109 ticks, 1.0 becomes 36.
void SetActionTimer(AIStruct* ai, float seconds) {
    ai->EventStart = gPacketCounter;
    ai->EventLength = static_cast<int>(seconds * 36.4f);
}

// EventStart of -1 means that no timer is set, which counts as not expired. A length of 0 has
// expired in the very tick it was set.
int ActionTimerExpired(const AIStruct* ai) {
    if (ai->EventStart == -1) return 0;
    return gPacketCounter >= ai->EventStart + ai->EventLength;
}

namespace {

// FavorableSituation answers 0 for these types as long as they have a path and have not been hit.
bool IsCivilian(int type) { return type == 36 || type == 55 || type == 56; }
// These types take NewAction's patrol branch in any mode but exactly AI_GUARD, and their patrol
// ignores Aware.
bool WalksRouteAlways(int type) { return type == 50 || type == 33 || type == 32; }

}  // namespace

// Picks the next action from the mode, tested in the order patrol, follow, attack, with guard as
// what is left. Apart from the error exits, each branch sets Action, a goal in MoveTo or TargetTo
// and a timer for how long the choice holds.
void NewAction(AIStruct* ai) {
    if (ActionTimerExpired(ai)) ai->EventStart = -1;
    OrgPlayerStruct* p = ai->pPlayer;
    int type = p ? p->Type : -1;
    if ((ai->Mode & AI_PATROL) || (WalksRouteAlways(type) && ai->Mode != AI_GUARD)) {
        ai->Action = ai->Aware > 0.0f && !WalksRouteAlways(type) ? ACTION_MOVE | ACTION_UNTILCLEAR : ACTION_MOVE;
        SetPatrolPosition(ai, 0, 1.0f);
        // If AStarSearch returns 0 for this goal, the patrol is pushed on to its next leg and a
        // path is sought once more, so that one unreachable stretch doesn't hold the AI.
        if (!GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ)) {
            SetPatrolPosition(ai, 1, 1.0f);
            GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
        }
        SetActionTimer(ai, 3.0f);
        return;
    }
    if (ai->Mode & AI_FOLLOW) {
        Error("FollowPlayer mode.");
        return;
    }
    if (ai->Mode & AI_ATTACK) {
        if (!p) {
            Error("AI->pPlayer NULL in NewAction().");
            return;
        }
        // The attack choices run from worst to best: no target, a bad situation, a clear shot in
        // range, and last an approach. FavorableSituation reads LookFor and the player's flags, so
        // the tests for null come before it.
        if (!p->LookFor) {
            ai->Action = ACTION_MOVE | ACTION_UNTILBLOCKED;
            TakeCover(ai);
            SetActionTimer(ai, 1.0f);
        } else if (!FavorableSituation(ai)) {
            ai->Action = ACTION_MOVE | ACTION_UNTILBLOCKED;
            TakeCover(ai);
            SetActionTimer(ai, 6.7f);
        } else if (ClearLof(ai) && TargetInRange(ai)) {
            ai->Action = ACTION_SHOOT;
            GenerateNewShootTimeEnd(ai, 1);
            // Three times out of four the AI crouches to shoot. Adding works like OR here because
            // Action was set to ACTION_SHOOT alone just above.
            if (crt_rand() % 4 != 0) ai->Action += ACTION_CROUCH;
            SetActionTimer(ai, 5.9f);
        } else {
            // In range here means that ClearLof failed, so the AI moves until the line is clear;
            // out of range it closes in until blocked.
            ai->Action = TargetInRange(ai) ? ACTION_MOVE | ACTION_UNTILCLEAR : ACTION_MOVE | ACTION_UNTILBLOCKED;
            MoveIntoFirePosition(ai);
            SetActionTimer(ai, 6.1f);
        }
        return;
    }
    // A guard aims at its second route point, so its route needs at least two points;
    // LoadAIPlayerInfo refuses a record with fewer.
    ai->TargetTo = ai->pRoutes[1].Position;
    ai->Action = ACTION_GUARD;
    SetActionTimer(ai, 1.0f);
}

// Tells NewAction whether to fight on (1) or take cover (0). The order of the tests matters:
// having no path or being hit outranks the civilian, alert and vehicle tests. The player must not
// be null.
int FavorableSituation(AIStruct* ai) {
    if (PathEnd(ai->SafePath[0]) && PathEnd(ai->SafePath[1])) return 1;
    OrgPlayerStruct* p = ai->pPlayer;
    if (p->Flags & PLAYER_HIT) return 1;
    if (IsCivilian(p->Type)) return 0;
    if (ai->Mode & AI_ALERTED) {
        // The alert is used up by this answer: it sends the AI to cover once, and the next call
        // goes on to the tests below.
        ai->Mode &= ~AI_ALERTED;
        return 0;
    }
    OrgProjectStruct* body = BodyOf(p);
    Vec3 at = WorldOf(body);
    for (OrgPlayerStruct* threat : {p->LookFor, ai->ClosestPlayer}) {
        if (!threat || PlayerIsDead(threat, DEAD_CHECK_TARGET)) continue;
        // The vehicle test is made on the player of the topmost object, not on the threat's own
        // body. Parked vehicles don't count.
        OrgProjectStruct* root = TopMother(BodyOf(threat));
        if (!root || !root->Player) continue;
        const OrgPlayerStruct* vehicle = root->Player;
        if (!(vehicle->Flags & PLAYER_VEHICLE) || (vehicle->Flags & PLAYER_PARKED)) continue;
        Vec3 d = at - WorldOf(root);
        float len = Length(d);
        // Two objects at the same spot give no direction, and the division below would fail.
        if (!(len > 0.0f)) continue;
        // With a Dof of length one, a dot product above 0.714 means the vehicle heads within about
        // 44 degrees of the AI.
        if (Dot(d * (1.0f / len), GetR(root->Dof)) > 0.714f && len < 360000.0f) return 0;
    }
    // An AI already on the move is not sent to cover; one standing still decides by the toss of a
    // coin.
    if (ai->Action & ACTION_MOVE) return 1;
    return crt_rand() & 1;
}

int TargetInRange(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || !p->LookFor || !BodyOf(p->LookFor)) return 0;
    // The clamp is stored, not just used here: an AI can't attack beyond what it sees, and
    // AttackRange stays lowered after the call.
    if (ai->AttackRange > ai->SeeRadius) ai->AttackRange = ai->SeeRadius;
    return SqrLength(WorldOf(BodyOf(p->LookFor)) - WorldOf(BodyOf(p))) <= ai->AttackRange * ai->AttackRange;
}

// The goal is the target's own position, not a spot within range of it.
void MoveIntoFirePosition(AIStruct* ai) {
    OrgPlayerStruct* target = ai->pPlayer ? ai->pPlayer->LookFor : nullptr;
    if (!target || !BodyOf(target)) {
        Error("AI->LookFor NULL in MoveIntoFirePosition().");
        return;
    }
    ai->MoveTo = WorldPosition(BodyOf(target));
    GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
}

// Goes to the far side of the nearest free cover, seen from the target. Without a free cover
// MoveTo and the path stay as they were.
void TakeCover(AIStruct* ai) {
    FindClosestCover(ai);
    if (ai->ClosestCover < 0) {
        SetActionTimer(ai, 0.0f);
        return;
    }
    OrgProjectStruct* c = Pro[pCovers[ai->ClosestCover]];
    float size = std::max(c->DetectMax.X - c->DetectMin.X, c->DetectMax.Z - c->DetectMin.Z);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) {
        Error("Player NULL in TakeCover().");
        return;
    }
    float tx, tz;
    if (p->LookFor && BodyOf(p->LookFor)) {
        Vec3 t = WorldOf(BodyOf(p->LookFor));
        tx = t.x;
        tz = t.z;
    } else {
        // With no target the direction is taken from a random point near the world's origin:
        // crt_rand() % 9 is 0 to 8, which gives -3 to 5.
        tx = static_cast<float>(5 - crt_rand() % 9);
        tz = static_cast<float>(5 - crt_rand() % 9);
    }
    Vec3 v{c->Position.RX - tx, 0.0f, c->Position.RZ - tz};
    float len = Length(v);
    // The goal lies half the cover's longer side plus 30 from its centre. For a target at X 500
    // and a cover 100 wide at X 300, v is -200, scaled to -80, and the goal is X 220. If both
    // share a spot, the goal is the centre.
    if (len > 0.0f) v = v * ((size * 0.5f + 30.0f) / len);
    SetR(ai->MoveTo, GetR(c->Position) + v);
    GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
}

void InitCovers(AIStruct* ai) {
    if (coversDone) return;
    OrgProjectStruct* own = BodyOf(ai->pPlayer);
    // While the AI's own box is all zeros the scan is put off: coversDone stays false, so a later
    // call tries again.
    if (!own || (own->DetectMin.X == 0 && own->DetectMax.X == 0 && own->DetectMin.Z == 0 && own->DetectMax.Z == 0))
        return;
    coversDone = true;
    CoverMax = 0;
    for (int k = 1; k < PMax; ++k) {
        if (k == gLandScape) continue;
        const OrgProjectStruct* c = Pro[k];
        if (!c || !(c->Flag & PRO_INUSE)) continue;
        // A cover must stay where it is, so objects that move, belong to a player or hang on
        // another object are left out.
        if ((c->Flag & PRO_MOVES) || c->Player || c->Mother) continue;
        if (!(c->Flag & PRO_HITOBJECTS) || !(c->Flag & PRO_VISIBLE) || (c->Flag & PRO_WORLDITEM)) continue;
        if (!c->Detect || c->Detect->nFaces == 0 || c->ExplodeFunction) continue;
        float ex = c->DetectMax.X - c->DetectMin.X, ez = c->DetectMax.Z - c->DetectMin.Z;
        // The longer side may be at most 300 and the shorter at least 60: a box of 300 by 60
        // passes, one of 200 by 50 doesn't.
        if (std::max(ex, ez) > 300.0f || std::min(ex, ez) < 60.0f) continue;
        pCovers[CoverMax] = k;
        if (CoverMax < AI_MAX_COVERS - 1) ++CoverMax;
    }
}

// Leaves in ClosestCover an index into pCovers, not into Pro, or -1 if nothing fits. The index
// also serves as a claim that other AIs respect.
void FindClosestCover(AIStruct* ai) {
    InitCovers(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || !BodyOf(p)) {
        Error("NULL Player in FindClosestCover.");
        return;
    }
    Vec3 at = WorldOf(BodyOf(p));
    Vec3 threat = p->LookFor && BodyOf(p->LookFor) ? WorldOf(BodyOf(p->LookFor)) : at;
    int found = -1;
    float bestD = 0.0f;
    for (int i = 0; i < CoverMax; ++i) {
        const OrgProjectStruct* c = Pro[pCovers[i]];
        Vec3 cp = GetR(c->Position);
        float d = SqrLength(cp - at);
        if (found >= 0 && !(d < bestD)) continue;
        // Skips a cover that is nearer to the target than to the AI. Without a target both
        // distances are equal, and the margin of 1 lets every cover through this test.
        if (SqrLength(cp - threat) < d - 1.0f) continue;
        bool held = false;
        for (AIStruct* other = AIList; other && !held; other = other->Next)
            held = other != ai && other->ClosestCover == i;
        if (held) continue;
        found = i;
        bestD = d;
    }
    ai->ClosestCover = found;
}

// SafePath is searched anew from the body's place, so the walk starts again at node 0. World X and
// Z become the map's X and Y; the result is that of AStarSearch.
int GetAIPath(AIStruct* ai, float ToX, float ToZ) {
    ai->CurrentPathNode = 0;
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    return AStarSearch(ai, WorldToAIMapX(at.x), WorldToAIMapY(at.z), WorldToAIMapX(ToX), WorldToAIMapY(ToZ),
                       ai->SafePath, 25, 200);
}

// Moves CurrentPathNode past the points already reached. Returns 0 while point c + 1 is still
// ahead, 1 at the path's end and -1 if the point after that has an RY other than 1.
int CalcCurrentPathNode(AIStruct* ai) {
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    // Points c + 1 and c + 2 are read: c stays within the path's 27 points.
    for (int c = ai->CurrentPathNode; c <= AI_PATH_POINTS - 3; ++c) {
        ai->CurrentPathNode = c;
        const VertexStruct* path = ai->SafePath;
        if (PathEnd(path[c]) || PathEnd(path[c + 1])) return 1;
        if (path[c + 2].RY != 1.0f) return -1;
        // Positive while the AI has not crossed the line through point c + 1 square to the next
        // leg. With points at X 10 and 20, an AI at X 4 gives 6 * 10 = 60 and stays; at X 12 it
        // gives -20 and moves on.
        float passed = (path[c + 1].RX - at.x) * (path[c + 2].RX - path[c + 1].RX) +
                       (path[c + 1].RZ - at.z) * (path[c + 2].RZ - path[c + 1].RZ);
        if (passed > 0.0f) return 0;
    }
    return 1;
}

// How much of the current leg is walked, measured along the leg so that a step sideways doesn't
// count: below 0 before its start, above 1 past its end. From X 0 to 100, an AI at X 30 gives 1 -
// 70 * 100 / 10000 = 0.3. The last leg leads back to point 0.
float GetRoutePart(const AIStruct* ai) {
    const Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
    const Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float sx = next.x - cur.x, sz = next.z - cur.z;
    float len2 = sx * sx + sz * sz;
    // A leg of no length (a point repeated) counts as walked.
    if (!(len2 > 0.0f)) return 1.0f;
    return 1.0f - ((next.x - at.x) * sx + (next.z - at.z) * sz) / len2;
}

void SetPatrolPosition(AIStruct* ai, int ForceNextRoute, float PartOfNextRoute) {
    if (ai->nRoutes < 1) return;
    float t = GetRoutePart(ai);
    if (t > 1.0f || ForceNextRoute) {
        ai->CurrentRoute = (ai->CurrentRoute + 1) % ai->nRoutes;
        // The part belonged to the old leg and has to be measured again on the new one.
        t = GetRoutePart(ai);
    }
    if (t < 0.0f) t = 0.0f;
    // This is the leg that leads to the last point, CurrentRoute 1 on a route of three.
    // ScriptPatrolEnd's flag keeps it from queuing a call each time round.
    if (ai->CurrentRoute == ai->nRoutes - 2) ScriptPatrolEnd(ai);
    Vec3 n = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
    Vec3 nn = GetR(ai->pRoutes[(ai->CurrentRoute + 2) % ai->nRoutes].Position);
    // The goal runs ahead of the AI by a leg: with PartOfNextRoute 1 and 0.3 of this leg walked,
    // it is 0.3 of the way from the next point to the one after.
    float u = t * PartOfNextRoute;
    SetR(ai->MoveTo, (1.0f - u) * n + u * nn);
}

// Sets a goal one unit from the body, level with it, towards the target or, without one, in the
// direction from route point 0 to 1. If the two ends coincide, MoveTo is kept.
void SetGuardPosition(AIStruct* ai) {
    if (ai->nRoutes < 2) return;
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    OrgPlayerStruct* target = ai->pPlayer->LookFor;
    Vec3 d = target && BodyOf(target) ? WorldOf(BodyOf(target)) - GetR(body->Position)
                                      : GetR(ai->pRoutes[1].Position) - GetR(ai->pRoutes[0].Position);
    d.y = 0.0f;
    float len = Length(d);
    if (len > 0.0f) SetR(ai->MoveTo, GetR(body->Position) + d * (1.0f / len));
}

// Aims at where the target will be when the shot arrives, allowing for its fall. TargetTo must
// hold the target's position before the first RefineTargetTo, which takes its flight time from it.
void SetTargetTo(AIStruct* ai, const VertexStruct* ManualCorrection, OrgProjectStruct* Target, float GravityModifier) {
    VertexStruct first = WorldPosition(Target);
    ai->TargetTo = first;
    Vec3 correction = GetR(*ManualCorrection);
    // Without a muzzle speed (an empty weapon row) there is no drop and no lead.
    if (!(ai->AmmoSpeed > 0.0f)) {
        SetR(ai->TargetTo, GetR(first) - correction);
        return;
    }
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float L = Length(GetR(first) - at);
    // The fall is written as a speed, so that RefineTargetTo's multiplication by the flight time
    // makes it a distance. At L 1000 and AmmoSpeed 500 the time is 2 and drop is Gravity; times 2
    // that is Gravity * t * t / 2.
    float drop = Gravity * L * 0.5f / ai->AmmoSpeed;
    Vec3 s = GetR(Target->Speed);
    // Each axis of the target's speed is scaled by 1 to about 5.2, which spreads the lead. A
    // target at rest is not affected.
    s.x *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.y *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.z *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.y -= drop * GravityModifier;
    VertexStruct speed = AsR(s);
    // A new aim point changes the flight time, which changes the aim point; three rounds bring the
    // two closer together.
    for (int i = 0; i < 3; ++i) RefineTargetTo(ai, &speed, &first);
    SetR(ai->TargetTo, GetR(ai->TargetTo) - correction);
}

// Starts from the target's first position each time, so the rounds don't add up their leads.
// AmmoSpeed must be above 0, as SetTargetTo ensures.
void RefineTargetTo(AIStruct* ai, const VertexStruct* TargetSpeed, const VertexStruct* FirstTargetPosition) {
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float t = Length(GetR(ai->TargetTo) - at) / ai->AmmoSpeed;
    SetR(ai->TargetTo, GetR(*FirstTargetPosition) + GetR(*TargetSpeed) * t);
}

// Mode -1 flips between firing and pausing; any other value is stored in Shooting as it is.
void GenerateNewShootTimeEnd(AIStruct* ai, int mode) {
    if (mode == -1)
        ai->Shooting = !ai->Shooting;
    else
        ai->Shooting = mode;
    int delay = ai->pPlayer ? ai->pPlayer->FireDelay : 0;
    // The phase lasts FireDelay plus 18 to 53 ticks: at tick 1000 with a delay of 10 and a random
    // 5 it ends at 1033.
    ai->ShootTimeEnd = static_cast<int>(static_cast<float>(gPacketCounter + delay + crt_rand() % 36) + 18.2f);
}

// The script is queued and not run inside SetPatrolPosition. AI_PATROLEND is kept in the save
// record, so a loaded AI doesn't report its patrol's end again.
void ScriptPatrolEnd(AIStruct* ai) {
    if (ai->Flags & AI_PATROLEND) return;
    ai->Flags |= AI_PATROLEND;
    AddFuncPtrEvent(gPacketCounter, DelayedPatrolEnd, ai);
}

void DelayedPatrolEnd(void* record) {
    // Freeing an AI record drops its queued calls; the list is checked all the same.
    AIStruct* ai = nullptr;
    // The record is compared as a bare address and not read until it is found in AIList.
    for (AIStruct* a = AIList; a && !ai; a = a->Next)
        if (a == record) ai = a;
    if (!ai || PlayerIsDead(ai->pPlayer, DEAD_CHECK_HOOK)) return;
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    ScriptInstanceStruct* instance = body ? body->pScriptInstance : nullptr;
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction("patrolend", instance->ScriptCode)) ExecuteScript(instance, f);
}
