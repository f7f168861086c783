/*
 * Fires shots, grenades, packs and gas through the game's own functions and checks the projects
 * they leave behind. Where a test needs a shooter or a victim it builds a hand-made actor, calls
 * the firing or hit function directly, and finds the result by object name, pending event or
 * global counter. UpdateTick moves shots on and sets off due events, so state can be inspected
 * between two ticks. An actor's body carries a counting hit function, which records hits in
 * variables shared by the file instead of hurting the actor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/Script/Screxec.h"
#include "combat/combat_fixture.h"

namespace combattest {
namespace {

// SetUp clears this count but not lastAmount, so the amount means something only once a hit has
// been counted.
int hits = 0;
float lastAmount = 0.0f;
int CountHit(OrgProjectStruct*, OrgProjectStruct*, float amount, VertexStruct*, VertexStruct*) {
    ++hits;
    lastAmount = amount;
    return 1;
}

class Shots : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        hits = 0;
        ScriptDisabled = 0;
    }
    // A hand-made actor: a body, a hand and a barrel of the weapon type.
    OrgPlayerStruct* Actor(OrgPlayerStruct& a, uint8_t type, float x, uint8_t weapon = 1) {
        // Wiping the struct lets one test reuse it for several actors. The projects of the
        // previous actor are not freed here; a caller that wants them gone must free them.
        a = OrgPlayerStruct{};
        a.Type = type;
        a.Health = 100;
        a.Armor = 100;
        int body = GetProject("crate", 1);
        PlaceProject(Pro[body], x, kGround - 20, 0);
        Pro[body]->Flag &= ~(PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND);
        SetCollisionFlags(Pro[body]);
        Pro[body]->Player = &a;
        Pro[body]->ExplodeFunction = CountHit;
        a.pProjects[0] = body;
        // The hand doubles as the barrel. It sits 5 units above the body, as Y grows downwards,
        // and its WeaponType picks the row of the weapon table.
        int hand = GetProject("gun", 0);
        PlaceProject(Pro[hand], x, kGround - 25, 0);
        Pro[hand]->WeaponType = weapon;
        Pro[hand]->Player = &a;
        a.pProjects[1] = hand;
        a.Hand = hand;
        a.nProjects = 2;
        return &a;
    }
    static int Barrel(const OrgPlayerStruct* a) { return a->pProjects[1]; }
    static int Body(const OrgPlayerStruct* a) { return a->pProjects[0]; }
    // The tick of the pending call of the function on the argument, -1 for none.
    static int EventFor(void (*f)(void*), const void* argument) {
        for (EventStruct* e = Events; e; e = e->Next) {
            // EventPtr is cast below to the function-call record, so events of other types must be
            // skipped first.
            if (e->EventType != EVENT_FUNCPTR) continue;
            auto* call = static_cast<FuncPtrEventStruct*>(e->EventPtr);
            if (call->FuncPtr == f && call->pArgument == argument) return e->EventTime;
        }
        return -1;
    }
    OrgPlayerStruct shooter{}, target{};
};

TEST_F(Shots, ATracerShowsFromItsSecondTickAndReachesTwoTicksBack) {
    OrgPlayerStruct* me = Actor(shooter, 5, 300);
    SingleBarrelFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 0);
    OrgProjectStruct* shot = Newest("GunShot");
    ASSERT_NE(shot, nullptr);
    EXPECT_FLOAT_EQ(shot->RadiusR, 2.1f * 20.0f);
    EXPECT_FLOAT_EQ(shot->Speed.RZ, 20.0f);
    EXPECT_EQ(shot->HitDamage, 20);
    EXPECT_EQ(shot->EventLength, 72);
    EXPECT_EQ(shot->ExplodeFunction, Ricochet);
    // The mesh reaches from the shot's position to two ticks of flight behind it: 2 * 20 = 40
    // units on the negative Z side.
    for (int i = 0; i < shot->Large->nVertices; ++i) {
        float z = shot->Large->pVertices[i]->RZ;
        EXPECT_TRUE(z == 0.0f || z == -40.0f) << z;
    }
    std::vector<bool> shown;
    // The flag is read before each tick, so the four readings follow 0, 1, 2 and 3 ticks, and the
    // shot first shows after the third.
    for (int i = 0; i < 4; ++i) {
        shown.push_back(shot->Flag & PRO_VISIBLE);
        UpdateTick();
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(gAccuracyFire, 1);
    me->Flags |= PLAYER_AI;
    SingleBarrelFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 0);
    EXPECT_EQ(gAccuracyFire, 1) << "the AI's shots do not count";
}

// A weapon row without a muzzle speed, and a row the table does not have (all
// zero), fire a shot that stays where it left, with a radius the physics can
// turn, until its life is over: by every tracer-firing path, the guards' too.
TEST_F(Shots, AShotOfNoMuzzleSpeedStaysAndGoes) {
    enum Path { SINGLE, AA, GUARD };
    for (uint8_t row : {uint8_t{0}, uint8_t{WEAPON_TYPES - 1}}) {
        for (Path path : {SINGLE, AA, GUARD}) {
            SCOPED_TRACE(testing::Message() << "row " << int{row} << " path " << path);
            OrgPlayerStruct* me = Actor(shooter, 5, 300, row);
            ASSERT_EQ(GetWeaponData(-1, Barrel(me), -1), 0.0f);
            OrgPlayerStruct* other = Actor(target, 5, 300);
            // GuardFire aims from the barrel at the target's body, so the target stands 200 units
            // off on Z; right at the muzzle there would be no direction and no shot.
            PlaceProject(Pro[Body(other)], 300, kGround - 20, 200);
            if (path == SINGLE) SingleBarrelFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 0);
            if (path == AA) AAFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 0);
            if (path == GUARD) GuardFire(other, Barrel(me), 0.0f, nullptr);
            OrgProjectStruct* shot = Newest("GunShot");
            ASSERT_NE(shot, nullptr);
            // Scaled from the speed alone, as 2.1 * speed, the radius would be 0 here, so a lower
            // bound has to hold it at 1 or more.
            EXPECT_GE(shot->RadiusR, 1.0f);
            // 120 ticks outlast the 72-tick life of a tracer, so the shot must have been freed by
            // then.
            for (int i = 0; i < 120; ++i) UpdateTick();
            EXPECT_FALSE(shot->Flag & PRO_INUSE);
        }
    }
}

TEST_F(Shots, FarFromTheCameraTheShotIsTheSameWithoutFlashSoundOrSmoke) {
    struct Made {
        VertexStruct speed;
        int damage, life, flashes, puffs, sounds;
    };
    // Returns plain values rather than the shot, because the level and its projects are torn down
    // before the lambda returns.
    auto fire = [&](float cameraY) {
        PlaceCamera(300, cameraY, 0);
        OrgPlayerStruct* me = Actor(shooter, 5, 300);
        GetObjects(Barrel(me));
        Pro[Barrel(me)]->Current = Pro[Barrel(me)]->Large;
        SingleBarrelFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 1);
        OrgProjectStruct* shot = Newest("GunShot");
        Made m{shot->Speed, shot->HitDamage, shot->EventLength, Count("Flame2"), Count("smoke"),
               Playing("SOUNDS\\FX\\WGunFi.WAV", Pro[Body(me)])};
        // The counts are totals, so the near shot's flash and puffs must be gone before the far
        // shot is fired.
        TearDown();
        SetUp();
        return m;
    };
    Made near = fire(-300), far = fire(-5000);
    EXPECT_EQ(near.flashes, 1);
    EXPECT_GT(near.puffs, 0);
    EXPECT_EQ(near.sounds, 1);
    EXPECT_EQ(far.flashes, 0);
    EXPECT_EQ(far.puffs, 0);
    EXPECT_EQ(far.sounds, 0);
    EXPECT_EQ(near.speed.RZ, far.speed.RZ);
    EXPECT_EQ(near.damage, far.damage);
    EXPECT_EQ(near.life, far.life);
}

TEST_F(Shots, GrenadesGoOffAfter91TicksPacksAfter6552AndNeitherInWater) {
    // A grenade's row of the weapon table comes from its object's script.
    Script("Grenade2", "func startup\n  num -1\n  num 17\n  num 5\n  call LUMSetProjectVars\n  ret\n");
    OrgPlayerStruct* me = Actor(shooter, 5, 300, 5);
    MakeGrenade(me, Barrel(me), 0);
    OrgProjectStruct* grenade = Newest("Grenade2");
    ASSERT_NE(grenade, nullptr);
    // The clock stands at 1000 here, so a fuse of 91 ticks ends at 1091.
    EXPECT_EQ(EventFor(ExplodePtrGrenade, grenade), 1091);
    EXPECT_EQ(grenade->ExplodeFunction, WaterTest);
    EXPECT_EQ(grenade->Type, 3);
    EXPECT_EQ(grenade->HitDamage, 90);  // its own row of the table
    EXPECT_NE(grenade->ShadowProject, nullptr);
    EXPECT_LT(grenade->Speed.RY, 0.0f) << "thrown upwards";

    // The pack shown in the hand.
    OrgProjectStruct* holder = Loose("crate", 300, kGround - 25, 0);
    OrgProjectStruct* pack = Loose("ExpPack2", 300, kGround - 25, 0);
    pack->WeaponType = 6;
    pack->Flag &= ~PRO_VISIBLE;
    AddChildToProject(holder, pack);
    AddChildToProject(Pro[me->Hand], holder);
    // Taking the front child off and adding it again sends it behind the others, until the holder
    // leads. The loop relies on AddChildToProject appending at the end; otherwise it would not
    // finish.
    while (Pro[me->Hand]->pChilds[0] != holder) {  // first child
        OrgProjectStruct* first = Pro[me->Hand]->pChilds[0];
        RemoveChildFromProject(Pro[me->Hand], first);
        AddChildToProject(Pro[me->Hand], first);
    }
    // With a last argument of 1 the pack shown in the hand is itself let go: it loses its mother,
    // becomes visible and gets the longer fuse.
    MakeGrenade(me, Barrel(me), 1);
    EXPECT_EQ(pack->Mother, nullptr);
    EXPECT_TRUE(pack->Flag & PRO_VISIBLE);
    EXPECT_EQ(EventFor(ExplodePtrGrenade, pack), 1000 + 6552);

    // Into the lake: no fuse left once the grenade is gone.
    PlaceProject(grenade, 0, 1, 0);
    VertexStruct at = grenade->Position;
    GetLandFace(grenade, &at);
    ASSERT_TRUE(grenade->LandFace && CheckIfWaterFace(grenade->LandFace));
    VertexStruct loc = At(0, 0, 0), n = At(0, -1, 0);
    EXPECT_EQ(WaterTest(grenade, Pro[gLandScape], 20.0f, &loc, &n), 0);
    UpdateTick();
    EXPECT_EQ(EventFor(ExplodePtrGrenade, grenade), -1);
    EXPECT_FALSE(grenade->Flag & PRO_INUSE);

    // A grenade left alone blasts at its tick.
    MakeGrenade(me, Barrel(me), 0);
    OrgProjectStruct* second = Newest("Grenade2");
    // With motion and collisions off, the fuse is left to set the grenade off.
    second->Flag &= ~(PRO_MOVES | PRO_HITLAND | PRO_HITOBJECTS);
    SetCollisionFlags(second);
    int fuse = EventFor(ExplodePtrGrenade, second);
    while (gPacketCounter < fuse - 1) UpdateTick();
    // Type is 3 when the grenade is made, bits 1 and 2. The blast clears bit 2, so one tick before
    // the fuse ends it must still be set.
    EXPECT_EQ(second->Type & 2, 2);
    UpdateTick();
    EXPECT_EQ(second->Type & 2, 0) << "it blasted";
}

TEST_F(Shots, ABulletStopsAtWhatItHitsAndShattersOnHardThings) {
    OrgPlayerStruct* me = Actor(shooter, 5, 300);
    OrgPlayerStruct* person = Actor(target, 5, 340);
    OrgPlayerStruct car{};
    car.Flags = PLAYER_VEHICLE;
    OrgProjectStruct* carBody = Loose("carbody", 380, kGround - 20, 0);
    carBody->Player = &car;
    carBody->ExplodeFunction = DamageVehicle;
    OrgProjectStruct* ghost = Loose("crate", 360, kGround - 20, 0);
    ghost->Flag |= PRO_NOIMPULSE;
    OrgProjectStruct* puff = Loose("crate", 360, kGround - 20, 0);
    puff->EventStart = gPacketCounter;
    puff->EventLength = 20;
    OrgProjectStruct* water = Loose("crate", 0, 0, 0);
    // A bullet that stops returns 1 and ends its life. Debris comes off the car and the ground but
    // not off a person or water, and accuracy counts the person and the car, not the land.
    struct Case {
        const char* what;
        OrgProjectStruct* other;
        bool onWater;
        int result;
        bool stops;
        int debris, rings, counted;
    } const cases[] = {
        {"nothing", nullptr, false, 0, false, 0, 0, 0},
        {"a ghost", ghost, false, 0, false, 0, 0, 0},
        {"a puff", puff, false, 0, false, 0, 0, 0},
        {"a person", Pro[Body(person)], false, 1, true, 0, 0, 1},
        {"a car", carBody, false, 1, true, 3, 0, 1},
        {"the ground", Pro[gLandScape], false, 1, true, 3, 0, 0},
        {"the water", Pro[gLandScape], true, 1, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SingleBarrelFire(me, Body(me), Barrel(me), 0, 0, 1, nullptr, 0);
        OrgProjectStruct* bullet = Newest("GunShot");
        if (c.onWater) {
            // Ground and water are the same landscape project; the bullet's own land face, looked
            // up again over the lake, tells them apart.
            PlaceProject(bullet, 0, 0, 0);
            VertexStruct at = bullet->Position;
            GetLandFace(bullet, &at);
        }
        (void)water;
        // No tick runs between the cases, so debris and rings of earlier ones are still there and
        // the differences have to be compared.
        int debrisBefore = Count("Ricochet"), ringsBefore = Count("blood"), hitsBefore = gAccuracyHit;
        VertexStruct loc = At(0, 0, 0), n = At(0, -1, 0);
        EXPECT_EQ(Ricochet(bullet, c.other, 100.0f, &loc, &n), c.result) << c.what;
        EXPECT_EQ(bullet->EventLength == 0, c.stops) << c.what;
        EXPECT_EQ(Count("Ricochet") - debrisBefore, c.debris) << c.what;
        EXPECT_EQ(Count("blood") - ringsBefore, c.rings) << c.what;
        EXPECT_EQ(gAccuracyHit - hitsBefore, c.counted) << c.what;
    }
}

TEST_F(Shots, GasSparesTheMaskedTheImmortalAndTheGasGuard) {
    struct Case {
        const char* what;
        uint8_t type;
        int godMode;
        int mask;
        bool chokes;
    } const cases[] = {
        {"a soldier", 5, 0, -1, true},      {"the gas guard", 22, 0, -1, false},
        {"the player", TYPE_RED, 0, -1, true}, {"the player in god mode", TYPE_RED, 1, -1, false},
        {"the masked player", TYPE_RED, 0, 1, false},
    };
    for (const Case& c : cases) {
        OrgPlayerStruct* victim = Actor(target, c.type, 300);
        GodMode = c.godMode;
        GasMaskInx = c.mask;
        hits = 0;
        gPacketCounter = 1004;  // a tick with bit value 4
        OrgProjectStruct* body = Pro[Body(victim)];
        GasDie(body);
        EXPECT_EQ(hits == 1, c.chokes) << c.what;
        // A choking victim is booked for its next dose two ticks later, 1004 + 2. A spared one has
        // no event, and EventFor gives -1.
        EXPECT_EQ(EventFor(GasDie, body) == 1006, c.chokes) << c.what;
        if (c.chokes) {
            EXPECT_FLOAT_EQ(lastAmount, 3.0f) << c.what;
        }
        // Pending calls hold a pointer to the body, so they are dropped before the body is freed.
        DeleteAllEvents();
        FreeProject(body);
        FreeProject(Pro[Barrel(victim)]);
    }
    // The last case leaves a mask index of 1 behind, while its GodMode is already 0.
    GasMaskInx = -1;
}

TEST_F(Shots, AGasCanisterKeepsTheScriptsAsTheyWere) {
    OrgPlayerStruct* me = Actor(shooter, 5, 300, 8);
    // Both starting values are tried, as code that simply left the switch at 0, or at 1, would
    // pass with one of them.
    for (int before : {0, 1}) {
        ScriptDisabled = before;
        GasGrenadeFire(me, Body(me), Barrel(me), 0, 0, 2);
        EXPECT_EQ(ScriptDisabled, before);
    }
    ScriptDisabled = 0;
    OrgProjectStruct* canister = Newest("gasamo");
    ASSERT_NE(canister, nullptr);
    EXPECT_EQ(canister->HitDamage, 0);
    EXPECT_EQ(canister->EventLength, 182);
    EXPECT_EQ(canister->UpdateFunction, GasGrenadeUpdate);
    // After a second it trails gas, whose puffs carry the choking.
    for (int i = 0; i < 40; ++i) UpdateTick();
    EXPECT_GT(Count("smoke"), 0);
    EXPECT_GT(Count("firecoll"), 0);
}

TEST_F(Shots, ASoldiersShotNeedsADirection) {
    OrgPlayerStruct* me = Actor(shooter, 5, 300);
    OrgPlayerStruct* other = Actor(target, 5, 300);
    OrgProjectStruct* weapon = Pro[Barrel(me)];
    // A seed whose first draw puts no sideways spread on the aim.
    unsigned seed = 0;
    // The remainder runs from 0 to 999, so 500 is the middle, where the spread is zero. The search
    // itself draws numbers, so the seed is set again before each shot.
    for (;; ++seed) {
        crt_srand(seed);
        if (crt_rand() % 1000 == 500) break;
    }
    VertexStruct muzzle = weapon->Position;
    // A target right at the muzzle (less the aim's lift): no shot.
    PlaceProject(Pro[Body(other)], muzzle.RX, muzzle.RY - 2.0f, muzzle.RZ);
    crt_srand(seed);
    int before = Count("GunShot");
    GuardFire(other, Barrel(me), 0.0f, nullptr);
    EXPECT_EQ(Count("GunShot"), before);
    // One straight along the weapon's up axis: the shooter's right is the shot's.
    PlaceProject(Pro[Body(other)], muzzle.RX, muzzle.RY + 40.0f, muzzle.RZ);
    crt_srand(seed);
    GuardFire(other, Barrel(me), 0.0f, nullptr);
    OrgProjectStruct* shot = Newest("GunShot");
    ASSERT_NE(shot, nullptr);
    EXPECT_FLOAT_EQ(shot->Dof.RY, 1.0f);
    EXPECT_FLOAT_EQ(shot->Right.RX, Pro[Body(me)]->Right.RX);
}

TEST_F(Shots, ABarrelRecoilsBackJumpsAndReturns) {
    OrgProjectStruct* barrel = Loose("gun", 300, kGround - 20, 0);
    // f is the share of the full 4-unit recoil. Up to p = 0.2 it is 4 * p, so 0.1 gives 0.4;
    // beyond that it is 1.25 * (1 - p), so 0.21 gives 0.9875 and 1.0 gives 0.
    struct Case {
        float p, f;
    } const cases[] = {{-0.1f, 0}, {0.1f, 0.4f}, {0.2f, 0.8f}, {0.21f, 0.9875f}, {1.0f, 0}, {1.1f, 0}};
    for (const Case& c : cases) {
        UpdateCannon(barrel, 1.0f, 2.0f, 3.0f, 4.0f, c.p);
        EXPECT_FLOAT_EQ(barrel->Position.RX, 1.0f) << c.p;
        EXPECT_FLOAT_EQ(barrel->Position.RY, 2.0f) << c.p;
        EXPECT_NEAR(barrel->Position.RZ, 3.0f - 4.0f * c.f, 1e-5f) << c.p;
    }
}

}  // namespace
}  // namespace combattest
