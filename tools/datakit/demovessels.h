// The demo's craft on and over the lake: a wooden boat moored off the east shore
// that the player can board and sail, a zeppelin on guard over the far water
// with its gun, the boat's and the jeep turret's scripts, and the recorded run in
// which the player wades out to the boat and sails it across the lake to its
// north end.
#pragma once

#include <string>
#include <vector>

#include "datakit/aifiles.h"
#include "datakit/objects.h"
#include "datakit/world.h"

namespace datakit {

// Where the boat is moored (on the water, which lies at height 0).
constexpr float kDemoBoatX = -150.0f, kDemoBoatZ = 0.0f;

// Adds the boat's world marker "WOODBOAT" to the library and the boat to the
// world; writes the boat's script (it lets the player aboard and logs where it
// is once he sits in it), the jeep turret's script (it fills the jeep's bullets and fuel) and the
// recorded boat run "headless/boat.lbf" into the data folder.
bool AddDemoVessels(const std::string& dir, ObjectLibrary& library, std::vector<WorldEntry>& world);
// The zeppelin's guard post over the lake, for the level's AI file.
AIFileRecord DemoZeppelinPost();

}  // namespace datakit
