/*
 * Copies actors and their parts between the live structures and flat records, in both directions.
 * An actor is found by number through AddressedPlayer, and a part by its place in the actor's
 * pProjects list, whose entries are indices into Pro. The Update functions clear a record, write
 * the address into it and then fill it from the world. On the way back the actor must already be
 * built, since the setters only overwrite fields of existing actors and projects.
 */
#include "Network/Join.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "3dcode/3Dext.h"
#include "Network/MultiPlayer.h"
#include "Network/Players.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/shell/Fatal.h"
#include "system/System.h"

namespace {

// A vertex carries two triples, R and P; these four helpers move one of them and leave the other
// alone.
void FromR(float out[3], const VertexStruct& v) {
    out[0] = v.RX;
    out[1] = v.RY;
    out[2] = v.RZ;
}

void FromP(float out[3], const VertexStruct& v) {
    out[0] = v.PX;
    out[1] = v.PY;
    out[2] = v.PZ;
}

void ToR(VertexStruct& v, const float in[3]) {
    v.RX = in[0];
    v.RY = in[1];
    v.RZ = in[2];
}

void ToP(VertexStruct& v, const float in[3]) {
    v.PX = in[0];
    v.PY = in[1];
    v.PZ = in[2];
}

}  // namespace

// With 2 players, index 1 gives pPlayers[1] and index 5 gives null; 18 gives pNotUsedPlayers[2] if
// there are at least 3 of those. A negative index stays negative after the subtraction and also
// ends as null.
OrgPlayerStruct* AddressedPlayer(int index) {
    if (index >= 0 && index < VEHICLE_NUMBER_BASE) return index < nPlayers ? pPlayers[index] : nullptr;
    int j = index - VEHICLE_NUMBER_BASE;
    return j >= 0 && j < nNotUsedPlayers ? pNotUsedPlayers[j] : nullptr;
}

// Leaves Player, gPacketCounter and MotherCounter to the caller. The four body values are written
// only when the actor has a part, so a caller that wants zeros otherwise must clear the record
// first.
void PlayerToMessage(const OrgPlayerStruct* p, NewPlayerMessageStruct* msg) {
    msg->CraftType = p->Type;
    msg->Flags = p->Flags;
    msg->Pitch = p->Pitch;
    msg->Roll = p->Roll;
    msg->Yaw = p->Yaw;
    msg->Speed = p->Speed;
    msg->ShipStatus = p->ShipStatus;
    msg->Health = p->Health;
    msg->Armor = p->Armor;
    msg->ArmorAbsorbs = p->ArmorAbsorbs;
    msg->Bullets = p->Bullets;
    msg->Shells = p->Shells;
    msg->Gas = p->Gas;
    msg->Fuel = p->Fuel;
    msg->WantedPartOfPower = p->WantedPartOfPower;
    msg->Score = p->Score;
    msg->Color = p->Color;
    FromR(msg->RespawnPosition, p->RespawnPosition);
    msg->Team = p->Team;
    msg->SndDmyFlag = p->SndDmyFlag;
    if (p->nProjects > 0) {
        // Part 0 is the body; the power, turning and gear values live there and not in the actor.
        const OrgProjectStruct* body = Pro[p->pProjects[0]];
        msg->PartOfPower = body->PartOfPower;
        msg->PartOfTurning = body->PartOfTurning;
        msg->MaximumTurning = body->MaximumTurning;
        msg->ActiveGear = body->ActiveGear;
    }
}

void UpdateNewPlayerMessage(NewPlayerMessageStruct* msg, int index) {
    // Clearing first gives defined values to the body fields of an actor without parts.
    std::memset(msg, 0, sizeof *msg);
    msg->Player = static_cast<uint8_t>(index);
    msg->gPacketCounter = gPacketCounter;
    const OrgPlayerStruct* p = AddressedPlayer(index);
    if (!p) {
        Error("UpdateNewPlayerMessage() no player %d", index);
        return;
    }
    PlayerToMessage(p, msg);
    // Stays NO_COUNTER unless the body hangs on a mother project that itself belongs to an actor.
    msg->MotherCounter = NO_COUNTER;
    if (p->nProjects > 0) {
        const OrgProjectStruct* mother = Pro[p->pProjects[0]]->Mother;
        if (mother && mother->Player) msg->MotherCounter = static_cast<uint16_t>(mother->Player->Counter);
    }
}

// CraftType, RespawnPosition and the tick are not copied back, so the actor has to be built with
// the right type beforehand.
void SetPlayerInfo(OrgPlayerStruct* p, const NewPlayerMessageStruct* msg) {
    // Parking comes before the copies, so that the record's values win over anything it changes in
    // the fields below.
    if (msg->Flags & PLAYER_PARKED) DisableVehicle(p);
    p->Flags = msg->Flags;
    p->Pitch = msg->Pitch;
    p->Roll = msg->Roll;
    p->Yaw = msg->Yaw;
    p->Speed = msg->Speed;
    p->ShipStatus = msg->ShipStatus;
    p->Health = msg->Health;
    p->Armor = msg->Armor;
    p->ArmorAbsorbs = msg->ArmorAbsorbs;
    p->Bullets = msg->Bullets;
    p->Shells = msg->Shells;
    p->Gas = msg->Gas;
    p->Fuel = msg->Fuel;
    p->WantedPartOfPower = msg->WantedPartOfPower;
    p->Score = msg->Score;
    p->Color = msg->Color;
    p->Team = msg->Team;
    p->SndDmyFlag = msg->SndDmyFlag;
    if (p->nProjects > 0) {
        OrgProjectStruct* body = Pro[p->pProjects[0]];
        body->PartOfPower = msg->PartOfPower;
        body->PartOfTurning = msg->PartOfTurning;
        body->MaximumTurning = msg->MaximumTurning;
        body->ActiveGear = msg->ActiveGear;
    }
    // Only the number is kept here; no binding to the mother is made.
    p->MotherCounter = msg->MotherCounter;
}

// In Speed and Acceleration the P triple is the angular part and the R triple the linear one; the
// placement vectors use R alone.
void ProjectToPartInfo(PartInfoMessageStruct* msg, const OrgProjectStruct* project) {
    FromR(msg->Position, project->Position);
    FromR(msg->Dof, project->Dof);
    FromR(msg->Up, project->Up);
    FromR(msg->Right, project->Right);
    FromP(msg->SpeedAngular, project->Speed);
    FromR(msg->SpeedLinear, project->Speed);
    FromP(msg->AccelerationAngular, project->Acceleration);
    FromR(msg->AccelerationLinear, project->Acceleration);
}

void PartInfoToProject(const PartInfoMessageStruct* msg, OrgProjectStruct* project) {
    ToR(project->Position, msg->Position);
    ToR(project->Dof, msg->Dof);
    ToR(project->Up, msg->Up);
    ToR(project->Right, msg->Right);
    ToP(project->Speed, msg->SpeedAngular);
    ToR(project->Speed, msg->SpeedLinear);
    ToP(project->Acceleration, msg->AccelerationAngular);
    ToR(project->Acceleration, msg->AccelerationLinear);
}

// For a part that does not exist the record keeps its address and zeros for the motion.
void UpdatePartInfoMessage(PartInfoMessageStruct* msg, int index, int part) {
    std::memset(msg, 0, sizeof *msg);
    msg->Player = static_cast<uint8_t>(index);
    msg->PlayerProjIndex = static_cast<uint8_t>(part);
    const OrgPlayerStruct* p = AddressedPlayer(index);
    if (!p || part < 0 || part >= p->nProjects) {
        Error("UpdatePartInfoMessage() no part %d of player %d", part, index);
        return;
    }
    ProjectToPartInfo(msg, Pro[p->pProjects[part]]);
}

namespace {

// Into the part the record names; false when there is no such part.
bool WritePartInfo(const PartInfoMessageStruct* msg) {
    const OrgPlayerStruct* p = AddressedPlayer(msg->Player);
    // PlayerProjIndex is unsigned, so only the upper bound needs a test.
    if (!p || msg->PlayerProjIndex >= p->nProjects) {
        Error("SetPartInfo() no part %d of player %d", msg->PlayerProjIndex, msg->Player);
        return false;
    }
    PartInfoToProject(msg, Pro[p->pProjects[msg->PlayerProjIndex]]);
    return true;
}

}  // namespace

void SetPartInfo(const PartInfoMessageStruct* msg) {
    std::printf("-----Got SetPartInfo() at time %f\n", GetExactTime());
    if (WritePartInfo(msg)) std::printf("-----SetPartInfo() finished at time %f\n", GetExactTime());
}

// With a negative index the address bytes stay zero from calloc, so each record would name part 0
// of player 0. Such an array must not go to SetAllPartInfo; its entries fit PartInfoToProject,
// paired by position.
PartInfoMessageStruct* ReadAllPartInfo(const OrgPlayerStruct* p, int index) {
    // At least one record is allocated, so an actor without parts still gets an array and null
    // means out of memory.
    size_t n = p->nProjects > 0 ? static_cast<size_t>(p->nProjects) : 1;
    auto* info = static_cast<PartInfoMessageStruct*>(std::calloc(n, sizeof(PartInfoMessageStruct)));
    if (!info) {
        Error("out of mem 223");
        return nullptr;
    }
    for (int k = 0; k < p->nProjects; ++k) {
        if (index >= 0) {
            UpdatePartInfoMessage(&info[k], index, k);
        } else {
            ProjectToPartInfo(&info[k], Pro[p->pProjects[k]]);
        }
    }
    return info;
}

// Inside a tick (the world reset): no wall-clock lines.
void SetAllPartInfo(const OrgPlayerStruct* p, const PartInfoMessageStruct* info, int count) {
    // p only limits the count; the target of each record is its own address. The first record that
    // names no part ends the loop, and the earlier ones stay written.
    for (int k = 0; k < count && k < p->nProjects; ++k)
        if (!WritePartInfo(&info[k])) return;
}
