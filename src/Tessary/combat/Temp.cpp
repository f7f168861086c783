/*
 * Throws a piece of debris off a hit and recolours projects. Debris draws the piece from the pool
 * with GetProject, sets its flags and lifetime, couples an optional shadow to it and then throws
 * it in a random direction. Both functions call GetObjects before they touch faces.
 */
#include "Tessary/combat/Temp.h"

#include <cmath>
#include <initializer_list>

#include "3dcode/3Dduplicate.h"
#include "3dcode/Camera.h"
#include "3dcode/Collide.h"
#include "Network/MultiPlayer.h"

namespace {

void EachFace(OrgProjectStruct* p, void (*f)(OrgFaceStruct*, int), int arg) {
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) f(o->OrgpFaces[i], arg);
    }
}

}  // namespace

int Debris(OrgProjectStruct* Project, const VertexStruct* HitLocation, float Radius, const char* Name,
           const char* ShadowName, int Flags, UpdateFunctionType UpdateFunction) {
    int k = GetProject(Name, ShadowName ? 1 : 0);
    OrgProjectStruct* n = Pro[k];
    if (!ShadowName) {
        n->Flag &= ~PRO_HITLAND;
        SetCollisionFlags(n);
    }
    n->Flag &= ~PRO_HITOBJECTS;
    SetCollisionFlags(n);
    n->DragInDof = 0.02f;
    n->DragNotDof = 0.04f;
    n->Elasticity = 0.5f;
    // An update function turns land hits back on, even where the missing shadow name has just
    // turned them off.
    if (UpdateFunction) {
        n->UpdateFunction = UpdateFunction;
        n->Flag |= PRO_HITLAND;
        SetCollisionFlags(n);
    }
    int r = FetchRandom() & 1;
    n->EventStart = gPacketCounter;
    // r is 0 or 1, so the length is 0.3 * 36.4 = 10.92, cut to 10, or 0.4 * 36.4 = 14.56, cut to
    // 14.
    n->EventLength = static_cast<int>((r * 0.1f + 0.3f) * 36.4f);
    SetCollisionFlags(n);
    n->InstanceModifier = 10.0f;
    OrgProjectStruct* s = nullptr;
    if (ShadowName) {
        s = Pro[GetProject(ShadowName, 0)];
        // The second GetProject call can make a new project, so n is read from the table again.
        n = Pro[k];
        s->Flag &= ~PRO_MOVES;
        SetCollisionFlags(s);
        s->Flag &= ~PRO_ROTATES;
        SetCollisionFlags(s);
        s->EventStart = n->EventStart;
        s->EventLength = n->EventLength;
        SetCollisionFlags(s);
        // Through this link FreeProject frees the shadow together with its piece.
        n->ShadowProject = s;
    }
    if (Flags) {
        GetObjects(k);
        EachFace(n, [](OrgFaceStruct* f, int type) { f->Type = static_cast<uint16_t>(type); }, Flags);
    }
    if (s) {
        GetObjects(s->ProInx);
        EachFace(s, [](OrgFaceStruct* f, int) {
            f->Type |= 1;
            f->r = f->g = f->b = 0;
            f->alpha = 128;
        }, 0);
    }
    float a = static_cast<float>(FetchRandom() * 0.00019175341044343395);
    float b = static_cast<float>(FetchRandom() * 0.00009587670522171698);
    RotateProject(n, nullptr, &n->Up, a);
    n->Speed.PX = static_cast<float>(a * 0.08333333333333333);
    float c = std::cos(b);
    float vx = std::sin(a) * Radius * c, vy = Radius * c, vz = -std::cos(a) * Radius * c;
    // The position starts relative to Project and already one speed step out from the hit;
    // PlaceProject then adds Project's own position. With a hit at 5, vx 2 and Project at 100, the
    // piece lands at 107.
    n->Position.RX = HitLocation->PX + vx;
    n->Position.RY = HitLocation->PY + vy;
    n->Position.RZ = HitLocation->PZ + vz;
    PlaceProject(n, n->Position.RX + Project->Position.RX, n->Position.RY + Project->Position.RY,
                 n->Position.RZ + Project->Position.RZ);
    n->Speed.RX = vx, n->Speed.RY = vy, n->Speed.RZ = vz;
    return k;
}

void ColorProject(int ProInx, uint8_t alpha, int Type, uint8_t r, uint8_t g, uint8_t b) {
    GetObjects(ProInx);
    OrgProjectStruct* p = Pro[ProInx];
    if (!p->Large) return;
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) {
            OrgFaceStruct* f = o->OrgpFaces[i];
            f->alpha = alpha;
            // Type's bits are added and the face's other bits stay; vertex colour goes off unless
            // Type itself brings it.
            f->Type = static_cast<uint16_t>((f->Type & ~FACE_VERTEXCOLOR) | Type);
            f->r = r, f->g = g, f->b = b;
        }
    }
}
