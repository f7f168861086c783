// The DirectInput 5 stand-in: the system keyboard as a 256-byte state by scan
// code, and the system mouse and joysticks, which open but are never read.
#pragma once

#include <cstdint>

#include "platform/win32.h"

#ifndef GAME_HRESULT_DEFINED
#define GAME_HRESULT_DEFINED
using HRESULT = int32_t;
#endif

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

constexpr unsigned DIRECTINPUT_VERSION_5 = 0x0500;

enum DIDeviceKind { DI_SYSKEYBOARD, DI_SYSMOUSE, DI_JOYSTICK };
enum DIDataFormat { DI_DATAFORMAT_KEYBOARD, DI_DATAFORMAT_MOUSE, DI_DATAFORMAT_JOYSTICK };

constexpr unsigned DISCL_EXCLUSIVE = 0x1;
constexpr unsigned DISCL_NONEXCLUSIVE = 0x2;
constexpr unsigned DISCL_FOREGROUND = 0x4;
constexpr unsigned DISCL_BACKGROUND = 0x8;

enum DIAxis { DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RZ };

constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;
constexpr unsigned DIEDFL_ATTACHEDONLY = 0x1;

class DirectInputDevice;

struct DIDeviceInstance {
    DIDeviceKind kind;
    int index;
    const char* name;
};
using DIEnumDevicesCallback = int (*)(const DIDeviceInstance* device, void* context);

class DirectInput {
public:
    HRESULT CreateDevice(const DIDeviceInstance& device, DirectInputDevice** out);
    HRESULT CreateDevice(DIDeviceKind kind, DirectInputDevice** out);
    HRESULT EnumDevices(DIDeviceKind kind, DIEnumDevicesCallback callback, void* context,
                        unsigned flags);
    unsigned Release();
};

class DirectInputDevice {
public:
    explicit DirectInputDevice(DIDeviceInstance instance) : instance_(instance) {}
    HRESULT SetDataFormat(DIDataFormat format);
    HRESULT SetCooperativeLevel(HWND window, unsigned flags);
    HRESULT SetAxisRange(DIAxis axis, int minimum, int maximum);
    HRESULT Initialize(HINSTANCE instance, unsigned version);
    HRESULT Acquire();
    HRESULT Unacquire();
    // Fills the device state; on failure the buffer is left as it was.
    HRESULT GetDeviceState(unsigned size, void* data);
    // The device's second interface version (another reference to this device).
    HRESULT QueryInterface2(DirectInputDevice** out);
    unsigned AddRef();
    unsigned Release();

    DIDeviceKind kind() const { return instance_.kind; }
    bool acquired() const { return acquired_; }

private:
    DIDeviceInstance instance_;
    unsigned refs_ = 1;
    bool formatSet_ = false;
    bool acquired_ = false;
    uint32_t acquiredAtFocusLoss_ = 0;
};

HRESULT DirectInputCreate(HINSTANCE instance, unsigned version, DirectInput** out);

// ---- Seams for tests ----

// The steps that can be made to fail, each with the result it answers.
enum DIFailStep {
    DIFAIL_CREATE,
    DIFAIL_CREATE_KEYBOARD,
    DIFAIL_KEYBOARD_FORMAT,
    DIFAIL_KEYBOARD_COOPERATION,
    DIFAIL_KEYBOARD_ACQUIRE,
    DIFAIL_KEYBOARD_STATE,
    DIFAIL_CREATE_MOUSE,
    DIFAIL_MOUSE_FORMAT,
    DIFAIL_MOUSE_COOPERATION,
    DIFAIL_STEP_COUNT
};
void DIFailForTest(DIFailStep step, HRESULT result);
void DIResetForTest();
// Number of attached joysticks that enumeration reports (0 by default).
void DISetJoystickCountForTest(int count);
// Devices not yet released (keyboard, mouse, joystick and DirectInput itself).
int DILiveObjectsForTest();
