// The helpers that the effect module's two files (Effects.cpp, the shared effect
// machinery, and Destruction.cpp, the hit handlers that destroy things) both use.
// Not for other modules.
#pragma once

#include "engine/3dcode/3Dext.h"

struct SmokeEffect;

namespace effects {

// The tick count.
int Now();
// The project ends the given number of ticks from now (0: at the next tick).
void SetLife(OrgProjectStruct* p, int ticks);
// No motion left, in either triple.
void ClearMotion(OrgProjectStruct* p);
// A record of the pool; out of memory is fatal.
SmokeEffect* TakeSmoke();
// Tests: the hit handlers' object lookups as at start.
void ResetDestructionForTest();

}  // namespace effects
