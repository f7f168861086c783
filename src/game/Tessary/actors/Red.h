// The player's character (actor type 4): a body of ten parts with legs and torso
// animated apart, driven once per tick by ControlRed for every such actor, the
// local one and, in a match, the remote ones: mouse look, walking, side steps,
// jumps, swimming, skis, riding, forced states and the rings that moving in
// water leaves. Its weapons are RedWeapon's, its damage RedHit's.
#pragma once

#include <cstdint>

#include "game/Tessary/actors/RedHit.h"
#include "game/Tessary/actors/RedWeapon.h"

struct OrgPlayerStruct;
struct OrgProjectStruct;
struct VertexStruct;
struct StateInfoStruct;
struct LoadAnmInfoStruct;

// The actor's parts by their place in pProjects.
enum : int {
    RED_BODY = 0,     // "Tetra": the physics body
    RED_LOWER = 1,    // "redlower": legs, the lower animation layer
    RED_UPPER = 2,    // "redupper": torso, the upper layer
    RED_HAND = 3,     // "red": holds the carried items
    RED_SKI1 = 4,
    RED_SKI2 = 5,
    RED_VIEW = 6,     // the first-person view holder with the arm animations
    RED_WEAPON = 7,   // the first-person weapon model
    RED_VIEW2 = 8,
    RED_SHADOW = 9,
    RED_PARTS = 10,
};

constexpr int RED_ANIMATION_ROWS = 38;

// The state table of both layers, and the two layers' animation lists.
extern StateInfoStruct RedStates[];
extern LoadAnmInfoStruct RedLowerAnmInfo[RED_ANIMATION_ROWS + 1];
extern LoadAnmInfoStruct RedUpperAnmInfo[RED_ANIMATION_ROWS + 1];
// The wall-clock time of the last mouse-look step (0 before the first) and the
// look's time factor.
extern float PrevTime;
extern float factor;

// The builder of type 4.
void CreateRed(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
// The per-tick controller.
void ControlRed(OrgPlayerStruct* player);
// Loads the legs', the torso's and the first-person animations (once per run).
void LoadRedAnimations();

// Forces a state on the layers: a hit reaction at most once a second, a death
// always, nothing while choking.
void SetState(OrgPlayerStruct* player, int State);
void SetRedChoking(OrgPlayerStruct* player);

// While the skis are on: more grip, and the skis laid along the ground.
void SkiMode(OrgPlayerStruct* player, int SkisOn);
void SetSkiDof(OrgProjectStruct* Body, OrgProjectStruct* Ski);
// The swimming states of one layer.
void CheckRedInWater(StateInfoStruct* Table, OrgPlayerStruct* player, int MeshProject, uint16_t* State,
                     uint16_t* PrevState, float* AnmInc, float* CurAnimFrame, uint16_t* StateTicks,
                     uint8_t* MorphCount);
// The body touched the landscape: on water, splash, rings and the "InWater" hook.
void CheckWaterEffects(OrgProjectStruct* Project, VertexStruct* HitLocation, float SqrHitSpeed);
// A ring on the water that grows by 3 % a tick for 72 ticks.
void AddWaterRing(const VertexStruct* Position, const VertexStruct* Normal, const VertexStruct* Speed,
                  float StartSize);
void WaterRingUpdate(OrgProjectStruct* Project);

// Skis on or off through the inventory's ski item.
void ToggleSkis(OrgPlayerStruct* player);
// The skis are on while they are shown.
int SkisOn(const OrgPlayerStruct* player);

// Tests: the animations, transition lists and object lookups made again at the
// next creation, the look clock at rest.
void ResetRedForTest();
