#include "Script/Scrmem.h"

#include <cstdlib>

#include "Tessary/shell/Fatal.h"

float* VarMemory = nullptr;
int nVariables = 0;
int nAllocated = 0;

int AllocateVariableMem(int nNewVars) {
    int first = nVariables;
    if (nNewVars < 1) return first;
    int wanted = nVariables + nNewVars;
    int capacity = nAllocated;
    while (capacity < wanted) capacity += 2048;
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
