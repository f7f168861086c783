// Writers of a level's walkability grid: the grid file ("<name>.raw": sX, sY,
// the scale and origin, then one bit per cell, least significant bit first) and
// its byte form ("<name>_8bit.raw": one byte per cell, row 0 first).
//
// Values are written as given; the optional overrides replace the size fields
// and cut the file, so tests can build broken grids on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct AIMapGrid {
    int32_t sX = 0, sY = 0;
    float sclX = 1, sclY = 1;  // cells per world unit along X and Z
    float orgX = 0, orgY = 0;  // world X and Z of cell (0, 0)
    std::vector<uint8_t> cells;  // sX * sY, row by row; nonzero is walkable
    std::optional<int32_t> headerSX, headerSY;  // written in place of the size
    std::optional<size_t> truncateTo;           // cut the grid file to this many bytes

    uint8_t& Cell(int x, int y) { return cells[static_cast<size_t>(y) * sX + x]; }
};

// An all-walkable grid of the given size; scale and origin make one cell one unit
// with cell (0, 0) at the world's origin.
AIMapGrid MakeAIMapGrid(int32_t sX, int32_t sY);
// Blocks the cells of a rectangle (corners included).
void BlockRect(AIMapGrid& grid, int x0, int y0, int x1, int y1);

std::string BuildAIMapFile(const AIMapGrid& grid);
bool WriteAIMapFile(const std::string& path, const AIMapGrid& grid);

// The byte form: walkable cells as the given byte, blocked ones as 0; truncateTo
// cuts the file (short rows).
std::string BuildAIMap8Bit(const AIMapGrid& grid, uint8_t walkable = 255, std::optional<size_t> truncateTo = {});
bool WriteAIMap8Bit(const std::string& path, const AIMapGrid& grid, uint8_t walkable = 255,
                    std::optional<size_t> truncateTo = {});

}  // namespace datakit
