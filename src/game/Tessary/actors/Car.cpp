/*
 * Builds four wheeled vehicles and runs them each tick. A builder makes the body first through
 * StartBody, then adds shadow, wheels and other parts in a fixed order, because the controllers
 * find parts by their index in pProjects. A controller first settles fire damage and stops if that
 * wrecked the vehicle; otherwise it turns Yaw and Speed into the body's PartOfTurning and
 * PartOfPower, and GearBox rescales the latter last. The part updates run on their own and read
 * the state the controllers leave, such as the recoil counters. The throttle, gear, steering and
 * recoil helpers keep no state of their own.
 */
#include "game/Tessary/actors/Car.h"

#include <algorithm>
#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/View.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"

namespace {

constexpr float PI_16 = 0.19634950f;
// Full input adds about 0.0687 a tick, so PartOfPower goes from 0 to 1 in 15 ticks.
constexpr float THROTTLE_STEP = 2.5f / 36.4f;
// Without input the power fades by about 0.0027 a tick, so full power takes 364 ticks to die away.
constexpr float IDLE_DECAY = 0.1f / 36.4f;
// A forward speed this small is a vehicle at rest: what gravity and the land
// leave each tick on a slope, not a roll the throttle must not fight.
constexpr float STANDING_SPEED = 0.01f;
constexpr ColorStruct LAMP_COLOR = {255, 255, 193};
constexpr const char* CAR_GUN_SOUND = "SOUNDS\\FX\\wmafire.wav";

// The entries of pProjects are indices into Pro, not pointers. There is no range check, so i must
// be below nProjects.
OrgProjectStruct* Part(const OrgPlayerStruct* p, int i) { return Pro[p->pProjects[i]]; }

// What every body of these vehicles shares.
void CarBody(OrgProjectStruct* b) {
    b->ExplodeFunction = DamageVehicle;
    // Four ratios match the gears 0 to 3 that GearBox allows. They must rise and stay above zero,
    // since GearBox divides by them.
    const float ratios[4] = {1.0f, 1.7f, 2.55f, 3.57f};
    for (int i = 0; i < 4; ++i) b->GearRatio[i] = ratios[i];
    b->PermanentGrip = 1;
    b->InstanceModifier = 2.0f;
    b->Elasticity = 0.001f;
    // Only a starting value: SteerBody overwrites it on each tick the vehicle is steered.
    b->MaximumTurning = 0.075f;
}

// One wheel's set-up, with x, y, z as the offset from the body's position. The values from
// strength to fixation go to the spring joint, the others to the wheel itself.
struct WheelSpec {
    const char* name;
    float x, y, z;
    float strength, damping;
    uint8_t fixation, grip;
    float dragRotate;
    UpdateFunctionType update;
};

// A wheel on its spring under the body, which stands at (x, y, z).
int AddWheel(OrgPlayerStruct* me, const WheelSpec& w, float x, float y, float z) {
    // Wheels take their pProjects index from the order of these calls, so the order of a builder's
    // wheel table matters.
    int k = VehiclePart(me, w.name, 1);
    if (k < 0) return -1;
    OrgProjectStruct* wheel = Pro[k];
    OrgProjectStruct* body = Part(me, 0);
    ClearPartFlag(wheel, PRO_HITOBJECTS);
    // Needs the body's InstanceModifier, which CarBody has set by the time StartBody returns.
    MatchDetail(wheel, body);
    wheel->DragInDof = wheel->DragNotDof = 0.00025f;
    wheel->DragRotate = w.dragRotate;
    wheel->PermanentGrip = w.grip;
    wheel->UpdateFunction = w.update;
    PlaceProject(wheel, x + w.x, y + w.y, z + w.z);
    // The same offset places the wheel in the world and anchors the spring on the body, so the
    // joint starts with the wheel where it belongs. The axis has only a vertical part, so the
    // spring works along the body's height.
    VertexStruct at{}, zero{}, axis{};
    at.RX = w.x, at.RY = w.y, at.RZ = w.z;
    axis.RY = 1.0f;
    MallocBumper(body, &at, wheel, &zero, &at, &axis, 0.0f, 0.0f, w.strength, w.damping, w.fixation);
    return k;
}

// A lamp on the body, turned by the two angles, hidden until night.
void AddLamp(OrgPlayerStruct* me, const char* name, float x, float y, float z, float right, float up) {
    int k = VehiclePart(me, name, 0);
    if (k < 0) return;
    OrgProjectStruct* lamp = Pro[k];
    OrgProjectStruct* body = Part(me, 0);
    lamp->Flag |= PRO_FULLBRIGHT;
    ClearPartFlag(lamp, PRO_HITOBJECTS | PRO_HITLAND);
    MatchDetail(lamp, body);
    PlaceProject(lamp, x, y, z);
    // The axis is copied so that it is not read from the very project being rotated. The turn
    // about Right comes first, so the second turn uses the Up that results from it.
    VertexStruct r = lamp->Right;
    RotateProject(lamp, nullptr, &r, right);
    if (up != 0.0f) {
        VertexStruct u = lamp->Up;
        RotateProject(lamp, nullptr, &u, up);
    }
    // The lamp is placed and turned before it is hung on the body; from then on it belongs to the
    // body and needs no placing by the controllers.
    AddChildToProject(body, lamp);
    ClearPartFlag(lamp, PRO_VISIBLE);
}

// Visibility and flare change together, so a dark lamp leaves no flare behind. The collision flags
// are recomputed after either change, as they are wherever this code alters Flag on a finished
// part.
void SwitchLamp(OrgProjectStruct* lamp, bool on) {
    if (on) {
        lamp->Flag |= PRO_VISIBLE | PRO_LENSFLARE | PRO_FLAREANGLE;
        lamp->LightColor = LAMP_COLOR;
    } else {
        lamp->Flag &= ~(PRO_VISIBLE | PRO_LENSFLARE | PRO_FLAREANGLE);
    }
    SetCollisionFlags(lamp);
}

// Expects the lamps to be the last count parts of the vehicle, so a builder must add them after
// everything else. With 12 parts and a count of 2 it switches parts 10 and 11. By day it returns
// without touching them; at night they are lit when the vehicle is not parked and has an AI or an
// occupant.
void CheckLamps(OrgPlayerStruct* me, int count) {
    if (!IsNight() || me->nProjects < count) return;
    bool on = !(me->Flags & PLAYER_PARKED) && (me->Flags & (PLAYER_AI | PLAYER_OCCUPIED));
    for (int i = me->nProjects - count; i < me->nProjects; ++i) SwitchLamp(Part(me, i), on);
}

// Sets Type, the record fields every wheeled vehicle shares, and the body.
OrgProjectStruct* StartBody(OrgPlayerStruct* me, uint8_t Type, const char* name, float x, float y, float z) {
    me->Type = Type;
    me->Flags |= PLAYER_VEHICLE;
    me->RadarTarget = -1;
    int k = VehiclePart(me, name, 1);
    if (k < 0) return nullptr;
    OrgProjectStruct* b = Pro[k];
    CarBody(b);
    PlaceProject(b, x, y, z);
    return b;
}

// The throttle step of the wheeled vehicles: gate, law, clamp.
void Drive(OrgPlayerStruct* me, OrgProjectStruct* body, float damage, float min) {
    if (damage < 0.8f && EngineRuns(me))
        body->PartOfPower = ThrottleLaw(me->Speed, ForwardSpeed(body), body->PartOfPower, min);
    else
        body->PartOfPower = 0.0f;
}

// True when the controller must stop: the vehicle was destroyed by its fire.
bool Wrecked(const OrgPlayerStruct* me) { return me->nProjects < 1 || me->Armor <= 0; }

}  // namespace

// --- shared --------------------------------------------------------------------

int VehiclePart(OrgPlayerStruct* me, const char* name, int flags) {
    int k = GetProject(name, flags);
    if (k < 0) {
        Error("GetProject() projectName: %s : not found!", name);
        return -1;
    }
    // Parts are appended, so each successful call settles the index under which the part is found
    // later.
    AddProjectToPlayer(me, k);
    return k;
}

// The position is given in world coordinates even for a part with a mother, which is why the
// builders pass x, y, z plus an offset.
int VehiclePartAt(OrgPlayerStruct* me, const char* name, int flags, OrgProjectStruct* mother, float x, float y,
                  float z) {
    int k = VehiclePart(me, name, flags);
    if (k < 0) return -1;
    PlaceProject(Pro[k], x, y, z);
    if (mother) AddChildToProject(mother, Pro[k]);
    return k;
}

// Makes radius times InstanceModifier equal for part and body. With a body of radius 30 and
// modifier 2, a part of radius 5 gets 12, and both products are 60. A part without a radius keeps
// its modifier, which avoids a division by zero.
void MatchDetail(OrgProjectStruct* part, const OrgProjectStruct* body) {
    if (part->RadiusR > 0.0f) part->InstanceModifier = body->RadiusR / part->RadiusR * body->InstanceModifier;
}

void ClearPartFlag(OrgProjectStruct* p, uint32_t bits) {
    // Goes through the bits one by one and recomputes the collision flags after each. The loop
    // ends when the unsigned shift pushes the bit out and leaves zero.
    for (uint32_t bit = 1; bit; bit <<= 1) {
        if (!(bits & bit)) continue;
        p->Flag &= ~bit;
        SetCollisionFlags(p);
    }
}

// Input along the motion, or from rest, builds power; input against it gives zero until the
// vehicle has nearly stopped. At f = 2 with s = -1, P is 0 on every tick; once f is below 0.01 it
// counts as 0 and P becomes about -0.069. Without input P returns to zero, slowly when standing or
// rolling forward and by full throttle steps when rolling backward.
float ThrottleLaw(float s, float f, float P, float Min) {
    if (std::fabs(f) < STANDING_SPEED) f = 0.0f;
    if ((s > 0.0f && f >= 0.0f) || (s < 0.0f && f <= 0.0f)) {
        P += s * THROTTLE_STEP;
    } else if (s == 0.0f && f >= 0.0f) {
        P -= IDLE_DECAY;
        // Also drops leftover reverse power at once when the vehicle stands or rolls forward
        // without input.
        if (P < 0.0f) P = 0.0f;
    } else if (s == 0.0f) {
        P += THROTTLE_STEP;
        if (P > 0.0f) P = 0.0f;
    } else {
        P = 0.0f;  // against the motion: coast
    }
    return std::clamp(P, Min, 1.0f);
}

// Full input adds about 0.0275 a tick, so reaching 1 takes 37 ticks. Release decays at about
// 0.0069 a tick in both directions, unlike ThrottleLaw, whose backward case is much faster.
float TankThrottleLaw(float s, float f, float P) {
    constexpr float decay = 0.25f / 36.4f;
    if ((s > 0.0f && f >= 0.0f) || (s < 0.0f && f <= 0.0f)) {
        P += s / 36.4f;
    } else if (s == 0.0f && f >= 0.0f) {
        P -= decay;
        if (P < 0.0f) P = 0.0f;
    } else if (s == 0.0f) {
        P += decay;
        if (P > 0.0f) P = 0.0f;
    } else {
        P = 0.0f;
    }
    return std::clamp(P, -0.5f, 1.0f);
}

// A shift keeps PartOfPower times GearRatio unchanged. At full power, gear 0 to 1 gives 1 / 1.7 =
// 0.59, and going down at 0.45 from gear 1 gives 0.45 * 1.7 = 0.77. Both land between the limits
// 0.45 and 0.95, so the box does not flip back and forth. It moves at most one gear up and one
// down per call, so after a power cut it takes several ticks to reach gear 0.
void GearBox(OrgProjectStruct* b) {
    if (b->PartOfPower > 0.95f && b->ActiveGear < 3) {
        int old = b->ActiveGear++;
        b->PartOfPower *= b->GearRatio[old] / b->GearRatio[b->ActiveGear];
    }
    if (b->PartOfPower < 0.45f && b->ActiveGear > 0) {
        int old = b->ActiveGear--;
        b->PartOfPower *= b->GearRatio[old] / b->GearRatio[b->ActiveGear];
    }
}

// Uses the length of the whole velocity, sideways and vertical parts included. With K = 0.1 and
// cap = 0.02 the cap holds up to a speed of about 2.9; at speed 4 the limit is 0.1 / 8 = 0.0125.
// Standing still takes the cap directly, to avoid dividing by zero.
void SteerBody(OrgProjectStruct* b, float Yaw, float K, float cap) {
    float v = LengthR(&b->Speed);
    b->MaximumTurning = v == 0.0f ? cap : std::min(cap, K / (v * std::sqrt(v)));
    b->PartOfTurning = Yaw;
}

// Projects the velocity on the facing direction, so the result is negative when rolling backward,
// and sideways sliding does not count. The throttle laws depend on this sign.
float ForwardSpeed(const OrgProjectStruct* b) {
    return b->Speed.RX * b->Dof.RX + b->Speed.RY * b->Dof.RY + b->Speed.RZ * b->Dof.RZ;
}

bool EngineRuns(const OrgPlayerStruct* me) { return me->SndDmyFlag & SNDF_ENGINE; }

// Zero means idle. A shot sets the counter to 1 and this call advances it each tick; with a limit
// of 10 it runs 2 to 9 and then returns to 0.
void RunRecoil(uint16_t* counter, int limit) {
    if (*counter == 0) return;
    ++*counter;
    // A shot that shortened the delay must not leave the counter running on.
    if (*counter >= limit) *counter = 0;
}

float RecoilPhase(int counter, int span) {
    return span > 0 ? static_cast<float>(counter) / static_cast<float>(span) : 0.0f;
}

bool IsNight() { return LightColor.X + LightColor.Y + LightColor.Z < 2.4f; }

// --- builders ------------------------------------------------------------------

void CreateCar2(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    // The order from here on must match the CAR_ indices: body 0, shadow 1, wheels 2 to 5, turret
    // 6, holder 7, barrels 8 and 9, then the two lamps last for CheckLamps.
    OrgProjectStruct* b = StartBody(me, Type, "rcbody", x, y, z);
    if (!b) return;
    b->Mass = 500.0f;
    b->DragInDof = 0.00015f;
    b->DragNotDof = 0.00025f;
    b->DragRotate = 0.015f;
    b->MaximumPower = Gravity * 0.0035f;
    b->UpdateFunction = Car2FXUpdates;
    me->Armor = 200;
    me->ArmorAbsorbs = 0.5f;
    me->FireDelay = 5;
    me->ReactionSpeed = 0.025f;
    me->HeadPosition = {0.0f, -2.5f, 0.0f};
    me->ControlFunction = ControlCar;
    me->DieFunction = RebirthVehicle;
    CreateShadow("RCBodSH", me);

    const WheelSpec wheels[] = {
        {"Car2Whe", -10.5f, 2, 15.5f, 0.04f, 2, 14, 6, 0.015f, CarWheelUpdateFunction},
        {"Car2Whe", 10.5f, 2, 15.5f, 0.04f, 2, 14, 6, 0.015f, CarWheelUpdateFunction},
        {"Car2Whe", -10.5f, 2, -15.5f, 0.08f, 2, 6, 6, 0.015f, CarWheelUpdateFunction},
        {"Car2Whe", 10.5f, 2, -15.5f, 0.08f, 2, 6, 6, 0.015f, CarWheelUpdateFunction},
    };
    for (const WheelSpec& w : wheels)
        if (AddWheel(me, w, x, y, z) < 0) return;

    // Turret, holder and barrels form a chain of mothers, so turning the turret carries the
    // holder, and tilting the holder carries both barrels.
    int t = VehiclePartAt(me, "Car2Tur", 1, b, x, y - 10.5f, z - 2.0f);
    if (t < 0) return;
    OrgProjectStruct* turret = Pro[t];
    ClearPartFlag(turret, PRO_HITLAND);
    MatchDetail(turret, b);
    int h = VehiclePartAt(me, "Car2Hol", 1, turret, x, y - 15.5f, z + 5.5f);
    if (h < 0) return;
    MatchDetail(Pro[h], b);
    for (int i = 0; i < 2; ++i) {
        int c = VehiclePartAt(me, "Car2Can", 1, Pro[h], x + (i == 0 ? 1.0f : -1.0f), y - 15.5f, z + 13.5f);
        if (c < 0) return;
        MatchDetail(Pro[c], b);
        Pro[c]->UpdateFunction = i == 0 ? UpdateCarCannon : UpdateCarCannon2;
    }
    AddLamp(me, "Vlight", x + 7.0f, y - 9.0f, z + 22.0f, PI_16, -PI_16);
    AddLamp(me, "VLight", x - 7.0f, y - 9.0f, z + 22.0f, PI_16, PI_16);
}

namespace {

// Reads exactly four entries from wheels. It leaves DragRotate, MaximumPower and ReactionSpeed to
// the caller, because these differ between the two vehicles.
void BuildTwoAxle(OrgPlayerStruct* me, uint8_t Type, const char* body, const char* shadow, const WheelSpec* wheels,
                  float x, float y, float z) {
    OrgProjectStruct* b = StartBody(me, Type, body, x, y, z);
    if (!b) return;
    b->Mass = 10000.0f;
    b->DragInDof = 0.00015f;
    b->DragNotDof = 0.00025f;
    me->Armor = 200;
    me->ArmorAbsorbs = 0.3f;
    me->ControlFunction = ControlTruck;
    CreateShadow(shadow, me);
    for (int i = 0; i < 4; ++i)
        if (AddWheel(me, wheels[i], x, y, z) < 0) return;
}

}  // namespace

void CreateMercedes(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    const WheelSpec wheels[] = {
        {"Mwheel", -9, -3, 28, 0.04f, 2, 14, 6, 0.015f, nullptr},
        {"Mwheel", 9, -3, 28, 0.04f, 2, 14, 6, 0.015f, nullptr},
        {"Mwheel", -9, -3, -12, 0.08f, 2, 6, 2, 0.015f, nullptr},
        {"Mwheel", 9, -3, -12, 0.08f, 2, 6, 2, 0.015f, nullptr},
    };
    BuildTwoAxle(me, Type, "Merc", "MercSH", wheels, x, y, z);
    // BuildTwoAxle reports no failure, so an empty part list is how a missing body is noticed
    // before part 0 is used.
    if (me->nProjects < 1) return;
    OrgProjectStruct* b = Part(me, 0);
    b->DragRotate = 0.015f;
    b->MaximumPower = Gravity * 0.0035f;
    me->ReactionSpeed = 0.05f;
}

void CreateTruck(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    const WheelSpec wheels[] = {
        {"TWFront", -14.4f, 1.8f, 36, 0.1f, 0.75f, 14, 6, 0.001f, nullptr},
        {"TWFront", 14.4f, 1.8f, 36, 0.1f, 0.75f, 14, 6, 0.001f, nullptr},
        {"TWBack", -12.6f, 1.8f, -18, 0.2f, 0.75f, 6, 6, 0.001f, nullptr},
        {"TWBack", 12.6f, 1.8f, -18, 0.2f, 0.75f, 6, 6, 0.001f, nullptr},
    };
    BuildTwoAxle(me, Type, "BdyTruck", "TruckSH", wheels, x, y, z);
    if (me->nProjects < 1) return;
    OrgProjectStruct* b = Part(me, 0);
    b->DragRotate = 0.001f;
    b->MaximumPower = Gravity * 0.002f;
    b->UpdateFunction = TruckFXUpdate;
    me->ReactionSpeed = 0.025f;
    me->HeadPosition = {0.0f, -15.0f, 35.0f};
    me->DieFunction = RebirthVehicle;
}

void CreateMotorcyc(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    OrgProjectStruct* b = StartBody(me, Type, "motobody", x, y, z);
    if (!b) return;
    b->Flag |= PRO_KEEPOBJECTS;
    // This body carries the physics unseen. A second "motobody" hung on it is what the player
    // sees, and it can be morphed without touching the one that collides.
    ClearPartFlag(b, PRO_VISIBLE);
    b->Mass = 100.0f;
    b->DragInDof = 0.00015f;
    b->DragNotDof = 0.00025f;
    b->DragRotate = 0.015f;
    b->MaximumPower = Gravity * 0.0035f;
    b->UpdateFunction = Motorcyc2FXUpdates;
    me->Armor = 100;
    me->ArmorAbsorbs = 0.5f;
    me->FireDelay = 5;
    me->ReactionSpeed = 0.025f;
    me->HeadPosition = {-2.5f, -8.0f, -3.0f};
    me->ControlFunction = ControlMotorcyc;
    me->DieFunction = RebirthVehicle;

    int v = VehiclePartAt(me, "motobody", 1, b, x, y, z);
    if (v < 0) return;
    OrgProjectStruct* shown = Pro[v];
    shown->Flag |= PRO_KEEPOBJECTS;
    ClearPartFlag(shown, PRO_HITOBJECTS);
    MatchDetail(shown, b);
    CreateShadow("mcsh", me);

    // The sprung front wheel is hidden as well; a visible twin hangs on the shown body, and
    // ControlMotorcyc copies height and spin to it each tick.
    const WheelSpec front = {"mcwhlrg", -2.5f, 2.5f, 10, 0.04f, 2, 14, 6, 0.015f, MotorcycWheelUpdateFunction};
    int f = AddWheel(me, front, x, y, z);
    if (f < 0) return;
    ClearPartFlag(Pro[f], PRO_VISIBLE);
    int w = VehiclePartAt(me, "mcwhlrg", 1, shown, x, y, z);
    if (w < 0) return;
    Pro[w]->Flag |= PRO_KEEPOBJECTS;
    ClearPartFlag(Pro[w], PRO_HITOBJECTS | PRO_HITLAND);
    MatchDetail(Pro[w], b);
    const WheelSpec others[] = {
        {"mcwhlrg", -2.5f, 2.5f, -9, 0.04f, 2, 6, 6, 0.015f, MotorcycWheelUpdateFunction},
        {"mcwhsml", 8.5f, 3, 0, 0.04f, 2, 6, 6, 0.015f, MotorcycWheelUpdateFunction},
        {"mcwhsml", -8.5f, 3, 0, 0.04f, 2, 6, 6, 0.015f, MotorcycWheelUpdateFunction},
    };
    for (const WheelSpec& s : others)
        if (AddWheel(me, s, x, y, z) < 0) return;
    // Part 7 is the last wheel added, the small one at x - 8.5. It stays on its spring and props
    // up that side without being seen.
    ClearPartFlag(Part(me, 7), PRO_VISIBLE);

    int r = VehiclePartAt(me, "mcred", 1, b, x - 2.5f, y - 5.0f, z - 1.25f);
    if (r < 0) return;
    OrgProjectStruct* rider = Pro[r];
    rider->Flag |= PRO_KEEPOBJECTS;
    ClearPartFlag(rider, PRO_HITOBJECTS);
    MatchDetail(rider, b);
    AddLamp(me, "VLight", x - 2.5f, y - 5.1f, z + 6.8f, PI_16, 0.0f);

    // The steering pose: one animation of nine frames on the body and the rider.
    struct AnmRow {
        int start, end, looping;
    };
    static const AnmRow list[] = {{0, 8, 0}, {0, 0, 0}};
    // The row with start and end both 0 ends the list, so an animation of frame 0 alone cannot be
    // listed here.
    for (const AnmRow* a = list; a->start != 0 || a->end != 0; ++a) {
        AddAnimationToProject(v, LoadAnimation(a->start, a->end, "ANM\\mc.anm", 1.0f, a->looping));
        AddAnimationToProject(r, LoadAnimation(a->start, a->end, "ANM\\mcred.anm", 1.0f, a->looping));
    }
    Morph(r, 0, 0.5f, 1.0f);
    Morph(v, 0, 0.5f, 1.0f);
    Morph(v, 0, 0.0f, 1.0f);
}

// --- controllers ---------------------------------------------------------------

void ControlCar(OrgPlayerStruct* me) {
    // Runs before the parked check below, because the lamps of a parked car still have to be
    // switched off at night.
    Car2CheckHeadLights(me);
    OrgProjectStruct* body = Part(me, CAR_BODY);
    // The fire may destroy the vehicle inside this call, so neither body nor any other part may be
    // used until Wrecked has been checked.
    float damage = AdjustArmorOnFire(me, body, 1);
    if (Wrecked(me)) return;
    if ((me->Flags & PLAYER_PARKED) && !(me->Flags & PLAYER_AI)) return;

    OrgProjectStruct* turret = Part(me, CAR_TURRET);
    OrgProjectStruct* holder = Part(me, CAR_HOLDER);
    VertexStruct up = turret->Up;
    RotateProject(turret, nullptr, &up, me->Roll * 0.6f);
    // Here PartOfTurning holds the wanted gun elevation, summed up from Pitch over the ticks and
    // kept within -0.8 to 0.2.
    holder->PartOfTurning = std::clamp(holder->PartOfTurning + me->Pitch * 0.2f, -0.8f, 0.2f);
    // The dot product is the sine of the holder's present tilt against the turret. The rotation
    // below is now plus the wanted value, so it becomes zero when now equals -PartOfTurning. A
    // wanted -0.5 settles at a sine of 0.5, a tilt of 30 degrees.
    float now = holder->Up.RX * turret->Dof.RX + holder->Up.RY * turret->Dof.RY + holder->Up.RZ * turret->Dof.RZ;
    VertexStruct right = holder->Right;
    RotateProject(holder, nullptr, &right, now + holder->PartOfTurning);

    // The limit is twice FireDelay because the barrels take turns, so each one has two delays for
    // its recoil. Counting before the shot leaves a fresh counter at 1 for this tick.
    RunRecoil(&me->State, 2 * me->FireDelay);
    RunRecoil(&me->State2, 2 * me->FireDelay);
    if ((me->ShipStatus & 1) && !OutOfBullets(me, 1)) {
        int barrel;
        if (me->StateCurDir == 0) {
            barrel = me->pProjects[CAR_BARREL1];
            ++me->State;
        } else {
            barrel = me->pProjects[CAR_BARREL2];
            ++me->State2;
        }
        SingleBarrelFire(me, me->pProjects[CAR_BODY], barrel, 0, 0, 6, CAR_GUN_SOUND, 0);
        // The next shot goes to the other barrel; StateCurDir changes only when a shot is fired.
        me->StateCurDir = me->StateCurDir ? 0 : 1;
        --me->Bullets;
    }

    SteerBody(body, me->Yaw, 0.1f, 0.02f);
    if (OutOfFuel(me))
        body->PartOfPower = 0.0f;
    else
        Drive(me, body, damage, -1.0f);
    // Sound and fuel come before GearBox, so both see the throttle before a gear change rescales
    // it.
    SndControlVehicle(body);
    AdjustFuel(me, body);
    GearBox(body);
}

void ControlTruck(OrgPlayerStruct* me) {
    OrgProjectStruct* body = Part(me, CAR_BODY);
    float damage = AdjustArmorOnFire(me, body, 1);
    // Any parked vehicle stops here, with or without an AI, whereas ControlCar lets an AI go on.
    if (Wrecked(me) || (me->Flags & PLAYER_PARKED)) return;
    if (!OutOfFuel(me) && damage < 0.8f && EngineRuns(me)) {
        SteerBody(body, me->Yaw, 0.05f, 0.02f);
        body->PartOfPower = ThrottleLaw(me->Speed, ForwardSpeed(body), body->PartOfPower, -1.0f);
    } else {
        body->PartOfPower = 0.0f;
        body->PartOfTurning = 0.0f;
    }
    AdjustFuel(me, body);
    SndControlVehicle(body);
    GearBox(body);
}

void ControlMotorcyc(OrgPlayerStruct* me) {
    OrgProjectStruct* body = Part(me, MC_BODY);
    float damage = AdjustArmorOnFire(me, body, 1);
    if (Wrecked(me)) return;

    OrgProjectStruct* rider = Part(me, MC_RIDER);
    bool show = me->Flags & PLAYER_OCCUPIED;
    // Compares the mother of the local player's first part with this body, so only the rider of
    // this motorcycle is hidden in the inside view.
    if (show && IsViewInside() && LocalPlayer() && LocalPlayer()->nProjects > 0 &&
        Pro[LocalPlayer()->pProjects[0]]->Mother == body)
        show = false;  // the local rider does not see himself
    // Flags are written and collision recomputed only when the wanted state differs from the
    // present one.
    if (show != static_cast<bool>(rider->Flag & PRO_VISIBLE)) {
        if (show)
            rider->Flag |= PRO_VISIBLE;
        else
            rider->Flag &= ~PRO_VISIBLE;
        SetCollisionFlags(rider);
    }
    if (me->Flags & PLAYER_PARKED) return;

    // Maps turning from -1..1 to a pose from 1 down to 0, so straight ahead is 0.5, the middle of
    // the animation. The value is the one from the previous tick, as SteerBody runs further down.
    float pose = 1.0f - (body->PartOfTurning + 1.0f) * 0.5f;
    Morph(me->pProjects[MC_VISIBLEBODY], 0, pose, 0.7f);
    Morph(me->pProjects[MC_RIDER], 0, pose, 0.7f);
    OrgProjectStruct* wheel = Part(me, MC_FRONTWHEEL);
    OrgProjectStruct* shown = Part(me, MC_VISIBLEWHEEL);
    VertexStruct w = WorldPosition(wheel), bw = WorldPosition(body);
    // The height is taken relative to the body, so the visible wheel follows the spring travel of
    // the hidden one.
    shown->Position.RY = w.RY - bw.RY;
    shown->DeltaPitchAngle = wheel->DeltaPitchAngle;

    AdjustFuel(me, body);
    if (!OutOfFuel(me) && damage < 0.8f && EngineRuns(me)) {
        SteerBody(body, me->Yaw, 0.15f, 0.03f);
        body->PartOfPower = ThrottleLaw(me->Speed, ForwardSpeed(body), body->PartOfPower, -0.4f);
    } else {
        body->PartOfPower = 0.0f;
        body->PartOfTurning = 0.0f;
    }
    GearBox(body);
    SndControlVehicle(body);
    MCCheckHeadLights(me);
}

void Car2CheckHeadLights(OrgPlayerStruct* me) { CheckLamps(me, 2); }
void MCCheckHeadLights(OrgPlayerStruct* me) { CheckLamps(me, 1); }

// --- part updates --------------------------------------------------------------

// Wheel marks go to the track layer while the contact slides.
void CarWheelUpdateFunction(OrgProjectStruct* wheel) {
    if (!(wheel->PresentGrip & 32)) return;
    VertexStruct offset{};
    offset.RY = wheel->RadiusR * 0.1f;
    AddVehicleTrack(wheel, &offset, "CarTrack", 225.0f, 2.5f, 7.0f, 63.0f);
}
void MotorcycWheelUpdateFunction(OrgProjectStruct*) {}

// The span equals the limit given to RunRecoil, so the phase stays below 1: with FireDelay 5 it
// runs from 0.1 to 0.9 and falls back to 0. The second barrel does the same with State2.
void UpdateCarCannon(OrgProjectStruct* p) {
    const OrgPlayerStruct* me = p->Player;
    if (me) UpdateCannon(p, -1, 0, 5, 5, RecoilPhase(me->State, 2 * me->FireDelay));
}

void UpdateCarCannon2(OrgProjectStruct* p) {
    const OrgPlayerStruct* me = p->Player;
    if (me) UpdateCannon(p, 1, 0, 5, 5, RecoilPhase(me->State2, 2 * me->FireDelay));
}

void Car2FXUpdates(OrgProjectStruct* p) {
    SmokeFromExhaustFumes(p, 8, 0, -25);
    SmokeFromDamage(p, 0, -9, -15);
}

void TruckFXUpdate(OrgProjectStruct* p) {
    if (!p->Current) return;
    SmokeFromDamage(p, 0, -7, 1);
    SmokeFromExhaustFumes(p, 8, 1, -30);
}

void Motorcyc2FXUpdates(OrgProjectStruct* p) {
    SmokeFromExhaustFumes(p, -2.25f, 1.75f, -13);
    SmokeFromDamage(p, 0, -2, 0);
}
