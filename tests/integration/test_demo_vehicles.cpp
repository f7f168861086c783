// The demo's jeep driven by the game program itself, headless: the lobby replays
// a recorded run in which the player walks to the jeep beside the start, gets in,
// drives off up the road, stops and gets out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rig/level.h"
#include "testutil.h"

namespace {

int RunGame(const TempDir& dir, const char* feed, const char* replay) {
    WriteFile(dir / "run.txt", feed);
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=" + replay +
                      " timeout 100 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DemoVehicles, ThePlayerDrivesTheJeepAndLeavesItWhereDriven) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The briefing's pages and tour, then play until a second after the player
    // has got out of the jeep.
    ASSERT_EQ(RunGame(dir,
                      "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
                      "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n"
                      "2100 wait TotalLoadTime=\n2100 wait ChangeVehicle(player=0)\n3100 close\n",
                      "headless/drive.lbf"),
              0);
    std::string log = ReadFile(dir / "error.log");
    EXPECT_EQ(log.find("MathError"), std::string::npos);
    EXPECT_NE(log.find("Got EndGameStatus=-1 health=100\n"), std::string::npos) << "closed in play, unhurt";

    // On the first run nothing is preloaded: a sound is read the first time it
    // plays, so the log shows the jeep's start, its engine loop once the start is
    // over, and the stop as the player gets out, in that order.
    size_t play = log.find("First frame took");
    ASSERT_NE(play, std::string::npos);
    size_t at = play;
    for (const char* step : {"LoadFX(SOUNDS\\FX\\VCASTART.WAV)\n", "LoadFX(SOUNDS\\FX\\VCARENG.WAV)\n",
                             "LoadFX(SOUNDS\\FX\\VCAENGOF.WAV)\n", "ChangeVehicle(player=0)->Pos="}) {
        size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << " after " << log.substr(at, 400);
        at = next;
    }

    // The player gets out where he drove to, well up the road from where the
    // jeep stood (450, -240) beside the start.
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "ChangeVehicle(player=0)->Pos=%f,%f,%f", &x, &y, &z), 3);
    EXPECT_GT(std::hypot(x - 450.0f, z + 240.0f), 60.0f) << x << " " << z;
    EXPECT_GT(z, -200.0f) << "up the road";
}
