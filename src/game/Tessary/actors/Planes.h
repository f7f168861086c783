// The aircraft: the biplane, the twin-engine plane and the zeppelins. Planes fly
// by the rigid-body physics with a lift force that stalls, a roll torque from
// turning at speed and thrust along the nose; the zeppelin has no gravity and is
// pushed along a thrust pointer that the pitch input tilts.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

// Builders (the actor factory's entries 0, 25, 40, 53).
void CreatePlane(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreatePlane2(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateZeppelin(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);

// Controllers, once a tick.
void ControlPlane(OrgPlayerStruct* player);
void ControlPlane2(OrgPlayerStruct* player);
void ControlZeppelin(OrgPlayerStruct* player);

// Per-tick body and wheel updates.
void PlaneFXUpdate(OrgProjectStruct* body);
void Plane2FXUpdate(OrgProjectStruct* body);
void ZeppelinFXUpdate(OrgProjectStruct* body);
void PlaneWheelUpdateFunction(OrgProjectStruct* wheel);

// The lift coefficient at climb value a: a up to 0.3, falling to 0 at 0.4, then stalled.
float PlaneLiftCoefficient(float a);
// The planes' MaximumTurning at speed |v|: 0.02 / |v|^2, at most 0.01.
float PlaneTurning(float speed);
// One tick of a plane's throttle W under input s. engineOn: fuel, a running
// engine and damage below 0.8; otherwise a starting engine holds 0.25 and a
// stopped one decays by decay a tick, snapping to 0 inside 0.005.
float PlaneThrottle(float W, float s, bool engineOn, bool starting, float decay);
// The zeppelin's hatch counter after one tick with or without the fire input.
uint16_t ZeppelinHatchStep(uint16_t c, bool fire);
