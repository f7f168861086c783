// What all effects share, and the hit handlers that destroy things.
//
// Every visual effect is a short-lived project of the engine (a camera-facing
// sprite or a small mesh) driven by its own update function. This module holds
// the distance and detail gates, the pool of effect records with their save-game
// image, the smoke emitter a project can carry, the two puff spawners every smoke,
// flame and gas cloud goes through, the animated fire sprite, the fades and the
// colouring of a project's three detail meshes; and the hit-handler side of
// combat: explosions with their area blast, vehicle damage and destruction,
// crushables and trees. The effect machinery lives in Effects.cpp, the hit
// handlers in Destruction.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/3dcode/3Dext.h"

struct OrgPlayerStruct;

// The effect record hung on a project's pEffect.
struct SmokeEffect {
    EffectFreeFunctionType pFreeEffect;  // FreeEffect
    uint16_t nUsingEffect;               // projects sharing the record
    ShortVertexStruct Position;          // emission offset in the carrier's axes
    uint8_t WaitTime;                    // ticks between emissions
    uint8_t RandomTime;                  // random part of the wait: tick % this (0 none)
    uint8_t SmokeLive;                   // ticks a puff lives
    float Size;                          // half-width of a new puff
    float SmokeDensity;                  // opacity 0 to 1
    float ExpandFactor;                  // growth of a puff per tick
    int TimeToSmoke;                     // tick after which an emitter stops; 0 never
    int AnimationStart;                  // last emission, or the puff's birth
    uint8_t Type;                        // SMOKE_ bits
    SmokeEffect* Next;                   // free list
};

// A pending fire of an explosion; lives in a record of the same pool.
struct FireEventStruct {
    VertexStruct Position;
    float Scale;
};

// Puff Type bits.
enum : uint8_t {
    SMOKE_DARK = 1,       // dark, not additive
    SMOKE_FLAME = 2,      // fire cells, rises faster, leaves smoke
    SMOKE_SPAWNED = 4,    // set on every spawned puff
    SMOKE_GAS = 8,        // green, fire cells
    SMOKE_BIGSMOKE = 16,  // a flame that leaves a large puff
    SMOKE_NOSMOKE = 32,   // a flame that leaves none
    SMOKE_CELL = 64,      // the smoke cell (coloured puffs)
};

// Project EffectFlag bits.
enum : uint32_t {
    EFFECT_BURNING = 1,
    EFFECT_SMOKING = 2,
};

// Flag bits with a meaning for damage that the engine's names do not say.
enum : uint32_t {
    PRO_INDESTRUCTIBLE = 0x8000000,
    PRO_VEHICLEIGNORES = 0x10000000,
};

// Size of an effect record in a save game.
constexpr int SMOKE_RECORD_BYTES = 52;

// Effects are made only near the camera: 1 when the position (its R triple) lies
// farther than 2500 units from the camera project, else 0.
int Length2Camera(const VertexStruct* position);
// The effects level of the options (0 to 255).
int FXLevel();

// The pool.
extern SmokeEffect* gFreeSmoke;
SmokeEffect* GetSmoke();
void PushSmokeStackD(SmokeEffect* record);
// Empties the free lists of the effect records (engine start-up).
void InitDynamicDataSystems();
// Release function of a record: one user fewer; back to the pool at none.
void FreeEffect(OrgProjectStruct* project);

// Emitters and puffs.
void AddSmoke(OrgProjectStruct* project, float x, float y, float z, float Size, float SmokeDensity, uint8_t WaitTime,
              uint8_t RandomTime, int AddUpdateFunction, int TimeToSmoke);
void Smoke(OrgProjectStruct* project);
// One puff at (x, y, z) of the project's axes; with a handler, an invisible
// companion on odd ticks carries the effect's damage. Returns the puff's index.
int DorvEffect(OrgProjectStruct* project, uint8_t Type, float x, float y, float z, float SpeedX, float SpeedY,
               float SpeedZ, float Size, float SmokeDensity, float SmokeLive, float ExpandFactor,
               float GravityModifier, ExplodeFunctionType pCollisionDetectionFunc);
int RSmokeEffect(OrgProjectStruct* project, uint8_t Type, float x, float y, float z, float SpeedX, float SpeedY,
                 float SpeedZ, float r, float g, float b, float Size, float SmokeDensity, float SmokeLive,
                 float ExpandFactor, float GravityModifier, ExplodeFunctionType pCollisionDetectionFunc);
void SmokeUpdateFunction(OrgProjectStruct* puff);

// The animated fire sprite.
int AddFire(const VertexStruct* Position, float scale);
void AddFireEvent(void* record);  // a FireEventStruct of the pool, released after
void FireUpdateFunction(OrgProjectStruct* project);

// Fades at the end of a lifetime.
void FadePart(OrgProjectStruct* project);
void FadeAndSmokePart(OrgProjectStruct* project);

// Colouring.
void ProjectAlpha(int ProInx, uint8_t alpha);
void ForceColorProject(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b);
void ForceColorProject_Large(int ProInx, uint8_t alpha, uint16_t Type, uint8_t r, uint8_t g, uint8_t b);
void SetTextures(OrgProjectStruct* project, void* texture);

// The effects section of a save game, per project.
void SaveSmokeEffect(OrgProjectStruct* project, FILE* fp);
void LoadSmokeEffect(OrgProjectStruct* project, FILE* fp);

// Damage. Hit handlers (see the contract in 3dcode/3Dext.h).
int Explode(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
            VertexStruct* HitNormal);
int DamageVehicle(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                  VertexStruct* HitNormal);
int CrushedByVehicle(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                     VertexStruct* HitNormal);
int TreeExplodeFunction(OrgProjectStruct* P, OrgProjectStruct* Other, float SqrHitSpeed, VertexStruct* HitLocation,
                        VertexStruct* HitNormal);
// Runs "Destroyed", takes the handler and the collisions away and ends it.
void DestroyProject(OrgProjectStruct* project);
// Shatters the Medium mesh into triangles; Smoke makes some of them smoke.
void MakeDebris(OrgProjectStruct* project, int Smoke);
// 0 for the actor types that sink when destroyed.
int CheckIfNotBoat(int Type);
void SinkShip(OrgProjectStruct* part);
void SinkZeppelin(OrgProjectStruct* part);
void CheckTree(void* tree);
void DelayedDeleteVehicle(void* player);

// The save game's code of a hit handler (1 crushable, 2 tree, 0 other) and back.
int ExplodeFunctionCode(ExplodeFunctionType f);
ExplodeFunctionType ExplodeFunctionOfCode(int code);

// Tests: the pool, the statics and the counters as at start.
void ResetEffectsForTest();
