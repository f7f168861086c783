// Float triples for the working arithmetic of physics and collision, and their
// exchange with the R and P triples of a VertexStruct.
#pragma once

#include <cmath>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"

struct Vec3 {
    float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(float k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }

inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The ordinary cross product.
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float SqrLength(Vec3 a) { return Dot(a, a); }
inline float Length(Vec3 a) { return std::sqrt(SqrLength(a)); }

inline Vec3 GetR(const VertexStruct& v) { return {v.RX, v.RY, v.RZ}; }
inline Vec3 GetP(const VertexStruct& v) { return {v.PX, v.PY, v.PZ}; }
inline void SetR(VertexStruct& v, Vec3 a) { v.RX = a.x, v.RY = a.y, v.RZ = a.z; }
inline void SetP(VertexStruct& v, Vec3 a) { v.PX = a.x, v.PY = a.y, v.PZ = a.z; }
inline void SetR(VertexStruct& v, float x, float y, float z) { SetR(v, Vec3{x, y, z}); }
inline void SetP(VertexStruct& v, float x, float y, float z) { SetP(v, Vec3{x, y, z}); }
// out := a x b on the R (or P) triples; out may be a or b.
inline void CrossR(const VertexStruct& a, const VertexStruct& b, VertexStruct& out) { SetR(out, Cross(GetR(a), GetR(b))); }
inline void CrossP(const VertexStruct& a, const VertexStruct& b, VertexStruct& out) { SetP(out, Cross(GetP(a), GetP(b))); }
inline VertexStruct AsR(Vec3 a) {
    VertexStruct v{};
    SetR(v, a);
    return v;
}

// proj_v(u) through ProjectR, so that a zero v is logged as everywhere else.
inline Vec3 ProjR(Vec3 u, Vec3 v) {
    VertexStruct a = AsR(u), b = AsR(v), out{};
    ProjectR(&a, &b, &out);
    return GetR(out);
}

// x, y, z in the project's own axes, in world axes (ToProjectSpace).
inline Vec3 InProjectAxes(const OrgProjectStruct* p, Vec3 local) {
    VertexStruct v = AsR(local);
    ToProjectSpace(p, &v);
    return GetR(v);
}
