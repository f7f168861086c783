// Ribbons that follow a moving point: the smoke trail behind shells and bombs and
// the wake behind boats. A trail is a strip mesh "AirTrac" of left/right vertex
// pairs; whenever the followed point has moved far enough the strip shifts by one
// pair and the newest pair is laid across the point. A wake also lies on the
// water and shows only while its boat runs fast.
#pragma once

#include "engine/3dcode/3Dext.h"

// The trail's effect record on pEffect.
struct TraceDataStruct {
    EffectFreeFunctionType pFreeEffect;  // FreeTraceData
    float Size;                          // half-width of the ribbon
    float Dist2Next;                     // squared move before the ribbon advances
    float alpha;                         // a wake's alpha; the fade step while dying
    int Active;                          // 0 not tracking, else 1 + pairs laid down
    TraceDataStruct* Next;
};

extern TraceDataStruct* gFreeTrace;
TraceDataStruct* GetTrace();
void PushTraceStackD(TraceDataStruct* record);
void FreeTraceData(OrgProjectStruct* project);
// Empties the free list (the engine's start-up of the effect records).
void InitTraceSystem();

// An air trail or a wake behind the point at (dX, dY, dZ) of the project.
void CreateTrace(OrgProjectStruct* Project, float dX, float dY, float dZ, float r, float g, float b, float alpha,
                 float Dist2Next, float size);
void CreateWaterTrace(OrgProjectStruct* Project, float dX, float dY, float dZ, float r, float g, float b,
                      float alpha, float Dist2Next, float size);
// A hidden "sparks" point at the offset, a child of the project.
int GetRelDummyProject(OrgProjectStruct* Project, float dX, float dY, float dZ);
// The common builder; -1 without a record or a mesh.
int CreateTrace_(OrgProjectStruct* Project, UpdateFunctionType UpdateFunction, float Dist2Next, float size);

void InitAirTrace(OrgProjectStruct* trail);
void ClearAirTrace(OrgProjectStruct* trail);
void UpdateAirTrace(OrgProjectStruct* trail);
void UpdateWaterTrace(OrgProjectStruct* trail);
void FadePartTrace(OrgProjectStruct* trail);
void CalcAlphaLarge(OrgProjectStruct* Project, float alpha);

// The number of vertex pairs of the ribbon (0 before the first trail).
int TracePairs();
// Tests: the pool as at start.
void ResetTrailsForTest();
