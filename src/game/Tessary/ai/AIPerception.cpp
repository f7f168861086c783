// The AI's perception: activation near the players, the choice of a target,
// hearing and the alert ring, the line-of-fire rays and the script hooks.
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
#include <unordered_map>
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

// ---- Perception ----

OrgPlayerStruct* AlertListPlayer[AI_ALERT_SLOTS];
VertexStruct AlertListPosition[AI_ALERT_SLOTS];

namespace aiparts {

int alertCounter = -1;   // the ring's next slot; -1 before the first shot
RayStruct* FreeRays = nullptr;
constexpr int RAY_BLOCK = 128;

// The part that fires (and casts the rays); the body when the index is out of reach.
OrgProjectStruct* FiringPart(const AIStruct* ai) {
    const OrgPlayerStruct* p = ai->pPlayer;
    if (!p || p->nProjects < 1) return nullptr;
    int part = ai->PipeIndex >= 0 && ai->PipeIndex < p->nProjects ? ai->PipeIndex : 0;
    int k = p->pProjects[part];
    return k >= 0 && k < PMax ? Pro[k] : nullptr;
}

bool Friends(const OrgPlayerStruct* a, const OrgPlayerStruct* b) { return (a->Team & b->Team) != 0; }

bool HearsNothing(int type) { return type == 20 || type == 54; }

OrgProjectStruct* TopMother(OrgProjectStruct* p) {
    for (int depth = 0; p && p->Mother && depth < 64; ++depth) p = p->Mother;
    return p;
}

// Runs the named hook of the body's script instance with the argument 0.
void CallBodyHook(AIStruct* ai, const char* name) {
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    if (!body) {
        Error("Project NULL in ScriptSeePlayer.");
        return;
    }
    if (PlayerIsDead(ai->pPlayer, DEAD_CHECK_HOOK)) return;
    ScriptInstanceStruct* instance = body->pScriptInstance;
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction(name, instance->ScriptCode)) CallScriptOne(instance, f, 0.0f);
}

}  // namespace aiparts

int ClearLof(const AIStruct* ai) { return ai->pPlayer && !(ai->pPlayer->ClearLof & LOF_UNCONFIRMED); }

int IsActiveVehicle(const OrgPlayerStruct* player) {
    return player && (player->Flags & PLAYER_VEHICLE) && (player->Flags & (PLAYER_AI | PLAYER_OCCUPIED));
}

void UpdateActivation(AIStruct* ai) {
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    if (!body) return;
    Vec3 at = WorldOf(body);
    // The nearest human player's body decides, not the camera: the camera moves
    // only on drawn frames (so a tick would read a position that depends on how
    // many frames were drawn before it), and in a match every machine has its
    // own. The bodies move only in ticks, the same on every machine. The camera
    // is left for a level without a player's body.
    float d2 = -1.0f;
    for (int i = 0; pPlayers && i < nPlayers; ++i) {
        OrgProjectStruct* human = BodyOf(pPlayers[i]);
        if (!human) continue;
        float d = SqrLength(WorldOf(human) - at);
        if (d2 < 0 || d < d2) d2 = d;
    }
    if (d2 < 0) d2 = SqrLength(WorldOf(Pro[0]) - at);
    float limit = 1.1f * BackClipPlane * BackClipPlane;
    if (d2 < limit) {
        ai->Flags |= AI_ACTIVE;
        if (ai->Flags & AI_WALKER) {
            body->Flag |= PRO_MOVES;
            SetCollisionFlags(body);
        }
    } else {
        ai->Flags &= static_cast<uint8_t>(~AI_ACTIVE);
        if (ai->Flags & AI_WALKER) {
            body->Flag &= ~PRO_MOVES;
            SetCollisionFlags(body);
        }
    }
}

void UpdateAware(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || p->Type == 13) return;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    if (OrgPlayerStruct* heard = FoundInAIAlertList(ai)) {
        ScriptHeardFiring(ai);
        if (!p->LookFor) {
            p->LookFor = heard;
            p->ClearLof = LOF_UNCONFIRMED;
            ai->Aware = 1.0f;
        }
        if (!(ai->Mode & AI_ATTACK)) {
            ai->Mode = AI_ATTACK;
            SetActionTimer(ai, 0.0f);
            ScriptSeePlayer(ai);
        }
    }
    int spread = body->ProInx ^ gPacketCounter;
    if ((spread & 31) == 0) {
        UpdateActivation(ai);
        if (ai->Flags & AI_ACTIVE) UpdateEnemyChoice(ai);
    }
    if ((spread & 15) == 0 && (ai->Flags & AI_ACTIVE) && p->LookFor) {
        OrgProjectStruct* target = BodyOf(p->LookFor);
        if (target) {
            VertexStruct to = WorldPosition(target);
            if (SqrLength(GetR(to) - WorldOf(body)) <= ai->SeeRadius * ai->SeeRadius)
                LookForObstacles(p, ai->PipeIndex, &ai->PipeOffset, p->LookFor, &to);
            else
                p->ClearLof = LOF_UNCONFIRMED;
        }
    }
    if (p->LookFor && ClearLof(ai) && !Friends(p, p->LookFor)) ai->Aware = 1.0f;
    if (!ClearLof(ai)) {
        ai->Aware -= AWARE_FADE;
        if (ai->Aware < 0.0f) {
            ai->Aware = 0.0f;
            if (ai->Mode & AI_ATTACK) ai->Mode = ai->DefaultMode;
        }
    }
    if (ClearLof(ai) && (ai->Flags & AI_ACTIVE)) ScriptSeePlayer(ai);
    if (p->LookFor && Friends(p, p->LookFor) && (ai->Mode & AI_ATTACK)) {
        ai->Mode = ai->DefaultMode;
        SetActionTimer(ai, 0.0f);
    }
}

namespace {

// The created-actor list in its order, gathered again after every change of
// it: the choice of a target reads every actor, and from an array it can ask
// for the records of the actors ahead while it reads one (each actor's fields
// lie in several cache lines of its record and of its body's).
std::vector<OrgPlayerStruct*> created;
uint32_t createdList = 0;
bool createdKnown = false;

const std::vector<OrgPlayerStruct*>& CreatedInOrder() {
    if (createdKnown && createdList == CreatedListChanges) return created;
    created.clear();
    for (OrgPlayerStruct* c = FirstCreatedPlayer; c; c = c->Next) created.push_back(c);
    createdKnown = true;
    createdList = CreatedListChanges;
    return created;
}

// The lines of an actor's record that the choice reads.
void PrefetchActor(const OrgPlayerStruct* c) {
    __builtin_prefetch(&c->Team);
    __builtin_prefetch(&c->Flags);
    __builtin_prefetch(&c->pProjects[0]);
    __builtin_prefetch(&c->Health);
    __builtin_prefetch(&c->Armor);
}

// And those of its body, once the record's are there.
void PrefetchBody(const OrgPlayerStruct* c) {
    int k = c->pProjects[0];
    if (c->nProjects < 1 || k < 0 || k >= PMax || !Pro[k]) return;
    __builtin_prefetch(&Pro[k]->Position);
    __builtin_prefetch(&Pro[k]->Mother);
}

}  // namespace

void UpdateEnemyChoice(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    Vec3 at = WorldOf(body);
    OrgPlayerStruct* best = nullptr;
    float bestDist = -1.0f;
    OrgPlayerStruct* current = p->LookFor;
    if (current && !Friends(p, current) && !PlayerIsDead(current, DEAD_CHECK_TARGET) && BodyOf(current) &&
        (!(current->Flags & PLAYER_VEHICLE) || IsActiveVehicle(current))) {
        best = current;
        bestDist = Length(WorldOf(BodyOf(current)) - at);
    } else {
        p->ClearLof = LOF_UNCONFIRMED;
        p->LookFor = nullptr;
    }
    float closest = -1.0f;
    OrgProjectStruct* fire = FiringPart(ai);
    Vec3 aim = GetR(fire->Dof);
    bool aircraftOnly = HearsNothing(p->Type);
    const std::vector<OrgPlayerStruct*>& candidates = CreatedInOrder();
    constexpr size_t kBodiesAhead = 4, kRecordsAhead = 8;
    for (size_t i = 0; i < std::min(kRecordsAhead, candidates.size()); ++i) PrefetchActor(candidates[i]);
    for (size_t i = 0; i < std::min(kBodiesAhead, candidates.size()); ++i) PrefetchBody(candidates[i]);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i + kRecordsAhead < candidates.size()) PrefetchActor(candidates[i + kRecordsAhead]);
        if (i + kBodiesAhead < candidates.size()) PrefetchBody(candidates[i + kBodiesAhead]);
        OrgPlayerStruct* c = candidates[i];
        if (c == p || ListedDead(c)) continue;
        OrgProjectStruct* cb = BodyOf(c);
        if (!cb || cb->Mother) continue;
        if (aircraftOnly && c->Type != 0 && c->Type != 40) continue;
        bool active = IsActiveVehicle(c);
        float weight = active ? 2.0f : 1.0f;
        Vec3 from = WorldOf(cb);
        float d2 = SqrLength(from - at);
        float scaled = (c->Flags & PLAYER_VEHICLE) ? d2 * 0.02f : d2;
        if ((scaled < closest || closest < 0) && (ai->AttackRange >= 30.0f || (c->Flags & PLAYER_AI) || active)) {
            ai->ClosestPlayer = c;
            closest = scaled;
        }
        if ((c->Flags & PLAYER_VEHICLE) && !active) continue;
        if (c->Team == p->Team && ai->Mode != AI_FOLLOW) continue;
        float dist = std::sqrt(d2);
        if (!(dist > 0.0f)) continue;
        int bestTeam = best ? (best->Team & p->Team) : 255;
        int cTeam = p->Team & c->Team;
        if (!(bestDist < 0 || (dist < bestDist && cTeam == bestTeam) || cTeam < bestTeam)) continue;
        Vec3 u = (at - from) * (1.0f / dist);
        bool seen = dist < ai->SeeRadius && Dot(u, aim) < -0.5f;
        bool heard = dist < weight * ai->HearRadius;
        if (seen || heard) {
            best = c;
            bestDist = dist;
        }
    }
    if (best != p->LookFor) {
        p->ClearLof |= LOF_UNCONFIRMED;
        p->LookFor = best;
        if (best && Friends(p, best) && (ai->Mode & AI_ATTACK)) ai->Mode = AI_GUARD;
    }
}

namespace {

// The actor fired within the last 36.4 ticks.
bool FiredLately(const OrgPlayerStruct* c) {
    return c->FireStart > 0 && static_cast<float>(gPacketCounter - c->FireStart) < 36.4f;
}

// The created actors that fired lately, in list order, kept for all the AIs
// that listen. The list's members are numbered in order when it changes; after
// that an actor can only start to count as firing by a write of its FireStart
// (the log tells which), and only stop by one or by the ticks going on. So a
// new tick looks again at those that fired, and a write at the actor written.
std::vector<OrgPlayerStruct*> listed;                      // the list in order
std::unordered_map<const OrgPlayerStruct*, int> ordinal;  // its members' places
std::vector<uint64_t> firing;                              // bit k: listed[k] fired lately
std::vector<OrgPlayerStruct*> firers;                      // those, in list order
int firersTick = 0;
uint32_t firersList = 0;
bool firersKnown = false;

void SetFiring(int k, bool on, bool& changed) {
    uint64_t bit = uint64_t{1} << (k & 63);
    if (((firing[static_cast<size_t>(k >> 6)] & bit) != 0) == on) return;
    firing[static_cast<size_t>(k >> 6)] ^= bit;
    changed = true;
}

const std::vector<OrgPlayerStruct*>& RecentFirers() {
    bool again = !firersKnown || firersList != CreatedListChanges || FireStartLogFull || gPacketCounter < firersTick;
    if (!again && firersTick == gPacketCounter && nFireStartLog == 0) return firers;
    bool changed = false;
    if (again) {
        listed.clear();
        ordinal.clear();
        for (OrgPlayerStruct* c = FirstCreatedPlayer; c; c = c->Next) {
            ordinal.emplace(c, static_cast<int>(listed.size()));
            listed.push_back(c);
        }
        firing.assign((listed.size() + 63) / 64, 0);
        for (size_t k = 0; k < listed.size(); ++k)
            if (FiredLately(listed[k])) firing[k >> 6] |= uint64_t{1} << (k & 63);
        changed = true;
    } else {
        if (gPacketCounter != firersTick)
            for (OrgPlayerStruct* c : firers)
                if (!FiredLately(c)) SetFiring(ordinal.find(c)->second, false, changed);
        for (int i = 0; i < nFireStartLog; ++i) {
            auto at = ordinal.find(FireStartLog[i]);
            if (at != ordinal.end()) SetFiring(at->second, FiredLately(FireStartLog[i]), changed);
        }
    }
    if (changed) {
        firers.clear();
        for (size_t w = 0; w < firing.size(); ++w)
            for (uint64_t bits = firing[w]; bits; bits &= bits - 1)
                firers.push_back(listed[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))]);
    }
    ClearFireStartLog();
    firersKnown = true;
    firersTick = gPacketCounter;
    firersList = CreatedListChanges;
    return firers;
}

}  // namespace

OrgPlayerStruct* FoundInAIAlertList(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || HearsNothing(p->Type)) return nullptr;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return nullptr;
    Vec3 at = WorldOf(body);
    float r2 = ai->HearRadius * ai->HearRadius;
    for (int i = 0; i < AI_ALERT_SLOTS; ++i) {
        OrgPlayerStruct* q = AlertListPlayer[i];
        if (q && !PlayerIsDead(q, DEAD_CHECK_HEARD) && SqrLength(GetR(AlertListPosition[i]) - at) < r2) return q;
    }
    for (OrgPlayerStruct* c : RecentFirers()) {
        if (!FiredLately(c) || ListedDead(c)) continue;
        OrgProjectStruct* cb = BodyOf(c);
        if (cb && SqrLength(WorldOf(cb) - at) < r2) return c;
    }
    return nullptr;
}

void AddToAIAlertList(OrgPlayerStruct* player, const VertexStruct* position) {
    if (alertCounter == -1) {
        ResetAIAlertList();
        alertCounter = 0;
    }
    AlertListPlayer[alertCounter] = player;
    AlertListPosition[alertCounter] = VertexStruct{};
    SetR(AlertListPosition[alertCounter], GetR(*position));
    alertCounter = (alertCounter + 1) % AI_ALERT_SLOTS;
}

void ResetAIAlertList() {
    for (int i = 0; i < AI_ALERT_SLOTS; ++i) {
        AlertListPlayer[i] = nullptr;
        AlertListPosition[i] = VertexStruct{};
    }
}

void AlertAIOfProject(OrgProjectStruct* project) {
    if (!project) return;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        OrgProjectStruct* body = BodyOf(ai->pPlayer);
        if (!body || !(ai->Flags & AI_ACTIVE)) continue;
        if (SqrLength(GetR(body->Position) - GetR(project->Position)) < 360000.0f) {
            ai->Mode = AI_ATTACK | AI_ALERTED;
            SetActionTimer(ai, 0.0f);
        }
    }
}

RayStruct* GetFreeRayEffect() {
    if (!FreeRays) {
        auto* block = static_cast<RayStruct*>(GetChunkMemory(sizeof(RayStruct) * RAY_BLOCK));
        if (!block) {
            Error("out of mem");
            return nullptr;
        }
        for (int i = 0; i < RAY_BLOCK; ++i) {
            block[i].pFreeEffect = nullptr;
            block[i].Next = i + 1 < RAY_BLOCK ? &block[i + 1] : nullptr;
        }
        FreeRays = block;
    }
    RayStruct* ray = FreeRays;
    FreeRays = ray->Next;
    ray->Next = nullptr;
    return ray;
}

void AddRayToFreeList(RayStruct* ray) {
    if (!ray) return;
    ray->Next = FreeRays;
    FreeRays = ray;
}

int CreateRay(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, const VertexStruct* targetPosition,
              ExplodeFunctionType hit) {
    // Making the project may move the table: everything is looked up after it.
    int k = GetProject("Lof", 1);
    OrgProjectStruct* ray = Pro[k];
    int part = PipeIndex >= 0 && PipeIndex < player->nProjects ? PipeIndex : 0;
    OrgProjectStruct* fire = Pro[player->pProjects[part]];
    OrgProjectStruct* body = Pro[player->pProjects[0]];
    ray->EventStart = gPacketCounter;
    ray->EventLength = 1;
    ray->DragInDof = ray->DragNotDof = 0.0f;
    ray->GravityModifier = 0.0f;
    ray->Mass = 0.0f;
    ray->HitDamage = 0;
    ray->Flag |= PRO_INUSE | PRO_NOIMPULSE | PRO_CAMERARIGHT;
    ray->Flag &= ~PRO_ROTATES;
    SetCollisionFlags(ray);
    ray->Flag |= PRO_HITLAND | PRO_HITOBJECTS;
    ray->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(ray);
    ray->ExplodeFunction = hit;
    ray->Dof = fire->Dof;
    ray->Up = fire->Up;
    ray->Right = fire->Right;
    Vec3 at = WorldOf(fire) + GetR(*offset);
    PlaceProject(ray, at.x, at.y, at.z);
    SetR(ray->Speed, GetR(*targetPosition) - at);
    ray->RadiusR = 1.0f;
    ray->LandFace = body->LandFace;
    return k;
}

void LookForObstacles(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, OrgPlayerStruct*,
                      const VertexStruct* targetPosition) {
    if (!player || player->nProjects < 1) {
        Error("Player null in LookForObstacles()");
        return;
    }
    // The ray's handler only notes in its actor's record what the ray met
    // (declared once, at the first ray).
    static const bool quietDeclared = (DeclareQuietHitHandler(SeeObstacle), true);
    (void)quietDeclared;
    OrgProjectStruct* ray = Pro[CreateRay(player, PipeIndex, offset, targetPosition, SeeObstacle)];
    ray->Player = player;
    RayStruct* record = GetFreeRayEffect();
    if (!record) {
        Error("GetFreeRayEffect() fails");
        return;
    }
    record->pFreeEffect = FreeLof;
    ray->pEffect = record;
    player->ClearLof &= static_cast<uint8_t>(~LOF_BLOCKED);
}

int SeeObstacle(OrgProjectStruct* ray, OrgProjectStruct* other, float, VertexStruct*, VertexStruct*) {
    OrgPlayerStruct* p = ray->Player;
    // An actor deleted while its ray flies has no line of fire to settle.
    if (!p || !IsLive(p)) return 0;
    if (!other || !other->Player) {
        p->ClearLof |= LOF_UNCONFIRMED | LOF_BLOCKED;
        return 0;
    }
    if (!p->LookFor) return 0;
    OrgProjectStruct* root = TopMother(BodyOf(p->LookFor));
    if (root && other->Player == root->Player) return 0;
    p->ClearLof |= LOF_UNCONFIRMED | LOF_BLOCKED;
    return 0;
}

void FreeLof(OrgProjectStruct* ray) {
    OrgPlayerStruct* p = ray->Player;
    if (p && IsLive(p) && !(p->ClearLof & LOF_BLOCKED)) p->ClearLof &= static_cast<uint8_t>(~LOF_UNCONFIRMED);
    AddRayToFreeList(static_cast<RayStruct*>(ray->pEffect));
    ray->pEffect = nullptr;
    ray->Player = nullptr;
}

void ScriptSeePlayer(AIStruct* ai) { CallBodyHook(ai, "seeplayer"); }

void ScriptHeardFiring(AIStruct* ai) { CallBodyHook(ai, "heardfiring"); }

float YawAlignDof(AIStruct*, const OrgProjectStruct* project, const VertexStruct* direction) {
    Vec3 dof = GetR(project->Dof), d = GetR(*direction);
    float c = std::clamp(Dot(dof, d), -1.0f, 1.0f);
    float a = std::acos(c) + 3.141592f;
    while (a > 6.283184f) a -= 6.283184f;
    while (a < -6.283184f) a += 6.283184f;
    return dof.z * d.x - dof.x * d.z >= 0 ? -a : a;
}
