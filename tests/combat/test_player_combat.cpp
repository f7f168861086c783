// The player's weapons in the world: its shots leave the barrel, hit, blast and
// bleed; a crate and a tree whose scripts give them their handlers break.
#include <gtest/gtest.h>

#include "engine/3dcode/Vec3.h"
#include "game/Tessary/Items.h"
#include "combat/combat_fixture.h"

namespace combattest {
namespace {

// Slot n becomes n + 1 in the bits above the lowest three: slot 3 gives 32, slot 6 gives 56. The
// low bits stay free for the trigger, which is bit 0 in the tests below. Slot 30 is the highest
// that fits the byte.
constexpr uint8_t Key(int slot) { return static_cast<uint8_t>((slot + 1) << 3); }

// The crate and the tree of the demo.
const char* kBreakableCrate = R"(
func startup
  num -1
  num 11
  num 1
  call LUMSetProjectVars
  num -1
  num 14
  num 1
  call LUMSetProjectVars
  num -1
  num 21
  num 30
  call LUMSetProjectVars
  num -1
  num 9
  num 0.5
  call LUMSetProjectVars
  num -1
  num 10
  num 1
  call LUMSetProjectVars
  ret
)";
// Selectors 1 and 2 at 0 root the tree, so it neither moves nor turns until its handler, given by
// selector 20, lets it. The leading -1 of each call means the project that runs the script.
const char* kTree = R"(
func startup
  num -1
  num 1
  num 0
  call LUMSetProjectVars
  num -1
  num 2
  num 0
  call LUMSetProjectVars
  num -1
  num 9
  num 50
  call LUMSetProjectVars
  num -1
  num 20
  num 1
  call LUMSetProjectVars
  ret
)";

// Outlives a single test, so SetUp puts it back to 0 before each one.
int personHits = 0;
int PersonHit(OrgProjectStruct*, OrgProjectStruct*, float, VertexStruct*, VertexStruct*) {
    ++personHits;
    return 1;
}

class PlayerCombat : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        personHits = 0;
    }
    // The trigger and slot keys in ShipStatus must be set before the call, since ControlRed reads
    // them first. World objects are stepped separately, with WorldTick or UpdateTick.
    static void Tick(OrgPlayerStruct* p, int n = 1) {
        for (int i = 0; i < n; ++i) {
            ControlRed(p);
            ++gPacketCounter;
            CheckEvents();
        }
    }
    // Holds the slot key for one tick, lets go, then runs 40 ticks so that the weapon change is
    // over before a test pulls the trigger. The ammunition is fixed here, and the tests count down
    // from it: 10 bullets, 4 shells.
    OrgPlayerStruct* Armed(const char* weapon, int slot) {
        OrgPlayerStruct* p = Red(300, -14, 0);
        AddPlayerItem(p, GetProject(weapon, 0));
        p->Bullets = 10;
        p->Shells = 4;
        p->ShipStatus = Key(slot);
        Tick(p);
        p->ShipStatus = 0;
        Tick(p, 40);
        return p;
    }
    // The weapon hangs as first child on the hand project, so this holds once Armed() has put one
    // there.
    static OrgProjectStruct* InHand(const OrgPlayerStruct* p) { return Pro[p->Hand]->pChilds[0]; }
};

TEST_F(PlayerCombat, TheRifleShotLeavesTheBarrelHitsAPersonAndBleeds) {
    OrgPlayerStruct* p = Armed("rifle1", 3);
    ASSERT_STREQ(GetStringIndex(InHand(p)->DataIndex), "rifle1");
    InHand(p)->WeaponType = 2;
    p->ShipStatus = 1;
    Tick(p);
    p->ShipStatus = 0;
    OrgProjectStruct* shot = Newest("GunShot");
    ASSERT_NE(shot, nullptr) << "the shot left the barrel";
    EXPECT_EQ(shot->Player, p);
    EXPECT_EQ(shot->HitDamage, 45);
    EXPECT_EQ(gAccuracyFire, 1);
    // One tick on the trigger costs two bullets here, 10 down to 8.
    EXPECT_EQ(p->Bullets, 8);

    // Someone in its way, a few ticks ahead.
    OrgPlayerStruct other{};
    other.Health = 100;
    // Speed is the way covered in one tick, so the body stands three ticks down the line of fire.
    // The loop below allows six, twice what the shot needs.
    Vec3 ahead = GetR(shot->Position) + GetR(shot->Speed) * 3.0f;
    OrgProjectStruct* body = Loose("crate", ahead.x, ahead.y, ahead.z);
    body->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    body->Player = &other;
    body->ExplodeFunction = PersonHit;
    // Comes after the flags and the handler are changed, so that the collision flags are set from
    // the final state.
    SetCollisionFlags(body);
    for (int i = 0; i < 6 && personHits == 0; ++i) WorldTick();
    EXPECT_EQ(personHits, 1);
    EXPECT_FALSE(shot->Flag & PRO_INUSE) << "stopped by the person";
    EXPECT_EQ(gAccuracyHit, 1);
}

TEST_F(PlayerCombat, ThePlayerBleedsWhereAShotHitsIt) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Pro[p->pProjects[RED_BODY]];
    OrgProjectStruct* bullet = Loose("GunShot", 300, -14, -5);
    bullet->Type = 1;
    bullet->HitDamage = 10;
    // No collision runs here: the point and normal are made by hand. The normal looks along -Z,
    // the side on which the bullet stands, at z -5 against the player's 0.
    VertexStruct at = At(0, -2, -1), n = At(0, 0, -1);
    RedHit(body, bullet, 100.0f, &at, &n);
    EXPECT_LT(p->Health, 100);
    EXPECT_EQ(Count("blood"), 1);  // the splat
    EXPECT_GT(Count("stblood"), 0);
}

TEST_F(PlayerCombat, TheGrenadeIsThrownAndBlastsTheCrateAndThePeopleNearIt) {
    Script("bcrate", kBreakableCrate);
    OrgProjectStruct* crate = Loose("bcrate", 330, kGround - 4, 30);
    ASSERT_EQ(crate->ExplodeFunction, CrushedByVehicle);
    ASSERT_TRUE(crate->Flag & PRO_ONESHOT);
    OrgPlayerStruct* p = Armed("grenade", 6);
    p->ShipStatus = 1;
    Tick(p);
    p->ShipStatus = 0;
    OrgProjectStruct* grenade = nullptr;
    // The throw takes some ticks after the trigger is released, and Newest() gives null until the
    // grenade exists.
    for (int i = 0; i < 40 && !grenade; ++i) {
        Tick(p);
        grenade = Newest("Grenade2");
    }
    ASSERT_NE(grenade, nullptr) << "the grenade left the hand";
    EXPECT_EQ(grenade->Player, p);
    EXPECT_EQ(p->Shells, 3);

    // It lands beside the crate and someone standing there.
    grenade->Flag &= ~(PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS);
    SetCollisionFlags(grenade);
    PlaceProject(grenade, 330, kGround - 4, 20);
    // 90 is well above the crate's 30 health. The crate is 10 units from the grenade and the
    // person about 15.
    grenade->HitDamage = 90;
    OrgPlayerStruct other{};
    other.Health = 100;
    OrgProjectStruct* person = Loose("crate", 345, kGround - 5, 20);
    person->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    person->Player = &other;
    person->ExplodeFunction = PersonHit;
    SetCollisionFlags(person);
    // Bit 2 of Type marks a charge that has not gone off. Stopping on the tick it clears matters,
    // because EventLength counts down with further ticks and would no longer read 145.
    for (int i = 0; i < 100 && (grenade->Type & 2); ++i) UpdateTick();
    EXPECT_EQ(grenade->Type & 2, 0) << "it went off";
    EXPECT_EQ(personHits, 1);
    EXPECT_EQ(crate->Health, 0);
    EXPECT_EQ(crate->EventLength, 145) << "thrown away";
    // Y grows downwards, so a negative speed is upwards.
    EXPECT_LT(crate->Speed.RY, 0.0f);
    // The blast reaches both crate and person, yet it counts as one hit.
    EXPECT_EQ(gAccuracyHit, 1);
}

TEST_F(PlayerCombat, TheCrateAndTheTreeBreakThroughTheHandlersTheirScriptsGive) {
    Script("bcrate", kBreakableCrate);
    Script("tree", kTree);
    OrgProjectStruct* crate = Loose("bcrate", 330, kGround - 4, 30);
    OrgProjectStruct* tree = Loose("tree", 360, kGround - 20, 30);
    ASSERT_FALSE(tree->Flag & (PRO_MOVES | PRO_ROTATES));
    ASSERT_EQ(tree->ExplodeFunction, TreeExplodeFunction);
    OrgPlayerStruct* tank = Vehicle(1, 340, kGround - 10, 60);
    OrgProjectStruct* tankBody = Pro[tank->pProjects[0]];
    VertexStruct at = At(0, 0, 0), n = At(0, 0, 1);
    // What collision detection hands the handlers.
    EXPECT_EQ(crate->ExplodeFunction(crate, tankBody, 4.0f, &at, &n), 0);
    EXPECT_EQ(crate->EventLength, 182);
    EXPECT_EQ(tree->ExplodeFunction(tree, tankBody, 4.0f, &at, &n), 0);
    EXPECT_TRUE(tree->Flag & PRO_ROTATES);
    // The fall takes many ticks. FadePart taking over as update function marks its end, and 400
    // ticks is the limit for getting there.
    for (int i = 0; i < 400 && tree->UpdateFunction != FadePart; ++i) WorldTick();
    EXPECT_EQ(tree->UpdateFunction, FadePart) << "it fell";
}

}  // namespace
}  // namespace combattest
