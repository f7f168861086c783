// Vector operations on the R or the P triple of a VertexStruct.
#pragma once

#include "engine/3dcode/3Dext.h"

// Scale the triple to length 1. A zero vector is fatal; the tag names the caller in the log.
void MakeUnitVectorR(VertexStruct* v, int tag);
void MakeUnitVectorP(VertexStruct* v, int tag);

// result = (u.v / v.v) v; a zero v logs and gives the zero vector.
void ProjectR(const VertexStruct* u, const VertexStruct* v, VertexStruct* result);
void ProjectP(const VertexStruct* u, const VertexStruct* v, VertexStruct* result);

float LengthR(const VertexStruct* v);
float LengthP(const VertexStruct* v);
float SqrLengthR(const VertexStruct* v);
float SqrLengthP(const VertexStruct* v);

// True when |x| < 0.00001.
bool IsZero(float x);
