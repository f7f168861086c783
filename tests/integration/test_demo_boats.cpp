// The demo's wooden boat, played by the game program headless: the lobby
// replays the recorded boat run (the player wades out to the boat, boards it,
// sails it across the lake to its north end and steps out onto the shore).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "datakit/demoland.h"
#include "datakit/demomission.h"
#include "datakit/demovessels.h"
#include "rig/level.h"
#include "ride.h"
#include "testutil.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

float FromLakeCentre(float x, float z) { return std::hypot(x - datakit::kLakeX, z - datakit::kLakeZ); }

}  // namespace

// Twice at once, in two folders: the same crossing ends in the same world.
TEST(DemoBoats, ThePlayerSailsTheWoodenBoatAcrossTheLakeAndStepsAshore) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The player steps out near frame 1200; the lobby ends the game three seconds later.
    std::vector<std::string> logs = ride::PlayTwice(dir.path(), "headless/boat.lbf", 1300);
    const std::string& log = logs[0];
    ASSERT_TRUE(Has(log, "\nGot ENDGAME message!\n")) << ride::Tail(log);
    ASSERT_TRUE(Has(logs[1], "\nGot ENDGAME message!\n")) << ride::Tail(logs[1]);
    EXPECT_FALSE(Has(log, "Got EndGameStatus")) << "still in play when the lobby ended it";
    EXPECT_NE(ride::WorldChecksum(log), "");
    EXPECT_EQ(ride::WorldChecksum(log), ride::WorldChecksum(logs[1]));
    // The jeep's turret script filled the jeep's tank before any of it.
    EXPECT_TRUE(Has(log, "jeep filled, fuel 1.000000\n"));

    size_t aboard = log.find("The player has the wooden boat ");
    ASSERT_NE(aboard, std::string::npos) << ride::Tail(log);
    // Its places a second apart while he sails, and where it rests once he is out.
    std::vector<ride::Point> track = ride::Track(log, "wooden boat");
    ASSERT_GE(track.size(), 15u) << ride::Tail(log);
    EXPECT_TRUE(Has(log, "The player has left the wooden boat, at rest ")) << ride::Tail(log);
    const ride::Point& first = track.front();
    EXPECT_NEAR(first.x, datakit::kDemoBoatX, 30.0f) << "boarded where it was moored";
    EXPECT_NEAR(first.z, datakit::kDemoBoatZ, 30.0f);
    // On the water all the way: afloat at the water level 0 (Y grows downward),
    // inside the shore (its bow may touch it).
    for (const ride::Point& p : track) {
        EXPECT_GT(p.y, -45.0f) << p.x << " " << p.z;
        EXPECT_LT(p.y, 20.0f) << p.x << " " << p.z;
        EXPECT_LT(FromLakeCentre(p.x, p.z), datakit::kLakeRadius + 10.0f) << p.x << " " << p.z;
    }
    // Across: from the east shore to the north end, a thousand units and more.
    const ride::Point& last = track.back();
    EXPECT_GT(std::hypot(last.x - first.x, last.z - first.z), 1000.0f);
    EXPECT_GT(last.z, datakit::kLakeZ + 0.9f * datakit::kLakeRadius) << "at the north end";
    float fastest = 0.0f;
    for (size_t i = 1; i < track.size(); ++i)
        fastest = std::max(fastest, std::hypot(track[i].x - track[i - 1].x, track[i].z - track[i - 1].z));
    EXPECT_GT(fastest, 80.0f) << "under way, at some 100 units a second";

    // He stepped out at the shore below the pick-up point.
    ride::Point out{};
    ASSERT_TRUE(ride::GotOutAt(log, aboard, &out));
    EXPECT_LT(std::hypot(out.x - last.x, out.z - last.z), 50.0f) << out.x << " " << out.z;
    EXPECT_GT(FromLakeCentre(out.x, out.z), datakit::kLakeRadius - 20.0f) << "at the water's edge";
    EXPECT_LT(std::hypot(out.x - datakit::kPickUpX, out.z - datakit::kPickUpZ), 200.0f) << out.x << " " << out.z;
}
