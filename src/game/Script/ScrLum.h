// The built-in functions scripts call, bound by name when a script is loaded.
// A built-in pops its own arguments (the last first) and returns values only by
// writing into variables the script passed.
#pragma once

#include "engine/3dcode/3Dext.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Script/Scrload.h"

// The background clear colour the scripts set is BackColor of the renderer table.

// The level's result: -1 while it runs; a script's LUMEndGame (or the single
// player's death) sets it, and the game's main line then ends the level.
extern int EndGameStatus;

struct LUMFunctionStruct {
    LUMFunctionType function;
    const char* funcName;   // its name in scripts, any case
};

// The table: 126 built-ins, then a row with neither.
constexpr int nLUMFunctions = 126;
extern const LUMFunctionStruct LUMfunctions[nLUMFunctions + 1];

// The built-in of that name (ignoring case), first in table order; NULL when none.
LUMFunctionType MatchLUMFunction(const char* name);

// Helpers of the built-ins.
// Pops a number (or a variable's value) as an integer, truncated toward zero.
int PopStackInt();
// Pops a project index: -1 is the calling instance's own project; NULL for an
// index outside Pro or a project not in use.
OrgProjectStruct* PopStackProject(ScriptInstanceStruct* pInstance);
// Pops the variable that receives a result: its index in VarMemory, -1 for a number.
int PopResultVariable();
// Writes a result by index, after the built-in's work (which may move VarMemory);
// -1 writes nothing.
void SetScriptResult(int VarIndex, float Value);

// Calls and instances.
void LUMInstanceNrExists(ScriptInstanceStruct*);
void LUMCallScript_inst(ScriptInstanceStruct*);
void LUMCallScript(ScriptInstanceStruct*);
void LUMGetProInstanceNr(ScriptInstanceStruct*);
void LUMGetInstanceNr(ScriptInstanceStruct*);

// Projects, motion, damage and look.
void LUMGetProjectExtNr(ScriptInstanceStruct*);
void LUMRollProject(ScriptInstanceStruct*);
void LUMGetLength(ScriptInstanceStruct*);
void LUMSetProVect(ScriptInstanceStruct*);
void LUMFetchLandFace(ScriptInstanceStruct*);
void LUMSetSpeedVar(ScriptInstanceStruct*);
void LUMReplaceTextures(ScriptInstanceStruct*);
void LUMDamageProject(ScriptInstanceStruct*);
void LUMReadSpeed(ScriptInstanceStruct*);
void LUMAlignToLand(ScriptInstanceStruct*);
void LUMGetMyProjectInx(ScriptInstanceStruct*);
void LUMAddFire(ScriptInstanceStruct*);
void LUMGetProVect(ScriptInstanceStruct*);
void LUMAlignProject(ScriptInstanceStruct*);
void LUMReplaceProject(ScriptInstanceStruct*);
void LUMGetDataIndex(ScriptInstanceStruct*);
void LUMPitchProject(ScriptInstanceStruct*);
void LUMSetDrag(ScriptInstanceStruct*);
void LUMYawProject(ScriptInstanceStruct*);
void LUMMoveProject(ScriptInstanceStruct*);
void LUMGetProject(ScriptInstanceStruct*);
void LUMSetPosition(ScriptInstanceStruct*);
void LUMGetPosition(ScriptInstanceStruct*);
void LUMSetAngularSpeed(ScriptInstanceStruct*);
void LUMSetAbsAngSpeed(ScriptInstanceStruct*);
void LUMSetTTL(ScriptInstanceStruct*);
void LUMSetProjectVars(ScriptInstanceStruct*);
void LUMApplyForce(ScriptInstanceStruct*);
void LUMGetProjectNr(ScriptInstanceStruct*);
void LUMSetSmoke(ScriptInstanceStruct*);
void LUMExplode(ScriptInstanceStruct*);
void LUMGetProDataIndex(ScriptInstanceStruct*);
void LUMDestroy(ScriptInstanceStruct*);
void LUMGetDistance(ScriptInstanceStruct*);
void LUMSetSpeed(ScriptInstanceStruct*);
void LUMGouraudOn(ScriptInstanceStruct*);
void LUMAddChild(ScriptInstanceStruct*);
void LUMRemoveChild(ScriptInstanceStruct*);
void LUMAnimateTexture(ScriptInstanceStruct*);
void LUMGetMother(ScriptInstanceStruct*);
void LUMAddAnimation(ScriptInstanceStruct*);

// Players, vehicles, AI and items.
void LUMAddNewAI(ScriptInstanceStruct*);
void LUMSetPartOfPower(ScriptInstanceStruct*);
void LUMEnableVehicle(ScriptInstanceStruct*);
void LUMDisableVehicle(ScriptInstanceStruct*);
void LUMPlayerHasVehicle(ScriptInstanceStruct*);
void LUMParachute(ScriptInstanceStruct*);
void LUMDeleteAI(ScriptInstanceStruct*);
void LUMGetPlayerPro(ScriptInstanceStruct*);
void LUMBunkerAttack(ScriptInstanceStruct*);
void LUMDropNamedItem(ScriptInstanceStruct*);
void LUMAddItem(ScriptInstanceStruct*);
void LUMRandomItem(ScriptInstanceStruct*);
void LUMDropItem(ScriptInstanceStruct*);
void LUMIsDead(ScriptInstanceStruct*);
void LUMRemoveItem(ScriptInstanceStruct*);
void LUMChangePlayer(ScriptInstanceStruct*);
void LUMGetPlayerInx(ScriptInstanceStruct*);
void LUMGetPlayerNr(ScriptInstanceStruct*);
void LUMPlayerHasItem(ScriptInstanceStruct*);
void LUMPatrolMode(ScriptInstanceStruct*);
void LUMAttack(ScriptInstanceStruct*);
void LUMChangeVehicle(ScriptInstanceStruct*);
void LUMSpawnAI(ScriptInstanceStruct*);
void LUMSetAIMoveTo(ScriptInstanceStruct*);
void LUMSetAITargetTo(ScriptInstanceStruct*);
void LUMSetAIVars(ScriptInstanceStruct*);
void LUMNewVehicle(ScriptInstanceStruct*);
void LUMSetRespawnMode(ScriptInstanceStruct*);
void LUMAIToVehicle(ScriptInstanceStruct*);
void LUMGetPartOfPower(ScriptInstanceStruct*);
void LUMSetPlayerFire(ScriptInstanceStruct*);
void LUMGetArmor(ScriptInstanceStruct*);
void LUMSetTeam(ScriptInstanceStruct*);
void LUMTeamMate(ScriptInstanceStruct*);
void LUMProIsVehicle(ScriptInstanceStruct*);
void LUMSetSamePlayer(ScriptInstanceStruct*);
void LUMPlayerItem(ScriptInstanceStruct*);
void LUMSetScore(ScriptInstanceStruct*);
void LUMIsTeamA(ScriptInstanceStruct*);
void LUMRebirthItem(ScriptInstanceStruct*);
void LUMGetLocalNr(ScriptInstanceStruct*);
void LUMReadPlayer(ScriptInstanceStruct*);
void LUMReadVehicleStat(ScriptInstanceStruct*);
void LUMSetVehicleStat(ScriptInstanceStruct*);
void LUMSetItemTextureNr(ScriptInstanceStruct*);
void LUMSetPlayerFlags(ScriptInstanceStruct*);
void LUMGasMask(ScriptInstanceStruct*);

// View, light, sky, land and weather, sound, briefing and interface, flow.
void LUMStopDlg(ScriptInstanceStruct*);
void LUMPlayDlg(ScriptInstanceStruct*);
void LUMSetLandFace(ScriptInstanceStruct*);
void LUMSetWater(ScriptInstanceStruct*);
void LUMKeepPlayback(ScriptInstanceStruct*);
void LUMSetWeatherType(ScriptInstanceStruct*);
void LUMShowMessage(ScriptInstanceStruct*);
void LUMShowInfo(ScriptInstanceStruct*);
void LUMEndGame(ScriptInstanceStruct*);
void LUMRandom(ScriptInstanceStruct*);
void LUMSetLight(ScriptInstanceStruct*);
void LUMLightColor(ScriptInstanceStruct*);
void LUMBackColor(ScriptInstanceStruct*);
void LUMStopFX(ScriptInstanceStruct*);
void LUMPlayFX(ScriptInstanceStruct*);
void LUMGetTime(ScriptInstanceStruct*);
void LUMPrintValue(ScriptInstanceStruct*);
void LUMSetLandscape(ScriptInstanceStruct*);
void LUMProjectionPlane(ScriptInstanceStruct*);
void LUMPlayRecorded(ScriptInstanceStruct*);
void LUMShowNumberInfo(ScriptInstanceStruct*);
void LUMLightDirection(ScriptInstanceStruct*);
void LUMLightMin(ScriptInstanceStruct*);
void LUMShowCutscene(ScriptInstanceStruct*);
void LUMAddBriefing(ScriptInstanceStruct*);
void LUMAddMapObject(ScriptInstanceStruct*);
void LUMSetNoiceTexture(ScriptInstanceStruct*);
void LUMLockCameraOnObj(ScriptInstanceStruct*);
void LUMSetViewMode(ScriptInstanceStruct*);
void LUMDoneObjective(ScriptInstanceStruct*);
void LUMError(ScriptInstanceStruct*);
void LUMUseMapNumber(ScriptInstanceStruct*);
void LUMSetPlanet(ScriptInstanceStruct*);
