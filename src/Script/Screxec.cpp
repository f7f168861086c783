/*
 * Finds script functions by name and hands them their arguments. The CallScript functions check
 * the parameter count, store the arguments in the instance's variables in VarMemory and then pass
 * control to ExecuteScript. That call takes no arguments itself, so the values must be stored
 * before it.
 */
#include "Script/Screxec.h"

#include <cctype>

#include "Script/Scrinst.h"
#include "Script/Scrmem.h"
#include "Tessary/shell/Fatal.h"

int ScriptDisabled = 0;

namespace {
// The limit n lets a name fill its whole field without a closing zero. The casts keep characters
// above 127 from reaching tolower as negative values, which it does not accept.
bool SameName(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}

// Stores the arguments in the function's parameter variables of the instance.
void StoreArguments(const ScriptInstanceStruct* instance, const FuncInfoStruct* function, const float* args, int n) {
    // Params holds offsets from VarStart: with VarStart 100 and Params 4 and 2, the arguments land
    // in 104 and 102.
    for (int k = 0; k < n; ++k) VarMemory[instance->VarStart + function->Params[k]] = args[k];
}
}  // namespace

FuncInfoStruct* FindFunction(const char* name, const ScriptStruct* script) {
    if (!name || !script) return nullptr;
    for (int i = 0; i < script->nFunctions; ++i)
        if (SameName(script->FuncInfo[i].name, name, static_cast<int>(sizeof script->FuncInfo[i].name)))
            return &script->FuncInfo[i];
    return nullptr;
}

void ExecuteScript(ScriptInstanceStruct* instance, FuncInfoStruct* function) {
    if (ScriptDisabled == 1 || !instance || !function) return;
    // The interpreter runs the function's lines from here once scripts are loaded.
}

void CallScriptThree(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2, float Arg3) {
    // Checked before storing, because StoreArguments reads exactly three entries of Params.
    if (function->nParams != 3) {
        Error("CallScriptThree nParams error");
        return;
    }
    const float args[3] = {Arg1, Arg2, Arg3};
    StoreArguments(instance, function, args, 3);
    ExecuteScript(instance, function);
}

void CallScriptFour(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2, float Arg3,
                    float Arg4) {
    if (function->nParams != 4) {
        Error("CallScriptFour nParams error");
        return;
    }
    const float args[4] = {Arg1, Arg2, Arg3, Arg4};
    StoreArguments(instance, function, args, 4);
    ExecuteScript(instance, function);
}
