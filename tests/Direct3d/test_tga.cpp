// TGA pictures, the texture cache file and the texture loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "datakit/texcache.h"
#include "platform/fs.h"

using d3dtest::D3DTest;
using datakit::TgaImage;
using datakit::TgaVariant;

namespace {

// The loaders get this path with a backslash, while the tests open the same file as dir /
// "24bits/textures.dat". A change of the folder or file name has to be made in both spellings.
constexpr const char* kCache = "24bits\\textures.dat";

// A picture whose every pixel differs: r = 16 x, g = 16 y, b = 7, a = 40 + x.
TgaImage Gradient(int w, int h, int bits) {
    // The casts wrap 16 * 16 to 0, so red and green tell pixels apart only up to 16 x 16. The
    // pictures made here have sides of 8 or less.
    TgaImage im = datakit::SolidImage(w, h, bits, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            datakit::SetPixel(im, x, y, static_cast<uint8_t>(16 * x), static_cast<uint8_t>(16 * y), 7,
                              static_cast<uint8_t>(40 + x));
    return im;
}

// The cache's pixel bytes of a picture: the file's rows in reverse order.
std::string CachedBytes(const TgaImage& im) {
    // Copies whole rows from the last to the first and keeps the pixel order within a row. For a 4
    // x 2 picture of 24 bits a row is 12 bytes, so bytes 12 to 23 come out before bytes 0 to 11.
    // im.topDown is not looked at, which is why the top-down case below expects the same order as
    // the others.
    std::string out;
    int bytes = im.bits / 8;
    for (int row = im.height - 1; row >= 0; --row)
        out.append(reinterpret_cast<const char*>(im.pixels.data()) + static_cast<size_t>(row) * im.width * bytes,
                   static_cast<size_t>(im.width) * bytes);
    return out;
}

datakit::CachedTexture Cached(const std::string& name, const TgaImage& image) {
    // The entry's offset, size and depth keep their defaults; a test that wants a false record
    // sets them afterwards.
    datakit::CachedTexture t;
    t.name = name;
    t.image = image;
    return t;
}

// The starting values stand for a cache that was not read: count -1 and size 0. A cache file with
// an empty directory has count 0 and 34820 bytes instead.
struct CacheState {
    int32_t count = -1;
    std::vector<datakit::CacheEntryView> entries;
    size_t size = 0;
};
CacheState ReadCache(const std::string& path) {
    CacheState s;
    std::string bytes = ReadFile(path);
    s.size = bytes.size();
    // Callers that go on to index entries assert on count first, since a file that does not parse
    // may leave the vector empty.
    datakit::ParseTextureCache(bytes, &s.count, &s.entries);
    return s;
}

}  // namespace

TEST_F(D3DTest, TheFirstPictureMakesTheCacheAndLaterRunsReadItBack) {
    TgaImage a = Gradient(4, 2, 24), b = Gradient(2, 8, 32);
    Picture("Wall.tga", a);
    Picture("glass.tga", b);
    int added = 0;
    d3dtest::Logged([&] { added = AddTGAToCache(kCache, "Wall.tga") + AddTGAToCache(kCache, "glass.tga"); });
    EXPECT_EQ(added, 2);
    CacheState s = ReadCache(dir / "24bits/textures.dat");
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.entries[0].name, "Wall.tga");
    // Records begin right behind a directory of fixed size. 34820 fits a 4-byte count plus 2048
    // entries of 17 bytes, 13 for the name and 4 for the offset, and it is the same however many
    // entries are in use.
    EXPECT_EQ(s.entries[0].offset, 34820);
    EXPECT_EQ(s.entries[0].width, 4);
    EXPECT_EQ(s.entries[0].height, 2);
    EXPECT_EQ(s.entries[0].pixelDepth, 24);
    EXPECT_EQ(s.entries[0].pixels, CachedBytes(a));
    // Each record has 10 bytes ahead of its pixels. Wall.tga takes 10 + 4 * 2 * 3 = 34 bytes, so
    // the second record starts at 34854.
    EXPECT_EQ(s.entries[1].offset, 34820 + 10 + 4 * 2 * 3);
    EXPECT_EQ(s.entries[1].pixels, CachedBytes(b));
    // glass.tga adds 10 + 2 * 8 * 4 = 74 bytes, which ends the file at 34928 with no padding
    // between or after the records.
    EXPECT_EQ(s.size, 34820u + 10 + 24 + 10 + 64);

    // Another run finds both, ignoring letter case, without the pictures.
    CloseTextureCache();
    std::filesystem::remove(dir / "24bits/Wall.tga");
    // Zero is neither a possible record offset nor the -1 of a failed lookup, so a value left
    // unset would show.
    int wall = 0, glass = 0, other = 0;
    std::string text = d3dtest::Logged([&] {
        wall = FindInCache("WALL.TGA", kCache);
        glass = FindInCache("Glass.Tga", kCache);
        other = FindInCache("wall.bmp", kCache);
    });
    // A lookup answers with the record's offset in the file, not with its index in the directory,
    // and with -1 for an absent name.
    EXPECT_EQ(wall, 34820);
    EXPECT_EQ(glass, s.entries[1].offset);
    EXPECT_EQ(other, -1);
    EXPECT_NE(text.find("Texture wall.bmp not found. nFiles=2\n"), std::string::npos);
}

// Every kind of picture the loader reads gives the same cached pixels.
TEST_F(D3DTest, EveryAcceptedKindOfPictureDecodesAlike) {
    struct Case {
        const char* what;
        int bits;
        TgaVariant variant;
        bool topDown;
    };
    TgaVariant rle;
    // Type 10 is run-length true colour in the TGA format. The next three variants are copies of
    // this one, so they keep the type and change one packet rule each.
    rle.imageType = 10;
    TgaVariant rleShort = rle;
    rleShort.maxPacket = 3;  // packets end inside rows and run on across them
    TgaVariant rleRaw = rle;
    // Raw packets list their pixels one by one, so even the equal pixels go through the loader's
    // literal branch instead of its repeat branch.
    rleRaw.rawOnly = true;
    TgaVariant rleRows = rle;
    rleRows.rowPackets = true;
    TgaVariant withId;
    // The ID text lies between the 18-byte header and the pixels. A loader that did not skip it
    // would take its letters for colours.
    withId.id = "made by the data kit";
    const Case cases[] = {
        {"uncompressed 24", 24, {}, false},   {"uncompressed 32", 32, {}, false},
        {"run-length 24", 24, rle, false},    {"run-length 32, short packets", 32, rleShort, false},
        {"raw packets only", 24, rleRaw, false}, {"packets by rows", 32, rleRows, false},
        {"image ID field", 24, withId, false}, {"top-down origin bit (ignored)", 24, {}, true},
    };
    // The cases add to one shared cache file. i names the pictures k0.tga, k1.tga and so on, and
    // as it is raised before the add, it is also the number of entries expected afterwards.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs of equal pixels, across the row ends too.
        TgaImage im = datakit::SolidImage(8, 4, c.bits, 10, 20, 30, 40);
        im.topDown = c.topDown;
        // Counted from row 0, the ground colour runs for 8 + 3 = 11 pixels into row 1, followed by
        // 5 equal pixels, two single ones and a run of 14. With the rows taken from row 3
        // backwards, 6 + 3 = 9 pixels run from row 2 into row 1. Either way a run crosses a row
        // end.
        for (int x = 3; x < 8; ++x) datakit::SetPixel(im, x, 1, 200, 100, 50, 60);
        datakit::SetPixel(im, 0, 2, 1, 2, 3, 4);
        datakit::SetPixel(im, 1, 2, 5, 6, 7, 8);
        std::string name = "k" + std::to_string(i++) + ".tga";
        Picture(name, im, c.variant);
        d3dtest::Quiet log;
        int added = AddTGAToCache(kCache, name.c_str());
        std::string text = log.Take();
        // A failed add stops the test, because the counts of the later cases build on it. The
        // captured log is printed with it, since that is where the loader gives its reason.
        ASSERT_EQ(added, 1) << text;
        CacheState s = ReadCache(dir / "24bits/textures.dat");
        ASSERT_EQ(s.count, i);
        // New entries go to the end of the directory, so back() is the picture just added.
        EXPECT_EQ(s.entries.back().pixels, CachedBytes(im));
        EXPECT_EQ(s.entries.back().pixelDepth, c.bits);
    }
}

// What the loader refuses leaves the cache as it was.
TEST_F(D3DTest, RefusedPicturesLeaveTheCacheUnchanged) {
    struct Case {
        const char* what;
        const char* name;
        int bits;
        TgaVariant variant;
        const char* logged;
    };
    TgaVariant colorMapped;
    colorMapped.imageType = 1;
    TgaVariant grey;
    grey.imageType = 3;
    TgaVariant depth16;
    // The header claims 16 bits over pixels written for 24, so the refusal has to come from the
    // header field.
    depth16.pixelDepth = 16;
    TgaVariant overrun;
    overrun.imageType = 10;
    overrun.overrunPixels = 5;
    TgaVariant cutRaw;
    // The whole file is 18 + 8 * 4 * 3 = 114 bytes. Cutting it to 113 leaves the last pixel one
    // byte short, the smallest cut there is.
    cutRaw.truncateTo = 18 + 8 * 4 * 3 - 1;
    TgaVariant cutRle;
    cutRle.imageType = 10;
    cutRle.rawOnly = true;
    // 40 bytes leave 22 behind the header, far less than the 96 bytes of colour that raw packets
    // must carry for this picture.
    cutRle.truncateTo = 40;
    TgaVariant cutHeader;
    // Ten bytes stop short of the width, which starts at byte 12 of the header, so neither size
    // nor depth can be read.
    cutHeader.truncateTo = 10;
    const Case cases[] = {
        {"colour-mapped", "a.tga", 24, colorMapped, "Error: Not a Run-length encoded, True-color TGA image!\n"},
        {"grey", "b.tga", 24, grey, "Error: Not a Run-length encoded, True-color TGA image!\n"},
        {"16 bits", "c.tga", 24, depth16, "Error: c.tga: 16 bits per pixel, only 24 and 32 are read\n"},
        {"run past the picture", "d.tga", 32, overrun,
         "Error: d.tga: a run-length packet runs past the end of the picture\n"},
        {"cut pixels", "e.tga", 24, cutRaw, "Error: e.tga: the file ends inside its pixels\n"},
        {"cut packets", "f.tga", 24, cutRle, "Error: f.tga: the file ends inside its pixels\n"},
        {"cut header", "g.tga", 24, cutHeader, "Error: g.tga: the file ends inside its header\n"},
        {"long name", "thirteenchars.tga", 24, {}, "Error: thirteenchars.tga: the name is longer than 12 characters\n"},
        {"missing", "nothere.tga", 0, {}, "opening file: 24bits\\nothere.tga\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero bits marks the case whose picture must not exist. The long-named picture is written
        // in full, so its name is the sole reason to refuse it.
        if (c.bits) Picture(c.name, Gradient(8, 4, c.bits), c.variant);
        // Starts at -1 so that the 0 expected below has to come from the call.
        int added = -1;
        std::string text = d3dtest::Logged([&] { added = AddTGAToCache(kCache, c.name); });
        EXPECT_EQ(added, 0);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        CacheState s = ReadCache(dir / "24bits/textures.dat");
        EXPECT_TRUE(s.count <= 0) << s.count;  // no cache yet, or an empty one
        // The cases share one directory, so an earlier case may already have made the cache. A
        // size of exactly 34820 shows that no part of a refused record was left behind the
        // directory.
        EXPECT_TRUE(s.size == 0 || s.size == 34820u) << s.size;
    }
}

TEST_F(D3DTest, SideLengthsThatAreNotPowersOfTwoAreFatal) {
    // 300 and 3 are no powers of two. 32768 is one and is refused all the same, so the sides have
    // an upper bound too.
    struct Case {
        int w, h;
        const char* logged;
    } cases[] = {{300, 4, "TGAPath=x.tga Width=300\n"}, {4, 3, "TGAPath=x.tga Height=3\n"},
                 {32768, 1, "TGAPath=x.tga Width=32768\n"}};
    for (const Case& c : cases) {
        TgaImage im = datakit::SolidImage(1, 1, 24, 1, 2, 3);
        TgaVariant v;
        // The file holds one pixel, and just its header claims the size under test. The size must
        // therefore be judged before the pixels are read; otherwise the loader would find the file
        // too short, return 0, and the child would exit with 0.
        v.width = static_cast<uint16_t>(c.w);
        v.height = static_cast<uint16_t>(c.h);
        Picture("x.tga", im, v);
        // The call ends the process, so it runs in the child of EXPECT_EXIT. The macro matches
        // stderr alone, so the child's stdout goes to log.txt, where the parent looks for the
        // Width or Height line. If the call returned, exit(0) would miss the expected code 1. The
        // dot after 24bits in the pattern matches the backslash.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                StdoutFP = std::freopen((dir / "log.txt").c_str(), "w", stdout);
                AddTGAToCache(kCache, "x.tga");
                std::exit(0);
            },
            testing::ExitedWithCode(1), "AddTGAToCache\\(\\) not a valid picture size \\(24bits.x\\.tga\\)");
        EXPECT_NE(ReadFile(dir / "log.txt").find(c.logged), std::string::npos) << c.logged;
        // Both a missing cache and one with an empty directory are accepted. The existence test
        // comes first, so a missing file is not read.
        EXPECT_FALSE(std::filesystem::exists(dir / "24bits/textures.dat") &&
                     ReadCache(dir / "24bits/textures.dat").count != 0);
    }
}

// A cache file from outside is checked before it is believed.
TEST_F(D3DTest, ABrokenCacheFileIsFatalWithItsFault) {
    // 2 x 2 pixels of 24 bits are 12 bytes, the figure the cut-short case counts against.
    datakit::CachedTexture good = Cached("ok.tga", Gradient(2, 2, 24));
    struct Case {
        const char* what;
        datakit::TextureCacheFile file;
        const char* lookup;
        const char* fatal;
    };
    // Builds a file with one valid record and lets the case change one thing in it, so that the
    // fatal message can be put down to that change.
    auto with = [&](auto change) {
        datakit::TextureCacheFile f;
        f.textures.push_back(good);
        change(f);
        return f;
    };
    // Offset 900000 lies behind the file's end and offset 4 inside the directory, so an offset has
    // to be checked at both ends. The cut to 34820 + 10 + 5 keeps the record's 10 bytes and 5 of
    // its 12 pixel bytes. The fatal texts are used as regular expressions, so the dots in 0..2048
    // match any character.
    const Case cases[] = {
        {"count beyond the directory", with([](auto& f) { f.count = 5000; }), "ok.tga",
         "texture count 5000 outside 0..2048"},
        {"negative count", with([](auto& f) { f.count = -1; }), "ok.tga", "texture count -1 outside 0..2048"},
        {"directory cut short", with([](auto& f) { f.truncateTo = 1000; }), "ok.tga",
         "shorter than its directory of 34820"},
        {"record outside the file", with([](auto& f) { f.textures[0].offset = 900000; }), "ok.tga",
         "the record of ok.tga at offset 900000 lies outside the file"},
        {"record inside the directory", with([](auto& f) { f.textures[0].offset = 4; }), "ok.tga",
         "the record of ok.tga at offset 4 lies outside the file"},
        {"pixels cut short", with([](auto& f) { f.truncateTo = 34820 + 10 + 5; }), "ok.tga",
         "the record of ok.tga at offset 34820 runs past the end of the file"},
        {"bad size in the record", with([](auto& f) { f.textures[0].width = 3; }), "ok.tga",
         "holds a 3 x 2 picture of 24 bits"},
        {"bad depth in the record", with([](auto& f) { f.textures[0].pixelDepth = 8; }), "ok.tga",
         "holds a 2 x 2 picture of 8 bits"},
    };
    ASSERT_TRUE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The close comes before the rewrite, so that the cache of the previous case is not still
        // open when the next file takes its place.
        CloseTextureCache();
        ASSERT_TRUE(datakit::WriteTextureCache(dir / "24bits/textures.dat", c.file));
        EXPECT_EXIT(
            {
                int alpha;
                LoadFromTGACache(&alpha, kCache, c.lookup, 1);
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.fatal);
    }
}

TEST_F(D3DTest, NamesInTheDirectoryAreBoundedAndTheFullDirectoryIsFatal) {
    // A 13-byte name without terminator matches nothing, not even its first 12 characters.
    datakit::TextureCacheFile f;
    f.textures.push_back(Cached("abcdefghijklm", Gradient(2, 2, 24)));
    // This entry stands behind the one without a terminator. Finding it shows that the search
    // passes over such a name and goes on.
    f.textures.push_back(Cached("b.tga", Gradient(2, 2, 24)));
    ASSERT_TRUE(datakit::WriteTextureCache(dir / "24bits/textures.dat", f));
    int cut = 0, whole = 0, b = 0;
    d3dtest::Logged([&] {
        cut = FindInCache("abcdefghijkl", kCache);
        whole = FindInCache("abcdefghijklm", kCache);
        b = FindInCache("B.TGA", kCache);
    });
    EXPECT_EQ(cut, -1);
    EXPECT_EQ(whole, -1);
    EXPECT_GT(b, 0);
    CloseTextureCache();
    // The count alone claims a full directory; no records are given. new.tga is a picture the
    // loader would otherwise take, so the exit has to come from the limit of 2048.
    datakit::TextureCacheFile full;
    full.count = 2048;
    ASSERT_TRUE(datakit::WriteTextureCache(dir / "24bits/textures.dat", full));
    Picture("new.tga", Gradient(2, 2, 24));
    EXPECT_EXIT(
        {
            AddTGAToCache(kCache, "new.tga");
            std::exit(0);
        },
        testing::ExitedWithCode(1), "To many textures in cache file");
}

TEST_F(D3DTest, ChannelsConvertIntoTheTextureFormat) {
    int shift;
    uint32_t max;
    // 0x07E0 covers bits 5 to 10, which gives shift 5 and, for six bits, a maximum of 63.
    SetShiftAndMax(0x07E0, &shift, &max);
    EXPECT_EQ(shift, 5);
    EXPECT_EQ(max, 63u);
    // A format without alpha has an empty alpha mask. With a maximum of 0 such a channel adds
    // nothing to the texel, whatever its shift.
    SetShiftAndMax(0, &shift, &max);
    EXPECT_EQ(shift, 31);
    EXPECT_EQ(max, 0u);

    ASSERT_TRUE(Start());
    // 5-6-5: 255 fills a field, 85 gives 20 in six bits, 5-bit fields are exact.
    TgaImage im = datakit::SolidImage(2, 1, 24, 0, 0, 0);
    // The expected fields follow value * max / 255, cut: 16 * 31 / 255 = 1.9 gives 1 and 33 * 31 /
    // 255 = 4.01 gives 4. Quotients that come out whole below the maximum are expected one lower:
    // 85 * 63 / 255 = 21 gives 20, and in four bits 34 gives 1 and 17 gives 0. Rounding
    // differently in the conversion breaks these values.
    datakit::SetPixel(im, 0, 0, 255, 85, 16);
    datakit::SetPixel(im, 1, 0, 33, 255, 255);
    Picture("conv.tga", im);
    // 4-4-4-4: 17 gives 0 in four bits.
    TgaImage am = datakit::SolidImage(2, 1, 32, 17, 34, 255, 255);
    datakit::SetPixel(am, 1, 0, 0, 0, 0, 17);
    Picture("convA.tga", am);
    d3dtest::Quiet log;
    ASSERT_EQ(AddTGAToCache(kCache, "conv.tga"), 1);
    ASSERT_EQ(AddTGAToCache(kCache, "convA.tga"), 1);
    int alpha = -1;
    // The last argument is the number of mip levels wanted. alpha reports whether the picture has
    // an alpha channel, 0 for 24 bits and 1 for 32, and the returned surface is the caller's to
    // release.
    IDirectDrawSurface4* s = LoadFromTGACache(&alpha, kCache, "conv.tga", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(d3dtest::Pixel16(s, 0, 0), (31u << 11) | (20u << 5) | 1u);
    EXPECT_EQ(d3dtest::Pixel16(s, 1, 0), (4u << 11) | (63u << 5) | 31u);
    s->Release();
    IDirectDrawSurface4* a = LoadFromTGACache(&alpha, kCache, "convA.tga", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(d3dtest::Pixel16(a, 0, 0), 0xF01F);  // alpha 15, red 0, green 1, blue 15
    EXPECT_EQ(d3dtest::Pixel16(a, 1, 0), 0x0000);
    a->Release();
}

TEST_F(D3DTest, OneBitAlphaIsOpaqueAbove64) {
    DDTestCaps caps = d3dtest::SmallMachine();
    DDPIXELFORMAT a1555{};
    a1555.dwSize = sizeof a1555;
    a1555.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    a1555.dwRGBBitCount = 16;
    a1555.dwRBitMask = 0x7C00;
    a1555.dwGBitMask = 0x03E0;
    a1555.dwBBitMask = 0x001F;
    a1555.dwRGBAlphaBitMask = 0x8000;
    // The list on the right is built before the vector is overwritten, so reading
    // textureFormats[1] here is sound. The caps must be set before Start(), which works with the
    // formats it finds then.
    caps.textureFormats = {caps.textureFormats[1], a1555};
    DDSetCapsForTest(caps);
    ASSERT_TRUE(Start());
    // 64 and 65 lie on either side of the limit. Scaled like the wider fields, 65 * 1 / 255 would
    // give 0, so one-bit alpha needs a rule of its own.
    TgaImage im = datakit::SolidImage(2, 1, 32, 0, 0, 0, 64);
    datakit::SetPixel(im, 1, 0, 0, 0, 0, 65);
    Picture("onebit.tga", im);
    d3dtest::Quiet log;
    ASSERT_EQ(AddTGAToCache(kCache, "onebit.tga"), 1);
    int alpha;
    IDirectDrawSurface4* s = LoadFromTGACache(&alpha, kCache, "onebit.tga", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(d3dtest::Pixel16(s, 0, 0), 0x0000);
    EXPECT_EQ(d3dtest::Pixel16(s, 1, 0), 0x8000);
    s->Release();
}

TEST_F(D3DTest, MipChainsAreCappedFilledAndReducedAtLowDetail) {
    ASSERT_TRUE(Start());
    Picture("big.tga", datakit::SolidImage(256, 256, 24, 255, 0, 0));
    Picture("wide.tga", datakit::SolidImage(256, 64, 24, 0, 255, 0));
    Picture("gunshot.tga", datakit::SolidImage(16, 16, 24, 0, 0, 255));
    // A 2 x 2 picture: its second level is the mean of the four.
    TgaImage four = datakit::SolidImage(2, 2, 24, 0, 0, 0);
    datakit::SetPixel(four, 0, 0, 248, 0, 0);
    datakit::SetPixel(four, 1, 0, 0, 252, 0);
    datakit::SetPixel(four, 0, 1, 0, 0, 248);
    datakit::SetPixel(four, 1, 1, 248, 252, 248);
    Picture("four.tga", four);
    d3dtest::Quiet log;
    for (const char* n : {"big.tga", "wide.tga", "gunshot.tga", "four.tga"}) ASSERT_EQ(AddTGAToCache(kCache, n), 1);
    // A surface whose description lacks the mip count flag counts as one level.
    auto levels = [](IDirectDrawSurface4* s) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        s->GetSurfaceDesc(&d);
        return (d.dwFlags & DDSD_MIPMAPCOUNT) ? static_cast<int>(d.dwMipMapCount) : 1;
    };
    auto size = [](IDirectDrawSurface4* s) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        s->GetSurfaceDesc(&d);
        return std::pair<int, int>(static_cast<int>(d.dwWidth), static_cast<int>(d.dwHeight));
    };
    int alpha;
    IDirectDrawSurface4* big = LoadFromTGACache(&alpha, kCache, "big.tga", 9);
    IDirectDrawSurface4* wide = LoadFromTGACache(&alpha, kCache, "wide.tga", 8);
    IDirectDrawSurface4* gun = LoadFromTGACache(&alpha, kCache, "GunShot.tga", 8);
    IDirectDrawSurface4* f = LoadFromTGACache(&alpha, kCache, "four.tga", 8);
    std::string text = log.Take();
    // The cap is the base-2 logarithm of the smaller side: 8 for 256 and 6 for 64. Eight levels of
    // 256 x 256 therefore end at 2 x 2, not at 1 x 1.
    EXPECT_NE(text.find("Wanted mipmaplevels = 9, capping to 8, since texture dimensions are 256,256\n"),
              std::string::npos);
    EXPECT_NE(text.find("Wanted mipmaplevels = 8, capping to 6, since texture dimensions are 256,64\n"),
              std::string::npos);
    ASSERT_TRUE(big && wide && gun && f);
    EXPECT_EQ(levels(big), 8);
    EXPECT_EQ(levels(wide), 6);
    // 16 x 16 would allow four levels, so the single one is tied to the picture's name, which is
    // asked for here in other letter case than it was stored.
    EXPECT_EQ(levels(gun), 1);
    EXPECT_EQ(levels(f), 1);  // capped to the smaller side's logarithm
    // The 8 x 8 level of the red picture is still red.
    DDSCAPS2 mip{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0};
    IDirectDrawSurface4* level = big;
    // Five steps down the chain go from 256 through 128, 64, 32 and 16 to 8.
    for (int i = 0; i < 5; ++i) {
        IDirectDrawSurface4* next = nullptr;
        ASSERT_EQ(level->GetAttachedSurface(&mip, &next), DD_OK);
        // GetAttachedSurface adds a reference, which is given back at once. The level stays usable
        // because big keeps its chain alive until it is released below.
        next->Release();
        level = next;
    }
    EXPECT_EQ(size(level), std::make_pair(8, 8));
    EXPECT_EQ(d3dtest::Pixel16(level, 3, 5), 0xF800);
    for (IDirectDrawSurface4* s : {big, wide, gun, f}) s->Release();

    // Means of 2 x 2 blocks in the mip levels: a 4 x 4 picture of four colour blocks shifted by one.
    TgaImage blocks = datakit::SolidImage(4, 4, 24, 0, 0, 0);
    // Red alternates like a chessboard, so each 2 x 2 block has two pixels of 248 and a mean of
    // 124; 124 * 31 / 255 = 15.07 gives 15. Blue fills the left half, so the left block keeps 248,
    // and 248 * 31 / 255 = 30.1 gives 30.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) datakit::SetPixel(blocks, x, y, (x + y) % 2 ? 248 : 0, 0, x < 2 ? 248 : 0);
    Picture("blocks.tga", blocks);
    ASSERT_EQ(AddTGAToCache(kCache, "blocks.tga"), 1);
    IDirectDrawSurface4* b = LoadFromTGACache(&alpha, kCache, "blocks.tga", 2);
    ASSERT_NE(b, nullptr);
    IDirectDrawSurface4* b1 = nullptr;
    ASSERT_EQ(b->GetAttachedSurface(&mip, &b1), DD_OK);
    b1->Release();
    EXPECT_EQ(d3dtest::Pixel16(b1, 0, 0), (15u << 11) | 30u);  // half of 248's red, all of its blue
    EXPECT_EQ(d3dtest::Pixel16(b1, 1, 0), (15u << 11));
    b->Release();

    // Low texture detail: wider than 128 becomes 128 wide; 128 stays.
    OptionsMenu()->DetailLevel = 0;
    Picture("mid.tga", datakit::SolidImage(128, 128, 24, 9, 9, 9));
    ASSERT_EQ(AddTGAToCache(kCache, "mid.tga"), 1);
    IDirectDrawSurface4* lowBig = LoadFromTGACache(&alpha, kCache, "big.tga", 8);
    IDirectDrawSurface4* lowMid = LoadFromTGACache(&alpha, kCache, "mid.tga", 8);
    IDirectDrawSurface4* lowWide = LoadFromTGACache(&alpha, kCache, "wide.tga", 8);
    ASSERT_TRUE(lowBig && lowMid && lowWide);
    EXPECT_EQ(size(lowBig), std::make_pair(128, 128));
    EXPECT_EQ(size(lowMid), std::make_pair(128, 128));
    // Both sides are halved together, which keeps the 4 to 1 shape even though 64 is below the
    // limit.
    EXPECT_EQ(size(lowWide), std::make_pair(128, 32));
    EXPECT_EQ(d3dtest::Pixel16(lowBig, 127, 127), 0xF800);
    for (IDirectDrawSurface4* s : {lowBig, lowMid, lowWide}) s->Release();
}

TEST_F(D3DTest, TheGlideChainRunsFromTheLargestLevelDownTo8) {
    Picture("g16.tga", datakit::SolidImage(16, 16, 24, 255, 0, 0));
    Picture("g256.tga", datakit::SolidImage(256, 256, 32, 0, 0, 255, 255));
    Picture("g4.tga", datakit::SolidImage(4, 4, 24, 0, 255, 0));
    Picture("g512.tga", datakit::SolidImage(512, 4, 24, 0, 255, 0));
    d3dtest::Quiet log;
    for (const char* n : {"g16.tga", "g256.tga", "g4.tga", "g512.tga"}) ASSERT_EQ(AddTGAToCache(kCache, n), 1);
    TextureInfoStruct info{};
    // Start() is not called in this test: this loader fills the given struct with texels in plain
    // memory and returns its address.
    ASSERT_EQ(LoadFromTGACacheTo3DFX(&info, kCache, "g16.tga", 0), &info);
    EXPECT_EQ(info.HaveAlphaMap, 0);
    EXPECT_EQ(info.Width, 16);
    EXPECT_EQ(info.data[0], 0xF800);
    // The levels lie one behind the other, largest first: 256 texels, then 64, so the last index
    // is 319.
    EXPECT_EQ(info.data[16 * 16 + 8 * 8 - 1], 0xF800);  // the last texel of the 8 x 8 level
    // The caller owns data and frees it before the next load puts a new pointer into the same
    // struct.
    std::free(info.data);
    ASSERT_NE(LoadFromTGACacheTo3DFX(&info, kCache, "g256.tga", 0), nullptr);
    EXPECT_EQ(info.HaveAlphaMap, 1);
    // 256 x 256 down to 8 x 8 is 65536 + 16384 + 4096 + 1024 + 256 + 64 = 87360 texels of two
    // bytes, which is 174720 bytes.
    EXPECT_EQ(info.data[174720 / 2 - 1], 0xF00F);
    std::free(info.data);
    // A picture smaller than the chain's 8 x 8 is sampled up.
    ASSERT_NE(LoadFromTGACacheTo3DFX(&info, kCache, "g4.tga", 0), nullptr);
    EXPECT_EQ(info.Width, 8);
    EXPECT_EQ(info.data[63], 0x07E0);
    std::free(info.data);
    OptionsMenu()->DetailLevel = 0;
    ASSERT_NE(LoadFromTGACacheTo3DFX(&info, kCache, "g256.tga", 0), nullptr);
    EXPECT_EQ(info.Width, 128);
    std::free(info.data);
    // Low detail is still set here, and a width of 512 is fatal all the same.
    EXPECT_EXIT(
        {
            LoadFromTGACacheTo3DFX(&info, kCache, "g512.tga", 0);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "LoadFromTGACacgeTO3FXX\\(\\) 256 \\(24bits.textures\\.dat\\)");
}

TEST(TgaPictures, HalvingToThumbnailSizes) {
    struct Case {
        int w, h, tw, th;
    } cases[] = {{640, 480, 80, 60}, {1024, 768, 64, 48}, {800, 600, 50, 37}, {1280, 1024, 40, 32}, {80, 60, 40, 30}};
    // Sizes are halved until both sides fit into 80 x 60: 1280 x 1024 passes 80 x 64, still too
    // high, and ends at 40 x 32. Odd sides are cut, as 75 to 37. 80 x 60 fits already but becomes
    // 40 x 30, so at least one halving is done.
    for (const Case& c : cases) {
        std::vector<PixelStruct> p(static_cast<size_t>(c.w) * c.h, PixelStruct{10, 20, 30});
        p[0] = {250, 250, 250};
        int w = c.w, h = c.h;
        ScalePic(p.data(), &w, &h, 80, 60);
        EXPECT_EQ(w, c.tw);
        EXPECT_EQ(h, c.th);
        // The bright corner pixel may affect the first result pixel but must not spread into its
        // neighbour.
        EXPECT_EQ(p[1].R, 10);
    }
    // One halving averages 2 x 2 blocks, truncated.
    std::vector<PixelStruct> q = {{1, 2, 3}, {2, 2, 3}, {9, 0, 0}, {0, 0, 0}, {3, 3, 4}, {3, 3, 4}, {9, 0, 0}, {0, 0, 1}};
    int w = 4, h = 2;
    HalfScalePic(q.data(), &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The left block's red is 1 + 2 + 3 + 3 = 9, and 9 / 4 gives 2; its blue is 14 / 4, which
    // gives 3. In the right block red is 18 / 4, giving 4, and a single blue 1 vanishes.
    EXPECT_EQ(q[0].R, 2);
    EXPECT_EQ(q[0].G, 2);
    EXPECT_EQ(q[0].B, 3);
    EXPECT_EQ(q[1].R, 4);
    EXPECT_EQ(q[1].B, 0);
}

TEST(TgaPictures, SavedPicturesAreUncompressed24BitFromTheBottomRow) {
    TempDir dir;
    std::vector<PixelStruct> p = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    SaveTGA("pic.tga", p.data(), 3, 2);
    std::string bytes = ReadFile(dir / "pic.tga");
    ASSERT_EQ(bytes.size(), 18u + 18);
    // The length is passed explicitly because the header is full of zero bytes, at the first of
    // which a plain C string would end.
    EXPECT_EQ(bytes.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\3\0\2\0\x18\0", 18));
    TgaImage im;
    ASSERT_TRUE(datakit::ParseTga(bytes, &im));
    EXPECT_EQ(datakit::GetPixel(im, 0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));  // first row at the bottom
    EXPECT_EQ(datakit::GetPixel(im, 2, 0), (std::array<uint8_t, 4>{7, 8, 9, 255}));
    SaveTGA("nofolder/pic.tga", p.data(), 3, 2);  // cannot be created: nothing happens

    // A failed write keeps the old picture and leaves no temporary.
    for (fs_Failure how : {fs_Failure::NoSpace, fs_Failure::Close, fs_Failure::Rename}) {
        fs_FailWritesForTest("pic.tga", 20, how);
        SaveTGA("pic.tga", p.data() + 3, 3, 1);
        // The failure is switched off before the checks, so that it cannot reach the next round or
        // a later test.
        fs_FailWritesForTest(nullptr, 0, fs_Failure::NoSpace);
        EXPECT_EQ(ReadFile(dir / "pic.tga"), bytes) << static_cast<int>(how);
        EXPECT_FALSE(std::filesystem::exists(dir / "pic.tga.tmp")) << static_cast<int>(how);
    }
}
