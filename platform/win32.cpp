#include "platform/win32.h"

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audiomix.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/names.h"
#include "platform/present.h"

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

// SDL's drivers that draw into memory only.
bool ShowsWindows(const char* driver) {
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

bool StartSDLVideo() {
    if (sdlVideoUp) return true;
    ForeignCallGuard fpu;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    sdlVideoUp = true;
    return true;
}

// ---- Clock ----

bool testClockOn = false;
int64_t testClockCounts = 0;
int64_t testClockStep = 0;  // added after every read
// The waits for events that passed at once headless (SkipsWaits), added to the clock.
int64_t skippedCounts = 0;

int64_t NowCounts() {
    if (testClockOn) {
        int64_t now = testClockCounts;
        testClockCounts += testClockStep;
        return now;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec + skippedCounts;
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

enum FeedKind { FEED_KEY, FEED_MOUSE, FEED_FOCUS, FEED_CLOSE, FEED_WAIT };
struct FeedEvent {
    int64_t atMs;
    FeedKind kind;
    int a, b;
    std::string text;  // what a wait looks for
};
std::vector<FeedEvent> feed;
size_t feedNext = 0;
bool feedLoaded = false;
int64_t feedStart = 0;
bool feedEnvChecked = false;
// The key-state read count + 1 when the feed pressed each key (0: not pressed by
// it, or pressed before anything read the keyboard).
uint64_t feedDownReads[256] = {};
// How long past its time a key's release waits for the keyboard to be read.
constexpr int64_t kFeedHoldMs = 2000;

// What the program has written to its standard output, read back for the feed's
// waits: the file behind descriptor 1 (only a regular file can be read back),
// and how far into it the last wait matched.
struct OutputWatch {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cursor = 0;
    bool unreadable = false;
};
OutputWatch watch;

void CloseOutputWatch() {
    if (watch.fd >= 0) close(watch.fd);
    watch = OutputWatch{};
}

// True once `text` appears in the standard output after the previous wait's
// match (or its start); the match then becomes the new starting point. Output
// that cannot be read back (a terminal, a pipe) meets every wait at once.
bool OutputShows(const std::string& text) {
    std::fflush(stdout);
    struct stat st;
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (!watch.unreadable) std::fprintf(stderr, "event feed: the standard output cannot be read back; waits pass\n");
        watch.unreadable = true;
        return true;
    }
    if (watch.fd < 0 || st.st_dev != watch.dev || st.st_ino != watch.ino) {
        CloseOutputWatch();
        watch.fd = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
        if (watch.fd < 0) return true;
        watch.dev = st.st_dev;
        watch.ino = st.st_ino;
    }
    if (st.st_size < watch.cursor) watch.cursor = 0;  // the file was cut short
    const off_t size = st.st_size;
    std::string seen;
    seen.resize(static_cast<size_t>(size - watch.cursor));
    size_t got = 0;
    while (got < seen.size()) {
        ssize_t n = pread(watch.fd, seen.data() + got, seen.size() - got, watch.cursor + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    seen.resize(got);
    size_t at = seen.find(text);
    if (at == std::string::npos) {
        // Keep the tail that could begin a match still being written.
        if (got >= text.size()) watch.cursor += static_cast<off_t>(got - text.size() + 1);
        return false;
    }
    watch.cursor += static_cast<off_t>(at + text.size());
    return true;
}

// A whole word as a decimal number in [lo, hi].
bool FeedNumber(std::string_view word, long long lo, long long hi, long long* out) {
    long long v;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Reads the whole feed, or nothing of it: a bad line refuses the feed, with
// the line's number and what is wrong with it in `error`.
bool ParseFeed(std::string_view text, std::vector<FeedEvent>* out, std::string* error) {
    std::vector<FeedEvent> events;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    auto quoted = [](std::string_view w) { return "\"" + std::string(w) + "\""; };
    while (!text.empty()) {
        ++lineNo;
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        line = line.substr(0, line.find('#'));
        if (line.find('\0') != std::string_view::npos) return fail("a NUL byte");
        std::vector<std::string_view> words;
        for (size_t at = 0;;) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string_view::npos) break;
            size_t stop = line.find_first_of(" \t\r", at);
            words.push_back(line.substr(at, stop == std::string_view::npos ? stop : stop - at));
            at = stop;
        }
        if (words.empty()) continue;
        // A number word, or the refusal that names it.
        long long n[2] = {0, 0};
        auto number = [&](size_t i, const char* what, long long lo, long long hi, long long* v) {
            if (FeedNumber(words[i], lo, hi, v)) return true;
            return fail(std::string(what) + " " + quoted(words[i]) + " is not a number from " + std::to_string(lo) +
                        " to " + std::to_string(hi));
        };
        long long ms;
        if (!number(0, "time", 0, INT64_MAX, &ms)) return false;
        if (words.size() < 2) return fail("a time without an event");
        std::string_view kind = words[1];
        FeedEvent ev{ms, FEED_CLOSE, 0, 0, {}};
        size_t args;
        if (kind == "key") {
            args = 2;
            if (words.size() < 4) return fail("key needs a scan code and down or up");
            if (!number(2, "scan code", 1, 255, &n[0])) return false;
            if (words[3] != "down" && words[3] != "up")
                return fail("key state " + quoted(words[3]) + " is neither down nor up");
            ev = {ms, FEED_KEY, static_cast<int>(n[0]), words[3] == "down", {}};
        } else if (kind == "mouse") {
            // Positions travel as 16-bit halves of a message.
            args = 2;
            if (words.size() < 4) return fail("mouse needs x and y");
            if (!number(2, "mouse x", INT16_MIN, INT16_MAX, &n[0])) return false;
            if (!number(3, "mouse y", INT16_MIN, INT16_MAX, &n[1])) return false;
            ev = {ms, FEED_MOUSE, static_cast<int>(n[0]), static_cast<int>(n[1]), {}};
        } else if (kind == "focus") {
            args = 1;
            if (words.size() < 3) return fail("focus needs 0 or 1");
            if (!number(2, "focus", 0, 1, &n[0])) return false;
            ev = {ms, FEED_FOCUS, static_cast<int>(n[0]), 0, {}};
        } else if (kind == "close") {
            args = 0;
        } else if (kind == "wait") {
            // The rest of the line, as it stands, is the text waited for.
            if (words.size() < 3) return fail("wait needs a text");
            size_t from = static_cast<size_t>(words[2].data() - line.data());
            size_t to = static_cast<size_t>(words.back().data() + words.back().size() - line.data());
            ev = {ms, FEED_WAIT, 0, 0, std::string(line.substr(from, to - from))};
            args = words.size() - 2;
        } else {
            return fail("unknown event " + quoted(kind));
        }
        if (words.size() > 2 + args)
            return fail(quoted(words[2 + args]) + " after the " + std::string(kind) + " event");
        events.push_back(ev);
    }
    *out = std::move(events);
    return true;
}

// Replaces the feed with the one in `text`, or keeps the old one when it is refused.
bool InstallFeed(std::string_view text, std::string* error) {
    std::vector<FeedEvent> events;
    std::string why;
    if (!ParseFeed(text, &events, &why)) {
        if (error) *error = why;
        return false;
    }
    feed = std::move(events);
    feedNext = 0;
    std::memset(feedDownReads, 0, sizeof feedDownReads);
    CloseOutputWatch();
    feedLoaded = true;
    feedEnvChecked = true;
    feedStart = NowCounts();
    return true;
}

void DeliverFeed() {
    if (!feedEnvChecked) {
        feedEnvChecked = true;
        if (!feedLoaded) {
            if (const char* path = std::getenv("GAME_EVENT_FEED"); path && *path) {
                std::string error;
                if (!LoadEventFeedFile(path, &error))
                    std::fprintf(stderr, "event feed %s not played: %s\n", path, error.c_str());
            }
        }
    }
    if (!feedLoaded) return;
    const int64_t now = NowCounts();
    int64_t nowMs = (now - feedStart) / 1000000;
    while (feedNext < feed.size() && feed[feedNext].atMs <= nowMs) {
        const FeedEvent& ev = feed[feedNext];
        // A key the feed pressed is let go only once the program has read the
        // keyboard twice since (a press the program did not see is lost), and a
        // wait holds until its text has been written.
        bool held = false;
        if (ev.kind == FEED_KEY && !ev.b && feedDownReads[ev.a] && InputKeyStateReads() + 1 < feedDownReads[ev.a] + 2 &&
            nowMs - ev.atMs < kFeedHoldMs)
            held = true;
        if (ev.kind == FEED_WAIT && !OutputShows(ev.text)) held = true;
        if (held) {
            // A key waits on its own time; a wait moves the clock with it.
            if (ev.kind == FEED_WAIT) feedStart = now - ev.atMs * 1000000;
            return;
        }
        // What follows a wait met, or a pressed key let go, keeps its distance to it.
        if (ev.kind == FEED_WAIT || (ev.kind == FEED_KEY && !ev.b && feedDownReads[ev.a])) {
            feedStart = now - ev.atMs * 1000000;
            nowMs = ev.atMs;
        }
        ++feedNext;
        if (ev.kind == FEED_KEY) feedDownReads[ev.a] = ev.b && InputKeyStateReads() > 0 ? InputKeyStateReads() + 1 : 0;
        switch (ev.kind) {
        case FEED_WAIT: break;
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
    ForeignCallGuard fpu;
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
int (*replaceProcess)(const char* path, char* const argv[]) = ::execv;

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
        if ((driver && std::strcmp(driver, "dummy") == 0) || noDisplay) {
            headlessState = 1;
        } else if (!StartSDLVideo()) {
            headlessState = 1;
        } else if (!ShowsWindows(SDL_GetCurrentVideoDriver())) {
            // A display is named but none answered, and SDL fell back to a
            // driver whose windows nobody sees (or can close).
            ForeignCallGuard fpu;
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            sdlVideoUp = false;
            headlessState = 1;
        } else {
            headlessState = 0;
        }
    }
    return headlessState == 1;
}

struct SDL_Window* GetSDLWindow(HWND hwnd) { return Alive(hwnd) ? hwnd->sdl : nullptr; }

bool ShowPicture(HWND hwnd, const uint16_t* pixels, int width, int height, int pitch) {
    SDL_Window* sdl = GetSDLWindow(hwnd);
    if (!sdl || !pixels) return false;
    PresentPicture(sdl, pixels, width, height, pitch);
    return true;
}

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
        ForeignCallGuard fpu;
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
        ForeignCallGuard fpu;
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
        ForeignCallGuard fpu;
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
    if (hwnd->sdl) {
        ForeignCallGuard fpu;
        SDL_DestroyWindow(hwnd->sdl);
    }
    hwnd->sdl = nullptr;
    for (auto it = queue.begin(); it != queue.end();)
        it = it->hwnd == hwnd ? queue.erase(it) : it + 1;
    if (mainWindow == hwnd) mainWindow = nullptr;
    return true;
}

bool IsWindow(HWND hwnd) { return hwnd && Alive(hwnd); }

bool GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect || !IsWindow(hwnd)) return false;
    *rect = {hwnd->x, hwnd->y, hwnd->x + hwnd->width, hwnd->y + hwnd->height};
    return true;
}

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
        if (sdlVideoUp) {
            ForeignCallGuard fpu;
            SDL_WaitEventTimeout(nullptr, 5);
        } else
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
    if (sdlVideoUp) {
        ForeignCallGuard fpu;
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    }
}

bool SetCursorPos(int x, int y) {
    PlatformWindow* w = Target();
    if (w && w->sdl) {
        cursorX = x;
        cursorY = y;
        InputMouseWarped(x - w->x, y - w->y);
        ForeignCallGuard fpu;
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
        // Nobody can press OK: a box that offers Cancel is answered with it.
        int answer = (type & MB_OKCANCEL) ? IDCANCEL : IDOK;
        std::printf("MessageBox [%s]: %s\n", caption, text);
        if (answer == IDCANCEL) std::printf("MessageBox [%s]: answered Cancel, no display\n", caption);
        std::fflush(stdout);
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return answer;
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
    ForeignCallGuard fpu;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return IDOK;
    }
    return pressed < 0 ? IDCANCEL : pressed;
}

bool ShellOpen(const char* url) {
    if (!url) return false;
    if (IsHeadless()) {
        std::printf("ShellOpen(%s): no display, not opened\n", url);
        std::fflush(stdout);
        return true;
    }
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

namespace {
// Headless, while a scripted feed plays the person, nobody sees the program
// wait: a wait for the next event passes at once and the clock moves on by the
// time it would have slept, so that every loop paced on the clock runs as it
// does in real time, only sooner. LOBBY_PACE=real keeps real waits, as it keeps
// the lobby's ticks in real time. Waits for another process (Sleep, the pipes)
// stay real.
bool SkipsWaits() {
    const char* pace = std::getenv("LOBBY_PACE");
    return !(pace && std::strcmp(pace, "real") == 0);
}
}  // namespace

void WaitForEvents(uint32_t milliseconds) {
    // A test's clock moves only when told: waiting would not bring the time on.
    if (testClockOn || milliseconds == 0) return;
    if (sdlVideoUp) {
        ForeignCallGuard fpu;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
        return;
    }
    // Headless, the next line of the scripted feed may fall due sooner.
    if (feedLoaded && feedNext < feed.size()) {
        int64_t due = feed[feedNext].atMs - (NowCounts() - feedStart) / 1000000;
        if (due < static_cast<int64_t>(milliseconds)) milliseconds = due < 1 ? 1u : static_cast<uint32_t>(due);
        if (SkipsWaits()) {
            skippedCounts += static_cast<int64_t>(milliseconds) * 1000000;
            return;
        }
    }
    Sleep(milliseconds);
}

void SetTestClock(bool enabled, int64_t counts) {
    testClockOn = enabled;
    testClockCounts = counts;
    testClockStep = 0;
}

void SetTestClockStep(int64_t counts) { testClockStep = counts; }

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
    // The child inherits the standard streams and the pipes made for it, nothing
    // else of this process: not its files, nor a pipe of whoever waits for this
    // process's end (a child holding that would keep the wait going).
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return INVALID_HANDLE;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd <= 2 || fd == own || crt_inheritable(static_cast<int>(fd))) continue;
            posix_spawn_file_actions_addclose(&actions, static_cast<int>(fd));
        }
        ::closedir(dir);
    }
    pid_t pid;
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return INVALID_HANDLE;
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

const char* GetExecutablePath() {
    static std::string path;
    if (path.empty()) {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            path = buf;
        } else {
            path = "/proc/self/exe";
        }
    }
    return path.c_str();
}

const char* GetExecutableDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = GetExecutablePath();
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? "./" : dir.substr(0, slash + 1);
    }
    return dir.c_str();
}

bool ReplaceProcess(const char* programName, const char* const argv[]) {
    if (!programName || !argv) {
        errno = EINVAL;
        return false;
    }
    std::string path = NameEquals(programName, "game.exe") ? std::string(GetExecutablePath()) : FindProgram(programName);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<char*> args;
    args.push_back(path.data());
    if (argv[0])
        for (const char* const* a = argv + 1; *a; ++a) args.push_back(const_cast<char*>(*a));
    args.push_back(nullptr);
    std::fflush(nullptr);  // what was written so far reaches its files before the image goes
    replaceProcess(path.c_str(), args.data());
    return false;
}

void SetProcessReplacementForTest(int (*replace)(const char* path, char* const argv[])) {
    replaceProcess = replace ? replace : ::execv;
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
    ForeignCallGuard fpu;  // the library's constructors and those of what it needs run here
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A file that is there but does not load: say why (a name it needs, say).
        const char* why = ::dlerror();
        std::fprintf(stderr, "LoadLibrary(%s): %s\n", name, why ? why : "not loadable");
        return nullptr;
    }
    return new PlatformLibrary{handle};
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module) return nullptr;
    if (auto ordinal = reinterpret_cast<uintptr_t>(name); ordinal < 0x10000) {
        // An entry by ordinal (a small number in place of the name).
        if (ordinal == 0) return nullptr;
        std::string exported = "ordinal_" + std::to_string(ordinal);
        return ::dlsym(module->handle, exported.c_str());
    }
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
    bool ok;
    {
        ForeignCallGuard fpu;  // the library's destructors
        ok = ::dlclose(module->handle) == 0;
    }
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

int IsBadReadPtr(const void* address, size_t size) {
    if (!address) return 1;
    unsigned char scratch[256];
    const auto* at = static_cast<const unsigned char*>(address);
    while (size > 0) {
        size_t chunk = size < sizeof scratch ? size : sizeof scratch;
        if (!ProbeRead(at, scratch, chunk)) return 1;
        at += chunk;
        size -= chunk;
    }
    return 0;
}

bool LoadEventFeedText(const char* text, std::string* error) {
    if (!text) {
        if (error) *error = "no text";
        return false;
    }
    return InstallFeed(text, error);
}

bool LoadEventFeedFile(const char* path, std::string* error) {
    // The name comes from the person starting the run, as the shell spells it.
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    std::vector<uint8_t> bytes;
    bool read = f && fs_ReadRest(f, bytes);
    if (f) std::fclose(f);
    if (!read) {
        if (error) *error = "could not be read";
        return false;
    }
    return InstallFeed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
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
    std::memset(feedDownReads, 0, sizeof feedDownReads);
    CloseOutputWatch();
}
