// Writer of the menu library's script files (the file MENU_SCRIPT names): one
// line per menu shown, the answer code and the settings fields to change first.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace datakit {

struct MenuStep {
    int code = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // name, value (quoted when it holds a blank)
};

std::string MenuScriptText(const std::vector<MenuStep>& steps);
bool WriteMenuScript(const std::string& path, const std::vector<MenuStep>& steps);

}  // namespace datakit
