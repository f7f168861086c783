// The walkability grid of a level: one bit per cell laid over the landscape in
// world X and Z, 1 where a person may walk, 0 where a steep slope or a wall
// stands. It is built once per level from the landscape and the static objects
// and kept in the level folder as "<name>.raw" (a 24-byte header and the bits)
// and "<name>_8bit.raw" (one byte per cell, the editable form, which overrides
// the bits cell by cell whenever it exists).
#pragma once

#include <cstdint>
#include <string>

#include "engine/3dcode/3Dext.h"

// The grid: sX x sY cells (sX a multiple of 8), row y from byte y * (sX / 8),
// cell x of a row in bit (x & 7) of byte x / 8. NULL until LoadAIMap.
extern int32_t sX, sY;
extern uint8_t* pMap;
// Counts the changes of the grid (loads, resets and every cell set), so that
// what was found on it can tell when it may have changed.
extern uint32_t AIMapChanges;
// World X and Z of cell (0, 0), and cells per world unit along X and Z.
extern float orgX, orgY;
extern float sclX, sclY;
// A drawn triangle whose slope value is at most this blocks its cells.
extern uint8_t bitBoundary;
extern std::string aiMapName;
// The landscape's extent in world X and Z.
extern float bboxMinX, bboxMinY, bboxMaxX, bboxMaxY;

// Sets the grid up once per run: loads "<name>.raw" (and applies "<name>_8bit.raw"),
// or, without the file, lays an all-walkable grid over the landscape.
void LoadAIMap(const char* name, int sizeX, int sizeY, uint8_t boundary);
// Builds the grid from the landscape and the static objects and writes both files,
// then stops the program; returns at once when the grid file exists.
void MakeAIMap();
// MakeAIMap without the stop, for the data kit: builds and writes both files
// unless the grid file is there already.
enum class AIMapWrite { Written, Exists, Failed };
AIMapWrite WriteAIMapFiles();
// The part of MakeAIMap that draws the landscape and the static objects into the grid.
void DrawAIMap();

// The cell of a world X or Z. Far and non-finite values land well outside the
// grid, with room for the +-1 of the callers. Inline: the path search asks for
// eight of them at every call, most of its calls answered without searching.
constexpr int AIMAP_FAR_CELL = 1000000000;
inline int AIMapCellOf(double c) {
    if (!(c >= -AIMAP_FAR_CELL)) return -AIMAP_FAR_CELL;  // NaN too
    if (c > AIMAP_FAR_CELL) return AIMAP_FAR_CELL;
    return static_cast<int>(c);
}
inline int WorldToAIMapX(float x) { return AIMapCellOf(static_cast<double>((x - orgX) * sclX) + 0.5); }
inline int WorldToAIMapY(float z) { return AIMapCellOf(static_cast<double>((z - orgY) * sclY) + 0.5); }
float AIMapToWorldX(int column);
float AIMapToWorldY(int row);
// 1 walkable, 4 blocked, 0 outside the grid (or no grid).
int GetIntPixelInAIMap(int x, int y);

void Save8BitMap(const char* fileName);
// 1 when the file was there and has been applied, 0 when it does not exist.
int Load8BitMap(const char* fileName);

// The building blocks of MakeAIMap.
void SetAIMapBBoxFromObject(OrgProjectStruct* project);
void ProjectToWorldSpace(OrgProjectStruct* project);
void AddObjectToAIMap(OrgProjectStruct* project, int isObject);
void DrawTriangleInAIMap(uint8_t value, int isObject, float x0, float z0, float x1, float z1, float x2, float z2);
void SetIntPixelInAIMap(int x, int y, uint8_t value, int isObject);

// Forgets the grid, so that the next LoadAIMap sets it up again.
void ResetAIMapForTest();
