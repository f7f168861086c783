/*
 * Changes the pose of projects that hang together as trees. The axes Right, Up and Dof are kept in
 * world directions, and a child's Position is its offset from its mother, also along world axes;
 * so a move leaves the children's values alone, while a turn must walk the subtree. ToProjectSpace
 * is the shared step that brings local vectors into world axes. Moves, placements and turns clear
 * DetectRotated so that the collision step transforms the meshes again, and placing also sets
 * PRO_PLACED, which stops a sweep from the old spot.
 */
#include "3dcode/Camera.h"

#include <cmath>

#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmath.h"
#include "Tessary/actors/Vehicles.h"

ShortVertexStruct LightColor = {1.0f, 1.0f, 1.0f};

namespace {

float Limit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

struct Matrix3 {
    float m[3][3];
};

// The parameters are both input and output, so all three results are worked out before the first
// is stored.
void Turn(const Matrix3& M, float& x, float& y, float& z) {
    float nx = M.m[0][0] * x + M.m[0][1] * y + M.m[0][2] * z;
    float ny = M.m[1][0] * x + M.m[1][1] * y + M.m[1][2] * z;
    float nz = M.m[2][0] * x + M.m[2][1] * y + M.m[2][2] * z;
    x = nx;
    y = ny;
    z = nz;
}

// Works on the R triples only. The temporaries let out be the same vertex as a or b.
void Cross(const VertexStruct& a, const VertexStruct& b, VertexStruct& out) {
    float x = a.RY * b.RZ - a.RZ * b.RY;
    float y = a.RZ * b.RX - a.RX * b.RZ;
    float z = a.RX * b.RY - a.RY * b.RX;
    out.RX = x;
    out.RY = y;
    out.RZ = z;
}

// Mother says whether p's own Position turns too. With null, the top project turns on the spot,
// and its children get it as their Mother, so their offsets swing around it.
void RotateWithMatrix(OrgProjectStruct* p, OrgProjectStruct* Mother, const Matrix3& M) {
    if (Mother) Turn(M, p->Position.RX, p->Position.RY, p->Position.RZ);
    Turn(M, p->Up.RX, p->Up.RY, p->Up.RZ);
    Turn(M, p->Dof.RX, p->Dof.RY, p->Dof.RZ);
    // Rounding and the limited matrix can skew the axes, so they are rebuilt around Dof, which
    // keeps its direction. Right comes from Up and Dof, then Up from Dof and Right: Up (0,1,0) and
    // Dof (0,0,1) give Right (1,0,0).
    MakeUnitVectorR(&p->Dof, 20);
    Cross(p->Up, p->Dof, p->Right);
    MakeUnitVectorR(&p->Right, 21);
    Cross(p->Dof, p->Right, p->Up);
    for (int i = 0; i < p->nChilds; ++i)
        if (p->pChilds[i]) RotateWithMatrix(p->pChilds[i], Mother ? Mother : p, M);
    p->DetectRotated = 0;
}

// True for the first project in its player's list, the one that PlaceProject lets carry others
// along.
bool IsPlayerBody(const OrgProjectStruct* p) {
    return p->Player && p->Player->nProjects > 0 && p->Player->pProjects[0] == p->ProInx;
}

}  // namespace

// Weights the three axes with the vector's components. With Dof at (1,0,0), a local (0,0,5)
// becomes (5,0,0). The P triple is left alone.
void ToProjectSpace(const OrgProjectStruct* p, VertexStruct* v) {
    float x = v->RX, y = v->RY, z = v->RZ;
    v->RX = x * p->Right.RX + y * p->Up.RX + z * p->Dof.RX;
    v->RY = x * p->Right.RY + y * p->Up.RY + z * p->Dof.RY;
    v->RZ = x * p->Right.RZ + y * p->Up.RZ + z * p->Dof.RZ;
}

// The children are marked as well because their world positions depend on this project's.
void ResetDetectRotated(OrgProjectStruct* p) {
    p->DetectRotated = 0;
    for (int i = 0; i < p->nChilds; ++i) ResetDetectRotated(p->pChilds[i]);
}

void SetInitOldDetect(OrgProjectStruct* p) {
    p->Flag |= PRO_PLACED;
    for (int i = 0; i < p->nChilds; ++i) SetInitOldDetect(p->pChilds[i]);
}

// Unlike PlaceProject this leaves PRO_PLACED alone, so the next collision step still sweeps the
// path of the move.
void MoveProject(OrgProjectStruct* p, float dX, float dY, float dZ) {
    if (OrgProjectStruct* m = p->Mother) {
        VertexStruct d{};
        d.RX = dX, d.RY = dY, d.RZ = dZ;
        ToProjectSpace(m, &d);
        dX = d.RX, dY = d.RY, dZ = d.RZ;
    }
    p->Position.RX += dX;
    p->Position.RY += dY;
    p->Position.RZ += dZ;
    ResetDetectRotated(p);
}

void PlaceProject(OrgProjectStruct* p, float X, float Y, float Z) {
    if (!p->Mother) {
        if (IsPlayerBody(p)) {
            // The shift is measured from the old position, so this loop must run before Position
            // is overwritten. A body going from X 10 to 15 takes a linked child at 12 to 17.
            float dX = X - p->Position.RX, dY = Y - p->Position.RY, dZ = Z - p->Position.RZ;
            for (int b = 0; b < BMax; ++b) {
                if (Bum[b]->Mother != p) continue;
                OrgProjectStruct* c = Bum[b]->Child;
                PlaceProject(c, c->Position.RX + dX, c->Position.RY + dY, c->Position.RZ + dZ);
            }
        }
        p->Position.RX = X;
        p->Position.RY = Y;
        p->Position.RZ = Z;
    } else {
        VertexStruct v{};
        v.RX = X, v.RY = Y, v.RZ = Z;
        ToProjectSpace(p->Mother, &v);
        p->Position.RX = v.RX;
        p->Position.RY = v.RY;
        p->Position.RZ = v.RZ;
    }
    ResetDetectRotated(p);
    SetInitOldDetect(p);
}

// Direction must have length 1, and a null one turns nothing. A quarter turn about (0,1,0) takes
// (0,0,1) to (-1,0,0).
void RotateProject(OrgProjectStruct* p, OrgProjectStruct* Mother, const VertexStruct* u, float Angle) {
    if (!u) return;
    // The limits keep N at most 1: turns beyond a quarter circle are not exact,
    // and the axes are made orthonormal again afterwards.
    float c = Limit(std::cos(Angle));
    float s = Limit(std::sin(Angle));
    // N appears only in products of two different axis components. These are 0 for an axis along
    // X, Y or Z, so such turns come out right at any angle, even where N is cut from 2 to 1.
    float N = Limit(1.0f - c);
    float ux = u->RX, uy = u->RY, uz = u->RZ;
    float xx = ux * ux, yy = uy * uy, zz = uz * uz;
    Matrix3 M{{{(1.0f - xx) * c + xx, ux * uy * N + uz * s, ux * uz * N - uy * s},
               {ux * uy * N - uz * s, (1.0f - yy) * c + yy, uy * uz * N + ux * s},
               {ux * uz * N + uy * s, uy * uz * N - ux * s, (1.0f - zz) * c + zz}}};
    RotateWithMatrix(p, Mother, M);
}

void AttachProject(int P1, int P2, float dX, float dY, float dZ) {
    OrgProjectStruct* a = Pro[P2];
    OrgProjectStruct* b = Pro[P1];
    VertexStruct w{};
    w.RX = dX, w.RY = dY, w.RZ = dZ;
    // The target point is built outwards: the offset in a's axes, then a's own position, then what
    // its mothers add.
    ToProjectSpace(a, &w);
    w.RX += a->Position.RX;
    w.RY += a->Position.RY;
    w.RZ += a->Position.RZ;
    AddMotherPosition(a, &w);
    if (b->Mother) {
        // A child keeps its offset from its own mother chain.
        VertexStruct chain{};
        // Starting from zero, this gives only what b's mothers contribute. With w at 100 and the
        // chain at 70, b gets 30. The difference is already along world axes, so PlaceProject,
        // which would turn it by the mother's axes, is not used here.
        AddMotherPosition(b, &chain);
        b->Position.RX = w.RX - chain.RX;
        b->Position.RY = w.RY - chain.RY;
        b->Position.RZ = w.RZ - chain.RZ;
        ResetDetectRotated(b);
        SetInitOldDetect(b);
    } else {
        b->Position.RX = w.RX;
        b->Position.RY = w.RY;
        b->Position.RZ = w.RZ;
        PlaceProject(b, w.RX, w.RY, w.RZ);
    }
    // Only b's own axes are set; unlike RotateProject, this does not turn its children.
    b->Dof.RX = a->Dof.RX, b->Dof.RY = a->Dof.RY, b->Dof.RZ = a->Dof.RZ;
    b->Up.RX = a->Up.RX, b->Up.RY = a->Up.RY, b->Up.RZ = a->Up.RZ;
    b->Right.RX = a->Right.RX, b->Right.RY = a->Right.RY, b->Right.RZ = a->Right.RZ;
}

// The R triples stay local and the result goes to P, so the call can be repeated after each change
// of pose. The mesh must have its Project set.
void ObjectToWorldspace(OrgObjectStruct* mesh) {
    OrgProjectStruct* p = mesh->Project;
    VertexStruct world{};
    world.RX = p->Position.RX, world.RY = p->Position.RY, world.RZ = p->Position.RZ;
    AddMotherPosition(p, &world);
    p->Position.PX = world.RX;
    p->Position.PY = world.RY;
    p->Position.PZ = world.RZ;
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        VertexStruct t{};
        t.RX = v->RX, t.RY = v->RY, t.RZ = v->RZ;
        ToProjectSpace(p, &t);
        v->PX = t.RX + p->Position.PX;
        v->PY = t.RY + p->Position.PY;
        v->PZ = t.RZ + p->Position.PZ;
    }
}

void HideAll(OrgProjectStruct* p) {
    for (int i = 0; i < p->nChilds; ++i) HideAll(p->pChilds[i]);
    p->Flag &= ~PRO_VISIBLE;
}

// Descendants that were hidden one by one before become visible too, as no earlier state is kept.
void ShowAll(OrgProjectStruct* p) {
    for (int i = 0; i < p->nChilds; ++i) ShowAll(p->pChilds[i]);
    p->Flag |= PRO_VISIBLE;
}

void ResetFaceShades(OrgObjectStruct*) {}
