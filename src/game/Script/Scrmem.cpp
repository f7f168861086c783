/*
 * Gives the script engine its memory in two ways. Loaded scripts get pieces cut from large blocks
 * by moving CurFreeMemPtr forward, with no way to free a single piece. Variables share one float
 * array that grows in steps and may move when it does, so code should keep variable indexes, not
 * pointers, across AllocateVariableMem.
 */
#include "game/Script/Scrmem.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "system/Fatal.h"

float* VarMemory = nullptr;
int nVariables = 0;
int nAllocated = 0;

unsigned char* CurFreeMemPtr = nullptr;
int nAllocBytes = 0;

namespace {

constexpr int SCRIPT_BLOCK_SIZE = 32768;   // one arena block
constexpr int SCRIPT_OWN_BLOCK = 2048;     // larger requests that do not fit get their own
constexpr int SCRIPT_ALIGN = 8;
constexpr int VARIABLE_STEP = 2048;

// Every block and separate piece, so that tests can give them back.
std::vector<void*> arenaBlocks;

void* SystemPiece(size_t size) {
    void* piece = std::malloc(size);
    if (!piece) {
        Error("AllocateScriptMem() out of mem");
        return nullptr;
    }
    arenaBlocks.push_back(piece);
    return piece;
}

}  // namespace

void* AllocateScriptMem(int Size) {
    if (Size < 1) return nullptr;
    if (Size > SCRIPT_BLOCK_SIZE) return SystemPiece(static_cast<size_t>(Size));
    // Rounding up to a multiple of 8 keeps the next piece aligned: 13 becomes 16.
    int rounded = (Size + SCRIPT_ALIGN - 1) & ~(SCRIPT_ALIGN - 1);
    if (rounded > nAllocBytes) {
        // A piece of its own leaves the current block in use. A smaller request starts a new block
        // and gives up what is left of the old one, fewer than 2048 bytes.
        if (Size > SCRIPT_OWN_BLOCK) return SystemPiece(static_cast<size_t>(Size));
        void* block = SystemPiece(SCRIPT_BLOCK_SIZE);
        if (!block) return nullptr;
        CurFreeMemPtr = static_cast<unsigned char*>(block);
        nAllocBytes = SCRIPT_BLOCK_SIZE;
    }
    void* piece = CurFreeMemPtr;
    CurFreeMemPtr += rounded;
    nAllocBytes -= rounded;
    return piece;
}

int AllocateVariableMem(int nNewVars) {
    int first = nVariables;
    if (nNewVars < 1) return first;
    // Subtracting instead of adding keeps a huge nNewVars from overflowing the int.
    if (nNewVars > MAX_SCRIPT_VARIABLES - nVariables) {
        Error("AllocateVariableMem() %d more variables do not fit beside %d (at most %d)", nNewVars, nVariables,
              MAX_SCRIPT_VARIABLES);
        return first;
    }
    int wanted = nVariables + nNewVars;
    int capacity = nAllocated;
    while (capacity < wanted) capacity += VARIABLE_STEP;
    // With 2040 of 2048 in use, 20 more variables raise the capacity to 4096.
    if (capacity != nAllocated) {
        void* grown = std::realloc(VarMemory, static_cast<size_t>(capacity) * sizeof(float));
        if (!grown) {
            Error("out of mem");
            return first;
        }
        VarMemory = static_cast<float*>(grown);
        nAllocated = capacity;
    }
    for (int i = first; i < wanted; ++i) VarMemory[i] = 0.0f;
    nVariables = wanted;
    return first;
}

void ResetScriptMemoryForTest() {
    for (void* block : arenaBlocks) std::free(block);
    arenaBlocks.clear();
    CurFreeMemPtr = nullptr;
    nAllocBytes = 0;
    std::free(VarMemory);
    VarMemory = nullptr;
    nVariables = 0;
    nAllocated = 0;
}
