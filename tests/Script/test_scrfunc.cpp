/*
 * Exercises calls from one script to another, immediate and delayed. The caller script pushes the
 * arguments, the target's name and number and the function name, then runs a call built-in. An
 * immediate call runs before the built-in returns; a delayed one waits as an event with its
 * arguments until CheckEvents finds its tick reached. The tests move time by hand through
 * gPacketCounter, and also save, load and drop waiting events.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "script_fixture.h"

namespace {

// Parameters are numbered after the declared variables, function by function: a 0, b 1, x 2, y 3,
// v 4. They keep their values after the run, so a test can read them there.
const char* kTarget = R"(
var a b
func take x y
  ref a
  ref x
  store
  ref b
  ref y
  store
  ret
func double v
  ref v
  ref v
  num 2
  mul
  store
  ret
)";

// "later" calls take(1, 2) on the target after the delay it is given.
const char* kCaller = R"(
var n
func later d
  num 1
  num 2
  text "target"
  num 0
  text "take"
  ref d
  call LUMCallScript
  ret
func byvariable
  ref n
  text "TARGET.SCR"
  num 0
  text "double"
  call LUMCallScript
  ret
func bynumber
  num 7
  text "target"
  num 0
  text "double"
  call LUMCallScript
  ret
func self
  num 3
  text ""
  num 0
  text "setn"
  call LUMCallScript
  ret
func setn p
  ref n
  ref p
  store
  ret
func nobody
  text "nobody"
  num 0
  text "take"
  call LUMCallScript
  ret
func nofunction
  text "target"
  num 0
  text "missing"
  call LUMCallScript
  ret
func noobject
  num 1
  num 2
  text "crate"
  num 4
  text "take"
  num 1
  call LUMCallScript_inst
  ret
)";

class CallTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Write("LEVEL1/caller.scr", kCaller);
        Write("GLOBAL/target.scr", kTarget);
        target = Bound("target");
        caller = Bound("caller");
    }
    void Later(float delay) {
        FuncInfoStruct* later = FindFunction("later", caller->pScriptInstance->ScriptCode);
        CallScriptOne(caller->pScriptInstance, later, delay);
    }
    // The counter moves before the check, so Ticks(1) runs what is due on the next tick.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            ++gPacketCounter;
            CheckEvents();
        }
    }
    float& A() { return Var(target->pScriptInstance, 0); }
    float& B() { return Var(target->pScriptInstance, 1); }

    OrgProjectStruct* target = nullptr;
    OrgProjectStruct* caller = nullptr;
};

}  // namespace

TEST_F(CallTest, ADelayedCallIsDueAfterItsWholeTicksAndAtLeastTheNextTick) {
    // The counter stands at 1000 here and a delay of 1.0 is 36 ticks, so 0.5 gives 18 and is due
    // at 1018. 0.01 gives 0.36, cut to 0 and raised to 1, hence 1001. Huge delays are held at
    // INT_MAX; a negative or NaN delay makes the call immediate.
    struct Case {
        float delay;
        int due;   // 0: runs at once
    } cases[] = {
        {0.0f, 1001}, {0.01f, 1001}, {0.5f, 1018}, {1.0f, 1036}, {INFINITY, INT_MAX}, {1e30f, INT_MAX},
        {-1.0f, 0},   {NAN, 0},
    };
    for (const Case& c : cases) {
        A() = 0.0f;
        Later(c.delay);
        if (c.due == 0) {
            EXPECT_EQ(Events, nullptr) << c.delay;
            EXPECT_EQ(A(), 1.0f) << c.delay;
        } else {
            ASSERT_NE(Events, nullptr) << c.delay;
            EXPECT_EQ(Events->EventTime, c.due) << c.delay;
            EXPECT_EQ(Events->EventType, EVENT_SCRIPT);
            EXPECT_EQ(A(), 0.0f) << c.delay;
            LogCapture quiet;
            // Events has to be empty again, or the next case would look at this one's event.
            DeleteAllEvents();
            quiet.Take();
        }
        EXPECT_EQ(MachineStack, nullptr) << c.delay;
    }

    // Never inside the calling script: the earliest is the next tick.
    A() = 0.0f;
    Later(0.0f);
    // The counter has not moved since the call, so even a delay of 0 must still wait.
    CheckEvents();
    EXPECT_EQ(A(), 0.0f);
    Ticks(1);
    EXPECT_EQ(A(), 1.0f);
    EXPECT_EQ(B(), 2.0f);

    A() = 0.0f;
    Later(1.0f);
    Ticks(35);
    EXPECT_EQ(A(), 0.0f);
    Ticks(1);
    EXPECT_EQ(A(), 1.0f);
}

TEST_F(CallTest, VariablesPassedToAnImmediateCallComeBackChanged) {
    ScriptInstanceStruct* c = caller->pScriptInstance;
    Var(c, 0) = 5.0f;
    // n is pushed with ref: v receives 5, becomes 10 and is copied back into n. bynumber pushes a
    // plain 7, which has no variable to return to, so the 14 stays in v and n keeps its 10.
    Run(caller, "byvariable");
    EXPECT_EQ(Var(c, 0), 10.0f);
    Run(caller, "bynumber");
    EXPECT_EQ(Var(c, 0), 10.0f);
    EXPECT_EQ(Var(target->pScriptInstance, 2 + 2), 14.0f);   // the parameter v
    Run(caller, "self");                                      // an empty name: the caller itself
    EXPECT_EQ(Var(c, 0), 3.0f);
    EXPECT_EQ(MachineStack, nullptr);
}

TEST_F(CallTest, ACallThatFindsNoTargetIsFatal) {
    // A name without an extension gets .scr, hence nobody.scr in the message. The function's
    // address is not fixed and is matched by a pattern.
    struct Case {
        const char* function;
        const char* error;
    } cases[] = {
        {"nobody",
         "LUMCallScript. from script:caller.scr pInstance not found! ScriptNumber=0 ScriptName=nobody.scr "
         "FunctionName:take"},
        {"nofunction",
         "LUMCallScript. from script:caller.scr ScriptNumber=0 ScriptName=target.scr pFunction \"missing\" 0x[0-9a-f]+ "
         "not found!"},
        {"noobject", "LUMCallScript_inst. pInstance not found"},
    };
    for (const Case& c : cases) EXPECT_EXIT(Run(caller, c.function), testing::ExitedWithCode(1), c.error) << c.function;
}

// The copy-back stack holds 256 variables waiting for their calls to return.
TEST_F(ScriptTest, MoreThan256VariablesWaitingToComeBackAreFatal) {
    // The script passes the same x for all n parameters, so the limit counts entries pushed, not
    // different variables: 256 fit, the 257th is fatal.
    auto source = [](int n) {
        std::string text = "var x\nfunc many";
        for (int i = 0; i < n; ++i) text += " p" + std::to_string(i);
        text += "\n  ret\nfunc call\n";
        for (int i = 0; i < n; ++i) text += "  ref x\n";
        text += "  text \"\"\n  num 0\n  text \"many\"\n  call LUMCallScript\n  ret\n";
        return text;
    };
    Write("GLOBAL/wide.scr", source(256));
    Write("GLOBAL/wider.scr", source(257));
    OrgProjectStruct* wide = Bound("wide");
    Run(wide, "call");
    EXPECT_EQ(MachineStack, nullptr);
    OrgProjectStruct* wider = Bound("wider");
    EXPECT_EXIT(Run(wider, "call"), testing::ExitedWithCode(1), "PushVarnr stackoverflow");
}

TEST_F(CallTest, ACallSavedAndLoadedKeepsItsArgumentsInOrder) {
    Later(1.0f);
    FILE* out = std::fopen("sg.dat", "wb");
    LogCapture log;
    SaveAllScriptEvents(out);
    std::fclose(out);
    EXPECT_EQ(log.Take(), "Save nScriptEvents=1\nSaveScriptEvent(take) at 36\n");
    // The record keeps the ticks left, 1036 - 1000 = 36, and not the due tick, so it holds under
    // another counter: loaded at 5000, the call is due at 5036.
    datakit::ScriptEventRecord record;
    record.ticks = 36;
    record.project = target->ProInx;
    record.function = "take";
    record.args = {1.0f, 2.0f};
    EXPECT_EQ(ReadFile("sg.dat"), datakit::ScriptEventsSection({record}));

    LogCapture quiet;
    DeleteAllEvents();
    gPacketCounter = 5000;
    FILE* in = std::fopen("sg.dat", "rb");
    LoadAllScriptEvents(in);
    std::fclose(in);
    quiet.Take();
    ASSERT_NE(Events, nullptr);
    EXPECT_EQ(Events->EventTime, 5036);
    Ticks(36);
    EXPECT_EQ(A(), 1.0f);
    EXPECT_EQ(B(), 2.0f);
}

// A saved call due beyond the last tick would wrap the tick counter.
TEST_F(CallTest, ASavedCallDueBeyondTheLastTickIsFatal) {
    // Counter plus ticks must lie in 0..INT_MAX. At tick 1000, 0x7fffffff gives 2147484647 and
    // -1001 gives -1, both fatal, while INT_MAX - 1000 lands exactly on the limit and loads.
    auto load = [&](int32_t ticks) {
        datakit::ScriptEventRecord record;
        record.ticks = ticks;
        record.project = target->ProInx;
        record.function = "take";
        record.args = {1.0f, 2.0f};
        WriteFile("sg.dat", datakit::ScriptEventsSection({record}));
        FILE* in = std::fopen("sg.dat", "rb");
        LogCapture quiet;
        LoadAllScriptEvents(in);
        quiet.Take();
        std::fclose(in);
    };
    EXPECT_EXIT(load(0x7fffffff), testing::ExitedWithCode(1),
                "LoadScriptEvent\\(\\) script events section: take due in 2147483647 ticks, at tick 2147484647, "
                "outside ticks 0..2147483647");
    EXPECT_EXIT(load(-1001), testing::ExitedWithCode(1), "script events section: take due in -1001 ticks, at tick -1,");
    load(INT_MAX - 1000);
    ASSERT_NE(Events, nullptr);
    EXPECT_EQ(Events->EventTime, INT_MAX);
}

// A waiting call goes with its target: when the project is released, and when
// the instance is unbound (and later bound to another project).
TEST_F(CallTest, AWaitingCallIsDroppedWithItsTarget) {
    Later(0.0f);
    FreeProject(target);
    EXPECT_EQ(nEventsUsed, 0);

    target = Bound("target");
    ScriptInstanceStruct* instance = target->pScriptInstance;
    Later(1.0f);
    KillScriptInstance(instance);
    EXPECT_EQ(nEventsUsed, 0);
    OrgProjectStruct* elsewhere = Bound("target");
    // The new project got the very same instance, so a call left waiting would now run on the
    // wrong project. The 40 ticks below cover its 36.
    EXPECT_EQ(elsewhere->pScriptInstance, instance);
    Ticks(40);
    EXPECT_EQ(Var(instance, 0), 0.0f);

    // A call due while scripts are disabled is dropped.
    target = elsewhere;
    Later(0.0f);
    ScriptDisabled = 1;
    // The call comes due in this tick and is used up; enabling scripts afterwards does not bring
    // it back.
    Ticks(1);
    ScriptDisabled = 0;
    Ticks(1);
    EXPECT_EQ(A(), 0.0f);
    EXPECT_EQ(nEventsUsed, 0);
}
