/*
 * Builds the soldiers, runs them tick by tick and settles what a hit does to a person. A state
 * table is filled at program start; CreateGuard1 joins body, mesh, weapon and shadow and installs
 * that table, ControlGuard1 and CharacterHit. ControlGuard1 turns input bits into shots and state
 * changes, steps the animation machine and then sets the body's drive from the resulting state.
 * CharacterHit turns a contact into damage, picks a reaction or death and passes it to
 * people::SetState. State numbers link all of this, so the table and the ranges tested in the code
 * must change together.
 */
#include "game/Tessary/actors/Guard1.h"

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
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Parts.h"
#include "game/Tessary/actors/PersonHit.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Blood.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/crt.h"

// Holds 52 animations, 0 to 51, and a closing entry of zeros, which is why the size is
// GUARD_ANIMATIONS + 1. The state rows below name animations by their place here, so a new one
// belongs at the end.
LoadAnmInfoStruct Guard1AnmInfo[GUARD_ANIMATIONS + 1] = {
    {0, 17, 1, -1},    {19, 36, 1, -1},   {76, 93, 1, -1},   {95, 98, 1, -1},   {100, 116, 0, -1},
    {117, 133, 0, -1}, {134, 146, 0, -1}, {147, 163, 0, -1}, {164, 180, 0, -1}, {181, 201, 0, -1},
    {202, 210, 0, -1}, {211, 221, 0, -1}, {222, 236, 0, -1}, {237, 251, 0, -1}, {252, 268, 0, -1},
    {269, 283, 0, -1}, {284, 304, 0, -1}, {305, 323, 0, -1}, {324, 340, 0, -1}, {341, 361, 0, -1},
    {362, 378, 0, -1}, {379, 393, 0, -1}, {394, 400, 0, -1}, {401, 404, 1, -1}, {406, 418, 0, -1},
    {419, 433, 0, -1}, {434, 447, 0, -1}, {448, 461, 0, -1}, {462, 476, 0, -1}, {477, 497, 0, -1},
    {498, 506, 0, -1}, {507, 521, 0, -1}, {522, 536, 0, -1}, {537, 553, 0, -1}, {554, 570, 0, -1},
    {571, 587, 0, -1}, {588, 604, 0, -1}, {605, 621, 0, -1}, {622, 652, 0, -1}, {653, 684, 0, -1},
    {685, 702, 1, -1}, {704, 721, 1, -1}, {723, 731, 0, -1}, {732, 740, 0, -1}, {741, 749, 0, -1},
    {750, 758, 0, -1}, {759, 767, 0, -1}, {768, 784, 0, -1}, {785, 801, 0, -1}, {802, 811, 0, -1},
    {812, 833, 0, -1}, {834, 856, 0, -1}, {0, 0, 0, -1},
};

StateInfoStruct Guard1States[NUMBER_OF_STATES];

namespace {

constexpr int NONE = STATE_STAY;
constexpr int DEADLY = DEADLY_DAMAGE;
constexpr int FADE_TICKS = 182;             // a corpse fades and its AI goes this late
constexpr float PERSON_SOUND = 0.5f;
constexpr float PERSON_HEARING = 0.03f;
constexpr float PI = 3.14159265f;

// The soldiers' idle fidgets (only the first three are used).
const int Dummys[6] = {87, 88, 89, 87, 88, 89};

// Both flags guard work that CreateGuard1 does for the first soldier and that later soldiers
// share.
int AnimationsLoaded = 0;
int TransitionsAdded = 0;

// The sound set of the person hit last.
const char* SoundPerson = "guard";
const char* SoundPersonId = "gg";
// Hit sounds are numbered from 0 and death sounds from 1: with these values HIT0 to HIT3 and die1
// to die3.
int MaxHitSndNr = 4;
int MaxDieSndNr = 3;

// The chosen set stays in file-wide variables, so SetState and CharacterHit both call this before
// they play a sound; otherwise the voice of the last person would be heard.
void ChooseSoundSet(int type) {
    switch (type) {
        case 5: case 11: case 38: case 42:
            SoundPerson = "officer", SoundPersonId = "go", MaxHitSndNr = 3, MaxDieSndNr = 2;
            break;
        case 10: case 12: case 33: case 35: case 36: case 50:
            SoundPerson = "civil", SoundPersonId = "g3", MaxHitSndNr = 2, MaxDieSndNr = 2;
            break;
        default:
            SoundPerson = "guard", SoundPersonId = "gg", MaxHitSndNr = 4, MaxDieSndNr = 3;
            break;
    }
}

// "SOUNDS\CHARFX\<folder>\<prefix><what>" with the number when it is not -1.
void PlayPersonSound(OrgProjectStruct* body, const char* what, int number) {
    char name[96];
    // Zero counts as a number here. For a guard, "HIT" with 2 gives
    // SOUNDS\CHARFX\guard\ggHIT2.wav, while "fire" with -1 gives ggfire.wav in the same folder.
    if (number >= 0)
        std::snprintf(name, sizeof name, "SOUNDS\\CHARFX\\%s\\%s%s%d.wav", SoundPerson, SoundPersonId, what, number);
    else
        std::snprintf(name, sizeof name, "SOUNDS\\CHARFX\\%s\\%s%s.wav", SoundPerson, SoundPersonId, what);
    PlayFX(name, body, PERSON_SOUND, PERSON_HEARING, 0);
}

using Row = StateRow;

void Put(const Row& r) { PutStateRow(Guard1States, r); }

// Six weapon groups of four rows from base: draw, hold, fire, lower.
void PutWeaponGroups(int base, const int (&anims)[6], bool crouched) {
    for (int g = 0; g < 6; ++g) {
        // With base 20, group 2 takes rows 28 to 31; with base 62 the six groups run from 62 to
        // 85, inside the range Crouched tests.
        int row = base + 4 * g, anim = anims[g];
        bool pistol = g == 2;
        Put({row, anim, 0.3f, 0, pistol ? 0.6f : 0.5f, row + 1, 4});
        int timeout = g == 0 ? 36 : (crouched && g >= 3 ? 291 : 145);
        // The hold row has no successor of its own; when its timeout runs out it goes to the
        // lowering row, row + 3.
        Put({row + 1, anim, 1, pistol ? 0.6f : 0.5f, pistol ? 0.55f : 0.45f, NONE, 33, timeout, row + 3});
        // The pistol and group 4 fall back from firing to holding after 7 and 18; the other groups
        // get no timeout in their fire row.
        if (pistol)
            Put({row + 2, anim, 0.1f, 0.6f, 0.8f, NONE, 49, 7, row + 1});
        else if (g == 4)
            Put({row + 2, anim, 0.4f, 0.5f, 0.45f, NONE, 49, 18, row + 1});
        else
            Put({row + 2, g == 3 ? 8 : anim, g == 0 ? 0.2f : 0.4f, g == 0 ? 0.75f : 0.6f, 1, NONE, 44});
        Put({row + 3, anim, 0.3f, 0.5f, 0.3f, NONE, 4});
    }
}

bool FillGuard1States() {
    // Blanking comes first because the rows leave gaps, such as 1 to 3 and 10 to 19, and it would
    // wipe rows already put.
    BlankStates(Guard1States);
    const Row rows[] = {
        {0, 43, 4, 0, 0.02f, NONE, 1},    {4, 0, 1, 0, 1, NONE, 2},        {5, 0, 1, 1, 0, NONE, 2},
        {6, 1, 1, 0, 1, NONE, 2},         {7, 1, 1, 1, 0, NONE, 2},        {8, 40, 0.6f, 0, 1, NONE, 2},
        {9, 40, 1, 1, 0, NONE, 2},        {45, 9, 1, 0, 0.51f, NONE, 12},  {59, 22, 0.3f, 0, 1, 60, 4},
        {60, 23, 4, 0, 1, NONE, 2},       {61, 22, 0.3f, 1, 0, 0, 4},      {86, 29, 1, 0, 0.51f, NONE, 12},
        {87, 42, 2, 0, 0.4f, NONE, 9},    {88, 43, 2, 0, 0.2f, NONE, 9},   {89, 47, 1.5f, 0, 1, NONE, 9},
        {90, 48, 1.5f, 0, 1, NONE, 12},   {91, 49, 1.5f, 0, 1, NONE, 9},   {94, 38, 5, 0, 1, NONE, 16},
        {110, 39, 5, 0, 1, NONE, 16},     {111, 51, 1.2f, 0, 1, NONE, 12},
    };
    for (const Row& r : rows) Put(r);
    PutWeaponGroups(20, {4, 5, 6, 8, 7, 7}, false);
    PutWeaponGroups(62, {24, 25, 26, 28, 27, 27}, true);
    // Standing hits take 46 to 51 and standing deaths 52 to 58. The crouched ones follow in the
    // same order exactly 51 higher, at 97 to 102 and 103 to 109. CharacterHit relies on that
    // distance when it adds its offset, so neither block can move alone.
    for (int k = 0; k < 6; ++k) Put({46 + k, 10 + k, 0.6f, 0, 1, NONE, 12});
    const int deaths[] = {18, 19, 20, 16, 17, 21, 50};
    for (int k = 0; k < 7; ++k) Put({52 + k, deaths[k], 2, 0.15f, 1, NONE, 4});
    const int crouchedHits[] = {30, 30, 31, 32, 31, 32};
    for (int k = 0; k < 6; ++k) Put({97 + k, crouchedHits[k], 0.6f, 0, 1, NONE, 12});
    const int crouchedDeaths[] = {33, 33, 37, 35, 36, 35, 36};
    for (int k = 0; k < 7; ++k) Put({103 + k, crouchedDeaths[k], 2, 0.15f, 1, NONE, 4});
    // The throw happens from inside the animation: the standing state 45 and the crouched state 86
    // carry the call, and ControlGuard1 hides the weapon during both.
    for (int grenade : {45, 86}) {
        Guard1States[grenade].CallAtFunc = people::ThrowGrenade;
        Guard1States[grenade].CallAtTime = 29;
    }
    return true;
}
// Initializing this constant runs the filler before main, so the table is ready for the first
// CreateGuard1. Another file's static initializer can't count on it, since the order between files
// is not fixed.
const bool Guard1StatesFilled = FillGuard1States();

// The weapon is found as the first child of the hand, which for a soldier is the mesh. A Hand of
// -1, set when the body bursts, gives null, and the callers treat that as unarmed.
OrgProjectStruct* HeldWeapon(const OrgPlayerStruct* me) {
    if (me->Hand < 0 || me->Hand >= PMax) return nullptr;
    const OrgProjectStruct* hand = Pro[me->Hand];
    return hand->nChilds > 0 ? hand->pChilds[0] : nullptr;
}

// Covers 60, the rise 61, the crouched weapon rows and the throw 86. State 59, which leads down to
// 60, does not count yet.
bool Crouched(int state) { return state >= 60 && state <= 86; }

// The script instance goes without its hook: the hook runs only for actors a
// script asked it for.
void UnbindScript(OrgProjectStruct* body) {
    ScriptInstanceStruct* instance = body->pScriptInstance;
    if (!instance) return;
    DeleteScriptEvents(instance);
    // The back link is cleared only if it still names this body, so an instance bound elsewhere
    // keeps its project.
    if (instance->pProject == body) instance->pProject = nullptr;
    body->pScriptInstance = nullptr;
}

// Four pools under a corpse: one of size 50, three of 20 to 35 around it.
void CorpseBlood(OrgProjectStruct* body) {
    CreateBloodPool_(body, 546, 50, 224);
    for (int i = 0; i < 3; ++i) {
        // The remainder runs from -15 to 15, so the shift is at most 7.5 either way.
        float dx = static_cast<float>(crt_rand() % 31 - 15) * 0.5f;
        float dz = static_cast<float>(crt_rand() % 31 - 15) * 0.5f;
        int size = 20 + crt_rand() % 16;
        int k = CreateBloodPool_(body, 546, size, 224);
        // The three random draws are already made here, so a pool that could not be created does
        // not change how far the generator advances.
        if (k < 0) continue;
        OrgProjectStruct* pool = Pro[k];
        pool->Position.RX += dx;
        pool->Position.RZ += dz;
        // The sideways shift may have moved the pool over ground of another height, so it is laid
        // on the land again.
        PlaceSquareOnLand(pool);
    }
}

// The lower layer of a person: the machine on the mesh.
void Enter(OrgPlayerStruct* me, int state) {
    // The state is stored before InitAnim, which gets a pointer to it. PrevStateLower is left to
    // the caller, and a timeout still running from the old state is dropped.
    me->StateLower = static_cast<uint16_t>(state);
    InitAnim(me->StateMachine, me, &me->StateLower, &me->AnmIncLower, &me->CurAnimFrameLower, &me->MorphCountLower);
    me->StateRestoreTimeoutLower = 0;
}

}  // namespace

// The count is tested first, so pProjects[0] is read only when parts remain; nParts must therefore
// be at least 1. Only the first part's owner and in-use flag are checked, standing for the rest.
bool OwnsParts(const OrgPlayerStruct* me, int nParts) {
    if (me->nProjects < nParts) return false;
    const OrgProjectStruct* body = Pro[me->pProjects[0]];
    return body->Player == me && (body->Flag & PRO_INUSE);
}

// The height component of a unit axis is the sine of its tilt and is used directly as the angle:
// Right.RY of 0.1 with Fraction 1 turns the body by 0.1 about Dof. The second turn then levels Dof
// about the new Right. Each axis is copied first because RotateProject turns the vectors it comes
// from.
void KeepUpright(OrgProjectStruct* body, float Fraction) {
    VertexStruct axis = body->Dof;
    RotateProject(body, nullptr, &axis, body->Right.RY * Fraction);
    axis = body->Right;
    RotateProject(body, nullptr, &axis, -body->Dof.RY * Fraction);
    body->Speed.PX = body->Speed.PY = body->Speed.PZ = 0.0f;
}

// Restarts the animation even if the person is already in State, which people::SetState refuses to
// do. It makes no checks, so State must be a filled row.
void EnterPersonState(OrgPlayerStruct* me, int State, int Previous) {
    me->PrevStateLower = static_cast<uint16_t>(Previous);
    Enter(me, State);
}

void RunPersonStates(OrgPlayerStruct* me) {
    StateMachine(me->StateMachine, me, me->pProjects[GUARD_MESH], &me->StateLower, &me->PrevStateLower,
                 &me->AnmIncLower, &me->CurAnimFrameLower, &me->StateRestoreTimeoutLower, &me->MorphCountLower);
}

int AddPersonPart(OrgPlayerStruct* me, const char* name, int flags, OrgProjectStruct* mother, float dx, float dy,
                  float dz) {
    int k = GetProject(name, flags);
    AddProjectToPlayer(me, k);
    OrgProjectStruct* p = Pro[k];
    // The offset is added to the mother's world position, so the mother must stand in its place
    // before a part is hung on it. Without a mother the caller places the part itself.
    if (mother) {
        VertexStruct at = WorldPosition(mother);
        PlaceProject(p, at.RX + dx, at.RY + dy, at.RZ + dz);
        AddChildToProject(mother, p);
    }
    return k;
}

void PartHitsNothing(OrgProjectStruct* p) {
    ClearFlag(p, PRO_HITOBJECTS);
    ClearFlag(p, PRO_HITLAND);
}

// The order of the parts is fixed: each is appended to pProjects, and the GUARD_ indexes expect
// body, mesh, weapon, shadow.
void CreateGuard1(OrgPlayerStruct* me, uint8_t Type, float x, float y, float z) {
    if (!AnimationsLoaded) {
        LoadTypeAnimations(Guard1AnmInfo, "ANM\\guard.anm");
        AnimationsLoaded = 1;
    }
    if (!TransitionsAdded) {
        AddTransitions(Guard1States, 0);
        TransitionsAdded = 1;
    }
    me->Type = Type;

    int body = AddPersonPart(me, "Tetra", 1, nullptr, 0, 0, 0);
    OrgProjectStruct* b = Pro[body];
    b->ExplodeFunction = CharacterHit;
    b->UpdateFunction = ManTrackUpdateFunction;
    b->DragInDof = b->DragNotDof = 0.00025f;
    b->DragRotate = 0.02f;
    b->Mass = 20.0f;
    b->Inertia = 10.0f;
    b->Elasticity = 0.0f;
    b->MaximumPower = Gravity * 0.22f;
    b->MaximumTurning = 5.0f;
    b->GearRatio[0] = 0.02f;
    b->PermanentGrip = 10;
    b->Flag |= PRO_BODY;
    // The physics body is not drawn; what the player sees is the mesh hung on it.
    ClearFlag(b, PRO_VISIBLE);
    // Must come before the mesh is added, since AddPersonPart reads the body's position.
    PlaceProject(b, x, y, z);

    int mesh = AddPersonPart(me, Type == 5 ? "officer" : "guard", 1, b, 0, -14.0f, 0);
    OrgProjectStruct* m = Pro[mesh];
    PartHitsNothing(m);
    m->InstanceModifier = 0.7f;
    GetObjects(mesh);
    AddTypeAnimations(Guard1AnmInfo, mesh);
    me->Hand = mesh;

    // Type 5 and types not listed below keep the "Gun".
    const char* weaponName = "Gun";
    switch (Type) {
        case 6: weaponName = "rifle1"; break;
        case 7: weaponName = "kpist"; break;
        case 43: weaponName = "Bazooka"; break;
        case 44: weaponName = "FlameW"; break;
        default: break;
    }
    int weapon = AddPersonPart(me, weaponName, 1, m, 0, 0, 0);
    PartHitsNothing(Pro[weapon]);
    Pro[weapon]->Flag |= PRO_HIDDENINSIDE;
    CreateShadow("manSH", me);

    me->RadarTarget = -1;
    me->FireDelay = 14;
    me->ControlFunction = ControlGuard1;
    me->ReactionSpeed = 0.1f;
    me->Health = 150;
    me->HeadPosition = ShortVertexStruct{2.0f, -4.0f, 3.0f};
    me->StateMachine = Guard1States;
    me->PrevStateLower = me->PrevStateUpper = 65535;
    // Comes last because InitAnim needs the state table and reads the record filled above.
    Enter(me, 0);
}

void ControlGuard1(OrgPlayerStruct* me) {
    // A burst body's parts are gone: nothing is left to drive.
    if (!OwnsParts(me, GUARD_PARTS)) return;
    OrgProjectStruct* body = Part(me, GUARD_BODY);
    OrgProjectStruct* weapon = Part(me, GUARD_WEAPON);

    // A burning person loses input, drive, speed and spin, while the animation keeps running.
    if (body->Flag & PRO_LIGHT) {
        me->Speed = me->Yaw = me->Roll = 0.0f;
        RunPersonStates(me);
        body->PartOfPower = body->PartOfTurning = 0.0f;
        body->Speed.RX = body->Speed.RY = body->Speed.RZ = 0.0f;
        body->Speed.PX = body->Speed.PY = body->Speed.PZ = 0.0f;
        return;
    }
    // The dead only get their animation stepped, so the death can play to its end; the body's
    // speed is left alone, and a corpse that was thrown goes on flying.
    if (me->Health < 1) {
        me->Speed = me->Yaw = me->Roll = 0.0f;
        RunPersonStates(me);
        return;
    }
    // A living person whose body may not move is frozen completely: not even the animation is
    // stepped.
    if (!(body->Flag & PRO_MOVES)) return;

    // For someone crouched, or with PLAYER_HIT or a higher flag set, bit 16 is exchanged for the
    // fire bit 1: a status of 18 becomes 3.
    if ((me->Flags >= PLAYER_HIT || Crouched(me->StateLower)) && (me->ShipStatus & 16)) {
        me->ShipStatus = static_cast<uint8_t>((me->ShipStatus & ~16) | 1);
        SetFireStart(me, 0);
    }
    // Runs before the state machine, so the right to fire is judged by the state the last tick
    // ended in.
    if (me->ShipStatus & 1) FireWeapon(me);
    KeepUpright(body, 1.0f);
    if (me->StateLower == 45 || me->StateLower == 86)
        ClearFlag(weapon, PRO_VISIBLE);
    else
        SetFlag(weapon, PRO_VISIBLE);
    // The turn input arrives in Yaw and is moved to Roll, from which the body's turning is set at
    // the end.
    me->Roll = me->Yaw;
    me->Yaw = 0.0f;

    // On average once in 216 ticks an attacker dodges; the parity of the packet counter picks the
    // sideways move (bit 2) or the crouch (bit 4). The random draw comes last, so it is made only
    // when the other tests pass.
    if (me->LookFor && GetPlayerAI(me) && IsAttackMode(me) && (crt_rand() + gPacketCounter) % 216 == 0)
        me->ShipStatus |= (gPacketCounter & 1) ? 2 : 4;
    if ((me->ShipStatus & 2) && me->StateLower != 111) {
        me->ShipStatus &= static_cast<uint8_t>(~(1 | 16));
        SetFireStart(me, 0);
        EnterPersonState(me, 111, me->StateLower);
    }
    // Only the middle of state 111 pushes sideways. The frame is read before the machine steps,
    // and the push is applied after it.
    float push = me->StateLower == 111 && me->CurAnimFrameLower > 0.2f && me->CurAnimFrameLower < 0.8f ? 0.75f : 0.0f;

    // The fidget does not wait for the mesh to be drawn: drawing follows this
    // machine's camera, and the draws below must agree on every machine.
    if (me->StateLower == 0 && !me->LookFor && gPacketCounter > me->DummyTime) {
        // The next fidget comes 72 to 327 ticks later.
        me->DummyTime = gPacketCounter + 72 + (crt_rand() & 255);
        int r = crt_rand();
        // The low two bits choose: 1 and 3 give state 88, 2 gives 87 and 0 gives 89, so 88 comes
        // up about half the time.
        EnterPersonState(me, (r & 3) ? Dummys[r & 1] : Dummys[2], 0);
    }
    // Crouching starts only from states 0 to 9, and then only when the sum is odd. State 59 leads
    // on to 60, and both fire bits are dropped so that no shot falls into the change.
    if ((me->ShipStatus & 4) && me->StateLower <= 9 && ((FetchRandom() + me->Counter) & 1)) {
        EnterPersonState(me, 59, me->StateLower);
        SetFireStart(me, 0);
        me->ShipStatus &= static_cast<uint8_t>(~(1 | 16));
    }
    RunPersonStates(me);

    int s = me->StateLower;
    // The state is read after the step, so drive matches what is now shown. Only 6 to 9 use the
    // speed input; 94 and 110 lurch forward at half power during the first half of their
    // animation.
    body->PartOfPower = s >= 6 && s <= 9 ? me->Speed : 0.0f;
    if (s == 94 || s == 110) body->PartOfPower = me->CurAnimFrameLower < 0.5f ? 0.5f : 0.0f;
    // Squares the input but keeps its sign, for finer small turns: 0.5 gives 0.25 and -0.5 gives
    // -0.25.
    body->PartOfTurning = me->Roll * std::fabs(me->Roll);
    if (push != 0.0f) {
        body->PartOfPower = push;
        body->EngineDof.RX = body->Right.RX * push;
        body->EngineDof.RY = body->Right.RY * push;
        body->EngineDof.RZ = body->Right.RZ * push;
    } else {
        // Set on each such tick, so that drive points forward again once a sideways push has
        // ended.
        body->EngineDof = body->Dof;
    }
}

void FireWeapon(OrgPlayerStruct* me) {
    OrgProjectStruct* weapon = HeldWeapon(me);
    if (!weapon || !me->LookFor || !me->StateMachine) return;
    // The row's flag decides whether this state may shoot; in other states the request only resets
    // the fire start.
    if (!(me->StateMachine[me->StateLower].Flags & ANMSTATE_MAYFIRE)) {
        SetFireStart(me, 0);
        return;
    }
    if (me->Type == 43)
        FireBazooka(me);
    else if (me->Type == 44)
        GuardFireFlameW(me->LookFor, weapon->ProInx, 0.0f, 40.0f, nullptr);
    else
        GuardFire(me->LookFor, weapon->ProInx, 0.0f, "fire");
}

// The weapon is turned into firing position for the shot and then turned back by the same three
// angles in reverse order. Turns about different axes do not commute, so another order would leave
// the weapon slightly twisted after each shot.
void FireBazooka(OrgPlayerStruct* me) {
    OrgProjectStruct* weapon = HeldWeapon(me);
    OrgPlayerStruct* target = me->LookFor;
    if (!weapon || !target || target->nProjects < 1 || me->nProjects < 1) return;
    OrgProjectStruct* body = Part(me, GUARD_BODY);
    OrgProjectStruct* aim = Pro[target->pProjects[0]];
    VertexStruct axis = weapon->Right;
    RotateProject(weapon, nullptr, &axis, PI);
    axis = weapon->Up;
    RotateProject(weapon, nullptr, &axis, 0.1f);
    VertexStruct from = WorldPosition(body), to = WorldPosition(aim);
    float dx = to.RX - from.RX, dy = to.RY - from.RY, dz = to.RZ - from.RZ;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Two bodies at one point give no elevation to aim at.
    float a = distance > 0.0f ? (from.RY - to.RY - 25.0f) / distance : 0.0f;
    axis = weapon->Right;
    RotateProject(weapon, nullptr, &axis, -a);
    CannonFire(me, body->ProInx, weapon->ProInx, 1.0f, 0.0f, 8.0f, "Sounds\\FX\\WBaFire.WAV", 0.1f);
    axis = weapon->Right;
    RotateProject(weapon, nullptr, &axis, a);
    axis = weapon->Up;
    RotateProject(weapon, nullptr, &axis, -0.1f);
    axis = weapon->Right;
    RotateProject(weapon, nullptr, &axis, -PI);
}

namespace people {

void ThrowGrenade(OrgPlayerStruct* me) {
    if (HeldWeapon(me) && me->nProjects > 0) MakeGrenade(me, me->pProjects[0], 0);
}

// Requests that can't be met are dropped silently: a number out of range, a blank row, the state
// already shown, or anything while burning or choking. Callers may therefore ask without checking
// first, but can't assume the state was entered.
void SetState(OrgPlayerStruct* me, int State) {
    if (!me->StateMachine) {
        Error("Me->StateMachine == NULL in SetState()");
        return;
    }
    if (State < 0 || State >= NUMBER_OF_STATES) return;
    const StateInfoStruct& row = me->StateMachine[State];
    if (row.AnmInx == -1 || row.StartTime == row.EndTime) return;
    if (me->StateLower == State) return;
    if (BurningOrChoking(me->StateLower, me->PrevStateLower)) return;
    OrgProjectStruct* body = me->nProjects > 0 ? Pro[me->pProjects[0]] : nullptr;
    ChooseSoundSet(me->Type);
    if ((State >= 46 && State <= 51) || (State >= 97 && State <= 102)) {
        // Scales the draw to 0 up to MaxHitSndNr - 1: with 4 sounds, 20000 gives 2. The clamp
        // covers draws outside 0 to 32767.
        int n = FetchRandom() * MaxHitSndNr / 32768;
        n = n < 0 ? 0 : (n >= MaxHitSndNr ? MaxHitSndNr - 1 : n);
        if (body) PlayPersonSound(body, "HIT", n);
        // Asked after the sound, so a person hit again too soon still cries out but keeps the
        // present state.
        if (!HitReactionDue(me)) return;
    }
    EnterPersonState(me, State, me->StateLower);
    if (body && State == 94) PlayPersonSound(body, "fire", -1);
    if (body && State == 110) PlayPersonSound(body, "gasWe2", -1);
}

}  // namespace people

// Works in three stages: find the damage from the kind of contact, subtract it and deal with a
// death, then choose the state to show. Damage below 1 ends it after the first stage.
int CharacterHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                 VertexStruct* HitNormal) {
    (void)HitNormal;
    if (Project->Flag & PRO_INDESTRUCTIBLE) return 1;
    OrgPlayerStruct* me = Project->Player;
    if (!me) return 0;
    if (me->Health < 1) return Other && Other->Player && !(Other->Player->Flags & PLAYER_VEHICLE) ? 0 : 1;

    ChooseSoundSet(me->Type);
    // Added to a standing reaction it gives the crouched one: 47 becomes 98.
    int offset = Crouched(me->StateLower) ? 51 : 0;
    int result = 1;
    int reaction = -1;
    bool bigAllowed = true;
    int damage;
    if (!Other) {
        damage = DamageAmount(SqrHitSpeed);
    } else {
        if (int answer = ContactWithoutDamage(Other); answer != -1) return answer;
        if (Other->Type & 2) {
            damage = DamageAmount(SqrHitSpeed);
        } else {
            damage = Other->HitDamage;
            const OrgPlayerStruct* owner = Other->Player;
            // A vehicle without hit damage either just marks the person as hit (types 25 and 29)
            // or kills by running over. That kill is barred from bursting the body, although its
            // damage is deadly.
            if (owner && (owner->Flags & PLAYER_VEHICLE) && Other->HitDamage == 0) {
                if (owner->Type == 25 || owner->Type == 29) {
                    me->Flags |= PLAYER_HIT;
                } else if (RunsOver(owner, Project)) {
                    damage = DEADLY;
                    bigAllowed = false;
                }
            }
            if ((Other->Type & 1) && damage >= 1) {
                result = 0;
                // Height decreases upwards here, so a value below the limit is a hit on the head.
                if (HitLocation && HitLocation->PY < HEAD_SHOT_Y) {
                    damage = DEADLY;
                    reaction = 52;
                    switch (me->Type) {
                        case 5: case 6: case 7: case 22: case 34: case 38: case 42:
                            if (me->nProjects > 1) GuardNeckBlood(Pro[me->pProjects[1]]);
                            break;
                        default: break;
                    }
                }
            }
            if (Other->ProInx == gLandScape) {
                me->Flags &= static_cast<uint16_t>(~PLAYER_HIT);
                // Drowning: land under water with no object to stand on.
                if (Project->LandFace && CheckIfWaterFace(Project->LandFace) && !Project->ObjectFace &&
                    me->Type != 50)
                    damage = DEADLY;
            }
        }
    }
    if (damage < 1) return result;

    SetAttackPlayer(0, Project);
    // The subtraction is done in long long, so it can't overflow before the result is clamped.
    me->Health = ClampedHealth(static_cast<long long>(me->Health) - damage);
    // Damage of 41 or more bursts the body if it kills; a head shot or being run over leaves it
    // whole.
    bool big = damage > 40 && bigAllowed && reaction != 52;
    if (Other && HitLocation && damage != DEADLY) reaction = HitReaction(Project, Other, HitLocation) + offset;

    bool burning = (Project->Flag & PRO_LIGHT) != 0;
    if (me->Health < 1) {
        if (!big && me->StateLower != 94 && me->StateLower != 110) {
            int n = FetchRandom() * MaxDieSndNr / 32768 + 1;
            PlayPersonSound(Project, "die", n > MaxDieSndNr ? MaxDieSndNr : n);
        }
        // The corpse gives up its hit handler, so later contacts can't kill it twice.
        Project->ExplodeFunction = nullptr;
        // Fetched before BurstBody, after which Hand no longer leads to a weapon.
        OrgProjectStruct* weapon = HeldWeapon(me);
        bool drops = me->Flags < PLAYER_HIT && weapon;
        // With the hook set the script decides what becomes of the body: it keeps its instance and
        // is neither faded nor scheduled for deletion here.
        if (me->Flags & PLAYER_KILLEDHOOK) {
            CallScriptKilled(Project);
        } else {
            UnbindScript(Project);
            if (big) {
                // The items need the weapon's project, so they are dropped before the burst;
                // clearing drops keeps the block below from dropping them again.
                if (drops) {
                    DropNamedItem(GetStringIndex(weapon->DataIndex), weapon);
                    if ((crt_rand() & 3) == 0) DropNamedItem("hpacksml", weapon);
                    drops = false;
                }
                BurstBody(me);
                me->Hand = -1;
            } else {
                if (me->nProjects > GUARD_MESH) FadeOut(Pro[me->pProjects[GUARD_MESH]], FADE_TICKS);
                if (Project->ShadowProject) ClearFlag(Project->ShadowProject, PRO_VISIBLE);
                CorpseBlood(Project);
                // A body thrown by a hit keeps moving and colliding, so that it can come down;
                // others are fixed where they died.
                if (me->Flags < PLAYER_HIT) {
                    ClearFlag(Project, PRO_MOVES);
                    ClearFlag(Project, PRO_HITOBJECTS);
                    ClearFlag(Project, PRO_HITLAND);
                }
                ClearFlag(Project, PRO_ROTATES);
            }
            // Uses the same delay as the fade, so the record goes when the mesh has faded.
            AddFuncPtrEvent(gPacketCounter + FADE_TICKS, DeletePlayerPtrAI, me);
        }
        if (drops) {
            ClearFlag(weapon, PRO_VISIBLE);
            DropNamedItem(GetStringIndex(weapon->DataIndex), weapon);
            if ((crt_rand() & 3) == 0) DropNamedItem("hpacksml", weapon);
        }
        // A crouched hit such as 99 goes to DeathFor as its standing number 48, and the offset is
        // put back on the answer.
        reaction = DeathFor(reaction - offset) + offset;
    } else if (burning) {
        reaction = 94;
    } else if (me->Type == 35) {
        reaction = 92;
    }
    if (HitLocation && !burning) BleedAt(Project, HitLocation);
    // Reached by the living when no hit location gave a reaction: 47 standing, 98 crouched.
    if (reaction == -1) reaction = offset + 47;
    // A burst body has no state to show.
    if (me->nProjects > 0) people::SetState(me, reaction);
    return result;
}

void CallScriptKilled(OrgProjectStruct* Project) {
    ScriptInstanceStruct* instance = Project ? Project->pScriptInstance : nullptr;
    if (!instance) return;
    if (FuncInfoStruct* f = FindFunction("Killed", instance->ScriptCode)) ExecuteScript(instance, f);
}

void SetChoking(OrgPlayerStruct* me) { people::SetState(me, 110); }

int IsRollingOver(const OrgPlayerStruct* me) { return me->StateLower == 51 ? 1 : 0; }

void ResetGuard1ForTest() {
    AnimationsLoaded = 0;
    ResetPersonHitForTest();
}
