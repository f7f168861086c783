// The pieces explosions, muzzles and splashes are drawn with: growing flash
// quads, the fireball dome, the shock-wave ring, burning debris chunks, glowing
// sparks, and the water splash with its rings and spray.
#pragma once

#include "engine/3dcode/3Dext.h"

// A flash quad at (dX, dY, dZ) of the project's axes; update 1 grows it, 2 makes
// it a fireball. Returns its index.
int GetInstantFlash(OrgProjectStruct* Project, int update, int life, float scale, float dX, float dY, float dZ);
// Size a quad to s = age * scale_constant + scale_start (Flip: lying flat).
void UpdateExpR_(OrgProjectStruct* Project, float scale_start, float scale_constant);
void UpdateExpRFlip_(OrgProjectStruct* Project, float scale_start, float scale_constant);
void UpdateExpR(OrgProjectStruct* Project);
int CreateCupolExp(OrgProjectStruct* Project, int update, int life, float scale);
void CupolUpdateFunction(OrgProjectStruct* Project);
void CreateShockwave(const VertexStruct* pPosition);
int CreateChockWave_(int anim, int r, int g, int b, int alpha, const VertexStruct* pPosition, int life);
void ShockwaveUpdate(OrgProjectStruct* Project);
void CreateExplDebris(OrgProjectStruct* Project, int amount, int type, const VertexStruct* HitLocation);
void CreateGlows(OrgProjectStruct* Project, int amount);
int CreateGlow(OrgProjectStruct* Project);
// The P triple of HitLocation is the contact offset from the project's position.
void CreateWaterSplash(OrgProjectStruct* Project, const VertexStruct* HitLocation, float SqrHitSpeed);
void ExplodeWaterEffects(OrgProjectStruct* Project, const VertexStruct* HitLocation, float SqrHitSpeed);
void ExplodeWaterRings(OrgProjectStruct* Project, const VertexStruct* HitLocation, float SqrHitSpeed);

// Tests: the shock wave's animation looked up again.
void ResetExplosionForTest();
