// The animals: dog (type 9), wolf (14) and hyena (46), an invisible body with one
// animated mesh that runs, turns, attacks and dies, and the bird (17), which
// circles in the sky and cannot be hurt. The controllers read the input record
// the AI writes: Yaw turns, Speed runs, ShipStatus bit 0 attacks.
#pragma once

#include <cstdint>

struct OrgPlayerStruct;
struct OrgProjectStruct;
struct VertexStruct;

enum : int {
    ANIMAL_BODY = 0,
    ANIMAL_MESH = 1,
    ANIMAL_PARTS = 2,
};

// The animations shown by CurAnimType.
enum : int32_t {
    ANIMAL_RUN = 0,
    ANIMAL_ATTACK = 1,
    ANIMAL_DIE = 2,
};

// The shared wolves' howl timer, in seconds of the wall clock.
extern float NextTime;

void CreateDog(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateHyena(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateWolf(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void CreateBird(OrgPlayerStruct* player, uint8_t Type, float x, float y, float z);
void ControlDog(OrgPlayerStruct* player);
void ControlHyena(OrgPlayerStruct* player);
void ControlWolf(OrgPlayerStruct* player);
void ControlBird(OrgPlayerStruct* player);

// The hit handler of dog, hyena and wolf (the contract of engine/3dcode/Collide.h).
int AnimalHit(OrgProjectStruct* Project, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
              VertexStruct* HitNormal);
// Delayed blood pools under a dead animal's mesh (a project).
void DogBlood(void* mesh);
void PlayWolfSound(OrgProjectStruct* body);
// The bird climbs or glides, then asks again in 0 to 3 seconds (a player record).
void ChangeBirdState(void* bird);

// Tests: animations loaded again at the next creation, the howl timer at 0.
void ResetAnimalsForTest();
