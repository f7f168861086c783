/*
 * Creates and drives short-lived effects through projects in the Pro table. A creator takes an
 * index, sets flags, and stamps EventStart and EventLength in gPacketCounter ticks, 36.4 to a
 * second. Motion over time is left to the project's UpdateFunction: a walker's part lays prints
 * through AddManTrack, each print then runs FadeFootprint, and AnimateParachute hands over to
 * OpenParachute or CloseParachute. Those updates work out their progress from the stored start
 * tick, so the stamp must be set before they run. GetObjects comes before code that touches a
 * project's faces or meshes.
 */
#include "game/Tessary/combat/Temp.h"

#include <cmath>
#include <initializer_list>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"

namespace {

// Runs f over the faces of all three detail meshes, skipping a mesh that is null. f is a plain
// function pointer, so a lambda passed here cannot capture; its one extra value travels in arg.
void EachFace(OrgProjectStruct* p, void (*f)(OrgFaceStruct*, int), int arg) {
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) f(o->OrgpFaces[i], arg);
    }
}

}  // namespace

// The piece is set up first, then its optional shadow, then the faces of both, and last the throw.
// The shadow copies the piece's start and length so that both have the same lifetime.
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
    // An update function turns land collision back on, even when the missing shadow name has just
    // turned it off. Object collision stays off either way.
    if (UpdateFunction) {
        n->UpdateFunction = UpdateFunction;
        n->Flag |= PRO_HITLAND;
        SetCollisionFlags(n);
    }
    int r = FetchRandom() & 1;
    n->EventStart = gPacketCounter;
    // The random bit picks the life: 0.3 * 36.4 = 10.92 gives 10 ticks, 0.4 * 36.4 = 14.56 gives
    // 14.
    n->EventLength = static_cast<int>((r * 0.1f + 0.3f) * 36.4f);
    SetCollisionFlags(n);
    n->InstanceModifier = 10.0f;
    OrgProjectStruct* s = nullptr;
    if (ShadowName) {
        s = Pro[GetProject(ShadowName, 0)];
        n = Pro[k];
        s->Flag &= ~PRO_MOVES;
        SetCollisionFlags(s);
        s->Flag &= ~PRO_ROTATES;
        SetCollisionFlags(s);
        s->EventStart = n->EventStart;
        s->EventLength = n->EventLength;
        SetCollisionFlags(s);
        n->ShadowProject = s;
    }
    // A nonzero Flags replaces the whole face type, whereas ColorProject keeps the other bits.
    // Zero leaves the faces as they are.
    if (Flags) {
        GetObjects(k);
        EachFace(n, [](OrgFaceStruct* f, int type) { f->Type = static_cast<uint16_t>(type); }, Flags);
    }
    // Shadow faces turn black at alpha 128, about half of 255; their other type bits survive
    // because bit 1 is only added.
    if (s) {
        GetObjects(s->ProInx);
        EachFace(s, [](OrgFaceStruct* f, int) {
            f->Type |= 1;
            f->r = f->g = f->b = 0;
            f->alpha = 128;
        }, 0);
    }
    // The factors are about 2 pi / 32767 and pi / 32767, so a draw from 0 to 32767 gives a full
    // turn for a and half a turn for b.
    float a = static_cast<float>(FetchRandom() * 0.00019175341044343395);
    float b = static_cast<float>(FetchRandom() * 0.00009587670522171698);
    RotateProject(n, nullptr, &n->Up, a);
    n->Speed.PX = static_cast<float>(a * 0.08333333333333333);
    float c = std::cos(b);
    // The sideways and vertical parts both have the size |Radius * c|. With Radius 10 and b = 0
    // the piece gets 10 sideways and 10 down (Y grows downward), about 14.1 in all. The same
    // vector serves as start offset and speed, so the piece flies straight away from the hit
    // location.
    float vx = std::sin(a) * Radius * c, vy = Radius * c, vz = -std::cos(a) * Radius * c;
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
    // Without a Large mesh nothing is coloured, even if a smaller one exists.
    if (!p->Large) return;
    for (OrgObjectStruct* o : {p->Large, p->Medium, p->Small}) {
        if (!o) continue;
        for (int i = 0; i < o->nFaces; ++i) {
            OrgFaceStruct* f = o->OrgpFaces[i];
            f->alpha = alpha;
            // The vertex colour bit is cleared before Type is added, so it returns only if Type
            // itself contains it.
            f->Type = static_cast<uint16_t>((f->Type & ~FACE_VERTEXCOLOR) | Type);
            f->r = r, f->g = g, f->b = b;
        }
    }
}

// --- footprints, the parachute and the start-up view ---------------------------

namespace {

constexpr float TICKS_PER_SECOND = 36.4f;
constexpr double SECONDS_PER_TICK = 0.027472527472527472;  // 1 / 36.4

// The parachute animation, loaded on first use.
int ParachuteAnimation = -1;

bool FootprintsOn() { return FXLevel() >= FOOTPRINT_FXLEVEL; }

// Clears the bit and calls SetCollisionFlags at once, keeping the pairing used for the collision
// and movement flags above.
void ClearBit(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

// A footprint a little above the foot's sole: the offset every walker uses.
VertexStruct SoleOffset(const OrgProjectStruct* part) {
    // Positive RY points down. With RadiusR 10 the offset is 9 below the centre, and AddManTrack
    // lifts the print by 1, to 8 below.
    VertexStruct offset{};
    offset.RY = part->RadiusR * 0.9f;
    return offset;
}

// The distance is squared, so 400 means prints at least 20 units apart; 1.5 seconds become 54
// ticks.
void LayFootprint(OrgProjectStruct* part) {
    VertexStruct offset = SoleOffset(part);
    AddManTrack(part, &offset, "ManTrack", 400.0f, 1.5f, 20.0f, 20.0f);
}

float SqrDistance(const VertexStruct& a, const VertexStruct& b) {
    float dx = a.RX - b.RX, dy = a.RY - b.RY, dz = a.RZ - b.RZ;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void ManTrackUpdateFunction(OrgProjectStruct* foot) {
    // Clearing UpdateFunction ends the printing until other code sets it again, even if the hit
    // flag is later removed.
    if (!foot->Player || (foot->Player->Flags & PLAYER_HIT)) {
        foot->UpdateFunction = nullptr;
        return;
    }
    if (FootprintsOn() && Length2Camera(&foot->Position) == 0) LayFootprint(foot);
}

void RedManTrackUpdateFunction(OrgProjectStruct* part) {
    const OrgPlayerStruct* me = part->Player;
    if (!me) {
        part->UpdateFunction = nullptr;
        return;
    }
    // Unlike ManTrackUpdateFunction, this keeps the update function, so prints resume once the hit
    // flag is gone.
    if (me->Flags & PLAYER_HIT) return;
    if (!FootprintsOn() || Length2Camera(&part->Position) != 0) return;
    // The count is tested first because pProjects may be too short to hold a ski entry.
    if (me->nProjects > RED_SKI1 && (Pro[me->pProjects[RED_SKI1]]->Flag & PRO_VISIBLE)) return;
    const OrgProjectStruct* body = me->nProjects > 0 ? Pro[me->pProjects[RED_BODY]] : part;
    // The water test counts only while both the body and this part have a land face; with either
    // one missing, the print request goes on to AddManTrack.
    if (body->LandFace && part->LandFace && CheckIfWaterFace(part->LandFace)) return;
    LayFootprint(part);
}

void AddManTrack(OrgProjectStruct* From, const VertexStruct* Position, const char* TraceName, float DistanceToNext,
                 float TimeToLive, float Min, float Max) {
    (void)Min;
    (void)Max;
    const VertexStruct& v = From->Speed;
    // No print for a part that does not move, touches nothing or is slower than 1 unit of speed
    // (squared speed below 1).
    if (!(From->Flag & PRO_MOVES) || From->nCollisions == 0.0f || v.RX * v.RX + v.RY * v.RY + v.RZ * v.RZ < 1.0f)
        return;
    int last = From->LastTrace;
    // Only a previous print still in use holds back the next. With DistanceToNext 400, a print 19
    // units away (361) blocks and one 20 units away (400) does not.
    if (last >= 0 && last < PMax && (Pro[last]->Flag & PRO_INUSE) &&
        SqrDistance(Pro[last]->Position, From->Position) < DistanceToNext)
        return;
    // The print lies as the walker's shadow lies on the ground; no shadow, no print.
    const OrgProjectStruct* owner = From;
    if (From->Player && From->Player->nProjects > 0) owner = Pro[From->Player->pProjects[RED_BODY]];
    const OrgProjectStruct* shadow = owner->ShadowProject;
    if (!shadow) return;

    // Prints depend on this machine's effects level and camera, so they use a cosmetic project
    // like the weather object. If none is available, LastTrace keeps its old value.
    int n = GetCosmeticProject(TraceName, 0);
    if (n < 0) return;
    OrgProjectStruct* print = Pro[n];
    print->Flag |= PRO_FULLBRIGHT;
    From->LastTrace = n;
    print->Dof.RX = shadow->Dof.RX, print->Dof.RY = shadow->Dof.RY, print->Dof.RZ = shadow->Dof.RZ;
    print->Up.RX = shadow->Up.RX, print->Up.RY = shadow->Up.RY, print->Up.RZ = shadow->Up.RZ;
    print->Right.RX = shadow->Right.RX, print->Right.RY = shadow->Right.RY, print->Right.RZ = shadow->Right.RZ;
    print->Position.RX = From->Position.RX + Position->RX;
    print->Position.RY = From->Position.RY + Position->RY - 1.0f;  // Y points down: one unit up
    print->Position.RZ = From->Position.RZ + Position->RZ;
    ClearBit(print, PRO_MOVES);
    ClearBit(print, PRO_ROTATES);
    print->EventStart = gPacketCounter;
    print->EventLength = static_cast<int>(TimeToLive * TICKS_PER_SECOND);
    SetCollisionFlags(print);
    GetObjects(n);
    print = Pro[n];
    print->InstanceModifier = 9999.0f;
    print->UpdateFunction = FadeFootprint;
    if (OrgObjectStruct* mesh = print->Large)
        for (int f = 0; f < mesh->nFaces; ++f) mesh->OrgpFaces[f]->Type |= FACE_COLORED;
}

// For a life of 54 ticks, alpha stays 240 up to tick 48, is 222 at tick 49 and 88 at tick 52. The
// factor 2400 makes the fade start at 240 without a jump, as 0.1 * 2400 = 240.
void FadeFootprint(OrgProjectStruct* p) {
    if (!(p->Flag & PRO_VISIBLE)) return;
    float f = static_cast<float>(gPacketCounter - p->EventStart) / static_cast<float>(p->EventLength);
    float alpha = 240.0f;
    if (f > 0.9f) alpha = (1.0f - f) * 2400.0f;
    // On the last tick, 53 of 54, the print is hidden and its alpha put back to 240, so the faces
    // are not left faded. The test is for equality, so the function must run on that very tick.
    if (p->EventStart + p->EventLength == gPacketCounter + 1) {
        ClearBit(p, PRO_VISIBLE);
        alpha = 240.0f;
    }
    ProjectAlpha(p->ProInx, static_cast<uint8_t>(static_cast<int>(alpha)));
}

void TankWheelUpdateFunction(OrgProjectStruct* wheel) {
    if (!FootprintsOn() || Length2Camera(&wheel->Position) != 0) return;
    VertexStruct offset{};
    offset.RY = wheel->RadiusR * 0.1f;
    AddVehicleTrack(wheel, &offset, "CarTrack", 225.0f, 2.5f, 7.0f, 63.0f);
}

void AddVehicleTrack(OrgProjectStruct*, const VertexStruct*, const char*, float, float, float, float) {}

void AnimateParachute(int ProInx, int Mode) {
    // One loaded animation serves all parachutes; a negative index means it has yet to be loaded.
    if (ParachuteAnimation < 0) ParachuteAnimation = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\aparach.anm", 6.0f, 0);
    GetObjects(ProInx);
    OrgProjectStruct* p = Pro[ProInx];
    p->Flag |= PRO_KEEPOBJECTS;
    p->Current = p->Large;
    // Added only to a project without animations, so repeated opening and closing does not pile up
    // copies.
    if (p->nAnimations == 0) AddAnimationToProject(ProInx, ParachuteAnimation);
    // The third Morph argument runs from 1 to 0 while opening and from 0 upward while closing. The
    // first pose is set here, before the first update.
    if (Mode == 1) {
        Morph(ProInx, 0, 1.0f, 1.0f);
        p->UpdateFunction = OpenParachute;
    } else {
        Morph(ProInx, 0, 0.0f, 1.0f);
        p->UpdateFunction = CloseParachute;
    }
    p->Flag |= PRO_VISIBLE;
    SetCollisionFlags(p);
    p->AnimationStart = gPacketCounter;
}

void OpenParachute(OrgProjectStruct* p) {
    p->Flag |= PRO_VISIBLE;
    SetCollisionFlags(p);
    double t = (gPacketCounter - p->AnimationStart) * SECONDS_PER_TICK;
    // At tick 36 t is 0.989 and the last morph gets about 0.011; tick 37 passes 1.0 and ends the
    // updates.
    if (t > 1.0) {
        p->UpdateFunction = nullptr;  // the open pose stays
        return;
    }
    p->Current = p->Large;
    Morph(p->ProInx, 0, static_cast<float>(1.0 - t), 1.0f);
}

void CloseParachute(OrgProjectStruct* p) {
    p->Flag |= PRO_VISIBLE;
    SetCollisionFlags(p);
    double t = (gPacketCounter - p->AnimationStart) * SECONDS_PER_TICK;
    // Closing ends sooner: tick 32 morphs to about 0.879, and tick 33 (0.907) stops and leaves
    // that pose.
    if (t > 0.9) {
        p->UpdateFunction = nullptr;
        return;
    }
    p->Current = p->Large;
    Morph(p->ProInx, 0, static_cast<float>(t), 1.0f);
}

void SetStartupShrinkedGameScreen() {
    SetViewDirectly(0);
    // 18.2 ticks are half a second. The cast drops the fraction, so at counter 100 the event is
    // set for tick 118.
    AddFuncPtrEvent(static_cast<int>(gPacketCounter + 18.2), StartExpand, nullptr);
}

void StartExpand(void*) { ExpandView(); }

void ShowCutscene(const char*) {}

void ResetTempForTest() { ParachuteAnimation = -1; }
