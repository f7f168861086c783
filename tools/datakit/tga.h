// Uncompressed true-colour TGA images (type 2), 24 or 32 bits per pixel.
#pragma once

#include <cstdint>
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

std::string BuildTga(const TgaImage& image);
bool WriteTga(const std::string& path, const TgaImage& image);

}  // namespace datakit
