// The lobby's side of the pipe link to the game: message framing, the kinds it
// sends and takes, and the single-play session (which messages answer which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lobby {

// Message kinds (header byte 2).
enum Kind : uint8_t {
    DP_INTERACTION = 20,
    DP_PACKET = 21,
    DP_STOPPLAYER = 24,
    DP_ENDGAME = 25,
    DP_ADDNOTUSEDPLAYERS = 26,
    DP_NEWREDPLAYER = 27,
    DP_PING = 33,
    DP_QUIT = 34,
    DP_UNFREEZE = 35,
    DP_STARTPACKETS = 36,
    DP_FREEZE = 37,
    DP_READKEYDEFS = 48,
    DP_PROCESSHANDLE = 69,
};

// Header: byte 0 the receiver's player number, byte 1 the sender's, byte 2 the
// kind, bytes 3-4 the payload size (little-endian).
constexpr size_t kHeaderSize = 5;
// The lobby's exit codes that tell the game why it ended (the game says it to
// the player in its fatal text): the frame file it was to replay (LOBBY_REPLAY)
// cannot be read or is no frame file; a join failed (no host answered, the host
// refused it for another version, level or game type, the connection broke off
// before the welcome); a match cannot be hosted (the address is not this
// machine's, the port is taken, another reason).
constexpr int kExitBadReplay = 3;
constexpr int kExitNoHost = 4;
constexpr int kExitRefusedVersion = 5;
constexpr int kExitRefusedLevel = 6;
constexpr int kExitRefusedGameType = 7;
constexpr int kExitJoinBroken = 8;
constexpr int kExitNotThisMachine = 9;
constexpr int kExitPortTaken = 10;
constexpr int kExitCannotHost = 11;
constexpr size_t kFrameSize = 65;  // an input frame: player count, then 16 x 4 bytes

struct PipeMessage {
    uint8_t local = 0, player = 0, kind = 0;
    std::vector<uint8_t> payload;
};

// Bytes from the pipe, cut into whole messages.
struct PipeReader {
    std::vector<uint8_t> pending;
};
void PipeReaderAppend(PipeReader* reader, const uint8_t* data, size_t size);
// Takes the first whole message; false while it has not arrived completely.
bool PipeReaderTake(PipeReader* reader, PipeMessage* out);

// Appends one message to the game (single play: player 0 to player 0).
void AppendMessage(std::vector<uint8_t>* out, uint8_t kind, const uint8_t* payload = nullptr, size_t size = 0);

// The single-play session.
struct Session {
    bool gotHandle = false, gotStart = false, gotFreeze = false;
    uint32_t gamePid = 0;   // the game's process, from its handle message
    bool playersSent = false;
    bool running = false;   // the game's clock runs (after an unfreeze, until a freeze)
    bool stopped = false;   // the game has stopped playing
    bool quit = false;      // the last message of the link came
    bool readKeys = false;  // the key definitions are to be read again
};

// Handles one message from the game; what goes back is appended to out.
// A message of an unknown kind or of the wrong size is logged and ignored.
void SessionHandle(Session* session, const PipeMessage& message, std::vector<uint8_t>* out);
// Frames and ticks go out now.
bool SessionTicking(const Session& session);

// Log lines go to the standard error, "lobby: " first; off for fuzzing.
void LobbyLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LobbyLogEnable(bool on);

}  // namespace lobby
