// Point lights. A light is a project with Flag PRO_LIGHT: its LightColor is its
// colour and its LightRadius its reach (0 meaning 300 units). Static lights are
// baked into the PreLitIntensities of the projects around them that do not move;
// dynamic lights light the drawn vertices of dark levels (LightColor not white).
#pragma once

#include "engine/3dcode/3Dext.h"

constexpr float DEFAULT_LIGHT_RADIUS = 300.0f;

extern float LightRadius;     // reach in force for baking
extern float SqrLightRadius;  // its square

// Bakes the light into its static neighbours once, and takes it out again.
void AddStaticLight(OrgProjectStruct* light);
void RemoveStaticLight(OrgProjectStruct* light);
// Bakes a white light of that reach at a world point (R triple).
void LightWorldAtPosition(VertexStruct* position, float radius);
// Adds (amount 1) or subtracts (-1) one light at the world point in L's P triple
// to the project's baked colours.
void PrelightProject(OrgProjectStruct* project, const ColorStruct* color, const VertexStruct* L, float amount);
// The dynamic lights of this frame, on the drawn vertices.
void DynamicLightVertices();
