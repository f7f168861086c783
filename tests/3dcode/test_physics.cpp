#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "game/Tessary/actors/Vehicles.h"
#include "physics_fixture.h"
#include "platform/crt.h"

using namespace enginetest;

namespace {

float Speed(const OrgProjectStruct* p) {
    return std::sqrt(p->Speed.RX * p->Speed.RX + p->Speed.RY * p->Speed.RY + p->Speed.RZ * p->Speed.RZ);
}

float AngularSpeed(const OrgProjectStruct* p) {
    return std::sqrt(p->Speed.PX * p->Speed.PX + p->Speed.PY * p->Speed.PY + p->Speed.PZ * p->Speed.PZ);
}

}  // namespace

// Without drag a body falls as y = g m t^2 / 2 with speed g m t, m its gravity factor.
TEST_F(PhysicsTest, AFreeBodyFallsAsTheClosedFormSays) {
    struct Case {
        float modifier;
        int ticks;
    };
    for (Case c : {Case{1.0f, 1}, Case{1.0f, 10}, Case{1.0f, 200}, Case{0.5f, 100}, Case{-1.0f, 50}, Case{0.0f, 30}}) {
        SCOPED_TRACE(testing::Message() << "modifier " << c.modifier << ", ticks " << c.ticks);
        OrgProjectStruct* p = MakeFree("Box", 100, -5000, 300);
        p->GravityModifier = c.modifier;
        RunTicks(c.ticks);
        float a = Gravity * c.modifier;
        float t = static_cast<float>(c.ticks);
        EXPECT_NEAR(p->Position.RY, -5000 + a * t * t / 2, 1e-3f + 1e-6f * 5000);
        EXPECT_NEAR(p->Speed.RY, a * t, 1e-5f * (1 + std::fabs(a * t)));
        EXPECT_FLOAT_EQ(p->Position.RX, 100);
        EXPECT_FLOAT_EQ(p->Position.RZ, 300);
        FreeProject(p);
    }
}

// Drag grows with the square of the speed: a falling body reaches sqrt(g / drag),
// with the drag along its forward axis when it falls nose first, else across it.
TEST_F(PhysicsTest, DragLimitsTheSpeedOfAFallingBody) {
    struct Case {
        const char* name;
        bool noseDown;
        float drag;
    };
    for (Case c : {Case{"across", false, 0.0025f}, Case{"along", true, 0.0005f}}) {
        SCOPED_TRACE(c.name);
        OrgProjectStruct* p = Make("Box", 0, -100000, 0);
        if (c.noseDown) {
            VertexStruct right = R(1, 0, 0);
            RotateProject(p, nullptr, &right, 1.5707963f);
            ASSERT_NEAR(p->Dof.RY, 1.0f, 1e-6f);
        }
        p->Flag &= ~PRO_ROTATES;
        RunTicks(3000);
        EXPECT_NEAR(Speed(p), std::sqrt(Gravity / c.drag), 1e-3f * std::sqrt(Gravity / c.drag));
        EXPECT_NEAR(p->Speed.RX, 0.0f, 1e-6f);
        FreeProject(p);
    }
}

// A box dropped on a floor stops on it and stays where it stopped; one that lands
// on an edge falls flat. One that turns freely rocks on its corners by a fraction
// of a degree but neither drifts nor tips over.
TEST_F(PhysicsTest, ABoxDroppedOnAFloorComesToRestAndStaysThere) {
    struct Case {
        const char* name;
        bool turns;
        float landsTilted;
        float height, tilt;
    };
    for (Case c : {Case{"does not turn", false, 0, 1e-4f, 0.0f}, Case{"turns", true, 0, 0.3f, 0.02f},
                   Case{"lands on an edge", true, 0.3f, 0.3f, 0.02f}}) {
        SCOPED_TRACE(c.name);
        OrgProjectStruct* floor = MakeStatic("floor", 0, 0, 0);
        OrgProjectStruct* box = Make("Box", 40, -60, -70);
        if (!c.turns) box->Flag &= ~PRO_ROTATES;
        VertexStruct forward = R(0, 0, 1);
        RotateProject(box, nullptr, &forward, c.landsTilted);
        RunTicks(150);
        // Standing on its bottom face.
        EXPECT_NEAR(box->Position.RY, -10.0f - c.height / 2, c.height / 2 + 1e-4f);
        EXPECT_GE(box->Up.RY, std::cos(c.tilt));
        for (int i = 0; i < 1000; ++i) {
            Tick();
            ASSERT_NEAR(box->Position.RX, 40.0f, 1e-3f) << "tick " << i;
            ASSERT_NEAR(box->Position.RZ, -70.0f, 1e-3f) << "tick " << i;
            ASSERT_NEAR(box->Position.RY, -10.0f - c.height / 2, c.height / 2 + 1e-4f) << "tick " << i;
            ASSERT_GE(box->Up.RY, std::cos(c.tilt)) << "tick " << i;
        }
        EXPECT_EQ(floor->Position.RY, 0.0f);
        Clear();
    }
}

// Friction takes at most 0.1 units per tick off a box sliding on a level floor:
// it stops within v^2 / 0.2 without ever turning back, and stays stopped.
TEST_F(PhysicsTest, ABoxSlidingOnAFloorStopsAndStays) {
    MakeStatic("floor", 0, 0, 0);
    OrgProjectStruct* box = Make("Box", 0, -10, 0);
    RunTicks(20);
    box->Speed.RX = 3.0f;
    float start = box->Position.RX;
    float last = box->Speed.RX;
    for (int i = 0; i < 80; ++i) {
        Tick();
        EXPECT_LE(box->Speed.RX, last + 1e-6f);
        EXPECT_GE(box->Speed.RX, 0.0f);
        last = box->Speed.RX;
    }
    EXPECT_LT(std::fabs(box->Speed.RX), 1e-4f);
    float slid = box->Position.RX - start;
    EXPECT_GT(slid, 3.0f * 3.0f / (2 * 0.1f) * 0.8f);
    EXPECT_LT(slid, 3.0f * 3.0f / (2 * 0.1f) + 3.0f);
    float stop = box->Position.RX;
    RunTicks(100);
    EXPECT_NEAR(box->Position.RX, stop, 1e-3f);
}

// A body pressed up against a ceiling gets no friction from it: a contact whose
// normal points down must not accelerate the body along the ceiling.
TEST_F(PhysicsTest, ACeilingNeverPushesABodyAlong) {
    MakeStatic("slab", 0, -20, 0);
    OrgProjectStruct* box = Make("Box", 0, -8, 0);
    box->GravityModifier = -1.0f;  // rises into the slab
    box->DragInDof = box->DragNotDof = 0.0f;
    RunTicks(10);
    ASSERT_GT(box->nCollisions, 0.0f);
    box->Speed.RX = 2.0f;
    box->Speed.RZ = -1.0f;
    for (int i = 0; i < 50; ++i) {
        Tick();
        EXPECT_NEAR(box->Speed.RX, 2.0f, 1e-5f);
        EXPECT_NEAR(box->Speed.RZ, -1.0f, 1e-5f);
    }
    EXPECT_NEAR(box->DetectMin.Y, -19.5f, Gravity);  // still held against the slab
}

// A force F at lever r moves the point at r along F: pushing the right side of a
// body forward turns its forward axis to the left. A body that turns without
// moving takes the push once and then keeps its turning speed.
TEST_F(PhysicsTest, AForceAtALeverTurnsTheBodyOnceAndItKeepsTurning) {
    struct Case {
        const char* name;
        uint32_t flags;
    };
    for (Case c : {Case{"moves and turns", PRO_MOVES | PRO_ROTATES}, Case{"only turns", PRO_ROTATES}}) {
        SCOPED_TRACE(c.name);
        OrgProjectStruct* p = MakeFree("Box", 0, 0, 0);
        p->Flag = (p->Flag & ~(PRO_MOVES | PRO_ROTATES)) | c.flags;
        SetCollisionFlags(p);
        VertexStruct lever = R(1, 0, 0), push = R(0, 0, 0.5f);
        ApplyForce(p, &lever, &push);
        Tick();
        EXPECT_GT(p->Right.RZ, 0.0f);
        EXPECT_LT(p->Dof.RX, 0.0f);
        EXPECT_NEAR(p->Up.RY, 1.0f, 1e-6f);
        float w = AngularSpeed(p);
        EXPECT_GT(w, 0.0f);
        for (int i = 0; i < 20; ++i) Tick();
        EXPECT_NEAR(AngularSpeed(p), w, 1e-6f);
        if (c.flags & PRO_MOVES) {
            EXPECT_NEAR(p->Speed.RZ, 0.5f, 1e-6f);  // the same force moves it, whatever its mass
        } else {
            EXPECT_EQ(p->Position.RZ, 0.0f);
        }
        FreeProject(p);
    }
}

// Two bodies on a spring joint, free of gravity, pulled apart along the joint's
// axis: the spring draws them together until the attach points meet, and the
// damping brings them to rest there, around their common centre.
TEST_F(PhysicsTest, ASpringJointSettlesAtItsRestLength) {
    OrgProjectStruct* body = MakeFree("Box", 0, 0, 0);
    OrgProjectStruct* wheel = MakeFree("shell", 0, 25, 0);
    body->Flag &= ~PRO_HITOBJECTS;
    wheel->Flag &= ~PRO_HITOBJECTS;
    SetCollisionFlags(body);
    SetCollisionFlags(wheel);
    VertexStruct motherAt = R(0, 10, 0), childAt = R(0, -6, 0), axis = R(0, 0, 0), up = R(0, 1, 0);
    MallocBumper(body, &motherAt, wheel, &childAt, &axis, &up, 0, 0, 0.05f, 5.0f, FIX_OWNROTATION);
    float centre = (body->Position.RY + wheel->Position.RY) / 2;
    RunTicks(600);
    float extension = (wheel->Position.RY - 6) - (body->Position.RY + 10);
    EXPECT_NEAR(extension, 0.0f, 0.01f);
    EXPECT_NEAR(wheel->Speed.RY - body->Speed.RY, 0.0f, 1e-3f);
    EXPECT_NEAR((body->Position.RY + wheel->Position.RY) / 2, centre, 0.01f);
    EXPECT_NEAR(wheel->Position.RX, 0.0f, 1e-5f);
}

// A pinned wheel sits at its axis position and moves with the body; a towed wagon
// keeps its towbar ends together and faces the towing point.
TEST_F(PhysicsTest, JointsCarryTheirChildAlong) {
    OrgProjectStruct* body = MakeFree("Box", 0, 0, 0);
    OrgProjectStruct* wheel = MakeFree("shell", 30, 0, 0);
    OrgProjectStruct* wagon = MakeFree("Box", 0, 0, -100);
    for (OrgProjectStruct* p : {body, wheel, wagon}) {
        p->Flag &= ~PRO_HITOBJECTS;
        SetCollisionFlags(p);
    }
    VertexStruct at = R(12, 8, 20), none = R(0, 0, 0), up = R(0, 1, 0);
    MallocBumper(body, &none, wheel, &none, &at, &up, 0, 0, 0.05f, 1.0f, 0);
    VertexStruct hitch = R(0, 0, -20), bar = R(0, 0, 30);
    MallocBumper(body, &hitch, wagon, &bar, nullptr, &up, 0, 0, 0, 0, FIX_TOWBAR);
    body->Speed.RX = 1.5f;
    body->Speed.RZ = 0.5f;
    RunTicks(40);
    EXPECT_NEAR(wheel->Position.RX, body->Position.RX + 12, 1e-3f);
    EXPECT_NEAR(wheel->Position.RY, body->Position.RY + 8, 1e-3f);
    EXPECT_NEAR(wheel->Position.RZ, body->Position.RZ + 20, 1e-3f);
    EXPECT_NEAR(wheel->Speed.RX, body->Speed.RX, 1e-4f);
    // The wagon's front end is at the body's hitch, its forward axis towards it.
    float fx = wagon->Position.RX + 30 * wagon->Dof.RX, fz = wagon->Position.RZ + 30 * wagon->Dof.RZ;
    EXPECT_NEAR(fx, body->Position.RX, 1e-3f);
    EXPECT_NEAR(fz, body->Position.RZ - 20, 1e-3f);
    EXPECT_GT(wagon->Dof.RX, 0.0f);  // it swung round behind the body
}

// Faults in what actor code sets are fatal with a text, never an access beyond a table.
TEST_F(PhysicsTest, BadDriveValuesAreFatal) {
    struct Case {
        const char* name;
        void (*setUp)(OrgProjectStruct* body, OrgProjectStruct* wheel);
        void (*step)(OrgProjectStruct* body);
        const char* text;
    };
    const Case cases[] = {
        {"gear beyond the table in friction",
         [](OrgProjectStruct* b, OrgProjectStruct*) { b->ActiveGear = MAX_GEARS; },
         [](OrgProjectStruct* b) { AddFriction(b->ProInx); }, "AddFriction\\(\\) ActiveGear 5 out of range"},
        {"gear beyond the table in the wheel spin",
         [](OrgProjectStruct* b, OrgProjectStruct*) { b->ActiveGear = 200; },
         [](OrgProjectStruct*) { Bump2(0); }, "Bump2\\(\\) ActiveGear 200 out of range"},
        {"no drag in friction", [](OrgProjectStruct* b, OrgProjectStruct*) { b->DragInDof = 0; },
         [](OrgProjectStruct* b) { AddFriction(b->ProInx); }, "Drag 0 in AddFriction\\."},
        {"no drag in the wheel spin", [](OrgProjectStruct* b, OrgProjectStruct*) { b->DragInDof = 0; },
         [](OrgProjectStruct*) { Bump2(0); }, "Drag in Dof 0 in Bump2\\(\\)\\."},
        {"no inertia", [](OrgProjectStruct* b, OrgProjectStruct*) { b->Inertia = 0; },
         [](OrgProjectStruct* b) { UpdateSingle(b->ProInx); }, "Interia 0 in UpdateSingle: di=0\n.*Error:Interia 0 in UpdateSingle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrgProjectStruct* body = Make("Box", 0, 0, 0);
        OrgProjectStruct* wheel = Make("shell", 0, 10, 0);
        VertexStruct none = R(0, 0, 0), up = R(0, 1, 0);
        MallocBumper(body, &none, wheel, &none, &none, &up, 0, 0, 0.1f, 0.1f, FIX_DRIVEN);
        body->PresentGrip = GRIP_DRIVEN;
        body->CollisionNormal = R(0, -1, 0);
        c.setUp(body, wheel);
        EXPECT_FATAL(c.step(body), c.text);
        Clear();
    }
}

// A driven part without a gear of its own (a vessel's float) has no traction
// limit: its friction holds it back, the throttle stays and no floating-point
// fault is raised (the game ends on one).
TEST_F(PhysicsTest, ADrivenPartWithoutAGearBrakesWithoutAFault) {
    OrgProjectStruct* p = Make("Box", 0, 0, 0);
    p->PresentGrip = GRIP_DRIVEN;
    p->CollisionNormal = R(0, -1, 0);
    p->ActiveGear = 0;
    p->GearRatio[0] = 0.0f;
    p->DragInDof = 0.025f;
    p->MaximumPower = 1.0f;
    p->PartOfPower = 1.0f;
    p->Speed.RZ = 2.0f;
    crt_ClearMathErrors();
    AddFriction(p->ProInx);
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);
    EXPECT_LT(p->Force.RZ, 0.0f);
    EXPECT_EQ(p->PartOfPower, 1.0f);
    Clear();
}

TEST(ActorTypes, TheTableNamesEveryTypeAndEndsWithNull) {
    int n = 0;
    while (PlayerTypeNames[n]) ++n;
    EXPECT_EQ(n, 57);
    EXPECT_STREQ(PlayerTypeNames[0], "plane");
    EXPECT_STREQ(PlayerTypeNames[4], "red");
    EXPECT_STREQ(PlayerTypeNames[31], "CAR");
    EXPECT_STREQ(PlayerTypeNames[40], "PLANE2");
    EXPECT_STREQ(PlayerTypeNames[56], "SVETLANA");
    // 57 is the table's closing null entry; nothing beyond it is read.
    EXPECT_STREQ(GetPlayerTypeString(56), "SVETLANA");
    for (int type : {-1, 57, 58, 255}) EXPECT_EQ(GetPlayerTypeString(type), nullptr) << type;
}
