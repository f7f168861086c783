// The script assembler: compiled script files from a small text, for tests and
// the demo. A file as assembled can be changed before it is written, so tests
// can build broken files on purpose.
//
// The text, one statement a line, ";" to the end of the line a comment:
//   var a b c          variables, numbered in the order named
//   func name p1 p2    a function starting at the next line; its parameters are
//                      variables (named here when new)
//   name:              a label: the next line
//   xor mul div add sub store iszero isneg ret nop     opcodes 0-5, 9-11, 15
//   ref a | ref 7      opcode 6: a variable by name or by number
//   num 1.5            opcode 7: a number (also inf, -inf, nan, -0)
//   text "words"       opcode 8: a text, its NUL added
//   jmp l | jz l | jgz l   opcodes 12 (always), 13 (on 0.0), 14 (above 0.0): a label or a line number
//   call LUMName       opcode 16: a built-in by name, its NUL added
//   op 200 01 ff       a raw line: the opcode and its operand bytes in hex
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct ScriptLine {
    uint8_t opcode = 0;
    std::string operand;               // the operand bytes
    std::optional<uint16_t> size;      // written in place of the operand's size
};

struct ScriptFunction {
    std::string name;                  // 32 bytes written: 32 or more characters leave no NUL
    uint16_t startLine = 0;
    std::vector<uint16_t> params;      // variable numbers
    std::optional<uint16_t> nParams;   // written in place of the parameter count
};

struct ScriptFile {
    int32_t totalVarSize = 0;          // bytes: 4 per variable
    std::vector<ScriptFunction> functions;
    std::vector<ScriptLine> lines;
    std::optional<int32_t> nFunctions; // written in place of the counts
    std::optional<int32_t> nLines;
    std::optional<size_t> truncateTo;
    std::map<std::string, uint16_t> variables;   // names of the text
    std::map<std::string, uint16_t> labels;
};

// Throws std::invalid_argument naming the line of a mistake in the text.
ScriptFile AssembleScript(const std::string& source);
std::string ScriptImage(const ScriptFile& file);
bool WriteScript(const std::string& path, const ScriptFile& file);
// Assembles and writes in one step.
bool WriteScriptSource(const std::string& path, const std::string& source);

}  // namespace datakit
