// The demo mission played by the game program itself, headless: the menu script
// starts level 1, the event feed turns the briefing's pages, ends the tour, takes
// a screenshot, opens the in-game menu (answered "resume") and leaves the success
// screen; the lobby replays the walk to the gate, which wins the mission.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "Tessary/Kv_tsy.h"
#include "datakit/binary.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

int RunGame(const TempDir& dir, const char* feed, const char* menu = "headless/menu.txt") {
    WriteFile(dir / "run.txt", feed);
    // In real time, as a player meets it: the screenshot shows the display faded
    // in, and the walk's rest leaves time for the in-game menu.
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "LOBBY_PACE=real MENU_SCRIPT=" + menu + " GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/walk.lbf " +
                      "timeout 100 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlayDemo(const TempDir& dir, const char* menu = "headless/menu.txt") {
    // Each step waits for the log line that shows the game is where the step
    // acts, so a slow (sanitizer, busy) run only takes longer: the pages, the
    // tour's end, a screenshot, the in-game menu (the script answers "resume")
    // and ESC from the success screen; the walk starts 4 s into play.
    return RunGame(dir,
                   "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
                   "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n"
                   "2100 wait TotalLoadTime=\n2800 key 88 down\n2900 key 88 up\n3500 key 1 down\n3600 key 1 up\n"
                   "3600 wait Succesful mission brief\n4400 key 1 down\n4500 key 1 up\n"
                   "30000 close\n",
                   menu);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The screenshot of play shows the land and the health gauge's red cross, and
// no dark bar stands at the right edge (a weapon model seen from an eye beside
// it): the edge is dark only where the picture beside it is.
void ExpectPlayShot(const std::filesystem::path& path) {
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(path, &shot)) << path;
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    auto grass = datakit::GetPixel(shot, 100, 400);
    EXPECT_GT(grass[1], grass[0]) << "green land at (100, 400)";
    EXPECT_GT(grass[1], grass[2]);
    auto cross = datakit::GetPixel(shot, 318, 437);
    EXPECT_GT(cross[0], 150) << "the gauge's cross at (318, 437)";
    EXPECT_LT(cross[1], 80);
    auto dark = [&](int x, int y) {
        auto p = datakit::GetPixel(shot, x, y);
        return p[0] < 24 && p[1] < 24 && p[2] < 24;
    };
    int edgeRows = 0;
    for (int y = 100; y <= 200; ++y)
        if (dark(639, y) && !dark(620, y)) ++edgeRows;
    EXPECT_EQ(edgeRows, 0) << "rows 100 to 200 of the right edge are dark where the picture beside them is not";
}

}  // namespace

TEST(DemoMission, PlaysFromTheMenuThroughTheBriefingToTheSuccessScreen) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_EQ(PlayDemo(dir), 0);
    std::string log = ReadFile(dir / "error.log");
    for (const char* line : {"MenuRetParam==0\n", "srand at 0\n", "LoadAllCacheFiles() took", "AI loaded in",
                             "DoBriefing finished!", "RED loaded in", "First frame took", "TotalLoadTime=",
                             "LUMDoneObjective: 1 0\n", "Got EndGameStatus=1 health=100\n", "FrameRate="})
        EXPECT_TRUE(Has(log, line)) << line;
    // The guard at the post up the road sees the player on his walk, and he still
    // reaches the gate unhurt.
    EXPECT_TRUE(Has(log, "seeplayer 2.000000\n")) << "the post guard's script line";
    // The menu at start and the one opened in the level.
    size_t first = log.find("MenuRetParam==0\n");
    EXPECT_NE(log.find("MenuRetParam==0\n", first + 1), std::string::npos);

    // Level 1 is marked won; the scores, the caches and the load count are written.
    KV_LoadInfoDat("menuinfo.dat");  // the test runs in the folder
    EXPECT_EQ(LevelsDone()->LevelArr[0], 0xFF);
    std::string scores = ReadFile(dir / "LEVEL1/HiScores.dat");
    int t = -1, acc = -1, score = -1;
    ASSERT_EQ(std::sscanf(scores.c_str(), "%d\n%d\n%d\n", &t, &acc, &score), 3) << scores;
    EXPECT_GE(t, 0);
    EXPECT_EQ(acc, 0);
    EXPECT_GT(score, 1000);
    for (const char* name : {"scrcache.dat", "acache.dat", "scache.dat", "ocache.dat", "texcache.dat", "faccache.dat"})
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string("LEVEL1/") + name))) << name;
    std::string count = ReadFile(dir / "LEVEL1/loading.dat");
    ASSERT_EQ(count.size(), 4u);
    EXPECT_GT(datakit::GetI32(count, 0), 0);

    ExpectPlayShot(dir / "shot1.tga");

    // The next start preloads what this run used.
    EXPECT_FALSE(Has(log, "Preload Ani:"));
    ASSERT_EQ(PlayDemo(dir), 0);
    log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "Preload Ani:"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1 health=100\n"));
    EXPECT_TRUE(std::filesystem::exists(dir / "shot2.tga")) << "the next free number";
    EXPECT_FALSE(std::filesystem::exists(dir / "shot3.tga"));
}

// Closing the window ends the run wherever it is: in the introduction's pages
// and in the tour, as in play.
TEST(DemoMission, ClosingTheWindowDuringTheBriefingEndsTheRun) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    for (const char* feed : {"0 wait Start Pre Briefing\n300 close\n",
                             "0 wait Start Pre Briefing\n300 key 1 down\n400 key 1 up\n400 wait InitBriefing\n"
                             "900 close\n"}) {
        SCOPED_TRACE(feed);
        ASSERT_EQ(RunGame(dir, feed), 0);
        std::string log = ReadFile(dir / "error.log");
        EXPECT_TRUE(Has(log, "Got EndGameStatus=-1")) << "the play loop saw the window gone";
        EXPECT_TRUE(Has(log, "FrameRate="));
        EXPECT_FALSE(Has(log, "Succesful mission brief"));
    }
}

// The same mission through the other back end, chosen in the options.
TEST(DemoMission, PlaysUnderTheGlideBackEnd) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    WriteFile(dir / "headless/glide.txt", "0 Level=1 DriverAPI=0\n0\n");
    ASSERT_EQ(PlayDemo(dir, "headless/glide.txt"), 0);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "3dfx initialize ok"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1"));
    EXPECT_TRUE(Has(log, "End3DFX called"));
    EXPECT_FALSE(Has(log, "MathError"));
    // F12 in play: the screenshot read back from the Glide window's front buffer.
    ExpectPlayShot(dir / "shot1.tga");
}

// The software device of the options plays the same mission on the demo's
// palette and 8-bit pictures, and its screenshot shows the sky over the land.
TEST(DemoMission, PlaysUnderTheSoftwareDevice) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    WriteFile(dir / "headless/software.txt", "0 Level=1 DriverAPI=2\n0\n");
    ASSERT_EQ(PlayDemo(dir, "headless/software.txt"), 0);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "SetOptions(): Use software renderer.\n"));
    EXPECT_TRUE(Has(log, "All D3D initialized!\n"));
    EXPECT_FALSE(Has(log, "Error open")) << "every picture is there";
    EXPECT_FALSE(Has(log, "createtexture("));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1"));
    EXPECT_TRUE(Has(log, "Succesful mission brief"));
    EXPECT_FALSE(Has(log, "Error:"));
    EXPECT_FALSE(Has(log, "MathError"));
    ExpectPlayShot(dir / "shot1.tga");
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot1.tga", &shot));
    for (auto [x, y] : {std::pair{60, 100}, std::pair{600, 60}}) {
        auto sky = datakit::GetPixel(shot, x, y);
        EXPECT_GT(sky[2], 60) << "blue sky at " << x << "," << y;
        EXPECT_GT(sky[2], sky[0]);
        EXPECT_GT(sky[2], sky[1]);
    }
}
