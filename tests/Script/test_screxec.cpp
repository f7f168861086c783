/*
 * Runs small scripts on the script machine and checks what they leave behind: the stack, the
 * instance's variables and its Line. A test writes script text, binds a project to it through the
 * fixture, runs a function by name and reads the results. The stack is one global list shared by
 * caller and callee, so the tests also check that it ends empty. Faults end the process and are
 * therefore provoked in death tests.
 */
#include <cmath>
#include <string>

#include "script_fixture.h"

// Each function leaves its result on the stack.
TEST_F(ScriptTest, TheOpcodesComputeAsTheMachineDefinesThem) {
    Write("LEVEL1/ops.scr", R"(
var v
func xor1
  num 5.7
  num 3.2
  xor
  ret
func xor2
  num -1.5
  num 1.0
  xor
  ret
func sub
  num 10
  num 3
  sub
  ret
func mul
  num 1.5
  num -4
  mul
  ret
func add
  num 0.1
  num 0.2
  add
  ret
func div
  num 1
  num 4
  div
  ret
func divzero
  num -1
  num 0
  div
  ret
func zerozero
  num 0
  num 0
  div
  ret
func iszero
  num -0
  iszero
  ret
func notzero
  num 0.001
  iszero
  ret
func isneg
  num -0.5
  isneg
  ret
func negzero
  num -0
  isneg
  ret
func jgzzero           ; 14 does not jump on 0.0
  num 0
  jgz jumped1
  num 1
  ret
jumped1:
  num 2
  ret
func jgzsome
  num 0.5
  jgz jumped2
  num 1
  ret
jumped2:
  num 2
  ret
func jznegzero         ; 13 jumps on -0.0 as on 0.0
  num -0
  jz jumped3
  num 1
  ret
jumped3:
  num 2
  ret
func jzsome
  num 1e-30
  jz jumped4
  num 1
  ret
jumped4:
  num 2
  ret
func jmp
  jmp jumped5
  num 1
  ret
jumped5:
  num 2
  ret
func nothing           ; 15 and the opcodes above 16 do nothing
  num 4
  nop
  op 17
  op 255 01 02 03
  ret
func store
  ref v
  num 2.5
  store
  ref v
  ret
func storetonumber     ; no variable to store into: nothing happens
  num 9
  num 2.5
  store
  ref v
  ret
)");
    OrgProjectStruct* p = Bound("ops");
    ASSERT_NE(p->pScriptInstance, nullptr);
    // The deeper operand is the left one: 10, then 3, gives 7 for sub. xor drops the fractions
    // first, so 5.7 and 3.2 give 5 ^ 3 = 6, and -1.5 and 1.0 give -1 ^ 1 = -2.
    struct Case {
        const char* function;
        float result;   // NaN: a NaN
    } cases[] = {
        {"xor1", 6.0f},      {"xor2", -2.0f},    {"sub", 7.0f},        {"mul", -6.0f},
        {"add", 0.1f + 0.2f}, {"div", 0.25f},     {"divzero", -INFINITY}, {"zerozero", NAN},
        {"iszero", 1.0f},    {"notzero", 0.0f},  {"isneg", 1.0f},      {"negzero", 0.0f},
        {"jgzzero", 1.0f},   {"jgzsome", 2.0f},  {"jznegzero", 2.0f},  {"jzsome", 1.0f},
        {"jmp", 2.0f},       {"nothing", 4.0f},  {"store", 2.5f},      {"storetonumber", 2.5f},
    };
    for (const Case& c : cases) {
        // The cases share one instance whose variables outlive a run, so v is cleared first.
        // storetonumber starts from 2.5 instead, the value its closing "ref v" must still read.
        Var(p->pScriptInstance, 0) = 0.0f;
        if (std::string(c.function) == "storetonumber") Var(p->pScriptInstance, 0) = 2.5f;
        Run(p, c.function);
        float top = PopStackValue(nullptr);
        // A NaN is unequal to itself, so 0/0 cannot be checked with EXPECT_EQ.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(top)) << c.function;
        else
            EXPECT_EQ(top, c.result) << c.function;
        // One pop must empty the stack: store takes both operands off even when the lower one is
        // no variable.
        EXPECT_EQ(MachineStack, nullptr) << c.function;
    }
}

TEST_F(ScriptTest, FaultsAtRunTimeAreFatal) {
    Write("LEVEL1/faults.scr", R"(
var x
func empty
  add
  ret
func text
  text "a"
  num 1
  add
  ret
func name
  text ""
  num 0
  num 1
  num -1
  call LUMCallScript
  ret
func one p
  ret
func again             ; calls itself on its own instance
  text ""
  num 0
  text "again"
  call lumcallscript
  ret
func offtheend
  num 1
)");
    OrgProjectStruct* p = Bound("faults");
    ScriptInstanceStruct* instance = p->pScriptInstance;
    ASSERT_NE(instance, nullptr);
    struct Case {
        const char* function;
        const char* error;
    } cases[] = {
        {"offtheend", "ExecuteScript\\(\\) faults.scr: offtheend ran past the last line \\(19\\)"},
        {"empty", "Script stack is empty"},
        {"text", "PopStackValue\\(\\) found a string on stack"},
        {"name", "PopStackValue\\(\\) found a non string on stack"},
        {"again", "ExecuteScript\\(\\) faults.scr: again nested deeper than 128 runs"},
    };
    // EXPECT_EXIT runs the statement in a child process, so a run that dies halfway leaves this
    // process's stack and instance untouched for the next case.
    for (const Case& c : cases) EXPECT_EXIT(Run(p, c.function), testing::ExitedWithCode(1), c.error) << c.function;

    FuncInfoStruct* one = FindFunction("ONE", instance->ScriptCode);
    ASSERT_NE(one, nullptr);
    EXPECT_EXIT(CallScriptTwo(instance, one, 1.0f, 2.0f), testing::ExitedWithCode(1), "CallScriptTwo nParams error");
    EXPECT_EXIT(ExecuteScript(instance, nullptr), testing::ExitedWithCode(1), "ExecuteScript function NULL");
    EXPECT_EXIT(PopStackString(), testing::ExitedWithCode(1), "Script stack is empty");
}

TEST_F(ScriptTest, ADisabledRunLeavesTheInstanceAsItWas) {
    Write("LEVEL1/count.scr", "var n\nfunc bump\n  ref n\n  ref n\n  num 1\n  add\n  store\n  ret\n");
    OrgProjectStruct* p = Bound("count");
    ScriptInstanceStruct* instance = p->pScriptInstance;
    // A run of bump, whose lines are 0..5, cannot leave 42 behind, so the marker shows whether
    // Line was touched.
    instance->Line = 42;
    ScriptDisabled = 1;
    Run(p, "bump");
    EXPECT_EQ(instance->Line, 42);
    EXPECT_EQ(Var(instance, 0), 0.0f);
    ScriptDisabled = 0;
    Run(p, "bump");
    Run(p, "bump");
    EXPECT_EQ(Var(instance, 0), 2.0f);
    EXPECT_EQ(instance->Line, 6);   // after the return line
}

// A built-in that runs a function, here on the caller's own instance and on
// another one, returns to the next line with the caller's variables.
TEST_F(ScriptTest, AfterANestedRunTheCallerGoesOnWithItsOwnVariables) {
    Write("GLOBAL/other.scr", "var p q r\nfunc set\n  ref r\n  num 9\n  store\n  ret\n");
    Write("LEVEL1/main.scr", R"(
var x y
func main
  text ""
  num 0
  text "inner"
  call LUMCallScript
  ref x
  num 1
  store
  text "other"
  num 0
  text "set"
  call LUMCallScript
  ref y
  num 2
  store
  ret
func inner
  ref y
  num 5
  store
  ret
)");
    OrgProjectStruct* other = Bound("other");
    OrgProjectStruct* main = Bound("main");
    ScriptInstanceStruct* a = main->pScriptInstance;
    ScriptInstanceStruct* b = other->pScriptInstance;
    ASSERT_NE(a->VarStart, b->VarStart);
    Run(main, "main");
    EXPECT_EQ(Var(a, 0), 1.0f);
    EXPECT_EQ(Var(a, 1), 2.0f);
    EXPECT_EQ(Var(b, 2), 9.0f);
    // Index 1 is y in main but q in other: a variable base left on the callee would put main's 2
    // here.
    EXPECT_EQ(Var(b, 1), 0.0f);
    EXPECT_EQ(VarStart, a->VarStart);
    EXPECT_EQ(MachineStack, nullptr);
}
