// The demo's jeep driven by the game program itself, headless: the lobby replays
// a recorded run in which the player walks to the jeep beside the start, gets in,
// drives round the lake's north-east shore to the pick-up point at its north
// end, stops and gets out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "datakit/demoland.h"
#include "datakit/demomission.h"
#include "rig/level.h"
#include "ride.h"
#include "testutil.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

float DistanceToPickUp(float x, float z) { return std::hypot(x - datakit::kPickUpX, z - datakit::kPickUpZ); }

}  // namespace

// Twice at once, in two folders: the same drive ends in the same world.
TEST(DemoVehicles, ThePlayerDrivesTheJeepToThePickUpPointAndGetsOutThere) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The player is out near frame 980; the lobby ends the game three seconds later.
    std::vector<std::string> logs = ride::PlayTwice(dir.path(), "headless/drive.lbf", 1100);
    const std::string& log = logs[0];
    ASSERT_TRUE(Has(log, "\nGot ENDGAME message!\n")) << ride::Tail(log);
    ASSERT_TRUE(Has(logs[1], "\nGot ENDGAME message!\n")) << ride::Tail(logs[1]);
    EXPECT_FALSE(Has(log, "MathError"));
    EXPECT_FALSE(Has(log, "Got EndGameStatus")) << "still in play when the lobby ended it";
    EXPECT_NE(ride::WorldChecksum(log), "");
    EXPECT_EQ(ride::WorldChecksum(log), ride::WorldChecksum(logs[1]));

    // On the first run nothing is preloaded: a sound is read the first time it
    // plays, so the log shows the jeep's start as the player gets in, the jeep's
    // script seeing him in it, its engine loop once the start is over, and the
    // stop as he gets out, in that order.
    size_t at = log.find("First frame took");
    ASSERT_NE(at, std::string::npos);
    for (const char* step : {"LoadFX(SOUNDS\\FX\\VCASTART.WAV)\n", "The player has the jeep ",
                             "LoadFX(SOUNDS\\FX\\VCARENG.WAV)\n", "LoadFX(SOUNDS\\FX\\VCAENGOF.WAV)\n"}) {
        size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << " after " << log.substr(at, 400);
        at = next;
    }

    // From where it stood beside the start, on the land all the way (never in the
    // lake), to a stop at the pick-up point's flag.
    std::vector<ride::Point> track = ride::Track(log, "jeep");
    ASSERT_GE(track.size(), 20u) << ride::Tail(log);
    EXPECT_NEAR(track.front().x, 450.0f, 10.0f) << "boarded where it stood";
    EXPECT_NEAR(track.front().z, -240.0f, 10.0f);
    float farthestNorth = -1e9f;
    for (const ride::Point& p : track) {
        EXPECT_GT(std::hypot(p.x - datakit::kLakeX, p.z - datakit::kLakeZ), datakit::kLakeRadius + 30.0f)
            << p.x << " " << p.z;
        farthestNorth = std::max(farthestNorth, p.z);
    }
    EXPECT_GT(farthestNorth, 1100.0f) << "round the north end";
    const ride::Point& last = track.back();
    EXPECT_LT(DistanceToPickUp(last.x, last.z), 80.0f) << last.x << " " << last.z;
    EXPECT_LT(std::hypot(last.x - track[track.size() - 2].x, last.z - track[track.size() - 2].z), 1.0f)
        << "at rest";

    // The player got out beside it there. Without the radio set the pick-up point
    // does not end the mission.
    ride::Point out{};
    ASSERT_TRUE(ride::GotOutAt(log, at, &out));
    EXPECT_LT(std::hypot(out.x - last.x, out.z - last.z), 40.0f) << out.x << " " << out.z;
    EXPECT_FALSE(Has(log, "LUMDoneObjective: 3"));
}
