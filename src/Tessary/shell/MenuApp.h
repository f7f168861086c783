// The bridge to the menu library.
#pragma once

#include "platform/win32.h"

// The menu library's window procedure, once the library is loaded.
extern WNDPROC MenuLibraryWndProc;

// While the menu runs, window messages go to the menu library's own procedure.
LRESULT MenuMainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
