/*
 * Binds script calls to the game's built-in functions and gives those functions their way of
 * taking arguments and handing back results. When a script is loaded, a name is looked up in the
 * table and yields a function pointer; the built-in behind it then gets only the calling instance
 * and fetches its arguments from the script stack itself. The pop helpers each take exactly one
 * entry, so a built-in must call them in reverse argument order and once per argument. A result
 * travels the other way: its variable index is popped with the arguments, kept while the work
 * runs, and used for the write at the end.
 */
#include "game/Script/ScrLum.h"

#include "engine/3dcode/3Dext.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrmem.h"
#include "system/Fatal.h"
#include "platform/names.h"

// Scripts bind by the string, not by the C++ name, so changing a string breaks scripts that use it
// while renaming a function does not. A new row needs nLUMFunctions raised with it, or the array
// has too many initialisers to compile. The row of nulls must stay last, because the lookup stops
// at the first null name and would miss anything below it.
const LUMFunctionStruct LUMfunctions[nLUMFunctions + 1] = {
    {LUMStopDlg, "LUMStopDlg"},
    {LUMPlayDlg, "LUMPlayDlg"},
    {LUMAddNewAI, "LUMAddNewAI"},
    {LUMSetLandFace, "LUMSetLandFace"},
    {LUMSetPartOfPower, "LUMSetPartOfPower"},
    {LUMEnableVehicle, "LUMEnableVehicle"},
    {LUMDisableVehicle, "LUMDisableVehicle"},
    {LUMPlayerHasVehicle, "LUMPlayerHasVehicle"},
    {LUMGetProjectExtNr, "LUMGetProjectExtNr"},
    {LUMSetWater, "LUMSetWater"},
    {LUMRollProject, "LUMRollProject"},
    {LUMGetLength, "LUMGetLength"},
    {LUMKeepPlayback, "LUMKeepPlayback"},
    {LUMInstanceNrExists, "LUMInstanceNrExists"},
    {LUMParachute, "LUMParachute"},
    {LUMSetProVect, "LUMSetProVect"},
    {LUMFetchLandFace, "LUMFetchLandFace"},
    {LUMSetWeatherType, "LUMSetWeatherType"},
    {LUMSetSpeedVar, "LUMSetSpeedVar"},
    {LUMDeleteAI, "LUMDeleteAI"},
    {LUMGetPlayerPro, "LUMGetPlayerPro"},
    {LUMBunkerAttack, "LUMBunkerAttack"},
    {LUMDropNamedItem, "LUMDropNamedItem"},
    {LUMReplaceTextures, "LUMReplaceTextures"},
    {LUMDamageProject, "LUMDamageProject"},
    {LUMAddItem, "LUMAddItem"},
    {LUMReadSpeed, "LUMReadSpeed"},
    {LUMAlignToLand, "LUMAlignToLand"},
    {LUMGetMyProjectInx, "LUMGetMyProjectInx"},
    {LUMShowMessage, "LUMShowMessage"},
    {LUMShowInfo, "LUMShowInfo"},
    {LUMRandomItem, "LUMRandomItem"},
    {LUMDropItem, "LUMDropItem"},
    {LUMAddFire, "LUMAddFire"},
    {LUMGetProVect, "LUMGetProVect"},
    {LUMAlignProject, "LUMAlignProject"},
    {LUMEndGame, "LUMEndGame"},
    {LUMIsDead, "LUMIsDead"},
    {LUMRemoveItem, "LUMRemoveItem"},
    {LUMReplaceProject, "LUMReplaceProject"},
    {LUMChangePlayer, "LUMChangePlayer"},
    {LUMGetPlayerInx, "LUMGetPlayerInx"},
    {LUMGetDataIndex, "LUMGetDataIndex"},
    {LUMGetPlayerNr, "LUMGetPlayerNr"},
    {LUMRandom, "LUMRandom"},
    {LUMPitchProject, "LUMPitchProject"},
    {LUMSetDrag, "LUMSetDrag"},
    {LUMSetLight, "LUMSetLight"},
    {LUMLightColor, "LUMLightColor"},
    {LUMBackColor, "LUMBackColor"},
    {LUMPlayerHasItem, "LUMPlayerHasItem"},
    {LUMPatrolMode, "LUMPatrolMode"},
    {LUMAttack, "LUMAttack"},
    {LUMYawProject, "LUMYawProject"},
    {LUMStopFX, "LUMStopFX"},
    {LUMPlayFX, "LUMPlayFX"},
    {LUMCallScript_inst, "LUMCallScript_inst"},
    {LUMCallScript, "LUMCallScript"},
    {LUMGetTime, "LUMGetTime"},
    {LUMPrintValue, "LUMPrintValue"},
    {LUMMoveProject, "LUMMoveProject"},
    {LUMGetProject, "LUMGetProject"},
    {LUMSetPosition, "LUMSetPosition"},
    {LUMGetPosition, "LUMGetPosition"},
    {LUMSetAngularSpeed, "LUMSetAngularSpeed"},
    {LUMSetAbsAngSpeed, "LUMSetAbsAngSpeed"},
    {LUMSetTTL, "LUMSetTTL"},
    {LUMSetProjectVars, "LUMSetProjectVars"},
    {LUMApplyForce, "LUMApplyForce"},
    {LUMGetProInstanceNr, "LUMGetProInstanceNr"},
    {LUMGetProjectNr, "LUMGetProjectNr"},
    {LUMGetInstanceNr, "LUMGetInstanceNr"},
    {LUMSetSmoke, "LUMSetSmoke"},
    {LUMExplode, "LUMExplode"},
    {LUMGetProDataIndex, "LUMGetProDataIndex"},
    {LUMDestroy, "LUMDestroy"},
    {LUMGetDistance, "LUMGetDistance"},
    {LUMSetLandscape, "LUMSetLandscape"},
    {LUMChangeVehicle, "LUMChangeVehicle"},
    {LUMSetSpeed, "LUMSetSpeed"},
    {LUMGouraudOn, "LUMGouraudOn"},
    {LUMAddChild, "LUMAddChild"},
    {LUMRemoveChild, "LUMRemoveChild"},
    {LUMProjectionPlane, "LUMProjectionPlane"},
    {LUMAnimateTexture, "LUMAnimateTexture"},
    {LUMPlayRecorded, "LUMPlayRecorded"},
    {LUMSpawnAI, "LUMSpawnAI"},
    {LUMSetAIMoveTo, "LUMSetAIMoveTo"},
    {LUMSetAITargetTo, "LUMSetAITargetTo"},
    {LUMSetAIVars, "LUMSetAIVars"},
    {LUMNewVehicle, "LUMNewVehicle"},
    {LUMShowNumberInfo, "LUMShowNumberInfo"},
    {LUMSetRespawnMode, "LUMSetRespawnMode"},
    {LUMAIToVehicle, "LUMAIToVehicle"},
    {LUMGetPartOfPower, "LUMGetPartOfPower"},
    {LUMSetPlayerFire, "LUMSetPlayerFire"},
    {LUMGetArmor, "LUMGetArmor"},
    {LUMSetTeam, "LUMSetTeam"},
    {LUMTeamMate, "LUMTeamMate"},
    {LUMProIsVehicle, "LUMProIsVehicle"},
    {LUMGetMother, "LUMGetMother"},
    {LUMSetSamePlayer, "LUMSetSamePlayer"},
    {LUMPlayerItem, "LUMPlayerItem"},
    {LUMSetScore, "LUMSetScore"},
    {LUMIsTeamA, "LUMIsTeamA"},
    {LUMLightDirection, "LUMLightDirection"},
    {LUMLightMin, "LUMLightMin"},
    {LUMRebirthItem, "LUMRebirthItem"},
    {LUMGetLocalNr, "LUMGetLocalNr"},
    {LUMReadPlayer, "LUMReadPlayer"},
    {LUMReadVehicleStat, "LUMReadVehicleStat"},
    {LUMSetVehicleStat, "LUMSetVehicleStat"},
    {LUMSetItemTextureNr, "LUMSetItemTextureNr"},
    {LUMShowCutscene, "LUMShowCutscene"},
    {LUMAddBriefing, "LUMAddBriefing"},
    {LUMAddMapObject, "LUMAddMapObject"},
    {LUMSetNoiceTexture, "LUMSetNoiceTexture"},
    {LUMSetPlayerFlags, "LUMSetPlayerFlags"},
    {LUMLockCameraOnObj, "LUMLockCameraOnObj"},
    {LUMSetViewMode, "LUMSetViewMode"},
    {LUMDoneObjective, "LUMDoneObjective"},
    {LUMGasMask, "LUMGasMask"},
    {LUMError, "LUMError"},
    {LUMUseMapNumber, "LUMUseMapNumber"},
    {LUMAddAnimation, "LUMAddAnimation"},
    {LUMSetPlanet, "LUMSetPlanet"},
    {nullptr, nullptr},
};

LUMFunctionType MatchLUMFunction(const char* name) {
    // Tested first so that the comparison below gets two real strings.
    if (!name) return nullptr;
    for (const LUMFunctionStruct* row = LUMfunctions; row->funcName; ++row)
        if (NameEquals(row->funcName, name)) return row->function;
    return nullptr;
}

// The variable index is not asked for, so a number and a variable serve alike. Truncation means
// 2.9 gives 2 and -1.5 gives -1, which PopStackProject then takes as the caller's own project.
int PopStackInt() { return TruncateScriptValue(PopStackValue(nullptr)); }

OrgProjectStruct* PopStackProject(ScriptInstanceStruct* pInstance) {
    // Popped before any test, so the stack drops by one entry even when the result is null.
    int index = PopStackInt();
    // The instance's project is returned without the in-use test below, and may itself be null.
    if (index == -1) return pInstance ? pInstance->pProject : nullptr;
    // The range tests must come before the flag test, which reads Pro[index]: -2 and PMax stop
    // here. Each slot below PMax must hold a valid pointer, since it is followed unchecked.
    if (index < 0 || index >= PMax || !(Pro[index]->Flag & PRO_INUSE)) return nullptr;
    return Pro[index];
}

// Drops the value and keeps the index. For arguments of a project and then a result variable, this
// must run before PopStackProject.
int PopResultVariable() {
    int index;
    PopStackValue(&index);
    return index;
}

void SetScriptResult(int VarIndex, float Value) {
    // The bound is checked at the time of the write: with nVariables at 10, index 9 is written,
    // while 10 and -1 are ignored.
    if (VarIndex >= 0 && VarIndex < nVariables) VarMemory[VarIndex] = Value;
}

// The built-ins live by subject:

// Projects, motion, damage and look: ScrLumProject.cpp.

// Players, vehicles, AI and items: ScrLumPlayer.cpp.

// View, light, sky, land and weather, sound, briefing and interface, flow:
// ScrLumWorld.cpp.
