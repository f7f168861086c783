/*
 * Builds and drives the fixed gun emplacements, which count as vehicles. Each Create function
 * describes its gun in a GunSpec, and BuildGun makes from it a chain of base, turret, gun box and
 * one or two barrels. The Control functions then aim turret and box from Roll and Pitch, advance
 * the recoil counters and fire. The barrels' update functions read those counters, State and
 * State2, to place the barrels, so a shot shows only through them.
 */
#include "game/Tessary/actors/Guns.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Weapon.h"

namespace {

constexpr const char* MG_SOUND = "SOUNDS\\FX\\wmafire.wav";
constexpr const char* CANNON_SOUND = "SOUNDS\\FX\\vtanfire.wav";

OrgProjectStruct* Part(const OrgPlayerStruct* p, int i) { return Pro[p->pProjects[i]]; }

// The offsets are counted from the gun's own position, not from the part it hangs on.
struct GunPart {
    const char* name;
    float x, y, z;
    bool hidden;
};

// A null part name ends the list, so a gun with one barrel leaves barrel2 empty and its update2
// unused.
struct GunSpec {
    const char* base;
    bool baseHidden;
    UpdateFunctionType fx;
    float headY, headZ;
    int fireDelay;
    PlayerFunctionType control;
    GunPart turret, box, barrel, barrel2;
    UpdateFunctionType update1, update2;
    bool turretHitsNothing;
};

// The parts must be made in this order, because the GUN_ indexes used by the controls are places
// in pProjects. If a part can't be created, building stops and the record keeps those made so far.
void BuildGun(OrgPlayerStruct* me, uint8_t Type, const GunSpec& s, float x, float y, float z) {
    me->Type = Type;
    me->Flags |= PLAYER_VEHICLE;
    me->RadarTarget = -1;
    me->Armor = 50;
    me->ArmorAbsorbs = 0.5f;
    me->ReactionSpeed = 0.025f;
    me->DieFunction = RebirthVehicle;
    me->ControlFunction = s.control;
    me->HeadPosition = {0.0f, s.headY, s.headZ};
    me->FireDelay = s.fireDelay;
    int k = VehiclePart(me, s.base, 1);
    if (k < 0) return;
    OrgProjectStruct* b = Pro[k];
    b->Mass = 100000.0f;
    b->DragInDof = 0.01f;
    b->DragNotDof = 0.05f;
    b->DragRotate = 0.001f;
    b->MaximumTurning = 0.03f;
    b->Elasticity = 0.0f;
    b->PermanentGrip = 1;
    b->InstanceModifier = 4.0f;
    // The base neither moves nor turns, which is what makes the gun an emplacement; aiming turns
    // its parts instead.
    ClearPartFlag(b, PRO_MOVES | PRO_ROTATES | PRO_HITLAND);
    b->ExplodeFunction = DamageVehicle;
    b->UpdateFunction = s.fx;
    if (s.baseHidden) ClearPartFlag(b, PRO_VISIBLE);
    PlaceProject(b, x, y, z);

    OrgProjectStruct* mother = b;
    const GunPart* parts[] = {&s.turret, &s.box, &s.barrel, &s.barrel2};
    for (int i = 0; i < 4; ++i) {
        const GunPart& g = *parts[i];
        if (!g.name) break;
        // The barrels hang on the gun box, each part before on the one before it.
        OrgProjectStruct* on = i < 3 ? mother : Part(me, GUN_BOX);
        int c = VehiclePartAt(me, g.name, 1, on, x + g.x, y + g.y, z + g.z);
        if (c < 0) return;
        OrgProjectStruct* p = Pro[c];
        ClearPartFlag(p, PRO_MOVES | (i == 3 ? PRO_ROTATES : PRO_HITLAND));
        if (g.hidden) ClearPartFlag(p, PRO_VISIBLE);
        if (i == 0 && s.turretHitsNothing) ClearPartFlag(p, PRO_HITOBJECTS);
        MatchDetail(p, b);
        if (i == 2) p->UpdateFunction = s.update1;
        if (i == 3) p->UpdateFunction = s.update2;
        // Passes the chain on, so the turret hangs on the base, the box on the turret and the
        // first barrel on the box. Turning the turret thus carries everything above it.
        mother = p;
    }
}

// The turret turns without limit; the gun box keeps the wanted elevation.
void AimTwin(OrgPlayerStruct* me) {
    OrgProjectStruct* turret = Part(me, GUN_TURRET);
    OrgProjectStruct* box = Part(me, GUN_BOX);
    VertexStruct up = turret->Up;
    RotateProject(turret, nullptr, &up, me->Roll * 0.6f);
    // Here PartOfTurning is the wanted elevation, summed up from the input and kept between -0.8
    // and 0.2.
    box->PartOfTurning = std::clamp(box->PartOfTurning + me->Pitch * 0.2f, -0.8f, 0.2f);
    // Measures the present elevation as the part of the box's Up along the turret's Dof. The turn
    // below comes to rest when this equals minus the wanted value: with -0.3 wanted, at 0.3.
    // Measuring from the axes on each tick keeps small errors from adding up.
    float now = box->Up.RX * turret->Dof.RX + box->Up.RY * turret->Dof.RY + box->Up.RZ * turret->Dof.RZ;
    VertexStruct right = box->Right;
    RotateProject(box, nullptr, &right, now + box->PartOfTurning);
}

}  // namespace

// Returns the part of delta that keeps the angle in range: from 2.5 with a maximum of 2.6, a delta
// of 0.3 is cut to 0.1. An angle already outside is brought back to the limit.
float MaxMinCtrlAngle(float delta, float current, float maximum, float minimum) {
    if (current + delta > maximum) return maximum - current;
    if (current + delta >= minimum) return delta;
    return minimum - current;
}

void CreateAAGun(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const GunSpec s = {"AALegs", false, AAGunFXUpdate, -12.5f, 5, 5, ControlAAGun,
                              {"AASheld", 0, -6, 0, false}, {"AABox", 0, -20, 12, false},
                              {"AACanon", -2, -26, 15, false}, {"AACanon", 2, -26, 15, false},
                              UpdateAACannon, UpdateAACannon2, false};
    BuildGun(me, Type, s, x, y, z);
}

// Turret and box are hidden but still needed, since aiming turns them and the visible barrel hangs
// on them.
void CreateBunker(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const GunSpec s48 = {"bunker1", false, BunkerFXUpdate, -7, 0, 0, ControlBunker,
                                {"AASheld", -4, 0, -5, true}, {"AABox", -4, -6, 26, true},
                                {"Car2Can", -4, -9, 29, false}, {nullptr, 0, 0, 0, false},
                                UpdateBunkerCannon, nullptr, true};
    // The static description is shared, so a copy takes the other base name for type 49.
    GunSpec s = s48;
    if (Type == 49) s.base = "bunkerd";
    BuildGun(me, Type, s, x, y, z);
}

void CreateGGGun(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const GunSpec s = {"AALegs", false, GGGunFXUpdate, -12.5f, 5, 18, ControlGGGun,
                              {"AASheld", 0, -6, 0, false}, {"AABox", 0, -20, 12, false},
                              {"GGCanon", -2, -26, 15, false}, {nullptr, 0, 0, 0, false},
                              UpdateGGCannon, nullptr, false};
    BuildGun(me, Type, s, x, y, z);
}

// Borrows the anti-aircraft gun's control and update functions, so it needs the same two barrels;
// its base is hidden.
void CreateZeppelinGun(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const GunSpec s = {"AALegs", true, AAGunFXUpdate, 12.5f, 5, 5, ControlAAGun,
                              {"ZeppG", 0, 0, 0, false}, {"AABox", 0, 5, 30, true},
                              {"AACanon", -6, 0, 70, false}, {"AACanon", 6, 0, 70, false},
                              UpdateAACannon, UpdateAACannon2, false};
    BuildGun(me, Type, s, x, y, z);
}

// The two barrels fire in turn, with StateCurDir naming the next one and State and State2 holding
// their recoil.
void ControlAAGun(OrgPlayerStruct* me) {
    AdjustArmorOnFire(me, Part(me, GUN_BASE), 1);
    if (me->nProjects < 1 || me->Armor <= 0 || (me->Flags & PLAYER_PARKED)) return;
    SndControlVehicle(Part(me, GUN_BASE));
    AimTwin(me);
    // As the barrels alternate, each has two fire delays for its recoil: 10 with a FireDelay of 5.
    RunRecoil(&me->State, 2 * me->FireDelay);
    RunRecoil(&me->State2, 2 * me->FireDelay);
    if (me->ShipStatus & 1) {
        int barrel;
        if (me->StateCurDir == 0) {
            barrel = me->pProjects[GUN_BARREL1];
            ++me->State;
        } else {
            barrel = me->pProjects[GUN_BARREL2];
            ++me->State2;
        }
        AAFire(me, me->pProjects[GUN_BASE], barrel, 0, 0, 45, MG_SOUND, 0);
        me->StateCurDir = me->StateCurDir ? 0 : 1;
    }
}

void ControlBunker(OrgPlayerStruct* me) {
    AdjustArmorOnFire(me, Part(me, GUN_BASE), 1);
    if (me->nProjects < 1 || me->Armor <= 0 || (me->Flags & PLAYER_PARKED)) return;
    SndControlVehicle(Part(me, GUN_BASE));
    OrgProjectStruct* turret = Part(me, GUN_TURRET);
    OrgProjectStruct* box = Part(me, GUN_BOX);
    // Unlike AimTwin, this sums the turns actually made in PartOfTurning. The same d goes into the
    // sum and the rotation, so the two stay in step; turning these parts elsewhere would shift the
    // limits of 2.6 either way and -0.2 to 0.1.
    float d = MaxMinCtrlAngle(me->Roll * 0.6f, turret->PartOfTurning, 2.6f, -2.6f);
    turret->PartOfTurning += d;
    if (d != 0.0f) {
        VertexStruct up = turret->Up;
        RotateProject(turret, nullptr, &up, d);
    }
    d = MaxMinCtrlAngle(me->Pitch * 0.2f, box->PartOfTurning, 0.1f, -0.2f);
    box->PartOfTurning += d;
    if (d != 0.0f) {
        VertexStruct right = box->Right;
        RotateProject(box, nullptr, &right, d);
    }
    // With a single barrel the recoil lasts one fire delay.
    RunRecoil(&me->State, me->FireDelay);
    if (me->ShipStatus & 1) {
        ++me->State;
        AAFire(me, me->pProjects[GUN_BASE], me->pProjects[GUN_BARREL1], 0, 0, 5.5f, MG_SOUND, 0);
    }
}

void ControlGGGun(OrgPlayerStruct* me) {
    if (me->Flags & PLAYER_PARKED) return;
    OrgProjectStruct* turret = Part(me, GUN_TURRET);
    OrgProjectStruct* box = Part(me, GUN_BOX);
    VertexStruct up = turret->Up;
    // Squares the input and keeps its sign: a Roll of -0.5 turns by -0.25.
    RotateProject(turret, nullptr, &up, std::abs(me->Roll) * me->Roll);
    // Past 0.6 only the input leading further out is cancelled, so the gun can still be brought
    // back from its limit.
    if ((box->Dof.RY < -0.6f && me->Pitch < 0.0f) || (box->Dof.RY > 0.6f && me->Pitch > 0.0f)) me->Pitch = 0.0f;
    VertexStruct right = box->Right;
    RotateProject(box, nullptr, &right, me->Pitch * 2.5f / 36.4f);
    RunRecoil(&me->State, 2 * me->FireDelay);
    // Ammunition is asked about only when the trigger is held, and one shell is taken after the
    // shot.
    if ((me->ShipStatus & 1) && !OutOfShells(me, 1)) {
        ++me->State;
        CannonFire(me, me->pProjects[GUN_BASE], me->pProjects[GUN_BARREL1], 0, 0, 70, CANNON_SOUND, 1.0f);
        SpendAmmo(&me->Shells, 1);
    }
    SndControlVehicle(Part(me, GUN_BASE));
}

// For the anti-aircraft gun the offset is the barrel's place relative to the box: (-2, -26, 15)
// less (0, -20, 12) gives (-2, -6, 3). The recoil length must match the one ControlAAGun passes to
// RunRecoil.
void UpdateAACannon(OrgProjectStruct* p) {
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, -2, -6, 3, 15, RecoilPhase(me->State, 2 * me->FireDelay));
}

void UpdateAACannon2(OrgProjectStruct* p) {
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, 2, -6, 3, 15, RecoilPhase(me->State2, 2 * me->FireDelay));
}

// Here too the offset is barrel less box, (-4, -9, 29) less (-4, -6, 26), which gives (0, -3, 3).
void UpdateBunkerCannon(OrgProjectStruct* p) {
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, 0, -3, 3, 2, RecoilPhase(me->State, me->FireDelay));
}

void UpdateGGCannon(OrgProjectStruct* p) {
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, 0, -6, 3, 15, RecoilPhase(me->State, me->FireDelay));
}

// BuildGun installs this on the base; the Zeppelin gun uses it as well, so a changed height moves
// the smoke of both.
void AAGunFXUpdate(OrgProjectStruct* p) { SmokeFromDamage(p, 0, -45, 0); }
void BunkerFXUpdate(OrgProjectStruct* p) { SmokeFromDamage(p, 0, -15, 0); }
void GGGunFXUpdate(OrgProjectStruct* p) { SmokeFromDamage(p, 0, -10, 0); }
