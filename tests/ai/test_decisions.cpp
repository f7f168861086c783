// What an AI decides and how it steers: the next action and its timer, covers,
// patrols and the end-of-patrol hook, lead aiming, and the per-type controllers'
// input records.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "guard_fixture.h"

using namespace aitest;

namespace {

using Decisions = GuardTest;

// One decision to check. action is a sum of bits, 66 being 64 + 2 and 34 being 32 + 2, and ticks
// is the expected length of the action timer.
struct ActionCase {
    const char* what;
    int mode;
    int type;        // 6 a guard, 36 a civilian
    int target;      // 0 none, 1 within range, 2 beyond range
    bool clear;      // the line of fire
    float aware;
    int action;      // -1: 8 or 24 by the draw
    int ticks;
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.what; }


class NewActions : public GuardTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(NewActions, FollowModeTargetAndLineOfFire) {
    const ActionCase& c = GetParam();
    AIStruct* ai = Guard(10, 0, 10, c.type == 36 ? "civil.1" : "vakt1.1", c.mode);
    ai->Aware = c.aware;
    ai->AttackRange = 20.0f;
    // The AI stands at z = 10 with a range of 20, so an enemy at z = 20 is 10 away and within it,
    // and one at z = 40 is 30 away and beyond.
    if (c.target) ai->pPlayer->LookFor = Enemy(10, 0, c.target == 1 ? 20 : 40);
    ai->pPlayer->ClearLof = c.clear ? 0 : LOF_UNCONFIRMED;
    ai->SafePath[0].RY = ai->SafePath[1].RY = 1.0f;  // a path has been searched
    ai->Action = ACTION_MOVE;                        // no coin toss
    // The seed is fixed so that the draws can be replayed below: the first goes to the burst
    // timer, the second chooses 24 or 8. Another draw in NewAction ahead of these would break the
    // match.
    crt_srand(99);
    NewAction(ai);
    int expected = c.action;
    if (expected == -1) {
        crt_srand(99);
        crt_rand();  // the burst timer's draw
        expected = crt_rand() % 4 != 0 ? 24 : 8;
    }
    EXPECT_EQ(ai->Action, expected);
    EXPECT_EQ(ai->EventStart, gPacketCounter);
    EXPECT_EQ(ai->EventLength, c.ticks);
    if (c.action == ACTION_GUARD) {
        EXPECT_EQ(ai->TargetTo.RZ, 11.0f);  // route point 1
    }
    if (c.action == -1) {
        EXPECT_EQ(ai->Shooting, 1);
    }
}

// Three rows differ from ClearAndInRange in one input each: BlockedInRange in the line of fire,
// OutOfRange in the target, CivilianHides in the type. GoogleTest needs the generated names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Decisions, NewActions,
    testing::Values(ActionCase{"Patrol", AI_PATROL, 6, 0, false, 0.0f, 2, 109},
                    ActionCase{"AwarePatrol", AI_PATROL, 6, 0, false, 0.5f, 34, 109},
                    ActionCase{"AttackWithoutTarget", AI_ATTACK, 6, 0, false, 1.0f, 66, 36},
                    ActionCase{"CivilianHides", AI_ATTACK, 36, 1, true, 1.0f, 66, 243},
                    ActionCase{"ClearAndInRange", AI_ATTACK, 6, 1, true, 1.0f, -1, 214},
                    ActionCase{"BlockedInRange", AI_ATTACK, 6, 1, false, 1.0f, 34, 222},
                    ActionCase{"OutOfRange", AI_ATTACK, 6, 2, true, 1.0f, 66, 222},
                    ActionCase{"Guard", AI_GUARD, 6, 0, false, 0.0f, 4, 36}),
    NamedByWhat{});

TEST_F(Decisions, FollowModeIsFatal) {
    AIStruct* ai = Guard(10, 0, 10, "vakt1.1", AI_FOLLOW);
    EXPECT_FATAL(NewAction(ai), "FollowPlayer mode\\.");
}

TEST_F(Decisions, AFirstAlertAndAVehiclePointingAtItSendItToCover) {
    AIStruct* ai = Guard(10, 0, 10, "vakt1.1", AI_ATTACK);
    ai->pPlayer->LookFor = Enemy(10, 0, 20);
    ai->SafePath[0].RY = ai->SafePath[1].RY = 1.0f;  // a path has been searched
    ai->Action = ACTION_MOVE;
    // The call has a side effect: with AI_ALERTED set it answers 0 and clears that bit, so the
    // second call, with nothing else changed, answers 1.
    ai->Mode = AI_ATTACK | AI_ALERTED;
    EXPECT_EQ(FavorableSituation(ai), 0);
    EXPECT_EQ(ai->Mode, AI_ATTACK);
    EXPECT_EQ(FavorableSituation(ai), 1);  // moving
    OrgPlayerStruct* car = Vehicle(1, 10, 0, 0);  // faces +Z, at the AI
    // The same car in the same place gives 0 while it is not parked and 1 once PLAYER_PARKED is
    // set, so facing the AI is not enough.
    car->Flags &= static_cast<uint16_t>(~PLAYER_PARKED);
    ai->ClosestPlayer = car;
    EXPECT_EQ(FavorableSituation(ai), 0);
    car->Flags |= PLAYER_PARKED;
    EXPECT_EQ(FavorableSituation(ai), 1);
}

class Covers : public GuardTest {
protected:
    OrgProjectStruct* Crate(float x, float z) {
        int k = GetProject("crate", 1);
        OrgProjectStruct* c = Pro[k];
        c->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        PlaceProject(c, x, 0, z);
        ProjectToDetectSpace(c);
        return c;
    }
    static void Boxes(AIStruct* ai) {
        ProjectToDetectSpace(BodyOf(ai->pPlayer));
    }
};

TEST_F(Covers, TheFarSideOfTheNearestFreeCover) {
    // Along z the threat is at 0, the AIs at 10 and the crates at 30, 50 and -10. The first and
    // last crates are both 20 from the AIs, but the one at -10 is only 10 from the threat. Both
    // AIs pass it over, the second in favour of a crate 40 away.
    OrgProjectStruct* near = Crate(30, 30);
    OrgProjectStruct* far = Crate(30, 50);
    OrgProjectStruct* behindThreat = Crate(30, -10);  // nearer the threat than the AI
    (void)behindThreat;
    AIStruct* first = Guard(30, 0, 10, "vakt1.1", AI_ATTACK);
    AIStruct* second = Guard(30, 0, 10, "vakt1.2", AI_ATTACK);
    Boxes(first);
    Boxes(second);
    OrgPlayerStruct* threat = Enemy(30, 0, 0);
    first->pPlayer->LookFor = second->pPlayer->LookFor = threat;
    // The order matters: the AI that asks first claims the nearest cover and the second has to go
    // further. ClosestCover indexes pCovers, with -1 for none, so it is asserted before use.
    TakeCover(first);
    ASSERT_GE(first->ClosestCover, 0);
    EXPECT_EQ(pCovers[first->ClosestCover], near->ProInx);
    // Size 80: half of it and 30 beyond the crate's centre, away from the threat.
    EXPECT_NEAR(first->MoveTo.RX, 30.0f, 1e-4);
    EXPECT_NEAR(first->MoveTo.RZ, 30.0f + 70.0f, 1e-4);
    TakeCover(second);
    ASSERT_GE(second->ClosestCover, 0);
    EXPECT_EQ(pCovers[second->ClosestCover], far->ProInx);  // never shared
}

TEST_F(Covers, NoCoverDecidesAgainAtOnce) {
    AIStruct* ai = Guard(10, 0, 10, "vakt1.1", AI_ATTACK);
    Boxes(ai);
    ai->EventStart = -1;
    // No crate has been placed, so there is nothing to hide behind. The timer is run out to let
    // the AI choose another action instead of waiting.
    TakeCover(ai);
    EXPECT_EQ(ai->ClosestCover, -1);
    EXPECT_TRUE(ActionTimerExpired(ai));
}

TEST_F(Decisions, APatrolSkipsABlockedPointAndEndsOnce) {
    CountingScript("vakt1.1");
    // The grid with cell (40, 10) blocked.
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(64, 64);
    datakit::BlockRect(grid, 39, 9, 41, 11);
    ResetAIMapForTest();
    ASSERT_TRUE(datakit::WriteAIMapFile(dir / "LEVEL1/AIMap.raw", grid));
    LoadAIMap("LEVEL1\\AIMap", 64, 64, 224);
    RouteStruct route[4] = {Point(10, 0, 10), Point(20, 0, 10), Point(40, 0, 10), Point(40, 0, 40)};
    AIStruct* ai = CreateAI("vakt1.1", AI_PATROL, 1.0f, 4, route);
    NewAction(ai);  // toward point 1
    EXPECT_EQ(ai->CurrentRoute, 0);
    EXPECT_EQ(ai->MoveTo.RX, 20.0f);
    // CurrentRoute is the point a leg starts from, so 1 means walking towards point 2, at (40, 10)
    // inside the blocked square. The AI skips to the leg from point 2 to point 3 and heads for z =
    // 40.
    ai->CurrentRoute = 1;
    NewAction(ai);  // point 2 is blocked: on to point 3, the start of the last leg
    EXPECT_EQ(ai->CurrentRoute, 2);
    EXPECT_EQ(ai->MoveTo.RZ, 40.0f);
    NewAction(ai);
    // The hook is queued, not called at once, so the tick is advanced and the events are run
    // before the script's count is read.
    ++gPacketCounter;
    CheckEvents();
    EXPECT_EQ(Var(ai, 2), 1.0f);  // "patrolend", once
    ai->CurrentRoute = 1;
    SetPatrolPosition(ai, 1, 1.0f);
    ++gPacketCounter;
    CheckEvents();
    EXPECT_EQ(Var(ai, 2), 1.0f);
}

TEST_F(Decisions, AnAIDeletedWithItsPatrolEndPendingDropsIt) {
    CountingScript("vakt1.1");
    RouteStruct route[3] = {Point(10, 0, 10), Point(20, 0, 10), Point(30, 0, 10)};
    AIStruct* ai = CreateAI("vakt1.1", AI_PATROL, 1.0f, 3, route);
    ai->CurrentRoute = 0;
    SetPatrolPosition(ai, 1, 1.0f);  // onto the last leg: queued
    // Shows that an event really is pending; without it the check after DeleteAI would prove
    // nothing.
    ASSERT_NE(Events, nullptr);
    DeleteAI(Body(ai));
    EXPECT_EQ(Events, nullptr);
    ++gPacketCounter;
    CheckEvents();  // nothing runs on the freed record
}

TEST_F(Decisions, ARepeatedRoutePointCountsAsWalked) {
    RouteStruct route[3] = {Point(10, 0, 10), Point(10, 0, 10), Point(30, 0, 10)};
    AIStruct* car = CreateAI("Car.1", AI_PATROL, 2.0f, 3, route);
    // Points 0 and 1 coincide, so the first leg has length 0 and a share of it would be 0 / 0. It
    // counts as fully walked, and the checks for finite values catch a NaN reaching the car's goal
    // or yaw.
    EXPECT_EQ(GetRoutePart(car), 1.0f);
    SetPatrolPosition(car, 0, 0.25f);
    EXPECT_TRUE(std::isfinite(car->MoveTo.RX) && std::isfinite(car->MoveTo.RZ));
    car->CurrentRoute = 0;  // the leg of no length
    SetAICarParameters(car);
    EXPECT_EQ(car->pPlayer->Speed, 0.0f);
    EXPECT_TRUE(std::isfinite(car->pPlayer->Yaw));
}

TEST_F(Decisions, LeadAimingHitsAStillTargetAndLeadsAMovingOne) {
    AIStruct* ai = Guard(0, 0, 0);
    ai->AmmoSpeed = 20.0f;
    OrgPlayerStruct* enemy = Enemy(0, 0, 200);
    OrgProjectStruct* target = BodyOf(enemy);
    VertexStruct correction = actortest::R(0, -10, 0);
    SetTargetTo(ai, &correction, target, 0.0f);
    EXPECT_NEAR(ai->TargetTo.RX, 0.0f, 1e-4);
    EXPECT_NEAR(ai->TargetTo.RY, 10.0f, 1e-4);
    EXPECT_NEAR(ai->TargetTo.RZ, 200.0f, 1e-4);
    // Moving across at 1 unit a tick: led by 1 to 5.23 times the speed over the flight.
    SetR(target->Speed, 1.0f, 0.0f, 0.0f);
    VertexStruct none{};
    // The lead has a random part, so several seeds are tried. The flight time is taken from the
    // aimed point: 200 units at 20 a tick is a little over 10 ticks. As the target moves 1 a tick,
    // the sideways aim divided by the flight is the lead factor, at most 1 + 127 / 30 = 5.23.
    for (int seed : {1, 2, 3, 4}) {
        crt_srand(seed);
        SetTargetTo(ai, &none, target, 0.0f);
        float flight = std::sqrt(ai->TargetTo.RX * ai->TargetTo.RX + 200.0f * 200.0f) / 20.0f;
        float factor = ai->TargetTo.RX / flight;
        EXPECT_GE(factor, 1.0f - 1e-4) << seed;
        EXPECT_LE(factor, 1.0f + 127.0f / 30.0f + 1e-4) << seed;
    }
}

TEST_F(Decisions, NoMuzzleSpeedAimsStraightAtTheTarget) {
    AIStruct* ai = Guard(0, 0, 0);
    ai->AmmoSpeed = 0.0f;  // an empty weapon row
    Gravity = 0.5f;
    OrgProjectStruct* target = BodyOf(Enemy(0, 0, 200));
    SetR(target->Speed, 3.0f, 0.0f, 0.0f);
    VertexStruct correction = actortest::R(0, -10, 0);
    // A flight time at speed 0 would mean dividing by zero, so neither lead nor gravity enters.
    // The target moving across at 3 is aimed at where it stands, and only the correction is
    // subtracted, 0 - (-10) = 10.
    SetTargetTo(ai, &correction, target, 1.0f);
    EXPECT_EQ(ai->TargetTo.RX, 0.0f);
    EXPECT_EQ(ai->TargetTo.RY, 10.0f);
    EXPECT_EQ(ai->TargetTo.RZ, 200.0f);
}

TEST_F(Decisions, ThePathIsFollowedWithinItsPoints) {
    AIStruct* ai = Guard(0, 0, 0);
    // The points lie where the AI stands, so they count as passed, and without PATH_END the walk
    // along them must stop by index. The limit leaves two more elements behind the current one.
    for (VertexStruct& v : ai->SafePath) SetR(v, 0.0f, 1.0f, 0.0f);  // no end marker at all
    ai->CurrentPathNode = 0;
    EXPECT_EQ(CalcCurrentPathNode(ai), 1);  // passed every point: the path is done
    EXPECT_LE(ai->CurrentPathNode, AI_PATH_POINTS - 3);
}

struct KeptPathCase {
    const char* what;
    float aware;
    int searches;  // in ten ticks on the path
    int repeats;   // of them answered from the last search
};

// A walker on a long path that it keeps: an unaware one searches once, when it
// chooses its action; an aware one's action ends as soon as its line of fire is
// clear, which it is on every tick, so it chooses again and searches on every
// tick, and standing where it stood it asks the same question each time.
TEST_F(Decisions, AWalkerThatKeepsItsPathSearchesOnlyWhenItChoosesAgain) {
    for (KeptPathCase c : {KeptPathCase{"unaware", 0.0f, 1, 0}, KeptPathCase{"aware", 1.0f, 10, 9}}) {
        AIStruct* ai = Make("vakt1.1", Point(10, 0, 10), Point(10, 0, 50), AI_PATROL);
        Activate(ai);
        ai->Aware = c.aware;
        ai->pPlayer->ClearLof = 0;
        int64_t searches = AStarSearches, repeats = AStarRepeats;
        std::vector<float> firstPath;
        for (int t = 0; t < 10; ++t) {
            QuietTick(ai);
            SetAIGuardParameters(ai);
            std::vector<float> path;
            for (const VertexStruct& v : ai->SafePath) path.insert(path.end(), {v.RX, v.RY, v.RZ});
            if (t == 0) firstPath = path;
            EXPECT_EQ(path, firstPath) << c.what << " tick " << t;
        }
        EXPECT_EQ(ai->Action & ACTION_MOVE, ACTION_MOVE) << c.what;
        EXPECT_EQ(ai->SafePath[2].RY, 1.0f) << c.what;  // a path of free points on
        // Repeats are included in the searches, so 10 with 9 repeats means one real search, on the
        // first tick.
        EXPECT_EQ(AStarSearches - searches, c.searches) << c.what;
        EXPECT_EQ(AStarRepeats - repeats, c.repeats) << c.what;
        QuietLog quiet;
        ResetAIForTest();
    }
}

// ---- Controllers ----

using Controllers = GuardTest;

// The expected results for one target. yaw is negative to the right, and dot is the negated cosine
// between facing and target: -1 ahead, 1 behind.
struct GeometryCase {
    const char* what;
    float tx, ty, tz;  // the target; the body is at the origin facing +Z, Up +Y, Right +X
    float pitch, yaw, distance, dot;
};

TEST_F(Controllers, GetParametersGeometry) {
    AIStruct* ai = Guard(0, 0, 0);
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    SetR(body->Dof, 0, 0, 1);
    SetR(body->Up, 0, 1, 0);
    SetR(body->Right, 1, 0, 0);
    const float h = std::sqrt(0.5f);
    // Off the axis yaw has the size of the sine, so 45 degrees to the right gives -0.707. Straight
    // ahead, behind or above, where that sine is 0, it is 1 instead. A target at the body's own
    // position gives zeros, without a division by the distance.
    const GeometryCase cases[] = {
        {"Ahead", 0, 0, 10, 0, 1, 10, -1},
        {"Behind", 0, 0, -10, 0, 1, 10, 1},
        {"Right", 10, 0, 0, 0, -1, 10, 0},
        {"Left", -10, 0, 0, 0, 1, 10, 0},
        {"AheadRight", 10, 0, 10, 0, -h, 10 * std::sqrt(2.0f), -h},
        {"Above", 0, 10, 0, 1, 1, 10, 0},
        {"Here", 0, 0, 0, 0, 0, 0, 0},
    };
    VertexStruct from = actortest::R(0, 0, 0);
    for (const GeometryCase& c : cases) {
        VertexStruct to = actortest::R(c.tx, c.ty, c.tz);
        float pitch, yaw, distance, dot;
        GetParameters(ai, body, &from, &to, &pitch, &yaw, &distance, &dot);
        EXPECT_NEAR(pitch, c.pitch, 1e-5) << c.what;
        EXPECT_NEAR(yaw, c.yaw, 1e-5) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-4) << c.what;
        EXPECT_NEAR(dot, c.dot, 1e-5) << c.what;
    }
}

TEST_F(Controllers, AnInactiveWalkerSendsZeros) {
    AIStruct* ai = Guard(10, 0, 10);
    OrgPlayerStruct* p = ai->pPlayer;
    // Old input is planted because a walker that is not active must overwrite it; left standing,
    // it would keep the body moving.
    p->Yaw = p->Speed = 0.7f;
    p->ShipStatus = 1;
    QuietTick(ai);
    SetAIGuardParameters(ai);
    EXPECT_EQ(p->Yaw, 0.0f);
    EXPECT_EQ(p->Speed, 0.0f);
    EXPECT_EQ(p->ShipStatus, 0);
}

TEST_F(Controllers, AWalkerTurnsOnTheSpotBeforeWalking) {
    AIStruct* ai = Guard(10, 0, 10, "vakt1.1", AI_PATROL);
    Activate(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    ai->Action = ACTION_MOVE;
    ai->EventStart = gPacketCounter;
    ai->EventLength = 100;
    ai->Aware = 1.0f;
    // The path is built by hand: point 0 on the walker, end marks at 4 and 5, and points 1 to 3
    // laid by the loop 10, 20 and 30 units out along the tested bearing.
    for (int i = 0; i < 4; ++i) SetR(ai->SafePath[i], 10.0f, 1.0f, 10.0f);
    ai->SafePath[4].RY = PATH_END;
    ai->SafePath[5].RY = PATH_END;
    // At 80 degrees off the walker only turns, at 30 it also walks. The 70 below merely separates
    // the two rows; the controller's own limit lies somewhere between them.
    for (float degrees : {80.0f, 30.0f}) {
        float a = degrees * 3.14159265f / 180.0f;
        SetR(ai->SafePath[1], 10.0f + 10 * std::sin(a), 1.0f, 10.0f + 10 * std::cos(a));
        SetR(ai->SafePath[2], 10.0f + 20 * std::sin(a), 1.0f, 10.0f + 20 * std::cos(a));
        SetR(ai->SafePath[3], 10.0f + 30 * std::sin(a), 1.0f, 10.0f + 30 * std::cos(a));
        ai->CurrentPathNode = 0;
        QuietTick(ai);
        SetAIGuardParameters(ai);
        EXPECT_EQ(p->Speed, degrees > 70 ? 0.0f : 1.0f) << degrees;
        EXPECT_LT(p->Yaw, 0.0f) << degrees;  // toward the right
    }
}

struct ShootCase {
    const char* what;
    float offsetX;    // of the target, 500 ahead
    int shooting;
    int crouch;       // the action asks to crouch
    uint8_t status;
};

TEST_F(Controllers, AWalkerFiresOnlyWhenAimedAndCrouchesOnce) {
    // With the target 500 ahead, an offset of 60 is about 7 degrees off and too far to fire, while
    // an offset of 1 is about 0.1 degree.
    const ShootCase cases[] = {
        {"Aimed", 1, 1, 0, AI_FIRE},  // exactly ahead counts as a full turn
        {"Off", 60, 1, 0, 0},
        {"Paused", 1, 0, 0, 0},
        {"Crouch", 1, 1, 1, AI_CROUCH},
    };
    for (const ShootCase& c : cases) {
        AIStruct* ai = Guard(10, 0, 10);
        Activate(ai);
        OrgPlayerStruct* p = ai->pPlayer;
        OrgPlayerStruct* enemy = Enemy(10 + c.offsetX, 0, 510);
        // A paused walker may dodge a target that points at it, so this one faces away and the
        // Paused row can expect 0.
        BodyOf(enemy)->Dof.RZ = 1.0f;  // facing away
        p->LookFor = enemy;
        p->ClearLof = 0;
        ai->AmmoSpeed = 0.0f;
        ai->Action = ACTION_SHOOT | (c.crouch ? ACTION_CROUCH : 0);
        ai->Shooting = c.shooting;
        ai->ShootTimeEnd = gPacketCounter + 1000;
        ai->EventStart = gPacketCounter;
        ai->EventLength = 200;
        QuietTick(ai);
        SetAIGuardParameters(ai);
        EXPECT_EQ(p->ShipStatus, c.status) << c.what;
        // The crouch bit is used up by the first tick: it is sent once and cleared from Action.
        // Left set, it would be asked for again on the next tick in place of firing.
        if (c.crouch) {
            EXPECT_EQ(ai->Action, ACTION_SHOOT) << c.what;
            QuietTick(ai);
            SetAIGuardParameters(ai);
            EXPECT_EQ(p->ShipStatus, AI_FIRE) << c.what;  // then it fires
        }
        DeleteAI(Body(ai));
    }
}

TEST_F(Controllers, APausedWalkerDodgesOnlyATargetPointingAtIt) {
    struct Case {
        const char* what;
        float facing;     // the target's Dof.Z: -1 toward the AI
        int burstAhead, actionAhead;
        uint16_t lowerState;
        uint8_t status;
        bool decides;     // the action timer expired
    };
    // A dodge needs time on both timers. With 100 ticks on each the walker dodges; with 50 left of
    // the burst or 54 of the action it decides again. At 50 left, StateLower 51 holds that
    // decision back while 111 does not.
    const Case cases[] = {
        {"PointedAtWithTime", -1, 100, 100, 0, AI_DODGE, false},
        {"PointedAtBurstEndsSoon", -1, 50, 100, 0, 0, true},
        {"PointedAtActionEndsSoon", -1, 100, 54, 0, 0, true},
        {"PointedAtInState51", -1, 50, 100, 51, 0, false},
        {"PointedAtInTheDodgeRoll", -1, 50, 100, 111, 0, true},
        {"LooksAway", 1, 100, 100, 0, 0, false},
    };
    for (const Case& c : cases) {
        AIStruct* ai = Guard(10, 0, 10);
        Activate(ai);
        OrgPlayerStruct* p = ai->pPlayer;
        OrgPlayerStruct* enemy = Enemy(11, 0, 510);
        SetR(BodyOf(enemy)->Dof, 0, 0, c.facing);
        p->LookFor = enemy;
        p->ClearLof = 0;
        ai->AmmoSpeed = 0.0f;
        // The tick comes before the timers are set, so the ticks left are exact when the
        // controller runs.
        QuietTick(ai);
        ai->Action = ACTION_SHOOT;
        ai->Shooting = 0;
        ai->ShootTimeEnd = gPacketCounter + c.burstAhead;
        ai->EventStart = gPacketCounter;
        ai->EventLength = c.actionAhead;
        p->StateLower = c.lowerState;
        SetAIGuardParameters(ai);
        EXPECT_EQ(p->ShipStatus, c.status) << c.what;
        EXPECT_EQ(ai->EventLength == 0, c.decides) << c.what;
        DeleteAI(Body(ai));
    }
}

TEST_F(Controllers, AGunTraversesGentlyAndFiresWithinItsCone) {
    struct Case {
        const char* what;
        const char* name;
        float offsetX;  // of the target, 1000 ahead
        uint8_t status;
    };
    // An offset of 1000 * tan(angle) puts the target at that bearing, about 268 for 15 degrees.
    // The cone depends on the type: 15 degrees is inside for AAGun3, 14 already outside for
    // BunkerS.
    const Case cases[] = {
        {"AAGunWithin18Degrees", "AAGun3.1", 1000 * std::tan(15 * 3.14159265f / 180), AI_FIRE},
        {"AAGunBeyond", "AAGun3.1", 1000 * std::tan(20 * 3.14159265f / 180), 0},
        {"BunkerBeyond11Degrees", "BunkerS.1", 1000 * std::tan(14 * 3.14159265f / 180), 0},
        {"BunkerWithin", "BunkerS.1", 1000 * std::tan(8 * 3.14159265f / 180), AI_FIRE},
    };
    for (const Case& c : cases) {
        AIStruct* ai = Make(c.name, Point(0, 0, 0), Point(0, 0, 1), AI_ATTACK);
        ai->Flags |= AI_ACTIVE;
        ai->AttackRange = ai->SeeRadius = 3000.0f;
        OrgPlayerStruct* p = ai->pPlayer;
        p->ReactionSpeed = 10.0f;
        p->LookFor = Enemy(c.offsetX, 0, 1000);
        p->ClearLof = 0;
        ai->Shooting = 1;
        SetR(ai->TargetTo, c.offsetX, 0, 1000);
        SetAIAAGunParameters(ai);
        EXPECT_EQ(p->ShipStatus, c.status) << c.what;
        // The gun turns by Roll and leaves Yaw at 0. Even with a ReactionSpeed of 10 the turn
        // stays within 0.2 either way.
        EXPECT_LE(std::fabs(p->Roll), 0.2f) << c.what;
        EXPECT_EQ(p->Yaw, 0.0f) << c.what;
        DeleteAI(Body(ai));
    }
}

TEST_F(Controllers, ACarDrivesItsLegInTheRouteTimeAndStopsOnGuard) {
    // 364 units in 10 seconds are 36.4 a second, so 1 unit a tick means 36.4 ticks a second.
    RouteStruct route[2] = {Point(0, 0, 0), Point(0, 0, 364)};
    AIStruct* car = CreateAI("Car.1", AI_PATROL, 10.0f, 2, route);  // 364 in 10 s: 1 a tick
    OrgPlayerStruct* p = car->pPlayer;
    p->ReactionSpeed = 10.0f;
    OrgProjectStruct* body = BodyOf(p);
    SetR(car->MoveTo, 0, 0, 300);
    // Just under and just over the wanted speed of 1: the input is 0.1 below it and 0 above, so a
    // car that is too fast gets no reverse input.
    for (float speed : {0.9f, 1.1f}) {
        SetR(body->Speed, 0, 0, speed);
        SetAICarParameters(car);
        EXPECT_EQ(p->Speed, speed < 1.0f ? 0.1f : 0.0f) << speed;
    }
    // On guard it stands but its turret keeps aiming.
    SetR(body->Speed, 0, 0, 0);
    car->Mode = AI_GUARD;
    p->LookFor = Enemy(300, 0, 300);
    p->ClearLof = 0;
    SetR(car->TargetTo, 300, 0, 300);
    SetAICarParameters(car);
    EXPECT_EQ(p->Speed, 0.0f);
    EXPECT_NE(p->Roll, 0.0f);
}

TEST_F(Controllers, AGuardingZeppelinHangsStill) {
    RouteStruct route[2] = {Point(0, 0, 0), Point(0, 0, 100)};
    AIStruct* z = CreateAI("Zeppelin.1", AI_GUARD, 1.0f, 2, route);
    OrgPlayerStruct* p = z->pPlayer;
    p->ReactionSpeed = 10.0f;
    OrgProjectStruct* body = BodyOf(p);
    SetR(body->Speed, 1, 2, 3);
    SetR(body->Force, 1, 2, 3);
    // Guarding clears PRO_MOVES along with speed and force. Patrol has to set the flag again, or
    // the zeppelin would go on hanging still.
    UpdateAIRoute(z);
    EXPECT_EQ(GetR(body->Speed).x, 0.0f);
    EXPECT_EQ(GetR(body->Force).z, 0.0f);
    EXPECT_FALSE(body->Flag & PRO_MOVES);
    EXPECT_EQ(p->Speed, 0.0f);
    z->Mode = AI_PATROL;
    UpdateAIRoute(z);
    EXPECT_TRUE(body->Flag & PRO_MOVES);
}

TEST_F(Controllers, TheTargetAndTheScientistNeverGetInput) {
    for (const char* name : {"target.1", "sciman.1"}) {
        AIStruct* ai = Make(name, Point(0, 0, 0), Point(0, 0, 1), AI_ATTACK);
        OrgPlayerStruct* p = ai->pPlayer;
        // The planted values are not zero, so a controller that sent zeros, as for an inactive
        // walker, would show. An enemy 10 away for 40 ticks gives it occasion to react.
        p->Yaw = p->Speed = 0.5f;
        p->ShipStatus = 7;
        p->LookFor = Enemy(0, 0, 10);
        for (int i = 0; i < 40; ++i) {
            ++gPacketCounter;
            UpdateAIRoute(ai);
        }
        EXPECT_EQ(p->Yaw, 0.5f) << name;
        EXPECT_EQ(p->ShipStatus, 7) << name;
    }
}

TEST_F(Controllers, FatalTexts) {
    RouteStruct route[2] = {Point(0, 0, 0), Point(0, 0, 100)};
    AIStruct* ship = CreateAI("batlship.1", AI_PATROL, 1.0f, 2, route);
    ship->Mode = AI_ATTACK | AI_PATROL;
    EXPECT_FATAL(UpdateAIRoute(ship), "Sub and battleship cannot attack\\.");
    AIStruct* plane = CreateAI("Plane.1", AI_PATROL, 0.0f, 2, route);
    EXPECT_FATAL(SetAIPlaneParameters(plane), "No shadow for plane\\.");
    AIStruct* guard = Guard(10, 0, 10);
    guard->pPlayer->LookFor = nullptr;
    EXPECT_FATAL(MoveIntoFirePosition(guard), "AI->LookFor NULL in MoveIntoFirePosition\\(\\)\\.");
}

}  // namespace
