#include "Script/Screxec.h"

#include <cctype>

int ScriptDisabled = 0;

namespace {
bool SameName(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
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
