// The demo mission played by the game program itself, headless: the menu script
// starts level 1, the event feed turns the briefing's pages, ends the tour, takes
// a screenshot, opens the in-game menu (answered "resume") and leaves the success
// screen; the lobby replays the walk to the gate, which wins the mission.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Tessary/Kv_tsy.h"
#include "datakit/binary.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

int PlayDemo(const TempDir& dir) {
    // Generous times for slow (sanitizer, busy) runs: ESC ends the tour, ESC
    // again opens the in-game menu (the script answers "resume"), F12 twice;
    // the walk starts 4 s into play.
    WriteFile(dir / "run.txt",
              "3000 key 57 down\n3100 key 57 up\n4000 key 57 down\n4100 key 57 up\n"
              "6000 key 1 down\n6100 key 1 up\n7500 key 1 down\n7600 key 1 up\n"
              "9000 key 88 down\n9100 key 88 up\n"
              "10000 key 88 down\n10100 key 88 up\n24000 key 1 down\n24100 key 1 up\n50000 close\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/walk.lbf " +
                      "timeout 55 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

    // The screenshot shows the land and the health gauge's red cross.
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot1.tga", &shot));
    ASSERT_EQ(shot.width, 640);
    auto grass = datakit::GetPixel(shot, 100, 400);
    EXPECT_GT(grass[1], grass[0]) << "green land at (100, 400)";
    EXPECT_GT(grass[1], grass[2]);
    auto cross = datakit::GetPixel(shot, 318, 437);
    EXPECT_GT(cross[0], 150) << "the gauge's cross at (318, 437)";
    EXPECT_LT(cross[1], 80);

    // The next start preloads what this run used.
    EXPECT_FALSE(Has(log, "Preload Ani:"));
    ASSERT_EQ(PlayDemo(dir), 0);
    log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "Preload Ani:"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1 health=100\n"));
    EXPECT_TRUE(std::filesystem::exists(dir / "shot2.tga")) << "the next free number";
}
