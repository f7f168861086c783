// The menu library's thumbnails: the pictures the game writes beside its save
// games, read into the menu's colours, and the files that are no thumbnail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datakit/tga.h"
#include "menu/MenuSlots.h"

namespace {

// Works out the expected colour apart from the library: the top 5, 6 and 5 bits of red, green and
// blue. The pattern's pixel at 1,1 is (8, 4, 200), which gives 1 << 11 | 1 << 5 | 25 = 2105.
uint16_t Rgb565(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

// Copies by iterators, so zero bytes in the picture are kept and do not end the data.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Every pixel different, so that a flipped or shifted picture shows.
datakit::TgaImage Pattern(int w, int h, int bits, bool topDown) {
    datakit::TgaImage im = datakit::SolidImage(w, h, bits, 0, 0, 0);
    im.topDown = topDown;
    // Steps of 8 in red and 4 in green are the smallest that survive the cut to 5 and 6 bits, so
    // neighbouring pixels still differ after conversion. Green reaches 4 * 59 = 236 in the tallest
    // picture and does not wrap.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            datakit::SetPixel(im, x, y, static_cast<uint8_t>(8 * x), static_cast<uint8_t>(4 * y), 200);
    return im;
}

TEST(MenuThumbnail, ReadsRowsFromTheTopWhateverTheStoredOrder) {
    struct Case {
        const char* what;
        int w, h, bits;
        bool topDown;
        std::string id;
    } cases[] = {
        {"game_thumbnail_bottom_row_first", 80, 60, 24, false, ""},
        {"small_thumbnail", 64, 48, 24, false, ""},
        {"rows_from_the_top_with_an_id", 5, 3, 32, true, "thumb"},
    };
    for (const Case& c : cases) {
        datakit::TgaImage im = Pattern(c.w, c.h, c.bits, c.topDown);
        // A TGA's id text lies between the header and the pixels, so "thumb" moves the pixel data
        // by five bytes; a reader that ignores the id's length would show shifted colours.
        datakit::TgaVariant v;
        v.id = c.id;
        menuslots::Thumbnail t;
        std::string why;
        ASSERT_TRUE(menuslots::ReadThumbnail(Bytes(datakit::BuildTga(im, v)), &t, &why)) << c.what << ": " << why;
        // The size is asserted before the pixels are looked at, because the index below is built
        // from the case's width and height.
        ASSERT_EQ(t.width, c.w) << c.what;
        ASSERT_EQ(t.height, c.h) << c.what;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                auto p = datakit::GetPixel(im, x, y);
                // The result is stored row after row with the top row first, so pixel x,y is at y
                // * w + x for both stored orders.
                ASSERT_EQ(t.pixels[static_cast<size_t>(y * c.w + x)], Rgb565(p[0], p[1], p[2]))
                    << c.what << " at " << x << "," << y;
            }
    }
}

TEST(MenuThumbnail, RefusesWhatIsNoThumbnail) {
    datakit::TgaImage im = Pattern(8, 6, 24, false);
    // Starts from a default header and lets the caller change one thing, so a refusal can be
    // traced to that change.
    auto variant = [](auto set) {
        datakit::TgaVariant v;
        set(v);
        return v;
    };
    // The picture is 8 by 6 at 3 bytes a pixel, 144 bytes after an 18-byte header. Cutting at 17
    // therefore loses part of the header, and cutting at 161 loses just the last pixel byte. The
    // 200-byte id would end at 218, well past the 100 bytes kept.
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"header_cut", datakit::BuildTga(im).substr(0, 17), "shorter than a TGA header"},
        {"pixels_cut", datakit::BuildTga(im, variant([](auto& v) { v.truncateTo = 18 + 8 * 6 * 3 - 1; })),
         "the picture ends early"},
        {"id_past_the_end", datakit::BuildTga(im, variant([](auto& v) { v.id = std::string(200, 'x'); })).substr(0, 100),
         "the picture ends early"},
        {"run_length", datakit::BuildTga(im, variant([](auto& v) { v.imageType = 10; })),
         "not an uncompressed true-colour picture"},
        {"colour_map", datakit::BuildTga(im, variant([](auto& v) { v.colorMapType = 1; })), "a colour-mapped picture"},
        {"sixteen_bits", datakit::BuildTga(im, variant([](auto& v) { v.pixelDepth = 16; })),
         "neither 24 nor 32 bits a pixel"},
        {"too_wide", datakit::BuildTga(datakit::SolidImage(257, 1, 24, 1, 2, 3)), "no thumbnail's size"},
        {"no_height", datakit::BuildTga(im, variant([](auto& v) { v.height = 0; })), "no thumbnail's size"},
    };
    for (const Case& c : cases) {
        menuslots::Thumbnail t;
        std::string why;
        EXPECT_FALSE(menuslots::ReadThumbnail(Bytes(c.bytes), &t, &why)) << c.what;
        // The whole reason must match, so a file refused by a different check than the intended
        // one fails the test.
        EXPECT_EQ(why, c.why) << c.what;
    }
}

}  // namespace
