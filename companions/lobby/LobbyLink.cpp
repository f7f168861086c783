/*
 * Turns the pipe's byte stream into whole messages, frames the answers and keeps the state of a
 * single-play session. Bytes collect in a PipeReader until PipeReaderTake can cut one message off
 * the front. SessionHandle checks that message's kind and size against kFromGame, sets the
 * matching session flag and may append the player messages to the caller's buffer. SessionTicking
 * reads the same flags to tell whether frames may go out.
 */
#include "lobby/LobbyLink.h"

#include <cstdarg>
#include <cstdio>

#include "platform/bytes.h"

namespace lobby {

namespace {

bool logOn = true;

// The payload size each kind from the game must have.
struct Expected {
    uint8_t kind;
    uint16_t size;
    const char* name;
};
constexpr Expected kFromGame[] = {
    {DP_STOPPLAYER, 0, "stop player"}, {DP_PING, 0, "ping"},           {DP_QUIT, 0, "quit"},
    {DP_UNFREEZE, 0, "unfreeze"},      {DP_STARTPACKETS, 0, "start packets"}, {DP_FREEZE, 0, "freeze"},
    {DP_READKEYDEFS, 0, "read key definitions"}, {DP_PROCESSHANDLE, 4, "process handle"},
};

}  // namespace

void LobbyLog(const char* format, ...) {
    if (!logOn) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "lobby: %s\n", text);
}

void LobbyLogEnable(bool on) { logOn = on; }

void PipeReaderAppend(PipeReader* reader, const uint8_t* data, size_t size) {
    reader->pending.insert(reader->pending.end(), data, data + size);
}

// The payload size is known once the 5 header bytes are there. Until then, and until the payload
// has followed, nothing is removed and the caller tries again after the next append. With a size
// field of 4 a message leaves the buffer at 9 bytes; bytes after it stay for the next call.
bool PipeReaderTake(PipeReader* reader, PipeMessage* out) {
    std::vector<uint8_t>& p = reader->pending;
    if (p.size() < kHeaderSize) return false;
    size_t size = GetLE16(&p[3]);
    if (p.size() < kHeaderSize + size) return false;
    out->local = p[0];
    out->player = p[1];
    out->kind = p[2];
    out->payload.assign(p.begin() + kHeaderSize, p.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + size));
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + size));
    return true;
}

void AppendMessage(std::vector<uint8_t>* out, uint8_t kind, const uint8_t* payload, size_t size) {
    uint8_t header[kHeaderSize] = {0, 0, kind, 0, 0};
    PutLE16(&header[3], static_cast<uint16_t>(size));
    out->insert(out->end(), header, header + kHeaderSize);
    if (size) out->insert(out->end(), payload, payload + size);
}

void SessionHandle(Session* s, const PipeMessage& m, std::vector<uint8_t>* out) {
    const Expected* expected = nullptr;
    for (const Expected& e : kFromGame)
        if (e.kind == m.kind) expected = &e;
    if (!expected) {
        LobbyLog("message of kind %u (%zu bytes) ignored: single play does not use it", m.kind, m.payload.size());
        return;
    }
    // Past this test the payload has its exact size, so reading four bytes of process handle
    // cannot run over.
    if (m.payload.size() != expected->size) {
        LobbyLog("%s message of %zu bytes ignored: it has %u", expected->name, m.payload.size(), expected->size);
        return;
    }
    switch (m.kind) {
    case DP_PROCESSHANDLE: {
        uint32_t pid = GetLE32(m.payload.data());
        // The first valid handle stands for the whole session; a later one never replaces it.
        if (s->gotHandle) {
            if (pid != s->gamePid) LobbyLog("second process handle %u ignored: the game is %u", pid, s->gamePid);
            break;
        }
        if (pid == 0 || pid > 0x7FFFFFFFu) {
            LobbyLog("process handle %u ignored: no process id", pid);
            break;
        }
        s->gotHandle = true;
        s->gamePid = pid;
        break;
    }
    case DP_STARTPACKETS: s->gotStart = true; break;
    case DP_FREEZE:
        s->gotFreeze = true;
        s->running = false;
        break;
    case DP_UNFREEZE: s->running = true; break;
    case DP_STOPPLAYER: s->stopped = true; break;
    case DP_QUIT: s->quit = true; break;
    case DP_READKEYDEFS: s->readKeys = true; break;
    case DP_PING: break;
    default: break;
    }
    // The vehicles, then the local player, once the game has started and stopped its clock.
    if (!s->playersSent && s->gotHandle && s->gotStart && s->gotFreeze) {
        // This flag is not cleared here, so the pair goes out once, whichever of the three
        // messages came last.
        s->playersSent = true;
        AppendMessage(out, DP_ADDNOTUSEDPLAYERS);
        const uint8_t color = 0;
        AppendMessage(out, DP_NEWREDPLAYER, &color, 1);
    }
}

bool SessionTicking(const Session& s) { return s.playersSent && s.running && !s.stopped && !s.quit; }

}  // namespace lobby
