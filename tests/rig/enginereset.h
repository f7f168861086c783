// Brings the engine back to where it stands before its first record: no events,
// joints or animation loads of an earlier test, empty record tables, the arena
// returned, the pools' searches at entry 0 and no object library open.
#pragma once

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmalloc.h"
#include "3dcode/3dload.h"
#include "3dcode/Animate.h"
#include "3dcode/Camera.h"
#include "Misc/Event.h"

inline void ResetEngine() {
    DeleteAllEvents();
    while (BMax > 0) FreeBumper(BMax - 1);
    ResetAnimationsForTest();
    ResetObjectStoreForTest();
    ResetPoolCursorsForTest();
    CloseObjectFileForTest();
    FirstActive = nullptr;
}
