/*
 * Keeps the current keyboard, mouse and focus state, fed by event-style setters and read by
 * polling. Each effective change is also copied into a snapshot and handed to InputSharePublish,
 * for readers in other processes. InputHoldPublishing can gather several changes into one
 * snapshot. Key arrays are indexed by the scan codes that ScanCodeFromSDL produces. Polling
 * through InputKeyState uses up remembered taps, so it changes state as well as reporting it.
 */
#include "platform/input.h"

#include <SDL.h>

#include <cstring>

#include "platform/inputshare.h"
#include "platform/win32.h"

namespace {
// One byte per scan code, 0x80 while down and 0 while up. Entry 0 is never set, since 0 means no
// key.
uint8_t keys[256];
// Keys that went down since the program last read the key state: a read shows
// them down once even when they are up again (a tap between two reads), unless
// the tap is older than kTapMemory (the program read no keys meanwhile, as while
// a menu of the menu library ran: what was pressed there is not the game's).
uint8_t unseen[256];
// Performance counter ticks at the last release of each key, from which InputKeyState takes the
// age of a tap.
int64_t releasedAt[256];
constexpr double kTapMemory = 0.5;  // seconds

int64_t Now() {
    int64_t now = 0;
    QueryPerformanceCounter(&now);
    return now;
}
// The buffer InputKeyState hands out; each read overwrites it, so a caller wanting to keep a state
// must copy it.
uint8_t view[256];
// Presses of each key and of each mouse button so far (wrapping), for readers
// in other processes, which cannot clear what they have seen.
uint8_t keyPresses[256];
uint8_t buttonPresses[3];
bool hasFocus = true;
uint32_t focusLosses = 0;
// Bit 0 is button 1, bit 1 button 2, bit 2 button 3.
uint32_t buttons = 0;
// The last known cursor position, from which the next movement is measured. Only the accumulated
// travel is published, not this position.
int cursorX = 0, cursorY = 0;
int32_t travelX = 0, travelY = 0;

// Holds nest, so this is a count rather than a flag; publishDue remembers that something changed
// meanwhile.
int publishHolds = 0;
bool publishDue = false;

// While a hold is in force this only notes that a snapshot is owed. The snapshot is filled when it
// is finally sent, so it carries the latest state, not that of the first change.
void Publish() {
    if (publishHolds > 0) {
        publishDue = true;
        return;
    }
    publishDue = false;
    InputSnapshot s;
    std::memcpy(s.keys, keys, sizeof keys);
    s.focus = hasFocus;
    s.mouseX = travelX;
    s.mouseY = travelY;
    s.buttons = buttons;
    std::memcpy(s.keyPresses, keyPresses, sizeof keyPresses);
    std::memcpy(s.buttonPresses, buttonPresses, sizeof buttonPresses);
    InputSharePublish(s);
}
}  // namespace

void InputHoldPublishing(bool hold) {
    if (hold) {
        ++publishHolds;
        return;
    }
    // Only the release that brings the count to 0 publishes, and only if something changed. With
    // two holds and three key changes, the first release sends nothing and the second sends one
    // snapshot. A release without a hold is ignored.
    if (publishHolds > 0 && --publishHolds == 0 && publishDue) Publish();
}

void InputSetKey(int scanCode, bool down) {
    if (scanCode <= 0 || scanCode > 255) return;
    uint8_t value = down ? 0x80 : 0;
    // A repeated report of the same state stops here, so keyboard auto-repeat does not count as
    // new presses.
    if (keys[scanCode] == value) return;
    keys[scanCode] = value;
    if (down) {
        unseen[scanCode] = 0x80;
        ++keyPresses[scanCode];
    } else {
        // The age of a tap runs from the release. A key still held needs no time, as its own bit
        // shows it down.
        releasedAt[scanCode] = Now();
    }
    Publish();
}

bool InputKeyDown(int scanCode) {
    return scanCode > 0 && scanCode <= 255 && (keys[scanCode] & 0x80);
}

// Pending taps go too, or a key pressed before the clearing would still show up at the next read.
// The press counters are kept, because other processes compare them with earlier values.
void InputClearKeys() {
    std::memset(keys, 0, sizeof keys);
    std::memset(unseen, 0, sizeof unseen);
    buttons = 0;
    Publish();
}

namespace {
uint64_t keyStateReads = 0;
}

const uint8_t* InputKeyState() {
    ++keyStateReads;
    int64_t frequency = 1;
    QueryPerformanceFrequency(&frequency);
    // The limit in counter ticks: at 10,000,000 ticks a second, half a second is 5,000,000.
    const int64_t now = Now(), memory = static_cast<int64_t>(kTapMemory * static_cast<double>(frequency));
    for (int i = 0; i < 256; ++i) {
        // A key pressed and released 0.1 s ago still shows as down; one released 0.8 s ago does
        // not. For a held key the result makes no difference, since keys already has the bit.
        bool tapped = unseen[i] && now - releasedAt[i] <= memory;
        view[i] = keys[i] | (tapped ? 0x80 : 0);
    }
    // Forgets taps that were too old as well as those just shown, so none can appear in a later
    // read.
    std::memset(unseen, 0, sizeof unseen);
    return view;
}

uint64_t InputKeyStateReads() { return keyStateReads; }

void InputMouseMoved(int x, int y) {
    // Wrapping sums: the reader takes differences.
    travelX = static_cast<int32_t>(static_cast<uint32_t>(travelX) + static_cast<uint32_t>(x - cursorX));
    // Summed as unsigned because signed overflow is undefined in C++. A move from 100 to 130 adds
    // 30.
    travelY = static_cast<int32_t>(static_cast<uint32_t>(travelY) + static_cast<uint32_t>(y - cursorY));
    cursorX = x;
    cursorY = y;
    Publish();
}

// Moves the reference point without adding travel. After a warp to 320, a move to 325 counts as 5,
// however far the warp jumped. No published field changes, so nothing is sent.
void InputMouseWarped(int x, int y) {
    cursorX = x;
    cursorY = y;
}

void InputSetMouseButton(int button, bool down) {
    if (button < 1 || button > 3) return;
    uint32_t bit = 1u << (button - 1);
    uint32_t now = down ? (buttons | bit) : (buttons & ~bit);
    // Repeats end here, before the press counter, as with keys.
    if (now == buttons) return;
    buttons = now;
    if (down) ++buttonPresses[button - 1];
    Publish();
}

// The range is tested first, which keeps the shift count between 0 and 2.
bool InputMouseButtonDown(int button) { return button >= 1 && button <= 3 && (buttons & (1u << (button - 1))); }

void InputFocusChanged(bool active) {
    // Counts only the change from focused to unfocused, so a second loss notice in a row adds
    // nothing.
    if (!active && hasFocus) ++focusLosses;
    hasFocus = active;
    // Releases may go to another window once focus is gone, so everything held is let go here.
    // InputClearKeys publishes by itself, with hasFocus already updated.
    if (!active)
        InputClearKeys();
    else
        Publish();
}

bool InputHasFocus() { return hasFocus; }

uint32_t InputFocusLossCount() { return focusLosses; }

// SDL scan codes name physical key positions, so the result does not depend on the keyboard
// layout. Results fit the 256-entry key arrays.
int ScanCodeFromSDL(int sc) {
    // The PC keyboard's set-1 scan codes, extended keys with bit 0x80.
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F1: return 0x3B;
    case SDL_SCANCODE_F2: return 0x3C;
    case SDL_SCANCODE_F3: return 0x3D;
    case SDL_SCANCODE_F4: return 0x3E;
    case SDL_SCANCODE_F5: return 0x3F;
    case SDL_SCANCODE_F6: return 0x40;
    case SDL_SCANCODE_F7: return 0x41;
    case SDL_SCANCODE_F8: return 0x42;
    case SDL_SCANCODE_F9: return 0x43;
    case SDL_SCANCODE_F10: return 0x44;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_F13: return 0x64;
    case SDL_SCANCODE_F14: return 0x65;
    case SDL_SCANCODE_F15: return 0x66;
    case SDL_SCANCODE_INTERNATIONAL2: return 0x70;  // kana
    case SDL_SCANCODE_INTERNATIONAL1: return 0x73;
    case SDL_SCANCODE_INTERNATIONAL4: return 0x79;  // convert
    case SDL_SCANCODE_INTERNATIONAL5: return 0x7B;  // no convert
    case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;  // yen
    case SDL_SCANCODE_KP_EQUALS: return 0x8D;
    case SDL_SCANCODE_AUDIOPREV: return 0x90;
    case SDL_SCANCODE_AUDIONEXT: return 0x99;
    case SDL_SCANCODE_KP_ENTER: return 0x9C;
    // Bit 0x80 tells twin keys apart: left Ctrl is 0x1D, right Ctrl 0x9D.
    case SDL_SCANCODE_RCTRL: return 0x9D;
    case SDL_SCANCODE_MUTE: return 0xA0;
    case SDL_SCANCODE_CALCULATOR: return 0xA1;
    case SDL_SCANCODE_AUDIOPLAY: return 0xA2;
    case SDL_SCANCODE_AUDIOSTOP: return 0xA4;
    case SDL_SCANCODE_VOLUMEDOWN: return 0xAE;
    case SDL_SCANCODE_VOLUMEUP: return 0xB0;
    case SDL_SCANCODE_WWW: return 0xB2;
    case SDL_SCANCODE_KP_COMMA: return 0xB3;
    case SDL_SCANCODE_KP_DIVIDE: return 0xB5;
    case SDL_SCANCODE_PRINTSCREEN: return 0xB7;
    case SDL_SCANCODE_RALT: return 0xB8;
    case SDL_SCANCODE_PAUSE: return 0xC5;
    // The navigation keys share the low bits of the keypad keys: Home is 0xC7 against 0x47 for
    // keypad 7.
    case SDL_SCANCODE_HOME: return 0xC7;
    case SDL_SCANCODE_UP: return 0xC8;
    case SDL_SCANCODE_PAGEUP: return 0xC9;
    case SDL_SCANCODE_LEFT: return 0xCB;
    case SDL_SCANCODE_RIGHT: return 0xCD;
    case SDL_SCANCODE_END: return 0xCF;
    case SDL_SCANCODE_DOWN: return 0xD0;
    case SDL_SCANCODE_PAGEDOWN: return 0xD1;
    case SDL_SCANCODE_INSERT: return 0xD2;
    case SDL_SCANCODE_DELETE: return 0xD3;
    case SDL_SCANCODE_LGUI: return 0xDB;
    case SDL_SCANCODE_RGUI: return 0xDC;
    case SDL_SCANCODE_APPLICATION: return 0xDD;
    case SDL_SCANCODE_POWER: return 0xDE;
    case SDL_SCANCODE_SLEEP: return 0xDF;
    case SDL_SCANCODE_AC_SEARCH: return 0xE5;
    case SDL_SCANCODE_AC_BOOKMARKS: return 0xE6;
    case SDL_SCANCODE_AC_REFRESH: return 0xE7;
    case SDL_SCANCODE_AC_STOP: return 0xE8;
    case SDL_SCANCODE_AC_FORWARD: return 0xE9;
    case SDL_SCANCODE_AC_BACK: return 0xEA;
    case SDL_SCANCODE_COMPUTER: return 0xEB;
    case SDL_SCANCODE_MAIL: return 0xEC;
    case SDL_SCANCODE_MEDIASELECT: return 0xED;
    // Unmapped keys give 0, which InputSetKey ignores, so callers can pass the result straight on.
    default: return 0;
    }
}
