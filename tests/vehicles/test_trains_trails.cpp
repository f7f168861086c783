// Trains (couplings, the standing train's wagons, cargo and touched list, train
// damage) and trails (the shell's ribbon, the wake, the fade).
#include "vehicle_fixture.h"

namespace vehicletest {
namespace {

using TrainTest = VehicleTest;

TEST_F(TrainTest, TheStandingTrainCarriesItsWagonsAndTheSameCargo) {
    // Builds the train, checks it, deletes it and returns its part names and wagon positions.
    // Because each call cleans up after itself, the second call builds from scratch and its names
    // can be compared with the first.
    auto layout = [&] {
        OrgPlayerStruct* t = Vehicle(29, 0, kGround - 30, 0);
        std::vector<std::string> names;
        std::vector<float> wagonZ;
        OrgProjectStruct* loco = Part(t, 0);
        for (int i = 0; i < t->nProjects; ++i) {
            OrgProjectStruct* p = Part(t, i);
            names.push_back(NameOf(p));
            // Both wagon names share the same rules: the wagon hangs directly on the locomotive,
            // not on the wagon before it, and a touch goes to TouchedWagon. Other parts are only
            // listed by name.
            if (NameEquals(NameOf(p), "trainw", 16) || NameEquals(NameOf(p), "trainl", 16)) {
                EXPECT_EQ(p->Mother, loco);
                EXPECT_EQ(p->ExplodeFunction, TouchedWagon);
                wagonZ.push_back(p->Position.RZ);
            }
        }
        // The artifact rides in the first wagon.
        OrgProjectStruct* first = nullptr;
        for (int i = 0; i < t->nProjects && !first; ++i)
            if (NameEquals(NameOf(Part(t, i)), "trainw", 16)) first = Part(t, i);
        bool artifact = false;
        for (int c = 0; c < first->nChilds; ++c) artifact |= NameEquals(NameOf(first->pChilds[c]), "Artifact", 16);
        EXPECT_TRUE(artifact);
        // The train was asked for at x 0 but stands at x 200, so this type does not keep the x it
        // is given. With both motion flags clear it stays there.
        EXPECT_EQ(loco->Position.RX, 200.0f);
        EXPECT_FALSE(loco->Flag & (PRO_MOVES | PRO_ROTATES));
        DeletePlayer(t, 1);
        return std::make_pair(names, wagonZ);
    };
    auto [names, wagonZ] = layout();
    ASSERT_EQ(wagonZ.size(), 9u);
    // Positions are relative to the locomotive, their mother, and come in part order: the first
    // wagon is at -248, the second at -443 and the ninth at -1808.
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(wagonZ[i], -248.0f - 195.0f * i) << i;
    EXPECT_EQ(layout().first, names);  // the same cargo every time
}

// The calls build on each other, as the armor carries over from one to the next. A land contact of
// 2.0 costs nothing while 2.01 destroys the train, so the limit itself is still harmless. Without
// a source, zero and negative damage are ignored and 30 takes the armor from 100 to 70. The result
// is 1 in each case, even when nothing was lost, so it does not tell whether damage was done.
TEST_F(TrainTest, DamageTrainTable) {
    OrgPlayerStruct* t = Vehicle(29, 0, kGround - 30, 0);
    OrgProjectStruct* loco = Part(t, 0);
    EXPECT_EQ(DamageTrain(loco, Pro[gLandScape], 2.0f, nullptr, nullptr), 1);
    EXPECT_EQ(t->Armor, 100);
    EXPECT_EQ(DamageTrain(loco, nullptr, 0.0f, nullptr, nullptr), 1);
    EXPECT_EQ(DamageTrain(loco, nullptr, -5.0f, nullptr, nullptr), 1);
    EXPECT_EQ(t->Armor, 100);
    EXPECT_EQ(DamageTrain(loco, nullptr, 30.0f, nullptr, nullptr), 1);
    EXPECT_EQ(t->Armor, 70);
    EXPECT_EQ(DamageTrain(loco, Pro[gLandScape], 2.01f, nullptr, nullptr), 1);
    EXPECT_LE(t->Armor, 0);
}

TEST_F(TrainTest, TouchedWagonStoresBodiesOncePerPeriod) {
    OrgPlayerStruct* t = Vehicle(29, 0, kGround - 30, 0);
    OrgProjectStruct* wagon = nullptr;
    OrgProjectStruct* coal = nullptr;
    for (int i = 0; i < t->nProjects; ++i) {
        if (!wagon && NameEquals(NameOf(Part(t, i)), "trainw", 16)) wagon = Part(t, i);
        if (NameEquals(NameOf(Part(t, i)), "cwagon", 16)) coal = Part(t, i);
    }
    ASSERT_TRUE(wagon && coal);
    std::vector<OrgPlayerStruct*> dogs;
    // One actor more than the wagon's list of 64 can hold. They stand 9 units apart in rows of 60,
    // so the last one, number 64, is at x -264 in the second row, z -291.
    for (int i = 0; i < 65; ++i) dogs.push_back(Vehicle(9, -300 + 9 * (i % 60), kGround - 5, -300 + 9 * (i / 60)));
    OrgProjectStruct* bullet = Loose("GunShot", 0, -50, 0);
    // TouchedWagon returns 1 when it stores the body and 0 when it refuses it: for a project that
    // is no actor's body, for one already stored, or when the list is full.
    EXPECT_EQ(TouchedWagon(wagon, bullet, 1, nullptr, nullptr), 0);  // not an actor's body
    EXPECT_EQ(TouchedWagon(wagon, Part(dogs[0], 0), 1, nullptr, nullptr), 1);
    EXPECT_EQ(TouchedWagon(wagon, Part(dogs[0], 0), 1, nullptr, nullptr), 0);  // once
    for (int i = 1; i < 64; ++i) EXPECT_EQ(TouchedWagon(wagon, Part(dogs[i], 0), 1, nullptr, nullptr), 1) << i;
    EXPECT_EQ(TouchedWagon(wagon, Part(dogs[64], 0), 1, nullptr, nullptr), 0);  // the 65th
    // A stored body freed meanwhile is passed over when the posts move.
    FreeProject(Part(dogs[3], 0));
    // The period is counted in calls of CopyMotherSpeed on the coal wagon. Once it has run out the
    // list has room again, so the body refused above is now accepted.
    for (int i = 0; i < TOUCHED_PERIOD; ++i) CopyMotherSpeed(coal);
    EXPECT_EQ(TouchedWagon(wagon, Part(dogs[64], 0), 1, nullptr, nullptr), 1);
}

TEST_F(TrainTest, RunningWagonsFollowTheLocomotive) {
    OrgPlayerStruct* t = Vehicle(18, 0, kGround - 20, 250);
    t->Flags &= ~PLAYER_PARKED;
    Ticks(2);
    // The part order fixes the indices used below: the locomotive is 0, the next six parts are 1
    // to 6, and the group of three starts with the coal wagon at 7.
    ASSERT_EQ(t->nProjects, 1 + 6 + 3 + 10);
    OrgProjectStruct* loco = Part(t, 0);
    OrgProjectStruct* coal = Part(t, 7);
    EXPECT_TRUE(NameEquals(NameOf(coal), "cwagon", 16));
    EXPECT_NEAR(coal->Position.RZ, loco->Position.RZ - 106.0f, 2.0f);
    // The distance adds up from coupling to coupling: 106 to the coal wagon and 25 + 82 = 107 more
    // to the next, about 213 behind the locomotive. The tolerance of 2 leaves room for the two
    // ticks already run.
    EXPECT_NEAR(Part(t, 8)->Position.RZ, coal->Position.RZ - 25.0f - 82.0f, 2.0f);
    t->Speed = -1;
    Control(t);
    EXPECT_EQ(loco->PartOfPower, -1.0f);
}

using TrailTest = VehicleTest;

// Finds the first trail in use, or null. The list may end in a null or in an entry that points to
// itself; without the test for the latter the walk would never end. Wakes are found this way too,
// so a test should have only one trail alive.
OrgProjectStruct* Ribbon() {
    int di = GetDataIndex("AirTrac");
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed == p ? nullptr : p->NextEnumed)
        if (p->DataIndex == di && (p->Flag & PRO_INUSE)) return p;
    return nullptr;
}

TEST_F(TrailTest, AShellTrailShowsOnceLaidOutInFull) {
    OrgProjectStruct* shell = Loose("STShot", 0, -100, 0);
    // With these flags off the shell moves only when MoveProject is called, which keeps the
    // spacing of the trail's points exact.
    shell->Flag &= ~(PRO_MOVES | PRO_HITOBJECTS | PRO_HITLAND);
    SetCollisionFlags(shell);
    CreateTrace(shell, 0, 0, 0, 225, 225, 255, 50, 1000, 1.5f);
    OrgProjectStruct* trail = Ribbon();
    ASSERT_NE(trail, nullptr);
    int pairs = TracePairs();
    ASSERT_EQ(pairs, datakit::kTracePairs);
    for (int i = 0; i < pairs; ++i) {
        // The limit given to CreateTrace is a squared distance: a step of 40 gives 1600, above
        // 1000, so each update lays a new pair. Even the update that lays the last pair leaves the
        // ribbon hidden; it takes one more to show it.
        MoveProject(shell, 0, 0, 40);  // more than sqrt(1000) each time
        UpdateAirTrace(trail);
        EXPECT_FALSE(trail->Flag & PRO_VISIBLE) << i;
    }
    MoveProject(shell, 0, 0, 40);
    UpdateAirTrace(trail);
    EXPECT_TRUE(trail->Flag & PRO_VISIBLE);
    // Its point gone, it fades over 24 ticks.
    FreeProject(shell);
    // The update that finds the shell gone does not free the trail but hands it over to
    // FadePartTrace.
    UpdateAirTrace(trail);
    EXPECT_EQ(trail->UpdateFunction, FadePartTrace);
    EXPECT_EQ(trail->EventLength, 24);
    GetObjects(trail->ProInx);
    // The fade is called by hand here, so the test itself picks the large mesh, whose alpha it
    // reads afterwards.
    trail->Current = trail->Large;
    // The alpha starts from the 50 given to CreateTrace. Halfway through the 24 steps it must lie
    // strictly between 0 and 50, and after the last step it is exactly 0.
    for (int i = 0; i < 12; ++i) FadePartTrace(trail);
    EXPECT_GT(trail->Large->OrgpFaces[0]->alpha, 0);
    EXPECT_LT(trail->Large->OrgpFaces[0]->alpha, 50);
    for (int i = 0; i < 12; ++i) FadePartTrace(trail);
    EXPECT_EQ(trail->Large->OrgpFaces[0]->alpha, 0);
}

TEST_F(TrailTest, NoTrailsAtLowDetail) {
    OptionsMenu()->FXLevel = 62;
    OrgProjectStruct* shell = Loose("STShot", 0, -100, 0);
    CreateTrace(shell, 0, 0, 0, 225, 225, 255, 50, 1000, 1.5f);
    CreateWaterTrace(shell, 0, 0, 0, 225, 225, 255, 50, 1000, 1.5f);
    // One lookup covers both calls, since shell trails and wakes are made from the same "AirTrac"
    // object.
    EXPECT_EQ(Ribbon(), nullptr);
}

TEST_F(TrailTest, AWakeShowsWithSpeedAndRidesOnTheWater) {
    // The builder has to be replaced before Vehicle is called, as that call builds the boat.
    ShipBuilders[21] = combattest::TestBoat;
    OrgPlayerStruct* boat = Vehicle(21, 0, -2, 0);  // on the lake
    OrgProjectStruct* body = Part(boat, 0);
    // The boat is held still, so the speeds set below affect the wake without carrying the boat
    // away.
    body->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(body);
    VertexStruct at = body->Position;
    GetLandFace(body, &at);
    CreateWaterTrace(body, 0, 0, -20, 255, 255, 255, 0, 100, 3);
    OrgProjectStruct* trail = Ribbon();
    ASSERT_NE(trail, nullptr);
    UpdateWaterTrace(trail);
    EXPECT_FALSE(trail->Flag & PRO_VISIBLE);  // nobody drives
    boat->Flags |= PLAYER_OCCUPIED;
    // The cases give the squared speed, hence the square root below. They fit 20 of alpha for each
    // unit above 5, capped at 100: 7 gives 2 * 20 = 40, 10 gives just 100, and 20 stays there.
    struct Case {
        float speed2;
        int alpha;
    } cases[] = {{5, 0}, {7, 40}, {10, 100}, {20, 100}};
    for (const Case& c : cases) {
        SetR(body->Speed, 0, 0, std::sqrt(c.speed2));
        UpdateWaterTrace(trail);
        EXPECT_NEAR(trail->Large->OrgpFaces[0]->alpha, c.alpha, 1) << c.speed2;
    }
    // It lies 7 above the (waving) water surface under each of its points (Y
    // grows downward), not at the boat's height and not on the lake's bed.
    OrgProjectStruct* probe = Loose("sparks");
    for (int i = 0; i < trail->Large->nVertices; ++i) {
        const VertexStruct* v = trail->Large->pVertices[i];
        VertexStruct w{};
        // The vertices are stored relative to the trail, so its position is added before the land
        // face and the water height are looked up at that point.
        SetR(w, trail->Position.RX + v->RX, trail->Position.RY + v->RY, trail->Position.RZ + v->RZ);
        GetLandFace(probe, &w);
        ASSERT_NE(probe->LandFace, nullptr) << i;
        VertexStruct normal{};
        float surface = WaterHeightR(probe->LandFace, &w, &normal);
        EXPECT_LT(surface, 40.0f) << i;  // the water, not the bed 80 down
        EXPECT_NEAR(w.RY, surface - 7.0f, 1e-3f) << i;
    }
    EXPECT_EQ(trail->EventStart, -1);  // the lookup does not end the wake
}

}  // namespace
}  // namespace vehicletest
