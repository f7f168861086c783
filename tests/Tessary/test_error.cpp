#include <gtest/gtest.h>

#include "3dcode/3Dmalloc.h"
#include "Tessary/shell/Tessary.h"
#include "system/System.h"
#include "testutil.h"

namespace {
// Logs to a file of the test folder, as the program entry does.
void LogTo(const std::string& path) { StdoutFP = std::freopen(path.c_str(), "w", stdout); }
}  // namespace

TEST(FatalError, LogsShowsAndExitsWith1) {
    TempDir dir;
    EXPECT_EXIT(
        {
            LogTo(dir / "error.log");
            Error("broken %s at %d", "objects.dat", 12);
        },
        testing::ExitedWithCode(1), "\\[Vantrel\\] broken objects.dat at 12");
    std::string log = ReadFile(dir / "error.log");
    EXPECT_NE(log.find("Error:broken objects.dat at 12\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Before FreeAllChunkMemory()\n"), std::string::npos);
}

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
    EXPECT_EQ(end - at - 6, 255u);  // the message is cut to 255 characters
}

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
    std::snprintf(tables, sizeof tables, "PMax=%d OMax=0 VMax=%d FMax=0\n", PMax + 1, VMax + 10);
    size_t at = log.find(tables);
    ASSERT_NE(at, std::string::npos) << log;
    size_t usage = log.find("Memory usage=", at);
    size_t before = log.find("Before FreeAllChunkMemory()\n", at);
    size_t chunks = log.find("#chunks 0\n", at);
    EXPECT_LT(at, usage);
    EXPECT_LT(usage, before);
    EXPECT_LT(before, chunks);
    EXPECT_NE(chunks, std::string::npos) << log;
}
