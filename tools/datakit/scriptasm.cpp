/*
 * Assembles script text into a ScriptFile and writes that out as the binary script image.
 * AssembleScript reads the text line by line: var, func and label lines only record names and
 * positions, while every other statement appends one ScriptLine. Variables must be declared before
 * use, but jumps may name later labels, so these are patched after the last line. ScriptImage then
 * serialises the result, letting the optional fields override counts and sizes. Errors in the text
 * are thrown as std::invalid_argument with the source line number.
 */
#include "datakit/scriptasm.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "datakit/binary.h"

namespace datakit {

namespace {

struct Mnemonic {
    const char* name;
    uint8_t opcode;
};

// Opcodes without operand.
constexpr Mnemonic kPlain[] = {
    {"xor", 0}, {"mul", 1}, {"div", 2}, {"add", 3}, {"sub", 4}, {"store", 5},
    {"iszero", 9}, {"isneg", 10}, {"ret", 11}, {"nop", 15},
};
// These carry a two-byte operand, the index of the target in file.lines.
constexpr Mnemonic kJumps[] = {{"jmp", 12}, {"jz", 13}, {"jgz", 14}};

[[noreturn]] void Fail(int lineNumber, const std::string& what) {
    throw std::invalid_argument("script text line " + std::to_string(lineNumber) + ": " + what);
}

// The whole word must be a decimal number: "-5" passes, "12x" does not. The value is left
// untouched on failure, and range checks are up to the caller.
bool IsNumber(const std::string& word, long* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (*end) return false;
    *value = v;
    return true;
}

std::string U16(uint16_t v) {
    std::string out;
    PutU16(out, v);
    return out;
}

// A pending jump whose label is resolved once every label is known.
struct Fixup {
    // Index into file.lines of the jump to patch; sourceLine counts text lines and serves the
    // error message.
    size_t line;
    std::string label;
    int sourceLine;
};

}  // namespace

ScriptFile AssembleScript(const std::string& source) {
    ScriptFile file;
    std::vector<Fixup> fixups;
    std::istringstream in(source);
    std::string text;
    int lineNumber = 0;
    // Resolves a name to its index. Indices are handed out from 0 in order of declaration and
    // shared by the whole file, so a parameter of one function can be used in another. When not
    // declaring, a plain number is taken as the index itself.
    auto variable = [&](const std::string& name, bool declare, int at) -> uint16_t {
        long number;
        if (IsNumber(name, &number)) {
            if (declare || number < 0 || number > 65535) Fail(at, "bad variable " + name);
            return static_cast<uint16_t>(number);
        }
        auto found = file.variables.find(name);
        if (found != file.variables.end()) return found->second;
        if (!declare) Fail(at, "unknown variable " + name);
        // The size must be read before the insertion below, or the first variable would get index
        // 1.
        auto n = static_cast<uint16_t>(file.variables.size());
        file.variables[name] = n;
        return n;
    };
    while (std::getline(in, text)) {
        ++lineNumber;
        size_t comment = text.find(';');
        std::string quoted;
        size_t quote = text.find('"');
        // Quoted text is lifted out before the line is split, so it may hold spaces and
        // semicolons. The line text "a; b" ; note leaves a; b in quoted, and a lone quote mark
        // stands in for it as the second word. A quote after a semicolon belongs to the comment.
        if (quote != std::string::npos && (comment == std::string::npos || quote < comment)) {
            size_t close = text.find('"', quote + 1);
            if (close == std::string::npos) Fail(lineNumber, "unterminated text");
            quoted = text.substr(quote + 1, close - quote - 1);
            comment = text.find(';', close);
            text = text.substr(0, quote) + "\"" + (comment == std::string::npos ? "" : text.substr(comment));
            // The line has been shortened, so the earlier comment position no longer fits.
            comment = text.find(';');
        }
        if (comment != std::string::npos) text.resize(comment);
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        if (w[0].back() == ':' && w.size() == 1) {
            std::string label = w[0].substr(0, w[0].size() - 1);
            if (label.empty() || file.labels.count(label)) Fail(lineNumber, "bad label " + w[0]);
            // A label stands for the index of the next statement. Labels are shared by the whole
            // file too, so two functions cannot use the same one.
            file.labels[label] = static_cast<uint16_t>(file.lines.size());
            continue;
        }
        const std::string& m = w[0];
        if (m == "var") {
            for (size_t i = 1; i < w.size(); ++i) {
                if (file.variables.count(w[i])) Fail(lineNumber, "variable named twice: " + w[i]);
                variable(w[i], true, lineNumber);
            }
            continue;
        }
        if (m == "func") {
            if (w.size() < 2) Fail(lineNumber, "a function needs a name");
            ScriptFunction f;
            f.name = w[1];
            f.startLine = static_cast<uint16_t>(file.lines.size());
            // Unlike in var, a parameter name that is already known is accepted and shares the
            // existing variable.
            for (size_t i = 2; i < w.size(); ++i) f.params.push_back(variable(w[i], true, lineNumber));
            file.functions.push_back(f);
            continue;
        }
        ScriptLine line;
        bool done = false;
        for (const Mnemonic& p : kPlain) {
            if (m == p.name) {
                if (w.size() != 1) Fail(lineNumber, m + " takes no operand");
                line.opcode = p.opcode;
                done = true;
            }
        }
        for (const Mnemonic& j : kJumps) {
            if (m == j.name) {
                if (w.size() != 2) Fail(lineNumber, m + " takes a label");
                line.opcode = j.opcode;
                long target;
                // A number is taken as the target index itself and is not looked up among the
                // labels.
                if (IsNumber(w[1], &target)) {
                    if (target < 0 || target > 65535) Fail(lineNumber, "bad line " + w[1]);
                    line.operand = U16(static_cast<uint16_t>(target));
                } else {
                    line.operand = U16(0);
                    // The current size is the index this line gets when it is appended at the end
                    // of the loop.
                    fixups.push_back({file.lines.size(), w[1], lineNumber});
                }
                done = true;
            }
        }
        // Statements matched in the tables stop here, so they don't fall through to the
        // unknown-statement error.
        if (done) {
        } else if (m == "ref") {
            if (w.size() != 2) Fail(lineNumber, "ref takes a variable");
            line.opcode = 6;
            line.operand = U16(variable(w[1], false, lineNumber));
        } else if (m == "num") {
            if (w.size() != 2) Fail(lineNumber, "num takes a number");
            char* end = nullptr;
            float value = std::strtof(w[1].c_str(), &end);
            if (*end) Fail(lineNumber, "bad number " + w[1]);
            line.opcode = 7;
            PutF32(line.operand, value);
        } else if (m == "text") {
            if (w.size() != 2 || w[1] != "\"") Fail(lineNumber, "text takes a quoted text");
            line.opcode = 8;
            // The closing zero byte belongs to the operand and counts in its size: "watch" takes 6
            // bytes.
            line.operand = quoted + std::string(1, '\0');
        } else if (m == "call") {
            if (w.size() != 2) Fail(lineNumber, "call takes a built-in name");
            line.opcode = 16;
            line.operand = w[1] + std::string(1, '\0');
        } else if (m == "op") {
            long opcode;
            if (w.size() < 2 || !IsNumber(w[1], &opcode) || opcode < 0 || opcode > 255)
                Fail(lineNumber, "op takes an opcode 0..255");
            // Writes any opcode with raw operand bytes, unchecked against the opcode. The opcode
            // is decimal but the bytes are hexadecimal: op 7 00 FF gives opcode 7 with two bytes.
            line.opcode = static_cast<uint8_t>(opcode);
            for (size_t i = 2; i < w.size(); ++i) {
                char* end = nullptr;
                long byte = std::strtol(w[i].c_str(), &end, 16);
                if (*end || byte < 0 || byte > 255) Fail(lineNumber, "bad byte " + w[i]);
                line.operand.push_back(static_cast<char>(byte));
            }
        } else {
            Fail(lineNumber, "unknown statement " + m);
        }
        file.lines.push_back(line);
    }
    // Every label is known by now. An unknown one is reported at the line of the jump that names
    // it.
    for (const Fixup& f : fixups) {
        auto found = file.labels.find(f.label);
        if (found == file.labels.end()) Fail(f.sourceLine, "unknown label " + f.label);
        file.lines[f.line].operand = U16(found->second);
    }
    // Four bytes for each named variable, parameters included; variables referred to by number add
    // nothing.
    file.totalVarSize = static_cast<int32_t>(4 * file.variables.size());
    return file;
}

// The overrides replace only the written numbers, while the loops still write all the real
// entries, so a count can disagree with its data on purpose.
std::string ScriptImage(const ScriptFile& file) {
    std::string out;
    PutI32(out, file.totalVarSize);
    PutI32(out, file.nFunctions ? *file.nFunctions : static_cast<int32_t>(file.functions.size()));
    for (const ScriptFunction& f : file.functions) {
        PutField(out, f.name, 32);
        PutU16(out, f.startLine);
        PutU16(out, f.nParams ? *f.nParams : static_cast<uint16_t>(f.params.size()));
        PutI32(out, 0);  // the pointer slot
        for (uint16_t p : f.params) PutU16(out, p);
    }
    PutI32(out, file.nLines ? *file.nLines : static_cast<int32_t>(file.lines.size()));
    for (const ScriptLine& line : file.lines) {
        PutU8(out, line.opcode);
        PutU16(out, line.size ? *line.size : static_cast<uint16_t>(line.operand.size()));
        out += line.operand;
    }
    // A limit at or beyond the end has no effect, so the image is never padded.
    if (file.truncateTo && *file.truncateTo < out.size()) out.resize(*file.truncateTo);
    return out;
}

bool WriteScript(const std::string& path, const ScriptFile& file) { return WriteBytes(path, ScriptImage(file)); }

// Assembly comes first, so faulty source throws before the file is touched; the returned bool
// tells only of the writing.
bool WriteScriptSource(const std::string& path, const std::string& source) {
    return WriteScript(path, AssembleScript(source));
}

}  // namespace datakit
