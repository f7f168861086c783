// The motion part of one tick, in the tick loop's order, for tests and benchmarks
// that drive the engine without the lobby link: joints, then every in-use project
// newest first (the next one taken before the calls, so a project may free
// itself), joints again.
#pragma once

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"

inline void MoveProjectsOneTick() {
    for (int b = 0; b < BMax; ++b) Bump1(b);
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        int i = p->ProInx;
        if (p->Flag & PRO_MOVES) AddGravity(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) AddDrag(i);
        if (p->PresentGrip && (p->Flag & PRO_MOVES)) AddFriction(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) UpdateSingle(i);
        if (p->UpdateFunction) p->UpdateFunction(p);
        p = next;
    }
    for (int b = 0; b < BMax; ++b) Bump2(b);
    DorvCounter = 0;
}
