// The wheeled vehicles: the armed jeep (types 1 and 31), the civilian car (13),
// the truck (8) and the motorcycle with its rider (45). The builders hang the
// wheels on spring joints and set the body's drive; the controllers turn the
// input record into throttle, gear and steering, the jeep's also into turret
// motion and gunfire. The throttle law, gearbox, steering cap, engine gate and
// recoil counters here are shared with the tanks, trains and guns.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

// The jeep's parts by their place in pProjects.
enum : int {
    CAR_BODY = 0,
    CAR_SHADOW = 1,
    CAR_TURRET = 6,
    CAR_HOLDER = 7,
    CAR_BARREL1 = 8,
    CAR_BARREL2 = 9,
};
// The motorcycle's.
enum : int {
    MC_BODY = 0,
    MC_VISIBLEBODY = 1,
    MC_FRONTWHEEL = 3,
    MC_VISIBLEWHEEL = 4,
    MC_RIDER = 8,
};

// Builders (CreateShip's table) and controllers.
void CreateCar2(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateMercedes(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTruck(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateMotorcyc(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlCar(OrgPlayerStruct* player);
void ControlTruck(OrgPlayerStruct* player);
void ControlMotorcyc(OrgPlayerStruct* player);

// Per-tick part updates.
void CarWheelUpdateFunction(OrgProjectStruct* project);
void UpdateCarCannon(OrgProjectStruct* project);
void UpdateCarCannon2(OrgProjectStruct* project);
void Car2FXUpdates(OrgProjectStruct* project);
void TruckFXUpdate(OrgProjectStruct* project);
void Motorcyc2FXUpdates(OrgProjectStruct* project);
void MotorcycWheelUpdateFunction(OrgProjectStruct* project);

// Lamps: night is a scene light sum below 2.4.
bool IsNight();
void Car2CheckHeadLights(OrgPlayerStruct* player);
void MCCheckHeadLights(OrgPlayerStruct* player);

// --- shared by every vehicle and gun -------------------------------------------

// A part of the named entry added to the actor; a missing entry is fatal (-1).
int VehiclePart(OrgPlayerStruct* player, const char* name, int flags);
// The same placed at (x, y, z) and, with a mother, hung on it.
int VehiclePartAt(OrgPlayerStruct* player, const char* name, int flags, OrgProjectStruct* mother, float x, float y,
                  float z);
// The part switches detail and stops being drawn with the body.
void MatchDetail(OrgProjectStruct* part, const OrgProjectStruct* body);
// Clears Flag bits with the collision flags recomputed.
void ClearPartFlag(OrgProjectStruct* part, uint32_t bits);

// The wheeled throttle law: P from the input s and the forward speed f, clamped
// to [Min, 1].
float ThrottleLaw(float s, float f, float P, float Min);
// The tanks' law: slower, with the reverse clamp -0.5.
float TankThrottleLaw(float s, float f, float P);
// Gear changes after the throttle.
void GearBox(OrgProjectStruct* body);
// MaximumTurning = K / v^1.5, never above the cap; PartOfTurning = Yaw.
void SteerBody(OrgProjectStruct* body, float Yaw, float K, float cap);
// The body's forward speed.
float ForwardSpeed(const OrgProjectStruct* body);
// The engine runs (its sound set started it).
bool EngineRuns(const OrgPlayerStruct* player);

// A running recoil counter counts up and ends at or past the limit.
void RunRecoil(uint16_t* counter, int limit);
// The barrel's phase: the counter over the span, 0 without a span.
float RecoilPhase(int counter, int span);
