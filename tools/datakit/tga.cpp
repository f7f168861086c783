/*
 * Converts between a TgaImage in memory and the bytes of a file. BuildTga writes the 18-byte
 * header, the ID and the pixels, either as they stand or through EncodeRle, and ParseTga takes the
 * same layout apart; WriteTga and ReadTga only put file access around these two. Pixel bytes keep
 * their stored order both ways, so only SetPixel and GetPixel translate between that order and r,
 * g, b with rows counted from the top. A TgaVariant's width, height and pixelDepth change the
 * header alone, while the pixel data still follows the image.
 */
#include "datakit/tga.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datakit/binary.h"

namespace datakit {

namespace {


// Run-length packets of the pixel bytes: runs of equal pixels, raw packets otherwise.
void EncodeRle(std::string& out, const TgaImage& image, const TgaVariant& v) {
    int bytes = image.bits / 8;
    size_t count = static_cast<size_t>(image.width) * image.height;
    int maxPacket = std::clamp(v.maxPacket, 1, 128);
    auto pixel = [&](size_t i) { return image.pixels.data() + i * bytes; };
    auto same = [&](size_t a, size_t b) { return std::memcmp(pixel(a), pixel(b), bytes) == 0; };
    // With an overrun, the last pixel goes into a run that claims more pixels than are left.
    if (v.overrunPixels > 0 && count > 0) --count;
    size_t i = 0;
    while (i < count) {
        size_t limit = static_cast<size_t>(maxPacket);
        if (v.rowPackets) {
            // The end of the row that holds pixel i: with width 10 and i = 23 this is 30, which
            // leaves at most 7 pixels for the packet.
            size_t rowEnd = (i / image.width + 1) * image.width;
            limit = std::min(limit, rowEnd - i);
        }
        // Besides ending the last packet on time, this keeps the comparisons of the run loop
        // inside the pixel data.
        limit = std::min(limit, count - i);
        size_t run = 1;
        if (!v.rawOnly)
            while (run < limit && same(i, i + run)) ++run;
        if (run >= 2) {
            // The high bit marks a run and the low seven bits hold its length less one, so five
            // equal pixels give 0x84 and one stored pixel.
            PutU8(out, static_cast<uint8_t>(0x80 | (run - 1)));
            out.append(reinterpret_cast<const char*>(pixel(i)), bytes);
            i += run;
            continue;
        }
        // A raw packet grows until the next two pixels are equal, and leaves that pair to start a
        // run. For A B C C it takes A and B, then stops. The last pixel has no successor to
        // compare with, so the bounds test must come before same().
        size_t raw = 1;
        while (raw < limit && (v.rawOnly || i + raw + 1 >= count || !same(i + raw, i + raw + 1))) ++raw;
        PutU8(out, static_cast<uint8_t>(raw - 1));
        out.append(reinterpret_cast<const char*>(pixel(i)), raw * bytes);
        i += raw;
    }
    // count was lowered above, so pixel(count) is the last pixel. With overrunPixels 5 the packet
    // claims 6 pixels, one real and five past the end. A packet holds 128 at most, so the overrun
    // cannot exceed 127.
    if (v.overrunPixels > 0 && static_cast<size_t>(image.width) * image.height > 0) {
        int claimed = std::min(1 + v.overrunPixels, 128);
        PutU8(out, static_cast<uint8_t>(0x80 | (claimed - 1)));
        out.append(reinterpret_cast<const char*>(pixel(count)), bytes);
    }
}

}  // namespace

TgaImage SolidImage(int width, int height, int bits, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    TgaImage image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    // SetPixel writes by index and does not grow the vector, so the full size has to be there
    // first.
    image.pixels.resize(static_cast<size_t>(width) * height * (bits / 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetPixel(image, x, y, r, g, b, a);
    return image;
}

void SetPixel(TgaImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Bottom-up storage turns the rows over: in a picture 4 high, y = 0 is stored row 3. x and y
    // must lie inside the picture, as the index is not checked.
    int row = image.topDown ? y : image.height - 1 - y;
    int bytes = image.bits / 8;
    size_t at = (static_cast<size_t>(row) * image.width + x) * bytes;
    image.pixels[at] = b;
    image.pixels[at + 1] = g;
    image.pixels[at + 2] = r;
    if (bytes == 4) image.pixels[at + 3] = a;
}

std::array<uint8_t, 4> GetPixel(const TgaImage& image, int x, int y) {
    int row = image.topDown ? y : image.height - 1 - y;
    int bytes = image.bits / 8;
    size_t at = (static_cast<size_t>(row) * image.width + x) * bytes;
    return {image.pixels[at + 2], image.pixels[at + 1], image.pixels[at], bytes == 4 ? image.pixels[at + 3] : uint8_t{255}};
}

int LargestBlockMeanDistance(const TgaImage& large, const TgaImage& small) {
    // The small picture's sides must be above zero and no longer than the large one's, since both
    // serve as divisors here or below. Columns and rows left over by the division are ignored: 65
    // to 32 gives blocks of 2, and column 64 is not read.
    int bw = large.width / small.width, bh = large.height / small.height;
    int worst = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < bh; ++j)
                for (int i = 0; i < bw; ++i) {
                    std::array<uint8_t, 4> p = GetPixel(large, x * bw + i, y * bh + j);
                    for (int c = 0; c < 3; ++c) sum[c] += p[static_cast<size_t>(c)];
                }
            std::array<uint8_t, 4> q = GetPixel(small, x, y);
            for (int c = 0; c < 3; ++c) {
                // The mean is cut to a whole number, so a block sum of 7 over 4 pixels counts as
                // 1. Alpha takes no part.
                int d = std::abs(q[static_cast<size_t>(c)] - sum[c] / (bw * bh));
                worst = std::max(worst, d);
            }
        }
    return worst;
}

std::string BuildTga(const TgaImage& image, const TgaVariant& v) {
    std::string out;
    // The header has a single byte for the ID's length, so the ID is cut to match what that byte
    // can say.
    size_t idLength = std::min<size_t>(v.id.size(), 255);
    PutU8(out, static_cast<uint8_t>(idLength));
    PutU8(out, v.colorMapType);
    PutU8(out, v.imageType);
    out.append(5, '\0');  // no colour map
    PutU16(out, 0);       // x origin
    PutU16(out, 0);       // y origin
    PutU16(out, v.width ? *v.width : static_cast<uint16_t>(image.width));
    PutU16(out, v.height ? *v.height : static_cast<uint16_t>(image.height));
    PutU8(out, v.pixelDepth ? *v.pixelDepth : static_cast<uint8_t>(image.bits));
    // The low bits give the number of alpha bits and 0x20 the row order; a 32-bit top-down image
    // gets 0x28.
    PutU8(out, static_cast<uint8_t>((image.bits == 32 ? 8 : 0) | (image.topDown ? 0x20 : 0)));
    out.append(v.id.data(), idLength);
    if (v.imageType == 10)
        EncodeRle(out, image, v);
    else
        out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    // Cutting comes last, so it can fall anywhere, even inside the header. It never lengthens the
    // file.
    if (v.truncateTo && *v.truncateTo < out.size()) out.resize(*v.truncateTo);
    return out;
}

bool WriteTga(const std::string& path, const TgaImage& image, const TgaVariant& variant) {
    return WriteBytes(path, BuildTga(image, variant));
}

// The result is built in a local image and moved out at the end, so a failed parse leaves *image
// as it was.
bool ParseTga(const std::string& s, TgaImage* image) {
    if (s.size() < 18) return false;
    uint8_t idLength = static_cast<uint8_t>(s[0]);
    uint8_t type = static_cast<uint8_t>(s[2]);
    int bits = static_cast<uint8_t>(s[16]);
    if ((type != 2 && type != 10) || (bits != 24 && bits != 32)) return false;
    TgaImage out;
    out.width = GetU16(s, 12);
    out.height = GetU16(s, 14);
    out.bits = bits;
    out.topDown = (static_cast<uint8_t>(s[17]) & 0x20) != 0;
    size_t bytes = static_cast<size_t>(bits / 8);
    size_t total = static_cast<size_t>(out.width) * out.height * bytes;
    size_t at = 18 + idLength;
    if (type == 2) {
        if (s.size() < at + total) return false;
        out.pixels.assign(s.begin() + static_cast<std::ptrdiff_t>(at),
                          s.begin() + static_cast<std::ptrdiff_t>(at + total));
    } else {
        out.pixels.reserve(total);
        // Packets are taken until the picture is full, without regard to row ends, so packets that
        // cross rows decode as well. Each branch checks that its pixel bytes are there before it
        // copies them.
        while (out.pixels.size() < total) {
            if (at >= s.size()) return false;
            uint8_t h = static_cast<uint8_t>(s[at++]);
            size_t n = (h & 0x7F) + 1u;
            if (h & 0x80) {
                if (at + bytes > s.size()) return false;
                for (size_t k = 0; k < n; ++k) out.pixels.insert(out.pixels.end(), s.begin() + at, s.begin() + at + bytes);
                at += bytes;
            } else {
                if (at + n * bytes > s.size()) return false;
                out.pixels.insert(out.pixels.end(), s.begin() + at, s.begin() + at + n * bytes);
                at += n * bytes;
            }
        }
        // The last packet may have claimed more pixels than were left; such a file is refused, not
        // trimmed. This is what happens to one built with overrunPixels.
        if (out.pixels.size() != total) return false;
    }
    *image = std::move(out);
    return true;
}

bool ReadTga(const std::string& path, TgaImage* image) {
    std::string bytes;
    return ReadBytes(path, &bytes) && ParseTga(bytes, image);
}

}  // namespace datakit
