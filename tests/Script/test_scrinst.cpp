/*
 * Follows a script instance through its life: bound to a project by name, started, numbered,
 * freed, reused and carried through a save game. Binding takes a free instance of the script or
 * makes a new one, then runs "startup" with the number from the project's name. Freeing runs
 * "killed" and unhooks the project, but the instance stays in the list with its variables. That is
 * why counters kept in script variables can tell the tests how often a function ran.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/names.h"
#include "script_fixture.h"

namespace {

// "startup" records its argument and counts its runs; "killed" counts too.
const char* kDoor = R"(
var got runs deaths
func startup n
  ref got
  ref n
  store
  ref runs
  ref runs
  num 1
  add
  store
  ret
func killed
  ref deaths
  ref deaths
  num 1
  add
  store
  ret
)";

FILE* OpenBytes(const std::string& bytes) {
    WriteFile("state.dat", bytes);
    return std::fopen("state.dat", "rb");
}

}  // namespace

TEST_F(ScriptTest, BindingFindsTheScriptByNameAndStartsIt) {
    Write("GLOBAL/door.scr", kDoor);
    Write("LEVEL1/mainscr.scr", kDoor);
    // A file named exactly like the project wins over door.scr, and the fixed 50 proves which one
    // ran. The function other is there so that the instance is kept.
    Write("LEVEL1/door.5", "var got\nfunc startup n\n  ref got\n  num 50\n  store\n  ret\nfunc other\n  ret\n");
    // got receives the number after the dot: 03 gives 3, 12x gives 12, and scr, which has no
    // digits, gives 0. A name without a dot passes -1.
    struct Case {
        const char* name;
        const char* script;
        float got;
    } cases[] = {
        {"door.03", "door.scr", 3.0f},  {"DOOR", "DOOR.scr", -1.0f},  {"mainscr", "mainscr.scr", -1.0f},
        {"door.scr", "door.scr", 0.0f}, {"door.5", "door.5", 50.0f}, {"door.12x", "door.scr", 12.0f},
    };
    for (const Case& c : cases) {
        OrgProjectStruct* p = Bound(c.name);
        ScriptInstanceStruct* instance = p->pScriptInstance;
        ASSERT_NE(instance, nullptr) << c.name;
        EXPECT_EQ(instance->pProject, p);
        // Compared without regard to case, because DOOR shares the script that was first loaded as
        // door.scr and keeps that spelling.
        EXPECT_TRUE(NameEquals(instance->ScriptCode->ScriptName, c.script)) << c.name;
        EXPECT_EQ(Var(instance, 0), c.got) << c.name;
        EXPECT_EQ(p->PlainScriptNotFound, 0);
    }
    // "door.scr" and "DOOR.scr" are one loaded script.
    int loaded = 0;
    for (const ScriptStruct* s = ScriptList; s; s = s->Next) ++loaded;
    EXPECT_EQ(loaded, 3);
}

TEST_F(ScriptTest, AProjectWithoutAScriptOrWithOnlyAStartupKeepsNoInstance) {
    Write("LEVEL1/lamp.scr", "var on\nfunc startup\n  ref on\n  num 1\n  store\n  ret\n");
    // The script has nothing but "startup", so once that has run the project lets the instance go.
    // The flag stays 0 because a script was found.
    OrgProjectStruct* lamp = Bound("lamp.2");
    EXPECT_EQ(lamp->pScriptInstance, nullptr);
    EXPECT_EQ(lamp->PlainScriptNotFound, 0);
    ASSERT_NE(InstanceList, nullptr);
    EXPECT_EQ(Var(InstanceList, 0), 1.0f);   // startup ran
    EXPECT_EQ(InstanceList->pProject, nullptr);

    OrgProjectStruct* rock = Bound("rock.1");
    EXPECT_EQ(rock->pScriptInstance, nullptr);
    EXPECT_EQ(rock->PlainScriptNotFound, 1);

    // A name that does not fit the binding's buffer is not cut: it has no script.
    std::string longName = std::string(28, 'l') + ".scr";
    OrgProjectStruct* odd = NewProject();
    LogCapture log;
    BindScript(longName.c_str(), odd, 0);
    EXPECT_EQ(log.Take(), "BindScript() " + longName + ": the name is too long for a script\n");
    EXPECT_EQ(odd->pScriptInstance, nullptr);
    EXPECT_EQ(odd->PlainScriptNotFound, 1);
}

// A free instance is taken by the next bind of its script, with its variables as
// they were; "startup" runs again. Instance numbers count free ones too.
TEST_F(ScriptTest, InstancesAreReusedAndNumberedAmongTheirScript) {
    Write("GLOBAL/door.scr", kDoor);
    Write("GLOBAL/lift.scr", "func up\n  ret\n");
    OrgProjectStruct* first = Bound("door.01");
    // Bound between the two doors to show that another script's instances are not counted: second
    // is number 1, not 2.
    OrgProjectStruct* lift = Bound("lift");
    OrgProjectStruct* second = Bound("door.02");
    ScriptInstanceStruct* a = first->pScriptInstance;
    ScriptInstanceStruct* b = second->pScriptInstance;
    ASSERT_NE(a, b);

    EXPECT_EQ(FindScriptInstance(0, "DOOR.SCR"), a);
    EXPECT_EQ(FindScriptInstance(1, "door.scr"), b);
    EXPECT_EQ(FindScriptInstance(2, "door.scr"), nullptr);
    EXPECT_EQ(FindScriptInstance(0, "lift.scr"), lift->pScriptInstance);
    EXPECT_EQ(FindScriptInstanceNr(b), 1);

    KillScriptInstance(a);
    EXPECT_EQ(first->pScriptInstance, nullptr);
    EXPECT_EQ(Var(a, 2), 1.0f);   // "killed" ran
    EXPECT_EQ(FindScriptInstance(0, "door.scr"), nullptr);
    // b keeps number 1 although 0 is free now; numbers do not close up.
    EXPECT_EQ(FindScriptInstance(1, "door.scr"), b);
    EXPECT_EQ(FindScriptInstanceNr(a), -1);
    EXPECT_EQ(FindScriptInstanceNr(b), 1);

    OrgProjectStruct* third = Bound("door.07");
    EXPECT_EQ(third->pScriptInstance, a);
    EXPECT_EQ(Var(a, 0), 7.0f);
    EXPECT_EQ(Var(a, 1), 2.0f);   // two runs of "startup" in the same variables
    EXPECT_EQ(Var(a, 2), 1.0f);
    EXPECT_EQ(FindScriptInstance(0, "door.scr"), a);

    // A bind without a project runs "startup" and frees the instance again.
    LogCapture quiet;
    BindScript("door.04", nullptr, 1);
    quiet.Take();
    // Both door instances were in use, so this bind made a new one, which joins the list right
    // behind b.
    ScriptInstanceStruct* c = b->Next;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pProject, nullptr);
    EXPECT_EQ(Var(c, 0), 4.0f);
    EXPECT_EQ(Var(c, 2), 1.0f);
}

TEST_F(ScriptTest, TheInstanceNumberBuiltInsAnswerInVariables) {
    // Created before the script is written, because its ProInx is spliced into the text.
    OrgProjectStruct* plain = NewProject();
    Write("GLOBAL/door.scr", R"(
var exists0 exists1 own other
func ask
  text "door.scr"
  num 0
  ref exists0
  call LUMInstanceNrExists
  text "door"
  num 1
  ref exists1
  call LUMInstanceNrExists
  text "door.scr"
  num 1
  ref exists1
  call LUMInstanceNrExists
  num -1
  ref own
  call LUMGetProInstanceNr
  num )" + std::to_string(plain->ProInx) + R"(
  ref other
  call LUMGetProInstanceNr
  ret
)");
    OrgProjectStruct* first = Bound("door.1");
    OrgProjectStruct* second = Bound("door.2");
    // Frees number 0 without moving second, so ask must find 0 missing and itself at number 1. The
    // -1 in the script asks for the caller's own project; for plain, which has no script, the
    // answer is -1.
    KillScriptInstance(first->pScriptInstance);
    Run(second, "ask");
    ScriptInstanceStruct* b = second->pScriptInstance;
    EXPECT_EQ(Var(b, 0), 0.0f);
    EXPECT_EQ(Var(b, 1), 1.0f);
    EXPECT_EQ(Var(b, 2), 1.0f);
    EXPECT_EQ(Var(b, 3), -1.0f);
    EXPECT_EQ(MachineStack, nullptr);
}

// "activate" runs on every scripted project whose surface lies within 15 units
// of the user's own (relative) position.
TEST_F(ScriptTest, ActivationReachesFifteenUnitsBeyondTheRadius) {
    Write("GLOBAL/switch.scr", "var hits\nfunc activate\n  ref hits\n  ref hits\n  num 1\n  add\n  store\n  ret\n");
    Write("GLOBAL/mute.scr", "func other\n  ret\n");
    OrgProjectStruct* user = NewProject();
    OrgProjectStruct* far = NewProject();   // the user's mother: not taken into account
    OrgProjectStruct* mother = NewProject();
    OrgProjectStruct* near = Bound("switch.1");
    OrgProjectStruct* edge = Bound("switch.2");
    OrgProjectStruct* child = Bound("switch.3");
    OrgProjectStruct* mute = Bound("mute");
    user->Position.RX = 100.0f;
    far->Position.RX = 5000.0f;
    user->Mother = far;
    for (OrgProjectStruct* p : {near, edge, child, mute}) p->RadiusR = 10.0f;
    // Distances from the user at 100, less the radius of 10: near is 124.9 - 100 - 10 = 14.9,
    // inside; edge is exactly 15, which is already outside. child sits at its mother's 50 + 74.9 =
    // 124.9, so on the scripted side the mother does count.
    near->Position.RX = 124.9f;
    edge->Position.RX = 125.0f;
    mute->Position.RX = 100.0f;
    mother->Position.RX = 50.0f;
    child->Mother = mother;
    child->Position.RX = 74.9f;
    child->Position.RY = 0.0f;

    // near and child both ran, so the 1 says that something was activated and is no count. mute
    // lies right on the user but has no "activate".
    EXPECT_EQ(RunActivateScript(user), 1);
    EXPECT_EQ(Var(near->pScriptInstance, 0), 1.0f);
    EXPECT_EQ(Var(edge->pScriptInstance, 0), 0.0f);
    EXPECT_EQ(Var(child->pScriptInstance, 0), 1.0f);

    user->Position.RX = -1000.0f;
    EXPECT_EQ(RunActivateScript(user), 0);
    user->Mother = nullptr;
    child->Mother = nullptr;
}

TEST_F(ScriptTest, AProjectsScriptStateSurvivesASaveGame) {
    Write("GLOBAL/door.scr", kDoor);
    OrgProjectStruct* door = Bound("door.3");
    OrgProjectStruct* plain = NewProject();
    ScriptInstanceStruct* instance = door->pScriptInstance;
    instance->Line = 9;
    Var(instance, 2) = -0.5f;

    FILE* out = std::fopen("sg.dat", "wb");
    SaveScriptState(door, out);
    SaveScriptState(plain, out);
    std::fclose(out);
    datakit::ScriptState state;
    state.line = 9;
    // Parameters belong to the saved state too: four floats, 16 bytes, in index order.
    state.variables = {3.0f, 1.0f, -0.5f, 3.0f};   // got, runs, deaths, n
    datakit::ScriptState none;
    none.hasScript = 0;
    EXPECT_EQ(ReadFile("sg.dat"), datakit::ScriptStateImage(state) + datakit::ScriptStateImage(none));

    instance->Line = 0;
    Var(instance, 0) = 99.0f;
    FILE* in = std::fopen("sg.dat", "rb");
    // The saved states do not name their project, so they must be read in the order they were
    // written.
    LoadScriptState(door, in);
    LoadScriptState(plain, in);
    std::fclose(in);
    EXPECT_EQ(door->pScriptInstance, instance);
    EXPECT_EQ(instance->Line, 9);
    EXPECT_EQ(Var(instance, 0), 3.0f);
    EXPECT_EQ(Var(instance, 2), -0.5f);

    // 12 bytes are three variables, against the four of this instance.
    datakit::ScriptState wrongSize = state;
    wrongSize.totalVarSize = 12;
    datakit::ScriptState cut = state;
    cut.truncateTo = 10;
    datakit::ScriptState cutHead = state;
    cutHead.truncateTo = 6;
    datakit::ScriptState infinite = state;
    infinite.variables[1] = INFINITY;
    // The first two cases disagree about whether there is a script, once in each direction. The
    // length of "\1\0" is given because a plain C string would end before its second byte.
    struct Case {
        OrgProjectStruct* project;
        std::string bytes;
        const char* error;
    } cases[] = {
        {plain, datakit::ScriptStateImage(state), "LoadScriptState\\(\\)\n"},
        {door, datakit::ScriptStateImage(none), "LoadScriptState\\(\\)\n"},
        {door, std::string("\1\0", 2), "LoadScriptState\\(\\) the save game ends inside the script state of Pro"},
        {door, datakit::ScriptStateImage(cutHead), "LoadScriptState\\(\\) the save game ends inside"},
        {door, datakit::ScriptStateImage(cut), "LoadScriptState\\(\\) the save game ends inside"},
        {door, datakit::ScriptStateImage(wrongSize), "LoadScriptState diff var sizes\n"},
        {door, datakit::ScriptStateImage(infinite),
         "LoadGame\\(\\) the save game: variable 1 of the script state of Pro\\[[0-9]+\\] is inf, out of range"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(LoadScriptState(c.project, OpenBytes(c.bytes)), testing::ExitedWithCode(1),
                    std::string("\\] ") + c.error)
            << c.error;
    // EXPECT_EXIT matches stderr alone, so the child sends its log there to have the detailed line
    // checked as well.
    EXPECT_EXIT(
        {
            LogToStderr();
            LoadScriptState(plain, OpenBytes(datakit::ScriptStateImage(state)));
        },
        testing::ExitedWithCode(1), "LoadScriptState\\(\\): Pro\\[[0-9]+\\]->Di=-1 0 1\n");
    EXPECT_EXIT(
        {
            LogToStderr();
            LoadScriptState(door, OpenBytes(datakit::ScriptStateImage(wrongSize)));
        },
        testing::ExitedWithCode(1), "LoadScriptState diff var sizes 12 != 16\n");
}
