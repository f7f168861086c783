/*
 * Paints all faces of a project's detail meshes and tells near positions from far ones, measured
 * from project 0. Both painters call GetObjects first, since a project has no faces to write until
 * meshes are lent to it.
 */
#include "Tessary/combat/Effects.h"

#include <initializer_list>

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dext.h"

namespace {

template <class F>
void ForEveryFace(OrgProjectStruct* p, F f) {
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) f(o->OrgpFaces[i]);
    }
}

}  // namespace

int Length2Camera(const VertexStruct* position) {
    const VertexStruct& camera = Pro[0]->Position;
    float dx = position->RX - camera.RX;
    float dy = position->RY - camera.RY;
    float dz = position->RZ - camera.RZ;
    // Comparing squares saves the square root: 2500 * 2500 = 6250000, and a position at exactly
    // that distance still counts as near.
    return dx * dx + dy * dy + dz * dz > 6250000.0f ? 1 : 0;
}

void ForceColorProject(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b) {
    GetObjects(ProInx);
    OrgProjectStruct* p = Pro[ProInx];
    // GetObjects can leave Large null, for instance for a project whose DataIndex is -1.
    if (!p->Large) return;
    ForEveryFace(p, [&](OrgFaceStruct* face) {
        face->r = r, face->g = g, face->b = b;
        face->Type = Type;
        face->alpha = alpha;
    });
}

void SetTextures(OrgProjectStruct* p, void* texture) {
    GetObjects(p->ProInx);
    ForEveryFace(p, [&](OrgFaceStruct* face) {
        face->texturePtr = texture;
        face->alpha = 254;
    });
}

void InitDynamicDataSystems() {
    // The smoke and trail records come with the effects that use them; their
    // free lists start empty.
}
