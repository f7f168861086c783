// Small effects several parts of the game share: the debris piece a ricochet
// throws off and the recolouring of a project's faces.
#pragma once

#include <cstdint>

#include "3dcode/3Dext.h"

// One debris piece of the named object, thrown from the hit location (its P
// triple, relative to the project) at the radius; returns its project index.
// Without a shadow name it hits nothing and lives 10 or 14 ticks.
int Debris(OrgProjectStruct* Project, const VertexStruct* HitLocation, float Radius, const char* Name,
           const char* ShadowName, int Flags, UpdateFunctionType UpdateFunction);
// Lends the project its meshes and gives every face the alpha, the colour and
// Type's bits (vertex colours off).
void ColorProject(int ProInx, uint8_t alpha, int Type, uint8_t r, uint8_t g, uint8_t b);
