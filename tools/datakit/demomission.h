// The demo mission's plan: the tower on the north-east shore of the lake, far
// from the start, with the two crates that hold the radio set, the guards who
// keep them, and the pick-up point at the north end of the lake; the level
// script that follows the player through the three objectives, and the recorded
// runs that win the mission and that die in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/aifiles.h"
#include "datakit/objects.h"
#include "datakit/pipemessages.h"
#include "datakit/world.h"

namespace datakit {

using HeightFn = float (*)(float x, float z);

// Where things stand (X east, Z north; the player starts looking north).
constexpr float kTowerX = -100.0f, kTowerZ = 1330.0f;
constexpr float kPickUpX = -600.0f, kPickUpZ = 1200.0f;
// The sandbags on the way to the tower, east of the guard post in front of the
// crates, beside the way up from the shore road: cover for the fight there.
constexpr float kTowerCoverX = 20.0f, kTowerCoverZ = 1190.0f;
// The mass the scripts of the big crates (the start's and the tower's) give
// them: over ten people's (20 each), so that a person walking into one stops at
// it, where a crate of the default mass 1 flew off before him. A vehicle still
// shoves them, and blasts throw them as before.
constexpr int kCrateMass = 400;
// The inventory icons of the two radio parts (cells of "interfc1.tga").
constexpr int kRadioIcon1 = 20, kRadioIcon2 = 21;

// The library entries of the mission: the searchable crate "rcrate" (with the
// crate texture) and the two radio parts "radio1" and "radio2".
std::vector<ObjEntry> MissionObjects(uint16_t crateTexture);

// The tower, the two searchable crates, a light by them, a machine pistol on
// the way, and the pick-up point's flag.
std::vector<WorldEntry> MissionWorld(HeightFn height);

// The guards of the tower: a patrol on the ridge behind it ("vakt2.1") and a
// post in front of the crates, facing them and the tower ("vakt2.2").
std::vector<AIFileRecord> MissionGuards(HeightFn height);

// The level's own script: the moon, the land, the light, and (in PrepareWorld,
// so that a retry sets them again) the first-person view with the outside
// cameras' distance and height: the chase, front and outside views show the
// whole player.
std::string MissionMainScript();

// Writes the scripts of the mission into LEVEL1: the crates' (each hands over
// its radio part; both carried meet the second objective), the machine
// pistol's, the tower guards' (a guard who sees the player attacks and calls
// the other) and the pick-up flag's, which watches over the first objective
// (the tower reached before any of its guards has seen the player) and the
// third (the pick-up point reached with both parts: the mission is won).
bool WriteMissionScripts(const std::string& dir);

// The recorded runs: the winning one (to the tower unseen, a fight with the
// post, both crates searched, on to the pick-up point ahead of the patrol) and
// one that walks along the ridge into the guards' sight, on to the tower (too
// late: he has been seen) and, without firing a shot, stands there until they
// have shot him dead.
std::vector<InputFrame> WinningRun();
std::vector<InputFrame> DyingRun();
// The winning run's way as a person plays it: every key pressed for at least
// three frames (80 ms and more), a moment with no key between letting one go
// and pressing the next, the trigger held in bursts of one to two seconds, and
// the mouse's travel within the lobby's 29 pixels a frame in every frame (on
// foot in single play the game reads the mouse from its window, so that the
// travel recorded here turns nothing).
std::vector<InputFrame> LiveLikeRun();

}  // namespace datakit
