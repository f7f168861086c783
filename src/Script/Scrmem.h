// The variable memory shared by all script instances.
#pragma once

extern float* VarMemory;
extern int nVariables;
extern int nAllocated;

// Index of the first of nNewVars new variables, all 0.0.
int AllocateVariableMem(int nNewVars);
