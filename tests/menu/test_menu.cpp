// The menu bridge against the real menu library: its scripted mode answers the
// menus, the settings file shows what it changed, the pipe shows what the lobby
// was told, and a stand-in for the system's exec shows a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "3dcode/engine_fixture.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "ai/roster_fixture.h"
#include "datakit/keyconf.h"
#include "datakit/menuinfo.h"
#include "datakit/menuscript.h"
#include "datakit/objects.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "platform/present.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "system/System.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Splits at line feeds. getline gives no empty entry after the last line feed, so a program
// started with two arguments in all yields exactly two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The settings file as the game reads it.
struct Settings {
    KV_PlayInfo play;
    KV_LevelsDone levels;
    KV_OptionsMenu options;
};
// Loads the file over the game's own records and returns copies of them. A test that also checks
// what the menu left in memory must do so before this call, or it sees the file twice.
Settings ReadSettings() {
    KV_LoadInfoDat("menuinfo.dat");
    return {*PlayInfo(), *LevelsDone(), *OptionsMenu()};
}

// Stands in for exec: tells the test what would run, and ends as the new
// program would have started.
int RecordingExec(const char* path, char* const argv[]) {
    // The path of the running program is written as "self", so the expected text does not depend
    // on where the tests were built.
    std::string line = std::string(path) == GetExecutablePath() ? "exec self" : std::string("exec ") + path;
    // Starts after argv[0] and stops at the null that ends an argument list: {program, "4711",
    // "2", null} is reported as "exec self 4711 2".
    for (char* const* a = argv + 1; *a; ++a) line += std::string(" ") + *a;
    std::fprintf(stderr, "%s\n", line.c_str());
    // A real exec runs no exit handlers and no static destructors of the old program, and neither
    // does _Exit. The line above is already out, as stderr is not buffered.
    std::_Exit(0);
}
// Fails the way exec does, with -1 and the reason in errno. It returns to its caller, so the code
// after a failed restart can be tested.
int FailingExec(const char*, char* const[]) {
    errno = ENOENT;
    return -1;
}

// Gives each test a menu library, default settings, a clock that it moves itself and a pipe in
// place of the lobby. Much of this is global to the process or lives in the environment, so
// TearDown has to undo what SetUp and the tests change.
class MenuTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetMenuBridgeForTest();
        RunningLevel = -1;
        fs::create_symlink(fs::path(TEST_BINARY_DIR) / "Menudll.so", fs::path(dir.path()) / "Menudll.so");
        // Both ends stay in this process: the game writes its lobby messages to one, and SentKinds
        // reads them from the other.
        ASSERT_EQ(crt_pipe(Client_hpipe, 65536), 0);
        ResetLobbyLinkForTest();
        // From here on time stands still unless a test calls Advance, which makes the one-second
        // rule between two menus testable to the millisecond.
        SetTestClock(true, 0);
        InitTimer();
        Advance(100.0);  // the game has run a while
        // The count of used script steps is kept in the environment and would outlive a test. A
        // count left over would make a new script begin past its first step.
        unsetenv("MENU_SCRIPT_STEP");
        setenv("MENU_SCRIPT", (fs::path(dir.path()) / "menu.txt").c_str(), 1);
        WriteSettings();
    }
    void TearDown() override {
        unsetenv("MENU_SCRIPT");
        unsetenv("MENU_SCRIPT_STEP");
        ClearEventFeed();
        SetTestClock(false, 0);
        InitTimer();
        // SetUp opens just the client pair; the server pair is there for tests that start the
        // lobby. Setting -1 keeps a later close from hitting a descriptor number that has been
        // given out again.
        for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
            crt_close(*fd);
            *fd = -1;
        }
        SetProcessReplacementForTest(nullptr);
        RunningLevel = -1;
        ResetMenuBridgeForTest();
        ResetLobbyLinkForTest();
        EngineTest::TearDown();
    }

    // Writes the three records and loads them, so file and memory agree when the menu starts and a
    // later difference is the menu's doing. Without arguments the level is 1, the slot 0 and the
    // effects volume 128.
    void WriteSettings(const datakit::PlayInfoFields& play = {}, const std::vector<uint8_t>& levels = {},
                       const datakit::OptionsMenuFields& options = {}) {
        // A failed ASSERT leaves this helper, not the test that called it. The test goes on with
        // the failure recorded.
        ASSERT_TRUE(datakit::WriteInfoStream("menuinfo.dat", {datakit::PlayInfoRecord(play),
                                                              datakit::LevelsDoneRecord(levels),
                                                              datakit::OptionsMenuRecord(options)}));
        KV_LoadInfoDat("menuinfo.dat");  // as the game holds them once started
    }
    // Each step answers one showing of the menu: the code it returns and the settings it changes
    // first. The file is the one that SetUp names in MENU_SCRIPT.
    static void Script(const std::vector<datakit::MenuStep>& steps) {
        ASSERT_TRUE(datakit::WriteMenuScript("menu.txt", steps));
    }
    // Gives the count as text. It is empty while no step has been used, which differs from "0".
    static std::string StepsUsed() {
        const char* s = std::getenv("MENU_SCRIPT_STEP");
        return s ? s : "";
    }
    // The kinds of every message the game sent the lobby since the last call.
    static std::vector<int> SentKinds() {
        std::vector<int> kinds;
        // A message is a header of five bytes and its payload. Byte 2 holds the kind; bytes 3 and
        // 4 hold the payload size, low byte first.
        uint8_t header[5];
        // Asks how much is waiting before it reads. The write end is open in this same process, so
        // a read on the empty pipe would wait forever instead of reporting an end.
        while (crt_pending(Client_hpipe[0]) >= 5 && crt_read(Client_hpipe[0], header, 5) == 5) {
            kinds.push_back(header[2]);
            // The shift binds tighter than the "or": size bytes 2 and 1 give 2 | 256 = 258.
            int size = header[3] | header[4] << 8;
            std::vector<uint8_t> payload(static_cast<size_t>(size));
            // The payload is not looked at but has to be taken out, or the next header would be
            // read from the middle of it.
            if (size > 0) crt_read(Client_hpipe[0], payload.data(), static_cast<unsigned>(size));
        }
        return kinds;
    }
    // The test clock counts nanoseconds, so 0.002 seconds moves it on by 2,000,000.
    static void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(seconds * 1e9)); }
    // A save game that holds only its level: enough for a load of another level.
    static void WriteSaveOfLevel(int slot, int level) {
        std::string bytes(4, '\0');
        // The level stands in the first four bytes, low byte first: level 6 is 06 00 00 00.
        PutLE32(bytes.data(), static_cast<uint32_t>(level));
        ASSERT_TRUE(datakit::WriteBytes("sg" + std::to_string(slot) + ".dat", bytes));
    }
};

// ---- Answers at start and in a level ----

struct AnswerCase {
    const char* what;
    // 1 asks for the main menu and 0 for the menu inside a level. The library is shown with the
    // same number, as the expected log lines tell.
    int atStart;
    // -1 means that no level is running.
    int runningLevel;
    datakit::MenuStep step;
    int returns;
    // A set of bits: 1 host, 2 join, 4 IPv4, 8 IPX. Hosting over IPv4 is 1 + 4 = 5, and joining
    // over IPX is 2 + 8 = 10.
    int multiPlayer;
    int level;        // in the settings afterwards
    const char* log;  // a line the log holds
};
// googletest finds this overload by the type of its argument and prints the case by name in a
// failure, instead of its raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class MenuAnswers : public MenuTest, public testing::WithParamInterface<AnswerCase> {};

// Runs one scripted answer through Menu and checks each trace it leaves: the return value, the
// match mode, the settings in memory and in the file, the log and the lobby pipe. These answers
// all come back to the caller, with no new process.
TEST_P(MenuAnswers, CarriedOutWithoutARestart) {
    const AnswerCase& c = GetParam();
    RunningLevel = c.runningLevel;
    Script({c.step});
    LogCapture log;
    int result = Menu(c.atStart, "");
    std::string text = log.Take();
    EXPECT_EQ(result, c.returns);
    EXPECT_EQ(MultiPlayer, c.multiPlayer);
    // Only the join bit makes this player a slave: 6 & 2 is set and gives 1, while 5 & 2 is clear
    // and gives 0.
    EXPECT_EQ(IsSlave(), (c.multiPlayer & MULTI_JOIN) ? 1 : 0);
    EXPECT_EQ(CheckIfLoadGame(), 0);
    // Has to come before ReadSettings, which loads the file over this copy.
    EXPECT_EQ(PlayInfo()->Level, c.level) << "the game's own copy";
    EXPECT_EQ(ReadSettings().play.Level, c.level) << "the file";
    // The line end belongs to the search, or code 1 would also be found in a longer number that
    // begins with 1.
    EXPECT_NE(text.find("MenuRetParam==" + std::to_string(c.step.code) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.log), std::string::npos) << text;
    if (c.atStart) {
        EXPECT_TRUE(SentKinds().empty()) << "the main menu tells the lobby nothing";
    }
    // Slot 0 is the one in the default settings, so a save made by code 5 at the main menu would
    // show up under this name.
    EXPECT_FALSE(fs::exists("sg0.dat"));
}

// The last four values of a case are the return value, the match mode, the level and the log line.
// Protocol "1" selects IPv4 and "0" IPX; start_join_ipx sets none and still gets 10, as the
// default settings hold IPX. Quitting is the answer that returns 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, MenuAnswers,
    testing::Values(
        AnswerCase{"start_resume", 1, -1, {0, {{"Level", "4"}}}, 1, 0, 4, "shown with code 1"},
        AnswerCase{"start_quit", 1, -1, {1, {}}, 0, 0, 1, "shown with code 1"},
        AnswerCase{"start_new_game", 1, -1, {2, {{"Level", "3"}}}, 1, 0, 3, "MenuRetParam==2"},
        AnswerCase{"start_host_ipv4", 1, -1, {3, {{"Protocol", "1"}}}, 1, 5, 1, "MenuRetParam==3"},
        AnswerCase{"start_host_ipx", 1, -1, {3, {{"Protocol", "0"}}}, 1, 9, 1, "MenuRetParam==3"},
        AnswerCase{"start_join_ipv4", 1, -1, {4, {{"Protocol", "1"}}}, 1, 6, 1, "MenuRetParam==4"},
        AnswerCase{"start_join_ipx", 1, -1, {4, {}}, 1, 10, 1, "MenuRetParam==4"},
        AnswerCase{"start_save_saves_nothing", 1, -1, {5, {}}, 1, 0, 1, "MenuRetParam==5"},
        AnswerCase{"game_resume", 0, 2, {0, {}}, 1, 0, 1, "shown with code 0"},
        AnswerCase{"game_quit", 0, 2, {1, {}}, 0, 0, 1, "shown with code 0"}),
    NamedByWhat());

// Code 7 does not leave Menu: the library is shown again, this time with 7 as its start code, and
// the answer of that second showing is the one carried out. Both steps are therefore used up by a
// single call.
TEST_F(MenuTest, ShowAgainReloadsTheLibraryWithCodeSeven) {
    Script({{7, {}}, {0, {{"Level", "2"}}}});
    LogCapture log;
    EXPECT_EQ(Menu(1, ""), 1);
    std::string text = log.Take();
    size_t first = text.find("shown with code 1"), again = text.find("MenuRetParam==7"),
           second = text.find("shown with code 7"), last = text.find("MenuRetParam==0");
    // A text that is not found has the largest possible position. With the last one known to be
    // there, the rising order checked next also proves that the three before it were found.
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_TRUE(first < again && again < second && second < last) << text;
    EXPECT_EQ(StepsUsed(), "2");
    EXPECT_EQ(PlayInfo()->Level, 2);
}

// ---- The in-game menu: the clock, the lobby, the level bytes ----

TEST_F(MenuTest, InGameMenuStopsTheClockAndHasTheLobbyReadItsKeys) {
    // 127 and 128 lie on either side of the limit. The lobby is told to read its keys again in
    // both cases, but the freeze and unfreeze around that are sent only below 128.
    struct Case {
        int runningLevel;
        std::vector<int> kinds;
    } cases[] = {
        {1, {DP_FREEZE, DP_READKEYDEFS, DP_UNFREEZE}},
        {127, {DP_FREEZE, DP_READKEYDEFS, DP_UNFREEZE}},
        {128, {DP_READKEYDEFS}},  // levels from 128 on keep the clock running
    };
    for (const Case& c : cases) {
        // The clock does not move between the cases, so without this reset the second menu would
        // fall within a second of the first and not be shown.
        ResetMenuBridgeForTest();
        unsetenv("MENU_SCRIPT_STEP");
        RunningLevel = c.runningLevel;
        Script({{0, {}}});
        QuietUnlessFailed quiet;
        EXPECT_EQ(Menu(0, ""), 1);
        // Reading the kinds also empties the pipe, so the next case begins with no old messages.
        EXPECT_EQ(SentKinds(), c.kinds) << "level " << c.runningLevel;
        // Back at 0 for both kinds of level: each freeze has been matched by its unfreeze.
        EXPECT_EQ(TimeFreezed, 0);
    }
}

// Opening the in-game menu raises closed levels among the first 128 bytes to open and writes that
// to the file. Bytes that already hold something, and the upper half, stay as they are.
TEST_F(MenuTest, InGameMenuOpensTheFirstLevelsAndKeepsWonMarks) {
    std::vector<uint8_t> levels(256, 0);
    // 0xFF marks a won level, 1 an open one and 0 a closed one. A won mark stands in each half, so
    // a change to either would be noticed.
    levels[0] = 0xFF;
    levels[2] = 0xFF;
    levels[5] = 1;
    levels[200] = 0xFF;
    WriteSettings({}, levels);
    RunningLevel = 3;
    Script({{0, {}}});
    QuietUnlessFailed quiet;
    ASSERT_EQ(Menu(0, ""), 1);
    Settings s = ReadSettings();
    for (int i = 0; i < 256; ++i) {
        // Byte 3 goes from 0 to 1, byte 2 stays 0xFF, byte 130 stays 0 and byte 200 stays 0xFF.
        uint8_t expected = levels[static_cast<size_t>(i)] != 0 ? levels[static_cast<size_t>(i)] : (i < 128 ? 1 : 0);
        ASSERT_EQ(s.levels.LevelArr[i], expected) << "byte " << i;
    }
}

TEST_F(MenuTest, AMenuAskedForWithinASecondOfTheLastIsNotShown) {
    RunningLevel = 1;
    Script({{0, {}}, {0, {}}});
    QuietUnlessFailed quiet;
    ASSERT_EQ(Menu(0, ""), 1);
    // Throws away the messages of the first menu, so that the check below sees just what the
    // second call sent.
    SentKinds();
    Advance(0.999);
    // A menu that is not shown still answers 1, which lets the game go on as after a resume.
    EXPECT_EQ(Menu(0, ""), 1);
    EXPECT_EQ(StepsUsed(), "1") << "the library was not called";
    EXPECT_TRUE(SentKinds().empty()) << "nor was the clock stopped";
    // Now 1.001 seconds have passed since the menu that was shown. The refused call in between did
    // not start the second anew, or this one would be refused too.
    Advance(0.002);
    EXPECT_EQ(Menu(0, ""), 1);
    EXPECT_EQ(StepsUsed(), "2");
}

TEST_F(MenuTest, VolumesAndTheKeyFileAreTakenUpAfterEveryMenu) {
    datakit::KeyConfLayout layout;
    // Puts the line for inverted pitch into the key file. The menu is expected to read that file
    // after it closes, even though the answer is a plain resume.
    layout.invertMouseY = true;
    ASSERT_TRUE(datakit::WriteKeyConf("keyconf.dat", datakit::DefaultKeyBindings(), layout));
    RunningLevel = 1;
    Script({{0, {{"MusicVolume", "0"}}}});
    LogCapture log;
    ASSERT_EQ(Menu(0, ""), 1);
    EXPECT_NE(log.Take().find("InvertMouse == TRUE"), std::string::npos);
    EXPECT_EQ(InvertMouse, 1);
    EXPECT_EQ(OptionsMenu()->MusicVolume, 0);
}

// ---- Fatal answers and a missing library ----

struct BadCode {
    const char* what;
    int code;
    // A regular expression, hence the backslashes before the brackets.
    const char* message;
};
void PrintTo(const BadCode& c, std::ostream* os) { *os << c.what; }
class MenuBadCodes : public MenuTest, public testing::WithParamInterface<BadCode> {};

// Codes outside the known ones end the game in one of two places. Menu itself refuses numbers
// above 4711; those it lets through, among them negative ones, reach DirectStartGame and are
// refused there.
TEST_P(MenuBadCodes, AreFatalInGameAndAtStart) {
    const BadCode& c = GetParam();
    // One step for each of the two calls below, so the second has its answer whether or not the
    // first one's step counts.
    Script({{c.code, {}}, {c.code, {}}});
    std::string pattern = std::string("Error:") + c.message;
    EXPECT_FATAL(Menu(1, ""), pattern);
    RunningLevel = 1;
    EXPECT_FATAL(Menu(0, ""), pattern);
}

// 4711 and 4712 are the two sides of the limit and tell the two messages apart. -1 is below the
// limit and so gets the message of DirectStartGame.
INSTANTIATE_TEST_SUITE_P(Codes, MenuBadCodes,
                         testing::Values(BadCode{"eight", 8, "DirectStartGame\\(\\)"},
                                         BadCode{"negative", -1, "DirectStartGame\\(\\)"},
                                         BadCode{"at_the_limit", 4711, "DirectStartGame\\(\\)"},
                                         BadCode{"above_the_limit", 4712, "menu returned > 4711"},
                                         BadCode{"far_above", 2000000000, "menu returned > 4711"}),
                         NamedByWhat());

TEST_F(MenuTest, AMissingLibraryOrEntryIsFatalAndNamed) {
    fs::remove("Menudll.so");
    EXPECT_FATAL(Menu(1, ""), "Error:The menu library Menudll.dll could not be loaded");
    // A library of other entries: the Glide library has no entry 2.
    fs::create_symlink(fs::path(TEST_BINARY_DIR) / "glide2x.so", "Menudll.so");
    // The link makes the load succeed, so this reaches the next step, the search for the entry,
    // and must fail with a message of its own.
    EXPECT_FATAL(Menu(1, ""), "Error:The menu library Menudll.dll has no entry 2");
}

// The file is named in the log only; the refusal says what was wrong.
TEST_F(MenuTest, ABrokenOrMissingScriptIsFatalAndNamesTheLine) {
    // The first line is a valid answer, and still the menu ends the game over the second. The
    // whole script is checked before its first step is used, and lines are counted from 1.
    ASSERT_TRUE(datakit::WriteBytes("menu.txt", "0\n2 Lvl=3\n"));
    EXPECT_FATAL(Menu(1, ""), "Menu: the script .*menu.txt is refused\n"
                              "Error:The game's start choices are refused: line 2: no setting named \"Lvl\"\n");
    fs::remove("menu.txt");
    EXPECT_FATAL(Menu(1, ""), "Menu: the script .*menu.txt does not exist\n"
                              "Error:The game's start choices cannot be read\n");
    // A device, a folder or a named pipe is refused unread (a pipe is never waited on).
    ASSERT_EQ(::mkfifo("menu.fifo", 0600), 0);
    // /dev/zero has no end, and a pipe without a writer would block. The test would hang here if
    // the kind of file were not checked before reading.
    for (std::string path : {std::string("/dev/zero"), dir.path(), (fs::path(dir.path()) / "menu.fifo").string()}) {
        setenv("MENU_SCRIPT", path.c_str(), 1);
        EXPECT_FATAL(Menu(1, ""), "Menu: the script " + path +
                                      " is not a file \\(a folder, a device or a pipe\\)\n"
                                      "Error:The game's start choices cannot be read\n")
            << path;
    }
}

// ---- Restarts ----

struct RestartCase {
    const char* what;
    int code;
    // Matched against what RecordingExec writes to the error output.
    const char* exec;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.what; }
class MenuRestarts : public MenuTest, public testing::WithParamInterface<RestartCase> {};

// Inside a level the codes for a new game, host and join are not carried out in place as at the
// main menu. The game replaces itself by a new process and passes the code on as the mode.
TEST_P(MenuRestarts, RunTheGameItselfWithTheMode) {
    const RestartCase& c = GetParam();
    RunningLevel = 2;
    SetProcessReplacementForTest(RecordingExec);
    Script({{c.code, {{"Level", "5"}}}});
    // The call runs in a child process that ends in RecordingExec. Its changes to memory are lost
    // with it, and what remains for the next check is the settings file.
    EXPECT_EXIT(Menu(0, ""), testing::ExitedWithCode(0), c.exec);
    EXPECT_EQ(ReadSettings().play.Level, 5) << "the new process finds the level chosen";
}

INSTANTIATE_TEST_SUITE_P(Codes, MenuRestarts,
                         testing::Values(RestartCase{"new_game", 2, "exec self 4711 2\n"},
                                         RestartCase{"host", 3, "exec self 4711 3\n"},
                                         RestartCase{"join", 4, "exec self 4711 4\n"}),
                         NamedByWhat());

// When the exec fails and returns, the game does not carry on with the old level but ends with
// code 1 and names the arguments it tried.
TEST_F(MenuTest, ARestartThatCannotRunEndsWithCodeOne) {
    RunningLevel = 2;
    SetProcessReplacementForTest(FailingExec);
    EXPECT_EXIT(RestartGameEXE(2), testing::ExitedWithCode(1), "Could not start game.exe again \\(4711 2\\)");
}

TEST_F(MenuTest, TheCommandLineModesOfANewProcessRestartNothing) {
    SetProcessReplacementForTest(FailingExec);  // a restart would end the test
    // Slot 0 is the one in the default settings, so this is the save that mode 6 finds below.
    WriteSaveOfLevel(0, 3);
    QuietUnlessFailed quiet;
    // No level is running, so each mode is carried out in this process. Join (4) replaces the host
    // mode set by 3, and 5 changes nothing in it.
    for (int mode : {2, 3, 4, 5}) DirectStartGame(mode);
    EXPECT_EQ(MultiPlayer, MULTI_JOIN | MULTI_IPX) << "the last of host and join";
    EXPECT_EQ(CheckIfLoadGame(), 0);
    // A restart to load another level's save (a new process, in single play):
    // that level, then the slot.
    MultiPlayer = 0;
    DirectStartGame(6);
    // Here 0 is a pending load of slot 0, not the absence of one; that would be -1.
    EXPECT_EQ(CheckLoadGame, 0);
    EXPECT_EQ(ReadSettings().play.Level, 3);
    DirectStartGame(7);
    EXPECT_EQ(CheckLoadGame, -2) << "\"temp.dat\" once the level is loaded";
}

// ---- Save games chosen in the menu ----

TEST_F(MenuTest, ALoadAtTheMainMenuPlaysTheSavesLevelThenTheSlot) {
    struct Case {
        const char* what;
        const char* multiplayType;
        // This decides whether a load is refused, not the game type in the settings: type "2" with
        // mode 0 still loads, while the same type in a running match does not.
        int multiPlayer;  // the match mode of this process
        // The slot number while a load waits, or -1 when nothing waits.
        int pending;      // CheckLoadGame afterwards
        int level;
    } cases[] = {
        {"single_play", "0", 0, 4, 6},
        {"game_type_left_by_a_match", "2", 0, 4, 6},
        {"match_refused", "2", MULTI_HOST | MULTI_IPV4, -1, 1},
    };
    WriteSaveOfLevel(4, 6);
    for (const Case& c : cases) {
        ResetMenuBridgeForTest();
        MultiPlayer = c.multiPlayer;
        unsetenv("MENU_SCRIPT_STEP");
        // Sets the level back to 1. The cases before have left 6 there, which would hide whether
        // the refused load leaves the level alone.
        WriteSettings();
        Script({{6, {{"LoadSaveIndx", "4"}, {"MultiplayType", c.multiplayType}}}});
        QuietUnlessFailed quiet;
        EXPECT_EQ(Menu(1, ""), 1) << c.what;
        EXPECT_EQ(CheckLoadGame, c.pending) << c.what;
        EXPECT_EQ(PlayInfo()->Level, c.level) << c.what;
        EXPECT_EQ(ReadSettings().play.Level, c.level) << c.what << ": the file";
    }
}

TEST_F(MenuTest, AMissingOrBrokenSaveIsFatalAndNamed) {
    Script({{6, {{"LoadSaveIndx", "9"}}}});
    EXPECT_FATAL(Menu(1, ""), "Error:could not loadgame");
    // This file can be opened but claims level 0. That gets a different message from the missing
    // file above, with the file's name in it.
    WriteSaveOfLevel(9, 0);
    unsetenv("MENU_SCRIPT_STEP");
    EXPECT_FATAL(Menu(1, ""), "Error:LoadGame\\(\\) sg9.dat: level 0");
}

// Level 2 is running and the save is of level 7, so the world cannot be replaced in place. The
// save's level is written to the settings first, and mode 6 then tells the new process to take up
// the slot.
TEST_F(MenuTest, LoadingAnotherLevelsSaveInAGameRestartsWithModeSix) {
    RunningLevel = 2;
    WriteSaveOfLevel(1, 7);
    SetProcessReplacementForTest(RecordingExec);
    Script({{6, {{"LoadSaveIndx", "1"}}}});
    EXPECT_EXIT(Menu(0, ""), testing::ExitedWithCode(0), "exec self 4711 6\n");
    EXPECT_EQ(ReadSettings().play.Level, 7) << "the new process starts the save's level";
}

// ---- The keyboard menu without a display ----

struct KeyCase {
    const char* what;
    int atStart;
    const char* keys;  // scan codes pressed one after another
    int returns;
    // The level in the settings file once the menu has closed.
    int level;
    // 128 is the default. One press of Left in the options takes 32 away and leaves 96.
    int effectsVolume;
    // Stays 0 unless a slot was really taken; trying to load an empty one does not change it.
    int slot;     // LoadSaveIndx afterwards
    int pending;  // CheckLoadGame afterwards
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }
class KeyboardMenu : public MenuTest, public testing::WithParamInterface<KeyCase> {};

// With no script named and no display, the menu is driven by key events. When the keys run out it
// still ends by itself: the main menu quits with 0 and the in-game menu resumes with 1, as the two
// cases without keys show.
TEST_P(KeyboardMenu, AnswersTheKeysOfTheEventFeed) {
    const KeyCase& c = GetParam();
    std::vector<uint8_t> levels(256, 0);
    // Levels count from 1 and bytes from 0, so the byte for level n is n - 1.
    levels[1] = 1;     // level 2 can be chosen
    levels[2] = 0xFF;  // level 3 was won
    levels[3] = 1;     // level 4 is open but not there
    WriteSettings({}, levels);
    // The names mix upper and lower case on purpose of the check: a level counts as present in
    // either spelling. LEVEL4 is left out, so an open level without a folder is covered.
    for (const char* folder : {"LEVEL1", "level2", "LEVEL3", "LEVEL5"}) fs::create_directory(folder);
    WriteSaveOfLevel(2, 5);  // slot 2 holds level 5; the others are empty
    unsetenv("MENU_SCRIPT");
    // Back to the real clock: the feed plays its keys by time, and a clock that stands still would
    // never reach them.
    SetTestClock(false, 0);
    ASSERT_TRUE(rig::OpenMainWindow());
    // The keys come once the menu says it is up (what is pumped before it goes
    // to the game), however long its start takes; then at a person's pace.
    std::string feed = std::string("0 wait Menu: ") + (c.atStart ? "main menu\n" : "in-game menu\n");
    // Each key is held for 10 and the next follows 20 after the last: "208 28" gives 208 down at
    // 300 and up at 310, then 28 down at 320 and up at 330.
    int at = 300;
    std::istringstream keys(c.keys);
    for (int scan; keys >> scan; at += 20)
        feed += std::to_string(at) + " key " + std::to_string(scan) + " down\n" + std::to_string(at + 10) + " key " +
                std::to_string(scan) + " up\n";
    ASSERT_TRUE(LoadEventFeedText(feed.c_str()));
    if (!c.atStart) RunningLevel = 1;
    int pictures = PresentCount();
    QuietUnlessFailed quiet;
    EXPECT_EQ(Menu(c.atStart, ""), c.returns);
    EXPECT_EQ(PresentCount(), pictures) << "nothing is drawn without a display";
    Settings s = ReadSettings();
    EXPECT_EQ(s.play.Level, c.level);
    EXPECT_EQ(s.options.SoundFXVolume, c.effectsVolume);
    EXPECT_EQ(s.play.LoadSaveIndx, c.slot);
    EXPECT_EQ(CheckLoadGame, c.pending);
}

// 200 Up, 208 Down, 203 Left, 205 Right, 28 Return, 1 ESC.
// At start: continue, new game, options, load, quit; in a level save comes before load.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMenu,
    testing::Values(KeyCase{"start_no_keys_quits", 1, "", 0, 1, 128, 0, -1},
                    KeyCase{"game_no_keys_resumes", 0, "", 1, 1, 128, 0, -1},
                    KeyCase{"start_continue", 1, "28", 1, 1, 128, 0, -1},
                    KeyCase{"start_choose_level_three", 1, "208 28 208 208 28", 1, 3, 128, 0, -1},
                    KeyCase{"level_list_stops_at_the_first", 1, "208 28 200 200 200 28", 1, 1, 128, 0, -1},
                    KeyCase{"options_lower_the_effects", 1, "208 208 28 203 1 1", 0, 1, 96, 0, -1},
                    KeyCase{"escape_from_the_levels_goes_back", 1, "208 28 1 1", 0, 1, 128, 0, -1},
                    // Back from the options the cursor stands on them: Up is "new game".
                    KeyCase{"up_after_escape_from_the_options_is_new_game", 1, "208 208 28 1 200 28 208 208 28", 1, 3,
                            128, 0, -1},
                    // ESC at start only chooses "quit": from there Up goes on to the lines above.
                    KeyCase{"escape_at_start_chooses_quit", 1, "1 200 200 200 28 28", 1, 1, 128, 0, -1},
                    KeyCase{"escape_then_return_at_start_quits", 1, "1 28", 0, 1, 128, 0, -1},
                    KeyCase{"game_up_stops_at_resume", 0, "200 28", 1, 1, 128, 0, -1},
                    KeyCase{"game_quit", 0, "208 208 208 208 208 208 28", 0, 1, 128, 0, -1},
                    KeyCase{"start_load_slot_two_plays_its_level", 1, "208 208 208 28 208 208 28", 1, 5, 128, 2, 2},
                    KeyCase{"start_empty_slot_cannot_be_loaded", 1, "208 208 208 28 208 28 1 1", 0, 1, 128, 0, -1},
                    KeyCase{"game_save_to_slot_three", 0, "208 208 208 28 208 208 208 28", 1, 1, 128, 3, -1},
                    KeyCase{"escape_from_the_slots_goes_back", 0, "208 208 208 208 28 1 1", 1, 1, 128, 0, -1}),
    NamedByWhat());

// ---- Won levels ----

TEST_F(MenuTest, LevelDoneMarksOnlyTheLevelOfTheSettings) {
    // The level in the settings, 3, is the one marked as won, in byte 2. The open mark in byte 0
    // and the closed byte 1 show that its neighbours are not touched.
    std::vector<uint8_t> levels(256, 0);
    levels[0] = 1;
    datakit::PlayInfoFields play;
    play.Level = 3;
    WriteSettings(play, levels);
    QuietUnlessFailed quiet;
    LevelDone();
    Settings s = ReadSettings();
    EXPECT_EQ(s.levels.LevelArr[2], 0xFF);
    EXPECT_EQ(s.levels.LevelArr[0], 1);
    EXPECT_EQ(s.levels.LevelArr[1], 0);
}

// ---- The key file ----

TEST_F(MenuTest, TheKeyFileSetsInvertedPitchOnlyOnALineOfItsOwn) {
    struct Case {
        const char* what;
        datakit::KeyConfLayout layout;
        std::vector<std::string> extra;
        int expected;
    };
    // Builds a key file layout with the line for inverted pitch in the given spelling. crlf
    // chooses the line ends, and finalEnd says whether the last line has one.
    auto layout = [](const char* spelling, bool crlf, bool finalEnd) {
        datakit::KeyConfLayout l;
        l.invertMouseY = true;
        l.invertSpelling = spelling;
        l.crlf = crlf;
        l.finalLineEnd = finalEnd;
        return l;
    };
    // The line counts when it is the whole name, in any case, and is closed by a line end. A blank
    // in front, more text behind it or a missing end make it an ordinary line that is passed over.
    const Case cases[] = {
        {"as_written", layout("InvertMouseY", false, true), {}, 1},
        {"any_case", layout("iNVERTmOUSEy", false, true), {}, 1},
        {"cr_lf", layout("InvertMouseY", true, true), {}, 1},
        {"last_line_without_its_end", layout("InvertMouseY", false, false), {}, 0},
        {"last_line_without_its_end_crlf", layout("InvertMouseY", true, false), {}, 0},
        {"with_more_on_the_line", layout("InvertMouseY 1", false, true), {}, 0},
        {"with_a_blank_before", layout(" InvertMouseY", false, true), {}, 0},
        {"not_there", datakit::KeyConfLayout{}, {"Invert", "MouseY"}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(datakit::WriteKeyConf("keyconf.dat", datakit::DefaultKeyBindings(), c.layout, c.extra));
        // Begins with the opposite of the expected value, so a call that sets nothing fails the
        // check for both outcomes.
        InvertMouse = 1 - c.expected;
        LogCapture log;
        ReadInvertMouse();
        std::string text = log.Take();
        EXPECT_EQ(InvertMouse, c.expected) << c.what;
        EXPECT_NE(text.find(c.expected ? "InvertMouse == TRUE\n" : "InvertMouse == FALSE\n"), std::string::npos)
            << c.what;
    }
    // No key file keeps the setting, either way; so does one that is no key file,
    // which is named (a pipe is never waited on).
    fs::remove("keyconf.dat");
    // Both values are tried, since a reader that fell back to a fixed default would pass with one
    // of them.
    for (int before : {0, 1}) {
        InvertMouse = before;
        ReadInvertMouse();
        EXPECT_EQ(InvertMouse, before);
    }
    // Each entry makes a key file that is not read and gives the reason expected in the log. The
    // large one is 65537 line feeds and 13 bytes more, 65550 in all, and ends in a valid line that
    // would set the inversion if it were read.
    const std::pair<std::function<void()>, const char*> unread[] = {
        {[] { ASSERT_EQ(::mkfifo("keyconf.dat", 0600), 0); }, "is not a file (a folder, a device or a pipe)"},
        {[] { ASSERT_TRUE(datakit::WriteBytes("keyconf.dat", std::string(64 * 1024 + 1, '\n') + "InvertMouseY\n")); },
         "is larger than 65536 bytes"},
    };
    for (const auto& [make, why] : unread) {
        fs::remove("keyconf.dat");
        make();
        InvertMouse = 0;
        LogCapture log;
        ReadInvertMouse();
        // Compares the whole log, so neither "InvertMouse ==" line may appear beside the refusal.
        EXPECT_EQ(log.Take(), std::string("keyconf.dat ") + why + "; the mouse keeps its direction\n");
        EXPECT_EQ(InvertMouse, 0);
    }
}

// ---- Options at level start ----

TEST_F(MenuTest, SetOptionsStartsTheRendererAndTheSoundFromTheOptions) {
    struct Case {
        const char* what;
        int8_t driver;
        uint16_t w, h, bpp;
        uint8_t effects;
        // 1 and 0 are the hardware and software renderers of Direct3D; -1 stands for Glide, where
        // D3DUseHW is not checked.
        int hardware, screenW, screenH;
        // An effects volume of 0 leaves the sound engine off, so lpDirectSound has to stay null.
        bool sound;
    } cases[] = {
        {"glide_mode_whatever_the_record", 0, 800, 600, 32, 128, -1, 640, 480, true},
        {"hardware", 1, 800, 600, 16, 128, 1, 800, 600, true},
        {"software", 2, 640, 480, 16, 128, 0, 640, 480, true},
        {"no_effects_no_sound_engine", 1, 640, 480, 16, 0, 1, 640, 480, false},
    };
    ASSERT_TRUE(rig::OpenMainWindow());
    // The Glide renderer is a library of its own, which the first case has to find.
    fs::create_symlink(fs::path(TEST_BINARY_DIR) / "glide2x.so", "glide2x.so");
    for (const Case& c : cases) {
        datakit::OptionsMenuFields o;
        o.DriverAPI = c.driver;
        o.ScreenResX = c.w, o.ScreenResY = c.h, o.ScreenBPP = c.bpp;
        o.SoundFXVolume = c.effects;
        WriteSettings({}, {}, o);
        KV_LoadInfoDat("menuinfo.dat");
        LogCapture log;
        SetOptions();
        std::string text = log.Take();
        if (c.hardware >= 0) {
            EXPECT_EQ(D3DUseHW, c.hardware) << c.what;
            EXPECT_EQ(D3DRunning, 1) << c.what;
            EXPECT_NE(text.find(c.hardware ? "SetOptions(): Use hardware renderer.\n"
                                           : "SetOptions(): Use software renderer.\n"),
                      std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(glide::GlideRunning, 1) << c.what;
            EXPECT_EQ(D3DRunning, 0) << c.what;
            // Glide starts at 640 x 480 in 16 bits whatever was asked for. The record in memory is
            // changed from 800 x 600 x 32 to match, so later readers of it see the true mode.
            EXPECT_TRUE(OptionsMenu()->ScreenResX == 640 && OptionsMenu()->ScreenResY == 480 &&
                        OptionsMenu()->ScreenBPP == 16)
                << "the record holds the mode used";
        }
        EXPECT_EQ(ScreenWidth, c.screenW) << c.what;
        EXPECT_EQ(ScreenHeight, c.screenH) << c.what;
        EXPECT_EQ(lpDirectSound != nullptr, c.sound) << c.what;
        EXPECT_NE(text.find("KV_OPTIONSMENU->DetailLevel=128\n"), std::string::npos) << c.what;
        QuietUnlessFailed quiet;
        // Shuts down both renderers and the sound whichever of them ran. A sound engine left over
        // from the third case would fail the fourth, which expects none.
        RestoreD3D();
        End3DFX();
        RestoreFX();
    }
}

// Settings that pass the file's checks but ask for a screen no start can have:
// the file is kept aside, the player told, and the game starts with the default
// screen, the rest of the settings kept.
TEST_F(MenuTest, AScreenNoStartCanHaveIsHealedAndTheFileKeptAside) {
    struct Case {
        int8_t driver;
        uint16_t w, h, bpp;
        // Part of the message to the player, and so compared word for word.
        const char* why;
    } cases[] = {
        {1, 8192, 8192, 16, "8192 x 8192, which the display does not offer"},
        {2, 8192, 8192, 16, "8192 x 8192, which the display does not offer"},
        {1, 800, 600, 32, "32 bits of colour, where the textures need 16"},
        {2, 700, 500, 16, "700 x 500, which the display does not offer"},
    };
    ASSERT_TRUE(rig::OpenMainWindow());
    for (const Case& c : cases) {
        datakit::OptionsMenuFields o;
        o.DriverAPI = c.driver;
        o.ScreenResX = c.w, o.ScreenResY = c.h, o.ScreenBPP = c.bpp;
        // No sound engine is started, which leaves just the renderer to shut down after each case.
        o.SoundFXVolume = 0;
        // 77 here and level 3 below differ from the defaults. If the repair wrote a fresh file
        // instead of changing the screen alone, they would be lost.
        o.DetailLevel = 77;
        datakit::PlayInfoFields play;
        play.Level = 3;
        WriteSettings(play, {}, o);
        // Taken before SetOptions rewrites the file, to compare with the copy kept aside byte for
        // byte.
        const std::string original = ReadFile("menuinfo.dat");
        KV_LoadInfoDat("menuinfo.dat");
        LogCapture log;
        SetOptions();
        std::string text = log.Take();
        EXPECT_NE(text.find(std::string("The settings file menuinfo.dat asks for a screen the game cannot start with (") +
                            c.why + "). The game starts at 640 x 480 in 16 bits; the file is kept as menuinfo.dat.bad."),
                  std::string::npos)
            << c.why << "\n" << text;
        EXPECT_EQ(D3DRunning, 1) << c.why;
        EXPECT_EQ(ScreenWidth, 640) << c.why;
        EXPECT_EQ(ScreenHeight, 480) << c.why;
        EXPECT_EQ(ReadFile("menuinfo.dat.bad"), original) << c.why;
        Settings healed = ReadSettings();
        EXPECT_EQ(healed.options.ScreenResX, 640) << c.why;
        EXPECT_EQ(healed.options.ScreenBPP, 16) << c.why;
        EXPECT_EQ(healed.options.DetailLevel, 77) << c.why;
        // The choice of renderer is not part of the repair; only size and colour depth go back to
        // the default.
        EXPECT_EQ(healed.options.DriverAPI, c.driver) << c.why;
        EXPECT_EQ(healed.play.Level, 3) << c.why;
        QuietUnlessFailed quiet;
        RestoreD3D();
    }
}

// ---- The lobby's start ----

TEST_F(MenuTest, TheLobbyIsStartedWithTheMatchSettings) {
    struct Case {
        const char* what;
        int multiPlayer;
        datakit::PlayInfoFields play;
        // In order: the match mode (-1 in single play), a 0, six address bytes, the number of
        // players, the game type, the level and a name. An IPv4 address fills four of the six
        // bytes and zeros the rest: 10 0 0 7 0 0.
        const char* arguments;  // after the four pipe descriptors
    };
    datakit::PlayInfoFields play;
    play.Level = 4;
    play.NrPlayers = 6;
    play.MultiplayType = 2;
    play.UUID = "Harbour";
    play.PlayerName = "Gull";
    play.IPNr[0] = 10, play.IPNr[1] = 0, play.IPNr[2] = 0, play.IPNr[3] = 7;
    for (int i = 0; i < 6; ++i) play.IPXAdress2[i] = static_cast<uint8_t>(i + 1);
    // A host passes UUID as the name and a joining player PlayerName. Single play also passes
    // UUID, but sends zeros for the address and the game type although the settings hold others.
    const Case cases[] = {
        {"single", 0, play, "-1 0 0 0 0 0 0 0 6 0 4 Harbour"},
        {"host_ipv4", MULTI_HOST | MULTI_IPV4, play, "5 0 10 0 0 7 0 0 6 2 4 Harbour"},
        {"join_ipv4", MULTI_JOIN | MULTI_IPV4, play, "6 0 10 0 0 7 0 0 6 2 4 Gull"},
        {"host_ipx", MULTI_HOST | MULTI_IPX, play, "9 0 1 2 3 4 5 6 6 2 4 Harbour"},
        {"join_ipx", MULTI_JOIN | MULTI_IPX, play, "10 0 1 2 3 4 5 6 6 2 4 Gull"},
    };
    // The helper takes the lobby's place and writes its arguments to args.txt, where the test can
    // read them.
    fs::create_symlink(HelperPath("print_args"), "lobby");
    auto closePipes = [] {
        for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
            crt_close(*fd);
            *fd = -1;
        }
    };
    for (const Case& c : cases) {
        closePipes();  // the lobby's start makes its own
        WriteSettings(c.play);
        KV_LoadInfoDat("menuinfo.dat");
        MultiPlayer = c.multiPlayer;
        // Cleared so that the 2 expected after a match can have come only from the settings,
        // through StartMainLobby.
        MultiplayType = 0;
        // Otherwise a lobby that did not start would be judged by the arguments of the case
        // before.
        fs::remove("args.txt");
        QuietUnlessFailed quiet;
        StartMainLobby();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint32_t code = STILL_ACTIVE;
        // Polls until the helper has ended or 20 seconds are over. It closes args.txt before it
        // ends, so the file is complete once an exit code is there.
        while (GetExitCodeProcess(hLobbyProcess, &code) && code == STILL_ACTIVE &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::string> args = Lines(ReadFile("args.txt"));
        // The program's name and a single argument: the lobby gets all its values as one string,
        // parted by blanks.
        ASSERT_EQ(args.size(), 2u) << c.what;
        std::string line = args[1];
        // Cuts off one field per round, four in all, because descriptor numbers differ from run to
        // run. Without a blank, find gives npos, and npos + 1 wraps to 0, so the line stays whole
        // and the comparison fails with it in the message.
        for (int field = 0; field < 4; ++field) line = line.substr(line.find(' ') + 1);
        EXPECT_EQ(line, c.arguments) << c.what;
        EXPECT_EQ(MultiplayType, c.multiPlayer ? 2 : 0) << c.what;
    }
}

// ---- Flag bases ----

class FlagBases : public MenuTest {
protected:
    // Writes an object library with a flag base and an ordinary box beside it. It has to be closed
    // and opened again, since the game holds the library open and would go on with the earlier
    // one.
    void SetUp() override {
        MenuTest::SetUp();
        datakit::ObjectLibrary lib;
        lib.entries.push_back(datakit::MakeBox("Box", 2, 2, 2));
        lib.entries.push_back(datakit::MakeBox("flagbase", 3, 1, 3));
        ASSERT_TRUE(datakit::WriteObjectLibrary("objects.dat", lib));
        CloseObjectFileForTest();
        OpenObjectFile();
    }
    void TearDown() override {
        CloseObjectFileForTest();
        MenuTest::TearDown();
    }
};

// Game type 1 is capture the flag. For the other types WorldLoaded takes the flag bases out of the
// world and leaves other objects alone.
TEST_F(FlagBases, GoUnlessTheGameIsCaptureTheFlag) {
    for (int type : {0, 1, 2}) {
        // Clears the world of the case before, so the three projects made below are the only ones
        // that count.
        ResetEngine();
        OpenObjectFile();
        enginetest::EnsureCamera();
        // Two bases, because removing just the first match would pass with one.
        int box = GetProject("Box", 0), base1 = GetProject("flagbase", 0), base2 = GetProject("flagbase", 0);
        PlayInfo()->MultiplayType = static_cast<uint8_t>(type);
        WorldLoaded();
        bool kept = type == 1;
        EXPECT_TRUE(Pro[box]->Flag & PRO_INUSE) << type;
        EXPECT_EQ((Pro[base1]->Flag & PRO_INUSE) != 0, kept) << type;
        EXPECT_EQ((Pro[base2]->Flag & PRO_INUSE) != 0, kept) << type;
    }
}

// The game type is one that removes flag bases, and WorldLoaded needs the object by name to do so.
// A library without it ends the game even though no such base stands in the world.
TEST_F(FlagBases, ALibraryWithoutThemIsFatal) {
    datakit::ObjectLibrary lib;
    lib.entries.push_back(datakit::MakeBox("Box", 2, 2, 2));
    ASSERT_TRUE(datakit::WriteObjectLibrary("objects.dat", lib));
    CloseObjectFileForTest();
    OpenObjectFile();
    PlayInfo()->MultiplayType = 0;
    EXPECT_FATAL(WorldLoaded(), "flagbase");
}

// ---- The platform's part: exec, entries by ordinal, boxes nobody sees ----

TEST_F(MenuTest, ReplaceProcessRunsTheProgramByItsOwnPath) {
    fs::create_symlink(HelperPath("print_args"), "print_args");
    const char* argv[] = {"print_args.exe", "4711", "2", nullptr};
    // 5 is the helper's own exit code, so it proves that the other program really ran in place of
    // this one.
    EXPECT_EXIT(ReplaceProcess("print_args.exe", argv), testing::ExitedWithCode(5), "");
    std::vector<std::string> args = Lines(ReadFile("args.txt"));
    ASSERT_EQ(args.size(), 3u);
    // The first argument given was "print_args.exe"; the program sees the path of the file that
    // was run instead, without the ending.
    EXPECT_EQ(fs::path(args[0]).filename(), "print_args");
    EXPECT_EQ(fs::path(args[0]).is_absolute() || args[0].find('/') != std::string::npos, true) << args[0];
    EXPECT_EQ(args[1], "4711");
    EXPECT_EQ(args[2], "2");

    // Cleared first, so that ENOENT below is known to come from this call. A return at all means
    // failure, as a replaced process has no caller to return to.
    errno = 0;
    EXPECT_FALSE(ReplaceProcess("nothing_here.exe", argv));
    EXPECT_EQ(errno, ENOENT);
}

// Entries are asked for by number, not by name. 1 and 2 exist and are different functions; 0 and 3
// lie just outside and give null.
TEST_F(MenuTest, LibraryEntriesByOrdinal) {
    HMODULE lib = LoadLibrary("Menudll.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCE(1)), nullptr);
    EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCE(2)), nullptr);
    EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCE(1)), GetProcAddress(lib, MAKEINTRESOURCE(2)));
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(3)), nullptr);
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(0)), nullptr);
    EXPECT_TRUE(FreeLibrary(lib));
}

// The working folder holds data: a library or program put there is never taken.
// What the game loads lies beside its executable (here the test program's folder,
// which holds neither), or at an absolute path it makes itself.
TEST_F(MenuTest, LibrariesAndProgramsComeOnlyFromTheProgramsOwnFolder) {
    fs::create_symlink(HelperPath("print_args"), "lobby");
    fs::create_directory("sub");
    fs::create_symlink(fs::path(TEST_BINARY_DIR) / "Menudll.so", "sub/Menudll.so");
    const char* argv[] = {"lobby.exe", nullptr};
    // Null selects the folder of the running program. The link and the folder made above lie in
    // the working folder, so none of the relative names may find them.
    SetCompanionFolderForTest(nullptr);
    EXPECT_EQ(LoadLibrary("Menudll.dll"), nullptr);
    EXPECT_EQ(LoadLibrary("Menudll.so"), nullptr);
    EXPECT_EQ(LoadLibrary("sub/Menudll.dll"), nullptr);
    EXPECT_EQ(LoadLibrary("../Menudll.dll"), nullptr);
    EXPECT_EQ(SpawnProcess("lobby.exe", argv), INVALID_HANDLE);
    EXPECT_FALSE(ReplaceProcess("lobby.exe", argv));
    EXPECT_EQ(errno, ENOENT);
    // The helper would have written this file had either call started it.
    EXPECT_FALSE(fs::exists("args.txt"));
    HMODULE absolute = LoadLibrary((fs::path(TEST_BINARY_DIR) / "Menudll.so").c_str());
    EXPECT_NE(absolute, nullptr);
    if (absolute) FreeLibrary(absolute);
    // The game's own folder (the build's, where the real ones lie).
    SetCompanionFolderForTest(TEST_BINARY_DIR);
    HMODULE own = LoadLibrary("Menudll.dll");
    EXPECT_NE(own, nullptr);
    if (own) FreeLibrary(own);
    // Back to the working folder, where SetUp puts the menu library for the other tests.
    SetCompanionFolderForTest("./");
}

// A box that offers Cancel answers Cancel, so a question nobody saw is not agreed to; a box with
// OK alone answers OK. Opening a page reports success but only writes to the log.
TEST_F(MenuTest, WithoutADisplayBoxesAnswerCancelAndNoPageOpens) {
    LogCapture log;
    EXPECT_EQ(MessageBox(nullptr, "Open the page?", "Question", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "Done.", "Note", MB_OK), IDOK);
    EXPECT_TRUE(ShellOpen("https://example.invalid/"));
    std::string text = log.Take();
    EXPECT_NE(text.find("MessageBox [Question]: Open the page?"), std::string::npos) << text;
    EXPECT_NE(text.find("ShellOpen(https://example.invalid/): no display, not opened"), std::string::npos) << text;
}

// ---- Save games of a running level through the menu's codes ----

std::vector<std::string> grabbed;  // "<name> <mode> <whether the save was there>"
// Stands in for the screen grab and notes whether the save already exists at that moment, which
// shows the order of the two files. It is set through a plain function pointer, so its notes go to
// a global.
void RecordingGrab(const char* name, int mode) {
    grabbed.push_back(std::string(name) + " " + std::to_string(mode) + (fs::exists("sg2.dat") ? " saved" : " unsaved"));
}

// Runs the save and load codes against a world with real players and objects. The globals it swaps
// (the lobby's write end, the grab function, the interface) are kept aside and put back in
// TearDown.
class MenuSaveGames : public aitest::RosterTest {
protected:
    void SetUp() override {
        RosterTest::SetUp();
        gHorizon = SunProInx = -1;  // no landscape in these worlds
        RunningLevel = 1;
        localPlayer = 0;
        intf = Interface{};
        Intf = &intf;
        ASSERT_EQ(::pipe(lobby), 0);
        savedPipe = Client_hpipe[1];
        Client_hpipe[1] = lobby[1];
        TimeFreezed = 0;
        ResetMenuBridgeForTest();
        ShowPlayerNotice(nullptr);  // none left by an earlier test
        grabbed.clear();
        savedGrab = GrabScreen;
        GrabScreen = RecordingGrab;
        SetProcessReplacementForTest(FailingExec);  // a restart would end the test
        // Settings is the member function below here, not the struct of that name. Slot 2 matches
        // the sg2.dat that RecordingGrab looks for.
        Settings(2);
    }
    void TearDown() override {
        GrabScreen = savedGrab;
        SetProcessReplacementForTest(nullptr);
        ResetMenuBridgeForTest();
        // It points at a member of this fixture and must not outlive it.
        Intf = nullptr;
        Client_hpipe[1] = savedPipe;
        ::close(lobby[0]);
        ::close(lobby[1]);
        RunningLevel = -1;
        RosterTest::TearDown();
    }
    // The settings the menu leaves: level 1, the slot, single play or a match.
    static void Settings(int slot, uint8_t multiplayType = 0) {
        datakit::PlayInfoFields play;
        play.LoadSaveIndx = static_cast<uint16_t>(slot);
        play.MultiplayType = multiplayType;
        ASSERT_TRUE(datakit::WriteInfoStream("menuinfo.dat", {datakit::PlayInfoRecord(play),
                                                              datakit::LevelsDoneRecord({}),
                                                              datakit::OptionsMenuRecord({})}));
        KV_LoadInfoDat("menuinfo.dat");
    }
    // Adds an object to the world that a save made earlier cannot hold, so its removal shows that
    // a load took place.
    static OrgProjectStruct* Loose(const char* name, float x) {
        int k = GetProject(name, 1);
        PlaceProject(Pro[k], x, 0, 0);
        return Pro[k];
    }
    Interface intf{};
    int lobby[2] = {-1, -1};
    int savedPipe = -1;
    void (*savedGrab)(const char*, int) = nullptr;
};

TEST_F(MenuSaveGames, SavingWritesTheSlotThenItsThumbnail) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    QuietUnlessFailed quiet;
    DirectStartGame(MENU_SAVE);
    EXPECT_TRUE(fs::exists("sg2.dat"));
    // One grab, with the file already on disk when it was taken.
    EXPECT_EQ(grabbed, std::vector<std::string>{"MENU\\sg_sg2.tga 1 saved"});
    EXPECT_EQ(SaveGameLevel(2), 1);

    EXPECT_EQ(PlayerNotice(), nullptr) << "a save that worked needs no word";

    // Refused: no level, a dead player, a match; or failed: the file cannot be
    // replaced. Neither file is touched, and in a level the player is told why.
    // A game type left in the settings by an earlier match does not make a match.
    struct Case {
        const char* what;
        int runningLevel, health;
        uint8_t multiplayType;
        int multiPlayer;
        bool blocked;  // something that is not a file stands at the save's name
        bool saved;
        // Null where the player is told nothing: when no level is running, and when the save
        // worked.
        const char* notice;
    } cases[] = {{"no_level", -1, 100, 0, 0, false, false, nullptr},
                 {"dead", 1, 0, 0, 0, false, false, "Not saved: you are dead."},
                 {"match", 1, 100, 2, MULTI_JOIN | MULTI_IPV4, false, false, "Games cannot be saved in a match."},
                 {"write_fails", 1, 100, 0, 0, true, false, "The game could not be saved."},
                 {"game_type_left_by_a_match", 1, 100, 2, 0, false, true, nullptr}};
    SetTestClock(true, 0);  // the notice lasts by the wall clock
    InitTimer();
    for (const Case& c : cases) {
        // Also takes away the empty folder that the blocked case puts there, so the case after it
        // can save.
        fs::remove("sg2.dat");
        if (c.blocked) fs::create_directory("sg2.dat");
        grabbed.clear();
        ShowPlayerNotice(nullptr);
        RunningLevel = c.runningLevel;
        me->Health = static_cast<int16_t>(c.health);
        // Writes and loads the settings anew, with the game type in question. Whether a match is
        // on is set separately, by MultiPlayer on the next line.
        Settings(2, c.multiplayType);
        MultiPlayer = c.multiPlayer;
        DirectStartGame(MENU_SAVE);
        // Asks for a regular file, since in the blocked case a folder of that name exists.
        EXPECT_EQ(fs::is_regular_file("sg2.dat"), c.saved) << c.what;
        EXPECT_EQ(grabbed.empty(), !c.saved) << c.what;
        // Scripts must be running again after every outcome, the refused and failed ones included.
        EXPECT_EQ(ScriptDisabled, 0) << c.what;
        if (c.notice)
            EXPECT_STREQ(PlayerNotice(), c.notice) << c.what;
        else
            EXPECT_EQ(PlayerNotice(), nullptr) << c.what;
    }
    SetTestClock(false, 0);
    InitTimer();
    // A match mode left here would make later tests refuse to save or load.
    MultiPlayer = 0;
}

TEST_F(MenuSaveGames, LoadingTheRunningLevelsSaveReplacesTheWorldInPlace) {
    Human(0, 0, 0);
    QuietUnlessFailed quiet;
    DirectStartGame(MENU_SAVE);
    ASSERT_TRUE(fs::exists("sg2.dat"));
    OrgProjectStruct* crate = Loose("Box", 30);
    // Keeps the index and not the pointer: the load rebuilds the world, and the check below has to
    // ask for what stands at that index afterwards.
    int crateAt = crate->ProInx;
    // The save is of level 1 and level 1 is running, so it is loaded at once into this process,
    // with nothing left pending.
    DirectStartGame(MENU_LOAD);  // a restart would have ended the test
    EXPECT_FALSE(Pro[crateAt]->Flag & PRO_INUSE) << "the box came after the save";
    EXPECT_EQ(nPlayers, 1);
    EXPECT_EQ(CheckIfLoadGame(), 0);
    EXPECT_EQ(PlayInfo()->Level, 1);
}

TEST_F(MenuSaveGames, APendingSaveIsLoadedOnceTheLevelIsBuiltAndThenForgotten) {
    Human(0, 0, 0);
    QuietUnlessFailed quiet;
    ASSERT_TRUE(SaveGame(2));
    // The second case loads from this file instead of a slot; both saves hold the player alone.
    ASSERT_TRUE(SaveGame("temp.dat"));
    struct Case {
        const char* what;
        int mode;
    } cases[] = {{"slot_chosen_at_the_main_menu", MENU_LOAD}, {"temp_of_the_command_line", MENU_AGAIN}};
    for (const Case& c : cases) {
        // Without a running level the load can only be remembered. It waits until the level is
        // built and StartMenuClickedLoadGame asks for it.
        RunningLevel = -1;  // the main menu, or a new process's command line
        DirectStartGame(c.mode);
        ASSERT_EQ(CheckIfLoadGame(), 1) << c.what;
        RunningLevel = 1;  // the level is built
        int crateAt = Loose("Box", 30)->ProInx;
        StartMenuClickedLoadGame();
        // The box was made after the save, so finding its place free proves that the load replaced
        // the world.
        EXPECT_FALSE(Pro[crateAt]->Flag & PRO_INUSE) << c.what;
        EXPECT_EQ(nPlayers, 1) << c.what;
        EXPECT_EQ(CheckIfLoadGame(), 0) << c.what;
        // Nothing pending: nothing is loaded.
        crateAt = Loose("Box", 40)->ProInx;
        // The pending load was cleared by the first call, so this one leaves the new box standing.
        // Otherwise each later level start would load the same save again.
        StartMenuClickedLoadGame();
        EXPECT_TRUE(Pro[crateAt]->Flag & PRO_INUSE) << c.what;
    }
}

}  // namespace
