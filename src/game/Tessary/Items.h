// Items and the inventory: projects an actor carries as children of its hand
// project (the first child is the one in use), loose in the world otherwise.
// Items are picked up, dropped, used on the objects in reach, and chosen in the
// inventory bar, a column of icons at the right edge of the screen. What an item
// does is the business of the script hooks "ItemUsed", "UseItem" and
// "ItemActivated".
#pragma once

#include <cstdint>

struct OrgProjectStruct;
struct OrgPlayerStruct;

constexpr int ITEM_TEXTURE_ENTRIES = 1024;   // by object-library data index
constexpr int MAX_USE_ON_PROJECTS = 128;     // the 128th target of one use is fatal
constexpr int INVENTORY_SLOTS = 8;
constexpr float INVENTORY_SHOW_TICKS = 182.0f;

// 0: the entry has no inventory icon; n: icon n - 1.
extern uint8_t ItemTextureNr[ITEM_TEXTURE_ENTRIES];
// The targets of the use under way.
extern int UseOnProjects[MAX_USE_ON_PROJECTS];
// The bar: shown until this tick (0 hidden), for this hand, fading in while 1.
extern int ShowInventoryTime;
extern OrgProjectStruct* ShowInventoryHandProject;
extern int DoInventoryFade;

// Gives the player the item project. AddItem takes a player number.
void AddPlayerItem(OrgPlayerStruct* player, int item);
void AddItem(int playerNr, int item);
// Drops the selected item (nr must be 0) beside the player; the dropped
// project, or -1 when nothing is selected.
int PlayerRemoveItem(OrgPlayerStruct* player, int nr);
int RemoveItem(int playerNr, int nr);
// A new loose item of the entry where `at` is.
void DropNamedItem(const char* name, OrgProjectStruct* at);
// A loose item: no drag, position corrections on. UnHighlightItem makes it a
// carried one.
void HighlightItem(int item);
void UnHighlightItem(int item);
// Uses the item on every object in reach of the player.
void UseActiveItem(OrgProjectStruct* item, int playerNr);
// The hand's child nr becomes the one in use.
void SetActiveItem(OrgProjectStruct* hand, int nr);
// The first carried item of the named entry, else 0.
int PlayerHasItem(int playerNr, const char* name);
// The entry's icon (icon AND 255 is stored plus one).
void SetItemTextureNr(int dataIndex, int icon);
// The icon of the entry, -1 for none (a data index outside the table has none).
int ItemIcon(int dataIndex);

// The selection among the carried items that have an icon.
void NextActiveItem(OrgPlayerStruct* player);
OrgProjectStruct* GetActiveItem(OrgPlayerStruct* player);
OrgProjectStruct* SelectActiveItem(OrgPlayerStruct* player);
int CheckItemMenuActive(OrgPlayerStruct* player);
void RemoveItemMenu(OrgPlayerStruct* player);
// Opens the bar for 182 ticks: the local player's only; the second for the
// local player's newly picked-up item, asked by the caller.
void ShowInventory(OrgPlayerStruct* player);
void ShowNewItemInventory(OrgPlayerStruct* player);
// Draws the bar; the overlay calls it every frame.
void InternalShowInventory();
// The item's "ItemUsed" hook with n.
void CallScriptItemUsed(OrgProjectStruct* item, int n);

// The world reset rebuilds a player and gives its items back: the data indices
// of the hand's children in order (a heap array the caller frees, NULL with
// *n 0 for none), and new projects of them in the same order.
int* ReadCarriedItems(const OrgPlayerStruct* player, int* n);
void GiveBackCarriedItems(int playerNr, const int* dataIndices, int n);

// Tests: the icon table, the bar and the menu as at start.
void ResetItemsForTest();
