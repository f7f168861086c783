// Start and respawn points of the players under the multiplayer rules and in
// single play, and the score lines: kills and deaths per player and per team.
#pragma once

#include <cstdint>

struct VertexStruct;

// One score line: up to 3 characters of the name and a zero, kills and deaths.
struct PlayerStatusStruct {
    char Name[4];
    uint16_t nKills;
    uint16_t nDeaths;
};
extern PlayerStatusStruct PlayerStatus[16];

// Team 1 is the odd colours, team 2 the even ones.
extern uint16_t nKilledTeam1, nDeathTeam1, nKilledTeam2, nDeathTeam2, nFlagsTeam1, nFlagsTeam2;

// Writes a start point into v's R triple: team A's points for an odd colour, team
// B's for an even one (in a free-for-all match the tick's parity picks the side),
// entry gPacketCounter modulo the side's count; (0, 0, 0) for a side without points.
void SetPlayerRespawnPosition(int Color, VertexStruct* v);
