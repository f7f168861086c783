// The lobbies' reading of each other's connection: the input is what a slave (or,
// with the first byte odd, the host) sent, cut into reads at the places its first
// bytes choose. Whatever comes, the own game gets only whole messages; a slave's
// reports reach the host's game under the connection's player number; the end of
// the match (the host's, or a host that broke the protocol) is heard of once,
// and nothing follows.
#include <algorithm>
#include <vector>

#include "fuzzrig.h"
#include "lobby/LobbyLink.h"
#include "lobby/Match.h"

namespace {

using namespace lobby;

std::vector<PipeMessage> Whole(const std::vector<uint8_t>& bytes, const char* where) {
    PipeReader r;
    PipeReaderAppend(&r, bytes.data(), bytes.size());
    std::vector<PipeMessage> out;
    PipeMessage m;
    while (PipeReaderTake(&r, &m)) out.push_back(m);
    if (!r.pending.empty()) fuzz::Broken("%zu bytes of a cut message to %s", r.pending.size(), where);
    return out;
}

PipeMessage Msg(uint8_t kind) {
    PipeMessage m;
    m.kind = kind;
    return m;
}

void AsHost(const uint8_t* data, size_t size, size_t step) {
    Host h;
    h.settings.maxPlayers = 4;
    h.settings.level = 1;
    Outbox out;
    PipeMessage handle = Msg(DP_PROCESSHANDLE);
    handle.payload = {77, 0, 0, 0};
    for (const PipeMessage& m : {handle, Msg(DP_STARTPACKETS), Msg(DP_FREEZE), Msg(DP_UNFREEZE)})
        HostFromGame(&h, m, 0, &out);
    HostPeerConnected(&h, 1, 0);
    double now = 0;
    for (size_t at = 0; at < size; at += step) {
        Outbox o;
        HostFromPeer(&h, 1, data + at, std::min(step, size - at), now, &o);
        HostIdle(&h, now, &o);
        // The host's game handles every join and deletion at once.
        if (h.awaiting) HostFromGame(&h, Msg(DP_UNFREEZE), now, &o);
        if (HostTicking(h)) HostTick(&h, &o);
        for (const PipeMessage& m : Whole(o.toGame, "the host's game")) {
            bool report = m.kind == DP_PLAYERPOSITION || m.kind == DP_NOTPLAYERPOSITION || m.kind == DP_ENUMERATED ||
                          m.kind == DP_WANTTOJOIN;
            if (report && (m.player != 1)) fuzz::Broken("a report of kind %u from player %u", m.kind, m.player);
            if (m.kind == DP_INTERACTION && (m.payload.size() != kFrameSize || m.payload[0] < 1 || m.payload[0] > 2))
                fuzz::Broken("a frame for %u players", m.payload.empty() ? 0 : m.payload[0]);
        }
        for (const auto& [id, bytes] : o.toPeer) {
            if (id != 1) fuzz::Broken("a message to connection %d", id);
            Whole(bytes, "the slave");
        }
        for (int id : o.close)
            if (id != 1) fuzz::Broken("connection %d closed", id);
        if (h.nPlayers < 1 || h.nPlayers > 2) fuzz::Broken("%d players", h.nPlayers);
        now += 0.5;
    }
}

void AsSlave(const uint8_t* data, size_t size, size_t step) {
    Slave s;
    s.settings.name = "ABC";
    Outbox start;
    SlaveStart(&s, 0, &start);
    bool ended = false;
    for (size_t at = 0; at < size; at += step) {
        Outbox o;
        SlaveFromHost(&s, data + at, std::min(step, size - at), 0, &o);
        std::vector<PipeMessage> game = Whole(o.toGame, "the slave's game");
        for (const PipeMessage& m : game) {
            if (ended) fuzz::Broken("kind %u after the end of the match", m.kind);
            if (m.kind == DP_ENDGAME || m.kind == DP_GAMEFULL) ended = true;
            else if (m.player != 0 || s.number < 1 || m.local > s.number + 1)
                fuzz::Broken("kind %u for player %u from %u (this game is %d)", m.kind, m.local, m.player, s.number);
        }
        for (const auto& [id, bytes] : o.toPeer) Whole(bytes, "the host");
        if (s.lost || s.refused) ended = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("lobbynet", argc, argv);
    LobbyLogEnable(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + (data[0] >> 1) % 64;
    if (data[0] & 1)
        AsSlave(data + 1, size - 1, step);
    else
        AsHost(data + 1, size - 1, step);
    return 0;
}
