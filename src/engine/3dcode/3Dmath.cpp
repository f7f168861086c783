/*
 * Measures, normalises and projects the vectors held in a VertexStruct. Each operation exists
 * twice, once for the R triple and once for the P triple, and leaves the other triple alone. The
 * functions share no state; zero vectors are caught before a division.
 */
#include "engine/3dcode/3Dmath.h"

#include <cmath>
#include <cstdio>

#include "system/Fatal.h"

float SqrLengthR(const VertexStruct* v) { return v->RX * v->RX + v->RY * v->RY + v->RZ * v->RZ; }
float SqrLengthP(const VertexStruct* v) { return v->PX * v->PX + v->PY * v->PY + v->PZ * v->PZ; }
float LengthR(const VertexStruct* v) { return std::sqrt(SqrLengthR(v)); }
float LengthP(const VertexStruct* v) { return std::sqrt(SqrLengthP(v)); }

bool IsZero(float x) { return std::fabs(x) < 0.00001f; }

// The tag is printed before Error is called, so the log names the caller even if Error does not
// return.
void MakeUnitVectorR(VertexStruct* v, int tag) {
    float length = LengthR(v);
    if (length == 0.0f) {
        std::printf("MakeUnitVectorR: Length of vector to normalize is zero from %d", tag);
        Error("MakeUnitVectorR: Length of vector to normalize is zero");
        return;
    }
    float k = 1.0f / length;
    v->RX *= k;
    v->RY *= k;
    v->RZ *= k;
}

void MakeUnitVectorP(VertexStruct* v, int tag) {
    float length = LengthP(v);
    if (length == 0.0f) {
        std::printf("MakeUnitVectorP: Length of vector to normalize is zero from %d", tag);
        Error("MakeUnitVectorP: Length of vector to normalize is zero");
        return;
    }
    float k = 1.0f / length;
    v->PX *= k;
    v->PY *= k;
    v->PZ *= k;
}

// For u = (3, 4, 0) and v = (2, 0, 0), k is 6 / 4 = 1.5 and the result (3, 0, 0). The result may
// be u or v itself, as k is computed first.
void ProjectR(const VertexStruct* u, const VertexStruct* v, VertexStruct* result) {
    float vv = SqrLengthR(v);
    if (vv == 0.0f) {
        std::printf("ProjectR projected a zero vector!\n");
        result->RX = result->RY = result->RZ = 0.0f;
        return;
    }
    float k = (u->RX * v->RX + u->RY * v->RY + u->RZ * v->RZ) / vv;
    result->RX = k * v->RX;
    result->RY = k * v->RY;
    result->RZ = k * v->RZ;
}

void ProjectP(const VertexStruct* u, const VertexStruct* v, VertexStruct* result) {
    float vv = SqrLengthP(v);
    if (vv == 0.0f) {
        std::printf("ProjectP projected a zero vector!\n");
        result->PX = result->PY = result->PZ = 0.0f;
        return;
    }
    float k = (u->PX * v->PX + u->PY * v->PY + u->PZ * v->PZ) / vv;
    result->PX = k * v->PX;
    result->PY = k * v->PY;
    result->PZ = k * v->PZ;
}
