/*
 * Plays the people's animations one tick at a time and decides which state follows. A type's rows
 * are blanked and filled with BlankStates and PutStateRow, then AddTransitions hangs shared check
 * lists on them. On each tick StateMachine moves the frame, poses the mesh, lets timeouts,
 * finished stretches and input checks propose a next state, turns pseudo states into real rows and
 * enters the result through InitAnim. The lists and the weapon object numbers are shared by every
 * person, while the state, frame and fade counters belong to the caller and are passed by pointer.
 */
#include "game/Tessary/actors/AnmState.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "platform/crt.h"

namespace {

// Frames of a stretch are timed at 36 ticks a second.
constexpr float TICKS_PER_SECOND = 36.0f;
// InitAnim loads this count and StateMachine lowers it after posing, so the first weight is 1 -
// 0.125 * 7 = 0.125 and the weight stays at 1 once the count is 0.
constexpr uint8_t FADE_STEPS = 7;

struct Transition {
    int check;
    int state;
};

CheckFuncStruct* GlobalCheckFuncs = nullptr;
int BuildGlobalCheckFuncs = 1;

// Every list made in the run; the tables keep pointing into them until the end.
std::vector<std::unique_ptr<CheckFuncStruct[]>> madeLists;

// A list of exactly its length, ended by check -1; kept for the whole run.
CheckFuncStruct* MakeList(std::initializer_list<Transition> entries) {
    // One entry more than the caller gives, for the -1 terminator that FirstTrue stops at; an
    // empty list is therefore valid and never matches.
    CheckFuncStruct* list = new (std::nothrow) CheckFuncStruct[entries.size() + 1];
    if (!list) {
        Error("out of mem");
        return nullptr;
    }
    // Ownership passes to madeLists, so rows hold plain pointers and many of them can share one
    // list without freeing it.
    madeLists.emplace_back(list);
    size_t n = 0;
    for (const Transition& t : entries) list[n++] = {t.check, t.state};
    list[n] = {-1, STATE_STAY};
    return list;
}

// All the named rows receive the same pointer, so changing an entry of a list later changes it for
// each of them.
template <class Rows>
void GiveRows(StateInfoStruct* Table, const Rows& states, CheckFuncStruct* list) {
    for (int s : states) Table[s].CheckFuncs = list;
}
void Give(StateInfoStruct* Table, std::initializer_list<int> states, CheckFuncStruct* list) {
    GiveRows(Table, states, list);
}
template <size_t N>
void Give(StateInfoStruct* Table, const int (&states)[N], CheckFuncStruct* list) {
    GiveRows(Table, states, list);
}

// The first entry whose check holds; false when none does.
bool FirstTrue(OrgPlayerStruct* player, const CheckFuncStruct* list, int* state) {
    // A null list counts as empty, which is what rows without transitions have after BlankStates.
    // When nothing matches, *state keeps the value the caller put there.
    for (; list && list->CheckType != -1; ++list) {
        if (CheckPlayer(player, list->CheckType)) {
            *state = list->GotoState;
            return true;
        }
    }
    return false;
}

// The row a pseudo state leads to from state s, by the position of s in from.
template <size_t N>
int FromTo(int s, const int (&from)[N], int offset) {
    // For example, s = 25 with offset 1 gives 26. A state that is not in the array gives
    // STATE_STAY, which StateMachine later turns back into the current state.
    for (int f : from)
        if (f == s) return s + offset;
    return STATE_STAY;
}

// The weapon groups' hold rows: fire is one row on, lower two.
constexpr int HOLD_ROWS[] = {21, 25, 29, 33, 37, 41, 60};
constexpr int CROUCHED_HOLD_ROWS[] = {63, 67, 71, 75, 79, 83};

// The objects a hand can hold, looked up once.
struct WeaponObjects {
    bool known = false;
    int gun, rifle, snipeGun, kpist, bazooka, flamew, gasw, knife, grenade, sword, detonator;
};
WeaponObjects Weapons;

void LookUpWeapons() {
    if (Weapons.known) return;
    Weapons.gun = GetDataIndex("gun");
    Weapons.rifle = GetDataIndex("rifle1");
    Weapons.snipeGun = GetDataIndex("SnipeGun");
    Weapons.kpist = GetDataIndex("kpist");
    Weapons.bazooka = GetDataIndex("Bazooka");
    Weapons.flamew = GetDataIndex("flamew");
    Weapons.gasw = GetDataIndex("gasw");
    Weapons.knife = GetDataIndex("knife");
    Weapons.grenade = GetDataIndex("grenade");
    Weapons.sword = GetDataIndex("sword");
    Weapons.detonator = GetDataIndex("detonat");
    Weapons.known = true;
}

}  // namespace

void LoadTypeAnimations(LoadAnmInfoStruct* list, const char* file) {
    // Both fields must be 0 to end the list, so a row that starts at frame 0 but has an end frame
    // is still loaded.
    for (LoadAnmInfoStruct* row = list; row->Start != 0 || row->End != 0; ++row)
        row->AnimationIndex = LoadAnimation(row->Start, row->End, file, 1.0f, row->Looping);
}

void AddTypeAnimations(const LoadAnmInfoStruct* list, int projectIndex) {
    // LoadTypeAnimations must have filled AnimationIndex before this runs.
    for (const LoadAnmInfoStruct* row = list; row->Start != 0 || row->End != 0; ++row)
        AddAnimationToProject(projectIndex, row->AnimationIndex);
}

// In each list the first check that holds wins, so the order of entries is their priority. A row's
// list is consulted after the global one and overwrites its choice. An entry with STATE_STAY is
// therefore not idle: {3, STATE_STAY} cancels the global move to state 8 at full speed. Call it
// after BlankStates, which clears the list pointers.
void AddTransitions(StateInfoStruct* Table, int TwoParted) {
    Give(Table, {0}, MakeList({}));
    Give(Table, {1, 2, 4, 5, 6, 7, 9}, MakeList({{0, 0}}));
    Give(Table, {8}, MakeList({{13, 3}, {0, 0}}));
    if (TwoParted == 0) {
        // A single-layer body cannot hold a weapon up and walk at once, so speed or yaw input
        // lowers the weapon, while roll only keeps the current state.
        Give(Table, {21, 25, 29, 33, 37, 41},
             MakeList({{9, STATE_FIRE}, {15, STATE_THROW}, {3, STATE_LOWER}, {4, STATE_LOWER}, {1, STATE_LOWER},
                       {2, STATE_LOWER}, {8, STATE_LOWER}, {7, STATE_LOWER}, {5, STATE_STAY}, {6, STATE_STAY}}));
        Give(Table, {60},
             MakeList({{9, STATE_DRAW_CROUCHED}, {15, STATE_THROW_CROUCHED}, {11, STATE_STAY}, {3, 61}, {4, 61},
                       {1, 61}, {2, 61}, {8, STATE_STAY}, {7, STATE_STAY}, {5, STATE_STAY}, {6, STATE_STAY}}));
        Give(Table, CROUCHED_HOLD_ROWS,
             MakeList({{11, STATE_LOWER_CROUCHED}, {9, STATE_FIRE_CROUCHED}, {13, STATE_THROW_CROUCHED},
                       {13, STATE_STAY}, {3, STATE_LOWER_CROUCHED}, {4, STATE_LOWER_CROUCHED},
                       {1, STATE_LOWER_CROUCHED}, {2, STATE_LOWER_CROUCHED}, {8, STATE_LOWER_CROUCHED},
                       {7, STATE_LOWER_CROUCHED}, {5, STATE_STAY}, {6, STATE_STAY}}));
    } else {
        // With separate legs the torso may keep aiming while the person moves, so speed and yaw
        // give STATE_STAY here and only check 11 lowers the weapon.
        Give(Table, HOLD_ROWS,
             MakeList({{11, STATE_LOWER}, {9, STATE_FIRE}, {3, STATE_STAY}, {4, STATE_STAY}, {1, STATE_STAY},
                       {2, STATE_STAY}, {8, STATE_STAY}, {7, STATE_STAY}, {5, STATE_STAY}, {6, STATE_STAY}}));
    }
    // Roll beyond 0.1 to either side leads to 14 or 17, and roll near 0 asks for the end of the
    // turn. StateMachine works out which end row that is.
    Give(Table, {13, 15, 18},
         MakeList({{9, TwoParted ? STATE_DRAW_WEAPON : STATE_STAY}, {5, 14}, {6, 17}, {14, STATE_SKI_TURN_END},
                   {13, STATE_STAY}, {3, STATE_STAY}, {4, STATE_STAY}, {1, STATE_STAY}, {2, STATE_STAY},
                   {8, STATE_STAY}, {7, STATE_STAY}}));
}

// Turns the row's stretch into a step per tick. A stretch from 0 to 1 with Speed 2 gives 1 / (2 *
// 36) = 1/72. A stretch that runs backwards gives a negative step, and StateMachine reads the
// direction from that sign.
void InitAnim(StateInfoStruct* Table, OrgPlayerStruct*, uint16_t* State, float* AnmInc, float* CurAnimFrame,
              uint8_t* MorphCount) {
    if (*State >= NUMBER_OF_STATES) {
        Error("InitAnim() state %d out of range", *State);
        return;
    }
    const StateInfoStruct& row = Table[*State];
    // Equal times would give a step of 0, and the stretch would never move.
    if (row.StartTime == row.EndTime) {
        std::printf("InitAnim start = end, State=%d\n", *State);
        Error("InitAnim start = end");
        return;
    }
    *AnmInc = (row.EndTime - row.StartTime) / (row.Speed * TICKS_PER_SECOND);
    *CurAnimFrame = row.StartTime;
    *MorphCount = FADE_STEPS;
}

// Later decisions overwrite earlier ones: return to the previous state, then the timeout, then
// StateWhenFinished. Input is asked only if none of them chose another state. The chosen value may
// be a pseudo state until the switch near the end resolves it.
void StateMachine(StateInfoStruct* Table, OrgPlayerStruct* player, int MeshProject, uint16_t* State,
                  uint16_t* PrevState, float* AnmInc, float* CurAnimFrame, uint16_t* StateTicks, uint8_t* MorphCount) {
    // Built at the first tick of anyone and then shared by all tables; it holds the moves open to
    // rows that do not override them.
    if (BuildGlobalCheckFuncs) {
        GlobalCheckFuncs = MakeList({{15, STATE_THROW}, {9, STATE_DRAW_WEAPON}, {3, 8}, {4, 9}, {1, 6}, {2, 7},
                                     {8, 1}, {7, 2}, {6, 4}, {5, 5}, {13, 3}});
        BuildGlobalCheckFuncs = 0;
    }
    // A saved state comes back from a save game.
    int s = *State;
    if (s >= NUMBER_OF_STATES) {
        Error("StateMachine() state %d out of range", s);
        return;
    }
    const StateInfoStruct& R = Table[s];
    // States 10 to 12 skip the global list, so input can move them only through their own list.
    bool inWater = s >= 10 && s <= 12;
    // Sorted bounds let the tests below serve forward and backward stretches alike; the sign of
    // step tells which bound is being approached.
    float lo = R.StartTime < R.EndTime ? R.StartTime : R.EndTime;
    float hi = R.StartTime < R.EndTime ? R.EndTime : R.StartTime;
    float frame = *CurAnimFrame;
    float step = *AnmInc;

    if (R.Flags & ANMSTATE_LOOP) {
        if (step > 0.0f && frame >= hi)
            frame = lo;
        else if (step <= 0.0f && frame <= lo)
            frame = hi;
    }
    bool finished = false;
    // Must be worked out before the ping-pong block reverses step, because the sign still tells
    // which end was reached. On a stretch from 0 to 1, arriving at 1 does not finish it, but
    // coming back to 0 does.
    if (R.Flags & (ANMSTATE_FINISH | ANMSTATE_RETURN)) {
        float end = step > 0.0f ? hi : lo;
        finished = step > 0.0f ? frame >= hi : frame <= lo;
        // A ping-pong state finishes when it is back at its start.
        if (R.Flags & ANMSTATE_PINGPONG) finished = finished && end == R.StartTime;
    }
    if (R.Flags & ANMSTATE_PINGPONG) {
        if (step > 0.0f && frame >= hi) {
            frame = hi;
            step = -step;
        } else if (step <= 0.0f && frame <= lo) {
            frame = lo;
            step = -step;
        }
    }
    *AnmInc = step;

    int next = s;
    // PrevState is the state that was left when this one was entered.
    if (finished && (R.Flags & ANMSTATE_RETURN)) next = *PrevState;
    ++*StateTicks;
    // StateTicks is 0 on entry and already counts this tick, so a timeout of 36 takes effect on
    // the 36th tick.
    if (R.RestoreTimeout != -1 && *StateTicks >= R.RestoreTimeout) next = R.RestoreState;

    frame = frame < 0.0f ? 0.0f : (frame > 1.0f ? 1.0f : frame);
    *CurAnimFrame = frame;
    // A new state fades in over eight ticks: weights 0.125, 0.25 ... 1.
    Morph(MeshProject, R.AnmInx, frame, 1.0f - 0.125f * *MorphCount);
    // Lowered after the pose, otherwise the first fade weight would be skipped.
    if (*MorphCount > 0) --*MorphCount;

    // The step is added after posing, so a new state shows its StartTime first. A finished stretch
    // stays on its last frame.
    if (!finished)
        *CurAnimFrame = frame + step;
    else if (R.StateWhenFinished != STATE_STAY)
        next = R.StateWhenFinished;
    // Tested for equality so that the call is not repeated on the following ticks. It runs even if
    // the state is left in this same tick.
    if (R.CallAtFunc && R.CallAtTime != -1 && *StateTicks == R.CallAtTime) R.CallAtFunc(player);

    // The dead take no input, and a row with ANMSTATE_FINISH listens only once its stretch is
    // over.
    if (player->Health > 0 && !(R.Flags & ANMSTATE_NOINPUT) && next == s &&
        (!(R.Flags & ANMSTATE_FINISH) || finished)) {
        // The global choice comes first so that the row's own list can replace or cancel it.
        if (!inWater) FirstTrue(player, GlobalCheckFuncs, &next);
        FirstTrue(player, R.CheckFuncs, &next);
    }

    // Skiing turns: start, hold and end of each side.
    if (s == 15) {
        // State 15 is already the turn that 14 starts, so asking for 14 again changes nothing.
        // Asking for the other side, or for no roll, must first pass through the end row 16. State
        // 18 mirrors this with 17 and 19.
        if (next == 14) next = STATE_STAY;
        else if (next == 17 || next == STATE_SKI_TURN_END) next = 16;
    } else if (s == 18) {
        if (next == 17) next = STATE_STAY;
        else if (next == 14 || next == STATE_SKI_TURN_END) next = 19;
    } else if (next == STATE_SKI_TURN_END) {
        next = STATE_STAY;
    }

    // The legs are recognised by the address of the state variable, so callers must pass the
    // player's own StateLower and not a copy.
    bool playerLegs = player->Type == TYPE_RED && State == &player->StateLower;
    if (player->Type == TYPE_RED && next == STATE_THROW) next = STATE_STAY;
    if (playerLegs && next == STATE_DRAW_WEAPON) next = STATE_STAY;
    if (!playerLegs) {
        switch (next) {
            case STATE_DRAW_WEAPON: next = FetchWeapon(player, 0); break;
            case STATE_DRAW_CROUCHED: next = FetchWeapon(player, 1); break;
            case STATE_THROW: next = 45; break;
            case STATE_THROW_CROUCHED: next = 86; break;
            // From hold row 33, for example, fire gives 34 and lower gives 35.
            case STATE_FIRE: next = FromTo(s, HOLD_ROWS, 1); break;
            case STATE_LOWER: next = FromTo(s, HOLD_ROWS, 2); break;
            case STATE_FIRE_CROUCHED: next = FromTo(s, CROUCHED_HOLD_ROWS, 1); break;
            case STATE_LOWER_CROUCHED: next = FromTo(s, CROUCHED_HOLD_ROWS, 2); break;
            case 1: case 2: case 4: case 5: next = 6; break;  // turns and side steps walk
            default: break;
        }
    }
    // Whatever is left outside the table (the player's legs keep pseudo states) stays.
    if (next < 0 || next >= NUMBER_OF_STATES) next = s;

    // Staying in the same state does not restart its animation, and a blanked row is refused here.
    if (next != s && Table[next].AnmInx != -1) {
        // Writing both variables keeps a returning state out of PrevState; otherwise two such
        // states could send the person back and forth between them.
        if (R.Flags & ANMSTATE_RETURN) {
            *State = *PrevState = static_cast<uint16_t>(next);
        } else {
            *PrevState = static_cast<uint16_t>(s);
            *State = static_cast<uint16_t>(next);
        }
        // InitAnim reads *State, so the new state must be stored first.
        InitAnim(Table, player, State, AnmInc, CurAnimFrame, MorphCount);
        *StateTicks = 0;
    }
}

// Identifies the weapon by the DataIndex of the first object attached to the hand. For the guns
// the result is one row before the hold row, such as 20 before 21, or 62 before 63 when crouching.
int FetchWeapon(OrgPlayerStruct* player, int Crouching) {
    if (player->Hand < 0 || player->Hand >= PMax) return STATE_STAY;
    const OrgProjectStruct* hand = Pro[player->Hand];
    if (hand->nChilds == 0 || !hand->pChilds[0]) return STATE_STAY;
    LookUpWeapons();
    int held = hand->pChilds[0]->DataIndex;
    if (held == Weapons.gun) return Crouching ? 62 : 20;
    if (held == Weapons.rifle || held == Weapons.snipeGun) return Crouching ? 66 : 24;
    if (held == Weapons.kpist) return Crouching ? 70 : 28;
    if (held == Weapons.bazooka) return Crouching ? 74 : 32;
    if (held == Weapons.flamew) return Crouching ? 78 : 36;
    if (held == Weapons.gasw) return Crouching ? 82 : 40;
    if (held == Weapons.knife) return 44;
    if (held == Weapons.grenade) return 45;
    // Picks one of two rows, 95 or 96, at random.
    if (held == Weapons.sword) return 95 + (crt_rand() & 1);
    if (held == Weapons.detonator)
        return (player->WeaponMode == 0 || player->WeaponMode == 1 || player->WeaponMode == 4) ? 63 : 59;
    return 44;
}

int CheckPlayer(OrgPlayerStruct* player, int CheckType) {
    const float speed = player->Speed, roll = player->Roll, yaw = player->Yaw;
    const uint8_t status = player->ShipStatus;
    switch (CheckType) {
        case 0: return speed == 0.0f && roll > -0.1f && roll < 0.1f && yaw == 0.0f;
        case 1: return speed > 0.48f && speed < 1.0f;
        case 2: return speed < -0.48f && speed > -1.0f;
        case 3: return speed == 1.0f;
        case 4: return speed == -1.0f;
        case 5: return roll < -0.1f;
        case 6: return roll > 0.1f;
        case 7: return yaw > 0.0f;
        case 8: return yaw < 0.0f;
        case 9: {
            bool armed = player->Hand >= 0 && player->Hand < PMax && Pro[player->Hand]->nChilds > 0;
            return armed && (status & 1);
        }
        case 10: return (status & 2) != 0;
        case 11: return (status & (8 | 16 | 32 | 64)) != 0;
        case 12: return 0;
        case 13: return (status & 4) != 0;
        case 14: return roll > -0.1f && roll < 0.1f;
        case 15: return (status & 16) != 0;
        default:
            std::printf("CheckPlayer, Checktype not found %d\n", CheckType);
            Error("CheckPlayer, Checktype not found");
            return 0;
    }
}

void ResetAnmStateForTest() { Weapons.known = false; }

// Leaves CallAtFunc, CallAtTime and CheckFuncs as they are, so those are set separately and
// BlankStates has to run before it.
void PutStateRow(StateInfoStruct* table, const StateRow& r) {
    StateInfoStruct& s = table[r.state];
    s.AnmInx = r.anim;
    s.Speed = r.speed;
    s.StartTime = r.start;
    s.EndTime = r.end;
    s.StateWhenFinished = r.finished;
    s.Flags = r.flags;
    s.RestoreTimeout = r.timeout;
    s.RestoreState = r.restore;
}

void BlankStates(StateInfoStruct* table) {
    for (int i = 0; i < NUMBER_OF_STATES; ++i) {
        StateInfoStruct& s = table[i];
        // Also clears CheckFuncs and CallAtFunc to null and StartTime to 0, so the default stretch
        // from 0 to 1 has a length.
        s = StateInfoStruct{};
        s.AnmInx = -1;
        s.Speed = 1.0f;
        s.EndTime = 1.0f;
        s.StateWhenFinished = STATE_STAY;
        s.RestoreTimeout = -1;
        s.CallAtTime = -1;
    }
}
