/*
 * Builds and steers the vessels: carrier, battleship, submarine, torpedo boat and wooden boat. A
 * builder starts with StartVessel, which makes the hull project 0 of the record, then hangs floats
 * on it by bumpers and adds parts such as rudders. Each tick the vessel's controller passes a row
 * of constants to Drive, which turns the input into the hull's PartOfPower and PartOfTurning. The
 * submarine and wooden boat controllers also pose parts by their index in pProjects, so the order
 * in which the builders add parts matters. The update functions make the smoke.
 */
#include "game/Tessary/actors/Boats.h"

#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Trails.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/crt.h"

namespace {

// The sound module's bit of SndDmyFlag: the engine runs.
constexpr uint16_t ENGINE_RUNS = 8;

constexpr uint32_t PRO_FLOAT_FLAG = 0x2000000;  // a hull or float not parked by NewVehicle
constexpr uint32_t PRO_VISIBLE_BIT = 0x2;
constexpr uint32_t PRO_HITOBJECTS_BIT = 0x20;
constexpr uint32_t PRO_HITLAND_BIT = 0x40;

// Says when Drive calls AdjustFuel: not at all, before the OutOfFuel test, or after this tick's
// throttle has been set.
enum FuelUse : uint8_t { FUEL_NEVER, FUEL_BEFORE_GATE, FUEL_AFTER_THROTTLE };

// The rate is the throttle gained per tick at full input. With 1.5 / 36.4, about 0.041, a hull
// needs 25 ticks from rest to full power. A row that is not gated drives whatever its fuel, damage
// or engine bit.
struct VesselRow {
    float rate, reverseLimit;
    bool damageStep, parkedStops, gated;
    FuelUse fuel;
    bool sound;
    float turning;  // MaximumTurning each tick; below 0 the wooden boat's rule
};

constexpr VesselRow kCarrier = {1.5f / 36.4f, 0.25f, false, false, false, FUEL_AFTER_THROTTLE, false, 0.005f};
constexpr VesselRow kBattleship = {1.5f / 36.4f, 0.25f, true, false, true, FUEL_NEVER, false, 0.005f};
constexpr VesselRow kSubmarine = {1.0f / 36.4f, 0.5f, false, false, false, FUEL_NEVER, false, 0.003f};
constexpr VesselRow kTorpedoBoat = {1.5f / 36.4f, 0.25f, true, true, true, FUEL_BEFORE_GATE, true, 0.005f};
constexpr VesselRow kWoodBoat = {2.5f / 36.4f, 0.25f, true, false, true, FUEL_BEFORE_GATE, true, -1.0f};

// Relies on StartVessel adding the hull before any other project.
OrgProjectStruct* Hull(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }

// A project of the entry, fatal when the library has none.
int NewPart(const char* name) {
    int k = GetProject(name, 1);
    if (k < 0 || k >= PMax) Error("Vessel part %s is not in the object library", name);
    return k;
}

VertexStruct Vec(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

// A part after the hull: placed at the point plus its offset, detail with the hull.
OrgProjectStruct* AddPart(OrgPlayerStruct* p, const char* name, float x, float y, float z) {
    OrgProjectStruct* hull = Hull(p);
    int k = NewPart(name);
    OrgProjectStruct* part = Pro[k];
    AddProjectToPlayer(p, k);
    PlaceProject(part, x, y, z);
    // Scales the part's modifier so that radius times modifier equals the hull's product. With a
    // hull of radius 300 and modifier 1, a part of radius 10 gets 30. A radius of 0 is left out
    // because it would divide by zero.
    if (part->RadiusR > 0.0f) part->InstanceModifier = hull->RadiusR / part->RadiusR * hull->InstanceModifier;
    return part;
}

// The position is an offset from the hull's origin; strength and fixation go straight to
// MallocBumper.
struct FloatRow {
    float x, y, z, strength;
    uint8_t fixation;
};

// Each float is a body of its own, tied to the hull by a bumper at its offset. The visible and
// bobbing switches apply to the whole set.
void AddFloats(OrgPlayerStruct* p, float x, float y, float z, const FloatRow* rows, int n, float damping, float drag,
               bool visible, bool bobbing) {
    OrgProjectStruct* hull = Hull(p);
    for (int i = 0; i < n; ++i) {
        const FloatRow& r = rows[i];
        OrgProjectStruct* f = AddPart(p, "RCWheel", x + r.x, y + r.y, z + r.z);
        f->Flag |= PRO_FLOAT_FLAG;
        f->Flag &= ~PRO_HITOBJECTS_BIT;
        f->PermanentGrip = 6;
        f->DragRotate = 0.015f;
        f->DragInDof = f->DragNotDof = drag;
        VertexStruct anchor = Vec(r.x, r.y, r.z), zero{}, up = Vec(0, 1, 0);
        MallocBumper(hull, &anchor, f, &zero, &anchor, &up, 0, 0, r.strength, damping, r.fixation);
        if (!visible) f->Flag &= ~PRO_VISIBLE_BIT;
        if (bobbing) f->UpdateFunction = BoatWheelUpdateFunction;
        SetCollisionFlags(f);
        // Hand ends up as the last float's index. Builders that want an empty hand must therefore
        // set it to -1 after this call.
        p->Hand = f->ProInx;
    }
}

// What every vessel's hull and record share.
OrgProjectStruct* StartVessel(OrgPlayerStruct* p, uint8_t Type, const char* hullName, float x, float y, float z) {
    p->Type = Type;
    int k = NewPart(hullName);
    AddProjectToPlayer(p, k);
    OrgProjectStruct* hull = Pro[k];
    PlaceProject(hull, x, y, z);
    p->FireDelay = 5;
    p->ReactionSpeed = 0.015f;
    p->RadarTarget = -1;
    p->ArmorAbsorbs = 1.0f;
    hull->ExplodeFunction = DamageVehicle;
    hull->DragInDof = 0.0075f, hull->DragNotDof = 0.025f, hull->DragRotate = 0.015f;
    hull->MaximumTurning = 0.9f;
    hull->Mass = 10000.0f;
    hull->Health = 200;
    hull->Elasticity = 0.001f;
    hull->GearRatio[0] = 1.0f;
    return hull;
}

void SetHead(OrgPlayerStruct* p, int16_t x, int16_t y, int16_t z) {
    p->HeadPosition.X = x, p->HeadPosition.Y = y, p->HeadPosition.Z = z;
}

// Runs one tick in a fixed order: damage, parking, fuel, gate, throttle, sound. The row decides
// which of these steps take part.
void Drive(OrgPlayerStruct* p, const VesselRow& row) {
    OrgProjectStruct* hull = Hull(p);
    // Without the damage step d stays 0, so damage cannot close the gate.
    float d = row.damageStep ? AdjustArmorOnFire(p, hull, 1) : 0.0f;
    // Comes after the damage step, so a parked boat still gets that, but its fuel, throttle and
    // sound are not touched.
    if (row.parkedStops && (p->Flags & PLAYER_PARKED)) return;
    if (row.fuel == FUEL_BEFORE_GATE) AdjustFuel(p, hull);
    // A gated vessel needs fuel, a damage value below 0.8 and the running engine bit, all in the
    // same tick.
    bool open = !row.gated || (!OutOfFuel(p) && d < 0.8f && (p->SndDmyFlag & ENGINE_RUNS));
    if (open) {
        // The speed along the hull's own direction; its sign tells VesselThrottle whether the
        // vessel moves ahead or astern.
        float vf = Dot(GetR(hull->Speed), GetR(hull->Dof));
        hull->PartOfPower = VesselThrottle(hull->PartOfPower, p->Speed, vf, row.rate, row.reverseLimit);
        hull->PartOfTurning = p->Yaw;
        hull->MaximumTurning = row.turning >= 0.0f ? row.turning : WoodBoatTurning(Length(GetR(hull->Speed)));
    } else {
        // With the gate closed the power drops to 0 at once instead of easing off as it does in
        // VesselThrottle.
        hull->PartOfPower = 0.0f;
        hull->PartOfTurning = 0.0f;
    }
    if (row.fuel == FUEL_AFTER_THROTTLE) AdjustFuel(p, hull);
    if (row.sound) SndControlVehicle(hull);
}

}  // namespace

// Computes the next throttle from the last one, P, the input s and the speed along the hull, vf.
// Input that agrees with the motion, or starts from rest, builds power up step by step. Input
// against the motion only cuts the power.
float VesselThrottle(float P, float s, float vf, float rate, float reverseLimit) {
    if ((s > 0.0f && vf >= 0.0f) || (s < 0.0f && vf <= 0.0f)) {
        P += s * rate;
    } else if (s == 0.0f && vf >= 0.0f) {
        // With no input while moving ahead, the throttle fades by about 0.0027 a tick, so full
        // power takes some 364 ticks to die away.
        P -= 0.1f / 36.4f;
        if (P < 0.0f) P = 0.0f;
    } else if (s == 0.0f) {
        // Moving astern without input, the throttle climbs back at the full rate and stops at 0.
        P += rate;
        if (P > 0.0f) P = 0.0f;
    } else {
        // With s = -1 and vf = 3 the result is 0, tick after tick, until vf has fallen to 0; only
        // then does reverse power build up.
        P = 0.0f;
    }
    if (P > 1.0f) P = 1.0f;
    // Reverse is weaker than ahead: a limit of 0.25 stops the throttle at -0.25.
    if (P < -reverseLimit) P = -reverseLimit;
    return P;
}

// The faster the boat, the less it turns. At speed 4 the result is 0.05 / 8 = 0.00625, while at
// speed 1 the formula gives 0.05 and the cap of 0.01 applies. The cap ends at a speed of about
// 2.9.
float WoodBoatTurning(float speed) {
    // Also keeps the division below away from zero.
    if (speed <= 0.0f) return 0.01f;
    float t = 0.05f / (speed * std::sqrt(speed));
    return t < 0.01f ? t : 0.01f;
}

// ---- builders ----

void CreateAircraftCarrier(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* hull = StartVessel(p, Type, "hf", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->ControlFunction = ControlAircraftCarrier;
    hull->MaximumPower = Gravity * 0.5f;
    hull->PermanentGrip = 6;
    hull->InstanceModifier = 1.0f;
    hull->Flag |= PRO_FLOAT_FLAG;
    hull->Flag &= ~PRO_HITLAND_BIT;
    // An invisible second body that moves as a child of the hull, with drag and turning values of
    // its own.
    OrgProjectStruct* deck = AddPart(p, "hfb", x, y + 5, z);
    deck->Flag &= ~PRO_VISIBLE_BIT;
    AddChildToProject(hull, deck);
    deck->DragInDof = 0.0075f, deck->DragNotDof = 0.025f, deck->DragRotate = 0.015f;
    deck->MaximumTurning = 0.9f, deck->Elasticity = 0.001f, deck->GearRatio[0] = 1.0f;
    SetCollisionFlags(deck);
    // One strong float ahead balances two weak ones astern: 0.016 * 600 equals 2 * 0.008 * 600.
    // Changing a strength or a distance alone would upset the trim.
    const FloatRow floats[] = {{0, 30, 600, 0.016f, 14}, {-80, 30, -600, 0.008f, 6}, {80, 30, -600, 0.008f, 6}};
    AddFloats(p, x, y, z, floats, 3, 0.1f, 0.025f, true, false);
    SetCollisionFlags(hull);
    hull->UpdateFunction = AircraftCarrierFXUpdate;
}

namespace {
// Three pairs of equal strength, mirrored left to right and front to back. Battleship and
// submarine share them, and ControlSubmarine counts on there being six.
constexpr FloatRow kShipFloats[] = {{-40, 30, 200, 0.01f, 10}, {40, 30, 200, 0.01f, 10}, {-45, 30, -200, 0.01f, 10},
                                    {45, 30, -200, 0.01f, 10}, {-75, 30, 0, 0.01f, 10},  {75, 30, 0, 0.01f, 10}};
}

void CreateBattleship(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    // Type 51 uses its own hull model; everything else about the two ships is the same.
    OrgProjectStruct* hull = StartVessel(p, Type, Type == 51 ? "aship" : "bship", x, y, z);
    p->Flags |= PLAYER_VEHICLE | PLAYER_NEVERPARKED;
    SetHead(p, 3, -22, 5);
    p->Armor = 300;
    p->ControlFunction = ControlBattleship;
    p->DieFunction = RebirthVehicle;
    hull->MaximumPower = Gravity * 0.15f;
    hull->Flag &= ~PRO_HITLAND_BIT;
    AddFloats(p, x, y, z, kShipFloats, 6, 1.0f, 0.025f, false, false);
    // Undoes the float index that AddFloats left in Hand.
    p->Hand = -1;
    SetCollisionFlags(hull);
    hull->UpdateFunction = BShipFXUpdate;
    CreateWaterTrace(hull, 0, 0, -200, 255, 255, 255, 254, 2048, 40);
}

void CreateSubmarine(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* hull = StartVessel(p, Type, "submari", x, y, z);
    p->Flags |= PLAYER_VEHICLE | PLAYER_NEVERPARKED;
    SetHead(p, 3, -22, 5);
    p->Armor = 300;
    p->ControlFunction = ControlSubmarine;
    p->DieFunction = RebirthVehicle;
    // Replaces the drag that StartVessel set; the floats below get the same low value of 0.005.
    hull->DragInDof = 0.001f, hull->DragNotDof = 0.005f;
    hull->GearRatio[0] = 5.0f;
    hull->MaximumPower = Gravity * 0.01f;
    hull->InstanceModifier = 2.5f;
    AddFloats(p, x, y, z, kShipFloats, 6, 1.0f, 0.005f, false, false);
    int hand = p->Hand;
    // The order is fixed: after the hull and six floats the propeller is project 7 and the rudders
    // are 8 and 9, the numbers ControlSubmarine uses. A part added before them would shift these.
    OrgProjectStruct* prop = AddPart(p, "subprop", x, y + 69, z - 295);
    OrgProjectStruct* rudder = AddPart(p, "subrudd", x, y + 55, z - 225);
    OrgProjectStruct* rudder2 = AddPart(p, "subrudd", x, y + 55, z - 225);
    VertexStruct dof = rudder2->Dof;
    // The second rudder uses the same model at the same place, turned a quarter turn about its
    // long axis so that the two form a cross.
    RotateProject(rudder2, nullptr, &dof, 1.570796f);
    for (OrgProjectStruct* part : {prop, rudder, rudder2}) {
        AddChildToProject(hull, part);
        part->Flag &= ~(PRO_HITOBJECTS_BIT | PRO_HITLAND_BIT);
        SetCollisionFlags(part);
    }
    p->Hand = hand;
}

void CreateTorpedoBoat(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* hull = StartVessel(p, Type, "torpb", x, y, z);
    p->Flags |= PLAYER_VEHICLE | PLAYER_NEVERPARKED;
    SetHead(p, 3, -35, 30);
    p->Armor = 300;
    p->ControlFunction = ControlTorpedoBoat;
    p->DieFunction = RebirthVehicle;
    // Half of StartVessel's mass together with far more power than the larger ships get.
    hull->Mass = 5000.0f;
    hull->MaximumPower = Gravity;
    hull->PermanentGrip = 6;
    hull->InstanceModifier = 1.0f;
    const FloatRow floats[] = {{-15, 5, 70, 0.01f, 10},  {15, 5, 70, 0.01f, 10}, {-15, 5, -70, 0.01f, 10},
                               {15, 5, -70, 0.01f, 6},   {-20, 5, 0, 0.01f, 10}, {20, 5, 0, 0.01f, 10}};
    AddFloats(p, x, y, z, floats, 6, 1.0f, 0.025f, false, false);
    p->Hand = -1;
    hull->UpdateFunction = TorpedoBoatFXUpdate;
    CreateWaterTrace(hull, 0, 0, -100, 255, 255, 255, 50, 1024, 30);
}

void CreateWoodBoat(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* hull = StartVessel(p, Type, "wBoat", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    SetHead(p, 7, -13, -19);
    p->Armor = 200;
    p->ArmorAbsorbs = 0.5f;
    p->ControlFunction = ControlWoodBoat;
    hull->MaximumTurning = 0.2f;
    hull->Mass = 100.0f;
    hull->Health = 0;
    hull->MaximumPower = Gravity * 0.4f;
    hull->PermanentGrip = 6;
    hull->InstanceModifier = 1.0f;
    hull->Flag |= PRO_FLOAT_FLAG;
    CreateShadow("RCBodSH", p);
    // The shadow is expected as project 1 and is hidden. It still takes up that place, which is
    // why the floats are 2 to 4 and the rudder is 5, where ControlWoodBoat looks for it.
    if (p->nProjects > 1) {
        Pro[p->pProjects[1]]->Flag &= ~PRO_VISIBLE_BIT;
        SetCollisionFlags(Pro[p->pProjects[1]]);
    }
    // Balanced like the carrier's set: 0.04 * 18 ahead equals 2 * 0.02 * 18 astern.
    const FloatRow floats[] = {{0, 5, 18, 0.04f, 14}, {-10, 5, -18, 0.02f, 6}, {10, 5, -18, 0.02f, 6}};
    AddFloats(p, x, y, z, floats, 3, 0.5f, 0.025f, false, true);
    p->Hand = -1;
    OrgProjectStruct* rudder = AddPart(p, "wBoatR", x, y, z - 44);
    AddChildToProject(hull, rudder);
    rudder->Flag &= ~(PRO_HITOBJECTS_BIT | PRO_HITLAND_BIT);
    SetCollisionFlags(rudder);
    // An invisible child body under the hull; it gives up hits with objects but keeps the land
    // bit.
    OrgProjectStruct* bottom = AddPart(p, "wboatb", x, y + 5, z);
    bottom->Flag &= ~PRO_VISIBLE_BIT;
    AddChildToProject(hull, bottom);
    bottom->Flag &= ~PRO_HITOBJECTS_BIT;
    bottom->DragInDof = 0.0075f, bottom->DragNotDof = 0.025f, bottom->DragRotate = 0.015f;
    bottom->MaximumTurning = 0.9f, bottom->Elasticity = 0.001f, bottom->GearRatio[0] = 1.0f;
    SetCollisionFlags(bottom);
    SetCollisionFlags(hull);
    // The funnel smokes all the time; WoodBoatFXUpdate runs the emitter itself.
    AddSmoke(hull, 2, -48, -10, 3, 0.75f, 10, 3, 1, 0);
    hull->UpdateFunction = WoodBoatFXUpdate;
    CreateWaterTrace(hull, 0, 0, -30, 255, 255, 255, 254, 512, 17.5f);
}

// ---- controllers ----

void ControlAircraftCarrier(OrgPlayerStruct* p) { Drive(p, kCarrier); }
void ControlBattleship(OrgPlayerStruct* p) { Drive(p, kBattleship); }
void ControlTorpedoBoat(OrgPlayerStruct* p) { Drive(p, kTorpedoBoat); }

void ControlSubmarine(OrgPlayerStruct* p) {
    Drive(p, kSubmarine);
    // Hull, six floats, propeller and two rudders make ten projects; with fewer, the indices below
    // would not be valid.
    if (p->nProjects < 10) return;
    OrgProjectStruct* hull = Hull(p);
    OrgProjectStruct* prop = Pro[p->pProjects[7]];
    VertexStruct dof = prop->Dof;
    // The propeller's axes are not reset, so the angle adds up from tick to tick: full throttle
    // turns it one radian a tick, and reverse turns it the other way.
    RotateProject(prop, nullptr, &dof, hull->PartOfPower);
    OrgProjectStruct* rudder = Pro[p->pProjects[9]];
    // Starts again from the hull's axes each tick, so the steering angle does not pile up. The
    // quarter turn from the builder must then be repeated.
    rudder->Dof = hull->Dof, rudder->Up = hull->Up, rudder->Right = hull->Right;
    dof = rudder->Dof;
    RotateProject(rudder, nullptr, &dof, 1.570796f);
    // Taken after the quarter turn, so the steering swings the blade about its turned axis. Full
    // yaw gives 0.003 * 300 = 0.9 radians.
    VertexStruct right = rudder->Right;
    RotateProject(rudder, nullptr, &right, hull->PartOfTurning * hull->MaximumTurning * 300.0f);
}

void ControlWoodBoat(OrgPlayerStruct* p) {
    OrgProjectStruct* hull = Hull(p);
    if (p->nProjects > 5) {
        // The rudder follows last tick's steering.
        OrgProjectStruct* rudder = Pro[p->pProjects[5]];
        // Resetting to the hull's axes makes the angle below absolute instead of adding to the
        // last one.
        rudder->Up = hull->Up, rudder->Dof = hull->Dof, rudder->Right = hull->Right;
        VertexStruct up = rudder->Up;
        RotateProject(rudder, nullptr, &up, -(hull->MaximumTurning * hull->PartOfTurning));
    }
    // Drive comes last and sets the steering that the rudder will show on the next tick.
    Drive(p, kWoodBoat);
}

void BoatWheelUpdateFunction(OrgProjectStruct* f) {
    // Each float gets this push on average once in 100 calls, on its own chance, so the boat rocks
    // unevenly.
    if (crt_rand() % 100 == 0) f->Force.RY -= 0.75f;
}

// The first plume does not depend on the effects level; the second needs a level above 63 and the
// third one above 191, which saves work at low settings.
void AircraftCarrierFXUpdate(OrgProjectStruct* hull) {
    VarSmokeFromDamage(hull, 3, 0, -15, -300, 127.4f, 20, 1.02f);
    if (FXLevel() > 63) VarSmokeFromDamage(hull, 3, 0, -15, 300, 109.2f, 15, 1.02f);
    if (FXLevel() > 191) VarSmokeFromDamage(hull, 3, 0, -15, -75, 91, 15, 1.02f);
}

// Uses the same effect levels as the carrier, with smaller values for the first two plumes.
void BShipFXUpdate(OrgProjectStruct* hull) {
    VarSmokeFromDamage(hull, 3, 0, -15, -300, 109.2f, 20, 1.02f);
    if (FXLevel() > 63) VarSmokeFromDamage(hull, 3, 0, -15, 300, 91, 15, 1.02f);
    if (FXLevel() > 191) VarSmokeFromDamage(hull, 3, 0, -75, -75, 91, 15, 1.02f);
}

void TorpedoBoatFXUpdate(OrgProjectStruct* hull) { VarSmokeFromDamage(hull, 3, 0, -25, -75, 72.8f, 10, 1.02f); }

void WoodBoatFXUpdate(OrgProjectStruct* hull) {
    SmokeFromDamage(hull, 0, -14, -15);
    Smoke(hull);
}
