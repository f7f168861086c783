/*
 * Converts an uncompressed 24 or 32 bit TGA picture held in memory to 16-bit pixels, top row
 * first. The checks come before the first write to out, so a refused picture leaves it as it was.
 */
#include "menu/MenuSlots.h"

namespace menuslots {

namespace {

constexpr size_t kHeaderSize = 18;

bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool ReadThumbnail(const std::vector<uint8_t>& bytes, Thumbnail* out, std::string* why) {
    if (bytes.size() < kHeaderSize) return Fail(why, "shorter than a TGA header");
    const uint8_t* h = bytes.data();
    if (h[1] != 0) return Fail(why, "a colour-mapped picture");
    if (h[2] != 2) return Fail(why, "not an uncompressed true-colour picture");
    int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8, depth = h[16];
    bool topDown = (h[17] & 0x20) != 0;
    if (depth != 24 && depth != 32) return Fail(why, "neither 24 nor 32 bits a pixel");
    if (width < 1 || height < 1 || width > kMaxThumbSide || height > kMaxThumbSide)
        return Fail(why, "no thumbnail's size");
    size_t at = kHeaderSize + h[0];  // the image ID comes first
    size_t step = static_cast<size_t>(depth / 8);
    size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * step;
    // The first test keeps the unsigned subtraction from wrapping when the image ID runs past the
    // end.
    if (bytes.size() < at || bytes.size() - at < need) return Fail(why, "the picture ends early");

    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;  // stored bottom row first unless flagged
        for (int x = 0; x < width; ++x, at += step) {
            uint8_t b = bytes[at], g = bytes[at + 1], r = bytes[at + 2];
            // Packs five bits of red, six of green and five of blue: r = 255, g = 128, b = 0 gives
            // 0xF800 | 0x0400 = 0xFC00. At 32 bits the fourth byte is stepped over.
            out->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        }
    }
    return true;
}

}  // namespace menuslots
