// The game hooks: where the engine (3dcode, the landscape and events, sound, the
// renderer) must reach the game above it, it calls through this one table, which
// the game fills at start (FillGameHooks in the shell). An empty entry does
// nothing (or answers "no"), so an engine test fills only the hooks it needs.
#pragma once

#include <cstdint>

struct ProjectStruct;
struct OrgPlayerStruct;
struct OrgProjectStruct;
struct ScriptInstanceStruct;
struct FuncInfoStruct;

struct GameHooks {
    // Entries are added here by the modules that call them, each with a line
    // saying when the engine calls it and what the game does there.
    int reserved = 0;

    // 3D engine
    // A project taken from the pool by its object's name, and the camera when it is
    // made: the game binds the script of that name and runs its "startup".
    void (*bindScript)(const char* name, OrgProjectStruct* project) = nullptr;
    // A freed project's script instance: the game runs "killed" and unbinds it.
    void (*killScriptInstance)(ScriptInstanceStruct* instance) = nullptr;
    // A world item freed while no actor holds it: the game schedules its rebirth.
    void (*rebirthItem)(OrgProjectStruct* item) = nullptr;
    // The camera made at a level's start: the game empties its pool of effect
    // records and sets up the vehicles' sound sets.
    void (*initEffectsAndSounds)() = nullptr;
    // The sun made: the game colours every face of the project (alpha, face type,
    // red, green, blue), then puts the sky texture on them.
    void (*colourProject)(int proInx, uint8_t alpha, uint16_t type, uint8_t r, uint8_t g, uint8_t b) = nullptr;
    void (*setProjectTextures)(OrgProjectStruct* project, void* texture) = nullptr;
    // A collision that may run a hook of a project's script ("HitItem" when an actor
    // touches a world item, "touched" on a hit): whether the instance has code, the
    // function of that name in it (null when none), and running it with its numbers.
    bool (*scriptHasCode)(const ScriptInstanceStruct* instance) = nullptr;
    FuncInfoStruct* (*findScriptFunction)(const ScriptInstanceStruct* instance, const char* name) = nullptr;
    void (*callScriptFunction)(ScriptInstanceStruct* instance, FuncInfoStruct* function, const float* args,
                               int nArgs) = nullptr;
};

extern GameHooks gGameHooks;

// Fills the game's entries (defined by the game; run before main).
void FillGameHooks();
