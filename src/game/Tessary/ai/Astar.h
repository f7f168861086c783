// Short paths on the walkability grid for the people and animals the AI drives:
// an A* search of at most a few hundred expansions that keeps the points nearest
// the start, so a far goal gives a partial path that is searched again on the
// way. Cells under an enemy vehicle are barred and the ring around it costs more.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// The AI record (AI.h); the search reads the actor the AI keeps clear of.
struct AIStruct;

// One search node, in the search's pool; the nodes refer to each other by
// their index there (0: none).
struct OrgNodeStruct {
    int32_t x, y;  // grid column and row
    int32_t g;     // cost from the start
    int32_t h;     // estimate to the goal
    int32_t f;     // g + h
    uint16_t PrevInList, NextInList;  // neighbours in the open list
    uint16_t PrevRecord, NextRecord;  // of a record of the open list, the records beside it
    uint16_t Parent;
    uint8_t Cost;  // class of the cell as last costed: 0 outside, 4 blocked or barred, 1 free, 2 near a vehicle
    uint8_t List;  // in no list, open (a record or under one, or in the list's far part) or closed
};
static_assert(sizeof(OrgNodeStruct) == 32, "two nodes to a cache line");

constexpr int ASTAR_NODES = 16384;
// A path point whose RY is this ends the path.
constexpr float PATH_END = 4.0f;

// The warning and forbidden boxes of the last search, in grid cells (-1: none).
extern int MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ;
extern int MinForbiddenBoxX, MaxForbiddenBoxX, MinForbiddenBoxZ, MaxForbiddenBoxZ;

// Searches from cell (FromX, FromY) to (ToX, ToY) and writes at most PathLength
// points into Path, which needs PathLength + 2 entries. 1 when the goal cell is walkable.
int AStarSearch(AIStruct* ForAI, int FromX, int FromY, int ToX, int ToY, VertexStruct* Path, int PathLength,
                int MaxIterations);
// Searches asked for since the program started, and those of them answered
// from the same question's last answer (the benchmarks and tests count them).
extern int64_t AStarSearches, AStarRepeats;
// Writes the path that ends at node n; 1 when the goal cell is walkable.
int MakePath(OrgNodeStruct* n, OrgNodeStruct* goal, VertexStruct* Path, int PathLength);
// 1 when a point of the path from index from on lies near the AI's closest vehicle.
int IsPlayerInPath(AIStruct* ForAI, VertexStruct* Path, int from, int count);

// The boxes round the AI's closest actor (none when it has none, or a dead one, or a submarine).
void UpdateWarningBox(AIStruct* ForAI);
// 1 outside the warning box, 4 inside the forbidden box, 2 between.
int WarningBox(int x, int y);
