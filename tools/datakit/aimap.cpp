/*
 * Turns an in-memory walkability grid into file bytes, packed to one bit per cell or spread to one
 * byte per cell. MakeAIMapGrid sizes the cells, BlockRect zeroes some of them, and the two Build
 * functions read the result without changing it. The Write functions hand those strings to
 * WriteBytes.
 */
#include "datakit/aimap.h"

#include "datakit/binary.h"

namespace datakit {

AIMapGrid MakeAIMapGrid(int32_t sX, int32_t sY) {
    AIMapGrid grid;
    grid.sX = sX;
    grid.sY = sY;
    grid.cells.assign(static_cast<size_t>(sX) * sY, 1);
    return grid;
}

// The corners must lie inside the grid, as Cell checks no range. With x0 > x1 or y0 > y1 nothing
// is blocked.
void BlockRect(AIMapGrid& grid, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) grid.Cell(x, y) = 0;
}

std::string BuildAIMapFile(const AIMapGrid& grid) {
    std::string out;
    PutI32(out, grid.headerSX.value_or(grid.sX));
    PutI32(out, grid.headerSY.value_or(grid.sY));
    PutF32(out, grid.sclX);
    PutF32(out, grid.sclY);
    PutF32(out, grid.orgX);
    PutF32(out, grid.orgY);
    // Each row starts on a fresh byte: 10 cells take (10 + 7) / 8 = 2 bytes, the last 6 bits
    // staying zero.
    size_t rowBytes = static_cast<size_t>(grid.sX + 7) / 8;
    for (int y = 0; y < grid.sY; ++y) {
        std::string row(rowBytes, '\0');
        // Cell x = 10 sets bit 2 of byte 1. The loops go by the real size, so a header override
        // never changes the cell data.
        for (int x = 0; x < grid.sX; ++x)
            if (grid.cells[static_cast<size_t>(y) * grid.sX + x]) row[x / 8] = static_cast<char>(row[x / 8] | (1 << (x & 7)));
        out += row;
    }
    if (grid.truncateTo && *grid.truncateTo < out.size()) out.resize(*grid.truncateTo);
    return out;
}

bool WriteAIMapFile(const std::string& path, const AIMapGrid& grid) { return WriteBytes(path, BuildAIMapFile(grid)); }

std::string BuildAIMap8Bit(const AIMapGrid& grid, uint8_t walkable, std::optional<size_t> truncateTo) {
    std::string out;
    out.reserve(grid.cells.size());
    for (uint8_t c : grid.cells) PutU8(out, c ? walkable : 0);
    if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
    return out;
}

bool WriteAIMap8Bit(const std::string& path, const AIMapGrid& grid, uint8_t walkable,
                    std::optional<size_t> truncateTo) {
    return WriteBytes(path, BuildAIMap8Bit(grid, walkable, truncateTo));
}

}  // namespace datakit
