// An actor's parts: the project at an entry of pProjects, and the flag changes
// that keep the collision grid's view of a part up to date.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Collide.h"

// The project at the entry of the actor's pProjects (the caller knows it exists).
inline OrgProjectStruct* Part(const OrgPlayerStruct* player, int entry) { return Pro[player->pProjects[entry]]; }

inline void ClearFlag(OrgProjectStruct* p, uint32_t bits) {
    p->Flag &= ~bits;
    SetCollisionFlags(p);
}

inline void SetFlag(OrgProjectStruct* p, uint32_t bits) {
    p->Flag |= bits;
    SetCollisionFlags(p);
}

inline void ShowPart(OrgProjectStruct* p, bool show) {
    if (show)
        SetFlag(p, PRO_VISIBLE);
    else
        ClearFlag(p, PRO_VISIBLE);
}
