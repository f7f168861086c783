// Burning people and objects, vehicles burning down, damage smoke and exhaust.
#include "vehicle_fixture.h"

namespace vehicletest {
namespace {

using BurningTest = VehicleTest;

// One count shared by CountHit and the tests. It is static, so it keeps its value from one test to
// the next and has to be set to 0 before each use.
int& Calls() {
    static int calls;
    return calls;
}
// Put in a project's ExplodeFunction to count hits instead of applying them. Only an amount of
// exactly 3 counts, so a burn of another strength would show up as a missing call.
int CountHit(OrgProjectStruct*, OrgProjectStruct*, float amount, VertexStruct*, VertexStruct*) {
    if (amount == 3.0f) ++Calls();
    return 1;
}

TEST_F(BurningTest, ArmourBurnsDownFromEightyPercent) {
    OrgPlayerStruct* v = Vehicle(8, 280, kGround - 10, 0);
    OrgProjectStruct* body = Part(v, 0);
    v->OrgArmor = 100;
    gPacketCounter = 2000;  // a multiple of 20
    v->Armor = 21;
    // 21 of 100 points left is a damage of 1 - 21/100 = 0.79, just short of the limit: the armour
    // stays, even though the tick is one that burns.
    EXPECT_NEAR(AdjustArmorOnFire(v, body, 1), 0.79f, 1e-5f);
    EXPECT_EQ(v->Armor, 21);
    v->Armor = 20;
    // The fraction returned is the one from before the burn: 1 - 20/100 = 0.8, while the armour
    // already drops to 19.
    EXPECT_NEAR(AdjustArmorOnFire(v, body, 1), 0.8f, 1e-5f);
    EXPECT_EQ(v->Armor, 19);
    // Not a multiple of 20, so the same damaged vehicle loses nothing on this tick.
    gPacketCounter = 2001;
    AdjustArmorOnFire(v, body, 1);
    EXPECT_EQ(v->Armor, 19);
    // At its last point: held at 1 without Explode, destroyed with it.
    gPacketCounter = 2020;
    v->Armor = 1;
    AdjustArmorOnFire(v, body, 0);
    EXPECT_EQ(v->Armor, 1);
    AdjustArmorOnFire(v, body, 1);
    EXPECT_LE(v->Armor, 0);
    EXPECT_EQ(v->nProjects, 0);
    // No original armour: no damage.
    OrgPlayerStruct none{};
    EXPECT_EQ(DamageFraction(&none), 0.0f);
}

// Walks the armour down through the limits between the kinds of smoke. In the dark range the
// expected density is the damage plus 0.1: armour 50 gives 0.6 and armour 21 gives 0.89. At 20
// flames take over and the density starts low again.
TEST_F(BurningTest, DamageSmokeDarkensWithDamage) {
    OrgPlayerStruct* v = Vehicle(8, 280, kGround - 10, 0);
    OrgProjectStruct* body = Part(v, 0);
    v->OrgArmor = 100;
    struct Case {
        int armor;
        int type;  // -1 none
        float density;
    } cases[] = {{80, -1, 0}, {70, SMOKE_CELL, 0.1333f}, {50, SMOKE_DARK, 0.6f}, {21, SMOKE_DARK, 0.89f},
                 {20, SMOKE_FLAME, 0.15f}, {0, SMOKE_FLAME, 0.3f}};
    gPacketCounter = 3002;
    for (const Case& c : cases) {
        v->Armor = static_cast<int16_t>(c.armor);
        // A tick of its own for each case: the puffs of earlier cases still exist, and their
        // AnimationStart tells them apart from the new one.
        ++gPacketCounter;
        SmokeFromDamage(body, 0, -7, 1);
        int made = 0;
        for (uint8_t t : {SMOKE_CELL, SMOKE_DARK, SMOKE_FLAME}) made += Puffs(t);
        // Leaves before -1 is cast to an unsigned type below.
        if (c.type < 0) {
            EXPECT_EQ(made, 0) << c.armor;
            continue;
        }
        ASSERT_EQ(Puffs(static_cast<uint8_t>(c.type)), 1) << c.armor;
        for (const char* name : {"smoke", "bsmoke"})
            for (OrgProjectStruct* p : All(name)) {
                auto* r = static_cast<SmokeEffect*>(p->pEffect);
                if (r && r->AnimationStart == gPacketCounter) {
                    EXPECT_NEAR(r->SmokeDensity, c.density, 1e-3f) << c.armor;
                }
            }
    }
}

TEST_F(BurningTest, LowDetailOnePlayerSmokesOnHalfTheTicks) {
    OrgPlayerStruct* v = Vehicle(2, 280, kGround - 10, 0);
    // Half the armour gives a damage of 0.5, which makes SMOKE_DARK, the one type counted here.
    v->Armor = static_cast<int16_t>(v->OrgArmor / 2);
    OrgProjectStruct* body = Part(v, 0);
    // Moves only the counter, not the game, through 16 ticks in a row. Smoke on every other tick
    // thus gives 8, whether the first tick is odd or even.
    auto count = [&](int fx, int players) {
        OptionsMenu()->FXLevel = static_cast<uint8_t>(fx);
        nPlayers = players;
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            ++gPacketCounter;
            SmokeFromDamage(body, 0, -16, -16);
            n += Puffs(SMOKE_DARK);
        }
        return n;
    };
    EXPECT_EQ(count(200, 1), 16);
    EXPECT_EQ(count(50, 1), 8);
    // The saving at low detail applies with one player only; with two, each tick smokes again.
    EXPECT_EQ(count(50, 2), 16);
    nPlayers = 0;
}

TEST_F(BurningTest, FlamesOnAJeepLightItsDriver) {
    OrgPlayerStruct* jeep = Vehicle(1, 280, kGround - 10, 0);
    OrgPlayerStruct* dog = Vehicle(9, 280, kGround - 40, 0);
    // The driver has to be attached before the hit, as the flames reach him through the jeep. The
    // turret is hit, yet the light goes to the driver's first project and not to the jeep's.
    AttachPlayers(jeep, dog);
    OrgProjectStruct* puff = Loose("firecoll", 280, kGround - 12, 0);
    EXPECT_EQ(FireHit(puff, Part(jeep, CAR_TURRET), 1, nullptr, nullptr), 0);
    EXPECT_TRUE(Part(dog, 0)->Flag & PRO_LIGHT);
    EXPECT_FALSE(Part(jeep, 0)->Flag & PRO_LIGHT);
    EXPECT_FALSE(Part(jeep, CAR_TURRET)->Flag & PRO_LIGHT);
    // Nothing for the land, an unowned project or one already alight.
    EXPECT_EQ(FireHit(puff, Pro[gLandScape], 1, nullptr, nullptr), 0);
    EXPECT_FALSE(Pro[gLandScape]->Flag & PRO_LIGHT);
}

TEST_F(BurningTest, ABurningPersonTakesTwoBurnsEveryEightTicks) {
    OrgPlayerStruct* dog = Vehicle(9, 280, kGround - 5, 0);
    Part(dog, 0)->ExplodeFunction = CountHit;
    Calls() = 0;
    gPacketCounter = 4000;
    ProjectOnFire(Part(dog, 0));
    // The burning calls are those at 4004, 4006, 4012, 4014, 4020, 4022, 4028 and 4030: two in
    // each group of eight ticks, 8 in all.
    for (int i = 0; i < 31; ++i) UpdateTick();
    // Calls at 4000, 4002, ...: those with bit 4 set burn.
    EXPECT_EQ(Calls(), 8);
    // The player's character never burns this way.
    OrgPlayerStruct* me = Red(250, kGround - 20, 0);
    ProjectOnFire(Part(me, 0));
    EXPECT_FALSE(Part(me, 0)->Flag & PRO_LIGHT);
}

TEST_F(BurningTest, ABurningObjectExplodesOnce) {
    OrgProjectStruct* crate = Loose("bcrate", 280, kGround - 4, 0);
    crate->Health = 2;
    crate->ExplodeFunction = Explode;
    // The first burn comes at once, within this call, and takes one of the two points. The second
    // has to come from the ticks below.
    ProjectOnFire(crate);
    EXPECT_EQ(crate->Health, 1);
    for (int i = 0; i < 8; ++i) UpdateTick();
    EXPECT_EQ(crate->Health, 0);
    // The chain ended with the blast: nothing burns it down any more.
    crate->Health = 5;
    // With health to lose again, a burn still scheduled would show as a value below 5.
    for (int i = 0; i < 20; ++i) UpdateTick();
    EXPECT_EQ(crate->Health, 5);
}

TEST_F(BurningTest, ExhaustNeedsADriverOrPower) {
    OrgPlayerStruct* truck = Vehicle(8, 280, kGround - 10, 0);
    OrgProjectStruct* body = Part(truck, 0);
    gPacketCounter = 5001;
    // Counts up before each call, so the first run covers 5002 to 5009 and the second 5010 to
    // 5017. Each holds four odd ticks.
    auto puffs = [&] {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            ++gPacketCounter;
            SmokeFromExhaustFumes(body, 8, 1, -30);
            n += Puffs(SMOKE_CELL);
        }
        return n;
    };
    EXPECT_EQ(puffs(), 0);
    truck->Flags |= PLAYER_OCCUPIED;
    EXPECT_EQ(puffs(), 4);  // the odd ticks at high detail
    OptionsMenu()->FXLevel = 62;
    EXPECT_EQ(puffs(), 0);
}

TEST_F(BurningTest, LevelObjectsBurnWithAFlickeringLightNearTheCamera) {
    OrgProjectStruct* crate = Loose("bcrate", 280, kGround - 4, 0);
    SetProjectBurning(crate);
    EXPECT_TRUE(crate->EffectFlag & EFFECT_BURNING);
    EXPECT_TRUE(crate->Flag & PRO_LIGHT);
    EXPECT_EQ(crate->LightRadius, 40.0f);
    // The colour flickers, so only an upper bound can be checked.
    EXPECT_LE(crate->LightColor.B, 40);
    // Far from the camera: no light and no flames, but the chain goes on.
    OrgProjectStruct* far = Loose("bcrate", -380, kGround - 4, 380);
    PlaceCamera(0, -5000, 0);
    SetProjectBurning(far);
    EXPECT_FALSE(far->Flag & PRO_LIGHT);
    EXPECT_FALSE(far->EffectFlag & EFFECT_BURNING);
    PlaceCamera(-380, -300, 380);
    // SetProjectBurning isn't called again: the light can only come from the chain that kept
    // running while the camera was away.
    for (int i = 0; i < 6; ++i) UpdateTick();
    EXPECT_TRUE(far->Flag & PRO_LIGHT);
}

}  // namespace
}  // namespace vehicletest
