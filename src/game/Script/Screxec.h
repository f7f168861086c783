// The script machine: runs one function of an instance from its first line to its
// return line, over one operand stack of single-precision numbers shared by every
// instance and every nested run.
#pragma once

#include <cstdint>

#include "game/Script/Scrload.h"

struct ScriptInstanceStruct;

// Stack entry types.
enum : uint8_t {
    STACK_NUMBER = 0,
    STACK_STRING = 1,
    STACK_IDENTIFIER = 2,   // a variable number relative to the running instance
};

struct StackElemnt {
    uint8_t Type;
    union {
        float number;
        const char* string;   // a text in the script arena
        uint16_t identifier;
    };
    StackElemnt* next;        // the entry below
};

// Runs nested deeper than this (a built-in running a script that runs a built-in
// ...) are fatal, so that a function calling itself cannot exhaust the stack.
constexpr int MAX_SCRIPT_NESTING = 128;

extern StackElemnt* MachineStack;   // the top entry
// The first variable of the instance running now.
extern int VarStart;
// While 1 no script function runs.
extern int ScriptDisabled;

// The named function of a loaded script, compared ignoring case; NULL when none.
FuncInfoStruct* FindFunction(const char* FunctionName, const ScriptStruct* pScript);
// Runs one function of the instance to its return line.
void ExecuteScript(ScriptInstanceStruct* pScriptInstance, FuncInfoStruct* pFuncInfo);
// Runs a function of exactly one (two, three, four) parameters with these
// arguments; another parameter count is fatal.
void CallScriptOne(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1);
void CallScriptTwo(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2);
void CallScriptThree(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2, float Arg3);
void CallScriptFour(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2, float Arg3,
                    float Arg4);

// The stack as the built-ins see it. PopStackValue pops a number or a variable
// (its value); FetchedVarNr, when given, receives the variable's index in
// VarMemory, or -1 for a number. Texts are popped with PopStackString. An empty
// stack or an entry of the wrong type is fatal.
float PopStackValue(int* FetchedVarNr);
const char* PopStackString();
// 1 when the top is a number or a variable, 0 for a text.
int NextOnStackIsNumber();
int FetchNextStackType();
// A number takes the four bytes at data, a text the address data, a variable the
// u16 at data.
void PushStack(uint8_t type, int size, const void* data);

// A script value as an integer: truncated toward zero, NaN as 0, values beyond
// the int range as its ends.
int TruncateScriptValue(float value);

// Tests: an empty stack, no run under way, scripts enabled.
void ResetScriptMachineForTest();
