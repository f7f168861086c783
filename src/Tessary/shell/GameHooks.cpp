// The game's entries of the engine's hook table. They are filled before main runs
// (this file is linked into every program that links the game), so the engine
// reaches the game the same way in the game, its tools and its tests.
#include "3dcode/GameHooks.h"

#include "Script/Scrfunc.h"
#include "Tessary/actors/RedWeapon.h"
#include "Tessary/shell/Dialogue.h"
#include "Tessary/shell/Graphics.h"
#include "Tessary/shell/Mission.h"

void FillGameHooks() {
    // Renderer, sound, landscape and events
    gGameHooks.DrawDisplay = DrawDisplay;
    gGameHooks.DrawZDisplay = DrawZDisplay;
    gGameHooks.DrawNameTags = ShowScores;
    gGameHooks.ViewModelProject = GetGunIndex;
    gGameHooks.DrawLoadingScreen = ShowLoadGraphics;
    gGameHooks.SoundReady = DLGSoundReady;
    gGameHooks.RunScriptEvent = CallScriptEvent;
    gGameHooks.FreeScriptEvent = FreeScriptEvent;
    gGameHooks.FreeProjectScriptEvent = CheckAndFreeScriptEventProject;
    gGameHooks.IsInstanceScriptEvent = [](const DelayedCallStruct* call, const ScriptInstanceStruct* instance) {
        return call->pInstance == instance;
    };
}

namespace {
const bool hooksFilled = (FillGameHooks(), true);
}
