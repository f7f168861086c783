// A match of several machines: the lobbies talk over TCP, each with its own game
// over the pipes. The host lobby is the clock and the sequencer of the match: it
// builds every tick's input frame from the latest controls each lobby sent, and
// sends every game one ordered stream (frames, ticks and what the host's game
// addresses to it), so that every change of the player set lands between the same
// two frames in every game. A slave lobby talks only to the host.
//
// On the connection, messages have the pipe's form: a 5-byte header (byte 0 the
// receiving game's player number, byte 1 the sender, byte 2 the kind, bytes 3-4
// the payload size) and the payload. Besides the game's kinds, the lobbies use:
//   100 hello    slave to host: u16 version, u16 level, u8 game type, name[20]
//                (the player's name, NUL-padded; the score table shows its first 3)
//   101 welcome  host to slave: u8 the slave's player number
//   102 full     host to slave: the match has its players
//   103 refused  host to slave: u8 why (1 version, 2 level, 3 game type)
//   104 controls slave to host: the 4 bytes of its player's controls
//   105 bye      host to slave: the host's player left the match (it ends)
// Nothing here touches a socket: what is to go out is collected in an Outbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lobby/LobbyLink.h"

namespace lobby {

constexpr uint16_t kMatchVersion = 2;
// The port a host listens on, unless LOBBY_PORT says another.
constexpr uint16_t kDefaultMatchPort = 28760;
// No message between lobbies is longer (the game's own are below 200 bytes).
constexpr size_t kMaxNetPayload = 255;
constexpr int kMaxMatchPlayers = 16;
// Waits of the match, in seconds.
constexpr double kConnectSeconds = 5.0;
constexpr double kSilentPeerSeconds = 10.0;
constexpr double kKeepAliveSeconds = 1.0;
// Refusals less than this apart are one burst, told in one line; a burst that
// goes on is counted in a line this often.
constexpr double kRefusalBurstSeconds = 1.0;
constexpr double kRefusalLineSeconds = 10.0;

enum NetKind : uint8_t {
    NET_HELLO = 100,
    NET_WELCOME = 101,
    NET_FULL = 102,
    NET_REFUSED = 103,
    NET_CONTROLS = 104,
    NET_BYE = 105,
};
constexpr size_t kMaxNameChars = 19;
constexpr size_t kHelloSize = 5 + kMaxNameChars + 1;

// A player's name as it may go into a line the player reads: at most
// kMaxNameChars printable characters, "?" for others; "a player" when empty.
std::string ShownName(const std::string& name);

// Game kinds the lobbies relay (beyond the single-play ones in LobbyLink.h).
enum MatchKind : uint8_t {
    DP_WANTTOJOIN = 23,
    DP_NEWPLAYER = 28,
    DP_PARTINFO = 29,
    DP_DELETEPLAYER = 30,
    DP_PLAYERPOSITION = 31,
    DP_NOTPLAYERPOSITION = 32,
    DP_GAMEINFO = 38,
    DP_ENUMERATED = 41,
    DP_RAND = 44,
    DP_PLAYERITEMMESSAGE = 45,
    DP_PLAYERSTATUS = 47,
    DP_REBIRTH = 49,
    DP_LOBBYSTATUS = 51,
    DP_GAMEFULL = 52,
    DP_ENDOFHOSTPACKETS = 53,
};

struct MatchSettings {
    int maxPlayers = 2;
    int gameType = 0;
    int level = 1;
    std::string name;  // the joining player's name (a slave's)
};

// What one step sends: to the own game, to connections by id, and which
// connections are to be closed.
struct Outbox {
    std::vector<uint8_t> toGame;
    std::vector<std::pair<int, std::vector<uint8_t>>> toPeer;
    std::vector<int> close;
};

// One message in the pipe's form.
std::vector<uint8_t> MatchMessage(uint8_t local, uint8_t player, uint8_t kind, const uint8_t* payload = nullptr,
                                  size_t size = 0);
std::vector<uint8_t> HelloPayload(const MatchSettings& s);

// ---- The host ----

struct MatchPeer {
    int id = -1;         // the connection
    std::string from;    // the address it came from, for the lines the host's player reads
    std::string name;    // the player's name from its hello
    int number = -1;     // player number once admitted
    bool joined = false; // the host's game has handled its join
    bool frozen = false;
    uint8_t controls[4] = {};
    PipeReader reader;
    double lastHeard = 0.0;
};

struct Host {
    MatchSettings settings;
    Session session;  // the host's own game, as in single play
    std::vector<MatchPeer> peers;
    int nPlayers = 0;          // players in the frames
    uint8_t ownControls[4] = {};
    // The host's game is handling a join or a deletion (until its unfreeze).
    bool awaiting = false;
    std::vector<int> pendingJoins;      // connection ids, in the order they came
    std::vector<int> pendingDeletes;    // player numbers to delete
    long ticks = 0;
    bool held = false;  // tests: no frames while set (LOBBY_HOLD), as while a game is frozen
    uint8_t lastFrame[kFrameSize] = {};  // the frame of the last tick, as every game got it
    double lastKeepAlive = 0.0;
    bool ended = false;        // the host's game has ended the link
    bool closedPeers = false;  // ... or stopped playing: the slaves are let go
    // Refused connections come in bursts (a peer that tries again and again): the
    // first of a burst of one reason is logged, the others are counted and told
    // in one line.
    double lastRefusal = -1.0, lastRefusalLine = -1.0;
    std::string refusalReason;
    int refusalsUntold = 0;
};

// The host's own game sent a message.
void HostFromGame(Host* h, const PipeMessage& m, double now, Outbox* out);
// A connection came (from the address given), sent bytes, or went (why: in
// the words of a line the host's player reads; none: the connection was lost).
void HostPeerConnected(Host* h, int id, double now, const std::string& from = {});
void HostFromPeer(Host* h, int id, const uint8_t* data, size_t size, double now, Outbox* out);
void HostPeerGone(Host* h, int id, Outbox* out, const char* why = nullptr);
// Frames go out now (no game frozen, no join or deletion under way, not held).
bool HostTicking(const Host& h);
// One tick: the frame of the latest controls and the tick, to every game.
void HostTick(Host* h, Outbox* out);
// A message without payload into one game's stream (0 the host's own); false
// when no such player is in the match.
bool HostSendOne(Host* h, int number, uint8_t kind, Outbox* out);
// The end of the match (kind 25) to every game.
void HostEndMatch(Host* h, Outbox* out);
// Joins and deletions that wait, the keep-alive while no frames go, silent peers.
void HostIdle(Host* h, double now, Outbox* out);

// ---- A slave ----

struct Slave {
    MatchSettings settings;
    Session session;
    PipeReader reader;
    int number = -1;       // this game's player number, from the welcome
    bool lost = false;     // the host is gone or broke the protocol
    bool refused = false;  // full or refused
    // The host refused the join: the lobby ends the link without a message, which
    // the game takes as a fault; the lobby says why.
    bool turnedAway = false;
    // The join failed (refused, or no host, or the connection broke off before
    // the welcome): the lobby's exit code that tells the game why, else 0.
    int failedJoin = 0;
    bool leaving = false;  // this game's player left the match
    std::string host;      // the host's address, for the lines the player reads
    bool gameFrozen = false;
    uint8_t controls[4] = {};
    double lastHeard = 0.0;
    // The host's frames stopped (its keep-alive came) since the last controls.
    bool framesPaused = true;
    // Codes this player's controls as a frame from the host is answered; paused:
    // the frames had stopped before this one.
    void (*nextControls)(void* context, uint8_t controls[4], bool paused) = nullptr;
    void* controlsContext = nullptr;
};

// The hello, once connected.
void SlaveStart(Slave* s, double now, Outbox* out);
// The slave's game sent a message: what the host must hear goes to connection 0.
void SlaveFromGame(Slave* s, const PipeMessage& m, Outbox* out);
// Bytes from the host; a message that breaks the protocol loses the host.
void SlaveFromHost(Slave* s, const uint8_t* data, size_t size, double now, Outbox* out);
// Once joined, a slave whose lobby has sent the host nothing for a second (its
// game is frozen: loading the host's world, in a menu) sends a ping, so that the
// host does not take a slave whose game waits for a silent one.
void SlaveIdle(Slave* s, double now, double lastSent, Outbox* out);
// The host is gone: the game hears of the end of the match. Before the join
// (no welcome yet) the join has failed: the game hears nothing, and failedJoin
// says why (kExitNoHost when noHost, else kExitJoinBroken). Nothing is said once
// the player left or the join was refused.
void SlaveLost(Slave* s, const char* why, Outbox* out, bool noHost = false);

}  // namespace lobby
