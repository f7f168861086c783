// What an AI knows: hearing, activation near the human players (near the camera
// only without one), the choice of its target, its awareness and the line-of-fire
// rays cast through the real tick.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Event.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/shell/Tessary.h"
#include "guard_fixture.h"

using namespace aitest;

namespace {

using Perception = GuardTest;

TEST_F(Perception, AwarenessFadesOverAHundredSecondsWithoutALineOfFire) {
    AIStruct* ai = Guard(0, 0, 0);
    OrgPlayerStruct* enemy = Enemy(0, 0, 3000);  // beyond sight and hearing
    OrgPlayerStruct* p = ai->pPlayer;
    p->LookFor = enemy;
    p->ClearLof = 0;
    ai->Mode = AI_ATTACK;
    ai->DefaultMode = AI_PATROL;
    QuietTick(ai);
    UpdateAware(ai);
    EXPECT_EQ(ai->Aware, 1.0f);  // a clear line to an enemy

    p->ClearLof = LOF_UNCONFIRMED;
    int ticks = 0;
    while (ai->Aware > 0.0f && ticks < 4000) {
        ++gPacketCounter;
        UpdateAware(ai);
        ++ticks;
        if (ai->Aware > 0.0f) {
            ASSERT_EQ(ai->Mode, AI_ATTACK) << ticks;
        }
    }
    EXPECT_GE(ticks, 3639);
    EXPECT_LE(ticks, 3641);
    EXPECT_EQ(ai->Aware, 0.0f);
    EXPECT_EQ(ai->Mode, AI_PATROL);  // back to its default
}

TEST_F(Perception, AFriendAsTargetEndsTheAttack) {
    AIStruct* ai = Guard(0, 0, 0);
    OrgPlayerStruct* friendly = Enemy(0, 0, 100);
    friendly->Team = 2;
    ai->pPlayer->LookFor = friendly;
    ai->pPlayer->ClearLof = 0;
    ai->Aware = 1.0f;
    ai->Mode = AI_ATTACK;
    ai->DefaultMode = AI_GUARD;
    ai->EventStart = -1;
    QuietTick(ai);
    UpdateAware(ai);
    EXPECT_EQ(ai->Mode, AI_GUARD);
    EXPECT_TRUE(ActionTimerExpired(ai));
}

struct HearCase {
    const char* what;
    int type;          // 6 a guard, 20 and 54 the AA guns
    bool ring;         // the shot is in the alert ring, else the shooter fired lately
    float distance;
    int firedAgo;      // ticks since the shooter's last shot
    bool heard;
};
void PrintTo(const HearCase& c, std::ostream* os) { *os << c.what; }


class Hearing : public GuardTest, public testing::WithParamInterface<HearCase> {};

TEST_P(Hearing, IsStrictlyInsideTheRadius) {
    const HearCase& c = GetParam();
    AIStruct* ai = c.type == 6 ? Guard(0, 0, 0) : Make(c.type == 20 ? "AAGun3.1" : "ZeppeGun.1", Point(0, 0, 0),
                                                       Point(0, 0, 1));
    ai->HearRadius = 200.0f;
    OrgPlayerStruct* shooter = Enemy(0, 0, c.distance);
    VertexStruct at = actortest::R(0, 0, c.distance);
    if (c.ring)
        AddToAIAlertList(shooter, &at);
    else
        SetFireStart(shooter, gPacketCounter - c.firedAgo);
    EXPECT_EQ(FoundInAIAlertList(ai), c.heard ? shooter : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Perception, Hearing,
    testing::Values(HearCase{"RingInside", 6, true, 199.9f, 0, true}, HearCase{"RingAtRadius", 6, true, 200.0f, 0, false},
                    HearCase{"ShooterInside", 6, false, 150.0f, 36, true},
                    HearCase{"ShooterTooLongAgo", 6, false, 150.0f, 37, false},
                    HearCase{"ShooterAtRadius", 6, false, 200.0f, 1, false},
                    HearCase{"AAGunHearsNoRing", 20, true, 10.0f, 0, false},
                    HearCase{"ZeppelinGunHearsNoShooter", 54, false, 10.0f, 1, false}),
    NamedByWhat{});

// The actors that fired lately are gathered once a tick: a shot, a death or an
// actor gone later in the same tick still counts.
TEST_F(Perception, HearingFollowsShotsAndActorsWithinOneTick) {
    AIStruct* ai = Guard(0, 0, 0);
    ai->HearRadius = 200.0f;
    OrgPlayerStruct* quiet = Enemy(0, 0, 50);
    OrgPlayerStruct* shooter = Enemy(0, 0, 100);
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr);
    SetFireStart(shooter, gPacketCounter);
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "fired in this tick";
    SetFireStart(quiet, gPacketCounter);
    EXPECT_EQ(FoundInAIAlertList(ai), quiet) << "the first in the list";
    quiet->Health = 0;
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "the dead are not heard";
    RemoveOrderPlayer(shooter);
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr) << "gone from the list";
    AddOrderPlayer(shooter);
    EXPECT_EQ(FoundInAIAlertList(ai), shooter);
    SetFireStart(shooter, 0);
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr);
}

// Between the shots, the ticks alone decide who still counts: a shot fades after
// 36 ticks, a shot set ahead counts at once, a clock set back (a loaded game)
// brings back the shots that are recent again, and a burst of more shots than
// the hearing is told one by one loses none.
TEST_F(Perception, HearingFollowsTheTicksAndEveryShot) {
    AIStruct* ai = Guard(0, 0, 0);
    ai->HearRadius = 200.0f;
    std::vector<OrgPlayerStruct*> crowd;
    for (int i = 0; i < 8; ++i) crowd.push_back(Enemy(0, 0, 500.0f + 10.0f * static_cast<float>(i)));  // unheard
    OrgPlayerStruct* shooter = Enemy(0, 0, 100);
    gPacketCounter = 1000;
    SetFireStart(shooter, gPacketCounter);
    EXPECT_EQ(FoundInAIAlertList(ai), shooter);
    gPacketCounter += 36;
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "36 ticks on";
    ++gPacketCounter;
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr) << "37 ticks on";
    SetFireStart(shooter, gPacketCounter + 10);
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "a shot set ahead";
    SetFireStart(shooter, 1000);
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr);
    gPacketCounter = 1010;
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "the clock set back";
    gPacketCounter = 2000;
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr);
    for (int i = 0; i < 100; ++i) SetFireStart(crowd[static_cast<size_t>(i) % crowd.size()], gPacketCounter);
    SetFireStart(shooter, gPacketCounter);
    EXPECT_EQ(FoundInAIAlertList(ai), shooter) << "the last of a burst of shots";
    for (OrgPlayerStruct* c : crowd) PlaceProject(BodyOf(c), 0, 0, 20);
    EXPECT_EQ(FoundInAIAlertList(ai), crowd[0]) << "the first of the crowd, come near";
}

TEST_F(Perception, AHeardShotStartsTheAttackAndTheHooks) {
    CountingScript("vakt1.1");
    AIStruct* ai = Guard(0, 0, 0);
    Activate(ai);
    OrgPlayerStruct* shooter = Enemy(0, 0, 100);
    VertexStruct at = actortest::R(0, 0, 100);
    AddToAIAlertList(shooter, &at);
    QuietTick(ai);
    UpdateAware(ai);
    EXPECT_EQ(ai->pPlayer->LookFor, shooter);
    EXPECT_EQ(ai->Mode, AI_ATTACK);
    EXPECT_FLOAT_EQ(ai->Aware, 1.0f - AWARE_FADE);  // and the unconfirmed line starts to fade it
    EXPECT_EQ(Var(ai, 1), 1.0f);  // heardfiring
    EXPECT_EQ(Var(ai, 0), 1.0f);  // seeplayer, on the switch to attack
    // The ring lasts one AI update.
    UpdateAIs();
    EXPECT_EQ(FoundInAIAlertList(ai), nullptr);
}

TEST_F(Perception, ActivationEndsJustAtTheClipDistanceFromThePlayer) {
    // 1.1 x 1000 squared is 1000^2 + 300^2 + 100^2. The player stands ahead of the
    // guard, at or just inside that distance; the camera, wherever a drawn frame
    // left it, plays no part: at the guard in the first case, far off in the other.
    BackClipPlane = 1000.0f;
    for (float scale : {1.0f, 0.999f}) {
        AIStruct* ai = Guard(0, 0, 0);
        OrgProjectStruct* body = BodyOf(ai->pPlayer);
        OrgPlayerStruct* player = Enemy(100 * scale, 300 * scale, 1000 * scale);  // seen, were the AI active
        bool active = scale < 1.0f;
        PlaceProject(Pro[0], active ? 9000.0f : 0.0f, 0, 0);
        int rays = RaysInUse();
        ActivationTick(ai);
        UpdateAware(ai);
        EXPECT_EQ((ai->Flags & AI_ACTIVE) != 0, active) << scale;
        EXPECT_EQ((body->Flag & PRO_MOVES) != 0, active) << scale;  // a walker's body stands still
        EXPECT_EQ(ai->pPlayer->LookFor, active ? player : nullptr) << scale;
        EXPECT_EQ(RaysInUse() - rays, active ? 1 : 0) << scale;
        DeleteAI(Body(ai));
    }
}

TEST_F(Perception, AMatchActivatesByTheHumanPlayersNotTheCamera) {
    // Two machines of a match: the same world, each with its camera elsewhere.
    BackClipPlane = 1000.0f;
    Enemy(0, 0, 0);
    Enemy(5000, 0, 5000);
    ASSERT_EQ(nPlayers, 2);
    AIStruct* ai = Guard(0, 0, 900);
    std::vector<uint8_t> flags;
    for (float cameraX : {0.0f, 9000.0f}) {
        PlaceProject(Pro[0], cameraX, 0, 0);
        ai->Flags = AI_WALKER;
        ActivationTick(ai);
        UpdateActivation(ai);
        flags.push_back(ai->Flags);
    }
    EXPECT_EQ(flags[0], flags[1]);
    EXPECT_TRUE(flags[0] & AI_ACTIVE);  // 900 from the nearest player
}

TEST_F(Perception, WithoutAPlayersBodyTheCameraDecides) {
    BackClipPlane = 1000.0f;
    ASSERT_EQ(nPlayers, 0);
    AIStruct* ai = Guard(0, 0, 0);
    for (float cameraX : {900.0f, 2000.0f}) {
        PlaceProject(Pro[0], cameraX, 0, 0);
        ActivationTick(ai);
        UpdateActivation(ai);
        EXPECT_EQ((ai->Flags & AI_ACTIVE) != 0, cameraX < 1000.0f) << cameraX;
    }
}

struct ChoiceCase {
    const char* what;
    float x, z;            // the candidate; the guard stands at the origin facing +Z
    int kind;              // 0 a person, 1 an AI-driven vehicle, 2 an empty vehicle
    int team;
    bool chosen;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }


class EnemyChoice : public GuardTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(EnemyChoice, PicksWhatItSeesOrHears) {
    const ChoiceCase& c = GetParam();
    AIStruct* ai = Guard(0, 0, 0);
    ai->HearRadius = 200.0f;
    OrgPlayerStruct* candidate;
    if (c.kind == 0) {
        candidate = Enemy(c.x, 0, c.z);
    } else {
        candidate = Vehicle(1, c.x, 0, c.z);
        candidate->Flags &= static_cast<uint16_t>(~(PLAYER_AI | PLAYER_OCCUPIED));
        if (c.kind == 1) candidate->Flags |= PLAYER_AI;
    }
    candidate->Team = c.team;
    UpdateEnemyChoice(ai);
    EXPECT_EQ(ai->pPlayer->LookFor, c.chosen ? candidate : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Perception, EnemyChoice,
                         testing::Values(ChoiceCase{"SeenAhead", 0, 1500, 0, 1, true},
                                         ChoiceCase{"SeenWithinSixtyDegrees", 800, 1000, 0, 1, true},
                                         ChoiceCase{"BesideAndFar", 1000, 500, 0, 1, false},
                                         ChoiceCase{"BeyondSight", 0, 1700, 0, 1, false},
                                         ChoiceCase{"HeardBehind", 0, -190, 0, 1, true},
                                         ChoiceCase{"BehindAndFar", 0, -210, 0, 1, false},
                                         ChoiceCase{"VehicleHeardAtTwiceTheRadius", 0, -390, 1, 1, true},
                                         ChoiceCase{"EmptyVehicleIsNoTarget", 0, -100, 2, 1, false},
                                         ChoiceCase{"SameTeamIsNoTarget", 0, 100, 0, 2, false}),
                         NamedByWhat{});

TEST_F(Perception, AnEnemyBeatsANearerFriend) {
    AIStruct* ai = Guard(0, 0, 0);
    OrgPlayerStruct* near = Enemy(0, 0, 50);
    near->Team = 3;  // shares a bit with the AI's team 2
    OrgPlayerStruct* far = Enemy(0, 0, 150);
    UpdateEnemyChoice(ai);
    EXPECT_EQ(ai->pPlayer->LookFor, far);
    EXPECT_TRUE(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);
}

TEST_F(Perception, AGrenadeNearAnActiveAIAlertsIt) {
    AIStruct* nearAI = Guard(0, 0, 0);
    AIStruct* farAI = Guard(0, 0, 700, "vakt1.2");
    AIStruct* asleep = Guard(0, 0, 100, "vakt1.3");
    Activate(nearAI);
    Activate(farAI);
    int k = GetProject("Box", 1);
    PlaceProject(Pro[k], 0, 0, 100);
    AlertAIOfProject(Pro[k]);
    EXPECT_EQ(nearAI->Mode, AI_ATTACK | AI_ALERTED);
    EXPECT_TRUE(ActionTimerExpired(nearAI));
    EXPECT_EQ(farAI->Mode, AI_GUARD);  // exactly 600 off
    EXPECT_EQ(asleep->Mode, AI_GUARD);
    EXPECT_EQ(nearAI->pPlayer->LookFor, nullptr);
}

TEST_F(Perception, YawAlignDofIsSignedBySide) {
    AIStruct* ai = Guard(0, 0, 0);
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    VertexStruct ahead = actortest::R(0, 0, 1), right = actortest::R(1, 0, 0), left = actortest::R(-1, 0, 0);
    EXPECT_NEAR(YawAlignDof(ai, body, &ahead), -3.141592f, 1e-5);
    EXPECT_NEAR(YawAlignDof(ai, body, &right), -(1.5707963f + 3.141592f), 1e-5);
    EXPECT_NEAR(YawAlignDof(ai, body, &left), 1.5707963f + 3.141592f, 1e-5);
}

// ---- Rays through the tick ----

class Rays : public GuardTest {
protected:
    void SetUp() override {
        GuardTest::SetUp();
        UpdateWorldFunction = UpdateAIs;
    }
    void TearDown() override {
        UpdateWorldFunction = nullptr;
        GuardTest::TearDown();
    }
    void Tick() {
        InteractionStruct f{};
        f.nPlayers = static_cast<uint8_t>(nPlayers);
        PermUI[PermHeadUI] = f;
        PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
        UpdateAll();
    }
    // Ticks up to the one whose AI update casts the AI's ray; true when it did.
    bool TickToRay() {
        for (int i = 0; i < 20; ++i) {
            int before = RaysInUse();
            Tick();
            if (RaysInUse() > before) return true;
        }
        return false;
    }
    // The guard with its target, active, and the verdict after its ray is freed:
    // true when clear.
    bool Verdict(AIStruct* ai, OrgPlayerStruct* target) {
        ai->pPlayer->LookFor = target;
        ai->pPlayer->ClearLof = LOF_UNCONFIRMED;
        ai->Flags |= AI_ACTIVE;
        ai->DefaultMode = ai->Mode = AI_GUARD;
        EXPECT_TRUE(TickToRay());
        Tick();  // the ray flies and is freed at the end of this tick
        EXPECT_EQ(RaysInUse(), 0);
        return !(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);
    }
    OrgProjectStruct* Wall(float x, float y, float z) {
        int k = GetProject("crate", 1);
        OrgProjectStruct* w = Pro[k];
        w->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        PlaceProject(w, x, y, z);
        SetCollisionFlags(w);
        return w;
    }
};

TEST_F(Rays, AClearLineIsSeenInOneTickAcross1600Units) {
    OrgPlayerStruct* enemy = Enemy(0, 0, 1600);
    AIStruct* ai = Guard(0, 0, 0);
    ai->pPlayer->LookFor = enemy;
    ai->pPlayer->ClearLof = LOF_UNCONFIRMED;
    ai->Flags |= AI_ACTIVE;
    ASSERT_TRUE(TickToRay());
    EXPECT_TRUE(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);  // unsettled while the ray lives
    Tick();
    EXPECT_FALSE(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);
    Tick();  // the next AI update sees it
    EXPECT_EQ(ai->Aware, 1.0f);
}

TEST_F(Rays, AWallOrAThirdActorBlocksTheLine) {
    struct Case {
        const char* what;
        int blocker;  // 0 none, 1 a crate, 2 an enemy, 3 a friend
        bool clear;
    };
    for (Case c : {Case{"Open", 0, true}, Case{"Crate", 1, false}, Case{"Foe", 2, false}, Case{"Friend", 3, false}}) {
        OrgPlayerStruct* enemy = Enemy(0, 0, 800);
        AIStruct* ai = Guard(0, 0, 0);
        OrgProjectStruct* wall = nullptr;
        AIStruct* other = nullptr;
        if (c.blocker == 1) wall = Wall(0, 0, 400);
        if (c.blocker >= 2) {
            other = Guard(0, 0, 400, "vakt1.9");
            if (c.blocker == 2) other->pPlayer->Team = 1;
        }
        EXPECT_EQ(Verdict(ai, enemy), c.clear) << c.what;
        if (wall) FreeProject(wall);
        if (other) DeleteAI(Body(other));
        DeleteAI(Body(ai));
    }
}

TEST_F(Rays, TheLandStopsTheLineOverARidgeButNotAlongTheFlat) {
    int savedLevel = RunningLevel;
    RunningLevel = 1;  // the water cache goes to the test's LEVEL1
    InitLandFaces("ridge", nullptr, 4000.0f, 0.0f);
    RunningLevel = savedLevel;
    ASSERT_NE(gLandScape, -1);
    struct Case {
        const char* what;
        float z;  // of the target; the guard stands 10 above the flat at the origin
        bool clear;
    };
    for (Case c : {Case{"AlongTheFlat", -700.0f, true}, Case{"OverTheRidge", 800.0f, false}}) {
        OrgPlayerStruct* enemy = Enemy(0, -10, c.z);
        AIStruct* ai = Guard(0, -10, 0);
        EXPECT_EQ(Verdict(ai, enemy), c.clear) << c.what;
        DeleteAI(Body(ai));
        DeletePlayer(enemy, 1);
    }
}

TEST_F(Rays, TheVerdictChangesAtTheFirstUpdateAfterTheRay) {
    OrgPlayerStruct* enemy = Enemy(0, 0, 800);
    AIStruct* ai = Guard(0, 0, 0);
    EXPECT_TRUE(Verdict(ai, enemy));
    OrgProjectStruct* wall = Wall(0, 0, 400);
    ASSERT_TRUE(TickToRay());
    EXPECT_FALSE(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);  // the old verdict holds while it flies
    Tick();
    EXPECT_TRUE(ai->pPlayer->ClearLof & LOF_UNCONFIRMED);
    FreeProject(wall);
}

TEST_F(Rays, RayRecordsArePooled) {
    std::vector<RayStruct*> taken;
    for (int i = 0; i < 130; ++i) taken.push_back(GetFreeRayEffect());
    for (RayStruct* r : taken) ASSERT_NE(r, nullptr);
    RayStruct* last = taken.back();
    AddRayToFreeList(last);
    EXPECT_EQ(GetFreeRayEffect(), last);
}

TEST_F(Rays, ADeletedAIsRayLeavesNothingBehind) {
    OrgPlayerStruct* enemy = Enemy(0, 0, 800);
    AIStruct* ai = Guard(0, 0, 0);
    ai->pPlayer->LookFor = enemy;
    ai->Flags |= AI_ACTIVE;
    ASSERT_TRUE(TickToRay());
    DeleteAI(Body(ai));
    Tick();
    EXPECT_EQ(RaysInUse(), 0);
}

TEST_F(Rays, ALookWithoutAnActorIsFatal) {
    VertexStruct zero{}, to = actortest::R(0, 0, 10);
    EXPECT_FATAL(LookForObstacles(nullptr, 0, &zero, nullptr, &to), "Player null in LookForObstacles\\(\\)");
}

}  // namespace
