// The pipe link to the lobby process.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct OrgPlayerStruct;

// The tick counter: one step per simulation tick, 36.4 ticks per second.
extern int gPacketCounter;

// Collision responses counted in the current tick; zeroed before each collision pass
// and compared between the machines of a match.
extern int DorvCounter;

// The human players, by player number (nPlayers entries), and this machine's number.
extern OrgPlayerStruct** pPlayers;
extern int nPlayers;
extern int localPlayer;

// 1 switches the multiplayer rules on (respawns, rebirths, scores); set by the
// level's scripts.
extern int RespawnPlayersOn;

// A 5-byte header (byte 0 unused, destination player, kind, 16-bit size) and the payload.
void DP_SendMessage(int toPlayer, int Type, const uint8_t* mess, int Size);

// Kind 69: the game's process handle, once, right after the lobby was started.
void SendToLobbyProcessHandle(uint32_t handle);

constexpr int DP_PROCESSHANDLE = 69;

// Called for a freed world item that has no player: under multiplayer rules with
// item rebirth on, the item is queued to come back.
void RebirthItem(OrgProjectStruct* project);
