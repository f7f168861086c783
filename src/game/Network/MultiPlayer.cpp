#include "game/Network/MultiPlayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/Network/Join.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Network/TickLoop.h"
#include "engine/Misc/Event.h"
#include "game/Misc/World.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "system/System.h"

int RespawnPlayersOn = 0;

InteractionStruct PermUI[FRAME_RING_SIZE];
int PermHeadUI = 0;
int PermTailUI = 0;
int nLobbyPackets = 0;

int TimeFreezed = 0;
double LastPipeTime = -1.0;
double tid = -1.0;
int Got_DP_ADDNOTUSEDPLAYERS = 0;
int PlayerRunning = 0;
int HostIsFreezed = 0;
int HostIsUnFreezed = 0;
int GotRestart = 0;
LobbyStatusMessageStruct LobbyStatus = {};
int LastSendCorrect[MAX_FRAME_PLAYERS] = {};
int nPlayerPositionsChecked = 0;

namespace {

constexpr uint8_t KEY_ESCAPE = 1;
constexpr uint8_t KEY_F1 = 59;

// The fatal end of a lobby gone. A lobby that ended for a reason of its own (a
// frame file it cannot replay, a join that failed, a match it cannot host) says
// so by its exit code, and the text says it to the player. A lobby whose pipe
// has just closed may not have ended yet: it gets a moment.
void LobbyTerminated() {
    uint32_t code = STILL_ACTIVE;
    for (int i = 0; i < 20 && GetExitCodeProcess(hLobbyProcess, &code) && code == STILL_ACTIVE; ++i) Sleep(10);
    char text[256];
    LobbyEndText(text, sizeof text, code, PlayInfo()->IPNr, std::getenv("LOBBY_REPLAY"));
    Error("%s", text);
}

}  // namespace

void LobbyEndText(char* text, size_t size, uint32_t code, const uint8_t address[4], const char* replay) {
    char at[16];
    std::snprintf(at, sizeof at, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    switch (code) {
    case LOBBY_EXIT_BAD_REPLAY:
        if (replay && *replay) {
            std::snprintf(text, size, "The lobby has stopped: it cannot replay %s", replay);
            return;
        }
        break;
    case LOBBY_EXIT_NO_HOST:
        std::snprintf(text, size,
                      "Could not join the match: no host answered at %s. Check the host's address, and that its game "
                      "is hosting the match.",
                      at);
        return;
    case LOBBY_EXIT_REFUSED_VERSION:
    case LOBBY_EXIT_REFUSED_LEVEL:
    case LOBBY_EXIT_REFUSED_GAMETYPE:
        std::snprintf(text, size, "Could not join the match: the host at %s refused the join, as it plays %s.", at,
                      code == LOBBY_EXIT_REFUSED_VERSION ? "another version of the game"
                      : code == LOBBY_EXIT_REFUSED_LEVEL ? "another level"
                                                         : "another kind of match");
        return;
    case LOBBY_EXIT_JOIN_BROKEN:
        std::snprintf(text, size,
                      "Could not join the match: the connection to %s broke off before the join was done (is the game "
                      "there hosting a match of this version?).",
                      at);
        return;
    case LOBBY_EXIT_NOT_THIS_MACHINE:
        std::snprintf(text, size,
                      "Could not host the match: %s is no address of this machine. Host at one of its own addresses.",
                      at);
        return;
    case LOBBY_EXIT_PORT_TAKEN:
        std::snprintf(text, size,
                      "Could not host the match at %s: its port is taken (is a match hosted here already?).", at);
        return;
    case LOBBY_EXIT_CANNOT_HOST:
        std::snprintf(text, size, "Could not host the match at %s: the lobby cannot take connections there.", at);
        return;
    default: break;
    }
    if (code > 128 && code < 128 + 65)
        std::snprintf(text, size, "The lobby has stopped (it was ended by signal %u): the game cannot go on without it.",
                      code - 128);
    else
        std::snprintf(text, size, "The lobby has stopped (exit code %u): the game cannot go on without it.", code);
}

namespace {

// ---- Reading the pipe ----

// Reads n bytes of the message under way (into NULL: dropped), waiting for them
// without blocking, so that a lobby gone in the middle of a message is noticed.
// A failed read, or one that gives nothing, means the lobby is gone. A lobby
// that stops in the middle of a message (begun at that time) is waited for as
// long as for a message, frozen or not: then the pipe has timed out.
bool ReadPipe(uint8_t* into, int n, double begun) {
    uint8_t scratch[256];
    while (n > 0) {
        long waiting = crt_pending(Server_hpipe[0]);
        if (waiting == 0) {
            if (!CheckLobbyAlive()) {
                LobbyTerminated();
                return false;
            }
            if (GetExactTime() - begun > PIPE_TIMEOUT_SECONDS) {
                std::printf("The lobby stopped in the middle of a message (%d bytes missing)\n", n);
                Error("Pipe timeout!");
                return false;
            }
            Sleep(1);
            continue;
        }
        int chunk = n;
        if (waiting > 0 && waiting < chunk) chunk = static_cast<int>(waiting);
        if (!into && chunk > static_cast<int>(sizeof scratch)) chunk = static_cast<int>(sizeof scratch);
        int got = crt_read(Server_hpipe[0], into ? into : scratch, static_cast<unsigned>(chunk));
        if (got <= 0) {
            LobbyTerminated();
            return false;
        }
        if (into) into += got;
        n -= got;
    }
    return true;
}

// ---- Handling one message ----

const char* const KindNames[] = {
    "DP_INTERACTION", "DP_PACKET", "DP_22", "DP_WANTTOJOIN", "DP_STOPPLAYER", "DP_ENDGAME",
    "DP_ADDNOTUSEDPLAYERS", "DP_NEWREDPLAYER", "DP_NEWPLAYER", "DP_PARTINFO", "DP_DELETEPLAYER",
    "DP_PLAYERPOSITION", "DP_NOTPLAYERPOSITION", "DP_PING", "DP_QUIT", "DP_UNFREEZE", "DP_STARTPACKETS",
    "DP_FREEZE", "DP_GAMEINFO", "DP_DELETEWORLD", "DP_RESTART", "DP_ENUMERATED", "DP_HOSTFREEZED",
    "DP_HOSTUNFREEZED", "DP_RAND", "DP_PLAYERITEMMESSAGE", "DP_46", "DP_PLAYERSTATUS", "DP_READKEYDEFS",
    "DP_REBIRTH", "DP_50", "DP_LOBBYSTATUS", "DP_GAMEFULL", "DP_ENDOFHOSTPACKETS",
};
static_assert(sizeof KindNames / sizeof KindNames[0] == DP_ENDOFHOSTPACKETS - DP_INTERACTION + 1);

// Only the host (sender 0) sends these; from anyone else they are ignored.
bool HostOnly(int kind) {
    switch (kind) {
    case DP_NEWPLAYER:
    case DP_PARTINFO:
    case DP_GAMEINFO:
    case DP_DELETEWORLD:
    case DP_RESTART:
    case DP_PLAYERITEMMESSAGE:
    case DP_PLAYERSTATUS:
    case DP_REBIRTH: return true;
    default: return false;
    }
}

// The payload size a kind needs (at most, for the item message); -1 for any.
int NeededSize(int kind, bool* atMost) {
    *atMost = false;
    switch (kind) {
    case DP_INTERACTION: return INTERACTION_SIZE;
    case DP_WANTTOJOIN: return WANTTOJOIN_SIZE;
    case DP_NEWREDPLAYER: return 1;
    case DP_NEWPLAYER: return NEWPLAYER_SIZE;
    case DP_PARTINFO: return PARTINFO_SIZE;
    case DP_PLAYERPOSITION:
    case DP_NOTPLAYERPOSITION: return PLAYERPOSITION_SIZE;
    case DP_GAMEINFO: return GAMEINFO_SIZE;
    case DP_ENUMERATED: return ENUMERATED_SIZE;
    case DP_PLAYERITEMMESSAGE: *atMost = true; return MAX_ITEMS_SIZE;
    case DP_PLAYERSTATUS: return PLAYERSTATUS_SIZE;
    case DP_REBIRTH: return REBIRTH_SIZE;
    default: return -1;
    }
}

void StoreFrame(const uint8_t* data) {
    // One more would make the ring look empty: 511 frames would vanish unsimulated.
    int next = (PermHeadUI + 1) % FRAME_RING_SIZE;
    if (next == PermTailUI) {
        Error("input ring overflow");
        return;
    }
    DecodeInteraction(data, &PermUI[PermHeadUI]);
    PermHeadUI = next;
}

void DeletePlayerMessage(const PipeMessageStruct& h, const uint8_t* data) {
    int n = h.Size == 1 ? data[0] : -1;
    if (n < 0 || n >= nPlayers) {
        std::printf("DP_DELETEPLAYER of %d bytes for player %d of %d ignored\n", h.Size, n, nPlayers);
        return;
    }
    std::printf("-----Got DP_DELETEPLAYER at %d localPlayer=%d playerToDelete=%d nPlayers=%d\n", gPacketCounter,
                localPlayer, n, nPlayers);
    EatAllPackets();
    DeletePlayer(pPlayers[n], 1);
    if (n < localPlayer) --localPlayer;
    std::printf("-----Finished DP_DELETEPLAYER at %d localPlayer=%d playerToDelete=%d nPlayers=%d\n", gPacketCounter,
                localPlayer, n, nPlayers);
    DP_SendMessage(0, DP_UNFREEZE, nullptr, 0);
    std::fflush(stdout);
}

void EndGameMessage() {
    // The lobby ends a recorded or replayed game here: every frame it sent is
    // simulated first, so that the checksum covers them all.
    EatAllPackets();
    std::printf("World checksum at %d: %08x\n", gPacketCounter, WorldChecksum());
    std::fflush(stdout);
    DisplayEnumerated();
    // The end of the match or of the replay, not a fault.
    ExitGame("Got ENDGAME message!");
}

void EndOfHostPackets() {
    if (localPlayer > 0) {
        std::printf("Got DP_ENDOFHOSTPACKETS, send answer to server!\n");
        DP_SendMessage(0, DP_ENDOFHOSTPACKETS, nullptr, 0);
    } else {
        std::printf("Got DP_ENDOFHOSTPACKETS from client!\n");
        UnFreezeTime();
    }
}

void HandleMessage(const PipeMessageStruct& h, const uint8_t* data) {
    int kind = h.MessType;
    const char* name = PipeKindName(kind);
    if (HostOnly(kind) && h.Player != 0) {
        std::printf("%s from player %d ignored: only the host sends it\n", name, h.Player);
        return;
    }
    bool atMost = false;
    int needed = NeededSize(kind, &atMost);
    if (needed >= 0 && (atMost ? h.Size > needed : h.Size != needed)) {
        Error("%s size error", name);
        return;
    }
    switch (kind) {
    case DP_INTERACTION: StoreFrame(data); break;
    case DP_PACKET: ++nLobbyPackets; break;
    case DP_ENDGAME: EndGameMessage(); break;
    case DP_ADDNOTUSEDPLAYERS:
        Got_DP_ADDNOTUSEDPLAYERS = 1;
        AddNotUsedPlayers();
        break;
    case DP_NEWREDPLAYER: {
        NewRedMessageStruct msg{data[0]};
        CreateNewRedPlayer(&msg);
        // A joining game has the whole world once its own player is there.
        if (localPlayer > 0 && localPlayer < nPlayers) CheckPlayerTablesWhole("DP_NEWREDPLAYER");
        break;
    }
    case DP_DELETEPLAYER: DeletePlayerMessage(h, data); break;
    case DP_GAMEINFO: {
        GameInfoMessageStruct msg;
        DecodeGameInfo(data, &msg);
        GameInfoMessage(&msg);
        break;
    }
    case DP_RESTART:
        EatAllPackets();
        ResetAllProjects = 1;
        GotRestart = 1;
        break;
    case DP_HOSTFREEZED: HostIsFreezed = 1; break;
    case DP_HOSTUNFREEZED: HostIsUnFreezed = 1; break;
    case DP_RAND: crt_rand(); break;
    case DP_PLAYERSTATUS: {
        PlayerStatusMessageStruct msg;
        DecodePlayerStatus(data, &msg);
        GotPlayerStatus(&msg);
        break;
    }
    case DP_LOBBYSTATUS: {
        LobbyStatusMessageStruct status;
        status.PacketLoss = GetLEFloat(data);
        status.nResends = static_cast<int32_t>(GetLE32(data + 4));
        status.nReq = static_cast<int32_t>(GetLE32(data + 8));
        SetLobbyStatus(&status);
        break;
    }
    case DP_GAMEFULL: Error("Can't join selected game, too many people are playing!"); break;
    case DP_ENDOFHOSTPACKETS: EndOfHostPackets(); break;
    // Joining a running match, the lost connection and the host's checks.
    case DP_WANTTOJOIN:
        if (localPlayer == 0) {
            WantToJoin(h.Player, data);
        } else {
            std::printf("DP_WANTTOJOIN from player %d ignored: this game is not the host\n", h.Player);
        }
        break;
    case DP_NEWPLAYER: {
        NewPlayerMessageStruct msg;
        DecodeNewPlayer(data, &msg);
        NewPlayerMessage(&msg);
        break;
    }
    case DP_PARTINFO: {
        PartInfoMessageStruct msg;
        DecodePartInfo(data, &msg);
        SetPartInfo(&msg);
        break;
    }
    case DP_PLAYERPOSITION:
    case DP_NOTPLAYERPOSITION: {
        PlayerPositionMessageStruct msg;
        DecodePlayerPosition(data, &msg);
        if (kind == DP_PLAYERPOSITION)
            CheckPlayerPosition(h.Player, &msg);
        else
            CheckNotPlayerPosition(h.Player, &msg);
        break;
    }
    case DP_ENUMERATED: {
        EnumeratedMessageStruct msg;
        DecodeEnumerated(data, &msg);
        CheckEnumeratedReport(h.Player, &msg);
        break;
    }
    case DP_DELETEWORLD: GotDeleteWorld(); break;
    case DP_PLAYERITEMMESSAGE: {
        ItemsMessageStruct msg;
        if (!DecodeItems(data, h.Size, &msg)) {
            Error("DP_PLAYERITEMMESSAGE size error");
            return;
        }
        ItemMessage(&msg);
        break;
    }
    case DP_REBIRTH: {
        RebirthMessageStruct msg;
        DecodeRebirth(data, &msg);
        RebirthMessage(&msg);
        break;
    }
    // The game's own kinds, and unknown ones, carry nothing for it.
    default: break;
    }
}

}  // namespace

const char* PipeKindName(int kind) {
    if (kind == DP_PROCESSHANDLE) return "DP_PROCESSHANDLE";
    if (kind < DP_INTERACTION || kind > DP_ENDOFHOSTPACKETS) return "DP_UNKNOWN";
    return KindNames[kind - DP_INTERACTION];
}

void ProcessPipeMessages() {
    int gotVehicles = Got_DP_ADDNOTUSEDPLAYERS;
    // Zeroed for every message: a kind reads no byte of an earlier one.
    static uint8_t payload[PIPE_BUFFER_SIZE];
    // What waits in the pipe at the call, and no more: a lobby that writes again
    // as soon as the game has read would otherwise keep the call reading, every
    // frame stored and none simulated, until the frame ring overflows. What comes
    // meanwhile is read by the next call.
    long unread = crt_pending(Server_hpipe[0]);
    for (;;) {
        if (!CheckLobbyAlive()) {
            LobbyTerminated();
            return;
        }
        // Messages behind the vehicles' creation wait for the next call.
        if (Got_DP_ADDNOTUSEDPLAYERS != gotVehicles) return;
        PingLobby();
        double now = GetExactTime();
        CheckRestartWait(now);
        if (TimeFreezed == 1) {
            LastPipeTime = -1.0;
        } else if (LastPipeTime != -1.0 && now - LastPipeTime > PIPE_TIMEOUT_SECONDS) {
            Error("Pipe timeout!");
            return;
        }
        if (crt_pending(Server_hpipe[0]) < PIPE_HEADER_SIZE || unread < PIPE_HEADER_SIZE) return;

        LastPipeTime = now;
        uint8_t head[PIPE_HEADER_SIZE];
        if (!ReadPipe(head, PIPE_HEADER_SIZE, now)) return;
        PipeMessageStruct h{head[0], head[1], head[2], GetLE16(head + 3)};
        unread -= PIPE_HEADER_SIZE + h.Size;
        std::memset(payload, 0, sizeof payload);
        int kept = h.Size < PIPE_BUFFER_SIZE ? h.Size : PIPE_BUFFER_SIZE;
        if (!ReadPipe(payload, kept, now)) return;
        if (h.Size > PIPE_BUFFER_SIZE) {
            std::printf("%s of %d bytes: the %d bytes beyond %d dropped\n", PipeKindName(h.MessType), h.Size,
                        h.Size - PIPE_BUFFER_SIZE, PIPE_BUFFER_SIZE);
            if (!ReadPipe(nullptr, h.Size - PIPE_BUFFER_SIZE, now)) return;
        }
        // Player numbers above 15 are vehicles, never this machine.
        if (h.LocalPlayer < MAX_FRAME_PLAYERS && h.LocalPlayer > localPlayer) localPlayer = h.LocalPlayer;
        HandleMessage(h, payload);
    }
}

void DP_SendMessage(int toPlayer, int Type, const uint8_t* mess, int Size) {
    if (Size >= MAX_SEND_SIZE) {
        Error("DP_SendMessage, out of message size");
        return;
    }
    uint8_t buffer[PIPE_HEADER_SIZE + MAX_SEND_SIZE];
    buffer[0] = 0;
    buffer[1] = static_cast<uint8_t>(toPlayer);
    buffer[2] = static_cast<uint8_t>(Type);
    PutLE16(buffer + 3, static_cast<uint16_t>(Size < 0 ? 0 : Size));
    int n = PIPE_HEADER_SIZE;
    for (int i = 0; i < Size; ++i) buffer[n++] = mess[i];
    // Header and payload go out in one write, so that the lobby never sees half a message.
    int written = crt_write(Client_hpipe[1], buffer, static_cast<unsigned>(n));
    if (written == n) return;
    // The lobby is gone. While the game ends on a fatal error the link's last
    // messages may find no reader: that is only worth a line.
    if (Busy == 1) {
        std::printf("DP_SendMessage(%s) to the lobby failed\n", PipeKindName(Type));
        return;
    }
    LobbyTerminated();
}

void SendToLobbyProcessHandle(uint32_t handle) {
    uint8_t data[4];
    PutLE32(data, handle);
    DP_SendMessage(0, DP_PROCESSHANDLE, data, 4);
}

void PingLobby() {
    double now = GetExactTime();
    if (tid == -1.0) {
        tid = now;
        return;
    }
    if (now - tid > PING_SECONDS) {
        DP_SendMessage(0, DP_PING, nullptr, 0);
        tid = now;
    }
}

void StartPackets() { DP_SendMessage(0, DP_STARTPACKETS, nullptr, 0); }

void FreezeTime() {
    if (TimeFreezed) return;
    TimeFreezed = 1;
    LastPipeTime = -1.0;
    DP_SendMessage(0, DP_FREEZE, nullptr, 0);
}

void UnFreezeTime() {
    if (!TimeFreezed) return;
    TimeFreezed = 0;
    LastPipeTime = -1.0;
    DP_SendMessage(0, DP_UNFREEZE, nullptr, 0);
}

void TellLobbyReadKeyDefs() { DP_SendMessage(0, DP_READKEYDEFS, nullptr, 0); }

int StartPlayer(int) {
    for (int& tick : LastSendCorrect) tick = 0;
    nPlayers = 0;
    nKilledTeam1 = nKilledTeam2 = nDeathTeam1 = nDeathTeam2 = nFlagsTeam1 = nFlagsTeam2 = 0;
    ResetAllProjects = 1;
    StartPackets();
    PlayerRunning = 1;
    ++gPacketCounter;
    CheckEvents();
    return 1;
}

void EndPlayer() {
    if (nPlayers == 0) return;
    UnFreezeTime();
    if (PlayerRunning == 0) {
        DP_SendMessage(0, DP_QUIT, nullptr, 0);
        return;
    }
    PlayerRunning = 0;
    RespawnPlayersOn = 0;
    DP_SendMessage(0, DP_STOPPLAYER, nullptr, 0);
    if (nPlayers > 1) {
        // The other machines hear of the end before the link goes.
        double start = GetExactTime();
        while (GetExactTime() - start < 1.0) Sleep(10);
    }
    DP_SendMessage(0, DP_QUIT, nullptr, 0);
    std::printf("nPlayerPositionsChecked=%d\n", nPlayerPositionsChecked);
    std::printf("nVehicles=%d\n", nNotUsedPlayers);
}

void WaitForVehicles() {
    if (RespawnPlayersOn == 1) return;
    while (Got_DP_ADDNOTUSEDPLAYERS != 1) {
        EatWinMessages();
        DI_ReadKeys();
        if (CheckKey(KEY_ESCAPE)) {
            Error("Break from WaitForVehicles");
            return;
        }
        ProcessPipeMessages();
        if (Got_DP_ADDNOTUSEDPLAYERS != 1) Sleep(1);
    }
}

void WaitForLocalPlayer(void (*function)()) {
    UpdateWorldFunction = function;
    for (;;) {
        EatWinMessages();
        DI_ReadKeys();
        if (CheckKey(KEY_ESCAPE) && CheckKey(KEY_F1)) {
            Error("Break from WaitForLocalPlayer");
            return;
        }
        ProcessPipeMessages();
        if (localPlayer >= 0 && localPlayer < nPlayers) break;
        Sleep(1);
    }
    EatWinMessages();
    if (localPlayer == 0) {
        // A score line holds three characters of the name.
        char name[4] = {};
        std::memcpy(name, PlayInfo()->PlayerName, 3);
        SetPlayerStatus(pPlayers[0], name, 0, 0);
    }
}

void SetLobbyStatus(const LobbyStatusMessageStruct* status) { LobbyStatus = *status; }

void EncodeInteraction(const InteractionStruct& frame, uint8_t out[INTERACTION_SIZE]) {
    out[0] = frame.nPlayers;
    for (int i = 0; i < MAX_FRAME_PLAYERS; ++i) {
        const ActionStruct& a = frame.PlayersAction[i];
        uint8_t* at = out + 1 + 4 * i;
        at[0] = static_cast<uint8_t>(a.Pitch);
        at[1] = static_cast<uint8_t>(a.Roll);
        at[2] = a.YawAndSpeed;
        at[3] = a.Flags;
    }
}

void DecodeInteraction(const uint8_t in[INTERACTION_SIZE], InteractionStruct* frame) {
    frame->nPlayers = in[0];
    for (int i = 0; i < MAX_FRAME_PLAYERS; ++i) {
        const uint8_t* at = in + 1 + 4 * i;
        ActionStruct& a = frame->PlayersAction[i];
        a.Pitch = static_cast<int8_t>(at[0]);
        a.Roll = static_cast<int8_t>(at[1]);
        a.YawAndSpeed = at[2];
        a.Flags = at[3];
    }
}

void EncodePlayerPosition(const PlayerPositionMessageStruct& msg, uint8_t out[PLAYERPOSITION_SIZE]) {
    out[0] = msg.Player;
    for (int i = 0; i < 3; ++i) PutLEFloat(out + 1 + 4 * i, msg.Position[i]);
    PutLEFloat(out + 13, msg.DofSumX);
    PutLE32(out + 17, static_cast<uint32_t>(msg.AtCounter));
}

void EncodeEnumerated(const EnumeratedMessageStruct& msg, uint8_t out[ENUMERATED_SIZE]) {
    PutLE32(out, static_cast<uint32_t>(msg.nEnumerated));
    PutLE32(out + 4, static_cast<uint32_t>(msg.RandValue));
    PutLE32(out + 8, static_cast<uint32_t>(msg.ImpulseCounter));
    PutLE32(out + 12, msg.CheckEnum);
    PutLE32(out + 16, static_cast<uint32_t>(msg.AtCounter));
}

void ResetLobbyLinkForTest() {
    localPlayer = -1;
    TimeFreezed = 0;
    LastPipeTime = -1.0;
    tid = -1.0;
    Got_DP_ADDNOTUSEDPLAYERS = 0;
    PlayerRunning = 0;
    HostIsFreezed = HostIsUnFreezed = GotRestart = 0;
    LobbyStatus = {};
    for (int& tick : LastSendCorrect) tick = 0;
    nPlayerPositionsChecked = 0;
    PermHeadUI = PermTailUI = 0;
    nLobbyPackets = 0;
}
