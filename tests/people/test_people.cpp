// The other kinds of people: speed caps, the traitor's skiing and shots, the
// sword's strokes, the gas guard's shot, the scientists' ground speed and a
// check over every kind's table and animation list.
#include "game/Tessary/combat/Temp.h"
#include "people_fixture.h"

using namespace peopletest;

namespace {

class People : public PeopleTest {};

TEST_F(People, SpeedCapsByKind) {
    struct Case {
        int type;
        float speed;
        bool target;
        float power;   // the body's part of power after a second
        bool runs;     // in the run rows
    } cases[] = {
        {36, 1.0f, false, 0.5f, false}, {10, 1.0f, false, 0.5f, false}, {56, 1.0f, false, 0.5f, false},
        {56, -1.0f, false, 0.5f, false}, {50, 1.0f, false, 1.0f, true},  {38, 0.6f, true, 1.0f, true},
        {38, 0.6f, false, 0.6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " speed " << c.speed);
        OrgPlayerStruct* p = Actor(c.type, 300, -14, 0);
        if (c.target) p->LookFor = Actor(36, 300, -14, 200);
        for (int t = 0; t < 36; ++t) {
            p->Speed = c.speed;
            Run({p});
            EXPECT_FALSE(!c.runs && (p->StateLower == 8 || p->StateLower == 9));
        }
        EXPECT_FLOAT_EQ(Part(p, 0)->PartOfPower, c.power);
        EXPECT_EQ(p->StateLower == 8 || p->StateLower == 9, c.runs);
        while (FirstCreatedPlayer) DeletePlayer(FirstCreatedPlayer, 1);
    }
}

TEST_F(People, TheTraitorSkisAndFiresEvery256Ticks) {
    OrgPlayerStruct* t = Actor(32, 300, -14, 0);
    t->LookFor = Actor(36, 300, -14, 100);
    // Starts one past a multiple of 256, at 5121, so the first tick isn't a firing one; the 600
    // ticks up to 5720 then hold two, 5376 and 5632.
    gPacketCounter = 256 * 20 + 1;
    int shots = Count("GunShot");
    std::vector<int> fired;
    for (int i = 0; i < 600; ++i) {
        // Read before Run, which moves the counter on: the row checked afterwards belongs to the
        // tick that was just played.
        bool firing = gPacketCounter % 256 == 0;
        int tick = gPacketCounter;
        Run({t});
        EXPECT_GE(t->StateLower, 13);  // never standing
        if (firing) {
            EXPECT_EQ(t->StateLower, 93);
        }
        // The count is carried over from tick to tick even when it falls, so a shot that has gone
        // doesn't hide the next one.
        int now = Count("GunShot");
        if (now > shots) {
            EXPECT_EQ(t->StateLower, 93);
            fired.push_back(tick);
        }
        shots = now;
    }
    ASSERT_GE(fired.size(), 2u);
    EXPECT_GE(fired[0] % 256, 0);
    EXPECT_LT(fired[0] % 256, 64);  // in the row entered at the 256th tick
    // The fire delay (the weapon row's, set by the first shot) spaces the shots.
    for (size_t i = 1; i < fired.size(); ++i) EXPECT_GE(fired[i] - fired[i - 1], t->FireDelay);
}

TEST_F(People, TheSwordCutsOnlyInItsStrokes) {
    OrgPlayerStruct* e = Actor(38, 300, -14, 0);
    OrgProjectStruct* sword = Part(e, PERSON_WEAPON);
    struct Case {
        int state;
        bool cuts;
    } cases[] = {{0, false}, {95, true}, {96, true}, {6, false}, {46, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The same guard goes through the rows in turn, so 6 and 46, coming after the strokes,
        // also show that the hit flag is taken off again. ControlEguard is called directly to see
        // the sword after a single control step.
        EnterPersonState(e, c.state, 0);
        ControlEguard(e);
        if (e->StateLower != c.state) continue;  // a stroke ends by itself
        EXPECT_EQ((sword->Flag & PRO_HITOBJECTS) != 0, c.cuts);
        if (c.cuts) {
            EXPECT_EQ(sword->Type, 1);
            EXPECT_EQ(sword->HitDamage, 2);
        }
    }
}

TEST_F(People, TheGasGuardFiresOnTheThirdTickOfItsFiringRow) {
    OrgPlayerStruct* g = Actor(22, 300, -14, 0);
    g->LookFor = Actor(36, 300, -14, 100);
    // The row is entered by hand so that its first tick is known. Two ticks must add nothing, the
    // third adds one shot, and ten more must neither add a second nor lose the first.
    EnterPersonState(g, 42, 41);
    int before = Count("gasamo");
    Run({g}, 2);
    EXPECT_EQ(Count("gasamo"), before);
    Run({g});
    EXPECT_EQ(Count("gasamo"), before + 1);
    Run({g}, 10);
    EXPECT_EQ(Count("gasamo"), before + 1);
}

TEST_F(People, ScientistsAreMovedOnTheGround) {
    struct Case {
        int type;
        // Multiplies Dof and Speed into the body's velocity: 0.6 x 60 / 36.4 is about 0.989 for
        // the first two types, 0.6 x 80 / 36.4 about 1.319 for the others.
        float factor;
    } cases[] = {{35, 60.0f / 36.4f}, {16, 60.0f / 36.4f}, {22, 80.0f / 36.4f}, {34, 80.0f / 36.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OrgPlayerStruct* p = Actor(c.type, 300, -14, 0);
        OrgProjectStruct* body = Part(p, 0);
        p->DummyTime = gPacketCounter + 10000;  // no fidget
        p->Speed = 0.6f;
        Run({p}, 3);
        ASSERT_EQ(p->StateLower, 6);
        body->nCollisions = 1;
        body->CollisionNormal = At(0, -1, 0);
        p->Speed = 0.6f;
        Run({p});
        EXPECT_FLOAT_EQ(body->GravityModifier, 1.0f);
        EXPECT_NEAR(body->Speed.RZ, body->Dof.RZ * 0.6f * c.factor, 1e-5f);
        // Just the normal changes, so the gravity factor of 4 shows that a contact alone doesn't
        // count as ground.
        body->CollisionNormal = At(1, 0, 0);  // a wall
        Run({p});
        EXPECT_FLOAT_EQ(body->GravityModifier, 4.0f);
        while (FirstCreatedPlayer) DeletePlayer(FirstCreatedPlayer, 1);
    }
}

// Every row with an animation plays inside its file, and nothing leads to an
// empty row.
TEST_F(People, EveryKindsTableFitsItsAnimations) {
    for (const PersonKindInfo& k : PersonKinds) {
        SCOPED_TRACE(k.name);
        // The list ends at an entry whose Start and End are both 0; nAnimations must agree with
        // the length found that way.
        int rows = 0;
        while (k.animations[rows].Start != 0 || k.animations[rows].End != 0) ++rows;
        EXPECT_EQ(rows, k.nAnimations);
        std::string path = DataFolder() + "/ANM/" + std::string(k.file + 4);
        std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), 4u);
        // The file opens with its frame count as a little-endian 32-bit number. End is a frame
        // index, so with 800 frames 799 passes and 800 fails.
        int frames = static_cast<int>(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data())));
        for (int r = 0; r < rows; ++r) EXPECT_LT(k.animations[r].End, frames) << r;
        for (int s = 0; s < NUMBER_OF_STATES; ++s) {
            const StateInfoStruct& row = k.states[s];
            if (row.AnmInx == -1) continue;
            EXPECT_LT(row.AnmInx, rows) << s;
            // A row has two ways out: StateWhenFinished, and RestoreState, which counts only when
            // RestoreTimeout isn't -1. Without a timeout STATE_STAY takes its place and is
            // skipped.
            for (int next : {row.StateWhenFinished, row.RestoreTimeout != -1 ? row.RestoreState : STATE_STAY}) {
                if (next == STATE_STAY) continue;
                EXPECT_NE(k.states[next].AnmInx, -1) << s << " -> " << next;
                EXPECT_NE(k.states[next].StartTime, k.states[next].EndTime) << s << " -> " << next;
            }
        }
    }
}

TEST_F(People, EveryKindIsBuiltAndStands) {
    const int types[] = {36, 10, 12, 33, 55, 56, 50, 16, 35, 38, 22, 34, 11, 42, 32};
    float z = 0;
    for (int type : types) {
        SCOPED_TRACE(type);
        OrgPlayerStruct* p = Actor(type, 300, -14, z += 20);
        EXPECT_EQ(Part(p, 0)->ExplodeFunction, CharacterHit);
        EXPECT_EQ(p->Hand, p->pProjects[1]);
        Run({p}, 5);
        EXPECT_EQ(p->Health > 0, true);
        EXPECT_EQ(Part(p, 0)->Player, p);
    }
}

// Soldiers and the kinds with footprints leave them where they walk; the others
// never do.
TEST_F(People, TheKindsWithFootprintsLeaveThemWhereTheyWalk) {
    struct Case {
        int type;
        bool prints;
    } cases[] = {{5, true}, {36, true}, {10, true}, {12, false}, {16, false}};
    uint8_t fx = OptionsMenu()->FXLevel;
    OptionsMenu()->FXLevel = 128;
    PlaceCamera(300, -100, -100);
    float z = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OrgPlayerStruct* p = Actor(c.type, 300, -14, z += 40);
        OrgProjectStruct* body = Part(p, 0);
        EXPECT_EQ(body->UpdateFunction == ManTrackUpdateFunction, c.prints);
        int before = Count("ManTrack");
        // UpdateFunction is called by hand instead of Run, with 2 units of travel and a contact
        // written in each time: 60 units in 30 ticks, without the control code taking part.
        for (int t = 0; t < 30; ++t) {
            body->Position.RX += 2.0f;
            body->Speed.RX = 2.0f;
            body->nCollisions = 1;
            if (body->UpdateFunction) body->UpdateFunction(body);
            ++gPacketCounter;
        }
        EXPECT_EQ(Count("ManTrack") > before, c.prints);
    }
    // The options outlive the test, so the old level goes back; the checks above are EXPECTs,
    // which don't leave early.
    OptionsMenu()->FXLevel = fx;
}

}  // namespace
