/*
 * Two tests for the layer between scripts and the built-in functions. One walks the LUMfunctions
 * table and the lookup by name, without a fixture. The other plays the script machine: it pushes a
 * value onto the shared stack and calls the helper that takes it off, for integers, projects and
 * result variables in turn. Since the stack is shared, an item left behind by one step would be
 * read by a later one, so the test ends by checking that it is empty.
 */
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "script_fixture.h"

// The position of a name is part of what is checked: a built-in added, removed or moved in the
// table needs the same change in this list.
TEST(ScriptBuiltIns, TheTableHoldsThe126BuiltInsInOrder) {
    const std::vector<std::string> names = {
        "LUMStopDlg", "LUMPlayDlg", "LUMAddNewAI", "LUMSetLandFace", "LUMSetPartOfPower", "LUMEnableVehicle",
        "LUMDisableVehicle", "LUMPlayerHasVehicle", "LUMGetProjectExtNr", "LUMSetWater", "LUMRollProject",
        "LUMGetLength", "LUMKeepPlayback", "LUMInstanceNrExists", "LUMParachute", "LUMSetProVect",
        "LUMFetchLandFace", "LUMSetWeatherType", "LUMSetSpeedVar", "LUMDeleteAI", "LUMGetPlayerPro",
        "LUMBunkerAttack", "LUMDropNamedItem", "LUMReplaceTextures", "LUMDamageProject", "LUMAddItem",
        "LUMReadSpeed", "LUMAlignToLand", "LUMGetMyProjectInx", "LUMShowMessage", "LUMShowInfo", "LUMRandomItem",
        "LUMDropItem", "LUMAddFire", "LUMGetProVect", "LUMAlignProject", "LUMEndGame", "LUMIsDead",
        "LUMRemoveItem", "LUMReplaceProject", "LUMChangePlayer", "LUMGetPlayerInx", "LUMGetDataIndex",
        "LUMGetPlayerNr", "LUMRandom", "LUMPitchProject", "LUMSetDrag", "LUMSetLight", "LUMLightColor",
        "LUMBackColor", "LUMPlayerHasItem", "LUMPatrolMode", "LUMAttack", "LUMYawProject", "LUMStopFX",
        "LUMPlayFX", "LUMCallScript_inst", "LUMCallScript", "LUMGetTime", "LUMPrintValue", "LUMMoveProject",
        "LUMGetProject", "LUMSetPosition", "LUMGetPosition", "LUMSetAngularSpeed", "LUMSetAbsAngSpeed",
        "LUMSetTTL", "LUMSetProjectVars", "LUMApplyForce", "LUMGetProInstanceNr", "LUMGetProjectNr",
        "LUMGetInstanceNr", "LUMSetSmoke", "LUMExplode", "LUMGetProDataIndex", "LUMDestroy", "LUMGetDistance",
        "LUMSetLandscape", "LUMChangeVehicle", "LUMSetSpeed", "LUMGouraudOn", "LUMAddChild", "LUMRemoveChild",
        "LUMProjectionPlane", "LUMAnimateTexture", "LUMPlayRecorded", "LUMSpawnAI", "LUMSetAIMoveTo",
        "LUMSetAITargetTo", "LUMSetAIVars", "LUMNewVehicle", "LUMShowNumberInfo", "LUMSetRespawnMode",
        "LUMAIToVehicle", "LUMGetPartOfPower", "LUMSetPlayerFire", "LUMGetArmor", "LUMSetTeam", "LUMTeamMate",
        "LUMProIsVehicle", "LUMGetMother", "LUMSetSamePlayer", "LUMPlayerItem", "LUMSetScore", "LUMIsTeamA",
        "LUMLightDirection", "LUMLightMin", "LUMRebirthItem", "LUMGetLocalNr", "LUMReadPlayer",
        "LUMReadVehicleStat", "LUMSetVehicleStat", "LUMSetItemTextureNr", "LUMShowCutscene", "LUMAddBriefing",
        "LUMAddMapObject", "LUMSetNoiceTexture", "LUMSetPlayerFlags", "LUMLockCameraOnObj", "LUMSetViewMode",
        "LUMDoneObjective", "LUMGasMask", "LUMError", "LUMUseMapNumber", "LUMAddAnimation", "LUMSetPlanet",
    };
    ASSERT_EQ(names.size(), 126u);
    for (size_t i = 0; i < names.size(); ++i) {
        // A null name has to stop the test here, because the next line compares it with a
        // std::string, which would read through the pointer.
        ASSERT_NE(LUMfunctions[i].funcName, nullptr) << i;
        EXPECT_EQ(LUMfunctions[i].funcName, names[i]) << i;
        EXPECT_NE(LUMfunctions[i].function, nullptr) << names[i];
        // The lookup must lead back to this same row; a second row with an equal name but another
        // function would show up here.
        EXPECT_EQ(MatchLUMFunction(names[i].c_str()), LUMfunctions[i].function) << names[i];
    }
    // The row after the last built-in has a null name and function, marking the end of the table.
    EXPECT_EQ(LUMfunctions[126].funcName, nullptr);
    EXPECT_EQ(LUMfunctions[126].function, nullptr);

    EXPECT_EQ(MatchLUMFunction("lumcallscript"), &LUMCallScript);
    EXPECT_EQ(MatchLUMFunction("LUMCALLSCRIPT_INST"), &LUMCallScript_inst);
    // One letter short of LUMCallScript_inst and four longer than LUMCallScript, so a lookup that
    // accepted a common beginning in either direction would wrongly find one.
    EXPECT_EQ(MatchLUMFunction("LUMCallScript_ins"), nullptr);
    EXPECT_EQ(MatchLUMFunction(""), nullptr);
}

// What the built-ins take from the stack: integers truncated toward zero (NaN and
// values beyond the int range defined), projects by index with -1 the caller's.
TEST_F(ScriptTest, TheBuiltInsHelpersPopIntegersProjectsAndResults) {
    // 2147483520 is the largest float below 2^31, where floats lie 128 apart; it must come through
    // exactly, while 3e9 is held at INT_MAX.
    struct Case {
        float value;
        int expected;
    } ints[] = {
        {2.9f, 2}, {-2.9f, -2}, {-0.5f, 0}, {NAN, 0}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {INFINITY, INT_MAX},
        {-INFINITY, INT_MIN}, {2147483520.0f, 2147483520},
    };
    for (const Case& c : ints) {
        PushStack(STACK_NUMBER, 4, &c.value);
        EXPECT_EQ(PopStackInt(), c.expected) << c.value;
    }

    OrgProjectStruct* own = NewProject();
    OrgProjectStruct* other = NewProject();
    int freeIndex = MallocNewProject(-1);   // not in use
    ScriptInstanceStruct instance{};
    instance.pProject = own;
    struct Project {
        float index;
        OrgProjectStruct* expected;
    } projects[] = {
        {-1.0f, own},   {static_cast<float>(other->ProInx), other},
        {static_cast<float>(other->ProInx) + 0.7f, other},
        {static_cast<float>(freeIndex), nullptr},
        {static_cast<float>(PMax), nullptr},
        {-2.0f, nullptr},
    };
    // With 0.7 added the index still names the same project, as the fraction is cut off. PMax and
    // -2 lie outside the table on either side, and a free slot gives null although its index is in
    // range.
    for (const Project& c : projects) {
        PushStack(STACK_NUMBER, 4, &c.index);
        EXPECT_EQ(PopStackProject(&instance), c.expected) << c.index;
    }
    // Without an instance there is no caller for -1 to stand for, so the answer is null.
    float minusOne = -1.0f;
    PushStack(STACK_NUMBER, 4, &minusOne);
    EXPECT_EQ(PopStackProject(nullptr), nullptr);

    int first = AllocateVariableMem(3);
    VarStart = first;
    uint16_t variable = 2;
    // An identifier is a two-byte offset from VarStart: variable 2 in a block starting at first is
    // VarMemory[first + 2].
    PushStack(STACK_IDENTIFIER, 2, &variable);
    int result = PopResultVariable();
    EXPECT_EQ(result, first + 2);
    SetScriptResult(result, 4.5f);
    EXPECT_EQ(VarMemory[first + 2], 4.5f);
    float number = 8.0f;
    PushStack(STACK_NUMBER, 4, &number);
    // A number names no variable, hence -1, but it is popped all the same.
    EXPECT_EQ(PopResultVariable(), -1);
    SetScriptResult(-1, 1.0f);   // a number passed for a result: nothing is written
    SetScriptResult(nVariables, 1.0f);
    EXPECT_EQ(MachineStack, nullptr);
}
