// The lobby's key bindings (defaults, and the lines of "keyconf.dat" over them)
// and the coding of the local player's controls into an input frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lobby/LobbyLink.h"
#include "platform/inputshare.h"

namespace lobby {

enum Action {
    ACT_FORWARD,
    ACT_BACK,
    ACT_STEPLEFT,
    ACT_STEPRIGHT,
    ACT_WALK,
    ACT_FIRE,
    ACT_USE,
    ACT_JUMP,
    ACT_NEXTWEAPON,
    ACT_WEAPON1,  // ... to ACT_WEAPON1 + 9 for weapon 10
    ACT_NEXTITEM = ACT_WEAPON1 + 10,
    ACT_COUNT
};

// A key: 1-255 a keyboard scan code, kMouse1 + n - 1 mouse button n.
constexpr int kMouse1 = 256;
constexpr int kMaxKeysPerAction = 8;
// A key file is a few lines: a longer one is not read (the defaults stand), and
// the complaints about its lines stop after so many.
constexpr size_t kMaxKeyConfBytes = 64 * 1024;
constexpr int kMaxKeyConfComplaints = 20;

struct Bindings {
    std::array<std::vector<int>, ACT_COUNT> keys;
};

Bindings DefaultBindings();
// The defaults with the key file's lines over them. Complaints about lines go to
// the log, at most kMaxKeyConfComplaints and then one line of how many more.
Bindings ParseKeyConf(const std::string& text);
// The key file's text of that many bytes is too long to be one (logged once).
bool KeyConfTooLong(unsigned long long bytes);

const char* ActionName(int action);
// 0 when the name is no key's.
int KeyByName(const std::string& name);
// The name KeyByName takes back ("Scan<n>" for keys without one).
std::string KeyName(int key);

using Frame = std::array<uint8_t, kFrameSize>;

// The most a frame's look byte carries (the game's own look clamp), and the
// travel beyond it that later frames carry on.
constexpr int kMaxLookPixels = 29;
constexpr int kMaxLookCarry = 10 * kMaxLookPixels;

// The mouse's travel at the last frame; the next frame carries what it travelled since.
struct MouseTrack {
    bool known = false;
    int32_t lastX = 0, lastY = 0;
};

// The press counts of the keys and buttons at the last frame: a key that went
// down since counts as held in the next frame, however short the press was.
struct TapTrack {
    bool known = false;
    uint8_t keys[256] = {};
    uint8_t buttons[3] = {};
};

// The input frame of one tick from the live input (none: no input at all). With
// taps, a key pressed and let go since the last frame is held in this one.
Frame CodeFrame(const Bindings& bindings, const InputSnapshot* input, MouseTrack* mouse, TapTrack* taps = nullptr);

// A look byte that the game reads back as exactly v pixels (v cut to -29 ... 29).
int8_t LookByte(int v);
// The pixels the game reads from a look byte.
int LookPixels(int8_t b);

}  // namespace lobby
