// The player's weapons and first-person view: the ten weapon slots and their
// keys, the weapon modes (weapon change, sniper zoom, detonator arming), firing
// each weapon, grenades and explosive packs with their detonator, the
// first-person weapon model with its arm animations, and the gas mask.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;

constexpr int WEAPON_SLOTS = 10;   // slots 1 to 10; slot n is weapon key n + 1

// Weapon modes.
enum : int8_t {
    WMODE_NORMAL = 0,
    WMODE_UNZOOM = 1,     // leaving the sniper zoom: 0 once no weapon key is held
    WMODE_ZOOMING = 2,    // entering it: 3 once no weapon key is held
    WMODE_ZOOMED = 3,     // zoomed in with the sniper rifle, or the detonator armed
    WMODE_CHANGE = 4,     // changing weapon, for WeaponModeTime ticks
    WMODE_ARMING = 5,     // arming the detonator, for WeaponModeTime ticks, then 3
};
constexpr float WEAPON_MODE_TICKS = 36.4f;

// Whole ticks from the press to the release of a grenade or a pack, and from
// the detonation to the blasts.
constexpr int GRENADE_RELEASE_TICKS = 32;
constexpr int EXPPACK_RELEASE_TICKS = 14;
constexpr int DETONATION_TICKS = 18;

// The gas mask's project, -1 while none is worn.
extern int GasMaskInx;
// Arm animations of the first-person view, in the order they are added to the
// view holder (three a weapon: walk, fire, use), then the five weapon models'
// own fire animations.
constexpr int ARM_ANIMATIONS = 33;
extern int ArmAnimations[ARM_ANIMATIONS];
extern int GunFireV, RifFireV, KpiFireV, GreFireV, DetFireV;

// While nonzero the player ignores damage and gas, and no human-driven actor runs
// out of ammunition or fuel. Joining a match turns it off.
extern int GodMode;

void SetWeaponDI();
// 1 when the item in the player's hand is a weapon that spends ammunition (not
// the knife, nor an item that is no weapon): the display shows its count.
int HeldWeaponSpendsAmmunition(const OrgPlayerStruct* player);
// 1 when the slot's weapon was selected.
int SelectWeapon(OrgPlayerStruct* player, int Slot);
void SelectNextWeapon(OrgPlayerStruct* player);
void SelectSecondBestWeapon(OrgPlayerStruct* player);
int ThrowGrenade(OrgPlayerStruct* player);
int ThrowExpPack(OrgPlayerStruct* player);
// Delayed-event functions: the grenade or pack leaves the hand.
void ReleaseGrenade(void* Project);
void ReleaseExpPack(void* Project);
// A pack of the player goes off.
void DetonateExpPack(void* Project);
void Fix1PWeapon(int ProjectIndex);
// The project of the local player's first-person weapon when it is to be drawn,
// else -1.
int GetGunIndex();
void GasMask(OrgPlayerStruct* player, int Mode);
int UsingGasMask();
void UpdateGasMask(OrgPlayerStruct* player);

// ControlRed's steps: the weapon keys, and each tick the first-person model and
// the firing. Index is the player's number in pPlayers.
void RedWeaponKeys(OrgPlayerStruct* player);
void RedWeapons(OrgPlayerStruct* player, int Index);
// The first-person weapon model shown or hidden.
void ShowFirstPersonWeapon(OrgPlayerStruct* player, int Show);

// Tests: the slots looked up again, no gas mask.
void ResetRedWeaponForTest();
