/*
 * Chooses, shows and fires what the player holds. The first child of the Hand object is the
 * selected weapon, and its DataIndex, looked up in the Weapons table, tells its slot.
 * RedWeaponKeys turns key bits into a selection, which sets WeaponMode; RedWeapons brings the
 * first-person model and arms in line with hand and mode, then fires if the mode is normal or
 * zoomed. Ammunition is tested before a shot and again after it, when a dry weapon is exchanged.
 * Grenades and packs are paid for at the press but leave the hand later, through timed events.
 */
#include "game/Tessary/actors/RedWeapon.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/Scrinst.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Parts.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Weapon.h"
#include "platform/names.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/WeaponStrip.h"

// At 1 it blocks damage in ChangePtrPlayerHealth, while healing still works.
int GodMode = 0;
// The project index of the one gas mask in the game, or -1 while nobody wears it.
int GasMaskInx = -1;
int ArmAnimations[ARM_ANIMATIONS] = {};
// Animations of the weapon models themselves, not of the arms; a model whose entry is -1 gets
// none.
int GunFireV = -1, RifFireV = -1, KpiFireV = -1, GreFireV = -1, DetFireV = -1;


namespace {

enum : int {
    SLOT_KNIFE = 1,
    SLOT_GUN = 2,
    SLOT_RIFLE = 3,
    SLOT_SNIPER = 4,
    SLOT_KPIST = 5,
    SLOT_GRENADE = 6,
    SLOT_DETONATOR = 7,
    SLOT_BAZOOKA = 8,
    SLOT_GAS = 9,
    SLOT_FLAME = 10,
};

// The order must follow the SLOT_ values, since the slot number is the index. Entry 0 is unused
// because 0 means no weapon slot.
const char* const SlotNames[WEAPON_SLOTS + 1] = {nullptr,   "knife",   "gun",     "rifle1", "SnipeGun", "kpist",
                                                 "grenade", "Detonat", "Bazooka", "gasw",   "flamew"};
int Weapons[WEAPON_SLOTS + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
bool slotsKnown = false;
int ExpPack2DataIndex = -1;

// Ticks between two steps to the next weapon or item. The sum is cut to a whole number, so a step
// at tick 100 stores 107 and the next is taken from tick 108.
constexpr float NEXT_WEAPON_GUARD = 7.28f;
// Tilts in radians, about 75 degrees for the gun and 174 for the bazooka, applied to the weapon in
// the hand just for the shot.
constexpr float GUN_TILT = 1.309f;
constexpr float BAZOOKA_TILT = 3.0416f;
constexpr float PI = 3.14159265f;

constexpr const char* KNIFE_SOUND = "Sounds\\FX\\WknUse.WAV";
constexpr const char* GUN_RELOAD = "Sounds\\FX\\WGunRel.WAV";
constexpr const char* RIFLE_RELOAD = "Sounds\\FX\\WRifRel.WAV";
constexpr const char* BAZOOKA_RELOAD = "Sounds\\FX\\WBaRel.WAV";
constexpr const char* FLAME_SOUND = "Sounds\\FX\\WFiFire.WAV";

bool IsLocal(const OrgPlayerStruct* me) {
    return me && LocalPlayer() == me;
}

// Gives null for a Hand outside the project table, which lets Selected and SelectWeapon go on
// without a range test of their own.
OrgProjectStruct* HandOf(const OrgPlayerStruct* me) {
    return me->Hand >= 0 && me->Hand < PMax ? Pro[me->Hand] : nullptr;
}
OrgProjectStruct* Selected(const OrgPlayerStruct* me) {
    OrgProjectStruct* hand = HandOf(me);
    return hand && hand->nChilds > 0 ? hand->pChilds[0] : nullptr;
}

// Gives 0 for an object that is not one of the weapons; callers treat that as a thing without
// ammunition.
int SlotOf(int dataIndex) {
    for (int s = 1; s <= WEAPON_SLOTS; ++s)
        if (Weapons[s] == dataIndex) return s;
    return 0;
}

// Each amount must equal what one shot takes off in Fire, ThrowGrenade or ThrowExpPack. With one
// bullet left the rifle, which spends two, already counts as empty while the gun does not. The
// knife and slot 0 never run out.
int OutOfAmmunition(const OrgPlayerStruct* me, int slot) {
    switch (slot) {
        case SLOT_GUN: case SLOT_SNIPER: case SLOT_KPIST: return OutOfBullets(me, 1);
        case SLOT_RIFLE: return OutOfBullets(me, 2);
        case SLOT_GRENADE: case SLOT_BAZOOKA: return OutOfShells(me, 1);
        case SLOT_DETONATOR: return OutOfShells(me, 2);
        case SLOT_GAS: return OutOfGas(me, 4);
        case SLOT_FLAME: return OutOfGas(me, 1);
        default: return 0;
    }
}

// The start tick is set every time, but an untimed mode leaves WeaponModeTime at its earlier
// value.
void SetMode(OrgPlayerStruct* me, int mode, bool timed) {
    me->WeaponMode = static_cast<int8_t>(mode);
    me->WeaponModeStartTime = gPacketCounter;
    if (timed) me->WeaponModeTime = WEAPON_MODE_TICKS;
}

void Turn(OrgProjectStruct* p, float angle) {
    // The axis is copied first, because the turn works on the project that owns it.
    VertexStruct axis = p->Right;
    RotateProject(p, nullptr, &axis, angle);
}

// A copy of an object held before the eye: drawn in the first-person view only,
// hitting nothing, without its script.
int FirstPersonCopy(const char* name, OrgPlayerStruct* me) {
    int k = GetProject(name, 0);
    OrgProjectStruct* p = Pro[k];
    ClearFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_HITLAND);
    KillScriptInstance(p->pScriptInstance);
    Fix1PWeapon(k);
    p->Flag |= PRO_INSIDEONLY;
    // The owner mark is what RebuildModel checks before it frees this model.
    p->Player = me;
    return k;
}

// The model before the eye follows the weapon in the hand.
void RebuildModel(OrgPlayerStruct* me, OrgProjectStruct* selected) {
    OrgProjectStruct* old = Part(me, RED_WEAPON);
    // Only a model marked as this player's own may be freed; otherwise the old one stays and the
    // change is given up.
    if (old->Player != me) {
        Error("ControlRed(WEAPON_INX)");
        return;
    }
    // The pack held in the hand is hidden while the models are exchanged.
    if (selected->nChilds > 0) ShowPart(selected->pChilds[0], false);
    old->Player = nullptr;
    FreeProject(old);

    const char* name = GetStringIndex(selected->DataIndex);
    int k = FirstPersonCopy(name, me);
    OrgProjectStruct* model = Pro[k];
    if (selected->DataIndex == Weapons[SLOT_DETONATOR]) {
        // The pack to be thrown next, held before the detonator.
        int pack = FirstPersonCopy("ExpPack", me);
        VertexStruct at = WorldPosition(model);
        PlaceProject(Pro[pack], at.RX, at.RY, at.RZ);
        AddChildToProject(model, Pro[pack]);
        ShowPart(model, false);
        Pro[pack]->WeaponType = selected->WeaponType;
    }
    me->pProjects[RED_WEAPON] = k;
    OrgProjectStruct* view = Part(me, RED_VIEW);
    AddChildToProject(view, model);
    PlaceProject(model, 0.0f, 0.0f, 0.0f);
    // The model is the first child: the arms' first system carries it.
    for (int i = 1; i < view->nChilds; ++i) {
        if (view->pChilds[i] != model) continue;
        view->pChilds[i] = view->pChilds[0];
        view->pChilds[0] = model;
        break;
    }
    GetObjects(k);
    model->Current = model->Large;
    // Weapons without an animation of their own keep -1 and skip the call below.
    int own = -1;
    int di = selected->DataIndex;
    if (di == Weapons[SLOT_GRENADE]) own = GreFireV;
    else if (di == Weapons[SLOT_DETONATOR]) own = DetFireV;
    else if (di == Weapons[SLOT_KPIST]) own = KpiFireV;
    else if (di == Weapons[SLOT_GUN]) own = GunFireV;
    else if (di == Weapons[SLOT_RIFLE]) own = RifFireV;
    if (own >= 0) AddAnimationToProject(k, own);
}

// The first arm animation (walk; fire and use follow) for the model.
int ArmsFor(const OrgPlayerStruct* me, int dataIndex) {
    switch (SlotOf(dataIndex)) {
        case SLOT_KNIFE: return 0;
        case SLOT_GUN: return 3;
        case SLOT_RIFLE: return 6;
        case SLOT_SNIPER: return 9;
        case SLOT_KPIST: return 12;
        case SLOT_GRENADE: return 15;
        case SLOT_DETONATOR: {
            int m = me->WeaponMode;
            return m == WMODE_NORMAL || m == WMODE_UNZOOM || m == WMODE_CHANGE ? 30 : 18;
        }
        case SLOT_GAS: return 24;
        case SLOT_FLAME: return 27;
        default: return 21;
    }
}

void FirstPersonModel(OrgPlayerStruct* me, OrgProjectStruct* selected) {
    // The model is rebuilt only when the hand holds another kind of object, so an ordinary tick
    // creates nothing.
    if (Part(me, RED_WEAPON)->DataIndex != selected->DataIndex) RebuildModel(me, selected);
    OrgProjectStruct* model = Part(me, RED_WEAPON);
    OrgProjectStruct* body = Part(me, RED_BODY);
    int arms = ArmsFor(me, model->DataIndex);

    model->WeaponType = selected->WeaponType;
    GetWeaponData(body->ProInx, model->ProInx, -1);

    int now = gPacketCounter;
    int anim = arms;
    float modelFrame = 0.0f;
    int mode = me->WeaponMode;
    // While a mode runs, the third arm animation follows its share of the time: 6 ticks into 24
    // give frame 0.25. A time of 0 counts as over at once and never reaches the division. Clearing
    // FireDelay keeps an old shot's animation from resuming afterwards.
    if (mode != WMODE_NORMAL && mode != WMODE_ZOOMED) {
        float e = static_cast<float>(now - me->WeaponModeStartTime);
        if (e >= me->WeaponModeTime) {
            // Only changing and arming end by time here; zooming and unzooming are ended by
            // RedWeaponKeys.
            if (mode == WMODE_CHANGE) SetMode(me, WMODE_NORMAL, false);
            if (mode == WMODE_ARMING) SetMode(me, WMODE_ZOOMED, false);
        } else {
            anim = arms + 2;
            me->CurAnimFrame = e / me->WeaponModeTime;
            me->FireDelay = 0;
        }
    }
    // Read again, since a mode that has just run out lets the walking or firing animation start in
    // this same tick.
    mode = me->WeaponMode;
    if (mode == WMODE_NORMAL || mode == WMODE_ZOOMED) {
        int e = now - me->FireStart;
        // Strictly between start and delay: 5 ticks into a delay of 10 give frame 0.5 for arms and
        // model alike.
        if (e > 0 && e < me->FireDelay) {
            anim = arms + 1;
            me->CurAnimFrame = static_cast<float>(e) / static_cast<float>(me->FireDelay);
            modelFrame = me->CurAnimFrame;
        } else {
            anim = arms;
            // With PartOfPower at 1 the walk frame gains 1.0 in 72 ticks.
            me->CurAnimFrame += body->PartOfPower / 72.0f;
        }
    }
    // In a match the arms are posed even when not looked through, because Fire then shoots from
    // this model and needs its position.
    if ((IsLocal(me) && IsViewInside()) || nPlayers >= 2) {
        Morph(Part(me, RED_VIEW)->ProInx, anim, me->CurAnimFrame, 1.0f);
        Morph(model->ProInx, 0, modelFrame, 1.0f);
    }

    if (SlotOf(model->DataIndex) != SLOT_DETONATOR) return;
    mode = me->WeaponMode;
    // The detonator's model stands for two things: a pack to throw in these modes, the detonator
    // itself in the others. Pack and model are therefore shown in turn, and for other players'
    // actors both stay hidden.
    bool throwing = mode == WMODE_NORMAL || mode == WMODE_CHANGE || mode == WMODE_UNZOOM;
    OrgProjectStruct* pack = model->nChilds > 0 ? model->pChilds[0] : nullptr;
    if (IsLocal(me)) {
        if (pack) ShowPart(pack, throwing);
        ShowPart(model, !throwing);
    } else {
        if (pack) ShowPart(pack, false);
        ShowPart(model, false);
    }
    // In the hand: the detonator while armed, else the next pack to throw.
    if (!throwing) {
        ShowPart(selected, true);
        if (selected->nChilds > 0) ShowPart(selected->pChilds[0], false);
        return;
    }
    ShowPart(selected, false);
    // A new pack is made only when the hand has none and the last throw is nearly over: with a
    // FireDelay of 30, from tick 29 after the press. A FireStart of 0 means nothing has been
    // thrown, so there is no wait.
    if (selected->nChilds == 0 && (me->FireStart == 0 || now - me->FireStart > me->FireDelay - 2)) {
        if (ExpPack2DataIndex == -1) ExpPack2DataIndex = GetDataIndex("ExpPack2");
        int k = GetProject("ExpPack2", 0);
        OrgProjectStruct* next = Pro[k];
        Fix1PWeapon(k);
        KillScriptInstance(next->pScriptInstance);
        ClearFlag(next, PRO_HITOBJECTS);
        ClearFlag(next, PRO_HITLAND);
        VertexStruct at = WorldPosition(selected);
        PlaceProject(next, at.RX, at.RY, at.RZ);
        AddChildToProject(selected, next);
        next->Player = me;
        ShowPart(next, false);
    }
}

void Detonate(OrgPlayerStruct* me) {
    if (ExpPack2DataIndex == -1) ExpPack2DataIndex = GetDataIndex("ExpPack2");
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        // The pack waiting in the hand has the same DataIndex and owner, so the shot bit is needed
        // to pick out those already thrown.
        if (p->Player == me && (p->Type & 1) && p->DataIndex == ExpPack2DataIndex)
            AddFuncPtrEvent(gPacketCounter + DETONATION_TICKS, DetonateExpPack, p);
        // The list may also end in an entry that points to itself, which would otherwise loop
        // forever.
        if (p->NextEnumed == p) break;
    }
}

// One press of the fire button with the weapon in hand.
void Fire(OrgPlayerStruct* me, OrgProjectStruct* weapon, int index) {
    OrgProjectStruct* body = Part(me, RED_BODY);
    int slot = SlotOf(weapon->DataIndex);
    bool firstPerson = nPlayers >= 2 || (IsLocal(me) && IsViewInside());
    // Shots leave from the model in the first-person view, else from the weapon
    // in the hand.
    int state = me->StateUpper;
    int bodyInx = me->pProjects[RED_BODY];
    int from = firstPerson ? me->pProjects[RED_WEAPON] : weapon->ProInx;

    if (slot == SLOT_DETONATOR && me->WeaponMode == WMODE_ZOOMED) {
        // The packs thrown go off however many are left to throw; a press that
        // set nothing off keeps the detonator armed.
        if (state != 61) return;
        Detonate(me);
    } else if (OutOfAmmunition(me, slot)) {
        // A dry weapon fires nothing.
    } else {
        switch (slot) {
            case SLOT_KNIFE:
                PlayFX(KNIFE_SOUND, body, 1.0f, 0.1f, 0);
                UseActiveItem(weapon, index);
                RemoveItemMenu(me);
                // Outside the multiplayer rules the AI hears it.
                if (RespawnPlayersOn != 1) AddToAIAlertList(me, &body->Position);
                break;
            case SLOT_GUN:
                // Cuts off the reload sound of the previous shot before this shot starts it again.
                StopFX(GUN_RELOAD, body);
                if (firstPerson) {
                    SingleBarrelFire(me, bodyInx, from, 0.5f, -0.3f, 5.0f, "Sounds\\FX\\WGunFi.WAV", 1);
                } else if (state == 22) {
                    // Seen from outside, the gun is tilted for the shot and then turned back by
                    // the same angle, or the tilt would add up shot by shot.
                    Turn(weapon, GUN_TILT);
                    SingleBarrelFire(me, bodyInx, from, 0.0f, 2.5f, 1.8f, "Sounds\\FX\\WGunFi.WAV", 1);
                    Turn(weapon, -GUN_TILT);
                    if (weapon->nChilds > 0) Turn(weapon->pChilds[0], GUN_TILT);
                }
                PlayFX(GUN_RELOAD, body, 0.2f, 0.6f, 0);
                me->Bullets -= 1;
                break;
            case SLOT_RIFLE:
                if (firstPerson)
                    SingleBarrelFire(me, bodyInx, from, 0.0f, -0.6f, 6.5f, "Sounds\\FX\\WGunFi.WAV", 1);
                else
                    SingleBarrelFire(me, bodyInx, from, 0.0f, -0.4f, 7.5f, "Sounds\\FX\\WGunFi.WAV", 1);
                PlayFX(RIFLE_RELOAD, body, 0.2f, 0.6f, 0);
                me->Bullets -= 2;
                break;
            case SLOT_SNIPER:
                // The muzzle offset depends on the view, and in first person also on whether the
                // rifle is zoomed.
                if (!firstPerson)
                    SingleBarrelFire(me, bodyInx, from, 0.0f, -1.0f, 6.0f, "Sounds\\FX\\WGunFi.WAV", 1);
                else if (me->WeaponMode == WMODE_NORMAL)
                    SingleBarrelFire(me, bodyInx, from, 0.25f, -0.1f, 11.0f, "Sounds\\FX\\WGunFi.WAV", 1);
                else
                    SingleBarrelFire(me, bodyInx, from, -0.5f, -1.15f, 11.0f, "Sounds\\FX\\WGunFi.WAV", 1);
                PlayFX(RIFLE_RELOAD, body, 0.2f, 0.6f, 0);
                me->Bullets -= 1;
                break;
            case SLOT_KPIST:
                SingleBarrelFire(me, bodyInx, from, -0.1f, -0.4f, firstPerson ? 5.0f : 4.7f, "Sounds\\FX\\WMaFire.WAV",
                                 1);
                me->Bullets -= 1;
                break;
            // The throwing functions take the shells off themselves, so nothing is subtracted here
            // or for the packs.
            case SLOT_GRENADE:
                ThrowGrenade(me);
                break;
            case SLOT_DETONATOR:
                if (me->WeaponMode == WMODE_NORMAL) ThrowExpPack(me);
                break;
            case SLOT_BAZOOKA:
                if (!firstPerson && state == 34) {
                    Turn(weapon, BAZOOKA_TILT);
                    CannonFire(me, bodyInx, from, 0.0f, 0.0f, 8.0f, "Sounds\\FX\\WBaFire.WAV", 0.1f);
                    Turn(weapon, -BAZOOKA_TILT);
                }
                if (firstPerson) CannonFire(me, bodyInx, from, 0.0f, 0.0f, 8.0f, "Sounds\\FX\\WBaFire.WAV", 0.1f);
                PlayFX(BAZOOKA_RELOAD, body, 0.2f, 0.6f, 0);
                me->Shells -= 1;
                break;
            case SLOT_GAS:
                GasGrenadeFire(me, bodyInx, from, 0.0f, -0.2f, 10.0f);
                PlayFX(BAZOOKA_RELOAD, body, 0.2f, 0.6f, 0);
                me->Gas -= 4;
                break;
            case SLOT_FLAME:
                FlameThrower(me, Pro[from], 0.0f, 0.0f, firstPerson ? 8.0f : 7.0f);
                // The sound loops until RedWeapons stops it on a tick without firing.
                PlayFX(FLAME_SOUND, body, 0.45f, 0.6f, FX_LOOP);
                me->Gas -= 1;
                break;
            default:
                break;
        }
    }
    // The shot just fired may have been the last. Slot 0 is left out because it has no ammunition
    // to run out of.
    if (slot != 0 && OutOfAmmunition(me, slot)) SelectSecondBestWeapon(me);
}

}  // namespace

// Fills the table once. The entry points that compare slots call it first, so they may be used in
// any order.
void SetWeaponDI() {
    if (slotsKnown) return;
    for (int s = 1; s <= WEAPON_SLOTS; ++s) Weapons[s] = GetDataIndex(SlotNames[s]);
    slotsKnown = true;
}

// Gives 0 for no player, an empty hand, the knife and objects that are no weapon.
int HeldWeaponSpendsAmmunition(const OrgPlayerStruct* me) {
    const OrgProjectStruct* weapon = me ? Selected(me) : nullptr;
    const char* name = weapon ? GetStringIndex(weapon->DataIndex) : nullptr;
    if (!name) return 0;
    // By name, so that the display asks nothing of a library without the weapons.
    for (int s = 1; s <= WEAPON_SLOTS; ++s)
        if (NameEquals(name, SlotNames[s])) return s != SLOT_KNIFE ? 1 : 0;
    return 0;
}

// Puts the weapon of a slot in the hand and gives 1, or gives 0 and changes nothing when it is not
// carried or is empty. Choosing the sniper rifle or detonator already in hand toggles its zoomed
// or armed mode instead.
int SelectWeapon(OrgPlayerStruct* me, int Slot) {
    SetWeaponDI();
    if (Slot < 1 || Slot > WEAPON_SLOTS) return 0;
    int out[WEAPON_SLOTS + 1];
    for (int s = 1; s <= WEAPON_SLOTS; ++s) out[s] = OutOfAmmunition(me, s);
    OrgProjectStruct* hand = HandOf(me);
    if (!hand || hand->nChilds == 0) return 0;
    int mode = me->WeaponMode;
    int found = -1;
    for (int j = 0; j < hand->nChilds && found < 0; ++j) {
        if (hand->pChilds[j]->DataIndex != Weapons[Slot]) continue;
        // A detonator already in the hand may be chosen without shells while it is not armed;
        // otherwise packs thrown with the last shells could never be set off.
        bool armedDetonator =
            Slot == SLOT_DETONATOR && j == 0 && mode != WMODE_ZOOMING && mode != WMODE_ZOOMED;
        if (!out[Slot] || armedDetonator) found = j;
    }
    if (found < 0) return 0;
    SetActiveItem(hand, found);
    ShowWeapons(hand);
    RemoveItemMenu(me);
    // found is the place the weapon had before SetActiveItem, so 0 means it was already selected.
    // In any mode but normal and zoomed the key changes no mode, yet the answer is still 1.
    if (found == 0 && (Slot == SLOT_SNIPER || Slot == SLOT_DETONATOR)) {
        // The selected weapon again: zoom or arm.
        if (mode == WMODE_NORMAL) {
            if (Slot == SLOT_DETONATOR)
                SetMode(me, WMODE_ARMING, true);
            else
                SetMode(me, WMODE_ZOOMING, false);
        } else if (mode == WMODE_ZOOMED) {
            if (Slot == SLOT_SNIPER)
                SetMode(me, WMODE_UNZOOM, false);
            else
                SetMode(me, WMODE_CHANGE, true);
        }
    } else {
        // Going through the change mode holds fire back until WeaponModeTime has passed.
        SetMode(me, WMODE_CHANGE, true);
    }
    return 1;
}

void SelectNextWeapon(OrgPlayerStruct* me) {
    SetWeaponDI();
    OrgProjectStruct* selected = Selected(me);
    if (!selected) return;
    int slot = SlotOf(selected->DataIndex);
    if (slot == 0) return;
    OrgProjectStruct* hand = HandOf(me);
    for (int step = 1; step < WEAPON_SLOTS; ++step) {
        // Goes round the slots from 1 to 10: from slot 9 the next tried are 10, 1 and 2. The loop
        // stops before the starting slot, and a weapon without ammunition is passed over because
        // SelectWeapon gives 0.
        int s = (slot - 1 + step) % WEAPON_SLOTS + 1;
        bool held = false;
        for (int j = 0; j < hand->nChilds && !held; ++j) held = hand->pChilds[j]->DataIndex == Weapons[s];
        if (held && SelectWeapon(me, s)) return;
    }
}

// Called when a weapon has run dry. A detonator not yet armed is selected again, which arms it
// from the normal mode so that the packs already out can be set off; everything else falls back to
// the knife.
void SelectSecondBestWeapon(OrgPlayerStruct* me) {
    SetWeaponDI();
    OrgProjectStruct* selected = Selected(me);
    int mode = me->WeaponMode;
    if (selected && selected->DataIndex == Weapons[SLOT_DETONATOR] && mode != WMODE_ZOOMING && mode != WMODE_ZOOMED)
        SelectWeapon(me, SLOT_DETONATOR);
    else
        SelectWeapon(me, SLOT_KNIFE);
}

// The shell is paid now, while the grenade appears GRENADE_RELEASE_TICKS later, in time with the
// arm. Gives 0 without cost when no grenade is in hand or no shell is left.
int ThrowGrenade(OrgPlayerStruct* me) {
    SetWeaponDI();
    OrgProjectStruct* selected = Selected(me);
    if (!selected || selected->DataIndex != Weapons[SLOT_GRENADE] || OutOfShells(me, 1)) return 0;
    AddFuncPtrEvent(gPacketCounter + GRENADE_RELEASE_TICKS, ReleaseGrenade, selected);
    me->Shells -= 1;
    return 1;
}

// Does not check which weapon is selected, so the caller must know that it is the detonator. A
// pack costs two shells.
int ThrowExpPack(OrgPlayerStruct* me) {
    OrgProjectStruct* selected = Selected(me);
    if (!selected || OutOfShells(me, 2)) return 0;
    AddFuncPtrEvent(gPacketCounter + EXPPACK_RELEASE_TICKS, ReleaseExpPack, selected);
    me->Shells -= 2;
    return 1;
}

void ReleaseGrenade(void* Project) {
    auto* p = static_cast<OrgProjectStruct*>(Project);
    // The owner is looked up at release, not at the press: a weapon that has lost its Player by
    // then throws nothing.
    if (p->Player) MakeGrenade(p->Player, p->ProInx, 0);
}

void ReleaseExpPack(void* Project) {
    auto* p = static_cast<OrgProjectStruct*>(Project);
    if (p->Player) MakeGrenade(p->Player, p->ProInx, 1);
}

void DetonateExpPack(void* Project) { ExplodePtrGrenade(Project); }

// Prepares an object to be held: it collides with nothing, and its faces are set to full white
// with vertex colours. GetObjects comes first because the faces of Large are changed. Without
// Large the flags are still set, but the faces are left alone and an error is reported.
void Fix1PWeapon(int ProjectIndex) {
    GetObjects(ProjectIndex);
    OrgProjectStruct* p = Pro[ProjectIndex];
    ClearFlag(p, PRO_FULLBRIGHT);
    ClearFlag(p, PRO_NOIMPULSE);
    SetFlag(p, PRO_KEEPOBJECTS);
    SetFlag(p, PRO_ROTATES);
    ClearFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_HITLAND);
    if (!p->Large) {
        Error("Fix1PWeapon Larg = NULL");
        return;
    }
    for (int f = 0; f < p->Large->nFaces; ++f) {
        OrgFaceStruct* face = p->Large->OrgpFaces[f];
        face->r = face->g = face->b = 255;
        face->Type = static_cast<uint16_t>((face->Type & ~FACE_COLORED) | FACE_VERTEXCOLOR);
    }
}

// Gives the local player's visible first-person weapon, or -1. The tests run from view to player
// to hand, so each index is checked before it is used.
int GetGunIndex() {
    if (!IsViewInside()) return -1;
    if (localPlayer < 0 || !pPlayers || localPlayer >= nPlayers) return -1;
    const OrgPlayerStruct* player = pPlayers[localPlayer];
    if (!player || player->Hand < 0 || player->Hand >= PMax) return -1;
    if (IsCameraLockedOnExternal()) return -1;
    if (Pro[player->Hand]->nChilds == 0) return -1;
    int gun = player->pProjects[RED_WEAPON];
    if (gun < 0 || gun >= PMax || !(Pro[gun]->Flag & PRO_VISIBLE)) return -1;
    return gun;
}

// Mode 1 puts the mask on and 0 takes it off. Repeating either does nothing, so a second mask is
// never made.
void GasMask(OrgPlayerStruct* me, int Mode) {
    if (Mode == 1 && GasMaskInx == -1) {
        int k = GetProject("gasmask", 1);
        OrgProjectStruct* mask = Pro[k];
        ClearFlag(mask, PRO_ROTATES);
        AddChildToProject(Part(me, RED_UPPER), mask);
        GasMaskInx = k;
    } else if (Mode == 0 && GasMaskInx != -1) {
        FreeProject(Pro[GasMaskInx]);
        GasMaskInx = -1;
    }
}

int UsingGasMask() { return GasMaskInx != -1 ? 1 : 0; }

// The mask is placed anew each tick because it follows a vertex of the torso, which the animation
// moves.
void UpdateGasMask(OrgPlayerStruct* me) {
    if (GasMaskInx == -1) return;
    OrgProjectStruct* torso = Part(me, RED_UPPER);
    if (!torso->Large || torso->Large->nVertices == 0) return;
    OrgProjectStruct* mask = Pro[GasMaskInx];
    if (IsViewInside()) {
        ShowPart(mask, false);
        return;
    }
    // On the torso's first corner, facing the way the torso faces.
    VertexStruct at{};
    const VertexStruct* corner = torso->Large->pVertices[0];
    at.RX = corner->RX, at.RY = corner->RY, at.RZ = corner->RZ;
    ToProjectSpace(torso, &at);
    mask->Dof = torso->Dof;
    mask->Up = torso->Up;
    mask->Right = torso->Right;
    VertexStruct up = mask->Up;
    RotateProject(mask, nullptr, &up, PI);
    // These offsets run along the mask's axes after the half turn, when Dof and Right point
    // opposite to the torso's. The -0.27 therefore moves it along the torso's own Dof.
    const float along = -0.27f, side = 0.95f, lift = -0.35f;
    at.RX += mask->Dof.RX * along + mask->Right.RX * side + mask->Up.RX * lift;
    at.RY += mask->Dof.RY * along + mask->Right.RY * side + mask->Up.RY * lift;
    at.RZ += mask->Dof.RZ * along + mask->Right.RZ * side + mask->Up.RZ * lift;
    mask->Position.RX = at.RX, mask->Position.RY = at.RY, mask->Position.RZ = at.RZ;
    ResetDetectRotated(mask);
    ShowPart(mask, true);
}

void ShowFirstPersonWeapon(OrgPlayerStruct* me, int show) {
    // An actor with too few parts has no such model, and the index would lie outside its list.
    if (me->nProjects <= RED_WEAPON) return;
    ShowPart(Part(me, RED_WEAPON), show != 0);
}

void RedWeaponKeys(OrgPlayerStruct* me) {
    SetWeaponDI();
    // Bits 3 to 6 of ShipStatus hold one number: 0 for no key, 1 for the next weapon, 2 to 11 for
    // slots 1 to 10 and 12 for the next item. A status of 40 gives 5 and so slot 4, the sniper
    // rifle.
    if (me->ShipStatus & (8 | 16 | 32 | 64)) {
        int k = (me->ShipStatus >> 3) & 15;
        bool guardOpen = gPacketCounter > me->ChangeVehicleStart;
        if (k == 1 && guardOpen) {
            SelectNextWeapon(me);
            me->ChangeVehicleStart = static_cast<int>(static_cast<float>(gPacketCounter) + NEXT_WEAPON_GUARD);
        } else if (k >= 2 && k <= 11) {
            if (SelectWeapon(me, k - 1) && IsLocal(me)) std::printf("Weapon %d in hand\n", k - 1);
        } else if (k == 12 && guardOpen) {
            NextActiveItem(me);
            me->ChangeVehicleStart = static_cast<int>(static_cast<float>(gPacketCounter) + NEXT_WEAPON_GUARD);
        }
        // Leaving while a key is down keeps zooming and unzooming from finishing until it is
        // released, so a held key toggles the zoom only once.
        return;
    }
    if (me->WeaponMode == WMODE_ZOOMING) SetMode(me, WMODE_ZOOMED, false);
    if (me->WeaponMode == WMODE_UNZOOM) SetMode(me, WMODE_NORMAL, false);
}

void RedWeapons(OrgPlayerStruct* me, int index) {
    SetWeaponDI();
    OrgProjectStruct* body = Part(me, RED_BODY);
    OrgProjectStruct* weapon = Selected(me);
    if (weapon) FirstPersonModel(me, weapon);
    // The selection is read again after the model's update, so that Fire works with what the hand
    // holds now.
    weapon = Selected(me);
    // Lower states 10 to 12 are those in water, where no weapon fires.
    bool inWater = me->StateLower >= 10 && me->StateLower <= 12;
    int mode = me->WeaponMode;
    if ((me->ShipStatus & 1) && !inWater && (mode == WMODE_NORMAL || mode == WMODE_ZOOMED)) {
        if (weapon) Fire(me, weapon, index);
    } else if (weapon) {
        // Runs on every tick without firing, whatever weapon is held, so the flame's loop also
        // ends after a change of weapon.
        StopFX(FLAME_SOUND, body);
    }
    UpdateGasMask(me);
}

// The table keeps its old numbers until the next SetWeaponDI looks them all up again.
void ResetRedWeaponForTest() {
    slotsKnown = false;
    ExpPack2DataIndex = -1;
    GasMaskInx = -1;
    GodMode = 0;
}
