/*
 * Lights vertices from point lights in two ways. Lights that are switched on or off are baked:
 * each project in use that stands still and is near enough gets the light added to, or taken out
 * of, its stored vertex colours by PrelightProject. In the frame, DynamicLightVertices adds the
 * lights to the colours of the visible vertices, leaving out the pairs that baking covers. Both
 * paths work from LightRadius and SqrLightRadius, which must hold the reach of the light in hand
 * before PrelightProject is called.
 */
#include "engine/3dcode/Light.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Land.h"
#include "system/System.h"

float LightRadius = DEFAULT_LIGHT_RADIUS;
float SqrLightRadius = 0.0f;

namespace {

// Adds to a colour channel and saturates at 0 and 255: 200 plus 80.9 is cut to 280 and stored as
// 255. Truncation goes towards zero, so 80.9 adds 80 and -80.9 takes 80, equal steps for baking
// and removal. The clamp to 1024 keeps the conversion to int defined for huge values.
uint8_t AddToChannel(uint8_t channel, float value) {
    float t = std::trunc(value);
    if (t > 1024.0f) t = 1024.0f;
    if (t < -1024.0f) t = -1024.0f;
    // NaN passes both clamps, as it compares false with everything; it counts as no light.
    if (!(t == t)) t = 0.0f;
    int sum = channel + static_cast<int>(t);
    return static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

float Reach(const OrgProjectStruct* light) {
    return light->LightRadius == 0.0f ? DEFAULT_LIGHT_RADIUS : light->LightRadius;
}

// The light's world position, through its mother chain, in both triples.
VertexStruct LightPosition(const OrgProjectStruct* p) {
    VertexStruct w = WorldPosition(p);
    w.PX = w.RX, w.PY = w.RY, w.PZ = w.RZ;
    return w;
}

// Bakes one light into every project in use that neither moves nor rotates and
// has no mother, within the reach in X and Z.
void BakeIntoNeighbours(const ColorStruct* color, const VertexStruct* L, float amount) {
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE) || (p->Flag & (PRO_MOVES | PRO_ROTATES)) || p->Mother) continue;
        float dx = p->Position.RX - L->RX, dz = p->Position.RZ - L->RZ;
        // The project's radius widens the cut-off by squares, without a root: reach 300 and radius
        // 400 let a project through up to a distance of 500.
        if (dx * dx + dz * dz - p->RadiusR * p->RadiusR > SqrLightRadius) continue;
        PrelightProject(p, color, L, amount);
    }
}

// Bakes or takes out a light with its own reach; the global reach stays as it was.
void BakeLight(OrgProjectStruct* light, float amount) {
    float saved = LightRadius;
    LightRadius = Reach(light);
    SqrLightRadius = LightRadius * LightRadius;
    VertexStruct L = LightPosition(light);
    BakeIntoNeighbours(&light->LightColor, &L, amount);
    LightRadius = saved;
}

}  // namespace

void PrelightProject(OrgProjectStruct* p, const ColorStruct* color, const VertexStruct* L, float amount) {
    if (!p->PreLitIntensities || p->ProInx == gLandScape || p->ProInx == gLandView || p->ProInx == gWaterBottom ||
        (p->Flag & PRO_FULLBRIGHT))
        return;
    EatWinMessages();
    GetObjects(p->ProInx);
    // The pointer is read again by index after GetObjects, so nothing below relies on the one from
    // before the call.
    p = Pro[p->ProInx];
    // The detail levels can share baked entries through Inx; this marks the ones already lit, so
    // the light is counted once per vertex.
    std::vector<uint8_t> lit(p->nTotalVertices, 0);
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        ObjectToWorldspace(o);
        for (int i = 0; i < o->nVertices; ++i) {
            VertexStruct* v = o->pVertices[i];
            if (v->Inx < 0 || v->Inx >= p->nTotalVertices || lit[v->Inx]) continue;
            float dx = v->PX - L->PX, dy = v->PY - L->PY, dz = v->PZ - L->PZ;
            float sqr = dx * dx + dy * dy + dz * dz;
            // Written as a negation so that a NaN distance is skipped too.
            if (!(sqr <= SqrLightRadius)) continue;
            float d = std::sqrt(sqr);
            if (!(d < LightRadius)) continue;
            float I;
            if (o->NormalVertices) {
                const ShortVertexStruct& n = o->NormalVertices[i];
                // The normal is stored in the project's own axes; Right, Up and Dof turn it into
                // world space, where the light is.
                float nx = n.X * p->Right.RX + n.Y * p->Up.RX + n.Z * p->Dof.RX;
                float ny = n.X * p->Right.RY + n.Y * p->Up.RY + n.Z * p->Dof.RY;
                float nz = n.X * p->Right.RZ + n.Y * p->Up.RZ + n.Z * p->Dof.RZ;
                // A vertex at the light itself faces it.
                float c = d > 0.0f ? (dx * nx + dy * ny + dz * nz) / d : -1.0f;
                // The vector runs from light to vertex, so a positive cosine means the surface
                // faces away.
                if (c > 0.0f) continue;
                I = -c * (1.0f - d / LightRadius) * amount;
            } else {
                I = (1.0f - d / LightRadius) * amount;
            }
            ColorStruct& baked = p->PreLitIntensities[v->Inx];
            baked.R = AddToChannel(baked.R, I * color->R);
            baked.G = AddToChannel(baked.G, I * color->G);
            baked.B = AddToChannel(baked.B, I * color->B);
            lit[v->Inx] = 1;
        }
    }
    // Pairs with GetObjects above; the early returns all come before that call.
    FreeObjects(p);
}

void AddStaticLight(OrgProjectStruct* light) {
    // PRO_LIGHT records that the light is already in the baked colours, so a second call cannot
    // add it twice.
    if (light->Flag & PRO_LIGHT) return;
    light->Flag |= PRO_LIGHT;
    BakeLight(light, 1.0f);
}

void RemoveStaticLight(OrgProjectStruct* light) {
    if (!(light->Flag & PRO_LIGHT)) return;
    // Subtracts what the light would give now, so its place, reach and colour must still be those
    // it was baked with.
    BakeLight(light, -1.0f);
    light->Flag &= ~(PRO_LIGHT | PRO_FLAREANGLE);
}

void LightWorldAtPosition(VertexStruct* position, float radius) {
    float saved = LightRadius;
    // Taken as given: unlike a project's light, a radius of 0 is not replaced by the default and
    // lights nothing.
    LightRadius = radius;
    SqrLightRadius = radius * radius;
    VertexStruct L = *position;
    // BakeIntoNeighbours measures from the R triple, PrelightProject from the P triple, so both
    // must hold the point.
    L.PX = L.RX, L.PY = L.RY, L.PZ = L.RZ;
    const ColorStruct white = {255, 255, 255};
    BakeIntoNeighbours(&white, &L, 1.0f);
    LightRadius = saved;
}

void DynamicLightVertices() {
    if (LightColor.X == 1.0f && LightColor.Y == 1.0f && LightColor.Z == 1.0f) return;
    const OrgProjectStruct* camera = Pro[0];
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* light = Pro[i];
        if (!(light->Flag & PRO_LIGHT)) continue;
        VertexStruct at = LightPosition(light);
        // Brings the light into camera space, where the P triples of the drawn vertices are
        // compared with it.
        at.RX -= camera->Position.RX, at.RY -= camera->Position.RY, at.RZ -= camera->Position.RZ;
        CameraRotateRP(&at);
        float Rs = light->LightColor.R, Gs = light->LightColor.G, Bs = light->LightColor.B;
        float reach = Reach(light);
        LightRadius = reach;
        SqrLightRadius = reach * reach;
        bool isStatic = !(light->Flag & PRO_MOVES);
        if (light->Flag & PRO_FLICKER) {
            // Swings between 0 and 1 in about 23 counts of gPacketCounter; the project index
            // shifts the phase, so that lights do not flicker in step.
            float k = (std::cos(gPacketCounter * 0.027472527f * 10.0f + light->ProInx) + 1.0f) * 0.5f;
            Rs *= k, Gs *= k, Bs *= k;
        }
        float fade = 1.0f;
        if (light->EventStart != -1) {
            if (light->EventLength <= 0) {
                fade = 0.0f;
            } else {
                float x = 1.0f - static_cast<float>(gPacketCounter - light->EventStart) /
                                     static_cast<float>(light->EventLength);
                // Full strength until the last fifth of the light's life, then linear to zero:
                // with a length of 100, count 90 gives x = 0.1 and a fade of 0.5.
                fade = x < 0.0f ? 0.0f : (x > 0.2f ? 1.0f : 5.0f * x);
            }
        }
        for (OrgProjectStruct* t = FirstActive; t; t = t->Next) {
            if ((t->Flag & (PRO_INUSE | PRO_VISIBLE)) != (PRO_INUSE | PRO_VISIBLE)) continue;
            if ((t->Flag & (PRO_FULLBRIGHT | PRO_NOIMPULSE)) || t->ProInx == gLandView) continue;
            // A light that does not move is already in the baked colours of projects that stand
            // still.
            if (isStatic && !t->Mother && !(t->Flag & (PRO_MOVES | PRO_ROTATES))) continue;
            float ox = t->Position.PX - at.PX, oy = t->Position.PY - at.PY, oz = t->Position.PZ - at.PZ;
            if (ox * ox + oy * oy + oz * oz - t->RadiusR * t->RadiusR > SqrLightRadius) continue;
            OrgObjectStruct* o = t->Current;
            if (!o) continue;
            for (int k = 0; k < o->nVertices; ++k) {
                VertexStruct* v = o->pVertices[k];
                float dx = v->PX - at.PX, dy = v->PY - at.PY, dz = v->PZ - at.PZ;
                float sqr = dx * dx + dy * dy + dz * dz;
                if (!(sqr < SqrLightRadius)) continue;
                float d = std::sqrt(sqr);
                float c = 1.0f;
                // A vertex exactly at the light keeps c = 1, which also avoids dividing by zero.
                if (o->NormalVertices && d > 0.0f) {
                    const ShortVertexStruct& n = o->NormalVertices[k];
                    // The axes' P triples are used here, because the vertices and the light are in
                    // camera space.
                    float nx = n.X * t->Right.PX + n.Y * t->Up.PX + n.Z * t->Dof.PX;
                    float ny = n.X * t->Right.PY + n.Y * t->Up.PY + n.Z * t->Dof.PY;
                    float nz = n.X * t->Right.PZ + n.Y * t->Up.PZ + n.Z * t->Dof.PZ;
                    c = -(nx * dx + ny * dy + nz * dz) / d;
                    if (c <= 0.0f) continue;
                }
                float I = (1.0f - d / reach) * c * fade;
                v->R = AddToChannel(v->R, I * Rs);
                v->G = AddToChannel(v->G, I * Gs);
                v->B = AddToChannel(v->B, I * Bs);
            }
        }
    }
}
