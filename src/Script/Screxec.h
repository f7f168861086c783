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
// Runs a function of exactly two parameters with these arguments; another
// parameter count is fatal.
void CallScriptTwo(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2);
// Runs a function of exactly three (four) parameters with these arguments; another
// parameter count is fatal.
void CallScriptThree(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2, float Arg3);
void CallScriptFour(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2, float Arg3,
                    float Arg4);
