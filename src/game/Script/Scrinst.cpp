/*
 * Gives projects their scripts and takes them away again. BindScript finds the script file, takes
 * an instance with its own range in VarMemory, links it with the project and runs "startup";
 * KillScriptInstance runs "killed" and cuts the links. A killed record stays in InstanceList,
 * where a later bind of the same script picks it up, so positions in the list, from which instance
 * numbers are counted, do not shift. Loading a script state fills in an instance that must already
 * be bound to a script of the same variable size.
 */
#include "game/Script/Scrinst.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/Misc/Event.h"
#include "game/Misc/World.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrfunc.h"
#include "game/Script/Scrmem.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

// All instances in order of creation, with or without a project. Records are appended and not
// removed, which keeps instance numbers stable.
ScriptInstanceStruct* InstanceList = nullptr;

namespace {

constexpr int INSTANCE_BLOCK = 384;
constexpr float ACTIVATE_REACH = 15.0f;

ScriptInstanceStruct* lastInstance = nullptr;   // the list's tail
ScriptInstanceStruct* InstancePool = nullptr;   // next record of the current block
int nAllocInstances = 0;                        // records left in it
std::vector<ScriptInstanceStruct*> instanceBlocks;

// Hands out zeroed records from blocks that do not move. Projects, waiting calls and the list
// itself keep pointers to the records, so they could not live in an array that is reallocated as
// it grows.
ScriptInstanceStruct* NewInstance() {
    if (nAllocInstances == 0) {
        auto* block = static_cast<ScriptInstanceStruct*>(std::calloc(INSTANCE_BLOCK, sizeof(ScriptInstanceStruct)));
        if (!block) {
            Error("out of mem");
            return nullptr;
        }
        instanceBlocks.push_back(block);
        InstancePool = block;
        nAllocInstances = INSTANCE_BLOCK;
    }
    --nAllocInstances;
    return InstancePool++;
}

// True when every function of the script is "startup": its instance has nothing
// left to do once it has started.
bool OnlyStartup(const ScriptStruct* script) {
    // A script without functions would pass as well, but BindScript asks only after it has found a
    // "startup".
    for (int i = 0; i < script->nFunctions; ++i)
        if (!NameEquals(script->FuncInfo[i].name, "startup", sizeof script->FuncInfo[i].name)) return false;
    return true;
}

bool SameScript(const ScriptInstanceStruct* instance, const char* name) {
    return NameEquals(instance->ScriptCode->ScriptName, name);
}

// Reading 0 bytes counts as success, which a script without variables relies on.
bool ReadExactly(FILE* fp, void* to, size_t n) { return std::fread(to, 1, n, fp) == n; }

}  // namespace

void BindScript(const char* NameAndExt, OrgProjectStruct* pProject, int NotOriginalName) {
    if (!NameAndExt) return;
    const char* dot = std::strchr(NameAndExt, '.');
    // An earlier search for this project found no script, so the file lookup is not repeated. A
    // name with a dot, or a call with NotOriginalName set, is still tried.
    if (NotOriginalName == 0 && pProject && pProject->PlainScriptNotFound == 1 && !dot) return;

    auto noScript = [&]() {
        if (NotOriginalName == 0 && pProject) pProject->PlainScriptNotFound = 1;
    };
    char fileName[32];
    size_t length = std::strlen(NameAndExt);
    // Room for ".scr" when there is no dot, and for the closing zero: 27 characters without a dot
    // just fit, 28 do not.
    if (length + (dot ? 0 : 4) >= sizeof fileName) {
        std::printf("BindScript() %s: the name is too long for a script\n", NameAndExt);
        noScript();
        return;
    }
    std::memcpy(fileName, NameAndExt, length + 1);
    if (!dot) std::memcpy(fileName + length, ".scr", 5);
    char* ext = std::strchr(fileName, '.');
    // An extension beginning with s is taken as a script's own; with any other, such as "door.03",
    // the search can fall back to "door.scr".
    bool plain = ext[1] == 's' || ext[1] == 'S';
    bool exists = CheckIfScriptExists(fileName) != 0;
    // ext + 4 is where the closing zero of the new extension goes, and it must still lie inside
    // the buffer.
    if (!exists && !plain && static_cast<size_t>(ext + 4 - fileName) < sizeof fileName) {
        // An object number as extension: the base name's own script serves.
        std::memcpy(ext + 1, "scr", 4);
        exists = CheckIfScriptExists(fileName) != 0;
    }
    if (!exists) {
        noScript();
        return;
    }

    ScriptStruct* script = FindScript(fileName);
    if (!script) script = LoadScript(fileName);
    if (!script) {
        Error("BindScript() should  not come here");
        return;
    }
    ScriptInstanceStruct* instance = nullptr;
    // A record of this script that lost its project is reused: its range of variables already has
    // the right size, and its place in the list stays the same.
    for (ScriptInstanceStruct* i = InstanceList; i && !instance; i = i->Next)
        if (!i->pProject && i->ScriptCode == script) instance = i;
    if (!instance) {
        instance = NewInstance();
        if (!instance) return;
        instance->ScriptCode = script;
        // TotalVarSize counts bytes and a variable takes four, so 40 bytes reserve 10 variables.
        instance->VarStart = static_cast<uint16_t>(AllocateVariableMem(script->TotalVarSize / 4));
        instance->Next = nullptr;
        if (lastInstance)
            lastInstance->Next = instance;
        else
            InstanceList = instance;
        lastInstance = instance;
    }
    instance->Line = 0;
    // Linked both ways before "startup" runs, so the function can already reach its project.
    instance->pProject = pProject;
    if (pProject) pProject->pScriptInstance = instance;

    bool killed = false;
    if (FuncInfoStruct* startup = FindFunction("startup", script)) {
        // While scripts are off (a save game's load rebuilds its projects so)
        // "startup" does not run; a project whose weapon row comes from it would
        // fire row 0. It gets the row the script gave the last time it ran.
        if (ScriptDisabled && pProject && script->StartupRowSet) pProject->WeaponType = script->StartupRow;
        uint8_t rowBefore = pProject ? pProject->WeaponType : 0;
        // A "startup" with one parameter gets the number behind the dot of the name as given, not
        // of the rewritten file name: "door.03" passes 3, "door.scr" passes 0, and a name without
        // a dot passes -1.
        if (startup->nParams == 1)
            CallScriptOne(instance, startup, dot ? static_cast<float>(std::strtod(dot + 1, nullptr)) : -1.0f);
        else
            ExecuteScript(instance, startup);
        // The row is remembered in the script, shared by its instances, for binds made while
        // scripts are off. With scripts off nothing ran, so there is nothing to learn.
        if (!ScriptDisabled && pProject && pProject->WeaponType != rowBefore) {
            script->StartupRowSet = 1;
            script->StartupRow = pProject->WeaponType;
        }
        // Killing it at once frees the record for the next bind, so many objects with such a
        // script can share one instance. The project is left without an instance, on a load as
        // well as in play.
        if (OnlyStartup(script)) {
            KillScriptInstance(instance);
            killed = true;
        }
    }
    // A bind without a project only runs "startup".
    if (!pProject && !killed) KillScriptInstance(instance);
}

void KillScriptInstance(ScriptInstanceStruct* pScriptInstance) {
    if (!pScriptInstance) return;
    // Runs while the project is still linked, so "killed" can act on it, and before the waiting
    // calls are deleted, so that delayed calls it makes to itself go too.
    if (FuncInfoStruct* killed = FindFunction("killed", pScriptInstance->ScriptCode))
        ExecuteScript(pScriptInstance, killed);
    // Its waiting calls go with it: the record may be bound elsewhere before they are due.
    DeleteScriptEvents(pScriptInstance);
    OrgProjectStruct* project = pScriptInstance->pProject;
    // The project may have been bound to another instance since, as BindScript overwrites the
    // link; that newer link must stay.
    if (project && project->pScriptInstance == pScriptInstance) project->pScriptInstance = nullptr;
    // This marks the record as free for BindScript and hides it from FindScriptInstance.
    pScriptInstance->pProject = nullptr;
}

int RunActivateScript(OrgProjectStruct* pProject) {
    if (!pProject) return 0;
    int ran = 0;
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (p == pProject || !p->pScriptInstance) continue;
        // The user's own position is taken as it stands, relative to its mother.
        VertexStruct at = WorldPosition(p);
        float dx = at.RX - pProject->Position.RX, dy = at.RY - pProject->Position.RY,
              dz = at.RZ - pProject->Position.RZ;
        // The reach is measured from the object's radius: with a radius of 5 it answers below a
        // distance of 20. Written as a negated test so that a NaN distance is skipped too.
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) - p->RadiusR < ACTIVATE_REACH)) continue;
        // The loop goes on after a hit: all objects in reach that have an "activate" run it, not
        // just the nearest.
        if (FuncInfoStruct* activate = FindFunction("activate", p->pScriptInstance->ScriptCode)) {
            ExecuteScript(p->pScriptInstance, activate);
            ran = 1;
        }
    }
    return ran;
}

ScriptInstanceStruct* FindScriptInstance(int InstanceNr, const char* ScriptName) {
    if (!ScriptName) return nullptr;
    int position = 0;
    for (ScriptInstanceStruct* i = InstanceList; i; i = i->Next) {
        if (!SameScript(i, ScriptName)) continue;
        // Instances without a project are counted but not returned. If number 1 of three is
        // killed, 1 gives NULL and 2 still means the third.
        if (position == InstanceNr) return i->pProject ? i : nullptr;
        ++position;
    }
    return nullptr;
}

int FindScriptInstanceNr(const ScriptInstanceStruct* pInstance) {
    if (!pInstance || !pInstance->pProject) return -1;
    int position = 0;
    for (const ScriptInstanceStruct* i = InstanceList; i; i = i->Next) {
        // Tested before counting, so the result is the number of earlier instances of the same
        // script: in a list A, B, A the last one is number 1.
        if (i == pInstance) return position;
        if (SameScript(i, pInstance->ScriptCode->ScriptName)) ++position;
    }
    return -1;
}

bool ScriptObjectName(char* out, size_t size, const char* baseName, int number, bool zeroPadded) {
    // "door" and 3 give "door.03" padded and "door.3" plain. The result is false when the text did
    // not fit, and callers then skip the search.
    int n = std::snprintf(out, size, zeroPadded && number < 10 ? "%s.0%d" : "%s.%d", baseName, number);
    return n >= 0 && static_cast<size_t>(n) < size;
}

void SaveScriptState(OrgProjectStruct* Project, FILE* fp) {
    const ScriptInstanceStruct* instance = Project->pScriptInstance;
    // This first word tells the loader whether a line, a size and variables follow.
    WriteLE32(fp, instance ? 1 : 0);
    if (!instance) return;
    uint8_t head[4];
    uint16_t size = instance->ScriptCode->TotalVarSize;
    PutLE16(head, instance->Line);
    PutLE16(head + 2, size);
    std::fwrite(head, 1, 4, fp);
    std::vector<uint8_t> variables(size);
    for (int i = 0; i < size / 4; ++i) PutLEFloat(&variables[4 * i], VarMemory[instance->VarStart + i]);
    if (!variables.empty()) std::fwrite(variables.data(), 1, variables.size(), fp);
}

void LoadScriptState(OrgProjectStruct* Project, FILE* fp) {
    ScriptInstanceStruct* instance = Project->pScriptInstance;
    int32_t saved;
    if (!ReadLE32(fp, &saved)) {
        Error("LoadScriptState() %s ends inside the script state of Pro[%d]", GameFPName, Project->ProInx);
        return;
    }
    int present = instance ? 1 : 0;
    // The project must have an instance now exactly when it had one on saving; otherwise the
    // reader would lose its place in the file.
    if (saved != present) {
        std::printf("LoadScriptState(): Pro[%d]->Di=%d %d %d\n", Project->ProInx, Project->DataIndex, present,
                    static_cast<int>(saved));
        Error("LoadScriptState()");
        return;
    }
    if (!instance) return;
    uint8_t head[4];
    if (!ReadExactly(fp, head, 4)) {
        Error("LoadScriptState() %s ends inside the script state of Pro[%d]", GameFPName, Project->ProInx);
        return;
    }
    uint16_t line = GetLE16(head);
    uint16_t size = GetLE16(head + 2);
    // A different size means the variables no longer match the script's layout, so they are
    // refused instead of being spread over the wrong ones.
    if (size != instance->ScriptCode->TotalVarSize) {
        std::printf("LoadScriptState diff var sizes %d != %d\n", size, instance->ScriptCode->TotalVarSize);
        Error("LoadScriptState diff var sizes");
        return;
    }
    // Read into a buffer and checked there first; a short or refused state leaves the instance's
    // line and variables untouched.
    std::vector<uint8_t> variables(size);
    if (!ReadExactly(fp, variables.data(), size)) {
        Error("LoadScriptState() %s ends inside the script state of Pro[%d]", GameFPName, Project->ProInx);
        return;
    }
    // A script's variables hold finite numbers (what it computes stays finite, or
    // the game's math check ends it).
    for (int i = 0; i < size / 4; ++i)
        if (!std::isfinite(GetLEFloat(&variables[4 * i]))) {
            char what[96];
            std::snprintf(what, sizeof what, "variable %d of the script state of Pro[%d]", i, Project->ProInx);
            RefuseSavedNumber(what, GetLEFloat(&variables[4 * i]));
            return;
        }
    instance->Line = line;
    for (int i = 0; i < size / 4; ++i) VarMemory[instance->VarStart + i] = GetLEFloat(&variables[4 * i]);
}

void UpdateScripts() {}

// ---- Built-ins of instance numbers ----

void LUMGetProInstanceNr(ScriptInstanceStruct* pInstance) {
    // The result variable was pushed last, so it comes off before the arguments.
    int result = PopResultVariable();
    OrgProjectStruct* project = PopStackProject(pInstance);
    float number = -1.0f;
    if (project && project->pScriptInstance) number = static_cast<float>(FindScriptInstanceNr(project->pScriptInstance));
    SetScriptResult(result, number);
}

void LUMGetInstanceNr(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    int objectNumber = PopStackInt();
    const char* baseName = PopStackString();
    char name[128];
    // Stays -1 when the object is not found or has no script.
    float number = -1.0f;
    if (ScriptObjectName(name, sizeof name, baseName, objectNumber, true)) {
        int k = FindProjectIndex(name);
        if (k >= 0 && k < PMax && Pro[k]->pScriptInstance)
            number = static_cast<float>(FindScriptInstanceNr(Pro[k]->pScriptInstance));
    }
    SetScriptResult(result, number);
}

void LUMInstanceNrExists(ScriptInstanceStruct*) {
    int result = PopResultVariable();
    int instanceNumber = PopStackInt();
    const char* scriptName = PopStackString();
    // An instance that has lost its project counts as absent and gives 0.
    SetScriptResult(result, FindScriptInstance(instanceNumber, scriptName) ? 1.0f : 0.0f);
}

// ---- Tests ----

void ResetScriptInstancesForTest() {
    // Records were not allocated singly, so whole blocks are freed; pointers to instances kept
    // elsewhere are invalid afterwards.
    for (ScriptInstanceStruct* block : instanceBlocks) std::free(block);
    instanceBlocks.clear();
    InstanceList = nullptr;
    lastInstance = nullptr;
    InstancePool = nullptr;
    nAllocInstances = 0;
}

void ResetScriptEngineForTest() {
    ResetScriptMachineForTest();
    ResetCallStackForTest();
    ResetScriptInstancesForTest();
    ResetScriptFilesForTest();
    ResetScriptMemoryForTest();
}
