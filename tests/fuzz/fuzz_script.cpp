// A compiled script file found in the level folder and loaded as a bind loads
// it. What loads holds only lines that stay inside the script.
#include <cstring>

#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "fuzzrig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("script", argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetScriptEngineForTest();   // the folder index is read afresh
    SetScriptPath("LEVEL1");
    fuzz::WriteInput("LEVEL1\\input.scr", data, size);
    // The result is dropped because a script refused through the fatal path is an accepted
    // outcome; the checks inside matter only for one that loads.
    fuzz::Survives([] {
        if (!CheckIfScriptExists("input.scr")) fuzz::Broken("the input is not listed");
        const ScriptStruct* s = LoadScript("input.scr");
        if (!s) fuzz::Broken("a script loaded as nothing");
        // Each variable takes four units of TotalVarSize and a remainder is dropped, so 12 or 14
        // both give 3 variables, with indices 0 to 2.
        int nVars = s->TotalVarSize / 4;
        for (int f = 0; f < s->nFunctions; ++f) {
            const FuncInfoStruct& function = s->FuncInfo[f];
            // A start equal to nLines is already outside, so a script without lines may not hold a
            // function.
            if (function.StartLine >= s->nLines) fuzz::Broken("function %d starts outside the script", f);
            for (int k = 0; k < function.nParams; ++k)
                if (function.Params[k] >= nVars) fuzz::Broken("function %d has a parameter outside its variables", f);
        }
        for (int n = 0; n < s->nLines; ++n) {
            const InstructionStruct& line = s->Instructions[n];
            if (line.OpCode == OP_VARIABLE && line.Value.Index >= nVars) fuzz::Broken("line %d: a variable outside", n);
            // The range test needs the jump opcodes to stay contiguous from OP_JUMP to
            // OP_JUMPPOSITIVE.
            if (line.OpCode >= OP_JUMP && line.OpCode <= OP_JUMPPOSITIVE && line.Value.Index >= s->nLines)
                fuzz::Broken("line %d jumps outside the script", n);
            if (line.OpCode == OP_CALL && !line.Function) fuzz::Broken("line %d calls no built-in", n);
            // The search stops at Size bytes, so a text of size 0 counts as open.
            if (line.OpCode == OP_TEXT && !std::memchr(line.Data, 0, line.Size)) fuzz::Broken("line %d: an open text", n);
        }
    });
    return 0;
}
