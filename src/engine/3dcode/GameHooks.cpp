/*
 * Holds the one hook table, every entry null until filled.
 */
#include "engine/3dcode/GameHooks.h"

GameHooks gGameHooks;
