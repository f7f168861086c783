// The actor record: one player, person, animal or machine, and the projects that
// make it up. The engine reads it through a project's owner; the game's actor
// modules fill it (actors/Vehicles.h has the factory).
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

constexpr int MAX_PLAYER_PROJECTS = 128;

// Actor types 0..56; the common key of the factory, the AI, the vehicle sound sets
// and the scripts.
constexpr int NUMBER_OF_PLAYER_TYPES = 57;

// Type numbers the factory itself knows.
enum : uint8_t {
    TYPE_PLANE = 0,
    TYPE_RED = 4,
    TYPE_PLANEGUN = 23,
    TYPE_SUBMARINE = 24,
    TYPE_TARGET = 26,
    TYPE_STRAIN = 29,
    TYPE_PLANE2 = 40,
    TYPE_UNBUILT = 255,  // Type until a builder has set it
};

// Actor Flags bits.
enum : uint16_t {
    PLAYER_VEHICLE = 0x01,
    PLAYER_OCCUPIED = 0x02,
    PLAYER_PARKED = 0x10,        // the controller ignores the input record
    PLAYER_NEVERPARKED = 0x20,
    PLAYER_AI = 0x40,
    PLAYER_HIT = 0x80,
    PLAYER_KILLEDHOOK = 0x100,   // run the script hook "Killed" on death
};

// Counter and MotherCounter of no actor.
constexpr uint16_t NO_COUNTER = 0xFFFF;

struct OrgPlayerStruct;
struct StateInfoStruct;

// Per-tick controller and death handler of an actor.
using PlayerFunctionType = void (*)(OrgPlayerStruct* player);

// Fields in declaration order. Unless a comment says otherwise a field is 0 after
// CreateShip.
struct OrgPlayerStruct {
    VertexStruct RespawnPosition;          // R: the creation point
    int32_t Team;                          // bit mask, 1; actors sharing a bit are friends
    OrgPlayerStruct* LookFor;              // the actor watched or attacked
    int32_t LookForCounter;                // LookFor's Counter in a save record
    uint8_t ClearLof;                      // AI line-of-fire bits
    uint8_t ClearLow;
    float Left, Right, Down;               // AI obstacle-ray distances
    float YawToAvoid;
    uint8_t Type;                          // actor type number; 255 until built
    uint16_t Flags;                        // PLAYER_ bits
    int32_t RadarTarget;                   // -1 from every builder
    int32_t Radar;
    float Pitch, Roll, Yaw, Speed;         // the input record's axes
    uint8_t ShipStatus;                    // the input record's buttons; bit 1 fire
    float WantedPartOfPower;
    int32_t FireStart;                     // tick of the last accepted fire press
    int32_t FireDelay;                     // least ticks between two shots
    int32_t ChangeVehicleStart;            // tick of the last enter, exit or activate
    uint8_t ActiveItemNr;
    int pProjects[MAX_PLAYER_PROJECTS];    // indices into Pro; entry 0 is the body
    int nProjects;
    int Hand;                              // project index of the hand, -1 for none
    uint8_t ArmorType;                     // 0 heavy, 1 light, 2 none
    int16_t Health;                        // 100; below 1 is dead
    int16_t Armor;                         // 100
    int16_t OrgArmor;                      // Armor at creation
    float ArmorAbsorbs;
    int16_t Gas, Shells, Bullets;
    float Fuel;                            // 1.0 full
    float FuelConsumption;                 // 0.0001 per tick at full power
    float ReactionSpeed;
    int32_t EndAnimFrame, CurAnimType;     // one-layer animation of animals
    float AnmInc, CurAnimFrame;
    uint16_t SndDmyFlag;                   // vehicle sound state; bit 8 engine runs
    int8_t StateCurDir;
    int32_t StateTime;
    int32_t Crouching;
    uint16_t State, State2;
    int8_t WeaponMode;
    int32_t WeaponModeStartTime;
    float WeaponModeTime;
    uint16_t PrevStateLower, PrevStateUpper;   // the two animation layers
    uint16_t StateLower, StateUpper;
    float AnmIncLower, AnmIncUpper;
    float CurAnimFrameLower, CurAnimFrameUpper;
    uint16_t StateRestoreTimeoutLower, StateRestoreTimeoutUpper;
    int32_t DummyTime;
    int32_t PrevHitTime;
    uint8_t MorphCountLower, MorphCountUpper;
    StateInfoStruct* StateMachine;         // the type's state table
    int32_t ControlFunctionCalledAtPacket;
    PlayerFunctionType ControlFunction;
    PlayerFunctionType DieFunction;
    ShortVertexStruct HeadPosition;        // eye point in the body's axes
    int32_t ItemMenuActive;
    uint16_t Score;
    uint8_t Color;
    uint16_t MotherCounter;                // Counter of the actor carrying this one; NO_COUNTER
    int32_t Counter;                       // position in the created-actor list
    OrgPlayerStruct* Next;                 // the created-actor list; itself when not listed
};
