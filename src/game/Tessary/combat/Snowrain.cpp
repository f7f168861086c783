#include "game/Tessary/combat/Snowrain.h"

#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Script/Scrinst.h"
#include "platform/crt.h"
#include "system/System.h"

int WeatherObjType = WEATHER_NONE;
int WeatherObjIndex = -1;
char WeatherTexName[WEATHER_TEXNAME_SIZE] = "";
void* pWeatherTex = nullptr;
std::vector<Old2dVertex> pOld2dVertices;

namespace {

// The entry of the weather object, so that a project freed under it (a level
// rebuilt in place) is not taken for it once another entry reuses the slot.
int WeatherDataIndex = -1;
double timeFrame = 0.0;

// Sway frequencies, one per group of particles (particle k uses entry k mod 16).
constexpr float timeSnowChange[16] = {0.1f, 0.11f, 0.29f, 0.105f, 0.15f, 0.13f, 0.18f, 0.009f,
                                      0.115f, 0.16f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// The restriction plane (level, Y growing downward); off while the normal is 0.
float clipNormalY = 0.0f;
float clipDistance = 0.0f;
float tempClipDistance = 0.0f;

// Particles are kept within this screen margin and this depth range.
constexpr float SCREEN_MARGIN = 200.0f;
constexpr float NEAREST = 20.0f, FARTHEST = 400.0f;

struct WeatherKind {
    float a;       // sideways sway
    float c;       // vertical speed (positive falls)
    float bx, bz;  // drift
    bool plane;    // vanishes beyond the restriction plane
};

constexpr WeatherKind Kinds[4] = {
    {0.0f, 0.0f, 0.0f, 0.0f, false},
    {0.1f, 2.575f, 10.0f, 40.0f, false},   // snow
    {1.1f, 100.0f, 10.0f, 40.0f, true},    // rain
    {0.1f, -1.825f, 0.0f, 0.0f, true},     // bubbles
};

bool Drawable(int type) { return type >= WEATHER_SNOW && type <= WEATHER_BUBBLES; }

OrgProjectStruct* WeatherObject() {
    if (WeatherObjIndex <= 0 || WeatherObjIndex >= PMax) return nullptr;
    OrgProjectStruct* p = Pro[WeatherObjIndex];
    if (!(p->Flag & PRO_INUSE) || p->DataIndex != WeatherDataIndex) return nullptr;
    return p;
}

void ClearBit(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

// A point up to about 401 units ahead of the camera, spread over a cone.
void PlaceAgain(VertexStruct* v) {
    int r1 = crt_CosmeticRand(), r2 = crt_CosmeticRand(), r3 = crt_CosmeticRand();
    int d = (r1 * 400) / 32767 + 1;
    float p = static_cast<float>(((r2 * 80) / 32767 - 40) * d * 0.02);
    float q = static_cast<float>(((r3 * 80) / 32767 - 40) * d * 0.02);
    const OrgProjectStruct* c = Pro[0];
    float fd = static_cast<float>(d);
    v->RX = fd * c->Dof.RX + p * c->Up.RX + q * c->Right.RX;
    v->RY = fd * c->Dof.RY + p * c->Up.RY + q * c->Right.RY;
    v->RZ = fd * c->Dof.RZ + p * c->Up.RZ + q * c->Right.RZ;
}

Draw2DStruct Sprite(float z) {
    Draw2DStruct q{};
    q.r = q.g = q.b = 1.0f;
    q.alpha = 1.0f;
    q.z = z;
    q.ColorKeyOn = 0;
    q.Type = 0;
    return q;
}

void SetCorners(Draw2DStruct& q, const float (&x)[4], const float (&y)[4]) {
    for (int i = 0; i < 4; ++i) {
        q.x[i] = static_cast<int>(x[i]);
        q.y[i] = static_cast<int>(y[i]);
    }
}

void DrawSquare(const VertexStruct* v, float left, float top, float right, float bottom) {
    Draw2DStruct q = Sprite(v->PZ);
    const float x[4] = {left, left, right, right};
    const float y[4] = {top, bottom, bottom, top};
    SetCorners(q, x, y);
    const float u[4] = {0, 0, 1, 1}, t[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) q.u[i] = u[i], q.v[i] = t[i];
    Draw2DTexture(pWeatherTex, &q);
}

// A streak from the previous screen position to the current one.
void DrawStreak(const VertexStruct* v, Old2dVertex& old) {
    if (old.X == WEATHER_REPLACED) old.X = v->SX, old.Y = v->SY;
    float w = static_cast<float>(ScreenWidth), h = static_cast<float>(ScreenHeight);
    if (!(old.X > -SCREEN_MARGIN && old.Y > -SCREEN_MARGIN && old.X < w && old.Y < h)) return;
    float s = 100.0f / v->PZ + 1.0f;
    Draw2DStruct q = Sprite(v->PZ);
    const float x[4] = {v->SX, v->SX - s, old.X, old.X};
    const float y[4] = {v->SY, v->SY - s, old.Y, old.Y};
    SetCorners(q, x, y);
    const float u[4] = {0, 0, 1, 1}, t[4] = {0, 1, 1, 1};
    for (int i = 0; i < 4; ++i) q.u[i] = u[i], q.v[i] = t[i];
    Draw2DTexture(pWeatherTex, &q);
}

void ParticleStep(OrgObjectStruct* mesh, const VertexStruct& delta, double now, float dt) {
    const WeatherKind& k = Kinds[WeatherObjType];
    float X[16], Y[16], Z[16];
    for (int i = 0; i < 16; ++i) {
        float s0 = static_cast<float>(std::sin(now * timeSnowChange[i]));
        float s1 = static_cast<float>(std::sin(now * timeSnowChange[(i + 1) % 16]));
        float s2 = static_cast<float>(std::sin(now * timeSnowChange[(i + 2) % 16]));
        X[i] = s0 * k.a * dt - delta.RX + k.bx * dt;
        Y[i] = (s1 + 3.0f) * k.c * dt - delta.RY;
        Z[i] = s2 * k.a * dt - delta.RZ + k.bz * dt;
    }
    float w = static_cast<float>(ScreenWidth), h = static_cast<float>(ScreenHeight);
    bool plane = k.plane && clipNormalY != 0.0f;
    for (int n = 0; n < mesh->nVertices; ++n) {
        VertexStruct* v = mesh->pVertices[n];
        bool out = v->SX <= -SCREEN_MARGIN || v->SY <= -SCREEN_MARGIN || v->SX >= w + SCREEN_MARGIN ||
                   v->SY >= h + SCREEN_MARGIN || v->PZ <= NEAREST || v->PZ >= FARTHEST ||
                   (plane && clipNormalY * v->RY <= tempClipDistance);
        if (out) {
            PlaceAgain(v);
            if (WeatherObjType == WEATHER_RAIN) pOld2dVertices[n].X = WEATHER_REPLACED;
            continue;
        }
        if (v->SX >= 0.0f && v->SX < w && v->SY > 0.0f && v->SY < h) {
            switch (WeatherObjType) {
                case WEATHER_SNOW: {
                    float half = 100.0f / v->PZ;
                    DrawSquare(v, v->SX - half, v->SY - half, v->SX + half, v->SY + half);
                    break;
                }
                case WEATHER_RAIN: DrawStreak(v, pOld2dVertices[n]); break;
                default: {
                    float side = 200.0f / v->PZ;
                    DrawSquare(v, v->SX, v->SY, v->SX + side, v->SY + side);
                    break;
                }
            }
        }
        int g = n % 16;
        v->RX += X[g], v->RY += Y[g], v->RZ += Z[g];
    }
}

}  // namespace

void SetWeatherObjectType(int type, const char* texName) {
    if (OrgProjectStruct* p = WeatherObject()) FreeProject(p);
    WeatherObjIndex = -1;
    WeatherObjType = type;
    static const char* const defaults[4] = {"", "snoflake.tga", "rain_drk.tga", "wbubble.tga"};
    const char* name = texName ? texName : (type >= 0 && type <= 3 ? defaults[type] : "");
    std::snprintf(WeatherTexName, sizeof WeatherTexName, "%s", name);
    pWeatherTex = nullptr;
}

void InitWeatherObject() {
    // Drawn frames differ between the machines of a match: the object is an
    // effect only this machine shows.
    WeatherObjIndex = GetCosmeticProject("w512pts", 0);
    if (WeatherObjIndex < 0) return;
    OrgProjectStruct* p = Pro[WeatherObjIndex];
    WeatherDataIndex = p->DataIndex;
    ClearBit(p, PRO_HITOBJECTS);
    ClearBit(p, PRO_HITLAND);
    ClearBit(p, PRO_MOVES);
    if (p->pScriptInstance) KillScriptInstance(p->pScriptInstance);
    // Where it goes every frame: at the camera it is drawn in its largest detail
    // from the next frame on.
    p->Position.RX = Pro[0]->Position.RX;
    p->Position.RY = Pro[0]->Position.RY;
    p->Position.RZ = Pro[0]->Position.RZ;
    pOld2dVertices.clear();
    timeFrame = GetExactTime();  // the first step moves by one frame's time
    SetWeatherObjectRestrictionOff();
}

void SetWeatherObjectRestrictionPlane(float distance, int mode) {
    clipNormalY = mode == 1 ? -1.0f : mode == 2 ? 1.0f : 0.0f;
    clipDistance = distance;
}

void SetWeatherObjectRestrictionOff() { SetWeatherObjectRestrictionPlane(0.0f, 0); }

void WeatherObjectDoSprites() {
    if (!Drawable(WeatherObjType)) return;
    OrgProjectStruct* w = WeatherObject();
    if (!w) {
        InitWeatherObject();
        return;
    }
    double now = GetExactTime();
    float dt = static_cast<float>(now - timeFrame);
    timeFrame = now;
    if (!pWeatherTex) {
        if (CreateTextureFunc) pWeatherTex = CreateTextureFunc(WeatherTexName, 0);
        if (!pWeatherTex) return;
    }
    // The object follows the camera; its points keep their place in the world.
    const VertexStruct& camera = Pro[0]->Position;
    VertexStruct delta{};
    delta.RX = camera.RX - w->Position.RX;
    delta.RY = camera.RY - w->Position.RY;
    delta.RZ = camera.RZ - w->Position.RZ;
    w->Position.RX = camera.RX, w->Position.RY = camera.RY, w->Position.RZ = camera.RZ;

    OrgObjectStruct* mesh = w->Large;
    if (!mesh) return;
    mesh->nFaces = 0;  // only the points matter
    tempClipDistance = (clipDistance - w->Position.RY) * clipNormalY;
    size_t n = static_cast<size_t>(mesh->nVertices);
    // On the object's first frame at the camera (or with a new point count) the
    // weather shows at once: every rain streak starts where its drop is.
    if (pOld2dVertices.size() != n) {
        float x = WeatherObjType == WEATHER_RAIN ? WEATHER_REPLACED : 0.0f;
        pOld2dVertices.assign(n, Old2dVertex{x, 0.0f, 0.0f});
    }
    ParticleStep(mesh, delta, now, dt);
    for (size_t k = 0; k < n; ++k) {
        const VertexStruct* v = mesh->pVertices[k];
        if (pOld2dVertices[k].X != WEATHER_REPLACED) pOld2dVertices[k].X = v->SX;
        pOld2dVertices[k].Y = v->SY;
        pOld2dVertices[k].Z = v->PZ;
    }
}
