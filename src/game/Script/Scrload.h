// Compiled script files: finding them in the level folder and "GLOBAL", loading
// them once into the arena, and the level's preload list of scripts.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptInstanceStruct;

// A built-in function callable from scripts; it pops its own arguments.
using LUMFunctionType = void (*)(ScriptInstanceStruct* pInstance);

// One function of a script (also the 40-byte function record of a file).
struct FuncInfoStruct {
    char name[32];       // NUL-terminated; found ignoring case
    uint16_t StartLine;
    uint16_t nParams;
    uint16_t* Params;    // per parameter, its variable relative to the instance's first
};

// One instruction line. Data holds the operand bytes (for opcode 16 Function the
// bound built-in); Value the operand decoded once at load: the variable number
// of opcode 6, the jump target of 12 to 14, the number of 7.
struct InstructionStruct {
    uint8_t OpCode;
    uint16_t Size;       // operand bytes, at most 256
    union {
        uint16_t Index;
        float Number;
    } Value;
    union {
        const unsigned char* Data;
        LUMFunctionType Function;
    };
};

// One loaded script; lives until the process ends.
struct ScriptStruct {
    const char* ScriptName;   // as it was loaded; compared ignoring case
    uint16_t TotalVarSize;    // bytes of one instance's variables
    uint16_t nFunctions;
    FuncInfoStruct* FuncInfo;
    ScriptStruct* Next;       // ScriptList
    uint16_t nLines;
    InstructionStruct* Instructions;
    // The weapon row the last run of "startup" gave its project, when it changed
    // it: a project bound while scripts are off gets it (see BindScript).
    uint8_t StartupRowSet;
    uint8_t StartupRow;
};

// Loaded scripts, newest first.
extern ScriptStruct* ScriptList;
// The level folder searched before "GLOBAL"; empty for the working folder.
extern char ScriptPath[128];

// Opcodes.
enum : uint8_t {
    OP_XOR = 0,
    OP_MUL = 1,
    OP_DIV = 2,
    OP_ADD = 3,
    OP_SUB = 4,
    OP_STORE = 5,
    OP_VARIABLE = 6,
    OP_NUMBER = 7,
    OP_TEXT = 8,
    OP_ISZERO = 9,
    OP_ISNEGATIVE = 10,
    OP_RETURN = 11,
    OP_JUMP = 12,
    OP_JUMPZERO = 13,
    OP_JUMPPOSITIVE = 14,
    OP_CALL = 16,
};
constexpr int MAX_OPERAND_SIZE = 256;
// File names in the folder index hold at most this many characters.
constexpr int MAX_SCRIPT_FILENAME = 12;

void SetScriptPath(const char* NewPath);
// The level's preload list ("LEVEL%d\scrcache.dat"): read before anything is
// bound, written at the level's end.
void LoadScriptList(const char* Path);
void SaveScriptList(const char* Path);
// 1 when a script file of that name is in the level folder or "GLOBAL".
int CheckIfScriptExists(const char* Filename);
// The loaded script of that name (ignoring case), or NULL.
ScriptStruct* FindScript(const char* Scriptname);
// Loads a listed script file into the arena and links it first in ScriptList.
// A broken file is fatal, naming the file, the record and the fault.
ScriptStruct* LoadScript(const char* Filename);
// The same for a file's bytes already read (the name is kept as the script's).
ScriptStruct* LoadScriptImage(const char* Filename, const unsigned char* bytes, size_t size);
// Copies In from the position held at *Offset up to the first Symbol (or the end)
// into Out (at least 128 bytes) and returns the position after the Symbol, also
// left at *Offset. Positions stay within 0..127.
int CopyUntilSymbol(const char* In, char* Out, char Symbol, int8_t* Offset);

// Tests: no scripts, empty path and index, the preload list unread.
void ResetScriptFilesForTest();
