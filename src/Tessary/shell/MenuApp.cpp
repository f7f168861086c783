#include "Tessary/shell/MenuApp.h"

#include "system/System.h"

WNDPROC MenuLibraryWndProc = nullptr;

LRESULT MenuMainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!runningMenu || !MenuLibraryWndProc) return 0;
    return MenuLibraryWndProc(hwnd, message, wParam, lParam);
}
