// Stand-ins for two script-engine entries until the script engine provides them;
// this file is to be replaced (removed) when it does.
#include "Script/Scrinst.h"
#include "Script/Screxec.h"
#include "Script/Scrmem.h"
#include "Tessary/shell/Fatal.h"

void CallScriptTwo(ScriptInstanceStruct* instance, FuncInfoStruct* function, float Arg1, float Arg2) {
    if (function->nParams != 2) {
        Error("CallScriptTwo nParams error");
        return;
    }
    VarMemory[instance->VarStart + function->Params[0]] = Arg1;
    VarMemory[instance->VarStart + function->Params[1]] = Arg2;
    ExecuteScript(instance, function);
}

// No script runs "activate" yet.
int RunActivateScript(OrgProjectStruct*) { return 0; }
