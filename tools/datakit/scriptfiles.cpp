/*
 * Builds the byte strings of three kinds of script record, field by field through the Put helpers
 * of binary.h. Where an override is given it goes out in place of the computed length or count, so
 * a prefix may disagree with the bytes after it. ScriptEventsSection joins what ScriptEventImage
 * returns for each record, and writing to disk is left to the caller.
 */
#include "datakit/scriptfiles.h"

#include "datakit/binary.h"

namespace datakit {

std::string ScriptListImage(const ScriptPreloadList& list) {
    std::string out;
    PutI32(out, list.count ? *list.count : static_cast<int32_t>(list.names.size()));
    for (const ScriptListName& n : list.names) {
        // The computed length counts the NUL even when terminated is false, and it wraps at 8
        // bits: a name of 255 characters gives 256, written as 0.
        PutU8(out, n.length ? *n.length : static_cast<uint8_t>(n.name.size() + 1));
        out += n.name;
        if (n.terminated) PutU8(out, 0);
    }
    if (list.truncateTo && *list.truncateTo < out.size()) out.resize(*list.truncateTo);
    return out;
}

std::string ScriptStateImage(const ScriptState& state) {
    std::string out;
    PutI32(out, state.hasScript);
    if (state.hasScript == 1) {
        PutU16(out, state.line);
        PutU16(out, state.totalVarSize ? *state.totalVarSize : static_cast<uint16_t>(4 * state.variables.size()));
        for (float v : state.variables) PutF32(out, v);
    }
    if (state.truncateTo && *state.truncateTo < out.size()) out.resize(*state.truncateTo);
    return out;
}

std::string ScriptEventImage(const ScriptEventRecord& record) {
    std::string out;
    PutI32(out, record.ticks);
    PutI32(out, record.project);
    PutI32(out, record.length ? *record.length : static_cast<int32_t>(record.function.size() + 1));
    out += record.function;
    PutU8(out, 0);
    for (float a : record.args) PutF32(out, a);
    return out;
}

std::string ScriptEventsSection(const std::vector<ScriptEventRecord>& records, std::optional<int32_t> count) {
    std::string out;
    PutI32(out, count ? *count : static_cast<int32_t>(records.size()));
    for (const ScriptEventRecord& r : records) out += ScriptEventImage(r);
    return out;
}

}  // namespace datakit
