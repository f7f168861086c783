// The save-game slots the menu offers: a slot's thumbnail picture, read for the
// load and save pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace menuslots {

constexpr int kSlots = 10;            // slots 0 to 9
constexpr int kMaxThumbSide = 256;    // larger pictures are no thumbnail

// A picture in the menu's 16-bit colours (RGB 565), rows from the top.
struct Thumbnail {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
};

// Decodes an uncompressed true-colour TGA of 24 or 32 bits, at most 256 pixels a
// side; false and the reason for anything else, or a file that ends early.
bool ReadThumbnail(const std::vector<uint8_t>& bytes, Thumbnail* out, std::string* why);

}  // namespace menuslots
