// The lockstep tick loop: frames decoded into the players' input records, one tick
// in its order, the pacing against the lobby's tick messages, the world reset
// that makes every machine's world the same, the checksums and the reports.
#include <string>
#include <utility>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/Misc/Event.h"
#include "game/Misc/SaveGame.h"
#include "game/Script/Scrinst.h"
#include "game/Tessary/combat/Snowrain.h"
#include "datakit/aifiles.h"
#include "datakit/scriptasm.h"
#include "datakit/world.h"
#include "link_fixture.h"
#include "platform/bytes.h"

using namespace linktest;
using namespace actortest;

namespace {

// Drives the lockstep tick loop and checks the players, projects, random generator and messages it
// leaves behind. Queue puts frames straight into the ring and UpdateAll takes them out at the
// tail. The pacing test sends frames and tick messages down the pipe instead and calls
// UpdateWorld, which decides how many ticks to run. The tests share global state, chiefly the
// ring, gPacketCounter and ResetAllProjects, so a test that must not be disturbed by a world reset
// clears that request before its first tick. The Reset fixture builds on this one to compare whole
// worlds by checksum.
class TickLoop : public LinkTest {
protected:
    // A frame straight into the ring.
    static void Queue(const InteractionStruct& frame) {
        PermUI[PermHeadUI] = frame;
        // The slot is filled before the head moves, and the head wraps to 0 after slot
        // FRAME_RING_SIZE - 1. The count of tick messages, nLobbyPackets, is left alone.
        PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
    }
    // A zeroed frame decodes to centred controls and no buttons. The player count must equal
    // nPlayers at the tick that uses the frame, or the tick ends in a fatal error; 0 fits the time
    // before there are players.
    static InteractionStruct Still(int players) {
        InteractionStruct f{};
        f.nPlayers = static_cast<uint8_t>(players);
        return f;
    }
    static int InUseShots() {
        int n = 0;
        // Walks the whole table, so slots that are not in use are skipped by their flag. Bit 0 of
        // Type marks a shot.
        for (int k = 0; k < PMax; ++k)
            if ((Pro[k]->Flag & PRO_INUSE) && (Pro[k]->Type & 1)) ++n;
        return n;
    }
};

// ---- Frames into input records ----

struct DecodeCase {
    const char* what;
    int8_t pitch;
    // Two signed four-bit values: yaw in the low half, speed in the high half. 0x1E gives yaw 0xE
    // = -2 and speed 1, so -2/7 and 1/7.
    uint8_t yawAndSpeed;
    float expectPitch, expectYaw, expectSpeed;
};

// Signed values reach one step further down than up, so the lowest inputs go past -1: -128/127 is
// about -1.0079 and -8/7 about -1.143. The decoder does not clamp them.
TEST_F(TickLoop, FrameValuesAreSeventhsAndHundredTwentySevenths) {
    const DecodeCase cases[] = {
        {"Lowest", -128, 0x8F, -1.0079f, -1.0f / 7, -8.0f / 7},
        {"Highest", 127, 0x77, 1.0f, 1.0f, 1.0f},
        {"Zero", 0, 0x00, 0.0f, 0.0f, 0.0f},
        {"Mixed", -1, 0x1E, -0.0078740f, -2.0f / 7, 1.0f / 7},
    };
    for (const DecodeCase& c : cases) {
        // Pitch and roll get the same byte, so the two results must be exactly equal.
        ActionStruct a{c.pitch, c.pitch, c.yawAndSpeed, 0};
        float pitch, roll, yaw, speed;
        DecodeAction(a, &pitch, &roll, &yaw, &speed);
        // The expected pitches are rounded decimals, hence the wider tolerance here than for the
        // sevenths below.
        EXPECT_NEAR(pitch, c.expectPitch, 1e-4) << c.what;
        EXPECT_EQ(roll, pitch) << c.what;
        EXPECT_FLOAT_EQ(yaw, c.expectYaw) << c.what;
        EXPECT_FLOAT_EQ(speed, c.expectSpeed) << c.what;
    }
}

TEST_F(TickLoop, ThePlayerCharacterLeansAtMostPointThreeAndSlews) {
    OrgPlayerStruct* red = Human(0, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 100, 0, 0);
    // A control moves towards its target by at most twice this value per call, here 0.1.
    red->ReactionSpeed = car->ReactionSpeed = 0.05f;
    // Both are asked for a roll of 1. The character stops at 0.3 from the third call on, while the
    // vehicle goes on to 0.4.
    const float redRoll[] = {0.1f, 0.2f, 0.3f, 0.3f};
    const float carRoll[] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int t = 0; t < 4; ++t) {
        SetParameters(red, -1.0f, 1.0f, 0.5f, 0.5f, 0);
        SetParameters(car, -1.0f, 1.0f, 0.5f, 0.5f, 0);
        EXPECT_FLOAT_EQ(red->Roll, redRoll[t]) << t;
        EXPECT_FLOAT_EQ(red->Pitch, -redRoll[t]) << t;
        EXPECT_FLOAT_EQ(car->Roll, carRoll[t]) << t;
        // Yaw has no lean limit, so even the character's yaw follows the vehicle's ramp, up to its
        // target of 0.5.
        EXPECT_FLOAT_EQ(red->Yaw, std::min(0.5f, carRoll[t])) << t;
    }
    // Bit 7 takes pitch and roll as they are, at once; yaw and speed still slew.
    SetParameters(red, -1.0f, 1.0f, -0.5f, 0.5f, 0x80);
    EXPECT_EQ(red->Roll, 1.0f);
    EXPECT_EQ(red->Pitch, -1.0f);
    // Yaw stood at 0.4 after four calls and now heads for -0.5, so one step of 0.1 brings it to
    // 0.3.
    EXPECT_FLOAT_EQ(red->Yaw, 0.3f);
    EXPECT_EQ(red->ShipStatus, 0x80);
}

TEST_F(TickLoop, ARiderSteersItsVehicle) {
    OrgPlayerStruct* rider = Human(0, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 30, 0, 0);
    ForceChangeVehicle(rider, car, 1);
    // Large enough for yaw and speed to reach their targets in a single call, so exact values can
    // be compared.
    car->ReactionSpeed = 1.0f;
    // Bit 7 makes pitch and roll exact; bit 1 shows that the other status bits reach the vehicle
    // too.
    SetParameters(rider, 0.25f, -0.25f, 0.5f, -0.75f, 0x82);
    EXPECT_EQ(car->Pitch, 0.25f);
    EXPECT_EQ(car->Roll, -0.25f);
    EXPECT_EQ(car->Yaw, 0.5f);
    EXPECT_EQ(car->Speed, -0.75f);
    EXPECT_EQ(car->ShipStatus, 0x82);
    // The rider keeps a copy of the status as well as passing it on.
    EXPECT_EQ(rider->ShipStatus, 0x82);
    // A vehicle's own controls go no further.
    SetParameters(car, 0.0f, 0.0f, 0.0f, 0.0f, 0x80);
    EXPECT_EQ(rider->ShipStatus, 0x82);
}

TEST_F(TickLoop, TheFireBitWaitsForTheFireDelay) {
    OrgPlayerStruct* p = Human(0, 0, 0);
    p->FireDelay = 10;
    // The press at 100 starts a delay that ends at 110, so 105 is dropped and 110 kept. A second
    // call at 110 is kept too, since it is the same tick as the shot. That shot's own delay runs
    // to 120, so 119 is dropped.
    const std::pair<int, bool> presses[] = {{100, true}, {105, false}, {110, true}, {110, true}, {119, false}};
    for (auto [tick, kept] : presses) {
        gPacketCounter = tick;
        SetParameters(p, 0, 0, 0, 0, 0x03);
        EXPECT_EQ(p->ShipStatus & 1, kept ? 1 : 0) << tick;
        // The delay masks bit 0 alone; the second bit passes even when the shot is refused.
        EXPECT_EQ(p->ShipStatus & 2, 2) << tick;
    }
    EXPECT_EQ(p->FireStart, 110);
}

// ---- One tick ----

std::vector<std::pair<std::string, int>> calls;
// Stores the counter as it stands at the call, which shows whether a step ran before or after the
// tick was counted.
void Record(const char* what) { calls.emplace_back(what, gPacketCounter); }

TEST_F(TickLoop, NothingWithoutAFrameAndFramesBeforeThePlayersAreDropped) {
    EXPECT_EQ(UpdateAll(), 0);
    for (int i = 0; i < 3; ++i) Queue(Still(0));
    // The result is 1 while frames remain after the call: three queued frames give 1, 1 and 0. An
    // empty ring gives 0 as well.
    EXPECT_EQ(UpdateAll(), 1);
    EXPECT_EQ(UpdateAll(), 1);
    EXPECT_EQ(UpdateAll(), 0);
    // Dropped frames use up ring slots but no game time, so the first real tick is still number 0.
    EXPECT_EQ(gPacketCounter, 0);
    EXPECT_EQ(PermTailUI, 3);
}

TEST_F(TickLoop, OneTickRunsItsStepsInOrder) {
    calls.clear();
    OrgPlayerStruct* p = Human(0, 0, 0);
    // The hooks are plain function pointers, so the lambdas cannot capture and report through the
    // file-level list instead.
    p->ControlFunction = [](OrgPlayerStruct*) { Record("control"); };
    OrgProjectStruct* box = Pro[GetProject("Box", 0)];
    box->UpdateFunction = [](OrgProjectStruct*) { Record("update"); };
    UpdateWorldFunction = [] { Record("level"); };
    // Due one tick ahead, yet it runs within this same UpdateAll, because events are handled after
    // the counter has gone from 0 to 1.
    AddFuncPtrEvent(1, [](void*) { Record("event"); }, nullptr);
    OrgProjectStruct* ending = Pro[GetProject("pool", 0)];
    // A life of 0 ticks from tick 0 is over in this tick, while the one of length 1 below must
    // survive it.
    ending->EventStart = 0, ending->EventLength = 0;
    OrgProjectStruct* lasting = Pro[GetProject("pool", 0)];
    lasting->EventStart = 0, lasting->EventLength = 1;
    float y = box->Position.RY;

    // Notes the generator's state after one draw, then seeds it again. The tick must draw exactly
    // once, or machines in lockstep would drift apart in their random numbers.
    crt_srand(77);
    crt_rand();
    uint32_t oneDraw = crt_randstate();
    crt_srand(77);
    Queue(Still(1));
    EXPECT_EQ(UpdateAll(), 0);

    const std::vector<std::pair<std::string, int>> expected = {{"update", 0}, {"level", 0}, {"control", 0}, {"event", 1}};
    EXPECT_EQ(calls, expected);
    EXPECT_GT(box->Position.RY, y);  // gravity pulls down (Y grows)
    EXPECT_EQ(gPacketCounter, 1);
    EXPECT_EQ(Frame, 1);
    EXPECT_EQ(crt_randstate(), oneDraw);
    EXPECT_FALSE(ending->Flag & PRO_INUSE);
    EXPECT_TRUE(lasting->Flag & PRO_INUSE);
    EXPECT_EQ(p->ControlFunctionCalledAtPacket, 0 - 1);
}

OrgPlayerStruct* walkC = nullptr;
// Calls of a, b and c, in that order. At file level because the control functions cannot capture.
int walkCalls[3];

TEST_F(TickLoop, EveryControlFunctionRunsOnceWhenTheListChangesUnderTheWalk) {
    OrgPlayerStruct* a = Human(0, 0, 0);
    OrgPlayerStruct* b = Human(10, 0, 0);
    OrgPlayerStruct* c = Human(20, 0, 0);
    for (int& n : walkCalls) n = 0;
    // The first moves itself to the end of the list.
    a->ControlFunction = [](OrgPlayerStruct* self) {
        ++walkCalls[0];
        // Turns the list a, b, c into b, c, a during a's own call. A walk that simply followed the
        // Next pointer would now stop early, and one that started over without marking callers
        // would call a twice.
        RemoveOrderPlayer(self);
        AddOrderPlayer(self);
    };
    b->ControlFunction = [](OrgPlayerStruct*) { ++walkCalls[1]; };
    c->ControlFunction = [](OrgPlayerStruct*) { ++walkCalls[2]; };
    // With several players a pending reset would rebuild the actors in this tick.
    ResetAllProjects = 0;
    Queue(Still(3));
    UpdateAll();
    EXPECT_EQ(walkCalls[0], 1);
    EXPECT_EQ(walkCalls[1], 1);
    EXPECT_EQ(walkCalls[2], 1);

    // Now the head takes its successor out of the list: the walk starts again
    // from the head and still calls each at most once.
    for (int& n : walkCalls) n = 0;
    // The first tick left the list as b, c, a, which the second part depends on.
    ASSERT_EQ(FirstCreatedPlayer, b);
    ASSERT_EQ(b->Next, c);
    walkC = c;
    b->ControlFunction = [](OrgPlayerStruct*) {
        ++walkCalls[1];
        RemoveOrderPlayer(walkC);
    };
    Queue(Still(3));
    UpdateAll();
    EXPECT_EQ(walkCalls[1], 1);
    // c left the list before its turn and must not be called, while a, which stood behind it,
    // still must be.
    EXPECT_EQ(walkCalls[2], 0);
    EXPECT_EQ(walkCalls[0], 1);
}

TEST_F(TickLoop, DeadRidersFallOutOfTheirVehicles) {
    OrgPlayerStruct* rider = Human(0, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 30, 0, 0);
    ForceChangeVehicle(rider, car, 1);
    // The frame counts one player although there are two actors: vehicles are not part of
    // nPlayers.
    Queue(Still(1));
    UpdateAll();
    // A tick with a living rider leaves it seated, so the fall below is due to Health alone.
    EXPECT_EQ(BodyOf(rider)->Mother, BodyOf(car));
    rider->Health = 0;
    Queue(Still(1));
    UpdateAll();
    EXPECT_EQ(BodyOf(rider)->Mother, nullptr);
    EXPECT_FALSE(car->Flags & PLAYER_OCCUPIED);
}

TEST_F(TickLoop, AFrameForAnotherNumberOfPlayersIsFatal) {
    Human(0, 0, 0);
    // The brackets are escaped because the text is a regular expression, and the middle group lets
    // other log lines stand between the two messages.
    EXPECT_FATAL(
        {
            Queue(Still(2));
            UpdateAll();
        },
        "nPlayers=1 PermUI\\[PermTailUI\\].nPlayers=2\n(.|\n)*nPlayers diff");
}

// ---- Pacing ----

TEST_F(TickLoop, TicksFollowTheTickMessagesAndFallingBehindIsCaughtUp) {
    Human(0, 0, 0);
    ResetAllProjects = 0;
    Initialize = 0;
    // Five frames but only two tick messages: the first call runs two ticks. The second call finds
    // no new message and runs the three frames left over, taking the counter from 2 to 5.
    for (int i = 0; i < 5; ++i) Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    Send(DP_PACKET);
    Send(DP_PACKET);
    QuietLog quiet;
    UpdateWorld(nullptr);
    EXPECT_EQ(gPacketCounter, 2);
    // Initialize is 1 after a call paced by tick messages and 0 after one that caught up on
    // waiting frames.
    EXPECT_EQ(Initialize, 1);
    EXPECT_EQ(nLobbyPackets, 0);
    UpdateWorld(nullptr);
    EXPECT_EQ(gPacketCounter, 5);
    EXPECT_EQ(Initialize, 0);
    EXPECT_EQ(CountPackets(), 0);

    // A tick message without its frame: the next call catches up.
    Send(DP_INTERACTION, datakit::InteractionPayload(FrameFor(1)));
    Send(DP_PACKET);
    Send(DP_PACKET);
    Send(DP_PACKET);
    UpdateWorld(nullptr);
    // Three messages but one frame: only one tick can run, from 5 to 6. The messages left over are
    // cleared by the next call and are not owed as later ticks.
    EXPECT_EQ(gPacketCounter, 6);
    EXPECT_EQ(Initialize, 1);
    UpdateWorld(nullptr);
    EXPECT_EQ(nLobbyPackets, 0);

    // A frozen clock only reads the pipe.
    FreezeTime();
    // Brings one frame and one tick message, and both are still waiting after the call because no
    // tick ran.
    Tick(FrameFor(1));
    UpdateWorld(nullptr);
    EXPECT_EQ(gPacketCounter, 6);
    EXPECT_EQ(CountPackets(), 1);
    EXPECT_EQ(nLobbyPackets, 1);
}

TEST_F(TickLoop, RestartingSinglePlayRunsTheQueueAndBuildsThePlayersAgain) {
    std::string world = datakit::BuildWorldFile({datakit::Facing("car_1", {40, 0, 0})});
    LoadWorldFromMemory(reinterpret_cast<const uint8_t*>(world.data()), world.size());
    // Frames for no players, which the restart must use up before the new player exists.
    for (int i = 0; i < 3; ++i) Queue(Still(0));
    Initialize = 0;
    QuietLog quiet;
    RestartSinglePlayer();
    EXPECT_EQ(CountPackets(), 0);
    // The car from the world file counts as an actor without a player; the player itself is
    // counted in nPlayers.
    EXPECT_EQ(nNotUsedPlayers, 1);
    EXPECT_EQ(nPlayers, 1);
    EXPECT_EQ(pPlayers[0]->Color, 1);
    EXPECT_EQ(Initialize, 1);
    EXPECT_EQ(ReplayFinished(), 0);
}

// A retry builds the level again from its files: the weather goes with the old
// world (its object freed) and comes back only as the level's script chooses it.
TEST_F(TickLoop, ARetryTakesTheWeatherAwayUntilTheScriptSetsItAgain) {
    std::filesystem::create_directories("LEVEL1");
    std::filesystem::create_directories("GLOBAL");
    ASSERT_TRUE(datakit::WriteWorldFile("LEVEL1/World.DAT", {datakit::Facing("Box", {0, 0, 40})}));
    ASSERT_TRUE(datakit::WriteAIFile("LEVEL1/AI.DAT", {}));
    RunningLevel = 1;
    OrgProjectStruct* land = Pro[GetProject("Box", 0)];  // stands in for the landscape
    gLandScape = land->ProInx;
    GetObjects(gLandScape);
    for (const char* chosen : {"", "  num 2\n  text \"\"\n  call LUMSetWeatherType\n"}) {
        SCOPED_TRACE(chosen);
        ResetScriptEngineForTest();  // the script is read anew
        ASSERT_TRUE(datakit::WriteScriptSource("GLOBAL/mainscr.scr", std::string("func startup\n") + chosen + "  ret\n"));
        // Snow differs from both outcomes tested below, so a leftover from the old world cannot
        // pass for the script's choice.
        SetWeatherObjectType(WEATHER_SNOW, "flake.tga");
        InitWeatherObject();
        ASSERT_GT(WeatherObjIndex, 0);
        // Kept because the restart sets WeatherObjIndex to -1, after which the old object could
        // not be found through it.
        OrgProjectStruct* old = Pro[WeatherObjIndex];
        {
            QuietLog quiet;
            RestartGame();
        }
        EXPECT_FALSE(old->Flag & PRO_INUSE);
        // Holds in both rounds: when the script picks rain, the type and texture are set but there
        // is no weather object yet.
        EXPECT_EQ(WeatherObjIndex, -1);
        EXPECT_EQ(WeatherObjType, chosen[0] ? WEATHER_RAIN : WEATHER_NONE);
        EXPECT_STREQ(WeatherTexName, chosen[0] ? "rain_drk.tga" : "");
        EXPECT_EQ(nPlayers, 1);
    }
    // These globals outlive the test, so they are put back for whatever runs next.
    SetWeatherObjectType(WEATHER_NONE, nullptr);
    gLandScape = -1;
    ResetScriptEngineForTest();
}

// ---- The world reset ----

class Reset : public TickLoop {
protected:
    // Two players, one of them on foot and one in a car with a gun, and a still tree.
    void BuildWorld() {
        OrgProjectStruct* tree = Pro[GetProject("tree", 0)];
        PlaceProject(tree, 100, 0, 0);
        tree->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        // Called after changing the movement flags, so that the collision state agrees with them.
        SetCollisionFlags(tree);
        walker = Human(0, 0, 0);
        driver = Human(50, 0, 0);
        car = Vehicle(1, 200, 0, 0);
        gun = AddChildCannon(car, 23, 0, -10, 0);
        ForceChangeVehicle(driver, car, 1);
        parked = Vehicle(1, -200, 0, 0);
        DisableVehicle(parked);
        // From here on the actors get a position, speed, ammunition and health of their own, so
        // that a reset which merely built fresh actors would show.
        MoveProject(BodyOf(walker), 3, 0, 0);
        BodyOf(car)->Speed.RZ = 2;
        walker->Bullets = 17;
        driver->Health = 40;
    }
    // Silences the log. The fatal tests call RunReset directly, because their patterns must match
    // the log text.
    uint32_t ResetAndRun(int ticks) {
        QuietLog quiet;
        return RunReset(ticks);
    }
    static uint32_t RunReset(int ticks) {
        // The first tick carries out the request and the others run on from the rebuilt world, so
        // a difference the reset left behind has time to spread into the checksum.
        ResetAllProjects = 1;
        for (int t = 0; t < ticks; ++t) {
            Queue(Still(2));
            UpdateAll();
        }
        return WorldChecksum();
    }
    void NewEngine() {
        ResetPlayersForTest();
        ResetEngine();
        enginetest::EnsureCamera();
        // The object file is opened from the library's folder; afterwards the test's own folder
        // becomes the working folder again.
        std::filesystem::current_path(ActorLibraryFolder());
        OpenObjectFile();
        std::filesystem::current_path(dir.path());
        ResetTickLoopForTest();
        // The counter is part of the world checksum, so two runs can match only if they start at
        // the same tick.
        gPacketCounter = 0;
    }
    OrgPlayerStruct *walker = nullptr, *driver = nullptr, *car = nullptr, *gun = nullptr, *parked = nullptr;
};

int eventRuns = 0;

TEST_F(Reset, WorldsThatDifferOnlyInPassingStateEndTheSame) {
    BuildWorld();
    uint32_t plain = ResetAndRun(10);
    // The next draw is compared as well, which shows that both generators stand at the same point.
    int plainNext = crt_rand();

    NewEngine();
    BuildWorld();
    // A shot in flight, a call queued for later and another history of the generator.
    OrgProjectStruct* shot = Pro[GetProject("shell", 0)];
    shot->Type = 1;
    // Lives far longer than the ten ticks run here, so only the reset can remove it.
    shot->EventStart = 0, shot->EventLength = 1000;
    shot->Speed.RZ = 5;
    SetCollisionFlags(shot);
    eventRuns = 0;
    // Due at the fifth of ten ticks, so it would run if the reset left the event queue in place.
    AddFuncPtrEvent(5, [](void*) { ++eventRuns; }, nullptr);
    for (int i = 0; i < 17; ++i) crt_rand();
    for (int i = 0; i < 5; ++i) FetchRandom();  // the random table read further (a host played on)
    uint32_t busy = ResetAndRun(10);

    EXPECT_EQ(busy, plain);
    EXPECT_EQ(crt_rand(), plainNext);
    EXPECT_EQ(InUseShots(), 0);
    EXPECT_EQ(eventRuns, 0);
    EXPECT_EQ(ResetAllProjects, 0);
}

TEST_F(Reset, ActorsComeBackAsTheyWereWithRidersInPlace) {
    BuildWorld();
    float walkerX = BodyOf(walker)->Position.RX;
    int carBody = car->pProjects[0];
    ResetAllProjects = 1;
    // A tick other than 0 makes the timers stamped by the reset distinguishable from cleared ones.
    gPacketCounter = 40;
    LogCapture log;
    Queue(Still(2));
    UpdateAll();
    std::string text = log.Take();
    EXPECT_NE(text.find("ResetAllProjects at 40\n"), std::string::npos);
    EXPECT_NE(text.find("Kill all shots etc\n"), std::string::npos);
    EXPECT_NE(text.find("CheckEnumerated: CheckSum="), std::string::npos);

    EXPECT_EQ(nPlayers, 2);
    // The two vehicles and the gun on the car.
    EXPECT_EQ(nNotUsedPlayers, 3);
    EXPECT_EQ(pPlayers[0], walker);  // rebuilt in place
    // Built unparked, then parked again as it was.
    EXPECT_TRUE(parked->Flags & PLAYER_PARKED);
    EXPECT_FALSE(BodyOf(parked)->Flag & PRO_MOVES);
    EXPECT_TRUE(BodyOf(car)->Flag & PRO_MOVES);
    EXPECT_EQ(walker->Bullets, 17);
    EXPECT_EQ(driver->Health, 40);
    EXPECT_NEAR(BodyOf(walker)->Position.RX, walkerX, 1e-3);
    // The body returns to the same slot of the project table, so stored indices still point to it.
    EXPECT_EQ(car->pProjects[0], carBody);
    EXPECT_EQ(BodyOf(driver)->Mother, BodyOf(car));
    EXPECT_EQ(BodyOf(gun)->Mother, BodyOf(car));
    EXPECT_TRUE(car->Flags & PLAYER_OCCUPIED);
    EXPECT_FALSE(BodyOf(driver)->Flag & PRO_VISIBLE);
    EXPECT_EQ(walker->MotherCounter, NO_COUNTER);
    // Each actor's timers restart at the reset tick, so waiting times run out alike on all
    // machines.
    for (OrgPlayerStruct* a = FirstCreatedPlayer; a; a = a->Next) {
        EXPECT_EQ(a->ChangeVehicleStart, 40);
        EXPECT_EQ(a->FireStart, 40);
    }
}

TEST_F(Reset, OnePlayerLeavesTheRequestPending) {
    Human(0, 0, 0);
    ResetAllProjects = 1;
    LogCapture log;
    Queue(Still(1));
    UpdateAll();
    // The request is kept, not dropped, when there is a single player.
    EXPECT_EQ(ResetAllProjects, 1);
    EXPECT_EQ(log.Take().find("ResetAllProjects at"), std::string::npos);
}

TEST_F(Reset, WhatCannotBeRebuiltIsFatal) {
    // A shot at rest, unlike the flying one in the test above, is not removed by the reset, which
    // then stops rather than go on with a world that may differ between machines.
    EXPECT_FATAL(
        {
            BuildWorld();
            // A player's shot that stands still and has no end.
            OrgProjectStruct* shot = Pro[GetProject("shell", 0)];
            shot->Type = 1;
            shot->Player = walker;
            shot->Flag &= ~(PRO_MOVES | PRO_ROTATES);
            SetCollisionFlags(shot);
            RunReset(1);
        },
        "Pro [0-9]+ di=14 type=1\n(.|\n)*Projectiles or explosion not killed by ResetAllProjects");
    EXPECT_FATAL(
        {
            BuildWorld();
            walker->Hand = -1;
            RunReset(1);
        },
        "no hand in ResetAll");
}

// ---- Checksums and reports ----

TEST_F(TickLoop, TheProjectListChecksumCountsWhatCollides) {
    GetProject("Box", 0);    // data index 0
    GetProject("Tetra", 0);  // 10
    int n = 0;
    // Each colliding project adds its place in the list times its data index. The newest comes
    // first, so Tetra gives 1 x 10 and Box 2 x 0.
    EXPECT_EQ(CheckEnumerated(&n), 1u * 10 + 2u * 0);
    GetProject("pool", 0);  // 7, newest: first in the list
    OrgProjectStruct* still = Pro[GetProject("tree", 0)];
    // Without either hit flag the tree does not take part, so it neither adds to the sum nor moves
    // the others' places.
    still->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND);
    SetCollisionFlags(still);
    LogCapture log;
    uint32_t s = CheckEnumerated(&n);
    // The sum is still 27, so this second call must log nothing.
    CheckEnumerated(&n);
    DisplayEnumerated();
    std::string text = log.Take();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s, 1u * 7 + 2u * 10 + 3u * 0);
    EXPECT_EQ(text.find("NewDataIndex:pool CheckEnumerated(prev=10 new=27) nEnum=3 at gpacketcounter=0\n"), 0u)
        << text;
    EXPECT_EQ(text.find("NewDataIndex", 1), std::string::npos);  // only on a change
    // The sums are running totals: 7, then 7 + 2 x 10 = 27, then unchanged because Box has data
    // index 0.
    EXPECT_NE(text.find("DisplayEnumerated() start\nNot collision: tree\nCheck 1 = pool checksum=7\n"
                        "Check 2 = Tetra checksum=27\nCheck 3 = Box checksum=27\n"),
              std::string::npos)
        << text;
}

TEST_F(TickLoop, TheWorldChecksumSeesTheSimulatedState) {
    OrgPlayerStruct* p = Human(0, 0, 0);
    OrgProjectStruct* box = Pro[GetProject("Box", 0)];
    struct Change {
        const char* what;
        void (*apply)(OrgPlayerStruct*, OrgProjectStruct*, int);
    };
    // Each change is applied with 1 and taken back with -1. The checksum must differ in between
    // and then return exactly, which also shows that computing it alters nothing it covers.
    const Change changes[] = {
        {"Position", [](OrgPlayerStruct*, OrgProjectStruct* b, int d) { b->Position.RX += d; }},
        {"Turn", [](OrgPlayerStruct*, OrgProjectStruct* b, int d) { b->Speed.PY += d; }},
        {"Axis", [](OrgPlayerStruct*, OrgProjectStruct* b, int d) { b->Up.RZ += d; }},
        {"Health", [](OrgPlayerStruct* a, OrgProjectStruct*, int d) { a->Health = static_cast<int16_t>(a->Health + d); }},
        {"Yaw", [](OrgPlayerStruct* a, OrgProjectStruct*, int d) { a->Yaw += d; }},
        {"Status", [](OrgPlayerStruct* a, OrgProjectStruct*, int d) { a->ShipStatus = static_cast<uint8_t>(a->ShipStatus + d); }},
        {"Flags", [](OrgPlayerStruct* a, OrgProjectStruct*, int d) { a->Flags = static_cast<uint16_t>(a->Flags + d); }},
        {"Tick", [](OrgPlayerStruct*, OrgProjectStruct*, int d) { gPacketCounter += d; }},
    };
    uint32_t base = WorldChecksum();
    for (const Change& c : changes) {
        c.apply(p, box, 1);
        EXPECT_NE(WorldChecksum(), base) << c.what;
        c.apply(p, box, -1);
        EXPECT_EQ(WorldChecksum(), base) << c.what;
    }
    // The generator's state counts too. This comes last because a draw cannot be taken back like
    // the changes above.
    crt_rand();
    EXPECT_NE(WorldChecksum(), base);
}

// Two machines may hold the same world in other slots of the project table (a
// host played alone before a join), and each looks at it from its own camera.
TEST_F(TickLoop, TheWorldChecksumIgnoresSlotsAndTheView) {
    int first = GetProject("Box", 0);
    int second = GetProject("Box", 0);
    ASSERT_NE(first, second);
    // Leaves a single box, in the first slot. Later the same box is built in the second slot, with
    // the first one free.
    FreeProject(Pro[second]);
    PlaceProject(Pro[first], 10.0f, 20.0f, 30.0f);
    uint32_t inFirst = WorldChecksum();
    FreeProject(Pro[first]);
    int again = GetProject("Box", 0);
    ASSERT_EQ(again, second);  // the table's cursor gives the other slot
    PlaceProject(Pro[again], 10.0f, 20.0f, 30.0f);
    EXPECT_EQ(WorldChecksum(), inFirst);

    // Slot 0 holds the camera, which each machine moves for itself.
    Pro[0]->Position.RX += 100.0f;
    EXPECT_EQ(WorldChecksum(), inFirst) << "the camera";
}

TEST_F(TickLoop, ASlaveReportsItsWorldAndTheHostKeepsItsOwn) {
    Human(0, 0, 0);
    Human(40, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 200, 0, 0);
    RespawnPlayersOn = 1;
    ResetAllProjects = 0;
    // Player 0 is the host, so any other number makes this machine a slave that reports.
    localPlayer = 1;
    QuietLog quiet;
    // The loop covers ticks 20 to 39. For player 1 the positions are due when tick + 2 is a
    // multiple of 36, which happens once, at 34.
    gPacketCounter = 20;
    std::vector<Sent> sent;
    for (int t = 0; t < 20; ++t) {
        Queue(Still(2));
        UpdateAll();
        // Collected after each tick to keep the messages in the order they were sent.
        for (const Sent& s : Outgoing()) sent.push_back(s);
    }
    // The project list is sent when it changes (once here); positions every 36 ticks,
    // at the tick where (tick + 2 x player number) is a multiple of 36.
    std::vector<int> kinds;
    for (const Sent& s : sent) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<int>{DP_ENUMERATED, DP_PLAYERPOSITION, DP_NOTPLAYERPOSITION}));
    ASSERT_EQ(sent.size(), 3u);
    const std::string& e = sent[0].payload;
    ASSERT_EQ(e.size(), 20u);
    const uint8_t* eb = reinterpret_cast<const uint8_t*>(e.data());
    EXPECT_EQ(static_cast<int>(GetLE32(eb + 16)), 20);  // AtCounter
    int n = 0;
    EXPECT_EQ(GetLE32(eb + 12), CheckEnumerated(&n));
    EXPECT_EQ(static_cast<int>(GetLE32(eb)), n);
    const uint8_t* vb = reinterpret_cast<const uint8_t*>(sent[2].payload.data());
    EXPECT_EQ(static_cast<int>(GetLE32(vb + 17)), 34);
    float dofSum = 0;
    // Added up in the order of the car's parts, since the float sum is compared exactly and could
    // change with another order.
    for (int i = 0; i < car->nProjects; ++i) dofSum += Pro[car->pProjects[i]]->Dof.RX;
    EXPECT_EQ(GetLEFloat(vb + 13), dofSum);

    // The host records every tick.
    localPlayer = 0;
    // Finds the number the coming tick will draw, then seeds again so that the tick draws that
    // same number and records it.
    crt_srand(5);
    int r = crt_rand();
    crt_srand(5);
    // Saved first, because UpdateAll raises the counter and the record is filed under the tick
    // that ran.
    int tick = gPacketCounter;
    Queue(Still(2));
    UpdateAll();
    EXPECT_TRUE(Outgoing().empty());
    // The history is a ring, so a record lasts until the tick HISTORY_TICKS later takes its place.
    const PacketHistoryStruct& h = PacketHistory[tick % HISTORY_TICKS];
    EXPECT_EQ(h.nPlayersAtPacket, 2);
    EXPECT_EQ(h.RandValueAtPacket, r);
    EXPECT_EQ(h.nNotPlayersAtPacket, 1);
    EXPECT_EQ(h.NotPositions[0][0], 200.0f);
    EXPECT_EQ(h.Positions[1][0], 40.0f);
}

}  // namespace
