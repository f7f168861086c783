// The player's damage: what a contact or a damage call does, the hit reactions
// and deaths, team play, the armour and the hit sounds.
#include "actors/player_fixture.h"
#include "game/Network/Respawn.h"

using namespace playertest;

namespace {

// Each test starts with one living red player, me, and body, its RED_BODY part. Hit reads only
// body, so a test that goes on to another victim must reassign body; the tests reassign me along
// with it to keep the pair in step.
class Damage : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ResetRulesForTest();
        me = Red(300, -14, 0);
        body = Part(me, RED_BODY);
    }
    // Passes a contact straight to RedHit, so nothing has to move or collide first. Only the
    // height of the contact point varies: y grows downwards, so a more negative locationY is
    // higher on the body. The result is RedHit's own: 1 leaves the contact to the usual response,
    // 0 means there is none.
    int Hit(OrgProjectStruct* other, float sqrSpeed, float locationY = 0.0f) {
        VertexStruct at = At(0, locationY, 0), normal = At(0, -1, 0);
        return RedHit(body, other, sqrSpeed, &at, &normal);
    }
    // A crate stands in for the shot, since Type and HitDamage are what these tests vary. It has
    // no shooter until a test sets Player.
    static OrgProjectStruct* Shot(int damage, uint8_t type = 1) {
        OrgProjectStruct* s = Loose("crate", 300, -14, -10);
        s->Type = type;
        s->HitDamage = static_cast<int16_t>(damage);
        return s;
    }
    // Sums the three variants, so the count holds whichever of them was played.
    static int HitSounds(const OrgProjectStruct* p) {
        return Playing("SOUNDS\\CHARFX\\RED\\GRHIT1.wav", p) + Playing("SOUNDS\\CHARFX\\RED\\GRHIT2.wav", p) +
               Playing("SOUNDS\\CHARFX\\RED\\GRHIT3.wav", p);
    }
    OrgPlayerStruct* me = nullptr;
    OrgProjectStruct* body = nullptr;
};

TEST_F(Damage, FallsOnTheLandKillAboveThirty) {
    // The limit itself still spares the player: 30.0 costs nothing, while 30.5 kills at once
    // instead of taking a part of the health.
    EXPECT_EQ(Hit(Pro[gLandScape], 30.0f), 1);
    EXPECT_EQ(me->Health, 100);
    EXPECT_FALSE(me->Flags & PLAYER_HIT);  // the land is no attacker
    EXPECT_EQ(Hit(Pro[gLandScape], 30.5f), 1);
    EXPECT_EQ(me->Health, 0);
    EXPECT_EQ(me->StateLower, 56);
    EXPECT_EQ(me->StateUpper, 56);
    EXPECT_EQ(body->ExplodeFunction, nullptr);  // no further hits
    // One of the three cries is played, no matter which, so only the sum can be checked.
    int dies = Playing("SOUNDS\\CHARFX\\RED\\GRDIES1.wav", body) + Playing("SOUNDS\\CHARFX\\RED\\GRDIES2.wav", body) +
               Playing("SOUNDS\\CHARFX\\RED\\GRDIES3.wav", body);
    EXPECT_EQ(dies, 1);
    // The dead take nothing more.
    EXPECT_EQ(RedHit(body, nullptr, 50.0f, nullptr, nullptr), 1);
    EXPECT_EQ(me->Health, 0);
}

TEST_F(Damage, ShotsHurtUnlessHarmlessAndAreNotBounced) {
    EXPECT_EQ(Hit(Shot(0), 1.0f), 1);
    EXPECT_EQ(me->Health, 100);
    // A shot that hurts answers 0, unlike the harmless one above, so the body is not pushed by it.
    EXPECT_EQ(Hit(Shot(25), 1.0f), 0);
    EXPECT_EQ(me->Health, 75);
    EXPECT_TRUE(me->Flags & PLAYER_HIT);
    EXPECT_EQ(me->StateUpper, 46);  // from behind: the shot flies the way the body faces
    // An explosive shot's contact is the blast's business; the AI's sight ray
    // passes without a response.
    EXPECT_EQ(Hit(Shot(25, 3), 1.0f), 1);
    EXPECT_EQ(Hit(Loose("lof", 300, -14, 5), 1.0f), 0);
    EXPECT_EQ(me->Health, 75);
}

// The sign of x picks the side and the sign of y the height, which gives four reactions; x = 0
// gives a fifth, 47. All of them are for shots from the front, as a shot from behind gives 46
// wherever it lands.
TEST_F(Damage, HitReactionsByWhereTheHitLands) {
    struct Case {
        float x, y;
        int reaction;
    } cases[] = {{-1, 1, 51}, {-1, -1, 49}, {1, 1, 50}, {1, -1, 48}, {0, 1, 47}};
    for (const Case& c : cases) {
        // The clock moves on and the upper state is cleared, so a reaction left by the previous
        // case cannot pass for this one's.
        gPacketCounter += 40;
        me->StateUpper = 0;
        // One point of damage per case costs five in all, so the player lives through the whole
        // table.
        OrgProjectStruct* shot = Shot(1);
        shot->Dof = At(0, 0, -1);  // flying at the body's face
        VertexStruct at = At(c.x, c.y, 0), normal = At(0, -1, 0);
        RedHit(body, shot, 1.0f, &at, &normal);
        EXPECT_EQ(me->StateUpper, c.reaction) << c.x << "," << c.y;
    }
}

TEST_F(Damage, HeadShotsInAMatchKillByTheTicksParity) {
    RespawnPlayersOn = 1;
    EXPECT_EQ(Hit(Shot(5), 1.0f, -2.5f), 0);  // the chest
    EXPECT_EQ(me->Health, 95);
    // An odd tick gives death state 53, the even tick 1002 further down gives 52. The shot would
    // cost only 5 of the 95 health left, so the drop to 0 comes from the head hit alone.
    gPacketCounter = 1001;
    EXPECT_EQ(Hit(Shot(5), 1.0f, -3.5f), 0);
    EXPECT_EQ(me->Health, 0);
    EXPECT_EQ(me->StateLower, 53);

    // The first player is dead and would ignore further hits, so each remaining check needs a
    // fresh victim.
    OrgPlayerStruct* other = Red(0, -14, 300);
    body = Part(other, RED_BODY);
    me = other;
    gPacketCounter = 1002;
    Hit(Shot(5), 1.0f, -3.5f);
    EXPECT_EQ(other->StateLower, 52);
    // In single play the head is no weak spot.
    OrgPlayerStruct* third = Red(0, -14, -300);
    body = Part(third, RED_BODY);
    me = third;
    RespawnPlayersOn = 0;
    Hit(Shot(5), 1.0f, -3.5f);
    EXPECT_EQ(third->Health, 95);
}

TEST_F(Damage, VehiclesRunOverWhenClosingInFast) {
    OrgPlayerStruct* car = Vehicle(1, 300, -14, 30);
    OrgProjectStruct* carBody = Part(car, 0);
    carBody->Speed = At(0, 0, -1.9f);
    Hit(carBody, 1.0f);
    EXPECT_EQ(me->Health, 100);  // a bump
    // Faster than the killing speed below, but pointing away from the body.
    carBody->Speed = At(0, 0, 2.5f);  // driving away
    Hit(carBody, 1.0f);
    EXPECT_EQ(me->Health, 100);
    carBody->Speed = At(0, 0, -2.1f);
    Hit(carBody, 1.0f);
    EXPECT_EQ(me->Health, 0);
    EXPECT_EQ(me->StateLower, 56);

    // A car exactly where the body is gives no direction, so no run-over.
    OrgPlayerStruct* victim = Red(0, -14, 300);
    OrgPlayerStruct* onTop = Vehicle(1, 0, -14, 300);
    // Speed 5 would be far more than enough to kill if there were a direction to measure it along.
    Part(onTop, 0)->Speed = At(0, 0, -5.0f);
    body = Part(victim, RED_BODY);
    me = victim;
    Hit(Part(onTop, 0), 1.0f);
    EXPECT_EQ(victim->Health, 100);
}

TEST_F(Damage, AnimalsBite) {
    OrgPlayerStruct* dog = Vehicle(9, 300, -14, 8);
    // Each contact with a living dog costs one point, without any speed being set for it.
    Hit(Part(dog, 0), 1.0f);
    EXPECT_EQ(me->Health, 99);
    dog->Health = 0;  // a dead dog's body is only in the way
    Hit(Part(dog, 0), 1.0f);
    EXPECT_EQ(me->Health, 99);
}

TEST_F(Damage, DirectDamageTakesNoReaction) {
    // With no other object the speed argument is the damage itself, cut to a whole number: 40.9
    // takes 40 and leaves 60.
    EXPECT_EQ(RedHit(body, nullptr, 40.9f, nullptr, nullptr), 1);
    EXPECT_EQ(me->Health, 60);
    EXPECT_EQ(me->StateUpper, 0);
    // 100 points against the 60 left stop at 0 instead of going negative, and now the death state
    // is set although the earlier damage gave no reaction.
    RedHit(body, nullptr, 100.0f, nullptr, nullptr);
    EXPECT_EQ(me->Health, 0);
    EXPECT_EQ(me->StateUpper, 56);
}

// One row of the table: the player's state before the call, the signed change in value, and the
// state expected after it. The name in what also becomes the test's name.
struct HealthCase {
    const char* what;
    int health, armor;
    float absorbs;
    bool immune, god;
    int value;
    int expectHealth, expectArmor;
    float expectAbsorbs;
};
// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.what; }

class Health : public Damage, public testing::WithParamInterface<HealthCase> {};

TEST_P(Health, ChangesThroughTheArmour) {
    const HealthCase& c = GetParam();
    me->Health = static_cast<int16_t>(c.health);
    me->Armor = static_cast<int16_t>(c.armor);
    me->ArmorAbsorbs = c.absorbs;
    // Immunity is a flag on the body object, not on the player, and it blocks healing as well as
    // damage. GodMode blocks only damage.
    if (c.immune) body->Flag |= PRO_CAMERALOCKED;
    GodMode = c.god;
    ChangePtrPlayerHealth(me, c.value);
    EXPECT_EQ(me->Health, c.expectHealth);
    EXPECT_EQ(me->Armor, c.expectArmor);
    EXPECT_FLOAT_EQ(me->ArmorAbsorbs, c.expectAbsorbs);
    // GodMode is a global and would carry over into the next test. The checks above are EXPECT,
    // which do not leave the function, so this line is reached even after a failure.
    GodMode = 0;
    body->Flag &= ~PRO_CAMERALOCKED;
}

// In armour_holds, 40 * 0.9 = 36 comes off both health and armour, leaving 64 and 64. In
// armour_used_up, 40 * 0.5 = 20 comes off health, but the armour has only 10, so it ends at 0 and
// its factor is cleared too. In beyond_the_range, 100 - 100000 squeezed into 16 bits would wrap to
// 31172, a healthy player, so the limit must be applied before the value is stored.
INSTANTIATE_TEST_SUITE_P(
    Values, Health,
    testing::Values(HealthCase{"heal_to_the_top", 80, 0, 0, false, false, 50, 100, 0, 0},
                    HealthCase{"plain_damage", 100, 0, 0, false, false, -30, 70, 0, 0},
                    HealthCase{"immune_body", 100, 0, 0, true, false, -30, 100, 0, 0},
                    HealthCase{"immune_body_no_heal", 50, 0, 0, true, false, 30, 50, 0, 0},
                    HealthCase{"god_mode", 100, 0, 0, false, true, -30, 100, 0, 0},
                    HealthCase{"god_mode_heals", 50, 0, 0, false, true, 20, 70, 0, 0},
                    HealthCase{"dead_stay_dead", 0, 0, 0, false, false, 50, 0, 0, 0},
                    HealthCase{"armour_used_up", 100, 10, 0.5f, false, false, -40, 80, 0, 0},
                    HealthCase{"armour_holds", 100, 100, 0.9f, false, false, -40, 64, 64, 0.9f},
                    HealthCase{"beyond_the_range", 100, 0, 0, false, false, -100000, 0, 0, 0}),
    NamedByWhat());

// HitSounds counts all sounds so far, so the list grows only when a new one starts: at the first
// and the fifth hit. The tick never changes here, so the hits are counted, not the time between
// them.
TEST_F(Damage, OneHitSoundForEveryFourHits) {
    std::vector<int> sounds;
    for (int hit = 0; hit < 6; ++hit) {
        ChangePtrPlayerHealth(me, -1);
        sounds.push_back(HitSounds(body));
    }
    EXPECT_EQ(sounds, (std::vector<int>{1, 1, 1, 1, 2, 2}));
    ChangePtrPlayerHealth(me, 10);  // healing is silent
    EXPECT_EQ(HitSounds(body), 2);
}

TEST_F(Damage, ScriptsChangeTheHealthOfExistingPlayersOnly) {
    ChangePlayerHealth(0, -10);
    EXPECT_EQ(me->Health, 90);
    // Player 0 is the only one, so 1 is the first number past the end. The expected text is a
    // regular expression, hence the escaped brackets.
    EXPECT_FATAL(ChangePlayerHealth(1, -10), "ChangePlayerHealth\\(1,-10\\)");
    EXPECT_FATAL(ChangePlayerHealth(-1, 5), "ChangePlayerHealth\\(-1,5\\)");
}

// A death without a killer (a fall, a script) counts only the death; one's own
// shot takes a kill away, but never below none.
TEST_F(Damage, DeathsCountWithOrWithoutAKiller) {
    ChangePlayerHealth(0, -150);
    EXPECT_EQ(PlayerStatus[0].nDeaths, 1);
    EXPECT_EQ(PlayerStatus[0].nKills, 0);
    ChangePlayerHealth(0, -10);  // dead already: nothing more
    EXPECT_EQ(PlayerStatus[0].nDeaths, 1);

    OrgPlayerStruct* other = Red(300, -14, 40);  // a match: shots have their shooter
    OrgProjectStruct* again = Part(other, RED_BODY);
    // Two kills to start with make the deduction visible: the own shot brings them to 1.
    PlayerStatus[1].nKills = 2;
    OrgProjectStruct* own = Shot(150);
    // Shooter and victim are now the same player.
    own->Player = other;
    VertexStruct at = At(0, 0, 0), normal = At(0, -1, 0);
    RedHit(again, own, 1.0f, &at, &normal);
    // The owner was set by hand, so it is taken away by hand before the loose shot outlives its
    // use.
    own->Player = nullptr;
    EXPECT_EQ(other->Health, 0);
    EXPECT_EQ(PlayerStatus[1].nKills, 1);
    EXPECT_EQ(PlayerStatus[1].nDeaths, 1);
    EXPECT_EQ(PlayerStatus[0].nDeaths, 1);
}

TEST_F(Damage, ABodyWithoutItsPlayerIsFatal) {
    OrgProjectStruct* stray = Loose("Tetra", 0, 0, 0);
    EXPECT_FATAL(RedHit(stray, nullptr, 10.0f, nullptr, nullptr), "Player is NULL in CharacterHit");
}

struct TeamCase {
    const char* what;
    int multiplayType;
    uint8_t myColor, theirColor;
    bool byCar;
    int damage;
    int expectHealth;
    int expectTheirKills, expectMyDeaths;
};
void PrintTo(const TeamCase& c, std::ostream* os) { *os << c.what; }

class TeamPlay : public Damage, public testing::WithParamInterface<TeamCase> {};

TEST_P(TeamPlay, SparesTeamMates) {
    const TeamCase& c = GetParam();
    OrgPlayerStruct* them = Red(300, -14, 40);
    me->Color = c.myColor;
    them->Color = c.theirColor;
    PlayInfo()->MultiplayType = static_cast<uint8_t>(c.multiplayType);
    OrgProjectStruct* other;
    if (c.byCar) {
        // Run over by a car that one of them drives.
        OrgPlayerStruct* car = Vehicle(1, 300, -14, 30);
        // Seat 0 is the driver's. The car has no colour set here, so both the sparing of team
        // mates and the score have to go through its driver.
        ForceChangeVehicle(them, car, 0);
        other = Part(car, 0);
        // Closing in at 3.0 is enough to kill, so a survivor was spared for the team's sake.
        other->Speed = At(0, 0, -3.0f);
    } else {
        other = Shot(c.damage);
        other->Player = them;
    }
    Hit(other, 1.0f);
    EXPECT_EQ(me->Health, c.expectHealth);
    // The kill is scored for the shooter or the driver, the death for me.
    EXPECT_EQ(PlayerStatus[1].nKills, c.expectTheirKills);
    EXPECT_EQ(PlayerStatus[0].nDeaths, c.expectMyDeaths);
    EXPECT_EQ(PlayerStatus[0].nKills + PlayerStatus[1].nDeaths, 0);
    // Only the shot's owner was set by hand. In the car cases other is the car's own body, whose
    // link to its player must stay.
    if (!c.byCar) other->Player = nullptr;
}

// Colours of the same parity are one team: 1 and 3, or 2 and 4. That holds for types 1 and 2; in
// type 0 the same colours 1 and 3 hurt each other.
INSTANTIATE_TEST_SUITE_P(Matches, TeamPlay,
                         testing::Values(TeamCase{"team_mates", 2, 1, 3, false, 20, 100, 0, 0},
                                         TeamCase{"other_team", 2, 1, 2, false, 20, 80, 0, 0},
                                         TeamCase{"other_team_kills", 2, 1, 2, false, 120, 0, 1, 1},
                                         TeamCase{"team_mate_cannot_kill", 2, 1, 3, false, 120, 100, 0, 0},
                                         TeamCase{"capture_the_flag_mates", 1, 2, 4, false, 20, 100, 0, 0},
                                         TeamCase{"deathmatch", 0, 1, 3, false, 20, 80, 0, 0},
                                         TeamCase{"deathmatch_kills", 0, 1, 3, false, 100, 0, 1, 1},
                                         TeamCase{"team_mate_driving", 2, 1, 3, true, 0, 100, 0, 0},
                                         TeamCase{"enemy_driving", 2, 1, 2, true, 0, 0, 1, 1}),
                         NamedByWhat());

}  // namespace
