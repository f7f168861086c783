// The soldiers (actor types 5, 6, 7, 43 and 44): a walking body with an animated
// mesh, a weapon and a shadow, driven once per tick by ControlGuard1 from the
// input record the AI writes. The module also holds what every computer-driven
// person shares: the hit handler CharacterHit with its sound sets, the forced
// states, the "Killed" hook, choking in gas and the dodge test.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;
struct VertexStruct;
struct StateInfoStruct;
struct LoadAnmInfoStruct;

// The soldier's parts by their place in pProjects.
enum : int {
    GUARD_BODY = 0,    // "Tetra": the physics body
    GUARD_MESH = 1,    // the animated mesh, which is also the hand
    GUARD_WEAPON = 2,
    GUARD_SHADOW = 3,
    GUARD_PARTS = 4,
};

constexpr int GUARD_ANIMATIONS = 52;
extern LoadAnmInfoStruct Guard1AnmInfo[GUARD_ANIMATIONS + 1];
extern StateInfoStruct Guard1States[];

void CreateGuard1(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlGuard1(OrgPlayerStruct* player);
void FireWeapon(OrgPlayerStruct* player);
void FireBazooka(OrgPlayerStruct* player);

// The hit handler of every computer-driven person (the contract of engine/3dcode/Collide.h).
int CharacterHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                 VertexStruct* HitNormal);
// Runs "Killed" of the project's script instance when both exist.
void CallScriptKilled(OrgProjectStruct* Project);
// The gas cloud's victim chokes.
void SetChoking(OrgPlayerStruct* player);
// Nonzero while the lower state is 51; the AI walker keeps its action then.
int IsRollingOver(const OrgPlayerStruct* player);

// The people's forced states, apart from the player's own SetState: a hit
// reaction plays a hit sound and is taken at most once a second; nothing
// interrupts burning or choking. A record without a state table is fatal.
namespace people {
void SetState(OrgPlayerStruct* player, int State);
// The soldier's grenade leaves the hand (the grenade states' call), apart from
// the player's own ThrowGrenade.
void ThrowGrenade(OrgPlayerStruct* player);
}

// Shared by the other people's modules.
// True while the record still owns its parts (a burst body's parts are freed
// and may belong to another actor by now).
bool OwnsParts(const OrgPlayerStruct* player, int nParts);
// Turns the body back upright (a tenth of the way with Fraction 0.1) and stops
// its spin.
void KeepUpright(OrgProjectStruct* body, float Fraction);
// Enters a state on the lower layer with the given previous state.
void EnterPersonState(OrgPlayerStruct* player, int State, int Previous);
// One tick of the lower layer on the mesh.
void RunPersonStates(OrgPlayerStruct* player);
// A part hung on the mother at an offset of the unturned body; its index.
int AddPersonPart(OrgPlayerStruct* player, const char* name, int flags, OrgProjectStruct* mother, float dx, float dy,
                  float dz);
void PartHitsNothing(OrgProjectStruct* p);

// Tests: the animations, transition lists and the ray's lookup made again at the
// next creation.
void ResetGuard1ForTest();
