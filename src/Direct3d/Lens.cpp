#include "Direct3d/Lens.h"

// No flares are drawn yet.
void DrawLensFlares() {}
