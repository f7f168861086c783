/*
 * Turns a list of bindings into the key file's text and writes it. The lines are gathered first
 * and joined afterwards, so the choice of line end is made in one place. The forms that take a
 * bool end in the layout form of KeyConfText as well.
 */
#include "datakit/keyconf.h"

#include "datakit/binary.h"

namespace datakit {

std::vector<KeyBinding> DefaultKeyBindings() {
    std::vector<KeyBinding> b = {
        {"Forward", {"W", "Up"}},     {"Back", {"S", "Down"}},          {"StepLeft", {"A", "Left"}},
        {"StepRight", {"D", "Right"}}, {"Walk", {"LShift", "RShift"}},  {"Fire", {"LCtrl", "Mouse1"}},
        {"Use", {"E", "Return"}},      {"Jump", {"Space"}},             {"NextWeapon", {"Q", "Mouse2"}},
    };
    // n % 10 gives Weapon10 the key "0"; Weapon1 to Weapon9 get their own digit.
    for (int n = 1; n <= 10; ++n) b.push_back({"Weapon" + std::to_string(n), {std::to_string(n % 10)}});
    b.push_back({"NextItem", {"I"}});
    return b;
}

std::string KeyConfText(const std::vector<KeyBinding>& bindings, const KeyConfLayout& layout,
                        const std::vector<std::string>& extraLines) {
    std::vector<std::string> lines;
    for (const KeyBinding& b : bindings) {
        std::string line = b.action;
        // A binding without keys leaves the action alone on its line.
        for (const std::string& key : b.keys) line += " " + key;
        lines.push_back(line);
    }
    for (const std::string& line : extraLines) lines.push_back(line);
    if (layout.invertMouseY) lines.push_back(layout.invertSpelling);
    const char* end = layout.crlf ? "\r\n" : "\n";
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        // Lines are always separated; finalLineEnd decides only about the last one.
        if (i + 1 < lines.size() || layout.finalLineEnd) text += end;
    }
    return text;
}

std::string KeyConfText(const std::vector<KeyBinding>& bindings, bool invertMouseY,
                        const std::vector<std::string>& extraLines) {
    KeyConfLayout layout;
    // The other layout fields keep their defaults: plain line feeds, also after the last line.
    layout.invertMouseY = invertMouseY;
    return KeyConfText(bindings, layout, extraLines);
}

bool WriteKeyConf(const std::string& path, const std::vector<KeyBinding>& bindings, const KeyConfLayout& layout,
                  const std::vector<std::string>& extraLines) {
    return WriteBytes(path, KeyConfText(bindings, layout, extraLines));
}

bool WriteKeyConf(const std::string& path, const std::vector<KeyBinding>& bindings, bool invertMouseY,
                  const std::vector<std::string>& extraLines) {
    return WriteBytes(path, KeyConfText(bindings, invertMouseY, extraLines));
}

}  // namespace datakit
