/*
 * Exercises the layer between the game and the operating system: window messages, mouse, load bar
 * pacing, clock, crash and math error reports, and the lobby process. Much of the tested state is
 * global, so tests drain the message queue first and put clocks, hooks and pipe handles back
 * afterwards. Paths that end the process run inside EXPECT_EXIT, in a child, and the parent then
 * reads the log the child left in the temporary directory. Time is driven by a settable clock in
 * nanoseconds, so the frame and load bar tests do not sleep. The lobby tests start a small helper
 * program and talk to it through files.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/Direct3d/RenderTable.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Program.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/crt.h"
#include "platform/dinput.h"
#include "platform/present.h"
#include "system/System.h"
#include "rig/display.h"
#include "testutil.h"

namespace {

// Dispatches what is queued instead of dropping it, so the window procedure still handles it, and
// leaves an empty queue. Tests that count messages or expect one exact mouse move need that start.
void DrainMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Packs a position as mouse messages carry it, y in the high 16 bits and x in the low: (50, 60)
// gives 60 * 65536 + 50 = 3932210. x must not be negative, or its sign bits would overwrite y.
LPARAM Point(int x, int y) { return static_cast<LPARAM>((y << 16) | x); }

// Polls until the condition holds or the time is up. The condition is tested before the deadline,
// so one that already holds succeeds at once. It runs many times, so it must bear repeated calls.
bool WaitFor(const std::function<bool()>& done, double seconds = 60.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(LogFile, ChosenByTheFirstCharacterOfTheCommandLine) {
    // Only the first character decides: "0 extra" counts as "0", while "4711 2" falls to the error
    // log because it starts with 4. A leading blank is not skipped, so " 0" falls there too.
    struct Case {
        const char* commandLine;
        const char* log;
    } cases[] = {
        {"0", "host.log"},          {"0 extra", "host.log"},       {"1", "c:\\slave.log"},
        {"4711 2", "c:\\error.log"}, {"", "c:\\error.log"},         {"2", "c:\\error.log"},
        {" 0", "c:\\error.log"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ChooseLogFile(c.commandLine), c.log) << c.commandLine;
}

TEST(MainWindow, CoversTheWorkAreaExactly) {
    ASSERT_TRUE(rig::OpenMainWindow());
    RECT work, window;
    ASSERT_TRUE(GetWorkArea(&work));
    ASSERT_TRUE(GetWindowRect(ghWndMain, &window));
    EXPECT_EQ(window.left, work.left);
    EXPECT_EQ(window.top, work.top);
    EXPECT_EQ(window.right, work.right);
    EXPECT_EQ(window.bottom, work.bottom);
}

TEST(WindowMessages, OnlyTheLatestMouseMoveCounts) {
    ASSERT_TRUE(rig::OpenMainWindow());
    DrainMessages();
    PrevMouseX = PrevMouseY = 0;
    PostMessage(ghWndMain, WM_MOUSEMOVE, 0, Point(50, 60));
    PostMessage(ghWndMain, WM_MOUSEMOVE, 0, Point(53, 65));
    PeekMouse();
    // The second move is measured from the first, 53 - 50 = 3 and 65 - 60 = 5. The first move's
    // own 50 and 60 are overwritten; adding them up would give 53 and 65.
    EXPECT_EQ(MouseX, 3);
    EXPECT_EQ(MouseY, 5);
    EXPECT_EQ(PrevMouseX, 53);
    EXPECT_EQ(PrevMouseY, 65);

    // The same through the scripted event feed, as a scripted run delivers them.
    ASSERT_TRUE(LoadEventFeedText("0 mouse 70 80\n0 mouse 60 90\n"));
    PeekMouse();
    // The previous position is still (53, 65). The first scripted move gives (17, 15), then the
    // second replaces it with 60 - 70 = -10 and 90 - 80 = 10.
    EXPECT_EQ(MouseX, -10);
    EXPECT_EQ(MouseY, 10);
    EXPECT_TRUE(EventFeedFinished());
    // The feed is global, so it is removed before other tests read the mouse.
    ClearEventFeed();
}

TEST(WindowMessages, ResetMouseRecentresOnlyOutsideTheBox) {
    ASSERT_TRUE(rig::OpenMainWindow());
    // The box spans 10 to 200 across and 10 to 180 down, edges included. The first two rows sit on
    // its edges, the last four one step outside each side.
    struct Case {
        int x, y;
        bool moved;
    } cases[] = {
        {10, 180, false}, {200, 10, false}, {100, 100, false}, {9, 100, true},
        {201, 100, true}, {100, 9, true},   {100, 181, true},
    };
    for (const Case& c : cases) {
        DrainMessages();
        PrevMouseX = c.x;
        PrevMouseY = c.y;
        // A value other than zero shows that ResetMouse itself clears the movement, also when the
        // position stays.
        MouseX = MouseY = 7;
        ResetMouse();
        EXPECT_EQ(MouseX, 0);
        EXPECT_EQ(MouseY, 0);
        int expectX = c.moved ? 100 : c.x, expectY = c.moved ? 100 : c.y;
        EXPECT_EQ(PrevMouseX, expectX) << c.x << "," << c.y;
        EXPECT_EQ(PrevMouseY, expectY) << c.x << "," << c.y;
        // The move that follows the re-centring reports no movement.
        PeekMouse();
        EXPECT_EQ(MouseX, 0);
        EXPECT_EQ(MouseY, 0);
        if (c.moved) {
            // The real cursor has to land on the same point as the stored previous position. If
            // only one of them moved, the next mouse message would report the gap between them as
            // movement.
            int cx, cy;
            GetCursorPosForTest(&cx, &cy);
            EXPECT_EQ(cx, 100);
            EXPECT_EQ(cy, 100);
        }
    }
}

namespace {
int frames = 0, freezes = 0, thaws = 0;
// FrameA and FrameB have the same body because the test only compares which of the two is
// installed.
void FrameA() { ++frames; }
void FrameB() { ++frames; }
void Freeze() { ++freezes; }
void Thaw() { ++thaws; }
}  // namespace

TEST(WindowMessages, FocusParksAndRestoresTheFrameFunction) {
    ASSERT_TRUE(rig::OpenMainWindow());
    DrawGraphicsFunc = FrameA;
    FreezeGraphicsFunc = Freeze;
    UnFreezeGraphicsFunc = Thaw;
    freezes = thaws = 0;

    // A wParam of 0 means the focus is lost, 1 that it is gained. On a loss the frame function
    // moves to PrevDrawGraphicsFunc and leaves null behind, so no frame is drawn in the
    // background.
    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(DrawGraphicsFunc, nullptr);
    EXPECT_EQ(PrevDrawGraphicsFunc, FrameA);
    EXPECT_EQ(ProgramActive, 0);
    // A second loss in a row keeps the parked function.
    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(PrevDrawGraphicsFunc, FrameA);
    // The freeze hook runs on each loss, even the second one, which had no frame function left to
    // park.
    EXPECT_EQ(freezes, 2);

    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(DrawGraphicsFunc, FrameA);
    EXPECT_EQ(PrevDrawGraphicsFunc, nullptr);
    EXPECT_EQ(ProgramActive, 1);
    EXPECT_EQ(thaws, 1);

    // Regaining the focus with nothing parked leaves the installed function alone.
    DrawGraphicsFunc = FrameB;
    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(DrawGraphicsFunc, FrameB);

    // Emptying the table while the function is parked also drops the parked one.
    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 0, 0);
    // At this point FrameB is parked and the active slot is null. Clearing only the active slot
    // would let the next focus gain bring FrameB back.
    EmptyRenderTable();
    MainWndProc(ghWndMain, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(DrawGraphicsFunc, nullptr);

    // The hooks are global; left in place, they would also run on focus changes in later tests.
    FreezeGraphicsFunc = UnFreezeGraphicsFunc = nullptr;
}

TEST(WindowMessages, EatWinMessagesDispatchesAtMostTwenty) {
    ASSERT_TRUE(rig::OpenMainWindow());
    DrainMessages();
    // 25 messages against a limit of 20 per call leave 5 in the queue. The drain above keeps
    // messages from the window's opening out of that count.
    for (int i = 0; i < 25; ++i) PostMessage(ghWndMain, WM_USER, 0, 0);
    EatWinMessages();
    int left = 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ++left;
    EXPECT_EQ(left, 5);
}

namespace {
std::vector<float> loadBars;
// Takes the place of the drawing hook, so a test sees both how often the bar was drawn and with
// what fraction.
void RecordLoadBar(float f) { loadBars.push_back(f); }

// Loading under the settable clock, the bars recorded.
class LoadingScreen : public testing::Test {
protected:
    void SetUp() override {
        DrawLoadBar = RecordLoadBar;
        loadBars.clear();
    }
    // The order matters: the pump with Loading at 0 lets the pacing notice that the load is over,
    // while the recorder is still installed. After that the real clock returns, and InitTimer must
    // follow to take its starting point from it.
    void TearDown() override {
        Loading = 0;
        EatWinMessages();
        DrawLoadBar = nullptr;
        SetTestClock(false, 0);
        InitTimer();
    }
    // A load of the level with the timer started now.
    static void BeginLoading(int maxCounter) {
        // The clock is set before InitTimer, which takes the present reading as time 0. maxCounter
        // stands for the step count of the previous load, against which the bar measures its
        // progress.
        SetTestClock(true, 1000000000);
        InitTimer();
        Loading = 1;
        Counter = 0;
        LoadMaxCounter = maxCounter;
    }
};
}  // namespace

TEST_F(LoadingScreen, EveryPumpCountsAStepAndTheBarAdvancesEvery30ms) {
    BeginLoading(10);
    EatWinMessages();  // first step draws
    EatWinMessages();  // counted, too soon to draw
    // 29 ms after the first draw is still too soon. One more millisecond makes exactly 30, which
    // is enough.
    AdvanceTestClock(29000000);
    EatWinMessages();
    AdvanceTestClock(1000000);
    EatWinMessages();  // 30 ms after the last draw
    EXPECT_EQ(Counter, 4);
    ASSERT_EQ(loadBars.size(), 2u);
    // The bar shows Counter / LoadMaxCounter: 1 / 10 at the first step and 4 / 10 at the fourth.
    // Steps two and three were not drawn but still count toward the fraction.
    EXPECT_FLOAT_EQ(loadBars[0], 0.1f);
    EXPECT_FLOAT_EQ(loadBars[1], 0.4f);

    // No previous load to measure against: the bar counts as full.
    LoadMaxCounter = 0;
    AdvanceTestClock(40000000);
    EatWinMessages();
    ASSERT_EQ(loadBars.size(), 3u);
    // Only the lower bound is checked, since the count of 0 leaves no meaningful fraction. A plain
    // division by it must not be what reaches a caller expecting a value up to 1.
    EXPECT_GT(loadBars[2], 1.0f);

    // Not loading: nothing counts, nothing draws.
    Loading = 0;
    AdvanceTestClock(40000000);
    EatWinMessages();
    EXPECT_EQ(Counter, 5);
    EXPECT_EQ(loadBars.size(), 3u);
}

// The next load times its bars afresh: its first step draws at once, whether the
// last load ended with a pump outside loading or the timer was started anew since.
TEST_F(LoadingScreen, ANewLoadingSequenceDrawsItsFirstStep) {
    struct Case {
        bool pumpBetween;
        bool timerStartedAnew;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        loadBars.clear();
        BeginLoading(4);
        // Puts the first load's draw at 0.5 s on the timer, well away from 0, so a draw time
        // carried over into the next load would show.
        AdvanceTestClock(500000000);
        EatWinMessages();
        ASSERT_EQ(loadBars.size(), 1u);

        Loading = 0;
        if (c.pumpBetween) EatWinMessages();
        if (c.timerStartedAnew) {
            BeginLoading(4);
        } else {
            Loading = 1;
            Counter = 0;
        }
        // Only 10 ms pass, less than the 30 ms interval. Without a fresh start the bar would be
        // held back: on the same timer 0.51 - 0.5 is too short, and on a restarted one 0.01 - 0.5
        // is even negative.
        AdvanceTestClock(10000000);
        EatWinMessages();
        ASSERT_EQ(loadBars.size(), 2u) << c.pumpBetween << c.timerStartedAnew;
        EXPECT_FLOAT_EQ(loadBars[1], 0.25f);
    }
}

TEST(Clock, FrameTimeComesFromThePerformanceCounter) {
    // The clock starts at 5 s to show that GetExactTime counts from InitTimer and not from the
    // clock's own zero.
    SetTestClock(true, 5000000000);
    InitTimer();
    EXPECT_DOUBLE_EQ(GetExactTime(), 0.0);
    AdvanceTestClock(250000000);
    EXPECT_DOUBLE_EQ(GetExactTime(), 0.25);

    // A negative OldTime means that no frame was measured yet. The next call then gives a dTime of
    // 0 instead of a jump of 1.25 s.
    OldTime = -1.0;
    CalcFrameRate();
    EXPECT_FLOAT_EQ(dTime, 0.0f);  // the first measurement
    // 27472527 ns is one frame at 36.4 frames a second, and dTime is in seconds, about 0.02747.
    AdvanceTestClock(27472527);
    CalcFrameRate();
    EXPECT_NEAR(dTime, 1.0 / 36.4, 1e-6);
    SetTestClock(false, 0);
    InitTimer();
}

// ---- Crash report ----

namespace {

// Builds a register set whose printed form is known. Fields not set here are zero, such as Dr7.
// The values cover both ways of printing: -5 and 2 appear in decimal, the instruction pointer and
// flags in hexadecimal.
CONTEXT SyntheticContext(uint64_t sp, uint64_t fp) {
    CONTEXT c{};
    c.ContextFlags = 0x10000B;
    c.SegCs = 0x33;
    c.Rax = static_cast<uint64_t>(-5);
    c.Rbx = 2;
    c.Rsp = sp;
    c.Rbp = fp;
    c.Rip = 0x401000;
    c.EFlags = 0x246;
    return c;
}

// Runs the report on a made-up exception and returns what it logged. The context is a copy that
// lives until the call is over, because the exception record only points at it.
std::string Report(uint32_t code, CONTEXT ctx) {
    EXCEPTION_RECORD rec{code, reinterpret_cast<void*>(0x401000)};
    EXCEPTION_POINTERS info{&rec, &ctx};
    LogCapture log;
    EXPECT_EQ(RecordExceptionInfo(&info, "main thread"), EXCEPTION_EXECUTE_HANDLER);
    return log.Take();
}

}  // namespace

TEST(CrashReport, BannerRegistersStackAndCallstack) {
    // Bytes 0 to 7 lie between the stack and frame pointers, 8 to 15 hold the saved frame pointer
    // and 16 to 23 the return address. Byte i holds 0xA0 + i, so each printed byte tells its
    // position.
    alignas(16) uint8_t stack[24];
    for (int i = 0; i < 24; ++i) stack[i] = static_cast<uint8_t>(0xA0 + i);
    uint64_t sp = reinterpret_cast<uint64_t>(stack), fp = sp + 8;
    std::memset(stack + 8, 0, 8);  // the saved frame pointer ends the walk

    std::string text = Report(EXCEPTION_ACCESS_VIOLATION, SyntheticContext(sp, fp));

    // Searching backwards from position 0 can only match at the very start, so the banner must
    // come first in the report.
    EXPECT_EQ(text.rfind("\n\n\n*************************\n\nAn exception occured in the \"main thread\", at adress 401000\n", 0), 0u)
        << text;
    // The code is printed as a signed 32-bit number: 0xC0000005 becomes -1073741819.
    EXPECT_NE(text.find("Errorcode: -1073741819 EXCEPTION_ACCESS_VIOLATION\n Meaning: The thread tried to read"),
              std::string::npos);
    EXPECT_NE(text.find("\nContextFlags: 1048587\n"), std::string::npos);
    EXPECT_NE(text.find("   Dr7: 0\n"), std::string::npos);
    EXPECT_NE(text.find(" SegCs: 0x33\n"), std::string::npos);
    EXPECT_NE(text.find("   Rax: -5\n   Rbx: 2\n"), std::string::npos);
    EXPECT_NE(text.find("   Rip: 0x401000\nEFlags: 0x246\n"), std::string::npos);

    char expected[1024];
    // The dump prints four bytes a line and their little-endian value, so a0 a1 a2 a3 reads
    // 0xa3a2a1a0. Zeros are padded with blanks, not digits. The call stack prints the return
    // address as one 64-bit value, b7 down to b0.
    std::snprintf(expected, sizeof expected,
                  "esp->\n%llx  a0 a1 a2 a3 0xa3a2a1a0 \n%llx  a4 a5 a6 a7 0xa7a6a5a4 "
                  "\nebp->\n%llx   0  0  0  0 0x       0 \n%llx   0  0  0  0 0x       0 pushed(ebp)"
                  "\n%llx  b0 b1 b2 b3 0xb3b2b1b0 \n%llx  b4 b5 b6 b7 0xb7b6b5b4 pushed(return ptr)"
                  "\nCallstack:\nBasePtr=0x       0 , CallReturn=0xb7b6b5b4b3b2b1b0\n"
                  "\n*************************\n",
                  (unsigned long long)sp, (unsigned long long)sp + 4, (unsigned long long)sp + 8,
                  (unsigned long long)sp + 12, (unsigned long long)sp + 16, (unsigned long long)sp + 20);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(CrashReport, UnknownCodeAndEmptyStackAndUnreadableFrames) {
    // A stack pointer at or above the frame pointer plus 16: no bytes, straight to the call stack.
    alignas(16) uint64_t frame[2] = {0, 0x1234};
    // The stack pointer passed below is fp + 16, just past the saved frame pointer and the return
    // address. The dump therefore has no bytes, yet the walk still finds return address 0x1234 and
    // ends at the zero saved pointer.
    uint64_t fp = reinterpret_cast<uint64_t>(frame);
    std::string text = Report(0xE0000001u, SyntheticContext(fp + 16, fp));
    EXPECT_NE(text.find("An exception occured"), std::string::npos);
    // A code without a known name gets no error code line at all, while the registers still
    // follow.
    EXPECT_EQ(text.find("Errorcode:"), std::string::npos);
    EXPECT_NE(text.find("   Rsp: 0x"), std::string::npos);
    EXPECT_NE(text.find("esp->\nCallstack:\nBasePtr=0x       0 , CallReturn=0x    1234\n\n****"), std::string::npos)
        << text;

    // An unreadable stack is reported, not touched.
    text = Report(EXCEPTION_ACCESS_VIOLATION, SyntheticContext(16, 24));
    EXPECT_NE(text.find("esp->Skipped after adress 10, bad read ptr\n\nCallstack:\n\n****"), std::string::npos)
        << text;

    // A frame chain that loops stops after 64 frames.
    alignas(16) uint64_t loop[2];
    // The saved frame pointer points at its own frame, so the walk never reaches a zero and only
    // the limit of 64 ends it.
    loop[0] = reinterpret_cast<uint64_t>(loop);
    loop[1] = 0x99;
    text = Report(EXCEPTION_BREAKPOINT, SyntheticContext(reinterpret_cast<uint64_t>(loop) + 16,
                                                         reinterpret_cast<uint64_t>(loop)));
    size_t lines = 0;
    for (size_t at = text.find("BasePtr="); at != std::string::npos; at = text.find("BasePtr=", at + 1)) ++lines;
    EXPECT_EQ(lines, 64u);
}

namespace {
// The text is flushed before the fault so that it is in the log ahead of the report. The volatile
// address keeps the compiler from reasoning about the write, and 0x10 lies in the unmapped first
// page.
void CrashingProgram(const char*) {
    std::printf("about to crash\n");
    std::fflush(stdout);
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}
void QuitAtOnce(const char*) {}
void GameSqrtOfMinusOne(const char*) {
    // Volatile keeps the root from being computed at compile time, since only a run-time operation
    // raises the floating-point invalid flag. CalcFrameRate then performs the check that reports
    // it.
    volatile double minusOne = -1.0;
    volatile double root = std::sqrt(minusOne);
    (void)root;
    CalcFrameRate();
}
// A driver behind the window system that raises the invalid flag while it runs,
// as a GL driver does while it starts.
void RaisingDriver() {
    volatile double zero = 0.0;
    volatile double nan = zero / zero;
    (void)nan;
}
void PresentThroughARaisingDriver(const char*) {
    std::vector<uint16_t> picture(64 * 48);
    // The hook makes the driver raise the flag during the present. The frame check after it must
    // find nothing, as the game itself made no error.
    SetPresentDriverForTest(RaisingDriver);
    PresentPicture(nullptr, picture.data(), 64, 48, 64);
    SetPresentDriverForTest(nullptr);
    CalcFrameRate();
}
// The reverse case: the flag is already raised when the present begins. Clearing all flags around
// the driver would hide the game's error, so the present has to carry it through to CalcFrameRate.
void GameErrorThenAPresent(const char*) {
    volatile double minusOne = -1.0;
    volatile double root = std::sqrt(minusOne);
    (void)root;
    std::vector<uint16_t> picture(64 * 48);
    PresentPicture(nullptr, picture.data(), 64, 48, 64);
    CalcFrameRate();
}
void RaiseDomainError(const char*) {
    volatile double zero = 0.0;
    volatile double nan = zero / zero;
    (void)nan;
    CalcFrameRate();
}
}  // namespace

TEST(CrashReport, ARealFaultWritesTheReportAndExitsWith3) {
    TempDir dir;
    // The empty command line selects c:\error.log, which ends up as error.log in the temporary
    // directory. The child exits with 3 after an exception, against 1 for a fatal error and 0 for
    // a normal end.
    EXPECT_EXIT(std::exit(WinMainWith(GetModuleHandle(nullptr), "", SW_SHOWDEFAULT, CrashingProgram)),
                testing::ExitedWithCode(3), "");
    std::string log = ReadFile(dir / "error.log");
    EXPECT_NE(log.find("about to crash\n"), std::string::npos) << log;
    EXPECT_NE(log.find("An exception occured in the \"main thread\", at adress "), std::string::npos) << log;
    EXPECT_NE(log.find("Errorcode: -1073741819 EXCEPTION_ACCESS_VIOLATION"), std::string::npos) << log;
    EXPECT_NE(log.find("Callstack:\n"), std::string::npos);
    EXPECT_NE(log.find("\n*************************\n"), std::string::npos);
    // After the report the game's release runs.
    EXPECT_NE(log.find("Before FreeAllChunkMemory()\n", log.find("Callstack:\n")), std::string::npos) << log;
}

TEST(WinMainRun, WritesTheChosenLogAndEndsWithTheQuitCode) {
    TempDir dir;
    EXPECT_EXIT(std::exit(WinMainWith(GetModuleHandle(nullptr), "0", SW_SHOWDEFAULT, QuitAtOnce)),
                testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "host.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "error.log"));
}

TEST(WinMainRun, KeyboardFailureIsFatal) {
    TempDir dir;
    // The input failure is armed inside the statement and so only in the child process; later
    // tests here still get a working keyboard.
    EXPECT_EXIT(
        {
            DIFailForTest(DIFAIL_CREATE, DIERR_GENERIC);
            std::exit(WinMainWith(GetModuleHandle(nullptr), "", SW_SHOWDEFAULT, QuitAtOnce));
        },
        testing::ExitedWithCode(1), "InitInput\\(\\) failed");
    EXPECT_NE(ReadFile(dir / "error.log").find("Error:InitInput() failed\n"), std::string::npos);
}

TEST(MathError, ReportsAndEndsThroughTheFatalPathNamingTheLogInUse) {
    TempDir dir;
    // The message on the error stream must name host.log, the file that "0" selected, not the
    // default error log.
    EXPECT_EXIT(std::exit(WinMainWith(GetModuleHandle(nullptr), "0", SW_SHOWDEFAULT, RaiseDomainError)),
                testing::ExitedWithCode(1), "\\[MathError\\] Check host.log");
    std::string log = ReadFile(dir / "host.log");
    EXPECT_NE(log.find("MathError:\nArgument domain error.\nName of function: "), std::string::npos) << log;
    EXPECT_NE(log.find("Arg1=0.000000 Arg2=0.000000\n"), std::string::npos);
    EXPECT_NE(log.find("Error:ok\n"), std::string::npos);
}

TEST(MathError, OnlyTheGamesOwnErrorsAreReported) {
    struct Case {
        const char* what;
        void (*program)(const char*);
        bool reported;
    } cases[] = {
        {"sqrt(-1) in the game", GameSqrtOfMinusOne, true},
        {"the invalid flag raised inside the window system", PresentThroughARaisingDriver, false},
        {"the game's error, with a picture presented before the frame's check", GameErrorThenAPresent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.reported) {
            EXPECT_EXIT(std::exit(WinMainWith(GetModuleHandle(nullptr), "0", SW_SHOWDEFAULT, c.program)),
                        testing::ExitedWithCode(1), "\\[MathError\\] Check host.log");
        } else {
            EXPECT_EXIT(std::exit(WinMainWith(GetModuleHandle(nullptr), "0", SW_SHOWDEFAULT, c.program)),
                        testing::ExitedWithCode(0), "");
        }
        // The report and the fatal path's "Error:ok" line must appear together or not at all, so
        // both are compared with the same expectation.
        std::string log = ReadFile(dir / "host.log");
        EXPECT_EQ(log.find("MathError:\nArgument domain error.\n") != std::string::npos, c.reported) << log;
        EXPECT_EQ(log.find("Error:ok\n") != std::string::npos, c.reported) << log;
    }
}

TEST(MathError, ArgumentsOutsideTheUnitRangeAreNamed) {
    // Type 99 has no description, so the report goes straight from its heading to the function
    // name. Both arguments lie outside -1 to 1, one on each side, and each gets its own line.
    MathErrRecord e{99, "asin", -3.0, 1.5};
    LogCapture log;
    Busy = 1;  // keep the fatal path from ending this process
    _matherr(&e);
    Busy = 0;
    nMathErr = 0;
    EXPECT_EQ(log.Take(),
              "MathError:\nName of function: asin\nArg1=-3.000000 Arg2=1.500000\n"
              "arg1 > 1 || arg1 < -1\narg2 > 1 || arg2 < -1\n");
}

// ---- Lobby process ----

TEST(Lobby, StartedWithItsArgumentsAndTheProcessHandleMessage) {
    TempDir dir;
    // Gives the helper the name under which StartLobby looks for the lobby. The first argument it
    // receives is still "lobby.exe", as the expected text below shows.
    std::filesystem::create_symlink(HelperPath("fake_lobby"), dir / "lobby");
    const int addr[6] = {192, 168, 0, 7, 0, 0};
    LogCapture log;
    StartLobby(0x5, addr, 8, 2, 3, "Unnamed");
    std::string out = log.Take();

    // The helper writes its arguments first, then the message under a temporary name, and renames
    // that last. Once lobby_msg.txt exists, both files are complete.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "lobby_msg.txt"); }));
    char expectedArgs[256];
    std::snprintf(expectedArgs, sizeof expectedArgs,
                  "lobby.exe\n%d %d %d %d 5 0 192 168 0 7 0 0 8 2 3 Unnamed\n", Server_hpipe[0], Server_hpipe[1],
                  Client_hpipe[0], Client_hpipe[1]);
    EXPECT_EQ(ReadFile(dir / "lobby_args.txt"), expectedArgs);

    uint32_t pid = GetCurrentProcessId();
    char expectedMsg[32];
    // The message is 9 bytes, or 18 hexadecimal digits: five fixed ones, then the process id with
    // its lowest byte first. An id of 0x1234 would end in 34120000.
    std::snprintf(expectedMsg, sizeof expectedMsg, "0000450400%02x%02x%02x%02x", pid & 0xFF, (pid >> 8) & 0xFF,
                  (pid >> 16) & 0xFF, pid >> 24);
    EXPECT_EQ(ReadFile(dir / "lobby_msg.txt"), std::string(expectedMsg, 18));
    char expectedLog[64];
    std::snprintf(expectedLog, sizeof expectedLog, "Send game.exe handle to lobby: %u\n", pid);
    EXPECT_EQ(out, expectedLog);

    // Alive until it ends; then an exit of any code is abnormal.
    EXPECT_EQ(CheckLobbyAlive(), 1);
    // The helper looks for this file every 10 ms and exits with 0 once it is there. The log is
    // captured anew before polling because the check that notices the exit writes the line.
    WriteFile(dir / "lobby_exit", "");
    LogCapture exitLog;
    ASSERT_TRUE(WaitFor([] { return CheckLobbyAlive() == 0; }));
    EXPECT_NE(exitLog.Take().find("lobby: abnormal exit! (exit code 0)\n"), std::string::npos);
    EXPECT_EQ(CheckLobbyAlive(), 0);

    // The pipe ends stay open in this process after the lobby is gone. They are closed and set to
    // -1 so that no later code uses or closes a reused descriptor number.
    for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
        crt_close(*fd);
        *fd = -1;
    }
}

TEST(Lobby, LongGameNamesAreCutToTheCommandLineLimit) {
    TempDir dir;
    std::filesystem::create_symlink(HelperPath("fake_lobby"), dir / "lobby");
    const int addr[6] = {0, 0, 0, 0, 0, 0};
    std::string name(300, 'N');
    LogCapture log;
    StartLobby(-1, addr, 1, 0, 1, name.c_str());
    log.Take();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "lobby_msg.txt"); }));
    std::string args = ReadFile(dir / "lobby_args.txt");
    // Drops the program name's line and keeps the single long argument. The limit covers the
    // numbers in front as well, so fewer than 127 characters of the name remain.
    std::string text = args.substr(args.find('\n') + 1);
    EXPECT_EQ(text.size(), 127u + 1u);  // 127 characters and the line end
    WriteFile(dir / "lobby_exit", "");
    ASSERT_TRUE(WaitFor([] {
        LogCapture quiet;
        return CheckLobbyAlive() == 0;
    }));
    for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
        crt_close(*fd);
        *fd = -1;
    }
}

// The lobby gets the standard streams and the game's pipes, nothing else of the
// game: a descriptor it kept (a file of the game, the pipe through which a waiting
// parent learns of the game's end) would live on after the game as long as the
// lobby does.
TEST(Lobby, InheritsOnlyThePipesOfItsCommandLine) {
    TempDir dir;
    std::filesystem::create_symlink(HelperPath("fake_lobby"), dir / "lobby");
    // This file and the pipe below are opened without the close-on-exec flag, so an ordinary child
    // would inherit them. That makes them a real trial of what StartLobby passes on.
    int file = ::open((dir / "kept.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    int waiting[2];
    ASSERT_EQ(::pipe(waiting), 0);
    // Names what a descriptor refers to, which stays comparable between processes even where the
    // numbers differ. readlink adds no terminating zero, so the length comes from its result; a
    // failure gives an empty string.
    auto target = [](const std::string& link) {
        char buffer[256];
        ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    };
    const std::string self = "/proc/self/fd/";
    const std::string kept[] = {target(self + std::to_string(file)), target(self + std::to_string(waiting[0])),
                                target(self + std::to_string(waiting[1]))};
    const int addr[6] = {0, 0, 0, 0, 0, 0};
    LogCapture log;
    StartLobby(-1, addr, 1, 0, 1, "x");
    log.Take();
    std::vector<std::string> pipes;
    for (int fd : {Server_hpipe[0], Server_hpipe[1], Client_hpipe[0], Client_hpipe[1]})
        pipes.push_back(target(self + std::to_string(fd)));
    std::vector<std::string> held;
    // hLobbyProcess holds the process id here. The lobby is still waiting for lobby_exit, so its
    // descriptor directory can be read.
    const std::string fds = "/proc/" + std::to_string(static_cast<long>(hLobbyProcess)) + "/fd";
    for (const auto& e : std::filesystem::directory_iterator(fds)) held.push_back(target(e.path().string()));
    for (const std::string& t : kept) EXPECT_EQ(std::count(held.begin(), held.end(), t), 0) << t;
    for (const std::string& t : pipes) EXPECT_GE(std::count(held.begin(), held.end(), t), 1) << t;

    WriteFile(dir / "lobby_exit", "");
    ASSERT_TRUE(WaitFor([] {
        LogCapture quiet;
        return CheckLobbyAlive() == 0;
    }));
    for (int fd : {file, waiting[0], waiting[1]}) ::close(fd);
    for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
        crt_close(*fd);
        *fd = -1;
    }
}

TEST(Lobby, MissingProgramAndUnknownProcess) {
    TempDir dir;
    const int addr[6] = {0, 0, 0, 0, 0, 0};
    // The directory holds no program called lobby. The error ends the process, hence the child; a
    // failed spawn, tried next, must end with the same message.
    EXPECT_EXIT(StartLobby(-1, addr, 1, 0, 1, "x"), testing::ExitedWithCode(1),
                "The lobby \\(the program lobby beside the game\\) is not found");
    EXPECT_EXIT(
        {
            FailNextSpawnForTest();
            StartLobby(-1, addr, 1, 0, 1, "x");
        },
        testing::ExitedWithCode(1), "The lobby \\(the program lobby beside the game\\) is not found");

    // Far above the largest process id Linux hands out, so it cannot match a running process. A
    // failed query counts as a lobby that is not alive.
    hLobbyProcess = 999999999;
    LogCapture log;
    EXPECT_EQ(CheckLobbyAlive(), 0);
    EXPECT_EQ(log.Take(), "GetExitCodeProcess(lobby) fails\n");
}

TEST(Teardown, RestoreSystemWithoutAWindowReturnsAtOnce) {
    ASSERT_TRUE(rig::OpenMainWindow());
    // ghWndMain keeps the old handle after this, so RestoreSystem has to cope with a handle that
    // no longer names a window, and must not wait for messages that will not come.
    DestroyWindow(ghWndMain);  // as when a person closes the window
    EXPECT_FALSE(IsWindow(ghWndMain));
    EXPECT_EQ(RestoreSystem(), 0);
    // And with nothing queued at all.
    EXPECT_EQ(RestoreSystem(), 0);
}
