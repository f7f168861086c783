/*
 * Keeps delayed script calls: builds them from recycled records, runs or drops them, and carries
 * them through a save game. A call is one record with a chain of arguments in the order of the
 * function's parameters. FreeScriptEvent puts the call and its chain back on the two free lists,
 * so a call must not be used after it was run or freed. LoadScriptEvent rebuilds what
 * SaveScriptEvent wrote and queues it again with AddEvent.
 */
#include "Script/Scrfunc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "3dcode/3Dext.h"
#include "Misc/Event.h"
#include "Network/MultiPlayer.h"
#include "3dcode/3Dmalloc.h"
#include "Script/Scrinst.h"
#include "Script/Scrmem.h"
#include "Script/Screxec.h"
#include "Tessary/shell/Fatal.h"
#include "platform/bytes.h"

namespace {

DelayedCallStruct* FreeDelayedCallStructs = nullptr;
CallArgStruct* FreeCallArgStructs = nullptr;

template <class T>
T* TakeRecord(T*& freeList) {
    T* record = TakeFreeRecord<T, &T::next>(freeList);
    // A recycled record still holds its old link and values; clearing it makes the argument list
    // start out empty.
    if (record) std::memset(static_cast<void*>(record), 0, sizeof *record);
    return record;
}

// Lowest byte first, whatever the machine's own order: 258 is written as 2, 1, 0, 0.
void PutInt32(FILE* fp, int32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::fwrite(b, 1, 4, fp);
}

void PutFloat(FILE* fp, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt32(fp, static_cast<int32_t>(bits));
}

// On a short read the caller's value stays untouched.
bool GetInt32(FILE* fp, int32_t* value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, fp) != 4) return false;
    *value = static_cast<int32_t>(GetLE32(b));
    return true;
}

bool GetFloat(FILE* fp, float* value) {
    int32_t bits;
    if (!GetInt32(fp, &bits)) return false;
    std::memcpy(value, &bits, 4);
    return true;
}

}  // namespace

DelayedCallStruct* GetDelayedCallStruct() { return TakeRecord(FreeDelayedCallStructs); }
CallArgStruct* GetCallArgStruct() { return TakeRecord(FreeCallArgStructs); }

void FreeScriptEvent(DelayedCallStruct* pCall) {
    CallArgStruct* arg = pCall->ArgList;
    while (arg) {
        // The link is read before the next line points it into the free list.
        CallArgStruct* next = arg->next;
        arg->next = FreeCallArgStructs;
        FreeCallArgStructs = arg;
        arg = next;
    }
    pCall->ArgList = nullptr;
    pCall->next = FreeDelayedCallStructs;
    FreeDelayedCallStructs = pCall;
}

OrgProjectStruct* GetScriptEventProject(DelayedCallStruct* pCall) {
    return pCall->pInstance ? pCall->pInstance->pProject : nullptr;
}

void CallScriptEvent(DelayedCallStruct* pCall) {
    ScriptInstanceStruct* instance = pCall->pInstance;
    FuncInfoStruct* function = pCall->pFunction;
    // A call whose instance has lost its project is dropped without running.
    if (!instance || !instance->pProject) {
        FreeScriptEvent(pCall);
        return;
    }
    int i = 0;
    // Stops at the shorter of the two; parameters without an argument keep the value their
    // variable had.
    for (CallArgStruct* arg = pCall->ArgList; arg && i < function->nParams; arg = arg->next, ++i)
        VarMemory[instance->VarStart + function->Params[i]] = arg->Number;
    // Instance and function were copied out above, so the records can go back first and are free
    // for reuse while the function runs.
    FreeScriptEvent(pCall);
    ExecuteScript(instance, function);
}

int CheckAndFreeScriptEventProject(DelayedCallStruct* pCall, OrgProjectStruct* Project) {
    if (!pCall || !Project) {
        Error("CheckAndFreeScriptEventProject NULL args");
        return 0;
    }
    // A project without an instance matches nothing, not even a call whose own instance is null.
    // The result 1 tells the caller that the record is gone.
    if (Project->pScriptInstance && pCall->pInstance == Project->pScriptInstance) {
        FreeScriptEvent(pCall);
        return 1;
    }
    return 0;
}

void SaveScriptEvent(DelayedCallStruct* pCall, int EventTime, FILE* fp) {
    OrgProjectStruct* project = GetScriptEventProject(pCall);
    if (!project) return;
    const char* name = pCall->pFunction->name;
    // The length counts the closing zero: "Init" gives 5, written as four characters and a zero. A
    // name without a zero in its field is cut by one character to make room.
    const void* nul = std::memchr(name, 0, sizeof pCall->pFunction->name - 1);
    int length = (nul ? static_cast<int>(static_cast<const char*>(nul) - name)
                      : static_cast<int>(sizeof pCall->pFunction->name) - 1) + 1;
    PutInt32(fp, EventTime);
    PutInt32(fp, project->ProInx);
    PutInt32(fp, length);
    std::fwrite(name, 1, static_cast<size_t>(length - 1), fp);
    std::fputc(0, fp);
    // No argument count is written. The loader reads one float per parameter of the function, so
    // the chain must hold exactly that many or the rest of the file is read out of step.
    for (CallArgStruct* arg = pCall->ArgList; arg; arg = arg->next) PutFloat(fp, arg->Number);
    std::printf("SaveScriptEvent(%s) at %d\n", name, EventTime);
}

// The projects and their script instances must be back at their saved indices before this runs,
// since the call is tied to them through Pro.
void LoadScriptEvent(FILE* fp) {
    int32_t ticks, proInx, length;
    if (!GetInt32(fp, &ticks) || !GetInt32(fp, &proInx) || !GetInt32(fp, &length)) {
        Error("LoadScriptEvent() save game ends inside a script event");
        return;
    }
    char name[80];
    // Tested before the read, as the length comes from the file and must fit the buffer, closing
    // zero included.
    if (length < 1 || length > static_cast<int32_t>(sizeof name)) {
        Error("LoadScriptEvent() bad function name length %d", length);
        return;
    }
    if (std::fread(name, 1, static_cast<size_t>(length), fp) != static_cast<size_t>(length)) {
        Error("LoadScriptEvent() save game ends inside a script event");
        return;
    }
    // Ends the string even if the file's last byte was not zero.
    name[length - 1] = 0;
    std::printf("LoadScriptEvent(%s) at %d\n", name, ticks);
    std::fflush(stdout);
    if (proInx < 0 || proInx >= PMax) {
        Error("LoadScriptEvent() project index %d out of range", proInx);
        return;
    }
    OrgProjectStruct* project = Pro[proInx];
    ScriptInstanceStruct* instance = project->pScriptInstance;
    if (!instance) {
        std::printf("LoadScriptEvent(). Pro[%d] has not scriptinstance. Pro dataindex=%d\n", proInx,
                    project->DataIndex);
        Error("LoadScriptEvent(). Project has not scriptinstance");
        return;
    }
    // Saved by name and looked up again, because a pointer from the saving run means nothing here.
    FuncInfoStruct* function = FindFunction(name, instance->ScriptCode);
    if (!function) {
        std::printf("LoadScriptEvent(). pFunction \"%s\" not found!\n", name);
        Error("LoadScriptEvent(). pFunction not found");
        return;
    }
    DelayedCallStruct* call = GetDelayedCallStruct();
    if (!call) return;
    call->pInstance = instance;
    call->pFunction = function;
    // tail points at the link to fill next, which keeps the arguments in file order without
    // walking the chain.
    CallArgStruct** tail = &call->ArgList;
    for (int i = 0; i < function->nParams; ++i) {
        CallArgStruct* arg = GetCallArgStruct();
        if (!arg) return;
        if (!GetFloat(fp, &arg->Number)) {
            *tail = arg;
            // The argument just taken was linked in first, so it goes back to its free list with
            // the others.
            FreeScriptEvent(call);
            Error("LoadScriptEvent() save game ends inside a script event");
            return;
        }
        *tail = arg;
        tail = &arg->next;
    }
    // The stored time counts from the current tick: at tick 500 a stored 20 falls due at 520.
    AddEvent(call, EVENT_SCRIPT, gPacketCounter + ticks);
}
