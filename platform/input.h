// The live state of the keyboard, the mouse and the focus, shared by the window
// layer (which receives the events) and the DirectInput stand-in (which reports
// them). Every change is also published for the lobby process (platform/inputshare.h).
#pragma once

#include <cstdint>

// Key state by DirectInput scan code: bit 0x80 set means down.
void InputSetKey(int scanCode, bool down);
bool InputKeyDown(int scanCode);
// Releases every key and mouse button.
void InputClearKeys();
// The key state as the program reads it (256 bytes): the keys down now, and
// those that went down since the last read and are up again, as a keyboard that
// buffers its events shows a tap shorter than the time between two reads.
const uint8_t* InputKeyState();
// How often the key state has been read (by the DirectInput keyboard).
uint64_t InputKeyStateReads();

// The cursor moved to (x, y) in the window.
void InputMouseMoved(int x, int y);
// The program put the cursor at (x, y): the next move counts from there.
void InputMouseWarped(int x, int y);
// Mouse buttons: 1 left, 2 right, 3 middle.
void InputSetMouseButton(int button, bool down);
bool InputMouseButtonDown(int button);

// Called by the window layer when the application loses or regains the focus.
// Losing it marks the acquired keyboard as lost to another application.
void InputFocusChanged(bool active);
bool InputHasFocus();
// Bumped on every focus loss; a device acquired before the bump is lost.
uint32_t InputFocusLossCount();

// While held, changes are published for the lobby once, when the hold ends: a
// run of events handled together is seen whole (a pointer put back and the
// moves that were under way then cancel each other out, and are never seen apart).
void InputHoldPublishing(bool hold);

// SDL scancode to DirectInput scan code (0 when the key has none).
int ScanCodeFromSDL(int sdlScancode);

// Runs pending window-system and scripted events so that the key state is current.
void PumpPlatformEvents();
