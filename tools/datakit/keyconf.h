// Writer of the key file "keyconf.dat": the lobby's binding lines
// ("<action> <key> [<key> ...]") and the game's own line "InvertMouseY".
#pragma once

#include <string>
#include <vector>

namespace datakit {

struct KeyBinding {
    std::string action;             // "Forward", "Fire", "Weapon3", ...
    std::vector<std::string> keys;  // "W", "Up", "Mouse1", "Scan57", "None", ...
};

// The lobby's default bindings, written out.
std::vector<KeyBinding> DefaultKeyBindings();

// The file's text: one line per binding, then "InvertMouseY" when asked, every
// line ended by a line feed. extraLines go in as they are, after the bindings.
std::string KeyConfText(const std::vector<KeyBinding>& bindings, bool invertMouseY = false,
                        const std::vector<std::string>& extraLines = {});
bool WriteKeyConf(const std::string& path, const std::vector<KeyBinding>& bindings, bool invertMouseY = false,
                  const std::vector<std::string>& extraLines = {});

// How the lines are laid out, for the game's reading of "InvertMouseY".
struct KeyConfLayout {
    bool invertMouseY = false;
    std::string invertSpelling = "InvertMouseY";  // the line as written, in any case
    bool crlf = false;                            // lines end in CR LF
    bool finalLineEnd = true;                     // false: the last line has no line end
};
std::string KeyConfText(const std::vector<KeyBinding>& bindings, const KeyConfLayout& layout,
                        const std::vector<std::string>& extraLines = {});
bool WriteKeyConf(const std::string& path, const std::vector<KeyBinding>& bindings, const KeyConfLayout& layout,
                  const std::vector<std::string>& extraLines = {});

}  // namespace datakit
