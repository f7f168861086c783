// The software renderer's pictures: every texture as an 8-bit bitmap
// "8bits\<name>.bmp" on one shared colour table, and that table as the palette
// picture "PICS\d3dpal.bmp" the software device takes its screen palette from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bmp.h"
#include "datakit/tga.h"

namespace datakit {

// The shared colour table: 8 levels of red and green, 4 of blue (index
// r << 5 | g << 2 | b), so index 0 is black.
std::vector<std::array<uint8_t, 3>> SoftwarePalette();
// A true-colour picture on that table, each pixel its nearest entry; only black
// becomes index 0 (the colour key), other dark pixels keep a colour.
BmpImage ToSoftwarePicture(const TgaImage& image);
// Writes "<dir>/8bits/<name>.bmp" for every "<dir>/24bits/<name>.tga" and the
// palette picture "<dir>/PICS/d3dpal.bmp".
bool WriteSoftwarePictures(const std::string& dir);

}  // namespace datakit
