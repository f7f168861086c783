// The display as the game shell starts it, for tests and benchmarks: a main
// window, a machine of the Direct3D stand-in, and the Direct3D back end.
#pragma once

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/RenderTable.h"
#include "platform/ddraw.h"
#include "platform/win32.h"
#include "system/System.h"

namespace rig {

// As the main window's: closing it ends the message loop (the fatal path waits for that).
inline LRESULT TestWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// One popup window per process.
inline HWND TestWindow() {
    static HWND window = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "testwindow";
        RegisterClass(&wc);
        return CreateWindow("testwindow", "test", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr);
    }();
    return window;
}

// The game's own main window as the entry point opens it; opened again when a
// test has closed it. True when it is open.
inline bool OpenMainWindow() {
    if (IsWindow(ghWndMain)) return true;
    static bool registered = false;
    if (!registered) registered = InitApplication(GetModuleHandle(nullptr));
    return registered && InitInstance(GetModuleHandle(nullptr), SW_SHOWDEFAULT);
}

// A machine with the default devices and one extra display mode (in 16 and 8 bits).
inline DDTestCaps SmallMachine(int width = 64, int height = 48) {
    DDTestCaps caps = DDDefaultCapsForTest();
    caps.modes.push_back({width, height, 16});
    caps.modes.push_back({width, height, 8});
    return caps;
}

// The Direct3D back end on the test window at a 16-bit screen size, as the game
// shell's options start it: true when it started.
inline bool StartDirect3D(int width, int height) {
    ghWndMain = TestWindow();
    InitTimer();
    VideoCard = 0;
    FrontClipPlane = 1.0f;
    SetVideoParams(width, height, 16);
    return InitD3D(-1) == 1;
}

}  // namespace rig
