// Whole matches of the game program over loopback: every game headless in its own
// copy of the demo, its lobby replaying the scripted controls mkdemo writes, the
// ticks shortened, every joining game at another effects level than the rest. The
// host's lobby ends the match (kind 25) after a set number of frames, so that
// every game logs its world checksum at the same tick. While a test starts games
// and waits for them the host's lobby holds the frames (LOBBY_HOLD), so that
// however long a game takes to start, the match is where the test left it; the
// test waits for frames by the host's record of the frames it sent.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "datakit/framefile.h"
#include "datakit/matchlevel.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a step may take: a game of the sanitizer build started on a busy
// machine, or a match's thousands of frames.
constexpr double kLimit = 240.0;
// A game whose lobby is gone ends at once, even with the sanitizers' report.
constexpr double kEndsAtOnce = 20.0;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One game of the match in its own folder.
struct Game {
    std::string dir;
    std::string log;  // host.log or slave.log
    pid_t pid = -1;
    int status = -1;
    Clock::time_point ended;

    bool Running() {
        if (pid < 0) return false;
        int s = 0;
        pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            ended = Clock::now();
            pid = -1;
            return false;
        }
        return true;
    }
    std::string Log() const { return ReadFile(std::filesystem::path(dir) / log); }
    std::string Out() const { return ReadFile(std::filesystem::path(dir) / "out.txt"); }
    // The lobby this game started: its child process.
    pid_t Lobby() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = -1;
        in >> child;
        return child;
    }
};

class Match : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig::WriteDemo(demo_.path()));
        port_ = std::to_string(41000 + ::getpid() % 20000);
        hold_ = (std::filesystem::path(work_.path()) / "hold").string();
    }
    void TearDown() override {
        for (auto& g : games_)
            if (g->Running()) {
                ::kill(g->pid, SIGKILL);
                ::waitpid(g->pid, nullptr, 0);
            }
        // A lobby whose game is gone ends by itself within a second.
    }

    // Starts a game that hosts (slave < 0) or joins; env adds settings of the lobby.
    Game* Start(bool host, int index, const std::string& menu, std::map<std::string, std::string> env = {}) {
        auto g = std::make_unique<Game>();
        g->dir = (std::filesystem::path(work_.path()) / ("game" + std::to_string(games_.size()))).string();
        std::filesystem::copy(demo_.path(), g->dir, std::filesystem::copy_options::recursive);
        g->log = host ? "host.log" : "slave.log";
        WriteFile(std::filesystem::path(g->dir) / "match.txt", menu + "\n");
        env["MENU_SCRIPT"] = "match.txt";
        env["LOBBY_PORT"] = port_;
        env.emplace("LOBBY_TICK_MS", "5");
        env["LOBBY_REPLAY"] = "headless/match" + std::to_string(index) + ".lbf";
        env["LOBBY_HOLD"] = hold_;
        if (host) env.emplace("LOBBY_RECORD", "match.lbf");
        std::string game = std::string(TEST_BINARY_DIR) + "/game";
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(g->dir.c_str()) != 0) ::_exit(127);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("MENU_SCRIPT_STEP");
            ::unsetenv("GAME_EVENT_FEED");
            for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            // The lobby's lines go to the game's standard error, kept here.
            int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const char* argv[] = {game.c_str(), host ? "0" : "1", nullptr};
            ::execv(game.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        g->pid = pid;
        games_.push_back(std::move(g));
        return games_.back().get();
    }
    Game* Host(int players, std::map<std::string, std::string> env = {}, const std::string& settings = "") {
        return Start(true, 0,
                     "3 Level=" + std::to_string(datakit::kMatchLevel) + " Protocol=1 IPNr=127.0.0.1 NrPlayers=" +
                         std::to_string(players) + " " + settings,
                     env);
    }
    Game* Join(int index, const std::string& settings = "") {
        return Start(false, index,
                     "4 Level=" + std::to_string(datakit::kMatchLevel) + " Protocol=1 IPNr=127.0.0.1 PlayerName=P" +
                         std::to_string(index) + " FXLevel=" + std::to_string(index * 64 - 1) + " " + settings);
    }

    // The host's lobby sends no frames while held; the games wait, as for a join.
    void Hold() { WriteFile(hold_, ""); }
    void Release() { std::filesystem::remove(hold_); }
    // The frames the host's lobby has sent, by its record.
    static long FramesSent(const Game* host) {
        std::error_code ec;
        auto size = std::filesystem::file_size(std::filesystem::path(host->dir) / "match.lbf", ec);
        return ec || size < 8 ? 0 : static_cast<long>((size - 8) / 65);
    }
    // Waits until the host's lobby has sent `frames` more; false when it ends or time runs out.
    static bool WaitFrames(Game* host, long frames) {
        const long until = FramesSent(host) + frames;
        const auto deadline = Clock::now() + std::chrono::duration<double>(kLimit);
        while (FramesSent(host) < until) {
            if (!host->Running() || Clock::now() > deadline) return FramesSent(host) >= until;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits until the game's log shows the text; false when it ends or time runs out.
    static bool WaitFor(Game* g, const std::string& text, double seconds = kLimit) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (Has(g->Log(), text)) return true;
            if (!g->Running()) return Has(g->Log(), text);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits until every game has ended; false when one still runs after the time.
    bool WaitEnd(double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            bool running = false;
            for (auto& g : games_) running = g->Running() || running;
            if (!running) return true;
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The game has joined: its lobby got its player number and its game plays.
    static bool Joined(Game* g) { return WaitFor(g, "-----Initialize finished"); }
    static std::string Tail(const std::string& log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

    static std::string Checksum(const std::string& log) {
        std::smatch m;
        static const std::regex line("World checksum at [0-9]+: [0-9a-f]+");
        return std::regex_search(log, m, line) ? m.str() : std::string();
    }
    // No consistency check of the host's failed and no correction was asked for.
    static void ExpectNoCheckLines(const std::string& log, const std::string& who) {
        for (const char* line : {"SendCorrectWorld", "CheckEnum error", "enumerated error", "ImpulseCounter error",
                                 "Rand different", "from slave player", "Not same DofSums", "An exception occured"})
            EXPECT_FALSE(Has(log, line)) << who << ": " << line;
    }

    TempDir demo_, work_;
    std::string port_, hold_;
    std::vector<std::unique_ptr<Game>> games_;
};

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Four games drive and fire through a few thousand ticks; a fifth joins while
// they play; one slave's lobby is killed and its game ends on that; the host's
// lobby then ends the match and the games left log the same world.
TEST_F(Match, FourGamesAndANewcomerEndWithOneWorld) {
    Hold();
    Game* host = Host(5, {{"LOBBY_END_AFTER", "3000"}});
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    std::vector<Game*> slaves;
    for (int i = 1; i <= 3; ++i) {
        slaves.push_back(Join(i));
        ASSERT_TRUE(Joined(slaves.back())) << slaves.back()->Log();
    }
    // The fifth comes while the others play.
    Release();
    ASSERT_TRUE(WaitFrames(host, 400)) << Tail(host->Log());
    Hold();
    Game* late = Join(4);
    ASSERT_TRUE(Joined(late)) << late->Out() << host->Out();
    Release();
    ASSERT_TRUE(WaitFrames(host, 400)) << Tail(host->Log());

    // One slave's lobby goes: its game ends at once, without a crash.
    Hold();
    Game* lost = slaves[1];
    pid_t lobby = lost->Lobby();
    ASSERT_GT(lobby, 0) << Tail(lost->Log());
    auto killed = Clock::now();
    ASSERT_EQ(::kill(lobby, SIGKILL), 0);
    while (lost->Running() && std::chrono::duration<double>(Clock::now() - killed).count() < kLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(lost->Running()) << "the game without its lobby still runs";
    EXPECT_LT(std::chrono::duration<double>(lost->ended - killed).count(), kEndsAtOnce);
    Release();
    EXPECT_EQ(lost->status, 1);
    std::string lostLog = lost->Log();
    EXPECT_TRUE(Has(lostLog, "Error:The lobby has stopped")) << Tail(lostLog);
    EXPECT_FALSE(Has(lostLog, "An exception occured"));

    ASSERT_TRUE(WaitEnd(kLimit));
    std::vector<Game*> left = {host, slaves[0], slaves[2], late};
    std::string sum = Checksum(host->Log());
    ASSERT_FALSE(sum.empty()) << host->Log();
    for (size_t i = 0; i < left.size(); ++i) {
        std::string log = left[i]->Log();
        std::string who = "game " + std::to_string(i);
        EXPECT_TRUE(Has(log, "\nGot ENDGAME message!\n")) << who;
        EXPECT_EQ(left[i]->status, 0) << who;  // the end of the match is a normal end
        EXPECT_FALSE(Has(log, "Error:")) << who;
        EXPECT_TRUE(Has(log, "-----Got DP_DELETEPLAYER")) << who;
        EXPECT_EQ(Checksum(log), sum) << who;
        ExpectNoCheckLines(log, who);
    }
    std::string hostLog = host->Log();
    std::smatch checked;
    ASSERT_TRUE(std::regex_search(hostLog, checked, std::regex("nPlayerPositionsChecked=([0-9]+)")));
    EXPECT_GT(std::stoi(checked[1]), 0);
    // Every game joined: four joins on the host, and the players drove.
    EXPECT_EQ(Count(hostLog, "-----Finished WantToJoin"), 4);
    EXPECT_TRUE(Has(hostLog, "AttachPlayers(")) << "nobody got into a jeep";

    // The host's lobby recorded every frame it sent, with the slaves' controls.
    std::string record = ReadFile(std::filesystem::path(host->dir) / "match.lbf");
    ASSERT_GT(record.size(), 8u);
    ASSERT_EQ((record.size() - 8) % 65, 0u);
    EXPECT_GE((record.size() - 8) / 65, 3000u);  // every frame up to the end of the match
    int fullFrames = 0, slaveMoves = 0;
    for (size_t at = 8; at + 65 <= record.size(); at += 65) {
        if (record[at] == 5) ++fullFrames;
        if (record[at + 1 + 4 * 1 + 2] != 0) ++slaveMoves;  // player 1's yaw and speed
    }
    EXPECT_GT(fullFrames, 0);
    EXPECT_GT(slaveMoves, 0);
}

// Without the host's lobby no game goes on: the host's game ends through the
// fatal path, the joined games hear the end of the match from their lobbies,
// which say why on the terminal, and end normally.
TEST_F(Match, WhenTheHostsLobbyIsKilledEveryGameEnds) {
    Hold();
    Game* host = Host(3);
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    Game* a = Join(1);
    ASSERT_TRUE(Joined(a)) << a->Log();
    Game* b = Join(2);
    ASSERT_TRUE(Joined(b)) << b->Log();
    // A second of play.
    Release();
    ASSERT_TRUE(WaitFrames(host, 200)) << Tail(host->Log());
    pid_t lobby = host->Lobby();
    ASSERT_GT(lobby, 0);
    auto killed = Clock::now();
    ASSERT_EQ(::kill(lobby, SIGKILL), 0);
    ASSERT_TRUE(WaitEnd(kLimit));
    for (Game* g : {host, a, b}) {
        EXPECT_LT(std::chrono::duration<double>(g->ended - killed).count(), kEndsAtOnce) << g->dir;
        EXPECT_FALSE(Has(g->Log(), "An exception occured")) << g->dir;
    }
    EXPECT_EQ(host->status, 1);
    EXPECT_TRUE(Has(host->Log(), "Error:The lobby has stopped")) << Tail(host->Log());
    for (Game* g : {a, b}) {
        EXPECT_EQ(g->status, 0) << g->dir;
        EXPECT_TRUE(Has(g->Log(), "\nGot ENDGAME message!\n")) << Tail(g->Log());
        EXPECT_TRUE(Has(g->Out(), "the match is over")) << g->Out();
    }
}

// A slave's world made to part from the others' by one random draw (kind 44) is
// caught by the host's checks, which name that slave. The slave reports only when
// its project list changes, and a vehicle's rebirth seeds the generator again, so
// the draw must come while the shots of the first few hundred ticks still fly:
// the match is held while the games join, and the draw follows the last join as
// soon as that has settled.
TEST_F(Match, ASlaveThatDrawsOnceMoreIsNamedByTheHost) {
    Hold();
    Game* host = Host(3, {{"LOBBY_RAND", "1:2"}, {"LOBBY_END_AFTER", "1500"}});
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    Game* a = Join(1);
    ASSERT_TRUE(Joined(a)) << a->Log();
    Game* b = Join(2);
    ASSERT_TRUE(Joined(b)) << b->Log();
    Release();
    ASSERT_TRUE(WaitEnd(kLimit));
    std::string log = host->Log();
    EXPECT_TRUE(Has(log, "SendCorrectWorld(toPlayer:2)")) << Tail(log);
    EXPECT_FALSE(Has(log, "SendCorrectWorld(toPlayer:1)"));
    EXPECT_FALSE(Has(a->Log(), "An exception occured"));
}

// A match for two takes no third player.
TEST_F(Match, AThirdGameFindsAMatchForTwoFull) {
    Hold();
    Game* host = Host(2, {{"LOBBY_END_AFTER", "1500"}});
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    Game* a = Join(1);
    ASSERT_TRUE(Joined(a)) << a->Log();
    Game* third = Join(2);
    ASSERT_TRUE(WaitFor(third, "Can't join selected game, too many people are playing!")) << third->Log();
    Release();
    ASSERT_TRUE(WaitEnd(kLimit));
    EXPECT_EQ(third->status, 1);
    EXPECT_EQ(Checksum(host->Log()), Checksum(a->Log())) << Tail(host->Log());
}

// A join the host refuses (another level) is no normal end: the joining game
// ends through the fatal path, and its lobby says why on the terminal.
TEST_F(Match, AJoinTheHostRefusesEndsTheJoiningGameAsAFault) {
    Hold();
    Game* host = Host(2, {{"LOBBY_END_AFTER", "1500"}});
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    Game* other = Start(false, 1, "4 Level=1 Protocol=1 IPNr=127.0.0.1 PlayerName=P1");
    const auto started = Clock::now();
    while (other->Running() && host->Running() &&
           std::chrono::duration<double>(Clock::now() - started).count() < kLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Release();
    ASSERT_TRUE(WaitEnd(kLimit));
    EXPECT_EQ(other->status, 1);
    EXPECT_TRUE(Has(other->Out(), "refused the join: it plays another level")) << other->Out();
    EXPECT_FALSE(Has(other->Log(), "Got ENDGAME message!")) << Tail(other->Log());
    EXPECT_FALSE(Has(other->Log(), "An exception occured"));
    EXPECT_EQ(host->status, 0) << Tail(host->Log());
}

// The score lines' text in the score table (its rows drawn in their own pink):
// the pixels of that colour where the rows stand.
std::vector<bool> ScoreRows(const datakit::TgaImage& shot) {
    std::vector<bool> mask;
    for (int y = 55; y < 80 && y < shot.height; ++y)
        for (int x = 30; x < 260 && x < shot.width; ++x) {
            auto p = datakit::GetPixel(shot, x, y);
            mask.push_back(p[0] > 200 && p[1] > 90 && p[1] < 170 && p[2] > 90 && p[2] < 170);
        }
    return mask;
}

// A match of two in teams, on one start point a side (so that the host's player
// finds the other where his controls expect him): the host's player goes ahead to
// the machine pistol between the teams, takes it and waits; the other comes in
// (the match held meanwhile) and stands at his start. The host's player then fires along the line
// between them and kills him once. Both games count the kill and the death alike,
// show them in the score table (Tab) and end with the same world; the pistol,
// taken, comes back where it lay 1638 ticks later, under the host's player,
// who takes it again.
TEST_F(Match, AKillAndADeathAreScoredOnBothGamesAndATakenPistolComesBack) {
    // Only the first start point of either side.
    const std::string world = demo_.path() + "/LEVEL2/World.DAT";
    std::string kept, text = ReadFile(world);
    bool skip = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        std::string line = text.substr(at, end - at);
        if (line.rfind("Name:", 0) == 0) skip = Has(line, "TeamAPos_2") || Has(line, "TeamBPos_2");
        if (!skip) kept += line;
        at = end;
    }
    ASSERT_LT(kept.size(), text.size());
    WriteFile(world, kept);

    // On foot Speed runs forward, Roll turns (negative towards +X, east), bits
    // 3 to 6 of Flags choose a weapon (6: the machine pistol), Flags 1 fires.
    std::vector<datakit::InputFrame> killer, victim;
    auto hold = [&killer](int ticks, int speed, int8_t roll, uint8_t flags) {
        datakit::InputFrame f;
        f.PlayersAction[0].Speed = speed;
        f.PlayersAction[0].Roll = roll;
        f.PlayersAction[0].Flags = flags;
        killer.insert(killer.end(), static_cast<size_t>(ticks), f);
    };
    hold(100, 0, 0, 0);
    hold(38, 0, -20, 0);  // a quarter turn, to face the other side (east)
    hold(20, 0, 0, 0);
    hold(60, 7, 0, 0);    // 200 units on, over the pistol
    hold(30, 0, 0, 0);
    hold(1, 0, 0, 6 << 3);
    hold(48, 7, 0, 0);    // on to 40 units from the other's start: the shots go low, looking level
    hold(1202, 0, 0, 0);
    hold(200, 0, 0, 1);   // fire: a kill (he is back 73 ticks after his death)
    hold(48, -7, 0, 0);   // back to where the pistol lay, to take it again when it comes back
    hold(652, 0, 0, 0);
    victim.resize(3000);  // he stands
    ASSERT_TRUE(datakit::WriteFrameFile(demo_.path() + "/headless/match0.lbf", killer));
    ASSERT_TRUE(datakit::WriteFrameFile(demo_.path() + "/headless/match1.lbf", victim));
    // Both games show the score table before and after the kill (F12 with Tab
    // held, once the table has been drawn). The first picture before the kill:
    // the first of the match's frames (held until the other is in) and its tick.
    WriteFile(demo_.path() + "/table.txt",
              "0 wait -----Initialize finished\n0 key 15 down\n0 frames 10\n0 key 88 down\n100 key 88 up\n"
              "100 wait opening file: shot1\n100 key 15 up\n100 wait Score of player 0: 1 kills\n"
              "200 key 15 down\n200 frames 10\n200 key 88 down\n300 key 88 up\n300 wait opening file: shot2\n"
              "300 key 15 up\n");

    Hold();
    Game* host = Host(2, {{"LOBBY_END_AFTER", "2300"}, {"GAME_EVENT_FEED", "table.txt"}}, "MultiplayType=1");
    ASSERT_TRUE(WaitFor(host, "-----Initialize finished")) << host->Log();
    Game* other = Start(false, 1,
                        "4 Level=" + std::to_string(datakit::kMatchLevel) +
                            " Protocol=1 IPNr=127.0.0.1 PlayerName=P1 MultiplayType=1",
                        {{"GAME_EVENT_FEED", "table.txt"}});
    ASSERT_TRUE(Joined(other)) << other->Log();
    Release();
    ASSERT_TRUE(WaitEnd(kLimit));

    std::vector<datakit::TgaImage> tables[2];
    Game* games[2] = {host, other};
    for (int g = 0; g < 2; ++g) {
        std::string log = games[g]->Log();
        std::string who = g == 0 ? "host" : "other";
        EXPECT_EQ(games[g]->status, 0) << who << Tail(log);
        EXPECT_FALSE(Has(log, "Error:")) << who;
        ExpectNoCheckLines(log, who);
        // One kill, one death, at the same tick on both.
        std::smatch kill, death;
        ASSERT_TRUE(std::regex_search(log, kill, std::regex("Score of player 0: 1 kills, 0 deaths at ([0-9]+)\n")))
            << who << Tail(log);
        ASSERT_TRUE(std::regex_search(log, death, std::regex("Score of player 1: 0 kills, 1 deaths at ([0-9]+)\n")))
            << who;
        EXPECT_EQ(kill[1], death[1]) << who;
        EXPECT_EQ(Count(log, "Score of player"), 2) << who;
        EXPECT_EQ(Count(log, "Respawn player 1 at"), 1) << who;
        // The pistol: taken, reborn where it lay, taken again.
        EXPECT_EQ(Count(log, "AddRebirth(IsItem kpist:Order=0"), 2) << who;
        EXPECT_EQ(Count(log, "CheckRebirths() RebirthItem(kpist:Order=0 600.000000"), 1) << who;
        EXPECT_LT(log.find("CheckRebirths() RebirthItem(kpist"), log.rfind("AddRebirth(IsItem kpist")) << who;
        for (const char* name : {"shot1.tga", "shot2.tga"}) {
            datakit::TgaImage shot;
            ASSERT_TRUE(datakit::ReadTga(std::filesystem::path(games[g]->dir) / name, &shot)) << who << " " << name;
            tables[g].push_back(shot);
        }
    }
    EXPECT_EQ(Checksum(host->Log()), Checksum(other->Log()));
    EXPECT_FALSE(Checksum(host->Log()).empty());
    // The table after the kill reads the same on both games, and otherwise than before it.
    EXPECT_EQ(ScoreRows(tables[0][1]), ScoreRows(tables[1][1]));
    EXPECT_NE(ScoreRows(tables[0][1]), ScoreRows(tables[0][0]));
    EXPECT_NE(ScoreRows(tables[1][1]), ScoreRows(tables[1][0]));
    int lit = 0;
    for (bool b : ScoreRows(tables[0][1])) lit += b;
    EXPECT_GT(lit, 30) << "no score lines in the table";
}

// A jeep driven into the edge of the land and turned along it, its wheels put
// back on the land tick after tick, stays in one piece: the game plays on to the
// end of the match.
TEST_F(Match, AJeepDrivenAlongTheEdgeOfTheLandDoesNotEndTheGame) {
    std::vector<datakit::InputFrame> frames;
    auto add = [&frames](int count, int speed, int yaw, uint8_t flags) {
        datakit::InputFrame f;
        f.PlayersAction[0].Speed = speed;
        f.PlayersAction[0].Yaw = yaw;
        f.PlayersAction[0].Flags = flags;
        for (int i = 0; i < count; ++i) frames.push_back(f);
    };
    add(72, 0, 0, 0);  // rest, forward to the jeep, in
    add(25, 7, 0, 0);
    for (int i = 0; i < 4; ++i) add(1, 0, 0, 2), add(10, 7, 0, 0);
    add(2350, 7, 0, 0);  // straight on to the edge
    add(650, 7, 4, 0);   // and along it
    ASSERT_TRUE(datakit::WriteFrameFile(demo_.path() + "/headless/match0.lbf", frames));
    Game* host = Host(1, {{"LOBBY_TICK_MS", "2"}, {"LOBBY_END_AFTER", "3100"}});
    ASSERT_TRUE(WaitEnd(kLimit));
    std::string log = host->Log();
    EXPECT_TRUE(Has(log, "AttachPlayers(")) << "nobody got into the jeep";
    EXPECT_TRUE(Has(log, "Wrong landface, update position")) << "the jeep never reached the edge";
    EXPECT_TRUE(Has(log, "Got ENDGAME message!")) << Tail(log);
    EXPECT_FALSE(Has(log, "MathError"));
}
