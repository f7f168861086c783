// Writers of the level map's files: the matrix "LEVEL%d\MAPMTX.DAT" (nine
// little-endian floats, row by row) from world (X, Z) to map units, the
// objectives "LEVEL%d\MAPOBJ.TXT" (the tile that shows completed objectives,
// then one "x,y,w,h" rectangle per objective), the four 256-pixel map tiles
// drawn from a height field, and the marker picture "mapmark.tga" with one
// marker in each cell the game samples.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datakit/tga.h"

namespace datakit {

// map x = m[0] X + m[1] Z + m[2]; map y = m[3] X + m[4] Z + m[5]; the last row unused.
using MapMatrix = std::array<float, 9>;

// The matrix the game keeps when the level has no file.
MapMatrix DefaultMapMatrix();
// A matrix that lays the square world of the given half size round (0, 0) over
// the 512-unit mosaic, +Z up.
MapMatrix SquareWorldMatrix(float halfSize);

// The file's bytes; cut to `truncateTo` bytes when set.
std::string BuildMapMatrix(const MapMatrix& m, std::optional<size_t> truncateTo = std::nullopt);
bool WriteMapMatrix(const std::string& path, const MapMatrix& m, std::optional<size_t> truncateTo = std::nullopt);

struct MapObjectivesFile {
    std::optional<int> replacedMap;            // left out: the file starts with the rectangles
    std::vector<std::array<int, 4>> objectives;  // x, y, w, h in tile units
    std::string eol = "\r\n";
    std::string tail;                          // written after the rectangles as given
};

std::string BuildMapObjectives(const MapObjectivesFile& file);
bool WriteMapObjectives(const std::string& path, const MapObjectivesFile& file);

// Tile 0 to 3 (0 top left, 1 top right, 2 bottom left, 3 bottom right) of the
// map: for every pixel the world point the matrix maps there, coloured by the
// height (Y down: above 0 is under water), with a contour line every 20 units.
TgaImage MapTile(const std::function<float(float x, float z)>& height, const MapMatrix& m, int tile);

// A met objective's label, top left at (x, y): a dark panel with a white frame,
// the tick glyph and the words in the built-in font, each dot scale x scale
// pixels; and the rectangle it covers, for "MAPOBJ.TXT".
std::array<int, 4> ObjectiveLabelRect(int x, int y, const std::string& label, int scale);
void MarkObjectiveLabel(TgaImage& tile, int x, int y, const std::string& label, int scale);

// The marker picture: 64 x 64 pixels, a 16-pixel cell for each marker type at
// the cell the game samples; clear (alpha 0, black) elsewhere. The exit marker is a
// filled green square, the player's arrow yellow.
TgaImage MarkerPicture();

}  // namespace datakit
