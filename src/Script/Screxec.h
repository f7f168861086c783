// Running script functions.
#pragma once

#include "Script/Scrload.h"

struct ScriptInstanceStruct;

// While 1 no script function runs.
extern int ScriptDisabled;

// The named function of a loaded script, compared ignoring case; NULL when none.
FuncInfoStruct* FindFunction(const char* name, const ScriptStruct* script);
// Runs one script function on an instance.
void ExecuteScript(ScriptInstanceStruct* instance, FuncInfoStruct* function);
