/*
 * Passes window messages to the menu's procedure while the menu runs and otherwise answers 0.
 */
#include "Tessary/shell/MenuApp.h"

#include "system/System.h"

MenuRunFunc pRunMenu = nullptr;
WNDPROC pMenuWndProc = nullptr;

LRESULT MenuMainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!runningMenu || !pMenuWndProc) return 0;
    return pMenuWndProc(hwnd, message, wParam, lParam);
}
