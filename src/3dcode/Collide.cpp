#include "3dcode/Collide.h"

#include "3dcode/3Dmalloc.h"

void SetCollisionFlags(OrgProjectStruct* p) {
    uint8_t flags = 0;
    if (p->EventStart != -1) flags |= COLL_LIFETIME;
    if ((p->Flag & (PRO_HITLAND | PRO_MOVES)) != (PRO_HITLAND | PRO_MOVES)) flags |= COLL_NOLAND;
    if (!(p->Flag & PRO_HITOBJECTS)) flags |= COLL_NOOBJECTS;
    if (p->Flag & (PRO_MOVES | PRO_ROTATES)) flags |= COLL_MOVING;
    if ((p->Detect && p->Detect->nVertices == 0) || !(p->Flag & (PRO_HITOBJECTS | PRO_HITLAND)) ||
        !(p->Flag & PRO_INUSE))
        flags |= COLL_NONE;
    if (p->Type & 0x01) flags |= COLL_SHOT;
    p->CollisionFlag = flags;
    AdjustEnumerateProject(p);
}
