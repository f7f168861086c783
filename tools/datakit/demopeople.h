// The demo's people and animals: a civilian and a dog from the level's AI file,
// and a bird from a world marker.
#pragma once

#include <string>
#include <vector>

#include "datakit/aifiles.h"
#include "datakit/objects.h"

namespace datakit {

// The people's and animals' meshes and the bird's marker "AIBIRD".
std::vector<ObjEntry> DemoPeopleObjects();
// The civilian and the dog, standing at their points (ground heights given by height).
std::vector<AIFileRecord> DemoPeopleAI(float (*height)(float x, float z));

}  // namespace datakit
