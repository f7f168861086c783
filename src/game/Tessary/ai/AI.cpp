// The AI roster: one record per computer-driven actor, its creation and its
// deletion, the spawn records, the operations scripts call, the queries of other
// modules and the per-tick entry. The AI's files, perception, decisions and
// controllers are in AIFiles.cpp, AIPerception.cpp, AIDecisions.cpp and
// AIControllers.cpp.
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

// Head of a singly linked list. CreateAI adds at the front, so walks meet the newest AI first.
AIStruct* AIList = nullptr;
// An array of pointers to records allocated one by one. nSpawns entries are in use and
// spawnCapacity are allocated; the two must be reset together with the array.
SpawnStruct** pSpawns = nullptr;
int nSpawns = 0;
// While this is 1, SpawnAI does nothing. DeleteAIs sets it for the time it empties the list.
int InhibitSpawn = 0;
TempAIStruct TempAIParams[AI_MAX_TEMP_ROWS];
int nTempAIs = 0;

namespace aiparts {

int spawnCapacity = 0;

// ---- Small helpers ----

int BodyIndexOf(const AIStruct* ai) {
    // An AI without an actor or without parts gives -1, so it matches no valid project index in
    // the searches below.
    return ai->pPlayer && ai->pPlayer->nProjects > 0 ? ai->pPlayer->pProjects[0] : -1;
}

bool IsLive(const OrgPlayerStruct* p) { return IsListed(p); }

}  // namespace aiparts

using namespace aiparts;

namespace {

// ---- Types by base name, and their defaults ----

struct BaseName {
    const char* name;
    uint8_t type;
};

// The first match gives the type. Several names may share one: radioman, BGuard, vakt1 and vakt6
// are all type 6 and differ by their script and parameter row.
constexpr BaseName kBaseNames[] = {
    {"sciman", 16},    {"Officer1", 5},   {"prof1", 50},     {"radioman", 6},   {"prisoner", 33},
    {"BGuard", 6},     {"sailor", 34},    {"gasGuard", 22},  {"oldman", 10},    {"stromb", 11},
    {"wolf", 14},      {"spider", 15},    {"vakt1", 6},      {"vakt2", 7},      {"vakt3", 43},
    {"vakt4", 44},     {"tsar", 42},      {"traitor", 32},   {"civil", 36},     {"newcivil", 55},
    {"svetlana", 56},  {"vakt6", 6},      {"eguard", 38},    {"scient", 35},    {"dog1", 9},
    {"hyena", 46},     {"Priest", 12},    {"Truck", 8},      {"Car", 31},       {"Tank", 2},
    {"Tank2", 30},     {"Plane", 0},      {"Plane2", 40},    {"AAGun3", 20},    {"BunkerS", 48},
    {"BunkerG", 49},   {"GGGun", 41},     {"Submarin", 24},  {"Zeppelin", 25},  {"Zeppelip", 53},
    {"ZeppeGun", 54},  {"mercedes", 13},  {"target", 26},    {"train1", 18},    {"trains", 29},
    {"batlship", 28},  {"batlshia", 51},  {"batlshig", 52},
};

struct TypeDefaults {
    float AttackRange, SeeRadius, HearRadius;
    // Index of the firing part in the actor's part list; CreateAI reads the weapon's muzzle speed
    // from that part.
    int32_t PipeIndex;
    bool walker;
};

// Starting values only: CreateAI copies them into the record and then loads the parameter row, and
// SetAIVars can change the three ranges later.
TypeDefaults DefaultsOf(int type) {
    switch (type) {
        case 26: return {0, 0, 0, 0, false};                 // the target point
        case 38:                                             // elite guard
        case 9: case 46: case 14: return {20, 1600, 200, 0, true};  // dog, hyena, wolf
        case 10: return {30, 1600, 200, 0, true};            // the old fool
        case 22: case 6: case 7: case 43: case 44: case 5: case 12:
        case 35: case 11: case 42: case 36: case 55: case 56: case 34:
            return {1600, 1600, 200, 0, true};               // people
        case 31: return {800, 800, 200, 7, false};           // car
        case 2: case 30: return {1600, 1600, 200, 5, false};  // tanks
        case 20: case 54: case 41: return {2000, 2000, 500, 3, false};  // guns
        case 48: case 49: return {600, 600, 200, 3, false};  // bunkers
        // Types not named above, such as the trains 18 and 29, see and attack up to 1600 and do
        // not walk.
        default: return {1600, 1600, 200, 0, false};
    }
}


// Walks the links themselves and not the records, so removing the head needs no special case. A
// record that is not listed is left alone.
void Unlink(AIStruct* ai) {
    for (AIStruct** link = &AIList; *link; link = &(*link)->Next)
        if (*link == ai) {
            *link = ai->Next;
            ai->Next = nullptr;
            return;
        }
}

// Runs f on every selected AI (with a project: the AI of its actor, if any).
template <class F>
void ForSelected(const char* SName, OrgProjectStruct* Project, F f) {
    // The selection is a separate array, so f does not run in the middle of a walk along AIList.
    // With a project it has one entry, which may be null, hence the test.
    int n = 0;
    AIStruct** list = GetAIList(SName, Project, &n);
    for (int i = 0; i < n; ++i)
        if (list[i]) f(list[i]);
    std::free(list);
}

// Removes the AI from the list, with or without its actor.
void DeleteRemoveRecord(AIStruct* ai, int ProInx, int Delete) {
    // Taken off the list first, so that whatever runs below and searches AIList no longer finds a
    // record that is half torn down.
    Unlink(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (p) {
        // With Delete at 0 the actor lives on without its AI, so the target the AI had picked is
        // cleared.
        p->LookFor = nullptr;
        p->ClearLof = 1;
        p->ClearLow = 0;
    }
    std::free(ai->pRoutes);
    ai->pRoutes = nullptr;
    // Calls queued with the record (the end-of-patrol hook) go with it.
    DeleteRecordEvents(ai);
    if (Delete && p) {
        // The AIs of guns riding on it go first: the roster would take their
        // actors down with it and leave their records behind.
        if (OrgProjectStruct* body = BodyOf(p)) {
            // Removing a rider changes the child array, so the scan starts again at 0. Children
            // without an AI of their own, and the actor's own parts, are stepped over, which lets
            // the loop end once no mounted AI is left.
            for (int i = 0; i < body->nChilds;) {
                OrgPlayerStruct* rider = body->pChilds[i] ? body->pChilds[i]->Player : nullptr;
                AIStruct* mounted = rider && rider != p ? GetPlayerAI(rider) : nullptr;
                if (!mounted) {
                    ++i;
                    continue;
                }
                DeleteRemoveRecord(mounted, BodyIndexOf(mounted), 1);
                i = 0;
            }
        }
        DeletePlayer(p, 1);
        // CreateAI allocated the actor record, so it is freed here once DeletePlayer has taken it
        // apart. Without Delete the pointer stays in use elsewhere.
        std::free(p);
    }
    std::free(ai);
    // ProInx serves this log line only; the record to delete was chosen by the caller.
    std::printf("DeletaAI(%d)\n", ProInx);
    std::fflush(stdout);
}


}  // namespace

// ---- Creation ----

AIStruct* CreateAI(const char* NameAndExt, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes) {
    // The input is checked before anything is allocated, so a refused request leaves the list as
    // it was. Later steps depend on their order: the actor is built, its guns are mounted, the
    // whole is turned, and the parameter row is loaded last.
    if (!NameAndExt) NameAndExt = "";
    // Names come from the level's AI file and from scripts.
    if (std::strlen(NameAndExt) >= AI_NAME_SIZE) {
        Error("CreateAI(): the name %.40s is longer than %d characters", NameAndExt, AI_NAME_SIZE - 1);
        return nullptr;
    }
    char base[AI_NAME_SIZE];
    std::snprintf(base, sizeof base, "%s", NameAndExt);
    // The part before the first point selects the type and the parameter row, while the full name
    // selects the script. "vakt1.a" and "vakt1.b" would share type 6 and one row but have two
    // scripts.
    if (char* dot = std::strchr(base, '.')) *dot = 0;
    int type = -1;
    for (const BaseName& b : kBaseNames)
        if (NameEquals(base, b.name)) {
            type = b.type;
            break;
        }
    if (type < 0) {
        std::printf("AI Name:%s NameAndExt:%s\n", base, NameAndExt);
        Error("CreateAI(): incorrect type.");
        return nullptr;
    }
    // Point 0 places the actor and point 1 turns it.
    if (nRoutes < 2 || !pRoutes) {
        Error("AI->nRoutes=%d\n", nRoutes);
        return nullptr;
    }

    auto* ai = static_cast<AIStruct*>(std::calloc(1, sizeof(AIStruct)));
    auto* actor = static_cast<OrgPlayerStruct*>(std::calloc(1, sizeof(OrgPlayerStruct)));
    if (!ai || !actor) {
        // Either pointer may be the one that failed; freeing null does nothing.
        std::free(ai);
        std::free(actor);
        Error("Could not allocate new AI.");
        return nullptr;
    }
    ai->pPlayer = actor;
    ai->nRoutes = nRoutes;
    ai->pRoutes = static_cast<RouteStruct*>(std::calloc(static_cast<size_t>(nRoutes), sizeof(RouteStruct)));
    if (!ai->pRoutes) {
        std::free(ai);
        std::free(actor);
        Error("Could not allocate AI route.");
        return nullptr;
    }
    ai->Next = AIList;
    AIList = ai;
    // The record owns its own copy of the positions, so the caller's array may be a local one, as
    // in AddNewAI.
    for (int i = 0; i < nRoutes; ++i)
        SetR(ai->pRoutes[i].Position, pRoutes[i].Position.RX, pRoutes[i].Position.RY, pRoutes[i].Position.RZ);

    const VertexStruct& p0 = ai->pRoutes[0].Position;
    const VertexStruct& p1 = ai->pRoutes[1].Position;
    CreatePlayer(actor, type, p0.RX, p0.RY, p0.RZ);
    // Has to follow CreatePlayer, because CreateShip resets the whole record.
    actor->Flags |= PLAYER_AI;

    // Guns riding on ships and zeppelins are AIs of their own.
    const char* gun = nullptr;
    RouteStruct gunRoute[2]{};
    bool turnGun = false;
    if (type == TYPE_SUBMARINE) {
        AddChildCannon(actor, TYPE_PLANEGUN, 0.0f, -21.0f, 244.0f);
    } else if (type == 28 || type == 51 || type == 52) {
        gun = type == 52 ? "GGGun" : "AAGun3";
        SetR(gunRoute[0].Position, p0.RX, p0.RY - 1.0f, p0.RZ - 350.0f);
        // Point 1 only gives the facing. From z - 350 to z - 10 the gun looks towards +z, and the
        // extra turn by TURN_HALF below then reverses it.
        SetR(gunRoute[1].Position, p0.RX, p0.RY, p0.RZ - 10.0f);
        turnGun = true;
    } else if (type == 25 || type == 53) {
        gun = "ZeppeGun";
        SetR(gunRoute[0].Position, p0.RX, p0.RY + 72.0f, p0.RZ + 20.0f);
        // From z + 20 to z - 10 this gun looks towards -z, so it needs no extra turn.
        SetR(gunRoute[1].Position, p0.RX, p0.RY, p0.RZ - 10.0f);
    }
    if (gun) {
        // The nested call goes one level deep, since none of the three gun types carries a gun
        // itself.
        AIStruct* child = CreateAI(gun, AI_GUARD, 1.0f, 2, gunRoute);
        if (!child) return nullptr;
        if (turnGun) {
            OrgProjectStruct* gunBody = BodyOf(child->pPlayer);
            VertexStruct up = gunBody->Up;
            RotateProject(gunBody, nullptr, &up, TURN_HALF);
        }
        // Attached before the carrier is aligned below, so the gun turns with it.
        AttachPlayers(actor, child->pPlayer);
    }
    StartEngine(actor);

    // Facing from point 0 to point 1, level; the same X and Z keep the builder's facing.
    OrgProjectStruct* body = BodyOf(actor);
    // Height is left out: from (0, 0, 0) to (30, 5, 40) the length is 50 and the direction (0.6,
    // 0, 0.8). The length test below keeps equal points from dividing by zero.
    float dx = p1.RX - p0.RX, dz = p1.RZ - p0.RZ;
    float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f && std::isfinite(length)) {
        VertexStruct direction{};
        SetR(direction, dx / length, 0.0f, dz / length);
        AlignProject(body, &direction);
    }

    std::snprintf(ai->ScriptName, sizeof ai->ScriptName, "%s", NameAndExt);
    ai->Mode = ai->DefaultMode = Mode;
    ai->RouteWidth = RouteWidth;
    ai->SafePath[0].RY = ai->SafePath[1].RY = 4.0f;
    ai->Action = 1;
    ai->Flags = 0;
    ai->CurrentRoute = ai->CurrentPathNode = ai->EventStart = ai->EventLength = 0;
    ai->Aware = ai->Morale = 0.0f;
    ai->PipeIndex = ai->ShootTimeEnd = ai->Shooting = 0;
    ai->AmmoSpeed = 20.0f;
    ai->MaxShootTimeDelta = 72;
    ai->ClosestPlayer = nullptr;
    ai->ClosestCover = -1;
    // Taken from the finished actor, so the first comparison with it sees no loss of health.
    ai->PrevHealth = actor->Health;
    ai->PipeOffset = VertexStruct{};
    // Replaces team 1, which CreateShip gives to every actor.
    actor->Team = 2;
    actor->LookFor = nullptr;
    actor->ClearLof = 1;
    TypeDefaults d = DefaultsOf(type);
    ai->AttackRange = d.AttackRange;
    ai->SeeRadius = d.SeeRadius;
    ai->HearRadius = d.HearRadius;
    ai->PipeIndex = d.PipeIndex;
    if (d.walker) ai->Flags |= AI_WALKER;
    ai->DofInverted = NameEquals(base, "sciman") || NameEquals(base, "dog1") ? 1 : 0;

    // The muzzle speed of the weapon on the firing part (no carrier, no shot).
    if (ai->PipeIndex >= 0 && ai->PipeIndex < actor->nProjects)
        ai->AmmoSpeed = GetWeaponData(-1, actor->pProjects[ai->PipeIndex], -1);

    // Aircraft with a radius start in flight.
    if ((type == TYPE_PLANE || type == TYPE_PLANE2) && RouteWidth > 0.0f) {
        actor->WantedPartOfPower = 1.0f;
        body->PartOfPower = 1.0f;
        // Uses the facing set by the alignment above, so the plane flies the way it points, at a
        // speed of 10.
        SetR(body->Speed, body->Dof.RX * 10.0f, body->Dof.RY * 10.0f, body->Dof.RZ * 10.0f);
    }
    BindAIScripts(actor, ai->ScriptName);
    // Comes last so that a row for the base name can replace the defaults set above.
    LoadAITempParameters(base, ai, actor);
    return ai;
}

void BindAIScripts(OrgPlayerStruct* player, const char* name) {
    OrgProjectStruct* body = BodyOf(player);
    if (!body || !name) return;
    // ScriptDisabled is 1 only while the old instances are ended. It gets its former value back
    // before the new script is bound.
    int saved = ScriptDisabled;
    ScriptDisabled = 1;
    KillScriptInstance(body->pScriptInstance);
    // Other parts running the same script (up to its first point) lose it too.
    for (int i = 1; i < player->nProjects; ++i) {
        int k = player->pProjects[i];
        if (k < 0 || k >= PMax) continue;
        ScriptInstanceStruct* instance = Pro[k]->pScriptInstance;
        if (!instance || !instance->ScriptCode) continue;
        const char* script = instance->ScriptCode->ScriptName;
        const char* dot = std::strchr(script, '.');
        // The number of characters to compare: for a script named "door.x" the point is at 4, so
        // four are compared. Without a point the largest size_t stands for no limit.
        size_t n = dot ? static_cast<size_t>(dot - script) : static_cast<size_t>(-1);
        if (NameEquals(script, name, n)) KillScriptInstance(instance);
    }
    ScriptDisabled = saved;
    BindScript(name, body, 1);
}

void AllocateSpawn(const char* ScriptName, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes) {
    if (nSpawns >= spawnCapacity) {
        int wanted = spawnCapacity + 16;
        // The result goes into its own variable, so the old list is still held and valid if the
        // memory cannot be had.
        void* grown = std::realloc(pSpawns, static_cast<size_t>(wanted) * sizeof(SpawnStruct*));
        if (!grown) {
            Error("Could not expand Spawnlist.");
            return;
        }
        pSpawns = static_cast<SpawnStruct**>(grown);
        spawnCapacity = wanted;
    }
    auto* spawn = static_cast<SpawnStruct*>(std::calloc(1, sizeof(SpawnStruct)));
    // A missing route is stored as a null pointer with nRoutes as given. It causes no error here;
    // CreateAI refuses the record when it is spawned.
    int points = nRoutes > 0 && pRoutes ? nRoutes : 0;
    RouteStruct* copy = points ? static_cast<RouteStruct*>(std::calloc(static_cast<size_t>(points), sizeof(RouteStruct)))
                               : nullptr;
    if (!spawn || (points && !copy)) {
        std::free(spawn);
        std::free(copy);
        Error("Could not allocate Spawn.");
        return;
    }
    std::snprintf(spawn->ScriptName, sizeof spawn->ScriptName, "%s", ScriptName ? ScriptName : "");
    spawn->Mode = Mode;
    spawn->RouteWidth = RouteWidth;
    spawn->nRoutes = nRoutes;
    spawn->pRoutes = copy;
    for (int i = 0; i < points; ++i) copy[i] = pRoutes[i];
    // The record and its route copy belong to the list from here on, and spawning does not use
    // them up.
    pSpawns[nSpawns++] = spawn;
}

SpawnStruct** GetSpawnList(const char* name, int* count) {
    *count = 0;
    // Counts the matches first to size the array. The caller frees the array but not the records
    // in it. No match gives null and a count of 0.
    int n = 0;
    for (int i = 0; i < nSpawns; ++i) n += NameEquals(pSpawns[i]->ScriptName, name);
    if (n == 0) return nullptr;
    auto** list = static_cast<SpawnStruct**>(std::malloc(static_cast<size_t>(n) * sizeof(SpawnStruct*)));
    if (!list) {
        Error("Could not allocate GetSpawnList().");
        return nullptr;
    }
    for (int i = 0; i < nSpawns; ++i)
        if (NameEquals(pSpawns[i]->ScriptName, name)) list[(*count)++] = pSpawns[i];
    return list;
}

// ---- Operations for scripts ----

AIStruct** GetAIList(const char* SName, OrgProjectStruct* Project, int* ListLength) {
    *ListLength = 0;
    // With a project the list has exactly one entry, null if its actor has no AI, and the name is
    // ignored. By name, the entries are never null. The caller frees the array, and on failure the
    // length stays 0.
    int n = 0;
    if (Project) {
        n = 1;
    } else {
        for (AIStruct* ai = AIList; ai; ai = ai->Next) n += NameEquals(ai->ScriptName, SName);
        if (n == 0) return nullptr;
    }
    auto** list = static_cast<AIStruct**>(std::malloc(static_cast<size_t>(n) * sizeof(AIStruct*)));
    if (!list) {
        Error("Could not allocate GetAIList().");
        return nullptr;
    }
    if (Project) {
        list[0] = Project->Player ? GetPlayerAI(Project->Player) : nullptr;
    } else {
        int i = 0;
        for (AIStruct* ai = AIList; ai; ai = ai->Next)
            if (NameEquals(ai->ScriptName, SName)) list[i++] = ai;
    }
    *ListLength = n;
    return list;
}

void SpawnAI(const char* name) {
    // Without this test a script could add AIs while DeleteAIs is still emptying the list.
    if (InhibitSpawn == 1) return;
    int n = 0;
    SpawnStruct** list = GetSpawnList(name, &n);
    for (int i = 0; i < n; ++i) {
        const SpawnStruct* s = list[i];
        // CreateAI leaves Aware at 0, so a spawned AI differs from one created directly by being
        // aware at once.
        if (AIStruct* ai = CreateAI(s->ScriptName, s->Mode, s->RouteWidth, s->nRoutes, s->pRoutes)) ai->Aware = 1.0f;
    }
    std::free(list);
}

void AIToVehicle(const char* SName, OrgProjectStruct* Project) {
    ForSelected(SName, Project, [](AIStruct* ai) {
        // The change is queued because it removes the AI's record, which must not happen while the
        // selection is being worked through.
        if (ai->pPlayer) AddFuncPtrEvent(gPacketCounter, DelayedAIToVehicle, ai->pPlayer);
    });
}

void DelayedAIToVehicle(void* player) {
    auto* p = static_cast<OrgPlayerStruct*>(player);
    // Clearing PLAYER_AI below makes a second queued call for the same actor end here.
    if (!p || !(p->Flags & PLAYER_AI)) return;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    int saved = ScriptDisabled;
    ScriptDisabled = 1;
    KillScriptInstance(body->pScriptInstance);
    // The vehicle gets the script named after its body's object in place of the AI's script.
    if (const char* object = GetStringIndex(body->DataIndex)) BindScript(object, body, 0);
    p->Flags &= static_cast<uint16_t>(~PLAYER_AI);
    // The actor joins the table of actors nobody controls, and only its AI record is dropped next.
    // RemoveAI finds that record by the body's index, so the body must still be part 0.
    MoveToNotUsedPlayers(p);
    if (!RemoveAI(body->ProInx)) {
        Error("AIToVehicle() RemoveAI() can't find AI");
        return;
    }
    ScriptDisabled = saved;
}

// Type selects the value to set, from 0 to 8; other numbers change nothing. As in GetAIList, a
// project takes precedence over the name.
void SetAIVars(const char* SName, OrgProjectStruct* pProject, int Type, float Value) {
    int n = 0;
    AIStruct** list = GetAIList(SName, pProject, &n);
    for (int i = 0; i < n; ++i) {
        AIStruct* ai = list[i];
        if (!ai || !ai->pPlayer) continue;
        OrgPlayerStruct* p = ai->pPlayer;
        int whole = TruncateScriptValue(Value);
        switch (Type) {
            case 0:
                // A human player's number from the script: only a player that exists.
                if (whole >= 0 && whole < nPlayers && pPlayers[whole]) p->LookFor = pPlayers[whole];
                break;
            case 1: ai->Aware = Value; break;
            case 2: ai->Morale = Value; break;
            case 3:
                ai->Mode = whole;
                // Mode 1 is set for the moment only and leaves DefaultMode alone. A value of 2
                // changes both.
                if (Value != 1.0f) ai->DefaultMode = whole;
                break;
            // Adds flags to those already set; this call cannot clear any.
            case 4: p->Flags |= static_cast<uint16_t>(whole); break;
            case 5: p->Team = whole; break;
            case 6: ai->SeeRadius = Value; break;
            case 7: ai->HearRadius = Value; break;
            case 8: ai->AttackRange = Value; break;
            default: break;
        }
        // Guns mounted on it (ships, zeppelins) take the same.
        if (OrgProjectStruct* body = BodyOf(p)) {
            // The children are gathered before the nested calls, so those do not run during the
            // walk over the body's child array.
            std::vector<OrgProjectStruct*> mounted;
            for (int c = 0; c < body->nChilds; ++c) {
                OrgProjectStruct* child = body->pChilds[c];
                if (child && child->Player && child->Player != p) mounted.push_back(child);
            }
            // Selecting by project makes the name unimportant here. A gun with several parts hung
            // on the body is set once for each, with the same result every time.
            for (OrgProjectStruct* child : mounted) SetAIVars(SName, child, Type, Value);
        }
    }
    std::free(list);
}

void SetAIMoveTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z) {
    ForSelected(SName, Project, [&](AIStruct* ai) { SetR(ai->MoveTo, x, y, z); });
}

void SetAITargetTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z) {
    ForSelected(SName, Project, [&](AIStruct* ai) { SetR(ai->TargetTo, x, y, z); });
}

void SetAttackPlayer(int /*PlayerNr*/, OrgProjectStruct* AIProj) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        // An AI that is already attacking is passed over, so repeated calls do not keep resetting
        // its timer.
        if (ai->Mode & AI_ATTACK) continue;
        if (!AIProj || BodyIndexOf(ai) != AIProj->ProInx) continue;
        ai->Mode = AI_ATTACK;
        // It decides again in its next update.
        SetActionTimer(ai, 0.0f);
        return;
    }
}

// Changes no AI. It only logs the call, with -1 for a null project.
void SetAIWalkRoute(OrgProjectStruct* AIProj, int /*mode*/, float /*SeeRadius*/) {
    std::printf("WARNING: SetAIWalkRoute() called for DataIndex:%d\n", AIProj ? AIProj->DataIndex : -1);
}

void AddNewAI(const char* AIName, float x, float y, float z) {
    RouteStruct points[2]{};
    SetR(points[0].Position, x, y, z);
    // CreateAI requires two points and takes the facing from them, so the second lies one unit
    // further along z and the new AI faces +z.
    SetR(points[1].Position, x, y, z + 1.0f);
    CreateAI(AIName, AI_GUARD, 1.0f, 2, points);
}

// ---- Deletion ----

int DeleteRemoveAI(int ProInx, int Delete) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (BodyIndexOf(ai) != ProInx) continue;
        DeleteRemoveRecord(ai, ProInx, Delete);
        // The record has been freed, so the loop must end here without reading its Next. The
        // result is 1 if an AI had this body and 0 if none did.
        return 1;
    }
    return 0;
}

void DeleteAI(int ProInx) { DeleteRemoveAI(ProInx, 1); }

int RemoveAI(int ProInx) { return DeleteRemoveAI(ProInx, 0); }

// By the actor record: a burst body's project may belong to another AI's actor
// by now, and a destroyed vehicle has no parts left.
int DeleteActorAI(OrgPlayerStruct* p) {
    if (!p) return 0;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (ai->pPlayer != p) continue;
        // Only the log uses this number, and it has to be read before the actor is freed.
        int body = p->pProjects[0];
        DeleteRemoveRecord(ai, body, 1);
        return 1;
    }
    return 0;
}

// The form of DeleteActorAI that the event queue can call, with the actor as an untyped pointer.
void DeletePlayerPtrAI(void* player) { DeleteActorAI(static_cast<OrgPlayerStruct*>(player)); }

void DeleteAIs() {
    static bool busy = false;
    // A call that arrives from within the deletion returns at once and leaves the work to the
    // outer one.
    if (busy) return;
    busy = true;
    std::printf("Delete AIs start!\n");
    int savedScripts = ScriptDisabled;
    ScriptDisabled = 1;
    InhibitSpawn = 1;
    // Takes the head anew each time and keeps no next pointer, because deleting a carrier also
    // removes the records of the guns riding on it.
    while (AIList) {
        AIStruct* head = AIList;
        DeleteRemoveRecord(head, BodyIndexOf(head), 1);
        if (AIList == head) {
            Error("DeleteAIs() could not delete %s", head->ScriptName);
            busy = false;
            return;
        }
    }
    // The calls the deletions queued run now.
    ++gPacketCounter;
    CheckEvents();
    // Lifted only after the queued events have run, so none of them could use SpawnAI to put new
    // AIs into the emptied list.
    InhibitSpawn = 0;
    ScriptDisabled = savedScripts;
    std::printf("Delete AIs end!\n");
    busy = false;
}

// ---- Queries ----

AIStruct* GetPlayerAI(const OrgPlayerStruct* player) {
    // Searches the whole list. Null is a normal answer, for instance for a human player.
    for (AIStruct* ai = AIList; ai; ai = ai->Next)
        if (ai->pPlayer == player) return ai;
    return nullptr;
}

int IsAttackMode(const OrgPlayerStruct* player) {
    AIStruct* ai = GetPlayerAI(player);
    if (!ai) {
        Error("IsAttackMode not found");
        return 0;
    }
    // The masked bits are returned as they are, so test the result for nonzero and not for 1.
    return ai->Mode & AI_ATTACK;
}

int PlayerIsDead(const OrgPlayerStruct* Player, int from) {
    // Null counts as dead, which lets UpdateAIs pass ClosestPlayer without checking it.
    if (!Player) return 1;
    // Only the records of created actors are read; a destroyed vehicle has left
    // the list already (its record stays until its removal, which tells the AIs).
    if (!IsLive(Player)) {
        // A record that points to itself has left the list in the expected way. Any other unlisted
        // record is reported, and the number in from tells which caller asked.
        if (Player->Next == Player) return 1;
        Error("PlayerIsDead(%d) end\n", from);
        return 1;
    }
    if (Player->Flags & PLAYER_VEHICLE) {
        if (Player->Armor < 1) return 1;
    } else if (Player->Health <= 0) {
        return 1;
    }
    // An actor that has lost all its parts has no body to act on and counts as dead, whatever its
    // health.
    return Player->nProjects == 0;
}

void ResetAI(OrgPlayerStruct* /*AIPlayer*/, OrgPlayerStruct* DeletedPlayer) {
    // Clears the pointers to the deleted actor in three places: the targets of created actors, the
    // closest player of each AI and the alert list. One left behind would dangle once the record
    // is freed.
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next)
        if (q->LookFor == DeletedPlayer) {
            q->LookFor = nullptr;
            q->ClearLof = 1;
        }
    for (AIStruct* ai = AIList; ai; ai = ai->Next)
        if (ai->ClosestPlayer == DeletedPlayer) ai->ClosestPlayer = nullptr;
    for (int i = 0; i < AI_ALERT_SLOTS; ++i)
        if (AlertListPlayer[i] == DeletedPlayer) AlertListPlayer[i] = nullptr;
}

void MoveAIPatrolPoints(int ProInx, float dx, float dy, float dz) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (BodyIndexOf(ai) != ProInx) continue;
        // Route, MoveTo and TargetTo all shift by the same vector, so they keep their places
        // relative to each other. CopyMotherSpeed uses this to carry a rider's posts along with
        // the train.
        auto shift = [&](VertexStruct& v) { SetR(v, v.RX + dx, v.RY + dy, v.RZ + dz); };
        for (int i = 0; i < ai->nRoutes; ++i) shift(ai->pRoutes[i].Position);
        shift(ai->MoveTo);
        shift(ai->TargetTo);
        return;
    }
}

// ---- Per tick ----

void UpdateAIs() {
    for (AIStruct* ai = AIList; ai;) {
        // Read before the update calls, so that the loop does not need the record again
        // afterwards.
        AIStruct* next = ai->Next;
        // Scripts can set the two ranges separately, so this is checked on every pass. An
        // AttackRange of 2000 with a SeeRadius of 800 becomes 800 and does not grow back if
        // SeeRadius is raised later.
        if (ai->AttackRange > ai->SeeRadius) ai->AttackRange = ai->SeeRadius;
        // Bursts of fire and the pauses between them.
        if (gPacketCounter >= ai->ShootTimeEnd) GenerateNewShootTimeEnd(ai, ai->MaxShootTimeDelta > 0 ? -1 : 0);
        if (PlayerIsDead(ai->ClosestPlayer, DEAD_CHECK_CLOSEST)) ai->ClosestPlayer = nullptr;
        // An AI whose own actor is dead keeps its record until it is deleted but no longer gets a
        // route update.
        if (!PlayerIsDead(ai->pPlayer, DEAD_CHECK_OWN)) UpdateAIRoute(ai);
        ai = next;
    }
    // Comes after the loop, so that alerts stay readable until the last AI has had its turn.
    ResetAIAlertList();
}

// ---- Tests ----

void ResetAIForTest() {
    // Frees the records directly and not through DeleteRemoveRecord, so DeletePlayer is not
    // involved.
    while (AIList) {
        AIStruct* ai = AIList;
        AIList = ai->Next;
        std::free(ai->pRoutes);
        // An actor in the roster's tables belongs to the roster.
        OrgPlayerStruct* p = ai->pPlayer;
        bool inTable = false;
        for (int i = 0; i < nPlayers && !inTable; ++i) inTable = pPlayers[i] == p;
        for (int i = 0; i < nNotUsedPlayers && !inTable; ++i) inTable = pNotUsedPlayers[i] == p;
        if (p && !inTable) {
            // Has to come before the free, or the list of created actors would keep a pointer to
            // freed memory.
            if (IsLive(p)) RemoveOrderPlayer(p);
            std::free(p);
        }
        std::free(ai);
    }
    for (int i = 0; i < nSpawns; ++i) {
        std::free(pSpawns[i]->pRoutes);
        std::free(pSpawns[i]);
    }
    std::free(pSpawns);
    pSpawns = nullptr;
    // The capacity must drop to 0 with the array; otherwise AllocateSpawn would see room left and
    // write through a null pointer.
    nSpawns = spawnCapacity = 0;
    InhibitSpawn = 0;
    ResetAITempParametersForTest();
    ResetAIAlertList();
    alertCounter = -1;
    // The ray records lived in the engine's chunk memory, emptied with the engine.
    FreeRays = nullptr;
    coversDone = false;
    CoverMax = 0;
}
