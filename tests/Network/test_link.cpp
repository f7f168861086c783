// The lobby link: how the incoming pipe is cut into messages, the size and sender
// checks of every kind, what the game sends and when, the time-out and the pings,
// this machine's player number, and the waits of the level start.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/directin/Control.h"
#include "link_fixture.h"
#include "platform/dinput.h"
#include "platform/input.h"
#include "game/Tessary/shell/Tessary.h"

using namespace linktest;
using namespace actortest;

namespace {

class Link : public LinkTest {};

// Only the first and the last slot are filled, with values that differ in sign and size, so a
// swapped field, a lost sign or a slot out of place would show. Yaw and Speed share one byte: Yaw
// 3 is the low half and Speed -2 the high half (E), which gives 0xE3.
std::string DistinctFrame() {
    datakit::InputFrame f;
    f.nPlayers = 1;
    f.PlayersAction[0] = {-5, 6, 3, -2, 0x11};
    f.PlayersAction[15] = {7, -7, 1, 1, 0x81};
    return datakit::InteractionPayload(f);
}

// Keys held as the keyboard reports them.
void HoldKeys(std::initializer_list<uint8_t> keys) {
    DIResetForTest();
    InputFocusChanged(true);
    // The old key state goes before the listed keys are pressed, so a second call does not add to
    // the keys of the first.
    InputClearKeys();
    ProgramActive = 1;
    InitInput();
    for (uint8_t k : keys) InputSetKey(k, true);
}

TEST_F(Link, AHeaderWaitsForItsFifthByteAndAPayloadIsReadWhole) {
    std::string message = datakit::PipeMessage(DP_INTERACTION, DistinctFrame());
    // Four bytes are one short of a header, so the call must return without taking any of them:
    // they are still waiting afterwards and no frame is stored.
    Write(message.substr(0, 4));
    ProcessPipeMessages();
    EXPECT_EQ(Waiting(), 4);
    EXPECT_EQ(PermHeadUI, 0);

    // The rest of the payload comes in a later write while the reader waits for it.
    Write(message.substr(4, 30));
    // By now the header is complete, so the reader is committed to this message and has to wait
    // inside the call. The other bytes must therefore come from a second thread; written after the
    // call on this one, they would never arrive.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        crt_write(Server_hpipe[1], message.data() + 34, static_cast<unsigned>(message.size() - 34));
    });
    ProcessPipeMessages();
    late.join();
    EXPECT_EQ(Waiting(), 0);
    ASSERT_EQ(PermHeadUI, 1);
    const InteractionStruct& f = PermUI[0];
    EXPECT_EQ(f.nPlayers, 1);
    EXPECT_EQ(f.PlayersAction[0].Pitch, -5);
    EXPECT_EQ(f.PlayersAction[0].Roll, 6);
    EXPECT_EQ(f.PlayersAction[0].YawAndSpeed, 0xE3);
    EXPECT_EQ(f.PlayersAction[0].Flags, 0x11);
    // The last slot lies in the part the thread wrote, so this shows that the late bytes were
    // joined to the early ones at the right place.
    EXPECT_EQ(f.PlayersAction[15].Flags, 0x81);
}

TEST_F(Link, TheVehiclesMessageEndsTheCallAndTheNextOneGoesOn) {
    Send(DP_ADDNOTUSEDPLAYERS);
    Send(DP_PACKET);
    ProcessPipeMessages();
    EXPECT_EQ(Got_DP_ADDNOTUSEDPLAYERS, 1);
    EXPECT_EQ(nLobbyPackets, 0);
    // The five bytes left are the whole DP_PACKET message, a header without payload: the first
    // call stopped right after the vehicles message although more was waiting.
    EXPECT_EQ(Waiting(), 5);
    ProcessPipeMessages();
    EXPECT_EQ(nLobbyPackets, 1);
}

TEST_F(Link, APayloadBeyondTheBufferIsDroppedAndTheNextMessageFollows) {
    // 1024 of the 1030 bytes are kept, and the other 6 must still be taken out of the pipe. Left
    // there, they would be read as the header of the next message, and the second DP_PACKET would
    // not be counted.
    Send(DP_PACKET, std::string(1030, 'x'));
    Send(DP_PACKET);
    LogCapture log;
    ProcessPipeMessages();
    EXPECT_EQ(nLobbyPackets, 2);
    EXPECT_NE(log.Take().find("DP_PACKET of 1030 bytes: the 6 bytes beyond 1024 dropped"), std::string::npos);
    // A kind of fixed size then fails its size check.
    EXPECT_LINK_FATAL(
        {
            Send(DP_INTERACTION, std::string(1030, '\0'));
            ProcessPipeMessages();
        },
        "DP_INTERACTION size error");
}

// One kind of message with a payload of exactly the size it demands. The test derives the wrong
// sizes from it, so a payload that is itself off by one would make the case fail.
struct SizeCase {
    const char* what;
    uint8_t kind;
    std::string payload;  // of the right size
    const char* accepted;  // the fatal end of an accepted message; NULL when it is handled
};

// GoogleTest finds this by its name and prints the case with it; otherwise a failure would show
// the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class MessageSizes : public LinkTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(MessageSizes, ExactlyTheRightSizeIsAccepted) {
    const SizeCase& c = GetParam();
    std::string wrongSize = std::string(PipeKindName(c.kind)) + " size error";
    // One byte less and one byte more must both be fatal, which pins the check to equality; a
    // check for a minimum or a maximum alone would let one of the two through.
    for (size_t size : {c.payload.size() - 1, c.payload.size() + 1})
        EXPECT_LINK_FATAL(
            {
                Send(c.kind, datakit::Resized(c.payload, size));
                ProcessPipeMessages();
            },
            wrongSize) << size;
    // Some kinds cannot be handled in a world without players. For them, reaching the next check
    // counts as accepted: DP_PARTINFO of the right size ends with the missing part 0 of player 0,
    // not with a size error.
    if (c.accepted) {
        EXPECT_LINK_FATAL(
            {
                Send(c.kind, c.payload);
                ProcessPipeMessages();
            },
            c.accepted);
        return;
    }
    QuietLog quiet;
    Send(c.kind, c.payload);
    ProcessPipeMessages();
    // An empty pipe shows that header and payload were both taken, so a following message would
    // start at the right byte.
    EXPECT_EQ(Waiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Link, MessageSizes,
    testing::Values(
        SizeCase{"Interaction", DP_INTERACTION, DistinctFrame(), nullptr},
        SizeCase{"NewRedPlayer", DP_NEWREDPLAYER, datakit::NewRedPayload(), nullptr},
        SizeCase{"GameInfo", DP_GAMEINFO, datakit::GameInfoPayload({1, 2, 3, 4, 5, 6}), nullptr},
        SizeCase{"PlayerStatus", DP_PLAYERSTATUS, datakit::PlayerStatusPayload(0, 1, {{"AB", 1, 2}}), nullptr},
        SizeCase{"WantToJoin", DP_WANTTOJOIN, datakit::WantToJoinPayload("BOB"), nullptr},
        SizeCase{"NewPlayer", DP_NEWPLAYER, datakit::NewPlayerPayload({}), nullptr},
        SizeCase{"PartInfo", DP_PARTINFO, datakit::PartInfoPayload({}), "SetPartInfo\\(\\) no part 0 of player 0"},
        SizeCase{"PlayerPosition", DP_PLAYERPOSITION, datakit::PlayerPositionPayload(0, {1, 2, 3}, 0, 5),
                 nullptr},
        SizeCase{"NotPlayerPosition", DP_NOTPLAYERPOSITION, datakit::PlayerPositionPayload(0, {1, 2, 3}, 0, 5),
                 nullptr},
        SizeCase{"Enumerated", DP_ENUMERATED, datakit::EnumeratedPayload({}), nullptr},
        SizeCase{"Rebirth", DP_REBIRTH, datakit::RebirthPayload(1, {{3, 1, 10}}), nullptr}),
    NamedByWhat());

TEST_F(Link, AnItemMessageTakesAtMostSixtySixBytes) {
    // 32 items of two bytes are 64 bytes, and the payload has two more in front of them: 66, the
    // largest size allowed.
    std::vector<uint16_t> items(32, 7);
    std::string full = datakit::ItemsPayload(0, items);
    ASSERT_EQ(full.size(), 66u);
    // The full message passes the size check and fails only at the next one, because no player
    // exists yet: player 0 of 0. With one byte more, the size check stops it first.
    EXPECT_LINK_FATAL(
        {
            Send(DP_PLAYERITEMMESSAGE, full);
            ProcessPipeMessages();
        },
        "DP_PLAYERITEMMESSAGE for player 0 of 0");
    EXPECT_LINK_FATAL(
        {
            Send(DP_PLAYERITEMMESSAGE, full + std::string(1, '\0'));
            ProcessPipeMessages();
        },
        "DP_PLAYERITEMMESSAGE size error");
}

TEST_F(Link, OnlyTheHostIsHeardOnTheHostsKinds) {
    LogCapture log;
    // These messages come from player 1 and are empty, which is a wrong size for kinds such as
    // DP_GAMEINFO. That they are ignored and not fatal shows that the sender is checked before the
    // size.
    for (uint8_t kind : {DP_NEWPLAYER, DP_PARTINFO, DP_GAMEINFO, DP_DELETEWORLD, DP_RESTART, DP_PLAYERITEMMESSAGE,
                         DP_PLAYERSTATUS, DP_REBIRTH})
        Send(kind, {}, 0, 1);
    ProcessPipeMessages();
    std::string text = log.Take();
    EXPECT_EQ(GotRestart, 0);
    EXPECT_EQ(ResetAllProjects, 0);
    EXPECT_NE(text.find("DP_RESTART from player 1 ignored: only the host sends it"), std::string::npos) << text;
    EXPECT_NE(text.find("DP_NEWPLAYER from player 1 ignored"), std::string::npos);

    // The same from the host.
    Send(DP_GAMEINFO, datakit::GameInfoPayload({1, 2, 3, 4, 5, 6}));
    Send(DP_RESTART);
    ProcessPipeMessages();
    EXPECT_EQ(GotRestart, 1);
    EXPECT_EQ(ResetAllProjects, 1);
    // The payload holds kills and deaths of team 1, then those of team 2, then the flags of both.
    // Six different numbers make an exchange of two fields visible.
    EXPECT_EQ(nKilledTeam1, 1);
    EXPECT_EQ(nDeathTeam1, 2);
    EXPECT_EQ(nKilledTeam2, 3);
    EXPECT_EQ(nDeathTeam2, 4);
    EXPECT_EQ(nFlagsTeam1, 5);
    EXPECT_EQ(nFlagsTeam2, 6);
}

// One DP_PLAYERSTATUS message: cnt score lines, the first of which goes to line start. When fatal
// is set the message must be refused with that text.
struct StatusCase {
    const char* what;
    uint8_t start, cnt;
    std::vector<datakit::PlayerStatusEntry> entries;
    const char* fatal;  // NULL: copied
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class ScoreLineMessages : public LinkTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ScoreLineMessages, AreCheckedBeforeTheyAreCopied) {
    const StatusCase& c = GetParam();
    std::string payload = datakit::PlayerStatusPayload(c.start, c.cnt, c.entries);
    if (c.fatal) {
        EXPECT_LINK_FATAL(
            {
                Send(DP_PLAYERSTATUS, payload);
                ProcessPipeMessages();
            },
            c.fatal);
        return;
    }
    // There are 16 score lines, so a marker can be set behind the copied ones only when they end
    // before the last line. For start 12 and cnt 4 the sum is 16, and writing the marker would run
    // past the table.
    bool after = c.start + c.cnt < 16;
    if (after) PlayerStatus[c.start + c.cnt] = {"ZZ", 9, 9};
    Send(DP_PLAYERSTATUS, payload);
    ProcessPipeMessages();
    for (int i = 0; i < c.cnt; ++i) {
        EXPECT_STREQ(PlayerStatus[c.start + i].Name, c.entries[i].Name.c_str());
        EXPECT_EQ(PlayerStatus[c.start + i].nKills, c.entries[i].nKills);
        EXPECT_EQ(PlayerStatus[c.start + i].nDeaths, c.entries[i].nDeaths);
    }
    if (after) {
        EXPECT_STREQ(PlayerStatus[c.start + c.cnt].Name, "ZZ");  // the line after is left alone
    }
}

INSTANTIATE_TEST_SUITE_P(
    Link, ScoreLineMessages,
    testing::Values(StatusCase{"FourLinesAtTheEnd", 12, 4, {{"A", 1, 2}, {"BB", 3, 4}, {"CCC", 5, 6}, {"", 7, 8}}, nullptr},
                    StatusCase{"OneLine", 3, 1, {{"RED", 10, 0}}, nullptr},
                    StatusCase{"NoLines", 0, 0, {}, "DP_PLAYERSTATUS lines 0 to -1 out of range"},
                    StatusCase{"FiveLines", 0, 5, {}, "DP_PLAYERSTATUS lines 0 to 4 out of range"},
                    StatusCase{"PastTheLastPlayer", 14, 3, {}, "DP_PLAYERSTATUS lines 14 to 16 out of range"},
                    StatusCase{"NameWithoutItsZero", 0, 2, {{"AB"}, {"ABCD"}},
                               "DP_PLAYERSTATUS name of line 1 not terminated"}),
    NamedByWhat());

TEST_F(Link, TheLocalPlayerRisesWithTheHeaderAndFallsWithALowerDeletion) {
    EXPECT_EQ(localPlayer, -1);
    for (int i = 0; i < 3; ++i) Human(10.0f * i, 0, 0);
    localPlayer = 0;
    // The third argument is the player number in the header, and reading it is enough to raise
    // localPlayer; DP_PACKET needs no payload for that.
    Send(DP_PACKET, {}, 2);
    ProcessPipeMessages();
    EXPECT_EQ(localPlayer, 2);
    // Numbers of vehicles never raise it; lower ones never lower it.
    Send(DP_PACKET, {}, 16);
    Send(DP_PACKET, {}, 200);
    Send(DP_PACKET, {}, 1);
    ProcessPipeMessages();
    EXPECT_EQ(localPlayer, 2);

    // The queued frames run before the player goes.
    Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(3)));
    Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(3)));
    // Deleting player 1 moves the players behind it down one slot. The pointer is kept to show
    // that the same object arrives in slot 1, and localPlayer follows it from 2 to 1.
    OrgPlayerStruct* third = pPlayers[2];
    int before = gPacketCounter;
    {
        QuietLog quiet;
        Send(DP_DELETEPLAYER, datakit::DeletePlayerPayload(1));
        ProcessPipeMessages();
    }
    // The two queued frames were made for three players, so they must be simulated while all three
    // exist. Run after the deletion, their actions would be applied to the wrong slots.
    EXPECT_EQ(gPacketCounter, before + 2);
    EXPECT_EQ(nPlayers, 2);
    EXPECT_EQ(pPlayers[1], third);
    EXPECT_EQ(localPlayer, 1);
    std::vector<Sent> sent = Outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, DP_UNFREEZE);
    EXPECT_EQ(sent[0].to, 0);

    // A player that does not exist, or a message of the wrong size, changes nothing.
    LogCapture log;
    // Two players are left, numbered 0 and 1, so 2 is the first number that does not exist. A
    // refused deletion also sends no DP_UNFREEZE.
    Send(DP_DELETEPLAYER, datakit::DeletePlayerPayload(2));
    Send(DP_DELETEPLAYER, std::string(2, '\0'));
    ProcessPipeMessages();
    EXPECT_EQ(nPlayers, 2);
    EXPECT_TRUE(Outgoing().empty());
    EXPECT_NE(log.Take().find("DP_DELETEPLAYER of 1 bytes for player 2 of 2 ignored"), std::string::npos);
}

TEST_F(Link, TheSmallKinds) {
    // The second number after seeding is noted and the seed set again. DP_RAND must use up exactly
    // one number, so the next one drawn here has to be that second one.
    crt_srand(9);
    crt_rand();
    int second = crt_rand();
    crt_srand(9);
    Send(DP_RAND, "ignored");
    Send(DP_HOSTFREEZED);
    Send(DP_HOSTUNFREEZED);
    Send(DP_LOBBYSTATUS, datakit::LobbyStatusPayload(0.25f, 3, 4));
    // Kinds without a handler here must pass without ending the game, and the byte sent with 22
    // has to be taken as well, or the header after it would be read one byte off.
    Send(22, "x");
    Send(99);
    ProcessPipeMessages();
    EXPECT_EQ(crt_rand(), second);
    EXPECT_EQ(HostIsFreezed, 1);
    EXPECT_EQ(HostIsUnFreezed, 1);
    EXPECT_EQ(LobbyStatus.PacketLoss, 0.25f);
    EXPECT_EQ(LobbyStatus.nResends, 3);
    EXPECT_EQ(LobbyStatus.nReq, 4);

    // The end of the host's packets: a slave answers, the host's clock runs again.
    LogCapture log;
    localPlayer = 0;
    FreezeTime();
    // Outgoing takes the waiting messages out of the pipe, so this call clears the DP_FREEZE just
    // sent and the next check sees only the answer.
    Outgoing();
    Send(DP_ENDOFHOSTPACKETS);
    ProcessPipeMessages();
    EXPECT_EQ(TimeFreezed, 0);
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_UNFREEZE});
    // The header number 1 raises localPlayer from 0 to 1, so the game is no longer the host and
    // sends the message back instead of starting its clock.
    Send(DP_ENDOFHOSTPACKETS, {}, 1);
    ProcessPipeMessages();
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_ENDOFHOSTPACKETS});
    std::string text = log.Take();
    EXPECT_NE(text.find("Got DP_ENDOFHOSTPACKETS from client!\n"), std::string::npos);
    EXPECT_NE(text.find("Got DP_ENDOFHOSTPACKETS, send answer to server!\n"), std::string::npos);

    EXPECT_LINK_FATAL(
        {
            Send(DP_GAMEFULL);
            ProcessPipeMessages();
        },
        "Can't join selected game, too many people are playing!");
}

// The lobby's end of the game is the normal end of the program: exit code 0,
// and no "Error:" line.
TEST_F(Link, TheEndOfTheGameRunsTheQueuedFramesLogsTheWorldAndEndsNormally) {
    // The block runs in a child process whose stderr is matched against the pattern, hence the
    // dup2 that sends stdout there too. Exit code 5 is reached only if DP_ENDGAME fails to end the
    // program. The checksum is taken at tick 2 because both queued frames are simulated first.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(2, 1);
            linktest::StartIdleLobby();
            Human(0, 0, 0);
            Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
            Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
            Send(DP_ENDGAME);
            ProcessPipeMessages();
            std::exit(5);
        },
        testing::ExitedWithCode(0),
        "World checksum at 2: [0-9a-f]{8}\n(.|\n)*DisplayEnumerated\\(\\) end\nGot ENDGAME message!\n");
}

TEST_F(Link, TheRingHoldsFiveHundredElevenFrames) {
    std::string frame = datakit::PipeMessage(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    std::string many;
    // The ring has 512 slots and equal head and tail mean empty, so one slot always stays free. A
    // 512th frame would make a full ring look empty, which is why it is fatal.
    for (int i = 0; i < 511; ++i) many += frame;
    Write(many);
    ProcessPipeMessages();
    EXPECT_EQ(CountPackets(), 511);
    EXPECT_LINK_FATAL(
        {
            Write(frame);
            ProcessPipeMessages();
        },
        "input ring overflow");

    // Counting across the end of the ring.
    PermHeadUI = PermTailUI = 500;
    for (int i = 0; i < 22; ++i) Write(frame);
    // CountPackets reads the pipe itself before it counts; no call to ProcessPipeMessages is
    // needed in between.
    EXPECT_EQ(CountPackets(), 22);
    EXPECT_EQ(PermHeadUI, 10);
}

// A lobby that never lets the pipe run dry (as one that writes again the moment
// the game has read can, on a busy machine) cannot keep one call reading, every
// frame stored and none simulated: the call takes what waited when it began, and
// what came meanwhile waits for the next call.
TEST_F(Link, ACallReadsWhatWaitedAtItsStartOnly) {
    const std::string frame = datakit::PipeMessage(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    const long size = static_cast<long>(frame.size());
    Write(frame);
    std::atomic<bool> stop{false};
    // Starts at 1 for the frame written before the thread, so that it can be compared with the
    // number of frames in the ring at the end.
    std::atomic<int> written{1};
    std::thread lobby([&] {
        // Three frames waiting at most; 400 in all, well inside the ring.
        while (!stop && written < 400) {
            if (Waiting() < 3 * size) {
                crt_write(Server_hpipe[1], frame.data(), static_cast<unsigned>(size));
                ++written;
            }
        }
    });
    // Counts from head and tail alone. CountPackets would read the pipe and so spoil the
    // measurement between the two calls.
    auto queued = [] { return (PermHeadUI - PermTailUI + FRAME_RING_SIZE) % FRAME_RING_SIZE; };
    while (written < 2) std::this_thread::yield();
    // The loop before this waits for the thread's first write, so the lobby is surely writing when
    // the call begins.
    ProcessPipeMessages();
    int afterFirst = queued();
    stop = true;
    lobby.join();
    EXPECT_LE(afterFirst, 3) << "frames read in one call, of the " << written << " the lobby wrote";
    // The thread has been joined, so written is final and nothing arrives during this call: what
    // it finds at its start is all the rest.
    ProcessPipeMessages();
    EXPECT_EQ(queued(), written.load()) << "the next call takes the rest";
}

TEST_F(Link, AGoneLobbyEndsTheGame) {
    // Gone before a message, in the middle of one, or with a pipe that cannot be read.
    EXPECT_LINK_FATAL(
        {
            StartIdleLobby(0);
            for (;;) {
                ProcessPipeMessages();
                Sleep(1);
            }
        },
        "The lobby has stopped");
    // Twenty bytes hold the full header but only part of the payload, so the game is waiting
    // inside the message when the lobby goes.
    EXPECT_LINK_FATAL(
        {
            StartIdleLobby(300);
            Write(datakit::PipeMessage(DP_INTERACTION, DistinctFrame()).substr(0, 20));
            ProcessPipeMessages();
        },
        "The lobby has stopped");
    // The write end of a pipe cannot be read. The read fails and must end in the same way as a
    // lobby that is gone.
    EXPECT_LINK_FATAL(
        {
            int p[2];
            crt_pipe(p, 0);
            crt_write(p[1], "\0\0\x15\0\0", 5);
            Server_hpipe[0] = p[1];
            ProcessPipeMessages();
        },
        "The lobby has stopped");
}

TEST_F(Link, FreezingAndUnfreezingSpeakOnlyOnAChange) {
    // The clock runs at the start, so there is nothing to change and nothing to send.
    UnFreezeTime();
    EXPECT_TRUE(Outgoing().empty());
    FreezeTime();
    FreezeTime();
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_FREEZE});
    UnFreezeTime();
    UnFreezeTime();
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_UNFREEZE});
    TellLobbyReadKeyDefs();
    StartPackets();
    EXPECT_EQ(OutgoingKinds(), (std::vector<int>{DP_READKEYDEFS, DP_STARTPACKETS}));

    // Starting play: a clean slate and one tick forward.
    nKilledTeam2 = 4;
    gPacketCounter = 10;
    LastSendCorrect[3] = 7;
    EXPECT_EQ(StartPlayer(4), 1);
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_STARTPACKETS});
    EXPECT_EQ(PlayerRunning, 1);
    EXPECT_EQ(ResetAllProjects, 1);
    // The tick counter goes on from 10 to 11 and is not set back, unlike the scores and the
    // LastSendCorrect entries.
    EXPECT_EQ(gPacketCounter, 11);
    EXPECT_EQ(nKilledTeam2, 0);
    EXPECT_EQ(LastSendCorrect[3], 0);
}

TEST_F(Link, PingsGoOutAtMostOnceASecond) {
    ProcessPipeMessages();  // only starts the ping clock
    Advance(0.6);
    ProcessPipeMessages();
    EXPECT_TRUE(Outgoing().empty());
    // 1.1 seconds have passed since the clock was started, and two calls in a row still send only
    // one ping. The next second counts from that ping: 0.9 is too early, 1.1 is enough.
    Advance(0.5);
    ProcessPipeMessages();
    ProcessPipeMessages();
    std::vector<Sent> sent = Outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, DP_PING);
    EXPECT_EQ(sent[0].to, 0);
    EXPECT_TRUE(sent[0].payload.empty());
    Advance(0.9);
    ProcessPipeMessages();
    EXPECT_TRUE(Outgoing().empty());
    Advance(0.2);
    ProcessPipeMessages();
    EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_PING});
}

TEST_F(Link, TwentySecondsOfSilenceEndTheGameWhileTheClockRuns) {
    Send(DP_PACKET);
    ProcessPipeMessages();
    // 19.5 seconds after the last message are still allowed; one more second makes 20.5 and goes
    // over the limit.
    Advance(19.5);
    ProcessPipeMessages();
    EXPECT_LINK_FATAL(
        {
            Advance(1.0);
            ProcessPipeMessages();
        },
        "Pipe timeout!");

    // Frozen, the game waits as long as it likes, messages or not.
    FreezeTime();
    Advance(100);
    Send(DP_PACKET);
    ProcessPipeMessages();
    Advance(100);
    ProcessPipeMessages();
    // Running again, the count starts with the next message read.
    UnFreezeTime();
    // Thirty seconds without a message would be fatal in a running count. They are not, because
    // unfreezing alone does not start one. It begins with the DP_PACKET below, after which 19
    // seconds pass and 21 do not.
    Advance(30);
    ProcessPipeMessages();
    Send(DP_PACKET);
    ProcessPipeMessages();
    Advance(19);
    ProcessPipeMessages();
    EXPECT_LINK_FATAL(
        {
            Advance(2);
            ProcessPipeMessages();
        },
        "Pipe timeout!");
}

// A lobby that lives but stops in the middle of a message: the game waits for
// the rest as long as for a message, frozen or not, then the pipe has timed out.
TEST_F(Link, ALobbyStoppedInTheMiddleOfAMessageTimesOut) {
    const std::string frame = datakit::PipeMessage(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    // Unlike the wait between messages, the wait inside one must end even when time is frozen. At
    // a tenth of a second for each reading, the 20 seconds are over after about 200 readings,
    // without a real delay.
    for (bool frozen : {false, true}) {
        if (frozen) FreezeTime();
        EXPECT_LINK_FATAL(
            {
                Write(frame.substr(0, frame.size() - 3));
                SetTestClockStep(100000000);  // every reading of the clock a tenth of a second on
                ProcessPipeMessages();
            },
            "The lobby stopped in the middle of a message \\(3 bytes missing\\)\n.*Pipe timeout!")
            << frozen;
    }
    // A message whose rest comes in time is read whole.
    Write(frame.substr(0, 7));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Write(frame.substr(7));
    });
    // A tiny step keeps the test clock far below the limit however often the reader looks at it
    // during the real 20 milliseconds.
    SetTestClockStep(1000);
    ProcessPipeMessages();
    rest.join();
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(PermHeadUI, 1);
}

TEST_F(Link, AFailedWriteIsALostLobbyExceptOnTheWayOut) {
    EXPECT_LINK_FATAL(DP_SendMessage(0, DP_PING, nullptr, 200), "DP_SendMessage, out of message size");
    // With its reading end closed, the pipe to the lobby refuses the next write. The -1 keeps the
    // closed descriptor from being used again.
    crt_close(Client_hpipe[0]);
    Client_hpipe[0] = -1;
    EXPECT_LINK_FATAL(FreezeTime(), "The lobby has stopped");
    LogCapture log;
    // While Busy is set a failed write is only logged. Ending the game fatally from here would
    // interrupt an end that is already under way.
    Busy = 1;
    DP_SendMessage(0, DP_QUIT, nullptr, 0);
    Busy = 0;
    EXPECT_EQ(log.Take(), "DP_SendMessage(DP_QUIT) to the lobby failed\n");
}

TEST_F(Link, EndingPlayTellsTheLobbyAndGivesTheOthersASecond) {
    EndPlayer();  // no player: nothing
    EXPECT_TRUE(Outgoing().empty());

    // Play that never started only quits.
    Human(0, 0, 0);
    FreezeTime();
    // Clears the DP_FREEZE, so that the list below holds only what EndPlayer sends: the clock is
    // released first, then DP_QUIT, and no DP_STOPPLAYER because play was not running.
    Outgoing();
    EndPlayer();
    EXPECT_EQ(OutgoingKinds(), (std::vector<int>{DP_UNFREEZE, DP_QUIT}));

    // The wait is measured in real time, so the test clock is switched off and the timer started
    // anew.
    SetTestClock(false, 0);
    InitTimer();
    for (int players : {1, 2}) {
        ResetPlayersForTest();
        StartPlayer(4);
        for (int i = 0; i < players; ++i) Human(10.0f * i, 0, 0);
        RespawnPlayersOn = 1;
        Outgoing();
        auto start = std::chrono::steady_clock::now();
        LogCapture log;
        EndPlayer();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(log.Take(), "nPlayerPositionsChecked=0\nnVehicles=0\n");
        EXPECT_EQ(OutgoingKinds(), (std::vector<int>{DP_STOPPLAYER, DP_QUIT})) << players;
        EXPECT_EQ(PlayerRunning, 0);
        EXPECT_EQ(RespawnPlayersOn, 0);
        // A single player has nobody to wait for; with two, EndPlayer must take at least a second.
        if (players == 1) {
            EXPECT_LT(took, 0.9);
        } else {
            EXPECT_GE(took, 1.0);
        }
    }
}

TEST_F(Link, TheWaitsOfTheLevelStart) {
    // Under the multiplayer rules there are no vehicles to wait for.
    RespawnPlayersOn = 1;
    WaitForVehicles();
    EXPECT_EQ(Got_DP_ADDNOTUSEDPLAYERS, 0);
    RespawnPlayersOn = 0;
    // The DP_PACKET in front shows that the wait handles other messages on its way and does not
    // stop at the first one.
    Send(DP_PACKET);
    Send(DP_ADDNOTUSEDPLAYERS);
    WaitForVehicles();
    EXPECT_EQ(Got_DP_ADDNOTUSEDPLAYERS, 1);
    EXPECT_EQ(nLobbyPackets, 1);

    // The local player: its score line takes three characters of the player name.
    std::snprintf(PlayInfo()->PlayerName, sizeof PlayInfo()->PlayerName, "%s", "LONGNAME");
    QuietLog quiet;
    // Queued before the wait, since nothing else would supply the new player once
    // WaitForLocalPlayer is running.
    Send(DP_NEWREDPLAYER, datakit::NewRedPayload());
    void (*callback)() = [] {};
    WaitForLocalPlayer(callback);
    EXPECT_EQ(UpdateWorldFunction, callback);
    EXPECT_EQ(localPlayer, 0);
    EXPECT_EQ(nPlayers, 1);
    EXPECT_STREQ(PlayerStatus[0].Name, "LON");
    EXPECT_EQ(PlayerStatus[0].nKills, 0);

    // The flag is cleared because a wait already satisfied would return before it looks at the
    // keys. Key 1 alone breaks this wait; the two below are tested with 1 and 59 held together.
    EXPECT_LINK_FATAL(
        {
            Got_DP_ADDNOTUSEDPLAYERS = 0;
            HoldKeys({1});
            WaitForVehicles();
        },
        "Break from WaitForVehicles");
    EXPECT_LINK_FATAL(
        {
            localPlayer = -1;
            HoldKeys({1, 59});
            WaitForLocalPlayer(nullptr);
        },
        "Break from WaitForLocalPlayer");
    EXPECT_LINK_FATAL(
        {
            HoldKeys({1, 59});
            EatAllPackets();
        },
        "breaked from DebugCheckBreak\\(1\\)");
}

TEST_F(Link, ANewPlayerComesAfterTheQueuedTicksAndAsksForAReset) {
    Human(0, 0, 0);
    // Cleared first, so that the 1 at the end can come only from the new player.
    ResetAllProjects = 0;
    Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    Send(DP_NEWREDPLAYER, datakit::NewRedPayload(), 1);
    QuietLog quiet;
    ProcessPipeMessages();
    // Both frames were made for one player and must run before the second joins. Run afterwards,
    // they would move a world that already holds two players.
    EXPECT_EQ(gPacketCounter, 2);
    EXPECT_EQ(nPlayers, 2);
    EXPECT_EQ(localPlayer, 1);
    EXPECT_EQ(ResetAllProjects, 1);
}

}  // namespace
