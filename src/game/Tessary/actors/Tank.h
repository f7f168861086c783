// The tanks: the gun tank (type 2), the second gun tank (30) and the flame tank
// (39). Each runs on two tracks hung on two springs apiece, turns on the spot,
// aims a turret and a gun, fires shells or flame, and scrolls the texture of its
// track meshes as the tracks move.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

enum : int {
    TANK_BODY = 0,
    TANK_SHADOW = 1,
    TANK_LEFTTRACK = 2,
    TANK_RIGHTTRACK = 3,
    TANK_TURRET = 4,
    TANK_GUN = 5,     // the elevating part
    TANK_BARREL = 6,  // the second and flame tanks' visible barrel
};

void CreateTank(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTank2(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateTank3(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlTank(OrgPlayerStruct* player);
void ControlTank2(OrgPlayerStruct* player);
void ControlTank3(OrgPlayerStruct* player);

void UpdateTankCannon(OrgProjectStruct* project);
void UpdateTankCannon3(OrgProjectStruct* project);
void TankFXUpdate(OrgProjectStruct* project);
void Tank3FXUpdate(OrgProjectStruct* project);

// Tests: the track texture is looked up again.
void ResetTanksForTest();
