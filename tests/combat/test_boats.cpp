/*
 * Checks the rules for a vessel's power and turning, first as plain calls with numbers in and out,
 * then through the control functions on a one-bodied test boat. Those functions read the actor's
 * input, fuel, engine and parked flags and leave their result in the hull's PartOfPower and
 * PartOfTurning. The tests read both straight after the call, with no tick run in between, so
 * physics has no part in the outcome.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/Tessary/actors/Boats.h"
#include "combat/combat_fixture.h"

namespace combattest {
namespace {

TEST(VesselThrottle, FollowsTheInputAndTheMotion) {
    const float r = 1.5f / 36.4f;
    struct Case {
        float P, s, vf, rate, limit, want;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 2.0f, r, 0.25f, 0.5f + r},         // with the motion
        {0.0f, 1.0f, 0.0f, r, 0.25f, r},                // starting it
        {0.5f, 1.0f, -0.5f, r, 0.25f, 0.0f},            // against the motion
        {-0.2f, -1.0f, 0.5f, r, 0.25f, 0.0f},
        {0.001f, 0.0f, 1.0f, r, 0.25f, 0.0f},           // idle decay stops at 0
        {0.5f, 0.0f, 1.0f, r, 0.25f, 0.5f - 0.1f / 36.4f},
        {-0.2f, 0.0f, -1.0f, r, 0.25f, -0.2f + r},      // backward returns at r
        {-0.01f, 0.0f, -1.0f, r, 0.25f, 0.0f},          // and never passes 0
        {-0.24f, -1.0f, -1.0f, r, 0.25f, -0.25f},       // reverse limits
        {-0.49f, -1.0f, -1.0f, 1.0f / 36.4f, 0.5f, -0.5f},
        {0.99f, 1.0f, 1.0f, r, 0.25f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VesselThrottle(c.P, c.s, c.vf, c.rate, c.limit), c.want, 1e-6f)
            << c.P << " " << c.s << " " << c.vf;
    float P = 1.0f;
    // An idle call takes 0.1 / 36.4, about 0.00275, off forward power, so 1.0 needs 364 calls. The
    // cap of 1000 ends the loop if the power never reaches 0, and the tolerance of one call allows
    // for float rounding.
    int ticks = 0;
    while (P > 0.0f && ticks < 1000) P = VesselThrottle(P, 0.0f, 1.0f, r, 0.25f), ++ticks;
    EXPECT_NEAR(ticks, 364, 1) << "full power idles down in 364 ticks";
}

// 2.9 and 2.95 sit on either side of the bend: the value is flat at 0.01 up to there and falls
// beyond it, to less than half at 5.0.
TEST(VesselThrottle, TheWoodenBoatTurnsLessAtSpeed) {
    EXPECT_FLOAT_EQ(WoodBoatTurning(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(WoodBoatTurning(1.0f), 0.01f);
    EXPECT_FLOAT_EQ(WoodBoatTurning(2.9f), 0.01f);
    EXPECT_LT(WoodBoatTurning(2.95f), 0.01f);
    EXPECT_NEAR(WoodBoatTurning(5.0f), 0.00447f, 1e-5f);
}

class Vessels : public CombatTest {};

TEST_F(Vessels, GatedVesselsNeedFuelAndARunningEngine) {
    struct Case {
        PlayerFunctionType control;
        bool gated;
        bool usesFuel;
    };
    const Case cases[] = {
        {ControlBattleship, true, false},  {ControlTorpedoBoat, true, true}, {ControlWoodBoat, true, true},
        {ControlAircraftCarrier, false, true}, {ControlSubmarine, false, false},
    };
    for (const Case& c : cases) {
        for (bool engine : {false, true}) {
            OrgPlayerStruct* v = Vehicle(21, 0, 0, 0);
            v->Flags &= ~PLAYER_PARKED;
            OrgProjectStruct* hull = Pro[v->pProjects[0]];
            v->Fuel = 1.0f, v->FuelConsumption = 0.01f;
            v->SndDmyFlag = engine ? 8 : 0;
            v->Speed = 1.0f, v->Yaw = 0.5f;
            // Starting at 0.5 with full input, power has to rise in a single call if the vessel
            // drives; a gated vessel without its engine must not exceed 0.5.
            hull->PartOfPower = 0.5f;
            c.control(v);
            bool drives = engine || !c.gated;
            EXPECT_EQ(hull->PartOfPower > 0.5f, drives) << "gated " << c.gated << " engine " << engine;
            EXPECT_EQ(hull->PartOfTurning, drives ? 0.5f : 0.0f);
            if (engine) {
                EXPECT_EQ(v->Fuel < 1.0f, c.usesFuel) << "gated " << c.gated;
            }
            DeletePlayer(v, 1);
        }
    }
    // The carrier's AdjustFuel still takes its power away without fuel.
    OrgPlayerStruct* carrier = Vehicle(21, 0, 0, 0);
    // The carrier drove without a running engine above, so here the empty tank alone has to hold
    // its power at 0.
    carrier->Fuel = 0.0f;
    carrier->Speed = 1.0f;
    ControlAircraftCarrier(carrier);
    EXPECT_EQ(Pro[carrier->pProjects[0]]->PartOfPower, 0.0f);
}

TEST_F(Vessels, AParkedTorpedoBoatStaysStill) {
    OrgPlayerStruct* v = Vehicle(21, 0, 0, 0);
    v->Flags |= PLAYER_PARKED;
    v->SndDmyFlag = 8, v->Fuel = 1.0f, v->Speed = 1.0f;
    OrgProjectStruct* hull = Pro[v->pProjects[0]];
    ControlTorpedoBoat(v);
    EXPECT_EQ(hull->PartOfPower, 0.0f);
    // Same boat, still parked and with power at 0, so any power now comes from this call.
    ControlBattleship(v);
    EXPECT_GT(hull->PartOfPower, 0.0f) << "the battleship drives parked all the same";
}

}  // namespace
}  // namespace combattest
