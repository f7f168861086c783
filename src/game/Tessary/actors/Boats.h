// The vessels: the aircraft carrier, the battleships, the submarine, the torpedo
// boat and the wooden boat. A hull hangs on "RCWheel" floats; the controllers
// turn the input record into the hull's throttle and turning.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

// Builders (the actor factory's entries 21, 24, 27, 28, 47, 51, 52).
void CreateAircraftCarrier(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateBattleship(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateSubmarine(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTorpedoBoat(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateWoodBoat(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);

// Controllers, once a tick.
void ControlAircraftCarrier(OrgPlayerStruct* player);
void ControlBattleship(OrgPlayerStruct* player);
void ControlSubmarine(OrgPlayerStruct* player);
void ControlTorpedoBoat(OrgPlayerStruct* player);
void ControlWoodBoat(OrgPlayerStruct* player);

// The wooden boat's floats bob now and then (crt rand).
void BoatWheelUpdateFunction(OrgProjectStruct* project);

// Hull updates: damage smoke, and the wooden boat's funnel.
void AircraftCarrierFXUpdate(OrgProjectStruct* project);
void BShipFXUpdate(OrgProjectStruct* project);
void TorpedoBoatFXUpdate(OrgProjectStruct* project);
void WoodBoatFXUpdate(OrgProjectStruct* project);

// One tick of the common throttle: power P under input s at forward speed vf,
// with the vessel's rate and reverse limit.
float VesselThrottle(float P, float s, float vf, float rate, float reverseLimit);
// The wooden boat's turning at speed |v|.
float WoodBoatTurning(float speed);
