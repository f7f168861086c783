// Writers of the script engine's record files: the level's script preload list
// ("LEVEL%d\scrcache.dat"), a project's script state in a save game and the
// save-game section of delayed script calls.
//
// Values are written as given; the optional overrides replace lengths and counts
// and cut the image, so tests can build broken records on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct ScriptListName {
    std::string name;
    bool terminated = true;
    std::optional<uint8_t> length;     // written in place of the length byte (name + NUL)
};

struct ScriptPreloadList {
    std::vector<ScriptListName> names;
    std::optional<int32_t> count;
    std::optional<size_t> truncateTo;
};

std::string ScriptListImage(const ScriptPreloadList& list);

// One project's script state: the presence flag, then (when it is 1) the line,
// the variable size (4 per variable unless given) and the variables.
struct ScriptState {
    int32_t hasScript = 1;
    uint16_t line = 0;
    std::vector<float> variables;
    std::optional<uint16_t> totalVarSize;
    std::optional<size_t> truncateTo;
};

std::string ScriptStateImage(const ScriptState& state);

// One delayed call: ticks to wait, the project, the function name and its NUL,
// the arguments in parameter order.
struct ScriptEventRecord {
    int32_t ticks = 0;
    int32_t project = 0;
    std::string function;
    std::vector<float> args;
    std::optional<int32_t> length;     // written in place of the name length (name + NUL)
};

std::string ScriptEventImage(const ScriptEventRecord& record);
// The save game's section: the count (the number of records unless given), the records.
std::string ScriptEventsSection(const std::vector<ScriptEventRecord>& records,
                                std::optional<int32_t> count = std::nullopt);

}  // namespace datakit
