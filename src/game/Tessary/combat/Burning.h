// Fire that clings to things and smoke that shows damage: people set alight by
// flame puffs, burning debris and level objects with a flickering light, the
// vehicles' damage smoke and flames, their burning down at heavy damage, and
// engine exhaust.
#pragma once

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

// Hit handler of the flame puffs' companions; always 0.
int FireHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
            VertexStruct* HitNormal);
// Timed callbacks on a project (the argument is the project).
void ProjectOnFire(void* Project);
void SetProjectBurning(void* Project);
void SetProjectBurning2(void* Project);

// The vehicle's damage fraction 1 - Armor / OrgArmor (0 with no original armour).
float DamageFraction(const OrgPlayerStruct* Me);
// Called every tick by vehicle and gun controllers: at 80 % damage or more the
// armour burns down one point every 20 ticks; at its end the project's handler
// destroys it when Explode is 1. Returns the fraction before the step.
float AdjustArmorOnFire(OrgPlayerStruct* Me, OrgProjectStruct* Project, int Explode);

// One puff at (x, y, z) of the project's axes when due.
void SmokeFromDamage(OrgProjectStruct* Project, float x, float y, float z);
void VarSmokeFromDamage(OrgProjectStruct* Project, int TimeToCall, float x, float y, float z, float Life, float Size,
                        float ExpandFactor);
void SmokeFromExhaustFumes(OrgProjectStruct* Project, float x, float y, float z);
