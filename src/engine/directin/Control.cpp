/*
 * Brings up DirectInput for mouse, keyboard and joystick, and polls the keyboard. InitInput
 * creates the interface first and every device from it; it fails without the interface or keyboard
 * but goes on without mouse or joystick. DI_ReadKeys refreshes rgbKeybd and CheckKey answers from
 * that copy, so a key is only as recent as the last read. CleanupInput tests each pointer, so it
 * can also follow an InitInput that stopped partway, and it releases the interface after the
 * devices.
 */
#include "engine/directin/Control.h"

#include <cstdio>

#include "engine/Direct3d/Comerr.h"
#include "system/System.h"

DirectInput* lpdi = nullptr;
DirectInputDevice* lpdiKeyboard = nullptr;
int fKeybdAcquired = 0;
// One byte per scan code; bit 0x80 is set while the key is down.
uint8_t rgbKeybd[256];
DirectInputDevice* lpdiMouse = nullptr;
DirectInputDevice* lpdiJoystick2 = nullptr;

namespace {

int InitMouseInput() {
    if (lpdi->CreateDevice(DI_SYSMOUSE, &lpdiMouse) != DI_OK) return 0;
    if (lpdiMouse->SetDataFormat(DI_DATAFORMAT_MOUSE) != DI_OK) {
        lpdiMouse->Unacquire();
        lpdiMouse->Release();
        lpdiMouse = nullptr;
        return 0;
    }
    // Background and non-exclusive: input also arrives while another window is in front, and other
    // programs can still use the mouse.
    HRESULT hr = lpdiMouse->SetCooperativeLevel(ghWndMain, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (hr != DI_OK) {
        if (hr == DIERR_INVALIDPARAM) std::printf("DIERR_INVALIDPARAM\n");
        if (hr == DIERR_NOTINITIALIZED) std::printf("DIERR_NOTINITIALIZED\n");
        char text[1024];
        sprintCOMErrorMsg(text, sizeof text, hr, nullptr, 0, nullptr);
        std::printf("%s", text);
        lpdiMouse->Unacquire();
        lpdiMouse->Release();
        lpdiMouse = nullptr;
        std::printf("Fail set cooplevel\n");
        return 0;
    }
    lpdiMouse->Initialize(ghinst, DIRECTINPUT_VERSION_5);
    return 1;
}

// Runs once per attached joystick. A device that fails a required step is released and the
// enumeration goes on; the first that passes them all stops it.
int InitJoystickInput(const DIDeviceInstance* device, void*) {
    DirectInputDevice* joystick = nullptr;
    if (lpdi->CreateDevice(*device, &joystick) != DI_OK) return DIENUM_CONTINUE;
    if (joystick->SetDataFormat(DI_DATAFORMAT_JOYSTICK) != DI_OK ||
        joystick->SetCooperativeLevel(ghWndMain, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) != DI_OK ||
        joystick->SetAxisRange(DIJOFS_X, -1000, 1000) != DI_OK ||
        joystick->SetAxisRange(DIJOFS_Y, -1000, 1000) != DI_OK) {
        joystick->Release();
        return DIENUM_CONTINUE;
    }
    // Unlike X and Y, these results are ignored, so a stick lacking either axis is still accepted.
    joystick->SetAxisRange(DIJOFS_Z, -1000, 1000);
    joystick->SetAxisRange(DIJOFS_RZ, -1000, 1000);
    // The second interface holds its own reference, so the first can be released while
    // lpdiJoystick2 keeps the device.
    if (joystick->QueryInterface2(&lpdiJoystick2) != DI_OK) {
        joystick->Release();
        return DIENUM_CONTINUE;
    }
    joystick->Release();
    return DIENUM_STOP;
}

}  // namespace

int InitInput() {
    if (DirectInputCreate(ghinst, DIRECTINPUT_VERSION_5, &lpdi) != DI_OK) {
        lpdi = nullptr;
        return 0;
    }
    if (!InitMouseInput()) std::printf("lobby:Mouse not installed!\n");

    if (lpdi->CreateDevice(DI_SYSKEYBOARD, &lpdiKeyboard) != DI_OK) {
        std::printf("DirectInput: keyboard createddevice failed!\n");
        return 0;
    }
    if (lpdiKeyboard->SetDataFormat(DI_DATAFORMAT_KEYBOARD) != DI_OK) {
        std::printf("DirectInput: keyboard setdataformat failed!\n");
        return 0;
    }
    if (lpdiKeyboard->SetCooperativeLevel(ghWndMain, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) != DI_OK) {
        std::printf("DirectInput: keyboard setcooperativelevel failed!\n");
        return 0;
    }
    fKeybdAcquired = lpdiKeyboard->Acquire() == DI_OK;

    lpdi->EnumDevices(DI_JOYSTICK, InitJoystickInput, nullptr, DIEDFL_ATTACHEDONLY);
    if (lpdiJoystick2)
        lpdiJoystick2->Acquire();
    else
        std::printf("lobby:Joystick not installed!\n");
    return 1;
}

void DI_ReadKeys() {
    if (!lpdi || !lpdiKeyboard || !ProgramActive) return;
    HRESULT hr = lpdiKeyboard->GetDeviceState(sizeof rgbKeybd, rgbKeybd);
    // Losing the device only leads to acquiring it again here; the next call reads the keys.
    if (hr == DIERR_INPUTLOST) {
        fKeybdAcquired = 0;
        fKeybdAcquired = lpdiKeyboard->Acquire() == DI_OK;
    }
}

int CheckKey(uint8_t scanCode) {
    // While the program is inactive every key counts as up, whatever rgbKeybd still holds.
    if (!lpdi || !ProgramActive) return 0;
    // A pressed key gives 0x80, not 1, so callers must test for nonzero.
    return rgbKeybd[scanCode] & 0x80;
}

void CleanupInput() {
    if (lpdiMouse) {
        lpdiMouse->Unacquire();
        lpdiMouse->Release();
        lpdiMouse = nullptr;
    }
    if (lpdiJoystick2) {
        lpdiJoystick2->Unacquire();
        lpdiJoystick2->Release();
        lpdiJoystick2 = nullptr;
    }
    if (lpdiKeyboard) {
        if (fKeybdAcquired) lpdiKeyboard->Unacquire();
        fKeybdAcquired = 0;
        lpdiKeyboard->Release();
        lpdiKeyboard = nullptr;
    }
    if (lpdi) {
        lpdi->Release();
        lpdi = nullptr;
    }
}
