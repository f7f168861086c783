// The actor factory: records built by type, torn down with their joints, vehicles
// at world markers, guns riding on actors, turning towards a direction.
#include <cmath>
#include <cstring>

#include "Tessary/actor_fixture.h"
#include "platform/crt.h"

using namespace actortest;

namespace {

// Gives the shared fixture a name of its own for this group of tests.
class Factory : public ActorTest {};

// A type without a builder and the text that the fatal error has to print for it.
struct UnbuiltType {
    int type;
    const char* message;
};

void PrintTo(const UnbuiltType& c, std::ostream* os) {
    *os << "type " << c.type;
}

class UnbuiltTypes : public ActorTest, public testing::WithParamInterface<UnbuiltType> {};

// Types that have a name are reported by it, such as heli for 3; 57, 200 and -1 have none and
// appear as numbers.
TEST_P(UnbuiltTypes, AreFatalByNameOrNumber) {
    EXPECT_EXIT(CreatePlayer(FetchNextpNotUsedPlayers(0), GetParam().type, 0, 0, 0), testing::ExitedWithCode(1),
                GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Factory, UnbuiltTypes,
    testing::Values(UnbuiltType{3, "Type not found in CreateShip heli\n"},
                    UnbuiltType{15, "Type not found in CreateShip SPIDER\n"},
                    UnbuiltType{19, "Type not found in CreateShip TRAILER\n"},
                    UnbuiltType{37, "Type not found in CreateShip GOGGLES\n"},
                    UnbuiltType{57, "Type not found in CreateShip 57\n"},
                    UnbuiltType{200, "Type not found in CreateShip 200\n"},
                    UnbuiltType{-1, "Type not found in CreateShip -1\n"}),
    [](const testing::TestParamInfo<UnbuiltType>& info) {
        int t = info.param.type;
        // A test name cannot hold a minus sign, so -1 becomes TypeMinus1.
        return t < 0 ? "TypeMinus" + std::to_string(-t) : "Type" + std::to_string(t);
    });

// Sets everything the factory must put back, then builds a person.
void MessyPerson(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    TestPerson(p, Type, x, y, z);
    // CreatePlayer clears the angles, the speed and FireStart after the builder has run, so none
    // of these values may survive. The armour is the builder's to choose: it stays at 250 and is
    // copied to OrgArmor.
    p->Pitch = p->Roll = p->Yaw = p->Speed = 0.5f;
    p->FireStart = 99;
    p->Armor = 250;
}

TEST_F(Factory, ABuiltActorStartsFromCleanDefaults) {
    // The tests may change the builder table freely because TearDown copies the saved one back.
    ShipBuilders[5] = MessyPerson;
    OrgPlayerStruct* p = FetchNextpNotUsedPlayers(0);
    // The filling makes a field that the factory forgets to set stand out, where zeroed memory
    // would hide it.
    std::memset(static_cast<void*>(p), 0xA5, sizeof *p);  // a record as a reused slot may leave it
    // Moves the generator on, so that the comparison at the end can hold just because CreatePlayer
    // has seeded it again.
    for (int i = 0; i < 7; ++i) crt_rand();
    CreatePlayer(p, 5, 10, -20, 30);
    int drawn = crt_rand();

    EXPECT_EQ(p->Type, 5);
    EXPECT_EQ(p->Pitch, 0.0f);
    EXPECT_EQ(p->Roll, 0.0f);
    EXPECT_EQ(p->Yaw, 0.0f);
    EXPECT_EQ(p->Speed, 0.0f);
    EXPECT_EQ(p->FireStart, 0);
    EXPECT_EQ(p->Armor, 250);
    EXPECT_EQ(p->OrgArmor, 250);
    EXPECT_EQ(p->Health, 100);
    EXPECT_EQ(p->Team, 1);
    EXPECT_EQ(p->Fuel, 1.0f);
    EXPECT_EQ(p->FuelConsumption, 0.0001f);
    EXPECT_EQ(p->RespawnPosition.RX, 10.0f);
    EXPECT_EQ(p->RespawnPosition.RY, -20.0f);
    EXPECT_EQ(p->RespawnPosition.RZ, 30.0f);
    EXPECT_EQ(p->Score, 0);
    EXPECT_EQ(p->LookFor, nullptr);
    EXPECT_EQ(p->DieFunction, nullptr);
    EXPECT_EQ(p->Counter, 0);
    EXPECT_EQ(p->MotherCounter, NO_COUNTER);
    EXPECT_EQ(FirstCreatedPlayer, p);
    EXPECT_TRUE(BodyOf(p)->Flag & PRO_DESTRUCTIBLE);
    EXPECT_FALSE(Pro[p->Hand]->Flag & PRO_DESTRUCTIBLE);
    // The first number after this seed must equal the one drawn right after CreatePlayer.
    crt_srand(4711);
    EXPECT_EQ(drawn, crt_rand());  // the generator starts again with every actor
}

// The same builder sets DieHere for both guns, so the difference comes from the factory: it clears
// the handler for type 23 and leaves that of type 20.
TEST_F(Factory, APlaneGunHasNoDeathHandlerOtherGunsKeepTheirs) {
    ShipBuilders[20] = TestGun;
    OrgPlayerStruct* planeGun = Vehicle(23, 0, 0, 0);
    OrgPlayerStruct* gun = Vehicle(20, 0, 0, 0);
    EXPECT_EQ(planeGun->DieFunction, nullptr);
    EXPECT_EQ(gun->DieFunction, DieHere);
}

TEST_F(Factory, TheTargetIsAnInvisiblePointThatStaysPut) {
    OrgPlayerStruct* t = Vehicle(TYPE_TARGET, 5, 6, 7);
    ASSERT_EQ(t->nProjects, 1);
    OrgProjectStruct* siren = BodyOf(t);
    EXPECT_EQ(siren->DataIndex, GetDataIndex("siren"));
    EXPECT_EQ(siren->Position.RX, 5.0f);
    EXPECT_EQ(siren->Position.RZ, 7.0f);
    EXPECT_EQ(siren->GravityModifier, 0.0f);
    // Without these flags the point is neither moved, hit nor drawn, while its body still has a
    // position.
    EXPECT_EQ(siren->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS | PRO_VISIBLE), 0u);
    EXPECT_EQ(t->ControlFunction, nullptr);
    EXPECT_EQ(t->Health, 100);
    EXPECT_EQ(t->RadarTarget, -1);
}

// A direction on the ground and the forward and right axes expected after turning to it. The right
// axis follows from the forward one: forward (x, z) gives right (z, -x), so east, (1, 0), gives
// (0, -1).
struct Alignment {
    const char* what;
    VertexStruct direction;
    float dofX, dofZ, rightX, rightZ;
};

void PrintTo(const Alignment& c, std::ostream* os) {
    *os << c.what;
}

class Aligning : public ActorTest, public testing::WithParamInterface<Alignment> {};

// AlignProject hangs the wheels on the body for the turn and lets them go afterwards, hence the
// check for no Mother. Facing east, the first wheel, 12 units to the right, ends at x 100 and z 50
// - 12 = 38.
TEST_P(Aligning, TurnsTheForwardAxisOntoTheDirection) {
    OrgPlayerStruct* car = Vehicle(1, 100, 0, 50);
    OrgProjectStruct* body = BodyOf(car);
    VertexStruct d = GetParam().direction;
    AlignProject(body, &d);
    EXPECT_NEAR(body->Dof.RX, GetParam().dofX, 1e-5);
    EXPECT_NEAR(body->Dof.RZ, GetParam().dofZ, 1e-5);
    EXPECT_NEAR(body->Right.RX, GetParam().rightX, 1e-5);
    EXPECT_NEAR(body->Right.RZ, GetParam().rightZ, 1e-5);
    EXPECT_NEAR(body->Up.RY, 1.0f, 1e-5);
    // The wheels turn with the body, keep their offsets in its axes and are free again.
    for (int i = 1; i <= 2; ++i) {
        OrgProjectStruct* wheel = Pro[car->pProjects[i]];
        EXPECT_EQ(wheel->Mother, nullptr);
        float side = i == 1 ? 12.0f : -12.0f;
        EXPECT_NEAR(wheel->Position.RX, 100 + side * GetParam().rightX, 1e-4);
        EXPECT_NEAR(wheel->Position.RY, 8.0f, 1e-4);
        EXPECT_NEAR(wheel->Position.RZ, 50 + side * GetParam().rightZ, 1e-4);
        EXPECT_NEAR(wheel->Dof.RX, GetParam().dofX, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(Factory, Aligning,
                         testing::Values(Alignment{"Ahead", R(0, 0, 1), 0, 1, 1, 0},
                                         Alignment{"Behind", R(0, 0, -1), 0, -1, -1, 0},
                                         Alignment{"East", R(1, 0, 0), 1, 0, 0, -1},
                                         Alignment{"West", R(-1, 0, 0), -1, 0, 0, 1}),
                         [](const testing::TestParamInfo<Alignment>& info) { return info.param.what; });

TEST_F(Factory, AligningLeavesAJointHungBeforeInPlace) {
    OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);
    OrgProjectStruct* body = BodyOf(car);
    OrgProjectStruct* wheel = Pro[car->pProjects[1]];
    // This wheel already belongs to the body before the turn, so AlignProject must not release it;
    // the other wheel was hung for the turn alone and comes free.
    AddChildToProject(body, wheel);
    VertexStruct back = R(0, 0, -1);
    AlignProject(body, &back);
    EXPECT_EQ(wheel->Mother, body);
    EXPECT_EQ(Pro[car->pProjects[2]]->Mother, nullptr);
}

TEST_F(Factory, AParkedPlaneStandsTailDown) {
    ShipBuilders[TYPE_PLANE] = TestCar;
    ShipBuilders[TYPE_PLANE2] = TestCar;
    for (int type : {int(TYPE_PLANE), int(TYPE_PLANE2)}) {
        OrgPlayerStruct* plane = Vehicle(type, 0, 0, 0);
        VertexStruct ahead = R(0, 0, 1);
        AlignProject(BodyOf(plane), &ahead);
        // 15 degrees for the first plane and a little under 13 for the second. Both are built by
        // TestCar, so the angle depends on the type alone. A pitch of 0.2618 gives a forward Y of
        // about -0.2588.
        float pitch = type == TYPE_PLANE ? 0.26179934f : 0.22439944f;
        EXPECT_NEAR(BodyOf(plane)->Dof.RY, -std::sin(pitch), 1e-5) << type;  // nose up (Y points down)
    }
}

// NewVehicle looks for a marker at exactly the position it is given. The first vehicle finds one
// and turns east with it; the second misses its marker by 0.001 and keeps facing ahead.
TEST_F(Factory, ANewVehicleTakesItsMarkersDirectionAndIsParked) {
    int marker = GetProject("marker", 1);
    PlaceProject(Pro[marker], 300, -4, 200);
    Pro[marker]->Dof = R(1, 0, 0);
    int near = GetProject("marker", 1);  // close by, not exactly there
    PlaceProject(Pro[near], 500.001f, 0, 0);
    Pro[near]->Dof = R(1, 0, 0);

    OrgPlayerStruct* v = NewVehicle(1, 300, -4, 200, nullptr);
    OrgPlayerStruct* w = NewVehicle(1, 500, 0, 0, nullptr);
    ASSERT_EQ(nNotUsedPlayers, 2);
    EXPECT_EQ(pNotUsedPlayers[0], v);
    EXPECT_NEAR(BodyOf(v)->Dof.RX, 1.0f, 1e-5);
    EXPECT_NEAR(BodyOf(w)->Dof.RZ, 1.0f, 1e-5);
    EXPECT_TRUE(v->Flags & PLAYER_PARKED);
    for (int i = 0; i < v->nProjects; ++i) {
        OrgProjectStruct* part = Pro[v->pProjects[i]];
        // Parking takes the motion flags from the wheels as well as from the body, while OrgFlag
        // keeps the flags that the parts had.
        EXPECT_EQ(part->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND), 0u);
        EXPECT_TRUE(part->OrgFlag & PRO_MOVES);
    }
}

// TestMovingCar sets PRO_BODY on the body, and that keeps NewVehicle from parking it. The face can
// stay empty because the test compares its address alone; the wheels get it as well as the body.
TEST_F(Factory, AVehicleThatKeepsItsOwnMotionStartsUnparkedOnItsLand) {
    ShipBuilders[13] = TestMovingCar;
    OrgFaceStruct face{};
    OrgPlayerStruct* v = NewVehicle(13, 0, 0, 0, &face);
    EXPECT_FALSE(v->Flags & PLAYER_PARKED);
    for (int i = 0; i < v->nProjects; ++i) EXPECT_EQ(Pro[v->pProjects[i]]->LandFace, &face);
}

// One call makes two actors, the hull first and then its gun. The gun's body hangs on the hull, so
// its position is relative, whereas its respawn position is in the world: -60 + 244 = 184 along Z.
TEST_F(Factory, ASubmarineCarriesItsDeckGun) {
    ShipBuilders[TYPE_SUBMARINE] = TestMovingCar;
    OrgPlayerStruct* sub = NewVehicle(TYPE_SUBMARINE, 40, 10, -60, nullptr);
    ASSERT_EQ(nNotUsedPlayers, 2);
    OrgPlayerStruct* gun = pNotUsedPlayers[1];
    EXPECT_EQ(gun->Type, TYPE_PLANEGUN);
    EXPECT_EQ(gun->DieFunction, nullptr);
    EXPECT_EQ(BodyOf(gun)->Mother, BodyOf(sub));
    // 244 ahead and 21 above (Y points down), relative to the hull.
    EXPECT_FLOAT_EQ(BodyOf(gun)->Position.RX, 0.0f);
    EXPECT_FLOAT_EQ(BodyOf(gun)->Position.RY, -21.0f);
    EXPECT_FLOAT_EQ(BodyOf(gun)->Position.RZ, 244.0f);
    EXPECT_EQ(gun->RespawnPosition.RZ, 184.0f);
    EXPECT_EQ(BodyOf(gun)->Flag & (PRO_MOVES | PRO_HITLAND | PRO_HITOBJECTS), 0u);
}

TEST_F(Factory, DeletingAShipFreesItsJointsAndPartsButNotOthers) {
    OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);   // joints 0 and 1
    OrgPlayerStruct* other = Vehicle(1, 90, 0, 0);  // joints 2 and 3
    OrgProjectStruct* body = BodyOf(car);
    OrgProjectStruct* extra = Pro[GetProject("Box", 1)];
    AddProjectToPlayer(car, extra->ProInx);
    VertexStruct zero = R(0, 0, 0), axis = R(0, 1, 0);
    // Frees the other car's second joint so that the next one made takes its place. The car's own
    // joints then lie on both sides of a foreign one, which a deletion that skips entries while
    // closing gaps would get wrong.
    FreeBumper(3);  // [own, own, foreign, own]
    MallocBumper(body, &zero, extra, &zero, nullptr, &axis, 0, 0, 1, 0, 0);
    // A copy and not a pointer, because the joint moves from place 2 to place 0 when the car's
    // joints go.
    BumperStruct foreign = *Bum[2];
    // A part handed to another actor stays.
    OrgProjectStruct* given = Pro[car->pProjects[2]];
    // The car still lists this wheel, but DeleteShip goes by the part's Player and leaves it in
    // use.
    given->Player = other;

    DeleteShip(car);
    ASSERT_EQ(BMax, 1);
    EXPECT_EQ(Bum[0]->Mother, foreign.Mother);
    EXPECT_EQ(Bum[0]->Child, foreign.Child);
    EXPECT_FALSE(body->Flag & PRO_INUSE);
    EXPECT_FALSE(Pro[car->pProjects[1]]->Flag & PRO_INUSE);
    EXPECT_FALSE(extra->Flag & PRO_INUSE);
    EXPECT_TRUE(given->Flag & PRO_INUSE);
}

// The test person has a body and a hand, so the shadow becomes the third part. The body points to
// it through ShadowProject, and it starts at the owner's own position.
TEST_F(Factory, AShadowFollowsItsOwnerAndNeitherMovesNorCollides) {
    OrgPlayerStruct* p = Vehicle(TYPE_RED, 4, 5, 6);
    CreateShadow("manSH", p);
    ASSERT_EQ(p->nProjects, 3);
    OrgProjectStruct* shadow = Pro[p->pProjects[2]];
    EXPECT_EQ(BodyOf(p)->ShadowProject, shadow);
    EXPECT_EQ(shadow->Player, p);
    EXPECT_EQ(shadow->Position.RY, 5.0f);
    EXPECT_TRUE(shadow->Flag & PRO_FULLBRIGHT);
    EXPECT_EQ(shadow->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND), 0u);
}

}  // namespace
