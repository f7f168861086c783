/*
 * Drives the engine's event queue by moving gPacketCounter and calling CheckEvents, then reads
 * from the calls vector which handlers ran and in what order. The queue, the counter and the
 * vector are shared by the whole process, so the fixture resets the counter and the vector before
 * each test and empties the queue afterwards. Script calls come from ScriptedProject, whose
 * functions return at once; such a call shows itself by the arguments it leaves in the script's
 * variables. The save game tests compare the written bytes, load them at another tick and expect
 * the process to exit on data that does not fit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/Scrfunc.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrmem.h"
#include "game/Tessary/actors/Vehicles.h"
#include "testutil.h"

namespace {

OrgProjectStruct* FreshProject() {
    int k = MallocNewProject(-1);
    return Pro[k];
}

// The handlers are plain functions without state of their own, so they report here. EveryFive also
// uses the size as its run counter and needs the vector empty at its start.
std::vector<std::string> calls;

// The argument travels as an untyped pointer and is read when the call runs, ticks after it was
// added. The tests pass string literals, which live as long as the program.
void Named(void* name) { calls.push_back(static_cast<const char*>(name)); }
void ProjectCall(void* project) {
    calls.push_back("project " + std::to_string(static_cast<OrgProjectStruct*>(project)->ProInx));
}
void PlayerCall(void*) { calls.push_back("player"); }
void Numbered(int n) { calls.push_back("int " + std::to_string(n) + " at " + std::to_string(gPacketCounter)); }
void NoArgument() { calls.push_back("none"); }

// Re-schedules itself every 5 ticks, three times.
void EveryFive(void*) {
    calls.push_back("five at " + std::to_string(gPacketCounter));
    // The entry just pushed counts: sizes 1 and 2 add another call and size 3 does not, which ends
    // the chain.
    if (calls.size() < 3) AddFuncPtrEvent(gPacketCounter + 5, EveryFive, nullptr);
}

// Adds a call for a tick that has passed: it runs in the same check.
void AddsALateOne(void*) {
    calls.push_back("first");
    AddFuncPtrEvent(gPacketCounter - 3, Named, const_cast<char*>("late"));
    AddFuncPtrEvent(gPacketCounter, Named, const_cast<char*>("next tick"));
}

// A script with one two-parameter function and one without parameters, bound to a project.
struct ScriptedProject {
    // Deliberately crossed: parameter 0 lives in variable 1 and parameter 1 in variable 0. Code
    // that used the parameter's number as the variable's would swap the values and fail the checks
    // on Var.
    uint16_t params[2] = {1, 0};
    FuncInfoStruct functions[2] = {};
    InstructionStruct ret{};
    ScriptStruct script{};
    ScriptInstanceStruct instance{};
    OrgProjectStruct* project;

    // The script, the instance and the project end up holding pointers into this object, so it
    // must stay where it was built; a copy would still point into the first one.
    ScriptedProject() {
        std::snprintf(functions[0].name, sizeof functions[0].name, "Explode");
        functions[0].nParams = 2;
        functions[0].Params = params;
        std::snprintf(functions[1].name, sizeof functions[1].name, "Tick");
        script.ScriptName = "bomb.scr";
        script.TotalVarSize = 8;
        script.nFunctions = 2;
        script.FuncInfo = functions;
        ret.OpCode = OP_RETURN;  // both functions return at once
        script.nLines = 1;
        script.Instructions = &ret;
        instance.ScriptCode = &script;
        instance.VarStart = static_cast<uint16_t>(AllocateVariableMem(2));
        project = FreshProject();
        project->pScriptInstance = &instance;
        instance.pProject = project;
    }
    // The project stays in Pro after this object is gone, and would otherwise keep a pointer to a
    // dead instance.
    ~ScriptedProject() { project->pScriptInstance = nullptr; }

    // Builds a call as the script side would queue it, with the arguments linked in the order
    // given. With no arguments the list stays as GetDelayedCallStruct returned it.
    DelayedCallStruct* Call(int function, std::vector<float> args) {
        DelayedCallStruct* call = GetDelayedCallStruct();
        call->pInstance = &instance;
        call->pFunction = &functions[function];
        // Points at the link to fill next: first the call's own list head, then the next field of
        // the argument just added. The first argument thus needs no case of its own.
        CallArgStruct** tail = &call->ArgList;
        for (float a : args) {
            *tail = GetCallArgStruct();
            (*tail)->Number = a;
            tail = &(*tail)->next;
        }
        return call;
    }
    float Var(int i) const { return VarMemory[instance.VarStart + i]; }
};

class EventTest : public testing::Test {
protected:
    void SetUp() override {
        // Event times are absolute ticks, so the counter is set before a test adds anything.
        // Starting at 1000 leaves room below for ticks that have already passed.
        calls.clear();
        gPacketCounter = 1000;
    }
    void TearDown() override {
        LogCapture quiet;
        // Calls still waiting would otherwise run in a later test. The emptying writes to the log,
        // hence the capture around it.
        DeleteAllEvents();
        quiet.Take();
    }
    // Advances the tick counter as the tick loop does, checking the queue each tick.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // The counter moves before the check, so Ticks(n) from 1000 checks ticks 1001 to 1000
            // + n.
            ++gPacketCounter;
            CheckEvents();
        }
    }
};

}  // namespace

TEST_F(EventTest, CallsRunInTickOrderAndEqualTicksInTheOrderAdded) {
    AddFuncPtrEvent(1003, Named, const_cast<char*>("c"));
    AddFuncPtrEvent(1002, Named, const_cast<char*>("a"));
    AddFuncEvent(1003, Numbered, 7);
    // Added last but due at 1002, so it must pass both calls for 1003 and still come after "a",
    // which has the same tick.
    AddFuncPtrEvent(1002, Named, const_cast<char*>("b"));
    EXPECT_EQ(nEventsUsed, 4);
    Ticks(1);
    EXPECT_TRUE(calls.empty());
    Ticks(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "int 7 at 1003"}));
    EXPECT_EQ(nEventsUsed, 0);
    EXPECT_EQ(Events, nullptr);
}

TEST_F(EventTest, TheCurrentTickMeansTheNextAndPastTicksRunAtTheNextCheck) {
    AddFuncPtrEvent(gPacketCounter, Named, const_cast<char*>("now"));
    AddFuncEvent(gPacketCounter, NoArgument);
    // A check in the tick in which the calls were added finds nothing due: a time equal to the
    // counter, here 1000, is put off to 1001.
    CheckEvents();
    EXPECT_TRUE(calls.empty());
    Ticks(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"now", "none"}));

    calls.clear();
    AddFuncPtrEvent(gPacketCounter - 10, Named, const_cast<char*>("past"));
    CheckEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"past"}));

    // A handler's call for a passed tick runs in the same check, one for the
    // current tick at the next.
    calls.clear();
    AddFuncPtrEvent(gPacketCounter + 1, AddsALateOne, nullptr);
    // The counter goes to 1002. The call "late" carries 999 and joins the check already under way,
    // while "next tick" carries 1002 and waits for 1003.
    Ticks(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
    Ticks(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late", "next tick"}));
}

TEST_F(EventTest, AHandlerThatReschedulesItselfRunsEveryFiveTicks) {
    AddFuncPtrEvent(1005, EveryFive, nullptr);
    // Runs up to 1020, the tick at which a fourth call would be due if the chain did not end.
    Ticks(20);
    EXPECT_EQ(calls, (std::vector<std::string>{"five at 1005", "five at 1010", "five at 1015"}));
}

TEST_F(EventTest, PointerCallsAreDroppedWithTheirProjectOrPlayer) {
    ScriptedProject bomb;
    OrgProjectStruct* other = FreshProject();
    static OrgPlayerStruct player{};
    AddFuncPtrEvent(1002, ProjectCall, bomb.project);
    AddFuncPtrEvent(1002, ProjectCall, other);
    AddFuncPtrEvent(1002, PlayerCall, &player);
    AddFuncEvent(1002, Numbered, bomb.project->ProInx);  // integer calls stay
    AddEvent(bomb.Call(0, {1, 2}), EVENT_SCRIPT, 1002);
    ScriptedProject unrelated;
    AddEvent(unrelated.Call(1, {}), EVENT_SCRIPT, 1002);
    ASSERT_EQ(nEventsUsed, 6);

    // Takes two of the six: the pointer call on this project and the script call whose instance is
    // bound to it. The integer call stays although its value equals the project's index, because a
    // number is not matched as a pointer.
    DeleteAllPtrEvents(bomb.project);
    EXPECT_EQ(nEventsUsed, 4);
    DeleteAllPtrEvents(&player);
    EXPECT_EQ(nEventsUsed, 3);
    // Only pointer calls match a player record.
    DeleteAllPtrEvents(reinterpret_cast<OrgPlayerStruct*>(unrelated.project));
    EXPECT_EQ(nEventsUsed, 3);

    // What is left: the call on the other project and the integer call.
    Ticks(2);
    // The unrelated script call runs in this tick as well, but its function takes no arguments and
    // returns at once, so it leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"project " + std::to_string(other->ProInx),
                                               "int " + std::to_string(bomb.project->ProInx) + " at 1002"}));
    EXPECT_EQ(nEventsUsed, 0);
}

TEST_F(EventTest, FreeingAProjectDropsItsCallsBeforeItsScriptIsUnbound) {
    ScriptedProject bomb;
    bomb.project->Flag |= PRO_INUSE;
    AddEvent(bomb.Call(0, {1, 2}), EVENT_SCRIPT, 1005);
    AddFuncPtrEvent(1005, ProjectCall, bomb.project);
    AddFuncEvent(1005, Numbered, 1);
    // A script call names its instance and not the project, so the binding between them is what
    // ties it to the project. Were the binding cut first, that call would stay queued and the
    // count below would be 2.
    FreeProject(bomb.project);
    EXPECT_EQ(bomb.instance.pProject, nullptr);
    EXPECT_EQ(bomb.project->pScriptInstance, nullptr);
    EXPECT_EQ(nEventsUsed, 1);
    Ticks(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"int 1 at 1005"}));
}

TEST_F(EventTest, ADueScriptCallGetsItsArgumentsUnlessItsInstanceLostItsProject) {
    ScriptedProject bomb;
    AddEvent(bomb.Call(0, {3.5f, -1.0f}), EVENT_SCRIPT, 1001);
    Ticks(1);
    // Argument i goes to the variable of parameter i.
    EXPECT_EQ(bomb.Var(1), 3.5f);
    EXPECT_EQ(bomb.Var(0), -1.0f);

    AddEvent(bomb.Call(0, {9.0f, 9.0f}), EVENT_SCRIPT, 1002);
    // Cuts the binding by hand and so leaves the call in the queue, unlike FreeProject. When due,
    // it is taken out without running and 9.0 reaches neither variable.
    bomb.instance.pProject = nullptr;
    Ticks(1);
    EXPECT_EQ(bomb.Var(1), 3.5f);
    EXPECT_EQ(nEventsUsed, 0);
}

TEST_F(EventTest, EmptyingTheQueueRunsNothing) {
    ScriptedProject bomb;
    AddFuncPtrEvent(1001, Named, const_cast<char*>("x"));
    AddFuncEvent(1001, Numbered, 1);
    AddEvent(bomb.Call(0, {1, 2}), EVENT_SCRIPT, 1001);
    LogCapture log;
    DeleteAllEvents();
    DeleteAllEvents();  // an empty queue logs and succeeds
    EXPECT_EQ(log.Take(), "DeleteAllEvents()\nDeleteAllEvents()\n");
    Ticks(2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(nEventsUsed, 0);
    // Runs in a child process, so the exit does not end the test program. The cast picks the
    // project overload, since a bare null pointer would fit the player one too.
    EXPECT_EXIT(DeleteAllPtrEvents(static_cast<OrgProjectStruct*>(nullptr)), testing::ExitedWithCode(1),
                "Project NULL in DeleteAllPtrEvents\\(\\)");
}

// The queue is the engine's: without the game's hooks its delayed script calls
// leave it unrun (and a script instance owns none of them), the other calls run.
TEST_F(EventTest, WithoutTheGameScriptCallsLeaveTheQueueUnrun) {
    // The hook table is shared by the whole process. Just EXPECT checks follow, which do not leave
    // the test on failure, so the restoring line at the end is reached.
    GameHooks saved = gGameHooks;
    gGameHooks = GameHooks{};
    DelayedCallStruct due{}, waiting{};
    ScriptInstanceStruct instance{};
    AddEvent(&due, EVENT_SCRIPT, 1001);
    AddFuncPtrEvent(1001, Named, const_cast<char*>("x"));
    AddEvent(&waiting, EVENT_SCRIPT, 1005);
    Ticks(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"x"}));
    DeleteScriptEvents(&instance);
    EXPECT_EQ(nEventsUsed, 1);
    LogCapture quiet;
    // Must come before the hooks are restored and before this function returns: the queue still
    // holds "waiting", a local variable that TearDown would find gone.
    DeleteAllEvents();
    EXPECT_EQ(nEventsUsed, 0);
    gGameHooks = saved;
}

TEST_F(EventTest, ScriptCallsSurviveASaveGame) {
    TempDir dir;
    ScriptedProject bomb;
    ScriptedProject shortLived;
    shortLived.project->EventStart = 900;  // projects with a lifetime are not saved
    AddEvent(bomb.Call(0, {1.5f, 2.5f}), EVENT_SCRIPT, 1100);
    AddEvent(shortLived.Call(0, {0, 0}), EVENT_SCRIPT, 1050);
    AddFuncPtrEvent(1010, ProjectCall, bomb.project);  // pointer calls are never saved
    AddEvent(bomb.Call(1, {}), EVENT_SCRIPT, 1200);

    FILE* out = std::fopen((dir / "sg1.dat").c_str(), "wb");
    LogCapture log;
    SaveAllScriptEvents(out);
    std::fclose(out);
    EXPECT_EQ(log.Take(), "Save nScriptEvents=2\nSaveScriptEvent(Explode) at 100\nSaveScriptEvent(Tick) at 200\n");

    std::string bytes = ReadFile(dir / "sg1.dat");
    std::string expected;
    auto put = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    auto putf = [&](float f) { expected.append(reinterpret_cast<const char*>(&f), 4); };
    // The number of calls comes first. Each call then has the ticks still to wait, the project
    // index, the name's length with its terminator, the name and the arguments. "Explode" counts 8
    // bytes, and append with that length copies the terminator too. No argument count is stored,
    // so the file fits scripts whose functions take the same parameters.
    put(2);
    put(100), put(bomb.project->ProInx), put(8), expected.append("Explode", 8), putf(1.5f), putf(2.5f);
    put(200), put(bomb.project->ProInx), put(5), expected.append("Tick", 5);
    EXPECT_EQ(bytes, expected);

    DeleteAllEvents();
    // Times are saved as a distance from the current tick, so a load at another tick must give new
    // absolute times: 100 becomes 5100 and 200 becomes 5200.
    gPacketCounter = 5000;
    FILE* in = std::fopen((dir / "sg1.dat").c_str(), "rb");
    LogCapture log2;
    LoadAllScriptEvents(in);
    std::fclose(in);
    EXPECT_EQ(log2.Take(), "Load nScriptEvents=2\nLoadScriptEvent(Explode) at 100\nLoadScriptEvent(Tick) at 200\n");
    // Has to stop the test on failure, because the next lines follow Events and its Next pointer.
    ASSERT_EQ(nEventsUsed, 2);
    EXPECT_EQ(Events->EventTime, 5100);
    EXPECT_EQ(Events->Next->EventTime, 5200);
    Ticks(100);
    // The first set of calls was deleted unrun, so these values come from the call that was
    // loaded. The second call, due at 5200, is still waiting here.
    EXPECT_EQ(bomb.Var(1), 1.5f);  // arguments in their saved order
    EXPECT_EQ(bomb.Var(0), 2.5f);
}

TEST_F(EventTest, ASaveGameThatDoesNotMatchTheScriptsIsFatal) {
    TempDir dir;
    ScriptedProject bomb;
    // Writes a save game with one call due in 10 ticks and opens it for reading. The length is
    // given apart from the name so that it can be made wrong; 8 is right for both seven-letter
    // names with their terminator.
    auto write = [&](int32_t project, const std::string& name, int32_t length) {
        FILE* f = std::fopen((dir / "sg.dat").c_str(), "wb");
        int32_t header[4] = {1, 10, project, length};
        std::fwrite(header, 4, 4, f);
        std::fwrite(name.c_str(), 1, name.size() + 1, f);
        float args[2] = {1, 2};
        std::fwrite(args, 4, 2, f);
        std::fclose(f);
        return std::fopen((dir / "sg.dat").c_str(), "rb");
    };
    // A valid project index, but no script instance is bound to it.
    OrgProjectStruct* plain = FreshProject();
    EXPECT_EXIT(LoadAllScriptEvents(write(plain->ProInx, "Explode", 8)), testing::ExitedWithCode(1),
                "LoadScriptEvent\\(\\). Project has not scriptinstance");
    EXPECT_EXIT(LoadAllScriptEvents(write(bomb.project->ProInx, "Missing", 8)), testing::ExitedWithCode(1),
                "LoadScriptEvent\\(\\). pFunction not found");
    EXPECT_EXIT(LoadAllScriptEvents(write(bomb.project->ProInx, "Explode", 200)), testing::ExitedWithCode(1),
                "LoadScriptEvent\\(\\) bad function name length 200");
    EXPECT_EXIT(LoadAllScriptEvents(write(PMax + 5, "Explode", 8)), testing::ExitedWithCode(1),
                "LoadScriptEvent\\(\\) project index [0-9]+ out of range");
    // Written here and not inside EXPECT_EXIT, because the test needs the bytes itself. The file
    // is 16 + 8 + 8 = 32 bytes, and cutting 2 leaves the second argument half there.
    FILE* shortFile = write(bomb.project->ProInx, "Explode", 8);
    std::fclose(shortFile);
    std::string bytes = ReadFile(dir / "sg.dat");
    WriteFile(dir / "sg.dat", bytes.substr(0, bytes.size() - 2));
    EXPECT_EXIT(LoadAllScriptEvents(std::fopen((dir / "sg.dat").c_str(), "rb")), testing::ExitedWithCode(1),
                "save game ends inside a script event");
}
