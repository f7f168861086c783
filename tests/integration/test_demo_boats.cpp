// The demo's wooden boat, played by the game program headless: the lobby
// replays the recorded boat run (the player wades out to the boat, boards it and
// opens the throttle); the boat's script says when he sits in it and then where
// it is, each second.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datakit/demovessels.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

int RunBoat(const TempDir& dir) {
    // The briefing's pages and tour; the lobby ends the run about twenty seconds
    // after the player is aboard (he boards near frame 570).
    WriteFile(dir / "run.txt",
              "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
              "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n"
              "2100 wait The player has the wooden boat\n90000 close\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/boat.lbf " +
                      "LOBBY_END_AFTER=1300 " +
                      "timeout 100 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>stderr.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Point {
    float x, y, z;
};

// The boat's positions as its script logged them, in order.
std::vector<Point> BoatTrack(const std::string& log) {
    std::vector<Point> track;
    for (size_t at = log.find("wooden boat x "); at != std::string::npos; at = log.find("wooden boat x ", at + 1)) {
        Point p{};
        if (std::sscanf(log.c_str() + at, "wooden boat x %f\nwooden boat y %f\nwooden boat z %f\n", &p.x, &p.y,
                        &p.z) == 3)
            track.push_back(p);
    }
    return track;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

}  // namespace

TEST(DemoBoats, ThePlayerBoardsTheWoodenBoatAndSailsItOutOntoTheLake) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_EQ(RunBoat(dir), 0) << ReadFile(dir / "stderr.txt");
    std::string log = ReadFile(dir / "error.log");
    ASSERT_NE(log.find("The player has the wooden boat "), std::string::npos) << Tail(log);
    // The jeep's turret script filled the jeep's tank before any of it.
    EXPECT_NE(log.find("jeep filled, fuel 1.000000\n"), std::string::npos);

    std::vector<Point> track = BoatTrack(log);
    ASSERT_GE(track.size(), 10u) << Tail(log);
    const Point& first = track.front();
    EXPECT_NEAR(first.x, datakit::kDemoBoatX, 30.0f) << "boarded where it was moored";
    EXPECT_NEAR(first.z, datakit::kDemoBoatZ, 30.0f);
    const Point& last = track.back();
    float sailed = std::hypot(last.x - first.x, last.z - first.z);
    EXPECT_GT(sailed, 150.0f) << "it sailed";
    // On the water all the way: afloat at the water level 0 (Y grows downward),
    // and still on the lake at the end.
    for (const Point& p : track) {
        EXPECT_GT(p.y, -45.0f) << p.x << " " << p.z;
        EXPECT_LT(p.y, 20.0f) << p.x << " " << p.z;
    }
    EXPECT_LT(std::hypot(last.x + 600.0f, last.z - 400.0f), 700.0f) << "inside the shore (the lake: 700 round -600, 400)";
}
