// Blood and gore: the splat at a hit, bursts of falling drops, the spurt that
// follows a neck, pools that spread flat on the ground, and bodies burst into
// thrown parts that leave trails of drops and pools.
#pragma once

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

int AddBlood(const VertexStruct* Position, float size);
void BloodUpdate(OrgProjectStruct* Project);
void AddEvenMoreBlood(const VertexStruct* Position);
void AddEvenMoreBlood_(void* spurt);
void AddEvenMoreBlood2_(void* spurt);
void GuardNeckBlood(OrgProjectStruct* Project);
void RecalcNeckPos(OrgProjectStruct* spurt);
// The neck vertex of the actor type's body part, -1 for none.
int GetNeckVertex(const OrgProjectStruct* Project);
int CreateBloodDrop(const VertexStruct* Position, float scale, float spread, int life);
int CreateBloodPool_(OrgProjectStruct* Project, int life, int exp_time, int R);
int CreateBloodPool(OrgProjectStruct* Project);
void BloodPoolScaler(OrgProjectStruct* pool);
// Lays the pool on the land under it; false when there is no land face.
bool PlaceSquareOnLand(OrgProjectStruct* pool);
void DoGibPlayer(OrgPlayerStruct* Player);
void BloodTrace(OrgProjectStruct* gib);
void FadePartAndBloodPool(OrgProjectStruct* gib);
float GetDistXZ(const VertexStruct* a, const VertexStruct* b);
