/*
 * Checks flight in two layers: first the plain functions for lift, turning, throttle and hatch
 * against worked values, then whole aircraft built in the combat world and stepped through their
 * control function or full world ticks. The aircraft tests set the pilot's inputs directly on the
 * player structure and read back parts, ammunition and motion. Projects, players and the packet
 * counter are global, so a loop over several aircraft deletes each one before building the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/3dcode/Vec3.h"
#include "game/Tessary/actors/Planes.h"
#include "combat/combat_fixture.h"

namespace combattest {
namespace {

TEST(PlaneFlight, LiftStallsAndTurningFallsWithSpeed) {
    // Lift equals the angle at 0.2, has dropped to 0.15 by 0.35 and is gone at 0.4. Negative
    // angles mirror this.
    const float lift[][2] = {{0.2f, 0.2f},   {0.35f, 0.15f},   {0.4f, 0.0f}, {0.7f, 0.0f},
                             {-0.2f, -0.2f}, {-0.35f, -0.15f}, {-0.4f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : lift) EXPECT_NEAR(PlaneLiftCoefficient(c[0]), c[1], 1e-6f) << c[0];
    // Turning holds 0.01 up to speed 1. The faster points fit 0.02 over the speed squared: 0.02 /
    // 4 = 0.005 and 0.02 / 16 = 0.00125.
    const float turning[][2] = {{0.0f, 0.01f}, {1.0f, 0.01f}, {2.0f, 0.005f}, {4.0f, 0.00125f}};
    for (const auto& c : turning) EXPECT_FLOAT_EQ(PlaneTurning(c[0]), c[1]) << c[0];
}

TEST(PlaneFlight, ThrottleRunsStartsAndDecays) {
    // Change per tick: rate with the engine on and the stick full, slow for the decay with it off.
    const float rate = 0.25f / 36.4f, slow = 0.1f / 36.4f;
    struct Case {
        float W, s;
        bool on, starting;
        float want;
    };
    // Half stick gives half the rate, and the throttle stays within -0.5 and 1. Starting sets 0.25
    // at once. With the engine off it decays towards zero from either side and snaps there when
    // close: 0.006 less one step leaves about 0.0033, which becomes 0.
    const Case cases[] = {
        {0.5f, 1.0f, true, false, 0.5f + rate},     {0.5f, 0.5f, true, false, 0.5f + 0.5f * rate},
        {1.0f, 1.0f, true, false, 1.0f},            {-0.5f, -1.0f, true, false, -0.5f},
        {0.0f, -1.0f, true, false, -rate},          {0.0f, 1.0f, false, true, 0.25f},
        {0.5f, 1.0f, false, false, 0.5f - slow},    {-0.5f, 0.0f, false, false, -0.5f + slow},
        {0.006f, 0.0f, false, false, 0.0f},         {-0.0049f, 1.0f, false, false, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PlaneThrottle(c.W, c.s, c.on, c.starting, slow), c.want, 1e-6f) << c.W << " " << c.s;
}

TEST(PlaneFlight, TheHatchOpensClosesAndNeverRunsAway) {
    // One counter holds the whole cycle: 0 is closed, 1 to 119 opening, 120 open, 121 to 239
    // closing, then back to 0. It rests at 0 and 120 until a press moves it on.
    uint16_t c = ZeppelinHatchStep(0, true);
    // The press itself is the first tick. The limit of 500 in the loops ends the test if the
    // counter misses its target.
    int ticks = 1;
    while (c != 120 && ticks < 500) c = ZeppelinHatchStep(c, false), ++ticks;
    EXPECT_EQ(ticks, 120) << "open in 120 ticks";
    for (int i = 0; i < 50; ++i) c = ZeppelinHatchStep(c, false);
    EXPECT_EQ(c, 120) << "and stays open";
    c = ZeppelinHatchStep(c, true);
    ticks = 1;
    while (c != 0 && ticks < 500) c = ZeppelinHatchStep(c, false), ++ticks;
    EXPECT_EQ(ticks, 120) << "closed 120 ticks after the next press";
    // A press at 238 lands on 240 after the check; the counter still closes.
    c = ZeppelinHatchStep(238, true);
    EXPECT_EQ(c, 240);
    EXPECT_EQ(ZeppelinHatchStep(c, false), 0);
}

class Aircraft : public CombatTest {
protected:
    // At the south end of the flat strip east of the lake, nose north.
    OrgPlayerStruct* Plane(int type, float y = kGround - 40) {
        OrgPlayerStruct* v = Vehicle(type, 300, y, -335);
        // A parked plane ignores its controls, so the flag is cleared for the tests that drive
        // one.
        v->Flags &= ~PLAYER_PARKED;
        return v;
    }
    static OrgProjectStruct* P(OrgPlayerStruct* v, int i) { return Pro[v->pProjects[i]]; }
};

TEST_F(Aircraft, BuiltWithTheirPartsInOrder) {
    struct Case {
        int type;
        int nProjects;
        int firstWheel;  // -1: none
        const char* body;
    };
    const Case cases[] = {{0, 10, 7, "kropp"}, {40, 11, 8, "AirPlan"}, {25, 3, -1, "zeppe"}, {53, 3, -1, "zeppov"}};
    for (const Case& c : cases) {
        OrgPlayerStruct* v = Plane(c.type);
        ASSERT_EQ(v->nProjects, c.nProjects) << c.type;
        EXPECT_EQ(v->Type, c.type);
        EXPECT_TRUE(v->Flags & PLAYER_VEHICLE);
        EXPECT_EQ(P(v, 0)->DataIndex, GetDataIndex(c.body));
        // Part 1 is left out. From part 2 on, parts hang from the body, except wheels, which have
        // no mother: for type 0, parts 2 to 6 hang and 7 to 9 are free.
        for (int i = 2; i < v->nProjects; ++i) {
            bool wheel = c.firstWheel >= 0 && i >= c.firstWheel;
            EXPECT_EQ(P(v, i)->Mother, wheel ? nullptr : P(v, 0)) << c.type << " part " << i;
        }
        if (c.firstWheel >= 0) {
            EXPECT_FALSE(P(v, c.firstWheel)->Flag & PRO_VISIBLE) << "the tail wheel is not drawn";
            EXPECT_TRUE(P(v, c.firstWheel + 1)->Flag & PRO_VISIBLE);
            EXPECT_EQ(P(v, c.firstWheel)->UpdateFunction, PlaneWheelUpdateFunction);
        } else {
            EXPECT_EQ(P(v, 0)->GravityModifier, 0.0f);
            EXPECT_EQ(v->Armor, 1000);
        }
        DeletePlayer(v, 1);
    }
}

// The gap must exceed 36 ticks: 36 drops nothing, 37 drops one bomb from type 0 and two from type
// 40. An AI plane drops none itself and calls UseActive on its body's script.
TEST_F(Aircraft, BombsWaitForTheGapAndAnAIPlaneUsesItsHook) {
    Script("kropp", R"(
var used
func UseActive
  ref used
  num 1
  store
  ret
)");
    struct Case {
        int type;
        bool ai;
        int since;  // ticks since FireStart
        int bombs;
    };
    const Case cases[] = {{0, false, 36, 0}, {0, false, 37, 1}, {40, false, 37, 2}, {0, true, 37, 0}, {40, true, 37, 0}};
    for (const Case& c : cases) {
        OrgPlayerStruct* v = Plane(c.type);
        if (c.ai) v->Flags |= PLAYER_AI;
        // Bombs of earlier cases may still exist, so only the difference counts.
        size_t before = All("Bomb").size();
        v->FireStart = gPacketCounter - c.since;
        v->ShipStatus = 4;
        v->ControlFunction(v);
        EXPECT_EQ(All("Bomb").size() - before, static_cast<size_t>(c.bombs)) << c.type << " ai " << c.ai;
        // The gap starts again after a drop or an AI call; a refused drop leaves the old start.
        EXPECT_EQ(v->FireStart, c.bombs || c.ai ? gPacketCounter : gPacketCounter - c.since);
        if (c.ai) {
            EXPECT_EQ(Var(P(v, 0), 0), c.type == 0 ? 1.0f : -1.0f) << "only the biplane has the hook";
        }
        DeletePlayer(v, 1);
    }
}

// The last case fires with an empty gun: the count must stay at 0 and not go negative.
TEST_F(Aircraft, TheGunTakesABulletPerShot) {
    struct Case {
        int type;
        int16_t bullets;
        int16_t left;
    };
    const Case cases[] = {{0, 3, 2}, {40, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        OrgPlayerStruct* v = Plane(c.type);
        v->Bullets = c.bullets;
        v->ShipStatus = 1;
        v->ControlFunction(v);
        EXPECT_EQ(v->Bullets, c.left) << c.type << " with " << c.bullets;
        DeletePlayer(v, 1);
    }
}

TEST_F(Aircraft, HeavyDamageTakesTheThrottleAndRollsThePlaneOver) {
    struct Case {
        int type;
        int16_t armor;
        float roll;
    };
    // The limit is a fifth of the original armour: 80 / 5 = 16 is wrecked, 17 still flies. Type 0
    // rolls to -1, type 40 to 1.
    const Case cases[] = {{0, 80, 0.3f}, {0, 16, -1.0f}, {40, 16, 1.0f}, {40, 17, 0.3f}};
    for (const Case& c : cases) {
        OrgPlayerStruct* v = Plane(c.type);
        v->OrgArmor = 80, v->Armor = c.armor;
        // Fuel, a running engine and full stick, so a sound plane's throttle must rise above 0.5
        // in this one step.
        v->Fuel = 1.0f, v->SndDmyFlag = 8;
        v->WantedPartOfPower = 0.5f, v->Speed = 1.0f, v->Roll = 0.3f;
        v->ControlFunction(v);
        // The exact comparison holds because both sides are the same literal.
        bool wrecked = c.roll != 0.3f;
        EXPECT_EQ(v->Roll, c.roll) << c.type << " armour " << c.armor;
        EXPECT_EQ(v->WantedPartOfPower > 0.5f, !wrecked);
        DeletePlayer(v, 1);
    }
}

TEST_F(Aircraft, AParkedPlaneIsNotDriven) {
    // Built with Vehicle directly, as Plane would clear the parked flag. Every other condition for
    // driving and bombing is then met, leaving the flag as the only thing that holds the plane
    // back.
    OrgPlayerStruct* v = Vehicle(0, 400, kGround - 40, 0);
    v->Flags |= PLAYER_PARKED;
    v->Fuel = 1.0f, v->SndDmyFlag = 8, v->Speed = 1.0f, v->ShipStatus = 4;
    v->FireStart = gPacketCounter - 100;
    ControlPlane(v);
    EXPECT_EQ(v->WantedPartOfPower, 0.0f);
    EXPECT_EQ(All("Bomb").size(), 0u);
}

TEST_F(Aircraft, AZeppelinHoldsItsHeightAndOpensItsHatch) {
    OrgPlayerStruct* z = Plane(25, kGround - 300);
    OrgProjectStruct* body = P(z, 0);
    float y = body->Position.RY;
    // Set once: the request is used up, as the status of 0 below shows, and 200 ticks leave ample
    // room for the 120 the hatch needs.
    z->ShipStatus = 1;
    for (int i = 0; i < 200; ++i) WorldTick();
    EXPECT_NEAR(body->Position.RY, y, 0.5f) << "no gravity and no throttle";
    EXPECT_EQ(z->State, 120);
    EXPECT_EQ(z->ShipStatus, 0);
    // Open, the hatch hangs 120 degrees about the body's right axis.
    EXPECT_NEAR(Dot(GetR(P(z, 2)->Dof), GetR(body->Dof)), std::cos(120.0f * 0.0174533f), 1e-3f);
    EXPECT_FALSE(P(z, 1)->Flag & PRO_VISIBLE);
    // Full throttle pushes it along its nose.
    float z0 = body->Position.RZ;
    for (int i = 0; i < 100; ++i) {
        z->Speed = 1.0f;
        WorldTick();
    }
    // At the full-stick rate from the throttle test, 100 ticks add up to about 0.69.
    EXPECT_GT(z->WantedPartOfPower, 0.5f);
    EXPECT_GT(std::fabs(body->Position.RZ - z0), 1.0f) << "it moves under power";
}

TEST_F(Aircraft, ABiplaneAtFullThrottleLiftsOffTheField) {
    // From a rolling start along the flat strip east of the lake; without the
    // engine the same roll stays on the ground.
    for (bool engine : {true, false}) {
        OrgPlayerStruct* v = Plane(0, kGround - 14);
        ASSERT_NE(v, nullptr);
        // Every part gets the speed, since the wheels have no mother and would otherwise be left
        // behind by the body.
        for (int i = 0; i < v->nProjects; ++i) P(v, i)->Speed.RZ = 5.0f;
        OrgProjectStruct* body = P(v, 0);
        v->WantedPartOfPower = engine ? 1.0f : 0.0f;
        WorldTick();
        // The height is taken after one tick, as the starting point for both runs.
        float y = body->Position.RY;
        bool touched = false;
        for (int i = 0; i < 100; ++i) {
            v->Fuel = 1.0f, v->SndDmyFlag = engine ? 8 : 0, v->Speed = engine ? 1.0f : 0.0f;
            WorldTick();
            // Parts 8 and 9 are the main wheels. Contact in the first 60 ticks is allowed, since
            // the plane is still rolling then.
            if (i >= 60) touched |= (P(v, 8)->PresentGrip | P(v, 9)->PresentGrip) != 0;
        }
        if (engine) {
            // RY grows downwards, so climbing makes it smaller.
            EXPECT_LT(body->Position.RY, y - 30.0f) << "climbing";
            EXPECT_FALSE(touched) << "the main wheels left the ground";
        } else {
            EXPECT_NEAR(body->Position.RY, y, 3.0f);
        }
        DeletePlayer(v, 1);
    }
}

}  // namespace
}  // namespace combattest
