// The lockstep tick loop: one tick (UpdateAll) per input frame from the lobby,
// paced by the lobby's tick messages (UpdateWorld), so that every machine of a
// match runs the same ticks on the same frames. The world reset that a join, a
// new player or a restart asks for rebuilds every actor from its own state at
// the same tick everywhere.
#pragma once

#include <cstdint>

#include "game/Network/MultiPlayer.h"

struct OrgPlayerStruct;

using UpdateWorldFunctionType = void (*)();

// The level's per-tick callback (vehicle entry and exit, sunk vehicles, the AI).
extern UpdateWorldFunctionType UpdateWorldFunction;
// 1: the next UpdateWorld runs every queued frame at once.
extern int Initialize;
// 1: the next tick with more than one player rebuilds the world.
extern int ResetAllProjects;
// 1 while collisions are detected and from the tick's advance to its end: world
// items freed then count as taken.
extern int RebirthItemValid;
// Advanced once per tick, after the collisions.
extern int Frame;

// Ticks are 1/36.4 s; the player character's pitch and roll frame values are
// clamped to this.
constexpr float TICKS_PER_SECOND = 36.4f;
constexpr float RED_TILT_LIMIT = 0.3f;

// The host's record of every tick, for the slaves' reports.
constexpr int HISTORY_TICKS = 512;
constexpr int HISTORY_VEHICLES = 100;
struct PacketHistoryStruct {
    float Positions[MAX_FRAME_PLAYERS][3];
    int nPlayersAtPacket;
    int RandValueAtPacket;
    uint32_t CheckEnumAtPacket;
    int DorvCounterAtPacket;
    int nEnumeratedAtPacket;
    float NotPositions[HISTORY_VEHICLES][3];
    float DofSumsX[HISTORY_VEHICLES];
    int nNotPlayersAtPacket;
};
extern PacketHistoryStruct PacketHistory[HISTORY_TICKS];

// One tick; 1 when frames remain in the ring afterwards. Nothing when it is empty.
int UpdateAll();
// Once per rendered frame: ticks as the lobby's tick messages say.
void UpdateWorld(UpdateWorldFunctionType function);
// Reads the pipe, then the number of queued frames.
int CountPackets();
void ResetUpdateWorld();
// Runs every queued frame (before every change of the player set).
void EatAllPackets();
// Escape and F1 together end the game, naming where it waited.
void DebugCheckBreak(int where);

// One player's controls into its input record (also the AI's way of steering).
void SetParameters(OrgPlayerStruct* pPlayer, float Pitch, float Roll, float Yaw, float Speed, uint8_t ShipStatus);
// Moves the value toward the wanted one by twice the reaction speed, never past it.
void SetParameter(float* value, float wanted, float reactionSpeed);
// Clears the fire bit while the fire delay since the last accepted shot runs.
void AdjustFireStart(OrgPlayerStruct* pPlayer);
// The frame values of one player.
void DecodeAction(const ActionStruct& action, float* pitch, float* roll, float* yaw, float* speed);

// After a failed mission is retried in place: the players again.
void RestartSinglePlayer();
// No replay is ever recorded or played by the game itself.
int ReplayFinished();
void CloseReplayfile();

// The project-list checksum of the desynchronisation checks, and its walk in the log.
uint32_t CheckEnumerated(int* count);
void DisplayEnumerated();
// Rebuilds every player and vehicle from its own state.
void ResetAll();

// A checksum of the whole simulated state: every in-use project's placement and
// motion (in list order, but for effects only this machine shows, the camera and
// what follows it), every actor's input record, health, armour and flags, the
// tick counter and the random generator's state and table position.
uint32_t WorldChecksum();

// Tests: the loop as the game starts it.
void ResetTickLoopForTest();
