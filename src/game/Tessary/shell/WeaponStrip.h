// The weapon strip of the display: the ten weapons a hand can hold, shown in a
// row at the top of the screen for a while after each change, and the drawing of
// one inventory icon, shared with the inventory bar.
#pragma once

struct OrgProjectStruct;

constexpr int STRIP_WEAPONS = 10;
constexpr int EMPTY_SLOT_ICON = 36;   // the frame of an empty slot, in "interfc2.tga"
constexpr float STRIP_SHOW_TICKS = 182.0f;
constexpr float STRIP_FADE_TICKS = 7.28f;

// Shown until this tick (0 hidden), for this hand, fading in while 1.
extern int ShowWeaponTime;
extern OrgProjectStruct* ShowWeaponHandProject;
extern int DoWeaponFade;
// The strip's weapons by slot: object-library entries and icons.
extern int Weapons_di[STRIP_WEAPONS];
extern const int Weapons_Icon_Inx[STRIP_WEAPONS];

// Looks the ten weapon entries up, once.
void InitWeaponsDI();
// Shows the strip of the local player's hand for 182 ticks.
void ShowWeapons(OrgProjectStruct* hand);
// 1, showing the strip of the item's mother, when the item is one of the ten
// weapons; else 0.
int CheckIfAddedItemIsWeapon(OrgProjectStruct* item);
// One icon of "interfc1.tga" (the empty-slot frame of "interfc2.tga" for icon
// 36) as a size x size quad at (x, y).
void DrawInventoryIcon(int icon, int x, int y, int size, float alpha);
// Draws the strip of the hand shown (the overlay calls it every frame): ten slot
// frames at the top of the screen, the hand's weapons in their slots, the one in
// hand grown to 1.5 times and the others dimmed.
void InternalShowWeapons();
// The opacity of the strip or of the inventory bar, shown until that tick: in
// over the first 7.28 ticks while *fadeIn is 1 (which clears it once it is
// done), out over the last 7.28.
float StripAlpha(int shownUntil, int* fadeIn);

// Tests: the weapon entries looked up again, the pictures asked for again, the
// strip hidden.
void ResetWeaponStripForTest();
