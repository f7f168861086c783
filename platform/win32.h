// The desktop services the game was written against: one window with a message
// queue, message boxes, the performance counter, memory status, child processes
// with inherited pipes, and a structured-exception guard. Built on SDL2 and POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using HINSTANCE = void*;
using HWND = struct PlatformWindow*;
using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Window messages the game handles or sends.
enum : UINT {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    MM_MCINOTIFY = 0x03B9,
    WM_USER = 0x0400,
};
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 1;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWDEFAULT = 10;

constexpr UINT WS_POPUP = 0x80000000u;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct RECT {
    int left, top, right, bottom;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    const char* hIcon;        // name of a stock icon, e.g. IDI_APPLICATION
    const char* hCursor;      // none
    const char* hbrBackground;  // name of a stock brush, e.g. BLACK_BRUSH
    const char* lpszMenuName;
    const char* lpszClassName;
};
inline constexpr const char* IDI_APPLICATION = "application";
inline constexpr const char* BLACK_BRUSH = "black";

HINSTANCE GetModuleHandle(const char* name);

bool RegisterClass(const WNDCLASS* wc);
// The screen less the task bar and panels (the first display's usable bounds;
// 640 x 480 when headless).
bool GetWorkArea(RECT* area);
HWND CreateWindow(const char* className, const char* title, UINT style, int x, int y,
                  int width, int height, HWND parent, void* menu, HINSTANCE instance);
bool ShowWindow(HWND hwnd, int showCommand);
bool UpdateWindow(HWND hwnd);
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// The window's place and size on the desktop, as it was created.
bool GetWindowRect(HWND hwnd, RECT* rect);
// The SDL window behind a window handle (none when headless); for the presenter.
struct SDL_Window* GetSDLWindow(HWND hwnd);
// The SDL hint that holds the SDL id of the newest main window, so that a library
// loaded at run time (which has no window handles of its own) can show pictures in it.
inline constexpr const char* kMainWindowHint = "PLATFORM_MAIN_WINDOW_ID";
// Shows a finished 5-6-5 picture (`pitch` pixels a row) in the window, scaled to
// it; false without a display (nothing is shown). For code outside the renderer
// that draws for itself, such as the menu library.
bool ShowPicture(HWND hwnd, const uint16_t* pixels, int width, int height, int pitch);

bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message; 0 for the quit message, 1 otherwise.
int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// An empty cursor hides it.
void SetCursor(const char* cursor);
bool SetCursorPos(int x, int y);

// Message boxes: an SDL box with a display. Without one the text goes to the log
// and the standard error, and the box answers as a person would who cannot see
// it: OK for a box of one button, Cancel for an OK/Cancel box.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// A line for the debugger; here it goes to the standard error.
void OutputDebugString(const char* text);

// Opens a web page with the desktop's "open" action ("xdg-open", started
// directly, never through a shell). Without a display the page is only logged.
bool ShellOpen(const char* url);

bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);
// Gives up the processor for at least the given milliseconds of real time.
void Sleep(uint32_t milliseconds);
// Sleeps until a message may be waiting (the window's events, the scripted
// feed's next line) or the time is up; returns at once under a test's clock.
// Headless while the scripted feed has lines to come, it returns at once and
// moves the clock on by the time it would have slept (LOBBY_PACE=real: it sleeps).
void WaitForEvents(uint32_t milliseconds);

struct MEMORYSTATUS {
    uint64_t dwTotalPhys;
    uint64_t dwAvailPhys;
    uint64_t dwTotalVirtual;
    uint64_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

// Child processes. A process handle is the child's process id.
using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE = -1;
constexpr uint32_t STILL_ACTIVE = 259;

// Starts the program without waiting for it. "X.exe" runs "X" from beside the
// running executable (never from the working directory, which holds data); an
// absolute path runs as it stands. argv[0] is passed as given.
// The child inherits every descriptor not marked close-on-exec.
HANDLE SpawnProcess(const char* programName, const char* const argv[]);
// false when the handle is not one of ours; a finished child keeps its exit code.
bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode);
uint32_t GetCurrentProcessId();

// Replaces the running process with a program; returns only when that fails
// (errno tells why). "game.exe", the game's own name on the target platform, is
// the running executable, run by its own path; other names are found as
// SpawnProcess finds them. argv[0] becomes the path that is run. Every
// descriptor not marked close-on-exec stays open in the new program.
bool ReplaceProcess(const char* programName, const char* const argv[]);
// The running executable's own path.
const char* GetExecutablePath();
// The folder of the running executable, with a trailing "/".
const char* GetExecutableDir();

// Libraries loaded at run time. "X.dll" opens "X.so" from beside the running
// executable (never from the working directory); an absolute path opens as it
// stands. Every name the library needs from the
// program must be there when it is loaded (a program that lends its own code to
// a library exports it).
using HMODULE = struct PlatformLibrary*;
HMODULE LoadLibrary(const char* name);
// An entry by its exported name. A name in the decorated form of the target
// platform ("_name@N") that the library does not export is looked up as "name".
// An entry by ordinal (a number below 65536 in place of the name, as
// MAKEINTRESOURCE makes it) is the library's exported C name "ordinal_<n>".
void* GetProcAddress(HMODULE module, const char* name);
inline const char* MAKEINTRESOURCE(unsigned ordinal) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal & 0xFFFF));
}
bool FreeLibrary(HMODULE module);

// Structured-exception guard. Exception codes follow the classic numbering
// (0xC0000005 access violation and so on).
struct EXCEPTION_RECORD {
    uint32_t ExceptionCode;
    void* ExceptionAddress;
};

// The faulting thread's registers. On x86-64 the general registers are 64-bit.
struct CONTEXT {
    uint32_t ContextFlags;
    uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    bool HasSegDs, HasSegEs, HasSegSs;  // what the platform's context offers
    uint32_t SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    uint64_t Rax, Rbx, Rcx, Rdx, Rsi, Rdi;
    uint64_t Rsp, Rbp;
    uint64_t Rip, EFlags;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
constexpr uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t EXCEPTION_FLT_STACK_CHECK = 0xC0000092u;
constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
constexpr uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003u;
constexpr uint32_t EXCEPTION_SINGLE_STEP = 0x80000004u;

constexpr int EXCEPTION_EXECUTE_HANDLER = 1;
constexpr int EXCEPTION_CONTINUE_SEARCH = 0;

using ExceptionFilter = int (*)(EXCEPTION_POINTERS* info, const char* place);

// Runs body(arg). When a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP)
// arrives, filter(info, place) runs on an alternate stack before anything is
// unwound; when it answers EXCEPTION_EXECUTE_HANDLER the guard returns true.
// Any other answer ends the process as the signal would have.
bool RunGuarded(void (*body)(void*), void* arg, ExceptionFilter filter, const char* place);

// Copies size bytes from address into out without ever faulting; false when any
// of them cannot be read.
bool ProbeRead(const void* address, void* out, size_t size);
// Nonzero when any of the size bytes at address cannot be read (a null address
// included); never faults.
int IsBadReadPtr(const void* address, size_t size);

// ---- Seams for tests and scripted runs ----

// True when no display is available (no DISPLAY/WAYLAND_DISPLAY, none of the
// displays named answers, or SDL's "dummy" or "offscreen" video driver): no
// window is opened, everything else behaves the same.
bool IsHeadless();

// A settable clock behind the performance counter (frequency 1e9 counts).
// SetTestClock also ends any step.
void SetTestClock(bool enabled, int64_t counts);
void AdvanceTestClock(int64_t counts);
// Moves the test clock on by `counts` after every read, so that code waiting
// on the clock sees time pass without a real wait.
void SetTestClockStep(int64_t counts);

// The scripted event feed: timed key, mouse-move, focus and close events that the
// layer delivers in place of a person. Lines "<ms> key <scancode> down|up",
// "<ms> mouse <x> <y>", "<ms> focus 0|1", "<ms> close", "<ms> wait <text>",
// "<ms> frames <n>", "<ms> tick <n>"; '#' starts a comment. A wait holds the
// feed until the program's standard output (a regular file) shows the text
// after what the previous wait matched; frames holds it until the program has
// shown n more pictures (PresentCount); tick until the program's tick (as
// SetFeedTickSource tells it; none: at once) is n or more. Once the keyboard is read at all, a key the feed
// pressed goes up only after the program has read it twice since and has shown
// a picture or waited (WaitForEvents, Sleep) meanwhile, and a key it let go is
// pressed again only after the keyboard has been read since; both ten seconds
// late at the most. Events after a wait, frames or such a key keep their
// distance in time to the moment it happened.
// Times count from the moment the feed is loaded (0 and up); scan codes are 1 to
// 255, mouse positions -32768 to 32767. A feed with a bad line is refused as a
// whole (the one loaded before stays), and `error` tells which line and why. The
// environment variable GAME_EVENT_FEED names a feed file read at the first
// message pump; a refusal is reported on the standard error.
bool LoadEventFeedFile(const char* path, std::string* error = nullptr);
bool LoadEventFeedText(const char* text, std::string* error = nullptr);
// With the environment variable GAME_PICTURE_LOG set, every message pump after a
// tenth picture shown logs "Pictures shown: <count>" (a multiple of ten), so
// that a test watching a window from outside can wait for pictures (in
// PumpPlatformEvents, platform/input.h).

// The program's tick for the feed's tick events (nullptr: none); the one before.
using FeedTickSource = int (*)();
FeedTickSource SetFeedTickSource(FeedTickSource ticks);
bool HasEventFeed();
bool EventFeedFinished();
void ClearEventFeed();

// Where the cursor is (the last SetCursorPos or mouse move).
void GetCursorPosForTest(int* x, int* y);
// Fails the next SpawnProcess (tests of the fatal path).
void FailNextSpawnForTest();
// Companion programs and libraries come from this folder in place of the
// executable's own (a relative one is taken from the working directory at each
// look-up); nullptr or "" restores the executable's folder.
void SetCompanionFolderForTest(const char* folder);
// Puts a stand-in for the system's exec under ReplaceProcess: it gets the path
// and the arguments that would run and answers as exec does (-1 with errno set
// for a failure); it may end the process itself. NULL puts the real one back.
void SetProcessReplacementForTest(int (*replace)(const char* path, char* const argv[]));
