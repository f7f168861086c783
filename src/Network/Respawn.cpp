/*
 * Holds the score counters and picks start points from the tick counter, without a random number,
 * so the same tick, colour and tables give the same point.
 */
#include "Network/Respawn.h"

#include "3dcode/3Dext.h"
#include "Misc/World.h"
#include "Network/MultiPlayer.h"
#include "Tessary/Kv_tsy.h"

PlayerStatusStruct PlayerStatus[16];
uint16_t nKilledTeam1 = 0, nDeathTeam1 = 0, nKilledTeam2 = 0, nDeathTeam2 = 0, nFlagsTeam1 = 0, nFlagsTeam2 = 0;

void SetPlayerRespawnPosition(int Color, VertexStruct* v) {
    bool freeForAll = RespawnPlayersOn && PlayInfo()->MultiplayType == 0;
    unsigned tick = static_cast<unsigned>(gPacketCounter);
    bool teamA = freeForAll ? (tick & 1u) != 0 : (Color & 1) != 0;
    const ShortVertexStruct* points = teamA ? TeamAPositions : TeamBPositions;
    unsigned n = teamA ? nTeamAPositions : nTeamBPositions;
    ShortVertexStruct at = {0.0f, 0.0f, 0.0f};
    // At tick 7 with 3 points this takes entry 1.
    if (n > 0) at = points[tick % n];
    v->RX = at.X;
    v->RY = at.Y;
    v->RZ = at.Z;
}
