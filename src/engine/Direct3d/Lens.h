// Lens flares of lights and the sun, drawn as screen quads after the 3D passes
// of a frame under both back ends, followed by the other players' name tags;
// and the placing of world points on the screen that the interface uses.
#pragma once

#include "engine/3dcode/3Dext.h"

constexpr int LENS_ELEMENTS = 5;

extern int LensSize[LENS_ELEMENTS];          // base sizes in pixels
extern float LensDistances[LENS_ELEMENTS];   // along the line from the centre point through the light
extern float LensFlareDistance;              // range of the flare being drawn
extern void* pLensTextures[LENS_ELEMENTS];   // "flare0.tga" .. "flare4.tga", loaded on first use

// Draws this frame's flares (every drawn project that has one, then the sun),
// then the name tags.
void DrawLensFlares();
// The flare of one project whose camera-space position is in its Position.P;
// C is the centre point in camera space.
void DrawProjectLensFlares(OrgProjectStruct* project, VertexStruct* C);
// R := R - the camera's position, turned into the camera's axes; the result in R and P.
void VertexToCameraSpace(VertexStruct* v);
// The screen position of a camera-space point (in R) from the clip window's centre.
void CalcPerspective(const VertexStruct* v, int* x, int* y);
// A back end starts: the flare textures are asked of it anew.
void ForgetLensTextures();
