// Actors and their parts as message records: what a joining game receives of
// the host's world, and what the world reset and the save game keep of an actor
// while it is built again. In both records Player addresses an actor: 0-15 a
// human player, 16 and above the vehicle 16 + its index.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

// An actor's state (83 bytes on the pipe).
struct NewPlayerMessageStruct {
    uint8_t Player;
    uint8_t CraftType;
    uint16_t Flags;
    float RespawnPosition[3];
    float Pitch, Roll, Yaw, Speed;
    uint8_t ShipStatus;
    int16_t Health;
    int16_t Armor;
    float ArmorAbsorbs;
    int16_t Bullets, Shells, Gas;
    float WantedPartOfPower;
    float Fuel;
    float PartOfPower, PartOfTurning, MaximumTurning;  // of the body
    uint8_t ActiveGear;                                // of the body
    uint8_t Color;
    uint16_t Score;
    int32_t gPacketCounter;
    int32_t Team;
    uint16_t SndDmyFlag;
    uint16_t MotherCounter;
};
constexpr int NEWPLAYER_SIZE = 83;

// One part's placement and motion (98 bytes on the pipe).
struct PartInfoMessageStruct {
    uint8_t Player;
    uint8_t PlayerProjIndex;  // index into the actor's part list
    float Position[3], Dof[3], Up[3], Right[3];
    float SpeedAngular[3], SpeedLinear[3];
    float AccelerationAngular[3], AccelerationLinear[3];
};
constexpr int PARTINFO_SIZE = 98;

constexpr int WANTTOJOIN_SIZE = 4;
constexpr int MAX_ITEMS_SIZE = 66;
constexpr int REBIRTH_SIZE = 81;

// The actor of a player number; NULL when there is none.
OrgPlayerStruct* AddressedPlayer(int index);

void PlayerToMessage(const OrgPlayerStruct* p, NewPlayerMessageStruct* msg);
// The record of the addressed actor, stamped with the tick and the Counter of
// the actor whose body carries its body (0xFFFF for none).
void UpdateNewPlayerMessage(NewPlayerMessageStruct* msg, int index);
// Back into a built actor: parks it first when the record says parked.
void SetPlayerInfo(OrgPlayerStruct* p, const NewPlayerMessageStruct* msg);

void ProjectToPartInfo(PartInfoMessageStruct* msg, const OrgProjectStruct* project);
void PartInfoToProject(const PartInfoMessageStruct* msg, OrgProjectStruct* project);
void UpdatePartInfoMessage(PartInfoMessageStruct* msg, int index, int part);
// Into the part the record names.
void SetPartInfo(const PartInfoMessageStruct* msg);

// One record per part (free the array); with -1 for the number, only the motion.
PartInfoMessageStruct* ReadAllPartInfo(const OrgPlayerStruct* p, int index);
// The first count records back into the parts they name (at most p's parts).
void SetAllPartInfo(const OrgPlayerStruct* p, const PartInfoMessageStruct* info, int count);
