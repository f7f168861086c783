// Save games of the demo mission through the menus, played by the game program
// headless: the in-game menu saves slot 2, and a new start loads it from the main
// menu, skipping the briefing, and plays the mission to its end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "datakit/menuscript.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

int RunGame(const TempDir& dir, const std::vector<datakit::MenuStep>& menus, const char* feed) {
    EXPECT_TRUE(datakit::WriteMenuScript(dir / "menus.txt", menus));
    WriteFile(dir / "run.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=menus.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/walk.lbf " +
                      "timeout 100 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>stderr.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(DemoSaveGame, SavedInTheLevelAndLoadedFromTheMainMenu) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    datakit::MenuStep start, save, load;
    start.fields = {{"Level", "1"}};
    save.code = 5;
    save.fields = {{"LoadSaveIndx", "2"}};
    load.code = 6;
    load.fields = {{"LoadSaveIndx", "2"}};

    // The briefing's pages and tour, then ESC in play: the menu saves, and the run ends.
    int rc = RunGame(dir, {start, save},
                      "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
                      "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n"
                      "2100 wait TotalLoadTime=\n2100 key 1 down\n2100 key 1 up\n"
                      "2900 wait SaveGame(sg2.dat)\n3500 close\n");
    std::string log = ReadFile(dir / "error.log");
    ASSERT_EQ(rc, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << ReadFile(dir / "stderr.txt");
    ASSERT_TRUE(Has(log, "MenuRetParam==5\n")) << log;
    ASSERT_TRUE(std::filesystem::exists(dir / "sg2.dat"));
    datakit::TgaImage thumb;
    ASSERT_TRUE(datakit::ReadTga(dir / "MENU/sg_sg2.tga", &thumb));
    EXPECT_EQ(thumb.width, 80);
    EXPECT_EQ(thumb.height, 60);

    // A new start loads slot 2 from the main menu: no briefing, the save loaded
    // once the level stands, and the walk wins the mission.
    ASSERT_EQ(RunGame(dir, {load},
                      "0 wait TotalLoadTime=\n0 wait Succesful mission brief\n800 key 1 down\n900 key 1 up\n"
                      "30000 close\n"),
              0);
    log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "MenuRetParam==6\n"));
    EXPECT_FALSE(Has(log, "Start Pre Briefing")) << "the briefing is skipped";
    EXPECT_TRUE(Has(log, "StartMenuClickedLoadGame(sg2.dat)\n"));
    EXPECT_FALSE(Has(log, "not loaded"));
    EXPECT_LT(log.find("First frame took"), log.find("StartMenuClickedLoadGame(sg2.dat)"));
    EXPECT_TRUE(Has(log, "Got EndGameStatus=1 health=100\n")) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}
