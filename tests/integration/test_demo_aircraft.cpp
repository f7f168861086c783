// The demo's biplane, played by the game program headless: the lobby replays
// the recorded flight (the player boards the plane at the south end of the
// level strip south of the start, takes off to the north, climbs past the
// start, closes the throttle and glides down east of the lake) with the stick
// centred and no rudder, but to climb and to come down gently; the plane's
// script says when he sits in it and then where it is and how it banks, each
// second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "datakit/demoland.h"
#include "datakit/demoplane.h"
#include "rig/level.h"
#include "ride.h"
#include "testutil.h"

namespace {

// How high the plane is over the land (or the water) under it; Y grows downward.
float Height(const ride::Point& p) { return std::min(0.0f, datakit::DemoLandHeight(p.x, p.z)) - p.y; }
bool OverLand(const ride::Point& p) {
    return std::hypot(p.x - datakit::kLakeX, p.z - datakit::kLakeZ) > datakit::kLakeRadius;
}

}  // namespace

TEST(DemoAircraft, ThePlayerBoardsTheBiplaneTakesOffFliesAndLandsOnTheLand) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The player is aboard near frame 490; the lobby ends the game some thirty
    // seconds later.
    ASSERT_EQ(ride::Play(dir.path(), "headless/fly.lbf", 1700), 0) << ReadFile(dir / "stderr.txt");
    std::string log = ReadFile(dir / "error.log");
    ASSERT_NE(log.find("The player has the biplane "), std::string::npos) << ride::Tail(log);

    std::vector<ride::Point> track = ride::Track(log, "biplane");
    ASSERT_GE(track.size(), 20u) << ride::Tail(log);
    const ride::Point& first = track.front();
    EXPECT_NEAR(first.x, datakit::kDemoPlaneX, 20.0f) << "boarded where it stood";
    EXPECT_NEAR(first.z, datakit::kDemoPlaneZ, 20.0f);
    // Standing on its wheels the body rides some 15 units over the land.
    EXPECT_LT(Height(first), 25.0f);

    // Airborne: the stretch of the track a clear height over the land.
    auto up = std::find_if(track.begin(), track.end(), [](const ride::Point& p) { return Height(p) > 50.0f; });
    ASSERT_NE(up, track.end()) << "it never left the ground";
    auto down = std::find_if(up, track.end(), [](const ride::Point& p) { return Height(p) < 25.0f; });
    ASSERT_NE(down, track.end()) << "it never came down";
    float highest = 0.0f;
    for (auto p = up; p != down; ++p) highest = std::max(highest, Height(*p));
    EXPECT_GT(highest, 80.0f) << "it climbed";
    EXPECT_GT(std::hypot(down->x - up->x, down->z - up->z), 700.0f) << "it flew a distance";

    // With the stick centred and no rudder it flies level: the tip of its right
    // axis within 3 degrees of its centre's height, every second in the air.
    std::vector<float> banks;
    const std::string bank = "biplane right y ";
    for (size_t at = log.find(bank); at != std::string::npos; at = log.find(bank, at + 1))
        banks.push_back(std::strtof(log.c_str() + at + bank.size(), nullptr));
    ASSERT_EQ(banks.size(), track.size());
    for (size_t k = static_cast<size_t>(up - track.begin()); k < static_cast<size_t>(down - track.begin()); ++k)
        EXPECT_LT(std::fabs(banks[k]), 0.052f) << "second " << k << " at " << track[k].x << " " << track[k].z;

    // Down on the land, not in the lake, and it stays down.
    EXPECT_TRUE(OverLand(*down)) << down->x << " " << down->z;
    for (auto p = down; p != track.end(); ++p) {
        EXPECT_LT(Height(*p), 30.0f) << p->x << " " << p->z;
        EXPECT_TRUE(OverLand(*p)) << p->x << " " << p->z;
    }
}
