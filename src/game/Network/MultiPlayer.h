// The pipe link to the lobby process. The lobby sends the ticks, every player's
// controls and the players themselves, and carries the messages of a match; the
// game reads its pipe between ticks (ProcessPipeMessages) and tells the lobby when
// its clock stops and runs again.
//
// A message is a 5-byte header (byte 0 the receiver's player number, byte 1 the
// sending or destination player, byte 2 the kind, bytes 3-4 the payload size,
// little-endian) and the payload, read and written field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/3dcode/3Dext.h"

struct OrgProjectStruct;
struct OrgPlayerStruct;

// The tick counter, the collision responses of the tick and the human players'
// table are the engine's (3dcode/3Dext.h): the lobby link fills them.

// 1 switches the multiplayer rules on (respawns, rebirths, scores); set by the
// level's scripts.
extern int RespawnPlayersOn;

// Message kinds.
enum : uint8_t {
    DP_INTERACTION = 20,
    DP_PACKET = 21,
    DP_WANTTOJOIN = 23,
    DP_STOPPLAYER = 24,
    DP_ENDGAME = 25,
    DP_ADDNOTUSEDPLAYERS = 26,
    DP_NEWREDPLAYER = 27,
    DP_NEWPLAYER = 28,
    DP_PARTINFO = 29,
    DP_DELETEPLAYER = 30,
    DP_PLAYERPOSITION = 31,
    DP_NOTPLAYERPOSITION = 32,
    DP_PING = 33,
    DP_QUIT = 34,
    DP_UNFREEZE = 35,
    DP_STARTPACKETS = 36,
    DP_FREEZE = 37,
    DP_GAMEINFO = 38,
    DP_DELETEWORLD = 39,
    DP_RESTART = 40,
    DP_ENUMERATED = 41,
    DP_HOSTFREEZED = 42,
    DP_HOSTUNFREEZED = 43,
    DP_RAND = 44,
    DP_PLAYERITEMMESSAGE = 45,
    DP_PLAYERSTATUS = 47,
    DP_READKEYDEFS = 48,
    DP_REBIRTH = 49,
    DP_LOBBYSTATUS = 51,
    DP_GAMEFULL = 52,
    DP_ENDOFHOSTPACKETS = 53,
    DP_PROCESSHANDLE = 69,
};

constexpr int PIPE_HEADER_SIZE = 5;
// Payload bytes kept of one incoming message; the rest of a longer one is read
// and dropped.
constexpr int PIPE_BUFFER_SIZE = 1024;
// Outgoing payloads are shorter than this.
constexpr int MAX_SEND_SIZE = 200;
// A frame or score line holds this many human players.
constexpr int MAX_FRAME_PLAYERS = 16;
// Player numbers from 16 on address the vehicle table (16 + its index).
constexpr int VEHICLE_NUMBER_BASE = 16;
// Wall-clock waits of the link, in seconds.
constexpr double PIPE_TIMEOUT_SECONDS = 20.0;
// The lobby's exit codes that say why it ended before the game did: it cannot
// replay the frame file named by LOBBY_REPLAY; a join that failed (no host
// answered, the host refused it for another version, level or kind of match,
// or the connection broke off before the join was done); a match that cannot
// be hosted (the address is not this machine's, the port is taken, another
// reason). The game tells the player in those words.
constexpr int LOBBY_EXIT_BAD_REPLAY = 3;
constexpr int LOBBY_EXIT_NO_HOST = 4;
constexpr int LOBBY_EXIT_REFUSED_VERSION = 5;
constexpr int LOBBY_EXIT_REFUSED_LEVEL = 6;
constexpr int LOBBY_EXIT_REFUSED_GAMETYPE = 7;
constexpr int LOBBY_EXIT_JOIN_BROKEN = 8;
constexpr int LOBBY_EXIT_NOT_THIS_MACHINE = 9;
constexpr int LOBBY_EXIT_PORT_TAKEN = 10;
constexpr int LOBBY_EXIT_CANNOT_HOST = 11;
// The text the game ends with when the lobby ended with that code; address is
// the match's address of the settings (four numbers), replay the frame file.
void LobbyEndText(char* text, size_t size, uint32_t code, const uint8_t address[4], const char* replay);
constexpr double PING_SECONDS = 1.0;
// A joining game that lost its host waits this long for the host's restart,
// whatever else arrives meanwhile.
constexpr double RESTART_WAIT_SECONDS = 60.0;

struct PipeMessageStruct {
    uint8_t LocalPlayer;  // the receiver's player number
    uint8_t Player;       // the sender (incoming) or the destination (outgoing)
    uint8_t MessType;
    uint16_t Size;
};

// One player's controls: pitch and roll -128..127, yaw in bits 0-3 and speed in
// bits 4-7 (signed 4-bit values), and the status bits.
struct ActionStruct {
    int8_t Pitch;
    int8_t Roll;
    uint8_t YawAndSpeed;
    uint8_t Flags;
};

// The input frame of one tick (65 bytes on the pipe).
struct InteractionStruct {
    uint8_t nPlayers;
    ActionStruct PlayersAction[MAX_FRAME_PLAYERS];
};
constexpr int INTERACTION_SIZE = 65;

// The lobby's report on the link (12 bytes); nothing shows it.
struct LobbyStatusMessageStruct {
    float PacketLoss;
    int32_t nResends;
    int32_t nReq;
};
constexpr int LOBBYSTATUS_SIZE = 12;

// A slave's report of one player's or vehicle's body position (21 bytes).
struct PlayerPositionMessageStruct {
    uint8_t Player;
    float Position[3];
    float DofSumX;
    int32_t AtCounter;
};
constexpr int PLAYERPOSITION_SIZE = 21;

// A slave's report of its project list, collision count and random stream (20 bytes).
struct EnumeratedMessageStruct {
    int32_t nEnumerated;
    int32_t RandValue;
    int32_t ImpulseCounter;
    uint32_t CheckEnum;
    int32_t AtCounter;
};
constexpr int ENUMERATED_SIZE = 20;

// The ring of received input frames: the reader stores at PermHeadUI, the tick
// takes from PermTailUI; equal means empty, so at most 511 frames wait.
constexpr int FRAME_RING_SIZE = 512;
extern InteractionStruct PermUI[FRAME_RING_SIZE];
extern int PermHeadUI;
extern int PermTailUI;
// Tick messages received and not yet turned into ticks.
extern int nLobbyPackets;

// State of the link.
extern int TimeFreezed;                // the clock is stopped
extern double LastPipeTime;            // when the last header was read; -1 counts no time-out
extern double tid;                     // the last ping; -1 before the first ping check
extern int Got_DP_ADDNOTUSEDPLAYERS;   // the vehicles have been created
extern int PlayerRunning;              // between StartPlayer and EndPlayer
extern int HostIsFreezed;
extern int HostIsUnFreezed;
extern int GotRestart;
extern LobbyStatusMessageStruct LobbyStatus;
// Per player, the tick of the last world correction sent to it.
extern int LastSendCorrect[MAX_FRAME_PLAYERS];
extern int nPlayerPositionsChecked;

// Drains the incoming pipe and handles every whole message; returns when fewer
// than a header's bytes wait, and right after the vehicles have been created.
void ProcessPipeMessages();

// Writes one message to the lobby; a payload of MAX_SEND_SIZE bytes or more is fatal.
void DP_SendMessage(int toPlayer, int Type, const uint8_t* mess, int Size);
// Kind 69: the game's process handle, once, right after the lobby was started.
void SendToLobbyProcessHandle(uint32_t handle);

void PingLobby();
void StartPackets();
// Stop and restart the clock; each tells the lobby, only on a change.
void FreezeTime();
void UnFreezeTime();
void TellLobbyReadKeyDefs();
// Opens and closes play on the link (once per process).
int StartPlayer(int Type);
void EndPlayer();
// The waits of the level start: for the vehicles, then for this machine's player.
void WaitForVehicles();
void WaitForLocalPlayer(void (*UpdateWorldFunction)());
void SetLobbyStatus(const LobbyStatusMessageStruct* status);

// The message kind's name ("DP_PACKET"), or "DP_UNKNOWN".
const char* PipeKindName(int kind);

// Field by field, little-endian.
void EncodeInteraction(const InteractionStruct& frame, uint8_t out[INTERACTION_SIZE]);
void DecodeInteraction(const uint8_t in[INTERACTION_SIZE], InteractionStruct* frame);
void EncodePlayerPosition(const PlayerPositionMessageStruct& msg, uint8_t out[PLAYERPOSITION_SIZE]);
void EncodeEnumerated(const EnumeratedMessageStruct& msg, uint8_t out[ENUMERATED_SIZE]);

// Tests: the link as the game starts it (no player known, clock running, no
// frames, no pings yet).
void ResetLobbyLinkForTest();
