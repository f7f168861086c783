// The people's animation state machine on a small table: how a state plays, when
// it ends, which input leaves it, and the draw state of the weapon in the hand.
#include <cmath>
#include <vector>

#include "engine/3dcode/Animate.h"
#include "Tessary/actor_fixture.h"
#include "platform/crt.h"

using namespace actortest;

namespace {

// Seconds for a stretch of half the animation at a quarter per tick.
constexpr float kQuarterPerTick = 1.0f / 18.0f;

// Poses one box mesh from a nine-frame animation and lets a test fill in just the table rows it
// needs. A test describes its states with Row, starts one with Enter, then alternates Tick and
// Posed to see where the animation stands. Rows left alone keep AnmInx -1, which marks a state
// that cannot be entered.
class AnimationStates : public ActorTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it opens the object library that GetProject reads and
        // makes the temporary folder the current one.
        ActorTest::SetUp();
        // Nine frames, each moving every vertex one unit along X: the pose at
        // position f of the animation is the mesh moved by 8 f.
        datakit::ObjEntry box = datakit::MakeBox("Box", 10, 10, 10);
        std::filesystem::create_directories(dir / "ANM");
        // Written under the temporary folder because LoadAnimation below opens the file by its
        // relative path.
        ASSERT_TRUE(
            datakit::WriteAnimationFile(dir / "ANM/test.anm", datakit::MoveFrames(box.detail, 9, {1, 0, 0})));
        mesh = GetProject("Box", 1);
        GetObjects(mesh);
        Pro[mesh]->Current = Pro[mesh]->Large;
        // Read before any animation has moved the mesh, so that Posed measures from the resting
        // position.
        baseX = Pro[mesh]->Large->pVertices[0]->RX;
        AddAnimationToProject(mesh, LoadAnimation(0, 0xFFFF, "ANM\\test.anm", 1.0f, 0));
        for (StateInfoStruct& row : table) row = {-1, 1.0f, 0.0f, 1.0f, STATE_STAY, 0, 0, 0, -1, 0, nullptr, -1, nullptr};
        actor.Type = 6;
        actor.Health = 100;
        // -1 stands for an actor without a hand; Arm replaces it when a test needs a weapon.
        actor.Hand = -1;
    }

    // The speed is the time in seconds that the stretch takes. Half the animation in 1/18 second
    // at a quarter per tick is two ticks, which makes 36 ticks a second. A start above the end
    // plays the stretch backwards.
    void Row(int s, uint8_t flags, float start, float end, float speed = kQuarterPerTick) {
        table[s].AnmInx = 0;
        table[s].Flags = flags;
        table[s].StartTime = start;
        table[s].EndTime = end;
        table[s].Speed = speed;
    }
    // Puts the actor at the beginning of state s. The state number must be stored before InitAnim,
    // which looks up the row through it and sets the step, the position and the fade count. Unless
    // a test wants the fade, the count is cleared so that the first tick already shows the exact
    // pose. The timer is zeroed so that a restore timeout counts from here.
    void Enter(int s, bool fade = false) {
        actor.StateLower = static_cast<uint16_t>(s);
        InitAnim(table, &actor, &actor.StateLower, &actor.AnmIncLower, &actor.CurAnimFrameLower,
                 &actor.MorphCountLower);
        if (!fade) actor.MorphCountLower = 0;
        actor.StateRestoreTimeoutLower = 0;
    }
    // One step of the lower layer; the upper layer's fields of the actor stay out of it.
    void Tick() {
        StateMachine(table, &actor, mesh, &actor.StateLower, &actor.PrevStateLower, &actor.AnmIncLower,
                     &actor.CurAnimFrameLower, &actor.StateRestoreTimeoutLower, &actor.MorphCountLower);
    }
    // The animation position the mesh is posed at.
    float Posed() const { return (Pro[mesh]->Large->pVertices[0]->RX - baseX) / 8.0f; }
    // Hangs the object on a new hand part, since the held weapon is found as a child of the hand.
    void Arm(const char* object) {
        actor.Hand = GetProject("Box", 1);
        AddChildToProject(Pro[actor.Hand], Pro[GetProject(object, 0)]);
    }

    StateInfoStruct table[NUMBER_OF_STATES];
    OrgPlayerStruct actor{};
    int mesh = -1;
    // X of the first vertex at rest. Posed divides the distance from it by 8 because nine frames
    // have eight steps between them.
    float baseX = 0;
};

// A list row gives the first frame, the last frame and a loop flag, and LoadTypeAnimations fills
// in the index of the animation it loaded. AddTypeAnimations reads those indices, so it has to
// come second. The row of zeros ends the list, which is why four rows give three animations.
TEST_F(AnimationStates, ATypesAnimationListNumbersTheMeshsAnimationsByRow) {
    LoadAnmInfoStruct list[] = {{0, 3, 1, -1}, {4, 8, 0, -1}, {2, 5, 0, -1}, {0, 0, 0, -1}};
    LoadTypeAnimations(list, "ANM\\test.anm");
    int person = GetProject("Box", 1);
    GetObjects(person);
    AddTypeAnimations(list, person);
    ASSERT_EQ(Pro[person]->nAnimations, 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Pro[person]->pAnimations[row], list[row].AnimationIndex);
        // Both ends of the range belong to it: frames 0 to 3 make four.
        EXPECT_EQ(Ani[list[row].AnimationIndex]->nFrames, list[row].End - list[row].Start + 1) << row;
    }
    EXPECT_TRUE(Ani[list[0].AnimationIndex]->Flags & ANIM_LOOPING);
    EXPECT_FALSE(Ani[list[1].AnimationIndex]->Flags & ANIM_LOOPING);
}

// One call of CheckPlayer: the number of the check, the actor's inputs and whether the check
// should hold.
struct Check {
    int check;
    float speed, roll, yaw;
    uint8_t status;
    bool armed;
    bool holds;
};

TEST_F(AnimationStates, InputChecksHaveTheirBoundaries) {
    const Check cases[] = {
        {0, 0, 0.09f, 0, 0, false, true},    {0, 0, 0.1f, 0, 0, false, false},   {0, 0, -0.1f, 0, 0, false, false},
        {0, 0, 0, 0.01f, 0, false, false},   {0, 0.1f, 0, 0, 0, false, false},   {1, 0.48f, 0, 0, 0, false, false},
        {1, 0.5f, 0, 0, 0, false, true},     {1, 1.0f, 0, 0, 0, false, false},   {2, -0.5f, 0, 0, 0, false, true},
        {2, -0.48f, 0, 0, 0, false, false},  {2, -1.0f, 0, 0, 0, false, false},  {3, 1.0f, 0, 0, 0, false, true},
        {3, 0.99f, 0, 0, 0, false, false},   {4, -1.0f, 0, 0, 0, false, true},   {5, 0, -0.1f, 0, 0, false, false},
        {5, 0, -0.11f, 0, 0, false, true},   {6, 0, 0.1f, 0, 0, false, false},   {6, 0, 0.11f, 0, 0, false, true},
        {7, 0, 0, 0.01f, 0, false, true},    {8, 0, 0, -0.01f, 0, false, true},  {9, 0, 0, 0, 1, false, false},
        {9, 0, 0, 0, 1, true, true},         {9, 0, 0, 0, 0, true, false},       {10, 0, 0, 0, 2, false, true},
        {11, 0, 0, 0, 8, false, true},       {11, 0, 0, 0, 64, false, true},     {11, 0, 0, 0, 4, false, false},
        {12, 0, 0, 0, 255, true, false},     {13, 0, 0, 0, 4, false, true},      {14, 0, 0.099f, 0, 0, false, true},
        {14, 0, -0.1f, 0, 0, false, false},  {15, 0, 0, 0, 16, false, true},     {15, 0, 0, 0, 8, false, false},
    };
    for (const Check& c : cases) {
        OrgPlayerStruct p{};
        p.Speed = c.speed, p.Roll = c.roll, p.Yaw = c.yaw, p.ShipStatus = c.status;
        p.Hand = GetProject("Box", 1);
        if (c.armed) AddChildToProject(Pro[p.Hand], Pro[GetProject("gun", 0)]);
        EXPECT_EQ(CheckPlayer(&p, c.check) != 0, c.holds)
            << "check " << c.check << " speed " << c.speed << " roll " << c.roll << " status " << int(c.status);
    }
    // 16 is one past the highest check in the table. The call runs in a child process, so its exit
    // does not end the test program.
    EXPECT_EXIT(CheckPlayer(&actor, 16), testing::ExitedWithCode(1), "CheckPlayer, Checktype not found");
}

// The half stretch moves a quarter per tick, from 0.75 to 0.5. The next step would reach the end
// at 0.25, and there the loop goes back to 0.75, so 0.25 itself is never posed.
TEST_F(AnimationStates, ALoopPlayedBackwardsWrapsToItsUpperBound) {
    Row(1, ANMSTATE_LOOP, 0.75f, 0.25f);
    Enter(1);
    std::vector<float> posed;
    for (int t = 0; t < 5; ++t) {
        Tick();
        posed.push_back(Posed());
    }
    const float expected[] = {0.75f, 0.5f, 0.75f, 0.5f, 0.75f};
    for (int t = 0; t < 5; ++t) EXPECT_NEAR(posed[t], expected[t], 1e-5) << t;
}

// The stretch runs from 1.0 down to 0.5 and back up. Reaching the far end turns the direction and
// does not count as finished; the fifth tick arrives back at 1.0, and that is when
// StateWhenFinished is taken.
TEST_F(AnimationStates, APingPongFinishesOnlyBackAtItsStart) {
    Row(2, ANMSTATE_PINGPONG | ANMSTATE_FINISH, 1.0f, 0.5f);
    table[2].StateWhenFinished = 3;
    Row(3, ANMSTATE_LOOP, 0.0f, 1.0f);
    Enter(2);
    const float expected[] = {1.0f, 0.75f, 0.5f, 0.75f};
    for (float f : expected) {
        Tick();
        EXPECT_NEAR(Posed(), f, 1e-5);
        EXPECT_EQ(actor.StateLower, 2);
    }
    Tick();
    EXPECT_EQ(actor.StateLower, 3);
    EXPECT_EQ(actor.PrevStateLower, 2);
    EXPECT_EQ(actor.StateRestoreTimeoutLower, 0);
}

TEST_F(AnimationStates, ARestoreTimeoutOf36LeavesAtThe36thTick) {
    int calls = 0;
    // CallAtFunc is a plain function pointer, so the lambda cannot capture the local counter and
    // reaches it through this static pointer.
    static int* counter;
    counter = &calls;
    Row(0, ANMSTATE_LOOP, 0.0f, 1.0f);
    table[0].RestoreTimeout = 36;
    table[0].RestoreState = 3;
    table[0].CallAtTime = 2;
    table[0].CallAtFunc = [](OrgPlayerStruct*) { ++*counter; };
    Row(3, ANMSTATE_LOOP, 0.0f, 1.0f);
    Enter(0);
    // Ticks 1 to 35 have to stay in state 0; the 36th, after the loop, is the one that leaves.
    for (int t = 1; t < 36; ++t) {
        Tick();
        ASSERT_EQ(actor.StateLower, 0) << t;
    }
    Tick();
    EXPECT_EQ(actor.StateLower, 3);
    // The callback runs once during the whole stay, although the loop starts over many times in 36
    // ticks.
    EXPECT_EQ(calls, 1);
}

// Full speed would send a living actor from state 0 to the run in state 8. That row is filled in
// as well, so health is what holds the actor back and not a state that cannot be entered. The
// restore timeout still counts, and its third tick leads to state 6.
TEST_F(AnimationStates, ADeadPersonRunsTimersButNoInput) {
    AddTransitions(table, 0);
    Row(0, 0, 0.0f, 1.0f);
    table[0].RestoreTimeout = 3;
    table[0].RestoreState = 6;
    Row(6, ANMSTATE_LOOP, 0.0f, 1.0f);
    Row(8, ANMSTATE_LOOP, 0.0f, 1.0f);
    actor.Health = 0;
    actor.Speed = 1.0f;
    Enter(0);
    Tick();
    Tick();
    EXPECT_EQ(actor.StateLower, 0);
    Tick();
    EXPECT_EQ(actor.StateLower, 6);
}

// State 3 is entered by the timeout on the first tick. When its stretch ends, ANMSTATE_RETURN
// leads back to the state before it, and the previous state still reads 0 instead of 3.
TEST_F(AnimationStates, AReturnStateGoesBackAndIsNotRemembered) {
    Row(0, ANMSTATE_LOOP, 0.0f, 1.0f);
    table[0].RestoreTimeout = 1;
    table[0].RestoreState = 3;
    Row(3, ANMSTATE_RETURN, 0.0f, 0.5f);
    Enter(0);
    Tick();
    ASSERT_EQ(actor.StateLower, 3);
    EXPECT_EQ(actor.PrevStateLower, 0);
    // Switched off so that the actor stays in state 0 once it is back; with the timeout of 1 the
    // next tick would send it to state 3 again.
    table[0].RestoreTimeout = -1;
    for (int t = 0; t < 3; ++t) Tick();
    EXPECT_EQ(actor.StateLower, 0);
    EXPECT_EQ(actor.PrevStateLower, 0);
}

// Equal start and end leave nothing to play, so InitAnim ends the program instead of starting the
// state.
TEST_F(AnimationStates, EnteringAStateWithoutAStretchIsFatal) {
    Row(5, 0, 0.5f, 0.5f);
    actor.StateLower = 5;
    EXPECT_EXIT(InitAnim(table, &actor, &actor.StateLower, &actor.AnmIncLower, &actor.CurAnimFrameLower,
                         &actor.MorphCountLower),
                testing::ExitedWithCode(1), "InitAnim start = end");
}

TEST_F(AnimationStates, ANewStateFadesInOverEightTicks) {
    Row(0, ANMSTATE_LOOP, 0.0f, 1.0f, 1.0e6f);  // stands still at its start
    // Poses the mesh halfway with full weight, which gives the fade a pose to start from that
    // differs from the new state's.
    Morph(mesh, 0, 0.5f, 1.0f);
    float x = Posed();
    ASSERT_NEAR(x, 0.5f, 1e-5);
    Enter(0, true);
    for (int k = 1; k <= 8; ++k) {
        Tick();
        // The weight of the new pose grows by an eighth each tick and is applied to the mesh as
        // the last tick left it, so the remainders multiply: 0.5 becomes 0.4375, then 0.328125,
        // and the full weight of the eighth tick leaves 0.
        float w = 0.125f * k;
        x = (1.0f - w) * x;  // towards the new pose at 0
        EXPECT_NEAR(Posed(), x, 1e-5) << k;
    }
    EXPECT_NEAR(Posed(), 0.0f, 1e-5);
    EXPECT_EQ(actor.MorphCountLower, 0);
}

// An actor's inputs, the state it starts in and the state expected after one tick. The description
// doubles as the test's name, so it may hold just letters, digits and underscores. A null weapon
// leaves the actor without a hand.
struct Input {
    const char* what;
    int type;
    bool upperLayer;
    int from;
    float speed, yaw;
    uint8_t status;
    const char* weapon;
    int health;
    int to;
};

// GoogleTest finds this by argument lookup and prints the description in place of the raw bytes,
// so it has to stay in the namespace of Input.
void PrintTo(const Input& c, std::ostream* os) {
    *os << c.what;
}

class Transitions : public AnimationStates, public testing::WithParamInterface<Input> {};

// Runs one tick on the layer the case names. Fade, position and timer are locals, so the same code
// serves the upper and the lower state.
TEST_P(Transitions, FollowTheInputRecord) {
    const Input& in = GetParam();
    // TYPE_RED gets transition set 1, the other types set 0.
    AddTransitions(table, in.type == TYPE_RED ? 1 : 0);
    // The states that the cases start in or lead to need a row, because a state whose AnmInx is -1
    // is not entered.
    for (int s : {0, 2, 6, 8, 11, 20, 21, 23, 45, 62}) Row(s, ANMSTATE_LOOP, 0.0f, 1.0f);
    if (std::string(in.what) == "IntoAStateThatCannotBeEntered") table[8].AnmInx = -1;
    actor.Type = static_cast<uint8_t>(in.type);
    actor.Health = static_cast<int16_t>(in.health);
    actor.Speed = in.speed;
    actor.Yaw = in.yaw;
    actor.ShipStatus = in.status;
    if (in.weapon) Arm(in.weapon);
    uint16_t* state = in.upperLayer ? &actor.StateUpper : &actor.StateLower;
    *state = static_cast<uint16_t>(in.from);
    float inc = 0, frame = 0;
    uint16_t prev = 65535, ticks = 0;
    uint8_t fade = 0;
    InitAnim(table, &actor, state, &inc, &frame, &fade);
    StateMachine(table, &actor, mesh, state, &prev, &inc, &frame, &ticks, &fade);
    EXPECT_EQ(*state, in.to);
}

// Several cases pair the two types on equal input. The same yaw sends type 6 into state 6 but the
// legs of type 4 into state 2, and a drawn gun is lowered by a running type 6 but kept by type 4.
// Full speed leads from state 0 to 8, yet leaves state 11 alone.
INSTANTIATE_TEST_SUITE_P(
    AnimationStates, Transitions,
    testing::Values(
        Input{"WalkFromAHalfStep", 6, false, 0, 0.5f, 0, 0, nullptr, 100, 6},
        Input{"StandAtTheWalkBoundary", 6, false, 0, 0.48f, 0, 0, nullptr, 100, 0},
        Input{"RunAtFullSpeed", 6, false, 0, 1.0f, 0, 0, nullptr, 100, 8},
        Input{"TurnByWalking", 6, false, 0, 0, 0.2f, 0, nullptr, 100, 6},
        Input{"ThePlayersLegsTurn", 4, false, 0, 0, 0.2f, 0, nullptr, 100, 2},
        Input{"DrawTheGunToFire", 6, false, 0, 0, 0, 1, "gun", 100, 20},
        Input{"ThePlayersLegsKeepTheDraw", 4, false, 0, 0, 0, 1, "gun", 100, 0},
        Input{"ThePlayersTorsoDraws", 4, true, 0, 0, 0, 1, "gun", 100, 20},
        Input{"ThrowAGrenade", 6, false, 0, 0, 0, 16, nullptr, 100, 45},
        Input{"ThePlayerThrowsElsewhere", 4, true, 0, 0, 0, 16, nullptr, 100, 0},
        Input{"RunningLowersAHeldWeapon", 6, false, 21, 1.0f, 0, 0, "gun", 100, 23},
        Input{"ThePlayerRunsWithItHeld", 4, true, 21, 1.0f, 0, 0, "gun", 100, 21},
        Input{"InWaterTheGlobalListIsOff", 6, false, 11, 1.0f, 0, 0, nullptr, 100, 11},
        Input{"DeadNothingMoves", 6, false, 0, 1.0f, 0, 0, nullptr, 0, 0},
        Input{"IntoAStateThatCannotBeEntered", 6, false, 0, 1.0f, 0, 0, nullptr, 100, 0}),
    [](const testing::TestParamInfo<Input>& info) { return info.param.what; });

// FetchWeapon picks the state by the name of the object in the hand. Crouching selects another
// state for the same weapon, 62 instead of 20 for the gun, and the detonator also goes by
// WeaponMode. An object that is no hand weapon, here the tank, gives the same state as the knife.
TEST_F(AnimationStates, TheDrawStateFollowsTheWeaponInHand) {
    EXPECT_EQ(FetchWeapon(&actor, 0), STATE_STAY);  // no hand
    actor.Hand = GetProject("Box", 1);
    EXPECT_EQ(FetchWeapon(&actor, 0), STATE_STAY);  // an empty hand
    struct Case {
        const char* object;
        int crouching, mode, state;
    } cases[] = {{"gun", 0, 0, 20},     {"gun", 1, 0, 62},      {"rifle1", 0, 0, 24},  {"SnipeGun", 1, 0, 66},
                 {"kpist", 0, 0, 28},   {"Bazooka", 1, 0, 74},  {"flamew", 0, 0, 36},  {"gasw", 1, 0, 82},
                 {"knife", 1, 0, 44},   {"grenade", 0, 0, 45},  {"detonat", 0, 1, 63}, {"detonat", 1, 4, 63},
                 {"detonat", 0, 2, 59}, {"Tank", 0, 0, 44}};
    for (const Case& c : cases) {
        OrgProjectStruct* item = Pro[GetProject(c.object, 0)];
        AddChildToProject(Pro[actor.Hand], item);
        actor.WeaponMode = static_cast<int8_t>(c.mode);
        EXPECT_EQ(FetchWeapon(&actor, c.crouching), c.state) << c.object << c.crouching;
        // Taken off again so that the next case finds its own object and no other in the hand.
        RemoveChildFromProject(Pro[actor.Hand], item);
    }
    AddChildToProject(Pro[actor.Hand], Pro[GetProject("sword", 0)]);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        crt_srand(seed);
        // The sword has two states, 95 and 96, chosen by the lowest bit of one random number.
        // Drawing that number here and seeding again makes FetchWeapon draw the same one.
        int expected = 95 + (crt_rand() & 1);
        crt_srand(seed);
        EXPECT_EQ(FetchWeapon(&actor, 0), expected) << seed;
    }
}

}  // namespace
