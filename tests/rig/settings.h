// The game's three settings records ("PlayInfo", "LevelsDone", "OptionsMenu") as
// the process starts them, before any file is read: all zero. A test that sets
// one leaves it for the next test of the program unless a fixture clears them.
#pragma once

#include "engine/Kavlon/Kavlon.h"
#include "game/Tessary/Kv_tsy.h"

namespace rig {

inline void ClearSettings() { InfPlayInfo = InfLevelsDone = InfOptionsMenu = KavlonStruct{}; }

}  // namespace rig
