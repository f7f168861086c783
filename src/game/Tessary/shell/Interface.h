// The in-game display's items: ten slots, each a screen anchor with its own
// fade, a per-frame update function and a short list of graphic elements
// (sprites, four-digit numbers, the subtitle window, a plain text), laid out on
// a 640 x 480 screen and scaled to the resolution of the options record.
//
// Slots: 0 low-altitude warning, 1 low-fuel warning, 2 health, 3 armour,
// 4 ammunition, 5 bombs, 6 in-game dialogue, 7 briefing dialogue, 8 mission-text
// screen, 9 prompt line.
#pragma once

#include <cstdint>

#include "engine/Direct3d/RenderTable.h"
#include "game/Tessary/shell/Font.h"

struct OrgPlayerStruct;
struct OrgProjectStruct;

struct SPos {
    int X, Y;
};

// One graphic part of an item.
struct _ItemDataList {
    void* pTex;             // sprite texture (type 0)
    Draw2DStruct DrawArgs;  // its quad
    SPos DPos;              // centre offset from the item, reference pixels
    float Scale;
    float Rotate;           // radians
    COLOR OrgCol;
    COLOR Col;              // tint and alpha
    int Type;               // ITEM_SPRITE ...
    int DataId;             // row of GfxData
    int Status;             // ELEMENT_OWNALPHA
    int Val;                // the number shown; the page time of a dialogue item
    float fVal;
    int Dummy;              // flash countdown; the dialogue state of a dialogue item
    char* Ptr;              // the text of a plain-text element (not owned)
    _ItemDataList* Next;
};

struct InterfaceItem_;
using InterfaceFunctionType = void (*)(InterfaceItem_* item);

struct InterfaceItem_ {
    InterfaceFunctionType InterfaceFunction;
    SPos Pos;     // screen position, pixels
    SPos MPos;    // extra offset, reference pixels
    int ModId;    // anchor row of ModPos
    int ItemId;   // offset row of ItemPos
    int Status;   // ITEM_ACTIVE ...; 0 is skipped
    float Alpha;  // target alpha
    float CAlpha; // current alpha
    _ItemDataList* ItemData;
};

constexpr int INTERFACE_ITEMS = 128;
constexpr int INTERFACE_SLOTS_USED = 10;

struct Interface {
    InterfaceItem_ Item[INTERFACE_ITEMS];
    int Intf_Status;                   // INTF_NONE, INTF_INGAME, INTF_BRIEFING
    SPos ScrRes;
    float ScrResScaleX, ScrResScaleY;
    OrgPlayerStruct* Player;           // whose values the gauges show
    OrgProjectStruct* pProject;        // that actor's project
};

enum : int {
    INTF_NONE = 0,
    INTF_INGAME = 1,    // slot 6 plays the dialogue
    INTF_BRIEFING = 2,  // slot 7 plays it
};

enum : int {
    SLOT_ALTITUDE = 0,
    SLOT_FUEL = 1,
    SLOT_HEALTH = 2,
    SLOT_ARMOR = 3,
    SLOT_AMMO = 4,
    SLOT_AMMOPLANE = 5,
    SLOT_DLG = 6,
    SLOT_BRF = 7,
    SLOT_PREBRF = 8,
    SLOT_SPACETXT = 9,
};

// Item Status bits.
enum : int {
    ITEM_ACTIVE = 1,
    ITEM_HIDDEN = 8,
    ITEM_FADEIN = 16,
    ITEM_FADEOUT = 32,
};

// Element Status bit: keeps its own alpha when that is below the item's.
constexpr int ELEMENT_OWNALPHA = 1;

// Element types.
enum : int {
    ITEM_SPRITE = 0,
    ITEM_NUMBER = 1,
    ITEM_DLGTEXT = 2,
    ITEM_TEXT = 3,
};

// A row of the element table.
struct ItemDataStruct {
    const char* TexName;  // NULL: no texture
    int rx, ry;           // offset, reference pixels
    int dx, dy;           // size, reference pixels
    int u, v, du, dv;     // texel rectangle
    int Type;
    int tx, ty;           // texture size, texels
};

constexpr int GFX_ROWS = 34;
extern const ItemDataStruct GfxData[GFX_ROWS];

extern Interface* Intf;

void InitInterfaceSystem();
Interface* SetUpInterface();
void InitInterface(Interface* intf);
// The per-frame in-game run of the gauges and the dialogue window.
void InterfaceHandler();
// Switches to in-game use: slot 6 plays the dialogue.
void InitInGameInterface();
void ResetInterfaceStatus();
void DebugIntfStatus();
// Runs an item whose Status is set: its update function, then its elements.
void RunInterfaceItem(InterfaceItem_* item);
// Fades, places and draws one item's elements.
void UpdateItemGfx(InterfaceItem_* item);
void UpdatePosition(Interface* intf);
void UpdateSpritePosition(_ItemDataList* e, const InterfaceItem_* item);
// Binds the gauges to the local player, or to the vehicle he sits in.
void UpdatePlayer2Intf();
int GetCurrentAmmoType();

// The gauges' update functions.
void ItemFuncAltitude(InterfaceItem_* item);
void ItemFuncFuel(InterfaceItem_* item);
void ItemFuncHealth(InterfaceItem_* item);
void ItemFuncArmor(InterfaceItem_* item);
void ItemFuncAmmo(InterfaceItem_* item);
void ItemFuncAmmoPlane(InterfaceItem_* item);

// The element of an item by its place in the list (0 the head); NULL past the end.
_ItemDataList* ItemElement(InterfaceItem_* item, int place);

// Drops the interface and the digit texture, as before the first set-up.
void ResetInterfaceForTest();
