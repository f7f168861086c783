// Runs the game program itself, headless, as a person would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testutil.h"

namespace {
int RunGame(const TempDir& dir, const std::string& args) {
    // No menu script: the headless menu closes as ESC would, which at start quits.
    WriteFile(dir / "feed.txt", "0 mouse 10 10\n20 focus 0\n40 focus 1\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT " +
                      "GAME_EVENT_FEED=feed.txt timeout 60 '" + std::string(TEST_BINARY_DIR) + "/game' " + args +
                      " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

// The command line picks the log; without "4711 <mode>" the main menu comes
// first, and quitting there loads and writes nothing.
TEST(GameRun, EachCommandLineWritesItsLogAndQuittingTheMenuWritesNothingElse) {
    struct Case {
        const char* args;
        const char* log;
    } cases[] = {{"0", "host.log"}, {"1", "slave.log"}, {"", "error.log"}, {"4711", "error.log"}, {"4711x 2", "error.log"}};
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(RunGame(dir, c.args), 0) << c.args;
        for (const char* name : {"host.log", "slave.log", "error.log"})
            EXPECT_EQ(std::filesystem::exists(dir / name), std::string(name) == c.log) << c.args << " " << name;
        std::string log = ReadFile(dir / c.log);
        EXPECT_NE(log.find("MenuRetParam==1\n"), std::string::npos) << c.args << log;
        EXPECT_EQ(log.find("srand at"), std::string::npos) << c.args << log;
        EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1")) << c.args;
    }
}

// "4711 <mode>" skips the menu and loads the level at once; here there is no
// data, so the load ends on its fatal path.
TEST(GameRun, AStartModeSkipsTheMenu) {
    TempDir dir;
    EXPECT_EQ(RunGame(dir, "4711 2"), 1);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_EQ(log.find("MenuRetParam=="), std::string::npos) << log;
    EXPECT_NE(log.find("srand at 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error:"), std::string::npos) << log;
}
