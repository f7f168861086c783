// The weapon table "WpnInfo.dat": ballistic and damage figures of every gun,
// cannon, flame thrower, grenade and bomb by weapon type, the armour penetration
// table, and the checks that tell a controller whether an actor may still fire or
// drive.
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct OrgPlayerStruct;

constexpr int WEAPON_TYPES = 64;
constexpr int WEAPON_WORD_SIZE = 64;  // names, ammunition words and sound names, terminator included

// Ammunition types, shared with the shots and the damage handlers.
enum : int {
    AMMO_BULLET = 0,
    AMMO_GAS = 1,
    AMMO_SHELL = 2,
};

// Armour types of an actor.
enum : int {
    ARMOR_HEAVY = 0,
    ARMOR_LIGHT = 1,
    ARMOR_NONE = 2,
};

// One row of the table; the row's index is its weapon type.
struct WeaponStruct {
    float FireDelay;   // ticks between two shots (the file gives seconds)
    float Damage;      // damage of one shot
    float AmmoSpeed;   // shot speed in units per tick along the barrel's forward axis
    float AmmoType;    // AMMO_ number
    float WpnLength;   // barrel length, where the muzzle flash sits
    char SoundName[WEAPON_WORD_SIZE];  // firing sound; empty for none
};

// Fraction of a hit's damage that reaches an actor of each armour type.
extern float GasPenetration[3];
extern float BulletPenetration[3];
extern float ShellPenetration[3];
// 1 once the first GetWeaponData has loaded the table.
extern int WeaponLoaded;

// Reads "WpnInfo.dat" into the table; anything malformed is fatal.
void InitWeapons();
// Loads the table on first use. With the row of Pipe's weapon type: a shot
// (Shot >= 0) gets its damage, ammunition type and speed (Pipe's forward axis
// times the row's speed, plus Body's speed when Body >= 0) and its actor the
// row's fire delay; Body's actor gets the row's fire delay. Either may be -1.
// Returns the row's shot speed.
float GetWeaponData(int Body, int Pipe, int Shot);
// The ammunition type of the project's weapon.
int GetAmmoType(const OrgProjectStruct* Project);
// Barrel length and firing sound of the barrel's row (the table as it stands:
// neither loads it).
float WDGetPipeLength(int Pipe);
const char* WDGetSoundName(int Pipe);
// Share of a hit's damage that passes the armour; 0 for an unknown armour or
// ammunition type.
float CheckArmorPenetration(int AmmoType, int ArmorType);

// 1 when fewer than n are left, unless GodMode is on or the AI drives the actor.
// The counters are not changed.
int OutOfBullets(const OrgPlayerStruct* Player, int n);
int OutOfShells(const OrgPlayerStruct* Player, int n);
// Spends n units of a counter: never below 0 (an AI actor fires without ammunition
// and keeps its count at 0); a count already below 0 stays as it is.
void SpendAmmo(int16_t* counter, int n);
int OutOfGas(const OrgPlayerStruct* Player, int n);
// 1 when the fuel is down to 0.0001, unless GodMode is on or the AI drives it.
int OutOfFuel(const OrgPlayerStruct* Player);
// Burns the engine's share of power worth of fuel; out of fuel, the engine stops.
void AdjustFuel(OrgPlayerStruct* Player, OrgProjectStruct* Engine);

// The table and its flag as before the first load.
void ResetWeaponsForTest();

// --- shots and firing --------------------------------------------------------
//
// Body is the firing actor's moving body (its speed adds to the shot's), Pipe the
// barrel, and (dX, dY, dZ) an offset in the barrel's axes where the shot or the
// flash sits. Every fire function takes its project, sets its physics, lifetime,
// damage and hit handler, and adds the muzzle effects near the camera.

struct VertexStruct;

void CannonFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound,
                float GravityModifier);
void SingleBarrelFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound,
                      int PipeSmoke);
void AAFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound,
            int PipeSmoke);
void GasGrenadeFire(OrgPlayerStruct* Player, int Body, int Pipe, float dX, float dY, float dZ);
void FlameThrower(OrgPlayerStruct* pPlayer, OrgProjectStruct* WeaponProject, float dX, float dY, float dZ);
// Type 0 throws a hand grenade, 1 the pack held in the hand.
void MakeGrenade(OrgPlayerStruct* Me, int WeaponInx, int Type);
void GuardFire(OrgPlayerStruct* ShotAtPlayer, int WeaponInx, float UpDisplacement, const char* Sound);
void GuardFireFlameW(OrgPlayerStruct* ShotAtPlayer, int WeaponInx, float UpDisplacement, float Speed,
                     const char* Sound);
void DropBomb(OrgPlayerStruct* Me, float dX, float dY, float dZ);
// Places a barrel for its recoil phase p (0 to 1).
void UpdateCannon(OrgProjectStruct* Project, float dx, float dy, float dz, float StrokeLength, float p);
void InitShot(int Shot, float Speed);
void UpdateShot(OrgProjectStruct* Project);
void PipeFX(OrgPlayerStruct* Project, int Body, int Pipe, float dX, float dY, float dZ, const char* Sound,
            int PipeSmoke);
void GasGrenadeUpdate(OrgProjectStruct* Project);
void FadeLight(OrgProjectStruct* Project);

// Hit handlers of shots.
int Ricochet(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
             VertexStruct* HitNormal);
int WaterTest(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
              VertexStruct* HitNormal);
int GasShotExplodeFunction(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed,
                           VertexStruct* HitLocation, VertexStruct* HitNormal);
int GasHit(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
           VertexStruct* HitNormal);
// Timed callbacks on a project.
void ExplodePtrGrenade(void* grenade);
void GasDie(void* project);

// Tests: the cached object lookups as at start.
void ResetShotsForTest();
