// Moving, placing, turning, attaching, showing and hiding projects. A child's
// position is kept relative to its mother; turning a project turns its subtree.
#pragma once

#include "3dcode/3Dext.h"

// Colour multiplier of the sun light (R, G, B as X, Y, Z).
extern ShortVertexStruct LightColor;

// Moves by a delta; for a child the delta is in its mother's local axes.
void MoveProject(OrgProjectStruct* project, float dX, float dY, float dZ);
// Puts the project at a position; for a child the position is in its mother's local axes.
void PlaceProject(OrgProjectStruct* project, float X, float Y, float Z);
// Turns the project and its subtree about the unit axis (R triple) by Angle radians.
void RotateProject(OrgProjectStruct* project, OrgProjectStruct* Mother, const VertexStruct* Direction, float Angle);
// Puts project P1 at P2's position plus an offset in P2's local axes, with P2's axes.
void AttachProject(int P1, int P2, float dX, float dY, float dZ);
// The vector's R from the project's local axes to world axes, in place.
void ToProjectSpace(const OrgProjectStruct* project, VertexStruct* v);
// The world position of every vertex of the mesh into its P triple.
void ObjectToWorldspace(OrgObjectStruct* mesh);
void HideAll(OrgProjectStruct* project);
void ShowAll(OrgProjectStruct* project);
// Marks the project and its subtree as placed (not swept by the next collision step).
void SetInitOldDetect(OrgProjectStruct* project);
// The collision mesh of the project and its subtree must be transformed again.
void ResetDetectRotated(OrgProjectStruct* project);
void ResetFaceShades(OrgObjectStruct* mesh);
