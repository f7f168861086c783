// The game's link and tick loop with the real lobby program: a small game plays
// single play on a level while a held key comes from the scripted event feed;
// the lobby records the frames it sends and later replays them in place of live
// input. Every run of the same frames must end in the same world.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Tessary/actor_fixture.h"
#include "datakit/framefile.h"
#include "datakit/pipemessages.h"
#include "datakit/world.h"
#include "testutil.h"

namespace {

struct GameRun {
    int exitCode = -1;
    std::string log;
    std::string checksum;  // "<tick>: <sum>"
};

// Runs the small game in the folder with these variables, until it ends.
GameRun PlayGame(const std::string& dir, const std::map<std::string, std::string>& env) {
    std::string program = HelperPath("lockstep_game");
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(100);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const char* name : {"LOBBY_RECORD", "LOBBY_REPLAY", "LOBBY_END_AFTER", "GAME_EVENT_FEED"}) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(program.c_str(), "lockstep_game", static_cast<char*>(nullptr));
        ::_exit(101);
    }
    GameRun run;
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game did not end";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = ReadFile(dir + "/host.log");
    const std::string line = "World checksum at ";
    size_t at = run.log.find(line);
    if (at != std::string::npos) {
        size_t end = run.log.find('\n', at);
        run.checksum = run.log.substr(at + line.size(), end == std::string::npos ? std::string::npos : end - at - line.size());
    }
    return run;
}

// The frames of a frame file: its 8-byte head, then 65 bytes a frame.
std::vector<datakit::InputFrame> ReadFrames(const std::string& path) {
    std::string bytes = ReadFile(path);
    std::vector<datakit::InputFrame> frames;
    for (size_t at = 8; at + 65 <= bytes.size(); at += 65) {
        datakit::InputFrame f;
        f.nPlayers = static_cast<uint8_t>(bytes[at]);
        for (int i = 0; i < 16; ++i) {
            const char* a = bytes.data() + at + 1 + 4 * i;
            uint8_t ys = static_cast<uint8_t>(a[2]);
            f.PlayersAction[i] = {static_cast<int8_t>(a[0]), static_cast<int8_t>(a[1]), (ys & 0xF) >= 8 ? (ys & 0xF) - 16 : ys & 0xF,
                                  (ys >> 4) >= 8 ? (ys >> 4) - 16 : ys >> 4, static_cast<uint8_t>(a[3])};
        }
        frames.push_back(f);
    }
    return frames;
}

TEST(LockstepWithTheLobby, ARecordedRunAndItsReplaysEndInTheSameWorld) {
    TempDir dir;
    std::filesystem::create_symlink(std::string(TEST_BINARY_DIR) + "/lobby", dir / "lobby");
    ASSERT_TRUE(datakit::WriteObjectLibrary(dir / "objects.dat", actortest::ActorLibrary()));
    std::filesystem::create_directories(dir / "LEVEL1");
    ASSERT_TRUE(datakit::WriteWorldFile(dir / "LEVEL1/World.DAT",
                                        {datakit::Facing("car_1", {40, 0, 0}), datakit::Facing("tree_1", {0, 0, 60})}));
    // Forward (W) from the start, then fire (left Ctrl) held as well from the
    // tenth tick on, while the frames go out.
    WriteFile(dir / "aiinfo.dat", "");  // the factory reads the AI table on its first actor
    WriteFile(dir / "feed.txt", "0 focus 1\n0 key 17 down\n0 tick 10\n0 key 29 down\n");

    GameRun live = PlayGame(dir.path(), {{"LOBBY_RECORD", dir / "live.rec"},
                                     {"LOBBY_END_AFTER", "90"},
                                     {"GAME_EVENT_FEED", dir / "feed.txt"}});
    ASSERT_EQ(live.exitCode, 0) << live.log;
    EXPECT_NE(live.log.find("\nGot ENDGAME message!\n"), std::string::npos) << live.log;
    EXPECT_EQ(live.log.find("Error:"), std::string::npos) << live.log;
    ASSERT_FALSE(live.checksum.empty()) << live.log;
    // The 90 frames are all simulated: the tick counter started at 1.
    EXPECT_EQ(live.checksum.substr(0, 4), "91: ") << live.checksum;
    std::vector<datakit::InputFrame> frames = ReadFrames(dir / "live.rec");
    ASSERT_EQ(frames.size(), 90u);
    int forward = 0, fire = 0;
    for (const datakit::InputFrame& f : frames) {
        EXPECT_EQ(f.nPlayers, 1);
        forward += f.PlayersAction[0].Speed > 0;
        fire += f.PlayersAction[0].Flags & 1;
    }
    EXPECT_GT(forward, 0);
    EXPECT_GT(fire, 0);

    for (int replay = 0; replay < 2; ++replay) {
        GameRun again = PlayGame(dir.path(), {{"LOBBY_REPLAY", dir / "live.rec"}});
        ASSERT_EQ(again.exitCode, 0) << again.log;
        EXPECT_EQ(again.checksum, live.checksum) << replay;
    }

    // One frame otherwise, and the world ends elsewhere.
    frames[10].PlayersAction[0].Yaw = 7;
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "changed.rec", frames));
    GameRun changed = PlayGame(dir.path(), {{"LOBBY_REPLAY", dir / "changed.rec"}});
    ASSERT_EQ(changed.exitCode, 0) << changed.log;
    EXPECT_EQ(changed.checksum.substr(0, 4), "91: ");
    EXPECT_NE(changed.checksum, live.checksum);
}

// A frame file the lobby cannot replay ends the game with the fatal text of a
// lobby gone, naming the file; a missing one too.
TEST(LockstepWithTheLobby, AFrameFileTheLobbyCannotReplayIsNamed) {
    TempDir dir;
    std::filesystem::create_symlink(std::string(TEST_BINARY_DIR) + "/lobby", dir / "lobby");
    ASSERT_TRUE(datakit::WriteObjectLibrary(dir / "objects.dat", actortest::ActorLibrary()));
    std::filesystem::create_directories(dir / "LEVEL1");
    ASSERT_TRUE(datakit::WriteWorldFile(dir / "LEVEL1/World.DAT", {datakit::Facing("tree_1", {0, 0, 60})}));
    WriteFile(dir / "aiinfo.dat", "");
    datakit::FrameFileFaults cut;
    cut.truncateTo = 8 + 65 + 10;
    ASSERT_TRUE(datakit::WriteFrameFile(dir / "cut.rec", {datakit::InputFrame{}, datakit::InputFrame{}}, cut));
    for (const std::string& file : {dir / "cut.rec", dir / "none.rec"}) {
        SCOPED_TRACE(file);
        GameRun run = PlayGame(dir.path(), {{"LOBBY_REPLAY", file}});
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_NE(run.log.find("Error:The lobby has stopped: it cannot replay " + file + "\n"), std::string::npos)
            << run.log;
    }
}

}  // namespace
