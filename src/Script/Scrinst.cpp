#include "Script/Scrinst.h"

#include <cstdio>
#include <cstring>

#include "3dcode/3Dext.h"
#include "Script/Screxec.h"

void BindScript(const char* NameAndExt, OrgProjectStruct* pProject, int NotOriginalName) {
    bool hasDot = std::strchr(NameAndExt, '.') != nullptr;
    if (NotOriginalName == 0 && pProject && pProject->PlainScriptNotFound == 1 && !hasDot) return;

    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "%s%s", NameAndExt, hasDot ? "" : ".scr");
    char* ext = std::strchr(fileName, '.');
    bool plain = !ext || ext[1] == 's' || ext[1] == 'S';
    bool exists = CheckIfScriptExists(fileName) != 0;
    if (!exists && !plain) {
        // An object number as extension: the base name's own script serves.
        std::snprintf(ext + 1, sizeof fileName - static_cast<size_t>(ext + 1 - fileName), "scr");
        exists = CheckIfScriptExists(fileName) != 0;
    }
    if (!exists) {
        if (NotOriginalName == 0 && pProject) pProject->PlainScriptNotFound = 1;
        return;
    }
    // Loading the script, taking an instance and running "startup" follow here
    // once script files are read.
}

void KillScriptInstance(ScriptInstanceStruct* instance) {
    if (!instance) return;
    if (FuncInfoStruct* killed = FindFunction("killed", instance->ScriptCode)) ExecuteScript(instance, killed);
    if (instance->pProject) instance->pProject->pScriptInstance = nullptr;
    instance->pProject = nullptr;
}
