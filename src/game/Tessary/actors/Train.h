// The trains: the running train (type 18), a locomotive on six wheels towing a
// coal wagon and two goods wagons on rigid couplings, and the standing train
// (29), a locomotive the physics does not move with a coal wagon and nine long
// wagons as fixed parts, holding doors, cargo and the artifact, which remembers
// the actors that step on it so that guards riding it keep their posts.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

constexpr int TOUCHED_SLOTS = 64;
constexpr int TOUCHED_PERIOD = 18;  // ticks of the standing train between clearings

// The bodies that touched a standing train's wagons this period; empty slots
// hold no project.
struct TouchedStruct {
    OrgProjectStruct* Project;
    OrgPlayerStruct* Player;  // its actor when it was stored
};
extern TouchedStruct TouchedProjects[TOUCHED_SLOTS];
extern int TimeOut;

void CreateTrain(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlTrain(OrgPlayerStruct* player);
// The locomotive's hit handler, and the standing train's wagons'.
int DamageTrain(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                VertexStruct* HitNormal);
int TouchedWagon(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                 VertexStruct* HitNormal);
// The standing train's coal wagon: carries the riders' AI posts along.
void CopyMotherSpeed(OrgProjectStruct* project);
// Event callback of the running train (the argument is the actor).
void AddWagons(void* player);
void AddSpecialWagons(OrgPlayerStruct* player, float x, float y, float z);
void AddWagonItems(OrgPlayerStruct* player, OrgProjectStruct* wagon, int number);

// Tests: the touched list empty, the countdown at its start.
void ResetTrainsForTest();
