// Save games of the demo mission through the menus, played by the game program
// headless: the in-game menu saves slot 2, and a new start loads it from the main
// menu, skipping the briefing, and plays on from there until the lobby ends the
// game.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "datakit/menuscript.h"
#include "datakit/tga.h"
#include "rig/level.h"
#include "testutil.h"
#include "demofeed.h"

namespace {

int RunGame(const TempDir& dir, const std::vector<datakit::MenuStep>& menus, const char* feed,
            const char* lobby = "") {
    EXPECT_TRUE(datakit::WriteMenuScript(dir / "menus.txt", menus));
    WriteFile(dir / "run.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " + lobby +
                      "MENU_SCRIPT=menus.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/walk.lbf " +
                      demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>stderr.txt";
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
                     (std::string(demofeed::kBriefing) + demofeed::kPlaying +
                      "2100 key 1 down\n2100 key 1 up\n2100 wait SaveGame(sg2.dat)\n2700 close\n")
                         .c_str());
    std::string log = ReadFile(dir / "error.log");
    ASSERT_EQ(rc, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << ReadFile(dir / "stderr.txt");
    ASSERT_TRUE(Has(log, "MenuRetParam==5\n")) << log;
    ASSERT_TRUE(std::filesystem::exists(dir / "sg2.dat"));
    datakit::TgaImage thumb;
    ASSERT_TRUE(datakit::ReadTga(dir / "MENU/sg_sg2.tga", &thumb));
    EXPECT_EQ(thumb.width, 80);
    EXPECT_EQ(thumb.height, 60);

    // A new start loads slot 2 from the main menu: no briefing, the save loaded
    // once the level stands, and play goes on until the lobby ends the game.
    ASSERT_EQ(RunGame(dir, {load}, demofeed::kCloseAtLast, "LOBBY_END_AFTER=150 "), 0);
    log = ReadFile(dir / "error.log");
    EXPECT_TRUE(Has(log, "MenuRetParam==6\n"));
    EXPECT_FALSE(Has(log, "Start Pre Briefing")) << "the briefing is skipped";
    EXPECT_TRUE(Has(log, "StartMenuClickedLoadGame(sg2.dat)\n"));
    EXPECT_FALSE(Has(log, "not loaded"));
    EXPECT_LT(log.find("First frame took"), log.find("StartMenuClickedLoadGame(sg2.dat)"));
    EXPECT_TRUE(Has(log, "\nGot ENDGAME message!\n")) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_FALSE(Has(log, "MathError"));
}
