// Uncompressed Windows bitmaps of 8 bits (with a colour table), 24 bits or 32
// bits (the fourth byte of a pixel its alpha): the palette picture and the
// pictures of the software renderer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct BmpImage {
    int width = 0, height = 0;
    int bits = 8;                                   // 8 (indices into colors), 24 or 32
    std::vector<std::array<uint8_t, 3>> colors;     // r, g, b of each table entry (8 bits)
    std::vector<uint32_t> pixels;                   // top row first: an index, 0x00RRGGBB or 0xAARRGGBB
};

// The file's bytes (rows bottom up, padded to four bytes), and the file itself.
std::string BuildBmp(const BmpImage& image);
bool WriteBmp(const std::string& path, const BmpImage& image);

}  // namespace datakit
