// Runs the game program itself, headless, as a person would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rig/level.h"
#include "testutil.h"
#include "demofeed.h"

namespace {
// The game's standard error goes to "err.txt" in the folder.
int RunGame(const TempDir& dir, const std::string& args,
            const char* feed = "0 mouse 10 10\n20 focus 0\n40 focus 1\n") {
    // No menu script: the headless menu closes as ESC would, which at start quits.
    WriteFile(dir / "feed.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT " +
                      "GAME_EVENT_FEED=feed.txt " + demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) + "/game' " + args +
                      " >/dev/null 2>err.txt";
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

// Every start mode of the command line works or is refused in words that name
// it, on the terminal as in the log.
TEST(GameRun, EveryStartModeWorksOrIsRefusedByName) {
    struct Case {
        const char* args;
        int code;
        const char* log;      // a line of the log
        const char* refusal;  // the text on the terminal, if refused
    } cases[] = {
        {"4711 1", 0, "Start mode 1: quit\n", nullptr},
        {"4711 3", 1, nullptr, "Start mode 3 (host a match) is refused: matches are played over IPv4 only"},
        {"4711 4", 1, nullptr, "Start mode 4 (join a match) is refused: matches are played over IPv4 only"},
        {"4711 6", 1, nullptr, "Start mode 6 (load a saved game) is refused: save slot 0 holds no saved game"},
        {"4711 7", 1, nullptr, "Start mode 7 (go back to the game that was left) is refused"},
        {"4711 8", 1, nullptr, "Start mode 8 is refused: the command line \"4711 <mode>\" takes a mode from 0 to 7"},
        {"4711 -3", 1, nullptr, "Start mode -3 is refused"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_EQ(RunGame(dir, c.args), c.code) << c.args;
        std::string log = ReadFile(dir / "error.log"), err = ReadFile(dir / "err.txt");
        EXPECT_EQ(log.find("srand at"), std::string::npos) << c.args << ": nothing is loaded";
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.args << log;
        }
        if (c.refusal) {
            EXPECT_NE(log.find(std::string("Error:") + c.refusal), std::string::npos) << c.args << log;
            EXPECT_NE(err.find(c.refusal), std::string::npos) << c.args << err;
        } else {
            EXPECT_EQ(log.find("Error:"), std::string::npos) << c.args << log;
        }
    }

    // Mode 0 plays the level of the settings, as the menu's first answer does.
    TempDir demo;
    ASSERT_TRUE(rig::WriteDemo(demo.path()));
    EXPECT_EQ(RunGame(demo, "4711 0", "0 wait ------------PRE BRIEF\n300 close\n"), 0);
    std::string log = ReadFile(demo / "error.log");
    EXPECT_NE(log.find("Start mode 0: the level of the settings\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Got EndGameStatus=-1"), std::string::npos) << log;
}

// A menu library, a Glide library and a lobby put in the data folder are never
// taken: the game's own beside its executable run, and the level starts.
TEST(GameRun, CompanionsInTheDataFolderAreNeverRun) {
    TempDir demo;
    ASSERT_TRUE(rig::WriteDemo(demo.path()));
    for (const char* library : {"Menudll.so", "glide2x.so"}) WriteFile(demo / library, "not a library\n");
    WriteFile(demo / "lobby", "#!/bin/sh\ntouch planted-lobby-ran\nexit 3\n");
    std::filesystem::permissions(demo / "lobby", std::filesystem::perms::owner_all);
    EXPECT_EQ(RunGame(demo, "0"), 0);
    EXPECT_NE(ReadFile(demo / "host.log").find("MenuRetParam==1\n"), std::string::npos);
    EXPECT_EQ(RunGame(demo, "4711 0", "0 wait Start Pre Briefing\n300 close\n"), 0);
    std::string log = ReadFile(demo / "error.log");
    EXPECT_NE(log.find("Got EndGameStatus=-1"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(demo / "planted-lobby-ran"));
    EXPECT_EQ(ReadFile(demo / "err.txt").find("LoadLibrary"), std::string::npos) << ReadFile(demo / "err.txt");
}

// play.sh checks a match's command line before it builds anything: a copy of it
// alone in a folder refuses a bad one with its reason and the usage (exit code
// 2), and takes a good one on to the build, which is not there (127).
TEST(GameRun, PlayShChecksAMatchCommandLineBeforeBuilding) {
    struct Case {
        const char* env;
        const char* args;
        int code;
        const char* reason;
    } cases[] = {
        {"", "join abc", 2, "\"abc\" is not an IPv4 address"},
        {"", "join 999.1.1.1", 2, "\"999.1.1.1\" is not an IPv4 address"},
        {"", "join 1.2.3.256", 2, "\"1.2.3.256\" is not an IPv4 address"},
        {"", "host 1.2.3", 2, "\"1.2.3\" is not an IPv4 address"},
        {"", "join", 2, "join needs the host's address"},
        {"", "join ''", 2, "join needs the host's address"},
        {"", "host ''", 2, "\"\" is not an IPv4 address"},
        {"", "join 0.0.0.0", 2, "0.0.0.0 is no host's address"},
        {"", "join 255.255.255.255", 2, "255.255.255.255 is no host's address"},
        {"", "join 1.2.3.4 5", 2, "too many arguments"},
        {"PLAYERS=17", "host", 2, "PLAYERS=\"17\" is not a number of players from 1 to 16"},
        {"PLAYERS=x", "host", 2, "PLAYERS=\"x\" is not a number"},
        {"NAME='a b'", "join 1.2.3.4", 2, "NAME=\"a b\" is not a player name"},
        {"NAME=abcdefghijklmnopqrst", "join 1.2.3.4", 2, "NAME=\"abcdefghijklmnopqrst\" is not a player name"},
        {"PLAYERS=16 NAME=Ann", "host 10.0.0.255", 127, nullptr},
        {"NAME=Bob_2", "join 10.0.0.255", 127, nullptr},
        {"", "host 0.0.0.0", 127, nullptr},
        {"", "4711 2", 127, nullptr},
    };
    TempDir dir;
    std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) + "/play.sh", dir / "play.sh");
    for (const Case& c : cases) {
        std::string cmd = "cd '" + dir.path() + "' && env -u PLAYERS -u NAME " + c.env + " ./play.sh " + c.args +
                          " >/dev/null 2>err.txt";
        int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << c.env << " " << c.args;
        std::string err = ReadFile(dir / "err.txt");
        if (c.reason) {
            EXPECT_NE(err.find(std::string("play.sh: ") + c.reason), std::string::npos) << c.args << ": " << err;
            EXPECT_NE(err.find("usage: ./play.sh host"), std::string::npos) << err;
            EXPECT_NE(err.find("the score table shows a name's first 3 characters"), std::string::npos) << err;
        }
    }
}
