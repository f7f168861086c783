// The player's character: its body, walking and jumping, swimming, skis, the
// mouse look, forced states, the water rings and the hooks of its item holder.
#include <cmath>

#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Physics.h"
#include "game/Tessary/actors/AnmState.h"
#include "actors/player_fixture.h"
#include "rig/motionstep.h"

using namespace playertest;

namespace {

class Character : public PlayerTest {
protected:
    // The player over the middle of the lake, its shadow `depth` below the body.
    OrgPlayerStruct* Swimmer(float depth) {
        OrgPlayerStruct* p = Red(0, -2, 0);
        OrgProjectStruct* body = Part(p, RED_BODY);
        GetLandFace(body, &body->Position);
        EXPECT_TRUE(body->LandFace && CheckIfWaterFace(body->LandFace));
        SetShadowDepth(p, depth);
        return p;
    }
    static void SetShadowDepth(OrgPlayerStruct* p, float depth) {
        OrgProjectStruct* body = Part(p, RED_BODY);
        body->ShadowProject->Position.RY = body->Position.RY + depth;
    }
    static float Angle(const VertexStruct& a, const VertexStruct& b) {
        float c = a.RX * b.RX + a.RY * b.RY + a.RZ * b.RZ;
        return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
    }
};

TEST_F(Character, IsBuiltOfTenPartsWithTheHandHoldingItsItems) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    ASSERT_EQ(p->nProjects, RED_PARTS);
    OrgProjectStruct* body = Part(p, RED_BODY);
    EXPECT_EQ(body->DataIndex, GetDataIndex("Tetra"));
    EXPECT_EQ(body->ExplodeFunction, RedHit);
    EXPECT_FALSE(body->Flag & PRO_VISIBLE);
    EXPECT_TRUE(body->Flag & PRO_BODY);
    EXPECT_FLOAT_EQ(body->MaximumPower, Gravity * 0.25f);
    EXPECT_EQ(Part(p, RED_LOWER)->Mother, body);
    EXPECT_EQ(Part(p, RED_UPPER)->Mother, Part(p, RED_LOWER));
    EXPECT_EQ(Part(p, RED_HAND)->Mother, Part(p, RED_UPPER));
    EXPECT_EQ(p->Hand, p->pProjects[RED_HAND]);
    EXPECT_EQ(Part(p, RED_VIEW)->Mother, body);
    EXPECT_FLOAT_EQ(Part(p, RED_VIEW)->Position.RY, -3.0f);
    EXPECT_EQ(Part(p, RED_WEAPON)->Mother, Part(p, RED_VIEW));
    EXPECT_EQ(body->ShadowProject, Part(p, RED_SHADOW));
    EXPECT_FALSE(Part(p, RED_SKI1)->Flag & PRO_VISIBLE);
    // Both layers carry the 38 body animations, the view the 33 arm animations.
    EXPECT_EQ(Part(p, RED_LOWER)->nAnimations, 38);
    EXPECT_EQ(Part(p, RED_UPPER)->nAnimations, 38);
    EXPECT_EQ(Part(p, RED_VIEW)->nAnimations, 33);
    EXPECT_EQ(p->StateLower, 0);
    EXPECT_EQ(p->PrevStateUpper, 65535);
    EXPECT_EQ(p->FireDelay, 36);
    EXPECT_EQ(p->Armor, 0);
    EXPECT_EQ(p->ControlFunction, ControlRed);
}

struct LegsCase {
    const char* what;
    float speed;
    int legs;
};
void PrintTo(const LegsCase& c, std::ostream* os) { *os << c.what; }

class Legs : public Character, public testing::WithParamInterface<LegsCase> {};

TEST_P(Legs, FollowTheSpeed) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    p->Speed = GetParam().speed;
    Tick(p, 3);
    EXPECT_EQ(p->StateLower, GetParam().legs);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Legs,
                         testing::Values(LegsCase{"standing", 0.0f, 0}, LegsCase{"creeping", 0.3f, 0},
                                         LegsCase{"walking", 0.5f, 6}, LegsCase{"running", 1.0f, 8},
                                         LegsCase{"running_back", -1.0f, 9}),
                         NamedByWhat());

TEST_F(Character, WalksForwardOnTheLand) {
    OrgPlayerStruct* p = Red(300, -16, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    GetLandFace(body, &body->Position);
    p->Speed = 1.0f;
    for (int t = 0; t < 72; ++t) {
        MoveProjectsOneTick();
        ResetCollisions();
        DetectCollisions();
        Tick(p);
    }
    EXPECT_EQ(p->StateLower, 8);
    EXPECT_GT(body->Position.RZ, 20.0f);       // along its forward axis
    EXPECT_NEAR(body->Position.RX, 300.0f, 2.0f);
    EXPECT_LT(body->Position.RY, 0.0f);        // still on the land, not under it
}

struct JumpCase {
    const char* what;
    float collisions, normalY;
    uint8_t status;
    int legs;
    float push;
};
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.what; }

class Jump : public Character, public testing::WithParamInterface<JumpCase> {};

TEST_P(Jump, PushesUpOnlyFromTheGround) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    p->StateLower = static_cast<uint16_t>(GetParam().legs);
    p->PrevStateLower = 0;
    body->nCollisions = GetParam().collisions;
    body->CollisionNormal.RY = GetParam().normalY;
    p->ShipStatus = GetParam().status;
    body->Force.RY = 0.0f;
    ControlRed(p);
    EXPECT_FLOAT_EQ(body->Force.RY, GetParam().push);
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, Jump,
    testing::Values(JumpCase{"on_the_ground", 1, -0.9f, 4, 0, -1.0f}, JumpCase{"in_the_air", 0, -0.9f, 4, 0, 0.0f},
                    JumpCase{"against_a_wall", 1, -0.5f, 4, 0, 0.0f}, JumpCase{"no_jump_key", 1, -0.9f, 0, 0, 0.0f},
                    JumpCase{"treading_water", 1, -0.9f, 4, 11, 0.0f}),
    NamedByWhat());

struct OverhangCase {
    const char* what;
    float underside;  // height of the object's underside above the land
    float x, z;       // where the body starts
    float yaw, speed; // sidestep and walk
};
void PrintTo(const OverhangCase& c, std::ostream* os) { *os << c.what; }

class Overhang : public Character, public testing::WithParamInterface<OverhangCase> {};

// A body pressed under an object whose underside is lower than the body is tall
// but higher than its centre: the underside pushes it down, the land holds it.
TEST_P(Overhang, NeverPushesTheBodyIntoTheLand) {
    const OverhangCase& c = GetParam();
    // A motionless car body, 12 high, 20 wide (X) and 40 long (Z), at X 300.
    OrgProjectStruct* box = Loose("carbody", 300, LandHeight(300, 0) - c.underside - 6.0f, 0);
    box->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(box);
    OrgPlayerStruct* p = Red(c.x, LandHeight(c.x, c.z) - 5, c.z);
    OrgProjectStruct* body = Part(p, RED_BODY);
    GetLandFace(body, &body->Position);
    bool under = false;
    for (int t = 0; t < 60; ++t) {
        p->Yaw = c.yaw;
        p->Speed = c.speed;
        MoveProjectsOneTick();
        ResetCollisions();
        DetectCollisions();
        Tick(p);
        const VertexStruct& at = body->Position;
        under |= std::fabs(at.RX - 300.0f) < 10.0f && std::fabs(at.RZ) < 20.0f;
        // Y grows downwards: the centre stays above the land.
        ASSERT_LT(at.RY, LandHeight(at.RX, at.RZ)) << "tick " << t;
    }
    EXPECT_TRUE(under);  // the body did get under the object
    EXPECT_LT(body->Position.RY, LandHeight(body->Position.RX, body->Position.RZ) - 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Overhang,
    testing::Values(OverhangCase{"sidestepping_under_it", 6.0f, 330, 0, 1, 0},
                    OverhangCase{"walking_under_it", 6.0f, 300, -40, 0, 1},
                    OverhangCase{"under_an_underside_just_over_the_centre", 4.5f, 330, 0, 1, 0}),
    NamedByWhat());

TEST_F(Character, SwimsInDeepWaterAndStandsAgainOutOfIt) {
    OrgPlayerStruct* p = Swimmer(25.0f);
    OrgProjectStruct* body = Part(p, RED_BODY);
    OrgProjectStruct* shadow = body->ShadowProject;
    ToggleSkis(p);
    ASSERT_TRUE(SkisOn(p));
    p->Speed = 0.5f;
    Tick(p);
    EXPECT_EQ(p->StateLower, 12);
    EXPECT_EQ(p->StateUpper, 12);
    EXPECT_FALSE(shadow->Flag & PRO_VISIBLE);
    bool looping = false;
    EXPECT_EQ(Playing("SOUNDS\\FX\\cswim.wav", body, &looping), 1);  // once for both layers
    EXPECT_TRUE(looping);
    EXPECT_FLOAT_EQ(body->MaximumPower, Gravity * 0.08f);
    // Skis come off in the water.
    EXPECT_FALSE(SkisOn(p));
    EXPECT_EQ(Playing("SOUNDS\\FX\\cskidown.wav", body), 0);
    EXPECT_FLOAT_EQ(body->DragInDof, 0.00025f);

    // Letting go treads water; pushing on swims again.
    p->Speed = 0.0f;
    Tick(p);
    EXPECT_EQ(p->StateLower, 11);
    Tick(p, 5);
    EXPECT_EQ(p->StateLower, 11);
    p->Speed = 0.5f;
    Tick(p);
    EXPECT_EQ(p->StateLower, 12);

    // Shallow water is land.
    p->Speed = 0.0f;
    SetShadowDepth(p, 10.0f);
    Tick(p);
    EXPECT_EQ(p->StateLower, 0);
    EXPECT_EQ(p->StateUpper, 0);
    EXPECT_TRUE(shadow->Flag & PRO_VISIBLE);
    EXPECT_EQ(Playing("SOUNDS\\FX\\cswim.wav", body), 0);
    EXPECT_FLOAT_EQ(body->MaximumPower, Gravity * 0.25f);
}

TEST_F(Character, SkisGoOnAndOffThroughTheInventory) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    GetLandFace(body, &body->Position);
    SetItemTextureNr(GetDataIndex("ski"), 3);
    Give(p, "ski");
    auto use = [&] {
        NextActiveItem(p);
        ASSERT_TRUE(CheckItemMenuActive(p));
        p->ShipStatus = 2;
        Tick(p);
        gPacketCounter += 40;  // past the use delay
    };
    use();
    EXPECT_TRUE(SkisOn(p));
    EXPECT_TRUE(Part(p, RED_SKI2)->Flag & PRO_VISIBLE);
    EXPECT_EQ(p->StateLower, 13);
    EXPECT_EQ(Playing("SOUNDS\\FX\\cskidown.wav", body), 1);
    // On skis the yaw steps no more, the grip is the skis' and they lie on the land.
    p->ShipStatus = 0;
    p->Yaw = 1.0f;
    Tick(p);
    EXPECT_EQ(body->PermanentGrip, 20);
    EXPECT_FLOAT_EQ(body->PartOfPower, 0.0f);
    const OrgProjectStruct* ski = Part(p, RED_SKI1);
    EXPECT_NEAR(ski->Dof.RX * ski->Up.RX + ski->Dof.RY * ski->Up.RY + ski->Dof.RZ * ski->Up.RZ, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(ski->Up.RY), 1.0f, 1e-4f);  // flat land: the ski's up is the land's normal

    p->Yaw = 0.0f;
    use();
    EXPECT_FALSE(SkisOn(p));
    EXPECT_EQ(p->StateLower, 0);
    EXPECT_EQ(body->PermanentGrip, 10);
    EXPECT_EQ(Playing("SOUNDS\\FX\\cskidown.wav", body), 0);
}

TEST_F(Character, SkisKeepTheirAttitudeWithoutAGroundDirection) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    OrgProjectStruct* ski = Part(p, RED_SKI1);
    const VertexStruct dof = ski->Dof, up = ski->Up;
    // A face whose corners lie on one line has no normal.
    VertexStruct a = At(0, 0, 0), b = At(1, 0, 0), c = At(2, 0, 0);
    VertexStruct* corners[3] = {&a, &b, &c};
    OrgFaceStruct line{};
    line.nVertices = 3;
    line.pVertices = corners;
    body->LandFace = &line;
    SetSkiDof(body, ski);
    EXPECT_EQ(ski->Dof.RZ, dof.RZ);
    EXPECT_EQ(ski->Up.RY, up.RY);
    // A body whose right axis is the ground's normal has no forward direction on it.
    VertexStruct d = At(0, 0, 1);
    corners[2] = &d;  // the plane y = 0: normal along Y
    body->Right = At(0, 1, 0);
    SetSkiDof(body, ski);
    EXPECT_EQ(ski->Dof.RZ, dof.RZ);
    EXPECT_EQ(ski->Up.RY, up.RY);
    body->LandFace = nullptr;
}

TEST_F(Character, LooksWithTheMouseAtTheFrameRateInSinglePlay) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    Tick(p);  // the first step has no time to scale by
    const VertexStruct before = body->Dof;
    AdvanceTestClock(50'000'000);  // 0.05 s: 3 sixtieths
    MouseX = 30;
    Tick(p);
    EXPECT_NEAR(factor, 3.0f, 1e-3f);
    EXPECT_NEAR(p->Roll, -30.0f / 600.0f * 3.0f, 1e-5f);
    EXPECT_NEAR(Angle(before, body->Dof), 0.15f, 1e-3f);
    EXPECT_EQ(MouseX, 0);  // read and reset

    // A slower frame turns further for the same movement.
    const VertexStruct mid = body->Dof;
    AdvanceTestClock(100'000'000);
    MouseX = 30;
    Tick(p);
    EXPECT_NEAR(Angle(mid, body->Dof), 0.30f, 1e-3f);
}

TEST_F(Character, LooksByTheInputRecordAtAFixedRateInAMatch) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    RespawnPlayersOn = 1;
    const VertexStruct before = body->Dof;
    p->Roll = -0.3f;  // 30 pixels to the right
    MouseX = 500;     // the window's mouse is not read in a match
    AdvanceTestClock(500'000'000);
    Tick(p);
    float expected = 30.0f / 600.0f * (60.0f / 36.4f);
    EXPECT_NEAR(p->Roll, -expected, 1e-5f);
    EXPECT_NEAR(Angle(before, body->Dof), expected, 1e-3f);
    EXPECT_EQ(MouseX, 500);
}

TEST_F(Character, StopsLookingUpAndDownPastTheSteepestView) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* view = Part(p, RED_VIEW);
    Tick(p);
    VertexStruct right = view->Right;
    RotateProject(view, nullptr, &right, -1.3f);  // looking up
    ASSERT_LT(view->Dof.RY, -0.9f);
    const VertexStruct steep = view->Dof;
    AdvanceTestClock(1'000'000'000 / 60);
    MouseY = -40;  // further up
    Tick(p);
    EXPECT_EQ(p->Pitch, 0.0f);
    EXPECT_EQ(view->Dof.RY, steep.RY);
    AdvanceTestClock(1'000'000'000 / 60);
    MouseY = 40;  // back down is free
    Tick(p);
    EXPECT_GT(p->Pitch, 0.0f);
    EXPECT_GT(view->Dof.RY, steep.RY);
}

TEST_F(Character, TakesOneHitReactionASecondAndDeathAlways) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    SetState(p, 47);
    EXPECT_EQ(p->StateUpper, 47);
    EXPECT_EQ(p->StateLower, 0);  // a hit shakes the torso only
    EXPECT_EQ(p->PrevHitTime, 1000);
    Tick(p, 20);  // the reaction has played
    p->StateUpper = 0;
    SetState(p, 49);  // 20 ticks after the first
    EXPECT_EQ(p->StateUpper, 0);
    gPacketCounter = 1037;
    SetState(p, 49);
    EXPECT_EQ(p->StateUpper, 49);
    // During a reaction only a death is taken, on both layers.
    SetState(p, 48);
    EXPECT_EQ(p->StateUpper, 49);
    SetState(p, 54);
    EXPECT_EQ(p->StateUpper, 54);
    EXPECT_EQ(p->StateLower, 54);
}

TEST_F(Character, ChokingBlocksEveryOtherState) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    SetRedChoking(p);
    EXPECT_EQ(p->StateUpper, 110);
    EXPECT_EQ(p->StateLower, 110);
    SetState(p, 47);
    SetState(p, 56);
    EXPECT_EQ(p->StateUpper, 110);
    EXPECT_EQ(p->StateLower, 110);
    Tick(p, 40);  // no input leaves it
    EXPECT_EQ(p->StateUpper, 110);
}

TEST_F(Character, DeadOnlyFallsAndRidingLeavesTheDrivingToTheVehicle) {
    OrgPlayerStruct* p = Red(300, -14, 0);
    OrgProjectStruct* body = Part(p, RED_BODY);
    p->Health = 0;
    p->Speed = 1.0f;
    body->Speed.RX = 3, body->Speed.RY = 2, body->Speed.RZ = 1;
    body->Force.RX = 1, body->Force.RY = 1;
    Tick(p);
    EXPECT_EQ(p->Speed, 0.0f);
    EXPECT_EQ(body->Speed.RX, 0.0f);
    EXPECT_EQ(body->Speed.RZ, 0.0f);
    EXPECT_EQ(body->Speed.RY, 2.0f);
    EXPECT_EQ(body->Force.RX, 0.0f);
    EXPECT_EQ(body->Force.RY, 1.0f);
    EXPECT_EQ(p->StateLower, 0);  // nothing moves it

    // A swimmer who boards a boat stops swimming.
    OrgPlayerStruct* s = Swimmer(25.0f);
    Tick(s);
    ASSERT_EQ(Playing("SOUNDS\\FX\\cswim.wav", Part(s, RED_BODY)), 1);
    OrgPlayerStruct* boat = Vehicle(1, 0, -2, 40);
    ForceChangeVehicle(s, boat, 0);
    s->Speed = 1.0f;
    Tick(s);
    EXPECT_EQ(Playing("SOUNDS\\FX\\cswim.wav", Part(s, RED_BODY)), 0);
    EXPECT_FLOAT_EQ(Part(s, RED_BODY)->PartOfPower, 0.0f);  // the controller did nothing else
}

TEST_F(Character, ItemHolderHearsWaterAndGroundTouches) {
    Script("red", R"(
var water ground last
func InWater body
  ref water
  ref water
  num 1
  add
  store
  ref last
  ref body
  store
  ret
func TouchedGround body
  ref ground
  ref ground
  num 1
  add
  store
  ret
)");
    OrgPlayerStruct* p = Swimmer(5.0f);
    OrgProjectStruct* body = Part(p, RED_BODY);
    OrgProjectStruct* hand = Part(p, RED_HAND);
    ASSERT_NE(hand->pScriptInstance, nullptr);
    VertexStruct hit = At(0, 3, 0), normal = At(0, -1, 0);
    for (gPacketCounter = 1000; gPacketCounter < 1016; ++gPacketCounter)
        RedHit(body, Pro[gLandScape], 1.0f, &hit, &normal);
    EXPECT_EQ(Var(hand, 0), 2.0f);  // ticks 1000 and 1008
    EXPECT_EQ(Var(hand, 2), static_cast<float>(body->ProInx));

    // A touch every 32nd tick while high above the ground.
    OrgProjectStruct* crate = Loose("crate", 0, 50, 0);
    body->ShadowProject->Position.RY = body->Position.RY + 14.0f;
    for (gPacketCounter = 1024; gPacketCounter < 1090; ++gPacketCounter) RedHit(body, crate, 0.0f, &hit, &normal);
    EXPECT_EQ(Var(hand, 1), 3.0f);  // 1024, 1056, 1088
    body->ShadowProject->Position.RY = body->Position.RY + 12.0f;
    gPacketCounter = 1120;
    RedHit(body, crate, 0.0f, &hit, &normal);
    EXPECT_EQ(Var(hand, 1), 3.0f);
}

TEST_F(Character, WaterRingsGrowByThreePercentForTheirLife) {
    VertexStruct at = At(10, 0, 10), speed = At(0, 0, 0);
    AddWaterRing(&at, nullptr, &speed, 3.0f);
    OrgProjectStruct* ring = nullptr;
    for (int i = 1; i < PMax && !ring; ++i)
        if ((Pro[i]->Flag & PRO_INUSE) && Pro[i]->UpdateFunction == WaterRingUpdate) ring = Pro[i];
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->DataIndex, GetDataIndex("blood"));
    EXPECT_EQ(ring->EventStart, 1000);
    EXPECT_EQ(ring->EventLength, 72);
    EXPECT_FALSE(ring->Flag & (PRO_MOVES | PRO_ROTATES));
    EXPECT_NEAR(ring->Up.RY, 0.0f, 1e-5f);  // turned flat
    ASSERT_GE(ring->Large->nVertices, 4);
    const VertexStruct* corner = ring->Large->pVertices[1];
    EXPECT_FLOAT_EQ(corner->RX, 3.0f);
    EXPECT_FLOAT_EQ(corner->RY, -3.0f);
    for (int n = 1; n <= 72; ++n) {
        WaterRingUpdate(ring);
        if (n == 10 || n == 72) {
            EXPECT_NEAR(corner->RX, 3.0f * std::pow(1.03f, n), 1e-3f * std::pow(1.03f, n)) << n;
            EXPECT_NEAR(corner->RY, -3.0f * std::pow(1.03f, n), 1e-3f * std::pow(1.03f, n)) << n;
        }
    }
    // A hidden ring does not grow.
    ring->Flag &= ~PRO_VISIBLE;
    float size = corner->RX;
    WaterRingUpdate(ring);
    EXPECT_EQ(corner->RX, size);
}

// Rings are made only on the machines whose camera is near; the numbers all
// machines share must come out the same either way.
TEST_F(Character, WaterEffectsLeaveTheSharedRandomNumbersAlone) {
    OrgPlayerStruct* p = Swimmer(25.0f);
    OrgProjectStruct* body = Part(p, RED_BODY);
    VertexStruct hit = At(0, 3, 0), normal = At(0, -1, 0);
    auto run = [&](float cameraY, int* rings) {
        PlaceCamera(0, cameraY, 0);
        crt_srand(4711);
        CurRandom = 0;
        for (gPacketCounter = 2000; gPacketCounter < 2040; ++gPacketCounter)
            RedHit(body, Pro[gLandScape], 1.0f, &hit, &normal);
        *rings = 0;
        for (int i = 1; i < PMax; ++i)
            if ((Pro[i]->Flag & PRO_INUSE) && Pro[i]->UpdateFunction == WaterRingUpdate) {
                ++*rings;
                FreeProject(Pro[i]);
            }
        return std::make_pair(crt_rand(), FetchRandom());
    };
    int near = 0, far = 0;
    auto nearDraws = run(-100.0f, &near);
    auto farDraws = run(-5000.0f, &far);
    EXPECT_EQ(near, 5);
    EXPECT_EQ(far, 0);
    EXPECT_EQ(nearDraws, farDraws);
}

}  // namespace
