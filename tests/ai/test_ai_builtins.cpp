// The AI built-ins scripts call.
#include "game/Network/MultiPlayer.h"
#include "game/Script/Screxec.h"
#include "game/Script/ScrLum.h"
#include "roster_fixture.h"

using namespace aitest;

namespace {

class AIBuiltins : public RosterTest {};

// LUMDeleteAI queues an event instead of freeing the actor, so the list is checked twice: once
// before CheckEvents and once after it.
TEST_F(AIBuiltins, ADeletedAIGoesAtTheNextEventCheck) {
    AIStruct* ai = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 10));
    ASSERT_NE(ai, nullptr);
    ScriptInstanceStruct in{};
    in.pProject = BodyOf(ai->pPlayer);
    QuietLog quiet;
    LUMDeleteAI(&in);
    EXPECT_EQ(AllAIs().size(), 1u) << "still there while the tick's scripts run";
    // The fixture starts the counter at 100, so the check runs at 101, one tick after the deletion
    // was queued.
    ++gPacketCounter;
    CheckEvents();
    EXPECT_TRUE(AllAIs().empty());

    ScriptInstanceStruct none{};
    LUMDeleteAI(&none);  // without a project nothing is queued
    EXPECT_EQ(Events, nullptr);
}

TEST_F(AIBuiltins, AnEmptyNameMeansTheCallersOwnAI) {
    AIStruct* mine = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 10));
    AIStruct* other = Make("vakt1.2", Point(50, 0, 0), Point(50, 0, 10));
    ScriptInstanceStruct in{};
    in.pProject = BodyOf(mine->pPlayer);
    float x = 5, y = 0, z = 77;
    // The name is pushed first, then x, y and z as four-byte floats.
    PushStack(STACK_STRING, 0, "");
    for (float* v : {&x, &y, &z}) PushStack(STACK_NUMBER, 4, v);
    QuietLog quiet;
    LUMSetAIMoveTo(&in);
    // The second AI keeps its own target, so the empty name did not reach both.
    EXPECT_NE(mine->MoveTo.RZ, other->MoveTo.RZ);
    EXPECT_EQ(mine->MoveTo.RZ, 77.0f);
}

}  // namespace
