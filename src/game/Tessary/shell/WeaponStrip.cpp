/*
 * Times and draws the weapon strip, and draws single inventory icons. ShowWeapons sets the tick at
 * which the strip ends and the hand it stands for; InternalShowWeapons reads that state, takes the
 * opacity from StripAlpha and clears the state once the tick has passed. The object entries are
 * looked up and the two pictures made at first use and then kept.
 */
#include "game/Tessary/shell/WeaponStrip.h"

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "system/Fatal.h"

int ShowWeaponTime = 0;
OrgProjectStruct* ShowWeaponHandProject = nullptr;
int DoWeaponFade = 1;
int Weapons_di[STRIP_WEAPONS] = {};
const int Weapons_Icon_Inx[STRIP_WEAPONS] = {17, 15, 13, 18, 14, 19, 20, 22, 21, 16};

namespace {

// The slot order is shared with Weapons_di and Weapons_Icon_Inx, so a weapon moved here has to
// move in the icon table too.
const char* const WeaponNames[STRIP_WEAPONS] = {"knife",   "gun",     "rifle1",  "SnipeGun", "kpist",
                                                "grenade", "detonat", "Bazooka", "gasw",     "flamew"};
bool weaponsKnown = false;
void* iconPicture = nullptr;
void* framePicture = nullptr;

}  // namespace

void InitWeaponsDI() {
    if (weaponsKnown) return;
    for (int k = 0; k < STRIP_WEAPONS; ++k) Weapons_di[k] = GetDataIndex(WeaponNames[k]);
    weaponsKnown = true;
}

void ShowWeapons(OrgProjectStruct* hand) {
    if (!hand) return;
    const OrgPlayerStruct* me = LocalPlayer();
    if (hand->Player != me) return;
    // A strip already up is only prolonged, without a new fade: shown at tick 1000 it runs to
    // 1182, and a change at 1100 moves that to 1282.
    if (ShowWeaponTime == 0) DoWeaponFade = 1;
    ShowWeaponTime = static_cast<int>(static_cast<float>(gPacketCounter) + STRIP_SHOW_TICKS);
    ShowWeaponHandProject = hand;
}

int CheckIfAddedItemIsWeapon(OrgProjectStruct* item) {
    InitWeaponsDI();
    for (int k = 0; k < STRIP_WEAPONS; ++k) {
        if (item->DataIndex == Weapons_di[k]) {
            ShowWeapons(item->Mother);
            return 1;
        }
    }
    return 0;
}

// For a strip begun at tick 1000 and shown until 1182: at 1003 the opacity is 3 / 7.28, about
// 0.41; at 1008 the flag is cleared and it is 1; at 1180 it is 2 / 7.28, about 0.27.
float StripAlpha(int shownUntil, int* fadeIn) {
    float t = static_cast<float>(gPacketCounter - (shownUntil - static_cast<int>(STRIP_SHOW_TICKS)));
    float r = static_cast<float>(shownUntil - gPacketCounter);
    float a = 1.0f;
    if (*fadeIn == 1) {
        a = t * 0.13736263736263735f;  // 1 / 7.28
        if (a > 1.0f) *fadeIn = 0;
    }
    if (*fadeIn == 0) a = r < STRIP_FADE_TICKS ? r / STRIP_FADE_TICKS : 1.0f;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

void InternalShowWeapons() {
    if (ShowWeaponTime == 0) return;
    if (gPacketCounter > ShowWeaponTime || !ShowWeaponHandProject) {
        ShowWeaponTime = 0;
        ShowWeaponHandProject = nullptr;
        DoWeaponFade = 1;
        return;
    }
    InitWeaponsDI();
    float a = StripAlpha(ShowWeaponTime, &DoWeaponFade);
    float t = static_cast<float>(gPacketCounter - (ShowWeaponTime - static_cast<int>(STRIP_SHOW_TICKS)));
    // 0.0015625 is 1 / 640: the layout is made for a width of 640, where ten slots 36 apart from
    // 142 end at 498 and leave the same 142 on the right. At 1280 the sizes double.
    float s = static_cast<float>(ScreenWidth) * 0.0015625f;
    int y = static_cast<int>(10.0f * s);
    int size = static_cast<int>(32.0f * s);
    float step = 36.0f * s;
    int slotX[STRIP_WEAPONS];
    slotX[0] = static_cast<int>(142.0f * s);
    for (int k = 1; k < STRIP_WEAPONS; ++k) slotX[k] = static_cast<int>(static_cast<float>(slotX[k - 1]) + step);
    for (int k = 0; k < STRIP_WEAPONS; ++k) DrawInventoryIcon(EMPTY_SLOT_ICON, slotX[k], y, size, a);

    const OrgProjectStruct* hand = ShowWeaponHandProject;
    for (int k = 0; k < STRIP_WEAPONS; ++k) {
        // j is the weapon's place among the hand's children, and place 0 is the one in hand. A
        // weapon not found leaves just its empty frame.
        int j = 0;
        while (j < hand->nChilds && hand->pChilds[j]->DataIndex != Weapons_di[k]) ++j;
        if (j == hand->nChilds) continue;
        // The weapon in hand grows to 1.5 times over the fade; the others are dimmed.
        float f = 1.0f, o = 0.0f, brightness = 0.7f;
        if (j == 0) {
            f = t / STRIP_FADE_TICKS / 2.0f + 1.0f;
            if (f > 1.5f) f = 1.5f;
            // Half the growth is taken off x and y, so the icon grows about its centre: with s at
            // 1 and f at 1.5 it is 48 wide and shifted by 8.
            o = (f - 1.0f) * 32.0f * s / 2.0f;
            brightness = 1.0f;
        }
        DrawInventoryIcon(Weapons_Icon_Inx[k], static_cast<int>(static_cast<float>(slotX[k]) - o),
                          static_cast<int>(static_cast<float>(y) - o), static_cast<int>(f * s * 32.0f),
                          brightness * a);
    }
}

void DrawInventoryIcon(int icon, int x, int y, int size, float alpha) {
    if (!CreateTextureFunc || !Draw2DTexture) return;
    if (!iconPicture) {
        iconPicture = CreateTextureFunc("interfc1.tga", 1);
        if (!iconPicture) {
            Error("ShowWeapons() interfc1.tga not found");
            return;
        }
    }
    if (!framePicture) {
        framePicture = CreateTextureFunc("interfc2.tga", 1);
        if (!framePicture) {
            Error("ShowWeapons() interfc2.tga not found");
            return;
        }
    }
    float u0, u1, v0, v1;
    void* picture = iconPicture;
    if (icon == EMPTY_SLOT_ICON) {
        picture = framePicture;
        u0 = 0.0f, u1 = 0.5f, v0 = 0.5f, v1 = 1.0f;
    } else {
        // The picture is 256 wide with eight cells of 32 to a row: icon 17 is column 1, row 2, so
        // u runs from 0.125 to 0.25 and v from 0.25 to 0.375.
        u0 = static_cast<float>(32 * (icon % 8)) / 256.0f;
        u1 = static_cast<float>(32 * (icon % 8) + 32) / 256.0f;
        v0 = static_cast<float>(32 * (icon / 8)) / 256.0f;
        v1 = static_cast<float>(32 * (icon / 8) + 32) / 256.0f;
    }
    // Inset by a hair so that the neighbouring cells do not bleed in.
    u0 *= 1.01f, v0 *= 1.01f;
    u1 *= 0.99f, v1 *= 0.99f;
    Draw2DStruct quad{};
    int x1 = x + size - 1, y1 = y + size - 1;
    quad.x[0] = x, quad.y[0] = y, quad.u[0] = u0, quad.v[0] = v0;     // top left
    quad.x[1] = x, quad.y[1] = y1, quad.u[1] = u0, quad.v[1] = v1;    // bottom left
    quad.x[2] = x1, quad.y[2] = y1, quad.u[2] = u1, quad.v[2] = v1;   // bottom right
    quad.x[3] = x1, quad.y[3] = y, quad.u[3] = u1, quad.v[3] = v0;    // top right
    quad.r = quad.g = quad.b = 1.0f;
    quad.alpha = 0.99f * alpha;
    quad.z = 0.0f;
    quad.ColorKeyOn = 0;
    quad.Type = 0;
    Draw2DTexture(picture, &quad);
}

void ResetWeaponStripForTest() {
    weaponsKnown = false;
    iconPicture = framePicture = nullptr;
    ShowWeaponTime = 0;
    ShowWeaponHandProject = nullptr;
    DoWeaponFade = 1;
}
