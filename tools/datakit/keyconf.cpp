#include "datakit/keyconf.h"

#include "datakit/binary.h"

namespace datakit {

std::vector<KeyBinding> DefaultKeyBindings() {
    std::vector<KeyBinding> b = {
        {"Forward", {"W", "Up"}},     {"Back", {"S", "Down"}},          {"StepLeft", {"A", "Left"}},
        {"StepRight", {"D", "Right"}}, {"Walk", {"LShift", "RShift"}},  {"Fire", {"LCtrl", "Mouse1"}},
        {"Use", {"E", "Return"}},      {"Jump", {"Space"}},             {"NextWeapon", {"Q", "Mouse2"}},
    };
    for (int n = 1; n <= 10; ++n) b.push_back({"Weapon" + std::to_string(n), {std::to_string(n % 10)}});
    b.push_back({"NextItem", {"I"}});
    return b;
}

std::string KeyConfText(const std::vector<KeyBinding>& bindings, bool invertMouseY,
                        const std::vector<std::string>& extraLines) {
    std::string text;
    for (const KeyBinding& b : bindings) {
        text += b.action;
        for (const std::string& key : b.keys) text += " " + key;
        text += "\n";
    }
    for (const std::string& line : extraLines) text += line + "\n";
    if (invertMouseY) text += "InvertMouseY\n";
    return text;
}

bool WriteKeyConf(const std::string& path, const std::vector<KeyBinding>& bindings, bool invertMouseY,
                  const std::vector<std::string>& extraLines) {
    return WriteBytes(path, KeyConfText(bindings, invertMouseY, extraLines));
}

}  // namespace datakit
