/*
 * Wraps a program in its window, log, clock and crash guard. WinMainWith redirects standard output
 * to the log, makes the window, starts the clock and input, runs the program under RunGuarded and
 * ends in RestoreSystem. Function pointers registered beforehand supply the window procedure,
 * input device and loading step, with a default for each left null. A crash is reported by
 * RecordExceptionInfo; a floating-point error found by CalcFrameRate goes through _matherr to
 * Error, which calls back into ShowError and RestoreSystem. Teardown can be entered from several
 * paths, so shared handles carry an empty marker once released: null window, null log, -1 pipe
 * end.
 */
#include "system/System.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/crt.h"
#include "platform/fs.h"
#include "system/Fatal.h"

HINSTANCE ghinst = nullptr;
HWND ghWndMain = nullptr;
int ProgramActive = 1;
int runningMenu = 0;
int MouseX = 0, MouseY = 0;
int PrevMouseX = 0, PrevMouseY = 0;
// Null while no log is open. Non-null means standard output goes to the log and RestoreSystem
// still has to close it.
FILE* StdoutFP = nullptr;
// Any count above 0 makes RestoreSystem end with a box that points to the log.
int nMathErr = 0;
// -1 marks an end that is not open; RestoreSystem closes the others and puts -1 back, so that a
// second teardown does not close them again.
int Server_hpipe[2] = {-1, -1};
int Client_hpipe[2] = {-1, -1};
HANDLE hLobbyProcess = INVALID_HANDLE;
// The frequency starts at 1 so that GetExactTime never divides by zero, even when called before
// InitTimer.
int64_t starttid = 0, freq = 1;
// -1 means that no frame has been timed yet; CalcFrameRate then starts from the current time.
double OldTime = -1.0;
float dTime = 0.0f;

namespace {

// Points at string literals only, so nothing owns or frees it.
const char* logFile = "c:\\error.log";

// Registered by the game before main (constant-initialised, so that no start-up
// order can overwrite a registration).
LRESULT (*windowProcedure)(HWND, UINT, WPARAM, LPARAM) = nullptr;
int (*openInput)() = nullptr;
void (*closeInput)() = nullptr;
void (*loadingStep)() = nullptr;

// Having no input device counts as success, so a program that registers none still starts.
int OpenInput() { return openInput ? openInput() : 1; }
// Runs on each teardown and also in the crash report, so a crashed run calls the registered
// function twice. It is also called when start-up failed before the device was opened; the
// function must cope with both.
void CloseInput() {
    if (closeInput) closeInput();
}

// The class's procedure: the game's, or, before the game registered one, the
// least a window needs (its end posts the quit message that teardown waits for).
LRESULT ProgramWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The game's procedure takes over completely, the quit message on WM_DESTROY included: without
    // that post the GetMessage loop in RestoreSystem would not end.
    if (windowProcedure) return windowProcedure(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Packs the program and its argument behind the single pointer that RunGuarded hands on.
struct ProgramCall {
    void (*program)(const char*);
    const char* commandLine;
};

void RunProgram(void* arg) {
    auto* call = static_cast<ProgramCall*>(arg);
    call->program(call->commandLine);
}

}  // namespace

// Only the first character counts: "0", "0 abc" and "07" all give host.log, while null, an empty
// line or any other start gives the default. The result is a literal and stays valid for the whole
// run.
const char* ChooseLogFile(const char* commandLine) {
    if (commandLine && commandLine[0] == '0') return "host.log";
    if (commandLine && commandLine[0] == '1') return "c:\\slave.log";
    return "c:\\error.log";
}

const char* CurrentLogFile() { return logFile; }

// The window class keeps ProgramWndProc, which looks this pointer up for each message, so a
// procedure registered after the window was made takes effect from the next message.
void SetWindowProcedure(LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM)) { windowProcedure = procedure; }

void SetInputDevice(int (*open)(), void (*close)()) {
    openInput = open;
    closeInput = close;
}

void SetLoadingStep(void (*step)()) { loadingStep = step; }

int WinMainWith(HINSTANCE instance, const char* commandLine, int showCommand,
                void (*program)(const char*)) {
    ghinst = instance;
    if (!commandLine) commandLine = "";

    logFile = ChooseLogFile(commandLine);
    // Reopening stdout itself sends every later printf to the log, so the reports below need no
    // file handle of their own.
    StdoutFP = std::freopen(fs_Resolve(logFile).c_str(), "w", stdout);
    if (!StdoutFP) std::printf("Could not create error.log\n");
    // Each line reaches the file as it is written, so the log read while the game
    // runs (or after it was killed in a box) is whole up to the last line.
    if (StdoutFP) std::setvbuf(StdoutFP, nullptr, _IOLBF, 0);
    // Drops flags raised before this point, so that the first CheckMathErrors does not end the run
    // for something start-up code did.
    crt_ClearMathErrors();

    // The class must exist before the window that names it. A step that fails goes straight to the
    // teardown, which skips the window and pipes that were never opened.
    if (!InitApplication(instance)) return RestoreSystem();
    if (!InitInstance(instance, showCommand)) return RestoreSystem();
    if (!InitTimer()) return RestoreSystem();
    if (!OpenInput()) Error("InitInput() failed");

    // Lives in this stack frame, which outlasts the guarded run, so passing its address is enough.
    ProgramCall call{program, commandLine};
    bool crashed = RunGuarded(RunProgram, &call, RecordExceptionInfo, "main thread");

    // Runs after a crash too: the crash report leaves the window, the pipes and the log open for
    // it. Only the exit code differs then, 3 in place of the quit message's.
    int code = RestoreSystem();
    return crashed ? 3 : code;
}

int InitApplication(HINSTANCE instance) {
    WNDCLASS wc{};
    wc.style = 0;
    wc.lpfnWndProc = ProgramWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = IDI_APPLICATION;
    wc.hCursor = nullptr;
    wc.hbrBackground = BLACK_BRUSH;
    wc.lpszMenuName = nullptr;
    // InitInstance creates the window by this same name; the two must change together.
    wc.lpszClassName = "Comdlg32WClass";
    return RegisterClass(&wc) ? 1 : 0;
}

int InitInstance(HINSTANCE instance, int showCommand) {
    ghinst = instance;
    RECT work;
    GetWorkArea(&work);
    // Exactly over the work area: a window taller than the screen would show its
    // pictures stretched over rows nobody sees.
    HWND hwnd = CreateWindow("Comdlg32WClass", "Lumivex", WS_POPUP, work.left, work.top, work.right - work.left,
                             work.bottom - work.top, nullptr, nullptr, instance);
    if (!hwnd) return 0;
    // Set only after creation succeeded, so a failure leaves it null and RestoreSystem does not
    // wait for a window's quit message.
    ghWndMain = hwnd;
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    return 1;
}

// Handles at most 20 messages a call, so that a steady stream cannot hold up the loading work.
// With 50 waiting, three calls take 20, 20 and 10; the count is tested before the peek, so no
// message is removed without being dispatched.
void EatWinMessages() {
    if (loadingStep) loadingStep();
    MSG msg;
    for (int i = 0; i < 20 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Unlike EatWinMessages it has no limit and runs no loading step: it returns once the queue is
// empty.
void PeekMouse() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void ResetMouse() {
    MouseX = 0;
    MouseY = 0;
    // The bounds are inclusive: (200, 180) is kept, while (150, 190) fails on Y and moves both the
    // stored position and the real cursor to (100, 100), which keeps the two in step.
    if (PrevMouseX < 10 || PrevMouseX > 200 || PrevMouseY < 10 || PrevMouseY > 180) {
        PrevMouseX = 100;
        PrevMouseY = 100;
        SetCursorPos(100, 100);
    }
}

namespace {

struct ExceptionText {
    uint32_t code;
    const char* name;
    const char* meaning;
};

// Searched from the top by exception code. A code that is not listed gets no "Errorcode" line, but
// the rest of the report is still written.
constexpr ExceptionText kExceptionTexts[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION",
     "The thread tried to read from or write to a virtual address for which it does not have the appropriate access."},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED",
     "The thread tried to access an array element that is out of bounds and the underlying hardware supports bounds checking."},
    {0x80000003u, "EXCEPTION_BREAKPOINT", "A breakpoint was encountered."},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT",
     "The thread tried to read or write data that is misaligned on hardware that does not provide alignment. For example 16-bit values must be aligned on 2-byte boundaries 32-bit values on 4-byte boundaries and so on."},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND",
     "One of the operands in a floating-point operation is denormal. A denormal value is one that is too small to represent as a standard floating-point value."},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO",
     "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT",
     "The result of a floating-point operation cannot be represented exactly as a decimal fraction."},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION",
     "This exception represents any floating-point exception not included in this list."},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW",
     "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type."},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK",
     "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW",
     "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type."},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION", "The thread tried to execute an invalid instruction."},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR",
     "The thread tried to access a page that was not present and the system was unable to load the page. For example this exception might occur if a network connection is lost while running a program over the network."},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO",
     "The thread tried to divide an integer value by an integer divisor of zero."},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW",
     "The result of an integer operation caused a carry out of the most significant bit of the result."},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION",
     "An exception handler returned an invalid disposition to the exception dispatcher. Programmers using a high-level language such as C should never encounter this exception."},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION",
     "The thread tried to continue execution after a noncontinuable exception occurred."},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION",
     "The thread tried to execute an instruction whose operation is not allowed in the current machine mode."},
    {0x80000004u, "EXCEPTION_SINGLE_STEP",
     "A trace trap or other single-instruction mechanism signaled that one instruction has been executed."},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW", "The thread used up its stack."},
};

// The frame chain of a corrupted stack can loop; the walk stops after this many frames.
constexpr int kMaxCallstackFrames = 64;

}  // namespace

// Called by the guard with the state of the faulting thread. The report is written and flushed
// before anything is released, so it survives even if a release function fails in turn.
int RecordExceptionInfo(EXCEPTION_POINTERS* info, const char* place) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    const CONTEXT* c = info->ContextRecord;

    std::printf("\n\n\n*************************\n\nAn exception occured in the \"%s\", at adress %llx\n",
                place ? place : "", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    for (const ExceptionText& t : kExceptionTexts) {
        if (t.code == rec->ExceptionCode) {
            // The code is printed as a signed number: 0xC0000005 appears as -1073741819.
            std::printf("Errorcode: %d %s\n Meaning: %s\n", static_cast<int32_t>(t.code), t.name, t.meaning);
            break;
        }
    }

    std::printf("\n%6s: %d\n\n", "ContextFlags", static_cast<int>(c->ContextFlags));
    const std::pair<const char*, uint64_t> debugRegs[] = {
        {"Dr0", c->Dr0}, {"Dr1", c->Dr1}, {"Dr2", c->Dr2}, {"Dr3", c->Dr3}, {"Dr6", c->Dr6}, {"Dr7", c->Dr7}};
    for (const auto& [name, value] : debugRegs)
        std::printf("%6s: %lld\n", name, static_cast<long long>(value));
    std::printf("\n");
    std::printf("%6s: 0x%x\n", "SegCs", c->SegCs);
    // DS, ES and SS are printed only when the context says it holds them.
    if (c->HasSegDs) std::printf("%6s: 0x%x\n", "SegDs", c->SegDs);
    if (c->HasSegEs) std::printf("%6s: 0x%x\n", "SegEs", c->SegEs);
    std::printf("%6s: 0x%x\n", "SegFs", c->SegFs);
    std::printf("%6s: 0x%x\n", "SegGs", c->SegGs);
    if (c->HasSegSs) std::printf("%6s: 0x%x\n", "SegSs", c->SegSs);
    std::printf("\n");
    const std::pair<const char*, uint64_t> generalRegs[] = {
        {"Rax", c->Rax}, {"Rbx", c->Rbx}, {"Rcx", c->Rcx}, {"Rdx", c->Rdx}, {"Rsi", c->Rsi}, {"Rdi", c->Rdi}};
    for (const auto& [name, value] : generalRegs)
        std::printf("%6s: %lld\n", name, static_cast<long long>(value));
    std::printf("\n");
    std::printf("%6s: 0x%llx\n", "Rsp", static_cast<unsigned long long>(c->Rsp));
    std::printf("%6s: 0x%llx\n", "Rbp", static_cast<unsigned long long>(c->Rbp));
    std::printf("\n");
    std::printf("%6s: 0x%llx\n", "Rip", static_cast<unsigned long long>(c->Rip));
    std::printf("%6s: 0x%llx\n", "EFlags", static_cast<unsigned long long>(c->EFlags));
    std::printf("\n");

    // The stack from the faulting stack pointer up to the saved frame pointer and
    // return address (8 bytes each on this machine), in 32-bit words.
    std::printf("esp->");
    // For Rsp 0x1000 and Rbp 0x1010 the end is 0x1020: 32 bytes, or eight words, the last four
    // holding the saved frame pointer and the return address. A stack pointer at or above the end
    // prints no bytes.
    const uint64_t sp = c->Rsp, fp = c->Rbp, end = fp + 16;
    uint32_t word = 0;
    uint64_t i = 0;
    for (uint64_t p = sp; sp < end && p < end; ++p, ++i) {
        uint8_t byte;
        // The registers may hold anything after a crash, so each byte is probed first; a plain
        // read could fault again inside the report.
        if (!ProbeRead(reinterpret_cast<const void*>(p), &byte, 1)) {
            std::printf("Skipped after adress %llx, bad read ptr\n", static_cast<unsigned long long>(p));
            break;
        }
        if (p == fp) std::printf("\nebp->");
        // Words are counted from the stack pointer, not from addresses divisible by four.
        if (i % 4 == 0) {
            std::printf("\n%llx ", static_cast<unsigned long long>(p));
            word = 0;
        }
        std::printf("%3x", byte);
        // The lowest address is the lowest byte: 78 56 34 12 in memory builds 0x12345678.
        word |= static_cast<uint32_t>(byte) << (8 * (i % 4));
        if (i % 4 == 3) std::printf(" 0x%8x ", word);
        if (p == fp + 7) std::printf("pushed(ebp)");
        if (p == fp + 15) std::printf("pushed(return ptr)");
    }

    std::printf("\nCallstack:\n");
    uint64_t f = fp;
    for (int n = 0; n < kMaxCallstackFrames; ++n) {
        uint64_t frame[2];
        // Each frame holds the caller's frame pointer and then the return address. The walk
        // follows the first value until it cannot be read, as at the end of the chain, or until
        // the frame limit.
        if (!ProbeRead(reinterpret_cast<const void*>(f), frame, sizeof frame)) break;
        std::printf("BasePtr=0x%8llx , CallReturn=0x%8llx\n", static_cast<unsigned long long>(frame[0]),
                    static_cast<unsigned long long>(frame[1]));
        f = frame[0];
    }
    std::printf("\n*************************\n");
    std::fflush(stdout);

    // The game's devices go first, then the clock and input. The window and log stay open for
    // RestoreSystem, which WinMainWith calls once the guard has returned.
    RunFatalRelease();
    RestoreTimer();
    CloseInput();
    // Tells the guard to abandon the program rather than resume it at the faulting instruction.
    return EXCEPTION_EXECUTE_HANDLER;
}

int _matherr(MathErrRecord* e) {
    // Counted before Error, because Error ends in RestoreSystem, which reads the count to decide
    // on its closing box.
    ++nMathErr;
    std::printf("MathError:\n");
    switch (e->type) {
    case MATHERR_DOMAIN: std::printf("Argument domain error.\n"); break;
    case MATHERR_SING: std::printf("Argument singularity.\n"); break;
    case MATHERR_OVERFLOW: std::printf("Overflow range error.\n"); break;
    case MATHERR_UNDERFLOW:
        std::printf("The result is too small to be represented. (This condition is not currently supported.)\n");
        break;
    case MATHERR_TLOSS: std::printf("Total loss of significance.\n"); break;
    case MATHERR_PLOSS: std::printf("Partial loss of significance.\n"); break;
    default: break;
    }
    std::printf("Name of function: %s\n", e->name ? e->name : "");
    std::printf("Arg1=%f Arg2=%f\n", e->arg1, e->arg2);
    // Marks arguments outside -1 to 1, the domain of functions such as arcsine. A NaN fails both
    // comparisons and prints nothing.
    if (e->arg1 > 1 || e->arg1 < -1) std::printf("arg1 > 1 || arg1 < -1\n");
    if (e->arg2 > 1 || e->arg2 < -1) std::printf("arg2 > 1 || arg2 < -1\n");
    // Ends the process after the details are in the log. The return below is reached only when
    // Error is already under way or the normal end has begun, since Error then comes back at once.
    Error("ok");
    return 0;
}

void CheckMathErrors() {
    // No math-library hook exists here: the floating-point flags raised since the
    // last frame stand in for it, without the failing function's name and arguments.
    if (int kind = crt_TakeMathError()) {
        // The zero arguments are placeholders and keep the two range lines of _matherr from
        // printing.
        MathErrRecord e{kind, "floating-point operation", 0.0, 0.0};
        _matherr(&e);
    }
}

void ShowError(const char* text) {
    // The text reaches the terminal too; without a display the box itself goes there.
    if (!IsHeadless()) std::fprintf(stderr, "[Vantrel] %s\n", text);
    // The main window covers the work area, so it is hidden before the box appears.
    if (IsWindow(ghWndMain)) ShowWindow(ghWndMain, SW_HIDE);
    MessageBox(ghWndMain, text, "Vantrel", MB_OK | MB_ICONERROR);
}

void ShowFree() {
    MEMORYSTATUS ms;
    GlobalMemoryStatus(&ms);
    // Dividing before the cast keeps large sizes within an int: 8589934592 bytes become 8192.
    // Fractions of a megabyte are dropped.
    constexpr uint64_t MB = 1048576;
    std::printf("TotalPhysical:%d MB FreePhysical:%d MB\n", static_cast<int>(ms.dwTotalPhys / MB),
                static_cast<int>(ms.dwAvailPhys / MB));
    std::printf("TotalVirtual:%dMB FreeVirtual:%dMB\n", static_cast<int>(ms.dwTotalVirtual / MB),
                static_cast<int>(ms.dwAvailVirtual / MB));
}

// The shared teardown of the normal, fatal and crashed ends. The log closes after the window,
// pipes and input, so that whatever their handlers print still reaches it. Returns the quit
// message's code, or 0 when there was no window and no quit message waiting.
int RestoreSystem() {
    int result = 0;
    MSG msg;
    if (IsWindow(ghWndMain)) {
        DestroyWindow(ghWndMain);  // its WM_DESTROY posts the quit message
        while (GetMessage(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // GetMessage returns 0 only for the quit message, so that is the one left in msg here.
        result = static_cast<int>(msg.wParam);
    } else {
        // No window: take a quit message that is already waiting, never wait for one.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                result = static_cast<int>(msg.wParam);
                break;
            }
            DispatchMessage(&msg);
        }
    }
    ghWndMain = nullptr;
    RestoreTimer();
    CloseInput();
    // Goes through pointers so that each variable itself can be reset to -1.
    for (int* fd : {&Server_hpipe[0], &Server_hpipe[1], &Client_hpipe[0], &Client_hpipe[1]}) {
        if (*fd != -1) {
            crt_close(*fd);
            *fd = -1;
        }
    }
    if (StdoutFP) {
        // Closing the log leaves the standard output valid, pointing nowhere.
        std::fflush(StdoutFP);
        std::freopen("/dev/null", "w", stdout);
        StdoutFP = nullptr;
    }
    // Shown after the log is closed, so the file it names is complete. The window is gone by now,
    // hence no owner.
    if (nMathErr) {
        char text[64];
        std::snprintf(text, sizeof text, "Check %s", logFile);
        MessageBox(nullptr, text, "MathError", MB_OK);
    }
    return result;
}

int CheckLobbyAlive() {
    uint32_t code = 0;
    if (!GetExitCodeProcess(hLobbyProcess, &code)) {
        std::printf("GetExitCodeProcess(lobby) fails\n");
        return 0;
    }
    if (code == STILL_ACTIVE) return 1;
    // Every end of the lobby is logged as abnormal, exit code 0 included.
    std::printf("lobby: abnormal exit! (exit code %u)\n", code);
    std::fflush(stdout);
    return 0;
}

// Fixes the zero point of GetExactTime. It always returns 1, so the check in WinMainWith passes.
int InitTimer() {
    QueryPerformanceCounter(&starttid);
    QueryPerformanceFrequency(&freq);
    return 1;
}

// The performance counter holds nothing to release; the teardown paths still call this as the
// counterpart of InitTimer.
void RestoreTimer() {}

// Seconds since InitTimer: a start of 5000000, a count of 7500000 now and a frequency of 1000000
// give 2.5. Subtracting as integers first keeps the precision that large counts would lose as
// doubles.
double GetExactTime() {
    int64_t now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now - starttid) / static_cast<double>(freq);
}

// Call once per frame. With OldTime 10.0 and a reading of 10.5, dTime becomes 0.5 seconds; the
// first call gives almost 0 instead of the time since start-up. The step has no upper limit, so a
// long pause arrives as one long frame.
void CalcFrameRate() {
    if (OldTime == -1.0) OldTime = GetExactTime();
    double now = GetExactTime();
    dTime = static_cast<float>(now - OldTime);
    OldTime = now;
    // May not return: a floating-point error raised since the last check ends the process through
    // Error.
    CheckMathErrors();
}
