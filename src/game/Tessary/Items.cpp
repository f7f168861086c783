/*
 * Moves items between the world and a player's hand, runs the script hooks for using them, and
 * draws the icon strip of what is carried. A carried item is a child of the hand project, and
 * child 0 is the one shown. ActiveItemNr is a separate number that counts only children with an
 * icon, so it is not an index into pChilds. AddPlayerItem links an item and PlayerRemoveItem
 * unlinks it, each switching the project's flags to match. Both can start the strip through the
 * shared ShowInventory variables, which InternalShowInventory reads and resets once the time is
 * over.
 */
#include "game/Tessary/Items.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Respawn.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/WeaponStrip.h"

// The icon number plus 1 for each data index; 0 means no icon.
uint8_t ItemTextureNr[ITEM_TEXTURE_ENTRIES] = {};
int UseOnProjects[MAX_USE_ON_PROJECTS] = {};
// The last tick at which the strip is drawn; 0 while it is off.
int ShowInventoryTime = 0;
OrgProjectStruct* ShowInventoryHandProject = nullptr;
int DoInventoryFade = 1;

namespace {

// Items within this distance beyond their radius are in reach of a use.
constexpr float USE_REACH = 12.0f;
// A dropped item lands beside the player's shadow, a little above the ground.
constexpr float DROP_SIDE = -25.0f;
constexpr float DROP_LIFT = -3.0f;

bool textureTableCleared = false;

// Flag changes that matter for collision go through ClearFlag and SetFlag, so that
// SetCollisionFlags runs after each one. PRO_HIDDENINSIDE is set directly, without it.
void ClearFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}
void SetFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag |= bit;
    SetCollisionFlags(p);
}

// Number 0 is refused as well, which lets PlayerHasItem return 0 for "none".
bool ValidProject(int k) { return k > 0 && k < PMax && (Pro[k]->Flag & PRO_INUSE); }

// The hand of a player for the item operations; 0 and -1 are no hand.
OrgProjectStruct* HandOf(const OrgPlayerStruct* player, const char* caller) {
    int hand = player->Hand;
    if (hand == 0 || hand == -1 || hand < 0 || hand >= PMax) {
        Error("%s: Invalid HandId Hand=%d", caller, hand);
        return nullptr;
    }
    return Pro[hand];
}

OrgPlayerStruct* PlayerNumbered(int playerNr, const char* what, int value) {
    if (playerNr < 0 || playerNr >= nPlayers || !pPlayers || !pPlayers[playerNr]) {
        Error("%s(%d,%d)", what, playerNr, value);
        return nullptr;
    }
    return pPlayers[playerNr];
}

bool IsLocal(const OrgPlayerStruct* player) {
    return player && LocalPlayer() == player;
}

bool HasIcon(const OrgProjectStruct* p) { return ItemIcon(p->DataIndex) >= 0; }

// The number of values ActiveItemNr can take: with 3 such items it runs from 0 to 2.
int CountIconItems(const OrgProjectStruct* hand) {
    int n = 0;
    for (int i = 0; i < hand->nChilds; ++i) n += HasIcon(hand->pChilds[i]);
    return n;
}

// NULL both without an instance and without that function in its script, so a result also shows
// that pScriptInstance was set at the time of the call.
FuncInfoStruct* Hook(const OrgProjectStruct* p, const char* name) {
    if (!p->pScriptInstance) return nullptr;
    return FindFunction(name, p->pScriptInstance->ScriptCode);
}

// Compares squares, which saves the root. A target of radius 8 has a reach of 20: at dx 12, dy 16,
// dz 0 the sum is 400 and it is just within reach.
bool WithinReach(const OrgProjectStruct* target, const VertexStruct& from) {
    VertexStruct at = WorldPosition(target);
    float dx = at.RX - from.RX, dy = at.RY - from.RY, dz = at.RZ - from.RZ;
    float reach = target->RadiusR + USE_REACH;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

}  // namespace

int ItemIcon(int dataIndex) {
    if (dataIndex < 0 || dataIndex >= ITEM_TEXTURE_ENTRIES) return -1;
    return ItemTextureNr[dataIndex] == 0 ? -1 : ItemTextureNr[dataIndex] - 1;
}

void HighlightItem(int item) {
    OrgProjectStruct* p = Pro[item];
    p->DragInDof = p->DragNotDof = p->DragRotate = 0.0f;
    ClearFlag(p, PRO_NOIMPULSE);
}

// Stops the item's own motion before it is carried. AddPlayerItem sets PRO_MOVES and PRO_ROTATES
// again once the item is linked to the hand.
void UnHighlightItem(int item) {
    OrgProjectStruct* p = Pro[item];
    p->Speed.PX = p->Speed.PY = p->Speed.PZ = 0.0f;
    ClearFlag(p, PRO_ROTATES);
    ClearFlag(p, PRO_MOVES);
    ClearFlag(p, PRO_NOIMPULSE);
}

void CallScriptItemUsed(OrgProjectStruct* item, int n) {
    if (FuncInfoStruct* f = Hook(item, "ItemUsed")) CallScriptOne(item->pScriptInstance, f, static_cast<float>(n));
}

void AddPlayerItem(OrgPlayerStruct* player, int item) {
    // Scripts and peers name the item.
    if (!ValidProject(item)) {
        Error("AddPlayerItem(): Invalid item %d", item);
        return;
    }
    OrgProjectStruct* p = Pro[item];
    RebirthItem(p);
    // A value other than -1 means an event is already set on the item, such as the absorption
    // below, so it is not picked up.
    if (p->EventStart != -1) return;
    OrgProjectStruct* hand = HandOf(player, "AddPlayerItem()");
    if (!hand) return;

    // A second item of a kind already carried is absorbed: freed at the next tick.
    for (int i = 0; i < hand->nChilds; ++i) {
        if (hand->pChilds[i]->DataIndex == p->DataIndex) {
            p->EventStart = gPacketCounter;
            p->EventLength = 0;
            ClearFlag(p, PRO_VISIBLE);
            return;
        }
    }
    p->Player = player;
    UnHighlightItem(item);
    // Asked before the item is linked, so nChilds still counts the others. Into an empty hand the
    // item comes visible and its "ItemUsed" runs with 1, unless the player is in a vehicle.
    if (hand->nChilds > 0)
        ClearFlag(p, PRO_VISIBLE);
    else if (!(player->Flags & PLAYER_VEHICLE))
        CallScriptItemUsed(p, 1);

    AddChildToProject(hand, p);
    // Set after the linking, so that the item takes the hand's place and axes whatever it had
    // before.
    p->Position.RX = p->Position.RY = p->Position.RZ = 0.0f;
    p->Dof = hand->Dof;
    p->Up = hand->Up;
    p->Right = hand->Right;
    SetFlag(p, PRO_MOVES);
    SetFlag(p, PRO_ROTATES);
    ClearFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_HITLAND);

    // An item that is no weapon becomes the active one. Its number is its place among the children
    // with icons: behind one child without an icon and one with, the new item gets 1, though it is
    // pChilds[2].
    if (!CheckIfAddedItemIsWeapon(p)) {
        if (IsLocal(player)) ShowNewItemInventory(player);
        int position = -1, n = 0;
        for (int i = 0; i < hand->nChilds && position < 0; ++i) {
            if (!HasIcon(hand->pChilds[i])) continue;
            if (hand->pChilds[i] == p) position = n;
            ++n;
        }
        // Reached when the item has no icon. Items other than weapons need one from
        // SetItemTextureNr before they are handed out.
        if (position < 0) {
            Error("activeitem not found");
            return;
        }
        player->ActiveItemNr = static_cast<uint8_t>(position);
    }
    p->Flag |= PRO_HIDDENINSIDE;
}

void AddItem(int playerNr, int item) {
    if (OrgPlayerStruct* player = PlayerNumbered(playerNr, "AddItem", item)) AddPlayerItem(player, item);
}

// Drops the active item, which is all that nr 0 stands for, and returns its project number, or -1
// when nothing was dropped.
int PlayerRemoveItem(OrgPlayerStruct* player, int nr) {
    if (nr != 0) {
        Error("PlayerRemoveItem() only handles the active item!");
        return -1;
    }
    if (!player) {
        Error("pPlayer NULL in PlayerRemoveItem");
        return -1;
    }
    OrgProjectStruct* hand = HandOf(player, "PlayerRemoveItem()");
    if (!hand) return -1;
    OrgProjectStruct* p = GetActiveItem(player);
    if (!p) return -1;

    // Has to follow GetActiveItem, because it changes ActiveItemNr and p would no longer be the
    // item selected.
    NextActiveItem(player);
    // NextActiveItem opens the menu while there are items with icons; dropping closes it again.
    player->ItemMenuActive = 0;
    player->ChangeVehicleStart = gPacketCounter - 1;

    SetFlag(p, PRO_VISIBLE);
    RemoveChildFromProject(hand, p);
    HighlightItem(p->ProInx);
    // The dropped item may have been child 0. Whichever child is first now is the one to show.
    if (hand->nChilds > 0) SetFlag(hand->pChilds[0], PRO_VISIBLE);

    p->Player = nullptr;
    ClearFlag(p, PRO_MOVES);
    ClearFlag(p, PRO_ROTATES);
    SetFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_HITLAND);

    // Beside the ground shadow of the body; a body without one (never the
    // player's) gives its own position.
    const OrgProjectStruct* body = Pro[player->pProjects[0]];
    VertexStruct at = body->ShadowProject ? body->ShadowProject->Position : WorldPosition(body);
    PlaceProject(p, at.RX + DROP_SIDE, at.RY + DROP_LIFT, at.RZ);
    ResetDetectRotated(p);
    return p->ProInx;
}

int RemoveItem(int playerNr, int nr) {
    OrgPlayerStruct* player = PlayerNumbered(playerNr, "RemoveItem", nr);
    return player ? PlayerRemoveItem(player, nr) : -1;
}

// Puts the named project where the dropper is, in one of three ways: linked to the dropper's
// carrier, at its ground shadow, or on the land below it. A name for which GetProject gives a
// negative number is ignored.
void DropNamedItem(const char* name, OrgProjectStruct* at) {
    if (!at) {
        Error("NULL in DropNamedItem()");
        return;
    }
    int k = GetProject(name, 1);
    if (k < 0) return;
    OrgProjectStruct* p = Pro[k];
    HighlightItem(k);
    p->Flag |= PRO_HIDDENINSIDE;
    if (at->Mother) {
        // It rides along with the carrier, from where the dropper is.
        VertexStruct from = WorldPosition(at);
        PlaceProject(p, from.RX, from.RY, from.RZ);
        AddChildToProject(at->Mother, p);
    } else if (at->ShadowProject) {
        const VertexStruct& s = at->ShadowProject->Position;
        PlaceProject(p, s.RX, s.RY, s.RZ);
    } else {
        p->LandFace = at->LandFace;
        VertexStruct to = at->Position;
        PlaceProject(p, to.RX, to.RY, to.RZ);
        GetLandFace(p, &to);
        // Without a land face the item stays at the dropper's own position.
        if (p->LandFace) {
            VertexStruct normal{};
            float ground = LandHeightR(p->LandFace, &to, &normal);
            // Smaller RY is higher, so the negative lift raises the item: ground at 100 puts it at
            // 97.
            PlaceProject(p, to.RX, ground + DROP_LIFT, to.RZ);
        }
    }
    ResetDetectRotated(p);
}

// Works in two rounds. First each target's "UseItem" gets the player number and the item's data
// index; then the item's "ItemActivated" gets each target's project number and 1 if the target
// belongs to a player, else 0. Without a target "ItemActivated" runs once with 0, 0.
void UseActiveItem(OrgProjectStruct* item, int playerNr) {
    if (!item) return;
    OrgPlayerStruct* player = PlayerNumbered(playerNr, "UseActiveItem", item->ProInx);
    if (!player || player->Hand < 0 || player->Hand >= PMax || Pro[player->Hand]->nChilds == 0) return;

    FuncInfoStruct* activated = Hook(item, "ItemActivated");
    ShowInventory(player);
    const OrgProjectStruct* body = Pro[player->pProjects[0]];
    VertexStruct from = WorldPosition(body);

    // The targets are chosen first: a hook may free projects of the list.
    std::vector<OrgProjectStruct*> targets;
    // Of the projects that belong to players only the body, pProjects[0], of another player
    // counts. The list may end in NULL or in an entry whose NextEnumed is itself; both end the
    // loop.
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        // The landscape reaches everywhere: it is the ground, not a target.
        bool target = p != Pro[0] && p != item && p->ProInx != gLandScape && (p->Flag & PRO_HITOBJECTS) &&
                      (!p->Player || (p->Player != player && p == Pro[p->Player->pProjects[0]])) &&
                      WithinReach(p, from);
        if (target) targets.push_back(p);
        if (p->NextEnumed == p) break;
    }
    int nUseOn = 0;
    for (OrgProjectStruct* p : targets) {
        // A hook of an earlier target may have freed this one.
        if (!(p->Flag & PRO_INUSE)) continue;
        if (FuncInfoStruct* use = Hook(p, "UseItem"); use && player->Hand != -1)
            CallScriptTwo(p->pScriptInstance, use, static_cast<float>(playerNr), static_cast<float>(item->DataIndex));
        if (activated) {
            // At most MAX_USE_ON_PROJECTS - 1 targets are noted. One more is an error and ends the
            // use before any "ItemActivated" runs.
            if (nUseOn >= MAX_USE_ON_PROJECTS - 1) {
                Error("UseActiveItem() nUseOnProjects=%d", nUseOn + 1);
                return;
            }
            UseOnProjects[nUseOn++] = p->ProInx;
        }
    }
    if (!activated) return;
    for (int i = 0; i < nUseOn; ++i) {
        // A script may have dropped or used up the item meanwhile.
        if (!item->Mother || item->EventStart != -1) return;
        OrgProjectStruct* target = Pro[UseOnProjects[i]];
        const char* name = GetStringIndex(target->DataIndex);
        std::printf("UseItemOn(%s)\n", name ? name : "");
        // Checked again for each call, because the instance seen when activated was looked up may
        // be gone after a hook.
        if (!item->pScriptInstance) return;
        CallScriptTwo(item->pScriptInstance, activated, static_cast<float>(target->ProInx), target->Player ? 1.0f : 0.0f);
    }
    if (nUseOn == 0 && item->Mother && item->EventStart == -1 && item->pScriptInstance)
        CallScriptTwo(item->pScriptInstance, activated, 0.0f, 0.0f);
}

// Swaps the child with child 0, the shown one. nr is an index into pChilds, not an ActiveItemNr; 0
// and numbers outside the list change nothing.
void SetActiveItem(OrgProjectStruct* hand, int nr) {
    if (nr < 1 || nr >= hand->nChilds) return;
    ClearFlag(hand->pChilds[0], PRO_VISIBLE);
    OrgProjectStruct* first = hand->pChilds[0];
    hand->pChilds[0] = hand->pChilds[nr];
    hand->pChilds[nr] = first;
    SetFlag(hand->pChilds[0], PRO_VISIBLE);
}

// Returns the project number of the first carried item of that kind, or 0 when there is none.
int PlayerHasItem(int playerNr, const char* name) {
    if (playerNr < 0 || playerNr >= nPlayers || !pPlayers || !pPlayers[playerNr]) {
        Error("PlayerHasItem(%d,%s)", playerNr, name ? name : "");
        return 0;
    }
    OrgPlayerStruct* player = pPlayers[playerNr];
    OrgProjectStruct* hand = HandOf(player, "PlayerHasItem()");
    if (!hand || hand->nChilds == 0) return 0;
    int di = GetDataIndex(name);
    for (int i = 0; i < hand->nChilds; ++i)
        if (hand->pChilds[i]->DataIndex == di) return hand->pChilds[i]->ProInx;
    return 0;
}

void SetItemTextureNr(int dataIndex, int icon) {
    // The first call empties the table, so entries must be set through this function and not
    // written beforehand.
    if (!textureTableCleared) {
        for (uint8_t& entry : ItemTextureNr) entry = 0;
        textureTableCleared = true;
    }
    if (dataIndex < 0 || dataIndex >= ITEM_TEXTURE_ENTRIES) {
        Error("SetItemTextureNr out of range");
        return;
    }
    // Stored plus 1 to keep 0 free for "no icon": icon 5 becomes 6, and ItemIcon takes the 1 off
    // again. Usable icons are 0 to 254.
    ItemTextureNr[dataIndex] = static_cast<uint8_t>((icon & 255) + 1);
}

void NextActiveItem(OrgPlayerStruct* player) {
    OrgProjectStruct* hand = player->Hand > 0 && player->Hand < PMax ? Pro[player->Hand] : nullptr;
    int n = hand ? CountIconItems(hand) : 0;
    if (n == 0) {
        RemoveItemMenu(player);
        return;
    }
    player->ActiveItemNr = static_cast<uint8_t>(player->ActiveItemNr + 1);
    // Wraps after the last item: with 3 items, 2 goes to 0. A number left too high by a lost item
    // goes back to 0 as well.
    if (player->ActiveItemNr >= n) player->ActiveItemNr = 0;
    player->ItemMenuActive = 1;
    ShowInventory(player);
}

// Walks the children and counts those with an icon up to ActiveItemNr. NULL when the number lies
// beyond them; the menu is closed here only when there is nothing to select at all.
OrgProjectStruct* GetActiveItem(OrgPlayerStruct* player) {
    OrgProjectStruct* hand = player->Hand > 0 && player->Hand < PMax ? Pro[player->Hand] : nullptr;
    if (!hand || hand->nChilds == 0) {
        RemoveItemMenu(player);
        return nullptr;
    }
    int n = 0;
    for (int i = 0; i < hand->nChilds; ++i) {
        if (!HasIcon(hand->pChilds[i])) continue;
        if (n == player->ActiveItemNr) return hand->pChilds[i];
        ++n;
    }
    if (n == 0) RemoveItemMenu(player);
    return nullptr;
}

// Unlike GetActiveItem it also closes the menu when ActiveItemNr points past the items.
OrgProjectStruct* SelectActiveItem(OrgPlayerStruct* player) {
    OrgProjectStruct* item = GetActiveItem(player);
    if (!item) RemoveItemMenu(player);
    return item;
}

int CheckItemMenuActive(OrgPlayerStruct* player) { return player->ItemMenuActive; }

void RemoveItemMenu(OrgPlayerStruct* player) {
    ShowInventoryTime = 0;
    ShowInventoryHandProject = nullptr;
    DoInventoryFade = 1;
    player->ItemMenuActive = 0;
}

void ShowNewItemInventory(OrgPlayerStruct* player) {
    // A strip that is already showing keeps its fade state and only gets a later end.
    if (ShowInventoryTime == 0) DoInventoryFade = 1;
    ShowInventoryTime = static_cast<int>(static_cast<float>(gPacketCounter) + INVENTORY_SHOW_TICKS);
    ShowInventoryHandProject = player->Hand >= 0 && player->Hand < PMax ? Pro[player->Hand] : nullptr;
}

void ShowInventory(OrgPlayerStruct* player) {
    if (IsLocal(player)) ShowNewItemInventory(player);
}

void InternalShowInventory() {
    if (ShowInventoryTime == 0 || gPacketCounter > ShowInventoryTime || !ShowInventoryHandProject) {
        ShowInventoryTime = 0;
        ShowInventoryHandProject = nullptr;
        DoInventoryFade = 1;
        return;
    }
    float alpha = StripAlpha(ShowInventoryTime, &DoInventoryFade);
    // 0.0015625 is 1/640: positions are given for a screen 640 wide. At 1280 s is 2, so x is 1160
    // and an icon is 64 pixels.
    float s = static_cast<float>(ScreenWidth) * 0.0015625f;
    int x = static_cast<int>(580.0f * s);
    int size = static_cast<int>(32.0f * s);
    int slotY[INVENTORY_SLOTS];
    float y = static_cast<float>(static_cast<int>(10.0f * s));
    for (int k = 0; k < INVENTORY_SLOTS; ++k) {
        slotY[k] = static_cast<int>(y);
        DrawInventoryIcon(EMPTY_SLOT_ICON, x, slotY[k], size, alpha);
        // Cut to whole pixels at each step. With s = 2 the slots start at 20, 92 and 164.
        y = static_cast<float>(static_cast<int>(y + 36.0f * s));
    }

    const OrgPlayerStruct* me = LocalPlayer();
    // Ticks since the strip was last started, worked back from its end time.
    float t = static_cast<float>(gPacketCounter - (ShowInventoryTime - static_cast<int>(INVENTORY_SHOW_TICKS)));
    const OrgProjectStruct* hand = ShowInventoryHandProject;
    int k = 0;
    // k counts the icons drawn, the same way ActiveItemNr counts, so the two can be compared.
    for (int i = 0; i < hand->nChilds && k < INVENTORY_SLOTS; ++i) {
        int icon = ItemIcon(hand->pChilds[i]->DataIndex);
        if (icon < 0) continue;
        float factor = 1.0f, brightness = 0.7f;
        if (me && k == me->ActiveItemNr) {
            // The active icon grows from 1.0 to 1.5 times its size over STRIP_FADE_TICKS; halfway
            // through it is at 1.25.
            factor = t / STRIP_FADE_TICKS / 2.0f + 1.0f;
            if (factor > 1.5f) factor = 1.5f;
            brightness = 1.0f;
        }
        // Half of the growth, which keeps the icon centred on its slot: with s = 2 and factor 1.5
        // it starts 16 pixels further left and up and is 96 wide instead of 64.
        float o = (factor - 1.0f) * 32.0f * s / 2.0f;
        DrawInventoryIcon(icon, static_cast<int>(x - o), static_cast<int>(slotY[k] - o),
                          static_cast<int>(factor * s * 32.0f), brightness * alpha);
        ++k;
    }
}

// The caller owns the list and releases it with free; with nothing carried it is NULL and the
// count is 0. It holds data indices, not project numbers, because GiveBackCarriedItems gets
// projects by name.
int* ReadCarriedItems(const OrgPlayerStruct* player, int* n) {
    *n = 0;
    if (player->Hand < 0 || player->Hand >= PMax) return nullptr;
    const OrgProjectStruct* hand = Pro[player->Hand];
    if (hand->nChilds == 0) return nullptr;
    auto* list = static_cast<int*>(std::malloc(hand->nChilds * sizeof(int)));
    if (!list) {
        Error("out of mem 902");
        return nullptr;
    }
    for (int i = 0; i < hand->nChilds; ++i) list[i] = hand->pChilds[i]->DataIndex;
    *n = hand->nChilds;
    return list;
}

// Keeps the order of the list, so the first item added to an empty hand is the one shown. Indices
// without a name are skipped, and the list stays the caller's to free.
void GiveBackCarriedItems(int playerNr, const int* dataIndices, int n) {
    for (int i = 0; i < n; ++i) {
        const char* name = GetStringIndex(dataIndices[i]);
        if (!name) continue;
        AddItem(playerNr, GetProject(name, 0));
    }
}

void ResetItemsForTest() {
    for (uint8_t& entry : ItemTextureNr) entry = 0;
    textureTableCleared = false;
    ShowInventoryTime = 0;
    ShowInventoryHandProject = nullptr;
    DoInventoryFade = 1;
}
