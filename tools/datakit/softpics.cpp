#include "datakit/softpics.h"

#include <filesystem>
#include <system_error>

namespace datakit {

namespace {

// The level nearest to a channel value among `levels` evenly spread ones.
int Level(uint8_t value, int levels) { return (value * (levels - 1) + 127) / 255; }

uint8_t Channel(int level, int levels) { return static_cast<uint8_t>(level * 255 / (levels - 1)); }

bool EndsWithTga(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".tga";
}

}  // namespace

std::vector<std::array<uint8_t, 3>> SoftwarePalette() {
    std::vector<std::array<uint8_t, 3>> colors(256);
    for (int i = 0; i < 256; ++i) colors[i] = {Channel(i >> 5, 8), Channel((i >> 2) & 7, 8), Channel(i & 3, 4)};
    return colors;
}

BmpImage ToSoftwarePicture(const TgaImage& image) {
    BmpImage out;
    out.width = image.width;
    out.height = image.height;
    out.bits = 8;
    out.colors = SoftwarePalette();
    out.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            auto [r, g, b, a] = GetPixel(image, x, y);
            uint32_t index = static_cast<uint32_t>(Level(r, 8) << 5 | Level(g, 8) << 2 | Level(b, 4));
            if (index == 0 && (r | g | b) != 0) {
                // A dark colour keeps its brightest channel's lowest step.
                index = r >= g && r >= b ? 1u << 5 : g >= b ? 1u << 2 : 1u;
            }
            out.pixels[static_cast<size_t>(y) * image.width + x] = index;
        }
    return out;
}

bool WriteSoftwarePictures(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/8bits", ec);
    std::filesystem::create_directories(dir + "/PICS", ec);
    BmpImage palette;
    palette.width = palette.height = 1;
    palette.colors = SoftwarePalette();
    palette.pixels = {0};
    if (!WriteBmp(dir + "/PICS/d3dpal.bmp", palette)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/24bits", ec)) {
        std::string name = entry.path().filename().string();
        if (!EndsWithTga(name)) continue;
        TgaImage image;
        if (!ReadTga(entry.path().string(), &image)) return false;
        std::string stem = name.substr(0, name.size() - 4);
        if (!WriteBmp(dir + "/8bits/" + stem + ".bmp", ToSoftwarePicture(image))) return false;
    }
    return !ec;
}

}  // namespace datakit
