// Real lobbies in a match over loopback TCP, each with a game played by this test
// over its own pair of pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "datakit/framefile.h"
#include "datakit/pipemessages.h"
#include "lobby/Match.h"
#include "lobbyrig.h"

namespace {

// One game's side of the pipes to its own lobby.
class MatchGame {
public:
    MatchGame(const TempDir& dir, const std::string& tag) : dir_(dir), tag_(tag) {}
    ~MatchGame() { Stop(); }
    MatchGame(const MatchGame&) = delete;
    MatchGame& operator=(const MatchGame&) = delete;

    void Start(int mode, int maxPlayers, int gameType, int level, const std::string& name) {
        ASSERT_EQ(crt_pipe(toGame_, 65536), 0);
        ASSERT_EQ(crt_pipe(fromGame_, 65536), 0);
        char line[256];
        std::snprintf(line, sizeof line, "%d %d %d %d %d 0 127 0 0 1 0 0 %d %d %d %s", toGame_[0], toGame_[1],
                      fromGame_[0], fromGame_[1], mode, maxPlayers, gameType, level, name.c_str());
        const char* argv[] = {"lobby.exe", line, nullptr};
        std::fflush(stderr);
        int saved = ::dup(2);
        int err = ::open((dir_ / ("lobby-" + tag_ + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::close(err);
        lobby_ = SpawnProcess("lobby.exe", argv);
        ::dup2(saved, 2);
        ::close(saved);
        ASSERT_NE(lobby_, INVALID_HANDLE);
        // The next lobby started does not hold this game's pipes.
        for (int fd : {toGame_[0], toGame_[1], fromGame_[0], fromGame_[1]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        Send(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(GetCurrentProcessId()));
        Send(lobby::DP_STARTPACKETS);
        Send(lobby::DP_FREEZE);
    }
    void Send(uint8_t kind, const std::string& payload = {}, uint8_t to = 0) {
        std::string bytes = datakit::PipeMessage(kind, payload, 0, to);
        ASSERT_EQ(::write(fromGame_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool Next(Received* out, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            lobby::PipeMessage m;
            if (lobby::PipeReaderTake(&reader_, &m)) {
                *out = Received{m.local, m.player, m.kind, std::string(m.payload.begin(), m.payload.end()), 0.0};
                return true;
            }
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            pollfd pfd{toGame_[0], POLLIN, 0};
            if (::poll(&pfd, 1, left > 0 ? static_cast<int>(left * 1000.0) + 1 : 0) <= 0) return false;
            uint8_t buffer[4096];
            ssize_t n = ::read(toGame_[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            lobby::PipeReaderAppend(&reader_, buffer, static_cast<size_t>(n));
        }
    }
    // Messages up to one of the kind (included), leaving out frames and ticks
    // unless they are asked for; empty when it does not come in time.
    std::vector<Received> Until(uint8_t kind, double seconds, bool frames = false) {
        std::vector<Received> all;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Received m;
        for (;;) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !Next(&m, left)) return {};
            bool frame = m.kind == lobby::DP_INTERACTION || m.kind == lobby::DP_PACKET;
            if (frames || !frame || m.kind == kind) all.push_back(m);
            if (m.kind == kind) return all;
        }
    }
    std::vector<Received> Collect(double seconds) {
        std::vector<Received> all;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Received m;
        for (;;) {
            double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !Next(&m, left)) return all;
            all.push_back(m);
        }
    }
    int ExitCode(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            uint32_t code = STILL_ACTIVE;
            if (!GetExitCodeProcess(lobby_, &code)) return -2;
            if (code != STILL_ACTIVE) return static_cast<int>(code);
            if (std::chrono::steady_clock::now() > until) return -1;
            SleepSeconds(0.01);
        }
    }
    void Kill() { ::kill(static_cast<pid_t>(lobby_), SIGKILL); }
    std::string Log() const { return ReadFile(dir_ / ("lobby-" + tag_ + ".err")); }
    void Stop() {
        if (lobby_ != INVALID_HANDLE && ExitCode(0) == -1) {
            Kill();
            ExitCode(kLobbyLimit);
        }
        lobby_ = INVALID_HANDLE;
        for (int* fd : {&toGame_[0], &toGame_[1], &fromGame_[0], &fromGame_[1]}) {
            if (*fd != -1) ::close(*fd);
            *fd = -1;
        }
    }

private:
    const TempDir& dir_;
    std::string tag_;
    int toGame_[2] = {-1, -1}, fromGame_[2] = {-1, -1};
    HANDLE lobby_ = INVALID_HANDLE;
    lobby::PipeReader reader_;
};

std::vector<int> Kinds(const std::vector<Received>& ms) {
    std::vector<int> k;
    for (const Received& m : ms) k.push_back(m.kind);
    return k;
}

std::vector<std::string> Frames(const std::vector<Received>& ms) {
    std::vector<std::string> f;
    for (const Received& m : ms)
        if (m.kind == lobby::DP_INTERACTION) f.push_back(m.payload);
    return f;
}

class MatchRun : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink(std::string(TEST_BINARY_DIR) + "/lobby", dir / "lobby");
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override { std::filesystem::current_path(TEST_BINARY_DIR); }
    TempDir dir;
    // A port of this test process's own.
    ScopedEnv port{"LOBBY_PORT", std::to_string(21000 + ::getpid() % 20000)};
    ScopedEnv tick{"LOBBY_TICK_MS", "5"};
};

constexpr int kHost = 0x1 | 0x4, kJoin = 0x2 | 0x4;

TEST_F(MatchRun, TwoLobbiesOverLoopbackGiveBothGamesOneStream) {
    MatchGame host(dir, "host"), slave(dir, "slave");
    host.Start(kHost, 2, 1, 3, "HOSTUID");
    ASSERT_EQ(Kinds(host.Until(lobby::DP_NEWREDPLAYER, kLobbyLimit)),
              (std::vector<int>{lobby::DP_ADDNOTUSEDPLAYERS, lobby::DP_NEWREDPLAYER}));
    host.Send(lobby::DP_UNFREEZE);
    ASSERT_FALSE(host.Until(lobby::DP_INTERACTION, kLobbyLimit).empty());

    // The slave plays its controls from a file: pitch 5 on every frame.
    datakit::InputFrame held;
    held.PlayersAction[0].Pitch = 5;
    ASSERT_TRUE(datakit::WriteFrameFile((dir / "slave.frames"), std::vector<datakit::InputFrame>(4000, held)));
    {
        ScopedEnv replay("LOBBY_REPLAY", (dir / "slave.frames"));
        slave.Start(kJoin, 2, 1, 3, "BOBBY");
    }
    std::vector<Received> join = host.Until(lobby::DP_WANTTOJOIN, kLobbyLimit);
    ASSERT_FALSE(join.empty()) << host.Log() << slave.Log();
    EXPECT_EQ(join.back().player, 1);
    EXPECT_EQ(join.back().payload, std::string("BOB\0", 4));

    // The host's game sends the newcomer its world; no frame meanwhile, and a
    // keep-alive within a second and a bit.
    host.Send(lobby::DP_GAMEINFO, datakit::GameInfoPayload({1, 2, 3, 4, 5, 6}), 1);
    host.Send(lobby::DP_NEWREDPLAYER, datakit::NewRedPayload(2), 1);
    std::vector<Received> paused = host.Until(lobby::DP_LOBBYSTATUS, kLobbyLimit, true);
    ASSERT_FALSE(paused.empty());
    EXPECT_EQ(Frames(paused).size(), 0u);
    host.Send(lobby::DP_UNFREEZE);
    std::vector<Received> world = slave.Until(lobby::DP_NEWREDPLAYER, kLobbyLimit);
    std::vector<int> worldKinds;
    for (const Received& m : world)
        if (m.kind != lobby::DP_LOBBYSTATUS) worldKinds.push_back(m.kind);
    EXPECT_EQ(worldKinds, (std::vector<int>{lobby::DP_GAMEINFO, lobby::DP_NEWREDPLAYER}));
    for (const Received& m : world) EXPECT_EQ(m.local, 1);

    // The slave's game is frozen while it loads: no frames until it runs.
    slave.Send(lobby::DP_UNFREEZE);
    std::vector<std::string> hostFrames, slaveFrames;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLobbyLimit);
         (hostFrames.size() < 40 || slaveFrames.size() < 40) && std::chrono::steady_clock::now() < until;) {
        for (const std::string& f : Frames(host.Collect(0.1)))
            if (static_cast<uint8_t>(f[0]) == 2) hostFrames.push_back(f);
        for (const std::string& f : Frames(slave.Collect(0.1))) slaveFrames.push_back(f);
    }
    // Both streams from the join on: the same frames in the same order.
    size_t n = std::min(hostFrames.size(), slaveFrames.size());
    ASSERT_GE(n, 40u);
    hostFrames.resize(n);
    slaveFrames.resize(n);
    EXPECT_EQ(hostFrames, slaveFrames);
    EXPECT_EQ(slaveFrames.back()[5], 5);  // with the slave's controls as player 1

    // A third game is one too many; another level is refused.
    MatchGame third(dir, "third"), foreign(dir, "foreign");
    third.Start(kJoin, 2, 1, 3, "EVE");
    EXPECT_EQ(Kinds(third.Until(lobby::DP_GAMEFULL, kLobbyLimit)).back(), lobby::DP_GAMEFULL);
    foreign.Start(kJoin, 2, 1, 4, "EVE");
    EXPECT_EQ(foreign.ExitCode(kLobbyLimit), lobby::kExitRefusedLevel) << "the refused game's link ends, and says why";
    EXPECT_NE(host.Log().find("EVE cannot join: they play another level"), std::string::npos) << host.Log();
    EXPECT_NE(foreign.Log().find("refused the join: it plays another level"), std::string::npos) << foreign.Log();

    // The slave's game ends: every remaining game deletes it, frames stop until
    // the host's game has done so and then go on for one player.
    slave.Send(lobby::DP_STOPPLAYER);
    std::vector<Received> deletion = host.Until(lobby::DP_DELETEPLAYER, kLobbyLimit);
    ASSERT_FALSE(deletion.empty());
    EXPECT_EQ(deletion.back().payload, std::string(1, '\1'));
    EXPECT_EQ(Frames(host.Collect(0.3)).size(), 0u);
    host.Send(lobby::DP_UNFREEZE);
    std::vector<std::string> after = Frames(host.Until(lobby::DP_INTERACTION, kLobbyLimit));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()[0], 1);
    slave.Send(lobby::DP_QUIT);
    EXPECT_EQ(slave.ExitCode(kLobbyLimit), 0);
}

TEST_F(MatchRun, WhenTheHostsLobbyEndsEverySlaveGameHearsOfTheEnd) {
    MatchGame host(dir, "host"), slave(dir, "slave");
    host.Start(kHost, 4, 0, 1, "H");
    ASSERT_FALSE(host.Until(lobby::DP_NEWREDPLAYER, kLobbyLimit).empty());
    host.Send(lobby::DP_UNFREEZE);
    slave.Start(kJoin, 4, 0, 1, "S");
    ASSERT_FALSE(host.Until(lobby::DP_WANTTOJOIN, kLobbyLimit).empty());
    host.Send(lobby::DP_UNFREEZE);
    slave.Send(lobby::DP_UNFREEZE);
    ASSERT_FALSE(slave.Until(lobby::DP_INTERACTION, kLobbyLimit).empty());
    host.Kill();
    auto start = std::chrono::steady_clock::now();
    std::vector<Received> end = slave.Until(lobby::DP_ENDGAME, kLobbyLimit);
    ASSERT_FALSE(end.empty());
    EXPECT_LT(SecondsSince(start), lobby::kSilentPeerSeconds) << "before the host's silence would end it";
    EXPECT_NE(slave.Log().find("the match is over: the connection to the host was lost"), std::string::npos)
        << slave.Log();
    // The slave's lobby goes once its game has ended the link.
    slave.Send(lobby::DP_QUIT);
    EXPECT_EQ(slave.ExitCode(kLobbyLimit), 0);
}

TEST_F(MatchRun, ModesAMatchCannotPlayAreRefused) {
    struct Case {
        int mode;
        const char* line;
    } cases[] = {
        {0x2 | 0x8, "six-byte network address"},
        {0x2, "needs the IPv4 address"},
        {0x3 | 0x4, "neither hosts nor joins"},
    };
    for (const Case& c : cases) {
        MatchGame game(dir, "refused");
        game.Start(c.mode, 2, 0, 1, "X");
        EXPECT_EQ(game.ExitCode(kLobbyLimit), 1);
        EXPECT_NE(game.Log().find(c.line), std::string::npos) << game.Log();
    }
}

}  // namespace
