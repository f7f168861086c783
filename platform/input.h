// The live state of the keyboard and the focus, shared by the window layer
// (which receives the events) and the DirectInput stand-in (which reports them).
#pragma once

#include <cstdint>

// Key state by DirectInput scan code: bit 0x80 set means down.
void InputSetKey(int scanCode, bool down);
bool InputKeyDown(int scanCode);
void InputClearKeys();
const uint8_t* InputKeyState();  // 256 bytes

// Called by the window layer when the application loses or regains the focus.
// Losing it marks the acquired keyboard as lost to another application.
void InputFocusChanged(bool active);
bool InputHasFocus();
// Bumped on every focus loss; a device acquired before the bump is lost.
uint32_t InputFocusLossCount();

// SDL scancode to DirectInput scan code (0 when the key has none).
int ScanCodeFromSDL(int sdlScancode);

// Runs pending window-system and scripted events so that the key state is current.
void PumpPlatformEvents();
