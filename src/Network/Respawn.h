// Start and respawn points of the players under the multiplayer rules and in
// single play.
#pragma once

struct VertexStruct;

// Writes a start point into v's R triple: team A's points for an odd colour, team
// B's for an even one (in a free-for-all match the tick's parity picks the side),
// entry gPacketCounter modulo the side's count; (0, 0, 0) for a side without points.
void SetPlayerRespawnPosition(int Color, VertexStruct* v);
