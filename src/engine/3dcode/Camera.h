// The camera (project 0 of Pro), the sun or moon, the per-frame pass that carries
// every visible project into camera space, and the motion of projects: moving,
// placing, turning, attaching, showing and hiding. A child's position is kept
// relative to its mother; turning a project turns its subtree.
//
// Camera space: X along the camera's Right, Y along its Up, Z (depth) along its
// Dof; screen Y grows downwards, like the world's Y.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

constexpr int RANDOM_LIST_SIZE = 512;
constexpr int PLANET_NAME_SIZE = 13;  // 12 characters and the terminator

extern float ProjectionPlane;  // distance of the projection plane
extern float FrontClipPlane;   // near plane depth
extern float BackClipPlane;    // far cull depth
// Direction from the scene toward the sun: world space in R, camera space (unit) in P.
extern VertexStruct LightDirection;
// Colour multiplier of the sun light (R, G, B as X, Y, Z).
extern ShortVertexStruct LightColor;
extern int MinRed, MinGreen, MinBlue;  // ambient floor of sun-lit vertices
extern int SunProInx;                  // the sun or moon sprite, -1 when there is none
extern char PlanetName[PLANET_NAME_SIZE];
extern int PlanetDefined;
extern int PlanetLensFlare;
extern uint16_t RandomList[RANDOM_LIST_SIZE];
extern uint16_t CurRandom;
// The 3 by 4 transform of the project being transformed: rows X, Y, Z; columns
// Right, Up, Dof, translation.
extern float mult_4x3_matrix[12];
// The projects drawn this frame, linked through Next and Prev.
extern OrgProjectStruct* FirstActive;

// Level start: the random table, the camera project 0 and its main script.
void Init3D();
void InitCamera();
void SetPlanet(const char* name, int lensFlare);
void CreateSun();
// Tests: no sun or moon, and none chosen.
void ResetSkyForTest();
void PlaceSun();
void SetMinRGB(int R, int G, int B);
// The next entry of the random table.
int FetchRandom();

// One frame: sun, camera-space pass, dynamic light, clipping and the back end's
// frame, sound, frame time.
void UpDate3D();
void WorldSpaceToCameraSpace();
// Transforms and colours the vertices of the project's Current mesh.
void ProjectToCameraSpace(OrgProjectStruct* project);
// P := (R.Right, R.Up, R.Dof) of the camera; the same applied to P in place.
void CameraRotateRP(VertexStruct* v);
void CameraRotatePP(VertexStruct* v);
// Billboard axes (R triples) facing the camera.
void CopyCameraDof(OrgProjectStruct* project, VertexStruct* NewDof, VertexStruct* NewRight, VertexStruct* NewUp);
void CopyCameraRight(OrgProjectStruct* project, VertexStruct* NewDof, VertexStruct* NewRight, VertexStruct* NewUp);
// On the P triples: frame B expressed in frame A's parent.
void Mtx33Mult(const VertexStruct* ADof, const VertexStruct* AUp, const VertexStruct* ARight, const VertexStruct* BDof,
               const VertexStruct* BUp, const VertexStruct* BRight, VertexStruct* DDof, VertexStruct* DUp,
               VertexStruct* DRight);
// Clips, culls and calls the back end's frame function when there is one; the
// clipping state is restored in every frame.
void PerformUpDate(uint8_t outputMode);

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
