/*
 * Builds blood effects out of short-lived projects: growing puffs, flying drops, repeating spurts,
 * pools on the ground and the body parts thrown out by DoGibPlayer. An effect is set up once and
 * then carried on by its UpdateFunction, which works from the age since EventStart, or by an event
 * that queues itself again. FXLevel decides how much is drawn. LastTrace changes meaning with the
 * effect: the followed part for a neck spurt, the growing time for a pool, the last pool laid for
 * a thrown part.
 */
#include "game/Tessary/combat/Blood.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Explosion.h"
#include "platform/crt.h"

namespace {

int Now() { return gPacketCounter; }

// The life runs from the current packet count, so update functions get their age as Now() -
// EventStart.
void SetLife(OrgProjectStruct* p, int ticks) {
    p->EventStart = Now();
    p->EventLength = ticks;
    SetCollisionFlags(p);
}

// Gives 0 to n - 1. Drops, whose number depends on FXLevel, draw here, while DoGibPlayer draws
// from FetchRandom and takes the same number of draws for a part at any level.
int Cosmetic(int n) { return crt_CosmeticRand() % n; }

// A blood-drop sprite: full-bright, unrotated, colliding with nothing.
OrgProjectStruct* DropSprite(const VertexStruct* at) {
    int k = GetCosmeticProject("stblood", 0);
    OrgProjectStruct* p = Pro[k];
    p->Flag |= 0x100400;
    p->Flag &= ~0x68u;
    SetCollisionFlags(p);
    PlaceProject(p, at->RX, at->RY, at->RZ);
    p->InstanceModifier = 1.5f;
    GetObjects(k);
    return p;
}

// Ticks between two spurts: every tick above level 191, otherwise every second one.
int Repeat() { return FXLevel() > 191 ? 1 : 2; }

// Where the neck of the body part lies in the world; false without one.
bool NeckPoint(const OrgProjectStruct* part, VertexStruct* out) {
    int v = GetNeckVertex(part);
    if (v < 0 || !part->Large || v >= part->Large->nVertices) return false;
    // The vertex is in the mesh's own axes, so it is turned into the part's axes before the world
    // position is added.
    Vec3 at = InProjectAxes(part, GetR(*part->Large->pVertices[v]));
    *out = WorldPosition(part);
    out->RX += at.x, out->RY += at.y, out->RZ += at.z;
    return true;
}

}  // namespace

// The size is half the side of the square: DoGibPlayer's 20 gives corners at -20 and 20, a square
// 40 wide before it grows.
int AddBlood(const VertexStruct* Position, float size) {
    int k = GetCosmeticProject("blood", 0);
    OrgProjectStruct* p = Pro[k];
    GetObjects(k);
    SetTextures(p, CreateTextureFunc ? CreateTextureFunc("blood.tga", 0) : nullptr);
    PlaceProject(p, Position->RX, Position->RY, Position->RZ);
    p->Flag |= 0x4400;
    p->Flag &= ~0xcu;
    SetCollisionFlags(p);
    SetLife(p, 10);
    p->UpdateFunction = BloodUpdate;
    if (p->Large && p->Large->nFaces > 0) {
        OrgFaceStruct* f = p->Large->OrgpFaces[0];
        static const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
        for (int i = 0; i < f->nVertices && i < 4; ++i) {
            f->pVertices[i]->RX = cx[i] * size;
            f->pVertices[i]->RY = cy[i] * size;
            f->pVertices[i]->RZ = 0.0f;
        }
    }
    ForceColorProject(k, 254, 5, 255, 255, 255);
    return k;
}

// Fades the puff linearly with age and widens it by a tenth at each update. With a life of 10, age
// 5 gives t = 0.5 and alpha 127. A life of zero counts as fully faded.
void BloodUpdate(OrgProjectStruct* p) {
    if (!(p->Flag & PRO_VISIBLE)) return;
    float t = p->EventLength > 0 ? static_cast<float>(Now() - p->EventStart) / static_cast<float>(p->EventLength) : 1.0f;
    ProjectAlpha(p->ProInx, static_cast<uint8_t>(std::clamp(static_cast<int>((1.0f - t) * 255.0f), 0, 255)));
    // Hides the puff one tick before its life ends, at age 9 of 10, and puts the alpha back to
    // 255.
    if (Now() + 1 == p->EventStart + p->EventLength) {
        p->Flag &= ~PRO_VISIBLE;
        SetCollisionFlags(p);
        ProjectAlpha(p->ProInx, 255);
    }
    if (OrgObjectStruct* m = p->Large) {
        for (int i = 0; i < m->nVertices; ++i) {
            m->pVertices[i]->RX *= 1.1f;
            m->pVertices[i]->RY *= 1.1f;
        }
    }
}

void AddEvenMoreBlood(const VertexStruct* Position) {
    if (FXLevel() <= 63) return;
    OrgProjectStruct* s = DropSprite(Position);
    SetLife(s, 7);
    s->GravityModifier = 0.0f;
    UpdateExpR_(s, 1.0f, 0.0f);
    AddEvenMoreBlood_(s);
}

// Lets out one drop where the sprite is now, then queues itself with the same sprite. The event
// carries the bare pointer, so the sprite must still exist when it runs.
void AddEvenMoreBlood_(void* spurt) {
    auto* s = static_cast<OrgProjectStruct*>(spurt);
    VertexStruct at = WorldPosition(s);
    CreateBloodDrop(&at, 0.15f, 0.4f, 27);
    AddFuncPtrEvent(Now() + Repeat(), AddEvenMoreBlood_, s);
}

void AddEvenMoreBlood2_(void* spurt) {
    auto* s = static_cast<OrgProjectStruct*>(spurt);
    VertexStruct at = WorldPosition(s);
    CreateBloodDrop(&at, 0.15f, 0.6f, 27);
    if (FXLevel() > 191) CreateBloodDrop(&at, 0.15f, 0.4f, 27);
    AddFuncPtrEvent(Now() + Repeat(), AddEvenMoreBlood2_, s);
}

int CreateBloodDrop(const VertexStruct* Position, float scale, float spread, int life) {
    OrgProjectStruct* d = DropSprite(Position);
    d->GravityModifier = 0.5f;
    SetLife(d, life);
    VertexStruct force{}, centre{};
    force.RX = static_cast<float>(Cosmetic(6) - 3) * scale;
    // The remainder is 0 to 4, so this is -5 to -1 times scale and never zero. Negative RY points
    // up, so every drop starts upwards; sideways the range is -3 to 2.
    force.RY = static_cast<float>(Cosmetic(5) - 5) * scale;
    force.RZ = static_cast<float>(Cosmetic(6) - 3) * scale;
    ApplyForce(d, &centre, &force);
    UpdateExpR_(d, spread, 0.5f);
    return d->ProInx;
}

// Picks a vertex index in the Large mesh by actor type; -1 means no neck, which NeckPoint turns
// into false.
int GetNeckVertex(const OrgProjectStruct* p) {
    if (!p->Player) return -1;
    switch (p->Player->Type) {
        case 5: case 6: case 7: return 1;
        case 22: return 67;
        case 34: return 3;
        case 38: return 40;
        case 42: return 0;
        default: return -1;
    }
}

void GuardNeckBlood(OrgProjectStruct* part) {
    if (FXLevel() <= 63 || !part->Large || part->Current != part->Large || !part->Mother) return;
    VertexStruct at{};
    if (!NeckPoint(part, &at)) return;  // no neck, or one beyond the mesh
    OrgProjectStruct* s = DropSprite(&at);
    SetLife(s, 89);
    s->GravityModifier = 0.0f;
    // RecalcNeckPos finds the part again through this index at each update, so the spurt follows
    // the moving neck.
    s->LastTrace = part->ProInx;
    s->UpdateFunction = RecalcNeckPos;
    UpdateExpR_(s, 1.0f, 0.0f);
    AddEvenMoreBlood2_(s);
}

void RecalcNeckPos(OrgProjectStruct* s) {
    if (s->LastTrace < 0 || s->LastTrace >= PMax) return;
    OrgProjectStruct* part = Pro[s->LastTrace];
    // The neck index only fits the Large mesh; while another one is current the spurt stays where
    // it last was.
    if (!part->Large || part->Current != part->Large) return;
    VertexStruct at{};
    if (NeckPoint(part, &at)) PlaceProject(s, at.RX, at.RY, at.RZ);
}

int CreateBloodPool_(OrgProjectStruct* Project, int life, int exp_time, int) {
    // A pool needs ground to lie on.
    if (!Project->LandFace) return -1;
    int k = GetCosmeticProject("liblood", 0);
    OrgProjectStruct* p = Pro[k];
    GetObjects(k);
    p->Flag |= 0x104000;
    p->Flag &= ~0x68u;
    SetCollisionFlags(p);
    SetLife(p, life);
    p->GravityModifier = 0.0f;
    p->UpdateFunction = BloodPoolScaler;
    // BloodPoolScaler reads this as the age up to which the pool grows.
    p->LastTrace = exp_time;
    p->InstanceModifier = 1.5f;
    VertexStruct at = WorldPosition(Project);
    PlaceProject(p, at.RX, at.RY, at.RZ);
    ForceColorProject(k, 254, 0x1045, 255, 0, 0);
    UpdateExpRFlip_(p, 2.0f, 1.0f);
    // The face must be set before PlaceSquareOnLand, which does nothing without one.
    p->LandFace = Project->LandFace;
    PlaceSquareOnLand(p);
    return k;
}

int CreateBloodPool(OrgProjectStruct* Project) { return CreateBloodPool_(Project, 546, 30, 224); }

// Lays the project on its land face, one unit above the ground since RY grows downwards, and tilts
// its axes to the slope. False only without a face; with a zero normal, or Dof along the normal,
// it is moved but keeps its old axes.
bool PlaceSquareOnLand(OrgProjectStruct* p) {
    if (!p->LandFace) return false;
    VertexStruct N{};
    float h = LandHeightR(p->LandFace, &p->Position, &N);
    PlaceProject(p, p->Position.RX, h - 1.0f, p->Position.RZ);
    Vec3 n = GetR(N);
    float len = Length(n);
    if (len <= 0.0f) return true;
    n = n * (1.0f / len);
    // Crossing twice keeps the heading: right is square to the old Dof and the normal, and the new
    // Dof is the old one flattened into the slope.
    Vec3 right = Cross(GetR(p->Dof), n);
    float rl = Length(right);
    if (rl <= 0.0f) return true;
    right = right * (1.0f / rl);
    SetR(p->Up, n);
    SetR(p->Right, right);
    SetR(p->Dof, Cross(n, right));
    return true;
}

void BloodPoolScaler(OrgProjectStruct* p) {
    int age = Now() - p->EventStart;
    // The rest still runs on this last call, so with a growing time of 30 and an update every tick
    // the pool stops at age 31, at s = 2 + 7.75 = 9.75.
    if (age > p->LastTrace) p->UpdateFunction = nullptr;
    float s = 2.0f + 0.25f * static_cast<float>(age);
    if (OrgObjectStruct* m = p->Large) {
        static const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
        for (int i = 0; i < m->nVertices && i < 4; ++i) {
            m->pVertices[i]->RX = cx[i] * s;
            m->pVertices[i]->RY = 0.0f;
            m->pVertices[i]->RZ = cy[i] * s;
        }
        // The corners lie at the half side times the root of two, so the radius has to grow with
        // them.
        p->RadiusR = s * 1.4142f;
    }
}

// Throws out two to four parts from the body's first project, each with its own upward and
// sideways force, and adds one large puff. An actor without projects gives nothing.
void DoGibPlayer(OrgPlayerStruct* Player) {
    if (Player->nProjects < 1) return;
    OrgProjectStruct* body = Pro[Player->pProjects[0]];
    PlayFX("SOUNDS\\FX\\cdiesp1.wav", body, 0.8f, 0.5f, 0);
    // At most 4, the length of parts; a smaller count takes the first names.
    int n = FetchRandom() % 3 + 2;
    float a = static_cast<float>(FetchRandom() % 1024) * 0.006142f;
    float step = 6.2832f / static_cast<float>(n);
    static const char* const parts[4] = {"gibleg1", "giblrg1", "gibskul1", "gibsml1"};
    for (int i = 0; i < n; ++i) {
        int k = GetProject(parts[i], 1);
        OrgProjectStruct* g = Pro[k];
        g->Flag |= 0x4c;
        g->Flag &= ~0x20030u;
        SetCollisionFlags(g);
        g->Elasticity = 0.5f;
        g->GravityModifier = 1.0f;
        g->DragInDof = g->DragNotDof = 0.01f;
        g->Inertia = 2.0f;
        g->UpdateFunction = FXLevel() > 127 ? BloodTrace : FadePart;
        SetLife(g, static_cast<int>(static_cast<float>(FetchRandom() % 32) + 145.6f));
        PlaceProject(g, body->Position.RX, body->Position.RY, body->Position.RZ);
        VertexStruct force{}, centre{};
        float out1 = static_cast<float>(FetchRandom() % 32) * 0.01f + 0.5f;
        force.RX = out1 * std::sin(a);
        force.RY = -(static_cast<float>(FetchRandom() % 64) * 0.015f + 2.0f);
        float out2 = static_cast<float>(FetchRandom() % 32) * 0.01f + 0.5f;
        force.RZ = out2 * std::cos(a);
        ApplyForce(g, &centre, &force);
        SetP(g->Speed, 0.0f, 0.1f, 0.1f);
        // Pools need a land face, so the part starts with the body's.
        g->LandFace = body->LandFace;
        g->LastTrace = -1;
        a += step + 64.0f - static_cast<float>(FetchRandom() % 128) * 0.01f;
    }
    VertexStruct at = body->Position;
    AddBlood(&at, 20.0f);
}

// Works on even ages only. Drops fall by chance until under 0.3 of the life is left, then the part
// fades: with a life of 150 that is at age 106, where f is about 0.293.
void BloodTrace(OrgProjectStruct* g) {
    int age = Now() - g->EventStart;
    if (age % 2 != 0) return;
    float f = g->EventLength > 0 ? 1.0f - static_cast<float>(age) / static_cast<float>(g->EventLength) : 0.0f;
    if (f < 0.3f) {
        FadePartAndBloodPool(g);
        return;
    }
    // Both branches give 0.075 at f = 0.5, so the drops shrink without a jump.
    float s = f < 0.5f ? f * 0.15f : 0.075f;
    if (crt_CosmeticRand() & 1) {
        VertexStruct at = g->Position;
        CreateBloodDrop(&at, s, s * 13.0f, 36);
    }
    if (FXLevel() > 191) {
        bool lay = age == 10;
        // The first pool comes at age 10 and later ones once the part is over 7 units from the
        // last. If none could be laid at age 10, LastTrace stays -1 and no trail follows.
        if (!lay && g->LastTrace >= 0 && g->LastTrace < PMax && (Pro[g->LastTrace]->Flag & PRO_INUSE))
            lay = GetDistXZ(&g->Position, &Pro[g->LastTrace]->Position) > 7.0f;
        if (lay) {
            int k = CreateBloodPool(g);
            if (k >= 0) g->LastTrace = k;
        }
    }
}

// The handler is replaced first, so BloodTrace does not run again for this part and the closing
// pool is laid once.
void FadePartAndBloodPool(OrgProjectStruct* g) {
    g->UpdateFunction = FadePart;
    CreateBloodPool(g);
}

float GetDistXZ(const VertexStruct* a, const VertexStruct* b) {
    float dx = a->RX - b->RX, dz = a->RZ - b->RZ;
    return std::sqrt(dx * dx + dz * dz);
}
