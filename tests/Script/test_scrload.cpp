/*
 * Checks how scripts get from disk into memory: the byte format, the folder search, the preload
 * list and the memory behind them. The datakit helpers build images, intact or broken in one spot,
 * and the loader must read them back or name the fault. A broken script file ends the process,
 * while a broken preload list is logged and its remaining scripts load when bound. Loaded scripts
 * stay in ScriptList, newest first, until the engine is reset.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "script_fixture.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// length, when given, replaces the one that follows from the name, so that a list can hold a wrong
// one.
datakit::ScriptListName Entry(const std::string& name, bool terminated = true,
                              std::optional<uint8_t> length = std::nullopt) {
    datakit::ScriptListName entry;
    entry.name = name;
    entry.terminated = terminated;
    entry.length = length;
    return entry;
}

std::string Name32(const std::string& name) {
    std::string field = name;
    field.resize(32, '\0');
    return field;
}

}  // namespace

// The assembler writes the file format byte for byte, and the loader reads it
// back into functions and lines.
TEST_F(ScriptTest, AnAssembledFileIsTheFormatByteForByteAndLoads) {
    const char* source = R"(
var a b
func go x        ; x becomes variable 2
  ref a
  ref x
  store
loop:
  text "hi"
  call lumgettime
  jmp loop
func empty
  ret
)";
    // Three variables, a, b and x, at 4 bytes apiece make 12; the function count follows.
    std::string expected = Bytes({12, 0, 0, 0, 2, 0, 0, 0});
    // A record is 40 bytes: 32 for the name, 2 for the start line, 2 for the parameter count and 4
    // zero bytes. The parameters' variable numbers come behind it, 2 bytes apiece, here 2 for x.
    expected += Name32("go") + Bytes({0, 0, 1, 0, 0, 0, 0, 0, 2, 0});
    expected += Name32("empty") + Bytes({6, 0, 0, 0, 0, 0, 0, 0});
    // Seven lines follow, each an opcode byte, a 2-byte operand size with the low byte first, and
    // the operand.
    expected += Bytes({7, 0, 0, 0});
    expected += Bytes({6, 2, 0, 0, 0});
    expected += Bytes({6, 2, 0, 2, 0});
    expected += Bytes({5, 0, 0});
    expected += Bytes({8, 3, 0, 'h', 'i', 0});
    // The explicit 11 takes in the NUL behind the ten letters, which the loader insists on.
    expected += Bytes({16, 11, 0}) + std::string("lumgettime", 11);
    expected += Bytes({12, 2, 0, 3, 0});
    expected += Bytes({11, 0, 0});
    datakit::ScriptFile file = datakit::AssembleScript(source);
    EXPECT_EQ(datakit::ScriptImage(file), expected);
    WriteImage("LEVEL1/go.scr", file);

    LogCapture log;
    ASSERT_EQ(CheckIfScriptExists("GO.SCR"), 1);
    ScriptStruct* script = LoadScript("GO.SCR");
    EXPECT_NE(log.Take().find("opening file: LEVEL1\\GO.SCR\n"), std::string::npos);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(ScriptList, script);
    EXPECT_STREQ(script->ScriptName, "GO.SCR");
    EXPECT_EQ(FindScript("go.scr"), script);
    EXPECT_EQ(script->TotalVarSize, 12);
    ASSERT_EQ(script->nFunctions, 2);
    EXPECT_STREQ(script->FuncInfo[0].name, "go");
    ASSERT_EQ(script->FuncInfo[0].nParams, 1);
    EXPECT_EQ(script->FuncInfo[0].Params[0], 2);
    EXPECT_EQ(script->FuncInfo[1].StartLine, 6);
    EXPECT_EQ(script->FuncInfo[1].Params, nullptr);
    ASSERT_EQ(script->nLines, 7);
    EXPECT_EQ(script->Instructions[1].Value.Index, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(script->Instructions[3].Data), "hi");
    // The name is resolved to a function pointer while loading, ignoring case, so a misspelt
    // built-in is noticed before anything runs.
    EXPECT_EQ(script->Instructions[4].Function, &LUMGetTime);
    EXPECT_EQ(script->Instructions[5].Value.Index, 3);
}

// Every check of a script file, on one small file broken in one place.
TEST_F(ScriptTest, ABrokenFileIsFatalNamingTheFileTheRecordAndTheFault) {
    // Three variables, so 12 bytes, with p as variable 2, and seven lines: 0 ref, 1 num, 2 store,
    // 3 text, 4 jmp, 5 call, 6 ret. The first number out of range is thus 3 for a variable and 7
    // for a line.
    const char* source = R"(
var a b
func f p
  ref a
  num 2
  store
  text "t"
  jmp end
end:
  call LUMEndGame
  ret
)";
    using Change = std::function<void(datakit::ScriptFile&)>;
    // The cuts follow the layout: 6 falls inside the function count at bytes 4..7, 8 + 20 inside
    // the 40-byte record, 8 + 41 halfway through its one 2-byte parameter. Taking 5 off the end
    // removes the 3 bytes of ret and the last 2 of the built-in's name.
    struct Case {
        Change change;
        const char* error;
    } cases[] = {
        {[](auto& f) { f.truncateTo = 6; }, "the file ends before the function count"},
        {[](auto& f) { f.totalVarSize = -4; }, "the variable size -4 is outside 0..65535"},
        {[](auto& f) { f.totalVarSize = 65536; }, "the variable size 65536 is outside 0..65535"},
        {[](auto& f) { f.totalVarSize = 6; }, "the variable size 6 is not a multiple of 4"},
        {[](auto& f) { f.nFunctions = 70000; }, "the function count 70000 is outside 0..65535"},
        {[](auto& f) { f.truncateTo = 8 + 20; }, "function 0: the file ends inside the record"},
        {[](auto& f) { f.functions[0].name = std::string(32, 'x'); }, "function 0: the name has no NUL"},
        {[](auto& f) { f.truncateTo = 8 + 41; }, "function 0 \\(f\\): the file ends inside the parameters"},
        {[](auto& f) { f.functions[0].params[0] = 3; }, "function 0 \\(f\\): parameter 0 is variable 3, not below 3"},
        {[](auto& f) { f.functions[0].startLine = 7; }, "function 0 \\(f\\): start line 7 is not below 7 lines"},
        {[](auto& f) { f.nLines = -1; }, "the line count -1 is outside 0..65535"},
        {[](auto& f) { f.nLines = 8; }, "line 7: the file ends inside the line"},
        {[](auto& f) { f.truncateTo = datakit::ScriptImage(f).size() - 5; }, "line 5: the file ends inside the operand"},
        {[](auto& f) { f.lines[1].size = 300; }, "line 1: operand size 300 above 256"},
        {[](auto& f) { f.lines[0].operand.resize(1); }, "line 0: opcode 6 needs 2 operand bytes, has 1"},
        {[](auto& f) { f.lines[1].operand.resize(2); }, "line 1: opcode 7 needs 4 operand bytes, has 2"},
        {[](auto& f) { f.lines[4].operand.resize(1); }, "line 4: opcode 12 needs 2 operand bytes, has 1"},
        {[](auto& f) { f.lines[5].operand.clear(); }, "line 5: opcode 16 needs 1 operand bytes, has 0"},
        {[](auto& f) { f.lines[3].operand = "t"; }, "line 3: the text has no NUL"},
        {[](auto& f) { f.lines[5].operand = "LUMEndGame"; }, "line 5: the built-in name has no NUL"},
        {[](auto& f) { f.lines[4].operand = std::string("\7\0", 2); }, "line 4: jump target 7 is not below 7 lines"},
        {[](auto& f) { f.lines[0].operand = std::string("\3\0", 2); }, "line 0: variable 3 is not below 3"},
    };
    datakit::ScriptFile good = datakit::AssembleScript(source);
    for (const Case& c : cases) {
        // A fresh copy for each case, so that faults do not add up and a message belongs to one
        // change.
        datakit::ScriptFile file = good;
        c.change(file);
        WriteImage("LEVEL1/broken.scr", file);
        EXPECT_EXIT(LoadScript("broken.scr"), testing::ExitedWithCode(1),
                    std::string("Script broken.scr: ") + c.error)
            << c.error;
    }
    WriteImage("LEVEL1/broken.scr", good);
    LogCapture quiet;
    EXPECT_NE(LoadScript("broken.scr"), nullptr);
    quiet.Take();
}

TEST_F(ScriptTest, AnUnknownBuiltInStopsTheLoad) {
    Write("LEVEL1/typo.scr", "func f\n  call LUMEndGaem\n  ret\n");
    // The child's log goes to stderr, the stream EXPECT_EXIT matches, and (.|\n)* spans whatever
    // lines stand between the two messages.
    EXPECT_EXIT(
        {
            LogToStderr();
            LoadScript("typo.scr");
        },
        testing::ExitedWithCode(1), "LUMFunction LUMEndGaem not found!\n(.|\n)*Error in script typo.scr");
}

TEST_F(ScriptTest, ScriptsAreFoundInTheLevelFolderThenGlobal) {
    Write("LEVEL1/door.scr", "func level\n  ret\n");
    Write("GLOBAL/DOOR.SCR", "func global\n  ret\n");
    Write("GLOBAL/crate.scr", "func global\n  ret\n");
    Write("LEVEL1/abcdefgh.scr", "func f\n  ret\n");       // 12 characters
    Write("LEVEL1/abcdefghi.scr", "func f\n  ret\n");      // 13
    Write("LEVEL1/abcdefghijkl.scr", "func f\n  ret\n");   // 16
    Write("outside.scr", "func f\n  ret\n");

    // The index holds names of up to 12 characters, extension included. Longer ones are left out,
    // not cut: asking for the first 12 characters of abcdefghijkl.scr finds nothing.
    struct Case {
        const char* name;
        int exists;
    } cases[] = {
        {"door.scr", 1},     {"Door.Scr", 1},     {"crate.scr", 1},        {"abcdefgh.scr", 1},
        {"abcdefghi.scr", 0}, {"abcdefghijkl", 0}, {"abcdefghijkl.scr", 0}, {"outside.scr", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckIfScriptExists(c.name), c.exists) << c.name;

    LogCapture quiet;
    EXPECT_NE(FindFunction("level", LoadScript("DOOR.scr")), nullptr);
    EXPECT_NE(FindFunction("global", LoadScript("crate.scr")), nullptr);
    // The loader opens the path, not the index: a name longer than the index
    // holds, and a file added after the index was built, are loaded too.
    EXPECT_NE(FindFunction("f", LoadScript("abcdefghi.scr")), nullptr);
    Write("GLOBAL/later.scr", "func later\n  ret\n");
    EXPECT_EQ(CheckIfScriptExists("later.scr"), 0);
    EXPECT_NE(FindFunction("later", LoadScript("later.scr")), nullptr);
    quiet.Take();
    EXPECT_EXIT(LoadScript("outside.scr"), testing::ExitedWithCode(1), "LoadScript\\(\\) should not come here");
    // Seen from LEVEL1 this path leads to a file that does exist, so it is refused for its name
    // and not for being absent.
    EXPECT_EXIT(LoadScript("..\\outside.scr"), testing::ExitedWithCode(1), "LoadScript\\(\\) should not come here");
}

TEST_F(ScriptTest, AnEmptyPathListsTheWorkingFolder) {
    // With an empty path the name is opened as it stands, with no folder or backslash before it,
    // and subfolders are not searched.
    SetScriptPath("");
    Write("top.scr", "func f\n  ret\n");
    Write("LEVEL1/door.scr", "func f\n  ret\n");
    EXPECT_EQ(CheckIfScriptExists("top.scr"), 1);
    EXPECT_EQ(CheckIfScriptExists("door.scr"), 0);
    LogCapture log;
    EXPECT_NE(LoadScript("top.scr"), nullptr);
    EXPECT_NE(log.Take().find("opening file: top.scr\n"), std::string::npos);

    EXPECT_EXIT(SetScriptPath(std::string(127, 'x').c_str()), testing::ExitedWithCode(1), "SetScriptPath\\(\\)");
}

// The preload list names the loaded scripts, newest first; reading it loads
// them again before anything is bound.
TEST_F(ScriptTest, ThePreloadListLoadsWhatTheLastRunLoaded) {
    Write("LEVEL1/a.scr", "func f\n  ret\n");
    Write("GLOBAL/b.scr", "func f\n  ret\n");
    {
        LogCapture quiet;
        LoadScript("a.scr");
        LoadScript("B.scr");
        SaveScriptList("LEVEL1\\scrcache.dat");
        quiet.Take();
    }
    datakit::ScriptPreloadList list;
    list.names = {Entry("B.scr"), Entry("a.scr")};
    EXPECT_EQ(ReadFile("LEVEL1/scrcache.dat"), datakit::ScriptListImage(list));

    // Starts again with no scripts loaded, which LoadScriptList requires: the last check shows it
    // ending the process when it finds some.
    ResetScriptEngineForTest();
    SetScriptPath("LEVEL1");
    LogCapture log;
    LoadScriptList("LEVEL1\\scrcache.dat");
    std::string text = log.Take();
    EXPECT_NE(text.find("Scriptcache took "), std::string::npos) << text;
    ASSERT_NE(ScriptList, nullptr);
    // The list is read front to back, so B.scr loads first and a.scr ends up at the head: a round
    // trip reverses the order.
    EXPECT_STREQ(ScriptList->ScriptName, "a.scr");
    ASSERT_NE(ScriptList->Next, nullptr);
    EXPECT_STREQ(ScriptList->Next->ScriptName, "B.scr");
    EXPECT_EQ(ScriptList->Next->Next, nullptr);

    EXPECT_EXIT(LoadScriptList("LEVEL1\\scrcache.dat"), testing::ExitedWithCode(1), "LoadScriptList\\(\\) scripts found");
}

// A list that names a deleted script, or is broken, loads what it can: the rest
// loads when it is bound.
TEST_F(ScriptTest, ABrokenOrStalePreloadListLoadsWhatItCan) {
    Write("LEVEL1/a.scr", "func f\n  ret\n");
    Write("LEVEL1/b.scr", "func f\n  ret\n");
    auto list = [](std::vector<datakit::ScriptListName> names) {
        datakit::ScriptPreloadList l;
        l.names = std::move(names);
        return l;
    };
    // A missing script is passed over and reading goes on, whereas a broken record ends the
    // reading and keeps what was loaded before it.
    datakit::ScriptPreloadList stale = list({Entry("a.scr"), Entry("gone.scr"), Entry("b.scr")});
    datakit::ScriptPreloadList badCount = list({Entry("a.scr")});
    badCount.count = -1;
    datakit::ScriptPreloadList tooMany = list({Entry("a.scr"), Entry("b.scr")});
    tooMany.count = 3;
    datakit::ScriptPreloadList cut = list({Entry("a.scr"), Entry("b.scr")});
    // The count takes 4 bytes and the record of a.scr 7 (a length byte, five characters and the
    // NUL), so 3 bytes of the second record remain.
    cut.truncateTo = 4 + 7 + 3;
    // A length of 6 would suit b.scr with its NUL, but the sixth byte is an X.
    datakit::ScriptPreloadList noNul = list({Entry("a.scr"), Entry("b.scrX", false, 6)});
    struct Case {
        const char* what;
        datakit::ScriptPreloadList list;
        std::vector<const char*> loaded;   // newest first
        const char* log;                   // empty: no complaint
    } cases[] = {
        {"stale", stale, {"b.scr", "a.scr"}, ""},
        {"bad count", badCount, {}, "record 0: bad count"},
        {"empty name", list({Entry("a.scr"), Entry("", true, 0)}), {"a.scr"}, "record 1: bad name length"},
        {"long name", list({Entry("a.scr"), Entry(std::string(32, 'n'))}), {"a.scr"}, "record 1: bad name length"},
        {"no NUL", noNul, {"a.scr"}, "record 1: the name has no NUL"},
        {"cut", cut, {"a.scr"}, "record 1: the list is cut"},
        {"count beyond the records", tooMany, {"b.scr", "a.scr"}, "record 2: the list is cut"},
    };
    for (const Case& c : cases) {
        ResetScriptEngineForTest();
        SetScriptPath("LEVEL1");
        ::WriteFile("LEVEL1/scrcache.dat", datakit::ScriptListImage(c.list));
        LogCapture log;
        LoadScriptList("LEVEL1\\scrcache.dat");
        std::string text = log.Take();
        std::vector<std::string> loaded;
        for (const ScriptStruct* s = ScriptList; s; s = s->Next) loaded.push_back(s->ScriptName);
        EXPECT_EQ(loaded, std::vector<std::string>(c.loaded.begin(), c.loaded.end())) << c.what;
        if (*c.log)
            EXPECT_NE(text.find(std::string("LoadScriptList() LEVEL1\\scrcache.dat: ") + c.log +
                                "; the rest load when bound\n"),
                      std::string::npos)
                << c.what << "\n" << text;
        else
            EXPECT_EQ(text.find("LoadScriptList()"), std::string::npos) << c.what << "\n" << text;
    }
}

TEST_F(ScriptTest, AListThatCannotBeWrittenKeepsTheOldOne) {
    Write("LEVEL1/a.scr", "func f\n  ret\n");
    ::WriteFile("LEVEL1/scrcache.dat", "old");
    // A folder of this name keeps the temporary file from being opened. The new list goes there
    // first, so the failure comes before the old file is touched.
    std::filesystem::create_directories("LEVEL1/scrcache.dat.tmp");
    LogCapture log;
    LoadScript("a.scr");
    SaveScriptList("LEVEL1\\scrcache.dat");
    EXPECT_NE(log.Take().find("SaveScriptList() could not write LEVEL1\\scrcache.dat\n"), std::string::npos);
    EXPECT_EQ(ReadFile("LEVEL1/scrcache.dat"), "old");
}

TEST_F(ScriptTest, ArenaPiecesAreAlignedAndVariablesEndAt65536) {
    EXPECT_EQ(AllocateScriptMem(0), nullptr);
    // Sizes are rounded up to 8, so 3 bytes take 8 and b starts 8 behind a.
    auto* a = static_cast<char*>(AllocateScriptMem(3));
    auto* b = static_cast<char*>(AllocateScriptMem(5));
    auto* c = static_cast<char*>(AllocateScriptMem(40000));   // a piece of its own
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
    // The large piece did not end the current block: the next small one continues behind b, whose
    // 5 bytes also took 8.
    EXPECT_EQ(static_cast<char*>(AllocateScriptMem(8)), b + 8);

    EXPECT_EQ(AllocateVariableMem(2), 0);
    VarMemory[1] = 5.0f;
    // The result is the first index of the new range, 2 after the two taken before. Earlier values
    // must survive and new ones start at zero. 2 + 65533 = 65535 leaves room for exactly one more.
    EXPECT_EQ(AllocateVariableMem(65533), 2);
    EXPECT_EQ(VarMemory[1], 5.0f);
    EXPECT_EQ(VarMemory[65534], 0.0f);
    EXPECT_EQ(AllocateVariableMem(1), 65535);
    EXPECT_EQ(nVariables, 65536);
    EXPECT_EXIT(AllocateVariableMem(1), testing::ExitedWithCode(1), "AllocateVariableMem\\(\\) 1 more variables");
}

TEST(ScriptText, CopyUntilSymbolStaysInsideTheTextAndTheOutput) {
    // Longer than the output: 127 characters and the NUL fill its 128 bytes, and 127 is also the
    // most an int8_t offset can hold.
    std::string longText(200, 'x');
    // next is the offset to go on from, one past the symbol: the comma of tree_2,3 is at 6, so 7,
    // then 8 at the end of the text, where it stays. An offset outside the text gives an empty
    // piece and does not move.
    struct Case {
        const char* in;
        int from;
        const char* out;
        int next;
    } cases[] = {
        {"tree_2,3", 0, "tree_2", 7}, {"tree_2,3", 7, "3", 8}, {"tree_2,3", 8, "", 8},
        {",a", 0, "", 1},             {"abc", 5, "", 5},       {"abc", -3, "", -3},
        {longText.c_str(), 0, nullptr, 127},
    };
    for (const Case& c : cases) {
        char out[128];
        // The filler makes a missing NUL visible: without one, the piece would run on into the #
        // characters.
        std::memset(out, '#', sizeof out);
        int8_t offset = static_cast<int8_t>(c.from);
        EXPECT_EQ(CopyUntilSymbol(c.in, out, ',', &offset), c.next) << c.in << " from " << c.from;
        EXPECT_EQ(offset, c.next);
        EXPECT_EQ(std::string(out), c.out ? std::string(c.out) : std::string(127, 'x'));
    }
}
