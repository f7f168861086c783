// The people's animation state machine. Each kind of person has one table of 112
// states; a state names a stretch of one of the type's animations, how it plays,
// what follows it and which input checks may leave it. Once per tick a controller
// runs the machine for each body layer it animates (the player two, legs and
// torso; every other person one).
#pragma once

#include <cstdint>

struct OrgPlayerStruct;

constexpr int NUMBER_OF_STATES = 112;
// StateWhenFinished of none, and a transition that keeps the current state.
constexpr int STATE_STAY = 65535;

// Pseudo states of the transition lists, resolved by the machine.
enum : int {
    STATE_DRAW_WEAPON = 1000,         // the draw state of the weapon in the hand
    STATE_FIRE = 1001,                // from a hold state to its fire row
    STATE_LOWER = 1002,               // from a hold state to its lower row
    STATE_THROW = 1003,               // throw a grenade
    STATE_DRAW_CROUCHED = 1004,
    STATE_FIRE_CROUCHED = 1005,
    STATE_LOWER_CROUCHED = 1006,
    STATE_THROW_CROUCHED = 1007,
    STATE_SKI_TURN_END = 1008,
};

// State flag bits.
enum : uint8_t {
    ANMSTATE_PINGPONG = 1,     // runs to the far end and back
    ANMSTATE_LOOP = 2,         // wraps around
    ANMSTATE_FINISH = 4,       // transitions only once finished
    ANMSTATE_RETURN = 8,       // finished: back to the previous state; never itself the previous
    ANMSTATE_NOINPUT = 16,     // no input transitions at all
    ANMSTATE_MAYFIRE = 32,     // the person may fire in this state
};

struct CheckFuncStruct {
    int32_t CheckType;   // a CheckPlayer number, -1 ends the list
    int32_t GotoState;   // a state, a pseudo state or STATE_STAY
};

struct StateInfoStruct {
    int32_t AnmInx;               // row of the type's animation list; -1: cannot be entered
    float Speed;                  // seconds from StartTime to EndTime, at 36 ticks a second
    float StartTime, EndTime;     // 0..1 within the animation; EndTime < StartTime plays backwards
    int32_t StateWhenFinished;    // STATE_STAY for none
    uint8_t Flags;                // ANMSTATE_ bits
    float Turn, Move;             // carried by the tables, read by nobody
    int32_t RestoreTimeout;       // ticks until RestoreState; -1 never
    int32_t RestoreState;
    void (*CallAtFunc)(OrgPlayerStruct* player);
    int32_t CallAtTime;           // tick within the state for CallAtFunc; -1 never
    CheckFuncStruct* CheckFuncs;  // built by AddTransitions
};

// One row of a type's animation list; the list ends at a row whose Start and End
// are both 0, and the row number is the AnmInx of the state table.
struct LoadAnmInfoStruct {
    int32_t Start, End;           // frames of the type's animation file
    int32_t Looping;
    int32_t AnimationIndex;       // the loaded animation; -1 until loaded
};

// One row of a state table as a builder writes it: state, animation row, speed,
// start and end time, the state when finished, flags, restore timeout and state.
struct StateRow {
    int state, anim;
    float speed, start, end;
    int finished;
    uint8_t flags;
    int timeout = -1, restore = 0;
};
// Writes the row into its state of the table.
void PutStateRow(StateInfoStruct* table, const StateRow& row);
// Every state of the table (NUMBER_OF_STATES) unenterable: animation -1, speed
// and end time 1, no state when finished, no restore, no call.
void BlankStates(StateInfoStruct* table);

// Loads every row of the list from the type's animation file (once per run).
void LoadTypeAnimations(LoadAnmInfoStruct* list, const char* file);
// Adds the list's animations to the mesh project in row order, so that the mesh's
// animation number is the row number.
void AddTypeAnimations(const LoadAnmInfoStruct* list, int projectIndex);

// Gives the table's states their transition lists (once per run); TwoParted is 1
// for the player's table.
void AddTransitions(StateInfoStruct* Table, int TwoParted);
// Enters the state held in *State.
void InitAnim(StateInfoStruct* Table, OrgPlayerStruct* player, uint16_t* State, float* AnmInc, float* CurAnimFrame,
              uint8_t* MorphCount);
// One tick of one layer; MeshProject is the project that is posed.
void StateMachine(StateInfoStruct* Table, OrgPlayerStruct* player, int MeshProject, uint16_t* State,
                  uint16_t* PrevState, float* AnmInc, float* CurAnimFrame, uint16_t* StateTicks, uint8_t* MorphCount);
// The draw state of the weapon in the hand; STATE_STAY for an empty hand.
int FetchWeapon(OrgPlayerStruct* player, int Crouching);
// The input checks 0..15 on the actor's input record; another number is fatal.
int CheckPlayer(OrgPlayerStruct* player, int CheckType);

// Tests: the weapon objects are looked up again at the next FetchWeapon.
void ResetAnmStateForTest();
