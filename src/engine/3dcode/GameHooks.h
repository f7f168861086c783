// The game hooks: where the engine (3dcode, the event queue, sound, the renderer)
// must reach the game above it, it calls through this one table, which the game
// fills at start (FillGameHooks in the shell). An empty entry does nothing (or
// answers "no"), so an engine test fills only the hooks it needs.
// Entries are grouped by the part of the engine that calls them, each with when
// it is called and what the game does there.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct ScriptInstanceStruct;
struct FuncInfoStruct;
struct DelayedCallStruct;

struct GameHooks {
    // The 3D engine (3dcode/): projects taken and freed, the level's camera and sun,
    // collisions.
    // A project taken from the pool by its object's name, and the camera when it is
    // made: the game binds the script of that name and runs its "startup".
    void (*BindScript)(const char* name, OrgProjectStruct* project) = nullptr;
    // A freed project's script instance: the game runs "killed" and unbinds it.
    void (*KillScriptInstance)(ScriptInstanceStruct* instance) = nullptr;
    // A world item freed while no actor holds it: the game schedules its rebirth.
    void (*RebirthItem)(OrgProjectStruct* item) = nullptr;
    // The camera made at a level's start: the game empties its pool of effect
    // records and sets up the vehicles' sound sets.
    void (*InitEffectsAndSounds)() = nullptr;
    // The sun made: the game colours every face of the project (alpha, face type,
    // red, green, blue), then puts the sky texture on them.
    void (*ColourProject)(int proInx, uint8_t alpha, uint16_t type, uint8_t r, uint8_t g, uint8_t b) = nullptr;
    void (*SetProjectTextures)(OrgProjectStruct* project, void* texture) = nullptr;
    // A collision that may run a hook of a project's script ("HitItem" when an actor
    // touches a world item, "touched" on a hit): whether the instance has code, the
    // function of that name in it (null when none), and running it with its numbers.
    bool (*ScriptHasCode)(const ScriptInstanceStruct* instance) = nullptr;
    FuncInfoStruct* (*FindScriptFunction)(const ScriptInstanceStruct* instance, const char* name) = nullptr;
    void (*CallScriptFunction)(ScriptInstanceStruct* instance, FuncInfoStruct* function, const float* args,
                               int nArgs) = nullptr;

    // The renderer (Direct3d/): what the game draws inside a frame of the back ends.
    // Last in every frame (and alone while the level map is up): the game draws its
    // 2D display over the picture.
    void (*DrawDisplay)() = nullptr;
    // After the lens flares: the game draws the weather sprites, with depth.
    void (*DrawZDisplay)() = nullptr;
    // At the end of the lens-flare pass: the game draws the name tags of a match.
    void (*DrawNameTags)() = nullptr;
    // Each frame: the project of the first-person weapon model, drawn last on its
    // own depth buffer; -1 (as when empty) for none.
    int (*ViewModelProject)() = nullptr;
    // The loading screen's picture for the fraction of loading done (inside the
    // back end's scene).
    void (*DrawLoadingScreen)(float fraction) = nullptr;

    // The sound engine (Sound/).
    // A sound loaded in the background is answered (played, refused or failed;
    // the project NULL when it is gone): the dialogue times its spoken line.
    void (*SoundReady)(OrgProjectStruct* project, const char* name) = nullptr;

    // The event queue (engine/Misc/Event): the delayed script calls it holds.
    // A call is due: the game runs it and frees it.
    void (*RunScriptEvent)(DelayedCallStruct* call) = nullptr;
    // A call leaves the queue unrun: the game frees it.
    void (*FreeScriptEvent)(DelayedCallStruct* call) = nullptr;
    // A project's events are deleted: when the call belongs to the project's
    // script instance the game frees it and answers 1.
    int (*FreeProjectScriptEvent)(DelayedCallStruct* call, OrgProjectStruct* project) = nullptr;
    // A script instance's events are deleted: does the call belong to it?
    bool (*IsInstanceScriptEvent)(const DelayedCallStruct* call, const ScriptInstanceStruct* instance) = nullptr;
};

extern GameHooks gGameHooks;

// Fills the game's entries (defined by the game; run before main).
void FillGameHooks();
