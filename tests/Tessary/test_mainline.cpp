// The game main line's decisions: what follows a level's end, the death watch,
// the sink rule of the tick's level callback, the view part by actor type and
// the screenshot names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/TickLoop.h"
#include "game/Script/ScrLum.h"
#include "game/Tessary/shell/Tessary.h"
#include "actor_fixture.h"
#include "testutil.h"

namespace {

using namespace actortest;

// Checks the main line's decisions at three levels. Pure functions are fed tables of cases, with
// the chosen end screen passed on into the step that follows it. The death watch and the sink rule
// are driven through engine globals: a test sets the tick counter, the local player and the
// multiplayer flag, calls the function once per frame and reads the end status or the explosions
// counted. Screenshots go through the GrabScreen hook, replaced by a recorder that writes real
// files. Because these globals outlive a test, the fixture or the test itself puts them back.
struct EndCase {
    const char* what;
    int status, health, quit, key, level;
    int screen, step;
};

TEST(LevelEnd, ScreenAndStepFollowStatusHealthKeyAndLevel) {
    const EndCase cases[] = {
        {"won alive", 1, 50, 0, 0, 3, END_SUCCESS, STEP_SUCCESS},
        {"won alive on level 12", 1, 50, 0, 0, 12, END_SUCCESS, STEP_WON_LAST},
        {"other odd status", 3, 1, 0, 0, 3, END_SUCCESS, STEP_SUCCESS},
        {"failed, SPACE", 2, 50, 0, 57, 3, END_FAILURE, STEP_RETRY},
        {"failed, ESC", 2, 50, 0, 1, 3, END_FAILURE, STEP_LEAVE},
        {"status 0, ESC", 0, 50, 0, 1, 12, END_FAILURE, STEP_LEAVE},
        {"won but dead, SPACE", 1, 0, 0, 57, 3, END_FAILURE, STEP_RETRY},
        {"won but dead, ESC", 1, -5, 0, 1, 3, END_FAILURE, STEP_SUCCESS},
        {"won but dead, ESC, level 12", 1, 0, 0, 1, 12, END_FAILURE, STEP_WON_LAST},
        {"quit", -1, 50, 1, 0, 3, END_NONE, STEP_LEAVE},
        {"quit after a win", 1, 50, 1, 0, 3, END_NONE, STEP_LEAVE},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int screen = ChooseEndScreen(c.status, c.health, c.quit);
        EXPECT_EQ(screen, c.screen);
        // The screen alone does not settle the step: a dead winner who presses ESC (status 1,
        // health -5, key 1, level 3) sees END_FAILURE yet gets STEP_SUCCESS, while the same key
        // after status 2 gives STEP_LEAVE.
        EXPECT_EQ(LevelEndStep(screen, c.status, c.key, c.level), c.step);
    }
}

TEST(LevelEnd, MultiplayerRulesShowNoScreen) {
    RespawnPlayersOn = 1;
    EXPECT_EQ(ChooseEndScreen(2, 0, 0), END_NONE);
    EXPECT_EQ(ChooseEndScreen(1, 50, 0), END_NONE);
    // No fixture resets this global here; the EXPECT checks above do not return early, so this
    // line is reached even when they fail.
    RespawnPlayersOn = 0;
}

TEST(ViewPart, ByActorType) {
    const std::pair<int, int> rows[] = {{2, 5},  {30, 5}, {39, 5}, {1, 7},  {31, 7}, {4, 8},  {20, 2},
                                        {23, 2}, {41, 2}, {48, 2}, {49, 2}, {0, 0},  {3, 0},  {45, 0}};
    for (auto [type, part] : rows) EXPECT_EQ(ViewPartForType(type), part) << "type " << type;
}

class MainLine : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        ClearDeathWatch();
        // Starting from -1 means that a 2 read later can only have been set during the test.
        EndGameStatus = -1;
        ViewInside();
    }
    void TearDown() override {
        // An armed watch outlasts the player's recovery, so it is cleared here and not left to
        // whatever test runs next.
        ClearDeathWatch();
        ActorTest::TearDown();
    }
};

TEST_F(MainLine, DeathEndsTheLevelOnTheFirstFramePast145Ticks) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    localPlayer = 0;
    gPacketCounter = 1000;
    EXPECT_FALSE(WatchDeath());
    EXPECT_TRUE(IsViewInside());

    me->Health = 0;
    // This first call with no health arms the watch at tick 1000 and moves the view outside, but
    // does not end the level yet.
    EXPECT_FALSE(WatchDeath());
    EXPECT_EQ(ViewMode, VIEW_OUTSIDE);
    EXPECT_EQ(EndGameStatus, -1);
    // Coming back to life does not disarm the watch.
    me->Health = 10;
    // Tick 1145 is exactly 145 after the arming at 1000 and still waits; 1146 is 146 after it and
    // ends the level with status 2, which ChooseEndScreen treats as a failure.
    gPacketCounter = 1145;
    EXPECT_FALSE(WatchDeath());
    EXPECT_EQ(EndGameStatus, -1);
    gPacketCounter = 1146;
    EXPECT_TRUE(WatchDeath());
    EXPECT_EQ(EndGameStatus, 2);
}

TEST_F(MainLine, NoDeathWatchUnderMultiplayerRules) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    localPlayer = 0;
    me->Health = 0;
    RespawnPlayersOn = 1;
    gPacketCounter = 10;
    EXPECT_FALSE(WatchDeath());
    // 490 ticks after the first call, far past the 145 tick wait, so the false result comes from
    // the flag and not from the delay.
    gPacketCounter = 500;
    EXPECT_FALSE(WatchDeath());
    EXPECT_EQ(EndGameStatus, -1);
    RespawnPlayersOn = 0;
}

int explodeCalls = 0;
float explodeDamage = 0.0f;
int CountExplode(OrgProjectStruct*, OrgProjectStruct*, float damage, VertexStruct*, VertexStruct*) {
    ++explodeCalls;
    explodeDamage = damage;
    return 1;
}

TEST_F(MainLine, LandVehicleMoreThanTenUnitsUnderItsShadowIsDestroyed) {
    struct Row {
        float depth;
        int flags;
        int calls;
    };
    // The first two rows bracket the limit of 10; the third repeats the deeper one with PLAYER_AI
    // set, which exempts the vehicle.
    const Row rows[] = {{9.9f, 0, 0}, {10.1f, 0, 1}, {10.1f, PLAYER_AI, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.depth);
        OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);
        car->Flags |= r.flags;
        OrgProjectStruct* body = BodyOf(car);
        OrgProjectStruct* shadow = Pro[GetProject("Box", 1)];
        PlaceProject(shadow, 0, 0, 0);
        body->ShadowProject = shadow;
        body->Position.RY = shadow->Position.RY + r.depth;  // Y grows downward
        body->ExplodeFunction = CountExplode;
        explodeCalls = 0;
        TessaryUpdateWorld();
        EXPECT_EQ(explodeCalls, r.calls);
        if (r.calls) {
            EXPECT_FLOAT_EQ(explodeDamage, 471147.0f);
        }
        // Unhooked so that a car left over from the 10.1 row cannot add to the count of the
        // PLAYER_AI row, which expects 0.
        body->ExplodeFunction = nullptr;
        car->Flags &= ~r.flags;
    }
}

std::vector<std::string>& Shots() {
    static std::vector<std::string> shots;
    return shots;
}
// Writes a file as a real grab would, so the next search for a free number finds this one taken.
void RecordShot(const char* name, int mode) {
    Shots().push_back(name);
    EXPECT_EQ(mode, 0);
    WriteFile(name, "picture");
}

// Drops the four letters of "shot"; stoi then stops at the dot, so "shot12.tga" gives 12.
int ShotNumber(const std::string& name) { return std::stoi(name.substr(4)); }

TEST(Screenshot, NumbersRunOnAndSkipFilesThatAreThere) {
    TempDir dir;
    Shots().clear();
    auto* saved = GrabScreen;
    GrabScreen = RecordShot;
    TakeScreenshot();
    ASSERT_EQ(Shots().size(), 1u);
    // The counter belongs to the whole program, so the first number is read from the name and
    // later ones are checked relative to it.
    const int first = ShotNumber(Shots()[0]);
    EXPECT_EQ(Shots()[0], "shot" + std::to_string(first) + ".tga");
    // A picture left by an earlier run is not overwritten.
    WriteFile("shot" + std::to_string(first + 1) + ".tga", "older");
    TakeScreenshot();
    TakeScreenshot();
    ASSERT_EQ(Shots().size(), 3u);
    // With first at 0, the older picture holds 1, so the two new shots get 2 and 3.
    EXPECT_EQ(ShotNumber(Shots()[1]), first + 2);
    EXPECT_EQ(ShotNumber(Shots()[2]), first + 3);
    EXPECT_EQ(ReadFile("shot" + std::to_string(first + 1) + ".tga"), "older");
    // Without a back end that grabs, nothing is counted.
    GrabScreen = nullptr;
    TakeScreenshot();
    GrabScreen = RecordShot;
    TakeScreenshot();
    // Had the call without a back end used up a number, this would be first + 5.
    EXPECT_EQ(ShotNumber(Shots().back()), first + 4);
    GrabScreen = saved;
}

}  // namespace
