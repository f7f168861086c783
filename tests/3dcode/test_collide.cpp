#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "game/Tessary/actors/Vehicles.h"
#include "physics_fixture.h"

using namespace enginetest;

namespace {

// Whether the pair was handed to the narrow phase in the last collision pass.
bool Paired(const OrgProjectStruct* a, const OrgProjectStruct* b) {
    int low = std::min(a->ProInx, b->ProInx), high = std::max(a->ProInx, b->ProInx);
    if (high >= maxMatrix) return false;
    return Matrix[static_cast<size_t>(low) * (maxMatrix / 32) + high / 32] & (1u << (high % 32));
}

int CallsOf(const OrgProjectStruct* p) {
    int n = 0;
    for (const HitRecord& h : Hits()) n += h.project == p;
    return n;
}

// A box at rest that records its hits.
OrgProjectStruct* Recording(OrgProjectStruct* p) {
    p->ExplodeFunction = RecordHit;
    return p;
}

class CollideTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        Hits().clear();
        HitAnswer() = 1;
    }
};

}  // namespace

// Projects are paired when their swept boxes share a cell of the 16 x 16 grid of
// 1024-unit cells, which repeats every 16384 units; a contact follows only where
// they overlap. A coordinate is cut towards zero before it is given its cell.
TEST_F(CollideTest, TheGridPairsProjectsThatShareACell) {
    struct Case {
        const char* name;
        float ax, az, bx, bz;
        bool paired, contact;
    };
    const Case cases[] = {
        {"overlapping in one cell", 500, 500, 518, 500, true, true},
        {"overlapping across a border in X", 1013, 500, 1031, 500, true, true},
        {"overlapping across a border in Z", 500, 1013, 500, 1031, true, true},
        {"overlapping at negative X", -11, 500, 7, 500, true, true},
        {"overlapping across both borders", 1020, 1020, 1030, 1035, true, true},
        {"apart in one cell", 100, 500, 900, 500, true, false},
        {"one grid repeat apart", 500, 500, 500 + 16384 + 18, 500 - 16384, true, false},
        {"apart in neighbouring cells", 1000, 500, 1034.5f, 500, false, false},
        {"up to 1023.9 and from 1024", 1013.9f, 500, 1034, 500, false, false},
        {"in cells 15 and 0, apart", -12, 500, 11, 500, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hits().clear();
        OrgProjectStruct* a = Recording(MakeStatic("Box", c.ax, 0, c.az));
        OrgProjectStruct* b = Recording(MakeFree("Box", c.bx, 0, c.bz));
        Tick();
        EXPECT_EQ(Paired(a, b), c.paired);
        EXPECT_EQ(!Hits().empty(), c.contact);
        Clear();
    }
}

// A body that crosses the whole grid in one tick is filed in every cell and meets
// what lies anywhere along its way.
TEST_F(CollideTest, ABodyFasterThanTheGridIsWideMeetsWhatItPasses) {
    OrgProjectStruct* block = Recording(MakeStatic("Box", 9000, 0, 500));
    OrgProjectStruct* fast = Recording(MakeFree("Box", 0, 0, 500));
    Tick();
    fast->Speed.RX = 20000;
    Tick();
    EXPECT_TRUE(Paired(block, fast));
    ASSERT_EQ(CallsOf(fast), 1);
    EXPECT_EQ(Hits()[0].other, block);
    EXPECT_LT(fast->Position.RX + 10, 8990.0f + 0.01f);  // pushed back out in front of the block
}

// Which kinds of project never meet.
TEST_F(CollideTest, OnlyPairsThatMayCollideAreTested) {
    struct Case {
        const char* name;
        void (*setUp)(OrgProjectStruct* still, OrgProjectStruct* moving);
        bool paired;
    };
    static OrgPlayerStruct actor{};
    const Case cases[] = {
        {"a moving and a motionless box", [](OrgProjectStruct*, OrgProjectStruct*) {}, true},
        {"two moving boxes", [](OrgProjectStruct* s, OrgProjectStruct*) { s->Flag |= PRO_MOVES; }, true},
        {"two motionless boxes", [](OrgProjectStruct*, OrgProjectStruct* m) { m->Flag &= ~(PRO_MOVES | PRO_ROTATES); },
         false},
        {"a shot and a box", [](OrgProjectStruct*, OrgProjectStruct* m) { m->Type |= 1; }, true},
        {"two shots", [](OrgProjectStruct* s, OrgProjectStruct* m) { s->Type |= 1, m->Type |= 1; }, false},
        {"one with a limited life", [](OrgProjectStruct*, OrgProjectStruct* m) { m->EventStart = 5; }, true},
        {"two with a limited life", [](OrgProjectStruct* s, OrgProjectStruct* m) { s->EventStart = m->EventStart = 5; },
         false},
        {"neither hits land", [](OrgProjectStruct*, OrgProjectStruct* m) { m->Flag &= ~PRO_HITLAND; }, false},
        {"a moving one that hits no objects", [](OrgProjectStruct*, OrgProjectStruct* m) { m->Flag &= ~PRO_HITOBJECTS; },
         true},
        {"a motionless one that hits no objects", [](OrgProjectStruct* s, OrgProjectStruct*) { s->Flag &= ~PRO_HITOBJECTS; },
         false},
        {"one takes no correction", [](OrgProjectStruct* s, OrgProjectStruct*) { s->Flag |= PRO_NOIMPULSE; }, true},
        {"both take no correction",
         [](OrgProjectStruct* s, OrgProjectStruct* m) { s->Flag |= PRO_NOIMPULSE, m->Flag |= PRO_NOIMPULSE; }, false},
        {"two parts of one actor", [](OrgProjectStruct* s, OrgProjectStruct* m) { s->Player = m->Player = &actor; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrgProjectStruct* still = MakeStatic("Box", 500, 0, 500);
        OrgProjectStruct* moving = MakeFree("Box", 518, 0, 500);
        c.setUp(still, moving);
        SetCollisionFlags(still);
        SetCollisionFlags(moving);
        Tick();
        EXPECT_EQ(Paired(still, moving), c.paired);
        still->Player = moving->Player = nullptr;
        Clear();
    }
}

TEST_F(CollideTest, ThePairMatrixGrowsWithTheProjectTable) {
    Tick();
    int size = maxMatrix;
    while (PMax <= size) FreshProject();
    OrgProjectStruct* a = MakeStatic("Box", 500, 0, 500);
    OrgProjectStruct* b = MakeFree("Box", 518, 0, 500);
    LogCapture log;
    Tick();
    std::string text = log.Take();
    int grown = (PMax / 128 + 1) * 128;
    EXPECT_EQ(maxMatrix, grown);
    EXPECT_NE(text.find("Increasing matrix: PMax:" + std::to_string(PMax) + " Matrix:" + std::to_string(grown) + "\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(Paired(a, b));
    Tick();
    EXPECT_TRUE(Paired(a, b));
}

// The point-in-face test of a path against a square in the plane y = 0.
TEST(FaceAndPath, APathHitsAFaceOnlyWhereItEntersIt) {
    VertexStruct corners[4] = {};
    const float at[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    VertexStruct* ring[4];
    for (int i = 0; i < 4; ++i) {
        corners[i].PX = at[i][0], corners[i].PY = at[i][1], corners[i].PZ = at[i][2];
        ring[i] = &corners[i];
    }
    OrgFaceStruct face{};
    face.pVertices = ring;
    face.nVertices = 4;
    VertexStruct normal{};
    normal.PY = 1;  // into the solid below the face (Y grows downwards)
    struct Case {
        const char* name;
        float s[3], e[3];
        bool hit;
        float depth;
    };
    const Case cases[] = {
        {"through the middle", {5, -5, 5}, {5, 2, 5}, true, 2},
        {"ending on the plane", {5, -5, 5}, {5, 0, 5}, true, 0},
        {"through a corner", {0, -1, 0}, {0, 1, 0}, true, 1},
        {"through the closing edge", {0, -1, 5}, {0, 1, 5}, true, 1},
        {"on the closing edge's line, beyond the face", {0, -1, 50}, {0, 1, 50}, false, 0},
        {"on the first edge's line, beyond the face", {-30, -1, 0}, {-30, 1, 0}, false, 0},
        {"beside the face", {15, -1, 5}, {15, 1, 5}, false, 0},
        {"starting past the plane", {5, 1, 5}, {5, 3, 5}, false, 0},
        {"ending before the plane", {5, -3, 5}, {5, -1, 5}, false, 0},
        {"leaving the solid", {5, 3, 5}, {5, -3, 5}, false, 0},
        {"standing still", {5, 1, 5}, {5, 1, 5}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexStruct s{}, e{}, hitAt{};
        s.PX = c.s[0], s.PY = c.s[1], s.PZ = c.s[2];
        e.PX = c.e[0], e.PY = c.e[1], e.PZ = c.e[2];
        float depth = -1;
        EXPECT_EQ(IntersectFaceAndEdge(&face, &normal, &s, &e, &hitAt, &depth), c.hit ? 1 : 0);
        if (c.hit) {
            EXPECT_FLOAT_EQ(depth, c.depth);
            EXPECT_FLOAT_EQ(hitAt.PY, 0);
            EXPECT_FLOAT_EQ(hitAt.PX, c.s[0]);
            EXPECT_FLOAT_EQ(hitAt.PZ, c.s[2]);
        }
    }
}

// Two bodies colliding head on split the collision by their masses: momentum is
// kept, and the speed they part with is the closing speed times their elasticity.
TEST_F(CollideTest, ACollisionOfTwoBodiesKeepsTheirMomentum) {
    struct Case {
        float m1, m2, v1, v2, e;
    };
    const Case cases[] = {
        {1, 1, 2, -2, 0}, {1, 1, 2, -2, 1}, {1, 3, 4, 0, 0}, {1, 3, 4, 0, 1}, {2, 1, 1, -3, 0.5f}, {5, 1, 0, -2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "masses " << c.m1 << ", " << c.m2 << "; speeds " << c.v1 << ", " << c.v2
                                        << "; elasticity " << c.e);
        OrgProjectStruct* a = MakeFree("Box", -15, 0, 500);
        OrgProjectStruct* b = MakeFree("Box", 15, 0, 500);
        a->Mass = c.m1, b->Mass = c.m2;
        a->Elasticity = b->Elasticity = c.e;
        Tick();
        a->Speed.RX = c.v1;
        b->Speed.RX = c.v2;
        RunTicks(12);
        float M = c.m1 + c.m2, p = c.m1 * c.v1 + c.m2 * c.v2;
        EXPECT_NEAR(a->Speed.RX, (p + c.m2 * c.e * (c.v2 - c.v1)) / M, 1e-4f);
        EXPECT_NEAR(b->Speed.RX, (p + c.m1 * c.e * (c.v1 - c.v2)) / M, 1e-4f);
        EXPECT_NEAR(c.m1 * a->Speed.RX + c.m2 * b->Speed.RX, p, 1e-4f);
        EXPECT_LE(a->Position.RX + 10, b->Position.RX - 10 + 1e-3f);  // apart or touching, never inside
        for (OrgProjectStruct* q : {a, b}) {
            EXPECT_NEAR(q->Speed.RY, 0, 1e-6f);
            EXPECT_NEAR(q->Speed.RZ, 0, 1e-6f);
            EXPECT_NEAR(q->Speed.PX * q->Speed.PX + q->Speed.PY * q->Speed.PY + q->Speed.PZ * q->Speed.PZ, 0, 1e-10f);
        }
        Clear();
    }
}

// A face owner ten times as heavy as the body that hits it does not give way.
TEST_F(CollideTest, AMuchHeavierBodyTakesNoShareOfTheCollision) {
    OrgProjectStruct* wall = MakeFree("wall", 0, 0, 500);
    OrgProjectStruct* box = MakeFree("Box", -30, 0, 500);
    wall->Mass = 10;
    Tick();
    wall->Speed.RX = -0.5f;
    box->Speed.RX = 2;
    RunTicks(20);
    EXPECT_FLOAT_EQ(wall->Speed.RX, -0.5f);
    EXPECT_NEAR(box->Speed.RX, -0.5f, 1e-5f);
    EXPECT_NEAR(box->Position.RX + 10, wall->Position.RX - 0.5f, 1e-3f);
}

// Each hit handler of a pair runs once per tick, for the first contact found, with
// the other project, the squared closing speed along the normal, the contact point
// relative to its own body and the normal pointing into the face's solid.
TEST_F(CollideTest, HitHandlersRunOncePerPairWithTheContact) {
    OrgProjectStruct* slab = Recording(MakeStatic("slab", 100, 0, 200));
    OrgProjectStruct* box = Recording(Make("Box", 130, -20, 180));
    box->Speed.RY = 3;
    int ticks = 0;
    while (Hits().empty() && ticks < 10) {
        Tick();
        ++ticks;
    }
    ASSERT_EQ(Hits().size(), 2u);
    EXPECT_EQ(DorvCounter, 2);
    const HitRecord& hb = Hits()[0].project == box ? Hits()[0] : Hits()[1];
    const HitRecord& hs = Hits()[0].project == box ? Hits()[1] : Hits()[0];
    ASSERT_EQ(hb.project, box);
    ASSERT_EQ(hs.project, slab);
    EXPECT_EQ(hb.other, slab);
    EXPECT_EQ(hs.other, box);
    // The box comes down at its speed; the slab does not move, so it is hit at none.
    EXPECT_NEAR(hb.sqrSpeed, box->Speed.RY * box->Speed.RY, 1e-4f);
    EXPECT_FLOAT_EQ(hs.sqrSpeed, 0);
    for (const HitRecord* h : {&hb, &hs}) {
        EXPECT_FLOAT_EQ(h->normal.RY, 1);
        EXPECT_FLOAT_EQ(h->normal.PY, 1);
        EXPECT_FLOAT_EQ(h->normal.RX, 0);
        EXPECT_FLOAT_EQ(h->normal.PZ, 0);
    }
    // The contact lies on the slab's top face, under the box.
    EXPECT_NEAR(hb.position.RY + hb.location.PY, -0.5f, 1e-4f);
    EXPECT_GT(hb.location.PY, 10.0f - box->Speed.RY);  // less than a tick's fall into the slab
    EXPECT_LE(hb.location.PY, 10.0f);
    EXPECT_LE(std::fabs(hb.location.PX), 10.0f);
    EXPECT_LE(std::fabs(hb.location.PZ), 10.0f);
    EXPECT_NEAR(hs.location.PY, -0.5f, 1e-4f);
    EXPECT_NEAR(hs.location.PX, hb.location.PX + 30, 1e-3f);
    EXPECT_NEAR(hs.location.PZ, hb.location.PZ - 20, 1e-3f);
    // Resting on it, four corners touch every tick: still one call each per tick.
    for (int i = 0; i < 5; ++i) {
        Hits().clear();
        Tick();
        EXPECT_EQ(CallsOf(box), 1);
        EXPECT_EQ(CallsOf(slab), 1);
        EXPECT_EQ(box->nCollisions, 4.0f);
    }
}

// A handler that answers 0 lets its own body pass; the other side still responds.
TEST_F(CollideTest, AHandlerThatAnswersZeroTakesNoResponse) {
    {
        OrgProjectStruct* slab = MakeStatic("slab", 0, 0, 0);
        OrgProjectStruct* spent = Make("Box", 0, -20, 0);
        spent->ExplodeFunction = RecordHitAnswerZero;
        spent->Speed.RY = 3;
        RunTicks(20);
        EXPECT_GT(spent->Position.RY, 20.0f);  // through the slab
        EXPECT_GT(CallsOf(spent), 0);
        EXPECT_EQ(slab->nCollisions, 0.0f);
        Clear();
        Hits().clear();
    }
    OrgProjectStruct* a = MakeFree("Box", -15, 0, 500);
    OrgProjectStruct* b = MakeFree("Box", 15, 0, 500);
    a->ExplodeFunction = RecordHitAnswerZero;
    b->ExplodeFunction = RecordHit;
    Tick();
    a->Speed.RX = 2;
    b->Speed.RX = -2;
    while (Hits().empty()) Tick();
    EXPECT_EQ(CallsOf(a), 1);
    EXPECT_EQ(CallsOf(b), 1);
    Tick();  // the responses of the contact take effect
    EXPECT_FLOAT_EQ(a->Speed.RX, 2);  // unchanged
    EXPECT_NEAR(b->Speed.RX, 0, 1e-5f);  // took its half of the closing speed
}

// Fast bodies at the game's speeds do not pass through thin walls: a vehicle
// falling onto a slab a unit thick, shells and bullets against a wall as thin.
TEST_F(CollideTest, FastBodiesDoNotPassThroughThinWalls) {
    struct Case {
        const char* name;
        const char* body;
        float speed;
        bool falls;
    };
    for (Case c : {Case{"falling vehicle", "Box", 25, true}, Case{"shell", "shell", 150, false},
                   Case{"bullet", "shell", 400, false}}) {
        SCOPED_TRACE(c.name);
        Hits().clear();
        OrgProjectStruct* wall = c.falls ? MakeStatic("slab", 0, 0, 0) : MakeStatic("wall", 0, 0, 0);
        OrgProjectStruct* body = Recording(c.falls ? Make("Box", 0, -300, 0) : MakeFree("shell", -900, 0, 0));
        if (!c.falls) body->Type |= 1;
        SetCollisionFlags(body);
        Tick();
        (c.falls ? body->Speed.RY : body->Speed.RX) = c.speed;
        for (int i = 0; i < 60; ++i) {
            Tick();
            if (c.falls)
                ASSERT_LT(body->DetectMax.Y - body->Speed.RY, 0.5f) << "tick " << i;
            else
                ASSERT_LT(body->Position.RX, -0.5f) << "tick " << i;
        }
        EXPECT_GE(CallsOf(body), 1);
        EXPECT_EQ(Hits()[0].other, wall);
        if (c.falls) {
            EXPECT_NEAR(body->Position.RY, -10.5f, Gravity);  // resting on the slab
        }
        Clear();
    }
}

namespace {

// Script records of the hook tests: the hook returns at once, the arguments
// land in the instance's variables.
struct HookScript {
    uint16_t params[4] = {0, 1, 2, 3};
    FuncInfoStruct function{};
    InstructionStruct ret{};
    ScriptStruct script{};
    ScriptInstanceStruct instance{};

    HookScript(const char* name, int nParams) {
        std::snprintf(function.name, sizeof function.name, "%s", name);
        function.nParams = static_cast<uint16_t>(nParams);
        function.Params = params;
        script.ScriptName = name;
        script.TotalVarSize = static_cast<uint16_t>(4 * nParams);
        script.nFunctions = 1;
        script.FuncInfo = &function;
        ret.OpCode = OP_RETURN;
        script.nLines = 1;
        script.Instructions = &ret;
        instance.ScriptCode = &script;
        instance.VarStart = static_cast<uint16_t>(AllocateVariableMem(4));
    }
    void Bind(OrgProjectStruct* p) {
        instance.pProject = p;
        p->pScriptInstance = &instance;
    }
    float& Arg(int k) { return VarMemory[instance.VarStart + k]; }
    void Reset() {
        for (int k = 0; k < 4; ++k) Arg(k) = -99;
    }
};

HookScript& HitItemScript() {
    static HookScript s("HitItem", 3);
    return s;
}

HookScript& TouchedScript() {
    static HookScript s("touched", 4);
    return s;
}

}  // namespace

// Touching a world item runs its "HitItem" hook with the toucher, the kind of
// toucher and its player number, then both hit handlers with no speed and one
// scratch vector; nothing bounces.
TEST_F(CollideTest, TouchingAWorldItemRunsItsPickUp) {
    static OrgPlayerStruct local{}, other{}, ai{}, vehicle{};
    static OrgPlayerStruct* humans[2] = {&local, &other};
    struct Case {
        const char* name;
        OrgPlayerStruct* actor;
        uint16_t flags;
        bool body, script;
        int kind, number;  // -100: the hook does not run
        bool handlers;
    };
    const Case cases[] = {
        {"the local player", &local, 0, true, true, 0, 0, true},
        {"another player", &other, 0, true, true, 1, 1, true},
        {"a vehicle with a driver", &vehicle, PLAYER_VEHICLE | PLAYER_OCCUPIED, true, true, 2, -1, true},
        {"an empty vehicle", &vehicle, PLAYER_VEHICLE, true, true, -100, 0, false},
        {"an actor of the AI", &ai, PLAYER_AI, true, true, -100, 0, false},
        {"a part that is not the body", &local, 0, false, true, -100, 0, false},
        {"nobody", nullptr, 0, false, true, -100, 0, false},
        {"an item without script", &local, 0, true, false, -100, 0, true},
    };
    pPlayers = humans;
    nPlayers = 2;
    localPlayer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hits().clear();
        HitItemScript().Reset();
        OrgProjectStruct* item = Recording(MakeStatic("Box", 500, 0, 500));
        item->Flag |= PRO_WORLDITEM;
        if (c.script) HitItemScript().Bind(item);
        OrgProjectStruct* toucher = Recording(MakeFree("Box", 518, 0, 500));
        toucher->Speed.RX = -1;
        if (c.actor) {
            c.actor->Flags = c.flags;
            c.actor->pProjects[0] = c.body ? toucher->ProInx : item->ProInx;
            c.actor->nProjects = 1;
            toucher->Player = c.actor;
        }
        Tick();
        if (c.kind == -100) {
            EXPECT_EQ(HitItemScript().Arg(0), -99);
        } else {
            EXPECT_EQ(HitItemScript().Arg(0), toucher->ProInx);
            EXPECT_EQ(HitItemScript().Arg(1), c.kind);
            EXPECT_EQ(HitItemScript().Arg(2), c.number);
        }
        if (c.handlers) {
            ASSERT_EQ(Hits().size(), 2u);
            EXPECT_EQ(Hits()[0].project, toucher);
            EXPECT_EQ(Hits()[0].other, item);
            EXPECT_EQ(Hits()[1].project, item);
            EXPECT_EQ(Hits()[1].other, toucher);
            for (const HitRecord& h : Hits()) {
                EXPECT_EQ(h.sqrSpeed, 0.0f);
                EXPECT_EQ(h.locationPtr, h.normalPtr);
            }
        } else {
            EXPECT_TRUE(Hits().empty());
        }
        EXPECT_EQ(toucher->nCollisions, 0.0f);
        EXPECT_EQ(item->nCollisions, 0.0f);
        EXPECT_FLOAT_EQ(toucher->Speed.RX, -1);
        toucher->Player = nullptr;
        Clear();
    }
}

// The "touched" hook of what is touched runs on every eighth tick, and on every
// tick when a shot touches it.
TEST_F(CollideTest, TheTouchedHookRunsEveryEighthTickOrForShotsEveryTick) {
    for (bool shot : {false, true}) {
        SCOPED_TRACE(shot ? "a shot" : "a box");
        OrgProjectStruct* slab = MakeStatic("slab", 0, 0, 0);
        TouchedScript().Bind(slab);
        OrgProjectStruct* box = Make("Box", 0, -10.5f, 0);
        if (shot) box->Type = 1;
        SetCollisionFlags(box);
        RunTicks(3);
        std::set<int> ran;
        for (int i = 0; i < 16; ++i) {
            TouchedScript().Reset();
            int tick = gPacketCounter;
            Tick();
            ASSERT_GT(box->nCollisions, 0.0f);
            if (TouchedScript().Arg(0) != -99) {
                ran.insert(tick);
                EXPECT_EQ(TouchedScript().Arg(0), box->ProInx);
                EXPECT_EQ(TouchedScript().Arg(1), 0.0f);
                EXPECT_EQ(TouchedScript().Arg(2), 1.0f);
                EXPECT_EQ(TouchedScript().Arg(3), 0.0f);
            }
        }
        std::set<int> expected;
        for (int t = gPacketCounter - 16; t < gPacketCounter; ++t)
            if (shot || t % 8 == 0) expected.insert(t);
        EXPECT_EQ(ran, expected);
        Clear();
    }
}

namespace {

// A crowd for the finer grid: the label of every project in making order, and
// everything a pass leaves, label by label.
struct CrowdRun {
    std::vector<std::string> hits;  // each handler call: who, by whom, the speed's bits
    std::vector<std::string> states;  // after each tick
};

std::map<const OrgProjectStruct*, int>& Labels() {
    static std::map<const OrgProjectStruct*, int> labels;
    return labels;
}

std::vector<OrgProjectStruct*>& Crowd() {
    static std::vector<OrgProjectStruct*> crowd;
    return crowd;
}

uint32_t& CrowdSeed() {
    static uint32_t seed;
    return seed;
}

int CrowdNext(int range) {
    CrowdSeed() = CrowdSeed() * 214013u + 2531011u;
    return static_cast<int>((CrowdSeed() >> 16) & 0x7fff) % range;
}

CrowdRun* currentRun = nullptr;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

int LabelOf(const OrgProjectStruct* p) {
    auto it = Labels().find(p);
    return it == Labels().end() ? -1 : it->second;
}

// Records the call; now and then, as a blast would, it sends another of the
// crowd flying, or moves one, in the middle of the pass.
int CrowdHit(OrgProjectStruct* project, OrgProjectStruct* other, float sqrSpeed, VertexStruct*, VertexStruct*) {
    currentRun->hits.push_back(std::to_string(LabelOf(project)) + " by " + std::to_string(LabelOf(other)) + " " +
                               std::to_string(Bits(sqrSpeed)));
    int roll = CrowdNext(8);
    if (roll < 3) {
        OrgProjectStruct* flung = Crowd()[CrowdNext(static_cast<int>(Crowd().size()))];
        if (flung->Flag & PRO_MOVES) {
            flung->Speed.RX = static_cast<float>(CrowdNext(1201) - 600);
            flung->Speed.RZ = static_cast<float>(CrowdNext(1201) - 600);
        }
    }
    return 1;
}

// Only records the call: declared quiet, so the pass goes on after it without
// looking at the boxes again.
int CrowdNote(OrgProjectStruct* project, OrgProjectStruct* other, float sqrSpeed, VertexStruct*, VertexStruct*) {
    currentRun->hits.push_back(std::to_string(LabelOf(project)) + " noted " + std::to_string(LabelOf(other)) + " " +
                               std::to_string(Bits(sqrSpeed)));
    return 1;
}

}  // namespace

// Many projects to a cell: the pairs that may meet are found through a finer
// grid, and they meet in the same order with the same results as when the
// cells pair every two, though hit handlers send projects flying while the
// pairs are tested (and quiet handlers, between them, do not). Children sweep
// with their mother's speed. Two boxes far off spread the fine cells in use
// over a wide rectangle, which the fine grid files another way.
TEST_F(CollideTest, AFinerGridMeetsTheSamePairsInTheSameOrder) {
    auto play = [&](int64_t above, bool farOff) {
        LogCapture quiet;  // the pair list's growth
        CrowdRun run;
        currentRun = &run;
        Labels().clear();
        Crowd().clear();
        CrowdSeed() = 4711;
        DeclareQuietHitHandler(CrowdNote);
        auto add = [](OrgProjectStruct* p) {
            p->ExplodeFunction = Crowd().size() % 3 == 2 ? CrowdNote : CrowdHit;
            Labels()[p] = static_cast<int>(Crowd().size());
            Crowd().push_back(p);
            return p;
        };
        // Over four cells and their borders: moving boxes, some of them
        // touching, boxes at rest, slabs, and small boxes hung on moving ones.
        for (int i = 0; i < 160; ++i) {
            float x = static_cast<float>(700 + CrowdNext(700)), z = static_cast<float>(700 + CrowdNext(700));
            OrgProjectStruct* p = add(i % 4 == 3 ? MakeStatic(i % 8 == 7 ? "slab" : "Box", x, 0, z)
                                                 : MakeFree("Box", x, static_cast<float>(CrowdNext(30) - 15), z));
            if (p->Flag & PRO_MOVES) {
                p->Speed.RX = static_cast<float>(CrowdNext(21) - 10);
                p->Speed.RZ = static_cast<float>(CrowdNext(21) - 10);
            }
            if (i % 10 == 1) {
                OrgProjectStruct* child = add(MakeFree("lonely", 0, 0, 0));
                AddChildToProject(p, child);
                PlaceProject(child, 0, -12, 0);
            }
        }
        if (farOff) {
            add(MakeStatic("Box", 60000, 0, 60000));
            add(MakeFree("Box", -60000, 0, -60000))->Speed.RX = 5.0f;
        }
        CollisionFineGridAbove = above;
        for (int t = 0; t < 12; ++t) {
            Tick();
            std::string state;
            for (OrgProjectStruct* p : Crowd()) {
                const OrgProjectStruct* carrier =
                    p->CastShadowIndex > 0 && p->CastShadowIndex < PMax ? Pro[p->CastShadowIndex] : nullptr;
                state += std::to_string(Bits(p->Position.RX)) + "," + std::to_string(Bits(p->Position.RZ)) + "," +
                         std::to_string(Bits(p->Speed.RX)) + "," + std::to_string(Bits(p->SpeedAdjust.RX)) + "," +
                         std::to_string(Bits(p->nCollisions)) + "," + std::to_string(LabelOf(carrier)) + ";";
            }
            run.states.push_back(state);
        }
        CollisionFineGridAbove = 2048;
        currentRun = nullptr;
        Clear();
        return run;
    };
    for (bool farOff : {false, true}) {
        SCOPED_TRACE(farOff ? "with two boxes far off" : "the crowd alone");
        CrowdRun cells = play(INT64_MAX, farOff), fine = play(0, farOff);
        ASSERT_GT(cells.hits.size(), 200u) << "a crowd that meets";
        EXPECT_EQ(fine.hits, cells.hits);
        for (size_t t = 0; t < cells.states.size(); ++t) EXPECT_EQ(fine.states[t], cells.states[t]) << "tick " << t;
    }
}
