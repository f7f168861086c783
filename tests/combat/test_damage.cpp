/*
 * Drives the damage code by calling its hit handlers directly and reading what they leave on
 * projects and actors. Explode deals a blast around a project and calls the ExplodeFunction of
 * targets that belong to an actor; here that is Record, so the amounts land in a shared list which
 * SetUp empties. DamageVehicle, CrushedByVehicle and TreeExplodeFunction get a made-up contact
 * point and normal, or null for a blow without a contact. Ticks are run just where a result comes
 * later, as with a destroyed actor's removal or a tree's fall.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "combat/combat_fixture.h"

namespace combattest {
namespace {

// What a recording hit handler was told.
struct Call {
    OrgProjectStruct* project;
    OrgProjectStruct* other;
    float amount;
    bool withLocation;
    // Copied while the handler runs, because the blast changes the bomb's Type: reading it through
    // other afterwards would show a different state.
    uint8_t otherType;
};
std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}
// ExplodeFunction is a plain function pointer and can carry no test object, hence the shared list.
// Nothing is taken from the target's health, so the targets stay as the test set them up.
int Record(OrgProjectStruct* p, OrgProjectStruct* other, float amount, VertexStruct* location, VertexStruct*) {
    Calls().push_back({p, other, amount, location != nullptr, other ? other->Type : uint8_t(0)});
    return 1;
}

class Damage : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        // The list is static and outlives a test, so calls left by an earlier one would be counted
        // again.
        Calls().clear();
    }
    // An explosive at a point east of the lake, far from the camera unless told.
    OrgProjectStruct* Bomb(float x, float z, int16_t damage = 100) {
        OrgProjectStruct* p = Loose("Grenade2", x, kGround - 20.0f, z);
        // Sets both bits the tests look at: 2 is cleared once the project has blasted, and 1, the
        // shot bit, is off while the blast calls the handlers.
        p->Type = 3;
        p->HitDamage = damage;
        return p;
    }
    // A person-like target: an actor of its own with a recording handler.
    OrgProjectStruct* Target(OrgPlayerStruct* actor, float x, float z) {
        OrgProjectStruct* t = Loose("crate", x, kGround - 20.0f, z);
        t->Player = actor;
        t->ExplodeFunction = Record;
        return t;
    }
    OrgFaceStruct* FaceUnder(OrgProjectStruct* p) {
        // The lookup works on a copy of the position and leaves its result in the project's
        // LandFace.
        VertexStruct at = p->Position;
        GetLandFace(p, &at);
        return p->LandFace;
    }
    // Zeroed, so Health starts at 0, which the blast takes for dead; a test that wants a living
    // target must set it.
    OrgPlayerStruct people[4] = {};
};

TEST_F(Damage, TheBlastReachesBySphereAndGivesFullDamageFromAFifthOfItsRadius) {
    PlaceCamera(0, -9000, 0);
    OrgProjectStruct* P = Bomb(1000, 1000);
    for (OrgPlayerStruct& a : people) a.Health = 100;
    people[3].Health = 0;  // dead already
    float r = 0;
    OrgProjectStruct* touching = Target(&people[0], 1000, 1000);
    // The radius is known only once a crate exists, so this one is made at the centre, measured
    // and then moved. All the targets are crates, so the one radius serves for the others too.
    r = touching->RadiusR;
    PlaceProject(touching, 1000 + r + 0.01f, kGround - 20.0f, 1000);  // its sphere meets the centre
    // The distances are chosen so that sqrt(d*d - r*r), the length from the blast's centre to the
    // target's sphere, comes to a known value: 29 here, just past 28, a fifth of 140, and slightly
    // over 140 for the next target. The touching crate's length is close to 0, where the damage is
    // close to 0 as well.
    OrgProjectStruct* fifth = Target(&people[1], 1000, 1000 + std::sqrt(29.0f * 29.0f + r * r));
    OrgProjectStruct* beyond = Target(&people[2], 1000 - std::sqrt(140.0f * 140.0f + r * r) - 0.5f, 1000);
    // Well within reach at 10 away, so only its actor's Health of 0 can explain a missing call.
    OrgProjectStruct* dead = Target(&people[3], 1010, 1000);
    // A vehicle's part on its body takes nothing itself.
    OrgPlayerStruct vehicle{};
    vehicle.Flags = PLAYER_VEHICLE;
    vehicle.Armor = 100;
    OrgProjectStruct* body = Target(&vehicle, 1000, 1020);
    OrgProjectStruct* part = Target(&vehicle, 1000, 1022);
    AddChildToProject(body, part);

    Explode(P, nullptr, 0.0f, nullptr, nullptr);
    auto amountFor = [](OrgProjectStruct* t) {
        for (const Call& c : Calls())
            if (c.project == t) return c.amount;
        // No call at all gives -1, which keeps it apart from a call with amount 0, allowed for the
        // touching crate.
        return -1.0f;
    };
    EXPECT_GE(amountFor(touching), 0.0f);
    EXPECT_LT(amountFor(touching), 5.0f);
    EXPECT_FLOAT_EQ(amountFor(fifth), 100.0f);
    EXPECT_EQ(amountFor(beyond), -1.0f);
    EXPECT_EQ(amountFor(dead), -1.0f);
    EXPECT_EQ(amountFor(part), -1.0f);
    EXPECT_GT(amountFor(body), 0.0f);
    for (const Call& c : Calls()) {
        EXPECT_EQ(c.other, P);
        EXPECT_FALSE(c.withLocation);
        EXPECT_EQ(c.otherType & 1, 0) << "the blast is no shot while it calls";
    }
    EXPECT_EQ(P->Type & 2, 0) << "a project blasts once";
    EXPECT_EQ(P->EventLength, 0);
}

TEST_F(Damage, BlastedObjectsAreThrownOrExplodeInTurn) {
    PlaceCamera(0, -9000, 0);
    OrgProjectStruct* P = Bomb(1000, 1000, 50);
    // The four crates stand 40 from the bomb, past the fifth where damage becomes full, so each
    // faces the whole 50. 80 leaves 30, while 30 and 40 stop at 0 instead of going negative.
    OrgProjectStruct* thrown = Loose("bcrate", 1000, kGround - 20.0f, 1040);
    thrown->Flag |= PRO_DESTRUCTIBLE | PRO_ONESHOT;
    thrown->Health = 30;
    thrown->Mass = 0.0f;  // counts as one
    OrgProjectStruct* sturdy = Loose("bcrate", 1040, kGround - 20.0f, 1000);
    sturdy->Flag |= PRO_DESTRUCTIBLE;
    sturdy->Health = 80;
    OrgProjectStruct* chained = Loose("bcrate", 960, kGround - 20.0f, 1000);
    chained->Flag |= PRO_DESTRUCTIBLE;
    chained->Health = 40;
    OrgProjectStruct* indestructible = Loose("bcrate", 1000, kGround - 20.0f, 960);
    indestructible->Flag |= PRO_DESTRUCTIBLE;
    indestructible->Flag |= PRO_INDESTRUCTIBLE;
    indestructible->Health = 10;

    Explode(P, nullptr, 0.0f, nullptr, nullptr);
    EXPECT_EQ(thrown->Health, 0);
    EXPECT_FALSE(thrown->Flag & PRO_DESTRUCTIBLE);
    EXPECT_FLOAT_EQ(thrown->Speed.RY, -400.0f);
    // Y points down, so -400 is upward; the crate stands on the bomb's +Z side and is thrown on
    // that way.
    EXPECT_NEAR(thrown->Speed.RZ, 400.0f, 0.01f);
    EXPECT_EQ(thrown->EventLength, 145);
    EXPECT_EQ(sturdy->Health, 30);
    EXPECT_EQ(chained->Health, 0);
    EXPECT_EQ(chained->EventLength, 182) << "destroyed by its own explosion";
    EXPECT_EQ(indestructible->Health, 10);
}

TEST_F(Damage, InMultiplayerTheBlastStopsAtTheFirstObjectThatIsNoWorldItem) {
    PlaceCamera(0, -9000, 0);
    RespawnPlayersOn = 1;
    OrgProjectStruct* P = Bomb(1000, 1000);
    OrgProjectStruct* object = Loose("bcrate", 1000, kGround - 20.0f, 1030);
    object->Flag |= PRO_DESTRUCTIBLE;
    object->Health = 10;
    EXPECT_EQ(Explode(P, nullptr, 0.0f, nullptr, nullptr), 1);
    // 100 damage at this distance would destroy a crate with 10 health, so the unchanged health
    // shows the blast skipped it. The bomb is used up all the same.
    EXPECT_EQ(object->Health, 10);
    EXPECT_EQ(P->Type & 2, 0);
}

TEST_F(Damage, AShotBreaksABreakableObjectAndFliesOn) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    OrgProjectStruct* shell = Bomb(310, 0);
    shell->Player = red;
    OrgProjectStruct* crate = Loose("bcrate", 320, kGround - 10, 0);
    crate->Flag |= PRO_DESTRUCTIBLE | PRO_ONESHOT;
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    // 0 lets the projectile carry on and 1 stops it, as the shell into water below shows.
    EXPECT_EQ(Explode(shell, crate, 4.0f, &at, &n), 0);
    EXPECT_FALSE(crate->Flag & PRO_VISIBLE);
    EXPECT_EQ(crate->EventLength, 182);
    EXPECT_EQ(gAccuracyHit, 1);
    // An EventStart of -1 means no expiry is running; WorldTick frees a project only once it is
    // set.
    EXPECT_EQ(shell->EventStart, -1) << "the shell flies on";
}

TEST_F(Damage, AShellIntoWaterOnlySplashes) {
    OrgProjectStruct* shell = Bomb(0, 0);
    // Bomb places it 20 above the land's height, so it is moved to height 0 before the face is
    // looked up.
    PlaceProject(shell, 0, 0, 0);
    ASSERT_NE(FaceUnder(shell), nullptr);
    ASSERT_TRUE(CheckIfWaterFace(shell->LandFace));
    OrgPlayerStruct person{};
    person.Health = 100;
    // Near enough for a blast to reach, so its empty call list proves there was none.
    OrgProjectStruct* near = Target(&person, 10, 0);
    PlaceProject(near, 10, 0, 0);
    shell->Speed.RY = 5.0f;
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    EXPECT_EQ(Explode(shell, Pro[gLandScape], 25.0f, &at, &n), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(shell->Type & 2, 2) << "it never blasted";
    EXPECT_EQ(shell->EventLength, 0);
    EXPECT_EQ(Count("chock"), 0);
    EXPECT_GT(Count("smoke"), 0);  // the spray
    EXPECT_EQ(Count("stflar1"), 1);  // the splash's sound
}

struct Crash {
    const char* what;
    int type;
    // Passed as the handler's third argument. For the car 0.4 costs nothing, 20 costs 10 points
    // and 31 costs all 100; the boat on land loses nothing even at 31.
    float sqrSpeed;
    int armorLeft;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it failures would print the raw bytes.
inline void PrintTo(const Crash& c, std::ostream* os) { *os << c.what; }

// Damage already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class LandCrash : public Damage, public testing::WithParamInterface<Crash> {};

TEST_P(LandCrash, CostsArmourBySpeed) {
    const Crash& c = GetParam();
    OrgPlayerStruct* v = Vehicle(c.type, 300, kGround - 10, 0);
    OrgProjectStruct* body = Pro[v->pProjects[0]];
    body->ExplodeFunction = DamageVehicle;
    body->LandFace = nullptr;  // looked up on the contact
    VertexStruct at = At(0, 5, 0), n = At(0, -1, 0);
    DamageVehicle(body, Pro[gLandScape], c.sqrSpeed, &at, &n);
    EXPECT_EQ(v->Armor, c.armorLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, LandCrash,
                         testing::Values(Crash{"Soft", 1, 0.4f, 100}, Crash{"Hard", 1, 20.0f, 90},
                                         Crash{"Deadly", 1, 31.0f, 0}, Crash{"BoatOnLand", 21, 31.0f, 100}),
                         NamedByWhat());

struct Hit {
    const char* what;
    uint8_t armorType;
    int armorLeft;
};

inline void PrintTo(const Hit& c, std::ostream* os) { *os << c.what; }

class ArmourHit : public Damage, public testing::WithParamInterface<Hit> {};

TEST_P(ArmourHit, PassesThePenetratedShareTruncated) {
    OrgPlayerStruct* v = Vehicle(1, 300, kGround - 10, 0);
    v->ArmorType = GetParam().armorType;
    // With one point left the truncation decides: the share of 10 that passes heavy armour is
    // under a whole point and becomes 0, while light armour lets at least one through.
    v->Armor = 1;
    OrgProjectStruct* body = Pro[v->pProjects[0]];
    OrgProjectStruct* bullet = Loose("GunShot", 305, kGround - 10, 0);
    bullet->Type = 1;
    bullet->AmmoType = AMMO_BULLET;
    bullet->HitDamage = 10;
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    DamageVehicle(body, bullet, 100.0f, &at, &n);
    EXPECT_EQ(v->Armor, GetParam().armorLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArmourHit,
                         testing::Values(Hit{"HeavyKeepsItsLastPoint", ARMOR_HEAVY, 1}, Hit{"LightGivesIt", ARMOR_LIGHT, 0}),
                         NamedByWhat());

TEST_F(Damage, AnExplosiveShotOrTheAIsRayDoesNothingThroughTheContact) {
    OrgPlayerStruct* v = Vehicle(1, 300, kGround - 10, 0);
    OrgProjectStruct* body = Pro[v->pProjects[0]];
    OrgProjectStruct* shell = Bomb(305, 0);
    OrgProjectStruct* ray = Loose("lof", 305, kGround - 10, 0);
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    // The shell's harm comes from its own blast, which calls handlers with the shot bit off. Here
    // the bit is still on, so this is the contact, and charging for it too would count one shell
    // twice.
    EXPECT_EQ(DamageVehicle(body, shell, 100.0f, &at, &n), 1);
    EXPECT_EQ(DamageVehicle(body, ray, 100.0f, &at, &n), 0);
    EXPECT_EQ(v->Armor, 100);
}

TEST_F(Damage, ADestroyedVehicleThrowsOutThePlayerAndIsGoneNextTick) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    OrgPlayerStruct* tank = Vehicle(1, 310, kGround - 10, 0);
    OrgProjectStruct* body = Pro[tank->pProjects[0]];
    ForceChangeVehicle(red, tank, 1);
    OrgProjectStruct* redBody = Pro[red->pProjects[RED_BODY]];
    ASSERT_EQ(redBody->Mother, body);
    int vehicles = nNotUsedPlayers;
    // Copied before the blow, since destruction empties the actor's own list. The three are the
    // body and the two wheels that TestTank adds.
    std::vector<int> parts(tank->pProjects, tank->pProjects + tank->nProjects);
    ASSERT_EQ(parts.size(), 3u);

    DamageVehicle(body, nullptr, 10000.0f, nullptr, nullptr);
    EXPECT_EQ(tank->Armor, 0);
    EXPECT_EQ(redBody->Mother, nullptr) << "thrown out";
    EXPECT_LE(red->Health, 0) << "and told of the 10000";
    EXPECT_EQ(tank->nProjects, 0);
    EXPECT_EQ(tank->ControlFunction, nullptr);
    EXPECT_EQ(BMax, 0) << "the wheels' joints are gone";
    for (int k : parts) {
        EXPECT_EQ(Pro[k]->Player, nullptr);
        EXPECT_EQ(Pro[k]->ExplodeFunction, nullptr);
    }
    EXPECT_EQ(Pro[parts[1]]->UpdateFunction, FadePart);  // a wheel flies off
    EXPECT_EQ(Pro[parts[1]]->EventLength, 109);
    EXPECT_EQ(Count("chock"), 1);
    EXPECT_EQ(DamageVehicle(body, nullptr, 50.0f, nullptr, nullptr), 1) << "the wreck takes nothing more";
    // The actor's record outlives the blow, which is why it could be read above; it leaves the
    // count during the next tick.
    WorldTick();
    EXPECT_EQ(nNotUsedPlayers, vehicles - 1);
}

TEST_F(Damage, ADrownedVehicleSinksWithASplash) {
    OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);
    OrgProjectStruct* body = Pro[car->pProjects[0]];
    // This amount takes another path than the 10000 above: the armour goes to 0 as well, but the
    // body sinks under SinkShip instead of exploding.
    DamageVehicle(body, nullptr, 471147.0f, nullptr, nullptr);
    EXPECT_EQ(car->Armor, 0);
    EXPECT_EQ(body->UpdateFunction, SinkShip);
    EXPECT_EQ(body->EventLength, 145);
    EXPECT_EQ(Count("chock"), 0) << "no explosion";
    EXPECT_EQ(Count("stflar1"), 1) << "the splash's sound";
}

TEST_F(Damage, CrushablesBreakUnderHeavierVehiclesAndShots) {
    OrgPlayerStruct* tank = Vehicle(1, 330, kGround - 10, 0);
    OrgProjectStruct* heavy = Pro[tank->pProjects[0]];
    OrgProjectStruct* lightThing = Loose("crate", 340, kGround - 10, 0);
    lightThing->Mass = 1000.0f;
    OrgProjectStruct* shot = Loose("GunShot", 345, kGround - 10, 0);
    shot->Type = 1;
    shot->Mass = 20.0f;
    // As heavy as the shot, at 20 against the crate's 10, but neither vehicle nor shot, so weight
    // alone does not break a crate.
    OrgProjectStruct* stone = Loose("crate", 350, kGround - 10, 0);
    stone->Mass = 20.0f;
    struct Case {
        const char* what;
        OrgProjectStruct* other;
        int result;
        bool broken;
    } const cases[] = {
        {"a lighter vehicle part", lightThing, 1, false},  // heavier, but no vehicle: stays
        {"a heavier vehicle", heavy, 0, true},
        {"a heavier shot", shot, 0, true},
        {"a heavier stone", stone, 1, false},
        {"a script", nullptr, 0, true},
    };
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    for (const Case& c : cases) {
        // A new crate for each case, because breaking clears its handler and starts its expiry,
        // which would spoil the next check.
        OrgProjectStruct* crate = Loose("bcrate", 320, kGround - 10, 0);
        crate->Mass = 10.0f;
        crate->ExplodeFunction = CrushedByVehicle;
        EXPECT_EQ(CrushedByVehicle(crate, c.other, 4.0f, c.other ? &at : nullptr, &n), c.result) << c.what;
        EXPECT_EQ(crate->ExplodeFunction == nullptr, c.broken) << c.what;
        EXPECT_EQ(crate->EventLength == 182, c.broken) << c.what;
        FreeProject(crate);
    }
    RespawnPlayersOn = 1;
    OrgProjectStruct* crate = Loose("bcrate", 320, kGround - 10, 0);
    crate->Mass = 10.0f;
    // The same vehicle broke such a crate above; with respawning on, both handlers refuse and
    // return 1.
    EXPECT_EQ(CrushedByVehicle(crate, heavy, 4.0f, &at, &n), 1);
    EXPECT_EQ(TreeExplodeFunction(crate, heavy, 4.0f, &at, &n), 1);
}

TEST_F(Damage, ATreeFallsUnderAHeavierVehicleOrAScriptAndFades) {
    OrgPlayerStruct* tank = Vehicle(1, 330, kGround - 10, 0);
    OrgProjectStruct* heavy = Pro[tank->pProjects[0]];
    heavy->Mass = 500.0f;
    OrgProjectStruct* lighter = Pro[tank->pProjects[1]];
    lighter->Mass = 1.0f;
    VertexStruct at = At(0, 0, 0), n = At(0, -1, 0);
    // The cast gives both list elements one type; a bare nullptr beside a pointer would not
    // deduce.
    for (OrgProjectStruct* by : {heavy, static_cast<OrgProjectStruct*>(nullptr)}) {
        SCOPED_TRACE(by ? "vehicle" : "script");
        OrgProjectStruct* tree = Loose("tree", 300, kGround - 20, 0);
        tree->Mass = 50.0f;
        tree->ExplodeFunction = TreeExplodeFunction;
        // Clearing the flags lets the check below show that the fall itself switches rotation on.
        // The collision flags are worked out again afterwards to match.
        tree->Flag &= ~(PRO_MOVES | PRO_ROTATES);  // placed trees stand still
        SetCollisionFlags(tree);
        // The wheel weighs 1 against the tree's 50 and the body 500. This refusal has to leave the
        // tree untouched, as the same tree is felled by the next call.
        EXPECT_EQ(TreeExplodeFunction(tree, lighter, 4.0f, &at, &n), 1) << "a lighter part leaves it";
        EXPECT_EQ(TreeExplodeFunction(tree, by, 4.0f, by ? &at : nullptr, &n), 0);
        EXPECT_EQ(tree->ExplodeFunction, nullptr);
        EXPECT_TRUE(tree->Flag & PRO_ROTATES);
        // Collisions are off while it falls, so neither the land nor objects can stop it before it
        // passes horizontal.
        EXPECT_FALSE(tree->Flag & (PRO_HITOBJECTS | PRO_HITLAND));
        int fell = -1;
        // FadePart takes over as the update function once the tree has tipped far enough. The
        // limit of 400 ticks turns a tree that never falls into a failure instead of an endless
        // loop.
        for (int i = 0; i < 400 && fell < 0; ++i) {
            WorldTick();
            if (tree->UpdateFunction == FadePart) fell = i;
        }
        ASSERT_GE(fell, 0) << "it passes horizontal";
        // Up.RY is positive for an upright object, so a negative value means the top has gone
        // below the horizontal.
        EXPECT_LT(tree->Up.RY, 0.0f);
        EXPECT_EQ(tree->EventLength, 109);
        EXPECT_EQ(Playing("SOUNDS\\FX\\fall.wav", tree), 1);
        FreeProject(tree);
    }
}

}  // namespace
}  // namespace combattest
