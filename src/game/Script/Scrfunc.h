// Script-to-script calls: at once, with variables passed back after the call, or
// after a delay, waiting in the event queue as an event of kind 1 and saved with
// save games.
#pragma once

#include <climits>
#include <cstdio>

struct FuncInfoStruct;
struct OrgProjectStruct;
struct ScriptInstanceStruct;

struct CallArgStruct {
    float Number;
    CallArgStruct* next;
};

struct DelayedCallStruct {
    ScriptInstanceStruct* pInstance;
    FuncInfoStruct* pFunction;
    CallArgStruct* ArgList;   // first parameter first
    DelayedCallStruct* next;  // free-list link
};

// The latest tick a delayed call can be due at: an infinite or huge delay waits
// until then, and a saved call due later is refused.
constexpr int LAST_SCRIPT_EVENT_TICK = INT_MAX;
// Variables passed to immediate calls waiting to be copied back, in all.
constexpr int MAX_COPY_BACK_PAIRS = 256;

// Records from the pools (blocks of 64, never returned); zeroed.
DelayedCallStruct* GetDelayedCallStruct();
CallArgStruct* GetCallArgStruct();

// The project of the call's instance; NULL when the instance lost its project.
OrgProjectStruct* GetScriptEventProject(DelayedCallStruct* pCall);
// A due call: stores its arguments in the function's parameters, frees it and runs it.
void CallScriptEvent(DelayedCallStruct* pCall);
// When the call belongs to the project's bound instance: frees it and returns 1.
int CheckAndFreeScriptEventProject(DelayedCallStruct* pCall, OrgProjectStruct* Project);
// Returns the call and its arguments to the pools.
void FreeScriptEvent(DelayedCallStruct* pCall);

// One call's record of a save game.
void SaveScriptEvent(DelayedCallStruct* pCall, int EventTime, FILE* fp);
void LoadScriptEvent(FILE* fp);

// The script-event section of a save game: the delayed calls of the event queue
// whose project is no timed event.
void SaveAllScriptEvents(FILE* fp);
void LoadAllScriptEvents(FILE* fp);

// Tests: no variables waiting to be copied back.
void ResetCallStackForTest();
