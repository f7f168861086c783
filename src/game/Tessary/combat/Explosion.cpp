/*
 * Builds the visible parts of an explosion: flashes, a dome, a shock ring, burning debris, glows
 * and water splashes. A creator takes a cosmetic project, sets its flags and lifetime, places or
 * attaches it and sizes its quad; moving parts then get a push or an update function that works
 * out size and alpha from the elapsed ticks. CreateShockwave combines the dome and the ring and
 * shares one lazily loaded animation. Debris, glows and splashes are thinned or dropped by the
 * effects level, while the two water entry points also test the distance to the camera.
 */
#include "game/Tessary/combat/Explosion.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "platform/crt.h"

namespace {

// A negative value means not loaded. Should loading give a negative index, the ring goes without
// the animation and the next shockwave tries again.
int anim = -1;  // "ANM\chock.anm", loaded on first use

int Now() { return gPacketCounter; }

// EventStart is also the zero point of the quads' growth, so this must run before the first
// UpdateExpR_ on a new project.
void SetLife(OrgProjectStruct* p, int ticks) {
    p->EventStart = Now();
    p->EventLength = ticks;
    SetCollisionFlags(p);
}

// A quad of half-size s on the first four vertices of the Large mesh: in its X
// and Y, or lying flat in X and Z.
void SizeQuad(OrgProjectStruct* p, float s, bool flat) {
    // Works on the Large mesh alone, so the creators call GetObjects before sizing. Without that
    // mesh neither corners nor radius change.
    OrgObjectStruct* m = p->Large;
    if (!m) return;
    static const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < m->nVertices && i < 4; ++i) {
        VertexStruct* v = m->pVertices[i];
        v->RX = cx[i] * s;
        if (flat) {
            v->RY = 0.0f;
            v->RZ = cy[i] * s;
        } else {
            v->RY = cy[i] * s;
            v->RZ = 0.0f;
        }
    }
    // The radius is the half-diagonal, s times the root of 2, so that it reaches the corners.
    p->RadiusR = s * 1.4142f;
}

// Gives 0 to n - 1, and n must be positive. Cosmetic(6) - 3 therefore runs from -3 to 2, not to 3.
int Cosmetic(int n) { return crt_CosmeticRand() % n; }

}  // namespace

// The size is worked out from the age rather than added up, so a repeated call in one tick changes
// nothing. Start 15 and rate 7.5 give 90 at tick 10.
void UpdateExpR_(OrgProjectStruct* p, float scale_start, float scale_constant) {
    SizeQuad(p, static_cast<float>(Now() - p->EventStart) * scale_constant + scale_start, false);
}

void UpdateExpRFlip_(OrgProjectStruct* p, float scale_start, float scale_constant) {
    SizeQuad(p, static_cast<float>(Now() - p->EventStart) * scale_constant + scale_start, true);
}

void UpdateExpR(OrgProjectStruct* p) { UpdateExpR_(p, 15.0f, 7.5f); }

int GetInstantFlash(OrgProjectStruct* Project, int update, int life, float scale, float dX, float dY, float dZ) {
    int k = GetCosmeticProject("stflar1", 0);
    OrgProjectStruct* f = Pro[k];
    f->Flag |= 0x104400;
    SetLife(f, life);
    f->GravityModifier = 0.0f;
    // 1 grows the flash, 2 grows and fades it, and other values leave it at its first size. Both
    // update functions count from 15, so scale holds until the first update.
    f->UpdateFunction = update == 1 ? UpdateExpR : update == 2 ? CupolUpdateFunction : nullptr;
    AttachProject(k, Project->ProInx, dX, dY, dZ);
    f->InstanceModifier = 9999.0f;
    GetObjects(k);
    UpdateExpR_(f, scale, 7.5f);
    return k;
}

int CreateCupolExp(OrgProjectStruct* Project, int, int life, float scale) {
    int k = GetCosmeticProject("stflar1", 0);
    OrgProjectStruct* f = Pro[k];
    f->Flag |= 0x104400;
    SetLife(f, life);
    f->UpdateFunction = CupolUpdateFunction;
    f->GravityModifier = 1.0f;
    // Project may be null, but the caller must then place the dome itself, as CreateShockwave
    // does. The unnamed argument has no effect.
    if (Project) {
        VertexStruct at = WorldPosition(Project);
        PlaceProject(f, at.RX, at.RY, at.RZ);
    }
    f->InstanceModifier = 9999.0f;
    GetObjects(k);
    UpdateExpR_(f, scale, 7.5f);
    ForceColorProject_Large(k, 254, 0x805, 255, 225, 192);
    return k;
}

void CupolUpdateFunction(OrgProjectStruct* p) {
    OrgObjectStruct* m = p->Large;
    if (!m) return;
    UpdateExpR_(p, 15.0f, 7.5f);
    float t = p->EventLength > 0 ? static_cast<float>(Now() - p->EventStart) / static_cast<float>(p->EventLength) : 1.0f;
    // Alpha is untouched in the first half of the life and then falls to 0. For a life of 72, tick
    // 54 gives t 0.75 and 0.25 * 2 * 254 = 127.
    if (t > 0.5f) {
        int a = std::clamp(static_cast<int>((1.0f - t) * 2.0f * 254.0f), 0, 255);
        for (int i = 0; i < m->nFaces; ++i) m->OrgpFaces[i]->alpha = static_cast<uint8_t>(a);
    }
}

void CreateShockwave(const VertexStruct* pPosition) {
    int dome = CreateCupolExp(nullptr, 1, 72, 60.0f);
    PlaceProject(Pro[dome], pPosition->RX, pPosition->RY, pPosition->RZ);
    if (anim < 0) anim = LoadAnimation(0, 65535, "ANM\\chock.anm", 1.5f, 0);
    CreateChockWave_(anim, 0, 0, 255, 180, pPosition, 20);
}

int CreateChockWave_(int animation, int r, int g, int b, int alpha, const VertexStruct* pPosition, int life) {
    int k = GetCosmeticProject("chock", 0);
    OrgProjectStruct* w = Pro[k];
    GetObjects(k);
    w->Current = w->Large;
    ColorProject(k, static_cast<uint8_t>(alpha), 0x805, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                 static_cast<uint8_t>(b));
    // Y grows downwards, as the up vector in WaterRingAt shows, so this lifts the ring 10 units.
    PlaceProject(w, pPosition->RX, pPosition->RY - 10.0f, pPosition->RZ);
    w->UpdateFunction = ShockwaveUpdate;
    w->AnimationStart = Now();
    w->Flag |= 0x104012;
    w->Flag &= ~0x68u;
    SetCollisionFlags(w);
    w->GravityModifier = 0.0f;
    // The lifetime must be set before the ShockwaveUpdate call below, which divides by
    // EventLength.
    SetLife(w, life);
    // A project that already has an animation does not get a second one.
    if (animation >= 0 && w->nAnimations == 0) AddAnimationToProject(k, animation);
    ShockwaveUpdate(w);
    return k;
}

void ShockwaveUpdate(OrgProjectStruct* p) {
    float t = p->EventLength > 0 ? static_cast<float>(Now() - p->AnimationStart) / static_cast<float>(p->EventLength)
                                 : 1.0f;
    // Falls from 0.5 to 0 at half the life and drives both alpha and the morph. With 20 ticks,
    // tick 5 gives 0.25 and alpha 45; from tick 10 on the ring is at 0.
    float v = std::clamp(0.5f - t, 0.0f, 1.0f);
    ColorProject(p->ProInx, static_cast<uint8_t>(static_cast<int>(v * 180.0f)), 5, 0, 0, 150);
    Morph(p->ProInx, 0, v, 1.0f);
}

void CreateExplDebris(OrgProjectStruct* Project, int amount, int type, const VertexStruct*) {
    // Levels up to 63 make no debris, 64 to 190 a single piece, and 191 or more the full amount.
    if (FXLevel() <= 63 || amount == 0) return;
    if (FXLevel() < 191) amount = 1;
    for (int i = 0; i < amount; ++i) {
        int k = GetCosmeticProject("debris1", 0);
        OrgProjectStruct* d = Pro[k];
        PlaceProject(d, Project->Position.RX, Project->Position.RY, Project->Position.RZ);
        d->InstanceModifier = 9999.0f;
        d->Flag |= 0x100004;
        d->Flag &= ~0x68u;
        SetLife(d, 91);
        d->DragInDof = d->DragNotDof = 0.001f;
        d->Mass = 10.0f;
        d->GravityModifier = 1.0f;
        d->Elasticity = 0.5f;
        d->Inertia = 2.0f;
        VertexStruct force{}, centre{};
        force.RX = static_cast<float>(Cosmetic(6) - 3) * 0.5f;
        // The push is upwards, from -2.5 to -4.5, while the sideways parts lie between -1.5 and 1.
        // With a zero centre it acts at the piece's own origin.
        force.RY = static_cast<float>(-5 - Cosmetic(5)) * 0.5f;
        force.RZ = static_cast<float>(Cosmetic(6) - 3) * 0.5f;
        ApplyForce(d, &centre, &force);
        // Type 0 burns, type 1 burns in about half the cases, and other types do not.
        bool burns = type == 0 || (type == 1 && (crt_CosmeticRand() & 1));
        if (burns) SetProjectBurning2(d);
    }
}

void CreateGlows(OrgProjectStruct* Project, int amount) {
    if (FXLevel() <= 63 || amount == 0) return;
    // Whole-number halving: 5 becomes 2, and a single glow becomes none.
    if (FXLevel() < 191) amount /= 2;
    for (int i = 0; i < amount; ++i) CreateGlow(Project);
}

int CreateGlow(OrgProjectStruct* Project) {
    int k = GetCosmeticProject("stflar1", 0);
    OrgProjectStruct* g = Pro[k];
    g->Flag |= 0x100400;
    SetLife(g, 36);
    g->GravityModifier = 1.0f;
    g->InstanceModifier = 9999.0f;
    GetObjects(k);
    PlaceProject(g, Project->Position.RX, Project->Position.RY, Project->Position.RZ);
    VertexStruct force{}, at{};
    force.RX = 2.0f * static_cast<float>(Cosmetic(6) - 3);
    force.RY = 2.0f * static_cast<float>(Cosmetic(5) - 5);
    force.RZ = 2.0f * static_cast<float>(Cosmetic(6) - 3);
    ApplyForce(g, &at, &force);
    uint8_t green = static_cast<uint8_t>(192 + Cosmetic(32));
    uint8_t blue = static_cast<uint8_t>(64 + Cosmetic(32));
    ColorProject(k, 254, 64, 255, green, blue);
    // Called once at age 0, this gives the fixed half-size 3.5; with no update function the glow
    // does not grow.
    UpdateExpR_(g, 3.5f, 1.0f);
    g->UpdateFunction = nullptr;
    return k;
}

static void WaterRingAt(OrgProjectStruct* Project, const VertexStruct* HitLocation, float size) {
    VertexStruct at{};
    // The hit is read from the P triple as an offset from the project. The random shift of -4 to 3
    // keeps rings of one splash from lying exactly on each other.
    at.RX = Project->Position.RX + HitLocation->PX + static_cast<float>(Cosmetic(8) - 4);
    at.RY = Project->Position.RY + HitLocation->PY - 2.0f;
    at.RZ = Project->Position.RZ + HitLocation->PZ + static_cast<float>(Cosmetic(8) - 4);
    VertexStruct up{};
    up.RY = -1.0f;
    AddWaterRing(&at, &up, &Project->Speed, size);
}

void CreateWaterSplash(OrgProjectStruct* Project, const VertexStruct* HitLocation, float SqrHitSpeed) {
    if (FXLevel() <= 63 || SqrHitSpeed < 3.0f) return;
    int n = FXLevel() > 191 ? 20 : 15;
    // Speeds from 3 to 12 map to 0.15 to 0.6. Below 0.3 there are fewer drops: speed 5 gives 0.25,
    // and 15 drops become 0.95 * 15, cut to 14.
    float sp = std::clamp(LengthR(&Project->Speed) * 0.05f, 0.15f, 0.6f);
    if (sp < 0.3f) n = static_cast<int>((sp + 0.7f) * static_cast<float>(n));
    for (int i = 0; i < n; ++i) {
        float sx = static_cast<float>(Cosmetic(6) - 3) * sp * 0.8f;
        float sy = static_cast<float>(-6 - Cosmetic(5)) * sp;
        float sz = static_cast<float>(Cosmetic(6) - 3) * sp * 0.8f;
        // Gives lives of about 32 to 54 ticks, well inside the byte that MakePuff stores.
        float life = (static_cast<float>(Cosmetic(32)) * 0.005f + sp + 0.75f) * 36.4f;
        RSmokeEffect(Project, SMOKE_CELL, HitLocation->PX, HitLocation->PY, HitLocation->PZ, sx, sy, sz, 192, 192,
                     255, (sp + 0.75f) * 7.5f, 0.5f, life, 1.02f, 1.0f, nullptr);
    }
    for (int i = 0; i < 2; ++i) WaterRingAt(Project, HitLocation, static_cast<float>(i) * sp * 3.0f + 10.0f);
    // This project serves as the place the sound comes from; its 364 ticks of life are independent
    // of the drops.
    int k = GetCosmeticProject("stflar1", 0);
    OrgProjectStruct* s = Pro[k];
    PlaceProject(s, Project->Position.RX, Project->Position.RY, Project->Position.RZ);
    s->Flag &= ~0x6eu;
    SetCollisionFlags(s);
    SetLife(s, 364);
    PlayFX("SOUNDS\\FX\\Crjuwatl.wav", s, 0.8f, 0.5f, 0);
}

void ExplodeWaterEffects(OrgProjectStruct* Project, const VertexStruct* HitLocation, float SqrHitSpeed) {
    VertexStruct at = WorldPosition(Project);
    if (Length2Camera(&at)) return;
    VertexStruct none{};
    // Without a hit location the zero vector puts the effect at the project's own position.
    if (!HitLocation) HitLocation = &none;
    CreateWaterSplash(Project, HitLocation, SqrHitSpeed);
    // This small ring is added even when CreateWaterSplash returns early for a low effects level
    // or a slow hit.
    WaterRingAt(Project, HitLocation, 3.0f);
}

// The variant without drops or sound; the speed is ignored.
void ExplodeWaterRings(OrgProjectStruct* Project, const VertexStruct* HitLocation, float) {
    VertexStruct at = WorldPosition(Project);
    if (Length2Camera(&at)) return;
    VertexStruct none{};
    if (!HitLocation) HitLocation = &none;
    WaterRingAt(Project, HitLocation, 3.0f);
}

void ResetExplosionForTest() { anim = -1; }
