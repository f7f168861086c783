// What all effects share: their records and the colouring of a project's meshes.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct VertexStruct;

// Effects are made only near the camera: 1 when the position (its R triple) lies
// farther than 2500 units from the camera project, else 0.
int Length2Camera(const VertexStruct* position);

// Lends the project its detail meshes and sets colour, face Type and alpha on
// every face of all three.
void ForceColorProject(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b);
// Lends the project its detail meshes and sets the texture and alpha 254 on every
// face of all three.
void SetTextures(OrgProjectStruct* project, void* texture);
// Empties the free lists of the effect records (level start).
void InitDynamicDataSystems();
