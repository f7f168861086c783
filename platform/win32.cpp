// The window layer: video and headless mode, windows and the message queue, the
// cursor, message boxes, the clock and memory. Its other parts: win32_feed.cpp
// (the scripted event feed), win32_process.cpp (child processes, libraries),
// win32_guard.cpp (the crash guard and safe reads).
#include "platform/win32.h"

#include <SDL.h>
#include <sys/sysinfo.h>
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
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/names.h"
#include "platform/present.h"
#include "platform/win32_impl.h"

using namespace win32_impl;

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

void PumpSDL() {
    if (!sdlVideoUp) return;
    ForeignCallGuard fpu;
    InputHoldPublishing(true);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            if (PlatformWindow* w = Target()) PostMessage(w, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) PostFocus(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) PostFocus(false);
            // The window system lost what the window showed: the last picture
            // again, also while the game draws nothing (it lacks the focus).
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                if (PlatformWindow* w = Target(); w && w->sdl && SDL_GetWindowFromID(e.window.windowID) == w->sdl)
                    PresentAgain(w->sdl);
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
    InputHoldPublishing(false);
}

}  // namespace

int64_t win32_impl::NowCounts() {
    if (testClockOn) {
        int64_t now = testClockCounts;
        testClockCounts += testClockStep;
        return now;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec + skippedCounts;
}

void win32_impl::PostFocus(bool active) {
    InputFocusChanged(active);
    if (PlatformWindow* w = Target()) PostMessage(w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

void win32_impl::PostMouse(int x, int y) {
    cursorX = x;
    cursorY = y;
    InputMouseMoved(x, y);
    if (PlatformWindow* w = Target()) PostMessage(w, WM_MOUSEMOVE, 0, PackPoint(x, y));
}

void win32_impl::PostClose() {
    if (PlatformWindow* w = Target()) PostMessage(w, WM_CLOSE, 0, 0);
}

void win32_impl::PostKey(int scanCode, bool down) {
    InputSetKey(scanCode, down);
    if (PlatformWindow* w = Target())
        PostMessage(w, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(scanCode),
                    static_cast<LPARAM>(scanCode) << 16);
}

// ---- Video and headless ----

bool IsHeadless() {
    if (headlessState < 0) {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
        if ((driver && std::strcmp(driver, "dummy") == 0) || noDisplay) {
            headlessState = 1;
        } else if (!StartSDLVideo()) {
            std::printf("Video: no display answered (%s): no window\n", SDL_GetError());
            headlessState = 1;
        } else if (!ShowsWindows(SDL_GetCurrentVideoDriver())) {
            // A display is named but none answered, and SDL fell back to a
            // driver whose windows nobody sees (or can close).
            std::printf("Video: no display answered (SDL chose its %s driver): no window\n",
                        SDL_GetCurrentVideoDriver());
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
        PresentForget(hwnd->sdl);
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

namespace {
// For tests that watch the window from outside: with GAME_PICTURE_LOG set, the
// standard output (the log) tells each tenth picture shown, as the pictures
// are counted (PresentCount).
void TellPictures() {
    static int on = -1;
    static int told = 0;
    if (on < 0) {
        const char* setting = std::getenv("GAME_PICTURE_LOG");
        on = setting && *setting ? 1 : 0;
    }
    if (!on) return;
    const int tens = PresentCount() / 10 * 10;
    if (tens <= told) return;
    told = tens;
    std::printf("Pictures shown: %d\n", tens);
    std::fflush(stdout);
}
}  // namespace

void PumpPlatformEvents() {
    TellPictures();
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

bool QueryPerformanceCounter(int64_t* count) {
    *count = NowCounts();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 1000000000;
    return true;
}

namespace {
uint64_t waits = 0;
}  // namespace

uint64_t win32_impl::WaitCount() { return waits; }

void Sleep(uint32_t milliseconds) {
    if (milliseconds > 0) ++waits;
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
    if (milliseconds > 0) ++waits;
    // A test's clock moves only when told: waiting would not bring the time on.
    if (testClockOn || milliseconds == 0) return;
    if (sdlVideoUp) {
        ForeignCallGuard fpu;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
        return;
    }
    // Headless, the next line of the scripted feed may fall due sooner.
    if (int64_t due; FeedNextDueMs(&due)) {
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

void OutputDebugString(const char* text) {
    if (text) std::fputs(text, stderr);
}

