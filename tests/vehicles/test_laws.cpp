// The drive, gear, steering, aiming and recoil laws shared by the vehicles.
#include <gtest/gtest.h>

#include "engine/3dcode/3Dext.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Guns.h"

namespace {

struct ThrottleCase {
    float s, f, P, min, expected;
};

TEST(VehicleLaws, ThrottleFollowsInputAndMotion) {
    const float step = 2.5f / 36.4f, idle = 0.1f / 36.4f;
    const ThrottleCase cases[] = {
        {1, 0, 0, -1, step},            // forward from rest
        {-1, 0, 0, -1, -step},          // reverse from rest
        {1, 3, 0.99f, -1, 1},           // clamped at full
        {1, -2, -0.5f, -1, 0},          // forward while rolling back: coast
        {1, -0.004f, 0, -1, step},      // at rest facing up a slope, the settle's creep is no roll
        {-1, 0.004f, 0, -1, -step},     // and facing down it
        {-1, 2, 0.5f, -1, 0},           // reverse while rolling forward
        {0, 2, 0.5f, -1, 0.5f - idle},  // released: idle decay
        {0, 2, 0.001f, -1, 0},          // never below 0
        {0, -2, -0.5f, -1, -0.5f + step},
        {0, -2, -0.01f, -1, 0},         // never above 0 from reverse
        {-1, -1, -0.39f, -0.4f, -0.4f}, // the motorcycle's reverse limit
        {-1, -1, -0.9f, -1, -0.9f - step},
    };
    for (const ThrottleCase& c : cases)
        EXPECT_FLOAT_EQ(ThrottleLaw(c.s, c.f, c.P, c.min), c.expected) << c.s << " " << c.f << " " << c.P;
}

TEST(VehicleLaws, TankThrottleRisesIn37TicksAndDecaysToZero) {
    float P = 0;
    int ticks = 0;
    while (P < 1.0f && ticks < 100) P = TankThrottleLaw(1, 0, P), ++ticks;
    EXPECT_EQ(ticks, 37);
    P = 0;
    for (int i = 0; i < 40; ++i) P = TankThrottleLaw(-1, 0, P);
    EXPECT_FLOAT_EQ(P, -0.5f);
    // Released, from either side: towards 0 by 0.25 / 36.4, never past it.
    for (float start : {0.3f, -0.3f}) {
        float f = start > 0 ? 1.0f : -1.0f;
        P = TankThrottleLaw(0, f, start);
        EXPECT_FLOAT_EQ(std::abs(P), 0.3f - 0.25f / 36.4f);
        for (int i = 0; i < 100; ++i) P = TankThrottleLaw(0, f, P);
        EXPECT_EQ(P, 0.0f);
    }
}

TEST(VehicleLaws, GearBoxShiftsUpWithoutShiftingBack) {
    OrgProjectStruct b{};
    const float ratios[4] = {1.0f, 1.7f, 2.55f, 3.57f};
    for (int i = 0; i < 4; ++i) b.GearRatio[i] = ratios[i];
    b.PartOfPower = 0.96f;
    GearBox(&b);
    EXPECT_EQ(b.ActiveGear, 1);
    EXPECT_NEAR(b.PartOfPower, 0.5647f, 1e-4f);
    GearBox(&b);
    EXPECT_EQ(b.ActiveGear, 1);
    // Reversing drops to the first gear.
    b.PartOfPower = -0.1f;
    GearBox(&b);
    EXPECT_EQ(b.ActiveGear, 0);
    b.ActiveGear = 3;
    b.PartOfPower = 1.0f;
    GearBox(&b);
    EXPECT_EQ(b.ActiveGear, 3);
}

TEST(VehicleLaws, SteeringCapAtRestAndFallsWithSpeed) {
    OrgProjectStruct b{};
    SteerBody(&b, 0.5f, 0.1f, 0.02f);
    EXPECT_FLOAT_EQ(b.MaximumTurning, 0.02f);
    EXPECT_FLOAT_EQ(b.PartOfTurning, 0.5f);
    SteerBody(&b, 1, 0.15f, 0.03f);
    EXPECT_FLOAT_EQ(b.MaximumTurning, 0.03f);
    b.Speed.RZ = 10.0f;
    SteerBody(&b, 1, 0.1f, 0.02f);
    EXPECT_NEAR(b.MaximumTurning, 0.00316f, 1e-5f);
}

TEST(VehicleLaws, MaxMinCtrlAngleKeepsTheAngleInRange) {
    struct Case {
        float delta, current, expected;
    } cases[] = {
        {0.6f, 0.0f, 0.6f}, {0.6f, 2.4f, 0.2f}, {0.6f, 2.6f, 0.0f}, {-0.6f, -2.3f, -0.3f}, {-0.6f, -2.6f, 0.0f},
        {-0.6f, 1.0f, -0.6f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MaxMinCtrlAngle(c.delta, c.current, 2.6f, -2.6f), c.expected, 1e-6f) << c.delta << " " << c.current;
    // Held at 1 from 0: 0.6 per tick until exactly 2.6.
    float yaw = 0;
    for (int i = 0; i < 6; ++i) yaw += MaxMinCtrlAngle(0.6f, yaw, 2.6f, -2.6f);
    EXPECT_FLOAT_EQ(yaw, 2.6f);
}

TEST(VehicleLaws, RecoilCounterEndsAtOrPastANewShorterLimit) {
    uint16_t c = 1;
    for (int i = 0; i < 5; ++i) RunRecoil(&c, 10);
    EXPECT_EQ(c, 6);
    // A shot set a shorter delay meanwhile: the counter ends at once.
    RunRecoil(&c, 4);
    EXPECT_EQ(c, 0);
    RunRecoil(&c, 4);
    EXPECT_EQ(c, 0);  // a resting counter stays
    c = 1;
    RunRecoil(&c, 0);  // no delay yet
    EXPECT_EQ(c, 0);
    EXPECT_EQ(RecoilPhase(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(RecoilPhase(3, 12), 0.25f);
}

}  // namespace
