// The player roster: the two tables and the created-actor list, new human players
// with their colours and start points, getting into and out of vehicles, parking.
#include <cmath>
#include <vector>

#include "game/Network/Respawn.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "Tessary/actor_fixture.h"
#include "datakit/scriptasm.h"

using namespace actortest;

namespace {

// Exercises the actor code through its globals: tests build actors with Human and Vehicle, set
// gPacketCounter as the clock, make a call and read the state back. Human players sit in pPlayers,
// vehicles and guns in pNotUsedPlayers, while FirstCreatedPlayer links both kinds through Next and
// numbers them with Counter. Getting in or out ties the rider's body to the vehicle's through
// Mother, moves ammunition between the two records and stamps ChangeVehicleStart, which later
// calls read to enforce a wait. Misuse ends the process with code 1, so it is checked in death
// tests, which leave the parent's state as it was.
class Roster : public ActorTest {};

// One row: the colours already in the table in joining order, the value of RespawnPlayersOn, and
// the colour the next player must get.
struct Colours {
    const char* what;
    int respawn;
    std::vector<int> existing;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failing parameter; without
// it the struct would come out as raw bytes.
void PrintTo(const Colours& c, std::ostream* os) {
    *os << c.what;
}

class NewPlayerColours : public ActorTest, public testing::WithParamInterface<Colours> {};

// The side with fewer players gets the newcomer, odd colours being one side and even the other.
// After {1, 3} the answer is 4, not the free 2; after {1, 2} the sides are level and it is 3. With
// the rules off the row {1, 2} gives 1 again.
TEST_P(NewPlayerColours, AlternateBetweenTheTeams) {
    for (int c : GetParam().existing) {
        NewRedMessageStruct msg{};
        CreateNewRedPlayer(&msg);
        // Overwrites whatever colour the call chose, so that the table holds exactly the row's
        // colours before the call under test.
        pPlayers[nPlayers - 1]->Color = static_cast<uint8_t>(c);
    }
    RespawnPlayersOn = GetParam().respawn;
    NewRedMessageStruct msg{77};
    CreateNewRedPlayer(&msg);
    // The chosen colour has to reach the caller through the message as well as the player's
    // record.
    EXPECT_EQ(msg.Color, GetParam().expected);
    EXPECT_EQ(pPlayers[nPlayers - 1]->Color, GetParam().expected);
    EXPECT_EQ(pPlayers[nPlayers - 1]->Type, TYPE_RED);
}

INSTANTIATE_TEST_SUITE_P(Roster, NewPlayerColours,
                         testing::Values(Colours{"First", 1, {}, 1}, Colours{"AfterOne", 1, {1}, 2},
                                         Colours{"AfterOneTwo", 1, {1, 2}, 3}, Colours{"AfterOneThree", 1, {1, 3}, 4},
                                         Colours{"SinglePlay", 0, {1, 2}, 1}),
                         [](const testing::TestParamInfo<Colours>& info) { return info.param.what; });

// The colour or the tick picks the side, then the tick modulo that side's number of points picks
// the entry. Tick 5 with two team A points gives entry 1, x = 4; team B has one point, so any tick
// gives x = 7.
TEST_F(Roster, StartPointsComeFromTheTeamOfTheColour) {
    TeamAPositions[0] = {1, 2, 3};
    TeamAPositions[1] = {4, 5, 6};
    TeamBPositions[0] = {7, 8, 9};
    nTeamAPositions = 2;
    nTeamBPositions = 1;
    struct Case {
        int respawn, gameType, tick, color;
        float x;
    } cases[] = {
        {0, 0, 5, 1, 4},  // odd colour: team A, entry tick mod 2
        {0, 0, 6, 1, 1},
        {0, 0, 5, 2, 7},  // even colour: team B
        {1, 1, 5, 2, 7},  // team play keeps the colour's side
        {1, 0, 6, 1, 7},  // free-for-all: the tick's parity picks the side
        {1, 0, 5, 2, 4},
    };
    for (const Case& c : cases) {
        RespawnPlayersOn = c.respawn;
        PlayInfo()->MultiplayType = static_cast<uint8_t>(c.gameType);
        gPacketCounter = c.tick;
        // No start point has a -1, so a position left unwritten would show.
        VertexStruct v = R(-1, -1, -1);
        SetPlayerRespawnPosition(c.color, &v);
        EXPECT_EQ(v.RX, c.x) << c.respawn << c.gameType << c.tick << c.color;
    }
    // An empty side has no entry to pick; the position must then read 0 in RX and RZ instead of
    // keeping the -1.
    nTeamBPositions = 0;
    RespawnPlayersOn = 0;
    VertexStruct v = R(-1, -1, -1);
    SetPlayerRespawnPosition(2, &v);
    EXPECT_EQ(v.RX, 0.0f);
    EXPECT_EQ(v.RZ, 0.0f);

    // The first player gets colour 1 and so team A; 3 mod 2 is entry 1, {4, 5, 6}. The point goes
    // both to the body and to RespawnPosition.
    gPacketCounter = 3;
    NewRedMessageStruct msg{};
    CreateNewRedPlayer(&msg);
    EXPECT_EQ(BodyOf(pPlayers[0])->Position.RX, 4.0f);
    EXPECT_EQ(pPlayers[0]->RespawnPosition.RZ, 6.0f);
}

// The second argument 1 gives up the table entry too. The later player moves down one place, and
// the list is renumbered across both tables: c goes from 2 to 1 and the vehicle from 3 to 2.
TEST_F(Roster, DeletingAPlayerClosesTheTableAndRenumbersTheList) {
    OrgPlayerStruct* a = Human(0, 0, 0);
    OrgPlayerStruct* b = Human(10, 0, 0);
    OrgPlayerStruct* c = Human(20, 0, 0);
    OrgPlayerStruct* v = Vehicle(1, 50, 0, 0);
    EXPECT_EQ(c->Counter, 2);
    EXPECT_EQ(v->Counter, 3);
    // Read beforehand, so that the body's slot can be checked without going through the deleted
    // record.
    int body = b->pProjects[0];
    DeletePlayer(b, 1);
    ASSERT_EQ(nPlayers, 2);
    EXPECT_EQ(pPlayers[0], a);
    EXPECT_EQ(pPlayers[1], c);
    // The vacated last entry must be cleared, since fetching an entry that is still set is fatal.
    EXPECT_EQ(pPlayers[2], nullptr);
    EXPECT_EQ(c->Counter, 1);
    EXPECT_EQ(v->Counter, 2);
    EXPECT_EQ(a->Next, c);
    EXPECT_FALSE(Pro[body]->Flag & PRO_INUSE);
    // The freed slot takes the next player.
    OrgPlayerStruct* d = Human(30, 0, 0);
    EXPECT_EQ(pPlayers[2], d);
    // Table index and Counter are separate numberings: d is entry 2 of the humans but fourth in
    // the list, behind a, c and the vehicle.
    EXPECT_EQ(d->Counter, 3);
}

// With 0 as second argument the record stays in the table and only leaves the list. Its Next then
// points at itself, the mark of an unlisted record, and CreatePlayer can fill it again and append
// it to the list.
TEST_F(Roster, ARecordRebuiltInPlaceKeepsItsEntry) {
    Human(0, 0, 0);
    OrgPlayerStruct* b = Human(10, 0, 0);
    DeletePlayer(b, 0);
    EXPECT_EQ(nPlayers, 2);
    EXPECT_EQ(pPlayers[1], b);
    EXPECT_EQ(b->Next, b);
    CreatePlayer(b, TYPE_RED, 40, 0, 0);
    EXPECT_EQ(b->Counter, 1);
}

TEST_F(Roster, TablesGrowToFitAndWalkersSkipEmptyEntries) {
    // Asking for entry 40 of an empty table makes the count 41, with 0 to 39 left null. Code that
    // walks the table therefore has to test each entry before using it.
    OrgPlayerStruct* far = FetchNextpNotUsedPlayers(40);
    EXPECT_EQ(nNotUsedPlayers, 41);
    EXPECT_GE(nNotUsedPlayersChunk, 41);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(pNotUsedPlayers[i], nullptr) << i;
    CreatePlayer(far, 1, 3, 0, 0);
    OrgPlayerStruct* p = Human(0, 0, 0);
    gPacketCounter = 100;
    ChangeVehicle(0);
    EXPECT_EQ(p->ChangeVehicleStart, 100);  // found the car beyond the empty entries
    DeleteAllPlayers();
    EXPECT_EQ(nNotUsedPlayers, 0);
    EXPECT_EQ(FirstCreatedPlayer, nullptr);
    // After everything is deleted the table must be usable from the start again.
    EXPECT_NE(FetchNextpNotUsedPlayers(0), nullptr);
}

// Index 16 is refused for its range, index 3 because the loop has already taken it, and -1 for
// being negative.
TEST_F(Roster, TableMisuseIsFatal) {
    for (int i = 0; i < MAX_HUMAN_PLAYERS; ++i) FetchNextpPlayers(i);
    EXPECT_EXIT(FetchNextpPlayers(16), testing::ExitedWithCode(1), "FetchNextpPlayers\\(16\\)");
    EXPECT_EXIT(FetchNextpPlayers(3), testing::ExitedWithCode(1), "FetchNextpPlayers\\(3\\) entry in use");
    EXPECT_EXIT(FetchNextpNotUsedPlayers(-1), testing::ExitedWithCode(1), "FetchNextpNotUsedPlayers\\(-1\\)");
}

// Whether a record is listed is kept beside the list: it agrees with the list
// through adds and removals in any order, many enough for the table to grow, and
// numbers stay dense.
TEST_F(Roster, TheListedRecordsAreKnownWithoutWalkingTheList) {
    // Sized once and never resized, because the list keeps pointers to these records.
    std::vector<OrgPlayerStruct> records(300);
    // A record pointing at itself counts as unlisted, which AddOrderPlayer needs to find before it
    // links one.
    for (OrgPlayerStruct& r : records) r.Next = &r;
    // The slow but plain answer, found by following Next from the head, against which IsListed is
    // measured.
    auto walked = [](const OrgPlayerStruct* p) {
        for (const OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next)
            if (q == p) return true;
        return false;
    };
    // Checks that the counters run 0, 1, 2 along the list, then compares both answers for each
    // record. A failed ASSERT leaves just this lambda, so the test itself goes on.
    auto agree = [&](const char* when) {
        int k = 0;
        for (const OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) ASSERT_EQ(q->Counter, k++) << when;
        for (const OrgPlayerStruct& r : records) ASSERT_EQ(IsListed(&r), walked(&r)) << when << " " << &r - &records[0];
    };
    // A fixed seed makes the sequence the same in each run. The first step gives 7 * 214013 +
    // 2531011 = 4029102, whose upper bits are 61, so record 61 is toggled first. The unsigned
    // arithmetic may wrap without harm.
    uint32_t seed = 7;
    auto next = [&](int range) {
        seed = seed * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0x7fff) % range;
    };
    for (OrgPlayerStruct& r : records) AddOrderPlayer(&r);
    agree("all added");
    // Toggles a record picked by the generator, so additions and removals mix in no fixed order.
    // The full comparison costs a list walk per record and is therefore made only at every
    // fiftieth round.
    for (int round = 0; round < 600; ++round) {
        OrgPlayerStruct* r = &records[next(300)];
        if (IsListed(r))
            RemoveOrderPlayer(r);
        else
            AddOrderPlayer(r);
        if (round % 50 == 0) agree("mixed");
    }
    agree("mixed");
    EXPECT_FALSE(IsListed(nullptr));
    // Called for listed and unlisted records alike, so removing one that is already out has to be
    // harmless.
    for (OrgPlayerStruct& r : records) RemoveOrderPlayer(&r);
    agree("all removed");
    EXPECT_EQ(FirstCreatedPlayer, nullptr);
}

// Linking a listed record a second time would overwrite its Next and break the chain, hence the
// stop.
TEST_F(Roster, ListMisuseIsFatal) {
    OrgPlayerStruct* p = Human(0, 0, 0);
    EXPECT_EXIT(AddOrderPlayer(p), testing::ExitedWithCode(1), "AddOrderPlayer\\(\\) already ordered");
    EXPECT_EXIT(AddOrderPlayer(nullptr), testing::ExitedWithCode(1), "AddOrderPlayer InPlayer == NULL");
    EXPECT_EXIT(DeletePlayer(nullptr, 1), testing::ExitedWithCode(1), "DeletePlayer: pPlayer == NULL");
}

// A player at the origin and a parked car 30 units away. With radius 5 its surface is 25 units
// off, beyond the reach of ChangeVehicle, so tests seat the player with ForceChangeVehicle or move
// the car closer.
class Riding : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        player = Human(0, 0, 0);
        car = Vehicle(1, 30, 0, 0);
        BodyOf(car)->RadiusR = 5.0f;
        // Starts the car parked, so that entering has to unpark it.
        DisableVehicle(car);
    }
    OrgPlayerStruct* player = nullptr;
    OrgPlayerStruct* car = nullptr;
};

TEST_F(Riding, EnteringHidesTheRiderAndHandsOverTheAmmunition) {
    OrgProjectStruct* knife = GiveItem(player, "knife");
    player->Team = 6;
    gPacketCounter = 50;
    // Taken before the change, because the rider's 30 bullets, 2 gas and 1 shell are added to what
    // the car already has.
    const int16_t own[3] = {car->Bullets, car->Gas, car->Shells};
    ForceChangeVehicle(player, car, 1);
    OrgProjectStruct* body = BodyOf(player);
    EXPECT_EQ(body->Mother, BodyOf(car));
    EXPECT_FLOAT_EQ(body->Position.RX, 0.0f);
    EXPECT_TRUE(car->Flags & PLAYER_OCCUPIED);
    EXPECT_FALSE(car->Flags & PLAYER_PARKED);
    EXPECT_EQ(car->Team, 6);
    EXPECT_EQ(car->Bullets, own[0] + 30);
    EXPECT_EQ(car->Gas, own[1] + 2);
    EXPECT_EQ(car->Shells, own[2] + 1);
    for (int i = 0; i < player->nProjects; ++i) EXPECT_FALSE(Pro[player->pProjects[i]]->Flag & PRO_VISIBLE);
    EXPECT_FALSE(knife->Flag & PRO_VISIBLE);
    EXPECT_EQ(player->ChangeVehicleStart, 50);
    EXPECT_EQ(car->ChangeVehicleStart, 50);
}

// Entering adds the rider's stock with a ceiling: 32760 + 20 shells would pass the int16_t limit
// and wrap to a negative number, so the count stops at 32767. Leaving hands over the car's stock
// and empties it: 500 + 30 - 5 = 525.
TEST_F(Riding, AVehiclesOwnAmmunitionIsKeptAndTheRiderTakesTheStockOut) {
    car->Bullets = 500;
    car->Shells = 32760;
    player->Shells = 20;
    ForceChangeVehicle(player, car, 1);
    EXPECT_EQ(car->Bullets, 530);
    EXPECT_EQ(car->Shells, INT16_MAX);
    car->Bullets -= 5;
    // A null vehicle means getting out of the one being ridden.
    ForceChangeVehicle(player, nullptr, 1);
    EXPECT_EQ(player->Bullets, 525);
    EXPECT_EQ(car->Bullets, 0);
    // Getting in and out again makes no round.
    ForceChangeVehicle(player, car, 1);
    ForceChangeVehicle(player, nullptr, 1);
    EXPECT_EQ(player->Bullets, 525);
    EXPECT_EQ(car->Bullets, 0);
}

TEST_F(Riding, EnteringRightsATippedVehicle) {
    OrgProjectStruct* body = BodyOf(car);
    // A copy, so that the axis stays fixed while the body's own vectors turn.
    VertexStruct axis = body->Dof;
    RotateProject(body, nullptr, &axis, 2.6f);  // nearly on its roof: Up.y below 0.5
    ForceChangeVehicle(player, car, 1);
    EXPECT_GT(body->Up.RY, 0.5f);
    // Y points down, so -40 means the car was lifted 40 units from its height of 0 as it was
    // righted.
    EXPECT_FLOAT_EQ(body->Position.RY, -40.0f);
}

// With 0 as third argument only the seating happens: the rider is tied on and the car marked
// occupied, but nothing is righted, no ammunition moves and no time is stamped. The tilt of 2.0 is
// enough that a normal entry would have righted the car.
TEST_F(Riding, ReseatingWhileAWorldIsRebuiltMovesNothingElse) {
    OrgProjectStruct* body = BodyOf(car);
    VertexStruct axis = body->Dof;
    RotateProject(body, nullptr, &axis, 2.0f);
    car->Bullets = 9;
    ForceChangeVehicle(player, car, 0);
    EXPECT_LT(body->Up.RY, 0.5f);
    EXPECT_EQ(car->Bullets, 9);
    EXPECT_EQ(player->ChangeVehicleStart, 0);
    EXPECT_TRUE(car->Flags & PLAYER_OCCUPIED);
}

TEST_F(Riding, LeavingPutsTheRiderOutOnTheRight) {
    OrgProjectStruct* knife = GiveItem(player, "knife");
    ForceChangeVehicle(player, car, 1);
    car->Bullets = 3;
    car->Speed = 0.7f;
    car->ShipStatus = 1;
    BodyOf(car)->Speed.RX = 2.5f;
    gPacketCounter = 200;
    ChangeVehicle(0);

    OrgProjectStruct* body = BodyOf(player);
    EXPECT_EQ(body->Mother, nullptr);
    EXPECT_FALSE(car->Flags & PLAYER_OCCUPIED);
    EXPECT_NEAR(body->Position.RX, 30 + 5 * 1.1f, 1e-4);
    EXPECT_NEAR(body->Position.RY, 0.0f, 1e-5);
    // Both halves of DetectPosition move to the exit point, so they hold no stretch between the
    // seat and the exit.
    EXPECT_EQ(body->DetectPosition.RX, body->Position.RX);
    EXPECT_EQ(body->DetectPosition.PX, body->Position.RX);
    EXPECT_FALSE(body->Flag & PRO_PLACED);
    // The rider keeps the body's velocity, while the car's own Speed, a separate field of the
    // actor record, drops to 0.
    EXPECT_EQ(body->Speed.RX, 2.5f);
    EXPECT_EQ(player->Bullets, 3);
    EXPECT_EQ(car->Bullets, 0);
    EXPECT_EQ(car->Gas, 0);
    EXPECT_EQ(car->Shells, 0);
    EXPECT_EQ(car->Speed, 0.0f);
    EXPECT_EQ(car->ShipStatus, 0);
    EXPECT_EQ(car->ChangeVehicleStart, 200);
    EXPECT_EQ(player->ChangeVehicleStart, 200);
    for (int i = 0; i < player->nProjects; ++i) EXPECT_TRUE(Pro[player->pProjects[i]]->Flag & PRO_VISIBLE);
    EXPECT_TRUE(knife->Flag & PRO_VISIBLE);
}

// The car at height 10 is below the land, so the rider is lifted to 5 units above it, -5. At -20
// the car is already above the land and its height is kept.
TEST_F(Riding, LeavingUnderTheLandComesOutOnTop) {
    // A flat piece of land at height 0 (Y points down).
    VertexStruct corners[3] = {R(-1000, 0, -1000), R(1000, 0, -1000), R(0, 0, 1000)};
    VertexStruct* ring[3] = {&corners[0], &corners[1], &corners[2]};
    OrgFaceStruct land{};
    land.Inx = -1;
    land.nVertices = 3;
    land.pVertices = ring;
    land.alpha = 255;
    for (float carY : {10.0f, -20.0f}) {
        PlaceProject(BodyOf(car), 30, carY, 0);
        ForceChangeVehicle(player, car, 1);
        // Set by hand, since this triangle exists only inside the test; leaving passes the face on
        // to the rider.
        BodyOf(car)->LandFace = &land;
        ForceChangeVehicle(player, nullptr, 1);
        float expected = carY > 0 ? -5.0f : carY;
        EXPECT_NEAR(BodyOf(player)->Position.RY, expected, 1e-4) << carY;
        EXPECT_EQ(BodyOf(player)->LandFace, &land);
    }
}

// The limit applies to the distance less the radius: 14.99 - 5 = 9.99 is found, 15 - 5 = 10 is
// not. Being found shows in the stamp alone; had the player been seated, the next call would have
// got it out and stamped it too.
TEST_F(Riding, OnlyAVehicleWithinTenUnitsOfItsSurfaceCanBeEntered) {
    struct Case {
        float distance;
        bool found;
    } cases[] = {{14.99f, true}, {15.0f, false}, {34.0f, false}};
    for (const Case& c : cases) {
        PlaceProject(BodyOf(car), c.distance, 0, 0);
        // Clears the last action, so that the waiting time cannot be the reason for a missing
        // stamp.
        player->ChangeVehicleStart = 0;
        gPacketCounter = 500;
        ChangeVehicle(0);
        EXPECT_EQ(player->ChangeVehicleStart, c.found ? 500 : 0) << c.distance;
    }
    // Occupied, destroyed and unlisted vehicles are passed over.
    PlaceProject(BodyOf(car), 12, 0, 0);
    // At 12 units the car is within reach, so just the state set in the round can hide it. Taking
    // it off the list is not undone, which is why that comes last.
    for (int skip = 0; skip < 3; ++skip) {
        if (skip == 0) car->Flags |= PLAYER_OCCUPIED;
        if (skip == 1) car->Armor = 0;
        if (skip == 2) RemoveOrderPlayer(car);
        player->ChangeVehicleStart = 0;
        ChangeVehicle(0);
        EXPECT_EQ(player->ChangeVehicleStart, 0) << skip;
        car->Flags &= static_cast<uint16_t>(~PLAYER_OCCUPIED);
        car->Armor = 100;
    }
}

// A difference of 36 ticks is still refused and 37 is enough.
TEST_F(Riding, AnotherActionWaitsAWholeSecond) {
    gPacketCounter = 100;
    ForceChangeVehicle(player, car, 1);
    gPacketCounter = 136;
    ChangeVehicle(0);
    EXPECT_EQ(BodyOf(player)->Mother, BodyOf(car));
    gPacketCounter = 137;
    ChangeVehicle(0);
    EXPECT_EQ(BodyOf(player)->Mother, nullptr);
    // A player that never changed (start 0) is not held back, even at tick 5.
    ForceChangeVehicle(player, car, 0);
    // A start of 0 stands for "never"; taken as a time, 5 - 0 would fall inside the wait.
    player->ChangeVehicleStart = 0;
    gPacketCounter = 5;
    ChangeVehicle(0);
    EXPECT_EQ(BodyOf(player)->Mother, nullptr);
}

// Getting out needs a seat and getting in needs a living car and player. Armor is restored before
// the last check so that the player's health is what stops it.
TEST_F(Riding, ChangingWithoutTheNeededStateIsFatal) {
    EXPECT_EXIT(ForceChangeVehicle(player, nullptr, 1), testing::ExitedWithCode(1), "ForceChangeVehicle\\(\\) no vehicle");
    car->Armor = 0;
    EXPECT_EXIT(ForceChangeVehicle(player, car, 1), testing::ExitedWithCode(1), "ForceChangevehicle vehicle is dead");
    car->Armor = 100;
    player->Health = 0;
    EXPECT_EXIT(ForceChangeVehicle(player, car, 1), testing::ExitedWithCode(1), "ForceChangevehicle player is dead");
}

TEST_F(Riding, ParkingFreezesAVehicleAndUnparkingRestoresIt) {
    // Undoes the parking from SetUp, so that the flags saved below are those of a running vehicle.
    EnableVehicle(car);
    OrgProjectStruct* body = BodyOf(car);
    uint32_t flag = body->Flag;
    body->Speed.RX = 3;
    body->Speed.PY = 1;
    DisableVehicle(car);
    EXPECT_TRUE(car->Flags & PLAYER_PARKED);
    // Parking keeps the full flags in OrgFlag before it strips the moving ones; unparking depends
    // on that copy.
    EXPECT_EQ(body->OrgFlag, flag);
    EXPECT_EQ(body->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND), 0u);
    EXPECT_EQ(body->Speed.RX, 0.0f);
    EXPECT_EQ(body->Speed.PY, 0.0f);

    // Force and adjustment gathered while parked must be dropped, or they would act on the car
    // once it can move again.
    body->Force.RX = 1;
    body->PosAdjust.RZ = 2;
    body->ActiveGear = 3;
    body->Flag &= ~PRO_PLACED;
    EnableVehicle(car);
    EXPECT_FALSE(car->Flags & PLAYER_PARKED);
    // PRO_PLACED comes back although it was cleared by hand just before.
    EXPECT_EQ(body->Flag, flag | PRO_PLACED);
    EXPECT_EQ(body->Force.RX, 0.0f);
    EXPECT_EQ(body->PosAdjust.RZ, 0.0f);
    EXPECT_EQ(body->ActiveGear, 0);

    // A vehicle that is never parked is left alone both ways.
    car->Flags |= PLAYER_NEVERPARKED;
    DisableVehicle(car);
    EXPECT_EQ(body->Flag, flag | PRO_PLACED);
    EXPECT_FALSE(car->Flags & PLAYER_PARKED);
    // Sets a contradictory state on purpose: PLAYER_NEVERPARKED is honoured first, so the parked
    // flag and the speed both stay.
    car->Flags |= PLAYER_PARKED;
    body->Speed.RX = 3;
    EnableVehicle(car);
    EXPECT_TRUE(car->Flags & PLAYER_PARKED);
    EXPECT_EQ(body->Speed.RX, 3.0f);
}

// The gun is an actor of its own, which makes the table count 2, and goes with its ship. The rider
// has to be detached rather than deleted along with the bodies hanging on the car.
TEST_F(Riding, DeletingAShipTakesItsGunAndPutsItsRidersOut) {
    OrgPlayerStruct* gun = AddChildCannon(car, 23, 0, -10, 0);
    ForceChangeVehicle(player, car, 1);
    ASSERT_EQ(nNotUsedPlayers, 2);
    int gunBody = gun->pProjects[0];
    DeletePlayer(car, 1);
    EXPECT_EQ(nNotUsedPlayers, 0);
    EXPECT_FALSE(Pro[gunBody]->Flag & PRO_INUSE);
    EXPECT_EQ(BodyOf(player)->Mother, nullptr);
    EXPECT_TRUE(BodyOf(player)->Flag & PRO_INUSE);
    EXPECT_TRUE(BodyOf(player)->Flag & PRO_VISIBLE);
    EXPECT_EQ(FirstCreatedPlayer, player);
    EXPECT_EQ(player->Next, nullptr);
}

// Without getting out first, the car would stay occupied and keep a freed body among its children.
TEST_F(Riding, DeletingARiderTakesItOutFirst) {
    ForceChangeVehicle(player, car, 1);
    DeletePlayer(player, 1);
    EXPECT_EQ(nPlayers, 0);
    EXPECT_EQ(BodyOf(car)->nChilds, 0);
    EXPECT_FALSE(car->Flags & PLAYER_OCCUPIED);
}

// MotherCounter names the carrier by its number in the list, here 1 for the car behind the
// player's 0. The actors are attached where they stand.
TEST_F(Riding, ActorsAreSeatedByTheCounterTheyWereSentWith) {
    OrgPlayerStruct* gun = Vehicle(23, 30, -10, 0);
    gun->MotherCounter = static_cast<uint16_t>(car->Counter);
    player->MotherCounter = static_cast<uint16_t>(car->Counter);
    float gunX = BodyOf(gun)->Position.RX;
    CheckAttachedPlayers();
    EXPECT_EQ(BodyOf(gun)->Mother, BodyOf(car));
    EXPECT_EQ(BodyOf(player)->Mother, BodyOf(car));
    EXPECT_EQ(BodyOf(gun)->Position.RX, gunX);  // the positions sent stay
    EXPECT_TRUE(car->Flags & PLAYER_OCCUPIED);

    // NO_COUNTER means no carrier, so the second call has just the stray to resolve. Four actors
    // are numbered 0 to 3, and 40 matches none of them.
    gun->MotherCounter = player->MotherCounter = NO_COUNTER;
    OrgPlayerStruct* stray = Vehicle(23, 0, 0, 0);
    stray->MotherCounter = 40;
    EXPECT_EXIT(CheckAttachedPlayers(), testing::ExitedWithCode(1), "no actor 40");
}

}  // namespace

// ---- What the actors' scripts hear ----

namespace {

// The roster with scripts in the level folder, assembled before the first bind.
class ScriptedRoster : public ActorTest {
protected:
    // The path is set before a body is made, because scripts are looked up when bodies are
    // created.
    void SetUp() override {
        ActorTest::SetUp();
        QuietLog quiet;
        ResetScriptEngineForTest();
        SetScriptPath("LEVEL1");
        std::filesystem::create_directories("LEVEL1");
    }
    void TearDown() override {
        ActorTest::TearDown();
        QuietLog quiet;
        ResetScriptEngineForTest();
    }
    // The ASSERT returns from this helper only; the failure is recorded but the calling test
    // continues.
    static void Script(const std::string& file, const std::string& source) {
        ASSERT_TRUE(datakit::WriteScriptSource("LEVEL1/" + file, source)) << file;
    }
    // VarStart is where the instance's variables begin in VarMemory. The result is a reference, so
    // tests can also write through it; the body must have a script instance.
    static float& Var(const OrgProjectStruct* p, int n) { return VarMemory[p->pScriptInstance->VarStart + n]; }
};

// A vehicle of one "pool" body, whose script is the vehicle's.
void PoolCar(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("pool", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

// The script's parameters land in variables 0 and 1: the player's index and the vehicle's. The
// distances are 8, 5 and 5, so the tie is between entries 1 and 2.
TEST_F(ScriptedRoster, TheNearestVehicleHearsWhoWantsToEnterIt) {
    Script("pool.scr", "func EnterVehicle who which\n  ret\n");
    ShipBuilders[1] = PoolCar;
    Human(500, 0, 0);
    OrgPlayerStruct* p = Human(0, 0, 0);  // player 1
    Vehicle(1, 8, 0, 0);                  // index 0, farther
    Vehicle(1, 0, 0, 5);                  // index 1 and 2: as near, the lower index wins
    Vehicle(1, 0, 0, -5);
    // Set to -1 because 0 is a valid index and would hide a vehicle that was called by mistake.
    for (int i = 0; i < 3; ++i) Var(BodyOf(pNotUsedPlayers[i]), 0) = Var(BodyOf(pNotUsedPlayers[i]), 1) = -1;
    gPacketCounter = 300;
    QuietLog quiet;
    ChangeVehicle(1);
    OrgProjectStruct* chosen = BodyOf(pNotUsedPlayers[1]);
    EXPECT_EQ(Var(chosen, 0), 1.0f);
    EXPECT_EQ(Var(chosen, 1), 1.0f);
    for (int i : {0, 2}) EXPECT_EQ(Var(BodyOf(pNotUsedPlayers[i]), 0), -1.0f) << i;
    // The script decides about boarding; this one lets nobody in.
    EXPECT_EQ(BodyOf(p)->Mother, nullptr);
    EXPECT_EQ(p->ChangeVehicleStart, 300);
}

// The script adds 1 to hits at each call. Ticks 5 and 50 count, while 20 comes just 15 ticks after
// the last action and is refused.
TEST_F(ScriptedRoster, ActivatingSomethingNearCountsAsAnAction) {
    Script("tree.scr", "var hits\nfunc activate\n  ref hits\n  ref hits\n  num 1\n  add\n  store\n  ret\n");
    OrgPlayerStruct* p = Human(0, 0, 0);
    OrgProjectStruct* tree = Pro[GetProject("tree", 1)];
    PlaceProject(tree, 12, 0, 0);
    QuietLog quiet;
    // Not on the very tick of the last action (a player that never acted, at tick 0).
    gPacketCounter = 0;
    ChangeVehicle(0);
    EXPECT_EQ(Var(tree, 0), 0.0f);
    gPacketCounter = 5;
    ChangeVehicle(0);
    EXPECT_EQ(Var(tree, 0), 1.0f);
    EXPECT_EQ(p->ChangeVehicleStart, 5);
    gPacketCounter = 20;  // too soon after
    ChangeVehicle(0);
    EXPECT_EQ(Var(tree, 0), 1.0f);
    gPacketCounter = 50;
    ChangeVehicle(0);
    EXPECT_EQ(Var(tree, 0), 2.0f);
    EXPECT_EQ(p->ChangeVehicleStart, 50);
    // Nothing in reach: no action, no stamp.
    PlaceProject(tree, 500, 0, 0);
    // 50 ticks after the last action the wait is over, so distance alone explains why nothing
    // happens.
    gPacketCounter = 100;
    ChangeVehicle(0);
    EXPECT_EQ(Var(tree, 0), 2.0f);
    EXPECT_EQ(p->ChangeVehicleStart, 50);
}

// Each of the two bodies runs its own script with its own n; a value of 1 shows that the call
// reached it exactly once.
TEST_F(ScriptedRoster, ANewPlayersPartsHearOfIt) {
    const char* counter = "var n\nfunc PlayerCreated\n  ref n\n  ref n\n  num 1\n  add\n  store\n  ret\n";
    Script("Tetra.scr", counter);
    Script("Box.scr", counter);
    QuietLog quiet;
    NewRedMessageStruct msg{};
    CreateNewRedPlayer(&msg);
    OrgPlayerStruct* p = pPlayers[0];
    ASSERT_EQ(p->nProjects, 2);
    for (int i = 0; i < p->nProjects; ++i) EXPECT_EQ(Var(Pro[p->pProjects[i]], 0), 1.0f) << i;
}

}  // namespace
