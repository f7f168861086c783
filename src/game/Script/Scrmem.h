// The script engine's memory: the byte arena that holds loaded scripts for the
// rest of the process, and the variable memory shared by all script instances.
#pragma once

#include <cstddef>

// Variable numbers are 16-bit: the whole memory holds at most this many.
constexpr int MAX_SCRIPT_VARIABLES = 65536;

extern float* VarMemory;
extern int nVariables;   // handed out
extern int nAllocated;   // capacity

// Arena state: the next free byte of the current block and the bytes left in it.
extern unsigned char* CurFreeMemPtr;
extern int nAllocBytes;

// Arena memory, never returned; NULL for Size below 1. Pieces are aligned for
// 64-bit records.
void* AllocateScriptMem(int Size);
// Index of the first of nNewVars new variables, all 0.0; beyond 65,536 variables
// in all is fatal.
int AllocateVariableMem(int nNewVars);

// Tests: returns the arena's blocks and the variable memory.
void ResetScriptMemoryForTest();
