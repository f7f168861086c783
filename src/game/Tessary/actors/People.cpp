/*
 * Builds and drives the people from data: one row per kind names its state table, animation list,
 * weapon, health and physics, and a shared builder turns that row into a body, a mesh and their
 * extras. The state tables are filled once during static initialisation; animations and
 * transitions follow when the first person of a kind is created. From then on the actor's
 * ControlFunction handles death, turning, firing or fidgeting, runs the state machine and sets the
 * body's power. Power comes after the machine because it depends on the state just reached. Tables
 * and lists are shared by everyone of a kind, so a changed row shows in all of them.
 */
#include "game/Tessary/actors/People.h"

#include <cmath>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/TickLoop.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Parts.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/Weapon.h"
#include "platform/crt.h"

namespace {

constexpr int NONE = STATE_STAY;
// The sailor's list, the longest made by Spaced, uses all 40; a longer one needs this raised
// first, since Spaced does not check the bound.
constexpr int MAX_ANIMATIONS = 40;

// The animation lists, one row per animation and a closing row.
using AnmList = LoadAnmInfoStruct[MAX_ANIMATIONS + 1];

// 36 animations, numbered 0 to 35, and the closing row. They are not evenly spaced, so this list
// is written out; the civilian's state rows refer to these positions, and inserting a row in the
// middle would shift them.
LoadAnmInfoStruct CivilAnmInfo[] = {
    {0, 3, 1, -1},     {5, 23, 1, -1},    {24, 41, 0, -1},   {43, 60, 0, -1},   {62, 79, 0, -1},
    {81, 89, 0, -1},   {90, 100, 0, -1},  {101, 115, 0, -1}, {116, 130, 0, -1}, {131, 147, 0, -1},
    {148, 162, 0, -1}, {163, 183, 0, -1}, {184, 202, 0, -1}, {203, 223, 0, -1}, {224, 240, 0, -1},
    {241, 257, 0, -1}, {258, 272, 0, -1}, {273, 303, 0, -1}, {304, 334, 0, -1}, {335, 351, 0, -1},
    {352, 364, 0, -1}, {365, 379, 0, -1}, {380, 394, 0, -1}, {395, 409, 0, -1}, {410, 418, 0, -1},
    {419, 427, 0, -1}, {428, 436, 0, -1}, {437, 445, 0, -1}, {446, 454, 0, -1}, {455, 467, 0, -1},
    {468, 486, 1, -1}, {487, 505, 1, -1}, {506, 522, 0, -1}, {523, 532, 0, -1}, {533, 549, 0, -1},
    {550, 572, 0, -1}, {0, 0, 0, -1},
};
// The other kinds' files hold their animations ten frames apart: animation i is
// frames 10 i to 10 i + 8; standing, walking and running loop.
AnmList OldfoolAnmInfo, PriestAnmInfo, PrisonerAnmInfo, SvetlanaAnmInfo, DrMeyerAnmInfo, ScientistAnmInfo,
    EguardAnmInfo, GasGuardAnmInfo, SailorAnmInfo, StrombAnmInfo, TsarAnmInfo, TraitorAnmInfo;

StateInfoStruct CivilStates[NUMBER_OF_STATES], OldfoolStates[NUMBER_OF_STATES], PriestStates[NUMBER_OF_STATES],
    PrisonerStates[NUMBER_OF_STATES], SvetlanaStates[NUMBER_OF_STATES], DrMeyerStates[NUMBER_OF_STATES],
    ScientistStates[NUMBER_OF_STATES], EguardStates[NUMBER_OF_STATES], GasGuardStates[NUMBER_OF_STATES],
    SailorStates[NUMBER_OF_STATES], StrombStates[NUMBER_OF_STATES], TsarStates[NUMBER_OF_STATES],
    TraitorStates[NUMBER_OF_STATES];

// Writes n + 1 rows, the last being the closing one, so n may be at most MAX_ANIMATIONS. With n =
// 4 the frames are 0-8, 10-18, 20-28 and 30-38, and row 4 closes the list.
void Spaced(LoadAnmInfoStruct* list, int n) {
    for (int i = 0; i < n; ++i) list[i] = {10 * i, 10 * i + 8, i < 3 ? 1 : 0, -1};
    list[n] = {0, 0, 0, -1};
}

using Row = StateRow;

void Put(StateInfoStruct* t, const Row& r) { PutStateRow(t, r); }
void Blank(StateInfoStruct* t) { BlankStates(t); }

// Standing 0, side steps 4 and 5, walking 6 and 7 and (with run >= 0) running 8 and 9.
void Moves(StateInfoStruct* t, int stand, int walk, int run) {
    Put(t, {0, stand, 4, 0, 1, NONE, 2});
    Put(t, {4, walk, 1, 0, 1, NONE, 2});
    Put(t, {5, walk, 1, 1, 0, NONE, 2});
    Put(t, {6, walk, 0.8f, 0, 1, NONE, 2});
    Put(t, {7, walk, 0.8f, 1, 0, NONE, 2});
    if (run < 0) return;
    Put(t, {8, run, 0.2f, 0, 1, NONE, 2});
    Put(t, {9, run, 0.2f, 1, 0, NONE, 2});
}
// Rows 46 to 51. The array reference makes the compiler insist on a list that fits six entries; an
// entry left out would silently become animation 0.
void Hits(StateInfoStruct* t, const int (&anims)[6]) {
    for (int k = 0; k < 6; ++k) Put(t, {46 + k, anims[k], 0.3f, 0, 1, NONE, 12});
}
// Rows 52 to 58. The first two start at 0.1 of their animation, the other five at 0.3.
void Deaths(StateInfoStruct* t, const int (&anims)[7], uint8_t flags = 4) {
    for (int k = 0; k < 7; ++k) Put(t, {52 + k, anims[k], 2, k < 2 ? 0.1f : 0.3f, 1, NONE, flags});
}
// Hits from animation first on, deaths from first + 6 on.
void HitsAndDeaths(StateInfoStruct* t, int first, uint8_t deathFlags = 4) {
    Hits(t, {first, first + 1, first + 2, first + 3, first + 4, first + 5});
    Deaths(t, {first + 6, first + 7, first + 8, first + 9, first + 10, first + 11, first + 12}, deathFlags);
}
// A weapon group of four rows from base: draw, hold, fire, lower.
void Group(StateInfoStruct* t, int base, int anim, bool pistol, int holdTicks) {
    Put(t, {base, anim, 0.3f, 0, pistol ? 0.6f : 0.5f, base + 1, 4});
    Put(t, {base + 1, anim, 1, pistol ? 0.6f : 0.5f, pistol ? 0.55f : 0.45f, NONE, 33, holdTicks, base + 3});
    if (pistol)
        Put(t, {base + 2, anim, 0.1f, 0.6f, 0.8f, NONE, 49, 7, base + 1});
    else
        Put(t, {base + 2, anim, base == 20 ? 0.2f : 0.4f, base == 20 ? 0.75f : 0.6f, 1, NONE, 44});
    Put(t, {base + 3, anim, 0.3f, 0.5f, 0.3f, NONE, 4});
}
// Rows 87 onward, one per animation. The fourth, row 90, gets flags 12 instead of 13, just as the
// civilian's own row 90 does; with n = 2 that case is not reached.
void Idles(StateInfoStruct* t, int first, int n) {
    for (int k = 0; k < n; ++k) Put(t, {87 + k, first + k, 1.5f, 0, 1, NONE, static_cast<uint8_t>(k == 3 ? 12 : 13)});
}
void Choking(StateInfoStruct* t, int anim) { Put(t, {110, anim, 5, 0, 1, NONE, 16}); }

// Returns a value only so that the initialiser of TablesFilled can call it. Blanking comes first,
// so rows a kind does not fill hold a defined content when the machine or AddTransitions looks at
// them.
bool FillTables() {
    for (StateInfoStruct* t : {CivilStates, OldfoolStates, PriestStates, PrisonerStates, SvetlanaStates,
                               DrMeyerStates, ScientistStates, EguardStates, GasGuardStates, SailorStates,
                               StrombStates, TsarStates, TraitorStates})
        Blank(t);

    // The civilian.
    StateInfoStruct* t = CivilStates;
    Put(t, {0, 0, 4, 0, 1, NONE, 2});
    Put(t, {4, 1, 1, 0, 1, NONE, 2});
    Put(t, {5, 1, 1, 1, 0, NONE, 2});
    Put(t, {6, 1, 0.8f, 0, 1, NONE, 2});
    Put(t, {7, 1, 0.8f, 1, 0, NONE, 2});
    Put(t, {8, 3, 0.2f, 0, 1, NONE, 2});
    Put(t, {9, 3, 0.2f, 1, 0, NONE, 2});
    Hits(t, {5, 6, 7, 8, 9, 10});
    // The order follows the rows, not the list: row 52 falls with animation 13, row 55 with 11 and
    // row 58 with 35, the last one in CivilAnmInfo.
    Deaths(t, {13, 14, 15, 11, 12, 16, 35});
    Put(t, {87, 24, 3, 0, 1, NONE, 13});
    Put(t, {88, 25, 3, 0, 1, NONE, 13});
    Put(t, {89, 32, 1.5f, 0, 1, NONE, 13});
    Put(t, {90, 33, 1.5f, 0, 1, NONE, 12});
    Put(t, {91, 34, 1.5f, 0, 1, NONE, 13});
    Put(t, {92, 29, 2, 0, 1, NONE, 12});
    Choking(t, 18);
    // Range 0 to 0: the standing animation is kept at its first pose.
    Put(t, {111, 0, 1, 0, 0, NONE, 0});

    // Old fool (27 animations) and prisoner (19).
    for (StateInfoStruct* s : {OldfoolStates, PrisonerStates}) {
        Moves(s, 0, 1, 2);
        HitsAndDeaths(s, 3);
        Choking(s, 16);
    }
    Spaced(OldfoolAnmInfo, 27);
    Spaced(PrisonerAnmInfo, 19);

    // Priest (11): two hit animations taken in turn.
    Moves(PriestStates, 0, 1, 2);
    Hits(PriestStates, {3, 4, 3, 4, 3, 4});
    // Six fall animations for seven rows, so the last row takes the first one again.
    Deaths(PriestStates, {5, 6, 7, 8, 9, 10, 5});
    Spaced(PriestAnmInfo, 11);

    // Svetlana (4): she walks and falls.
    Moves(SvetlanaStates, 0, 1, -1);
    Deaths(SvetlanaStates, {2, 2, 2, 2, 2, 2, 2});
    Choking(SvetlanaStates, 3);
    Spaced(SvetlanaAnmInfo, 4);

    // Dr Meyer (5).
    Moves(DrMeyerStates, 0, 1, 2);
    // Neither hit nor choking rows are filled for him. His health starts at 1, so losing a single
    // point already makes Dead true.
    Deaths(DrMeyerStates, {3, 4, 3, 4, 3, 4, 3});
    Spaced(DrMeyerAnmInfo, 5);

    // Scientists (30).
    t = ScientistStates;
    Moves(t, 0, 1, 2);
    HitsAndDeaths(t, 3);
    Put(t, {91, 16, 1.5f, 0, 1, NONE, 13});
    Put(t, {92, 17, 2, 0, 1, NONE, 12});
    Choking(t, 18);
    Spaced(ScientistAnmInfo, 30);

    // Elite guard (22): the deaths take no input; two sword strokes.
    t = EguardStates;
    Moves(t, 0, 1, 2);
    // 20 is the usual death flag 4 plus 16, the bit that the choking row carries as well.
    HitsAndDeaths(t, 3, 20);
    Put(t, {94, 16, 5, 0, 1, NONE, 16});
    Put(t, {95, 20, 1, 0, 1, NONE, 12});
    Put(t, {96, 21, 1, 0, 1, NONE, 12});
    Choking(t, 17);
    Spaced(EguardAnmInfo, 22);

    // Gas guard (29): the gas weapon's group, the shot at the third tick.
    t = GasGuardStates;
    Moves(t, 0, 1, 2);
    Group(t, 40, 3, false, 145);
    // Row 42 is base 40 + 2, the fire row of the group above. The shot hangs on this row and not
    // on the controller, which passes fires = false; if the group's base moves, this index must
    // move with it.
    t[42].CallAtFunc = GasGuardFireWeapon;
    t[42].CallAtTime = 3;
    HitsAndDeaths(t, 4);
    Idles(t, 17, 5);
    Spaced(GasGuardAnmInfo, 29);

    // Sailor (40): the machine pistol standing and crouched.
    t = SailorStates;
    Moves(t, 0, 1, 2);
    Group(t, 28, 3, true, 145);
    HitsAndDeaths(t, 4);
    // Crouching: row 59 goes down and leads to 60, which stays; row 61 plays 59's animation
    // backwards and leads to standing, row 0.
    Put(t, {59, 17, 0.3f, 0, 1, 60, 4});
    Put(t, {60, 18, 4, 0, 1, NONE, 2});
    Put(t, {61, 17, 0.3f, 1, 0, 0, 4});
    // The same four steps as 28 to 31, in rows 70 to 73 with the crouched animation 19.
    Group(t, 70, 19, true, 145);
    Idles(t, 20, 5);
    Choking(t, 25);
    Spaced(SailorAnmInfo, 40);

    // Stromb (26): the pistol.
    t = StrombStates;
    Moves(t, 0, 1, 2);
    Group(t, 20, 3, false, 36);
    HitsAndDeaths(t, 4);
    Idles(t, 17, 2);
    Choking(t, 19);
    Spaced(StrombAnmInfo, 26);

    // The tsar (26): the machine pistol.
    t = TsarStates;
    Moves(t, 0, 1, 2);
    Group(t, 28, 3, true, 145);
    HitsAndDeaths(t, 4);
    Idles(t, 17, 2);
    Choking(t, 19);
    Spaced(TsarAnmInfo, 26);

    // The traitor (26): the ski rows as the player's, firing from the skis.
    t = TraitorStates;
    Moves(t, 0, 1, 2);
    // Each of the two triples goes in, holds and comes out: 14 leads to 15, which stays between
    // 0.9 and 1, and 16 runs from 0.9 back to 0 and leads to 13, the plain skiing row. Rows 17 to
    // 19 do the same with animation 23.
    Put(t, {13, 21, 1, 0, 1, NONE, 2});
    Put(t, {14, 22, 0.5f, 0, 1, 15, 4});
    Put(t, {15, 22, 0.4f, 0.9f, 1, NONE, 5});
    Put(t, {16, 22, 0.4f, 0.9f, 0, 13, 4});
    Put(t, {17, 23, 0.5f, 0, 1, 18, 4});
    Put(t, {18, 23, 0.4f, 0.9f, 1, NONE, 5});
    Put(t, {19, 23, 0.4f, 0.9f, 0, 13, 4});
    HitsAndDeaths(t, 3);
    Put(t, {93, 24, 0.8f, 0, 1, NONE, 45});
    Put(t, {94, 25, 5, 0, 1, NONE, 16});
    Spaced(TraitorAnmInfo, 26);
    return true;
}
// Must stay below the tables and lists, as objects in one source file are initialised in the order
// they are defined.
const bool TablesFilled = FillTables();

// SET_A gives low drag with a gear ratio and permanent grip, SET_B higher drag and some
// elasticity. SET_A_FREE is SET_A without the ratio and the grip, for the traitor on his skis.
enum Physics { SET_A, SET_B, SET_A_FREE };

// What CreatePerson needs to know of a kind. The last two fields are not settings but marks that
// the shared list and table have been prepared.
struct Kind {
    StateInfoStruct* states;
    LoadAnmInfoStruct* animations;
    const char* file;
    const char* weapon;       // NULL: none
    int16_t health;
    int32_t fireDelay;
    float maxPower;
    // True multiplies maxPower by Gravity as it stands when the person is created.
    bool powerTimesGravity;
    float maxTurning;
    Physics physics;
    bool footprints;
    bool instanceModifier;    // 0.35 on the mesh
    PlayerFunctionType control;
    bool loaded;
    bool transitions;
};

enum KindNr { CIVIL, OLDFOOL, PRIEST, PRISONER, SVETLANA, DRMEYER, SCIENTIST, EGUARD, GASGUARD, SAILOR, STROMB,
              TSAR, TRAITOR };

// Indexed by KindNr, so the rows must keep the order of that enum; PersonKinds below follows it
// too.
Kind Kinds[PERSON_KINDS] = {
    {CivilStates, CivilAnmInfo, "ANM\\Civil.anm", nullptr, 4, 14, 0.22f, true, 5.0f, SET_A, true, true,
     ControlCivil, false, false},
    {OldfoolStates, OldfoolAnmInfo, "ANM\\Old_fool.anm", nullptr, 5, 14, 0.1f, false, 1.0f, SET_B, true, false,
     ControlCivil, false, false},
    {PriestStates, PriestAnmInfo, "ANM\\priest.anm", nullptr, 25, 14, 0.05f, false, 0.5f, SET_B, false, true,
     ControlCivil, false, false},
    {PrisonerStates, PrisonerAnmInfo, "ANM\\Prisoner.anm", nullptr, 25, 14, 0.22f, true, 5.0f, SET_A, true, true,
     ControlCivil, false, false},
    {SvetlanaStates, SvetlanaAnmInfo, "ANM\\Svetlan3.anm", nullptr, 4, 14, 0.02f, true, 5.0f, SET_A, true, true,
     ControlSvetlana, false, false},
    {DrMeyerStates, DrMeyerAnmInfo, "ANM\\DrMeyer.anm", nullptr, 1, 14, 0.22f, true, 5.0f, SET_A, true, true,
     ControlDrMeyer, false, false},
    {ScientistStates, ScientistAnmInfo, "ANM\\Scient.anm", nullptr, 25, 14, 0.1f, false, 2.5f, SET_B, false, true,
     ControlScientist, false, false},
    {EguardStates, EguardAnmInfo, "ANM\\eliteg.anm", "sword", 250, 3, 0.22f, true, 5.0f, SET_A, false, true,
     ControlEguard, false, false},
    {GasGuardStates, GasGuardAnmInfo, "ANM\\GasGuard.anm", "GasW", 150, 145, 0.15f, false, 2.5f, SET_B, true, true,
     ControlGasGuard, false, false},
    {SailorStates, SailorAnmInfo, "ANM\\sailor.anm", "kpist", 150, 72, 0.22f, false, 5.0f, SET_B, true, true,
     ControlSailor, false, false},
    {StrombStates, StrombAnmInfo, "ANM\\Stromb.anm", "gun", 150, 14, 0.17f, true, 2.5f, SET_A, false, true,
     ControlStromb, false, false},
    {TsarStates, TsarAnmInfo, "ANM\\Tsar.anm", "kpist", 300, 109, 0.05f, false, 5.0f, SET_B, false, true,
     ControlTsar, false, false},
    {TraitorStates, TraitorAnmInfo, "ANM\\traitor.anm", "kpist", 100, 109, 0.1f, false, 0.5f, SET_A_FREE, false,
     true, ControlTraitor, false, false},
};

// The order of the parts is fixed by what uses them: body 0, mesh 1, weapon 2 and for the traitor
// skis 3 and 4. The controllers reach them by these numbers through Part, so a new part belongs
// after them.
void CreatePerson(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z, KindNr nr, const char* mesh) {
    Kind& k = Kinds[nr];
    me->HeadPosition = ShortVertexStruct{2.0f, -4.0f, 3.0f};
    if (!k.loaded) {
        LoadTypeAnimations(k.animations, k.file);
        k.loaded = true;
    }
    // Done once per kind, because the table is shared and a second pass would work on rows already
    // processed.
    if (!k.transitions) {
        AddTransitions(k.states, 0);
        k.transitions = true;
    }
    int body = AddPersonPart(me, "Tetra", 1, nullptr, 0, 0, 0);
    OrgProjectStruct* b = Pro[body];
    b->ExplodeFunction = CharacterHit;
    b->Mass = 20.0f;
    b->MaximumPower = k.powerTimesGravity ? Gravity * k.maxPower : k.maxPower;
    b->MaximumTurning = k.maxTurning;
    b->Inertia = 10.0f;
    if (k.physics == SET_B) {
        b->DragInDof = 0.01f;
        b->DragNotDof = 0.02f;
        b->DragRotate = 0.02f;
        b->Elasticity = 0.2f;
    } else {
        b->DragInDof = b->DragNotDof = 0.00025f;
        b->DragRotate = 0.02f;
        b->Elasticity = 0.0f;
        if (k.physics == SET_A) {
            b->GearRatio[0] = 0.02f;
            b->PermanentGrip = 10;
        }
    }
    if (k.footprints) b->UpdateFunction = ManTrackUpdateFunction;
    // The body carries the physics and the collisions but is not drawn; the mesh hung on it is
    // drawn and hits nothing. Both flag changes are made before the one SetCollisionFlags, so the
    // grid sees the finished state.
    b->Flag |= PRO_BODY;
    b->Flag &= ~static_cast<uint32_t>(PRO_VISIBLE);
    SetCollisionFlags(b);
    PlaceProject(b, x, y, z);
    me->Type = Type;
    me->RadarTarget = -1;
    me->FireDelay = k.fireDelay;
    me->ControlFunction = k.control;
    me->ReactionSpeed = 0.1f;
    me->Health = k.health;

    int m = AddPersonPart(me, mesh, 1, b, 0, -15.0f, 0);
    PartHitsNothing(Pro[m]);
    GetObjects(m);
    AddTypeAnimations(k.animations, m);
    if (k.instanceModifier) Pro[m]->InstanceModifier = 0.35f;
    // The mesh is the hand and the weapon its first child, which is how GasGuardFireWeapon finds
    // the muzzle part. Anything hung on the mesh before the weapon would take that place.
    me->Hand = m;
    if (k.weapon) {
        int w = AddPersonPart(me, k.weapon, 1, Pro[m], 0, 0, 0);
        PartHitsNothing(Pro[w]);
        Pro[w]->Flag |= PRO_HIDDENINSIDE;
    }
    if (nr == TRAITOR) {
        for (float side : {-2.0f, 2.0f}) {
            int ski = AddPersonPart(me, "ski", 1, Pro[m], side, 19.0f, 0);
            PartHitsNothing(Pro[ski]);
        }
    }
    CreateShadow("manSH", me);
    // The table has to be in place before the first state is entered. 65535 is far above the
    // highest row in use, 111, so it matches no real previous state.
    me->StateMachine = k.states;
    me->PrevStateLower = me->PrevStateUpper = 65535;
    EnterPersonState(me, 0, 65535);
}

// Turns the body about its own up axis without going through the physics. The signed square
// softens small inputs: 0.5 gives 0.3, -0.5 gives -0.3 and 1 gives 1.2. The axis is copied so that
// rotating the body cannot alter it during the turn.
void TurnDirectly(OrgProjectStruct* body, float roll) {
    float angle = roll * std::fabs(roll) * 1.2f;
    if (angle == 0.0f) return;
    VertexStruct up = body->Up;
    RotateProject(body, nullptr, &up, angle);
}

// Only the walking and running rows 6 to 9 push; standing, side steps, hits and fidgets get power
// 0 whatever Speed says. To be called after RunPersonStates, so that this tick's state decides.
void PowerFromSpeed(OrgPlayerStruct* me, OrgProjectStruct* body) {
    int s = me->StateLower;
    body->PartOfPower = s >= 6 && s <= 9 ? me->Speed : 0.0f;
    body->EngineDof = body->Dof;
}

// Touching ground the body is moved at a speed of its own, elsewhere it slides.
void GroundSpeed(OrgProjectStruct* body, float factor) {
    if (!(body->nCollisions > 0.0f)) return;
    if (body->CollisionNormal.RY < -0.6f) {
        body->GravityModifier = 1.0f;
        body->Speed.RX = body->Dof.RX * body->PartOfPower * factor;
        body->Speed.RZ = body->Dof.RZ * body->PartOfPower * factor;
    } else {
        body->GravityModifier = 4.0f;
        body->PresentGrip = 0;
    }
}

// The idle fidget of a person standing at rest past its DummyTime.
void Fidget(OrgPlayerStruct* me, const int* dummys, int n, bool evenWithTarget) {
    if (me->StateLower != 0 || (me->LookFor && !evenWithTarget) || gPacketCounter <= me->DummyTime) return;
    me->DummyTime = gPacketCounter + 256 + (crt_rand() & 255);
    int pick = n > 1 ? dummys[crt_rand() % n] : dummys[0];
    EnterPersonState(me, pick, 0);
}

// Not a mere test: for a dead person it clears the inputs and runs the state machine, so that the
// fall goes on playing. The caller must return on true, or the machine would run twice in one
// tick.
bool Dead(OrgPlayerStruct* me) {
    if (me->Health >= 1) return false;
    me->Speed = me->Yaw = me->Roll = 0.0f;
    RunPersonStates(me);
    return true;
}

constexpr int FIVE_DUMMYS[5] = {87, 88, 89, 90, 91};

// The walkers' common tick; false when the person did not move this tick.
bool Walk(OrgPlayerStruct* me, bool neverRun) {
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    if (Dead(me)) return false;
    if (!(body->Flag & PRO_MOVES)) return false;
    KeepUpright(body, 1.0f);
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;
    TurnDirectly(body, me->Roll);
    // Walking only: the machine never sees a running speed.
    if (neverRun && me->Speed > 0.0f) me->Speed = 0.5f;
    RunPersonStates(me);
    PowerFromSpeed(me, body);
    return true;
}

// Like Walk, with firing, fidgeting and a set ground speed. Firing and fidgeting come before
// RunPersonStates, so a row entered there is already run in this tick; GroundSpeed comes last
// because it multiplies by the power just set.
void ArmedWalker(OrgPlayerStruct* me, float factor, const int* dummys, int n, bool fires, bool fidgetWithTarget) {
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    if (Dead(me) || !(body->Flag & PRO_MOVES)) return;
    KeepUpright(body, 1.0f);
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;
    TurnDirectly(body, me->Roll);
    if (fires && (me->ShipStatus & 1)) FireWeapon(me);
    Fidget(me, dummys, n, fidgetWithTarget);
    RunPersonStates(me);
    PowerFromSpeed(me, body);
    GroundSpeed(body, factor);
}

}  // namespace

// The lengths repeat the numbers given to Spaced, and for the civilian the rows of CivilAnmInfo
// without the closing one. Change both places together.
const PersonKindInfo PersonKinds[PERSON_KINDS] = {
    {"CIVIL", CivilStates, CivilAnmInfo, 36, "ANM\\Civil.anm"},
    {"OLDFOOL", OldfoolStates, OldfoolAnmInfo, 27, "ANM\\Old_fool.anm"},
    {"PRIEST", PriestStates, PriestAnmInfo, 11, "ANM\\priest.anm"},
    {"PRISONER", PrisonerStates, PrisonerAnmInfo, 19, "ANM\\Prisoner.anm"},
    {"SVETLANA", SvetlanaStates, SvetlanaAnmInfo, 4, "ANM\\Svetlan3.anm"},
    {"DRMEYER", DrMeyerStates, DrMeyerAnmInfo, 5, "ANM\\DrMeyer.anm"},
    {"SCIENTIST", ScientistStates, ScientistAnmInfo, 30, "ANM\\Scient.anm"},
    {"ELITEGUARD", EguardStates, EguardAnmInfo, 22, "ANM\\eliteg.anm"},
    {"GASGUARD", GasGuardStates, GasGuardAnmInfo, 29, "ANM\\GasGuard.anm"},
    {"SAILOR", SailorStates, SailorAnmInfo, 40, "ANM\\sailor.anm"},
    {"STROMB", StrombStates, StrombAnmInfo, 26, "ANM\\Stromb.anm"},
    {"TSAR", TsarStates, TsarAnmInfo, 26, "ANM\\Tsar.anm"},
    {"TRAITOR", TraitorStates, TraitorAnmInfo, 26, "ANM\\traitor.anm"},
};

void CreateCivil(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, CIVIL, "Civil");
}
void CreateOldFool(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, OLDFOOL, "Oldfool");
}
void CreatePriest(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, PRIEST, "Priest");
}
void CreatePrisoner(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    // The two meshes share one animation list and one state table, so both must fit the same
    // animations.
    CreatePerson(me, Type, x, y, z, PRISONER, Type == 33 ? "Prisoner" : "newciv");
}
void CreateSvetlana(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, SVETLANA, "Svetlan");
}
void CreateDrMeyer(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, DRMEYER, "DrMeyer");
}
void CreateScientist(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, SCIENTIST, "Scient");
}
void CreateEguard(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, EGUARD, "eliteg");
}
void CreateGasGuard(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, GASGUARD, "GasGuard");
}
void CreateSailor(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, SAILOR, "sailor");
}
void CreateStromb(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, STROMB, "Stromb");
}
void CreateTsar(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, TSAR, "Tsar");
}
void CreateTraitor(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    CreatePerson(me, Type, x, y, z, TRAITOR, "traitor");
}

// Also the controller of the old fool, the priest and the prisoner. The three types listed never
// run: their forward speed is held at 0.5. The number given to OwnsParts in the controllers grows
// with what was built: 3 without a weapon, 4 with one, 6 with weapon and skis.
void ControlCivil(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 3)) return;
    Walk(me, me->Type == 36 || me->Type == 10 || me->Type == 56);
}

void ControlSvetlana(OrgPlayerStruct* me) {
    // Any speed but 0 becomes a forward walk, so -1 turns into 0.5 as well.
    if (me->Speed != 0.0f) me->Speed = 0.5f;
    ControlCivil(me);
}

void ControlDrMeyer(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 3)) return;
    Walk(me, false);
}

void ControlScientist(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 3)) return;
    // At full power about 1.65 along Dof; skipped when Walk returned false, since the power was
    // then not renewed.
    if (Walk(me, false)) GroundSpeed(Part(me, PERSON_BODY), 60.0f / 36.4f);
}

void ControlGasGuard(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 4)) return;
    ArmedWalker(me, 80.0f / 36.4f, FIVE_DUMMYS, 5, false, false);
}

void ControlSailor(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 4)) return;
    ArmedWalker(me, 80.0f / 36.4f, FIVE_DUMMYS, 5, true, true);
}

void ControlTsar(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 4)) return;
    // ArmedWalker returns before its own KeepUpright when he is dead or not moving; this call
    // keeps him upright in those cases too.
    KeepUpright(Part(me, PERSON_BODY), 1.0f);
    ArmedWalker(me, 80.0f / 36.4f, FIVE_DUMMYS, 2, true, true);
}

void ControlStromb(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 4)) return;
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    KeepUpright(body, 1.0f);
    if (Dead(me) || !(body->Flag & PRO_MOVES)) return;
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;
    if (me->ShipStatus & 1) FireWeapon(me);
    Fidget(me, FIVE_DUMMYS, 1, false);
    RunPersonStates(me);
    PowerFromSpeed(me, body);
    body->PartOfTurning = me->Roll * std::fabs(me->Roll);
}

void ControlEguard(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 4)) return;
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    OrgProjectStruct* sword = Part(me, PERSON_WEAPON);
    if (Dead(me) || !(body->Flag & PRO_MOVES)) return;
    KeepUpright(body, 1.0f);
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;
    // With a target any forward speed becomes a full run.
    if (me->LookFor && me->Speed > 0.0f) me->Speed = 1.0f;
    RunPersonStates(me);
    PowerFromSpeed(me, body);
    // Row 94 is not a walking row, so PowerFromSpeed has just set 0. This gives half power during
    // the first half of the animation and none after it, and must therefore come second.
    if (me->StateLower == 94) body->PartOfPower = me->CurAnimFrameLower < 0.5f ? 0.5f : 0.0f;
    body->PartOfTurning = me->Roll * std::fabs(me->Roll);
    // The sword cuts only during its strokes.
    if (me->StateLower == 95 || me->StateLower == 96) {
        sword->Type = 1;
        sword->HitDamage = 2;
        sword->Flag |= PRO_HITOBJECTS;
    } else {
        sword->Flag &= ~static_cast<uint32_t>(PRO_HITOBJECTS | PRO_HITLAND);
    }
    // Needed after either branch, because the flags were changed directly and not through SetFlag
    // or ClearFlag.
    SetCollisionFlags(sword);
}

void ControlTraitor(OrgPlayerStruct* me) {
    if (!OwnsParts(me, 6)) return;
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    // A tenth of the strength the other kinds use.
    KeepUpright(body, 0.1f);
    if (Dead(me) || !(body->Flag & PRO_MOVES)) return;
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;
    TurnDirectly(body, me->Roll);
    // Every 256 ticks he goes into the firing row, unless he is in row 94, which is left to play.
    if (gPacketCounter % 256 == 0 && me->StateLower != 94) EnterPersonState(me, 93, me->StateLower);
    if (me->StateLower == 93) {
        // The fire bit is set first and tested again after AdjustFireStart, so that call has the
        // last word on whether a shot is fired this tick.
        me->ShipStatus |= 1;
        AdjustFireStart(me);
        if (me->ShipStatus & 1) FireWeapon(me);
    }
    RunPersonStates(me);
    // He always skis.
    if (me->StateLower < 13) EnterPersonState(me, 13, me->StateLower);
    if (me->Speed > 0.0f) body->PartOfPower = 1.0f;
    // Comes after the line for Speed so that row 94 overrides full power: 0.2 in the first half of
    // its animation, then 0.
    if (me->StateLower == 94) body->PartOfPower = me->CurAnimFrameLower < 0.5f ? 0.2f : 0.0f;
    body->EngineDof = body->Dof;
    // Like GroundSpeed with a factor of about 4.4, but here the other branch also covers the air,
    // so without ground contact he too gets fourfold gravity and no grip.
    if (body->nCollisions > 0.0f && body->CollisionNormal.RY < -0.6f) {
        body->GravityModifier = 1.0f;
        body->Speed.RX = body->Dof.RX * body->PartOfPower * (160.0f / 36.4f);
        body->Speed.RZ = body->Dof.RZ * body->PartOfPower * (160.0f / 36.4f);
    } else {
        body->GravityModifier = 4.0f;
        body->PresentGrip = 0;
    }
    SetSkiDof(body, Part(me, 3));
    SetSkiDof(body, Part(me, 4));
}

// Called from the state table, so it checks everything itself: a valid hand, a target, at least
// the body part and a weapon hung on the hand. If one is lacking, the firing row simply plays on
// without shot or sound.
void GasGuardFireWeapon(OrgPlayerStruct* me) {
    if (me->Hand < 0 || me->Hand >= PMax || !me->LookFor || me->nProjects < 1) return;
    OrgProjectStruct* hand = Pro[me->Hand];
    if (hand->nChilds == 0 || !hand->pChilds[0]) return;
    OrgProjectStruct* body = Part(me, PERSON_BODY);
    GasGrenadeFire(me, body->ProInx, hand->pChilds[0]->ProInx, 0.0f, 0.0f, 10.0f);
    PlayFX("Sounds\\FX\\WBaRel.WAV", body, 0.2f, 0.6f, 0);
}
