#include "Script/Scrload.h"

// Script files are not read yet: no script exists, and every project runs without one.
int CheckIfScriptExists(const char*) { return 0; }
