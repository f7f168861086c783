/*
 * Draws the flares of lights and of the sun as rows of textured screen quads, then calls the name
 * tag hook. DrawLensFlares puts a point C on the camera's axis at the projection plane and passes
 * it, with each light's camera-space position, to DrawFlare, which lays the quads along the line
 * from C to the light. LensFlareDistance is shared: it must hold the light range during the walk
 * over the active projects and the sun range for the sun. Textures are created on first use and
 * kept until ForgetLensTextures.
 */
#include "engine/Direct3d/Lens.h"

#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/Direct3d/RenderTable.h"

// Pixels at strength 1; every element but the first is doubled when drawn, so 10 gives a quad of
// 20.
int LensSize[LENS_ELEMENTS] = {80, 10, 20, 32, 60};
// Distances from C towards the light. DrawFlare overwrites the first with the light's own
// distance; the negative one lies on the other side of C.
float LensDistances[LENS_ELEMENTS] = {0.0f, 200.0f, 100.0f, 0.0f, -60.0f};
float LensFlareDistance = 1000.0f;
void* pLensTextures[LENS_ELEMENTS] = {};

namespace {

constexpr float kLightRange = 1000.0f;
constexpr float kSunRange = 100000.0f;
constexpr float kSecondsPerTick = 0.027472527f;
constexpr int kMargin = 8;  // flares fade out over this many pixels outside the clip window

// A screen coordinate or size, cut towards zero; NaN is 0, and nothing lies
// farther out than 2^30 pixels.
int Truncate(double v) {
    // Converting a double outside the range of int is undefined, so the value is limited before
    // the cast.
    constexpr double kFar = 1073741824.0;
    if (!(v == v)) return 0;
    if (v >= kFar) return static_cast<int>(kFar);
    if (v <= -kFar) return -static_cast<int>(kFar);
    return static_cast<int>(v);
}

// A failed creation leaves the entry null, so the next call tries again.
void* LensTexture(int k) {
    if (!pLensTextures[k] && CreateTextureFunc) {
        char name[16];
        std::snprintf(name, sizeof name, "flare%d.tga", k);
        pLensTextures[k] = CreateTextureFunc(name, 0);
    }
    return pLensTextures[k];
}

// The flare of project p seen at camera-space point L.
void DrawFlare(OrgProjectStruct* p, const VertexStruct& L, const VertexStruct* C) {
    if (L.PZ < FrontClipPlane) return;

    float strength = 1.0f;
    if (p->Flag & PRO_FLAREANGLE) {
        // Shines along its forward axis: full towards the camera, none from 120 degrees.
        const OrgProjectStruct* camera = Pro[0];
        float d = camera->Dof.RX * p->Dof.RX + camera->Dof.RY * p->Dof.RY + camera->Dof.RZ * p->Dof.RZ;
        // Facing axes give -1 and full strength, -0.75 gives 0.5. Written negated, the test also
        // drops a NaN.
        if (!(d <= -0.5f)) return;
        strength = (d + 0.5f) * -2.0f;
    }

    // CalcPerspective reads the R fields, while the camera-space position is in the P fields.
    VertexStruct at{};
    at.RX = L.PX, at.RY = L.PY, at.RZ = L.PZ;
    int x, y;
    CalcPerspective(&at, &x, &y);
    if (x + kMargin < WinMinX || x - kMargin >= WinMaxX || y + kMargin < WinMinY || y - kMargin >= WinMaxY) return;

    float ux = L.PX - C->PX, uy = L.PY - C->PY, uz = L.PZ - C->PZ;
    float len = std::sqrt(ux * ux + uy * uy + uz * uz);
    LensDistances[0] = len;
    if (len > LensFlareDistance) return;
    // Beyond a tenth of the range, 100 units for ordinary lights, the loop below stops after the
    // first element.
    bool far = len > 0.1f * LensFlareDistance;
    float intensity = 1.0f - len / LensFlareDistance;
    if (intensity > 1.0f) intensity = 1.0f;
    // A light exactly at C keeps a zero direction, which puts all elements on C without a division
    // by zero.
    if (len > 0.0f) {
        ux /= len;
        uy /= len;
        uz /= len;
    }

    float edge = 1.0f;
    // Four pixels outside gives 0.5, eight gives 0; past a corner both factors multiply.
    if (x < WinMinX) edge = 1.0f - (WinMinX - x) * 0.125f;
    if (x > WinMaxX) edge = 1.0f - (x - WinMaxX) * 0.125f;
    if (y < WinMinY) edge *= 1.0f - (WinMinY - y) * 0.125f;
    if (y > WinMaxY) edge *= 1.0f - (y - WinMaxY) * 0.125f;

    // The project's index shifts the phase, so lights do not pulse in step.
    if (p->Flag & PRO_FLICKER)
        edge *= (std::cos(gPacketCounter * kSecondsPerTick * 10.0f + p->ProInx) + 1.0f) * 0.5f;

    // Closer than the projection plane the flare grows: at half that distance edge gains 0.5.
    // Strength may thus pass 1 and enlarge the quads, while intensity is capped.
    if (L.PZ < ProjectionPlane) {
        edge += (ProjectionPlane - L.PZ) / ProjectionPlane;
        intensity = 1.0f;
    }

    strength *= edge;
    intensity = std::fmin(1.0f, intensity * strength);
    // An EventStart of -1 means no fading. After 25 ticks of 100 the factor is 0.75, and past the
    // end it stays 0.
    if (p->EventStart != -1) {
        // A light that is going out; one of no length is out already.
        float left = p->EventLength > 0
                         ? 1.0f - static_cast<float>(gPacketCounter - p->EventStart) / static_cast<float>(p->EventLength)
                         : 0.0f;
        intensity *= std::fmax(0.0f, left);
    }

    // Behind a light close to the eye the quads stay in front of the near plane.
    float z = std::fmax(L.PZ - 20.0f, FrontClipPlane);
    bool sun = p->ProInx == SunProInx;
    for (int k = 0; k < LENS_ELEMENTS; ++k) {
        if (k == 1 && far) break;  // away from the centre only the glow
        // The sun's glow quad is left out, but the dimming to a fifth still applies to its other
        // elements.
        if (k == 0 && sun) {
            intensity *= 0.2f;
            continue;
        }
        int size = Truncate(static_cast<double>(LensSize[k] * strength));
        if (k > 0) size *= 2;
        Draw2DStruct q{};
        if (k == 0) {
            q.r = p->LightColor.R / 255.0f;
            q.g = p->LightColor.G / 255.0f;
            q.b = p->LightColor.B / 255.0f;
        } else {
            q.r = q.g = q.b = 1.0f;
        }
        VertexStruct point{};
        point.RX = C->PX + ux * LensDistances[k];
        point.RY = C->PY + uy * LensDistances[k];
        point.RZ = C->PZ + uz * LensDistances[k];
        int sx, sy;
        CalcPerspective(&point, &sx, &sy);
        int x0 = sx - size / 2, y0 = sy - size / 2;
        q.x[0] = x0, q.y[0] = y0;
        q.x[1] = x0, q.y[1] = y0 + size;
        q.x[2] = x0 + size, q.y[2] = y0 + size;
        q.x[3] = x0 + size, q.y[3] = y0;
        q.u[0] = 0, q.v[0] = 0;
        q.u[1] = 0, q.v[1] = 1;
        q.u[2] = 1, q.v[2] = 1;
        q.u[3] = 1, q.v[3] = 0;
        q.alpha = intensity;
        // Comes after alpha is stored, so only the following elements are dimmed.
        if (k == 0) intensity *= 0.2f;
        q.z = z;
        q.ColorKeyOn = 0;
        Draw2DTexture(LensTexture(k), &q);
    }
}

}  // namespace

namespace {
void DrawNameTags() {
    if (gGameHooks.DrawNameTags) gGameHooks.DrawNameTags();
}
}  // namespace

// The name tags are drawn on both paths, even without a camera.
void DrawLensFlares() {
    if (PMax <= 0 || !Pro || !Pro[0]) {
        DrawNameTags();
        return;
    }
    const OrgProjectStruct* camera = Pro[0];
    VertexStruct C{};
    C.RX = camera->Position.RX + ProjectionPlane * camera->Dof.RX;
    C.RY = camera->Position.RY + ProjectionPlane * camera->Dof.RY;
    C.RZ = camera->Position.RZ + ProjectionPlane * camera->Dof.RZ;
    VertexToCameraSpace(&C);

    LensFlareDistance = kLightRange;
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next)
        if ((p->Flag & PRO_VISIBLE) && (p->Flag & PRO_LENSFLARE) && p->Clip != 2) DrawProjectLensFlares(p, &C);

    if (SunProInx != -1 && SunProInx < PMax && Pro[SunProInx] && (Pro[SunProInx]->Flag & PRO_LENSFLARE)) {
        OrgProjectStruct* sun = Pro[SunProInx];
        LensFlareDistance = kSunRange;
        // The sun keeps its world position: the camera-space copy is drawn.
        VertexStruct L = sun->Position;
        VertexToCameraSpace(&L);
        DrawFlare(sun, L, &C);
    }
    DrawNameTags();
}

// Uses the P fields of the position as they are, so the project must already be in camera space.
void DrawProjectLensFlares(OrgProjectStruct* project, VertexStruct* C) { DrawFlare(project, project->Position, C); }

// Leaves the result in both the R and P fields. The world position in R is lost, so callers that
// still need it pass a copy.
void VertexToCameraSpace(VertexStruct* v) {
    const OrgProjectStruct* camera = Pro[0];
    v->RX -= camera->Position.RX;
    v->RY -= camera->Position.RY;
    v->RZ -= camera->Position.RZ;
    CameraRotateRP(v);
    v->RX = v->PX;
    v->RY = v->PY;
    v->RZ = v->PZ;
}

// Projects from the R fields and adds the middle of the clip window; a window from 0 to 640 puts
// the axis at x = 320. RZ must not be zero.
void CalcPerspective(const VertexStruct* v, int* x, int* y) {
    float s = Resolution * ProjectionPlane / v->RZ;
    int cx = WinMinX + ((WinMaxX - WinMinX) >> 1);
    int cy = WinMinY + ((WinMaxY - WinMinY) >> 1);
    *x = Truncate(static_cast<double>(s * v->RX)) + cx;
    *y = (XtoY == 1.0f ? Truncate(static_cast<double>(s * v->RY)) : Truncate(static_cast<double>(s * XtoY * v->RY))) +
         cy;
}

// Drops the handles without freeing the textures; the next flare creates them again through
// CreateTextureFunc.
void ForgetLensTextures() {
    for (void*& t : pLensTextures) t = nullptr;
}
