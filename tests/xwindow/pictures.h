// Pictures of the windowed plays: the screen as xwd grabs it, the game's own
// screenshots (TGA), PNG copies kept as test output, and the measures the checks
// take of them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datakit/tga.h"

namespace xwindow {

// Reads an xwd dump of a true-colour screen (ZPixmap, 24 or 32 bits a pixel,
// either byte order) into a 24-bit picture; false, with the reason, for anything else.
inline bool ReadXwd(const std::string& path, datakit::TgaImage* image, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto field = [&](size_t i) {
        size_t at = i * 4;
        return static_cast<uint32_t>(d[at]) << 24 | static_cast<uint32_t>(d[at + 1]) << 16 |
               static_cast<uint32_t>(d[at + 2]) << 8 | d[at + 3];
    };
    if (d.size() < 100) return *why = "shorter than an xwd header", false;
    const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                   byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                   greenMask = field(15), blueMask = field(16), colours = field(19);
    if (format != 2) return *why = "not a ZPixmap", false;
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return *why = std::to_string(bitsPerPixel) + " bits a pixel", false;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return *why = "no sensible size", false;
    if (bytesPerLine < width * (bitsPerPixel / 8)) return *why = "rows shorter than the width", false;
    const uint64_t start = uint64_t{headerSize} + uint64_t{colours} * 12;
    if (start + uint64_t{bytesPerLine} * height > d.size()) return *why = "the pixels end early", false;
    auto shift = [](uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    const int rs = shift(redMask), gs = shift(greenMask), bs = shift(blueMask);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bits = 24;
    image->topDown = true;
    image->pixels.assign(size_t{width} * height * 3, 0);
    const int bytes = static_cast<int>(bitsPerPixel / 8);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &d[start + uint64_t{y} * bytesPerLine + uint64_t{x} * bytes];
            uint32_t v = 0;
            for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(byteOrder ? p[bytes - 1 - i] : p[i]) << (8 * i);
            uint8_t* q = &image->pixels[(size_t{y} * width + x) * 3];
            q[0] = static_cast<uint8_t>((v & blueMask) >> bs);
            q[1] = static_cast<uint8_t>((v & greenMask) >> gs);
            q[2] = static_cast<uint8_t>((v & redMask) >> rs);
        }
    return true;
}

// Writes the picture as a PNG file (8-bit RGB).
inline bool WritePng(const std::string& path, const datakit::TgaImage& image) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(image.width * 3 + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            auto p = datakit::GetPixel(image, x, y);
            raw.insert(raw.end(), {p[0], p[1], p[2]});
        }
    }
    uLongf packedSize = compressBound(raw.size());
    std::vector<uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), raw.size()) != Z_OK) return false;
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto chunk = [&](const char* type, const std::string& body) {
        u32(png, static_cast<uint32_t>(body.size()));
        std::string typed = std::string(type, 4) + body;
        png += typed;
        u32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
    };
    std::string header;
    u32(header, static_cast<uint32_t>(image.width));
    u32(header, static_cast<uint32_t>(image.height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    chunk("IHDR", header);
    chunk("IDAT", std::string(packed.begin(), packed.end()));
    chunk("IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

// A part of the picture in fractions of its width and height.
struct Area {
    double x0, y0, x1, y1;
};

// The share of the picture's pixels for which `test(r, g, b)` holds.
template <class Test>
double Share(const datakit::TgaImage& image, Test test, Area a = {0, 0, 1, 1}) {
    const int x0 = static_cast<int>(a.x0 * image.width), x1 = static_cast<int>(a.x1 * image.width);
    const int y0 = static_cast<int>(a.y0 * image.height), y1 = static_cast<int>(a.y1 * image.height);
    long hits = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto p = datakit::GetPixel(image, x, y);
            if (test(p[0], p[1], p[2])) ++hits;
        }
    return double(hits) / (double(x1 - x0) * (y1 - y0));
}

// The mean colour (red, green, blue) of a part of the picture.
struct Colour {
    int c[3];
};
inline Colour Mean(const datakit::TgaImage& image, Area a) {
    const int x0 = static_cast<int>(a.x0 * image.width), x1 = static_cast<int>(a.x1 * image.width);
    const int y0 = static_cast<int>(a.y0 * image.height), y1 = static_cast<int>(a.y1 * image.height);
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            auto p = datakit::GetPixel(image, x, y);
            for (int i = 0; i < 3; ++i) sum[i] += p[i];
        }
    Colour mean{};
    for (int i = 0; i < 3; ++i) mean.c[i] = n ? static_cast<int>(sum[i] / n) : 0;
    return mean;
}

// Whether a pixel lies farther than `distance` from every one of `colours` in
// some channel: it shows something of its own, not the sky or the land.
inline bool FarFrom(int r, int g, int b, std::initializer_list<Colour> colours, int distance) {
    for (const Colour& c : colours)
        if (std::max({std::abs(r - c.c[0]), std::abs(g - c.c[1]), std::abs(b - c.c[2])}) <= distance) return false;
    return true;
}

// Rows (over the upper three quarters, above the gauges) where the outermost
// column at the left or the right edge is black while the column a little further
// in is not: a bar or stale pixels left at the edge.
inline int BlackEdgeRows(const datakit::TgaImage& image) {
    const int inset = std::max(4, image.width / 40);
    int rows = 0;
    for (int y = image.height / 20; y < image.height * 3 / 4; ++y)
        for (auto [edge, inner] : {std::pair{0, inset}, std::pair{image.width - 1, image.width - 1 - inset}}) {
            auto e = datakit::GetPixel(image, edge, y), i = datakit::GetPixel(image, inner, y);
            if (std::max({e[0], e[1], e[2]}) < 12 && std::max({i[0], i[1], i[2]}) > 24) ++rows;
        }
    return rows;
}

// Two pictures of one size compared in blocks of side x side pixels: for each
// block the largest difference of a channel's mean, in a list.
inline std::vector<double> BlockDistances(const datakit::TgaImage& a, const datakit::TgaImage& b, int side) {
    std::vector<double> far;
    if (a.width != b.width || a.height != b.height) return far;
    for (int by = 0; by + side <= a.height; by += side)
        for (int bx = 0; bx + side <= a.width; bx += side) {
            long d[3] = {0, 0, 0};
            for (int y = by; y < by + side; ++y)
                for (int x = bx; x < bx + side; ++x) {
                    auto p = datakit::GetPixel(a, x, y), q = datakit::GetPixel(b, x, y);
                    for (int i = 0; i < 3; ++i) d[i] += p[i] - q[i];
                }
            far.push_back(double(std::max({std::labs(d[0]), std::labs(d[1]), std::labs(d[2])})) / (side * side));
        }
    return far;
}

}  // namespace xwindow
