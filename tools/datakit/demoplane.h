// The demo's aircraft: a biplane parked on the meadow south-west of the start
// that the player can board (use beside it), its parts in the object library,
// its body's script and the recorded run in which the player boards it, takes
// off, flies and lands.
#pragma once

#include <string>
#include <vector>

#include "datakit/objects.h"
#include "datakit/pipemessages.h"
#include "datakit/world.h"

namespace datakit {

// Where the biplane stands: at the south end of the level take-off strip south
// of the start (demoland.h), nose north, clear of the ways the other recorded
// runs take.
constexpr float kDemoPlaneX = 250.0f, kDemoPlaneZ = -1500.0f;

// The biplane's parts ("kropp" the body, its shadow, propeller, fin, wings,
// tailplane and wheels) and the empty marker "plane" of the world file.
std::vector<ObjEntry> PlaneObjects();
// The biplane on the strip, nose north (height gives the land's surface).
WorldEntry DemoPlane(float (*height)(float x, float z));
// Writes the body's script (whoever uses it beside the plane gets in; once the
// player sits in it, it logs where the plane is, each second) and the recorded
// flight "headless/fly.lbf".
bool WriteDemoPlane(const std::string& dir);
// The recorded flight (see WriteDemoPlane).
std::vector<InputFrame> PlaneFlightFrames();

}  // namespace datakit
