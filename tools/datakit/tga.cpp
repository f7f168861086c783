#include "datakit/tga.h"

#include <fstream>

namespace datakit {

TgaImage SolidImage(int width, int height, int bits, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    TgaImage image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.pixels.resize(static_cast<size_t>(width) * height * (bits / 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetPixel(image, x, y, r, g, b, a);
    return image;
}

void SetPixel(TgaImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    int row = image.topDown ? y : image.height - 1 - y;
    int bytes = image.bits / 8;
    size_t at = (static_cast<size_t>(row) * image.width + x) * bytes;
    image.pixels[at] = b;
    image.pixels[at + 1] = g;
    image.pixels[at + 2] = r;
    if (bytes == 4) image.pixels[at + 3] = a;
}

std::string BuildTga(const TgaImage& image) {
    std::string out(18, '\0');
    out[2] = 2;  // uncompressed true colour
    out[12] = static_cast<char>(image.width & 0xFF);
    out[13] = static_cast<char>((image.width >> 8) & 0xFF);
    out[14] = static_cast<char>(image.height & 0xFF);
    out[15] = static_cast<char>((image.height >> 8) & 0xFF);
    out[16] = static_cast<char>(image.bits);
    out[17] = static_cast<char>((image.bits == 32 ? 8 : 0) | (image.topDown ? 0x20 : 0));
    out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    return out;
}

bool WriteTga(const std::string& path, const TgaImage& image) {
    std::string bytes = BuildTga(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace datakit
