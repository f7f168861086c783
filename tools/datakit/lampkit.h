// A lamp for a level: a small lantern whose script makes it a light with a lens
// flare that shines along the lamp's forward axis.
#pragma once

#include <string>
#include <vector>

#include "datakit/objects.h"
#include "datakit/world.h"

namespace datakit {

// The lantern's object: a small warm box.
ObjEntry MakeLamp(const std::string& name = "lamp");

// The lamp's script: at its start it becomes a light of the given colour (0..255)
// with a directional flare, not baked into the scene.
std::string LampScriptSource(int red, int green, int blue);

// Adds the lamp "lamp" to the library and, as "lamp_1" facing the given angle
// (from +Z towards +X), to the world, and writes its script to GLOBAL/lamp.scr
// under the folder; false when the script cannot be written.
bool AddLamp(const std::string& dir, ObjectLibrary& library, std::vector<WorldEntry>& world, ObjVertex at,
             float angle);

}  // namespace datakit
