/*
 * Turns menu steps into script text, one line each: the answer code, then name=value pairs in
 * their given order.
 */
#include "datakit/menuscript.h"

#include "datakit/binary.h"

namespace datakit {

std::string MenuScriptText(const std::vector<MenuStep>& steps) {
    std::string text = "# menu answers, one line per menu shown\n";
    for (const MenuStep& step : steps) {
        text += std::to_string(step.code);
        for (const auto& [name, value] : step.fields) {
            // An empty value needs quotes to show as one, and so does a blank, tab or "#"; a quote
            // inside a value is not escaped.
            bool quote = value.empty() || value.find_first_of(" \t#") != std::string::npos;
            text += " " + name + "=" + (quote ? "\"" + value + "\"" : value);
        }
        text += "\n";
    }
    return text;
}

bool WriteMenuScript(const std::string& path, const std::vector<MenuStep>& steps) {
    return WriteBytes(path, MenuScriptText(steps));
}

}  // namespace datakit
