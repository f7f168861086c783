// The gun emplacements a player or the AI can man: the twin anti-aircraft gun
// (types 20 and 23), the bunker's machine gun (48, 49), the heavy gun (41) and
// the zeppelin's twin gun (54). A heavy base that stays put (or rides on its
// carrier), a turret, a gun box that elevates and one or two barrels.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;

enum : int {
    GUN_BASE = 0,
    GUN_TURRET = 1,
    GUN_BOX = 2,
    GUN_BARREL1 = 3,
    GUN_BARREL2 = 4,
};

void CreateAAGun(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateBunker(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateGGGun(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateZeppelinGun(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlAAGun(OrgPlayerStruct* player);
void ControlBunker(OrgPlayerStruct* player);
void ControlGGGun(OrgPlayerStruct* player);

void UpdateAACannon(OrgProjectStruct* project);
void UpdateAACannon2(OrgProjectStruct* project);
void UpdateBunkerCannon(OrgProjectStruct* project);
void UpdateGGCannon(OrgProjectStruct* project);
void AAGunFXUpdate(OrgProjectStruct* project);
void BunkerFXUpdate(OrgProjectStruct* project);
void GGGunFXUpdate(OrgProjectStruct* project);

// The step that may be added to an accumulated angle without leaving
// [minimum, maximum].
float MaxMinCtrlAngle(float delta, float current, float maximum, float minimum);
