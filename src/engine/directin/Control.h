// The keyboard, polled once per frame into a 256-byte state by scan code.
#pragma once

#include <cstdint>

#include "platform/dinput.h"

extern DirectInput* lpdi;
extern DirectInputDevice* lpdiKeyboard;
extern int fKeybdAcquired;
extern uint8_t rgbKeybd[256];
extern DirectInputDevice* lpdiMouse;
extern DirectInputDevice* lpdiJoystick2;

int InitInput();
void DI_ReadKeys();
int CheckKey(uint8_t scanCode);
void CleanupInput();
