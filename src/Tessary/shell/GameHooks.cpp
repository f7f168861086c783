// The game's entries of the engine's hook table. They are filled before main runs
// (this file is linked into every program that links the game), so the engine
// reaches the game the same way in the game, its tools and its tests.
#include "3dcode/GameHooks.h"

void FillGameHooks() {
}

namespace {
const bool hooksFilled = (FillGameHooks(), true);
}
