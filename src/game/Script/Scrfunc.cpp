/*
 * Passes calls from one script instance to another. The call built-ins pop the target and function
 * name, look both up, and leave the arguments on the operand stack for CallWithStackArguments,
 * which runs the function now or packs the values into pooled records and queues them as an event.
 * A due event ends in CallScriptEvent, which stores the values in the parameters and runs the
 * function. Queued calls are saved as a project index and a function name instead of pointers, so
 * the projects must exist and have their scripts bound before the events are loaded.
 */
#include "game/Script/Scrfunc.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/Misc/Event.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrmem.h"
#include "game/Script/Screxec.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

namespace {

// Heads of the two free lists: FreeScriptEvent pushes records here and TakeRecord takes them off.
// A record's next field is the free-list link while it is unused; in an argument record the same
// field also chains the arguments of a waiting call.
DelayedCallStruct* FreeDelayedCallStructs = nullptr;
CallArgStruct* FreeCallArgStructs = nullptr;

// The copy-back stack of immediate calls: caller's variable, parameter variable.
uint16_t SrcVarStack[MAX_COPY_BACK_PAIRS];
uint16_t DstVarStack[MAX_COPY_BACK_PAIRS];
// Pairs in use, shared by all nested immediate calls. Each call works above the size it found on
// entry.
uint16_t VarStackSize = 0;

constexpr double TICKS_PER_SECOND = 36.4;

template <class T>
T* TakeRecord(T*& freeList) {
    T* record = TakeFreeRecord<T, &T::next>(freeList);
    // A recycled record still holds its old free-list link. Without the clearing, the last
    // argument of a loaded call would lead on into the free list.
    if (record) std::memset(static_cast<void*>(record), 0, sizeof *record);
    return record;
}

// The tick a call delayed by that many seconds (0.0 or more) is due at: the
// current tick plus the whole ticks, at least the next tick, at most the last.
int DueTick(float delay) {
    // A delay of 2.0 at tick 100 gives 72.8, cut to 72, so tick 172. The sum stays a double until
    // it has been compared with the last tick, because converting an infinite or huge value to int
    // is undefined.
    double due = static_cast<double>(gPacketCounter) + std::trunc(static_cast<double>(delay) * TICKS_PER_SECOND);
    if (due > LAST_SCRIPT_EVENT_TICK) return LAST_SCRIPT_EVENT_TICK;
    int tick = static_cast<int>(due);
    // A delay shorter than one tick, 0.0 included, would be due in the current tick and is moved
    // to the next. The second test keeps the addition from overflowing at the last tick.
    if (tick <= gPacketCounter && gPacketCounter < LAST_SCRIPT_EVENT_TICK) tick = gPacketCounter + 1;
    return tick;
}

// The parameter variable k of the function on the target instance, or -1.
int ParameterVariable(const ScriptInstanceStruct* target, const FuncInfoStruct* function, int k) {
    // Params holds offsets from the instance's first variable, so one function serves all
    // instances of its script: offset 3 on an instance starting at 200 is variable 203.
    int index = target->VarStart + function->Params[k];
    if (index >= nVariables) {
        Error("Script call: parameter %d of %s is outside the variable memory", k, function->name);
        return -1;
    }
    return index;
}

// Runs the function on the target with the arguments on the stack: queued after
// the delay when it is 0.0 or more (NaN is not), else at once, with every
// variable argument taking back the parameter's value after the run.
void CallWithStackArguments(ScriptInstanceStruct* target, FuncInfoStruct* function, float delay) {
    if (delay >= 0.0f) {
        DelayedCallStruct* call = GetDelayedCallStruct();
        if (!call) return;
        call->pInstance = target;
        call->pFunction = function;
        // The last argument was pushed last and lies on top, so the parameters are filled from the
        // last to the first.
        for (int k = function->nParams - 1; k >= 0; --k) {
            CallArgStruct* arg = GetCallArgStruct();
            if (!arg) {
                FreeScriptEvent(call);
                return;
            }
            // The value is taken now, not when the call is due, and the source variable is not
            // recorded: a delayed call passes nothing back.
            arg->Number = PopStackValue(nullptr);
            // Putting each popped argument in front turns the order round again: popping 3, 2, 1
            // leaves the list 1, 2, 3, as CallScriptEvent and SaveScriptEvent expect.
            arg->next = call->ArgList;
            call->ArgList = arg;
        }
        AddEvent(call, EVENT_SCRIPT, DueTick(delay));
        return;
    }
    // The pairs of this call leave the copy-back stack however the call ends.
    struct Pending {
        // An early return below can leave pairs already pushed. If they stayed, an enclosing call
        // would pop them as its own and copy back the wrong variables.
        uint16_t base = VarStackSize;
        ~Pending() { VarStackSize = base; }
    } pending;
    int counted = 0;
    for (int k = function->nParams - 1; k >= 0; --k) {
        int source;
        float value = PopStackValue(&source);
        int parameter = ParameterVariable(target, function, k);
        if (parameter < 0) return;
        VarMemory[parameter] = value;
        // A plain number has source -1: there is no variable to take a value back.
        if (source < 0) continue;
        if (VarStackSize >= MAX_COPY_BACK_PAIRS) {
            Error("PushVarnr stackoverflow");
            return;
        }
        SrcVarStack[VarStackSize] = static_cast<uint16_t>(source);
        DstVarStack[VarStackSize] = static_cast<uint16_t>(parameter);
        ++VarStackSize;
        ++counted;
    }
    // Calls made during this run push their pairs above these and restore the size before they
    // return, so afterwards the top pairs are this call's again.
    ExecuteScript(target, function);
    // Pairs were pushed from the last parameter to the first, so the first is copied back first
    // and the last one wins: a variable passed for two parameters that end as 5 and 7 becomes 7.
    for (; counted > 0 && VarStackSize > 0; --counted) {
        --VarStackSize;
        VarMemory[SrcVarStack[VarStackSize]] = VarMemory[DstVarStack[VarStackSize]];
    }
}

// An empty text when there is no caller or it has no script, so that the messages can print it
// without a test.
const char* CallerName(const ScriptInstanceStruct* caller) {
    return caller && caller->ScriptCode ? caller->ScriptCode->ScriptName : "";
}

}  // namespace

DelayedCallStruct* GetDelayedCallStruct() { return TakeRecord(FreeDelayedCallStructs); }
CallArgStruct* GetCallArgStruct() { return TakeRecord(FreeCallArgStructs); }

void FreeScriptEvent(DelayedCallStruct* pCall) {
    CallArgStruct* arg = pCall->ArgList;
    while (arg) {
        // Read before the next line reuses the field as the free-list link; otherwise the rest of
        // the arguments would be lost.
        CallArgStruct* next = arg->next;
        arg->next = FreeCallArgStructs;
        FreeCallArgStructs = arg;
        arg = next;
    }
    pCall->ArgList = nullptr;
    pCall->next = FreeDelayedCallStructs;
    FreeDelayedCallStructs = pCall;
}

// The project is reached through the instance at the time of asking, so a call whose instance was
// killed while it waited shows up as having none.
OrgProjectStruct* GetScriptEventProject(DelayedCallStruct* pCall) {
    return pCall->pInstance ? pCall->pInstance->pProject : nullptr;
}

void CallScriptEvent(DelayedCallStruct* pCall) {
    ScriptInstanceStruct* instance = pCall->pInstance;
    FuncInfoStruct* function = pCall->pFunction;
    // The instance was killed while the call waited: the call is dropped without running.
    if (!instance || !instance->pProject) {
        FreeScriptEvent(pCall);
        return;
    }
    int k = 0;
    for (CallArgStruct* arg = pCall->ArgList; arg && k < function->nParams; arg = arg->next, ++k) {
        int parameter = ParameterVariable(instance, function, k);
        if (parameter < 0) return;
        VarMemory[parameter] = arg->Number;
    }
    // Freed before the run because the function may queue delayed calls itself and be handed this
    // very record; instance and function are already held in locals.
    FreeScriptEvent(pCall);
    ExecuteScript(instance, function);
}

int CheckAndFreeScriptEventProject(DelayedCallStruct* pCall, OrgProjectStruct* Project) {
    if (!pCall || !Project) {
        Error("CheckAndFreeScriptEventProject NULL args");
        return 0;
    }
    // The first test matters when both pointers are NULL: a project without a script must not
    // claim a call without an instance.
    if (Project->pScriptInstance && pCall->pInstance == Project->pScriptInstance) {
        FreeScriptEvent(pCall);
        return 1;
    }
    return 0;
}

void SaveScriptEvent(DelayedCallStruct* pCall, int EventTime, FILE* fp) {
    // A call without a project is not written. SaveAllScriptEvents leaves it out of its count too,
    // so count and records agree.
    OrgProjectStruct* project = GetScriptEventProject(pCall);
    if (!project) return;
    const char* name = pCall->pFunction->name;
    // The length includes the closing zero: "open" is saved as 5. The search is bounded by the
    // name field, so a name filling it whole is not read past its end.
    int length = static_cast<int>(strnlen(name, sizeof pCall->pFunction->name - 1)) + 1;
    WriteLE32(fp, static_cast<uint32_t>(EventTime));
    WriteLE32(fp, static_cast<uint32_t>(project->ProInx));
    WriteLE32(fp, static_cast<uint32_t>(length));
    std::fwrite(name, 1, static_cast<size_t>(length - 1), fp);
    std::fputc(0, fp);
    // No argument count is written; the loader reads as many numbers as the function it finds has
    // parameters.
    for (CallArgStruct* arg = pCall->ArgList; arg; arg = arg->next) WriteLEFloat(fp, arg->Number);
    std::printf("SaveScriptEvent(%.*s) at %d\n", length - 1, name, EventTime);
}

void LoadScriptEvent(FILE* fp) {
    int32_t ticks, proInx, length;
    if (!ReadLE32(fp, &ticks) || !ReadLE32(fp, &proInx) || !ReadLE32(fp, &length)) {
        Error("LoadScriptEvent() %s ends inside a script event", GameFPName);
        return;
    }
    char name[80];
    if (length < 1 || length > static_cast<int32_t>(sizeof name)) {
        Error("LoadScriptEvent() bad function name length %d", length);
        return;
    }
    if (std::fread(name, 1, static_cast<size_t>(length), fp) != static_cast<size_t>(length)) {
        Error("LoadScriptEvent() %s ends inside a script event", GameFPName);
        return;
    }
    // Ends the text whatever the last byte read was, since FindFunction and the messages need a
    // terminated name.
    name[length - 1] = 0;
    std::printf("LoadScriptEvent(%s) at %d\n", name, ticks);
    std::fflush(stdout);
    // The record holds a distance in ticks, added to the current tick: 50 loaded at tick 100 is
    // due at 150. The sum is made in 64 bits, as two large ints could overflow before the range
    // test.
    int64_t due = static_cast<int64_t>(gPacketCounter) + ticks;
    if (due < 0 || due > LAST_SCRIPT_EVENT_TICK) {
        Error("LoadScriptEvent() script events section: %s due in %d ticks, at tick %lld, outside ticks 0..%d", name,
              ticks, static_cast<long long>(due), LAST_SCRIPT_EVENT_TICK);
        return;
    }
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
    // Arguments are appended through the address of the last link, which keeps the file's order,
    // first parameter first.
    CallArgStruct** tail = &call->ArgList;
    for (int i = 0; i < function->nParams; ++i) {
        CallArgStruct* arg = GetCallArgStruct();
        if (!arg) {
            FreeScriptEvent(call);
            return;
        }
        *tail = arg;
        // Linked before its number is read, so FreeScriptEvent also returns this record when the
        // read fails.
        tail = &arg->next;
        if (!ReadLEFloat(fp, &arg->Number)) {
            FreeScriptEvent(call);
            Error("LoadScriptEvent() %s ends inside a script event", GameFPName);
            return;
        }
    }
    // Queued only when complete; a record cut short never reaches the event queue.
    AddEvent(call, EVENT_SCRIPT, static_cast<int>(due));
}

void ResetCallStackForTest() { VarStackSize = 0; }

// ---- The call built-ins ----
// Arguments in push order: the called function's arguments, the script (or
// object) name, the instance (or object) number, the function name, and
// optionally the delay in seconds.

void LUMCallScript(ScriptInstanceStruct* pInstance) {
    float delay = -1.0f;
    // The optional delay is told by its type: with none pushed, the top is the function name, a
    // text, and delay stays negative, meaning at once.
    if (NextOnStackIsNumber()) delay = PopStackValue(nullptr);
    const char* functionName = PopStackString();
    int number = PopStackInt();
    const char* scriptArgument = PopStackString();

    char scriptName[128];
    // With an empty script name the caller calls a function of its own, and the number just serves
    // the message.
    ScriptInstanceStruct* target = pInstance;
    if (scriptArgument[0]) {
        int n = std::snprintf(scriptName, sizeof scriptName, "%s%s", scriptArgument,
                              std::strchr(scriptArgument, '.') ? "" : ".scr");
        // snprintf returns the length it needed. A name that was cut short is not searched for, as
        // it could match another script.
        bool fits = n >= 0 && static_cast<size_t>(n) < sizeof scriptName;
        target = fits ? FindScriptInstance(number, scriptName) : nullptr;
        if (!target || !target->pProject) {
            Error("LUMCallScript. from script:%s pInstance not found! ScriptNumber=%d ScriptName=%s FunctionName:%s\n",
                  CallerName(pInstance), number, fits ? scriptName : scriptArgument, functionName);
            return;
        }
    } else {
        std::snprintf(scriptName, sizeof scriptName, "%s", CallerName(pInstance));
    }
    FuncInfoStruct* function = target ? FindFunction(functionName, target->ScriptCode) : nullptr;
    if (!function) {
        Error("LUMCallScript. from script:%s ScriptNumber=%d ScriptName=%s pFunction \"%s\" %p not found!\n",
              CallerName(pInstance), number, scriptName, functionName, static_cast<const void*>(functionName));
        return;
    }
    CallWithStackArguments(target, function, delay);
}

// Finds its target through an object: name and number give a project, and the project its bound
// script. LUMCallScript counts the instances of a script instead.
void LUMCallScript_inst(ScriptInstanceStruct* pInstance) {
    float delay = -1.0f;
    if (NextOnStackIsNumber()) delay = PopStackValue(nullptr);
    const char* functionName = PopStackString();
    int number = PopStackInt();
    const char* baseName = PopStackString();

    ScriptInstanceStruct* target = pInstance;
    if (baseName[0]) {
        // The object "name.0n" below 10 when there is one, else "name.n".
        char objectName[128];
        int k = -1;
        // From 10 up both spellings are the same, "door.12", so the padded search is skipped and
        // the plain one does the work.
        if (number < 10 && ScriptObjectName(objectName, sizeof objectName, baseName, number, true))
            k = FindProjectIndex(objectName);
        if (k < 0 && ScriptObjectName(objectName, sizeof objectName, baseName, number, false))
            k = FindProjectIndex(objectName);
        target = k >= 0 && k < PMax ? Pro[k]->pScriptInstance : nullptr;
        if (!target) {
            std::printf("LUMCallScript_inst. pInstance not found! ScriptName=%s FunctionName:%s\n", baseName,
                        functionName);
            Error("LUMCallScript_inst. pInstance not found");
            return;
        }
        const char* found = target->ScriptCode->ScriptName;
        // The script found must begin with the same letter as the object name, case aside: for
        // object "door.03" a script "Door.scr" passes and "lamp.scr" is refused.
        if (FoldAscii(static_cast<unsigned char>(found[0])) != FoldAscii(static_cast<unsigned char>(baseName[0]))) {
            Error("123 found:%s LUMCallScript_inst. from script:%s ScriptName=%s.%d pFunction \"%s\" not found!\n",
                  found, CallerName(pInstance), baseName, number, functionName);
            return;
        }
    }
    FuncInfoStruct* function = target ? FindFunction(functionName, target->ScriptCode) : nullptr;
    if (!function) {
        Error("LUMCallScript_inst. from script:%s ScriptName=%s.%d pFunction \"%s\" not found!\n",
              CallerName(pInstance), baseName, number, functionName);
        return;
    }
    CallWithStackArguments(target, function, delay);
}

namespace {
// Both passes of SaveAllScriptEvents use this one test, so the count written first matches the
// records after it. The event type is checked before EventPtr is taken as a call.
bool SavedScriptEvent(const EventStruct* node) {
    if (node->EventType != EVENT_SCRIPT) return false;
    OrgProjectStruct* project = GetScriptEventProject(static_cast<DelayedCallStruct*>(node->EventPtr));
    return project && project->EventStart == -1;
}
}  // namespace

void SaveAllScriptEvents(FILE* fp) {
    int32_t count = 0;
    for (EventStruct* node = Events; node; node = node->Next)
        if (SavedScriptEvent(node)) ++count;
    std::printf("Save nScriptEvents=%d\n", count);
    WriteLE32(fp, static_cast<uint32_t>(count));
    for (EventStruct* node = Events; node; node = node->Next)
        if (SavedScriptEvent(node))
            SaveScriptEvent(static_cast<DelayedCallStruct*>(node->EventPtr), node->EventTime - gPacketCounter, fp);
}

void LoadAllScriptEvents(FILE* fp) {
    int32_t count;
    if (!ReadLE32(fp, &count)) {
        Error("LoadAllScriptEvents() %s ends before the script events", GameFPName);
        return;
    }
    std::printf("Load nScriptEvents=%d\n", count);
    std::fflush(stdout);
    // A count of zero or less loads nothing, and the end of the file stops a count that is too
    // large.
    for (; count > 0 && !std::feof(fp); --count) LoadScriptEvent(fp);
}
