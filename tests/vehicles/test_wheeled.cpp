// The wheeled vehicles: the jeep's parts, turret, gun and lamps, the motorcycle's
// rider, and the whole engine driving a jeep on the fixture's land.
#include "vehicle_fixture.h"

namespace vehicletest {
namespace {

using WheeledTest = VehicleTest;

constexpr float kX = 280.0f;  // east of the lake, on flat land

TEST_F(WheeledTest, TheJeepIsBuiltInItsBindingOrder) {
    // Heights grow downwards, so kGround - 10 places the jeep ten units above the land.
    OrgPlayerStruct* v = Vehicle(1, kX, kGround - 10, 0);
    const char* names[] = {"rcbody", "RCBodSH", "Car2Whe", "Car2Whe", "Car2Whe", "Car2Whe",
                           "Car2Tur", "Car2Hol", "Car2Can", "Car2Can", "VLight",  "VLight"};
    // An assertion, because the loop below indexes pProjects up to 11 and must not run on with
    // fewer parts.
    ASSERT_EQ(v->nProjects, 12);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(NameEquals(NameOf(Part(v, i)), names[i], 16)) << i;
    EXPECT_EQ(Part(v, 0)->ExplodeFunction, DamageVehicle);
    // The barrels hang from the holder and the holder from the turret, so a turn of the turret
    // carries the whole gun with it.
    EXPECT_EQ(Part(v, CAR_BARREL1)->Mother, Part(v, CAR_HOLDER));
    EXPECT_EQ(Part(v, CAR_HOLDER)->Mother, Part(v, CAR_TURRET));
    EXPECT_FALSE(Part(v, 10)->Flag & PRO_VISIBLE);
    EXPECT_EQ(v->ControlFunction, ControlCar);
    EXPECT_EQ(v->OrgArmor, 200);
}

TEST_F(WheeledTest, JeepElevationStaysInRangeAndTheTurretTurnsFreely) {
    OrgPlayerStruct* v = Running(1, kX, kGround - 10, 0);
    v->Flags &= ~PLAYER_PARKED;
    v->Pitch = 1;
    v->Roll = 1;
    Control(v, 20);
    // Full pitch held for 20 ticks must end exactly on the upper stop, not past it.
    EXPECT_FLOAT_EQ(Part(v, CAR_HOLDER)->PartOfTurning, 0.2f);
    v->Pitch = -1;
    // The way from 0.2 down to -0.8 is 1.0, so the holder must move at least 0.05 a tick to
    // arrive. Roll is still 1, which gives the turret 40 ticks of turning in all.
    Control(v, 20);
    EXPECT_FLOAT_EQ(Part(v, CAR_HOLDER)->PartOfTurning, -0.8f);
    // The turret went round more than once: it has no stop.
    EXPECT_GT(std::abs(Part(v, CAR_TURRET)->Dof.RX) + std::abs(Part(v, CAR_TURRET)->Dof.RZ), 0.5f);
}

TEST_F(WheeledTest, JeepBarrelsAlternateAndStopWithoutBullets) {
    OrgPlayerStruct* v = Running(1, kX, kGround - 10, 0);
    v->Flags &= ~PLAYER_PARKED;
    v->Bullets = 3;
    v->ShipStatus = 1;
    std::vector<int> fired;
    for (int i = 0; i < 5; ++i) {
        int before1 = v->State, before2 = v->State2;
        Control(v);
        // A rise of State marks a shot from part 8, a rise of State2 one from part 9, and 0 a tick
        // without a shot.
        fired.push_back(v->State > before1 ? 8 : v->State2 > before2 ? 9 : 0);
        // Back to zero, so that the next shot shows as a rise whatever this one left behind.
        v->State = v->State2 = 0;
    }
    // Three bullets over five ticks: left, right, left by part number, then two ticks with nothing
    // to fire.
    EXPECT_EQ(fired, (std::vector<int>{8, 9, 8, 0, 0}));
    EXPECT_EQ(v->Bullets, 0);
    EXPECT_EQ(Count("GunShot"), 3);
}

TEST_F(WheeledTest, ParkedJeepsFireOnlyWhenTheAIDrives) {
    OrgPlayerStruct* v = Vehicle(1, kX, kGround - 10, 0);
    v->Flags |= PLAYER_PARKED;
    v->Bullets = 10;
    v->ShipStatus = 1;
    Control(v);
    EXPECT_EQ(v->Bullets, 10);
    v->Flags |= PLAYER_AI;
    Control(v);
    EXPECT_EQ(v->Bullets, 9);
    // A parked truck does nothing but burn: its throttle stays.
    OrgPlayerStruct* t = Running(8, kX, kGround - 10, -250);
    t->Flags |= PLAYER_PARKED | PLAYER_AI;
    t->Speed = 1;
    Control(t, 3);
    EXPECT_EQ(Part(t, 0)->PartOfPower, 0.0f);
}

TEST_F(WheeledTest, LampsFollowNightAndOccupation) {
    OrgPlayerStruct* v = Vehicle(1, kX, kGround - 10, 0);
    v->Flags &= ~PLAYER_PARKED;
    v->Flags |= PLAYER_OCCUPIED;
    OrgProjectStruct* lamp = Part(v, 10);
    LightColor = {1, 1, 1};  // day: untouched
    // Set by hand, so that a controller which switched the lamps off by day would be noticed.
    lamp->Flag |= PRO_VISIBLE;
    Control(v);
    EXPECT_TRUE(lamp->Flag & PRO_VISIBLE);
    EXPECT_FALSE(lamp->Flag & PRO_LENSFLARE);
    LightColor = {0.8f, 0.8f, 0.79f};
    Control(v);
    for (int i : {10, 11}) {
        EXPECT_TRUE(Part(v, i)->Flag & PRO_VISIBLE);
        // Comparing the masked value with both bits demands both flags; a plain truth test would
        // pass with one.
        EXPECT_EQ(Part(v, i)->Flag & (PRO_LENSFLARE | PRO_FLAREANGLE), PRO_LENSFLARE | PRO_FLAREANGLE);
        EXPECT_EQ(Part(v, i)->LightColor.B, 193);
    }
    // The light stays at its night value, so the missing occupant alone must put the lamps out.
    v->Flags &= ~PLAYER_OCCUPIED;
    Control(v);
    EXPECT_FALSE(lamp->Flag & (PRO_VISIBLE | PRO_LENSFLARE));
}

TEST_F(WheeledTest, TheLocalRiderIsHiddenInFirstPerson) {
    OrgPlayerStruct* bike = Running(45, kX, kGround - 10, 0);
    ASSERT_EQ(bike->nProjects, 10);
    OrgPlayerStruct* me = Red(kX, kGround - 40, 0);
    bike->Flags &= ~PLAYER_PARKED;
    bike->Flags |= PLAYER_OCCUPIED;
    AttachPlayers(bike, me);
    OrgProjectStruct* rider = Part(bike, MC_RIDER);
    hasBecomeInside = 0;
    hasBecomeInside = 0;
    Control(bike);
    EXPECT_TRUE(rider->Flag & PRO_VISIBLE);
    hasBecomeInside = 1;
    Control(bike);
    EXPECT_FALSE(rider->Flag & PRO_VISIBLE);
    // Another player's rider stays in view.
    DettachPlayers(bike, me);
    // hasBecomeInside is still 1 here, so the rider comes back only because the local player is no
    // longer attached.
    Control(bike);
    EXPECT_TRUE(rider->Flag & PRO_VISIBLE);
    hasBecomeInside = 0;
    // Reverse stops at -0.4.
    bike->Speed = -1;
    Control(bike, 20);
    EXPECT_GE(Part(bike, 0)->PartOfPower, -0.4f);
}

TEST_F(WheeledTest, AJeepDrivesShiftsAndTurnsOnItsSprings) {
    OrgPlayerStruct* v = Running(1, kX, kGround - 10, -200);
    v->Flags &= ~PLAYER_PARKED;
    v->Flags |= PLAYER_OCCUPIED;
    OrgProjectStruct* b = Part(v, 0);
    // Drops any fault left by earlier work, so that the check at the end speaks for this drive
    // alone.
    crt_ClearMathErrors();
    Ticks(40);  // settle on the wheels
    // Taken after settling, so that movement during the drop does not count as driving.
    float startZ = b->Position.RZ;
    v->Speed = 1;
    Ticks(120);
    EXPECT_GT(b->Position.RZ - startZ, 20.0f);
    EXPECT_GE(b->ActiveGear, 1);
    v->Yaw = 1;
    Ticks(80);
    // The jeep set off along Z, so a sideways part of its direction, to either side, shows the
    // turn.
    EXPECT_GT(std::abs(b->Dof.RX), 0.05f);
    // Still upright on its springs, above the land.
    EXPECT_GT(b->Up.RY, 0.9f);
    EXPECT_LT(b->Position.RY, kGround);
    // The lower bound on the height catches a jeep flung into the air by its springs.
    EXPECT_GT(b->Position.RY, kGround - 30.0f);
    // No floating-point fault on the way: the game's frame check stops on one.
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);
}

TEST_F(WheeledTest, ADamagedJeepNoLongerDrives) {
    OrgPlayerStruct* v = Running(1, kX, kGround - 10, 0);
    v->Flags &= ~PLAYER_PARKED;
    // Of 200 armor 40 is left: (200 - 40) / 200 = 0.8.
    v->Armor = 40;  // damage 0.8
    v->Speed = 1;
    Control(v, 5);
    EXPECT_EQ(Part(v, 0)->PartOfPower, 0.0f);
    // Full armor again rules out damage, which leaves the engine flag as the only reason for zero
    // power; Speed is still 1.
    v->Armor = 200;
    v->SndDmyFlag &= ~SNDF_ENGINE;  // the engine is not running yet
    Control(v, 5);
    EXPECT_EQ(Part(v, 0)->PartOfPower, 0.0f);
}

}  // namespace
}  // namespace vehicletest
