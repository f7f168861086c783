// The game hooks: where the engine (3dcode, the landscape and events, sound, the
// renderer) must reach the game above it, it calls through this one table, which
// the game fills at start (FillGameHooks in the shell). An empty entry does
// nothing (or answers "no"), so an engine test fills only the hooks it needs.
#pragma once

#include <cstdint>

struct ProjectStruct;
struct OrgPlayerStruct;

struct GameHooks {
    // Entries are added here by the modules that call them, each with a line
    // saying when the engine calls it and what the game does there.
    int reserved = 0;
};

extern GameHooks gGameHooks;

// Fills the game's entries (defined by the game; run before main).
void FillGameHooks();
