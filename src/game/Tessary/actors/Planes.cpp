/*
 * Builds the planes and zeppelins out of a body and attached parts, and flies them once a tick. A
 * builder adds the parts in a fixed order, and the controllers find them again by slot number, so
 * the two must be changed together. Both planes run through Fly, which takes their differences
 * from a PlaneRow: it poses the control surfaces, applies roll and lift, works out the throttle
 * and thrust, then fires. The zeppelin has its own controller, which thrusts along a hidden
 * pointer part and swings a hatch with a counter kept in State. The small lift, turning, throttle
 * and hatch functions hold no state of their own.
 */
#include "game/Tessary/actors/Planes.h"

#include <cmath>
#include <cstdint>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrinst.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"

namespace {

// The sound module's bits of SndDmyFlag.
constexpr uint16_t ENGINE_RUNS = 8;
constexpr uint16_t ENGINE_STARTING = 16;

constexpr uint32_t PRO_INDESTRUCTIBLE = 0x8000000;
constexpr uint8_t GRIP_TOUCHES = 32;

constexpr float SURFACE_TURN = 0.549451f;   // 1 / 1.82 rad per unit of input
// At full input the throttle moves by about 0.00687 a tick, so going from 0 to 1 takes about 146
// ticks.
constexpr float THROTTLE_RATE = 0.25f / 36.4f;

// What sets one plane apart from the other. The first four fields are slots in pProjects and
// nParts is the count Fly requires; both follow from the order of calls in the builder.
struct PlaneRow {
    int rudder, aileronLeft, aileronRight, elevator;
    float restAngle;     // the ailerons' turn about their forward axis at rest
    float lift;
    float decay;         // W's fall per tick with the engine off
    float rollOver;      // Roll forced at heavy damage
    float secondPropRate;  // part 3's turn per unit of power; 0 for a single propeller
    float gunX, gunY, gunZ;
    int nBombs;
    float bombX[2];
    int nParts;
};

// Slot 0 is the body and the propeller is slot 2, so the first AddSurface call comes after the
// shadow in slot 1. The rudder, ailerons and elevator follow in 3 to 6 and the wheels in 7 to 9,
// which makes 10 parts.
constexpr PlaneRow kBiplane = {3, 4, 5, 6, 0.1309f, 4.5f, 0.1f / 36.4f, -1.0f, 0.0f, 0, -14.25f, 12, 1, {0, 0}, 10};
// The second propeller takes slot 3 and moves the surfaces on by one; with wheels in 8 to 10 there
// are 11 parts.
constexpr PlaneRow kTwin = {4, 5, 6, 7, 0.0f, 3.0f, 0.25f / 36.4f, 1.0f, 44.0f / 36.4f, 0, -9, 38, 2, {40, -40}, 11};

OrgProjectStruct* Body(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }
OrgProjectStruct* Part(const OrgPlayerStruct* p, int i) { return Pro[p->pProjects[i]]; }

// The index is checked here because the callers use it on Pro straight away.
int NewPart(const char* name, int flags) {
    int k = GetProject(name, flags);
    if (k < 0 || k >= PMax) Error("Aircraft part %s is not in the object library", name);
    return k;
}

VertexStruct Vec(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

// The axis comes by value, so a caller can pass the part's own Dof, Up or Right and it stays fixed
// while the part is being rotated.
void Turn(OrgProjectStruct* part, VertexStruct axis, float angle) { RotateProject(part, nullptr, &axis, angle); }

// Puts a part back in line with the body. Done before each deflection, it makes the turn depend on
// the present input alone; without it the angles would add up tick after tick.
void TakeAxes(OrgProjectStruct* part, const OrgProjectStruct* body) {
    part->Dof = body->Dof, part->Up = body->Up, part->Right = body->Right;
}

// A part after the body, placed at the point plus its offset and changing detail with the body.
OrgProjectStruct* AddPart(OrgPlayerStruct* p, const char* name, float x, float y, float z, int flags = 1) {
    OrgProjectStruct* body = Body(p);
    int k = NewPart(name, flags);
    OrgProjectStruct* part = Pro[k];
    AddProjectToPlayer(p, k);
    PlaceProject(part, x, y, z);
    // Makes radius times InstanceModifier equal for part and body: a body of radius 40 with
    // modifier 2 gives a part of radius 10 the modifier 8. The body's modifier must therefore be
    // set before any part is added.
    if (part->RadiusR > 0.0f) part->InstanceModifier = body->RadiusR / part->RadiusR * body->InstanceModifier;
    return part;
}

// The offset is given along the world axes from the body's position, as the body has not been
// turned yet. A roll is applied before the part becomes a child of the body.
OrgProjectStruct* AddSurface(OrgPlayerStruct* p, const char* name, float x, float y, float z, float dx, float dy,
                             float dz, float roll = 0.0f) {
    OrgProjectStruct* part = AddPart(p, name, x + dx, y + dy, z + dz);
    if (roll != 0.0f) Turn(part, part->Dof, roll);
    AddChildToProject(Body(p), part);
    SetCollisionFlags(part);
    return part;
}

// Unlike a surface, a wheel is not made a child of the body: a bumper with the given strength
// connects the two at the wheel's offset.
void AddWheel(OrgPlayerStruct* p, const char* name, float x, float y, float z, float dx, float dy, float dz,
              float strength, bool visible) {
    OrgProjectStruct* w = AddPart(p, name, x + dx, y + dy, z + dz);
    w->Flag &= ~PRO_HITOBJECTS;
    if (!visible) w->Flag &= ~PRO_VISIBLE;
    w->DragInDof = w->DragNotDof = w->DragRotate = 0.0024f;
    w->PermanentGrip = 20;
    w->UpdateFunction = PlaneWheelUpdateFunction;
    VertexStruct at = Vec(dx, dy, dz), zero{}, up = Vec(0, 1, 0);
    MallocBumper(Body(p), &at, w, &zero, &at, &up, 0, 0, strength, 1.0f, 2);
    SetCollisionFlags(w);
}

// The body has to be the first project added to the record, because Body() reads slot 0.
OrgProjectStruct* StartAircraft(OrgPlayerStruct* p, uint8_t Type, const char* bodyName, float x, float y, float z) {
    p->Type = Type;
    int k = NewPart(bodyName, 1);
    AddProjectToPlayer(p, k);
    OrgProjectStruct* body = Pro[k];
    PlaceProject(body, x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->RadarTarget = -1;
    p->FireDelay = 5;
    body->ExplodeFunction = DamageVehicle;
    return body;
}

void SetPlaneRecord(OrgPlayerStruct* p, OrgProjectStruct* body, int16_t headY, int16_t headZ) {
    p->HeadPosition.X = 0, p->HeadPosition.Y = headY, p->HeadPosition.Z = headZ;
    p->Armor = 80;
    p->ArmorAbsorbs = 0.25f;
    p->ReactionSpeed = 0.05f;
    p->DieFunction = RebirthVehicle;
    body->DragInDof = 0.0003f, body->DragNotDof = 0.0024f, body->DragRotate = 0.0024f;
    body->Mass = 100.0f;
    body->MaximumPower = Gravity * 0.55f;
    // A starting value only; Fly sets MaximumTurning again from the speed on every tick.
    body->MaximumTurning = 0.01f;
    body->Elasticity = 0.0f;
    body->InstanceModifier = 2.0f;
    body->PermanentGrip = 1;
}

// The damage fraction with the burning drain; 0 for an indestructible body.
float TakeDamage(OrgPlayerStruct* p, OrgProjectStruct* body) {
    if (body->Flag & PRO_INDESTRUCTIBLE) return 0.0f;
    return AdjustArmorOnFire(p, body, 1);
}

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// A pure couple: force along dir at -arm and the opposite force at +arm.
void ApplyCouple(OrgProjectStruct* body, Vec3 dir, float k, Vec3 arm) {
    // The two forces cancel, so the body is turned but not pushed. With k 0.1 and an arm of 40 at
    // right angles to dir the torque is 2 * 40 * 0.1 = 8.
    VertexStruct lever = AsR(-arm), force = AsR(k * dir);
    ApplyForce(body, &lever, &force);
    lever = AsR(arm), force = AsR(-k * dir);
    ApplyForce(body, &lever, &force);
}

void RunUseActive(OrgProjectStruct* body) {
    ScriptInstanceStruct* instance = body->pScriptInstance;
    // An object without a script, or whose script has no UseActive function, does nothing.
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction("UseActive", instance->ScriptCode)) ExecuteScript(instance, f);
}

// One tick of flight for either plane. Forces are added to what the body already has, and the
// throttle is settled before the propellers and the thrust that depend on it.
void Fly(OrgPlayerStruct* p, const PlaneRow& row) {
    if (p->Flags & PLAYER_PARKED) return;
    // Guards every Part() access below; a record with fewer parts, such as one whose body has
    // burst, is left alone.
    if (p->nProjects < row.nParts) return;
    OrgProjectStruct* body = Body(p);
    Vec3 dof = GetR(body->Dof), up = GetR(body->Up), right = GetR(body->Right), speed = GetR(body->Speed);
    // vf is the speed along the nose and is negative when moving backwards; v is the full speed
    // and has no sign.
    float vf = Dot(dof, speed), v = Length(speed);
    float d = TakeDamage(p, body);

    // Control surfaces.
    OrgProjectStruct* rudder = Part(p, row.rudder);
    TakeAxes(rudder, body);
    Turn(rudder, rudder->Up, -p->Yaw * SURFACE_TURN);
    OrgProjectStruct* left = Part(p, row.aileronLeft);
    TakeAxes(left, body);
    // The rest tilt comes first, so that the deflection after it turns about the already tilted
    // Right axis and the aileron hinges along its own wing. The right side mirrors both angles.
    if (row.restAngle != 0.0f) Turn(left, left->Dof, -row.restAngle);
    Turn(left, left->Right, p->Roll * SURFACE_TURN);
    OrgProjectStruct* rightAileron = Part(p, row.aileronRight);
    TakeAxes(rightAileron, body);
    if (row.restAngle != 0.0f) Turn(rightAileron, rightAileron->Dof, row.restAngle);
    Turn(rightAileron, rightAileron->Right, -p->Roll * SURFACE_TURN);
    OrgProjectStruct* elevator = Part(p, row.elevator);
    TakeAxes(elevator, body);
    Turn(elevator, elevator->Right, -p->Pitch * SURFACE_TURN);

    // Turning at speed rolls the plane.
    float k = Dot(GetP(body->Speed), up) * vf * (0.5f / 36.4f);
    ApplyCouple(body, up, k, body->RadiusR * right);

    // Lift, stalling past 0.4.
    float a = v > 0.0f ? Dot(up, speed) / v + 0.05f : 0.0f;
    float c = PlaneLiftCoefficient(a);
    if (body->MaximumPower != 0.0f) {
        // The speed is squared but keeps its sign, so moving backwards reverses the lift.
        // MaximumPower is the divisor, hence the test above.
        float L = std::fabs(vf) * vf * body->DragInDof * row.lift / body->MaximumPower;
        VertexStruct centre{}, lift = AsR(-L * c * up);
        // Applied at the centre, so lift moves the plane without turning it.
        ApplyForce(body, &centre, &lift);
    }

    body->MaximumTurning = PlaneTurning(v);
    body->PartOfTurning = p->Yaw;

    // Fuel and sound are brought up to date before the engine test below, which reads both the
    // fuel and the sound module's bits.
    AdjustFuel(p, body);
    SndControlVehicle(body);

    bool on = !OutOfFuel(p) && d < 0.8f && (p->SndDmyFlag & ENGINE_RUNS);
    p->WantedPartOfPower = PlaneThrottle(p->WantedPartOfPower, p->Speed, on, p->SndDmyFlag & ENGINE_STARTING, row.decay);
    // The ailerons have already been posed with the old Roll on this tick; the forced value is for
    // what reads Roll afterwards.
    if (!on && d >= 0.8f) p->Roll = row.rollOver;

    // The previous PartOfPower is compared with a hundredth of the forward speed, and the
    // difference, scaled by Gravity, corrects the throttle. The clamp also catches a throttle
    // slightly beyond 1.
    body->PartOfPower = Clamp1(p->WantedPartOfPower - Gravity * (body->PartOfPower - 0.01f * vf));
    body->PartOfTurning = Clamp1(body->PartOfTurning);

    float power = std::fabs(body->PartOfPower);
    OrgProjectStruct* prop = Part(p, 2);
    // No TakeAxes here: the propeller's turns are meant to add up. Full power gives about 1.1 rad
    // a tick, and the absolute value keeps the direction the same in reverse.
    Turn(prop, prop->Dof, power * 40.0f / 36.4f);
    if (row.secondPropRate != 0.0f) {
        OrgProjectStruct* prop2 = Part(p, 3);
        Turn(prop2, prop2->Dof, power * row.secondPropRate);
    }

    // Added to Force, so the lift and other forces of this tick remain.
    SetR(body->Force, GetR(body->Force) + body->MaximumPower * body->PartOfPower * dof);

    if ((p->ShipStatus & 1) && !OutOfBullets(p, 1)) {
        SingleBarrelFire(p, body->ProInx, body->ProInx, row.gunX, row.gunY, row.gunZ, "SOUNDS\\FX\\wmafire.wav", 0);
        // Stops at the lowest 16-bit value instead of wrapping round to a large positive count.
        if (p->Bullets > INT16_MIN) p->Bullets -= 1;
    }

    // Bombs need at least 37 ticks since FireStart. The start is noted before the AI branch, so
    // script-driven planes keep the same pause.
    if ((p->ShipStatus & 4) && gPacketCounter - p->FireStart > 36) {
        SetFireStart(p, gPacketCounter);
        // A computer-flown plane leaves the drop to its script's UseActive and releases no bomb
        // here.
        if (p->Flags & PLAYER_AI) {
            RunUseActive(body);
            return;
        }
        for (int i = 0; i < row.nBombs; ++i) DropBomb(p, row.bombX[i], 15, 0);
    }
}

}  // namespace

// Continuous at both joints and odd in a: 0.35 gives 0.3 - 0.05 * 3 = 0.15, -0.35 gives -0.15, and
// from 0.4 on there is no lift at all.
float PlaneLiftCoefficient(float a) {
    float m = std::fabs(a);
    if (m < 0.3f) return a;
    if (m < 0.4f) return std::copysign(0.3f - (m - 0.3f) * 3.0f, a);
    return 0.0f;
}

// The cap holds up to a speed of about 1.41, where 0.02 / 2 = 0.01; at speed 2 the result is
// 0.005. Zero is answered first to avoid the division.
float PlaneTurning(float speed) {
    if (speed <= 0.0f) return 0.01f;
    float t = 0.02f / (speed * speed);
    return t < 0.01f ? t : 0.01f;
}

float PlaneThrottle(float W, float s, bool engineOn, bool starting, float decay) {
    if (engineOn) {
        // The limit is tested before the step, so W can end up to one step past 1 or -0.5. Fly
        // clamps the power it derives from W.
        if (W < 1.0f && s > 0.0f) W += s * THROTTLE_RATE;
        if (W > -0.5f && s < 0.0f) W += s * THROTTLE_RATE;
        return W;
    }
    if (starting) return 0.25f;
    if (W > 0.0f) W -= decay;
    else if (W < 0.0f) W += decay;
    // Without the snap a decaying throttle would keep stepping back and forth across zero. With a
    // decay of 0.00275, 0.006 becomes 0.00325 and then 0.
    if (std::fabs(W) < 0.005f) W = 0.0f;
    return W;
}

// 0 and 120 are the resting points; anywhere else the counter runs on by itself. Fire at 0 gives
// 1, which then runs to 120 and waits; the next press starts the way to 240 and back to 0. Fire
// during the movement adds a second step, so a press at 119 gives 121 and passes the stop.
uint16_t ZeppelinHatchStep(uint16_t c, bool fire) {
    if (c != 0 && c != 120) ++c;
    // A press at 238 lands on 240 after the check: the reset takes anything from 240 on.
    if (c >= 240) c = 0;
    if (fire) ++c;
    return c;
}

// ---- builders ----

void CreatePlane(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    // Keep the order of the calls below in step with kBiplane's slots. SetPlaneRecord also has to
    // precede the parts, as their InstanceModifier is derived from the body's.
    OrgProjectStruct* body = StartAircraft(p, Type, "kropp", x, y, z);
    SetPlaneRecord(p, body, -11, 22);
    p->ControlFunction = ControlPlane;
    CreateShadow("PlaneSh", p);
    AddSurface(p, "Se5Prop", x, y, z, 0, -4, 19.5f);
    AddSurface(p, "Se5BFla", x, y, z, 0, -6, -41.5f);
    // The same 0.1309 stands in kBiplane as restAngle: Fly resets the aileron's axes on each tick
    // and applies the tilt again.
    AddSurface(p, "Se5LFlp", x, y, z, -21, -13.25f, 1, -0.1309f);
    AddSurface(p, "Se5RFlp", x, y, z, 21, -13.25f, 1, 0.1309f);
    AddSurface(p, "Se5Flps", x, y, z, 0, -3.75f, -41.5f);
    // The first wheel sits at the tail, hidden and on a weaker bumper than the two visible ones in
    // front.
    AddWheel(p, "Se5Whee", x, y, z, 0, 0, -40, 0.04f, false);
    AddWheel(p, "Se5Whee", x, y, z, -7, 10.5f, 5.5f, 0.15f, true);
    AddWheel(p, "Se5Whee", x, y, z, 7, 10.5f, 5.5f, 0.15f, true);
    body->UpdateFunction = PlaneFXUpdate;
    SetCollisionFlags(body);
}

void CreatePlane2(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* body = StartAircraft(p, Type, "AirPlan", x, y, z);
    SetPlaneRecord(p, body, -14, 32);
    p->ControlFunction = ControlPlane2;
    CreateShadow("Plane2Sh", p);
    AddSurface(p, "AirProp", x, y, z, -21, -4, -5);
    // Starts 1 rad ahead of the other propeller. The parts up to the wheels must match kTwin's
    // slots.
    AddSurface(p, "AirProp", x, y, z, 21, -4, -5, 1.0f);
    AddSurface(p, "AirRbak", x, y, z, 0, -6.5f, -65.75f);
    AddSurface(p, "AirRfL", x, y, z, -63, -14.75f, 2);
    AddSurface(p, "AirRfR", x, y, z, 63, -14.75f, 2);
    AddSurface(p, "AirRhB", x, y, z, 0, -9.25f, -68);
    AddWheel(p, "AirWfl", x, y, z, 0, 0, -63, 0.04f, false);
    AddWheel(p, "AirWfl", x, y, z, -18.5f, 16, 8, 0.15f, true);
    AddWheel(p, "AirWfl", x, y, z, 18.5f, 16, 8, 0.15f, true);
    body->UpdateFunction = Plane2FXUpdate;
    SetCollisionFlags(body);
}

// Makes no shadow, so the thrust pointer is slot 1 and the hatch slot 2, as ControlZeppelin
// expects. Type 53 differs only in the body model.
void CreateZeppelin(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* body = StartAircraft(p, Type, Type == 53 ? "zeppov" : "zeppe", x, y, z);
    p->HeadPosition.X = 3, p->HeadPosition.Y = -22, p->HeadPosition.Z = 5;
    p->Armor = 1000;
    p->ArmorAbsorbs = 1.0f;
    p->ReactionSpeed = 0.015f;
    p->ControlFunction = ControlZeppelin;
    body->DragInDof = body->DragNotDof = body->DragRotate = 0.1f;
    body->Mass = 10000.0f;
    body->MaximumPower = Gravity * 1.25f;
    body->MaximumTurning = 0.9f;
    body->Elasticity = 0.001f;
    body->InstanceModifier = 2.5f;
    body->Health = 200;
    body->GearRatio[0] = 1.0f;
    // Without gravity the ship holds its height until thrust moves it.
    body->GravityModifier = 0.0f;
    body->Flag &= ~PRO_HITLAND;
    OrgProjectStruct* pointer = AddSurface(p, "subrudd", x, y, z, 0, 55, -225);
    // The pointer exists only for its axes, so it is neither seen nor hit. SetCollisionFlags
    // follows once the bits are cleared.
    pointer->Flag &= ~(PRO_HITOBJECTS | PRO_HITLAND | PRO_VISIBLE);
    SetCollisionFlags(pointer);
    OrgProjectStruct* hatch = AddPart(p, "zhatch", x, y + 38, z - 147, 0);
    AddChildToProject(body, hatch);
    hatch->Flag &= ~PRO_HITLAND;
    SetCollisionFlags(hatch);
    body->UpdateFunction = ZeppelinFXUpdate;
    SetCollisionFlags(body);
}

// ---- controllers ----

void ControlPlane(OrgPlayerStruct* p) { Fly(p, kBiplane); }
void ControlPlane2(OrgPlayerStruct* p) { Fly(p, kTwin); }

void ControlZeppelin(OrgPlayerStruct* p) {
    if (p->nProjects < 3) return;
    OrgProjectStruct* body = Body(p);
    OrgProjectStruct* pointer = Part(p, 1);
    pointer->Flag &= ~PRO_VISIBLE;
    if (body->Flag & PRO_MOVES) {
        TakeAxes(pointer, body);
        // Full pitch turns the pointer a quarter turn from the nose, so thrust can point straight
        // along the ship's vertical axis.
        Turn(pointer, pointer->Right, p->Pitch * 1.570796f);
        // Sideways forces at bow and stern, equal and opposite, swing the ship about its vertical
        // axis.
        ApplyCouple(body, GetR(body->Right), p->Yaw * 0.4712388f, body->RadiusR * GetR(body->Dof));
        float W = p->WantedPartOfPower, s = p->Speed;
        if (W < 1.0f && s > 0.0f) W += s * THROTTLE_RATE;
        // Lowered only while above 0, so unlike the planes the zeppelin has no real reverse
        // thrust.
        if (W > 0.0f && s < 0.0f) W += s * THROTTLE_RATE;
        p->WantedPartOfPower = W;
        body->PartOfPower = Clamp1(W);
        body->PartOfTurning = Clamp1(body->PartOfTurning);
        SetR(body->Force, GetR(body->Force) + body->MaximumPower * body->PartOfPower * GetR(pointer->Dof));
    } else {
        // A body without PRO_MOVES loses its speed, spin and gathered forces on every tick, so
        // nothing is left over when it is released.
        SetR(body->Speed, 0, 0, 0), SetP(body->Speed, 0, 0, 0);
        SetR(body->Force, 0, 0, 0), SetP(body->Force, 0, 0, 0);
    }
    p->State = ZeppelinHatchStep(p->State, p->ShipStatus & 1);
    // Folds the second half of the count back: 60 and 180 both give 60. The result is the hatch
    // angle in degrees, up to 120, turned into radians below.
    int c = p->State > 120 ? 240 - p->State : p->State;
    OrgProjectStruct* hatch = Part(p, 2);
    TakeAxes(hatch, body);
    Turn(hatch, hatch->Right, -static_cast<float>(c) * 0.0174533f);
    // The input bits are used up here, so fire counts again only if it is set anew for the next
    // tick.
    p->ShipStatus = 0;
}

// ---- updates ----

void PlaneFXUpdate(OrgProjectStruct* body) {
    SmokeFromDamage(body, 0, 0, -10);
    SmokeFromExhaustFumes(body, -5, -3, -14);
}

void Plane2FXUpdate(OrgProjectStruct* body) {
    SmokeFromDamage(body, -19, -3, -10);
    // The second engine's smoke is left out at low effect levels; the zeppelin saves its extra
    // plumes in the same way.
    if (FXLevel() > 63) SmokeFromDamage(body, 19, -3, -10);
}

void ZeppelinFXUpdate(OrgProjectStruct* body) {
    VarSmokeFromDamage(body, 3, 0, -15, -150, 109.2f, 20, 1.02f);
    if (FXLevel() > 63) VarSmokeFromDamage(body, 3, 0, -15, 150, 91, 15, 1.02f);
    if (FXLevel() > 191) VarSmokeFromDamage(body, 3, 0, -75, -75, 91, 15, 1.02f);
}

void PlaneWheelUpdateFunction(OrgProjectStruct* wheel) {
    // A wheel in the air leaves no track.
    if (!(wheel->PresentGrip & GRIP_TOUCHES)) return;
    VertexStruct offset{};
    AddVehicleTrack(wheel, &offset, "CarTrack", 225.0f, 2.5f, 7.0f, 63.0f);
}
