// Lens flares of lights and the sun, followed by the other players' name tags,
// and the two helpers that put a world point on the screen.
#pragma once

struct VertexStruct;

// Draws this frame's flares, then the name tags (ShowScores); the frame calls it
// after the deferred faces.
void DrawLensFlares();

// The world point in v's R triple into camera space, left in both R and P.
void VertexToCameraSpace(VertexStruct* v);
// The screen pixel of the camera-space point in v's R triple (depth above 0).
void CalcPerspective(const VertexStruct* v, int* x, int* y);
