/*
 * Checks how the program reports a fatal text and how it ends. Tests that let it really end run
 * the call in a child process, send its log to a file and read that file back afterwards. The
 * others go through FatalText, whose hook turns the fatal end into an exception, so many texts can
 * be compared in one process. ReadingFile scopes decide which file name Error adds to its text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/3dcode/3Dmalloc.h"
#include "game/Tessary/shell/Tessary.h"
#include "system/Fatal.h"
#include "system/System.h"
#include "testutil.h"

namespace {
// Logs to a file of the test folder, as the program entry does.
void LogTo(const std::string& path) { StdoutFP = std::freopen(path.c_str(), "w", stdout); }

// The fatal text of the call, caught through the hook in place of the end.
std::string FatalText(const std::function<void()>& call) {
    LogCapture log;
    // Throwing leaves Error without ending the program, and the unwinding closes the ReadingFile
    // scopes that the call had opened.
    SetFatalHook([](const char* text) { throw std::string(text); });
    // Remains if the call returns normally, so a missing error shows up as a wrong text.
    std::string text = "(no fatal error)";
    try {
        call();
    } catch (const std::string& t) {
        text = t;
    }
    // Without this a later fatal error would still throw through the hook instead of ending the
    // program.
    SetFatalHook(nullptr);
    return text;
}
}  // namespace

TEST(FatalError, LogsShowsAndExitsWith1) {
    TempDir dir;
    EXPECT_EXIT(
        {
            LogTo(dir / "error.log");
            Error("broken %s at %d", "objects.dat", 12);
        },
        testing::ExitedWithCode(1), "\\[Vantrel\\] broken objects.dat at 12");
    // The child is gone by now, but the file it logged to remains in the test folder.
    std::string log = ReadFile(dir / "error.log");
    EXPECT_NE(log.find("Error:broken objects.dat at 12\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Before FreeAllChunkMemory()\n"), std::string::npos);
}

// The order is part of the check: the reason, the frame rate, the memory figures, and the release
// last.
TEST(FatalError, TheNormalEndLogsTheEndOfPlayAndExitsWith0) {
    TempDir dir;
    EXPECT_EXIT(
        {
            LogTo(dir / "error.log");
            ExitGame("Got ENDGAME message!");
        },
        testing::ExitedWithCode(0), "");
    std::string log = ReadFile(dir / "error.log");
    size_t text = log.find("Got ENDGAME message!\n");
    size_t rate = log.find("FrameRate=");
    size_t free = log.find("TotalPhysical:");
    size_t release = log.find("Before FreeAllChunkMemory()\n");
    ASSERT_NE(text, std::string::npos) << log;
    EXPECT_LT(text, rate) << log;
    EXPECT_LT(rate, free) << log;
    EXPECT_LT(free, release) << log;
    // find returns the largest size_t for a missing text, which would pass the comparison above,
    // so the last position needs a check of its own.
    EXPECT_NE(release, std::string::npos) << log;
    EXPECT_EQ(log.find("MessageBox"), std::string::npos) << log;  // no box on the normal end
}

TEST(FatalError, OutsideTextIsBoundedAndNeverAFormat) {
    TempDir dir;
    std::string hostile(600, 'A');
    hostile += "%s%n%x";
    EXPECT_EXIT(
        {
            LogTo(dir / "error.log");
            Error("bad name %s", hostile.c_str());
        },
        testing::ExitedWithCode(1), "");
    std::string log = ReadFile(dir / "error.log");
    size_t at = log.find("Error:bad name ");
    ASSERT_NE(at, std::string::npos);
    size_t end = log.find('\n', at);
    // The 6 is the length of "Error:", which does not count towards the limit. Of the 255
    // characters left, "bad name " takes 9 and the long argument 246.
    EXPECT_EQ(end - at - 6, 255u);  // the message is cut to 255 characters
}

// Sets the two guards by hand to stand for a call already under way. Error and RestoreAll then
// return without logging anything. Both guards are put back to 0, since they would silence the
// calls of later tests.
TEST(FatalError, ANestedCallReturnsAtOnce) {
    Busy = 1;  // a fatal error is being reported
    LogCapture log;
    Error("second");
    EXPECT_EQ(log.Take(), "");
    Busy = 0;

    RestoreBusy = 1;  // a release is running
    LogCapture log2;
    RestoreAll();
    EXPECT_EQ(log2.Take(), "");
    RestoreBusy = 0;
}

TEST(FatalError, TheReleaseLogsTheTablesAndFreesTheEngineMemory) {
    TempDir dir;
    EXPECT_EXIT(
        {
            LogTo(dir / "error.log");
            MallocNewProject(-1);
            MallocVertexList(10);
            Error("stop");
        },
        testing::ExitedWithCode(1), "stop");
    std::string log = ReadFile(dir / "error.log");
    char tables[80];
    // The allocations took place in the child, so the counts here are still those from before: one
    // project and ten vertices are added to get what the child logged.
    std::snprintf(tables, sizeof tables, "PMax=%d OMax=0 VMax=%d FMax=0\n", PMax + 1, VMax + 10);
    size_t at = log.find(tables);
    ASSERT_NE(at, std::string::npos) << log;
    size_t usage = log.find("Memory usage=", at);
    size_t before = log.find("Before FreeAllChunkMemory()\n", at);
    // No chunks may be left after the release, which shows that the engine's memory was given
    // back.
    size_t chunks = log.find("#chunks 0\n", at);
    EXPECT_LT(at, usage);
    EXPECT_LT(usage, before);
    EXPECT_LT(before, chunks);
    EXPECT_NE(chunks, std::string::npos) << log;
}

// Error adds the name of the innermost open ReadingFile in brackets, before a closing line break
// if the text has one. It adds nothing if the text already holds the path or its last component,
// compared without regard to case. A name that is just part of a longer word does not count:
// LoadAIMap does not name AIMap.
TEST(FatalError, ATextCausedByAFileBeingReadNamesTheFile) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"no file", [] { Error("bad size %d", 3); }, "bad size 3"},
        {"named after the text", [] { ReadingFile r("LEVEL1\\brief.dat"); Error("Row:%d", 4); },
         "Row:4 (LEVEL1\\brief.dat)"},
        {"before a closing line break", [] { ReadingFile r("AI.DAT"); Error("AI->nRoutes=%d\n", 1); },
         "AI->nRoutes=1 (AI.DAT)\n"},
        {"already named by its path", [] { ReadingFile r("LEVEL1\\World.DAT"); Error("LoadWorld(level1\\world.dat)"); },
         "LoadWorld(level1\\world.dat)"},
        {"already named by its last component", [] { ReadingFile r("WpnInfo.dat"); Error("Damage: in wpninfo.dat"); },
         "Damage: in wpninfo.dat"},
        {"named only as a word of its own", [] { ReadingFile r("LEVEL1\\AIMap"); Error("LoadAIMap: bad size 12 x 4"); },
         "LoadAIMap: bad size 12 x 4 (LEVEL1\\AIMap)"},
        {"a file of the same name", [] { ReadingFile r("LEVEL1\\AIMap"); Error("Error: AiMap Size (LEVEL1\\AIMap.raw)"); },
         "Error: AiMap Size (LEVEL1\\AIMap.raw)"},
        {"the innermost file",
         [] {
             ReadingFile world("LEVEL1\\World.DAT");
             { ReadingFile objects("objects.dat"); }
             // The scope opened and closed above must leave no trace; this second one is open when
             // the error comes.
             ReadingFile objects("objects.dat");
             Error("LoadInstance error 1");
         },
         "LoadInstance error 1 (objects.dat)"},
        {"the outer file again once the inner is done",
         [] {
             ReadingFile world("LEVEL1\\World.DAT");
             { ReadingFile objects("objects.dat"); }
             Error("AddRespawnPos() out of range");
         },
         "AddRespawnPos() out of range (LEVEL1\\World.DAT)"},
        {"none inside a scope of no file",
         [] {
             ReadingFile world("LEVEL1\\World.DAT");
             // A null name hides the outer file, so the text stays as it is although World.DAT is
             // still being read.
             ReadingFile script(nullptr);
             Error("the script's own text");
         },
         "the script's own text"},
        {"none once ended",
         [] {
             ReadingFile dialogue("dialogue.dat");
             dialogue.End();
             Error("CheckWAVLength() filename too long!");
         },
         "CheckWAVLength() filename too long!"},
        {"an outer scope ended first leaves the inner naming",
         [] {
             ReadingFile save("sg1.dat");
             ReadingFile objects("objects.dat");
             // Ends the outer scope while the inner one is open. Opening and closing another scope
             // after that must lead back to objects.dat and not to the ended sg1.dat.
             save.End();
             { ReadingFile ended("x.dat"); }
             Error("out of mem");
         },
         "out of mem (objects.dat)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FatalText(c.call), c.text);
    }
    // The scopes were closed by the unwinding: nothing is named now, and a file
    // read on another thread is never this thread's.
    ReadingFile elsewhere("x.dat");
    std::string onThread;
    // The open file is kept per thread, so x.dat is not named here. The main thread just waits in
    // join, which keeps the two from using the hook at the same time.
    std::thread t([&] { onThread = FatalText([] { Error("stop"); }); });
    t.join();
    EXPECT_EQ(onThread, "stop");
    elsewhere.End();
    EXPECT_EQ(FatalText([] { Error("stop"); }), "stop");
}

// The text gives way to the name: the bracketed name with its leading space has 19 characters, so
// 236 of the 300 letters remain within the limit of 255.
TEST(FatalError, ALongTextIsCutToKeepTheFileName) {
    std::string text = FatalText([] {
        ReadingFile r("LEVEL1\\brief.dat");
        Error("%s", std::string(300, 'x').c_str());
    });
    const std::string name = " (LEVEL1\\brief.dat)";
    EXPECT_EQ(text, std::string(255 - name.size(), 'x') + name);
}
