// The lobby program itself, started as the game starts it, with this test
// playing the game's side of single play over the real pipes.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include "datakit/framefile.h"
#include "datakit/keyconf.h"
#include "datakit/pipemessages.h"
#include "lobbyrig.h"
#include "platform/input.h"

namespace {

// The kinds are the game's own (game/Network/MultiPlayer.h, through the rig).

int Count(const std::vector<Received>& all, uint8_t kind) {
    int n = 0;
    for (const Received& m : all) n += m.kind == kind;
    return n;
}

std::vector<std::string> Frames(const std::vector<Received>& all) {
    std::vector<std::string> frames;
    for (const Received& m : all)
        if (m.kind == DP_INTERACTION) frames.push_back(m.payload);
    return frames;
}

// Frames and ticks come in pairs, the frame first; an end of the game may close the run,
// and the window may close between a frame and its tick.
void ExpectFrameTickPairs(const std::vector<Received>& all) {
    size_t n = all.size();
    if (n && all.back().kind == DP_ENDGAME) --n;
    if (n % 2 && all[n - 1].kind == DP_INTERACTION) --n;
    ASSERT_EQ(n % 2, 0u);
    for (size_t i = 0; i < n; i += 2) {
        ASSERT_EQ(all[i].kind, DP_INTERACTION) << i;
        ASSERT_EQ(all[i].payload.size(), 65u);
        ASSERT_EQ(all[i + 1].kind, DP_PACKET) << i;
        ASSERT_EQ(all[i + 1].payload.size(), 0u);
    }
}

void FreshInput() {
    InputFocusChanged(true);
    InputClearKeys();
}

}  // namespace

TEST(LobbyRun, SinglePlayFollowsTheGamesStartUpOrder) {
    TempDir dir;
    LobbyGame game(dir);
    game.Start();
    // The handle alone, then the start of packets, bring nothing back.
    EXPECT_TRUE(game.Collect(0.2).empty());
    game.Send(lobby::DP_STARTPACKETS);
    EXPECT_TRUE(game.Collect(0.2).empty());

    // The freeze completes the start: the vehicles once, then player 0.
    game.Send(DP_FREEZE);
    Received m;
    ASSERT_TRUE(game.Next(&m, kLobbyLimit));
    EXPECT_EQ(m.kind, lobby::DP_ADDNOTUSEDPLAYERS);
    EXPECT_EQ(m.payload.size(), 0u);
    ASSERT_TRUE(game.Next(&m, kLobbyLimit));
    EXPECT_EQ(m.kind, lobby::DP_NEWREDPLAYER);
    EXPECT_EQ(m.local, 0);
    EXPECT_EQ(m.payload.size(), 1u);
    EXPECT_TRUE(game.Collect(0.3).empty()) << "no frame before the clock runs";

    // The clock runs: a frame for one player and a tick, 36.4 times a second.
    game.Send(DP_UNFREEZE);
    constexpr size_t kFrames = 146;  // four seconds' worth
    std::vector<Received> play = game.NextFrames(kFrames);
    ExpectFrameTickPairs(play);
    std::vector<double> at;
    for (const Received& r : play)
        if (r.kind == DP_INTERACTION) {
            at.push_back(r.at);
            EXPECT_EQ(static_cast<uint8_t>(r.payload[0]), 1);
        }
    ASSERT_EQ(at.size(), kFrames);
    // The lobby keeps a fixed schedule from the unfreeze: no frame comes ahead of
    // it, and a late one is made up for (a quarter second behind at the most,
    // where the schedule starts again). Against frame k due k / 36.4 s after the
    // first, the earliest frames of the last third are then as early as those of
    // the first, whatever held the lobby or this test up in between: at twice
    // the rate they would be 1.3 s ahead, at half the rate 2.7 s behind. (A
    // machine so busy that it holds the lobby up time and again leaves it a
    // little more behind with each new start of the schedule: 2 s is short of
    // half the rate still.)
    auto earliest = [&](size_t from, size_t to) {
        double best = 1e9;
        for (size_t k = from; k < to; ++k) best = std::min(best, at[k] - at[0] - static_cast<double>(k) / 36.4);
        return best;
    };
    const double first = earliest(0, kFrames / 3), last = earliest(kFrames - kFrames / 3, kFrames);
    EXPECT_GT(last, first - 0.6) << "frames ahead of 36.4 a second";
    EXPECT_LT(last, first + 2.0) << "frames behind 36.4 a second";

    // A menu: freeze, read the keys, unfreeze. Nothing while frozen; frames again after.
    game.Send(DP_FREEZE);
    ASSERT_TRUE(game.TakenSoFar()) << game.Log();  // what was under way when the freeze went out is dropped
    EXPECT_TRUE(game.Collect(0.3).empty()) << "no frame while the clock is stopped";
    game.Send(lobby::DP_READKEYDEFS);
    game.Send(lobby::DP_PING);
    game.Send(DP_UNFREEZE);
    std::vector<Received> again = game.NextFrames(5);
    ExpectFrameTickPairs(again);
    EXPECT_EQ(Count(again, DP_INTERACTION), 5);
    EXPECT_EQ(Count(again, lobby::DP_ADDNOTUSEDPLAYERS) + Count(again, lobby::DP_NEWREDPLAYER), 0);

    // The shutdown of a game that played: stop, then the end of the link.
    game.Send(lobby::DP_STOPPLAYER);
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    EXPECT_NE(game.Log().find("the game ended the link"), std::string::npos) << game.Log();
}

TEST(LobbyRun, EndsWhenTheGameIsKilled) {
    TempDir dir;
    std::filesystem::create_symlink(std::string(TEST_BINARY_DIR) + "/lobby", dir / "lobby");
    // The lobby is the killed game's child; it comes to this process to be collected.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t gamePid = ::fork();
    ASSERT_GE(gamePid, 0);
    if (gamePid == 0) {
        ::close(report[0]);
        LobbyGame game(dir);
        game.Start();
        game.Send(lobby::DP_STARTPACKETS);
        game.Send(DP_FREEZE);
        game.Send(DP_UNFREEZE);
        // Once it ticks.
        Received frame;
        if (!game.FrameAfterInput(&frame)) ::_exit(1);
        int32_t pid = static_cast<int32_t>(hLobbyProcess);
        if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(report[1]);
    int32_t lobbyPid = 0;
    ASSERT_EQ(::read(report[0], &lobbyPid, sizeof lobbyPid), static_cast<ssize_t>(sizeof lobbyPid));
    ::close(report[0]);
    ::kill(gamePid, SIGKILL);
    ::waitpid(gamePid, nullptr, 0);

    int status = 0;
    pid_t done = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLobbyLimit);
         done == 0 && std::chrono::steady_clock::now() < until;) {
        done = ::waitpid(lobbyPid, &status, WNOHANG);
        if (done == 0) SleepSeconds(0.01);
    }
    if (done == 0) {
        ::kill(lobbyPid, SIGKILL);
        ::waitpid(lobbyPid, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(done, lobbyPid) << "the lobby outlived the game";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string log = ReadFile(dir / "lobby.err");
    EXPECT_TRUE(log.find("the game closed the link") != std::string::npos ||
                log.find("the game is gone") != std::string::npos)
        << log;
}

TEST(LobbyRun, EndsWhenTheGamesProcessIsGoneThoughItsPipesStayOpen) {
    // The pipes stay open here (as when another program inherited them); the
    // game is the process named by the handle, ended but not yet collected.
    pid_t named = ::fork();
    ASSERT_GE(named, 0);
    if (named == 0) {
        for (;;) ::pause();
    }
    TempDir dir;
    LobbyGame game(dir);
    ASSERT_EQ(crt_pipe(Server_hpipe, 65536), 0);
    ASSERT_EQ(crt_pipe(Client_hpipe, 65536), 0);
    char text[128];
    std::snprintf(text, sizeof text, "%d %d %d %d -1 0 0 0 0 0 0 0 1 0 1 Unnamed", Server_hpipe[0], Server_hpipe[1],
                  Client_hpipe[0], Client_hpipe[1]);
    game.Spawn(text);
    ASSERT_NE(hLobbyProcess, INVALID_HANDLE);
    game.Send(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(static_cast<uint32_t>(named)));
    game.Send(lobby::DP_STARTPACKETS);
    game.Send(DP_FREEZE);
    EXPECT_EQ(game.Until(lobby::DP_NEWREDPLAYER, kLobbyLimit).size(), 2u);
    EXPECT_EQ(game.ExitCode(0.5), -1) << "alive while the game is";

    ::kill(named, SIGKILL);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    EXPECT_NE(game.Log().find("the game's process is gone"), std::string::npos) << game.Log();
    ::waitpid(named, nullptr, 0);
}

TEST(LobbyRun, HeldKeysAndButtonsShowInTheFrames) {
    struct Case {
        const char* what;
        std::vector<int> keys, buttons;
        uint8_t yawAndSpeed, flags;
    };
    const Case cases[] = {
        {"forward W", {0x11}, {}, 0x70, 0},
        {"forward arrow", {0xC8}, {}, 0x70, 0},
        {"back", {0x1F}, {}, 0x90, 0},
        {"step left", {0x1E}, {}, 0x07, 0},
        {"step right", {0x20}, {}, 0x09, 0},
        {"walking forward and left", {0x11, 0x1E, 0x2A}, {}, 0x44, 0},
        {"forward and back cancel", {0x11, 0x1F, 0x1D}, {}, 0x00, 1},
        {"fire", {0x1D}, {}, 0, 1},
        {"fire by the left button", {}, {1}, 0, 1},
        {"use", {0x12}, {}, 0, 2},
        {"jump", {0x39}, {}, 0, 4},
        {"next weapon by the right button", {}, {2}, 0, 1 << 3},
        {"weapon 3", {0x04}, {}, 0, 4 << 3},
        {"weapon 10", {0x0B}, {}, 0, 11 << 3},
        {"next item", {0x17}, {}, 0, 12 << 3},
        {"next weapon before a weapon slot", {0x10, 0x02}, {}, 0, 1 << 3},
        {"running, firing and jumping", {0x11, 0x1D, 0x39}, {}, 0x70, 5},
        {"the game's own keys", {0x01, 0x0F, 0x3B, 0x58}, {}, 0, 0},
    };
    FreshInput();
    TempDir dir;
    LobbyGame game(dir);
    game.StartUp();
    game.Send(DP_UNFREEZE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k : c.keys) InputSetKey(k, true);
        for (int b : c.buttons) InputSetMouseButton(b, true);
        Received frame;
        ASSERT_TRUE(game.FrameAfterInput(&frame));
        EXPECT_EQ(static_cast<uint8_t>(frame.payload[0]), 1);
        EXPECT_EQ(static_cast<uint8_t>(frame.payload[3]), c.yawAndSpeed);
        EXPECT_EQ(static_cast<uint8_t>(frame.payload[4]), c.flags);
        EXPECT_EQ(frame.payload.substr(5), std::string(60, '\0')) << "only player 0 has controls";
        InputClearKeys();
    }
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
}

TEST(LobbyRun, MouseTravelIsSentAsTheGameReadsItAndNothingWithoutTheFocus) {
    FreshInput();
    InputMouseWarped(100, 100);
    TempDir dir;
    LobbyGame game(dir);
    game.StartUp();
    game.Send(DP_UNFREEZE);

    // The lobby measures the travel from its first frame on.
    ASSERT_FALSE(game.NextFrames(1).empty());
    // What the frames coded since the move carry: the next, which may have been
    // coded before it, and the eleven after, which carry a throw at the most.
    auto travel = [&](auto move) {
        game.Drain();
        move();
        int x = 0, y = 0;
        for (const Received& r : game.NextFrames(13)) {
            if (r.kind != DP_INTERACTION) continue;
            x += GameLookX(static_cast<uint8_t>(r.payload[2]));
            y += GameLookY(static_cast<uint8_t>(r.payload[1]));
        }
        return std::make_pair(x, y);
    };
    // Right 12 and up 7, in two moves: the game reads exactly that.
    EXPECT_EQ(travel([] {
                  InputMouseMoved(105, 97);
                  InputMouseMoved(112, 93);
              }),
              std::make_pair(12, 7));
    // The program putting the cursor back is no travel.
    EXPECT_EQ(travel([] { InputMouseWarped(100, 100); }), std::make_pair(0, 0));
    // A throw further than a frame carries goes on in the next frames, up to ten
    // frames' worth more; beyond that it is cut.
    EXPECT_EQ(travel([] { InputMouseMoved(40, 100); }), std::make_pair(-60, 0));
    EXPECT_EQ(travel([] { InputMouseMoved(540, 100); }), std::make_pair(11 * 29, 0));
    // The lobby held up by a busy machine for longer than a few frames: the
    // travel meanwhile comes as the game reads it again. Frozen by the game (a
    // menu), the travel meanwhile is not the player's play.
    EXPECT_EQ(travel([] {
                  ::kill(static_cast<pid_t>(hLobbyProcess), SIGSTOP);
                  InputMouseMoved(560, 90);
                  SleepSeconds(0.5);
                  ::kill(static_cast<pid_t>(hLobbyProcess), SIGCONT);
              }),
              std::make_pair(20, 10));
    EXPECT_EQ(travel([&] {
                  game.Send(DP_FREEZE);
                  ASSERT_TRUE(game.TakenSoFar());
                  InputMouseMoved(580, 80);
                  game.Send(DP_UNFREEZE);
              }),
              std::make_pair(0, 0));

    // Without the focus the frames are empty, and travel meanwhile is never sent.
    InputFocusChanged(false);
    InputSetKey(0x11, true);
    Received frame;
    ASSERT_TRUE(game.FrameAfterInput(&frame));
    EXPECT_EQ(frame.payload.substr(1), std::string(64, '\0'));
    EXPECT_EQ(travel([] {
                  InputFocusChanged(false);
                  InputMouseMoved(80, 120);
                  InputFocusChanged(true);
              }),
              std::make_pair(0, 0));
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    InputClearKeys();
}

TEST(LobbyRun, BindingsComeFromTheKeyFileAndAreReadAgainWhenAsked) {
    FreshInput();
    TempDir dir;
    datakit::WriteKeyConf(dir / "keyconf.dat", {{"Jump", {"J"}}, {"fire", {"F", "Mouse3"}}}, true,
                          {"Bogus line", "Forward Nokey"});
    LobbyGame game(dir);
    game.StartUp();
    game.Send(DP_UNFREEZE);
    auto coded = [&](std::vector<int> keys, std::vector<int> buttons = {}) {
        for (int k : keys) InputSetKey(k, true);
        for (int b : buttons) InputSetMouseButton(b, true);
        Received frame;
        EXPECT_TRUE(game.FrameAfterInput(&frame));
        InputClearKeys();
        return std::make_pair(static_cast<int>(static_cast<uint8_t>(frame.payload[3])),
                              static_cast<int>(static_cast<uint8_t>(frame.payload[4])));
    };
    using P = std::pair<int, int>;
    EXPECT_EQ(coded({0x24}), P(0, 4));     // J jumps
    EXPECT_EQ(coded({0x39}), P(0, 0));     // Space no longer
    EXPECT_EQ(coded({0x21}), P(0, 1));     // F fires
    EXPECT_EQ(coded({}, {3}), P(0, 1));    // so does the middle button
    EXPECT_EQ(coded({0x1D}), P(0, 0));     // LCtrl no longer
    EXPECT_EQ(coded({0x11}), P(0x70, 0));  // the broken line kept Forward's defaults
    std::string log = game.Log();
    EXPECT_NE(log.find("line 3: \"Bogus\" is no action"), std::string::npos) << log;
    EXPECT_NE(log.find("line 4: \"Nokey\" is no key"), std::string::npos) << log;
    EXPECT_EQ(log.find("InvertMouseY"), std::string::npos) << "the game's line is no complaint";

    // A menu of the game: the file has changed (its name spelt in capitals now).
    std::filesystem::remove(dir / "keyconf.dat");
    datakit::WriteKeyConf(dir / "KEYCONF.DAT", {{"Forward", {"Up"}}});
    game.Send(DP_FREEZE);
    game.Send(lobby::DP_READKEYDEFS);
    game.Send(DP_UNFREEZE);
    EXPECT_EQ(coded({0x11}), P(0, 0));
    EXPECT_EQ(coded({0xC8}), P(0x70, 0));
    EXPECT_EQ(coded({0x39}), P(0, 4));  // Jump is back on its default
    EXPECT_EQ(coded({0x1D}), P(0, 1));
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
}

TEST(LobbyRun, RecordedFramesReplayTheSameAndEndTheGame) {
    FreshInput();
    TempDir dir;
    const std::string record = dir / "frames.rec";
    // A live run of 40 frames with the keys changing, recorded: 2 frames of
    // forward, 2 of forward and right, 36 of right and fire. The lobby is held
    // (LOBBY_HOLD) while the keys change, and goes on once it has seen them.
    std::vector<std::string> live;
    {
        ScopedEnv recordEnv("LOBBY_RECORD", record);
        ScopedEnv countEnv("LOBBY_END_AFTER", "40");
        const std::string hold = dir / "hold";
        ScopedEnv holdEnv("LOBBY_HOLD", hold);
        WriteFile(hold, "2");
        InputSetKey(0x11, true);
        LobbyGame game(dir);
        game.StartUp();
        game.Send(DP_UNFREEZE);
        ASSERT_TRUE(game.Logged("held after frame 2: down 0x11;")) << game.Log();
        InputSetKey(0x20, true);
        ASSERT_TRUE(game.Logged("held after frame 2: down 0x11 0x20;")) << game.Log();
        WriteFile(hold, "4");
        ASSERT_TRUE(game.Logged("held after frame 4: down 0x11 0x20;")) << game.Log();
        InputSetKey(0x11, false);
        InputSetKey(0x1D, true);
        ASSERT_TRUE(game.Logged("held after frame 4: down 0x1d 0x20;")) << game.Log();
        std::filesystem::remove(hold);
        std::vector<Received> run = game.Until(DP_ENDGAME, kLobbyLimit);
        InputClearKeys();
        ExpectFrameTickPairs(run);
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.back().kind, DP_ENDGAME);
        live = Frames(run);
        EXPECT_EQ(live.size(), 40u);
        EXPECT_TRUE(game.Collect(0.3).empty()) << "nothing after the end of the game";
        game.Send(DP_QUIT);
        EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    }
    std::vector<std::string> played;
    for (int i = 0; i < 40; ++i) {
        std::string frame(65, '\0');
        frame[0] = 1;
        frame[3] = static_cast<char>(i < 2 ? 0x70 : i < 4 ? 0x79 : 0x09);
        frame[4] = static_cast<char>(i < 4 ? 0 : 1);
        played.push_back(frame);
    }
    EXPECT_EQ(live, played) << "each change of the keys on the frame meant";
    std::string expectedFile = datakit::BuildFrameFile({});
    for (const std::string& f : live) expectedFile += f;
    EXPECT_EQ(ReadFile(record), expectedFile);

    // Replayed, whatever is held live; then replayed up to a count.
    for (int count : {0, 10}) {
        SCOPED_TRACE(count);
        ScopedEnv replayEnv("LOBBY_REPLAY", record);
        std::unique_ptr<ScopedEnv> countEnv;
        if (count) countEnv = std::make_unique<ScopedEnv>("LOBBY_END_AFTER", std::to_string(count));
        InputSetKey(0x1F, true);
        LobbyGame game(dir);
        game.StartUp();
        game.Send(DP_UNFREEZE);
        std::vector<Received> run = game.Until(DP_ENDGAME, kLobbyLimit);
        InputClearKeys();
        ExpectFrameTickPairs(run);
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.back().kind, DP_ENDGAME);
        std::vector<std::string> expected = live;
        if (count) expected.resize(count);
        EXPECT_EQ(Frames(run), expected);
        game.Send(DP_QUIT);
        EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    }
}

// LOBBY_HOLD in single play: no frames while its file is there and empty; with
// a count in it, none past that count; frames again once it is gone. Held, the
// lobby logs what its next frame is coded from, and keys changed meanwhile land
// on the frame after the hold, a tap too.
TEST(LobbyRun, AHoldStopsSinglePlayAtItsCountAndTheFramesGoOnWhenItGoes) {
    FreshInput();
    TempDir dir;
    const std::string hold = dir / "hold";
    ScopedEnv holdEnv("LOBBY_HOLD", hold);
    WriteFile(hold, "");
    LobbyGame game(dir);
    game.StartUp();
    game.Send(DP_UNFREEZE);
    // What has come by the time the log shows a line (the lobby writes its
    // frames before it logs).
    std::vector<Received> run;
    auto arrived = [&] {
        Received m;
        int frames = 0;
        while (game.Next(&m, 0.0)) {
            run.push_back(m);
            frames += m.kind == DP_INTERACTION;
        }
        return frames;
    };
    ASSERT_TRUE(game.Logged("held after frame 0: down none; pressed none\n")) << game.Log();
    EXPECT_EQ(arrived(), 0) << "an empty hold: no frames";
    WriteFile(hold, "3\n");
    ASSERT_TRUE(game.Logged("held after frame 3: down none; pressed none\n")) << game.Log();
    EXPECT_EQ(arrived(), 3);
    InputSetKey(0x11, true);
    ASSERT_TRUE(game.Logged("held after frame 3: down 0x11; pressed 0x11\n")) << game.Log();
    WriteFile(hold, "6");
    ASSERT_TRUE(game.Logged("held after frame 6: down 0x11; pressed none\n")) << game.Log();
    EXPECT_EQ(arrived(), 3);
    InputSetKey(0x11, false);
    ASSERT_TRUE(game.Logged("held after frame 6: down none; pressed none\n")) << game.Log();
    InputSetKey(0x39, true);
    InputSetKey(0x39, false);
    ASSERT_TRUE(game.Logged("held after frame 6: down none; pressed 0x39\n")) << game.Log();
    EXPECT_EQ(arrived(), 0);
    std::filesystem::remove(hold);
    for (const Received& m : game.NextFrames(3)) run.push_back(m);
    ExpectFrameTickPairs(run);
    const std::vector<std::string> frames = Frames(run);
    ASSERT_EQ(frames.size(), 9u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<uint8_t>(frames[i][3]), i >= 3 && i < 6 ? 0x70 : 0) << "forward in frames 4 to 6";
        EXPECT_EQ(static_cast<uint8_t>(frames[i][4]), i == 6 ? 4 : 0) << "the tap's jump in frame 7";
    }
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    InputClearKeys();
}

TEST(LobbyRun, BadMessagesAreIgnoredAndSplitOnesReadWhole) {
    TempDir dir;
    LobbyGame game(dir);
    game.StartUp();
    game.Send(DP_UNFREEZE);
    std::string huge(300, 'x');
    game.SendRaw(datakit::PipeMessage(99, huge));                                   // unknown kind
    game.SendRaw(datakit::PipeMessage(lobby::DP_PROCESSHANDLE, std::string(3, '\1')));  // short handle
    game.SendRaw(datakit::PipeMessage(DP_FREEZE, std::string(2, '\0')));             // a freeze with a payload
    game.SendRaw(datakit::PipeMessage(DP_QUIT, std::string(1, '\0')));               // a quit with a payload
    game.SendRaw(datakit::PipeMessage(lobby::DP_NEWREDPLAYER, datakit::NewRedPayload()));  // the lobby's own kind
    ASSERT_TRUE(game.TakenSoFar()) << game.Log();
    EXPECT_EQ(Count(game.NextFrames(5), DP_INTERACTION), 5) << "still playing";

    // A freeze whose header comes in two writes takes effect once whole.
    std::string freeze = datakit::PipeMessage(DP_FREEZE);
    game.SendRaw(freeze.substr(0, 2));
    Received frame;
    EXPECT_TRUE(game.FrameAfterInput(&frame)) << "frames still come after half a header";
    game.SendRaw(freeze.substr(2));
    ASSERT_TRUE(game.TakenSoFar()) << game.Log();
    EXPECT_TRUE(game.Collect(0.3).empty());

    std::string log = game.Log();
    for (const char* line : {"kind 99 (300 bytes) ignored", "process handle message of 3 bytes ignored",
                             "freeze message of 2 bytes ignored", "quit message of 1 bytes ignored",
                             "kind 27 (1 bytes) ignored"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    game.Send(DP_QUIT);
    EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
}

TEST(LobbyRun, RefusesWhatItCannotPlayWithAMessage) {
    struct Case {
        const char* what;
        int mode;
        std::optional<datakit::FrameFileFaults> replay;
        std::vector<datakit::InputFrame> frames;
        const char* endAfter;
        bool unwritableRecord;
        const char* log;
    };
    datakit::InputFrame one, two;
    two.nPlayers = 2;
    const Case cases[] = {
        {"a mode that neither hosts nor joins", 0, {}, {}, nullptr, false, "mode 0 neither hosts nor joins"},
        {"no frame file", -1, Faults("LBFX"), {one}, nullptr, false, "not a frame file"},
        {"another version", -1, Faults({}, 2), {one}, nullptr, false, "version 2"},
        {"another frame size", -1, Faults({}, {}, 64), {one}, nullptr, false, "frames of 64 bytes"},
        {"a cut frame", -1, Faults({}, {}, {}, 8 + 65 + 10), {one, one}, nullptr, false,
         "10 bytes after the last whole frame"},
        {"a frame for two players", -1, datakit::FrameFileFaults{}, {one, two}, nullptr, false,
         "frame 1 is for 2 players"},
        {"a count of none", -1, {}, {}, "0", false, "LOBBY_END_AFTER"},
        {"a count with letters", -1, {}, {}, "12x", false, "LOBBY_END_AFTER"},
        {"a record file that cannot be made", -1, {}, {}, nullptr, true, "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::unique_ptr<ScopedEnv>> env;
        if (c.replay) {
            datakit::WriteFrameFile(dir / "bad.rec", c.frames, *c.replay);
            env.push_back(std::make_unique<ScopedEnv>("LOBBY_REPLAY", dir / "bad.rec"));
        }
        if (c.endAfter) env.push_back(std::make_unique<ScopedEnv>("LOBBY_END_AFTER", c.endAfter));
        if (c.unwritableRecord) env.push_back(std::make_unique<ScopedEnv>("LOBBY_RECORD", dir / "no/such/x.rec"));
        LobbyGame game(dir);
        game.Start(c.mode);
        // A frame file it cannot replay has an exit code of its own: the game names the file.
        EXPECT_EQ(game.ExitCode(kLobbyLimit), c.replay ? 3 : 1);
        EXPECT_NE(game.Log().find(c.log), std::string::npos) << game.Log();
    }
    // A replay that is no file is refused unread: a device, a folder, a named pipe.
    {
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo.rec").c_str(), 0600), 0);
        for (const std::string& path : {std::string("/dev/zero"), dir.path(), std::string(dir / "fifo.rec")}) {
            SCOPED_TRACE(path);
            ScopedEnv replay("LOBBY_REPLAY", path);
            LobbyGame game(dir);
            game.Start(-1);
            EXPECT_EQ(game.ExitCode(kLobbyLimit), 3);
            EXPECT_NE(game.Log().find("replay " + path + " is not a file (a folder, a device or a pipe)"),
                      std::string::npos)
                << game.Log();
        }
    }

    // A command line that is not the game's.
    TempDir dir;
    LobbyGame game(dir);
    for (const char* text : {"", "1 2 three", "500 501 502 503 -1 0 0 0 0 0 0 0 1 0 1 x"}) {
        SCOPED_TRACE(text);
        game.Spawn(text);
        EXPECT_EQ(game.ExitCode(kLobbyLimit), 1);
        EXPECT_TRUE(game.Log().find("command line") != std::string::npos ||
                    game.Log().find("not the game's pipes") != std::string::npos)
            << game.Log();
    }
}

TEST(LobbyRun, AWriteToAGoneReaderFailsInsteadOfEndingTheGame) {
    int fds[2];
    ASSERT_EQ(crt_pipe(fds, 65536), 0);
    crt_close(fds[0]);
    errno = 0;
    EXPECT_EQ(crt_write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    crt_close(fds[1]);
}

// A replay that no one watches runs as fast as the game reads it: the lobby
// sends the next frame and tick only once the game has read the last. In real
// time they come 36.4 times a second, read or not.
TEST(LobbyRun, AReplayWithoutADisplaySendsEachTickOnceTheGameHasReadTheLast) {
    FreshInput();
    TempDir dir;
    const std::string replay = dir / "frames.rec";
    ASSERT_TRUE(datakit::WriteFrameFile(replay, std::vector<datakit::InputFrame>(60)));
    constexpr long kPair = (5 + 65) + 5;  // a frame and its tick, with their headers
    struct Case {
        const char* pace;  // nullptr: the default, with no display
        bool fast;
    } cases[] = {{nullptr, true}, {"fast", true}, {"real", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pace ? c.pace : "default");
        ScopedEnv replayEnv("LOBBY_REPLAY", replay);
        ScopedEnv noDisplay("DISPLAY", nullptr);
        ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
        ScopedEnv paceEnv("LOBBY_PACE", c.pace);
        LobbyGame game(dir);
        game.StartUp();
        game.Send(DP_UNFREEZE);
        // The first frame and tick; in real time ten of them come unread.
        const long wanted = c.fast ? kPair : 10 * kPair;
        long unread = 0;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLobbyLimit);
             (unread = crt_pending(Server_hpipe[0])) < wanted && std::chrono::steady_clock::now() < until;)
            SleepSeconds(0.01);
        if (c.fast) {
            SleepSeconds(0.3);
            EXPECT_EQ(crt_pending(Server_hpipe[0]), kPair) << "one frame and tick wait for the game";
        } else {
            EXPECT_GE(unread, wanted) << "real time does not wait for the game";
        }
        std::vector<Received> run = game.Until(DP_ENDGAME, kLobbyLimit);
        ExpectFrameTickPairs(run);
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.back().kind, DP_ENDGAME);
        EXPECT_EQ(Frames(run).size(), 60u);
        game.Send(DP_QUIT);
        EXPECT_EQ(game.ExitCode(kLobbyLimit), 0);
    }
}
