/*
 * Runs script functions on a small stack machine. ExecuteScript fetches one instruction at a time
 * and hands it to the handler its opcode selects; handlers take operands from MachineStack, push
 * results back, and end the run by returning false. Variables of all instances share VarMemory,
 * and VarStart picks out those of the running one. Built-ins reached through OpCall fetch their
 * arguments with the same pop functions and may start nested runs, so VarStart and the line are
 * put back after each call. The CallScript functions place arguments in parameter variables before
 * starting a run.
 */
#include "game/Script/Screxec.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/3dcode/3Dmalloc.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrmem.h"
#include "system/Fatal.h"
#include "platform/names.h"

// The top entry. Nested runs share this one stack, and nothing clears it when a run starts or
// ends, so what a function leaves here is there for its caller.
StackElemnt* MachineStack = nullptr;
// Added to an identifier to find its place in VarMemory. It must match the running instance
// whenever a variable is popped.
int VarStart = 0;
// Only the value 1 disables scripts, and it is tested only when a run starts: a run under way goes
// on to its end.
int ScriptDisabled = 0;

namespace {

// Released entries wait here for reuse, chained through the same next field as the stack, so an
// entry can be on only one of the two lists.
StackElemnt* FreeStackElements = nullptr;
int nRunning = 0;   // runs under way, the outermost included

// Links a new entry on top and leaves its value for the caller to fill in. If no record is to be
// had the stack stays unchanged and the result is null, which callers must test.
inline StackElemnt* NewEntry(uint8_t type) {
    StackElemnt* e = TakeFreeRecord<StackElemnt, &StackElemnt::next>(FreeStackElements);
    if (!e) return nullptr;
    e->Type = type;
    e->next = MachineStack;
    MachineStack = e;
    return e;
}

inline void PushNumber(float value) {
    if (StackElemnt* e = NewEntry(STACK_NUMBER)) e->number = value;
}

// Takes the top entry off the stack; the caller gives it back with Release.
inline StackElemnt* TakeTop() {
    StackElemnt* top = MachineStack;
    if (!top) {
        Error("Script stack is empty");
        return nullptr;
    }
    MachineStack = top->next;
    return top;
}

// Overwrites next, so the entry must be off the stack already.
inline void Release(StackElemnt* e) {
    e->next = FreeStackElements;
    FreeStackElements = e;
}

// The index in VarMemory of a variable of the running instance.
int VariableIndex(uint16_t identifier) {
    // The sum wraps at 16 bits, so a high identifier reaches back before VarStart: identifier
    // 65535 with VarStart 10 gives index 9.
    int index = (identifier + VarStart) & 0xFFFF;
    if (index >= nVariables) {
        Error("Script variable %d of the instance at %d is outside the variable memory (%d)", identifier, VarStart,
              nVariables);
        return -1;
    }
    return index;
}

inline float PopNumber() { return PopStackValue(nullptr); }

// ---- The opcodes. Each returns false to end the run. ----

using OpcodeFunction = bool (*)(ScriptInstanceStruct*, const InstructionStruct*, uint16_t line);

// Works on whole numbers although the stack holds floats: 5.9 and 3 are cut to 5 and 3 and give 6.
bool OpXor(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    int a = TruncateScriptValue(PopNumber());
    int b = TruncateScriptValue(PopNumber());
    PushNumber(static_cast<float>(b ^ a));
    return true;
}

bool OpMul(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    float a = PopNumber();
    float b = PopNumber();
    PushNumber(b * a);
    return true;
}

bool OpDiv(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    // The right-hand operand was pushed last and comes off first: 6 then 3 gives 6 / 3 = 2. OpSub
    // depends on the same order. A zero divisor does not stop the run but yields infinity or NaN.
    float a = PopNumber();
    float b = PopNumber();
    PushNumber(b / a);
    return true;
}

bool OpAdd(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    float a = PopNumber();
    float b = PopNumber();
    PushNumber(b + a);
    return true;
}

bool OpSub(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    float a = PopNumber();
    float b = PopNumber();
    PushNumber(b - a);
    return true;
}

// A number where the destination should be has no variable to go to: nothing is stored.
bool OpStore(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    float value = PopNumber();
    int destination;
    // The destination lies below the value and is popped for its index; the value it holds is
    // ignored. The index has passed the range check in VariableIndex, or is -1.
    PopStackValue(&destination);
    if (destination >= 0) VarMemory[destination] = value;
    return true;
}

bool OpVariable(ScriptInstanceStruct*, const InstructionStruct* ins, uint16_t) {
    // Pushes the identifier, not the value, so that OpStore can use it as a destination. The
    // variable is therefore read when popped, and a change made in between is seen.
    if (StackElemnt* e = NewEntry(STACK_IDENTIFIER)) e->identifier = ins->Value.Index;
    return true;
}

bool OpNumber(ScriptInstanceStruct*, const InstructionStruct* ins, uint16_t) {
    PushNumber(ins->Value.Number);
    return true;
}

bool OpText(ScriptInstanceStruct*, const InstructionStruct* ins, uint16_t) {
    // The entry points into the instruction's own data without a copy, so the script must stay
    // loaded while the entry is in use.
    if (StackElemnt* e = NewEntry(STACK_STRING)) e->string = reinterpret_cast<const char*>(ins->Data);
    return true;
}

bool OpIsZero(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    PushNumber(PopNumber() == 0.0f ? 1.0f : 0.0f);
    return true;
}

bool OpIsNegative(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) {
    PushNumber(PopNumber() < 0.0f ? 1.0f : 0.0f);
    return true;
}

// Pops nothing: a value pushed before the return stays on the stack.
bool OpReturn(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) { return false; }

bool OpJump(ScriptInstanceStruct* instance, const InstructionStruct* ins, uint16_t) {
    // Replaces the next line that ExecuteScript had already set; a handler that leaves Line alone
    // goes on to the following instruction.
    instance->Line = ins->Value.Index;
    return true;
}

bool OpJumpZero(ScriptInstanceStruct* instance, const InstructionStruct* ins, uint16_t) {
    // The condition is popped whether or not the jump is taken.
    if (PopNumber() == 0.0f) instance->Line = ins->Value.Index;
    return true;
}

bool OpJumpPositive(ScriptInstanceStruct* instance, const InstructionStruct* ins, uint16_t) {
    if (PopNumber() > 0.0f) instance->Line = ins->Value.Index;
    return true;
}

// The built-in may run other functions, on other instances or this one: the
// interrupted function goes on at the next line with its own variables.
bool OpCall(ScriptInstanceStruct* instance, const InstructionStruct* ins, uint16_t line) {
    ins->Function(instance);
    instance->Line = static_cast<uint16_t>(line + 1);
    VarStart = instance->VarStart;
    return true;
}

bool OpNothing(ScriptInstanceStruct*, const InstructionStruct*, uint16_t) { return true; }

struct OpcodeTable {
    OpcodeFunction entry[256];
    constexpr OpcodeTable() : entry() {
        // Every slot is filled first, so an opcode without a handler is skipped instead of calling
        // a null pointer.
        for (OpcodeFunction& f : entry) f = OpNothing;
        entry[OP_XOR] = OpXor;
        entry[OP_MUL] = OpMul;
        entry[OP_DIV] = OpDiv;
        entry[OP_ADD] = OpAdd;
        entry[OP_SUB] = OpSub;
        entry[OP_STORE] = OpStore;
        entry[OP_VARIABLE] = OpVariable;
        entry[OP_NUMBER] = OpNumber;
        entry[OP_TEXT] = OpText;
        entry[OP_ISZERO] = OpIsZero;
        entry[OP_ISNEGATIVE] = OpIsNegative;
        entry[OP_RETURN] = OpReturn;
        entry[OP_JUMP] = OpJump;
        entry[OP_JUMPZERO] = OpJumpZero;
        entry[OP_JUMPPOSITIVE] = OpJumpPositive;
        entry[OP_CALL] = OpCall;
    }
};
constexpr OpcodeTable Opcodes;

// Stores the arguments in the function's parameter variables and runs it.
void CallWithArguments(ScriptInstanceStruct* instance, FuncInfoStruct* function, const float* args, int n,
                       const char* caller) {
    if (!instance || !function) {
        Error("%s without instance or function", caller);
        return;
    }
    // The count must match exactly, and is tested before any variable is written.
    if (function->nParams != n) {
        Error("%s nParams error", caller);
        return;
    }
    for (int k = 0; k < n; ++k) {
        // Parameters are ordinary variables of the instance: with VarStart 100, a parameter
        // numbered 3 lands in VarMemory[103]. There is no copy for each call, so calling the same
        // function again on the same instance overwrites the earlier arguments.
        int index = instance->VarStart + function->Params[k];
        if (index >= nVariables) {
            Error("%s: parameter %d of %s is outside the variable memory", caller, k, function->name);
            return;
        }
        VarMemory[index] = args[k];
    }
    ExecuteScript(instance, function);
}

}  // namespace

// Casting NaN or a value outside the range of int is undefined in C++, so those are settled first.
// The upper limit is compared with 2147483648 because INT_MAX has no exact float. Other values are
// cut towards zero: -3.7 gives -3.
int TruncateScriptValue(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

// The first match wins; null means no such function, and ExecuteScript reports that as an error.
FuncInfoStruct* FindFunction(const char* FunctionName, const ScriptStruct* pScript) {
    if (!FunctionName || !pScript) return nullptr;
    for (int i = 0; i < pScript->nFunctions; ++i)
        if (NameEquals(pScript->FuncInfo[i].name, FunctionName, sizeof pScript->FuncInfo[i].name))
            return &pScript->FuncInfo[i];
    return nullptr;
}

void ExecuteScript(ScriptInstanceStruct* pScriptInstance, FuncInfoStruct* pFuncInfo) {
    if (ScriptDisabled == 1) return;
    if (!pFuncInfo) {
        Error("ExecuteScript function NULL");
        return;
    }
    if (!pScriptInstance || !pScriptInstance->ScriptCode) {
        Error("ExecuteScript instance NULL");
        return;
    }
    const ScriptStruct* script = pScriptInstance->ScriptCode;
    // A script run while a file is read (a startup bound from the world file)
    // speaks for itself: its fatal texts are not the file's.
    ReadingFile ownTexts(nullptr);
    // Each nested run is a further C++ call of this function, so the limit keeps endless script
    // recursion from exhausting the native stack.
    if (nRunning >= MAX_SCRIPT_NESTING) {
        Error("ExecuteScript() %s: %s nested deeper than %d runs", script->ScriptName, pFuncInfo->name,
              MAX_SCRIPT_NESTING);
        return;
    }
    // Counted down however the run ends (a fatal error may unwind through it).
    struct Nesting {
        Nesting() { ++nRunning; }
        ~Nesting() { --nRunning; }
    } nesting;
    pScriptInstance->Line = pFuncInfo->StartLine;
    pScriptInstance->pFunction = pFuncInfo;
    VarStart = pScriptInstance->VarStart;
    const InstructionStruct* lines = script->Instructions;
    const uint16_t nLines = script->nLines;
    for (;;) {
        uint16_t line = pScriptInstance->Line;
        // Tested before every fetch, which catches both a jump outside the script and a function
        // that runs on without a return.
        if (line >= nLines) {
            Error("ExecuteScript() %s: %s ran past the last line (%d)", script->ScriptName, pFuncInfo->name, nLines);
            break;
        }
        const InstructionStruct* ins = &lines[line];
        // Set before the handler runs, so that jumps can override it. It cannot wrap, since line
        // is below nLines and so at most 65534.
        pScriptInstance->Line = static_cast<uint16_t>(line + 1);
        if (!Opcodes.entry[ins->OpCode](pScriptInstance, ins, line)) break;
    }
}

void CallScriptOne(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1) {
    const float args[1] = {Arg1};
    CallWithArguments(pInstance, pFunction, args, 1, "CallScriptOne");
}

void CallScriptTwo(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2) {
    const float args[2] = {Arg1, Arg2};
    CallWithArguments(pInstance, pFunction, args, 2, "CallScriptTwo");
}

void CallScriptThree(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2, float Arg3) {
    const float args[3] = {Arg1, Arg2, Arg3};
    CallWithArguments(pInstance, pFunction, args, 3, "CallScriptThree");
}

void CallScriptFour(ScriptInstanceStruct* pInstance, FuncInfoStruct* pFunction, float Arg1, float Arg2, float Arg3,
                    float Arg4) {
    const float args[4] = {Arg1, Arg2, Arg3, Arg4};
    CallWithArguments(pInstance, pFunction, args, 4, "CallScriptFour");
}

float PopStackValue(int* FetchedVarNr) {
    // Set first, so a number, an empty stack, a string or a variable out of range all leave the
    // caller with -1.
    if (FetchedVarNr) *FetchedVarNr = -1;
    StackElemnt* top = TakeTop();
    if (!top) return 0.0f;
    float value = 0.0f;
    if (top->Type == STACK_NUMBER) {
        value = top->number;
    } else if (top->Type == STACK_IDENTIFIER) {
        int index = VariableIndex(top->identifier);
        if (index >= 0) {
            value = VarMemory[index];
            if (FetchedVarNr) *FetchedVarNr = index;
        }
    } else {
        // Released before the error is raised, because Error may unwind and the entry would then
        // be lost to the free list.
        Release(top);
        Error("PopStackValue() found a string on stack");
        return 0.0f;
    }
    Release(top);
    return value;
}

const char* PopStackString() {
    StackElemnt* top = TakeTop();
    if (!top) return "";
    bool text = top->Type == STACK_STRING;
    // Read before Release gives the entry back. An empty stack and an entry of another type both
    // yield an empty text, not null.
    const char* string = text ? top->string : "";
    Release(top);
    if (!text) Error("PopStackValue() found a non string on stack");
    return string;
}

// A variable counts as a number, and so does an empty stack, after FetchNextStackType has reported
// it.
int NextOnStackIsNumber() { return FetchNextStackType() == STACK_STRING ? 0 : 1; }

int FetchNextStackType() {
    if (!MachineStack) {
        Error("Script stack is empty");
        return STACK_NUMBER;
    }
    return MachineStack->Type;
}

// The unnamed argument is ignored. A number is copied from 4 bytes and an identifier from 2, but
// for a string only the pointer is kept, so the text must outlive the entry.
void PushStack(uint8_t type, int, const void* data) {
    StackElemnt* e = NewEntry(type);
    if (!e) return;
    if (type == STACK_NUMBER)
        std::memcpy(&e->number, data, 4);
    else if (type == STACK_STRING)
        e->string = static_cast<const char*>(data);
    else
        std::memcpy(&e->identifier, data, 2);
}

void ResetScriptMachineForTest() {
    while (MachineStack) {
        StackElemnt* e = MachineStack;
        MachineStack = e->next;
        Release(e);
    }
    VarStart = 0;
    ScriptDisabled = 0;
    // Call this only while no run is under way: a run ending afterwards would count down from zero
    // to -1.
    nRunning = 0;
}
