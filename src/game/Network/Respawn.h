// The multiplayer rules, on while a level's scripts set RespawnPlayersOn: dead
// players come back at a start point of their team, destroyed or abandoned
// vehicles are built again at their start marker, items taken from the world
// reappear where they lay, and kills and deaths are counted per player and per
// team. Everything here runs inside the tick and draws no random numbers.
// Single play uses only the start points and player 0's score line.
#pragma once

#include <cstdint>

struct VertexStruct;
struct OrgPlayerStruct;
struct OrgProjectStruct;

// Rebirths come this many ticks (45 s) after the loss.
constexpr int REBIRTH_DELAY_TICKS = 1638;
// The Type of a pending world-item rebirth.
constexpr uint8_t REBIRTH_ITEM = 127;
constexpr int MAX_WORLD_ITEMS = 512;
constexpr int REBIRTH_BLOCK = 128;

// One score line: up to 3 characters of the name and a zero, kills and deaths.
struct PlayerStatusStruct {
    char Name[4];
    uint16_t nKills;
    uint16_t nDeaths;
};
extern PlayerStatusStruct PlayerStatus[16];

// Team 1 is the odd colours, team 2 the even ones.
extern uint16_t nKilledTeam1, nDeathTeam1, nKilledTeam2, nDeathTeam2, nFlagsTeam1, nFlagsTeam2;

// An item as the world file placed it; its index is its identity in rebirths.
struct WorldItemStruct {
    uint16_t DataIndex;
    float Position[3];
    float Dof[3], Up[3], Right[3];
};
extern WorldItemStruct* WorldItems;
extern int nWorldItems;

// A pending rebirth: a vehicle type at the start marker of that order number,
// or (Type REBIRTH_ITEM) the world item of that index, due at AtPacket.
struct RebirthStruct {
    uint8_t Type;
    uint16_t Order;
    int32_t AtPacket;
    RebirthStruct* Next;
};
// The pending rebirths in the order they were queued.
extern RebirthStruct* RebirthVehicles;

// Re-entry guard of RespawnPlayers.
extern int RespawnActive;

// Writes a start point into v's R triple: team A's points for an odd colour, team
// B's for an even one (in a free-for-all match the tick's parity picks the side),
// entry gPacketCounter modulo the side's count; (0, 0, 0) for a side without points.
void SetPlayerRespawnPosition(int Color, VertexStruct* v);

// Once per tick: idle vehicles, dead or displaced players, then the due rebirths.
void RespawnPlayers();
// The death handler of every vehicle: its rebirth at its start marker.
void RebirthVehicle(OrgPlayerStruct* vehicle);
// Queues a rebirth unless the same one is pending.
void AddRebirth(int Order, int Type, int AtPacket);
void CheckRebirths();
// Number of pending rebirths.
int CountRebirths();

// The world loader's report of each world item it places.
void AddWorldItem(OrgProjectStruct* project);
void ResetWorldItems();
// A world item freed or picked up while items count as taken: its rebirth.
void RebirthItem(OrgProjectStruct* project);
// Every world item is in the world or pending; otherwise the worlds have parted.
void CheckWorldItems();
// Builds every world item lying in the world again, as the world file placed it.
void RecreateAllItems();

// Adds to a human player's score line (and its team's counters); a name replaces
// the line's.
void ChangePlayerStatus(OrgPlayerStruct* p, const char* name, int kills, int deaths);
// Sets a human player's score line.
void SetPlayerStatus(OrgPlayerStruct* p, const char* name, uint16_t kills, uint16_t deaths);
// The score line moves down with the players above a deleted one.
void RemovePlayerStatus(int index);

// The six team counters (12 bytes) and the score lines (34 bytes, at most 4
// lines) as the host sends them.
struct GameInfoMessageStruct {
    uint16_t nKilledTeam1, nDeathTeam1, nKilledTeam2, nDeathTeam2, nFlagsTeam1, nFlagsTeam2;
};
constexpr int GAMEINFO_SIZE = 12;
struct PlayerStatusMessageStruct {
    uint8_t Start;
    uint8_t cnt;
    PlayerStatusStruct Status[4];
};
constexpr int PLAYERSTATUS_SIZE = 34;

void DecodeGameInfo(const uint8_t in[GAMEINFO_SIZE], GameInfoMessageStruct* msg);
void DecodePlayerStatus(const uint8_t in[PLAYERSTATUS_SIZE], PlayerStatusMessageStruct* msg);
void GameInfoMessage(const GameInfoMessageStruct* msg);
void SendGameInfoMessage(int toPlayer);
// Copies the lines from Start; a count outside 1..4, lines beyond player 15 or a
// name without its zero are fatal.
void GotPlayerStatus(const PlayerStatusMessageStruct* msg);
// The newest player gets every line, any other player only the newest one's.
void SendPlayerStatus(int toPlayer);

// Tests: no world items, rebirths, scores or counters.
void ResetRulesForTest();
