// The actor record: one player, person, animal or machine of the game, and the
// projects that make it up. The actor factory fills it by type number.
#pragma once

#include <cstdint>

#include "3dcode/3Dext.h"

constexpr int MAX_PLAYER_PROJECTS = 128;

// Actor types 0..56; the common key of the factory, the AI, the vehicle sound sets
// and the scripts.
constexpr int NUMBER_OF_PLAYER_TYPES = 57;

// The type names by type number, ended by a null entry. The world file's type
// lookup takes the first prefix match, so the order matters.
extern const char* const PlayerTypeNames[NUMBER_OF_PLAYER_TYPES + 1];

// Actor Flags bits.
enum : uint16_t {
    PLAYER_VEHICLE = 0x01,
    PLAYER_OCCUPIED = 0x02,
    PLAYER_AI = 0x40,
    PLAYER_HIT = 0x80,
};

// Fields in declaration order; the factory's fields join them in their places.
struct OrgPlayerStruct {
    uint8_t Type;                          // actor type number
    uint16_t Flags;
    float Pitch, Roll, Yaw;                // input values in -1..1
    int pProjects[MAX_PLAYER_PROJECTS];    // indices into Pro; entry 0 is the body
    int nProjects;
    int Hand;                              // project index of the hand, -1 for none
    int16_t Health;
    ShortVertexStruct HeadPosition;        // eye point in the body's axes
    int Counter;                           // the actor's number in log lines and save games
    OrgPlayerStruct* Next;                 // the created-actor list
};
