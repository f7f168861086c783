// Tanks and gun emplacements: track scroll, drive gate, aiming, firing and recoil.
#include "engine/3dcode/3Dlinking.h"
#include "game/Tessary/ai/AI.h"
#include "vehicle_fixture.h"

namespace vehicletest {
namespace {

using TankTest = VehicleTest;

// The v of the first track-textured vertex of the track's large mesh.
float TrackV(OrgProjectStruct* track) {
    GetObjects(track->ProInx);
    OrgObjectStruct* m = track->Large;
    for (int f = 0; f < m->nFaces; ++f)
        if (m->OrgpFaces[f]->texturePtr == rig::TextureHandle("larvband.tga")) return m->OrgpFaces[f]->TexCoords[0].v;
    return -999.0f;
}

TEST_F(TankTest, TurningOnTheSpotScrollsTheTracksApart) {
    struct Case {
        int type;
        float left, right;  // per tick of Yaw 1 in the large meshes
    } cases[] = {{2, 0.1f, -0.1f}, {30, -0.1f, 0.1f}, {39, -0.1f, 0.1f}};
    for (const Case& c : cases) {
        OrgPlayerStruct* t = Running(c.type, 280, kGround - 10, 0);
        t->Flags &= ~PLAYER_PARKED;
        t->Yaw = 1;
        float l0 = TrackV(Part(t, TANK_LEFTTRACK)), r0 = TrackV(Part(t, TANK_RIGHTTRACK));
        Control(t);
        EXPECT_NEAR(TrackV(Part(t, TANK_LEFTTRACK)) - l0, c.left, 1e-5f) << c.type;
        EXPECT_NEAR(TrackV(Part(t, TANK_RIGHTTRACK)) - r0, c.right, 1e-5f) << c.type;
        EXPECT_EQ(Part(t, 0)->MaximumTurning, 0.025f);
        DeletePlayer(t, 1);
    }
}

TEST_F(TankTest, TrackCoordinatesAreReBasedOutsideTheirRange) {
    OrgPlayerStruct* t = Running(2, 280, kGround - 10, 0);
    t->Flags &= ~PLAYER_PARKED;
    t->Speed = 1;
    for (int i = 0; i < 200; ++i) {
        Control(t);
        float v = TrackV(Part(t, TANK_LEFTTRACK));
        ASSERT_GE(v, -6.0f) << i;
        ASSERT_LE(v, 6.0f) << i;
    }
}

TEST_F(TankTest, AClosedGateStopsTheDriveButNotTheGun) {
    OrgPlayerStruct* t = Vehicle(2, 280, kGround - 10, 0);  // engine not running
    t->Flags &= ~PLAYER_PARKED;
    t->Speed = 1;
    t->Yaw = 1;
    t->Roll = 1;
    t->Shells = 2;
    t->ShipStatus = 1;
    float l0 = TrackV(Part(t, TANK_LEFTTRACK));
    VertexStruct dof = Part(t, TANK_TURRET)->Dof;
    Control(t);
    EXPECT_EQ(Part(t, 0)->PartOfPower, 0.0f);
    EXPECT_EQ(TrackV(Part(t, TANK_LEFTTRACK)), l0);
    EXPECT_NE(Part(t, TANK_TURRET)->Dof.RX, dof.RX);
    EXPECT_EQ(t->Shells, 1);
    EXPECT_EQ(t->State, 1);
    // The counter runs to the delay and rests.
    t->ShipStatus = 0;
    int delay = t->FireDelay;
    ASSERT_GT(delay, 1);
    Control(t, delay - 2);
    EXPECT_EQ(t->State, delay - 1);
    Control(t);
    EXPECT_EQ(t->State, 0);
}

TEST_F(TankTest, AParkedTankIsInertEvenWhenTheAIDrives) {
    OrgPlayerStruct* t = Running(30, 280, kGround - 10, 0);
    t->Flags |= PLAYER_PARKED | PLAYER_AI;
    t->Speed = 1;
    t->Shells = 5;
    t->ShipStatus = 1;
    t->Pitch = 1;
    Control(t, 3);
    EXPECT_EQ(t->Shells, 5);
    EXPECT_EQ(Part(t, TANK_GUN)->PartOfTurning, 0.0f);
}

// An AI tank destroyed on its patrol goes with its AI record the next tick; the
// world plays on without either for some seconds.
TEST_F(TankTest, ADestroyedAITankLeavesNoAIBehind) {
    struct DropAIs {
        ~DropAIs() { DeleteAIs(); }
    } drop;
    RouteStruct route[2]{};
    SetR(route[0].Position, 280, kGround - 10, -250);
    SetR(route[1].Position, 280, kGround - 10, 250);
    AIStruct* ai = CreateAI("Tank.1", AI_PATROL, 10.0f, 2, route);
    ASSERT_NE(ai, nullptr);
    OrgPlayerStruct* t = ai->pPlayer;
    PlaceCamera(280, -300, 0);
    auto tick = [] {
        UpdateAIs();
        WorldTick();
    };
    for (int i = 0; i < 50; ++i) tick();
    DamageVehicle(Part(t, 0), nullptr, 10000.0f, nullptr, nullptr);
    ASSERT_EQ(t->Armor, 0);
    tick();
    EXPECT_EQ(AIList, nullptr);
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) EXPECT_NE(q, t);
    for (int i = 0; i < 5 * 36; ++i) tick();
    EXPECT_EQ(AIList, nullptr);
}

TEST_F(TankTest, TheFlameTankFiresOnGasNotShells) {
    OrgPlayerStruct* t = Running(39, 280, kGround - 10, 0);
    t->Flags &= ~PLAYER_PARKED;
    t->Shells = 0;
    t->Gas = 2;
    t->ShipStatus = 1;
    Control(t);
    Control(t);
    Control(t);
    EXPECT_EQ(t->Gas, 0);
    EXPECT_EQ(t->nProjects, 7);
    // An AI's flame tank burns on with its gas at 0.
    t->Flags |= PLAYER_AI;
    Control(t, 3);
    EXPECT_EQ(t->Gas, 0);
    // The elevation store stays in range.
    t->Pitch = 1;
    Control(t, 10);
    EXPECT_FLOAT_EQ(Part(t, TANK_GUN)->PartOfTurning, 0.1f);
}

TEST_F(TankTest, ATankTurnsOnTheSpot) {
    OrgPlayerStruct* t = Running(2, 280, kGround - 10, -200);
    t->Flags &= ~PLAYER_PARKED;
    t->Flags |= PLAYER_OCCUPIED;
    OrgProjectStruct* b = Part(t, 0);
    crt_ClearMathErrors();
    Ticks(40);
    VertexStruct at = b->Position;
    t->Yaw = 1;
    Ticks(60);
    EXPECT_GT(std::abs(b->Dof.RX), 0.2f);
    EXPECT_LT(std::abs(b->Position.RX - at.RX) + std::abs(b->Position.RZ - at.RZ), 10.0f);
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);  // the game's frame check stops on one
}

// An AI tank on a straight route over the flat land east of the lake: it drives
// its first leg at the speed that takes the route time, and on guard it stands
// and turns its gun on its target.
TEST_F(TankTest, AnAITankDrivesItsLegInTheRouteTimeAndAimsOnGuard) {
    struct DropAIs {
        ~DropAIs() { DeleteAIs(); }
    } drop;
    constexpr float kSeconds = 10.0f, kFrom = -250.0f, kTo = 250.0f;
    RouteStruct route[2]{};
    SetR(route[0].Position, 280, kGround - 10, kFrom);
    SetR(route[1].Position, 280, kGround - 10, kTo);
    AIStruct* ai = CreateAI("Tank.1", AI_PATROL, kSeconds, 2, route);
    ASSERT_NE(ai, nullptr);
    OrgPlayerStruct* t = ai->pPlayer;
    OrgProjectStruct* body = Part(t, 0);
    PlaceCamera(280, -300, 0);
    auto tick = [] {
        UpdateAIs();
        WorldTick();
    };
    // The route time is the time of the cruise: 500 units at 500 / 364 a tick,
    // after a short run-up.
    int ticks = 0, cruiseStart = -1, cruiseEnd = -1;
    for (; ai->CurrentRoute == 0 && ticks < 2000; ++ticks) {
        tick();
        float part = (body->Position.RZ - kFrom) / (kTo - kFrom);
        if (cruiseStart < 0 && part >= 0.1f) cruiseStart = ticks;
        if (cruiseEnd < 0 && part >= 0.9f) cruiseEnd = ticks;
    }
    const float legTicks = kSeconds * 36.4f;
    EXPECT_NEAR(static_cast<float>(cruiseEnd - cruiseStart), 0.8f * legTicks, 0.1f * 0.8f * legTicks);
    EXPECT_GE(ticks, legTicks);
    EXPECT_LE(ticks, 1.3f * legTicks);
    EXPECT_NEAR(body->Position.RX, 280.0f, 20.0f);  // along the leg

    // On guard it stops and turns its gun on the target beside it (its gun is
    // not ready yet, so no shot of its own puts it on the attack).
    OrgPlayerStruct* enemy = Red(380, kGround - 20, body->Position.RZ - 100);
    enemy->Team = 1;
    t->FireDelay = 30000;
    ai->Mode = ai->DefaultMode = AI_GUARD;
    t->LookFor = enemy;
    for (int i = 0; i < 200; ++i) tick();
    VertexStruct at = body->Position;
    for (int i = 0; i < 50; ++i) tick();
    EXPECT_LT(std::hypot(body->Position.RX - at.RX, body->Position.RZ - at.RZ), 1.0f);
    EXPECT_EQ(body->PartOfPower, 0.0f);
    OrgProjectStruct* gun = Part(t, ai->PipeIndex);
    Vec3 to = GetR(WorldPosition(Part(enemy, 0))) - GetR(WorldPosition(gun));
    float aim = std::atan2(gun->Dof.RX, gun->Dof.RZ) - std::atan2(to.x, to.z);
    EXPECT_NEAR(std::remainder(aim, 6.2831853f), 0.0f, 0.05f);
    // Once its gun is ready it hits.
    t->FireDelay = 36;
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_LT(enemy->Health, 100);
}

using GunTest = VehicleTest;

TEST_F(GunTest, TheBunkerTurretStopsAtItsLimit) {
    OrgPlayerStruct* g = Vehicle(48, 280, kGround - 10, 0);
    g->Flags &= ~PLAYER_PARKED;
    g->Roll = 1;
    g->Pitch = 1;
    Control(g, 6);
    EXPECT_FLOAT_EQ(Part(g, GUN_TURRET)->PartOfTurning, 2.6f);
    EXPECT_FLOAT_EQ(Part(g, GUN_BOX)->PartOfTurning, 0.1f);
    // Not fired yet: the barrel rests (no delay, phase 0).
    g->ShipStatus = 1;
    Control(g);
    EXPECT_GT(g->FireDelay, 0);
    EXPECT_EQ(Count("GunShot"), 1);
}

TEST_F(GunTest, TheHeavyGunAimsBySignedSquareAndStopsAtItsPitchLimit) {
    OrgPlayerStruct* g = Vehicle(41, 280, kGround - 10, 0);
    g->Flags &= ~PLAYER_PARKED;
    g->Roll = 0.5f;
    OrgProjectStruct* turret = Part(g, GUN_TURRET);
    Control(g);
    EXPECT_NEAR(std::atan2(turret->Dof.RX, turret->Dof.RZ), -0.25f, 1e-3f);
    g->Roll = 0;
    g->Pitch = -1;
    for (int i = 0; i < 100 && g->Pitch != 0.0f; ++i) Control(g);
    EXPECT_EQ(g->Pitch, 0.0f);
    EXPECT_LT(Part(g, GUN_BOX)->Dof.RY, -0.6f);
    // Firing spends shells until there are none.
    g->Shells = 1;
    g->ShipStatus = 1;
    Control(g, 40);
    EXPECT_EQ(g->Shells, 0);
    EXPECT_EQ(Count("STShot"), 1);
    // The AI fires on without shells; its count stays at 0.
    g->Flags |= PLAYER_AI;
    Control(g, 40);
    EXPECT_GT(Count("STShot"), 1);
    EXPECT_EQ(g->Shells, 0);
}

TEST_F(GunTest, TheAAGunAlternatesAndSpendsNothing) {
    OrgPlayerStruct* g = Vehicle(20, 280, kGround - 10, 0);
    g->Flags &= ~PLAYER_PARKED;
    g->ShipStatus = 1;
    std::vector<int> dirs;
    for (int i = 0; i < 4; ++i) {
        dirs.push_back(g->StateCurDir);
        Control(g);
    }
    EXPECT_EQ(dirs, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(Count("GunShot"), 4);
    EXPECT_EQ(g->Bullets, 0);
    g->Flags |= PLAYER_PARKED;
    Control(g, 3);
    EXPECT_EQ(Count("GunShot"), 4);
}

}  // namespace
}  // namespace vehicletest
