/*
 * Serves DirectInput-style devices from the platform input layer, with the keyboard state as the
 * only data that can be read. DirectInputCreate hands out one static object, which creates
 * heap-allocated devices; a keyboard then needs SetDataFormat before Acquire, and Acquire before
 * GetDeviceState. A device remembers the focus-loss count from its last Acquire, so a later loss
 * makes the caller acquire again. A shared reference count and a table of injected failures let
 * tests force errors and find unreleased references.
 */
#include "platform/dinput.h"

#include <cstring>

#include "platform/input.h"

namespace {
// Static storage starts at zero, which is DI_OK, so no step fails until a test arms it.
HRESULT failures[DIFAIL_STEP_COUNT];
int joystickCount = 0;
// Counts references, not distinct objects: one created device plus one AddRef makes 2, and each
// needs its own Release.
int liveObjects = 0;
DirectInput theDirectInput;

// Takes an injected failure for this step (once).
HRESULT Injected(DIFailStep step) {
    HRESULT r = failures[step];
    failures[step] = DI_OK;
    return r;
}
}  // namespace

HRESULT DirectInputCreate(HINSTANCE, unsigned version, DirectInput** out) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (HRESULT r = Injected(DIFAIL_CREATE)) return r;
    if (version < DIRECTINPUT_VERSION_5) return DIERR_INVALIDPARAM;
    ++liveObjects;
    *out = &theDirectInput;
    return DI_OK;
}

HRESULT DirectInput::CreateDevice(DIDeviceKind kind, DirectInputDevice** out) {
    return CreateDevice(DIDeviceInstance{kind, 0, nullptr}, out);
}

HRESULT DirectInput::CreateDevice(const DIDeviceInstance& device, DirectInputDevice** out) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The index matters only for joysticks: with a count of 2, indexes 0 and 1 open and 2 is not
    // registered.
    if (device.kind == DI_SYSKEYBOARD) {
        if (HRESULT r = Injected(DIFAIL_CREATE_KEYBOARD)) return r;
    } else if (device.kind == DI_SYSMOUSE) {
        if (HRESULT r = Injected(DIFAIL_CREATE_MOUSE)) return r;
    } else if (device.index >= joystickCount) {
        return DIERR_DEVICENOTREG;
    }
    ++liveObjects;
    *out = new DirectInputDevice(device);
    return DI_OK;
}

HRESULT DirectInput::EnumDevices(DIDeviceKind kind, DIEnumDevicesCallback callback, void* context,
                                 unsigned) {
    if (!callback) return DIERR_INVALIDPARAM;
    if (kind != DI_JOYSTICK) {
        DIDeviceInstance dev{kind, 0, kind == DI_SYSKEYBOARD ? "Keyboard" : "Mouse"};
        // The record is a local, so the callback must copy what it wants to keep. Its answer is
        // ignored because there is just one device to report.
        callback(&dev, context);
        return DI_OK;
    }
    for (int i = 0; i < joystickCount; ++i) {
        DIDeviceInstance dev{DI_JOYSTICK, i, "Joystick"};
        if (callback(&dev, context) == DIENUM_STOP) break;
    }
    return DI_OK;
}

unsigned DirectInput::Release() {
    // The object is static, so nothing is deleted; only the count drops.
    if (liveObjects > 0) --liveObjects;
    return 0;
}

HRESULT DirectInputDevice::SetDataFormat(DIDataFormat format) {
    if (instance_.kind == DI_SYSKEYBOARD) {
        if (HRESULT r = Injected(DIFAIL_KEYBOARD_FORMAT)) return r;
        if (format != DI_DATAFORMAT_KEYBOARD) return DIERR_INVALIDPARAM;
    } else if (instance_.kind == DI_SYSMOUSE) {
        if (HRESULT r = Injected(DIFAIL_MOUSE_FORMAT)) return r;
        if (format != DI_DATAFORMAT_MOUSE) return DIERR_INVALIDPARAM;
    } else if (format != DI_DATAFORMAT_JOYSTICK) {
        return DIERR_INVALIDPARAM;
    }
    formatSet_ = true;
    return DI_OK;
}

HRESULT DirectInputDevice::SetCooperativeLevel(HWND, unsigned flags) {
    if (instance_.kind == DI_SYSKEYBOARD) {
        if (HRESULT r = Injected(DIFAIL_KEYBOARD_COOPERATION)) return r;
    } else if (instance_.kind == DI_SYSMOUSE) {
        if (HRESULT r = Injected(DIFAIL_MOUSE_COOPERATION)) return r;
    }
    bool exclusive = flags & DISCL_EXCLUSIVE, nonExclusive = flags & DISCL_NONEXCLUSIVE;
    bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
    // Equal values mean that both or neither flag of a pair was given. Nonexclusive with
    // foreground (0x6) passes; 0x3 and 0x4 fail on the first pair.
    if (exclusive == nonExclusive || fore == back) return DIERR_INVALIDPARAM;
    return DI_OK;
}

HRESULT DirectInputDevice::SetAxisRange(DIAxis, int minimum, int maximum) {
    if (instance_.kind != DI_JOYSTICK || minimum >= maximum) return DIERR_INVALIDPARAM;
    return DI_OK;
}

HRESULT DirectInputDevice::Initialize(HINSTANCE, unsigned version) {
    return version >= DIRECTINPUT_VERSION_5 ? DI_OK : DIERR_INVALIDPARAM;
}

HRESULT DirectInputDevice::Acquire() {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    if (instance_.kind == DI_SYSKEYBOARD)
        if (HRESULT r = Injected(DIFAIL_KEYBOARD_ACQUIRE)) return r;
    acquired_ = true;
    acquiredAtFocusLoss_ = InputFocusLossCount();
    return DI_OK;
}

HRESULT DirectInputDevice::Unacquire() {
    acquired_ = false;
    return DI_OK;
}

HRESULT DirectInputDevice::GetDeviceState(unsigned size, void* data) {
    if (!data) return DIERR_INVALIDPARAM;
    // Pumping comes before the checks, so a focus loss counted during the pump is reported by this
    // same call.
    PumpPlatformEvents();
    if (!acquired_) return DIERR_NOTACQUIRED;
    // Acquired at count 3 and read at count 4, the device answers DIERR_INPUTLOST once, then
    // DIERR_NOTACQUIRED until Acquire takes a new count.
    if (acquiredAtFocusLoss_ != InputFocusLossCount()) {
        // Another application took the input since the device was acquired.
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    if (instance_.kind != DI_SYSKEYBOARD) return DIERR_INVALIDPARAM;
    if (size != 256) return DIERR_INVALIDPARAM;
    if (HRESULT r = Injected(DIFAIL_KEYBOARD_STATE)) return r;
    std::memcpy(data, InputKeyState(), 256);
    return DI_OK;
}

HRESULT DirectInputDevice::QueryInterface2(DirectInputDevice** out) {
    if (!out) return DIERR_INVALIDPARAM;
    AddRef();
    *out = this;
    return DI_OK;
}

unsigned DirectInputDevice::AddRef() {
    ++liveObjects;
    return ++refs_;
}

unsigned DirectInputDevice::Release() {
    if (liveObjects > 0) --liveObjects;
    if (--refs_ == 0) {
        delete this;
        return 0;
    }
    return refs_;
}

void DIFailForTest(DIFailStep step, HRESULT result) {
    if (step >= 0 && step < DIFAIL_STEP_COUNT) failures[step] = result;
}

void DIResetForTest() {
    // The live count is left alone, so references still held before a reset remain visible.
    for (HRESULT& f : failures) f = DI_OK;
    joystickCount = 0;
}

void DISetJoystickCountForTest(int count) { joystickCount = count < 0 ? 0 : count; }

int DILiveObjectsForTest() { return liveObjects; }
