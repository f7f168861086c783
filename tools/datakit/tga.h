// TGA images: true-colour pictures of 24 or 32 bits per pixel, uncompressed
// (type 2) or run-length encoded (type 10), and the broken variants the
// texture loader has to refuse. Also a reader, for pictures the game writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct TgaImage {
    int width = 0, height = 0;
    int bits = 24;                 // 24 (B, G, R) or 32 (B, G, R, A)
    bool topDown = false;          // rows stored from the top (descriptor bit 0x20)
    std::vector<uint8_t> pixels;   // rows in the stored order, bits / 8 bytes a pixel
};

// An image of one colour (r, g, b, a).
TgaImage SolidImage(int width, int height, int bits, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// Sets one pixel, counting rows from the top of the picture.
void SetPixel(TgaImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// One pixel as r, g, b, a (a is 255 for 24 bits), counting rows from the top.
std::array<uint8_t, 4> GetPixel(const TgaImage& image, int x, int y);

// How a file departs from a plain uncompressed one. Every value is written as
// given, so tests can build files the loader must refuse.
struct TgaVariant {
    uint8_t imageType = 2;               // 2 uncompressed, 10 run-length; others are written as given
    std::string id;                      // image ID field after the header (at most 255 bytes)
    int maxPacket = 128;                 // run-length: pixels per packet, 1 to 128
    bool rowPackets = false;             // run-length: packets end at row ends (default: they run on)
    bool rawOnly = false;                // run-length: raw packets only, no runs
    std::optional<uint8_t> pixelDepth;   // written in place of bits
    std::optional<uint16_t> width;       // written in place of the image's width
    std::optional<uint16_t> height;      // written in place of the image's height
    uint8_t colorMapType = 0;            // written as given
    int overrunPixels = 0;               // run-length: the last packet claims this many pixels past the end
    std::optional<size_t> truncateTo;    // cut the file to this many bytes
};

// How far a reduced picture strays from the one it was made of: the largest
// difference of any channel of a small pixel from the mean of its block in the
// large one (blocks of large width / small width by large height / small height,
// from the top left).
int LargestBlockMeanDistance(const TgaImage& large, const TgaImage& small);

// The file's bytes, and the file itself.
std::string BuildTga(const TgaImage& image, const TgaVariant& variant = {});
bool WriteTga(const std::string& path, const TgaImage& image, const TgaVariant& variant = {});

// Decodes a type 2 or 10 file of 24 or 32 bits; false when it is not one or ends early.
bool ParseTga(const std::string& bytes, TgaImage* image);
bool ReadTga(const std::string& path, TgaImage* image);

}  // namespace datakit
