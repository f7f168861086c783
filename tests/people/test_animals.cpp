// The animals: damage and death, the idle sway, the death pose, the wolves'
// shared howl timer, the bird's climb and glide, and a burst dog's freed parts.
#include "people_fixture.h"

using namespace peopletest;

namespace {

// Adds nothing to the shared fixture but a suite name. Its set-up resets the animals' state and
// moves the camera far off, so a test that needs effects near an animal must place the camera
// itself.
class Animals : public PeopleTest {};

// Runs a fresh animal through one hit per case. The limits sit in pairs: 89 and 90 for bursting by
// damage, 60 and 61 for bursting by a car.
TEST_F(Animals, AnimalHitOutcomes) {
    enum OtherKind { NOTHING, SHOT, CRATE, CAR };
    struct Case {
        const char* name;
        int type;
        OtherKind other;
        float value;       // the part's hit damage, a squared speed or a damage call's value
        int result, health;
        bool gibbed;
    } cases[] = {
        {"harmless part", 9, CRATE, 0, 1, 100, false},
        {"blast of 0.9", 9, NOTHING, 0.9f, 1, 100, false},
        {"hyena dies of anything", 46, NOTHING, 1, 1, 0, false},
        {"dog keeps 11 after 89", 9, NOTHING, 89, 1, 11, false},
        {"gib at 90", 46, NOTHING, 90, 1, -89, true},
        {"no gib at 89", 46, NOTHING, 89, 1, -88, false},
        {"car part at 61", 9, CAR, 61, 1, -900, true},
        {"car part at 60", 9, CAR, 60, 1, 95, false},
        {"shot answers 0", 9, SHOT, 10, 0, 90, false},
        {"an amount past the int range gibs", 9, NOTHING, 3e9f, 1, -32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index gives each animal its own place, 30 units from the last, so bodies left
        // by earlier cases stay clear of the next.
        float z = 30.0f * static_cast<float>(&c - cases);
        OrgPlayerStruct* a = Actor(c.type, 300, -14, z);
        OrgProjectStruct* other = nullptr;
        if (c.other == SHOT) other = Shot(static_cast<int>(c.value), 300, z - 10);
        if (c.other == CRATE) other = Loose("crate", 300, -14, z - 10);
        if (c.other == CAR) {
            other = Part(Vehicle(1, 300, -14, z - 15), 0);
            // For a car the value passed to the hit is a squared speed, while the loss comes from
            // this field: at 60 the dog goes from 100 to 95, and at 61 it bursts whatever the
            // damage.
            other->HitDamage = 5;
        }
        EXPECT_EQ(Bite(a, other, c.value), c.result);
        EXPECT_EQ(a->Health, c.health);
        // A burst animal has given up its parts, so an empty part list is the sign of it.
        EXPECT_EQ(a->nProjects == 0, c.gibbed);
    }
    // A shot at a dead animal still answers 0; a dead one takes nothing more.
    OrgPlayerStruct* d = Actor(9, 300, -14, 300);
    // Takes the dog from 100 to -50. If the shot that follows still counted, health would read
    // -60.
    Bite(d, nullptr, 150);
    EXPECT_EQ(Bite(d, Shot(10, 300, 290), 10), 0);
    EXPECT_EQ(d->Health, -50);
}

TEST_F(Animals, StandingAnimalsSwayWithAPeriodOf69Ticks) {
    OrgPlayerStruct* d = Actor(9);
    std::vector<float> frames;
    // 140 ticks cover two full periods of 69, which the last loop compares with each other. Entry
    // t is the frame after t + 1 ticks, so entry 33 shows 34 steps.
    for (int t = 0; t < 140; ++t) {
        Run({d});
        frames.push_back(d->CurAnimFrame);
    }
    const float step = 1.0f / 860.0f;
    EXPECT_NEAR(frames[33], 34 * step, 1e-6f);  // 34 ticks forward
    EXPECT_NEAR(frames[34], frames[33], 1e-7f);  // one tick still
    EXPECT_NEAR(frames[68], 0.0f, 1e-6f);       // 34 back
    for (int t = 69; t < 140; ++t) EXPECT_NEAR(frames[t], frames[t - 69], 1e-6f) << t;
}

TEST_F(Animals, DeadAnimalsHoldTheirDeathPose) {
    struct Case {
        int type;
        float held;
    } cases[] = {{9, 0.5f}, {14, 1.0f}, {46, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OrgPlayerStruct* a = Actor(c.type, 300, -14, 40.0f * c.type);
        // 80 kills without reaching the 90 that bursts a body, so the parts remain to be posed. A
        // dog drops from 100 to 20 and needs the second bite; a hyena, starting at 1, dies of the
        // first.
        Bite(a, nullptr, 80);
        if (a->Health > 0) Bite(a, nullptr, 80);
        ASSERT_LT(a->Health, 1);
        Run({a}, 80);
        EXPECT_EQ(a->CurAnimType, ANIMAL_DIE);
        EXPECT_FLOAT_EQ(a->CurAnimFrame, c.held);
    }
}

TEST_F(Animals, WolvesShareOneHowlTimer) {
    OrgPlayerStruct* a = Actor(14, 300, -14, 0);
    OrgPlayerStruct* b = Actor(14, 300, -14, 30);
    // Midway between the two wolves and close by, because the fixture's far camera would keep
    // their effects away.
    PlaceCamera(300, -20, 15);
    int howls = 0;
    std::vector<int> at;
    auto count = [&] {
        return Playing("SOUNDS\\FX\\CWOHow1.wav", Part(a, 0)) + Playing("SOUNDS\\FX\\CWOHow2.wav", Part(a, 0)) +
               Playing("SOUNDS\\FX\\CWOHow1.wav", Part(b, 0)) + Playing("SOUNDS\\FX\\CWOHow2.wav", Part(b, 0));
    };
    // 20 seconds on the test clock, a tick every 1/36 s.
    for (int t = 0; t < 720; ++t) {
        Run({a, b});
        int now = count();
        if (now > howls) at.push_back(t);
        // Holds the highest count seen so far, so a sound that stops does not make a later one
        // look new at the same total.
        howls = now > howls ? now : howls;
        // Run moves the tick counter but not the clock, so the clock is moved by hand, in
        // nanoseconds.
        AdvanceTestClock(1'000'000'000 / 36);
    }
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) {
        // Howls of both wolves together must lie 5 to 8 seconds apart, 179 to 289 ticks with one
        // tick of slack each way. Separate timers would let one wolf howl soon after the other.
        EXPECT_GE(at[i] - at[i - 1], 5 * 36 - 1);
        EXPECT_LE(at[i] - at[i - 1], 8 * 36 + 1);
    }
}

TEST_F(Animals, TheBirdClimbsBelowItsStartAndGlidesAbove) {
    OrgPlayerStruct* bird = Actor(17, 300, -200, 0);
    EXPECT_EQ(bird->Flags, PLAYER_VEHICLE | PLAYER_NEVERPARKED);
    OrgProjectStruct* p = Part(bird, 0);
    EXPECT_EQ(bird->State, 0);  // at its start
    p->Position.RY = -260;      // higher up
    Run({bird}, 4 * 37);
    EXPECT_EQ(bird->State, 1);
    // Height is negative upwards, so -150 is 50 below the start at -200 and the bird must go back
    // to climbing.
    p->Position.RY = -150;
    Run({bird}, 4 * 37);
    EXPECT_EQ(bird->State, 0);
    EXPECT_EQ(p->ExplodeFunction, nullptr);
}

TEST_F(Animals, ABurstDogsFreedPartsServeAnotherDog) {
    OrgPlayerStruct* a = AIActor("dog1", 300, 0);
    ASSERT_NE(a, nullptr);
    // Copied before the bite, since bursting empties the dog's own list.
    std::vector<int> parts(a->pProjects, a->pProjects + a->nProjects);
    Bite(a, nullptr, 200);
    ASSERT_EQ(a->nProjects, 0);
    Run({a});
    std::vector<int> held;
    // Marks as taken the free entries that share a data index with the dog's parts but are not its
    // own. The next dog then has to be built from the freed parts, which is the case under test.
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (p->Flag & PRO_INUSE) continue;
        bool theirs = false, entry = false;
        for (int k : parts) theirs |= k == i, entry |= Pro[k]->DataIndex == p->DataIndex;
        if (entry && !theirs) {
            p->Flag |= PRO_INUSE;
            held.push_back(i);
        }
    }
    OrgPlayerStruct* b = AIActor("dog1", 300, 40);
    // Clears just the flags set above, once the second dog has its parts.
    for (int i : held) Pro[i]->Flag &= ~static_cast<uint32_t>(PRO_INUSE);
    EXPECT_EQ(b->pProjects[0], parts[0]);
    // Runs past the removal of the first dog's AI, so both its controller and its clean-up get the
    // chance to disturb parts that now belong to the second.
    for (int t = 0; t < 120; ++t) {
        // a's AI takes it away at +109.
        if (t < 100)
            Run({a, b});
        else
            Run({b});
        // Still alive and standing: a's controller leaves b's parts alone.
        EXPECT_NE(b->CurAnimType, ANIMAL_DIE);
        EXPECT_EQ(Part(b, 0)->ExplodeFunction, AnimalHit);
    }
    ASSERT_NE(AIList, nullptr);
    EXPECT_EQ(AIList->pPlayer, b);
    EXPECT_EQ(AIList->Next, nullptr);
}

}  // namespace
