// The game's entries of the engine's hook table. They are filled before main runs
// (this file is linked into every program that links the game), so the engine
// reaches the game the same way in the game, its tools and its tests.
#include "engine/3dcode/GameHooks.h"

#include "game/Network/Respawn.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrfunc.h"
#include "game/Script/Scrinst.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Mission.h"

void FillGameHooks() {
    // 3D engine
    gGameHooks.BindScript = [](const char* name, OrgProjectStruct* project) { BindScript(name, project, 0); };
    gGameHooks.KillScriptInstance = KillScriptInstance;
    gGameHooks.RebirthItem = RebirthItem;
    gGameHooks.InitEffectsAndSounds = [] {
        InitDynamicDataSystems();
        SndInitSys();
    };
    gGameHooks.ColourProject = ForceColorProject;
    gGameHooks.SetProjectTextures = SetTextures;
    gGameHooks.ScriptHasCode = [](const ScriptInstanceStruct* instance) { return instance->ScriptCode != nullptr; };
    gGameHooks.FindScriptFunction = [](const ScriptInstanceStruct* instance, const char* name) {
        return FindFunction(name, instance->ScriptCode);
    };
    gGameHooks.CallScriptFunction = [](ScriptInstanceStruct* instance, FuncInfoStruct* function, const float* args,
                                       int nArgs) {
        if (nArgs == 3)
            CallScriptThree(instance, function, args[0], args[1], args[2]);
        else if (nArgs == 4)
            CallScriptFour(instance, function, args[0], args[1], args[2], args[3]);
    };
    // Renderer
    gGameHooks.DrawDisplay = DrawDisplay;
    gGameHooks.DrawZDisplay = DrawZDisplay;
    gGameHooks.DrawNameTags = ShowScores;
    gGameHooks.ViewModelProject = GetGunIndex;
    gGameHooks.DrawLoadingScreen = ShowLoadGraphics;
    // Sound
    gGameHooks.SoundReady = DLGSoundReady;
    // Event queue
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
