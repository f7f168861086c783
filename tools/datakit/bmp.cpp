/*
 * Serialises a picture into an uncompressed bitmap: file header, info header, optional colour
 * table, then pixel rows. The row size and the pixel offset are worked out first, because the
 * headers store them ahead of the data they describe. WriteBmp saves the finished string.
 */
#include "datakit/bmp.h"

#include "datakit/binary.h"

namespace datakit {

std::string BuildBmp(const BmpImage& im) {
    // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes with 3 of padding.
    size_t rowBytes = ((static_cast<size_t>(im.width) * im.bits + 31) / 32) * 4;
    uint32_t tableEntries = im.bits == 8 ? static_cast<uint32_t>(im.colors.size()) : 0;
    // The pixels follow both headers and the table: 54 without a table, 54 + 1024 = 1078 with 256
    // colours.
    uint32_t bitsAt = 14 + 40 + 4 * tableEntries;
    std::string out;
    PutU8(out, 'B');
    PutU8(out, 'M');
    PutU32(out, static_cast<uint32_t>(bitsAt + rowBytes * im.height));
    PutU32(out, 0);
    PutU32(out, bitsAt);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(im.width));
    PutU32(out, static_cast<uint32_t>(im.height));
    PutU16(out, 1);
    PutU16(out, static_cast<uint16_t>(im.bits));
    PutU32(out, 0);  // no compression
    PutU32(out, static_cast<uint32_t>(rowBytes * im.height));
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, tableEntries);
    PutU32(out, 0);
    // Table entries are stored blue first with a zero fourth byte, hence the reversed indices.
    for (uint32_t i = 0; i < tableEntries; ++i) {
        PutU8(out, im.colors[i][2]);
        PutU8(out, im.colors[i][1]);
        PutU8(out, im.colors[i][0]);
        PutU8(out, 0);
    }
    // A positive height in the header means bottom-up rows, so the last row of pixels goes out
    // first.
    for (int y = im.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < im.width; ++x) {
            uint32_t p = im.pixels[static_cast<size_t>(y) * im.width + x];
            if (im.bits == 8) {
                PutU8(row, static_cast<uint8_t>(p));
            } else {
                // Low byte first turns 0xAARRGGBB into blue, green, red; the alpha follows at 32
                // bits alone.
                PutU8(row, static_cast<uint8_t>(p));
                PutU8(row, static_cast<uint8_t>(p >> 8));
                PutU8(row, static_cast<uint8_t>(p >> 16));
                if (im.bits == 32) PutU8(row, static_cast<uint8_t>(p >> 24));
            }
        }
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

bool WriteBmp(const std::string& path, const BmpImage& image) { return WriteBytes(path, BuildBmp(image)); }

}  // namespace datakit
