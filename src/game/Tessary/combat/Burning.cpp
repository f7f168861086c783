/*
 * Keeps fires going and draws the smoke of damage and engines. FireHit picks a person to burn and
 * hands the body to ProjectOnFire, which lights it, puffs flame, does harm and queues itself again
 * through AddFuncPtrEvent. The two SetProjectBurning callbacks rerun in the same way but do no
 * damage. These chains end once the project has lost PRO_INUSE; that of ProjectOnFire also ends
 * when an object's health runs out. The smoke functions queue nothing: on a call, the packet
 * counter, detail level and damage or engine state decide whether a puff is due.
 */
#include "game/Tessary/combat/Burning.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Light.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Weapon.h"
#include "platform/crt.h"

namespace {

int Now() { return gPacketCounter; }

constexpr ColorStruct FireLight = {255, 200, 40};

bool Near(const OrgProjectStruct* p) {
    VertexStruct v = AsR(WorldOf(p));
    return Length2Camera(&v) == 0;
}

bool IsPerson(const OrgPlayerStruct* a) { return a && !(a->Flags & PLAYER_VEHICLE); }

// Damage smoke thins out on a one-player game at low detail.
bool DamageSmokeTick() { return !(nPlayers == 1 && FXLevel() <= 63) || (Now() & 2); }

// Puff type and density of damage smoke; false for none.
bool DamageClass(float d, uint8_t* type, float* density) {
    if (d <= 0.2f) return false;
    // The density starts afresh in each band: damage 0.35 gives SMOKE_CELL at 0.2, 0.6 gives
    // SMOKE_DARK at 0.7, and 1.0 gives SMOKE_FLAME at 0.3.
    if (d < 0.5f) {
        *type = SMOKE_CELL;
        *density = (d - 0.2f) * 1.3333333333333335f;
    } else if (d < 0.8f) {
        *type = SMOKE_DARK;
        *density = (d - 0.5f) + 0.6f;
    } else {
        *type = SMOKE_FLAME;
        *density = (d - 0.8f) * 0.75f + 0.15f;
    }
    return true;
}

void DamagePuff(OrgProjectStruct* p, float d, float x, float y, float z, float Life, float Size, float Expand) {
    uint8_t type;
    float density;
    if (!DamageClass(d, &type, &density)) return;
    // The puff gets three quarters of the project's speed, so it falls behind a moving vehicle.
    Vec3 s = GetR(p->Speed) * 0.75f;
    RSmokeEffect(p, type, x, y, z, s.x, s.y, s.z, 255, 255, 255, Size, density, Life, Expand, -0.3f, nullptr);
}

}  // namespace

int FireHit(OrgProjectStruct*, OrgProjectStruct* Other, float, VertexStruct*, VertexStruct*) {
    // PRO_LIGHT doubles as the mark of something already alight, so a second hit does not start a
    // second ProjectOnFire chain on the same project.
    if (!Other || Other->ProInx == gLandScape || (Other->Flag & (PRO_NOIMPULSE | PRO_LIGHT)) || !Other->Player)
        return 0;
    OrgProjectStruct* target = Other;
    if (Other->Player->Flags & PLAYER_VEHICLE) {
        // Vehicles do not burn from flames; their riders do. The riders' bodies hang
        // on the vehicle's top body.
        OrgProjectStruct* top = Other;
        while (top->Mother) top = top->Mother;
        target = nullptr;
        // The first person among the direct children is taken; one hit sets at most one rider
        // alight.
        for (int i = 0; i < top->nChilds && !target; ++i) {
            OrgProjectStruct* c = top->pChilds[i];
            if (IsPerson(c->Player)) target = c;
        }
        if (!target || (target->Flag & (PRO_NOIMPULSE | PRO_LIGHT))) return 0;
    }
    ProjectOnFire(target);
    return 0;
}

void ProjectOnFire(void* project) {
    auto* p = static_cast<OrgProjectStruct*>(project);
    if (!(p->Flag & PRO_INUSE)) return;
    OrgPlayerStruct* a = p->Player;
    if (a && a->Type == TYPE_RED) return;
    if (!(p->Flag & PRO_LIGHT)) {
        p->LightColor = FireLight;
        // A project that does not move is registered as a static light, and this is tested before
        // PRO_LIGHT is set so that it happens once.
        if (!(p->Flag & PRO_MOVES)) AddStaticLight(p);
        p->Flag |= PRO_LIGHT;
        SetCollisionFlags(p);
    }
    // The flame: on an actor at the first vertex of its second part, 13 lower; on
    // an actor without one, and on an object, at the project itself.
    float size;
    Vec3 at = WorldOf(p);
    if (a) {
        // This crt_rand draw is made whether or not the camera is near; the draws that depend on
        // the camera use crt_CosmeticRand instead.
        size = static_cast<float>(crt_rand() % 2 + 1);
        if (a->nProjects > 1 && a->pProjects[1] >= 0 && a->pProjects[1] < PMax) {
            const OrgProjectStruct* part = Pro[a->pProjects[1]];
            if (part->Large && part->Large->nVertices > 0) {
                const VertexStruct* v = part->Large->pVertices[0];
                at = WorldOf(part) + InProjectAxes(part, {v->RX, v->RY, v->RZ});
                at.y += 13.0f;
            }
        }
    } else {
        size = p->RadiusR * 0.2f;
    }
    if (Near(p)) {
        Vec3 d = at - WorldOf(p);
        float x = static_cast<float>(crt_CosmeticRand() % 4 - 2);
        float z = static_cast<float>(crt_CosmeticRand() % 4 - 2);
        // The world offset is projected on the project's three axes, because DorvEffect is given
        // the flame's place relative to the project.
        float ox = Dot(d, GetR(p->Right)) + x, oy = Dot(d, GetR(p->Up)), oz = Dot(d, GetR(p->Dof)) + z;
        DorvEffect(p, SMOKE_FLAME, ox, oy, oz, 0, 0, 0, size, 1.0f, 20.0f, 1.0f + 0.07f / size, 0.0f, nullptr);
    }
    if (a) {
        // With a call every 2 ticks, bit 4 of the counter is set on two calls out of four, so the
        // actor is hurt by 3 in bursts with pauses between.
        if (Now() & 4) {
            ExplodeFunctionType hit = p->ExplodeFunction;
            OrgProjectStruct* on = p;
            // A part without a handler of its own hurts through its body.
            if (!hit && a->nProjects > 0) {
                on = Pro[a->pProjects[0]];
                hit = on->ExplodeFunction;
            }
            VertexStruct pos = AsR(WorldOf(p));
            if (hit) hit(on, nullptr, 3.0f, &pos, nullptr);
        }
        // The handler may have released the project, so PRO_INUSE is tested again before the next
        // call is queued.
        if (p->Flag & PRO_INUSE) AddFuncPtrEvent(Now() + 2, ProjectOnFire, p);
        return;
    }
    // An object loses one health per call, the first at once: with health 5 it explodes on the
    // fifth call, 28 ticks after the first.
    p->Health = static_cast<int16_t>(std::max(0, p->Health - 1));
    if (p->Health == 0) {
        // The object burns out with its explosion.
        VertexStruct pos = AsR(WorldOf(p));
        Explode(p, nullptr, 1000.0f, &pos, nullptr);
        return;
    }
    AddFuncPtrEvent(Now() + 7, ProjectOnFire, p);
}

void SetProjectBurning(void* project) {
    auto* p = static_cast<OrgProjectStruct*>(project);
    if (!(p->Flag & PRO_INUSE)) return;
    // Away from the camera the light and flame are skipped, but the callback stays queued and
    // resumes them when the camera comes near.
    if (Near(p)) {
        p->EffectFlag |= EFFECT_BURNING;
        if (!(p->Flag & PRO_LIGHT)) {
            p->LightColor = FireLight;
            p->Flag |= PRO_LIGHT;
            SetCollisionFlags(p);
            p->LightRadius = 40.0f;
        }
        // The factor runs from 0.5 to 2.4 and multiplies the last colour, not the base one. The
        // caps hold it to FireLight: a blue of 40 times 0.5 gives 20, and 20 times 2.4 gives 48,
        // cut to 40.
        float k = static_cast<float>(crt_CosmeticRand() % 20) * 0.1f + 0.5f;
        ColorStruct& c = p->LightColor;
        c.R = static_cast<uint8_t>(std::min(255.0f, c.R * k));
        c.G = static_cast<uint8_t>(std::min(200.0f, c.G * k));
        c.B = static_cast<uint8_t>(std::min(40.0f, c.B * k));
        DorvEffect(p, SMOKE_FLAME, 0, 0, 0, 0, 0, 0, 1.5f, 1.0f, 20.0f, 1.02f, 0.0f, nullptr);
    }
    AddFuncPtrEvent(Now() + 5, SetProjectBurning, p);
}

void SetProjectBurning2(void* project) {
    auto* p = static_cast<OrgProjectStruct*>(project);
    if (!(p->Flag & PRO_INUSE)) return;
    p->EffectFlag |= EFFECT_BURNING;
    DorvEffect(p, SMOKE_FLAME, 0, 0, 0, 0, 0, 0, 2.5f, 0.5f, 6.0f, 1.1f, 0.0f, nullptr);
    AddFuncPtrEvent(Now() + (FXLevel() > 191 ? 1 : 2), SetProjectBurning2, p);
}

float DamageFraction(const OrgPlayerStruct* Me) {
    if (!Me || Me->OrgArmor <= 0) return 0.0f;
    // The casts prevent integer division: armour 30 of 120 gives 0.75.
    return 1.0f - static_cast<float>(Me->Armor) / static_cast<float>(Me->OrgArmor);
}

float AdjustArmorOnFire(OrgPlayerStruct* Me, OrgProjectStruct* Project, int Explode) {
    float d = DamageFraction(Me);
    // A null Me gives a fraction of 0, so it never gets past this test to be dereferenced.
    if (d >= 0.8f && Now() % 20 == 0) {
        Me->Armor = static_cast<int16_t>(Me->Armor - 1);
        if (Me->Armor <= 0) {
            // Armour goes back to 1 because DamageVehicle ignores a vehicle with none left; the
            // 1000 passed below then finishes it. When Explode is not 1, the vehicle stays at 1.
            Me->Armor = 1;
            if (Explode == 1 && Project && Project->ExplodeFunction)
                Project->ExplodeFunction(Project, nullptr, 1000.0f, nullptr, nullptr);
        }
    }
    return d;
}

void SmokeFromDamage(OrgProjectStruct* Project, float x, float y, float z) {
    if (!Project || !Project->Player || !DamageSmokeTick()) return;
    float d = DamageFraction(Project->Player);
    if (d <= 0.2f || !Near(Project)) return;
    DamagePuff(Project, d, x, y, z, 36.4f, 5.0f, 1.04f);
}

void VarSmokeFromDamage(OrgProjectStruct* Project, int TimeToCall, float x, float y, float z, float Life, float Size,
                        float ExpandFactor) {
    // The tick must be odd as well as a multiple of TimeToCall: 5 allows ticks 5, 15 and 25,
    // before low detail thins them further.
    if (!Project || !(Now() & 1) || TimeToCall <= 0 || Now() % TimeToCall != 0 || !DamageSmokeTick()) return;
    // A project without a player counts as fully damaged and gives flame smoke.
    float d = Project->Player ? DamageFraction(Project->Player) : 1.0f;
    if (d <= 0.2f || !Near(Project)) return;
    DamagePuff(Project, d, x, y, z, Life, Size, ExpandFactor);
}

void SmokeFromExhaustFumes(OrgProjectStruct* Project, float x, float y, float z) {
    if (FXLevel() <= 63 || !Project || !Project->Player || !Near(Project)) return;
    OrgPlayerStruct* a = Project->Player;
    if (OutOfFuel(a) || (!(a->Flags & PLAYER_OCCUPIED) && Project->PartOfPower == 0.0f)) return;
    // Puffs come on odd ticks; below detail 191 just those with bit 2 set remain, such as 3, 7 and
    // 11.
    if (!(Now() & 1) || (FXLevel() < 191 && !(Now() & 2))) return;
    // The absolute value lets reverse power smoke too, and an occupied vehicle at zero power still
    // gives a thin 0.1.
    float density = std::clamp(std::abs(Project->PartOfPower), 0.1f, 0.99f);
    Vec3 s = GetR(Project->Speed) * 0.6f;
    RSmokeEffect(Project, SMOKE_CELL, x, y, z, s.x, s.y, s.z, 192, 192, 192, 3.0f, density, 10.92f, 1.08f, -0.1f,
                 nullptr);
}
