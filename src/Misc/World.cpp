#include "Misc/World.h"

// The world file is not read yet: no object is placed under a name.
int FindProjectIndex(const char*) { return -1; }
