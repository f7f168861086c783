/*
 * Builds and runs the gauges and text windows of the play display as a fixed set of items, each
 * with a list of sprites, numbers or texts made from rows of GfxData. InterfaceHandler first finds
 * the actor to report on, then runs the items in slot order. An item's function chooses values,
 * icon cells and whether to show or hide; UpdateItemGfx then fades, places and draws its elements
 * in the same frame. Positions are kept in 640 x 480 reference pixels and scaled when corners are
 * computed. The gauge functions find their elements by place in the list, so the row order in
 * kSlots is part of their contract.
 */
#include "game/Tessary/shell/Interface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmath.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Weapon.h"
#include "game/Tessary/shell/Dialogue.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Presentation.h"

// Null until SetUpInterface has run. InterfaceHandler checks it before the items run; the gauge
// functions and UpdatePlayer2Intf use it without a check and rely on that.
Interface* Intf = nullptr;

// clang-format off
const ItemDataStruct GfxData[GFX_ROWS] = {
    {"interfc2.tga",   0, 0,  64,  64,  64,  64, 64, 64, ITEM_SPRITE, 128, 128},  // 0
    {"interfc2.tga",   0, 0,  32,  32,  96,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  32,  32,   0,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  32,  32,  64,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},
    {"interfc1.tga",  48, 0,  24,  24, 224,  64, 32, 32, ITEM_SPRITE, 256, 256},  // 5
    {"interfc2.tga",   0, 0,  64,  64,  64,  64, 64, 64, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  32,  32,  96,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  32,  32,   0,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  32,  32,  32,  32, 32, 32, ITEM_SPRITE, 128, 128},
    {"interfc2.tga",   0, 0,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},  // 10
    {"interfc1.tga",  48, 0,  24,  24,  32,   0, 32, 32, ITEM_SPRITE, 256, 256},
    {nullptr,         50, 0,  32,  32,   0,   0, 16, 16, ITEM_NUMBER, 128, 128},
    {"interfc1.tga",   0, 6,  48,  48,   0, 160, 48, 48, ITEM_SPRITE, 256, 256},
    {"interfc2.tga",  41, 6,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},
    {nullptr,         55, 0,  32,  32,   0,   0, 16, 16, ITEM_NUMBER, 128, 128},  // 15
    {"interfc1.tga",   0, 6,  40,  40,   0,  96, 32, 32, ITEM_SPRITE, 256, 256},
    {"interfc2.tga",  45, 6,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},
    {nullptr,         50, 0,  32,  32,  96,  16, 16, 16, ITEM_NUMBER, 128, 128},
    {"interfc1.tga",   0, 6,  32,  32,   0,   0, 32, 32, ITEM_SPRITE, 256, 256},
    {"interfc2.tga",  41, 6,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},  // 20
    {nullptr,         50, 0,  32,  32,   0,   0, 16, 16, ITEM_NUMBER, 128, 128},
    {"interfc1.tga",   0, 0,  32,  32,   0,   0, 32, 32, ITEM_SPRITE, 256, 256},
    {"interfc2.tga",  41, 6,  48,  48,   0,  64, 64, 64, ITEM_SPRITE, 128, 128},
    {nullptr,        -32, 0, 384,  64,   0,   0,  0,  0, ITEM_DLGTEXT, 128, 128},
    {"DlgAOff.tga",  192, 0,  64,  64,   0,   0, 64, 64, ITEM_SPRITE, 64, 64},    // 25
    {"font_1.tga",     0, 0, 448,  68,   3,   3, 10, 10, ITEM_SPRITE, 128, 128},
    {nullptr,        -32, 0, 384,  64,   0,   0,  0,  0, ITEM_DLGTEXT, 128, 128},
    {"DlgAOff.tga",  192, 0,  64,  64,   0,   0, 64, 64, ITEM_SPRITE, 64, 64},
    {"font_1.tga",     0, 0, 448,  68,   3,   3, 10, 10, ITEM_SPRITE, 128, 128},
    {nullptr,          0, 0, 252, 448,   0,   0,  0,  0, ITEM_DLGTEXT, 128, 128},  // 30
    {"fail.tga",    -320, 0, 256, 256,   0,   0, 256, 256, ITEM_SPRITE, 256, 256},
    {nullptr,          0, 0, 320,  24,   0,   0,  0,  0, ITEM_TEXT, 128, 128},
    {"font_1.tga",     0, 0, 320,  24,   3,   3, 10, 10, ITEM_SPRITE, 128, 128},
};
// clang-format on

namespace {

// Screen anchors and item offsets, reference pixels.
constexpr SPos ModPos[8] = {{48, 48}, {568, 48}, {60, 432}, {320, 432}, {542, 432}, {320, 88}, {494, 230}, {320, 432}};
// Indexed by an item's ItemId, not by its slot. The offset is added to the anchor that ModId picks
// from ModPos.
constexpr SPos ItemPos[INTERFACE_SLOTS_USED] = {{0, 68}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                                                {0, -48}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};

// One item's start values. The status must not be 0, because RunInterfaceItem and UpdatePosition
// skip an item with status 0. The ids choose its anchor and offset, and nRows tells how many
// entries of rows are used.
struct SlotSetup {
    int slot;
    const char* log;
    InterfaceFunctionType function;
    int modId, itemId, status;
    int nRows;
    int rows[6];  // element rows in list order
};

// Set up in this order.
const SlotSetup kSlots[INTERFACE_SLOTS_USED] = {
    {SLOT_ARMOR, "Init Item Armor\n", ItemFuncArmor, 2, 3, 17, 3, {17, 16, 15}},
    {SLOT_HEALTH, "Init Item Health\n", ItemFuncHealth, 3, 2, 17, 3, {14, 13, 12}},
    {SLOT_AMMO, "Init Item Ammo\n", ItemFuncAmmo, 4, 4, 17, 3, {20, 19, 18}},
    {SLOT_AMMOPLANE, "Init Item Ammo Plane\n", ItemFuncAmmoPlane, 4, 5, 17, 3, {23, 22, 21}},
    {SLOT_FUEL, "Init Item Fuel\n", ItemFuncFuel, 0, 1, 1, 6, {11, 10, 9, 8, 7, 6}},
    {SLOT_ALTITUDE, "Init Item Altitude\n", ItemFuncAltitude, 0, 0, 1, 6, {5, 4, 3, 2, 1, 0}},
    {SLOT_DLG, "Init Item Dialogue\n", ItemFuncDlg, 5, 6, 1, 3, {26, 25, 24}},
    {SLOT_BRF, "Init Item Briefing Dialogue\n", ItemFuncBrf, 5, 7, 1, 3, {29, 28, 27}},
    {SLOT_PREBRF, "Init Item Pre Briefing Dialogue\n", ItemFuncPreBrf, 6, 8, 17, 2, {30, 31}},
    {SLOT_SPACETXT, "Init Item Space Text\n", ItemFuncSpaceTxt, 7, 9, 17, 2, {33, 32}},
};

// Actor types the gauges tell apart.
enum : int {
    // These values are compared with an actor's Type. T_car and T_CAR are two different types, 1
    // and 31, that happen to share an armour icon and an ammunition slot.
    T_PLANE = 0, T_car = 1, T_tank = 2, T_TRUCK = 8, T_AAGUN3 = 20, T_WOODBOAT = 21, T_TANK2 = 30, T_CAR = 31,
    T_TANK3 = 39, T_PLANE2 = 40, T_GGGUN = 41, T_MOTORCYCLE = 45, T_TORPBOAT = 47, T_BUNKERS = 48, T_BUNKERL = 49,
};

// The digits of all number elements come from this one texture, so elements of type ITEM_NUMBER
// hold none of their own.
void* DigitTex = nullptr;
bool digitTried = false;

// Without an interface the scale is 1, so reference pixels are taken as screen pixels.
float ScaleX() { return Intf ? Intf->ScrResScaleX : 1.0f; }
float ScaleY() { return Intf ? Intf->ScrResScaleY : 1.0f; }

// Sets the target and asks for a fade; UpdateItemGfx moves CAlpha towards it. Gauges may call this
// on every frame: at full strength the fade ends again in the same frame.
void ShowItem(InterfaceItem_* item) {
    item->Alpha = 1.0f;
    item->Status |= ITEM_FADEIN;
}

// The counterpart of ShowItem. The item is not gone at once: it fades over about ten frames, and
// UpdateItemGfx then marks it hidden.
void HideItem(InterfaceItem_* item) {
    item->Alpha = 0.0f;
    item->Status |= ITEM_FADEOUT;
}

// The quad's texture rectangle, corners top-left, bottom-left, bottom-right, top-right.
void SetQuadUV(Draw2DStruct* q, float uL, float vT, float uR, float vB) {
    q->u[0] = uL, q->v[0] = vT;
    q->u[1] = uL, q->v[1] = vB;
    q->u[2] = uR, q->v[2] = vB;
    q->u[3] = uR, q->v[3] = vT;
}

// An icon cell of "interfc1.tga", inset by a texel on each side.
void SetIconCell(_ItemDataList* e, int u, int v, int size) {
    // A cell of 32 at u 64 is read from 65/256 to 95/256. Leaving out the border keeps a filtered
    // texture from mixing in the neighbouring cell.
    const float texel = 1.0f / 256.0f;
    SetQuadUV(&e->DrawArgs, u / 256.0f + texel, v / 256.0f + texel, (u + size) / 256.0f - texel,
              (v + size) / 256.0f - texel);
}

// Returns a zeroed element that the caller must link into an item's list, or null when memory runs
// out. DataId keeps the row, because the size is read from GfxData again at each placement.
_ItemDataList* NewElement(int row) {
    auto* e = static_cast<_ItemDataList*>(std::calloc(1, sizeof(_ItemDataList)));
    if (!e) {
        Error("out of mem in InitInterface()");
        return nullptr;
    }
    const ItemDataStruct& g = GfxData[row];
    e->Scale = 1.0f;
    e->Rotate = 0.0f;
    // Alpha starts at 0 so that the element comes in with its item's fade.
    e->OrgCol = e->Col = {1.0f, 1.0f, 1.0f, 0.0f};
    e->DPos = {g.rx, g.ry};
    e->DataId = row;
    e->Type = g.Type;
    e->Dummy = 0;
    if (g.Type == ITEM_SPRITE && g.TexName) {
        e->pTex = CreateTextureFunc ? CreateTextureFunc(g.TexName, 0) : nullptr;
        Draw2DStruct* q = &e->DrawArgs;
        // The same inset of one texel as for the icon cells: row 11 starts at u 32 and is 32 wide
        // in a texture of 256, so it runs from 33/256 to 63/256.
        SetQuadUV(q, static_cast<float>(g.u + 1) / g.tx, static_cast<float>(g.v + 1) / g.ty,
                  static_cast<float>(g.u + g.du - 1) / g.tx, static_cast<float>(g.v + g.dv - 1) / g.ty);
        q->r = q->g = q->b = 1.0f;
        q->alpha = 0.0f;
        q->ColorKeyOn = 0;
        q->Type = 0;
    }
    return e;
}

// One digit of a number: a 16 x 14 reference-pixel quad from "interfc2.tga".
void ShowFigure(int d, int x, int y, const COLOR* col) {
    if (!digitTried) {
        // Marked before asking, so a texture that could not be had is not asked for again with
        // each digit.
        digitTried = true;
        DigitTex = CreateTextureFunc ? CreateTextureFunc("interfc2.tga", 1) : nullptr;
    }
    if (!DigitTex || !Draw2DTexture) return;
    // The digits stand seven to a row in cells of 17 x 15 texels. Digit 9 is in column 2 of row 1,
    // from u 34/128 to 51/128 and v 15/128 to 30/128. The caller must pass 0 to 9.
    int column = d % 7, row = d / 7;
    int w = static_cast<int>(x + 16.0f * ScaleX()) - x;
    int h = static_cast<int>(y + 14.0f * ScaleY()) - y;
    Draw2DStruct q = {};
    q.x[0] = x, q.y[0] = y;
    q.x[1] = x, q.y[1] = y + h;
    q.x[2] = x + w, q.y[2] = y + h;
    q.x[3] = x + w, q.y[3] = y;
    SetQuadUV(&q, 17.0f * column / 128.0f, 15.0f * row / 128.0f, (17.0f * column + 17.0f) / 128.0f,
              (15.0f * row + 15.0f) / 128.0f);
    q.r = col->r, q.g = col->g, q.b = col->b, q.alpha = col->a;
    q.z = 0.0f;
    q.ColorKeyOn = 0;
    q.Type = 0;
    Draw2DTexture(DigitTex, &q);
}

// Four digits 12 reference pixels apart, a shorter number moved left by half a
// digit per missing one.
void ShowNumbers(_ItemDataList* e, const InterfaceItem_* item) {
    float sx = ScaleX(), sy = ScaleY();
    // A negative value shows as 0.
    int v = e->Val < 0 ? 0 : e->Val;
    if (v > 9999) v = 9999;  // the field has four digits
    int x0 = static_cast<int>((e->DPos.X - 36) * sx + item->Pos.X);
    int y = static_cast<int>(e->DPos.Y * sy + item->Pos.Y);
    // At scale 1 the value 57 moves x0 left by 12, so its digits stand at 24 - 12 = 12 and 36 - 12
    // = 24 from the field's left edge. Their middle is 18, the same as for four digits at 0, 12,
    // 24 and 36.
    if (v <= 9) x0 = static_cast<int>(x0 - 18.0f * sx);
    else if (v <= 99) x0 = static_cast<int>(x0 - 12.0f * sx);
    else if (v <= 999) x0 = static_cast<int>(x0 - 6.0f * sx);
    if (v > 999) ShowFigure(v / 1000, x0, y, &e->Col);
    if (v > 99) ShowFigure((v % 1000) / 100, static_cast<int>(x0 + 12.0f * sx), y, &e->Col);
    if (v > 9) ShowFigure((v % 100) / 10, static_cast<int>(x0 + 24.0f * sx), y, &e->Col);
    ShowFigure(v % 10, static_cast<int>(x0 + 36.0f * sx), y, &e->Col);
}

// The warning lamps: the head element blinks every 10 ticks; the third and the
// sixth turn and pulse.
void WarningLamp(InterfaceItem_* item, float turn, float pulse) {
    // Dark means an own alpha of 0. To light the lamp again it is enough to drop ELEMENT_OWNALPHA,
    // since UpdateItemGfx then gives the element the item's alpha. That non-zero alpha is what the
    // next blink finds and turns off.
    _ItemDataList* lamp = ItemElement(item, 0);
    if (lamp && gPacketCounter % 10 == 0) {
        if (lamp->Col.a != 0.0f) {
            lamp->Col.a = 0.0f;
            lamp->Status |= ELEMENT_OWNALPHA;
        } else {
            lamp->Status &= ~ELEMENT_OWNALPHA;
        }
    }
    // The pulse swings between 0.5 and 1.0. With a pulse of 0.2 a full swing takes about 31 ticks,
    // with 0.3 about 21.
    float alpha = std::sin(gPacketCounter * pulse) * 0.25f + 0.75f;
    for (int place : {2, 5}) {
        _ItemDataList* e = ItemElement(item, place);
        if (!e) continue;
        // The angle adds up from call to call, and a non-zero angle sends UpdateSpritePosition
        // down its rotating path.
        e->Rotate += turn;
        e->Status |= ELEMENT_OWNALPHA;
        e->Col.a = alpha;
    }
}

// The result counts cells in the icon grid that ItemFuncArmor reads. Cells 0 and 1 are also the
// icons of a person's armour, so a type not listed here shows cell 0.
int VehicleArmorIcon(int type) {
    switch (type) {
        case T_PLANE: return 9;
        case T_car: return 4;
        case T_tank: return 5;
        case T_TRUCK: return 3;
        case T_AAGUN3: return 11;
        case T_WOODBOAT: return 10;
        case T_TANK2: return 6;
        case T_CAR: return 4;
        case T_TANK3: return 7;
        case T_PLANE2: return 8;
        case T_GGGUN: return 11;
        case T_MOTORCYCLE: return 2;
        case T_TORPBOAT: return 10;
        case T_BUNKERS:
        case T_BUNKERL: return 11;
        default: return 0;
    }
}

// The ammunition slot a vehicle type shows; -1 hides the gauge.
int VehicleAmmoSlot(int type) {
    // Slot 0 stands for Bullets, 1 for Shells and 2 for Gas; ItemFuncAmmo reads the count and
    // picks the icon by this number.
    switch (type) {
        case T_PLANE: case T_car: case T_AAGUN3: case T_CAR: case T_PLANE2: case T_GGGUN: case T_TORPBOAT:
        case T_BUNKERS: case T_BUNKERL:
            return 0;
        case T_tank: case T_TANK2:
            return 1;
        case T_TANK3:
            return 2;
        default:
            return -1;
    }
}

// The vehicles whose fuel runs low.
bool IsFuelType(int type) {
    // A type not listed, such as T_AAGUN3, T_GGGUN or the two bunker types, does not light the
    // fuel lamp, whatever its Fuel is.
    switch (type) {
        case T_PLANE: case T_car: case T_tank: case T_TRUCK: case T_WOODBOAT: case T_TANK2: case T_CAR: case T_TANK3:
        case T_PLANE2: case T_MOTORCYCLE: case T_TORPBOAT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The function goes first because it sets the values and fade flags that UpdateItemGfx draws; the
// other way round, the picture would lag one frame behind.
void RunInterfaceItem(InterfaceItem_* item) {
    if (item->Status == 0) return;
    if (item->InterfaceFunction) item->InterfaceFunction(item);
    if (item->ItemData) UpdateItemGfx(item);
}

// Place 0 is the head of the list. A null item or a list that is too short gives null, so callers
// test the result before using it.
_ItemDataList* ItemElement(InterfaceItem_* item, int place) {
    _ItemDataList* e = item ? item->ItemData : nullptr;
    while (e && place-- > 0) e = e->Next;
    return e;
}

void InitInterfaceSystem() { SetUpInterface(); }

Interface* SetUpInterface() {
    auto* intf = static_cast<Interface*>(std::calloc(1, sizeof(Interface)));
    if (!intf) {
        Error("out of mem in SetUpInterface()");
        return nullptr;
    }
    // Intf must be set before InitInterface, because placing the sprites asks ScaleX and ScaleY,
    // which read the scale through Intf.
    Intf = intf;
    InitInterface(intf);
    return intf;
}

void InitInterface(Interface* intf) {
    std::printf("Init Interface\n");
    intf->ScrRes = {OptionsMenu()->ScreenResX, OptionsMenu()->ScreenResY};
    // The factors are 1/640 and 1/480: a screen of 1280 x 960 gives a scale of 2 both ways.
    intf->ScrResScaleX = static_cast<float>(intf->ScrRes.X) * 0.0015625f;
    intf->ScrResScaleY = static_cast<float>(intf->ScrRes.Y) * 0.0020833334f;
    for (const SlotSetup& s : kSlots) {
        std::printf("%s", s.log);
        std::fflush(stdout);
        InterfaceItem_* item = &intf->Item[s.slot];
        item->ModId = s.modId;
        item->ItemId = s.itemId;
        item->Status = s.status;
        item->Alpha = 1.0f;
        item->CAlpha = 0.0f;
        item->InterfaceFunction = s.function;
        // New elements are put at the head, so the rows are taken from last to first to end up in
        // table order. For the armour rows {17, 16, 15} place 0 is row 17, place 1 the icon of row
        // 16 and place 2 the number of row 15. The same order decides what is drawn on top.
        for (int k = s.nRows - 1; k >= 0; --k) {
            _ItemDataList* e = NewElement(s.rows[k]);
            if (!e) return;
            e->Next = item->ItemData;
            item->ItemData = e;
            UpdateSpritePosition(e, item);
        }
    }
    // The corners computed in the loop used an item position of 0. That does not show, because
    // UpdateItemGfx computes them again before drawing.
    UpdatePosition(intf);
}

void UpdatePosition(Interface* intf) {
    for (int slot = 0; slot < INTERFACE_SLOTS_USED; ++slot) {
        InterfaceItem_* item = &intf->Item[slot];
        if (item->Status == 0) continue;
        // An id out of range falls back to entry 1, which adds no offset, and an anchor out of
        // range to the first one.
        int id = item->ItemId >= 0 && item->ItemId < INTERFACE_SLOTS_USED ? item->ItemId : 1;
        const SPos& m = ModPos[item->ModId >= 0 && item->ModId < 8 ? item->ModId : 0];
        // The parts are added in reference pixels and scaled once. The plane's ammunition item has
        // anchor (542, 432) and offset (0, -48), which makes (542, 384), or (1084, 768) at a scale
        // of 2.
        item->Pos.X = static_cast<int>((m.X + ItemPos[id].X + item->MPos.X) * intf->ScrResScaleX);
        item->Pos.Y = static_cast<int>((m.Y + ItemPos[id].Y + item->MPos.Y) * intf->ScrResScaleY);
    }
}

// DPos is the centre of the element relative to the item, not its corner: a sprite 48 wide reaches
// 24 reference pixels to either side of it.
void UpdateSpritePosition(_ItemDataList* e, const InterfaceItem_* item) {
    const ItemDataStruct& g = GfxData[e->DataId];
    float sx = ScaleX(), sy = ScaleY();
    float cx = e->DPos.X * sx + item->Pos.X;
    float cy = e->DPos.Y * sy + item->Pos.Y;
    Draw2DStruct* q = &e->DrawArgs;
    if (e->Rotate == 0.0f) {
        float w = g.dx * e->Scale * sx, h = g.dy * e->Scale * sy;
        float left = cx - w / 2.0f, top = cy - h / 2.0f;
        q->x[0] = static_cast<int>(left), q->y[0] = static_cast<int>(top);
        q->x[1] = static_cast<int>(left), q->y[1] = static_cast<int>(top + h);
        q->x[2] = static_cast<int>(left + w), q->y[2] = static_cast<int>(top + h);
        q->x[3] = static_cast<int>(left + w), q->y[3] = static_cast<int>(top);
        return;
    }
    // The turn is made in reference pixels and the scale applied afterwards. A turning sprite is
    // thus stretched along the screen's axes just like the rest of the display when the two scales
    // differ.
    float hw = g.dx * e->Scale / 2.0f, hh = g.dy * e->Scale / 2.0f;
    const float ox[4] = {-hw, -hw, hw, hw};
    const float oy[4] = {-hh, hh, hh, -hh};
    float c = std::cos(e->Rotate), s = std::sin(e->Rotate);
    for (int k = 0; k < 4; ++k) {
        q->x[k] = static_cast<int>((c * ox[k] - s * oy[k]) * sx + cx);
        q->y[k] = static_cast<int>((s * ox[k] + c * oy[k]) * sy + cy);
    }
}

void UpdateItemGfx(InterfaceItem_* item) {
    // A fade-in wins over a fade-out when both flags are set, so an item shown again while it was
    // fading out turns back from the alpha it has reached.
    if (item->Status & ITEM_FADEIN) {
        item->Status &= ~ITEM_HIDDEN;
        item->CAlpha += 0.1f;
        if (item->CAlpha >= item->Alpha) {
            item->CAlpha = item->Alpha;
            item->Status &= ~(ITEM_HIDDEN | ITEM_FADEIN);
        }
    } else if (item->Status & ITEM_FADEOUT) {
        if (item->Alpha >= 0.0001f && (item->Status & ITEM_HIDDEN)) item->Status &= ~ITEM_HIDDEN;
        // From full strength to a target of 0 this takes about ten frames. An item that is already
        // hidden goes straight to its target, so repeated HideItem calls change nothing.
        item->CAlpha -= 0.1f;
        if (item->CAlpha <= item->Alpha || (item->Status & ITEM_HIDDEN)) {
            item->CAlpha = item->Alpha;
            if (item->Alpha <= 0.001f) item->Status |= ITEM_HIDDEN;
            item->Status &= ~ITEM_FADEOUT;
        }
    }
    bool hidden = (item->Status & ITEM_HIDDEN) != 0;
    float sx = ScaleX(), sy = ScaleY();
    for (_ItemDataList* e = item->ItemData; e; e = e->Next) {
        // An element's own alpha counts while it is not above the item's. A lamp pulsing at 0.8 in
        // an item faded to 0.3 is drawn at 0.3, so it cannot outshine its item. Both fields are
        // kept in step because sprites are drawn with DrawArgs, numbers and texts with Col.
        if ((e->Status & ELEMENT_OWNALPHA) && e->Col.a <= item->CAlpha) {
            e->DrawArgs.alpha = e->Col.a;
        } else {
            e->Col.a = item->CAlpha;
            e->DrawArgs.alpha = item->CAlpha;
        }
        UpdateSpritePosition(e, item);
        // Dialogue text gets its call even while hidden, with the last argument 1; the other kinds
        // are skipped.
        if (hidden && e->Type != ITEM_DLGTEXT) continue;
        const ItemDataStruct& g = GfxData[e->DataId];
        // The text starts at the element's top left corner plus 12 reference pixels. Row 24 has
        // centre -32 and width 384, so at scale 1 with the item at x 320 it starts at 320 - 32 -
        // 192 + 12 = 108.
        int tx = static_cast<int>((e->DPos.X - g.dx / 2 + 12) * sx + item->Pos.X);
        int ty = static_cast<int>((e->DPos.Y - g.dy / 2 + 12) * sy + item->Pos.Y);
        switch (e->Type) {
            case ITEM_SPRITE:
                if (e->pTex && Draw2DTexture) Draw2DTexture(e->pTex, &e->DrawArgs);
                break;
            case ITEM_NUMBER:
                ShowNumbers(e, item);
                break;
            case ITEM_DLGTEXT:
                TextHandler(tx, ty, g.dx, g.dy, &e->Col, hidden ? 1 : 0);
                break;
            case ITEM_TEXT:
                ExtTextHandler(e->Ptr, tx, ty, g.dx, g.dy, &e->Col);
                break;
            default:
                break;
        }
    }
}

void UpdatePlayer2Intf() {
    OrgPlayerStruct* me = LocalPlayer();
    // Both pointers are cleared first, so that without a valid player the gauges find null and do
    // not report on the actor of an earlier frame.
    Intf->Player = nullptr;
    Intf->pProject = nullptr;
    if (!me || me->nProjects < 1 || me->pProjects[0] < 0 || me->pProjects[0] >= PMax) return;
    OrgProjectStruct* p = Pro[me->pProjects[0]];
    // Up the mother chain to the vehicle the player sits in; a mother without an
    // actor ends the climb.
    while (p->Mother && p->Player && !(p->Player->Flags & PLAYER_VEHICLE) && p->Mother->Player) p = p->Mother;
    Intf->Player = p->Player;
    Intf->pProject = p;
}

// Builds the interface on the first call if nothing has done so before; if that fails, no items
// are drawn. UpdatePlayer2Intf must come before the loop, as the gauges read the actor it stores.
// The loop relies on the slot numbers: the items it leaves out must have higher ones.
void InterfaceHandler() {
    SubtitlesCheck();
    if (!Intf && !SetUpInterface()) return;
    UpdatePlayer2Intf();
    // A match has no in-game dialogue window.
    int last = RespawnPlayersOn ? SLOT_AMMOPLANE : SLOT_DLG;
    for (int slot = 0; slot <= last; ++slot) RunInterfaceItem(&Intf->Item[slot]);
}

void InitInGameInterface() {
    ResetDialogueSystem();
    // The size 384 x 64 is that of the dialogue text rows in GfxData.
    if (GetTextHandleDlgDB()) InitTextHandle(nullptr, 0, 384, 64, 8, 14);
    if (!Intf) {
        Error("Interface at ingame hasn't been started Yet");
        return;
    }
    Intf->Intf_Status = INTF_INGAME;
    ResetInterfaceItemDlgSystem(&Intf->Item[SLOT_DLG]);
    std::printf("Initing ingame Status\n");
}

void ResetInterfaceStatus() {
    if (Intf) Intf->Intf_Status = INTF_NONE;
}

void DebugIntfStatus() {}

// The weapon is the first child of the hand's project. The result is -1 without a player, with a
// hand index out of range or with an empty hand, and ItemFuncAmmo hides the gauge for it.
int GetCurrentAmmoType() {
    OrgPlayerStruct* me = LocalPlayer();
    if (!me || me->Hand < 0 || me->Hand >= PMax) return -1;
    OrgProjectStruct* hand = Pro[me->Hand];
    if (hand->nChilds == 0 || !hand->pChilds[0]) return -1;
    return GetAmmoType(hand->pChilds[0]);
}

// ---- The gauges ----

void ItemFuncHealth(InterfaceItem_* item) {
    ShowItem(item);
    OrgPlayerStruct* me = LocalPlayer();
    _ItemDataList* icon = ItemElement(item, 1);
    _ItemDataList* number = ItemElement(item, 2);
    if (!me || !icon || !number) return;
    int health = me->Health;
    // A change shows the flash row on its own frame and the 10 frames after it.
    bool flash = false;
    // A stored value of 0 means that nothing has been shown yet, so the first health value does
    // not flash. Both losses and gains do.
    if (number->Val != 0 && number->Val != health) {
        icon->Dummy = 10;
        flash = true;
    } else if (icon->Dummy > 0) {
        --icon->Dummy;
        flash = true;
    }
    // The icon moves one cell for each 21 points: health 100 gives column 0, 50 gives 4 - 2 = 2
    // and 20 gives 4. Health above 104 would give a negative column, which the clamp takes back to
    // 0.
    int column = 4 - health / 21;
    if (column < 0) column = 0;
    if (column > 4) column = 4;
    SetIconCell(icon, column * 48, flash ? 208 : 160, 48);
    number->Val = health;
}

// Reports on the vehicle when the player sits in one, otherwise on the person. For a person the
// icon depends on ArmorAbsorbs and the number on Armor: 0.75 gives icon 1, 0.5 gives icon 0 and
// 0.3 hides the gauge.
void ItemFuncArmor(InterfaceItem_* item) {
    OrgPlayerStruct* a = Intf->Player;
    _ItemDataList* icon = ItemElement(item, 1);
    _ItemDataList* number = ItemElement(item, 2);
    if (!a || !icon || !number) {
        HideItem(item);
        return;
    }
    int n;
    if (a->Flags & PLAYER_VEHICLE) {
        n = VehicleArmorIcon(a->Type);
    } else if (a->ArmorAbsorbs >= 0.74f) {
        n = 1;
    } else if (a->ArmorAbsorbs >= 0.49f) {
        n = 0;
    } else {
        HideItem(item);  // no armour worth showing; the number is left as it was
        return;
    }
    ShowItem(item);
    // Eight icons to a row, starting at v 96: icon 9 is in column 1 of the second row, at (32,
    // 128).
    SetIconCell(icon, (n % 8) * 32, (3 + (n / 8) % 2) * 32, 32);
    number->Val = a->Armor;
}

void ItemFuncAmmo(InterfaceItem_* item) {
    OrgPlayerStruct* a = Intf->Player;
    _ItemDataList* icon = ItemElement(item, 1);
    if (!a || !icon) {
        HideItem(item);
        return;
    }
    int slot;
    if (a->Flags & PLAYER_VEHICLE) {
        slot = VehicleAmmoSlot(a->Type);
    } else {
        // A person's count is that of the weapon in hand: none for the knife or
        // for an item that is no weapon.
        int type = HeldWeaponSpendsAmmunition(a) ? GetCurrentAmmoType() : -1;
        // Ammunition types and slots number two kinds the other way round: type 1 is slot 2, the
        // Gas count, and type 2 is slot 1, the Shells count. The remaining values pass through,
        // among them -1, which hides the gauge.
        slot = type == 1 ? 2 : type == 2 ? 1 : type;
    }
    if (slot < 0) {
        HideItem(item);
        return;
    }
    ShowItem(item);
    // The icons for slots 0, 1 and 2 lie side by side at u 128, 160 and 192.
    SetIconCell(icon, (slot + 4) * 32, 128, 32);
    if (_ItemDataList* number = ItemElement(item, 2)) number->Val = slot == 1 ? a->Shells : slot == 2 ? a->Gas : a->Bullets;
}

// A second counter for the two plane types, placed above the ordinary one, which shows their
// Bullets. Its icon cell is the one that ItemFuncAmmo uses for slot 1, which counts Shells as
// well.
void ItemFuncAmmoPlane(InterfaceItem_* item) {
    OrgPlayerStruct* a = Intf->Player;
    _ItemDataList* icon = ItemElement(item, 1);
    if (!a || !icon || (a->Type != T_PLANE && a->Type != T_PLANE2)) {
        HideItem(item);
        return;
    }
    ShowItem(item);
    SetIconCell(icon, 160, 128, 32);
    if (_ItemDataList* number = ItemElement(item, 2)) number->Val = a->Shells;  // the bombs
}

void ItemFuncAltitude(InterfaceItem_* item) {
    OrgPlayerStruct* a = Intf->Player;
    OrgProjectStruct* p = Intf->pProject;
    if (a && p && (a->Type == T_PLANE || a->Type == T_PLANE2) && p->ShadowProject) {
        // The shadow's height stands for the ground below. With the shadow at RY 1000 and the
        // plane at 800 the height is 200, low enough for the warning.
        float height = p->ShadowProject->Position.RY - p->Position.RY;  // Y points down
        // The speed test keeps the lamp off for a plane that is standing still on the ground.
        if (height < 250.0f && SqrLengthR(&p->Speed) >= 30.0f) {
            ShowItem(item);
            WarningLamp(item, 0.2f, 0.2f);
            return;
        }
    }
    HideItem(item);
}

void ItemFuncFuel(InterfaceItem_* item) {
    OrgPlayerStruct* a = Intf->Player;
    // The lamp comes on below 0.1 and goes off again as soon as Fuel is back at 0.1 or more.
    if (a && IsFuelType(a->Type) && a->Fuel < 0.1f) {
        ShowItem(item);
        WarningLamp(item, 0.15f, 0.3f);
        return;
    }
    HideItem(item);
}

// Frees the elements before the interface that holds their lists, reading each Next before its
// element is freed. Textures are not handed back to the back end; the digits are asked for again
// at the next number drawn.
void ResetInterfaceForTest() {
    if (Intf) {
        for (InterfaceItem_& item : Intf->Item) {
            while (item.ItemData) {
                _ItemDataList* next = item.ItemData->Next;
                std::free(item.ItemData);
                item.ItemData = next;
            }
        }
        std::free(Intf);
        Intf = nullptr;
    }
    DigitTex = nullptr;
    digitTried = false;
}
