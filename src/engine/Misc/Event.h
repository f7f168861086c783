// The event queue: calls that must happen at a later simulation tick, in tick
// order. Times are absolute ticks of gPacketCounter.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct OrgPlayerStruct;
struct ScriptInstanceStruct;

// The payload of a delayed script call is the game's: the queue runs, frees and
// matches it through the game hooks.

// Payload kinds.
enum : uint8_t {
    EVENT_FUNC = 0,     // FuncEventStruct
    EVENT_SCRIPT = 1,   // DelayedCallStruct of the script engine
    EVENT_FUNCPTR = 2,  // FuncPtrEventStruct
};

// Argument value of a call that takes no argument.
constexpr int EVENT_NOARGUMENT = 4711;

struct EventStruct {
    int EventTime;
    void* EventPtr;
    uint8_t EventType;
    EventStruct* Next;
};

struct FuncEventStruct {
    void (*FuncPtr)(int);        // called with Argument
    void (*FuncPtrNoArg)();      // or, for Argument 4711, this one without
    int Argument;
    FuncEventStruct* Next;
};

struct FuncPtrEventStruct {
    void (*FuncPtr)(void*);
    void* pArgument;
    FuncPtrEventStruct* Next;
};

extern EventStruct* Events;
extern int nEventsUsed;

// Inserts the payload after every event due at the same tick or earlier.
void AddEvent(void* payload, uint8_t kind, int tick);
// A due tick equal to the current gPacketCounter becomes the next tick.
void AddFuncEvent(int tick, void (*function)(int), int argument);
void AddFuncEvent(int tick, void (*function)());
// The pointer is a project or a player record; the function casts it back.
void AddFuncPtrEvent(int tick, void (*function)(void*), void* argument);

// Runs every event due at or before gPacketCounter.
void CheckEvents();
// Removes the pending pointer calls of the project and its delayed script calls.
void DeleteAllPtrEvents(OrgProjectStruct* project);
// Removes the pending pointer calls of the player record.
void DeleteAllPtrEvents(OrgPlayerStruct* player);
// Removes the pending pointer calls whose argument is any other record.
void DeleteRecordEvents(void* record);
// Removes the delayed script calls of a script instance.
void DeleteScriptEvents(const ScriptInstanceStruct* instance);
// Empties the queue; nothing runs.
void DeleteAllEvents();
