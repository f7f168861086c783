// The level's world file "LEVEL%d\World.DAT": entries of five labelled lines
// (Name:, Translation:, Dof:, Up:, Right:) that place named objects of the object
// library, record team start points and mark baked lights; and the list of named
// world objects through which scripts, the interface, vehicle rebirth and save
// games find a placed object by its world name ("_" in the file reads ".").
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/3dcode/3Dext.h"

constexpr int WORLD_NAME_SIZE = 20;        // a world name has at most 19 characters
constexpr int WORLD_SAVED_NAME_SIZE = 13;  // a name's bytes in a save game
constexpr int MAX_TEAM_POSITIONS = 48;     // a team holds at most 47 points

struct WorldObjectStruct {
    char NameAndExt[WORLD_NAME_SIZE];
    int ProjectIndex;
    WorldObjectStruct* Next;
};

// Team start points (world positions) and their counts.
extern ShortVertexStruct TeamAPositions[MAX_TEAM_POSITIONS];
extern ShortVertexStruct TeamBPositions[MAX_TEAM_POSITIONS];
extern uint16_t nTeamAPositions;
extern uint16_t nTeamBPositions;

// Places the world file's objects; a missing file leaves the level empty.
void LoadWorld(const char* path);
// The same for a world file already read into memory.
void LoadWorldFromMemory(const uint8_t* bytes, size_t size);
void FreeWorldObjects();

// Lookups by world name (ignoring case) and by project; order numbers count from
// the most recently added object (0).
int FindProjectIndex(const char* NameAndExt);
const char* FindProjectNameAndExtension(int ProjectIndex);
const char* FindProjectNameExtension(int ProjectIndex);
int FindProjectOrder(int ProjectIndex);
int FindOrderProjectIndex(int Order);

// The actor type of a world name, -1 for none: the part before the first "." must
// begin the type's name (the name alone must equal it), first match in table order.
int GetPlayerType(const char* name);
// A parked vehicle for every empty marker object named after an actor type.
void AddNotUsedPlayers();

// The world-object section of a save game.
void SaveProjectIndices(FILE* fp);
void LoadProjectIndices(FILE* fp);
// The same from memory; returns the bytes the section took.
size_t LoadProjectIndicesFromMemory(const uint8_t* bytes, size_t size);

void ReplaceSymbol(char* text, char oldSymbol, char newSymbol);
