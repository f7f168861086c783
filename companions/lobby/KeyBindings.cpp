/*
 * Turns key settings and a snapshot of keyboard and mouse into input frames. The settings text is
 * laid over the default bindings, giving a list of keys per action; CodeFrame looks up the actions
 * through Held and packs the answers with the mouse travel. MouseTrack and TapTrack carry counters
 * from one frame to the next, so the same objects have to be passed each time. Losing focus drops
 * both baselines, and the next focused frame starts afresh.
 */
#include "lobby/KeyBindings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/names.h"

namespace lobby {

namespace {

// Indexed by action number, so the order has to follow the ACT_ constants.
constexpr const char* kActionNames[ACT_COUNT] = {
    "Forward", "Back",    "StepLeft", "StepRight", "Walk",    "Fire",    "Use",     "Jump",
    "NextWeapon", "Weapon1", "Weapon2", "Weapon3", "Weapon4", "Weapon5", "Weapon6", "Weapon7",
    "Weapon8", "Weapon9", "Weapon10", "NextItem",
};

struct KeyNameEntry {
    const char* name;
    int key;
};
// Searched in both directions, by KeyByName and KeyName. A code without an entry can still be
// bound as Scan<n>.
constexpr KeyNameEntry kKeyNames[] = {
    {"Escape", 0x01}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06}, {"6", 0x07},
    {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B}, {"Minus", 0x0C}, {"Equals", 0x0D},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Q", 0x10}, {"W", 0x11}, {"E", 0x12}, {"R", 0x13}, {"T", 0x14},
    {"Y", 0x15}, {"U", 0x16}, {"I", 0x17}, {"O", 0x18}, {"P", 0x19}, {"LBracket", 0x1A},
    {"RBracket", 0x1B}, {"Return", 0x1C}, {"LCtrl", 0x1D}, {"A", 0x1E}, {"S", 0x1F}, {"D", 0x20},
    {"F", 0x21}, {"G", 0x22}, {"H", 0x23}, {"J", 0x24}, {"K", 0x25}, {"L", 0x26}, {"Semicolon", 0x27},
    {"Apostrophe", 0x28}, {"Grave", 0x29}, {"LShift", 0x2A}, {"Backslash", 0x2B}, {"Z", 0x2C},
    {"X", 0x2D}, {"C", 0x2E}, {"V", 0x2F}, {"B", 0x30}, {"N", 0x31}, {"M", 0x32}, {"Comma", 0x33},
    {"Period", 0x34}, {"Slash", 0x35}, {"RShift", 0x36}, {"KPMultiply", 0x37}, {"LAlt", 0x38},
    {"Space", 0x39}, {"CapsLock", 0x3A}, {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E},
    {"F5", 0x3F}, {"F6", 0x40}, {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44},
    {"NumLock", 0x45}, {"ScrollLock", 0x46}, {"KP7", 0x47}, {"KP8", 0x48}, {"KP9", 0x49},
    {"KPMinus", 0x4A}, {"KP4", 0x4B}, {"KP5", 0x4C}, {"KP6", 0x4D}, {"KPPlus", 0x4E}, {"KP1", 0x4F},
    {"KP2", 0x50}, {"KP3", 0x51}, {"KP0", 0x52}, {"KPPeriod", 0x53}, {"F11", 0x57}, {"F12", 0x58},
    {"KPEnter", 0x9C}, {"RCtrl", 0x9D}, {"KPDivide", 0xB5}, {"RAlt", 0xB8}, {"Home", 0xC7},
    {"Up", 0xC8}, {"PageUp", 0xC9}, {"Left", 0xCB}, {"Right", 0xCD}, {"End", 0xCF}, {"Down", 0xD0},
    {"PageDown", 0xD1}, {"Insert", 0xD2}, {"Delete", 0xD3}, {"Mouse1", kMouse1}, {"Mouse2", kMouse1 + 1},
    {"Mouse3", kMouse1 + 2},
};

int FindAction(const std::string& name) {
    // c_str() ends at the first zero byte, so without this test a name with extra bytes after a
    // zero could match a real action.
    if (name.find('\0') != std::string::npos) return -1;
    for (int a = 0; a < ACT_COUNT; ++a)
        if (NameEquals(name.c_str(), kActionNames[a])) return a;
    return -1;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave start at the end, and no empty word is stored;
        // ParseKeyConf relies on this when it reads words[0][0].
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A name from the file as it may go into a log line.
std::string Shown(const std::string& text) {
    std::string shown;
    for (char c : text.substr(0, 40)) shown += (c >= 32 && c < 127) ? c : '?';
    return shown;
}

// Down now, or pressed since the last frame (taps known).
bool Held(const Bindings& b, int action, const InputSnapshot& in, const TapTrack* taps) {
    // Press counters mean something only against those of an earlier frame. Without that baseline
    // only keys down at this moment count.
    bool tapped = taps && taps->known;
    for (int key : b.keys[action]) {
        if (key >= 1 && key <= 255) {
            // The counters are compared for difference, not order, so a wrapped counter still
            // shows a press. A key pressed and released between two frames is caught this way
            // although its down bit is clear again.
            if ((in.keys[key] & 0x80) || (tapped && in.keyPresses[key] != taps->keys[key])) return true;
        } else if (key >= kMouse1 && key < kMouse1 + 3) {
            int n = key - kMouse1;
            if ((in.buttons & (1u << n)) || (tapped && in.buttonPresses[n] != taps->buttons[n])) return true;
        }
    }
    return false;
}

}  // namespace

const char* ActionName(int action) { return action >= 0 && action < ACT_COUNT ? kActionNames[action] : ""; }

// Gives the key code for a name, or 0 when there is none; 0 is never a valid key. The table is
// tried before the numeric form.
int KeyByName(const std::string& name) {
    if (name.find('\0') != std::string::npos) return 0;
    for (const KeyNameEntry& e : kKeyNames)
        if (NameEquals(name.c_str(), e.name)) return e.key;
    // "Scan<n>": any scan code by number.
    if (name.size() > 4 && name.size() <= 7 && NameEquals(name.substr(0, 4).c_str(), "scan")) {
        // The length test leaves one to three digits, so n stays at or below 999 and cannot
        // overflow. Scan30 gives 30, the same key as A; Scan0 and Scan256 are refused.
        int n = 0;
        for (size_t i = 4; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return 0;
            n = n * 10 + (name[i] - '0');
        }
        return n >= 1 && n <= 255 ? n : 0;
    }
    return 0;
}

std::string KeyName(int key) {
    for (const KeyNameEntry& e : kKeyNames)
        if (e.key == key) return e.name;
    return "Scan" + std::to_string(key);
}

Bindings DefaultBindings() {
    Bindings b;
    b.keys[ACT_FORWARD] = {0x11, 0xC8};             // W, Up
    b.keys[ACT_BACK] = {0x1F, 0xD0};                // S, Down
    b.keys[ACT_STEPLEFT] = {0x1E, 0xCB};            // A, Left
    b.keys[ACT_STEPRIGHT] = {0x20, 0xCD};           // D, Right
    b.keys[ACT_WALK] = {0x2A, 0x36};                // LShift, RShift
    b.keys[ACT_FIRE] = {0x1D, kMouse1};             // LCtrl, left button
    b.keys[ACT_USE] = {0x12, 0x1C};                 // E, Return
    b.keys[ACT_JUMP] = {0x39};                      // Space
    b.keys[ACT_NEXTWEAPON] = {0x10, kMouse1 + 1};  // Q, right button
    // Relies on the ten weapon actions being numbered in a row. At n = 9 the code is 0x0B, the 0
    // key.
    for (int n = 0; n < 10; ++n) b.keys[ACT_WEAPON1 + n] = {0x02 + n};  // 1 ... 9, 0
    b.keys[ACT_NEXTITEM] = {0x17};                  // I
    return b;
}

bool KeyConfTooLong(unsigned long long bytes) {
    // A size exactly at the limit is accepted.
    if (bytes <= kMaxKeyConfBytes) return false;
    LobbyLog("keyconf.dat: %llu bytes, more than a key file of %zu bytes; the default keys stand", bytes,
             kMaxKeyConfBytes);
    return true;
}

Bindings ParseKeyConf(const std::string& text) {
    Bindings b = DefaultBindings();
    if (KeyConfTooLong(text.size())) return b;
    int complaints = 0;
    // Counts every complaint but lets only the first kMaxKeyConfComplaints be logged; the surplus
    // is summed up in one line after the loop.
    auto loud = [&complaints] { return ++complaints <= kMaxKeyConfComplaints; };
    std::array<bool, ACT_COUNT> named{};
    size_t at = 0;
    for (int lineNo = 1; at < text.size(); ++lineNo) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a newline this goes one past the end of the text, which ends the
        // loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#' || words[0][0] == ';') continue;
        if (NameEquals(words[0].c_str(), "InvertMouseY")) continue;  // the game's own setting
        int action = FindAction(words[0]);
        if (action < 0) {
            if (loud()) LobbyLog("keyconf.dat line %d: \"%s\" is no action; line ignored", lineNo, Shown(words[0]).c_str());
            continue;
        }
        if (words.size() < 2) {
            if (loud()) LobbyLog("keyconf.dat line %d: %s names no key; line ignored", lineNo, kActionNames[action]);
            continue;
        }
        // Keys are gathered here first, so a line refused for a bad word leaves the action's
        // bindings as they were.
        std::vector<int> keys;
        bool none = false, bad = false;
        for (size_t i = 1; i < words.size(); ++i) {
            if (NameEquals(words[i].c_str(), "None")) {
                none = true;
                continue;
            }
            int key = KeyByName(words[i]);
            if (!key) {
                if (loud()) LobbyLog("keyconf.dat line %d: \"%s\" is no key; line ignored", lineNo, Shown(words[i]).c_str());
                bad = true;
                break;
            }
            keys.push_back(key);
        }
        if (bad) continue;
        if (none && !keys.empty()) {
            if (loud()) LobbyLog("keyconf.dat line %d: None with keys; line ignored", lineNo);
            continue;
        }
        std::vector<int>& mine = b.keys[action];
        // The first accepted line for an action replaces its defaults, and later ones add to it.
        // "Fire Space" followed by "Fire F" binds both Space and F. None on a first line leaves
        // the action without keys; on a later line it changes nothing.
        if (!named[action]) mine.clear();
        named[action] = true;
        for (int key : keys) {
            // Tested before the limit, so repeating a key on a full action draws no complaint.
            if (std::find(mine.begin(), mine.end(), key) != mine.end()) continue;
            if (mine.size() >= kMaxKeysPerAction) {
                if (loud()) LobbyLog("keyconf.dat line %d: %s has %d keys already; %s not added", lineNo, kActionNames[action],
                         kMaxKeysPerAction, KeyName(key).c_str());
                continue;
            }
            mine.push_back(key);
        }
    }
    if (complaints > kMaxKeyConfComplaints)
        LobbyLog("keyconf.dat: %d more complaints not logged", complaints - kMaxKeyConfComplaints);
    return b;
}

// The cast cuts toward zero, so neighbouring bytes can give the same travel: 37 gives 29.13 and 38
// gives 29.92, both 29, while 1 gives 0.
int LookPixels(int8_t b) { return static_cast<int>(static_cast<float>(b) * 0.007874016f * 100.0f); }

// Inverts LookPixels by trying magnitudes upward, so the smallest byte that fits wins: 29 becomes
// 37, not 38. One step of the byte adds less than a pixel, so no whole value is skipped.
int8_t LookByte(int v) {
    v = std::clamp(v, -kMaxLookPixels, kMaxLookPixels);
    int sign = v < 0 ? -1 : 1;
    for (int m = 0; m <= 38; ++m) {
        auto b = static_cast<int8_t>(sign * m);
        if (LookPixels(b) == v) return b;
    }
    return 0;  // not reached: every value from -29 to 29 has a byte
}

// Builds one frame from the current snapshot and updates the trackers for the next call. taps may
// be null, and then only keys held down count; mouse is required. Without a snapshot or focus the
// frame is neutral, with just the player count set.
Frame CodeFrame(const Bindings& b, const InputSnapshot* in, MouseTrack* mouse, TapTrack* taps) {
    Frame f{};
    f[0] = 1;  // single play: one player
    if (!in || !in->focus) {
        mouse->known = false;  // travel while the game is away is not sent
        if (taps) taps->known = false;  // nor presses
        return f;
    }
    auto held = [&](int action) { return Held(b, action, *in, taps); };
    int full = held(ACT_WALK) ? 4 : 7;
    // Opposite keys held together cancel to 0.
    int speed = (held(ACT_FORWARD) ? full : 0) - (held(ACT_BACK) ? full : 0);
    int yaw = (held(ACT_STEPLEFT) ? full : 0) - (held(ACT_STEPRIGHT) ? full : 0);
    uint8_t flags = 0;
    if (held(ACT_FIRE)) flags |= 1;
    if (held(ACT_USE)) flags |= 2;
    if (held(ACT_JUMP)) flags |= 4;
    // A frame has room for one selection number, so the first match wins: next weapon, then the
    // lowest weapon, then next item.
    int weaponKey = 0;
    if (held(ACT_NEXTWEAPON)) weaponKey = 1;
    for (int n = 0; n < 10 && !weaponKey; ++n)
        if (held(ACT_WEAPON1 + n)) weaponKey = n + 2;
    if (!weaponKey && held(ACT_NEXTITEM)) weaponKey = 12;
    // The number sits above the three flag bits. Fire with Weapon3 gives 4 << 3 | 1 = 33, and the
    // highest, 12, still fits in the byte.
    flags = static_cast<uint8_t>(flags | (weaponKey << 3));
    // Has to come after the last use of held, which compares against the old counters; copied
    // earlier, every tap would be lost.
    if (taps) {
        std::memcpy(taps->keys, in->keyPresses, sizeof taps->keys);
        std::memcpy(taps->buttons, in->buttonPresses, sizeof taps->buttons);
        taps->known = true;
    }

    // Without a baseline the travel stays 0, and carry below then stores the current position as
    // the baseline.
    int dx = 0, dy = 0;
    if (mouse->known) {
        // Subtracting unsigned lets the counter wrap: from 2147483647 to -2147483648 is a travel
        // of 1, with no signed overflow.
        dx = static_cast<int32_t>(static_cast<uint32_t>(in->mouseX) - static_cast<uint32_t>(mouse->lastX));
        dy = static_cast<int32_t>(static_cast<uint32_t>(in->mouseY) - static_cast<uint32_t>(mouse->lastY));
        // A counter that jumped by half its range: the travel is cut to what can be turned round.
        dx = std::max(dx, -INT32_MAX);
        dy = std::max(dy, -INT32_MAX);
    }
    mouse->known = true;
    // What a frame cannot carry goes on in the next ones (the game may publish
    // its mouse in clumps, a frame of its own apart): a turn keeps its length.
    // Beyond kMaxLookCarry it is cut, so that a throw is not played out for long
    // (a third of a second at most).
    auto carry = [](int d, int32_t now, int32_t* last) {
        int sent = std::clamp(d, -kMaxLookPixels, kMaxLookPixels);
        // The remainder is kept by setting the baseline behind the real counter. For a travel of
        // 40 with 29 sent, last becomes now - 11, so the next frame sees those 11 plus any new
        // movement.
        int left = std::clamp(d - sent, -kMaxLookCarry, kMaxLookCarry);
        *last = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(left));
        return sent;
    };
    dx = carry(dx, in->mouseX, &mouse->lastX);
    dy = carry(dy, in->mouseY, &mouse->lastY);

    f[1] = static_cast<uint8_t>(LookByte(dy));   // pitch: the game reads -Pitch x 100 as the upward travel
    f[2] = static_cast<uint8_t>(LookByte(-dx));  // roll: the game reads -Roll x 100 as the travel right
    // Each nibble holds a signed value in two's complement, speed high and yaw low. Forward with
    // step right is speed 7 and yaw -7, giving 0x79.
    f[3] = static_cast<uint8_t>((yaw & 0xF) | ((speed & 0xF) << 4));
    f[4] = flags;
    return f;
}

}  // namespace lobby
