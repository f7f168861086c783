/*
 * Builds and drives the player's person: a hidden body that moves, animated legs and torso
 * attached to it, skis, and a first-person view. ControlRed runs once a tick and takes the input
 * record through inventory, look, water check, state machines, movement and weapons, in that
 * order, as earlier steps change the state or input bits that later ones read. Legs and torso are
 * two layers, each with its own state, frame and timer, over the single table RedStates. That
 * table is filled at program start, while CreateRed loads the animations when the first person is
 * made. The visible flag of the first ski is the only record of whether skis are worn.
 */
#include "game/Tessary/actors/Red.h"

#include <cmath>
#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Parts.h"
#include "game/Tessary/actors/PersonHit.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Explosion.h"
#include "system/Fatal.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "platform/crt.h"
#include "system/System.h"

// Time of the last look outside a match; 0 means there is none yet. Together with factor it is
// shared by all persons, not kept per record.
float PrevTime = 0.0f;
float factor = 0.0f;

// The rows of RedStates name an animation by its index in this table, 0 to 37, so moving a row
// means changing FillRedStates too.
LoadAnmInfoStruct RedLowerAnmInfo[RED_ANIMATION_ROWS + 1] = {
    {0, 17, 1, -1},    {19, 36, 1, -1},   {38, 56, 1, -1},   {57, 75, 1, -1},   {76, 93, 1, -1},
    {95, 110, 1, -1},  {112, 131, 1, -1}, {133, 153, 1, -1}, {154, 172, 1, -1}, {173, 176, 1, -1},
    {178, 194, 0, -1}, {195, 211, 0, -1}, {212, 225, 0, -1}, {226, 242, 0, -1}, {243, 259, 0, -1},
    {260, 276, 0, -1}, {277, 289, 0, -1}, {290, 314, 0, -1}, {315, 323, 0, -1}, {324, 334, 0, -1},
    {335, 349, 0, -1}, {350, 364, 0, -1}, {365, 381, 0, -1}, {382, 396, 0, -1}, {397, 417, 0, -1},
    {418, 436, 0, -1}, {437, 457, 0, -1}, {458, 474, 0, -1}, {475, 491, 0, -1}, {492, 506, 0, -1},
    {507, 527, 0, -1}, {528, 558, 0, -1}, {559, 590, 0, -1}, {597, 611, 0, -1}, {617, 620, 1, -1},
    {622, 630, 0, -1}, {631, 640, 0, -1}, {641, 656, 0, -1}, {0, 0, 0, -1},
};
// Filled by FillRedStates with a copy of the lower table; the two are then loaded from different
// animation files.
LoadAnmInfoStruct RedUpperAnmInfo[RED_ANIMATION_ROWS + 1];

StateInfoStruct RedStates[NUMBER_OF_STATES];

namespace {

constexpr const char* SWIM_SOUND = "SOUNDS\\FX\\cswim.wav";
constexpr const char* SKI_SOUND = "SOUNDS\\FX\\cskidown.wav";
constexpr float PI = 3.14159265f;

// Mouse look: pixels per radian, the steepest look up or down, and the look
// rate of a match (per tick, the mouse movement coming with the input record).
constexpr float LOOK_PIXELS = 600.0f;
// Compared with the RY of the view direction, so for a unit vector 0.9 is about 64 degrees from
// level.
constexpr float LOOK_LIMIT = 0.9f;
constexpr float MATCH_LOOK_FACTOR = 60.0f / 36.4f;
constexpr float SNIPER_LOOK = 0.1f;
constexpr float WALK_POWER = 0.25f;   // times Gravity
constexpr float SWIM_POWER = 0.08f;
constexpr float SIDE_STEP = -0.75f;
constexpr float JUMP_PUSH = 1.0f;
constexpr float GROUND_NORMAL_Y = -0.6f;   // a contact normal steeper than this is ground
constexpr float BODY_DRAG = 0.00025f;
constexpr uint8_t WALK_GRIP = 10;
constexpr uint8_t SKI_GRIP = 20;
constexpr float DEEP_WATER = 20.0f;        // the body this far above its shadow swims
constexpr float RING_GROWTH = 1.03f;
constexpr int RING_TICKS = 72;
constexpr float USE_DELAY = 36.4f;

// Data indices looked up on first use; -1 means not yet looked up.
int SkiDataIndex = -1;
int FlameWDataIndex = -1;
int SnipeGunDataIndex = -1;
int AnimationsLoaded = 0;
// The transition lists live as long as the program.
int TransitionsAdded = 0;

using Row = StateRow;

void Put(const Row& r) { PutStateRow(RedStates, r); }

constexpr int NONE = STATE_STAY;

// Fills the states both layers share. The first two values of a row are the state and its
// animation row, and NONE stands for a state that names no successor. The numbers are used
// directly elsewhere: 10 to 12 for water, 13 to 19 for skis, 46 to 51 for hits, 52 to 58 for
// deaths and 110 for choking.
bool FillRedStates() {
    BlankStates(RedStates);
    const Row rows[] = {
        {0, 9, 4, 0, 1, NONE, 2, -1, 0},        {1, 5, 0.6f, 1, 0, NONE, 2, -1, 0},
        {2, 5, 0.6f, 0, 1, NONE, 2, -1, 0},     {3, 33, 1, 0, 1, NONE, 12, -1, 0},
        {4, 5, 1, 0, 1, NONE, 2, -1, 0},        {5, 5, 1, 1, 0, NONE, 2, -1, 0},
        {6, 3, 1, 0, 1, NONE, 2, -1, 0},        {7, 3, 1, 1, 0, NONE, 2, -1, 0},
        {8, 4, 0.6f, 0, 1, NONE, 2, -1, 0},     {9, 4, 1, 1, 0, NONE, 2, -1, 0},
        {10, 8, 1, 0, 1, NONE, 2, -1, 0},       {11, 6, 2, 0.3f, 0.6f, NONE, 1, -1, 0},
        {12, 6, 1, 0, 1, NONE, 2, -1, 0},       {13, 34, 1, 0, 1, NONE, 2, -1, 0},
        {14, 35, 0.5f, 0, 1, 15, 4, -1, 0},     {15, 35, 0.4f, 0.9f, 1, NONE, 5, -1, 0},
        {16, 35, 0.4f, 0.9f, 0, 13, 4, -1, 0},  {17, 36, 0.5f, 0, 1, 18, 4, -1, 0},
        {18, 36, 0.4f, 0.9f, 1, NONE, 5, -1, 0}, {19, 36, 0.4f, 0.9f, 0, 13, 4, -1, 0},
        {44, 16, 0.5f, 0, 1, NONE, 12, -1, 0},  {45, 17, 1, 0, 0.51f, NONE, 12, -1, 0},
        {52, 26, 2, 0, 1, NONE, 4, -1, 0},      {53, 27, 2, 0, 1, NONE, 4, -1, 0},
        {59, 37, 0.3f, 0, 0.62f, 60, 4, -1, 0}, {60, 37, 1, 0.5f, 0.66f, NONE, 1, 145, 62},
        {61, 37, 0.2f, 0.66f, 1, NONE, 12, -1, 0}, {62, 37, 0.3f, 0.62f, 0, NONE, 4, -1, 0},
        {63, 16, 0.5f, 0, 1, NONE, 12, -1, 0},  {110, 32, 5, 0, 1, NONE, 16, -1, 0},
    };
    for (const Row& r : rows) Put(r);
    // Six weapon groups of four rows: draw, hold, fire, lower.
    for (int g = 0; g < 6; ++g) {
        // Group 2, for example, takes states 28 to 31 and animation row 12. The six groups
        // together cover states 20 to 43 and rows 10 to 15, so a seventh would run into 44 to 47.
        int base = 20 + 4 * g, anim = 10 + g;
        bool pistol = g == 2;  // the machine pistol's group
        Put({base, anim, 0.3f, 0, pistol ? 0.6f : 0.5f, base + 1, 4, -1, 0});
        // Holding uses a short piece of the animation around the point where drawing ends, and
        // names the lowering state as its last value.
        Put({base + 1, anim, 1, pistol ? 0.6f : 0.5f, pistol ? 0.55f : 0.45f, NONE, 1, g == 0 ? 36 : 145, base + 3});
        if (pistol)
            Put({base + 2, anim, 0.1f, 0.6f, 0.8f, NONE, 17, 18, base + 1});
        else
            Put({base + 2, anim, g == 0 ? 0.2f : 0.4f, g == 0 ? 0.75f : 0.6f, 1, NONE, 12, -1, 0});
        Put({base + 3, anim, 0.3f, 0.5f, 0.3f, NONE, 4, -1, 0});
    }
    for (int k = 0; k < 6; ++k) Put({46 + k, 18 + k, 0.3f, 0, 1, NONE, 12, -1, 0});   // hit reactions
    // States 54 to 58 in order, the ones DeathFor answers for hits on the body; state 54 plays row
    // 28.
    const int deaths[] = {28, 24, 25, 29, 30};
    for (int k = 0; k < 5; ++k) Put({54 + k, deaths[k], 2, 0.15f, 1, NONE, 4, -1, 0});
    // Copies the closing row as well. It has to happen before the animations are loaded, so that
    // each table receives its own.
    for (int r = 0; r <= RED_ANIMATION_ROWS; ++r) RedUpperAnmInfo[r] = RedLowerAnmInfo[r];
    return true;
}
// The initialiser runs the fill during start-up, so the table is ready before a person is created.
// It must stay below the tables it writes.
const bool RedStatesFilled = FillRedStates();

bool InWaterState(int s) { return s >= 10 && s <= 12; }

bool IsLocal(const OrgPlayerStruct* me) {
    // The first test keeps a null record from counting as local when there is no local player
    // either.
    return me && LocalPlayer() == me;
}

int PlayerIndex(const OrgPlayerStruct* me) {
    for (int i = 0; i < nPlayers; ++i)
        if (pPlayers[i] == me) return i;
    return -1;
}

// The state number and its animation values must change together, or the layer would go on with
// the frame and step of the old state.
void EnterLower(OrgPlayerStruct* me, int state) {
    me->StateLower = static_cast<uint16_t>(state);
    InitAnim(RedStates, me, &me->StateLower, &me->AnmIncLower, &me->CurAnimFrameLower, &me->MorphCountLower);
}
void EnterUpper(OrgPlayerStruct* me, int state) {
    me->StateUpper = static_cast<uint16_t>(state);
    InitAnim(RedStates, me, &me->StateUpper, &me->AnmIncUpper, &me->CurAnimFrameUpper, &me->MorphCountUpper);
}


// Showing the first ski is what makes SkisOn answer true from now on. The stronger grip is not set
// here but by SkiMode on each tick.
void SkisOnNow(OrgPlayerStruct* me) {
    PlayFX(SKI_SOUND, Part(me, RED_BODY), 0.7f, 0.3f, FX_LOOP);
    EnterLower(me, 13);
    EnterUpper(me, 13);
    ShowPart(Part(me, RED_SKI1), true);
    ShowPart(Part(me, RED_SKI2), true);
}

// Taken off through the inventory both layers stand again; in water the
// swimming states stay.
void SkisOff(OrgPlayerStruct* me, bool stand) {
    if (stand) {
        EnterLower(me, 0);
        EnterUpper(me, 0);
    }
    ShowPart(Part(me, RED_SKI1), false);
    ShowPart(Part(me, RED_SKI2), false);
    // Undoes what skiing changed on the body. The grip in particular would stay at SKI_GRIP, as
    // SkiMode does nothing once the skis are off.
    OrgProjectStruct* body = Part(me, RED_BODY);
    body->DragInDof = body->DragNotDof = BODY_DRAG;
    body->PermanentGrip = WALK_GRIP;
    StopFX(SKI_SOUND, body);
}

struct V3 {
    float x, y, z;
};
V3 Sub(const VertexStruct* a, const VertexStruct* b) { return {a->RX - b->RX, a->RY - b->RY, a->RZ - b->RZ}; }
// The order matters: exchanging a and b reverses the result.
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 R(const VertexStruct& v) { return {v.RX, v.RY, v.RZ}; }
// Scales to length 1; false for a zero vector, which has no direction.
bool Unit(V3* v) {
    float n = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // Written as a negated test so that a NaN length is refused as well.
    if (!(n > 0.0f)) return false;
    v->x /= n, v->y /= n, v->z /= n;
    return true;
}
void SetR(VertexStruct* v, V3 a) { v->RX = a.x, v->RY = a.y, v->RZ = a.z; }

// The body is kept upright and turned by the mouse; the view holder looks up
// and down.
void MouseLook(OrgPlayerStruct* me) {
    // Turns mouse movement into two rotations: the whole body about its Up axis, and only the view
    // holder about its Right axis. Afterwards Roll and Pitch hold the angles applied on this tick
    // and no longer the raw input.
    OrgProjectStruct* body = Part(me, RED_BODY);
    OrgProjectStruct* view = Part(me, RED_VIEW);
    int x, y;
    double now = 0.0;
    if (RespawnPlayersOn) {
        factor = MATCH_LOOK_FACTOR;
        // In a match Roll and Pitch arrive as hundredths of pixels moved. A Roll of 0.5 gives x =
        // -50, then 50 / 600 = 0.083, and times 1.648 a turn of about 0.137 rad.
        x = static_cast<int>(me->Roll * -100.0f);
        y = static_cast<int>(me->Pitch * -100.0f);
    } else {
        now = GetExactTime();
        // Scales with the time since the last look, counted in sixtieths of a second. The first
        // look has nothing to measure from and gets 0, so the view does not jump.
        factor = PrevTime == 0.0f ? 0.0f : static_cast<float>((now - PrevTime) * 60.0);
        PeekMouse();
        x = MouseX;
        y = -MouseY;
        // Cleared after reading, so that each movement counts once.
        ResetMouse();
        if (InvertMouse) y = -y;
    }
    // Must follow both branches above, as each of them sets factor anew. A zoomed sniper rifle
    // turns at a tenth of the rate.
    if (!SkisOn(me) && me->WeaponMode == WMODE_ZOOMED && Part(me, RED_WEAPON)->DataIndex == SnipeGunDataIndex)
        factor *= SNIPER_LOOK;

    me->Roll = x != 0 ? static_cast<float>(-x) / LOOK_PIXELS : 0.0f;
    me->Pitch = y != 0 ? static_cast<float>(-y) / (XtoY * LOOK_PIXELS) : 0.0f;
    me->Roll *= factor;
    me->Pitch *= factor;
    // Only a movement further past the limit is dropped, so the view can always come back. A step
    // of a quarter turn or more is dropped whole.
    if ((view->Dof.RY < -LOOK_LIMIT && me->Pitch < 0.0f) || (view->Dof.RY > LOOK_LIMIT && me->Pitch > 0.0f) ||
        std::fabs(me->Pitch) >= PI / 2.0f)
        me->Pitch = 0.0f;
    if (me->Pitch != 0.0f) {
        // A copy, because the rotation changes the view's own Right.
        VertexStruct axis = view->Right;
        RotateProject(view, nullptr, &axis, me->Pitch);
    }
    if (me->Roll != 0.0f) {
        VertexStruct axis = body->Up;
        RotateProject(body, nullptr, &axis, me->Roll);
    }
    if (!RespawnPlayersOn) PrevTime = static_cast<float>(now);
}

// The inventory menu: fire closes it, use takes the selected item.
void Inventory(OrgPlayerStruct* me, int index) {
    if (CheckItemMenuActive(me)) {
        // Fire closes the menu on release, not on press. While it is held the branch below moves
        // FireStart 10 ticks ahead: last held at tick 100 it is 110, so at 101, with the button
        // up, the menu closes and FireStart returns to 0.
        if (!(me->ShipStatus & 1) && me->FireStart > gPacketCounter) {
            SetFireStart(me, 0);
            RemoveItemMenu(me);
        } else if (me->ShipStatus & 1) {
            SetFireStart(me, gPacketCounter + 10);
            // Removes the fire and use bits, so that the press meant for the menu is not also
            // taken as a shot later in the same tick.
            me->ShipStatus &= static_cast<uint8_t>(~3);
        } else {
            ShowFirstPersonWeapon(me, 0);
            if ((me->ShipStatus & 2) && gPacketCounter > me->ChangeVehicleStart) {
                OrgProjectStruct* item = SelectActiveItem(me);
                // Skis are put on or off here, in addition to the general handling of the item.
                if (item && item->DataIndex == SkiDataIndex) ToggleSkis(me);
                UseActiveItem(item, index);
                // Use is accepted again only after this tick: used at 100 it stores 136, so 137 is
                // the first tick that counts.
                me->ChangeVehicleStart = static_cast<int>(static_cast<float>(gPacketCounter) + USE_DELAY);
            }
            me->ShipStatus &= static_cast<uint8_t>(~2);
        }
    } else {
        // Other players' weapons are not drawn in first person, and neither is the local one while
        // swimming.
        ShowFirstPersonWeapon(me, IsLocal(me) && !InWaterState(me->StateLower));
    }
}

}  // namespace

// Fills both type tables, the three arm animations of each of eleven weapons, and the separate
// firing ones. CreateRed must have this done before it attaches animations to a person.
void LoadRedAnimations() {
    LoadTypeAnimations(RedLowerAnmInfo, "ANM\\redlower.anm");
    LoadTypeAnimations(RedUpperAnmInfo, "ANM\\redupper.anm");
    const char* prefixes[] = {"Kni", "Gun", "Sho", "Sni", "Mgu", "Gre", "Det", "Baz", "Gas", "Fla", "Exp"};
    const char* kinds[] = {"WS", "FS", "US"};
    for (int w = 0; w < 11; ++w) {
        for (int k = 0; k < 3; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "ANM\\%s3%s.anm", w == 4 && k == 2 ? "MGu" : prefixes[w], kinds[k]);
            // Weapon w has the slots 3w to 3w + 2: w = 4 with k = 1 is slot 13. Code that picks an
            // arm animation depends on this layout.
            ArmAnimations[w * 3 + k] = LoadAnimation(0, ANIM_WHOLE_FILE, name, 1.0f, k < 2 ? 1 : 0);
        }
    }
    GunFireV = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\Gun3FV.anm", 1.0f, 0);
    RifFireV = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\Sho3FV.anm", 1.0f, 1);
    KpiFireV = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\Mgu3FV.anm", 1.0f, 0);
    GreFireV = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\Gre3FV.anm", 1.0f, 0);
    DetFireV = LoadAnimation(0, ANIM_WHOLE_FILE, "ANM\\Det3FV.anm", 1.0f, 1);
}

// The order in which the parts are added decides their slots, and Part() finds them again through
// the RED_ constants, so a new part must not be put between the existing ones.
void CreateRed(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    me->Type = Type;
    // The animations belong to all persons together and are loaded for the first one only. The
    // transitions have a flag of their own, so loading the animations again does not add them
    // twice.
    if (!AnimationsLoaded) {
        LoadRedAnimations();
        if (!TransitionsAdded) AddTransitions(RedStates, 1);
        AnimationsLoaded = TransitionsAdded = 1;
    }

    // The body: an invisible tetrahedron that walks.
    int body = AddPersonPart(me, "Tetra", 1, nullptr, 0, 0, 0);
    OrgProjectStruct* b = Pro[body];
    b->ExplodeFunction = RedHit;
    b->UpdateFunction = RedManTrackUpdateFunction;
    b->DragInDof = b->DragNotDof = BODY_DRAG;
    b->DragRotate = 0.02f;
    b->Mass = 20.0f;
    b->Inertia = 10.0f;
    b->Elasticity = 0.0f;
    b->MaximumPower = Gravity * WALK_POWER;
    b->MaximumTurning = 0.5f;
    b->GearRatio[0] = 0.03f;
    b->PermanentGrip = WALK_GRIP;
    b->Flag |= PRO_BODY;
    ClearFlag(b, PRO_VISIBLE);
    // The body's direction is set by the upright step and MouseLook in ControlRed.
    ClearFlag(b, PRO_ROTATES);
    PlaceProject(b, x, y, z);

    int legs = AddPersonPart(me, "redlower", 1, b, 0, -15.0f, 0);
    PartHitsNothing(Pro[legs]);
    Pro[legs]->InstanceModifier = 0.35f;
    int torso = AddPersonPart(me, "redupper", 1, Pro[legs], 0, 0, 0);
    OrgProjectStruct* t = Pro[torso];
    t->Flag |= PRO_ANIMPOSONLY;
    ClearFlag(t, PRO_MOVES);
    ClearFlag(t, PRO_ROTATES);
    t->InstanceModifier = 0.35f;
    int hand = AddPersonPart(me, "red", 1, t, 0, 0, 0);
    ClearFlag(Pro[hand], PRO_VISIBLE);
    PartHitsNothing(Pro[hand]);
    me->Hand = hand;
    for (float side : {-2.0f, 2.0f}) {
        int ski = AddPersonPart(me, "ski", 1, Pro[legs], side, 19.0f, 0);
        // The skis exist from the start and begin hidden, which also means not worn.
        ClearFlag(Pro[ski], PRO_VISIBLE);
        PartHitsNothing(Pro[ski]);
    }
    // The first-person view: the holder of the arm animations, the weapon model
    // (none until a weapon is held) and a spare holder.
    int view = AddPersonPart(me, nullptr, 0, b, 0, -3.0f, 0);
    PartHitsNothing(Pro[view]);
    int weapon = AddPersonPart(me, nullptr, 0, Pro[view], 0, 0, 0);
    PartHitsNothing(Pro[weapon]);
    int view2 = AddPersonPart(me, nullptr, 0, Pro[view], 0, 0, 0);
    PartHitsNothing(Pro[view2]);
    CreateShadow("manSH", me);

    AddTypeAnimations(RedLowerAnmInfo, legs);
    AddTypeAnimations(RedUpperAnmInfo, torso);
    for (int a : ArmAnimations) AddAnimationToProject(view, a);

    me->RadarTarget = -1;
    me->FireDelay = 36;
    me->ControlFunction = ControlRed;
    me->ReactionSpeed = 2.0f;
    me->Health = 100;
    me->Bullets = 0;
    me->Armor = 0;
    me->HeadPosition = ShortVertexStruct{0.0f, 0.0f, 0.0f};
    // SetState works through this pointer and reports an error when it is null.
    me->StateMachine = RedStates;
    me->StateLower = me->StateUpper = 0;
    // Not a state of the table, so the first pass has no real state behind it. Set before the two
    // layers enter state 0.
    me->PrevStateLower = me->PrevStateUpper = 65535;
    EnterLower(me, 0);
    EnterUpper(me, 0);
}

void ControlRed(OrgPlayerStruct* me) {
    // Part() below needs the full set of parts. A burst body owns none and stops here.
    if (me->nProjects < RED_PARTS) return;
    OrgProjectStruct* body = Part(me, RED_BODY);
    OrgProjectStruct* legs = Part(me, RED_LOWER);
    OrgProjectStruct* torso = Part(me, RED_UPPER);

    // Riding: the vehicle is driven through the input record.
    if (body->Mother) {
        // Somebody who mounts from the water would otherwise take the looping sounds along.
        if (InWaterState(me->StateLower)) {
            StopFX(SWIM_SOUND, body);
            StopFX(SKI_SOUND, body);
        }
        return;
    }
    // The player stands still while the pre-mission camera tour runs.
    if (BriefingRunning) return;
    if (SnipeGunDataIndex == -1) SnipeGunDataIndex = GetDataIndex("SnipeGun");
    // Known before the inventory is looked at, from the first tick of a run on.
    if (FlameWDataIndex == -1) FlameWDataIndex = GetDataIndex("flamew");
    if (SkiDataIndex == -1) SkiDataIndex = GetDataIndex("ski");

    if (IsLocal(me)) {
        // The local player's own legs and torso would block an inside view, so they are hidden for
        // it and shown again outside.
        bool inside = IsViewInside();
        ShowPart(legs, !inside);
        ShowPart(torso, !inside);
    }

    if (me->Health < 1) {
        // Input is cleared first, while both state machines keep running so that the death
        // animation plays on.
        me->Speed = me->Yaw = me->Roll = me->Pitch = 0.0f;
        StateMachine(RedStates, me, legs->ProInx, &me->StateLower, &me->PrevStateLower, &me->AnmIncLower,
                     &me->CurAnimFrameLower, &me->StateRestoreTimeoutLower, &me->MorphCountLower);
        StateMachine(RedStates, me, torso->ProInx, &me->StateUpper, &me->PrevStateUpper, &me->AnmIncUpper,
                     &me->CurAnimFrameUpper, &me->StateRestoreTimeoutUpper, &me->MorphCountUpper);
        // The dead body only falls.
        body->Speed.RX = body->Speed.RZ = body->Speed.PX = body->Speed.PZ = 0.0f;
        body->Force.RX = body->Force.RZ = body->Force.PX = body->Force.PZ = 0.0f;
        return;
    }

    // Upright.
    VertexStruct axis = body->Dof;
    // Takes the tilt's sine as its angle, which is close for small tilts: 0.1 stands for 0.1002
    // rad. What remains is corrected on the next tick. The spin is then cleared so that collisions
    // do not keep turning the person.
    RotateProject(body, nullptr, &axis, body->Right.RY);
    axis = body->Right;
    RotateProject(body, nullptr, &axis, -body->Dof.RY);
    body->Speed.PX = body->Speed.PY = body->Speed.PZ = 0.0f;
    int index = PlayerIndex(me);

    // Comes before movement and weapons, since an open menu takes the fire and use bits out of
    // ShipStatus.
    Inventory(me, index);
    // A camera locked on an outside object leaves the player where he stands.
    if (IsCameraLockedOnExternal()) return;

    MouseLook(me);

    // Each layer is checked by itself with its own state and timer. This precedes the state
    // machines, so they already work on the water state.
    CheckRedInWater(RedStates, me, legs->ProInx, &me->StateLower, &me->PrevStateLower, &me->AnmIncLower,
                    &me->CurAnimFrameLower, &me->StateRestoreTimeoutLower, &me->MorphCountLower);
    CheckRedInWater(RedStates, me, torso->ProInx, &me->StateUpper, &me->PrevStateUpper, &me->AnmIncUpper,
                    &me->CurAnimFrameUpper, &me->StateRestoreTimeoutUpper, &me->MorphCountUpper);
    StateMachine(RedStates, me, legs->ProInx, &me->StateLower, &me->PrevStateLower, &me->AnmIncLower,
                 &me->CurAnimFrameLower, &me->StateRestoreTimeoutLower, &me->MorphCountLower);
    StateMachine(RedStates, me, torso->ProInx, &me->StateUpper, &me->PrevStateUpper, &me->AnmIncUpper,
                 &me->CurAnimFrameUpper, &me->StateRestoreTimeoutUpper, &me->MorphCountUpper);
    // Legs in a ski state take a torso that is merely standing or walking with them; a torso busy
    // with a weapon or a hit keeps its own state.
    if (me->StateLower >= 13 && me->StateLower <= 19 && me->StateUpper <= 9) EnterUpper(me, me->StateLower);

    body->MaximumPower = Gravity * (me->StateLower == 12 ? SWIM_POWER : WALK_POWER);

    RedWeaponKeys(me);

    bool skis = SkisOn(me);
    body->PartOfPower = me->Speed;
    // There is no stepping sideways on skis.
    float side = skis ? 0.0f : me->Yaw * SIDE_STEP;
    SkiMode(me, skis);
    // Must follow SkiMode, which sets the ski grip; in the other order the walking grip would be
    // overwritten on entering water.
    if (InWaterState(me->StateLower) && skis) SkisOff(me, false);
    // Forward and sideways drive become one direction that already carries the signs, so
    // PartOfPower below is the larger of the two amounts. Speed -1 and Yaw 1 give -Dof - 0.75 *
    // Right with a power of 1.
    body->EngineDof.RX = body->Dof.RX * body->PartOfPower + body->Right.RX * side;
    body->EngineDof.RY = body->Dof.RY * body->PartOfPower + body->Right.RY * side;
    body->EngineDof.RZ = body->Dof.RZ * body->PartOfPower + body->Right.RZ * side;
    body->PartOfPower = std::fmax(std::fabs(body->PartOfPower), std::fabs(side));

    // A jump needs ground below (the Y axis points down).
    if (body->nCollisions > 0.0f && me->StateLower != 11 && me->StateLower != 12 &&
        body->CollisionNormal.RY < GROUND_NORMAL_Y && (me->ShipStatus & 4))
        body->Force.RY -= JUMP_PUSH;

    // Last, after the state and weapon keys of this tick are settled.
    RedWeapons(me, index);
}

// Forces a state from outside, as a hit does. A running hit reaction gives way only to a death, a
// state already held is not restarted, and a request that fails any test changes no state.
void SetState(OrgPlayerStruct* me, int State) {
    int upper = me->StateUpper;
    bool death = State >= 52 && State <= 58;
    if (upper >= 46 && upper <= 51 && !death) return;
    if (upper == State || BurningOrChoking(upper, me->PrevStateUpper)) return;
    // Stands behind the other refusals because HitReactionDue notes the tick when it agrees; a
    // reaction refused above must not use up the pause.
    if (State >= 46 && State <= 51 && !HitReactionDue(me)) return;
    if (!me->StateMachine) {
        Error("Me->StateMachine == NULL in SetState()");
        return;
    }
    if (State < 0 || State >= NUMBER_OF_STATES || me->StateMachine[State].AnmInx == -1) return;
    me->StateUpper = static_cast<uint16_t>(State);
    InitAnim(me->StateMachine, me, &me->StateUpper, &me->AnmIncUpper, &me->CurAnimFrameUpper, &me->MorphCountUpper);
    // Deaths, burning and choking take the whole person. Any other state changes the torso only,
    // so the legs walk on through a hit.
    if (death || State == 94 || State == 110) {
        me->StateLower = static_cast<uint16_t>(State);
        InitAnim(me->StateMachine, me, &me->StateLower, &me->AnmIncLower, &me->CurAnimFrameLower,
                 &me->MorphCountLower);
    }
}

void SetRedChoking(OrgPlayerStruct* me) { SetState(me, 110); }

int SkisOn(const OrgPlayerStruct* me) { return (Part(me, RED_SKI1)->Flag & PRO_VISIBLE) ? 1 : 0; }

void ToggleSkis(OrgPlayerStruct* me) {
    if (SkisOn(me))
        SkisOff(me, true);
    else
        SkisOnNow(me);
}

// Called every tick with the result of SkisOn. With skis off it does nothing; SkisOff is what
// restores the walking grip.
void SkiMode(OrgPlayerStruct* me, int on) {
    if (!on) return;
    OrgProjectStruct* body = Part(me, RED_BODY);
    body->PermanentGrip = SKI_GRIP;
    SetSkiDof(body, Part(me, RED_SKI1));
    SetSkiDof(body, Part(me, RED_SKI2));
}

// Lays a ski along the ground under the body, using the face's first three vertices. With Right
// (1, 0, 0) and the normal (0, 1, 0) the ski points along (0, 0, 1). The three axes are written
// only after all of them could be computed.
void SetSkiDof(OrgProjectStruct* Body, OrgProjectStruct* Ski) {
    const OrgFaceStruct* face = Body->LandFace;
    if (!face || face->nVertices < 3) return;
    // A degenerate face, or a body lying along the ground's normal, leaves the
    // ski as it was.
    V3 n = Cross(Sub(face->pVertices[2], face->pVertices[0]), Sub(face->pVertices[1], face->pVertices[0]));
    if (!Unit(&n)) return;
    V3 dof = Cross(R(Body->Right), n);
    if (!Unit(&dof)) return;
    V3 up = Cross(dof, R(Ski->Right));
    if (!Unit(&up)) return;
    SetR(&Ski->Dof, dof);
    SetR(&Ski->Up, up);
    // Computed from the two new axes, so that the three stay at right angles to each other.
    SetR(&Ski->Right, Cross(up, dof));
}

// Moves one layer into, through and out of the water states. It goes by PrevState to tell whether
// the layer was already in the water, so both layers can be checked one after the other in the
// same tick.
void CheckRedInWater(StateInfoStruct* Table, OrgPlayerStruct* me, int MeshProject, uint16_t* State,
                     uint16_t* PrevState, float* AnmInc, float* CurAnimFrame, uint16_t* StateTicks,
                     uint8_t* MorphCount) {
    (void)MeshProject;
    OrgProjectStruct* body = Part(me, RED_BODY);
    OrgProjectStruct* shadow = body->ShadowProject;
    // Y points down, so a body at 100 with its shadow at 125 is deep, as 120 < 125. Standing on an
    // object, such as a bridge, is never deep. The test includes the shadow, so the code after the
    // early return can use it unchecked.
    bool deep = body->LandFace && CheckIfWaterFace(body->LandFace) && !body->ObjectFace && shadow &&
                body->Position.RY + DEEP_WATER < shadow->Position.RY;
    auto enter = [&](int state) {
        *State = *PrevState = static_cast<uint16_t>(state);
        // State and PrevState were set to the same value, so the next check already counts the
        // layer as in or out of the water.
        InitAnim(Table, me, State, AnmInc, CurAnimFrame, MorphCount);
        *StateTicks = 0;
    };
    if (!deep) {
        // Only a layer that was in the water is reset to standing; on land the other states are
        // left alone.
        if (InWaterState(*PrevState)) {
            enter(0);
            if (shadow) ShowPart(shadow, true);
            StopFX(SWIM_SOUND, body);
        }
        return;
    }
    if (!InWaterState(*PrevState)) {
        enter(12);
        PlayFX(SWIM_SOUND, body, 0.7f, 0.3f, FX_LOOP);
        ShowPart(shadow, false);
        return;
    }
    // Swimming while pushing on, treading water at rest.
    int next = *State;
    // Both tests read the unchanged State, so at most one applies and a layer does not switch
    // twice in a tick.
    if (*State == 11 && me->Speed != 0.0f) next = 12;
    if (*State == 12 && me->Speed == 0.0f) next = 11;
    if (next != *State) {
        enter(next);
        PlayFX(SWIM_SOUND, body, 0.7f, 0.3f, FX_LOOP);
    }
}

// The splash comes with every call near the camera, while the ring and the script call come on
// every eighth tick only.
void CheckWaterEffects(OrgProjectStruct* Project, VertexStruct* HitLocation, float SqrHitSpeed) {
    if (!Project->LandFace || !CheckIfWaterFace(Project->LandFace)) return;
    bool near = Length2Camera(&Project->Position) == 0;
    if (near) CreateWaterSplash(Project, HitLocation, SqrHitSpeed);
    if (gPacketCounter % 8 != 0) return;
    if (near) {
        // Only the machines whose camera is near draw these: the shared
        // sequence must not see them.
        VertexStruct at{};
        // Scatters the rings by -4 to 3 units, so that they do not all start on one spot.
        at.RX = Project->Position.RX + HitLocation->PX + static_cast<float>(crt_CosmeticRand() % 8 - 4);
        at.RY = Project->Position.RY + HitLocation->PY - 2.0f;
        at.RZ = Project->Position.RZ + HitLocation->PZ + static_cast<float>(crt_CosmeticRand() % 8 - 4);
        AddWaterRing(&at, nullptr, &Project->Speed, 3.0f);
    }
    const OrgPlayerStruct* me = Project->Player;
    // Reached whether or not the camera is near, as the script's InWater can affect the game and
    // not just the picture. It gets the project's index.
    if (!me || me->nProjects <= RED_HAND) return;
    OrgProjectStruct* hand = Part(me, RED_HAND);
    if (!hand->pScriptInstance) return;
    if (FuncInfoStruct* f = FindFunction("InWater", hand->pScriptInstance->ScriptCode))
        CallScriptOne(hand->pScriptInstance, f, static_cast<float>(Project->ProInx));
}

void AddWaterRing(const VertexStruct* Position, const VertexStruct* Normal, const VertexStruct* Speed,
                  float StartSize) {
    (void)Normal;
    int k = GetCosmeticProject("blood", 0);
    OrgProjectStruct* p = Pro[k];
    // Without a texture function the ring is given no texture.
    SetTextures(p, CreateTextureFunc ? CreateTextureFunc("dripp", 0) : nullptr);
    p->Position.RX = Position->RX, p->Position.RY = Position->RY, p->Position.RZ = Position->RZ;
    p->Speed = *Speed;
    ClearFlag(p, PRO_MOVES);
    ClearFlag(p, PRO_ROTATES);
    VertexStruct right = p->Right;
    // A quarter turn about Right tips the square from upright to lying on the water.
    RotateProject(p, nullptr, &right, PI / 2.0f);
    p->EventStart = gPacketCounter;
    p->EventLength = RING_TICKS;
    SetCollisionFlags(p);
    p->Flag |= PRO_KEEPOBJECTS;
    p->UpdateFunction = WaterRingUpdate;
    if (p->Large && p->Large->nVertices >= 4) {
        const float s = StartSize;
        // A square centred on the ring's position: a start size of 3 puts the corners at 3 units
        // either way.
        const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int i = 0; i < 4; ++i) {
            VertexStruct* v = p->Large->pVertices[i];
            v->RX = corners[i][0], v->RY = corners[i][1], v->RZ = 0.0f;
        }
    }
    ForceColorProject(k, 254, 2117, 255, 255, 255);
}

void WaterRingUpdate(OrgProjectStruct* p) {
    // A hidden ring does not grow.
    if (!(p->Flag & PRO_VISIBLE) || !p->Large) return;
    for (int i = 0; i < p->Large->nVertices; ++i) {
        // Growth compounds: over its 72 ticks a ring becomes about 8.4 times as large, so corners
        // starting at 3 end near 25.
        p->Large->pVertices[i]->RX *= RING_GROWTH;
        p->Large->pVertices[i]->RY *= RING_GROWTH;
    }
}

// TransitionsAdded is left set on purpose: the lists outlive the reset, and the next CreateRed
// loads only the animations again.
void ResetRedForTest() {
    SkiDataIndex = FlameWDataIndex = SnipeGunDataIndex = -1;
    AnimationsLoaded = 0;
    PrevTime = 0.0f;
    factor = 0.0f;
}
