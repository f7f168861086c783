#include "Script/Scrinst.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "3dcode/3Dext.h"
#include "3dcode/3Dlinking.h"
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

int RunActivateScript(OrgProjectStruct* pProject) {
    if (!pProject) return 0;
    int ran = 0;
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (p == pProject || !p->pScriptInstance) continue;
        VertexStruct at = p->Position;
        AddMotherPosition(p, &at);
        float dx = at.RX - pProject->Position.RX, dy = at.RY - pProject->Position.RY,
              dz = at.RZ - pProject->Position.RZ;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) - p->RadiusR < 15.0f)) continue;
        if (FuncInfoStruct* activate = FindFunction("activate", p->pScriptInstance->ScriptCode)) {
            ExecuteScript(p->pScriptInstance, activate);
            ran = 1;
        }
    }
    return ran;
}
