// The vehicles and guns as data: the object-library entries of the jeep,
// civilian car, truck, motorcycle, tanks, trains, gun emplacements, the vessels
// with their floats ("RCWheel") and the zeppelins, the
// ribbon "AirTrac" of the trails, the track texture "larvband.tga", the
// motorcycle's steering animations, the vehicle sound sets' sounds and weapon
// table rows for the vehicles' barrels.
//
// - Track meshes ("STBandL", "STBandR", "tLeft", "tRight", "TankLjb") are boxes
//   textured with "larvband.tga" (the texture's index in the library's list).
// - "AirTrac": a flat strip of kTracePairs left/right vertex pairs along Z, the
//   pairs 10 units apart, the two sides at X -1 and +1.
// - "ANM\mc.anm" and "ANM\mcred.anm": 9 frames of the visible motorcycle body and
//   the rider leaning from one side (frame 0) to the other (frame 8).
#pragma once

#include <string>
#include <vector>

#include "datakit/objects.h"
#include "datakit/pipemessages.h"
#include "datakit/wpninfo.h"

namespace datakit {

constexpr const char* kTrackTexture = "larvband.tga";
constexpr int kTracePairs = 6;

// Every entry; trackTexture is the index of "larvband.tga" in the library's list.
std::vector<ObjEntry> VehicleObjects(uint16_t trackTexture);
// The ribbon alone.
ObjEntry MakeAirTrac(int pairs = kTracePairs);

// Rows for the vehicles' barrels: machine gun, cannon and flame, in that order,
// to be appended to a table (their weapon types are their positions in it).
std::vector<WpnInfoRow> VehicleWeaponRows();

// Writes "24bits/larvband.tga", the motorcycle's animation files (from the
// library's "motobody" and "mcred") and every sound of the vehicle sound sets
// into the data folder.
bool WriteVehicleData(const std::string& dir, const ObjectLibrary& library);
// The sound files of the sets, below the data folder ("SOUNDS/FX/...").
std::vector<std::string> VehicleSoundFiles();

// The demo's jeep: its body's script "GLOBAL/rcbody.scr" seats whoever asks to
// get in and logs where the jeep is once the player sits in it, and
// "headless/drive.lbf" is a recorded run in which the player walks from the
// start to the jeep beside it, gets in, drives round the lake's north-east shore
// to the pick-up point at its north end, stops and gets out.
std::vector<InputFrame> JeepDriveFrames();
bool WriteDemoJeep(const std::string& dir);

}  // namespace datakit
