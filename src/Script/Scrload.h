// Compiled script files and the loaded scripts.
#pragma once

#include <cstdint>

// One function of a script.
struct FuncInfoStruct {
    char name[32];       // NUL-terminated; found ignoring case
    uint16_t StartLine;
    uint16_t nParams;
    uint16_t* Params;    // per parameter, its variable relative to the instance's first
};

// One loaded script; the loader fills in its instruction lines too.
struct ScriptStruct {
    const char* ScriptName;
    uint16_t TotalVarSize;   // bytes of one instance's variables
    uint16_t nFunctions;
    FuncInfoStruct* FuncInfo;
    ScriptStruct* Next;
};

// 1 when a script file of that name exists in the level folder or the global folder.
int CheckIfScriptExists(const char* Filename);
