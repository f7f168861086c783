/*
 * Keeps pending calls in a singly linked list sorted by due tick and runs them from its head. Each
 * entry is a node plus a payload of one of three kinds; nodes and the two function payloads come
 * from free lists and go back there, while script payloads are run, matched and freed through the
 * game hooks. The Add functions fill a payload and let AddEvent place its node, CheckEvents
 * consumes due nodes, and the Delete functions drop nodes without running them. nEventsUsed counts
 * the nodes in the list.
 */
#include "engine/Misc/Event.h"

#include <cstdio>
#include <cstdlib>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/GameHooks.h"
#include "system/Fatal.h"

EventStruct* Events = nullptr;
int nEventsUsed = 0;

namespace {

EventStruct* FreeEvents = nullptr;
FuncEventStruct* FreeFuncEvents = nullptr;
FuncPtrEventStruct* FreeFuncPtrEvents = nullptr;

template <class T>
T* TakeRecord(T*& freeList) {
    return TakeFreeRecord<T, &T::Next>(freeList);
}

// Overwrites Next, so the record must already be out of any other list and its old Next saved if
// still needed.
template <class T>
void PutBack(T*& freeList, T* record) {
    record->Next = freeList;
    freeList = record;
}

// At tick 100 a request for 100 becomes 101, so a function that queues itself again for the
// current tick does not run again in the same CheckEvents loop. Other ticks pass unchanged, and an
// earlier one is due at once.
int DueTick(int tick) { return tick == gPacketCounter ? gPacketCounter + 1 : tick; }

// Unlinks node (after prev, or the head) and gives it back.
void DropNode(EventStruct* prev, EventStruct* node) {
    // A null prev means that node is the head. The payload is not touched; the caller deals with
    // it first.
    if (prev)
        prev->Next = node->Next;
    else
        Events = node->Next;
    PutBack(FreeEvents, node);
    --nEventsUsed;
}

// Drops pointer calls whose argument is this pointer; script calls are considered only when
// project is given. Plain function events never match.
void DeletePtrEvents(void* pointer, OrgProjectStruct* project) {
    EventStruct* prev = nullptr;
    EventStruct* node = Events;
    while (node) {
        // Read before DropNode, which relinks the node into the free list.
        EventStruct* next = node->Next;
        bool remove = false;
        if (node->EventType == EVENT_FUNCPTR) {
            auto* payload = static_cast<FuncPtrEventStruct*>(node->EventPtr);
            if (payload->pArgument == pointer) {
                PutBack(FreeFuncPtrEvents, payload);
                remove = true;
            }
        } else if (node->EventType == EVENT_SCRIPT && project) {
            // The hook decides and frees in one step: a nonzero answer means the node must go too.
            // Without a hook the event stays.
            remove = gGameHooks.FreeProjectScriptEvent &&
                     gGameHooks.FreeProjectScriptEvent(static_cast<DelayedCallStruct*>(node->EventPtr), project) != 0;
        }
        if (remove)
            DropNode(prev, node);
        else
            prev = node;
        node = next;
    }
}

}  // namespace

void AddEvent(void* payload, uint8_t kind, int tick) {
    EventStruct* node = TakeRecord(FreeEvents);
    if (!node) return;
    ++nEventsUsed;
    node->EventTime = tick;
    node->EventPtr = payload;
    node->EventType = kind;
    // Walks the links rather than the nodes, so inserting at the head needs no special case. With
    // ticks 5, 7, 7, 9 queued, a new 7 lands just before the 9, and equal ticks run in the order
    // they were added.
    EventStruct** link = &Events;
    while (*link && (*link)->EventTime <= tick) link = &(*link)->Next;
    node->Next = *link;
    *link = node;
}

void AddFuncEvent(int tick, void (*function)(int), int argument) {
    FuncEventStruct* payload = TakeRecord(FreeFuncEvents);
    if (!payload) return;
    payload->FuncPtr = function;
    // Recycled records keep old values, and CheckEvents tries FuncPtrNoArg first, so the unused
    // pointer has to be cleared.
    payload->FuncPtrNoArg = nullptr;
    payload->Argument = argument;
    AddEvent(payload, EVENT_FUNC, DueTick(tick));
}

void AddFuncEvent(int tick, void (*function)()) {
    FuncEventStruct* payload = TakeRecord(FreeFuncEvents);
    if (!payload) return;
    payload->FuncPtr = nullptr;
    payload->FuncPtrNoArg = function;
    payload->Argument = EVENT_NOARGUMENT;
    AddEvent(payload, EVENT_FUNC, DueTick(tick));
}

void AddFuncPtrEvent(int tick, void (*function)(void*), void* argument) {
    FuncPtrEventStruct* payload = TakeRecord(FreeFuncPtrEvents);
    if (!payload) return;
    payload->FuncPtr = function;
    payload->pArgument = argument;
    AddEvent(payload, EVENT_FUNCPTR, DueTick(tick));
}

void CheckEvents() {
    // Takes the head afresh on every turn, so the functions called may add or delete events.
    while (Events && Events->EventTime <= gPacketCounter) {
        EventStruct* node = Events;
        void* payload = node->EventPtr;
        uint8_t kind = node->EventType;
        // The node leaves the list before its call runs, so the call cannot find or delete the
        // event it came from.
        DropNode(nullptr, node);
        if (kind == EVENT_SCRIPT) {
            if (gGameHooks.RunScriptEvent) gGameHooks.RunScriptEvent(static_cast<DelayedCallStruct*>(payload));
        } else if (kind == EVENT_FUNC) {
            auto* call = static_cast<FuncEventStruct*>(payload);
            auto function = call->FuncPtr;
            auto noArgument = call->FuncPtrNoArg;
            int argument = call->Argument;
            // Given back before the call, which may take this very record for a new event; that is
            // why its fields were copied out first.
            PutBack(FreeFuncEvents, call);
            if (noArgument)
                noArgument();
            else if (function)
                function(argument);
        } else if (kind == EVENT_FUNCPTR) {
            auto* call = static_cast<FuncPtrEventStruct*>(payload);
            auto function = call->FuncPtr;
            void* argument = call->pArgument;
            PutBack(FreeFuncPtrEvents, call);
            if (function) function(argument);
        }
    }
}

void DeleteAllPtrEvents(OrgProjectStruct* project) {
    if (!project) {
        Error("Project NULL in DeleteAllPtrEvents()");
        return;
    }
    // Passed twice: as the argument to match and as the project that lets script calls be matched
    // too.
    DeletePtrEvents(project, project);
}

void DeleteRecordEvents(void* record) {
    if (record) DeletePtrEvents(record, nullptr);
}

void DeleteAllPtrEvents(OrgPlayerStruct* player) {
    if (!player) {
        Error("Project NULL in DeleteAllPtrEvents()");
        return;
    }
    DeletePtrEvents(player, nullptr);
}

void DeleteScriptEvents(const ScriptInstanceStruct* instance) {
    EventStruct* prev = nullptr;
    EventStruct* node = Events;
    while (node) {
        EventStruct* next = node->Next;
        auto* call = static_cast<DelayedCallStruct*>(node->EventPtr);
        if (node->EventType == EVENT_SCRIPT && gGameHooks.IsInstanceScriptEvent &&
            gGameHooks.IsInstanceScriptEvent(call, instance)) {
            // The payload is freed while the node still holds it; DropNode then recycles only the
            // node.
            if (gGameHooks.FreeScriptEvent) gGameHooks.FreeScriptEvent(call);
            DropNode(prev, node);
        } else {
            prev = node;
        }
        node = next;
    }
}

void DeleteAllEvents() {
    std::printf("DeleteAllEvents()\n");
    while (Events) {
        EventStruct* node = Events;
        // Each payload goes back to where its kind came from, and nothing is called except the
        // hook that frees script payloads.
        switch (node->EventType) {
            case EVENT_FUNC:
                PutBack(FreeFuncEvents, static_cast<FuncEventStruct*>(node->EventPtr));
                break;
            case EVENT_FUNCPTR:
                PutBack(FreeFuncPtrEvents, static_cast<FuncPtrEventStruct*>(node->EventPtr));
                break;
            case EVENT_SCRIPT:
                if (gGameHooks.FreeScriptEvent)
                    gGameHooks.FreeScriptEvent(static_cast<DelayedCallStruct*>(node->EventPtr));
                break;
            default:
                Error("unknown event");
                return;
        }
        DropNode(nullptr, node);
    }
    // AddEvent counts up and DropNode down, so an empty list must leave 0.
    if (nEventsUsed != 0) Error("DeleteAllEvents() nEventsUsed != 0");
    Events = nullptr;
}
