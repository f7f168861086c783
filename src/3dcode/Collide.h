// Collision detection between projects.
#pragma once

#include "3dcode/3Dext.h"

// CollisionFlag bits, recomputed from a project's Flag, EventStart, Type and Detect.
enum : uint8_t {
    COLL_LIFETIME = 0x01,  // a project with a limited life
    COLL_NOLAND = 0x02,    // no land collision
    COLL_NOOBJECTS = 0x04, // does not hit other projects
    COLL_MOVING = 0x08,    // moves or rotates
    COLL_NONE = 0x10,      // no detection at all
    COLL_SHOT = 0x20,
};

// Recomputes CollisionFlag, then files the project in or out of the in-use list.
void SetCollisionFlags(OrgProjectStruct* project);
