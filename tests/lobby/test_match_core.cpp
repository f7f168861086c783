// The match between lobbies, driven directly: a host with its own game and
// slaves on connections, and a slave with the host's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "datakit/pipemessages.h"
#include "lobby/LobbyLink.h"
#include "lobby/Match.h"

namespace {

using namespace lobby;

struct QuietLobbyLog {
    QuietLobbyLog() { LobbyLogEnable(false); }
    ~QuietLobbyLog() { LobbyLogEnable(true); }
};

std::vector<PipeMessage> Cut(const std::vector<uint8_t>& bytes) {
    PipeReader r;
    PipeReaderAppend(&r, bytes.data(), bytes.size());
    std::vector<PipeMessage> out;
    PipeMessage m;
    while (PipeReaderTake(&r, &m)) out.push_back(m);
    EXPECT_TRUE(r.pending.empty());
    return out;
}

std::vector<int> Kinds(const std::vector<PipeMessage>& ms) {
    std::vector<int> k;
    for (const PipeMessage& m : ms) k.push_back(m.kind);
    return k;
}

std::vector<PipeMessage> ToPeer(const Outbox& out, int id) {
    std::vector<uint8_t> bytes;
    for (const auto& [to, b] : out.toPeer)
        if (to == id) bytes.insert(bytes.end(), b.begin(), b.end());
    return Cut(bytes);
}

PipeMessage Msg(uint8_t kind, const std::string& payload = {}, uint8_t player = 0) {
    PipeMessage m;
    m.kind = kind;
    m.player = player;
    m.payload.assign(payload.begin(), payload.end());
    return m;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class MatchHost : public testing::Test {
protected:
    void SetUp() override { Start(); }
    void Start() {
        h = Host{};
        h.settings.maxPlayers = 3;
        h.settings.level = 4;
        h.settings.gameType = 1;
        // The host's game starts as in single play and its clock runs.
        Game(Msg(DP_PROCESSHANDLE, datakit::ProcessHandlePayload(77)));
        Game(Msg(DP_STARTPACKETS));
        Outbox start = Game(Msg(DP_FREEZE));
        EXPECT_EQ(Kinds(Cut(start.toGame)), (std::vector<int>{DP_ADDNOTUSEDPLAYERS, DP_NEWREDPLAYER}));
        Game(Msg(DP_UNFREEZE));
    }
    Outbox Game(const PipeMessage& m) {
        Outbox out;
        HostFromGame(&h, m, now, &out);
        return out;
    }
    Outbox Peer(int id, const std::vector<uint8_t>& bytes) {
        Outbox out;
        HostFromPeer(&h, id, bytes.data(), bytes.size(), now, &out);
        return out;
    }
    Outbox Idle() {
        Outbox out;
        HostIdle(&h, now, &out);
        return out;
    }
    std::vector<uint8_t> Hello(int level = 4, int type = 1, const char* name = "ZED", uint16_t version = kMatchVersion) {
        MatchSettings s;
        s.level = level;
        s.gameType = type;
        s.name = name;
        std::vector<uint8_t> p = HelloPayload(s);
        p[0] = static_cast<uint8_t>(version);
        p[1] = static_cast<uint8_t>(version >> 8);
        return MatchMessage(0, 0, NET_HELLO, p.data(), p.size());
    }
    // A slave on connection id, admitted and through the host game's join.
    void Joined(int id) {
        HostPeerConnected(&h, id, now);
        Peer(id, Hello());
        Idle();
        Game(Msg(DP_UNFREEZE));
    }
    Host h;
    double now = 1.0;
};

TEST_F(MatchHost, AJoinPausesTheFramesUntilTheHostsGameHasHandledIt) {
    QuietLobbyLog quiet;
    ASSERT_TRUE(HostTicking(h));
    HostPeerConnected(&h, 5, now);
    EXPECT_TRUE(Peer(5, Hello(4, 1, "ANNA")).toPeer.empty());
    EXPECT_FALSE(HostTicking(h));

    h.lastKeepAlive = now;
    Outbox join = Idle();
    std::vector<PipeMessage> welcome = ToPeer(join, 5);
    ASSERT_EQ(Kinds(welcome), std::vector<int>{NET_WELCOME});
    EXPECT_EQ(welcome[0].payload, std::vector<uint8_t>{1});
    // The host's game hears of the newcomer by its number, the name cut to three.
    std::vector<PipeMessage> game = Cut(join.toGame);
    ASSERT_EQ(Kinds(game), std::vector<int>{DP_WANTTOJOIN});
    EXPECT_EQ(game[0].player, 1);
    EXPECT_EQ(game[0].payload, Bytes(std::string("ANN\0", 4)));

    // While the host's game sends the world, no frame; a keep-alive each second.
    Outbox world = Game(Msg(DP_NEWPLAYER, std::string(83, 'w'), 1));
    std::vector<PipeMessage> relayed = ToPeer(world, 5);
    ASSERT_EQ(Kinds(relayed), std::vector<int>{DP_NEWPLAYER});
    EXPECT_EQ(relayed[0].local, 1);  // addressed to the newcomer's number
    EXPECT_EQ(relayed[0].player, 0);
    EXPECT_FALSE(HostTicking(h));
    now += 1.0;
    Outbox alive = Idle();
    EXPECT_EQ(Kinds(Cut(alive.toGame)), std::vector<int>{DP_LOBBYSTATUS});
    EXPECT_TRUE(ToPeer(alive, 5).empty());  // not in the match yet

    Game(Msg(DP_UNFREEZE));
    ASSERT_TRUE(HostTicking(h));
    Outbox tick;
    HostTick(&h, &tick);
    std::vector<PipeMessage> own = Cut(tick.toGame), theirs = ToPeer(tick, 5);
    ASSERT_EQ(Kinds(own), (std::vector<int>{DP_INTERACTION, DP_PACKET}));
    ASSERT_EQ(Kinds(theirs), (std::vector<int>{DP_INTERACTION, DP_PACKET}));
    EXPECT_EQ(own[0].payload[0], 2);  // nPlayers
    EXPECT_EQ(own[0].payload, theirs[0].payload);

    // A frozen slave stops the frames too.
    Peer(5, MatchMessage(0, 0, DP_FREEZE));
    EXPECT_FALSE(HostTicking(h));
    Peer(5, MatchMessage(0, 0, DP_UNFREEZE));
    EXPECT_TRUE(HostTicking(h));
    // So does a test's hold, with the keep-alive going on meanwhile.
    h.held = true;
    EXPECT_FALSE(HostTicking(h));
    now += 1.0;
    EXPECT_EQ(Kinds(Cut(Idle().toGame)), std::vector<int>{DP_LOBBYSTATUS});
    h.held = false;
    EXPECT_TRUE(HostTicking(h));
}

TEST_F(MatchHost, FramesCarryEachLobbysLatestControlsAndReportsTheConnectionsNumber) {
    QuietLobbyLog quiet;
    Joined(5);
    const uint8_t controls[4] = {9, 8, 7, 6};
    Peer(5, MatchMessage(0, 0, NET_CONTROLS, controls, 4));
    h.ownControls[0] = 3;
    Outbox tick;
    HostTick(&h, &tick);
    std::vector<uint8_t> frame = Cut(tick.toGame)[0].payload;
    EXPECT_EQ(frame[1], 3);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 5, frame.begin() + 9), std::vector<uint8_t>(controls, controls + 4));

    // A report names its sender by the connection, whatever its byte 1 said.
    std::string report(21, 'r');
    Outbox relayed = Peer(5, MatchMessage(0, 0, DP_PLAYERPOSITION, Bytes(report).data(), 21));
    std::vector<PipeMessage> game = Cut(relayed.toGame);
    ASSERT_EQ(Kinds(game), std::vector<int>{DP_PLAYERPOSITION});
    EXPECT_EQ(game[0].player, 1);
}

TEST_F(MatchHost, AGoneOrMisbehavingPeerIsDeletedAtTheSamePointOfEveryStream) {
    QuietLobbyLog quiet;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"AFrameFromASlave", MatchMessage(0, 0, DP_INTERACTION, std::vector<uint8_t>(65).data(), 65)},
        {"AHostOnlyKind", MatchMessage(0, 0, DP_NEWPLAYER, std::vector<uint8_t>(83).data(), 83)},
        {"AReportOfTheWrongSize", MatchMessage(0, 0, DP_ENUMERATED, std::vector<uint8_t>(19).data(), 19)},
        {"AnUnknownKind", MatchMessage(0, 0, 77)},
        {"AnotherPlayersNumber", MatchMessage(0, 2, DP_PING)},
        {"ASecondHello", Hello()},
        {"AHeaderTooLong", {0, 0, DP_PING, 0x00, 0x01}},
        {"TheGamesQuit", MatchMessage(0, 0, DP_QUIT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Joined(5);
        Joined(6);
        ASSERT_EQ(h.nPlayers, 3);
        Outbox out = Peer(5, c.bytes);
        EXPECT_EQ(out.close, std::vector<int>{5});
        std::vector<PipeMessage> own = Cut(out.toGame), other = ToPeer(out, 6);
        ASSERT_EQ(Kinds(own), std::vector<int>{DP_DELETEPLAYER});
        ASSERT_EQ(Kinds(other), std::vector<int>{DP_DELETEPLAYER});
        EXPECT_EQ(own[0].payload, std::vector<uint8_t>{1});
        EXPECT_EQ(other[0].local, 2);  // still its old number until it has seen the deletion
        EXPECT_FALSE(HostTicking(h));
        Game(Msg(DP_UNFREEZE));
        EXPECT_TRUE(HostTicking(h));
        EXPECT_EQ(h.nPlayers, 2);
        // The next frame reaches the one above under its new number.
        Outbox tick;
        HostTick(&h, &tick);
        EXPECT_EQ(Cut(tick.toGame)[0].payload[0], 2);
        EXPECT_EQ(ToPeer(tick, 6)[0].local, 1);
    }
}

TEST_F(MatchHost, HellosOfAnotherLevelTypeOrVersionAndThoseBeyondTheMaximumAreRefused) {
    QuietLobbyLog quiet;
    struct Case {
        const char* what;
        std::vector<uint8_t> hello;
        uint8_t why;
    } cases[] = {
        {"Level", Hello(5), 2},
        {"GameType", Hello(4, 0), 3},
        {"Version", Hello(4, 1, "X", kMatchVersion + 1), 1},
    };
    int id = 10;
    for (const Case& c : cases) {
        HostPeerConnected(&h, ++id, now);
        Outbox out = Peer(id, c.hello);
        std::vector<PipeMessage> back = ToPeer(out, id);
        ASSERT_EQ(Kinds(back), std::vector<int>{NET_REFUSED}) << c.what;
        EXPECT_EQ(back[0].payload, std::vector<uint8_t>{c.why}) << c.what;
        EXPECT_EQ(out.close, std::vector<int>{id});
        EXPECT_TRUE(out.toGame.empty());
    }
    // Anything before the hello drops the connection.
    HostPeerConnected(&h, 20, now);
    EXPECT_EQ(Peer(20, MatchMessage(0, 0, DP_PING)).close, std::vector<int>{20});

    Joined(5);
    Joined(6);
    HostPeerConnected(&h, 7, now);
    Peer(7, Hello());
    Outbox out = Idle();
    EXPECT_EQ(Kinds(ToPeer(out, 7)), std::vector<int>{NET_FULL});
    EXPECT_EQ(out.close, std::vector<int>{7});
    EXPECT_TRUE(out.toGame.empty());
}

// The host's player reads who came and went, by name, and why; once every
// other player has gone, that he plays on alone. When the host's game stops, the
// joined slaves hear that the host's player left.
TEST_F(MatchHost, TheHostsPlayerReadsWhoCameAndWhoWentAndWhy) {
    testing::internal::CaptureStderr();
    HostPeerConnected(&h, 5, now, "10.0.0.5");
    Peer(5, Hello(4, 1, "Annabel"));
    Idle();
    Game(Msg(DP_UNFREEZE));
    HostPeerConnected(&h, 6, now, "10.0.0.6");
    Peer(6, Hello(4, 1, "Bob"));
    Idle();
    Game(Msg(DP_UNFREEZE));
    HostPeerConnected(&h, 7, now, "10.0.0.7");
    Peer(7, Hello(4, 1, "Carl"));
    Idle();  // full: the match is for three
    HostPeerConnected(&h, 8, now, "10.0.0.8");
    Peer(8, Hello(5, 1, "Dora"));
    HostPeerConnected(&h, 9, now, "10.0.0.9");
    Peer(9, MatchMessage(0, 0, DP_PING));
    Peer(5, MatchMessage(0, 0, DP_STOPPLAYER));
    Game(Msg(DP_UNFREEZE));
    now += 11.0;
    Idle();  // Bob, now player 1, went silent
    std::string log = testing::internal::GetCapturedStderr();
    for (const char* line : {"lobby: Annabel (player 1) joins the match\n", "lobby: Bob (player 2) joins the match\n",
                             "lobby: Carl cannot join: the match has its 3 players\n",
                             "lobby: Dora cannot join: they play another level\n",
                             "lobby: a player from 10.0.0.9 cannot join: it sent no hello first",
                             "lobby: Annabel (player 1) left the match\n", "lobby: 2 players are in the match\n",
                             "lobby: Bob (player 1) is dropped: not heard from for 10 s",
                             "lobby: every other player has left: you play on alone, and others may still join\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // A slave in the match hears the host's player go.
    QuietLobbyLog quiet;
    Game(Msg(DP_UNFREEZE));
    Joined(10);
    Outbox bye = Game(Msg(DP_STOPPLAYER));
    EXPECT_EQ(Kinds(ToPeer(bye, 10)), std::vector<int>{NET_BYE});
    EXPECT_EQ(bye.close, std::vector<int>{10});
}

// A burst of refused connections of one reason is one line and a count once it
// is over; another reason, or the next burst, is logged again.
TEST_F(MatchHost, ABurstOfRefusedConnectionsIsLoggedInOneLine) {
    testing::internal::CaptureStderr();
    for (int id = 100; id < 400; ++id) {
        HostPeerConnected(&h, id, now);
        Peer(id, id == 100 ? MatchMessage(0, 0, DP_PING) : Hello(5));
        now += 0.01;
    }
    Idle();
    now += 1.5;
    Idle();
    Idle();
    HostPeerConnected(&h, 500, now);
    Peer(500, Hello(5));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "lobby: a player cannot join: it sent no hello first (not a lobby of this game?)\n"
              "lobby: ZED cannot join: they play another level\n"
              "lobby: 298 more connections refused (they play another level)\n"
              "lobby: ZED cannot join: they play another level\n");
}

TEST_F(MatchHost, ThePlayerOfThePeerIsAddressedOnlyWhenItIsInTheMatch) {
    QuietLobbyLog quiet;
    Joined(5);
    // To player 1: relayed; to player 4: nobody.
    EXPECT_EQ(Kinds(ToPeer(Game(Msg(DP_PLAYERSTATUS, std::string(34, 's'), 1)), 5)), std::vector<int>{DP_PLAYERSTATUS});
    Outbox none = Game(Msg(DP_PLAYERSTATUS, std::string(34, 's'), 4));
    EXPECT_TRUE(none.toPeer.empty());
    EXPECT_TRUE(none.toGame.empty());
    // The test's random draw reaches one game only.
    Outbox draw;
    EXPECT_TRUE(HostSendOne(&h, 1, DP_RAND, &draw));
    EXPECT_FALSE(HostSendOne(&h, 4, DP_RAND, &draw));
    std::vector<PipeMessage> one = ToPeer(draw, 5);
    ASSERT_EQ(Kinds(one), std::vector<int>{DP_RAND});
    EXPECT_EQ(one[0].local, 1);
    EXPECT_TRUE(draw.toGame.empty());
}

TEST_F(MatchHost, APeerGoneDuringItsJoinIsDeletedOnceTheJoinIsDone) {
    QuietLobbyLog quiet;
    HostPeerConnected(&h, 5, now);
    Peer(5, Hello());
    Idle();
    Outbox gone;
    HostPeerGone(&h, 5, &gone);
    EXPECT_TRUE(gone.toGame.empty());
    Game(Msg(DP_UNFREEZE));
    Outbox del = Idle();
    std::vector<PipeMessage> own = Cut(del.toGame);
    ASSERT_EQ(Kinds(own), std::vector<int>{DP_DELETEPLAYER});
    EXPECT_EQ(own[0].payload, std::vector<uint8_t>{1});
    Game(Msg(DP_UNFREEZE));
    EXPECT_EQ(h.nPlayers, 1);
    EXPECT_TRUE(HostTicking(h));
}

TEST(MatchSlave, PassesTheHostsStreamOnAndLosesAHostThatBreaksIt) {
    QuietLobbyLog quiet;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ForAnotherPlayer", MatchMessage(2, 0, DP_PACKET)},
        {"AKindTheHostNeverSends", MatchMessage(1, 0, DP_PLAYERPOSITION, std::vector<uint8_t>(21).data(), 21)},
        {"AShortFrame", MatchMessage(1, 0, DP_INTERACTION, std::vector<uint8_t>(64).data(), 64)},
        {"ASenderByte", MatchMessage(1, 3, DP_PACKET)},
        {"ASecondWelcome", MatchMessage(1, 0, NET_WELCOME, std::vector<uint8_t>{2}.data(), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slave s;
        s.settings.name = "BOBBY";
        Outbox hello;
        SlaveStart(&s, 0, &hello);
        std::vector<PipeMessage> sent = ToPeer(hello, 0);
        ASSERT_EQ(Kinds(sent), std::vector<int>{NET_HELLO});
        EXPECT_EQ(std::string(sent[0].payload.begin() + 5, sent[0].payload.end()), "BOBBY" + std::string(15, '\0'));
        std::vector<uint8_t> stream = MatchMessage(0, 0, NET_WELCOME, std::vector<uint8_t>{1}.data(), 1);
        std::vector<uint8_t> tick = MatchMessage(1, 0, DP_PACKET);
        stream.insert(stream.end(), tick.begin(), tick.end());
        Outbox out;
        SlaveFromHost(&s, stream.data(), stream.size(), 0, &out);
        EXPECT_EQ(Kinds(Cut(out.toGame)), std::vector<int>{DP_PACKET});
        Outbox bad;
        SlaveFromHost(&s, c.bytes.data(), c.bytes.size(), 0, &bad);
        EXPECT_TRUE(s.lost);
        EXPECT_EQ(Kinds(Cut(bad.toGame)), std::vector<int>{DP_ENDGAME});
    }
}

// The host's end of the match reaches the game once: a broken header after it,
// or the host closing the connection, adds no second end.
TEST(MatchSlave, TheHostsEndOfTheMatchReachesTheGameOnce) {
    QuietLobbyLog quiet;
    Slave s;
    Outbox hello;
    SlaveStart(&s, 0, &hello);
    std::vector<uint8_t> stream = MatchMessage(0, 0, NET_WELCOME, std::vector<uint8_t>{1}.data(), 1);
    std::vector<uint8_t> end = MatchMessage(1, 0, DP_ENDGAME);
    stream.insert(stream.end(), end.begin(), end.end());
    for (int b : {1, 0, int(DP_PACKET), 0xff, 0xff}) stream.push_back(static_cast<uint8_t>(b));  // a size over the limit
    Outbox out;
    SlaveFromHost(&s, stream.data(), stream.size(), 0, &out);
    SlaveLost(&s, "the host closed the connection", &out);
    EXPECT_TRUE(s.lost);
    EXPECT_EQ(Kinds(Cut(out.toGame)), std::vector<int>{DP_ENDGAME});
}

// What the slave's player reads when the match ends or the join fails, and what
// the game hears: the end of the match once, after a join; nothing before it,
// where the lobby's exit code tells the game why the join failed. A player who
// leaves reads that he left, and nothing of the host's going after it.
TEST(MatchSlave, ThePlayerReadsWhyTheMatchEndedOrTheJoinFailed) {
    auto welcome = [] { return MatchMessage(0, 0, NET_WELCOME, std::vector<uint8_t>{1}.data(), 1); };
    auto fromHost = [](Slave* s, const std::vector<uint8_t>& bytes, Outbox* out) {
        SlaveFromHost(s, bytes.data(), bytes.size(), 0, out);
    };
    struct Case {
        const char* what;
        std::function<void(Slave*, Outbox*)> steps;
        const char* line;  // what the player reads
        int failedJoin;
        std::vector<int> game;  // the kinds the game gets
    };
    const uint8_t level = 2;
    const Case cases[] = {
        {"no host", [](Slave* s, Outbox* o) { SlaveLost(s, "no host answered", o, true); },
         "lobby: could not join the match at 1.2.3.4:5: no host answered\n", kExitNoHost, {}},
        {"broken before the welcome",
         [&](Slave* s, Outbox* o) { fromHost(s, MatchMessage(0, 0, DP_PLAYERPOSITION, std::vector<uint8_t>(21).data(), 21), o); },
         "lobby: could not join the match at 1.2.3.4:5: the host sent a message no host", kExitJoinBroken, {}},
        {"refused", [&](Slave* s, Outbox* o) { fromHost(s, MatchMessage(0, 0, NET_REFUSED, &level, 1), o); },
         "lobby: the host at 1.2.3.4:5 refused the join: it plays another level\n", kExitRefusedLevel, {}},
        {"full, then the host closes",
         [&](Slave* s, Outbox* o) {
             fromHost(s, MatchMessage(0, 0, NET_FULL), o);
             SlaveLost(s, "the connection to the host was lost", o);
         },
         "lobby: the match at 1.2.3.4:5 is full: try again once a player has left it\n", 0, {DP_GAMEFULL}},
        {"the host's player left",
         [&](Slave* s, Outbox* o) {
             fromHost(s, welcome(), o);
             fromHost(s, MatchMessage(1, 0, NET_BYE), o);
             SlaveLost(s, "the connection to the host was lost", o);
         },
         "lobby: the match is over: the host's player left it\n", 0, {DP_ENDGAME}},
        {"the connection lost",
         [&](Slave* s, Outbox* o) {
             fromHost(s, welcome(), o);
             SlaveLost(s, "the connection to the host was lost", o);
         },
         "lobby: the match is over: the connection to the host was lost\n", 0, {DP_ENDGAME}},
        {"the player leaves",
         [&](Slave* s, Outbox* o) {
             fromHost(s, welcome(), o);
             SlaveFromGame(s, Msg(DP_STOPPLAYER), o);
             SlaveLost(s, "the connection to the host was lost", o);
         },
         "lobby: you left the match\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slave s;
        s.host = "1.2.3.4:5";
        Outbox hello, out;
        SlaveStart(&s, 0, &hello);
        testing::internal::CaptureStderr();
        c.steps(&s, &out);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // That line alone (beside the welcome's).
        size_t joined = log.find("lobby: you joined the match as player 1\n");
        if (joined != std::string::npos) log.erase(joined, std::strlen("lobby: you joined the match as player 1\n"));
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(s.failedJoin, c.failedJoin);
        EXPECT_EQ(Kinds(Cut(out.toGame)), c.game);
        // Once the match is over for this game, its last messages stay home.
        Outbox after;
        SlaveFromGame(&s, Msg(DP_QUIT), &after);
        if (std::string(c.what) != "the player leaves") {
            EXPECT_TRUE(after.toPeer.empty());
        }
    }
}

// A joined slave whose game sends nothing (it loads the host's world) keeps its
// connection alive with a ping a second.
TEST(MatchSlave, AJoinedSlaveKeepsItsConnectionAliveWhileItsGameIsQuiet) {
    QuietLobbyLog quiet;
    Slave s;
    Outbox hello, out;
    SlaveStart(&s, 0, &hello);
    SlaveIdle(&s, 5.0, 0.0, &out);
    EXPECT_TRUE(out.toPeer.empty()) << "not in the match yet";
    std::vector<uint8_t> welcome = MatchMessage(0, 0, NET_WELCOME, std::vector<uint8_t>{1}.data(), 1);
    SlaveFromHost(&s, welcome.data(), welcome.size(), 0, &out);
    out = Outbox{};
    SlaveIdle(&s, 5.0, 4.5, &out);
    EXPECT_TRUE(out.toPeer.empty()) << "sent half a second ago";
    SlaveIdle(&s, 5.0, 3.9, &out);
    EXPECT_EQ(Kinds(ToPeer(out, 0)), std::vector<int>{DP_PING});
}

// A full match is the game's own message; a refused join sends nothing and
// ends the link, a fault for the game.
TEST(MatchSlave, FullOrRefusedEndsTheGameWithTheRightMessage) {
    QuietLobbyLog quiet;
    for (auto [kind, answer] : {std::pair<int, int>{NET_FULL, DP_GAMEFULL}, {NET_REFUSED, -1}}) {
        Slave s;
        Outbox hello;
        SlaveStart(&s, 0, &hello);
        uint8_t why = 2;
        std::vector<uint8_t> m = MatchMessage(0, 0, static_cast<uint8_t>(kind), &why, kind == NET_REFUSED ? 1 : 0);
        Outbox out;
        SlaveFromHost(&s, m.data(), m.size(), 0, &out);
        EXPECT_TRUE(s.refused);
        EXPECT_EQ(s.turnedAway, kind == NET_REFUSED);
        EXPECT_EQ(Kinds(Cut(out.toGame)), answer < 0 ? std::vector<int>{} : std::vector<int>{answer});
    }
}

}  // namespace
