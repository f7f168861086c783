/*
 * Answers contacts between a person's body and other objects: which contact does damage, where it
 * lands, and which reaction and death state follow. The functions share nothing but the cached
 * "lof" index. They work on the records they are given, and take the current tick from
 * gPacketCounter. HitReaction picks a state and DeathFor maps it to a death.
 */
#include "game/Tessary/actors/PersonHit.h"

#include <cmath>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Blood.h"
#include "game/Tessary/combat/Effects.h"

namespace {

constexpr float RUN_OVER_SPEED = -2.0f;  // closing speed of a vehicle

int LofDI = -1;

}  // namespace

int DamageAmount(float value) {
    // Only NaN differs from itself. The limits are tested before the cast, as casting an
    // out-of-range float is undefined; 2147483647.0f itself rounds up to 2147483648, hence >=.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

int16_t ClampedHealth(long long value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

int ContactWithoutDamage(const OrgProjectStruct* Other) {
    if ((Other->Type & 3) == 3) return 1;
    // Looked up once and then kept; -1 means not looked up yet.
    if (LofDI == -1) LofDI = GetDataIndex("lof");
    if (Other->DataIndex == LofDI) return 0;
    return -1;
}

bool RunsOver(const OrgPlayerStruct* vehicle, const OrgProjectStruct* body) {
    if (vehicle->nProjects < 1) return false;
    const OrgProjectStruct* v = Pro[vehicle->pProjects[0]];
    VertexStruct at = WorldPosition(v), me = WorldPosition(body);
    float dx = at.RX - me.RX, dy = at.RY - me.RY, dz = at.RZ - me.RZ;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0f)) return false;
    // The direction runs from body to vehicle, so an approach is negative: a vehicle 10 units
    // along +X with Speed.RX -3 gives -3, which is below -2.
    float closing = (v->Speed.RX * dx + v->Speed.RY * dy + v->Speed.RZ * dz) / length;
    return closing < RUN_OVER_SPEED;
}

int HitReaction(const OrgProjectStruct* body, const OrgProjectStruct* other, const VertexStruct* at) {
    // A positive dot product means both face the same way.
    float same = body->Dof.RX * other->Dof.RX + body->Dof.RY * other->Dof.RY + body->Dof.RZ * other->Dof.RZ;
    if (same > 0.0f) return 46;  // from behind
    float side = at->PX * body->Right.RX + at->PY * body->Right.RY + at->PZ * body->Right.RZ;
    bool low = at->PY >= 0.0f;
    if (side < -0.5f) return low ? 51 : 49;
    if (side > 0.5f) return low ? 50 : 48;
    return 47;
}

int DeathFor(int reaction) {
    switch (reaction) {
        case 46: return 54;
        case 48: return 55;
        case 50: return 57;
        case 51: return 58;
        case 52: return gPacketCounter % 2 == 0 ? 52 : 53;
        // Reactions 47 and 49 land here too.
        default: return 56;
    }
}

void BleedAt(OrgProjectStruct* body, const VertexStruct* HitLocation) {
    VertexStruct at = body->Position;
    at.RX += HitLocation->PX, at.RY += HitLocation->PY, at.RZ += HitLocation->PZ;
    AddBlood(&at, 3.0f);
    AddEvenMoreBlood(&at);
}

void BurstBody(OrgPlayerStruct* me) {
    for (int i = 0; i < me->nProjects; ++i) {
        OrgProjectStruct* part = Pro[me->pProjects[i]];
        part->EventStart = gPacketCounter;
        part->EventLength = 0;
    }
    DoGibPlayer(me);
    // Cleared last, since DoGibPlayer still works from the record.
    me->nProjects = 0;
}

void FadeOut(OrgProjectStruct* part, int ticks) {
    part->UpdateFunction = FadePart;
    part->EventStart = gPacketCounter;
    part->EventLength = ticks;
}

bool BurningOrChoking(int state, int previous) {
    return state == 94 || state == 110 || previous == 94 || previous == 110;
}

bool HitReactionDue(OrgPlayerStruct* me) {
    // Ticks are whole, so 36 is refused and 37 accepted.
    if (static_cast<float>(gPacketCounter - me->PrevHitTime) < HIT_PAUSE) return false;
    me->PrevHitTime = gPacketCounter;
    return true;
}

void ResetPersonHitForTest() { LofDI = -1; }
