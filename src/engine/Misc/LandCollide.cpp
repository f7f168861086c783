// Land collision and shadows: every moving project that hits land is tested
// against the landscape faces under and around it, and its shadow is laid on the
// surface below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Land.h"
#include "system/Fatal.h"

OrgFaceStruct* pLandCheckedFaces[MAX_LAND_CHECKED];
int nLandCheckedFaces = 0;

namespace {

// World position of the project being tested.
VertexStruct landTestPosition;

// Shadows that PlaceShadow hid while their project had no land face.
std::unordered_set<OrgProjectStruct*> hiddenShadows;

OrgProjectStruct* TopMother(OrgProjectStruct* p) {
    for (int depth = 0; p->Mother && depth < 64; ++depth) p = p->Mother;
    return p;
}

// (c - b) x (b - a) over the P triples of the face's first three vertices.
VertexStruct FaceNormalP(const OrgFaceStruct* f) {
    const VertexStruct *a = f->pVertices[0], *b = f->pVertices[1], *c = f->pVertices[2];
    VertexStruct u{}, w{}, n{};
    u.PX = c->PX - b->PX, u.PY = c->PY - b->PY, u.PZ = c->PZ - b->PZ;
    w.PX = b->PX - a->PX, w.PY = b->PY - a->PY, w.PZ = b->PZ - a->PZ;
    CrossP(u, w, n);
    return n;
}

}  // namespace

void DetectLandCollisions() {
    if (gLandScape == -1) return;
    OrgProjectStruct* land = Pro[gLandScape];
    if (!land->Large) {
        Error("Land NULL in DetectCollisions().");
        return;
    }
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        if (TopMother(p)->Flag & PRO_MOVES) {
            if (p->ProInx == gLandScape || p->ProInx == gLandView) {
                Error("Trying to check landscape against itself, turn moving OFF.");
                return;
            }
            // An effect hanging on a simulation project would push it.
            bool apart = IsCosmeticProject(p) && !IsCosmeticProject(TopMother(p));
            if (!apart && (p->Flag & PRO_HITLAND) && p->Detect && p->Detect->nVertices > 0) {
                DetectLandCollision(land, nullptr, p);
                for (int i = 0; i < nLandCheckedFaces; ++i)
                    pLandCheckedFaces[i]->LandInfoFlag &= ~(LAND_CHECKED | LAND_INDISC);
                if (p->ShadowProject) PlaceShadow(p);
            }
        }
        p = next;
    }
}

int DetectLandCollision(OrgProjectStruct* land, OrgFaceStruct*, OrgProjectStruct* P) {
    nLandCheckedFaces = 0;
    nLandToCheckFaces = 0;
    landTestPosition = {};
    landTestPosition.RX = P->Position.RX, landTestPosition.RY = P->Position.RY, landTestPosition.RZ = P->Position.RZ;
    AddMotherPosition(P, &landTestPosition);
    GetLandFace(P, &landTestPosition);
    if (!P->LandFace) return 0;
    if (!(P->Flag & PRO_INUSE)) {
        Error("Project2 not active in DetectCollision().");
        return 0;
    }
    ProjectToDetectSpace(P);
    P->ExplodeFunctionValue = EXPLODE_NOT_ASKED;  // the hit handler answers once for the whole land test
    float wide = std::max(P->DetectMax.X - P->DetectMin.X, P->DetectMax.Z - P->DetectMin.Z);
    float SqrRadius = wide * wide;
    for (int i = 0; i < nLandToCheckFaces; ++i) CheckLandFace(land, pLandToCheckFaces[i], P, SqrRadius, 1);
    return 0;
}

void CheckLandFace(OrgProjectStruct* land, OrgFaceStruct* F, OrgProjectStruct* P, float SqrRadius, uint8_t Insist) {
    if (!F) {
        std::printf("Face NULL in CheckLandFace. Project1=%d Project2=%d\n", land->DataIndex, P->DataIndex);
        Error("Face NULL in CheckLandFace.");
        return;
    }
    if (F->LandInfoFlag & LAND_CHECKED) return;
    F->LandInfoFlag |= LAND_CHECKED;
    if (nLandCheckedFaces >= MAX_LAND_CHECKED) {
        std::printf("LandCheckedFaces too big di=%d inx=%d Pos=%f,%f,%f\n", P->DataIndex, P->ProInx, P->Position.RX,
                    P->Position.RY, P->Position.RZ);
        if (P->Player) std::printf("Project2->Player->Type = %d\n", P->Player->Type);
        if (P->Mother)
            Error("Redshould not have mother when in vehicle");
        else
            Error("LandCheckedFaces too big.");
        return;
    }
    pLandCheckedFaces[nLandCheckedFaces++] = F;
    if (F->Type & FACE_HIDDEN) return;
    if (!Insist && FaceIntersectDiscRXZ(F, &landTestPosition, SqrRadius) == 0) return;
    F->LandInfoFlag |= LAND_INDISC;

    // The face where it is this tick, waves included; its highest point.
    float H = P->DetectMax.Y + 1.0f;
    for (int k = 0; k < F->nVertices; ++k) {
        VertexStruct* v = F->pVertices[k];
        bool waves = pLandVertices && v->Inx >= 0 && v->Inx < nLandVertexRecords && pLandVertices[v->Inx].Wave;
        v->PX = v->RX;
        v->PY = v->RY + (waves ? WaveHeight(v->RX) : 0.0f);
        v->PZ = v->RZ;
        H = std::min(H, v->PY);
    }
    if (H < P->DetectMax.Y) {
        VertexStruct N = FaceNormalP(F);
        MakeUnitVectorP(&N, 24);
        N.RX = N.PX, N.RY = N.PY, N.RZ = N.PZ;
        VertexStruct start{};
        start.PX = P->DetectPosition.RX, start.PY = P->DetectPosition.RY, start.PZ = P->DetectPosition.RZ;
        for (int i = 0; i < P->Detect->nVertices; ++i) ImpulseFromFaceOnEdge(land, F, &N, P, &start, P->Detect->pVertices[i]);
    }

    if (F->Inx >= 0 && F->Inx < nLandFaceRecords) {
        for (int k = 0; k < InternalnFaceEdges[F->Inx]; ++k) {
            InternalEdgeStruct* e = pInternalFaceEdges[F->Inx][k];
            for (int j = 0; j < e->nFaces; ++j)
                if (e->pFaces[j]->alpha == 255) CheckLandFace(land, e->pFaces[j], P, SqrRadius, 0);
        }
    }
    if (P->Flag & PRO_BODY) {
        if (!land->Large) {
            Error("Project NULL in Water collisiondetection.");
            return;
        }
        if (F->Inx >= 0 && F->Inx < nLandFaceRecords && pLandFaces[F->Inx].Water)
            CheckLandFace(land, pLandFaces[F->Inx].Water, P, SqrRadius, 0);
    }
}

float LandLimitedDrop(OrgProjectStruct* P, float dX, float dY, float dZ) {
    // Only a push downwards on a free project that stands over open land.
    if (!(dY > 0.0f) || gLandScape == -1 || P->Mother || !(P->Flag & PRO_HITLAND) || !P->LandFace ||
        (P->LandFace->Type & FACE_HIDDEN))
        return dY;
    // The land face under the place the push leads to (the face under the
    // project now when the walk finds none).
    VertexStruct W{};
    W.RX = P->Position.RX + dX, W.RY = P->Position.RY, W.RZ = P->Position.RZ + dZ;
    OrgFaceStruct* face = P->LandFace;
    if (!VertexInsideFaceRXZ(face, &W)) {
        int valid = 0;
        OrgFaceStruct* found = SeekFaceRXZ(face, &W, nullptr, &valid, 0);
        if (valid) face = found;
        if (face->Type & FACE_HIDDEN) return dY;
    }
    VertexStruct normal{};
    float h = LandFaceHeightR(face, &W, &normal);
    float y = P->Position.RY;
    // The land's own tests start from the centre: a centre pushed onto or under
    // the land would find no land again and fall on for ever. A centre already
    // under it is left alone (a project that belongs there, or one that came
    // there otherwise).
    if (y >= h || y + dY < h) return dY;
    return std::max(0.0f, h - LAND_PUSH_MARGIN - y);
}

void PlaceShadow(OrgProjectStruct* P) {
    OrgProjectStruct* S = P->ShadowProject;
    if (!S) return;
    // Off the landscape there is nothing to lay the shadow on.
    if (!P->LandFace) {
        if (S->Flag & PRO_VISIBLE) {
            S->Flag &= ~PRO_VISIBLE;
            hiddenShadows.insert(S);
        }
        return;
    }
    if (hiddenShadows.erase(S)) S->Flag |= PRO_VISIBLE;

    VertexStruct U{};
    S->Position.RX = P->Position.RX;
    S->Position.RZ = P->Position.RZ;
    S->Position.RY = LandHeightR(P->LandFace, &P->Position, &U);
    if (P->CastShadowIndex != -1 && P->CastShadowIndex >= 0 && P->CastShadowIndex < PMax &&
        Pro[P->CastShadowIndex]->Detect) {
        OrgObjectStruct* carrier = Pro[P->CastShadowIndex]->Detect;
        VertexStruct start{}, end{};
        start.PX = P->Position.RX, start.PY = P->Position.RY, start.PZ = P->Position.RZ;
        end.PX = start.PX, end.PY = start.PY + 10000.0f, end.PZ = start.PZ;
        if (!CheckFaceForShadow(P, P->ObjectFace, &start, &end, &U, &S->Position.RY)) {
            P->ObjectFace = nullptr;
            float best = P->Position.RY + 10000.0f;
            for (int f = 0; f < carrier->nFaces; ++f) {
                OrgFaceStruct* face = carrier->OrgpFaces[f];
                if (CheckFaceForShadow(P, face, &start, &end, &U, &S->Position.RY) && S->Position.RY < best) {
                    P->ObjectFace = face;
                    best = S->Position.RY;
                }
            }
        }
    }
    S->Position.RY -= 1.0f;
    MakeUnitVectorR(&U, 23);
    VertexStruct Rt{};
    Rt.RX = P->Dof.RY * U.RZ - P->Dof.RZ * U.RY;
    Rt.RY = P->Dof.RZ * U.RX - P->Dof.RX * U.RZ;
    Rt.RZ = P->Dof.RX * U.RY - P->Dof.RY * U.RX;
    if (LengthR(&Rt) == 0.0f) return;
    S->Up.RX = U.RX, S->Up.RY = U.RY, S->Up.RZ = U.RZ;
    MakeUnitVectorR(&Rt, 23);
    S->Right.RX = Rt.RX, S->Right.RY = Rt.RY, S->Right.RZ = Rt.RZ;
    S->Dof.RX = S->Up.RY * S->Right.RZ - S->Up.RZ * S->Right.RY;
    S->Dof.RY = S->Up.RZ * S->Right.RX - S->Up.RX * S->Right.RZ;
    S->Dof.RZ = S->Up.RX * S->Right.RY - S->Up.RY * S->Right.RX;
}

int CheckFaceForShadow(OrgProjectStruct* P, OrgFaceStruct* F, VertexStruct* start, VertexStruct* end,
                       VertexStruct* Normal, float* Height) {
    if (!F || F->nVertices < 3) return 0;
    VertexStruct N = FaceNormalP(F);
    if (LengthP(&N) == 0.0f) return 0;
    MakeUnitVectorP(&N, 25);
    Normal->PX = N.PX, Normal->PY = N.PY, Normal->PZ = N.PZ;
    if (!(Normal->PY > 0.0f)) return 0;
    VertexStruct crossing{};
    float depth = 0.0f;
    if (!IntersectFaceAndEdge(F, Normal, start, end, &crossing, &depth)) return 0;
    // The plane's height at the project's X and Z.
    VertexStruct at{};
    at.PX = P->Position.RX, at.PY = P->Position.RY, at.PZ = P->Position.RZ;
    float h = HeightP(F, &at, Normal);
    bool set = false;
    if (P->Position.RY < *Height && !(P->LandFace && (P->LandFace->Type & FACE_HIDDEN))) {
        if (h < *Height) *Height = h, set = true;
    } else {
        *Height = h;
        set = true;
    }
    if (set) Normal->RX = Normal->PX, Normal->RY = Normal->PY, Normal->RZ = Normal->PZ;
    return 1;
}
