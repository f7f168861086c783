// Runs the game program itself, headless, as a person would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testutil.h"

namespace {
int RunGame(const TempDir& dir, const std::string& args) {
    WriteFile(dir / "feed.txt", "0 mouse 10 10\n20 focus 0\n40 focus 1\n60 close\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY GAME_EVENT_FEED=feed.txt '" +
                      std::string(TEST_BINARY_DIR) + "/game' " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(GameRun, EachCommandLineWritesItsLog) {
    struct Case {
        const char* args;
        const char* log;
    } cases[] = {{"0", "host.log"}, {"1", "slave.log"}, {"", "error.log"}, {"4711 2", "error.log"}};
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(RunGame(dir, c.args), 0) << c.args;
        for (const char* name : {"host.log", "slave.log", "error.log"})
            EXPECT_EQ(std::filesystem::exists(dir / name), std::string(name) == c.log) << c.args << " " << name;
        std::string log = ReadFile(dir / c.log);
        EXPECT_NE(log.find("start_program("), std::string::npos) << log;
        EXPECT_NE(log.find("TotalPhysical:"), std::string::npos) << log;
    }
}
