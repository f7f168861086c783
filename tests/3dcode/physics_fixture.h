// Set-up of the physics and collision tests: a clean world of the standard
// library's projects, and one simulation tick in the tick loop's order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "engine_fixture.h"
#include "rig/motionstep.h"

namespace enginetest {

// The engine's steps of one tick: joints, then every in-use project newest first
// (the next one taken before the calls), joints again, and the collision pass.
inline void Tick() {
    MoveProjectsOneTick();
    ResetCollisions();
    DetectCollisions();
    ++gPacketCounter;
    CheckEvents();
}

inline void RunTicks(int ticks) {
    for (int i = 0; i < ticks; ++i) Tick();
}

inline VertexStruct R(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

class PhysicsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Clear();
        // The camera collides with nothing, as the engine's start-up leaves it.
        OrgProjectStruct* camera = Pro[0];
        camera->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND | PRO_VISIBLE);
        SetCollisionFlags(camera);
        Gravity = 0.11117317f;
        gPacketCounter = 1;
        pPlayers = nullptr;
        nPlayers = 0;
        localPlayer = 0;
    }
    void TearDown() override { Clear(); }

    // Every project but the camera back to its pool, every joint gone.
    static void Clear() {
        for (;;) {
            OrgProjectStruct* p = FirstEnumerated;
            while (p && p->ProInx == 0) p = p->NextEnumed;
            if (!p) break;
            FreeProject(p);
        }
        while (BMax > 0) FreeBumper(BMax - 1);
    }

    // A project of the entry placed at (x, y, z), at rest, without hit handler.
    static OrgProjectStruct* Make(const char* name, float x, float y, float z) {
        int k = GetProject(name, 0);
        OrgProjectStruct* p = Pro[k];
        p->ExplodeFunction = nullptr;
        PlaceProject(p, x, y, z);
        return p;
    }
    // A body that neither drags nor falls unless told.
    static OrgProjectStruct* MakeFree(const char* name, float x, float y, float z) {
        OrgProjectStruct* p = Make(name, x, y, z);
        p->DragInDof = p->DragNotDof = 0.0f;
        p->GravityModifier = 0.0f;
        return p;
    }
    // Neither moves nor turns.
    static OrgProjectStruct* MakeStatic(const char* name, float x, float y, float z) {
        OrgProjectStruct* p = Make(name, x, y, z);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        SetCollisionFlags(p);
        return p;
    }
};

// Hit handlers that record their calls and answer as told.
struct HitRecord {
    OrgProjectStruct* project;
    OrgProjectStruct* other;
    float sqrSpeed;
    VertexStruct location;
    VertexStruct normal;
    const VertexStruct* locationPtr;
    const VertexStruct* normalPtr;
    VertexStruct position;  // the project's own, when it was hit
};

inline std::vector<HitRecord>& Hits() {
    static std::vector<HitRecord> hits;
    return hits;
}

inline int& HitAnswer() {
    static int answer = 1;
    return answer;
}

inline int RecordHit(OrgProjectStruct* project, OrgProjectStruct* other, float sqrSpeed, VertexStruct* location,
                     VertexStruct* normal) {
    Hits().push_back({project, other, sqrSpeed, *location, *normal, location, normal, project->Position});
    return HitAnswer();
}

inline int RecordHitAnswerZero(OrgProjectStruct* project, OrgProjectStruct* other, float sqrSpeed,
                               VertexStruct* location, VertexStruct* normal) {
    RecordHit(project, other, sqrSpeed, location, normal);
    return 0;
}

}  // namespace enginetest
