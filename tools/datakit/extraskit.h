// The gameplay extras and the weather as data: the footprint "ManTrack", the
// weather's particle cloud "w512pts", a parachute and its animation
// "ANM\aparach.anm", and the three weather sprites.
//
// - "ManTrack": one flat two-sided square, 2 wide and 4 long, in the ground plane.
// - "w512pts": 512 vertices in a cube of half-size 300 round its origin, joined
//   four by four into 128 hidden quads in the large mesh (the game keeps only
//   the points); the other meshes are empty.
// - "parachute": a canopy of 9 vertices (the top and 8 on the rim), open as the
//   library holds it. Its animation has kParachuteFrames frames at 1/6 of the
//   mesh's size (the game magnifies it 6 times): frame 0 open, the last one
//   folded small under the top.
// - "snoflake.tga", "rain_drk.tga", "wbubble.tga": 16 x 16 pictures with an alpha
//   channel: a white flake, a dark streak, a pale ring.
#pragma once

#include <string>
#include <vector>

#include "datakit/animation.h"
#include "datakit/objects.h"
#include "datakit/tga.h"

namespace datakit {

constexpr int kWeatherPoints = 512;
constexpr int kParachuteFrames = 11;
constexpr float kParachuteMagnifier = 6.0f;

ObjEntry MakeFootprint();
ObjEntry MakeWeatherPoints();
ObjEntry MakeParachute();

// "w512pts" and "parachute" ("ManTrack" comes with the player's objects).
std::vector<ObjEntry> ExtrasObjects();

AnimationFile ParachuteAnimation(const ObjEntry& parachute);

TgaImage SnowflakePicture();
TgaImage RainPicture();
TgaImage BubblePicture();

// Writes "ANM/aparach.anm" for the entry and the three weather sprites in
// "24bits" into the data folder.
bool WriteExtrasData(const std::string& dir, const ObjEntry& parachute);

}  // namespace datakit
