// Built-ins: players, vehicles, AI and items.
//
// Each pops its arguments (the last first). A player number indexes pPlayers, a
// vehicle number pNotUsedPlayers; -1, where a built-in allows it, is the actor of
// the calling instance's project. A number that names no live entry, or a project
// index that names no project in use, is logged with the built-in's name and the
// call does nothing (results keep their values). Values bound for the 16-bit
// fields are held inside their range.
#include "game/Script/ScrLumPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Event.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/RedHit.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Temp.h"
#include "system/Fatal.h"
#include "platform/names.h"

// NaN is caught first because it fails every comparison below and casting it is undefined. The
// range tests come before the cast for the same reason: 40000.7 truncates to 40000 and returns
// 32767, while -2.9 returns -2.
int16_t ClampScriptInt16(double value) {
    if (std::isnan(value)) return 0;
    value = std::trunc(value);
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}

// For each player in turn, climbs from the body to the topmost project and searches the parts of
// the actor found there. For a seated rider that is the vehicle's actor, yet the number returned
// is the rider's. With several riders under one top project, the lowest number wins.
int GetPlayerNr(int ProInx) {
    for (int p = 0; p < nPlayers; ++p) {
        const OrgPlayerStruct* player = pPlayers ? pPlayers[p] : nullptr;
        // Empty slots are passed over, and so are actors without projects, since pProjects[0] is
        // read next.
        if (!player || player->nProjects < 1) continue;
        OrgProjectStruct* top = Pro[player->pProjects[0]];
        while (top->Mother) top = top->Mother;
        // The actor is taken from the top project, not from the player, so for a rider the parts
        // searched below are those of the thing ridden. A top project without an actor ends the
        // whole search with -1.
        const OrgPlayerStruct* owner = top->Player;
        if (!owner) {
            Error("GetplayerNr() mother player is NULL");
            return -1;
        }
        for (int i = 0; i < owner->nProjects; ++i)
            if (owner->pProjects[i] == ProInx) return p;
    }
    return -1;
}

namespace {

// Yields NULL when there is no instance or the instance has no project, so users must test the
// result.
OrgProjectStruct* Caller(ScriptInstanceStruct* in) { return in ? in->pProject : nullptr; }
// NULL can come from either step: no project behind the instance, or a project that belongs to no
// actor.
OrgPlayerStruct* CallerActor(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = Caller(in);
    return p ? p->Player : nullptr;
}

float PopFloat() { return PopStackValue(nullptr); }

// The range test stands before the Flag test so that Pro is never read outside 0 to PMax - 1. An
// index of -1 without a caller's project falls through to the log line like any other bad index.
OrgProjectStruct* ResolveProject(ScriptInstanceStruct* in, int index, const char* builtin) {
    if (index == -1) {
        if (OrgProjectStruct* p = Caller(in)) return p;
    } else if (index >= 0 && index < PMax && (Pro[index]->Flag & PRO_INUSE)) {
        return Pro[index];
    }
    std::printf("%s(): project %d is not in use, call ignored\n", builtin, index);
    return nullptr;
}

// The index leaves the stack even when it is refused, so a failed call still consumes this
// argument.
OrgProjectStruct* PopProject(ScriptInstanceStruct* in, const char* builtin) {
    return ResolveProject(in, PopStackInt(), builtin);
}

// The actor of an entry in a table, -1 the caller's actor when allowed; NULL
// (logged) for none.
OrgPlayerStruct* ResolveActor(ScriptInstanceStruct* in, int nr, OrgPlayerStruct** table, int count,
                              bool callerShorthand, const char* what, const char* builtin) {
    // With the shorthand on, -1 gives the caller's actor as it is, without the test for projects
    // made on table entries. With it off, -1 fails the range test and is logged.
    if (nr == -1 && callerShorthand) {
        if (OrgPlayerStruct* p = CallerActor(in)) return p;
    } else if (nr >= 0 && nr < count && table && table[nr] && table[nr]->nProjects > 0) {
        // An entry that gets here has at least one project, so callers that looked it up by number
        // may read pProjects[0] without a test of their own.
        return table[nr];
    }
    std::printf("%s(): %s %d is not in use, call ignored\n", builtin, what, nr);
    return nullptr;
}

// The shorthand is off unless asked for, so -1 is normally refused as a player number.
OrgPlayerStruct* PlayerOf(ScriptInstanceStruct* in, int nr, const char* builtin, bool callerShorthand = false) {
    return ResolveActor(in, nr, pPlayers, nPlayers, callerShorthand, "player", builtin);
}
// Vehicles always accept -1, which gives the caller's actor whether or not that actor carries the
// vehicle flag.
OrgPlayerStruct* VehicleOf(ScriptInstanceStruct* in, int nr, const char* builtin) {
    return ResolveActor(in, nr, pNotUsedPlayers, nNotUsedPlayers, true, "vehicle", builtin);
}

// A player number checked against pPlayers; -1 (logged) for none.
int CheckedPlayerNr(int nr, const char* builtin) {
    // The instance can be NULL here because it is read just for the -1 shorthand, which is off in
    // this call.
    return PlayerOf(nullptr, nr, builtin) ? nr : -1;
}

// The human player number of an actor; -1 for none.
int HumanNumber(const OrgPlayerStruct* actor) {
    // Without this test a NULL actor would match the first empty slot and come back as a player
    // number.
    if (!actor) return -1;
    for (int p = 0; p < nPlayers; ++p)
        if (pPlayers && pPlayers[p] == actor) return p;
    return -1;
}

// The created actor whose body is the project; with vehicleOnly, only a vehicle.
OrgPlayerStruct* CreatedActorWithBody(const OrgProjectStruct* project, bool vehicleOnly) {
    // Compares the first project alone, so a project that is some other part of an actor does not
    // match.
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = p->Next) {
        if (p->nProjects > 0 && p->pProjects[0] == project->ProInx &&
            (!vehicleOnly || (p->Flags & PLAYER_VEHICLE)))
            return p;
        // A list whose last entry links to itself would otherwise loop forever.
        if (p->Next == p) break;
    }
    return nullptr;
}

// The sum is made in double, so it cannot wrap before it is clamped: 32000 plus 1000.9 becomes
// 33000 and is stored as 32767.
int16_t Sum16(int16_t field, float value) { return ClampScriptInt16(double(field) + std::trunc(double(value))); }
// Caps the field and never raises it: with a value of 30, a field of 50 drops to 30 and a field of
// 20 stays 20.
void LowerTo(int16_t& field, float value) {
    int16_t limit = ClampScriptInt16(value);
    if (field > limit) field = limit;
}

// The AI built-ins' project: the caller's when the name is empty.
OrgProjectStruct* ByName(ScriptInstanceStruct* in, const char* name) {
    // A given name yields NULL here, and the AI functions then receive the name with no project.
    return (!name || !*name) ? Caller(in) : nullptr;
}

}  // namespace

// ---- players ----

void LUMGetPlayerNr(ScriptInstanceStruct* in) {
    // The result variable is popped before the project is checked, so a refused project still
    // leaves the stack consumed. The same order is kept in the other built-ins that return a
    // value.
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMGetPlayerNr");
    if (!p) return;
    SetScriptResult(result, static_cast<float>(GetPlayerNr(p->ProInx)));
}

// Answers for the calling instance's own actor with the index of its body.
void LUMGetPlayerPro(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* me = CallerActor(in);
    // CallerActor does not check the project count, so it is checked here before pProjects[0] is
    // read.
    if (!me || me->nProjects < 1) {
        Error("LUMGetPlayerPro, this is not a Player");
        return;
    }
    SetScriptResult(result, static_cast<float>(me->pProjects[0]));
}

// Unlike LUMGetPlayerPro this goes by player number, and -1 is refused. PlayerOf has already made
// sure that the actor has a body.
void LUMGetPlayerInx(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* p = PlayerOf(in, PopStackInt(), "LUMGetPlayerInx");
    if (!p) return;
    SetScriptResult(result, static_cast<float>(p->pProjects[0]));
}

void LUMGetLocalNr(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    SetScriptResult(result, static_cast<float>(localPlayer));
}

// The selector picks the field, for example 4 reads Gas. The numbers 0 to 5 name the same fields
// as in LUMChangePlayer.
void LUMReadPlayer(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    int selector = PopStackInt();
    OrgPlayerStruct* p = PlayerOf(in, PopStackInt(), "LUMReadPlayer");
    if (!p) return;
    switch (selector) {
        case 0: SetScriptResult(result, p->Health); break;
        case 1: SetScriptResult(result, p->Bullets); break;
        case 2: SetScriptResult(result, p->Armor); break;
        case 3: SetScriptResult(result, p->ArmorAbsorbs); break;
        case 4: SetScriptResult(result, p->Gas); break;
        case 5: SetScriptResult(result, p->Shells); break;
        default: break;  // no such reading: the result stays
    }
}

// The selectors differ in what they do with the value: 1, 4 and 5 add it, 2 and 3 replace the
// field, and 8 to 10 treat it as an upper limit.
void LUMChangePlayer(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int selector = PopStackInt();
    // The number is kept beside the pointer because ChangePlayerHealth takes a player number.
    int nr = PopStackInt();
    OrgPlayerStruct* p = PlayerOf(in, nr, "LUMChangePlayer");
    if (!p) return;
    switch (selector) {
        // Health goes through ChangePlayerHealth instead of being written here like the other
        // fields.
        case 0: ChangePlayerHealth(nr, ClampScriptInt16(value)); break;
        case 1: p->Bullets = Sum16(p->Bullets, value); break;
        case 2: p->Armor = ClampScriptInt16(value); break;
        case 3: p->ArmorAbsorbs = value; break;
        case 4: p->Gas = Sum16(p->Gas, value); break;
        case 5: p->Shells = Sum16(p->Shells, value); break;
        case 8: LowerTo(p->Bullets, value); break;
        case 9: LowerTo(p->Shells, value); break;
        case 10: LowerTo(p->Gas, value); break;
        default: break;
    }
}

void LUMIsDead(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* me = CallerActor(in);
    // Health of exactly 0 counts as dead. A caller without an actor reads as not dead.
    SetScriptResult(result, me && me->Health <= 0 ? 1.0f : 0.0f);
}

// Gives Armor for a vehicle but Health for any other actor, and 0 when the caller has no actor.
void LUMGetArmor(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* me = CallerActor(in);
    float value = 0.0f;
    if (me) value = (me->Flags & PLAYER_VEHICLE) ? me->Armor : me->Health;
    SetScriptResult(result, value);
}

void LUMSetTeam(ScriptInstanceStruct* in) {
    OrgPlayerStruct* me = CallerActor(in);
    if (!me) {
        Error("Player NULL in LUMSetTeam");
        return;
    }
    me->Team = PopStackInt();
}

// Team is compared as a set of bits, so sharing one bit is enough: teams 3 and 1 are mates, teams
// 1 and 2 are not. A project or caller without an actor gives 0.
void LUMTeamMate(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMTeamMate");
    if (!p) return;
    OrgPlayerStruct* me = CallerActor(in);
    SetScriptResult(result, p->Player && me && (p->Player->Team & me->Team) ? 1.0f : 0.0f);
}

void LUMIsTeamA(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* p = PlayerOf(in, PopStackInt(), "LUMIsTeamA");
    if (!p) return;
    // The answer comes from the lowest bit of Color, not from Team: a Color of 3 gives 1, a Color
    // of 4 gives 0.
    SetScriptResult(result, (p->Color & 1) ? 1.0f : 0.0f);
}

// Changes the project's Player link and nothing else. The actor's own project list is not
// extended, and that list is what GetPlayerNr searches.
void LUMSetSamePlayer(ScriptInstanceStruct* in) {
    OrgProjectStruct* p = PopProject(in, "LUMSetSamePlayer");
    if (!p || !Caller(in)) return;
    // A caller without an actor is let through, and the project's link then becomes NULL.
    p->Player = CallerActor(in);
}

void LUMSetPlayerFlags(ScriptInstanceStruct* in) {
    // The value lies above the other arguments on the stack, so it must be popped to reach them.
    PopFloat();  // unused
    int flag = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetPlayerFlags");
    if (!p) return;
    // The actor is looked up by its body and not through p->Player, so naming one of its other
    // parts ends in the error below.
    OrgPlayerStruct* actor = CreatedActorWithBody(p, false);
    if (!actor) {
        Error("LUMSetPlayerFlags() player not found");
        return;
    }
    // The flag can be set here but not cleared, and any flag number other than 1 does nothing.
    if (flag == 1) actor->Flags |= PLAYER_KILLEDHOOK;
}

void LUMSetPlayerFire(ScriptInstanceStruct* in) {
    if (OrgPlayerStruct* me = CallerActor(in)) me->ShipStatus = 1;
}

// The project may be any that links to an actor, since the mask call works on p->Player.
void LUMGasMask(ScriptInstanceStruct* in) {
    int mode = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMGasMask");
    if (!p) return;
    if (!p->Player) {
        std::printf("LUMGasMask(): project %d is no actor's, call ignored\n", p->ProInx);
        return;
    }
    GasMask(p->Player, mode);
}

// The index is popped raw because -1 here means no parachute and returns quietly, whereas
// PopProject would turn it into the caller's project.
void LUMParachute(ScriptInstanceStruct* in) {
    int open = PopStackInt();
    int index = PopStackInt();
    if (index == -1) return;
    OrgProjectStruct* p = ResolveProject(in, index, "LUMParachute");
    if (!p) return;
    AnimateParachute(p->ProInx, open);
    // The drag belongs to the project that carries the parachute, not to the parachute itself.
    // Opening gives 0.01 along Dof and 0.05 across it, and closing sets both to 0.00025. A
    // parachute without a mother is just animated.
    if (OrgProjectStruct* mother = p->Mother) {
        mother->DragInDof = open ? 0.01f : 0.00025f;
        mother->DragNotDof = open ? 0.05f : 0.00025f;
    }
}

// The kind decides what the second argument means: a team for kind 0, a player number for kind 1.
// For kind 1 the value is popped but plays no part.
void LUMSetScore(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int kind = PopStackInt();
    int who = PopStackInt();
    if (kind == 0) {
        // Must be a reference so that the sum lands in the global counter. Any number other than 0
        // selects the second team.
        uint16_t& flags = who == 0 ? nFlagsTeam1 : nFlagsTeam2;
        // The value is added, so a negative one takes points away: 3 with -1 becomes 2. The cast
        // keeps the low 16 bits.
        flags = static_cast<uint16_t>(flags + TruncateScriptValue(value));
    } else if (kind == 1) {
        if (OrgPlayerStruct* p = PlayerOf(in, who, "LUMSetScore")) ChangePlayerStatus(p, nullptr, 10, 0);
    }
}

// Any number other than zero is stored as 1.
void LUMSetRespawnMode(ScriptInstanceStruct*) { RespawnPlayersOn = PopStackInt() != 0 ? 1 : 0; }

// ---- vehicles ----

void LUMChangeVehicle(ScriptInstanceStruct* in) {
    // Both numbers are popped before either is checked, so a bad player number does not leave the
    // vehicle's on the stack.
    int vehicle = PopStackInt();
    int player = PopStackInt();
    OrgPlayerStruct* p = PlayerOf(in, player, "LUMChangeVehicle");
    if (!p) return;
    OrgPlayerStruct* v = VehicleOf(in, vehicle, "LUMChangeVehicle");
    if (!v) return;
    ForceChangeVehicle(p, v, 1);
}

void LUMEnableVehicle(ScriptInstanceStruct* in) {
    if (OrgPlayerStruct* v = VehicleOf(in, PopStackInt(), "LUMEnableVehicle")) EnableVehicle(v);
}

void LUMDisableVehicle(ScriptInstanceStruct* in) {
    if (OrgPlayerStruct* v = VehicleOf(in, PopStackInt(), "LUMDisableVehicle")) DisableVehicle(v);
}

// All nine arguments are popped before the type is checked, so a refused type leaves nothing
// behind on the stack.
void LUMNewVehicle(ScriptInstanceStruct*) {
    VertexStruct dir{};
    dir.RZ = PopFloat();
    dir.RY = PopFloat();
    dir.RX = PopFloat();
    // Declarators in one declaration are evaluated from left to right, so z really is popped
    // first. Packing these pops into the arguments of a single call would lose that order.
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    int type = PopStackInt();
    int instanceResult = PopResultVariable();
    int vehicleResult = PopResultVariable();
    if (type < 0 || type >= NUMBER_OF_PLAYER_TYPES) {
        std::printf("LUMNewVehicle(): type %d is no actor type, call ignored\n", type);
        return;
    }
    OrgPlayerStruct* v = NewVehicle(type, x, y, z, nullptr);
    // Both results keep their old values when no vehicle with a body came back.
    if (!v || v->nProjects < 1) return;
    OrgProjectStruct* body = Pro[v->pProjects[0]];
    AlignProject(body, &dir);
    // The vehicle number is an index into pNotUsedPlayers. This relies on the new vehicle being
    // the last entry of that table, so the result must be taken before another one is added.
    SetScriptResult(vehicleResult, static_cast<float>(nNotUsedPlayers - 1));
    // A body without a script reports -1 as its instance number.
    SetScriptResult(instanceResult,
                    body->pScriptInstance ? static_cast<float>(FindScriptInstanceNr(body->pScriptInstance)) : -1.0f);
}

// The result is the DataIndex of the project carrying the player's body, not a vehicle number, and
// -1 when nothing carries it.
void LUMPlayerHasVehicle(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgPlayerStruct* p = PlayerOf(in, PopStackInt(), "LUMPlayerHasVehicle");
    if (!p) return;
    const OrgProjectStruct* body = Pro[p->pProjects[0]];
    SetScriptResult(result, body->Mother ? static_cast<float>(body->Mother->DataIndex) : -1.0f);
}

void LUMProIsVehicle(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMProIsVehicle");
    if (!p) return;
    // The flag is read from the linked actor, so a part that points to a vehicle's actor counts as
    // much as the body.
    SetScriptResult(result, p->Player && (p->Player->Flags & PLAYER_VEHICLE) ? 1.0f : 0.0f);
}

void LUMSetPartOfPower(ScriptInstanceStruct* in) {
    float value = PopFloat();
    OrgProjectStruct* p = PopProject(in, "LUMSetPartOfPower");
    if (!p) return;
    p->PartOfPower = value;
    // The actor keeps a wanted value of its own, which is set along with the project's so that the
    // two agree. LUMGetPartOfPower reads the project's.
    if (p->Player) p->Player->WantedPartOfPower = value;
}

void LUMGetPartOfPower(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    OrgProjectStruct* p = PopProject(in, "LUMGetPartOfPower");
    if (!p) return;
    SetScriptResult(result, p->PartOfPower);
}

void LUMSetVehicleStat(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int selector = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetVehicleStat");
    // A project without an actor is dropped quietly here. One whose actor is no created vehicle
    // with this body reports an error below.
    if (!p || !p->Player) return;
    OrgPlayerStruct* v = CreatedActorWithBody(p, true);
    if (!v) {
        // The name may be missing, and a NULL must not reach the %s of the error text.
        const char* name = GetStringIndex(p->DataIndex);
        Error("Can't find vehicle %s", name ? name : "");
        return;
    }
    switch (selector) {
        case 1: v->Bullets = Sum16(v->Bullets, value); break;
        case 2:
            v->Armor = Sum16(v->Armor, value);
            // Repair stops at full armour: 80 plus 50 with an OrgArmor of 100 gives 130 and is cut
            // to 100.
            if (v->Armor > v->OrgArmor) v->Armor = v->OrgArmor;
            break;
        case 3: v->ArmorAbsorbs = value; break;
        case 4: v->Gas = Sum16(v->Gas, value); break;
        case 5: v->Shells = Sum16(v->Shells, value); break;
        case 6:
            v->Fuel += value;
            // Fuel is a fraction with 1 as full, so 0.75 plus 0.5 ends at 1.
            if (v->Fuel > 1.0f) v->Fuel = 1.0f;
            break;
        // Sets the full value together with the current one, so selector 2 of LUMReadVehicleStat
        // then gives 1 for any positive amount.
        case 7: v->OrgArmor = v->Armor = ClampScriptInt16(value); break;
        default: break;
    }
}

// Armour is read as a share of the full value, so 50 of 200 gives 0.25, whereas LUMSetVehicleStat
// takes points. The test on OrgArmor avoids a division by zero. Selectors other than 2 and 6 leave
// the result as it was.
void LUMReadVehicleStat(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    int selector = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMReadVehicleStat");
    if (!p) return;
    const OrgPlayerStruct* v = CreatedActorWithBody(p, true);
    if (!v) {
        // A valid project that is no vehicle's body gives 0, while a refused project leaves the
        // result untouched.
        SetScriptResult(result, 0.0f);
        return;
    }
    if (selector == 2)
        SetScriptResult(result, v->OrgArmor > 0 ? float(v->Armor) / float(v->OrgArmor) : 0.0f);
    else if (selector == 6)
        SetScriptResult(result, v->Fuel);
}

// ---- the AI ----

void LUMSpawnAI(ScriptInstanceStruct*) { SpawnAI(PopStackString()); }

void LUMAddNewAI(ScriptInstanceStruct*) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    AddNewAI(PopStackString(), x, y, z);
}

// The deletion is queued, not done on the spot, because the running script belongs to the very
// project that is to go. The event carries the index rather than a pointer.
void LUMDeleteAI(ScriptInstanceStruct* in) {
    if (OrgProjectStruct* me = Caller(in)) AddFuncEvent(gPacketCounter, DeleteAI, me->ProInx);
}

// Either the name or the project tells which AI is meant: ByName supplies the caller's project
// just when no name was given. The three setters below work the same way.
void LUMAIToVehicle(ScriptInstanceStruct* in) {
    const char* name = PopStackString();
    AIToVehicle(name, ByName(in, name));
}

void LUMSetAIVars(ScriptInstanceStruct* in) {
    float value = PopFloat();
    int code = PopStackInt();
    const char* name = PopStackString();
    SetAIVars(name, ByName(in, name), code, value);
}

void LUMSetAIMoveTo(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    const char* name = PopStackString();
    SetAIMoveTo(name, ByName(in, name), x, y, z);
}

void LUMSetAITargetTo(ScriptInstanceStruct* in) {
    float z = PopFloat(), y = PopFloat(), x = PopFloat();
    const char* name = PopStackString();
    SetAITargetTo(name, ByName(in, name), x, y, z);
}

// Always acts on the caller's own project, as no name or index is taken.
void LUMPatrolMode(ScriptInstanceStruct* in) {
    float radius = PopFloat();
    int mode = PopStackInt();
    SetAIWalkRoute(Caller(in), mode, radius);
}

void LUMAttack(ScriptInstanceStruct* in) {
    int nr = PopStackInt();
    // A refused number, -1 included, must not get through, because SetAttackPlayer is handed the
    // number itself.
    if (CheckedPlayerNr(nr, "LUMAttack") < 0) return;
    SetAttackPlayer(nr, Caller(in));
}

// Has no effect beyond taking its argument off the stack, which keeps the stack in step for the
// script.
void LUMBunkerAttack(ScriptInstanceStruct*) { PopFloat(); }

// ---- items ----

namespace {

// The player number of an item built-in: -1 the player owning the caller's project.
int ItemPlayer(ScriptInstanceStruct* in, int nr, const char* builtin) {
    // GetPlayerNr climbs the Mother links, so a script on a part of a vehicle resolves to the
    // player riding in it.
    if (nr == -1) {
        OrgProjectStruct* me = Caller(in);
        int owner = me ? GetPlayerNr(me->ProInx) : -1;
        if (owner < 0) std::printf("%s(): the caller belongs to no player, call ignored\n", builtin);
        return owner;
    }
    return CheckedPlayerNr(nr, builtin);
}

// The player number of the has-item built-ins: -1 the player whose actor is the
// caller's actor; -1 (quietly) when there is none.
int HasItemPlayer(ScriptInstanceStruct* in, int nr, const char* builtin) {
    // Compares the actor itself and does not climb to a rider, so this can give -1 where
    // ItemPlayer finds a player.
    if (nr == -1) return HumanNumber(CallerActor(in));
    return CheckedPlayerNr(nr, builtin);
}

// One row maps the first three letters of a project name's extension to the item that LUMDropItem
// drops for it.
struct ExtensionItem {
    const char* prefix;
    const char* item;
};
// Prefixes must be three characters long, since LUMDropItem compares exactly three, and the first
// matching row wins.
constexpr ExtensionItem kExtensionItems[] = {
    {"gra", "grenade"}, {"bua", "amopack"}, {"bap", "hpacksml"}, {"mep", "hpacklg"},
    {"gaa", "tube"},    {"bpv", "jacket1"}, {"vod", "bottle"},
};

}  // namespace

void LUMAddItem(ScriptInstanceStruct* in) {
    int item = PopStackInt();
    int nr = PopStackInt();
    // An item of -1 stands for the caller's own project, so a script can hand over the thing it
    // runs on.
    OrgProjectStruct* p = ResolveProject(in, item, "LUMAddItem");
    if (!p) return;
    int player = ItemPlayer(in, nr, "LUMAddItem");
    if (player < 0) return;
    AddItem(player, p->ProInx);
}

// The item number goes to RemoveItem as it was popped, and what RemoveItem returns becomes the
// result.
void LUMRemoveItem(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    int item = PopStackInt();
    int player = ItemPlayer(in, PopStackInt(), "LUMRemoveItem");
    if (player < 0) return;
    SetScriptResult(result, static_cast<float>(RemoveItem(player, item)));
}

void LUMPlayerHasItem(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    const char* name = PopStackString();
    int nr = PopStackInt();
    // Written before the player is checked, so a bad or absent player reads as 0 instead of
    // leaving an old value in the variable.
    SetScriptResult(result, 0.0f);
    int player = HasItemPlayer(in, nr, "LUMPlayerHasItem");
    if (player < 0) return;
    SetScriptResult(result, PlayerHasItem(player, name) ? 1.0f : 0.0f);
}

// Hands back the value of PlayerHasItem itself, where LUMPlayerHasItem reduces it to 0 or 1.
void LUMPlayerItem(ScriptInstanceStruct* in) {
    int result = PopResultVariable();
    const char* name = PopStackString();
    int nr = PopStackInt();
    SetScriptResult(result, 0.0f);
    int player = HasItemPlayer(in, nr, "LUMPlayerItem");
    if (player < 0) return;
    SetScriptResult(result, static_cast<float>(PlayerHasItem(player, name)));
}

// Chooses the item from the extension of the caller's project name: one that starts with "gra"
// drops a "grenade". An extension that fits no row drops nothing.
void LUMDropItem(ScriptInstanceStruct* in) {
    OrgProjectStruct* me = Caller(in);
    if (!me) return;
    const char* ext = FindProjectNameExtension(me->ProInx);
    // The comparison below covers three characters, so a shorter extension cannot match.
    if (!ext || std::strlen(ext) < 3) return;
    for (const ExtensionItem& row : kExtensionItems) {
        if (NameCompare(ext, row.prefix, 3) == 0) {
            DropNamedItem(row.item, me);
            return;
        }
    }
}

void LUMDropNamedItem(ScriptInstanceStruct* in) {
    const char* name = PopStackString();
    OrgProjectStruct* me = Caller(in);
    if (!me) {
        Error("Project NULL in LUMDropNamedItem");
        return;
    }
    DropNamedItem(name, me);
}

// One draw in ten drops nothing. With even draws, "hpacksml" and "hpacklg" each come up 27 times
// in 100 (0.9 x 0.6 / 2), "grenade" and "amopack" 18 times each (0.9 x 0.4 / 2).
void LUMRandomItem(ScriptInstanceStruct* in) {
    OrgProjectStruct* me = Caller(in);
    if (!me) return;
    // Draws from the shared generator in this order, the same on every machine.
    if (FetchRandom() % 10 == 9) return;
    // From here two more draws are made whichever item is chosen, so a drop uses three draws and
    // an empty result one. Adding or removing a draw would shift all later numbers of the shared
    // generator.
    const char* item;
    if (FetchRandom() % 10 < 6)
        item = (FetchRandom() & 1) ? "hpacksml" : "hpacklg";
    else
        item = (FetchRandom() & 1) ? "grenade" : "amopack";
    DropNamedItem(item, me);
}

void LUMSetItemTextureNr(ScriptInstanceStruct* in) {
    int number = PopStackInt();
    OrgProjectStruct* p = PopProject(in, "LUMSetItemTextureNr");
    if (!p) return;
    // The texture is set by DataIndex and not by project index.
    SetItemTextureNr(p->DataIndex, number);
}

// Just takes its argument off the stack.
void LUMRebirthItem(ScriptInstanceStruct*) { PopFloat(); }
