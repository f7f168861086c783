/*
 * Runs a networked match from both ends: the host's relay between its own game and the connected
 * slaves, and a slave's link between its game and the host. Input arrives as messages or raw
 * bytes, and everything to be sent or closed is collected in an Outbox for the caller to carry
 * out. The host admits and deletes players one at a time, and frames wait while the awaiting flag
 * is set, until its game unfreezes. Player numbers have no gaps, so each deletion moves the higher
 * ones down, and both ends must do this at the same point of the stream.
 */
#include "lobby/Match.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/bytes.h"

namespace lobby {

// The payload may be null when size is 0. The header holds the size in 16 bits, so a longer
// payload cannot be framed.
std::vector<uint8_t> MatchMessage(uint8_t local, uint8_t player, uint8_t kind, const uint8_t* payload, size_t size) {
    std::vector<uint8_t> out(kHeaderSize + size);
    out[0] = local;
    out[1] = player;
    out[2] = kind;
    PutLE16(&out[3], static_cast<uint16_t>(size));
    if (size) std::memcpy(&out[kHeaderSize], payload, size);
    return out;
}

// Layout: version in bytes 0-1, level in 2-3, game type in 4, the name from 5 on. The buffer
// starts as zeros, so a short name is ended by a zero, which is where HostFromPeer stops reading
// it.
std::vector<uint8_t> HelloPayload(const MatchSettings& s) {
    std::vector<uint8_t> p(kHelloSize, 0);
    PutLE16(&p[0], kMatchVersion);
    PutLE16(&p[2], static_cast<uint16_t>(s.level));
    p[4] = static_cast<uint8_t>(s.gameType);
    for (size_t i = 0; i < kMaxNameChars && i < s.name.size() && s.name[i]; ++i) p[5 + i] = static_cast<uint8_t>(s.name[i]);
    return p;
}

// The name comes from another machine and goes into log lines, so spaces, control characters and
// bytes outside ASCII become '?'. "Al B" is shown as "Al?B".
std::string ShownName(const std::string& name) {
    std::string shown;
    for (char c : name.substr(0, kMaxNameChars)) shown += (c > 32 && c < 127) ? c : '?';
    return shown.empty() ? "a player" : shown;
}

namespace {

// A peer as the host's player reads of it: its name and player number, or where
// it came from before its hello.
std::string Who(const MatchPeer& p) {
    if (p.name.empty()) return "a player" + (p.from.empty() ? std::string() : " from " + p.from);
    return ShownName(p.name) + (p.number >= 0 ? " (player " + std::to_string(p.number) + ")" : "");
}

// The number is a byte from the network on the slave's side, so values other than 1 to 3 get a
// text too.
const char* RefusalText(uint8_t why) {
    return why == 1 ? "another version of the game" : why == 2 ? "another level" : why == 3 ? "another kind of match"
                                                                                            : "a match of its own";
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

// The pointer leads into the peers vector: adding or erasing a peer ends its validity, so look the
// peer up again after either.
MatchPeer* PeerById(Host* h, int id) {
    for (MatchPeer& p : h->peers)
        if (p.id == id) return &p;
    return nullptr;
}

// This can find the ghost that RemovePeer leaves behind, which has a number but no connection;
// HostSendOne tests the id for that reason.
MatchPeer* PeerByNumber(Host* h, int number) {
    for (MatchPeer& p : h->peers)
        if (p.number == number) return &p;
    return nullptr;
}

// To every game in the match (the host's own and the joined slaves), at the same
// point of each stream.
void ToAll(Host* h, uint8_t kind, const uint8_t* payload, size_t size, Outbox* out) {
    Append(&out->toGame, MatchMessage(0, 0, kind, payload, size));
    for (const MatchPeer& p : h->peers)
        if (p.joined) out->toPeer.push_back({p.id, MatchMessage(static_cast<uint8_t>(p.number), 0, kind, payload, size)});
}

void RemovePeer(Host* h, int id, Outbox* out);

// The count of a burst's other refusals, once it is over (or every while, if
// it goes on), or before a refusal of another reason.
void TellRefusals(Host* h, double now, bool force) {
    if (h->refusalsUntold == 0) return;
    // An unforced call stays silent only while the burst is still going on and the last line is
    // recent. A burst that never pauses is thus still reported from time to time.
    if (!force && now - h->lastRefusal <= kRefusalBurstSeconds && now - h->lastRefusalLine < kRefusalLineSeconds) return;
    LobbyLog("%d more connections refused (%s)", h->refusalsUntold, h->refusalReason.c_str());
    h->refusalsUntold = 0;
    h->lastRefusalLine = now;
}

// A connection refused: logged when it begins a burst of its reason, else counted.
void LogRefusal(Host* h, double now, const MatchPeer& p, const std::string& reason) {
    // The time of the last refusal moves with every refusal, counted or logged, so a burst lasts
    // as long as the gaps within it stay short. A negative time means that there was none yet.
    bool inBurst = h->lastRefusal >= 0.0 && now - h->lastRefusal <= kRefusalBurstSeconds && reason == h->refusalReason;
    h->lastRefusal = now;
    if (inBurst) {
        ++h->refusalsUntold;
        return;
    }
    // The count left over belongs to the old reason, so it must be told before refusalReason is
    // replaced below.
    TellRefusals(h, now, true);
    LobbyLog("%s cannot join: %s", Who(p).c_str(), reason.c_str());
    h->refusalReason = reason;
    h->lastRefusalLine = now;
}

void DropPeer(Host* h, int id, const char* why, double now, Outbox* out) {
    MatchPeer* p = PeerById(h, id);
    if (!p) return;
    // A connection without a number was never a player. It goes through the refusal counter, so
    // that many strangers in a row cannot fill the log, while losing a numbered player gets its
    // own line.
    if (p->number < 0)
        LogRefusal(h, now, *p, why);
    else
        LobbyLog("%s is dropped: %s", Who(*p).c_str(), why);
    out->close.push_back(id);
    RemovePeer(h, id, out);
}

// The size each kind from a slave must have; -1 for kinds a slave never sends.
int PeerKindSize(uint8_t kind) {
    switch (kind) {
    case NET_CONTROLS: return 4;
    case DP_PLAYERPOSITION:
    case DP_NOTPLAYERPOSITION: return 21;
    case DP_ENUMERATED: return 20;
    case DP_PING:
    case DP_UNFREEZE:
    case DP_FREEZE:
    case DP_STOPPLAYER:
    case DP_QUIT:
    case DP_ENDOFHOSTPACKETS: return 0;
    default: return -1;
    }
}

// Takes waiting connections in the order of their hellos. The loop passes over those that find the
// match full and stops at the first one admitted, because that sets awaiting.
void StartJoin(Host* h, double now, Outbox* out) {
    while (!h->awaiting && !h->pendingJoins.empty()) {
        int id = h->pendingJoins.front();
        h->pendingJoins.erase(h->pendingJoins.begin());
        MatchPeer* p = PeerById(h, id);
        if (!p) continue;
        // Numbers run from 0 to nPlayers - 1, so the count is also the next free number: with 3
        // players the newcomer becomes player 3. The count itself rises only when HostFromGame
        // sees the unfreeze that ends the admission.
        int taken = h->nPlayers;
        if (taken >= h->settings.maxPlayers || taken >= kMaxMatchPlayers) {
            LogRefusal(h, now, *p, "the match has its " + std::to_string(taken) + " players");
            out->toPeer.push_back({id, MatchMessage(0, 0, NET_FULL)});
            out->close.push_back(id);
            h->peers.erase(std::remove_if(h->peers.begin(), h->peers.end(), [id](const MatchPeer& q) { return q.id == id; }),
                           h->peers.end());
            continue;
        }
        p->number = taken;
        uint8_t number = static_cast<uint8_t>(taken);
        // The welcome must be the first thing the newcomer gets: its lobby gives up the match if a
        // message for its game arrives before it has a number.
        out->toPeer.push_back({id, MatchMessage(number, 0, NET_WELCOME, &number, 1)});
        // The host's game admits the newcomer and sends it the world; frames
        // wait until it is done. Its score line holds the name's first three.
        uint8_t name[4] = {};
        for (size_t i = 0; i < 3 && i < p->name.size(); ++i) name[i] = static_cast<uint8_t>(p->name[i]);
        Append(&out->toGame, MatchMessage(0, number, DP_WANTTOJOIN, name, 4));
        h->awaiting = true;
        LobbyLog("%s joins the match", Who(*p).c_str());
    }
}

// Each pass sets awaiting, so one deletion is started per call and the next waits for the host's
// game to unfreeze. Example with players 0 to 3 when 1 goes: 2 becomes 1, 3 becomes 2, a waiting
// deletion of 3 becomes one of 2, and the count falls to 3.
void StartDelete(Host* h, Outbox* out) {
    while (!h->awaiting && !h->pendingDeletes.empty()) {
        int n = h->pendingDeletes.front();
        h->pendingDeletes.erase(h->pendingDeletes.begin());
        uint8_t number = static_cast<uint8_t>(n);
        // Sent before the numbers move, so each slave gets it under its old number and moves its
        // own down after reading it.
        ToAll(h, DP_DELETEPLAYER, &number, 1, out);
        for (MatchPeer& p : h->peers)
            if (p.number > n) --p.number;
        for (int& d : h->pendingDeletes)
            if (d > n) --d;
        --h->nPlayers;
        h->awaiting = true;
        if (h->nPlayers <= 1)
            LobbyLog("every other player has left: you play on alone, and others may still join");
        else
            LobbyLog("%d players are in the match", h->nPlayers);
    }
}

}  // namespace

// ---- The host ----

void HostFromGame(Host* h, const PipeMessage& m, double now, Outbox* out) {
    (void)now;
    // The host's game fills in the receiver's number here. Such messages skip the session and go
    // to that one peer with their content unchanged.
    if (m.player != 0) {
        // Addressed to another game of the match.
        MatchPeer* p = PeerByNumber(h, m.player);
        if (!p || m.payload.size() > kMaxNetPayload) {
            LobbyLog("message of kind %u to player %u dropped: no such player in the match", m.kind, m.player);
            return;
        }
        out->toPeer.push_back({p->id, MatchMessage(static_cast<uint8_t>(p->number), 0, m.kind, m.payload.data(),
                                                   m.payload.size())});
        return;
    }
    // Comparing the flag before and after finds the one message that completes the start. From
    // then on the host's own player is counted as player 1 of the match, with number 0.
    bool hadPlayers = h->session.playersSent;
    std::vector<uint8_t> answer;
    SessionHandle(&h->session, m, &answer);
    Append(&out->toGame, answer);
    if (!hadPlayers && h->session.playersSent) h->nPlayers = 1;
    // The unfreeze ends an admission as well as a deletion. After a deletion the loop below finds
    // nobody, and after an admission at most one peer, since StartJoin waits for awaiting to
    // clear.
    if (m.kind == DP_UNFREEZE && h->awaiting) {
        h->awaiting = false;
        // The newcomer is in: it hears every later frame. One gone meanwhile is
        // deleted now.
        for (MatchPeer& p : h->peers)
            if (p.number >= 0 && !p.joined) {
                p.joined = true;
                // A ghost is counted too, because the host's game has already admitted it;
                // StartDelete takes it off the count again.
                ++h->nPlayers;
                if (p.id < 0) h->pendingDeletes.push_back(p.number);
            }
        // The ghost's number is in pendingDeletes by now, so the entry itself has served its
        // purpose.
        h->peers.erase(std::remove_if(h->peers.begin(), h->peers.end(), [](const MatchPeer& q) { return q.id < 0; }),
                       h->peers.end());
    }
    // The host's game stops playing: the match is over for every slave, which
    // hears that the host's player left.
    if (h->session.stopped && !h->closedPeers) {
        h->closedPeers = true;
        for (const MatchPeer& p : h->peers) {
            // A ghost has no connection to close.
            if (p.id < 0) continue;
            // Peers still waiting, or not yet fully admitted, get no goodbye; their connection
            // just closes.
            if (p.joined) out->toPeer.push_back({p.id, MatchMessage(static_cast<uint8_t>(p.number), 0, NET_BYE)});
            out->close.push_back(p.id);
        }
        h->peers.clear();
        h->pendingJoins.clear();
        h->pendingDeletes.clear();
    }
    if (h->session.quit) h->ended = true;
}

void HostPeerConnected(Host* h, int id, double now, const std::string& from) {
    MatchPeer p;
    p.id = id;
    p.from = from;
    // Silence is counted from the moment of connecting, so a connection that never says anything
    // is dropped by HostIdle as well.
    p.lastHeard = now;
    h->peers.push_back(p);
}

// One read may hold part of a message or several of them. The peer's own reader keeps the rest,
// and the loop runs until no whole message is left or the peer is removed.
void HostFromPeer(Host* h, int id, const uint8_t* data, size_t size, double now, Outbox* out) {
    MatchPeer* p = PeerById(h, id);
    if (!p) return;
    p->lastHeard = now;
    PipeReaderAppend(&p->reader, data, size);
    for (;;) {
        // Looked up afresh for every message, since a pointer into peers does not survive changes
        // to the list.
        p = PeerById(h, id);
        if (!p) return;
        // A header announcing more than any message holds is not waited for.
        if (p->reader.pending.size() >= kHeaderSize && GetLE16(&p->reader.pending[3]) > kMaxNetPayload) {
            DropPeer(h, id, "it sent a message longer than any of this game", now, out);
            return;
        }
        PipeMessage m;
        if (!PipeReaderTake(&p->reader, &m)) return;
        if (p->number < 0) {
            // Between its hello and its welcome a peer has nothing to say: any message in that
            // time, a second hello included, gets it dropped.
            bool pending = std::find(h->pendingJoins.begin(), h->pendingJoins.end(), id) != h->pendingJoins.end();
            if (m.kind != NET_HELLO || m.payload.size() != kHelloSize || pending) {
                // The version is read even from a hello of the wrong length, as another version's
                // hello may be shaped differently. The length test keeps the read within the
                // payload.
                uint16_t version = m.kind == NET_HELLO && m.payload.size() >= 2 ? GetLE16(&m.payload[0]) : 0;
                DropPeer(h, id,
                         m.kind == NET_HELLO && version != kMatchVersion
                             ? "it plays another version of the game"
                             : "it sent no hello first (not a lobby of this game?)",
                         now, out);
                return;
            }
            p->name.clear();
            for (size_t i = 5; i < kHelloSize && m.payload[i]; ++i) p->name += static_cast<char>(m.payload[i]);
            uint16_t version = GetLE16(&m.payload[0]);
            uint16_t level = GetLE16(&m.payload[2]);
            uint8_t why = 0;
            // The first difference found decides the number sent back, so a peer that differs in
            // version and level is told of the version only. SlaveFromHost turns the number into
            // an exit code.
            if (version != kMatchVersion) why = 1;
            else if (level != h->settings.level) why = 2;
            else if (m.payload[4] != h->settings.gameType) why = 3;
            if (why) {
                // The log line needs the peer's entry, so it comes before the erase.
                LogRefusal(h, now, *p, std::string("they play ") + RefusalText(why));
                out->toPeer.push_back({id, MatchMessage(0, 0, NET_REFUSED, &why, 1)});
                out->close.push_back(id);
                h->peers.erase(std::remove_if(h->peers.begin(), h->peers.end(),
                                              [id](const MatchPeer& q) { return q.id == id; }),
                               h->peers.end());
                return;
            }
            // The hello only queues the connection. StartJoin, called from HostIdle, gives it a
            // number when no other admission or deletion is under way.
            h->pendingJoins.push_back(id);
            continue;
        }
        int needed = PeerKindSize(m.kind);
        if (needed < 0 || m.payload.size() != static_cast<size_t>(needed) || m.player != 0) {
            DropPeer(h, id, "it sent a message of a kind or size no lobby of this game sends", now, out);
            return;
        }
        switch (m.kind) {
        // Only the latest controls are kept. HostTick puts them into every frame until new ones
        // arrive, so a late slave repeats its last input.
        case NET_CONTROLS: std::memcpy(p->controls, m.payload.data(), 4); break;
        case DP_FREEZE: p->frozen = true; break;
        case DP_UNFREEZE: p->frozen = false; break;
        case DP_PING: break;
        case DP_STOPPLAYER:
        case DP_QUIT:
            out->close.push_back(id);
            // This erases the entry p points to, hence the return straight after it.
            HostPeerGone(h, id, out, "left the match");
            return;
        default:
            // The reports go to the host's game, named by the connection's player number.
            if (p->joined)
                Append(&out->toGame, MatchMessage(0, static_cast<uint8_t>(p->number), m.kind, m.payload.data(),
                                                  m.payload.size()));
            break;
        }
    }
}

// Does not ask for the connection to be closed: on a lost one there is nothing to close, and
// HostFromPeer has asked already when a player leaves. An id that was removed before is ignored.
void HostPeerGone(Host* h, int id, Outbox* out, const char* why) {
    MatchPeer* p = PeerById(h, id);
    if (!p) return;
    // Before its hello a connection is nobody's: its going is not worth a line.
    if (!p->name.empty())
        LobbyLog("%s %s", Who(*p).c_str(),
                 why ? why : "is gone: the connection was lost (their game or their machine stopped)");
    RemovePeer(h, id, out);
}

namespace {

// What happens depends on how far the peer had come. Without a number it just vanishes, in the
// middle of admission it leaves a ghost, and as a full player it is queued for deletion, which
// starts at once unless the host's game is busy with another change.
void RemovePeer(Host* h, int id, Outbox* out) {
    MatchPeer* p = PeerById(h, id);
    if (!p) return;
    // Copied because the erase below ends the life of the entry.
    int number = p->number;
    bool joined = p->joined;
    h->peers.erase(std::remove_if(h->peers.begin(), h->peers.end(), [id](const MatchPeer& q) { return q.id == id; }),
                   h->peers.end());
    h->pendingJoins.erase(std::remove(h->pendingJoins.begin(), h->pendingJoins.end(), id), h->pendingJoins.end());
    if (number < 0) return;
    if (!joined) {
        // Gone while the host's game admits it: it becomes a player when that is
        // done, and is deleted then.
        MatchPeer ghost;
        ghost.number = number;
        h->peers.push_back(ghost);
        return;
    }
    h->pendingDeletes.push_back(number);
    StartDelete(h, out);
}

}  // namespace

// Queued joins and deletions hold the frames even before they are started, so that the set of
// players does not change between frames that are already running. One joined slave whose game is
// frozen holds everybody.
bool HostTicking(const Host& h) {
    if (!SessionTicking(h.session) || h.awaiting || h.ended || h.held) return false;
    if (!h.pendingDeletes.empty() || !h.pendingJoins.empty()) return false;
    for (const MatchPeer& p : h.peers)
        if (p.joined && p.frozen) return false;
    return true;
}

// The host's controls go into bytes 1-4 and player n's into the four bytes from 1 + 4 * n, so
// player 2 has bytes 9-12. Slots without a joined player stay zero. The same frame, then the tick,
// goes to every game in the match, and a copy stays in lastFrame.
void HostTick(Host* h, Outbox* out) {
    uint8_t frame[kFrameSize] = {};
    frame[0] = static_cast<uint8_t>(h->nPlayers);
    std::memcpy(&frame[1], h->ownControls, 4);
    for (const MatchPeer& p : h->peers)
        if (p.joined && p.number > 0 && p.number < kMaxMatchPlayers) std::memcpy(&frame[1 + 4 * p.number], p.controls, 4);
    ToAll(h, DP_INTERACTION, frame, kFrameSize, out);
    ToAll(h, DP_PACKET, nullptr, 0, out);
    std::memcpy(h->lastFrame, frame, kFrameSize);
    ++h->ticks;
}

bool HostSendOne(Host* h, int number, uint8_t kind, Outbox* out) {
    if (number == 0) {
        Append(&out->toGame, MatchMessage(0, 0, kind));
        return true;
    }
    MatchPeer* p = PeerByNumber(h, number);
    if (!p || !p->joined || p->id < 0) return false;
    out->toPeer.push_back({p->id, MatchMessage(static_cast<uint8_t>(number), 0, kind)});
    return true;
}

// Only tells the games. The peers stay listed here, and each slave's lobby stops reading once it
// has passed this message on.
void HostEndMatch(Host* h, Outbox* out) { ToAll(h, DP_ENDGAME, nullptr, 0, out); }

// Deletions come first, so a newcomer gets its number after the others have moved down. If one
// starts, awaiting makes StartJoin wait for a later call.
void HostIdle(Host* h, double now, Outbox* out) {
    StartDelete(h, out);
    StartJoin(h, now, out);
    TellRefusals(h, now, false);
    for (const MatchPeer& p : h->peers) {
        if (p.id >= 0 && now - p.lastHeard > kSilentPeerSeconds) {
            DropPeer(h, p.id, "not heard from for 10 s (the network or their machine failed)", now, out);
            // DropPeer has changed the list this loop walks over, so the loop must not go on;
            // another silent peer is found at the next call.
            return;
        }
    }
    // While frames pause, slaves would hear nothing from the host. The status message fills the
    // gap, and SlaveFromHost notes from it that frames were paused.
    if (!HostTicking(*h) && h->session.playersSent && now - h->lastKeepAlive >= kKeepAliveSeconds) {
        h->lastKeepAlive = now;
        uint8_t status[12] = {};
        ToAll(h, DP_LOBBYSTATUS, status, sizeof status, out);
    }
}

// ---- A slave ----

void SlaveStart(Slave* s, double now, Outbox* out) {
    s->lastHeard = now;
    // The slave's game gets its vehicles and players from the host's world.
    s->session.playersSent = true;
    std::vector<uint8_t> hello = HelloPayload(s->settings);
    out->toPeer.push_back({0, MatchMessage(0, 0, NET_HELLO, hello.data(), hello.size())});
}

void SlaveFromGame(Slave* s, const PipeMessage& m, Outbox* out) {
    // The game's reports to the host are the match's alone: they go on below,
    // without the single game's note that it ignores them.
    if (m.kind != DP_PLAYERPOSITION && m.kind != DP_NOTPLAYERPOSITION && m.kind != DP_ENUMERATED) {
        // Stays empty, because playersSent was set at the start; the call is made for the session
        // flags alone.
        std::vector<uint8_t> ignored;
        SessionHandle(&s->session, m, &ignored);
    }
    // The player leaves: said once, and the host hears it (unless the match is
    // over already: then nothing more goes to the host).
    if ((m.kind == DP_STOPPLAYER || m.kind == DP_QUIT) && !s->leaving && !s->lost && !s->refused) {
        s->leaving = true;
        LobbyLog(s->number >= 0 ? "you left the match" : "you left before the join was done");
    }
    if (s->lost || s->refused) return;
    // Kept up to date before the welcome too, when the message itself is not sent on;
    // SlaveFromHost reports the state once the number is known.
    if (m.kind == DP_FREEZE) s->gameFrozen = true;
    if (m.kind == DP_UNFREEZE) s->gameFrozen = false;
    switch (m.kind) {
    case DP_PLAYERPOSITION:
    case DP_NOTPLAYERPOSITION:
    case DP_ENUMERATED:
    case DP_PING:
    case DP_UNFREEZE:
    case DP_FREEZE:
    case DP_STOPPLAYER:
    case DP_QUIT:
    case DP_ENDOFHOSTPACKETS:
        if (s->number < 0 && m.kind != DP_QUIT && m.kind != DP_STOPPLAYER) return;
        // The same size table and sender rule as in HostFromPeer, where a message that breaks them
        // would cost this slave its connection.
        if (m.player != 0 || m.payload.size() != static_cast<size_t>(PeerKindSize(m.kind))) {
            LobbyLog("message of kind %u to player %u of %zu bytes not sent on", m.kind, m.player, m.payload.size());
            return;
        }
        out->toPeer.push_back({0, MatchMessage(0, 0, m.kind, m.payload.data(), m.payload.size())});
        break;
    default: break;
    }
}

namespace {

// The size a kind from the host must have; -1 for kinds the host never sends,
// -2 for any size up to the longest.
int HostKindSize(uint8_t kind) {
    switch (kind) {
    case DP_INTERACTION: return static_cast<int>(kFrameSize);
    case NET_WELCOME:
    case NET_REFUSED:
    case DP_NEWREDPLAYER:
    case DP_DELETEPLAYER: return 1;
    case NET_BYE:
    case NET_FULL:
    case DP_PACKET:
    case DP_ENDGAME:
    case DP_RAND:
    case DP_ENDOFHOSTPACKETS: return 0;
    case DP_NEWPLAYER: return 83;
    case DP_PARTINFO: return 98;
    case DP_GAMEINFO: return 12;
    case DP_LOBBYSTATUS: return 12;
    case DP_PLAYERSTATUS: return 34;
    case DP_REBIRTH: return 81;
    case DP_PLAYERITEMMESSAGE: return -2;
    default: return -1;
    }
}

}  // namespace

// Checks run from the general to the particular: size and kind, then the answers to a join, then
// the messages for this game. Any breach ends the match for this slave through SlaveLost, and
// nothing after it is read.
void SlaveFromHost(Slave* s, const uint8_t* data, size_t size, double now, Outbox* out) {
    // After a refusal nothing more of the host's is for the game.
    if (s->lost || s->refused) return;
    s->lastHeard = now;
    PipeReaderAppend(&s->reader, data, size);
    for (;;) {
        // Tested on the header alone, since waiting for such a payload could take forever.
        if (s->reader.pending.size() >= kHeaderSize && GetLE16(&s->reader.pending[3]) > kMaxNetPayload) {
            SlaveLost(s, "the host sent a message longer than any of this game (another program on that port?)", out);
            return;
        }
        PipeMessage m;
        if (!PipeReaderTake(&s->reader, &m)) return;
        int needed = HostKindSize(m.kind);
        bool sizeOk = needed == -2 ? m.payload.size() <= 66 : needed >= 0 && m.payload.size() == static_cast<size_t>(needed);
        if (needed == -1 || !sizeOk || m.player != 0) {
            SlaveLost(s, "the host sent a message no host of this version sends (another program on that port?)", out);
            return;
        }
        if (m.kind == NET_FULL) {
            LobbyLog("the match at %s is full: try again once a player has left it", s->host.c_str());
            // No exit code is set here, unlike for the refusal below: the game hears of a full
            // match through the message that follows.
            s->refused = true;
            Append(&out->toGame, MatchMessage(0, 0, DP_GAMEFULL));
            return;
        }
        if (m.kind == NET_REFUSED) {
            uint8_t why = m.payload[0];
            LobbyLog("the host at %s refused the join: it plays %s", s->host.c_str(), RefusalText(why));
            s->refused = true;
            s->turnedAway = true;
            s->failedJoin = why == 1 ? kExitRefusedVersion : why == 2 ? kExitRefusedLevel
                          : why == 3 ? kExitRefusedGameType : kExitJoinBroken;
            return;
        }
        if (m.kind == NET_BYE) {
            SlaveLost(s, "the host's player left it", out);
            return;
        }
        if (m.kind == NET_WELCOME) {
            // Number 0 is the host's, so a valid welcome names 1 to kMaxMatchPlayers - 1, and it
            // comes once.
            if (s->number >= 0 || m.payload[0] < 1 || m.payload[0] >= kMaxMatchPlayers) {
                SlaveLost(s, "a second or impossible welcome", out);
                return;
            }
            s->number = m.payload[0];
            LobbyLog("you joined the match as player %d", s->number);
            // The host hears whether this game's clock runs.
            if (s->gameFrozen) out->toPeer.push_back({0, MatchMessage(0, 0, DP_FREEZE)});
            continue;
        }
        // Everything else is for this game, addressed to its number.
        if (s->number < 0 || m.local != s->number) {
            SlaveLost(s, "a message for another player", out);
            return;
        }
        // The host is player 0 and never deletes itself.
        if (m.kind == DP_DELETEPLAYER && m.payload[0] == 0) {
            SlaveLost(s, "the host deleted player 0", out);
            return;
        }
        Append(&out->toGame, MatchMessage(m.local, 0, m.kind, m.payload.data(), m.payload.size()));
        // The host ended the match: its game has heard it, once; nothing after is read.
        if (m.kind == DP_ENDGAME) {
            // Set directly instead of through SlaveLost, which would send the game a second
            // DP_ENDGAME.
            s->lost = true;
            LobbyLog("the match is over: the host ended it");
            return;
        }
        if (m.kind == DP_LOBBYSTATUS) s->framesPaused = true;
        // Each frame from the host asks for fresh controls once, and the answer goes back right
        // after it. The callback also learns whether a pause came before this frame, and the note
        // is then cleared.
        if (m.kind == DP_INTERACTION && s->nextControls) {
            s->nextControls(s->controlsContext, s->controls, s->framesPaused);
            s->framesPaused = false;
        }
        if (m.kind == DP_INTERACTION)
            out->toPeer.push_back({0, MatchMessage(0, 0, NET_CONTROLS, s->controls, 4)});
        // A player below this one goes: this game's number moves down.
        if (m.kind == DP_DELETEPLAYER) {
            if (m.payload[0] == s->number) {
                SlaveLost(s, "this player was deleted", out);
                return;
            }
            // Example: this is player 3 and player 1 goes, so this becomes player 2, the number
            // the host uses from its next message on. When a higher number goes, nothing changes.
            if (m.payload[0] < s->number) --s->number;
        }
    }
}

// Pings only when nothing else was sent for a while, so that the host does not take a quiet slave
// for a dead one.
void SlaveIdle(Slave* s, double now, double lastSent, Outbox* out) {
    if (s->number < 0 || s->lost || s->refused || s->leaving || now - lastSent < kKeepAliveSeconds) return;
    out->toPeer.push_back({0, MatchMessage(0, 0, DP_PING)});
}

// Takes effect once; later calls, and calls after a refusal, do nothing. A slave that never got
// its number leaves an exit code for the lobby's end, while one in the match sends its game the
// end of the match.
void SlaveLost(Slave* s, const char* why, Outbox* out, bool noHost) {
    if (s->lost || s->refused) return;
    s->lost = true;
    if (s->leaving) return;  // the player left: the host's going is no news
    if (s->number < 0) {
        // Never in the match: the join failed, which the game hears as the lobby's end.
        s->failedJoin = noHost ? kExitNoHost : kExitJoinBroken;
        LobbyLog("could not join the match at %s: %s", s->host.c_str(), why);
        return;
    }
    LobbyLog("the match is over: %s", why);
    Append(&out->toGame, MatchMessage(static_cast<uint8_t>(s->number), 0, DP_ENDGAME));
}

}  // namespace lobby
