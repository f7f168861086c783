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

// ---- The join, the lost connection and the checks ----

struct PlayerPositionMessageStruct;
struct EnumeratedMessageStruct;

// Items given to a player (2 + 2 x nItems bytes, at most 32 items).
constexpr int MAX_ITEMS_PER_MESSAGE = 32;
struct ItemsMessageStruct {
    uint8_t PlayerNr;
    uint8_t nItems;
    uint16_t Items[MAX_ITEMS_PER_MESSAGE];  // object-library data indices
};

// Pending rebirths, twenty to a message (81 bytes); each entry packs Order in
// bits 0-10, Type in 11-17 and the ticks until it is due in 18-31.
constexpr int REBIRTHS_PER_MESSAGE = 20;
struct RebirthMessageStruct {
    uint8_t cnt;
    uint32_t Rebirths[REBIRTHS_PER_MESSAGE];
};
uint32_t PackRebirth(int Order, int Type, int DeltaAtPacket);
void UnpackRebirth(uint32_t packed, int* Order, int* Type, int* DeltaAtPacket);

// Field by field, little-endian. The decoders of variable records check their
// counts against the size; false (and nothing written) when they disagree.
void EncodeNewPlayer(const NewPlayerMessageStruct& msg, uint8_t out[NEWPLAYER_SIZE]);
void DecodeNewPlayer(const uint8_t in[NEWPLAYER_SIZE], NewPlayerMessageStruct* msg);
void EncodePartInfo(const PartInfoMessageStruct& msg, uint8_t out[PARTINFO_SIZE]);
void DecodePartInfo(const uint8_t in[PARTINFO_SIZE], PartInfoMessageStruct* msg);
int EncodeItems(const ItemsMessageStruct& msg, uint8_t out[MAX_ITEMS_SIZE]);
bool DecodeItems(const uint8_t* in, int size, ItemsMessageStruct* msg);
void EncodeRebirth(const RebirthMessageStruct& msg, uint8_t out[REBIRTH_SIZE]);
void DecodeRebirth(const uint8_t in[REBIRTH_SIZE], RebirthMessageStruct* msg);
void DecodePlayerPosition(const uint8_t* in, PlayerPositionMessageStruct* msg);
void DecodeEnumerated(const uint8_t* in, EnumeratedMessageStruct* msg);

// Kind 28 on a joining game: builds the addressed actor from the record.
void NewPlayerMessage(const NewPlayerMessageStruct* msg);
// Kind 45: new projects of the listed objects become the player's items.
void ItemMessage(const ItemsMessageStruct* msg);
// The items every human carries, to the newcomer.
void SendAllItems(int toPlayer);
// The pending rebirths, to the newcomer, and their arrival there.
void SendRebirths(int toPlayer);
void RebirthMessage(const RebirthMessageStruct* msg);
// Kind 23 on the host: admits the game whose player number is NewPlayer; the
// name is read from at most the payload's 4 bytes and cut to 3 characters.
void WantToJoin(int NewPlayer, const uint8_t* name);
// Kind 39 on a slave: every actor goes, and the host's world is awaited.
void GotDeleteWorld();
// Fatal once the wait of GotDeleteWorld has lasted RESTART_WAIT_SECONDS; the
// pipe reader asks at every message.
void CheckRestartWait(double now);
// Once this game's own player exists, the tables of a joining game may hold
// no empty entry.
void CheckPlayerTablesWhole(const char* where);

// The host's checks of a slave's reports (sender: header byte 1).
void CheckPlayerPosition(int sender, const PlayerPositionMessageStruct* msg);
void CheckNotPlayerPosition(int sender, const PlayerPositionMessageStruct* msg);
void CheckEnumeratedReport(int sender, const EnumeratedMessageStruct* msg);
// A slave's world has parted from the host's: the match ends.
void SendCorrectWorld(int player);

// Tests: the guards of the correction and the lost connection down again.
void ResetJoinForTest();
