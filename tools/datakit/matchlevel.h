// The demo's match level: two teams' start points on the meadow east of the
// lake, a jeep beside each team, loose weapons between them (two machine pistols
// to take, which come back where they lay), and buildings that
// nothing destroys or moves (a newcomer gets the actors and items of a running
// match, never its static objects, so these must stay as the world file put
// them). The level's script switches on the match rules and lets it snow; there
// are no people of the AI. Also the controls that the scripted match replays.
#pragma once

#include <string>
#include <vector>

#include "datakit/pipemessages.h"

namespace datakit {

constexpr int kMatchLevel = 2;

// Writes "LEVEL2" (world file, empty AI file, script, end text) into the data
// folder; height gives the land's surface.
bool WriteMatchLevel(const std::string& dir, float (*height)(float x, float z));

// The scripted player of a match: a few seconds of rest, then forward into the
// jeep ahead, in (use), a drive with turns while the barrels fire, out again,
// and on foot with the gun firing; then rest, kMatchControlFrames in all. seed varies the turns so that
// the players of one match part ways.
constexpr size_t kMatchControlFrames = 3600;
std::vector<InputFrame> MatchControls(int seed);

// Writes "headless/match<n>.lbf" for n = 0 to count - 1.
bool WriteMatchControls(const std::string& dir, int count);

}  // namespace datakit
