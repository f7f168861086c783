// Script instances: one script bound to one project, with its own variables.
#pragma once

#include <cstdint>

#include "Script/Scrload.h"

struct OrgProjectStruct;

struct ScriptInstanceStruct {
    ScriptStruct* ScriptCode;
    uint16_t VarStart;            // first variable in VarMemory
    uint16_t Line;                // next line to run
    FuncInfoStruct* pFunction;    // function last started
    OrgProjectStruct* pProject;   // NULL while the instance is free
    ScriptInstanceStruct* Next;   // InstanceList
};

// Binds the script of the name (object name, optionally "." and a number) to the
// project and runs its "startup". NotOriginalName 0 for an object's own name.
void BindScript(const char* NameAndExt, OrgProjectStruct* pProject, int NotOriginalName);
// Runs "killed", then unbinds; the instance stays for the next bind of its script.
void KillScriptInstance(ScriptInstanceStruct* pScriptInstance);
// Runs "activate" of every scripted project within 15 units of the project's
// surface; 1 when at least one ran.
int RunActivateScript(OrgProjectStruct* pProject);
