// The demo's biplane, played by the game program headless: the lobby replays
// the recorded flight (the player boards the plane on the meadow west of the
// start, takes off to the north, climbs over the north shore, closes the
// throttle and glides down); the plane's script says when he sits in it and
// then where it is, each second.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datakit/demoland.h"
#include "datakit/demoplane.h"
#include "rig/level.h"
#include "testutil.h"

namespace {

int RunFlight(const TempDir& dir) {
    // The briefing's pages and tour; the lobby ends the run about thirty seconds
    // after the player is aboard (he boards near frame 215).
    WriteFile(dir / "run.txt",
              "0 wait Start Pre Briefing\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
              "1200 wait InitBriefing\n2000 key 1 down\n2100 key 1 up\n"
              "2100 wait The player has the biplane\n90000 close\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP " +
                      "MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=run.txt LOBBY_REPLAY=headless/fly.lbf " +
                      "LOBBY_END_AFTER=1300 " +
                      "timeout 100 '" + std::string(TEST_BINARY_DIR) + "/game' >/dev/null 2>stderr.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Point {
    float x, y, z;
    // How high the plane is over the land (or the water) under it; Y grows downward.
    float Height() const { return std::min(0.0f, datakit::DemoLandHeight(x, z)) - y; }
    bool OverLand() const {
        return std::hypot(x - datakit::kLakeX, z - datakit::kLakeZ) > datakit::kLakeRadius;
    }
};

// The plane's positions as its script logged them, in order.
std::vector<Point> PlaneTrack(const std::string& log) {
    std::vector<Point> track;
    for (size_t at = log.find("biplane x "); at != std::string::npos; at = log.find("biplane x ", at + 1)) {
        Point p{};
        if (std::sscanf(log.c_str() + at, "biplane x %f\nbiplane y %f\nbiplane z %f\n", &p.x, &p.y, &p.z) == 3)
            track.push_back(p);
    }
    return track;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

}  // namespace

TEST(DemoAircraft, ThePlayerBoardsTheBiplaneTakesOffFliesAndLandsOnTheLand) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    ASSERT_EQ(RunFlight(dir), 0) << ReadFile(dir / "stderr.txt");
    std::string log = ReadFile(dir / "error.log");
    ASSERT_NE(log.find("The player has the biplane "), std::string::npos) << Tail(log);

    std::vector<Point> track = PlaneTrack(log);
    ASSERT_GE(track.size(), 20u) << Tail(log);
    const Point& first = track.front();
    EXPECT_NEAR(first.x, datakit::kDemoPlaneX, 20.0f) << "boarded where it stood";
    EXPECT_NEAR(first.z, datakit::kDemoPlaneZ, 20.0f);
    // Standing on its wheels the body rides some 15 units over the land.
    EXPECT_LT(first.Height(), 25.0f);

    // Airborne: the stretch of the track a clear height over the land.
    auto up = std::find_if(track.begin(), track.end(), [](const Point& p) { return p.Height() > 50.0f; });
    ASSERT_NE(up, track.end()) << "it never left the ground";
    auto down = std::find_if(up, track.end(), [](const Point& p) { return p.Height() < 25.0f; });
    ASSERT_NE(down, track.end()) << "it never came down";
    float highest = 0.0f;
    for (auto p = up; p != down; ++p) highest = std::max(highest, p->Height());
    EXPECT_GT(highest, 80.0f) << "it climbed";
    EXPECT_GT(std::hypot(down->x - up->x, down->z - up->z), 700.0f) << "it flew a distance";

    // Down on the land, not in the lake, and it stays down.
    EXPECT_TRUE(down->OverLand()) << down->x << " " << down->z;
    for (auto p = down; p != track.end(); ++p) {
        EXPECT_LT(p->Height(), 30.0f) << p->x << " " << p->z;
        EXPECT_TRUE(p->OverLand()) << p->x << " " << p->z;
    }
}
