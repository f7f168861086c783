#include "platform/win32.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/audiomix.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/names.h"

extern char** environ;

struct PlatformWindow {
    std::string className;
    std::string title;
    WNDPROC proc = nullptr;
    SDL_Window* sdl = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool alive = true;
};

namespace {

// ---- Video subsystem and headless mode ----

int headlessState = -1;  // -1 not decided yet
bool sdlVideoUp = false;

bool StartSDLVideo() {
    if (sdlVideoUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    sdlVideoUp = true;
    return true;
}

// ---- Clock ----

bool testClockOn = false;
int64_t testClockCounts = 0;

int64_t NowCounts() {
    if (testClockOn) return testClockCounts;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- Windows and the message queue ----

std::map<std::string, WNDCLASS> classes;
// Windows are never freed, so that a stale handle still compares safely.
std::vector<PlatformWindow*>& windows = *new std::vector<PlatformWindow*>;
PlatformWindow* mainWindow = nullptr;
std::deque<MSG> queue;
bool quitPosted = false;
int quitCode = 0;
int cursorX = 0, cursorY = 0;
bool cursorHidden = false;

bool Alive(HWND hwnd) {
    for (PlatformWindow* w : windows)
        if (w == hwnd) return w->alive;
    return false;
}

PlatformWindow* Target() { return mainWindow && mainWindow->alive ? mainWindow : nullptr; }

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) |
                               ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

void PostFocus(bool active) {
    InputFocusChanged(active);
    if (PlatformWindow* w = Target()) PostMessage(w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

void PostMouse(int x, int y) {
    cursorX = x;
    cursorY = y;
    InputMouseMoved(x, y);
    if (PlatformWindow* w = Target()) PostMessage(w, WM_MOUSEMOVE, 0, PackPoint(x, y));
}

void PostKey(int scanCode, bool down) {
    InputSetKey(scanCode, down);
    if (PlatformWindow* w = Target())
        PostMessage(w, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(scanCode),
                    static_cast<LPARAM>(scanCode) << 16);
}

// ---- Scripted event feed ----

enum FeedKind { FEED_KEY, FEED_MOUSE, FEED_FOCUS, FEED_CLOSE };
struct FeedEvent {
    int64_t atMs;
    FeedKind kind;
    int a, b;
};
std::vector<FeedEvent> feed;
size_t feedNext = 0;
bool feedLoaded = false;
int64_t feedStart = 0;
bool feedEnvChecked = false;

bool ParseFeed(const char* text, std::vector<FeedEvent>* out) {
    std::vector<FeedEvent> events;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        std::string line = end ? std::string(p, end) : std::string(p);
        p = end ? end + 1 : p + line.size();
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        long long ms;
        char word[16], arg[16];
        int a = 0, b = 0, n;
        if (std::sscanf(line.c_str(), " %lld %15s%n", &ms, word, &n) < 2) {
            bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
            if (blank) continue;
            return false;
        }
        const char* rest = line.c_str() + n;
        FeedEvent ev{ms, FEED_CLOSE, 0, 0};
        if (std::strcmp(word, "key") == 0) {
            if (std::sscanf(rest, " %d %15s", &a, arg) != 2 || a <= 0 || a > 255) return false;
            if (std::strcmp(arg, "down") == 0)
                b = 1;
            else if (std::strcmp(arg, "up") == 0)
                b = 0;
            else
                return false;
            ev = {ms, FEED_KEY, a, b};
        } else if (std::strcmp(word, "mouse") == 0) {
            if (std::sscanf(rest, " %d %d", &a, &b) != 2) return false;
            ev = {ms, FEED_MOUSE, a, b};
        } else if (std::strcmp(word, "focus") == 0) {
            if (std::sscanf(rest, " %d", &a) != 1) return false;
            ev = {ms, FEED_FOCUS, a != 0, 0};
        } else if (std::strcmp(word, "close") == 0) {
            ev = {ms, FEED_CLOSE, 0, 0};
        } else {
            return false;
        }
        events.push_back(ev);
    }
    *out = std::move(events);
    return true;
}

void DeliverFeed() {
    if (!feedEnvChecked) {
        feedEnvChecked = true;
        if (!feedLoaded) {
            if (const char* path = std::getenv("GAME_EVENT_FEED"); path && *path) {
                if (!LoadEventFeedFile(path))
                    std::fprintf(stderr, "event feed %s could not be read\n", path);
            }
        }
    }
    if (!feedLoaded) return;
    int64_t nowMs = (NowCounts() - feedStart) / 1000000;
    while (feedNext < feed.size() && feed[feedNext].atMs <= nowMs) {
        const FeedEvent& ev = feed[feedNext++];
        switch (ev.kind) {
        case FEED_KEY: PostKey(ev.a, ev.b != 0); break;
        case FEED_MOUSE: PostMouse(ev.a, ev.b); break;
        case FEED_FOCUS: PostFocus(ev.a != 0); break;
        case FEED_CLOSE:
            if (PlatformWindow* w = Target()) PostMessage(w, WM_CLOSE, 0, 0);
            break;
        }
    }
}

void PumpSDL() {
    if (!sdlVideoUp) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            if (PlatformWindow* w = Target()) PostMessage(w, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) PostFocus(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) PostFocus(false);
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                if (PlatformWindow* w = Target()) PostMessage(w, WM_CLOSE, 0, 0);
            break;
        case SDL_MOUSEMOTION: PostMouse(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = e.button.button == SDL_BUTTON_LEFT     ? 1
                         : e.button.button == SDL_BUTTON_RIGHT  ? 2
                         : e.button.button == SDL_BUTTON_MIDDLE ? 3
                                                                : 0;
            InputSetMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!e.key.repeat) {
                int sc = ScanCodeFromSDL(e.key.keysym.scancode);
                if (sc) PostKey(sc, e.type == SDL_KEYDOWN);
            }
            break;
        default: break;
        }
    }
}

// ---- Child processes ----

struct Child {
    bool finished = false;
    uint32_t exitCode = 0;
};
std::map<pid_t, Child> children;
bool failNextSpawn = false;

std::string FindProgram(const char* programName) {
    std::string name = programName;
    if (name.size() > 4 && NameEquals(name.c_str() + name.size() - 4, ".exe"))
        name.resize(name.size() - 4);
    std::string here = fs_Resolve(name.c_str());
    if (::access(here.c_str(), X_OK) == 0) {
        if (here.find('/') == std::string::npos) here = "./" + here;
        return here;
    }
    std::string beside = std::string(GetExecutableDir()) + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return std::string();
}

// ---- Exception guard ----

sigjmp_buf guardJump;
volatile sig_atomic_t guardActive = 0;
ExceptionFilter guardFilter = nullptr;
const char* guardPlace = nullptr;
constexpr int kGuardSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
struct sigaction savedActions[sizeof kGuardSignals / sizeof kGuardSignals[0]];
void* altStack = nullptr;
constexpr size_t kAltStackSize = 1 << 18;

uint32_t ExceptionCodeFor(int sig, const siginfo_t* si, uint64_t sp) {
    switch (sig) {
    case SIGSEGV: {
        uint64_t addr = reinterpret_cast<uint64_t>(si->si_addr);
        uint64_t distance = addr > sp ? addr - sp : sp - addr;
        return distance < 65536 ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return si->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                         : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGTRAP:
        return si->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default: return 0;
    }
}

void FillContext(const ucontext_t* uc, CONTEXT* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    ctx->ContextFlags = 0x10000B;  // control, integer and floating-point parts
    ctx->Rax = static_cast<uint64_t>(g[REG_RAX]);
    ctx->Rbx = static_cast<uint64_t>(g[REG_RBX]);
    ctx->Rcx = static_cast<uint64_t>(g[REG_RCX]);
    ctx->Rdx = static_cast<uint64_t>(g[REG_RDX]);
    ctx->Rsi = static_cast<uint64_t>(g[REG_RSI]);
    ctx->Rdi = static_cast<uint64_t>(g[REG_RDI]);
    ctx->Rsp = static_cast<uint64_t>(g[REG_RSP]);
    ctx->Rbp = static_cast<uint64_t>(g[REG_RBP]);
    ctx->Rip = static_cast<uint64_t>(g[REG_RIP]);
    ctx->EFlags = static_cast<uint64_t>(g[REG_EFL]);
    uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    ctx->SegCs = csgsfs & 0xFFFF;
    ctx->SegGs = (csgsfs >> 16) & 0xFFFF;
    ctx->SegFs = (csgsfs >> 32) & 0xFFFF;
#else
    (void)uc;
#endif
}

void FaultHandler(int sig, siginfo_t* si, void* ucv) {
    if (!guardActive || !guardFilter) {
        signal(sig, SIG_DFL);
        if (si->si_code <= 0 || sig == SIGTRAP) raise(sig);
        return;  // a hardware fault repeats and ends the process
    }
    guardActive = 0;  // a fault inside the filter ends the process
    CONTEXT ctx;
    FillContext(static_cast<ucontext_t*>(ucv), &ctx);
    EXCEPTION_RECORD rec{ExceptionCodeFor(sig, si, ctx.Rsp), reinterpret_cast<void*>(ctx.Rip)};
    if (!ctx.Rip) rec.ExceptionAddress = si->si_addr;
    EXCEPTION_POINTERS info{&rec, &ctx};
    if (guardFilter(&info, guardPlace) == EXCEPTION_EXECUTE_HANDLER) siglongjmp(guardJump, 1);
    signal(sig, SIG_DFL);
    if (si->si_code <= 0 || sig == SIGTRAP) raise(sig);
}

void InstallGuard() {
    if (!altStack) {
        altStack = std::malloc(kAltStackSize);
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ss.ss_flags = 0;
        sigaltstack(&ss, nullptr);
    }
    for (size_t i = 0; i < sizeof kGuardSignals / sizeof kGuardSignals[0]; ++i) {
        struct sigaction sa{};
        sa.sa_sigaction = FaultHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(kGuardSignals[i], &sa, &savedActions[i]);
    }
}

void RemoveGuard() {
    for (size_t i = 0; i < sizeof kGuardSignals / sizeof kGuardSignals[0]; ++i)
        sigaction(kGuardSignals[i], &savedActions[i], nullptr);
}

int probePipe[2] = {-1, -1};

// A write to a pipe whose reader has gone (the lobby process) fails with an error
// the caller sees, instead of ending the program with a signal.
struct IgnoreBrokenPipes {
    IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }
} ignoreBrokenPipes;

}  // namespace

// ---- Video and headless ----

bool IsHeadless() {
    if (headlessState < 0) {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
        if ((driver && std::strcmp(driver, "dummy") == 0) || noDisplay)
            headlessState = 1;
        else
            headlessState = StartSDLVideo() ? 0 : 1;
    }
    return headlessState == 1;
}

struct SDL_Window* GetSDLWindow(HWND hwnd) { return Alive(hwnd) ? hwnd->sdl : nullptr; }

HINSTANCE GetModuleHandle(const char*) {
    static int instance;
    return &instance;
}

bool RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return false;
    classes[wc->lpszClassName] = *wc;
    return true;
}

bool GetWorkArea(RECT* area) {
    if (!area) return false;
    *area = {0, 0, 640, 480};
    if (!IsHeadless()) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) == 0) *area = {r.x, r.y, r.x + r.w, r.y + r.h};
    }
    return true;
}

HWND CreateWindow(const char* className, const char* title, UINT, int x, int y, int width,
                  int height, HWND, void*, HINSTANCE) {
    auto it = classes.find(className ? className : "");
    if (it == classes.end()) return nullptr;
    auto* w = new PlatformWindow;
    w->className = className;
    w->title = title ? title : "";
    w->proc = it->second.lpfnWndProc;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    if (!IsHeadless()) {
        w->sdl = SDL_CreateWindow(w->title.c_str(), x, y, width, height,
                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (!w->sdl) {
            delete w;
            return nullptr;
        }
        SDL_SetHint(kMainWindowHint, std::to_string(SDL_GetWindowID(w->sdl)).c_str());
    }
    windows.push_back(w);
    mainWindow = w;
    return w;
}

bool ShowWindow(HWND hwnd, int showCommand) {
    if (!Alive(hwnd)) return false;
    bool was = hwnd->visible;
    hwnd->visible = showCommand != SW_HIDE;
    if (hwnd->sdl) {
        if (hwnd->visible) {
            SDL_ShowWindow(hwnd->sdl);
            SDL_RaiseWindow(hwnd->sdl);
        } else {
            SDL_HideWindow(hwnd->sdl);
        }
    }
    return was;
}

bool UpdateWindow(HWND hwnd) { return Alive(hwnd); }

bool DestroyWindow(HWND hwnd) {
    if (!Alive(hwnd)) return false;
    hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    hwnd->alive = false;
    if (hwnd->sdl) SDL_DestroyWindow(hwnd->sdl);
    hwnd->sdl = nullptr;
    for (auto it = queue.begin(); it != queue.end();)
        it = it->hwnd == hwnd ? queue.erase(it) : it + 1;
    if (mainWindow == hwnd) mainWindow = nullptr;
    return true;
}

bool IsWindow(HWND hwnd) { return hwnd && Alive(hwnd); }

void PumpPlatformEvents() {
    DeliverFeed();
    PumpSDL();
    audiomix::PumpMainThread();  // the sound output's mixing and its notifications
}

bool PeekMessage(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    PumpPlatformEvents();
    if (!queue.empty()) {
        *msg = queue.front();
        if (removeFlags & PM_REMOVE) queue.pop_front();
        return true;
    }
    if (quitPosted) {
        *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0};
        if (removeFlags & PM_REMOVE) quitPosted = false;
        return true;
    }
    return false;
}

int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
        if (sdlVideoUp)
            SDL_WaitEventTimeout(nullptr, 5);
        else
            ::usleep(2000);
    }
    return msg->message == WM_QUIT ? 0 : 1;
}

bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || msg->message == WM_QUIT || !Alive(msg->hwnd)) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !Alive(hwnd)) return false;
    queue.push_back({hwnd, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode) {
    quitPosted = true;
    quitCode = exitCode;
}

void SetCursor(const char* cursor) {
    bool hide = cursor == nullptr;
    if (hide == cursorHidden) return;
    cursorHidden = hide;
    if (sdlVideoUp) SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

bool SetCursorPos(int x, int y) {
    PlatformWindow* w = Target();
    if (w && w->sdl) {
        cursorX = x;
        cursorY = y;
        InputMouseWarped(x - w->x, y - w->y);
        SDL_WarpMouseInWindow(w->sdl, x - w->x, y - w->y);  // SDL reports the move
    } else {
        InputMouseWarped(x, y);
        PostMouse(x, y);
    }
    return true;
}

void GetCursorPosForTest(int* x, int* y) {
    *x = cursorX;
    *y = cursorY;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    text = text ? text : "";
    caption = caption ? caption : "";
    if (IsHeadless()) {
        std::printf("MessageBox [%s]: %s\n", caption, text);
        std::fflush(stdout);
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return IDOK;
    }
    SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = Alive(owner) ? owner->sdl : nullptr;
    data.title = caption;
    data.message = text;
    data.numbuttons = (type & MB_OKCANCEL) ? 2 : 1;
    data.buttons = buttons;
    int pressed = IDOK;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return IDOK;
    }
    return pressed < 0 ? IDCANCEL : pressed;
}

bool ShellOpen(const char* url) {
    if (!url) return false;
    const char* argv[] = {"xdg-open", url, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    children[pid] = Child{};
    return true;
}

bool QueryPerformanceCounter(int64_t* count) {
    *count = NowCounts();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 1000000000;
    return true;
}

void Sleep(uint32_t milliseconds) {
    struct timespec rest = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void SetTestClock(bool enabled, int64_t counts) {
    testClockOn = enabled;
    testClockCounts = counts;
}

void AdvanceTestClock(int64_t counts) { testClockCounts += counts; }

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    std::memset(status, 0, sizeof *status);
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        status->dwTotalPhys = static_cast<uint64_t>(si.totalram) * si.mem_unit;
        status->dwAvailPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
    }
    // The user part of the address space, less what the process has mapped.
    status->dwTotalVirtual = uint64_t(1) << 47;
    uint64_t used = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) == 1) used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    status->dwAvailVirtual = used < status->dwTotalVirtual ? status->dwTotalVirtual - used : 0;
}

HANDLE SpawnProcess(const char* programName, const char* const argv[]) {
    if (failNextSpawn) {
        failNextSpawn = false;
        return INVALID_HANDLE;
    }
    std::string path = FindProgram(programName);
    if (path.empty()) return INVALID_HANDLE;
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return INVALID_HANDLE;
    children[pid] = Child{};
    return pid;
}

void FailNextSpawnForTest() { failNextSpawn = true; }

bool GetExitCodeProcess(HANDLE process, uint32_t* exitCode) {
    auto it = children.find(static_cast<pid_t>(process));
    if (it == children.end()) return false;
    Child& c = it->second;
    if (!c.finished) {
        int status = 0;
        pid_t r = ::waitpid(it->first, &status, WNOHANG);
        if (r == 0) {
            *exitCode = STILL_ACTIVE;
            return true;
        }
        if (r < 0) return false;
        c.finished = true;
        c.exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                       : 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    *exitCode = c.exitCode;
    return true;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

const char* GetExecutableDir() {
    static std::string dir;
    if (dir.empty()) {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            dir = buf;
            dir.resize(dir.rfind('/') + 1);
        } else {
            dir = "./";
        }
    }
    return dir.c_str();
}

void OutputDebugString(const char* text) {
    if (text) std::fputs(text, stderr);
}

struct PlatformLibrary {
    void* handle;
};

HMODULE LoadLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    std::string file = name;
    if (file.size() > 4 && NameEquals(file.c_str() + file.size() - 4, ".dll"))
        file.replace(file.size() - 4, 4, ".so");
    std::string path = fs_Resolve(file.c_str());
    if (::access(path.c_str(), R_OK) == 0) {
        if (path.find('/') == std::string::npos) path = "./" + path;
    } else {
        path = std::string(GetExecutableDir()) + file;
        if (::access(path.c_str(), R_OK) != 0) return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return new PlatformLibrary{handle};
}

void* GetProcAddress(HMODULE module, const char* name) {
    // Entries by ordinal (a small number in place of the name) are not offered.
    if (!module || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
    if (void* entry = ::dlsym(module->handle, name)) return entry;
    // "_name@N" names the stack size of the arguments on the target platform.
    const char* at = std::strrchr(name, '@');
    if (name[0] != '_' || !at || at == name + 1 || !at[1]) return nullptr;
    for (const char* p = at + 1; *p; ++p)
        if (*p < '0' || *p > '9') return nullptr;
    std::string plain(name + 1, at);
    return ::dlsym(module->handle, plain.c_str());
}

bool FreeLibrary(HMODULE module) {
    if (!module) return false;
    bool ok = ::dlclose(module->handle) == 0;
    delete module;
    return ok;
}

bool RunGuarded(void (*body)(void*), void* arg, ExceptionFilter filter, const char* place) {
    guardFilter = filter;
    guardPlace = place;
    InstallGuard();
    if (sigsetjmp(guardJump, 1) != 0) {
        guardActive = 0;
        RemoveGuard();
        return true;
    }
    guardActive = 1;
    body(arg);
    guardActive = 0;
    RemoveGuard();
    return false;
}

bool ProbeRead(const void* address, void* out, size_t size) {
    if (probePipe[0] < 0 && ::pipe2(probePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* dst = static_cast<unsigned char*>(out);
    const auto* src = static_cast<const unsigned char*>(address);
    while (size > 0) {
        size_t chunk = size < 4096 ? size : 4096;
        // The kernel copies from our address space and answers EFAULT instead of faulting.
        long w = ::syscall(SYS_write, probePipe[1], src, chunk);
        if (w <= 0) return false;
        long r = ::syscall(SYS_read, probePipe[0], dst, static_cast<size_t>(w));
        if (r != w) return false;
        src += w;
        dst += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool LoadEventFeedText(const char* text) {
    std::vector<FeedEvent> events;
    if (!text || !ParseFeed(text, &events)) return false;
    feed = std::move(events);
    feedNext = 0;
    feedLoaded = true;
    feedEnvChecked = true;
    feedStart = NowCounts();
    return true;
}

bool LoadEventFeedFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return LoadEventFeedText(text.c_str());
}

bool HasEventFeed() {
    DeliverFeed();
    return feedLoaded;
}

bool EventFeedFinished() { return feedLoaded && feedNext >= feed.size(); }

void ClearEventFeed() {
    feed.clear();
    feedNext = 0;
    feedLoaded = false;
}
