/*
 * Builds three kinds of tank from data tables and drives them each tick. A create function hands
 * its TankSpec to BuildTank, which makes the parts in a fixed order, because the controller later
 * finds them by index, and stores the control and update functions on the player and the parts.
 * ControlAnyTank then aims the turret and gun, sets engine power and turning, fires, and scrolls
 * the track textures from that same power and turning. A shot sets the player's State, which the
 * barrel update functions read to place the recoiling barrel.
 */
#include "game/Tessary/actors/Tank.h"

#include <algorithm>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Weapon.h"

namespace {

constexpr const char* TANK_GUN_SOUND = "SOUNDS\\FX\\vtanfire.wav";

OrgProjectStruct* Part(const OrgPlayerStruct* p, int i) { return Pro[p->pProjects[i]]; }

struct Offset {
    float x, y, z;
};

// One variant's data.
struct TankSpec {
    const char* body;
    const char* shadow;
    float dragIn, dragNot;
    float gear, power;
    UpdateFunctionType fx;
    Offset head;
    const char* left;
    const char* right;
    Offset leftAt, rightAt;
    UpdateFunctionType trackUpdate;
    const char* turret;
    Offset turretAt;
    const char* gun;       // part 5
    // Measured from the body, like turretAt, although the gun is attached to the turret.
    Offset gunAt;
    UpdateFunctionType barrelUpdate;  // with part 6; none for the gun tank
    PlayerFunctionType control;
};

// Joins a track to the body with two bumpers, one towards each end. The body must already be part
// 0 and placed, since its position arrives in at and the bumpers attach to it.
void AddTrack(OrgPlayerStruct* me, const char* name, Offset t, const TankSpec& s, Offset at) {
    int k = VehiclePart(me, name, 1);
    if (k < 0) return;
    OrgProjectStruct* track = Pro[k];
    OrgProjectStruct* body = Part(me, TANK_BODY);
    ClearPartFlag(track, PRO_HITOBJECTS);
    MatchDetail(track, body);
    track->Inertia = 1.5f;
    track->PermanentGrip = 10;
    track->DragInDof = s.dragIn;
    track->DragNotDof = s.dragNot;
    track->UpdateFunction = s.trackUpdate;
    PlaceProject(track, at.x + t.x, at.y + t.y, at.z + t.z);
    // The bumpers sit two thirds of the track's radius before and behind its centre. With a radius
    // of 30 and t of (-20, 6.5, 0), the body ends are at (-20, 6.5, 20) and (-20, 6.5, -20), and
    // the track ends at z 20 and -20 in its own space.
    float r = track->RadiusR * 2.0f / 3.0f;
    VertexStruct axisAt{}, axis{};
    axisAt.RX = t.x, axisAt.RY = t.y, axisAt.RZ = t.z;
    axis.RY = 1.0f;
    for (float end : {r, -r}) {
        VertexStruct mother = axisAt, child{};
        mother.RZ += end;
        child.RZ = end;
        MallocBumper(body, &mother, track, &child, &axisAt, &axis, 0.0f, 0.0f, 0.1f, 1.0f, 1);
    }
}

void BuildTank(OrgPlayerStruct* me, uint8_t Type, const TankSpec& s, float x, float y, float z) {
    me->Type = Type;
    me->Flags |= PLAYER_VEHICLE;
    me->RadarTarget = -1;
    me->Armor = 300;
    me->ArmorAbsorbs = 0.75f;
    me->FireDelay = 36;
    me->ReactionSpeed = 0.03f;
    me->DieFunction = RebirthVehicle;
    me->ControlFunction = s.control;
    me->HeadPosition = {s.head.x, s.head.y, s.head.z};
    int k = VehiclePart(me, s.body, 1);
    if (k < 0) return;
    OrgProjectStruct* b = Pro[k];
    b->ExplodeFunction = DamageVehicle;
    b->Mass = 1000.0f;
    b->MaximumTurning = 0.025f;
    b->Elasticity = 0.1f;
    b->Inertia = 1.5f;
    b->PermanentGrip = 1;
    b->InstanceModifier = 2.0f;
    b->GearRatio[0] = s.gear;
    b->DragInDof = s.dragIn;
    b->DragNotDof = s.dragNot;
    b->DragRotate = 0.02f;
    // Gravity is read here once, so a later change of it does not reach a tank already built.
    b->MaximumPower = Gravity * s.power;
    b->UpdateFunction = s.fx;
    PlaceProject(b, x, y, z);
    CreateShadow(s.shadow, me);
    Offset at{x, y, z};
    AddTrack(me, s.left, s.leftAt, s, at);
    AddTrack(me, s.right, s.rightAt, s, at);
    // Body, shadow and both tracks must all exist, or the turret would not become part 4 and the
    // controller's indices would point at the wrong parts.
    if (me->nProjects != 4) return;
    int t = VehiclePartAt(me, s.turret, 1, b, x + s.turretAt.x, y + s.turretAt.y, z + s.turretAt.z);
    if (t < 0) return;
    MatchDetail(Pro[t], b);
    int g = VehiclePartAt(me, s.gun, 1, Pro[t], x + s.gunAt.x, y + s.gunAt.y, z + s.gunAt.z);
    if (g < 0) return;
    MatchDetail(Pro[g], b);
    if (!s.barrelUpdate) return;
    // Part 5 only carries the elevation here. The same model is added again as part 6, attached to
    // it, so the barrel can recoil without disturbing the aim.
    ClearPartFlag(Pro[g], PRO_VISIBLE);  // the pivot
    int c = VehiclePartAt(me, s.gun, 1, Pro[g], x + s.gunAt.x, y + s.gunAt.y, z + s.gunAt.z);
    if (c < 0) return;
    MatchDetail(Pro[c], b);
    Pro[c]->UpdateFunction = s.barrelUpdate;
}

// The track texture, made once per controller.
struct TrackTexture {
    void* handle = nullptr;
    bool made = false;
};
TrackTexture textures[3];

void* TrackHandle(int variant) {
    TrackTexture& t = textures[variant];
    // Until CreateTextureFunc is set nothing is marked as made, so a later tick tries again. Once
    // it has been called, its result is kept even when null, and ScrollMesh then does nothing.
    if (!t.made && CreateTextureFunc) {
        t.handle = CreateTextureFunc("larvband.tga", 0);
        t.made = true;
    }
    return t.handle;
}

// Moves v of every track-textured face of the mesh by the amount in the given
// direction, re-basing a face as soon as one v leaves [-limit, limit].
void ScrollMesh(OrgObjectStruct* mesh, void* handle, float amount, float limit) {
    if (!mesh || !handle) return;
    for (int f = 0; f < mesh->nFaces; ++f) {
        OrgFaceStruct* face = mesh->OrgpFaces[f];
        if (face->texturePtr != handle || !face->TexCoords) continue;
        bool out = false;
        for (int i = 0; i < face->nVertices; ++i) {
            face->TexCoords[i].v += amount;
            if (face->TexCoords[i].v < -limit || face->TexCoords[i].v > limit) out = true;
        }
        // Done after the loop, so that all vertices have moved by the same amount before the face
        // is re-based. With a limit of 5, a v of 4.9 moved by 0.2 becomes 5.1 and triggers it.
        if (out) AdjustTexturecoords(face);
    }
}

// Signs of the move in the large and the medium mesh, per variant.
constexpr float ScrollSign[3][2] = {{-1, -1}, {1, -1}, {1, 1}};

void ScrollTracks(OrgPlayerStruct* me, int variant, float L, float R) {
    void* handle = TrackHandle(variant);
    OrgProjectStruct* left = Part(me, TANK_LEFTTRACK);
    OrgProjectStruct* right = Part(me, TANK_RIGHTTRACK);
    ScrollMesh(left->Large, handle, ScrollSign[variant][0] * L, 5.0f);
    ScrollMesh(left->Medium, handle, ScrollSign[variant][1] * L, 5.0f);
    ScrollMesh(right->Large, handle, ScrollSign[variant][0] * R, 30.0f);
    ScrollMesh(right->Medium, handle, ScrollSign[variant][1] * R, 30.0f);
}

// The controllers' shared steps; variant 0 gun tank, 1 second, 2 flame tank.
void ControlAnyTank(OrgPlayerStruct* me, int variant) {
    OrgProjectStruct* body = Part(me, TANK_BODY);
    // Runs before the early return, so burning still acts on a parked tank.
    float damage = AdjustArmorOnFire(me, body, 1);
    if (me->nProjects < 1 || me->Armor <= 0 || (me->Flags & PLAYER_PARKED)) return;

    OrgProjectStruct* turret = Part(me, TANK_TURRET);
    OrgProjectStruct* gun = Part(me, TANK_GUN);
    VertexStruct up = turret->Up;
    RotateProject(turret, nullptr, &up, me->Roll * 0.3f);
    // PartOfTurning holds the wanted elevation between ticks; Pitch only nudges it within the
    // range -0.8 to 0.1.
    gun->PartOfTurning = std::clamp(gun->PartOfTurning + me->Pitch * 0.1f, -0.8f, 0.1f);
    // The dot product measures how far the gun is now tilted against the turret. The turn below is
    // the remaining difference: with now at 0.1 and a wanted -0.3 it is -0.2, and it reaches zero
    // when now is 0.3.
    float now = gun->Up.RX * turret->Dof.RX + gun->Up.RY * turret->Dof.RY + gun->Up.RZ * turret->Dof.RZ;
    VertexStruct right = gun->Right;
    RotateProject(gun, nullptr, &right, now + gun->PartOfTurning);

    float L = 0.0f, R = 0.0f;
    // Without fuel or a running engine, or at damage of 0.8 and above, the drive stops and the
    // tracks stand still, but aiming and firing go on.
    if (OutOfFuel(me) || damage >= 0.8f || !EngineRuns(me)) {
        body->PartOfPower = 0.0f;
        body->PartOfTurning = 0.0f;
    } else {
        body->PartOfTurning = me->Yaw;
        body->PartOfPower = TankThrottleLaw(me->Speed, ForwardSpeed(body), body->PartOfPower);
        // Turning is taken from one track and added to the other. At power 0 and turning 1, L is
        // -0.1 and R is 0.1, so the textures run opposite ways; at power 1 they are 0.3 and 0.5.
        L = 0.4f * body->PartOfPower - 0.1f * body->PartOfTurning;
        R = 0.4f * body->PartOfPower + 0.1f * body->PartOfTurning;
    }

    if (variant == 1) AdjustFuel(me, body);
    // Comes before the firing step, so a new shot's State of 1 is left as it is until the next
    // tick.
    RunRecoil(&me->State, me->FireDelay);
    // The shot leaves from the last part: the gun itself on the gun tank, the separate barrel on
    // the other two.
    int last = me->pProjects[me->nProjects - 1];
    if (variant < 2) {
        if ((me->ShipStatus & 1) && !OutOfShells(me, 1)) {
            me->State = 1;
            CannonFire(me, me->pProjects[TANK_BODY], last, 0, 0, variant == 0 ? 20.0f : 45.0f, TANK_GUN_SOUND, 1.0f);
            SpendAmmo(&me->Shells, 1);
        }
    } else if ((me->ShipStatus & 1) && !OutOfGas(me, 1)) {
        // The flame tank spends gas, so gas decides whether it fires.
        me->State = 1;
        FlameThrower(me, Pro[last], 0, 0, 13);
        SpendAmmo(&me->Gas, 1);
    }
    // AdjustFuel must run once a tick for each variant; the second tank's call has already been
    // made above.
    if (variant == 0) {
        SndControlVehicle(body);
        AdjustFuel(me, body);
    } else if (variant == 1) {
        SndControlVehicle(body);
    } else {
        AdjustFuel(me, body);
        SndControlVehicle(body);
    }
    ScrollTracks(me, variant, L, R);
}

}  // namespace

void CreateTank(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const TankSpec s = {"STBody",  "STShadow", 0.008f, 0.02f,  1.0f,     0.4f,
                               TankFXUpdate, {0, -6, 0}, "STBandL", "STBandR", {-20, 6.5f, 0}, {20, 6.5f, 0},
                               TankWheelUpdateFunction, "STTower", {0, -16, 7}, "STPipe", {0, -21, 15},
                               nullptr, ControlTank};
    // Shifting y here moves the whole tank, as every part is placed from the body. A y of 100 puts
    // the body at 75, the turret at 59 and the gun at 54.
    BuildTank(me, Type, s, x, y - 25.0f, z);
}

void CreateTank2(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const TankSpec s = {"tBody",  "STShadow", 0.008f, 0.02f, 1.0f,    0.4f,
                               TankFXUpdate, {0, -5, 0}, "tLeft", "tRight", {-11, 2, 0}, {11, 2, 0},
                               TankWheelUpdateFunction, "tTurret", {0, -11, -6}, "tCan", {0, -16, 5},
                               UpdateTankCannon, ControlTank2};
    BuildTank(me, Type, s, x, y, z);
}

void CreateTank3(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    static const TankSpec s = {"Tankjb", "Tank3sh", 0.002f, 0.0025f, 1.25f,    0.12f,
                               Tank3FXUpdate, {0, -4, 4}, "TankLjb", "TankLjb", {-15, -2, 0}, {15, -2, 0},
                               nullptr, "TankHjb", {0, -13, -4}, "TankPjb", {0, -13.75f, 1.5f},
                               UpdateTankCannon3, ControlTank3};
    BuildTank(me, Type, s, x, y, z);
}

// A control function receives only the player, so each wrapper supplies the variant number that
// picks the texture slot, scroll signs and weapon.
void ControlTank(OrgPlayerStruct* me) { ControlAnyTank(me, 0); }
void ControlTank2(OrgPlayerStruct* me) { ControlAnyTank(me, 1); }
void ControlTank3(OrgPlayerStruct* me) { ControlAnyTank(me, 2); }

void UpdateTankCannon(OrgProjectStruct* p) {
    // The phase uses the same State and FireDelay as RunRecoil, which keeps the barrel in step
    // with the firing cycle. A part without a player is left alone.
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, 0, 0, 0, 10, RecoilPhase(me->State, me->FireDelay));
}

void UpdateTankCannon3(OrgProjectStruct* p) {
    if (const OrgPlayerStruct* me = p->Player) UpdateCannon(p, 0, 0, 0, 5, RecoilPhase(me->State, me->FireDelay));
}

void TankFXUpdate(OrgProjectStruct* p) {
    SmokeFromDamage(p, 0, -16, -16);
    SmokeFromExhaustFumes(p, 8, 1, -30);
}

void Tank3FXUpdate(OrgProjectStruct* p) {
    SmokeFromDamage(p, 0, -13, -15);
    SmokeFromExhaustFumes(p, 11, -12, -22);
}

void ResetTanksForTest() {
    // Clearing made as well as the handle is what makes TrackHandle ask for the texture again.
    for (TrackTexture& t : textures) t = TrackTexture{};
}
