// The landscape's face under a point: a walk over neighbouring faces from the
// project's last face (from the other projects of its actor, or everywhere when
// the walk fails), the inside and crossing tests on the ground plane; and the
// heights and normals of the land and the waves.
#include "engine/Misc/Land.h"

#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/LandRecords.h"
#include "system/Fatal.h"

using namespace land;

namespace {

// What the last face walk met, for GetLandFace.
bool walkDepthHit = false;
bool walkCrossedBorder = false;

constexpr int VISITED_USED = 32;

bool Waves(const VertexStruct* v) {
    const OrgLandVertexStruct* r = VertexRecord(v);
    return r && r->Wave;
}

// Inside test shared by the point and the disc tests: the point is outside when
// two values have strictly opposite signs; zero never decides.
struct SignReference {
    int sign = 0;
    bool outside = false;
    void Add(float value) {
        int s = value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
        if (s == 0) return;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            outside = true;
    }
};

float Side(const VertexStruct* p, const VertexStruct* q, const VertexStruct* r) {
    return (q->RX - p->RX) * (r->RZ - p->RZ) - (q->RZ - p->RZ) * (r->RX - p->RX);
}

bool StrictlySameSide(float a, float b) { return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f); }

// Tries the walk from the extra start faces, then from every land face.
bool FindLandFaceEverywhere(OrgProjectStruct* P, VertexStruct* W) {
    OrgObjectStruct* M = LandMesh();
    int valid = 0;
    for (CheckListStruct* c = CheckList; c; c = c->Next) {
        if (c->CheckInx < 0 || c->CheckInx >= M->nFaces) {
            Error("out of range in GetLandFace");
            return false;
        }
        OrgFaceStruct* start = M->OrgpFaces[c->CheckInx];
        if (!IsOpaque(start)) continue;
        OrgFaceStruct* found = SeekFaceRXZ(start, W, nullptr, &valid, 0);
        if (valid) {
            P->LandFace = found;
            return true;
        }
    }
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* start = M->OrgpFaces[f];
        if (!IsOpaque(start)) continue;
        OrgFaceStruct* found = SeekFaceRXZ(start, W, nullptr, &valid, 0);
        if (valid) {
            P->LandFace = found;
            return true;
        }
    }
    return false;
}

}  // namespace

void land::ForgetLastWalk() { walkDepthHit = walkCrossedBorder = false; }

// ---- the face under a point ----

namespace {

// The actor of more than one project that P belongs to, or none.
const OrgPlayerStruct* ActorOf(const OrgProjectStruct* P) {
    const OrgPlayerStruct* a = P->Player;
    if (!a || a->nProjects < 2 || a->pProjects[0] < 0 || a->pProjects[0] >= PMax) return nullptr;
    return a;
}

OrgProjectStruct* Body(const OrgPlayerStruct* a) { return Pro[a->pProjects[0]]; }

// Moved back onto the land, it stops there: with its speed it would leave again.
void PutBack(OrgProjectStruct* P, float dx, float dz) {
    P->Position.RX += dx;
    P->Position.RZ += dz;
    P->Flag |= PRO_PLACED;
    P->Speed = VertexStruct{};
}

// The opaque face whose middle lies nearest to W in X and Z (the first of equals).
OrgFaceStruct* NearestFace(const VertexStruct* W) {
    OrgObjectStruct* M = LandMesh();
    OrgFaceStruct* best = nullptr;
    float bestDistance = 0.0f;
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        if (!IsOpaque(face) || face->nVertices == 0) continue;
        float x = 0.0f, z = 0.0f;
        for (int k = 0; k < face->nVertices; ++k) x += face->pVertices[k]->RX, z += face->pVertices[k]->RZ;
        x = x / face->nVertices - W->RX;
        z = z / face->nVertices - W->RZ;
        float d = x * x + z * z;
        if (!best || d < bestDistance) best = face, bestDistance = d;
    }
    return best;
}

// A project of an actor off the land with no face yet (a wheel or a barrel over
// the edge when the world is built again) walks out from its body's face, or
// from the face nearest to it, and is put back on the land as any project of
// an actor that walks off it.
bool WalkFromNearby(OrgProjectStruct* P, VertexStruct* W) {
    if (!P->Player) return false;
    OrgFaceStruct* start = nullptr;
    const OrgPlayerStruct* actor = ActorOf(P);
    if (actor && Body(actor) != P) {
        OrgProjectStruct* body = Body(actor);
        if (!body->LandFace) {
            VertexStruct at{};
            AddMotherPosition(body, &at);
            at.RX += body->Position.RX;
            at.RY += body->Position.RY;
            at.RZ += body->Position.RZ;
            FindLandFaceEverywhere(body, &at);
        }
        start = body->LandFace;
    }
    if (!start) start = NearestFace(W);
    if (!start) return false;
    P->LandFace = start;
    GetLandFace(P, W);
    return true;
}

}  // namespace

void GetLandFace(OrgProjectStruct* P, VertexStruct* W) {
    gLastIntersection = {};
    walkDepthHit = false;
    walkCrossedBorder = false;
    if (gLandScape == -1) {
        P->LandFace = nullptr;
        return;
    }
    if (P->LandFace) {
        int valid = 0;
        OrgFaceStruct* reached = SeekFaceRXZ(P->LandFace, W, nullptr, &valid, 0);
        P->LandFace = reached;
        if (valid) return;
        bool crossed = walkCrossedBorder;
        VertexStruct crossing = gLastIntersection;
        // A walk cut short by its depth may only be long: look everywhere first.
        if (walkDepthHit && FindLandFaceEverywhere(P, W)) return;
        P->LandFace = reached;
        gLastIntersection = crossing;
        if (P->EventStart != -1) {
            P->EventLength = 0;
        } else if (crossed) {
            // A part of an actor (a wheel) that leaves the land stays, held by its
            // joints: thrown back to the face's middle tick after tick, it wound
            // them up until the numbers overflowed. The body takes its actor's
            // loose parts back with it.
            const OrgPlayerStruct* actor = ActorOf(P);
            if (actor && Body(actor) != P) return;
            VertexStruct chain{};
            AddMotherPosition(P, &chain);
            float dx = crossing.RX - chain.RX - P->Position.RX, dz = crossing.RZ - chain.RZ - P->Position.RZ;
            PutBack(P, dx, dz);
            if (actor)
                for (int i = 1; i < actor->nProjects; ++i) {
                    int k = actor->pProjects[i];
                    if (k >= 0 && k < PMax && Pro[k] != P && !Pro[k]->Mother) PutBack(Pro[k], dx, dz);
                }
            std::printf("Wrong landface, update position for %d to %f,%f\n", P->ProInx, crossing.RX, crossing.RZ);
        }
        return;
    }
    if (FindLandFaceEverywhere(P, W)) return;
    if (P->EventStart != -1) {
        P->EventLength = 0;
        return;
    }
    if (WalkFromNearby(P, W)) return;
    OrgProjectStruct* land = Pro[gLandScape];
    OrgObjectStruct* M = land->Large;
    float furthest = 0.0f;
    for (int i = 0; i < M->nVertices; ++i) {
        const VertexStruct* v = M->pVertices[i];
        furthest = std::max(furthest, std::sqrt(v->RX * v->RX + v->RY * v->RY + v->RZ * v->RZ));
    }
    std::printf("Project dataindex: %d ProInx=%d\n", P->DataIndex, P->ProInx);
    std::printf("Landscape dataindex:%d\n", land->DataIndex);
    std::printf("Project position:%f %f %f\n", P->Position.RX, P->Position.RY, P->Position.RZ);
    std::printf("Landscape position:%f %f %f\n", land->Position.RX, land->Position.RY, land->Position.RZ);
    std::printf("Landscape radius:%f Landfaces:%d LandVertices:%d Project radius:%f\n", land->RadiusR, M->nFaces,
                M->nVertices, P->RadiusR);
    std::printf("Furthest point in landscape:%f\n", furthest);
    Error("Could not find landface for project even if attempted with all faces.");
}

OrgFaceStruct* SeekFaceRXZ(OrgFaceStruct* F, VertexStruct* V, InternalEdgeStruct* LastEdge, int* ValidFace,
                           int Count) {
    if (Count <= 0) nLandToCheckFaces = 0;
    if (Count >= LAND_WALK_DEPTH) {
        *ValidFace = 0;
        walkDepthHit = true;
        return F;
    }
    if (nLandToCheckFaces < VISITED_USED)
        pLandToCheckFaces[nLandToCheckFaces++] = F;
    else
        pLandToCheckFaces[VISITED_USED - 1] = F;
    if (VertexInsideFaceRXZ(F, V)) {
        *ValidFace = 1;
        return F;
    }
    if (!FaceRecord(F) || !pInternalFaceEdges) {
        *ValidFace = 0;
        return F;
    }
    VertexStruct C{};
    for (int k = 0; k < F->nVertices; ++k) {
        C.RX += F->pVertices[k]->RX;
        C.RY += F->pVertices[k]->RY;
        C.RZ += F->pVertices[k]->RZ;
    }
    C.RX /= F->nVertices;
    C.RY /= F->nVertices;
    C.RZ /= F->nVertices;
    InternalEdgeStruct** edges = pInternalFaceEdges[F->Inx];
    int nEdges = InternalnFaceEdges[F->Inx];
    for (int k = 0; k < nEdges; ++k) {
        InternalEdgeStruct* e = edges[k];
        if (e == LastEdge) continue;
        if (EdgeIntersectEdgeRXZ(&C, V, e->SP, e->EP) == -1.0f) continue;
        OrgFaceStruct* next = nullptr;
        OrgFaceStruct** f = e->pFaces;
        switch (e->nFaces) {
            case 1:
                gLastIntersection = C;
                walkCrossedBorder = true;
                continue;
            case 2: next = f[0] == F ? f[1] : f[0]; break;
            case 3:
                if (f[0] == F)
                    next = IsOpaque(f[1]) ? f[1] : f[2];
                else if (f[1] == F)
                    next = IsOpaque(f[2]) ? f[2] : f[0];
                else
                    next = IsOpaque(f[0]) ? f[0] : f[1];
                break;
            default: Error("More than 3 faces for edge."); return F;
        }
        OrgFaceStruct* found = SeekFaceRXZ(next, V, e, ValidFace, Count + 1);
        if (*ValidFace) return found;
    }
    *ValidFace = 0;
    return F;
}

int VertexInsideFaceRXZ(const OrgFaceStruct* face, const VertexStruct* V) {
    if (!face || face->nVertices == 0) {
        Error("NULL face in VertexInsideFaceRXZ().");
        return 0;
    }
    SignReference ref;
    int n = face->nVertices;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = face->pVertices[(k + n - 1) % n];  // the closing edge first
        const VertexStruct* b = face->pVertices[k];
        ref.Add((a->RZ - b->RZ) * (a->RX - V->RX) - (a->RX - b->RX) * (a->RZ - V->RZ));
        if (ref.outside) return 0;
    }
    return 1;
}

float EdgeIntersectEdgeRXZ(const VertexStruct* A, const VertexStruct* B, const VertexStruct* C, const VertexStruct* D) {
    if (StrictlySameSide(Side(A, B, C), Side(A, B, D))) return -1.0f;
    float u1 = Side(C, D, A), u2 = Side(C, D, B);
    if (StrictlySameSide(u1, u2)) return -1.0f;
    float sum = std::fabs(u1) + std::fabs(u2);
    return sum > 0.0f ? std::fabs(u1) / sum : 0.0f;
}

void EdgeInsideDiscRXZ(const VertexStruct* C, const VertexStruct* A, float SqrRadius, const VertexStruct* B,
                       uint8_t* Intersection, float* SqrSignedDistance) {
    float dx = B->RX - A->RX, dz = B->RZ - A->RZ;
    float len2 = dx * dx + dz * dz;
    if (len2 == 0.0f) {
        *Intersection = 0;
        *SqrSignedDistance = 0.0f;
        return;
    }
    float t = ((C->RX - A->RX) * dx + (C->RZ - A->RZ) * dz) / len2;
    float s = dx * (A->RZ - C->RZ) - dz * (A->RX - C->RX);
    *SqrSignedDistance = s * std::fabs(s) / len2;
    *Intersection = (t >= 0.0f && t <= 1.0f && std::fabs(*SqrSignedDistance) <= SqrRadius) ? 1 : 0;
}

int FaceIntersectDiscRXZ(const OrgFaceStruct* F, const VertexStruct* C, float SqrRadius) {
    if (!F || F->nVertices == 0) {
        Error("Face NULL in FaceIntersectDiscRXZ.");
        return 0;
    }
    int n = F->nVertices;
    int inside = 0;
    for (int k = 0; k < n; ++k) {
        float dx = F->pVertices[k]->RX - C->RX, dz = F->pVertices[k]->RZ - C->RZ;
        if (dx * dx + dz * dz < SqrRadius) ++inside;
    }
    if (inside > 0) return inside == n ? 1 : 3;
    SignReference ref;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = F->pVertices[(k + n - 1) % n];  // the closing edge first
        const VertexStruct* b = F->pVertices[k];
        uint8_t hit;
        float distance;
        EdgeInsideDiscRXZ(C, a, SqrRadius, b, &hit, &distance);
        if (hit) return 3;
        ref.Add(distance);
    }
    return ref.outside ? 0 : 1;
}

// ---- heights ----

float LandFaceHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    const VertexStruct* c[3] = {F->pVertices[0], F->pVertices[1], F->pVertices[2]};
    float y[3];
    for (int k = 0; k < 3; ++k) y[k] = c[k]->RY + (F->alpha < 255 && Waves(c[k]) ? WaveHeight(c[k]->RX) : 0.0f);
    float nx, ny, nz;
    float ax = c[0]->RX, az = c[0]->RZ;
    float ux = ax - c[1]->RX, uy = y[0] - y[1], uz = az - c[1]->RZ;
    float wx = ax - c[2]->RX, wy = y[0] - y[2], wz = az - c[2]->RZ;
    nx = uy * wz - uz * wy;
    ny = uz * wx - ux * wz;
    nz = ux * wy - uy * wx;
    N->RX = nx, N->RY = ny, N->RZ = nz;
    if (ny == 0.0f) {
        Error("Vertical face in LandHeight().");
        return y[0];
    }
    return y[0] - (nx / ny) * (V->RX - ax) - (nz / ny) * (V->RZ - az);
}

float LandHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    if (!F || F->nVertices < 3) {
        Error("Face NULL in HeightR().");
        return 0.0f;
    }
    const OrgLandFaceStruct* r = FaceRecord(F);
    return LandFaceHeightR(r && r->Water ? r->Water : F, V, N);
}

float WaterHeightR(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) { return LandHeightR(F, V, N); }

float HeightP(const OrgFaceStruct* F, const VertexStruct* V, VertexStruct* N) {
    if (!F || F->nVertices < 3) {
        Error("Face NULL in HeightP().");
        return 0.0f;
    }
    const VertexStruct *a = F->pVertices[0], *b = F->pVertices[1], *c = F->pVertices[2];
    float nx, ny, nz;
    float ux = a->PX - b->PX, uy = a->PY - b->PY, uz = a->PZ - b->PZ;
    float wx = a->PX - c->PX, wy = a->PY - c->PY, wz = a->PZ - c->PZ;
    nx = uy * wz - uz * wy;
    ny = uz * wx - ux * wz;
    nz = ux * wy - uy * wx;
    N->PX = nx, N->PY = ny, N->PZ = nz;
    if (ny == 0.0f) {
        Error("Vertical face 0 in HeightP().");
        return a->PY;
    }
    return a->PY - (nx / ny) * (V->PX - a->PX) - (nz / ny) * (V->PZ - a->PZ);
}

void AlignToLand(OrgProjectStruct* P, float Distance) {
    GetLandFace(P, &P->Position);
    if (!P->LandFace || CheckIfWaterFace(P->LandFace)) return;
    VertexStruct normal{};
    float h = LandHeightR(P->LandFace, &P->Position, &normal);
    PlaceProject(P, P->Position.RX, h + Distance, P->Position.RZ);
}

void PrintFaceVers(const OrgFaceStruct* face) {
    for (int k = 0; k < face->nVertices; ++k)
        std::printf("ver %d: %f, %f, %f\n", k, face->pVertices[k]->RX, face->pVertices[k]->RY,
                    face->pVertices[k]->RZ);
}
