// Script instances: one script bound to one project, with its own variables.
// The engine runs fixed functions (hooks) of a project's instance when things
// happen to the project; the level's own logic is the instance of "mainscr" on
// the camera project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/Script/Scrload.h"

struct OrgProjectStruct;

struct ScriptInstanceStruct {
    ScriptStruct* ScriptCode;
    uint16_t VarStart;            // first variable in VarMemory
    uint16_t Line;                // next line to run
    FuncInfoStruct* pFunction;    // function last started
    OrgProjectStruct* pProject;   // NULL while the instance is free
    ScriptInstanceStruct* Next;   // InstanceList
};

// Every instance ever made, in the order made; a free one is reused by the next
// bind of the same script and keeps its variables.
extern ScriptInstanceStruct* InstanceList;

// Binds the script of the name (object name, optionally "." and a number) to the
// project and runs its "startup". NotOriginalName 0 for an object's own name.
void BindScript(const char* NameAndExt, OrgProjectStruct* pProject, int NotOriginalName);
// Runs "killed", drops the instance's delayed calls, then unbinds; the instance
// stays for the next bind of its script.
void KillScriptInstance(ScriptInstanceStruct* pScriptInstance);
// Runs "activate" of every other scripted project within 15 units beyond its
// radius; 1 when at least one ran.
int RunActivateScript(OrgProjectStruct* pProject);

// Instances of one script are numbered by their place among all its instances,
// free ones included, from 0. The bound instance of that number, or NULL.
ScriptInstanceStruct* FindScriptInstance(int InstanceNr, const char* ScriptName);
// The number of a bound instance; -1 when it is free or not in the list.
int FindScriptInstanceNr(const ScriptInstanceStruct* pInstance);
// The world name of the object of that base name and number: "%s.0%d" below 10
// (zeroPadded), "%s.%d" otherwise. False when it does not fit.
bool ScriptObjectName(char* out, size_t size, const char* baseName, int number, bool zeroPadded);

// The project's script state in a save game.
void SaveScriptState(OrgProjectStruct* Project, FILE* fp);
void LoadScriptState(OrgProjectStruct* Project, FILE* fp);

// Once per tick; scripts run only from hooks and calls.
void UpdateScripts();

// Tests: forgets every instance.
void ResetScriptInstancesForTest();
// Tests: the whole script engine as at process start (no scripts, instances,
// variables or stack; the index unread).
void ResetScriptEngineForTest();
