/*
 * Draws smoke, flame, gas and fire as short-lived cosmetic projects and keeps the counted records
 * behind the smoke. AddSmoke hangs a record on a carrier, Smoke emits puffs that share it, and
 * MakePuff spawns a puff with a record of its own; SmokeUpdateFunction then grows, turns, fades
 * and ends both kinds. A record returns to the free list when its last user lets go through
 * FreeEffect. Fire sprites need no record, as their picture follows from their age. Variation
 * comes from the tick count, so puffs made in one tick get the same angle. The rest fades and
 * colours meshes and saves emitters.
 */
#include "game/Tessary/combat/Effects.h"

#include "game/Tessary/combat/EffectsShared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrinst.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Planes.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Trails.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Explosion.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "game/Misc/SaveGameFile.h"

SmokeEffect* gFreeSmoke = nullptr;

// AddFireEvent reads a pool record as a FireEventStruct, so a field added there must not make it
// outgrow SmokeEffect.
static_assert(sizeof(FireEventStruct) <= sizeof(SmokeEffect), "a fire record lives in a smoke record");

namespace effects {

int Now() { return gPacketCounter; }

// Start and length are set together because LifeFraction measures age from both.
void SetLife(OrgProjectStruct* p, int ticks) {
    p->EventStart = Now();
    p->EventLength = ticks;
    SetCollisionFlags(p);
}

void ClearMotion(OrgProjectStruct* p) {
    SetR(p->Speed, 0, 0, 0);
    SetP(p->Speed, 0, 0, 0);
}

}  // namespace effects

using namespace effects;

namespace {

// Every block the pool ever took: never returned, and kept reachable.
std::vector<SmokeEffect*> smokeBlocks;

// Angle of a puff's turn per tick.
const float CosAngle = std::cos(0.02f);
const float SinAngle = std::sin(0.02f);

void EndLife(OrgProjectStruct* p) { SetLife(p, 0); }

// pEffect is untyped and may hold another kind of record, so the release function doubles as the
// type tag. A record already back in the pool fails the test too, because PushSmokeStackD clears
// that field.
SmokeEffect* SmokeRecordOf(const OrgProjectStruct* p) {
    auto* r = static_cast<SmokeEffect*>(p->pEffect);
    return r && r->pFreeEffect == FreeEffect ? r : nullptr;
}

// Absent detail meshes are skipped. Should two levels share a mesh, f runs twice on its faces, so
// f has to set values rather than add to them.
template <class F>
void ForEveryFace(OrgProjectStruct* p, F f) {
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) f(o->OrgpFaces[i]);
    }
}

// The cast drops the fraction before the clamp: 127.5 gives 127, -3 gives 0 and 300 gives 255. v
// itself must fit an int.
uint8_t ClampByte(float v) {
    int i = static_cast<int>(v);
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// The corners of a sprite's square in face order, turned by the angle in its plane.
void SetQuad(OrgObjectStruct* mesh, float s, float angle) {
    // s is half the side: with s 2 and angle 0 the corners are (-2, -2), (2, -2), (2, 2) and (-2,
    // 2). Old positions are overwritten, so earlier growth or turning of a reused mesh does not
    // carry over.
    if (!mesh || mesh->nFaces < 1) return;
    OrgFaceStruct* f = mesh->OrgpFaces[0];
    static const float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
    float c = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < f->nVertices && i < 4; ++i) {
        float x = cx[i] * s, y = cy[i] * s;
        VertexStruct* v = f->pVertices[i];
        v->RX = c * x - sn * y;
        v->RY = sn * x + c * y;
        v->RZ = 0.0f;
    }
}

// The texture rectangle on the first face of every detail mesh; the corners take
// (u0, v1), (u0, v0), (u1, v0), (u1, v1).
void SetCell(OrgProjectStruct* p, float u0, float v0, float u1, float v1) {
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o || o->nFaces < 1) continue;
        OrgFaceStruct* f = o->OrgpFaces[0];
        if (!f->TexCoords) continue;
        const TexCoord corners[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
        for (int i = 0; i < f->nVertices && i < 4; ++i) f->TexCoords[i] = corners[i];
    }
}

// Cell k of the effect texture: 4 columns of 0.25, rows of 0.1875.
void SetEffectCell(OrgProjectStruct* p, int k) {
    // Cell 6 is column 2, row 1: u runs from 0.5 to 0.75 and v from 0.1875 to 0.375. The sixteen
    // fire cells, 0 to 15, therefore end at v 0.75, above the smoke cell.
    float u = static_cast<float>(k % 4) * 0.25f, v = static_cast<float>(k / 4) * 0.1875f;
    SetCell(p, u, v, u + 0.25f, v + 0.1875f);
}

void SetSmokeCell(OrgProjectStruct* p) { SetCell(p, 0.75f, 0.8203125f, 0.99f, 1.0f); }
void SetWholeTexture(OrgProjectStruct* p) { SetCell(p, 0.0f, 0.0f, 1.0f, 1.0f); }

// Where an effect at (x, y, z) of the carrier's axes lies in the world.
VertexStruct OffsetPosition(const OrgProjectStruct* carrier, float x, float y, float z) {
    VertexStruct at = WorldPosition(carrier);
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        Vec3 o = InProjectAxes(carrier, {x, y, z});
        at.RX += o.x, at.RY += o.y, at.RZ += o.z;
    }
    return at;
}

// Even ticks turn one way and odd ticks the other, up to 2.25 radians. Tick 14 gives 4 * 0.25 =
// 1.0 and, being even, -1.0.
float PuffAngle() {
    float a = static_cast<float>(Now() % 10) * 0.25f;
    return Now() % 2 == 0 ? -a : a;
}

}  // namespace

// --- gates -------------------------------------------------------------------

int Length2Camera(const VertexStruct* position) {
    const VertexStruct& camera = Pro[0]->Position;
    float dx = position->RX - camera.RX;
    float dy = position->RY - camera.RY;
    float dz = position->RZ - camera.RZ;
    // Squares are compared to save the root: 2500 * 2500 = 6250000. A position at exactly that
    // distance still counts as near.
    return dx * dx + dy * dy + dz * dz > 6250000.0f ? 1 : 0;
}

int FXLevel() { return OptionsMenu()->FXLevel; }

// --- the pool ----------------------------------------------------------------

SmokeEffect* GetSmoke() {
    // An empty list is refilled with a block of 64. New records are zeroed, but reused ones keep
    // most of their old values, so whoever takes a record must fill the fields it relies on.
    if (!gFreeSmoke) {
        auto* block = static_cast<SmokeEffect*>(std::calloc(64, sizeof(SmokeEffect)));
        if (!block) {
            Error("GetSmoke Out of mem\n");
            return nullptr;
        }
        smokeBlocks.push_back(block);
        // Records 0 to 62 each point to their neighbour and the last ends the list.
        for (int i = 0; i < 63; ++i) block[i].Next = &block[i + 1];
        block[63].Next = nullptr;
        gFreeSmoke = block;
    }
    SmokeEffect* r = gFreeSmoke;
    gFreeSmoke = r->Next;
    r->Next = nullptr;
    return r;
}

// The record goes on top and is the next one handed out, so nothing may read it after this call.
// Push it once per take: a second push in a row would make it its own successor and the list
// endless.
void PushSmokeStackD(SmokeEffect* record) {
    if (!record) return;
    record->pFreeEffect = nullptr;
    record->nUsingEffect = 0;
    record->Next = gFreeSmoke;
    gFreeSmoke = record;
}

// Records still held by projects stay valid, since their blocks are not freed, and join the new
// list when they are released.
void InitDynamicDataSystems() {
    // Older blocks are abandoned (the pool never returns memory).
    gFreeSmoke = nullptr;
    InitTraceSystem();
}

// Clearing pEffect first means a project gives up its share once; a second call finds nothing to
// do. An emitter with two puffs in flight has a count of 3, so its record survives the emitter
// until both puffs have let go. The test for a positive count keeps the unsigned number from
// wrapping.
void FreeEffect(OrgProjectStruct* project) {
    auto* r = static_cast<SmokeEffect*>(project->pEffect);
    project->pEffect = nullptr;
    if (!r) return;
    if (r->nUsingEffect > 0) --r->nUsingEffect;
    if (r->nUsingEffect == 0) PushSmokeStackD(r);
}

SmokeEffect* effects::TakeSmoke() {
    SmokeEffect* r = GetSmoke();
    if (!r) Error("Smoke out of mem");
    return r;
}

// --- emitters and puffs ------------------------------------------------------

void AddSmoke(OrgProjectStruct* p, float x, float y, float z, float Size, float SmokeDensity, uint8_t WaitTime,
              uint8_t RandomTime, int AddUpdateFunction, int TimeToSmoke) {
    // A project without a record gets one with a count of 1 for itself. On a project that already
    // smokes the same record is refilled, which also changes the puffs in flight, because they
    // read density, growth and life from it.
    SmokeEffect* r;
    if (!p->pEffect) {
        r = TakeSmoke();
        r->pFreeEffect = FreeEffect;
        r->nUsingEffect = 1;
        p->pEffect = r;
        // With 1 the project emits by itself through its update function. Otherwise that function
        // is left alone and the caller must keep calling, as FadeAndSmokePart does.
        if (AddUpdateFunction == 1) p->UpdateFunction = Smoke;
    } else {
        r = SmokeRecordOf(p);
        if (!r) {
            // A trail or another kind of record: not ours to refill.
            std::printf("AddSmoke(): project %d carries another effect record\n", p->ProInx);
            return;
        }
    }
    r->Position = {x, y, z};
    r->Size = Size;
    r->SmokeDensity = SmokeDensity;
    r->WaitTime = WaitTime;
    r->RandomTime = RandomTime;
    r->SmokeLive = 36;
    r->ExpandFactor = 1.04f;
    // The duration becomes an absolute tick: 100 given at tick 5000 is stored as 5100, and Smoke
    // stops at the first later tick. 0 stays 0 and means no end.
    r->TimeToSmoke = TimeToSmoke != 0 ? TimeToSmoke + Now() : 0;
    // A last emission at tick 0 makes the wait count as over, so the call to Smoke below need not
    // wait a full interval.
    if (AddUpdateFunction == 1) r->AnimationStart = 0;
    p->EffectFlag |= EFFECT_SMOKING;
    Smoke(p);
}

void Smoke(OrgProjectStruct* p) {
    SmokeEffect* r = SmokeRecordOf(p);
    if (!r) return;
    // With no mesh in use, or the smallest one on a project without a player, nothing is emitted
    // and the wait starts afresh. The camera gate below leaves AnimationStart alone, so an emitter
    // that comes near again can puff at once.
    if (!p->Current || (p->Current == p->Small && !p->Player)) {
        r->AnimationStart = Now();
        return;
    }
    VertexStruct at = WorldPosition(p);
    if (Length2Camera(&at)) return;
    // This comes after both gates, so an expired emitter that is far away or not drawn is released
    // when it next passes them. The release drops the carrier's share; puffs in flight keep the
    // record.
    if (r->TimeToSmoke > 0 && r->TimeToSmoke < Now()) {
        p->UpdateFunction = nullptr;
        r->pFreeEffect(p);
        return;
    }
    // With WaitTime 5 and RandomTime 4, tick 103 gives 5 + 103 % 4 = 8 ticks. The test for 0
    // avoids a division by zero.
    int wait = r->WaitTime + (r->RandomTime ? Now() % r->RandomTime : 0);
    if (wait > Now() - r->AnimationStart) return;

    r->AnimationStart = Now();
    r->Type = 0;
    // The new puff counts as a user because its pEffect will point to this same record.
    ++r->nUsingEffect;
    int k = GetCosmeticProject("smoke", 0);
    OrgProjectStruct* q = Pro[k];
    GetObjects(k);
    q->Flag |= 0x104416;
    q->Flag &= ~0x68u;
    SetCollisionFlags(q);
    q->DragInDof = 0.001f;
    q->DragNotDof = 0.01f;
    q->GravityModifier = -0.1f - static_cast<float>(Now() % 10) * 0.01f;
    ClearMotion(q);
    q->UpdateFunction = SmokeUpdateFunction;
    // The birth tick goes on the puff's project, not in the shared record, where AnimationStart is
    // the emitter's last emission.
    q->AnimationStart = Now();
    q->InstanceModifier = 9999.0f;
    // This is just an upper bound. SmokeLive is a byte, so SmokeUpdateFunction ends the puff after
    // at most 255 ticks.
    SetLife(q, 3640);
    q->pEffect = r;
    SetSmokeCell(q);
    SetQuad(q->Large, r->Size, PuffAngle());
    VertexStruct to = OffsetPosition(p, r->Position.X, r->Position.Y, r->Position.Z);
    PlaceProject(q, to.RX, to.RY, to.RZ);
    ForceColorProject(k, 254, 0x805, 255, 255, 255);
    q->Current = q->Large;
    // The first update runs now so that the puff starts with the alpha of its density instead of
    // the 254 set above.
    SmokeUpdateFunction(q);
}

static int MakePuff(OrgProjectStruct* p, uint8_t Type, float x, float y, float z, float sx, float sy, float sz,
                    const float* rgb, float Size, float SmokeDensity, float SmokeLive, float ExpandFactor,
                    float GravityModifier, ExplodeFunctionType handler) {
    // Shared body of DorvEffect and RSmokeEffect; a null rgb means the type picks the colour. The
    // record belongs to this puff alone, so its Type bits and size affect no other puff.
    SmokeEffect* r = TakeSmoke();
    r->pFreeEffect = FreeEffect;
    r->Position = {x, y, z};
    r->Size = Size;
    r->SmokeDensity = SmokeDensity;
    // The life is cut to whole ticks and has to fit a byte: 36.4 becomes 36 and 300 becomes 255.
    r->SmokeLive = static_cast<uint8_t>(std::clamp(static_cast<int>(SmokeLive), 0, 255));
    r->ExpandFactor = ExpandFactor;
    r->AnimationStart = Now();
    r->Type = Type | SMOKE_SPAWNED;
    r->nUsingEffect = 1;
    r->WaitTime = r->RandomTime = 0;
    r->TimeToSmoke = 0;

    int k = GetCosmeticProject(Type & SMOKE_DARK ? "bsmoke" : "smoke", 0);
    OrgProjectStruct* q = Pro[k];
    GetObjects(k);
    q->Flag |= 0x104416;
    q->Flag &= ~0x68u;
    SetCollisionFlags(q);
    SetLife(q, 3640);
    SetR(q->Speed, sx, sy, sz);
    SetP(q->Speed, 0, 0, 0);
    q->DragInDof = q->DragNotDof = 0.006f;
    q->GravityModifier = GravityModifier;
    q->UpdateFunction = SmokeUpdateFunction;
    q->InstanceModifier = 9999.0f;
    q->AnimationStart = Now();
    q->pEffect = r;
    VertexStruct to = OffsetPosition(p, x, y, z);
    PlaceProject(q, to.RX, to.RY, to.RZ);

    bool fireCells;
    if (rgb) {
        // A coloured puff compares the whole type, while an uncoloured one tests bits. Type 18,
        // flame plus big smoke, thus takes the whole texture here and a fire cell in the other
        // branch. Fire cells are picked from 5 to 7 by tick.
        fireCells = Type == SMOKE_FLAME || Type == SMOKE_GAS;
        if (Type == SMOKE_CELL)
            SetSmokeCell(q);
        else if (fireCells)
            SetEffectCell(q, Now() % 3 + 5);
        else
            SetWholeTexture(q);
    } else {
        fireCells = Type & (SMOKE_FLAME | SMOKE_GAS);
        if (fireCells)
            SetEffectCell(q, Now() % 3 + 5);
        else
            SetWholeTexture(q);
    }
    SetQuad(q->Large, Size, PuffAngle());
    uint16_t faceType = Type & SMOKE_DARK ? 5 : 0x805;
    if (rgb)
        ForceColorProject(k, ClampByte(SmokeDensity * 255.0f), faceType, ClampByte(rgb[0]), ClampByte(rgb[1]),
                          ClampByte(rgb[2]));
    else if (Type & SMOKE_GAS)
        ForceColorProject(k, 254, faceType, 0, 255, 0);
    else
        ForceColorProject(k, 254, faceType, 255, 255, 255);
    q->Current = q->Large;
    // Flames and gas get their first growth and fade step at once. Other puffs keep the alpha just
    // set until their next update.
    if (Type & (SMOKE_FLAME | SMOKE_GAS)) SmokeUpdateFunction(q);

    // The companion gets the puff's position, speed, drag and gravity as they are now, and the
    // same life, so it travels along with it. It has no link to the puff: the gravity a flame
    // loses later is not passed on.
    if (handler && (Now() & 1)) {
        int c = GetProject("firecoll", 0);
        OrgProjectStruct* f = Pro[c];
        f->Flag |= 0x100010;
        f->Flag &= ~0xau;
        SetCollisionFlags(f);
        SetLife(f, r->SmokeLive);
        f->Player = p->Player;
        f->ExplodeFunction = handler;
        f->DragInDof = q->DragInDof;
        f->DragNotDof = q->DragNotDof;
        f->GravityModifier = q->GravityModifier;
        f->Speed = q->Speed;
        PlaceProject(f, q->Position.RX, q->Position.RY, q->Position.RZ);
        f->LandFace = p->LandFace;
    }
    return k;
}

int DorvEffect(OrgProjectStruct* p, uint8_t Type, float x, float y, float z, float SpeedX, float SpeedY, float SpeedZ,
               float Size, float SmokeDensity, float SmokeLive, float ExpandFactor, float GravityModifier,
               ExplodeFunctionType handler) {
    return MakePuff(p, Type, x, y, z, SpeedX, SpeedY, SpeedZ, nullptr, Size, SmokeDensity, SmokeLive, ExpandFactor,
                    GravityModifier, handler);
}

int RSmokeEffect(OrgProjectStruct* p, uint8_t Type, float x, float y, float z, float SpeedX, float SpeedY,
                 float SpeedZ, float r, float g, float b, float Size, float SmokeDensity, float SmokeLive,
                 float ExpandFactor, float GravityModifier, ExplodeFunctionType handler) {
    // The colour runs from 0 to 255 per channel. The array lives on the stack, which is enough
    // because MakePuff reads it during the call and keeps no pointer.
    const float rgb[3] = {r, g, b};
    return MakePuff(p, Type, x, y, z, SpeedX, SpeedY, SpeedZ, rgb, Size, SmokeDensity, SmokeLive, ExpandFactor,
                    GravityModifier, handler);
}

void SmokeUpdateFunction(OrgProjectStruct* q) {
    SmokeEffect* r = SmokeRecordOf(q);
    if (!r) return;
    int age = Now() - q->AnimationStart;
    float halfWidth = -1.0f;
    if (OrgObjectStruct* m = q->Current) {
        for (int i = 0; i < m->nVertices; ++i) {
            VertexStruct* v = m->pVertices[i];
            // Growth and turn are applied to the stored corners, so they add up from call to call
            // and an extra call in a tick speeds both. At 1.04 a puff grows about 4.1 times in 36
            // ticks.
            float x = v->RX * r->ExpandFactor, y = v->RY * r->ExpandFactor;
            // A square's corner lies at its half-width times 1.414, so 0.707 undoes that: corner
            // (10, 10) is 14.14 away and gives 10. It becomes the size of the smoke a flame
            // leaves.
            if (i == 0) halfWidth = 0.707f * std::sqrt(x * x + y * y);
            v->RX = CosAngle * x - SinAngle * y;
            v->RY = SinAngle * x + CosAngle * y;
        }
        // A puff of no life is spent at once.
        float f = r->SmokeLive ? static_cast<float>(r->SmokeLive - age) / static_cast<float>(r->SmokeLive) : 0.0f;
        // Full opacity for the first half of the life, then a straight fade. With SmokeLive 36 and
        // density 1, age 27 gives f 0.25, g 0.5 and alpha 127.
        float g = f < 0.5f ? 2.0f * f : 1.0f;
        uint8_t alpha = ClampByte(r->SmokeDensity * g * 254.0f);
        for (int i = 0; i < m->nFaces; ++i) m->OrgpFaces[i]->alpha = alpha;
    }
    if ((r->Type & SMOKE_SPAWNED) && (r->Type & SMOKE_FLAME)) q->GravityModifier -= 0.02f;
    if (age < r->SmokeLive) return;
    // The update function goes first so that this ending, and the smoke spawned below, happens
    // once.
    q->UpdateFunction = nullptr;
    EndLife(q);
    q->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(q);
    if (!(r->Type & SMOKE_FLAME) || (r->Type & SMOKE_NOSMOKE)) return;
    // The smoke inherits half the flame's speed. It is of type SMOKE_DARK without the flame bit,
    // so it leaves no further puff and the chain stops there.
    float sx = q->Speed.RX * 0.5f, sy = q->Speed.RY * 0.5f, sz = q->Speed.RZ * 0.5f;
    if (r->Type & SMOKE_BIGSMOKE) {
        DorvEffect(q, SMOKE_DARK, 0, 0, 0, sx, sy, sz, r->Size * 10.0f, 1.0f, 36.4f, 1.01f, -0.1f, nullptr);
    } else {
        // Without a drawn mesh there is no corner to measure: the record's size.
        float size = halfWidth >= 0.0f ? halfWidth : r->Size;
        // A flame of 40 ticks leaves smoke of 20, starting at the width the flame had grown to.
        DorvEffect(q, SMOKE_DARK, 0, 0, 0, sx, sy, sz, size, 1.0f, r->SmokeLive * 0.5f, 1.01f,
                   q->GravityModifier * 0.5f, nullptr);
    }
}

// --- fire sprites ------------------------------------------------------------

int AddFire(const VertexStruct* Position, float scale) {
    // The sprite carries no effect record. FireUpdateFunction works from AnimationStart, and the
    // 30 ticks of life match its two ticks per cell.
    int k = GetCosmeticProject("smoke", 0);
    OrgProjectStruct* q = Pro[k];
    GetObjects(k);
    q->DragInDof = 0.001f;
    q->DragNotDof = 0.01f;
    q->GravityModifier = 0.0f;
    q->Flag |= 0x104400;
    q->Flag &= ~0x60u;
    SetCollisionFlags(q);
    q->UpdateFunction = FireUpdateFunction;
    q->AnimationStart = Now();
    q->InstanceModifier = 9999.0f;
    SetLife(q, 30);
    SetQuad(q->Large, scale, 0.0f);
    PlaceProject(q, Position->RX, Position->RY, Position->RZ);
    ColorProject(k, 254, 0x805, 255, 255, 255);
    q->Current = q->Large;
    FireUpdateFunction(q);
    return k;
}

void AddFireEvent(void* record) {
    auto* fire = static_cast<FireEventStruct*>(record);
    // Position and scale are copied out before the release, because the push overwrites fields of
    // the record and the next taker may reuse it.
    VertexStruct at = fire->Position;
    float scale = fire->Scale;
    fire->~FireEventStruct();
    PushSmokeStackD(reinterpret_cast<SmokeEffect*>(record));
    AddFire(&at, scale);
}

void FireUpdateFunction(OrgProjectStruct* q) {
    // Two ticks per cell: age 7 shows cell 3 and age 29 cell 14. The limit keeps a late call on
    // the last cell, 15.
    int k = std::min(15, (Now() - q->AnimationStart) >> 1);
    SetEffectCell(q, k);
    if (OrgObjectStruct* s = q->Small) {
        for (int i = 0; i < s->nVertices; ++i) {
            s->pVertices[i]->RX *= 1.02f;
            s->pVertices[i]->RY *= 1.02f;
        }
    }
}

// --- fades -------------------------------------------------------------------

static float LifeFraction(const OrgProjectStruct* p) {
    // A project of no lifetime is at its end.
    if (p->EventLength <= 0) return 1.0f;
    // Runs from 0 at the start to 1 at the end and beyond 1 if the project is late, so callers
    // clamp what they derive from it.
    return static_cast<float>(Now() - p->EventStart) / static_cast<float>(p->EventLength);
}

void FadePart(OrgProjectStruct* p) {
    if (!(p->Flag & PRO_VISIBLE)) return;
    float t = LifeFraction(p);
    // The last tenth fades in a straight line: 0.95 of the life gives 0.05 * 2550, about 127.
    if (t > 0.9f) ProjectAlpha(p->ProInx, ClampByte((1.0f - t) * 2550.0f));
    // One tick before the end the project is hidden first and its faces then go back to full
    // alpha, so the restored meshes do not flash up. The test is for that exact tick; a caller
    // that skips it leaves the faces faded.
    if (Now() + 1 == p->EventStart + p->EventLength) {
        p->Flag &= ~PRO_VISIBLE;
        SetCollisionFlags(p);
        ProjectAlpha(p->ProInx, 255);
    }
}

void FadeAndSmokePart(OrgProjectStruct* p) {
    float t = LifeFraction(p);
    ProjectAlpha(p->ProInx, t > 0.9f ? ClampByte((1.0f - t) * 2550.0f) : 255);
    // Fire shrinks as the part ages: at 0.15 of the life a radius of 40 gives 0.1 * 40 * 1.25 = 5.
    float S = (0.25f - t) * p->RadiusR * 1.25f;
    if (t > 0.1f && t < 0.2f) {
        // One tick in four lights a fire. Adding the project's index spreads the parts over
        // different ticks.
        if ((p->ProInx + Now()) % 4 == 0) {
            VertexStruct at = WorldPosition(p);
            AddFire(&at, S);
        }
    } else if (t >= 0.2f && t < 0.3f) {
        AddSmoke(p, 0, 0, 0, S * 2.0f / 3.0f, 0.3f, 1, 0, 0, 0);
    }
}

// --- colouring ---------------------------------------------------------------

void ProjectAlpha(int ProInx, uint8_t alpha) {
    OrgProjectStruct* p = Pro[ProInx];
    // Without a Large mesh this call sets no alpha and merely asks for the meshes; a caller that
    // runs on each tick, like the fades, tries again on the next.
    if (!p->Large) {
        GetObjects(ProInx);
        return;
    }
    p->Flag |= PRO_KEEPOBJECTS;
    ForEveryFace(p, [&](OrgFaceStruct* f) { f->alpha = alpha; });
}

void ForceColorProject(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b) {
    GetObjects(ProInx);
    OrgProjectStruct* p = Pro[ProInx];
    if (!p->Large) return;
    ForEveryFace(p, [&](OrgFaceStruct* face) {
        face->r = r, face->g = g, face->b = b;
        face->Type = Type;
        face->alpha = alpha;
    });
}

// Medium and Small keep their colours, unlike in ForceColorProject, so the change shows while
// Large is in use.
void ForceColorProject_Large(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b) {
    GetObjects(ProInx);
    OrgObjectStruct* m = Pro[ProInx]->Large;
    if (!m) return;
    for (int i = 0; i < m->nFaces; ++i) {
        OrgFaceStruct* face = m->OrgpFaces[i];
        face->r = r, face->g = g, face->b = b;
        face->Type = Type;
        face->alpha = alpha;
    }
}

void SetTextures(OrgProjectStruct* p, void* texture) {
    GetObjects(p->ProInx);
    ForEveryFace(p, [&](OrgFaceStruct* face) {
        // The faces store the pointer itself, so the texture must outlive them.
        face->texturePtr = texture;
        face->alpha = 254;
    });
}

// --- save games --------------------------------------------------------------

void SaveSmokeEffect(OrgProjectStruct* p, FILE* fp) {
    SmokeEffect* r = SmokeRecordOf(p);
    // Without a record nothing is saved and the flags go. A fire of its own (no
    // record) still comes back: the project's record keeps its flag, from which
    // the relighting after a load starts the fire again.
    if (!r) p->EffectFlag = 0;
    uint8_t head[4];
    PutLE32(head, p->EffectFlag);
    std::fwrite(head, 1, 4, fp);
    // Past this line r is not null, since a missing record has cleared the flags. A project
    // without effects therefore takes 4 bytes in the file, one with effects 56.
    if (p->EffectFlag == 0) return;
    // Zeroed so that the bytes with no field (0 to 3, 6, 7, 23 and 45 to 51) are the same in each
    // save. LoadSmokeEffect uses the same offsets.
    uint8_t b[SMOKE_RECORD_BYTES] = {};
    PutLE16(b + 4, r->nUsingEffect);
    PutLEFloat(b + 8, r->Position.X);
    PutLEFloat(b + 12, r->Position.Y);
    PutLEFloat(b + 16, r->Position.Z);
    b[20] = r->WaitTime;
    b[21] = r->RandomTime;
    b[22] = r->SmokeLive;
    PutLEFloat(b + 24, r->Size);
    PutLEFloat(b + 28, r->SmokeDensity);
    PutLEFloat(b + 32, r->ExpandFactor);
    PutLE32(b + 36, static_cast<uint32_t>(r->TimeToSmoke));
    PutLE32(b + 40, static_cast<uint32_t>(r->AnimationStart));
    b[44] = r->Type;
    std::fwrite(b, 1, sizeof b, fp);
}

void LoadSmokeEffect(OrgProjectStruct* p, FILE* fp) {
    uint8_t head[4];
    if (std::fread(head, 1, 4, fp) != 4) {
        Error("LoadSmokeEffect() %s ends before the effects of Pro[%d]", GameFPName, p->ProInx);
        return;
    }
    p->EffectFlag = GetLE32(head);
    if (p->EffectFlag == 0) return;
    uint8_t b[SMOKE_RECORD_BYTES];
    if (std::fread(b, 1, sizeof b, fp) != sizeof b) {
        Error("LoadSmokeEffect() %s ends inside the effect record of Pro[%d]", GameFPName, p->ProInx);
        return;
    }
    if (p->EffectFlag & EFFECT_SMOKING) {
        const float numbers[5] = {GetLEFloat(b + 8), GetLEFloat(b + 12), GetLEFloat(b + 16), GetLEFloat(b + 24),
                                  GetLEFloat(b + 28)};
        CheckSavedFloats(numbers, 5, "a smoke record's position, size and density");
        float x = numbers[0], y = numbers[1], z = numbers[2];
        // The saved stop is already an absolute tick. AddSmoke would add the current tick to it,
        // so it is passed 0 and the stop is written afterwards, provided AddSmoke got a record.
        // User count, life and growth are not read back; AddSmoke sets them anew.
        int stop = static_cast<int>(GetLE32(b + 36));
        AddSmoke(p, x, y, z, GetLEFloat(b + 24), GetLEFloat(b + 28), b[20], b[21], 1, 0);
        if (SmokeEffect* r = SmokeRecordOf(p)) r->TimeToSmoke = stop;
    }
    if (p->EffectFlag & EFFECT_BURNING) SetProjectBurning(p);
}

void ResetEffectsForTest() {
    gFreeSmoke = nullptr;
    ResetDestructionForTest();
    gAccuracyHit = gAccuracyFire = 0;
    ResetExplosionForTest();
}
