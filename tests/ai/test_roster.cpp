// The AI roster: creating AIs with their actors, the operations scripts call,
// deleting AIs, the queries of the other subsystems, the per-tick entry and the
// AI's record in a save game.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "roster_fixture.h"

using namespace aitest;

namespace {

// Adds nothing to the fixture; the empty subclass gives these tests a suite name of their own,
// apart from BrokenAIRecords, which is built on the same base.
class Roster : public RosterTest {};

// ---- Creation ----

TEST_F(Roster, EachTypeGetsItsRangesFiringPartAndWalkerFlag) {
    // The expected values of one type. The names mix upper and lower case, as in OFFICER1.2,
    // aagun3.1 and Tank2.1, so the table also checks that the type is found whatever the case.
    struct Case {
        const char* name;
        float attack, see, hear;
        int pipe;
        bool walker;
        int dofInverted;
    };
    // Sight and reach are separate: the eguard, the dog and the wolf see 1600 units but attack
    // within 20. The sciman and the prof have a guard's ranges without the walker flag.
    const Case cases[] = {
        {"target.1", 0, 0, 0, 0, false, 0},         {"vakt1.1", 1600, 1600, 200, 0, true, 0},
        {"OFFICER1.2", 1600, 1600, 200, 0, true, 0}, {"eguard.1", 20, 1600, 200, 0, true, 0},
        {"dog1.1", 20, 1600, 200, 0, true, 1},      {"wolf.3", 20, 1600, 200, 0, true, 0},
        {"oldman.1", 30, 1600, 200, 0, true, 0},    {"sciman.1", 1600, 1600, 200, 0, false, 1},
        {"prof1.1", 1600, 1600, 200, 0, false, 0},  {"Car.1", 800, 800, 200, 7, false, 0},
        {"tank.1", 1600, 1600, 200, 5, false, 0},   {"Tank2.1", 1600, 1600, 200, 5, false, 0},
        {"aagun3.1", 2000, 2000, 500, 3, false, 0}, {"BunkerS.1", 600, 600, 200, 3, false, 0},
    };
    // The AIs of earlier rounds stay in the roster, so the check of AIList at the end of each
    // round shows that a new AI goes in front of a list that already holds others.
    for (const Case& c : cases) {
        AIStruct* ai = Make(c.name, Point(0, 0, 0), Point(0, 0, 1), AI_PATROL);
        ASSERT_NE(ai, nullptr) << c.name;
        EXPECT_EQ(ai->AttackRange, c.attack) << c.name;
        EXPECT_EQ(ai->SeeRadius, c.see) << c.name;
        EXPECT_EQ(ai->HearRadius, c.hear) << c.name;
        EXPECT_EQ(ai->PipeIndex, c.pipe) << c.name;
        EXPECT_EQ((ai->Flags & AI_WALKER) != 0, c.walker) << c.name;
        EXPECT_EQ(ai->DofInverted, c.dofInverted) << c.name;
        EXPECT_STREQ(ai->ScriptName, c.name);
        EXPECT_EQ(ai->pPlayer->Flags & PLAYER_AI, PLAYER_AI);
        EXPECT_EQ(ai->pPlayer->Team, 2);
        // A new actor starts with ClearLof at 1, the value it also gets back when it loses its
        // target or is loaded from a save.
        EXPECT_EQ(ai->pPlayer->ClearLof, 1);
        EXPECT_EQ(AIList, ai);  // newest first
    }
    // The head of the list is now the last row, the bunker.
    EXPECT_EQ(AIList->pPlayer->Type, 48);
}

TEST_F(Roster, ShipsAndZeppelinsCarryGunAIsAndTheSubmarineADeckGun) {
    AIStruct* ship = Make("batlship.1", Point(100, -5, 400), Point(100, -5, 500));
    AIStruct* gun = AIList;  // made during the ship, so in front of it
    ASSERT_EQ(gun->Next, ship);
    EXPECT_STREQ(gun->ScriptName, "AAGun3");
    EXPECT_EQ(gun->Mode, AI_GUARD);
    EXPECT_EQ(gun->RouteWidth, 1.0f);
    OrgProjectStruct* shipBody = BodyOf(ship->pPlayer);
    OrgProjectStruct* gunBody = BodyOf(gun->pPlayer);
    EXPECT_EQ(gunBody->Mother, shipBody);
    // Placed 350 behind and 1 above the ship's point, relative to the ship once mounted,
    // and turned from its route's +Z to face backwards.
    EXPECT_FLOAT_EQ(gunBody->Position.RY, -1.0f);
    EXPECT_FLOAT_EQ(gunBody->Position.RZ, -350.0f);
    EXPECT_NEAR(gunBody->Dof.RZ, -1.0f, 1e-5f);
    // This is a world coordinate, 10 less than the 400 of the ship's first point. Mounting turns
    // the body's position into an offset from the ship but leaves the route as it is.
    EXPECT_EQ(gun->pRoutes[1].Position.RZ, 390.0f);

    // The ship's name decides which gun it carries: batlship gets an AAGun3, batlshig a GGGun.
    AIStruct* guarded = Make("batlshig.1", Point(0, 0, 0), Point(0, 0, 1));
    EXPECT_STREQ(AIList->ScriptName, "GGGun");
    EXPECT_EQ(AIList->Next, guarded);

    AIStruct* zeppelin = Make("Zeppelin.1", Point(0, -300, 0), Point(0, -300, 1));
    AIStruct* zeppeGun = AIList;
    EXPECT_STREQ(zeppeGun->ScriptName, "ZeppeGun");
    OrgProjectStruct* hanging = BodyOf(zeppeGun->pPlayer);
    EXPECT_EQ(hanging->Mother, BodyOf(zeppelin->pPlayer));
    // Y grows downwards, as the ship's gun at -1 shows, so +72 hangs below the zeppelin's own
    // point.
    EXPECT_FLOAT_EQ(hanging->Position.RY, 72.0f);
    EXPECT_FLOAT_EQ(hanging->Position.RZ, 20.0f);
    EXPECT_NEAR(hanging->Dof.RZ, -1.0f, 1e-5f);  // from its first point to its second, not turned

    // Taken before the submarine is made, because the new deck gun is appended at exactly this
    // index.
    int vehicles = nNotUsedPlayers;
    AIStruct* submarine = Make("Submarin.1", Point(0, 0, 0), Point(0, 0, 1));
    EXPECT_EQ(AIList, submarine);
    // The zeppelin's gun directly follows the submarine, so nothing was made in between. The deck
    // gun has no AI and is found among the free vehicles instead, still mounted on the submarine's
    // body.
    EXPECT_EQ(submarine->Next, zeppeGun);  // no gun AI
    ASSERT_EQ(nNotUsedPlayers, vehicles + 1);
    OrgPlayerStruct* deckGun = pNotUsedPlayers[vehicles];
    EXPECT_EQ(deckGun->Type, TYPE_PLANEGUN);
    EXPECT_EQ(BodyOf(deckGun)->Mother, BodyOf(submarine->pPlayer));
}

TEST_F(Roster, AircraftWithARadiusStartInFlight) {
    // The last argument is the radius: 5 puts the plane in the air at full power, while the 0 of
    // the second plane leaves it parked.
    AIStruct* flying = Make("Plane.1", Point(0, -500, 0), Point(100, -500, 0), AI_PATROL, 5.0f);
    OrgProjectStruct* body = BodyOf(flying->pPlayer);
    EXPECT_EQ(flying->pPlayer->WantedPartOfPower, 1.0f);
    EXPECT_EQ(body->PartOfPower, 1.0f);
    EXPECT_FLOAT_EQ(body->Speed.RX, body->Dof.RX * 10.0f);
    EXPECT_FLOAT_EQ(body->Speed.RY, body->Dof.RY * 10.0f);
    // The two products above would also hold if speed and direction were both zero. The route runs
    // along +X, so the direction is about 1 and the speed about 10.
    EXPECT_GT(body->Speed.RX, 9.0f);

    AIStruct* parked = Make("Plane2.1", Point(0, 0, 0), Point(100, 0, 0), AI_PATROL, 0.0f);
    EXPECT_EQ(parked->pPlayer->WantedPartOfPower, 0.0f);
    EXPECT_EQ(BodyOf(parked->pPlayer)->Speed.RX, 0.0f);
}

TEST_F(Roster, AScriptedAIGuardStandsAtItsPointFacingNorth) {
    AddNewAI("Vakt1.9", 30, -4, 60);
    ASSERT_NE(AIList, nullptr);
    EXPECT_STREQ(AIList->ScriptName, "Vakt1.9");
    EXPECT_EQ(AIList->Mode, AI_GUARD);
    EXPECT_EQ(AIList->RouteWidth, 1.0f);
    // The caller gives one point, but a route needs two. The second lies one unit further along Z,
    // 60 + 1 = 61, and the heading from the first to the second is what turns the guard to +Z.
    EXPECT_EQ(AIList->pRoutes[1].Position.RZ, 61.0f);
    OrgProjectStruct* body = BodyOf(AIList->pPlayer);
    EXPECT_EQ(body->Position.RX, 30.0f);
    EXPECT_NEAR(body->Dof.RZ, 1.0f, 1e-6f);

    // The name has 20 characters, one more than fits beside the terminator.
    EXPECT_FATAL(AddNewAI("vakt1.12345678901234", 0, 0, 0), "CreateAI\\(\\): the name vakt1.12345678901234 is longer");
    // The message names the type as it is looked up: in capitals and without the extension after
    // the dot.
    EXPECT_FATAL(AddNewAI("Spider.1", 0, 0, 0), "Type not found in CreateShip SPIDER");
}

TEST_F(Roster, TheAIsScriptReplacesTheOnesOfItsParts) {
    // The two variables record which functions ran: "startup" stores its argument in got, the
    // first variable, and "killed" stores 1 in gone, the second.
    const char* guard =
        "var got\nvar gone\nfunc startup n\n  ref got\n  ref n\n  store\n  ret\n"
        "func killed\n  ref gone\n  num 1\n  store\n  ret\n";
    Script("vakt3.scr", guard);
    // A script other than the AI's own, so its instance on the head has to survive.
    Script("radio.scr", "var x\nfunc startup\n  ret\nfunc other\n  ret\n");
    // The builder's parts: the hand runs the guard's script already, the head another one.
    ShipBuilders[43] = [](OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
        // The parts have to be built first, since the bindings below look them up in pProjects.
        TestScriptedPerson(p, Type, x, y, z);
        BindScript("vakt3", Pro[p->pProjects[1]], 1);
        BindScript("radio", Pro[p->pProjects[2]], 1);
    };
    AIStruct* ai = Make("vakt3.4", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* p = ai->pPlayer;
    ScriptInstanceStruct* body = BodyOf(p)->pScriptInstance;
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->ScriptCode->ScriptName, "vakt3.scr");
    // The name vakt3.4 hands 4 to "startup" as n, which stores it in got at VarStart.
    EXPECT_EQ(VarMemory[body->VarStart], 4.0f);  // the extension reaches "startup"
    // The hand ran the same script as the body now does, so its instance is gone; the head's
    // different script stays.
    EXPECT_EQ(Pro[p->pProjects[1]]->pScriptInstance, nullptr);
    ASSERT_NE(Pro[p->pProjects[2]]->pScriptInstance, nullptr);
    // The hand's instance was dropped while scripts were off, so its "killed" never
    // ran; the body took it over, variables and all.
    EXPECT_EQ(VarMemory[body->VarStart + 1], 0.0f);
    // Scripts are switched off during the exchange and have to be on again afterwards, or nothing
    // scripted would run from here on.
    EXPECT_EQ(ScriptDisabled, 0);
}

// ---- Operations for scripts ----

TEST_F(Roster, ScriptsSelectAIsByNameOrByProject) {
    AIStruct* a = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    AIStruct* b = Make("vakt1.2", Point(10, 0, 0), Point(10, 0, 1));
    AIStruct* c = Make("VAKT1.1", Point(20, 0, 0), Point(20, 0, 1));
    int n = -1;
    // The name is matched without regard to case, so VAKT1.1 is found as well, and the array
    // follows the roster, newest first: c, then a. The caller owns the array and has to free it.
    AIStruct** list = GetAIList("vakt1.1", nullptr, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list[0], c);
    EXPECT_EQ(list[1], a);
    std::free(list);
    // Without a match there is no array to free, and the count is set to 0 instead of keeping its
    // old value.
    EXPECT_EQ(GetAIList("vakt1.3", nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);

    // A project wins over the name, even when its actor has no AI.
    list = GetAIList("vakt1.1", BodyOf(b->pPlayer), &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], b);
    std::free(list);
    OrgPlayerStruct* human = Human(0, 0, 0);
    list = GetAIList("vakt1.1", BodyOf(human), &n);
    ASSERT_EQ(n, 1);
    // A count of 1 does not promise an AI: the one entry is null for an actor without one, so
    // callers have to test the entries themselves. The SetAIMoveTo call with the human's body
    // below relies on that.
    EXPECT_EQ(list[0], nullptr);
    std::free(list);

    SetAIMoveTo("vakt1.1", nullptr, 1, 2, 3);
    // A null name is fine as long as a project is given.
    SetAITargetTo(nullptr, BodyOf(b->pPlayer), 4, 5, 6);
    SetAIMoveTo("vakt1.1", BodyOf(human), 7, 7, 7);  // nothing
    EXPECT_EQ(a->MoveTo.RY, 2.0f);
    EXPECT_EQ(c->MoveTo.RZ, 3.0f);
    EXPECT_EQ(b->MoveTo.RX, 0.0f);
    EXPECT_EQ(b->TargetTo.RZ, 6.0f);
    EXPECT_EQ(a->TargetTo.RZ, 0.0f);
}

TEST_F(Roster, SetAIVarsChangesOneValuePerCode) {
    OrgPlayerStruct* first = Human(0, 0, 0);
    OrgPlayerStruct* second = Human(5, 0, 0);
    pPlayers[1] = nullptr;  // an empty entry, put back at the end
    struct Case {
        const char* what;
        int type;
        float value;
        // A pointer to member lets one loop check a different field of AIStruct for each code.
        float AIStruct::*field;
        float expected;
    };
    const Case floats[] = {
        {"aware", 1, 0.5f, &AIStruct::Aware, 0.5f},         {"morale", 2, -3.0f, &AIStruct::Morale, -3.0f},
        {"sight", 6, 900.0f, &AIStruct::SeeRadius, 900.0f},  {"hearing", 7, 40.0f, &AIStruct::HearRadius, 40.0f},
        {"range", 8, 300.0f, &AIStruct::AttackRange, 300.0f},
    };
    // Each round makes and deletes its own guard, so the name selects one AI and every value
    // starts from the defaults.
    for (const Case& c : floats) {
        AIStruct* ai = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
        SetAIVars("vakt1.1", nullptr, c.type, c.value);
        EXPECT_EQ(ai->*c.field, c.expected) << c.what;
        DeleteAI(BodyOf(ai->pPlayer)->ProInx);
    }

    AIStruct* ai = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* p = ai->pPlayer;
    // The value is cut to a whole number, so 0.9 means entry 0.
    SetAIVars("vakt1.1", nullptr, 0, 0.9f);  // player 0
    EXPECT_EQ(p->LookFor, first);
    // None of these four calls may touch LookFor: 1 is the emptied entry, 2 is one past the two
    // humans, -1 lies below the table, and NAN has to be turned away before it is converted, since
    // C++ gives that conversion no defined result.
    SetAIVars("vakt1.1", nullptr, 0, 1.0f);  // an empty entry
    SetAIVars("vakt1.1", nullptr, 0, 2.0f);  // beyond the table
    SetAIVars("vakt1.1", nullptr, 0, -1.0f);
    SetAIVars("vakt1.1", nullptr, 0, NAN);
    EXPECT_EQ(p->LookFor, first);
    // 256.7 is cut to 256. PLAYER_AI is still set afterwards, so the value is added to the flags
    // and does not replace them.
    SetAIVars("vakt1.1", nullptr, 4, 256.7f);
    EXPECT_EQ(p->Flags, PLAYER_AI | PLAYER_KILLEDHOOK);
    SetAIVars("vakt1.1", nullptr, 5, 6.0f);
    EXPECT_EQ(p->Team, 6);
    // A code outside the known ones is ignored without an error; the fields set before keep their
    // values.
    SetAIVars("vakt1.1", nullptr, 9, 1.0f);  // no such code
    SetAIVars("vakt1.1", nullptr, -1, 1.0f);
    EXPECT_EQ(ai->Aware, 0.0f);
    EXPECT_EQ(p->Team, 6);
    pPlayers[1] = second;
}

TEST_F(Roster, ModeOneChangesTheModeOnlyAndOtherModesTheDefaultToo) {
    AIStruct* ai = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1), AI_PATROL);
    SetAIVars("vakt1.1", nullptr, 3, 1.0f);
    EXPECT_EQ(ai->Mode, AI_ATTACK);
    // The default is what an AI falls back to when its attack ends, so a scripted attack lets this
    // guard return to its patrol.
    EXPECT_EQ(ai->DefaultMode, AI_PATROL);
    // The test for 1 is made on the value before it is cut: 1.5 gives mode 1 like the call above,
    // yet counts as another mode and so replaces the default too.
    SetAIVars("vakt1.1", nullptr, 3, 1.5f);  // truncated, but not exactly 1
    EXPECT_EQ(ai->Mode, 1);
    EXPECT_EQ(ai->DefaultMode, 1);
    SetAIVars("vakt1.1", nullptr, 3, 8.0f);
    EXPECT_EQ(ai->Mode, AI_FOLLOW);
    EXPECT_EQ(ai->DefaultMode, AI_FOLLOW);
}

TEST_F(Roster, AShipPassesItsValuesOnToItsGun) {
    AIStruct* ship = Make("batlshia.1", Point(0, 0, 0), Point(0, 0, 1));
    AIStruct* gun = AIList;
    // The gun is never addressed: once the ship is chosen by its body and once by its name, and
    // both times the value reaches the gun as well.
    SetAIVars(nullptr, BodyOf(ship->pPlayer), 3, 33.0f);
    SetAIVars("batlshia.1", nullptr, 5, 4.0f);
    EXPECT_EQ(ship->Mode, 33);
    EXPECT_EQ(gun->Mode, 33);
    EXPECT_EQ(gun->DefaultMode, 33);
    EXPECT_EQ(gun->pPlayer->Team, 4);
    // The gun alone leaves the ship as it is.
    SetAIVars("AAGun3", nullptr, 6, 10.0f);
    EXPECT_EQ(gun->SeeRadius, 10.0f);
    EXPECT_EQ(ship->SeeRadius, 1600.0f);
}

TEST_F(Roster, AShotGuardAttacksUnlessItDoesAlready) {
    AIStruct* guard = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1), AI_PATROL);
    AIStruct* other = Make("vakt1.2", Point(9, 0, 0), Point(9, 0, 1), AI_GUARD);
    SetAttackPlayer(0, BodyOf(guard->pPlayer));
    EXPECT_EQ(guard->Mode, AI_ATTACK);
    EXPECT_EQ(guard->DefaultMode, AI_PATROL);
    EXPECT_EQ(other->Mode, AI_GUARD);
    // The call has to see the attack mode behind the extra bit. Comparing the whole value would
    // set plain AI_ATTACK and lose AI_ALERTED.
    guard->Mode = AI_ATTACK | AI_ALERTED;
    SetAttackPlayer(0, BodyOf(guard->pPlayer));
    EXPECT_EQ(guard->Mode, AI_ATTACK | AI_ALERTED);
    // Without a body nobody was shot, so no AI may change its mode.
    SetAttackPlayer(0, nullptr);
    EXPECT_EQ(other->Mode, AI_GUARD);

    // The call logs a warning and changes nothing: the 100 passed here does not become the sight
    // radius, which stays at 1600.
    std::string text = Logged([&] { SetAIWalkRoute(BodyOf(other->pPlayer), 2, 100.0f); });
    EXPECT_NE(text.find("WARNING: SetAIWalkRoute() called for DataIndex:"), std::string::npos);
    EXPECT_EQ(other->SeeRadius, 1600.0f);
}

TEST_F(Roster, AnAIsVehicleGoesToTheFreeVehiclesAtTheNextEventCheck) {
    // "startup" adds 1 to started instead of setting it, so the variable counts how often it ran.
    Script("Box.scr",
           "var started\nfunc startup\n  ref started\n  ref started\n  num 1\n  add\n  store\n  ret\n"
           "func other\n  ret\n");
    AIStruct* tank = Make("tank.1", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* p = tank->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    ASSERT_EQ(body->pScriptInstance, nullptr);  // the object's script gave way to the AI's: none
    int vehicles = nNotUsedPlayers;
    // This only queues the change, so the AI is still there on the next line. It goes when
    // CheckEvents runs after the tick has moved on, which keeps a script from deleting the AI it
    // was called for in mid-run.
    AIToVehicle("TANK.1", nullptr);
    EXPECT_EQ(GetPlayerAI(p), tank);
    ++gPacketCounter;
    CheckEvents();
    EXPECT_EQ(GetPlayerAI(p), nullptr);
    EXPECT_EQ(AIList, nullptr);
    EXPECT_EQ(p->Flags & PLAYER_AI, 0);
    ASSERT_EQ(nNotUsedPlayers, vehicles + 1);
    // The actor itself is kept: the same record moves to the free vehicles, just without its AI
    // and its AI flag.
    EXPECT_EQ(pNotUsedPlayers[vehicles], p);
    // The body runs its object's script again, bound while scripts were off: its
    // "startup" ran once, when the body was made.
    ASSERT_NE(body->pScriptInstance, nullptr);
    EXPECT_STREQ(body->pScriptInstance->ScriptCode->ScriptName, "Box.scr");
    // A second run of "startup" would have made this 2.
    EXPECT_EQ(VarMemory[body->pScriptInstance->VarStart], 1.0f);
    EXPECT_EQ(ScriptDisabled, 0);

    // A vehicle that no AI drives any more is left alone.
    DelayedAIToVehicle(p);
    EXPECT_EQ(nNotUsedPlayers, vehicles + 1);
}

// ---- Deletion and queries ----

TEST_F(Roster, DeletingAnAIDeletesItsActorAndRemovingKeepsIt) {
    AIStruct* a = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    AIStruct* b = Make("vakt1.2", Point(9, 0, 0), Point(9, 0, 1));
    OrgPlayerStruct* kept = b->pPlayer;
    // The indices are read now because the records they come from are gone after the deletion.
    int aBody = BodyOf(a->pPlayer)->ProInx, bBody = BodyOf(kept)->ProInx;
    // These three fields get values other than their resting ones, so that the reset done by
    // RemoveAI can be seen.
    kept->LookFor = Human(0, 0, 0);
    kept->ClearLow = 7;
    kept->ClearLof = 0;

    std::string text = Logged([&] { EXPECT_EQ(DeleteRemoveAI(aBody, 1), 1); });
    // The text is matched as the code logs it, spelling included.
    EXPECT_NE(text.find("DeletaAI(" + std::to_string(aBody) + ")\n"), std::string::npos);
    EXPECT_EQ(AllAIs(), std::vector<AIStruct*>{b});
    EXPECT_EQ(Pro[aBody]->Flag & PRO_INUSE, 0u);

    EXPECT_EQ(RemoveAI(bBody), 1);
    EXPECT_EQ(AIList, nullptr);
    EXPECT_EQ(kept->Next != kept, true);  // still a created actor
    EXPECT_EQ(kept->LookFor, nullptr);
    EXPECT_EQ(kept->ClearLof, 1);
    EXPECT_EQ(kept->ClearLow, 0);
    // The AI has already gone, so the second call finds none and returns 0, as does the index
    // 12345 that belongs to no AI.
    EXPECT_EQ(RemoveAI(bBody), 0);
    EXPECT_EQ(DeleteRemoveAI(12345, 1), 0);
    // RemoveAI leaves the actor to its caller. It has to leave the list before its parts and its
    // record are released, or the list would point into freed memory.
    RemoveOrderPlayer(kept);
    DeleteShip(kept);
    std::free(kept);

    AIStruct* c = Make("vakt1.3", Point(0, 0, 0), Point(0, 0, 1));
    // Takes the actor itself instead of the index of its body.
    DeletePlayerPtrAI(c->pPlayer);
    EXPECT_EQ(AIList, nullptr);
}

TEST_F(Roster, DeletingAShipTakesItsGunAIWithIt) {
    AIStruct* ship = Make("batlship.1", Point(0, 0, 0), Point(0, 0, 1));
    AIStruct* guard = Make("vakt1.1", Point(50, 0, 0), Point(50, 0, 1));
    DeleteAI(BodyOf(ship->pPlayer)->ProInx);
    EXPECT_EQ(AllAIs(), std::vector<AIStruct*>{guard});
    // Ship, gun and guard were three created actors. One left means that the gun's actor went with
    // the ship and not just its AI.
    int listed = 0;
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) ++listed;
    EXPECT_EQ(listed, 1);
}

// A ship handed to the free vehicles keeps its gun's AI; when the roster deletes
// the ship, the gun's AI goes with the gun.
TEST_F(Roster, AFreeShipDeletedByTheRosterTakesItsGunAIWithIt) {
    AIStruct* ship = Make("batlship.1", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* vessel = ship->pPlayer;
    AIStruct* guard = Make("vakt1.1", Point(50, 0, 0), Point(50, 0, 1));
    ASSERT_EQ(AllAIs().size(), 3u);
    // Called directly here, without the event that AIToVehicle would queue. Of the three AIs,
    // those of the ship, its gun and the guard, the ship's alone is dropped.
    DelayedAIToVehicle(vessel);
    ASSERT_EQ(AllAIs().size(), 2u);  // the gun's AI stays with the ship
    // Counted after the hand-over, so the number includes the ship and has to fall by one when it
    // is deleted.
    int vehicles = nNotUsedPlayers;
    DeletePlayer(vessel, 1);
    EXPECT_EQ(nNotUsedPlayers, vehicles - 1);
    EXPECT_EQ(AllAIs(), std::vector<AIStruct*>{guard});
    int listed = 0;
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next) ++listed;
    EXPECT_EQ(listed, 1);
}

// Runs as an event in the middle of DeleteAIs, where this spawn has to come to nothing; otherwise
// a new AI would be left in a roster meant to be empty.
void SpawnDuringDeletion(void*) { SpawnAI("vakt1.5"); }
int deletionEventsRun = 0;
void CountDeletionEvent(void*) { ++deletionEventsRun; }

TEST_F(Roster, DeleteAIsEmptiesTheListRunsTheDueEventsAndSpawnsNothingMeanwhile) {
    RouteStruct points[2] = {Point(0, 0, 0), Point(0, 0, 1)};
    // Registers the spawn that both the event and the later direct call ask for by name.
    AllocateSpawn("vakt1.5", AI_PATROL, 1.0f, 2, points);
    // More than the thousand and two deletions a restart once stopped at.
    {
        QuietLog quiet;
        for (int i = 0; i < 1003; ++i) AddNewAI("target.1", static_cast<float>(i), 0, 0);
    }
    OrgPlayerStruct* human = Human(0, 0, 0);
    deletionEventsRun = 0;
    // Both events fall due on the next tick, which DeleteAIs reaches by itself: it moves the
    // counter on by one.
    AddFuncPtrEvent(gPacketCounter + 1, SpawnDuringDeletion, human);
    // A blocked spawn looks just like an event that never ran. This second event proves that the
    // due events did run.
    AddFuncPtrEvent(gPacketCounter + 1, CountDeletionEvent, human);
    int tick = gPacketCounter;
    std::string text = Logged([] { DeleteAIs(); });
    EXPECT_EQ(AIList, nullptr);
    EXPECT_EQ(gPacketCounter, tick + 1);
    EXPECT_EQ(deletionEventsRun, 1);
    EXPECT_EQ(InhibitSpawn, 0);
    EXPECT_EQ(ScriptDisabled, 0);
    // Searching backwards from position 0 can match just there, so this checks that the log begins
    // with the text.
    EXPECT_EQ(text.rfind("Delete AIs start!\n", 0), 0u);
    EXPECT_NE(text.find("Delete AIs end!\n"), std::string::npos);
    // The human has no AI and is the one actor left.
    EXPECT_EQ(FirstCreatedPlayer, human);
    EXPECT_EQ(human->Next, nullptr);

    // Spawning works again afterwards; the roster's clean-up deletes the AIs first.
    SpawnAI("vakt1.5");
    EXPECT_NE(AIList, nullptr);
    {
        QuietLog quiet;
        DeleteAllPlayers();
    }
    EXPECT_EQ(AIList, nullptr);
    EXPECT_EQ(FirstCreatedPlayer, nullptr);
}

TEST_F(Roster, QueriesFindTheAIOfAnActor) {
    // The added AI_ALERTED bit must not hide the attack from IsAttackMode.
    AIStruct* guard = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1), AI_ATTACK | AI_ALERTED);
    AIStruct* patrol = Make("vakt1.2", Point(0, 0, 0), Point(0, 0, 1), AI_PATROL);
    EXPECT_EQ(GetPlayerAI(guard->pPlayer), guard);
    EXPECT_EQ(IsAttackMode(guard->pPlayer), 1);
    EXPECT_EQ(IsAttackMode(patrol->pPlayer), 0);
    OrgPlayerStruct* human = Human(0, 0, 0);
    EXPECT_EQ(GetPlayerAI(human), nullptr);
    // GetPlayerAI answers null for an actor without an AI, but IsAttackMode ends the program, so
    // it may be asked about AI actors alone.
    EXPECT_FATAL(IsAttackMode(human), "IsAttackMode not found");

    // The three values are an offset added to each route point: the second point's Z goes from 1
    // to 1 + 3 = 4. MoveTo and TargetTo shift along with the route.
    MoveAIPatrolPoints(BodyOf(patrol->pPlayer)->ProInx, 1, -2, 3);
    EXPECT_EQ(patrol->pRoutes[0].Position.RX, 1.0f);
    EXPECT_EQ(patrol->pRoutes[1].Position.RZ, 4.0f);
    EXPECT_EQ(patrol->MoveTo.RY, -2.0f);
    EXPECT_EQ(patrol->TargetTo.RZ, 3.0f);
    // The guard was made at the same points, so this shows that one AI's route is moved and not
    // those in the same place.
    EXPECT_EQ(guard->pRoutes[1].Position.RZ, 1.0f);
}

TEST_F(Roster, DeadActorsAreTheGoneTheWreckedTheLifelessAndThePartless) {
    OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);
    OrgPlayerStruct* man = Human(0, 0, 0);
    EXPECT_EQ(PlayerIsDead(nullptr, 1), 1);
    EXPECT_EQ(PlayerIsDead(car, 1), 0);
    car->Health = 0;  // a vehicle lives by its armour
    EXPECT_EQ(PlayerIsDead(car, 1), 0);
    car->Armor = 0;
    EXPECT_EQ(PlayerIsDead(car, 1), 1);
    EXPECT_EQ(PlayerIsDead(man, 1), 0);
    // The reverse of the vehicle: a person without armour lives, and one without health is dead.
    man->Armor = 0;
    EXPECT_EQ(PlayerIsDead(man, 1), 0);
    man->Health = 0;
    EXPECT_EQ(PlayerIsDead(man, 1), 1);
    man->Health = 5;
    // An actor without parts counts as dead even with health left.
    man->nProjects = 0;
    EXPECT_EQ(PlayerIsDead(man, 1), 1);
    man->nProjects = 2;

    // A destroyed vehicle leaves the list at once and is removed a little later
    // (its removal tells the AIs): watched meanwhile, it is dead, not fatal.
    RemoveOrderPlayer(car);
    EXPECT_EQ(PlayerIsDead(car, 1), 1);
    AddOrderPlayer(car);
    // A record that is no created actor is never read.
    OrgPlayerStruct stray{};
    // With this health the record would pass for alive if it were read. The call is fatal instead,
    // and the message carries the caller's number, 7.
    stray.Health = 100;
    EXPECT_FATAL(PlayerIsDead(&stray, 7), "PlayerIsDead\\(7\\) end\n");
}

TEST_F(Roster, ADeletedActorIsForgottenByEveryoneWatchingIt) {
    AIStruct* guard = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* human = Human(5, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 20, 0, 0);
    guard->pPlayer->LookFor = human;
    guard->pPlayer->ClearLof = 0;
    // The car has no AI, so forgetting the deleted actor has to go through the free vehicles as
    // well as the AIs.
    car->LookFor = human;
    guard->ClosestPlayer = human;
    QuietLog quiet;
    DeletePlayer(human, 1);
    EXPECT_EQ(guard->pPlayer->LookFor, nullptr);
    EXPECT_EQ(guard->pPlayer->ClearLof, 1);
    EXPECT_EQ(car->LookFor, nullptr);
    EXPECT_EQ(guard->ClosestPlayer, nullptr);
}

TEST_F(Roster, EachTickCutsTheAttackRangeAndDropsADeadClosestActor) {
    AIStruct* guard = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    AIStruct* watcher = Make("vakt1.2", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* alive = Human(5, 0, 0);
    OrgPlayerStruct* dying = Human(9, 0, 0);
    // An AI cannot attack beyond its sight: 2000 is cut to the 700 it sees. The watcher's 100 lies
    // below its sight of 1600 and stays.
    guard->AttackRange = 2000.0f;
    guard->SeeRadius = 700.0f;
    watcher->AttackRange = 100.0f;
    guard->ClosestPlayer = alive;
    watcher->ClosestPlayer = dying;
    dying->Health = 0;
    UpdateAIs();
    EXPECT_EQ(guard->AttackRange, 700.0f);
    EXPECT_EQ(watcher->AttackRange, 100.0f);
    EXPECT_EQ(guard->ClosestPlayer, alive);
    EXPECT_EQ(watcher->ClosestPlayer, nullptr);
    UpdateAIs();  // nothing to drop
    EXPECT_EQ(guard->ClosestPlayer, alive);
}

// ---- The save record ----

FILE* Reopen(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

TEST_F(Roster, TheSaveRecordHoldsTheFieldsAtTheirPlaces) {
    AIStruct* guard = Make("vakt1.1", Point(1, 2, 3), Point(1, 2, 10), AI_GUARD, 1.0f);
    OrgPlayerStruct* human = Human(0, 0, 0);
    OrgPlayerStruct* p = guard->pPlayer;
    p->LookFor = human;
    p->Team = 6;
    guard->CurrentRoute = 1;
    guard->MoveTo.RX = 5.5f;
    guard->TargetTo.RZ = -7.0f;
    // An entry beyond the first also shows whether the size of the path's points is right.
    guard->SafePath[3].SX = 12.0f;
    guard->SafePath[3].R = 9;
    guard->CurrentPathNode = 3;
    guard->Action = 8;
    guard->Aware = 0.25f;
    guard->ShootTimeEnd = 4711;
    guard->Shooting = 1;
    guard->EventStart = -1;
    guard->EventLength = 36;
    guard->Flags |= AI_ACTIVE;
    guard->ClosestPlayer = human;

    // Fields not set below keep the builder's defaults, so the comparison also checks those
    // against a freshly made guard.
    datakit::AISaveRecord expected;
    expected.currentRoute = 1;
    expected.moveTo.rx = 5.5f;
    expected.targetTo.rz = -7.0f;
    expected.safePath[3].sx = 12.0f;
    expected.safePath[3].red = 9;
    expected.currentPathNode = 3;
    expected.action = 8;
    expected.aware = 0.25f;
    expected.ammoSpeed = 0.0f;  // the firing part's row of the fixture's empty weapon table
    expected.shootTimeEnd = 4711;
    expected.shooting = 1;
    expected.eventStart = -1;
    expected.eventLength = 36;
    expected.flags = AI_WALKER | AI_ACTIVE;
    expected.routes = {datakit::SavePoint(1, 2, 3), datakit::SavePoint(1, 2, 10)};
    // The target is stored as the actor's Counter, since a pointer would mean nothing in a later
    // run.
    expected.lookForCounter = human->Counter;
    expected.team = 6;

    FILE* fp = std::fopen((dir / "ai.sav").c_str(), "wb");
    SaveAIPlayerInfo(p, fp);
    std::fclose(fp);
    std::string bytes = ReadFile(dir / "ai.sav");
    // The fixed part takes 1336 bytes, the two route points 40 each, and the target and team 4
    // each: 1336 + 80 + 8 = 1424.
    EXPECT_EQ(bytes.size(), 1336u + 2 * 40 + 8);
    EXPECT_TRUE(bytes == datakit::BuildAISaveRecord(expected));

    // The missing AI is noticed before anything is written, so a null file does for this call.
    EXPECT_FATAL(SaveAIPlayerInfo(human, nullptr), "AI not found in SaveAIPlayerInfo\\(\\)");
}

TEST_F(Roster, AnAIFileOfTestActorsLoadsSavesAndReloads) {
    LoadFile({Record("p", "vakt1", "1", {{0, 0, 0}, {0, 0, 50}, {40, 0, 50}}, "300"),
              Record("g", "target", "2", {{70, -5, 0}, {70, -5, 10}})});
    std::vector<AIStruct*> before = AllAIs();
    ASSERT_EQ(before.size(), 2u);
    OrgPlayerStruct* human = Human(0, 0, 0);
    // The roster lists the newest first, so the patrol, first in the file, comes second.
    AIStruct* patrol = before[1];
    patrol->pPlayer->LookFor = human;
    patrol->CurrentRoute = 2;
    patrol->Mode = AI_ATTACK | AI_ALERTED;
    patrol->Action = 4;
    patrol->EventStart = 140;
    patrol->EventLength = 72;
    patrol->ShootTimeEnd = 170;
    patrol->ClosestPlayer = human;
    patrol->pPlayer->ClearLof = 0;

    // Save both, in roster order, then take the AIs off their actors.
    std::vector<AIStruct> saved;
    std::vector<OrgPlayerStruct*> actors;
    FILE* fp = std::fopen((dir / "ai.sav").c_str(), "wb");
    for (AIStruct* ai : before) {
        // Copied by value, because the AIs are removed before the comparison.
        saved.push_back(*ai);
        actors.push_back(ai->pPlayer);
        SaveAIPlayerInfo(ai->pPlayer, fp);
    }
    std::fclose(fp);
    std::vector<std::vector<RouteStruct>> routes;
    // The copies in saved share their pRoutes pointer with AIs about to be removed, so the points
    // themselves are copied here.
    for (AIStruct* ai : before) routes.emplace_back(ai->pRoutes, ai->pRoutes + ai->nRoutes);
    {
        QuietLog quiet;
        for (OrgPlayerStruct* a : actors) {
            RemoveAI(a->pProjects[0]);
            // Flag, team and line of fire are set to other values, so that the checks at the end
            // can pass only if loading restores them.
            a->Flags &= static_cast<uint16_t>(~PLAYER_AI);
            a->Team = 1;
            a->ClearLof = 0;
        }
    }
    ASSERT_EQ(AIList, nullptr);

    fp = Reopen(dir / "ai.sav");
    // The records are read one after another and each is given its actor by the caller, so the
    // order has to be that of saving.
    for (OrgPlayerStruct* a : actors) LoadAIPlayerInfo(a, fp);
    // Loading has to use up exactly the bytes that saving wrote, or the next record would start at
    // the wrong place.
    EXPECT_EQ(std::fgetc(fp), EOF);
    std::fclose(fp);
    std::vector<AIStruct*> after = AllAIs();
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const AIStruct& was = saved[i];
        AIStruct* now = after[1 - i];  // loaded in the saved order, so the list turns round
        EXPECT_EQ(now->pPlayer, actors[i]);
        EXPECT_STREQ(now->ScriptName, was.ScriptName);
        EXPECT_EQ(now->Mode, was.Mode);
        EXPECT_EQ(now->DefaultMode, was.DefaultMode);
        EXPECT_EQ(now->Action, was.Action);
        EXPECT_EQ(now->CurrentRoute, was.CurrentRoute);
        EXPECT_EQ(now->EventStart, was.EventStart);
        EXPECT_EQ(now->EventLength, was.EventLength);
        EXPECT_EQ(now->ShootTimeEnd, was.ShootTimeEnd);
        EXPECT_EQ(now->RouteWidth, was.RouteWidth);
        EXPECT_EQ(now->Flags, was.Flags);
        ASSERT_EQ(now->nRoutes, was.nRoutes);
        for (int k = 0; k < now->nRoutes; ++k)
            EXPECT_EQ(now->pRoutes[k].Position.RX, routes[i][static_cast<size_t>(k)].Position.RX);
        // The patrol had a closest actor when it was saved; it is not brought back.
        EXPECT_EQ(now->ClosestPlayer, nullptr);
        EXPECT_EQ(now->pPlayer->Flags & PLAYER_AI, PLAYER_AI);
        EXPECT_EQ(now->pPlayer->Team, 2);
        EXPECT_EQ(now->pPlayer->ClearLof, 1);
    }
    // The target returns as a counter, not yet as a pointer. The other AI had no target and gets
    // -1.
    EXPECT_EQ(actors[1]->LookForCounter, human->Counter);
    EXPECT_EQ(actors[0]->LookForCounter, -1);
}

struct BrokenRecord {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(datakit::AISaveRecord&);
    // A regular expression, not plain text, which is why the last case escapes its parentheses.
    const char* message;
};

// GoogleTest finds this by the type of its argument and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BrokenRecord& c, std::ostream* os) { *os << c.what; }

class BrokenAIRecords : public RosterTest, public testing::WithParamInterface<BrokenRecord> {};

TEST_P(BrokenAIRecords, AreFatalNamingWhat) {
    AIStruct* target = Make("target.1", Point(0, 0, 0), Point(0, 0, 1));  // one part
    OrgPlayerStruct* p = target->pPlayer;
    datakit::AISaveRecord record;
    record.scriptName = "target.1";
    // Two points are the fewest a route may have, so the record is valid until one case changes
    // it.
    record.routes = {datakit::SavePoint(0, 0, 0), datakit::SavePoint(0, 0, 1)};
    // Applied last, so a case can override whatever was set above.
    GetParam().change(record);
    WriteFile(dir / "ai.sav", datakit::BuildAISaveRecord(record));
    FILE* fp = Reopen(dir / "ai.sav");
    EXPECT_FATAL(LoadAIPlayerInfo(p, fp), GetParam().message);
    std::fclose(fp);
}

// The limits follow from the base record. 1335 is one byte short of the fixed part; with two
// points CurrentRoute may be 0 or 1; a claim of 100000000 points fails at point 2, the first one
// absent; and 1336 + 80 + 4 cuts the record between the target and the team.
INSTANTIATE_TEST_SUITE_P(
    Roster, BrokenAIRecords,
    testing::Values(
        BrokenRecord{"Short", [](datakit::AISaveRecord& r) { r.truncateTo = 1335; },
                     "the save game ends inside an AI record"},
        BrokenRecord{"OnePoint", [](datakit::AISaveRecord& r) { r.nRoutesField = 1; }, "target.1: nRoutes out of range"},
        BrokenRecord{"MorePointsThanBytes", [](datakit::AISaveRecord& r) { r.nRoutesField = 100000000; },
                     "target.1: the save game ends inside route point 2 of 100000000"},
        BrokenRecord{"RouteBeyondThePoints", [](datakit::AISaveRecord& r) { r.currentRoute = 2; },
                     "CurrentRoute out of range"},
        BrokenRecord{"NegativeRoute", [](datakit::AISaveRecord& r) { r.currentRoute = -1; },
                     "CurrentRoute out of range"},
        BrokenRecord{"PathNodeBeyondThePath", [](datakit::AISaveRecord& r) { r.currentPathNode = 27; },
                     "CurrentPathNode out of range"},
        // The path is followed two points ahead: 25 would read beyond its 27 points.
        BrokenRecord{"PathNodeTooNearTheEnd", [](datakit::AISaveRecord& r) { r.currentPathNode = 25; },
                     "CurrentPathNode out of range"},
        BrokenRecord{"FiringPartBeyondTheParts", [](datakit::AISaveRecord& r) { r.pipeIndex = 1; },
                     "PipeIndex out of range"},
        BrokenRecord{"NoTeam", [](datakit::AISaveRecord& r) { r.truncateTo = 1336 + 80 + 4; },
                     "the save game ends before the target and team"},
        BrokenRecord{"UnterminatedName",
                     [](datakit::AISaveRecord& r) {
                         // Twenty letters fill the name field and leave no terminator. The message
                         // shows nineteen, so the loader ends the name itself before using it.
                         r.scriptName = std::string(20, 'x');
                         // A bad name alone raises no error. This second fault brings up a message
                         // that prints the name.
                         r.pipeIndex = 5;
                     },
                     "LoadAIPlayerInfo\\(\\) xxxxxxxxxxxxxxxxxxx: PipeIndex"}),
    NamedByWhat());

}  // namespace
