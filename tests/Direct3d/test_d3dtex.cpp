// Textures of the Direct3D back end: shared by name, loaded once, and the
// level's texture list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "datakit/texcache.h"

using d3dtest::D3DTest;

namespace {

int ListLength() {
    int n = 0;
    for (LoadedTex* t = Textures; t; t = t->next) ++n;
    return n;
}

}  // namespace

TEST_F(D3DTest, ANameGivesOneTextureWhateverItsCaseAndExtension) {
    ASSERT_TRUE(Start());
    Picture("Crate.tga", datakit::SolidImage(8, 8, 24, 200, 100, 0));
    Picture("glass.tga", datakit::SolidImage(8, 8, 32, 0, 0, 200, 120));
    LoadedTex *a = nullptr, *b = nullptr, *c = nullptr, *g = nullptr;
    std::string log = d3dtest::Logged([&] {
        a = D3DCreateTexture("crate.tga", 0);
        b = D3DCreateTexture("CRATE.BMP", 1);
        c = static_cast<LoadedTex*>(CreateTextureFunc("Crate", 0));
        g = D3DCreateTexture("glass.tga", 0);
    });
    ASSERT_NE(a, nullptr) << log;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_STREQ(a->path, "crate");
    EXPECT_EQ(a->NotUsed, 0);
    EXPECT_EQ(ListLength(), 2);
    EXPECT_EQ(Textures, g);  // newest first
    // The cache was filled once: the picture is decoded a single time.
    int32_t count = 0;
    std::vector<datakit::CacheEntryView> entries;
    ASSERT_TRUE(datakit::ParseTextureCache(ReadFile(dir / "24bits/textures.dat"), &count, &entries));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entries[0].name, "crate.tga");

    // Without alpha: black is the colour key; with alpha: the alpha-map flag, no key.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    a->lpSrcTextureSurf->GetSurfaceDesc(&d);
    EXPECT_TRUE(d.dwFlags & DDSD_CKSRCBLT);
    EXPECT_EQ(d.ddckCKSrcBlt.dwColorSpaceLowValue, 0u);
    EXPECT_EQ(a->Flags & TEX_ALPHAMAP, 0);
    EXPECT_EQ(d.dwMipMapCount, 3u);  // 8, 4, 2
    g->lpSrcTextureSurf->GetSurfaceDesc(&d);
    EXPECT_FALSE(d.dwFlags & DDSD_CKSRCBLT);
    EXPECT_EQ(g->Flags & TEX_ALPHAMAP, TEX_ALPHAMAP);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0xF000u);
}

TEST_F(D3DTest, AMissingTextureFailsOnceAndThenAtOnce) {
    ASSERT_TRUE(Start());
    LoadedTex* first = reinterpret_cast<LoadedTex*>(1);
    std::string log = d3dtest::Logged([&] { first = D3DCreateTexture("missing.tga", 0); });
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(log.find("Texture missing.tga not found. nFiles=0\n"), std::string::npos);
    EXPECT_NE(log.find("Error open missing.tga\n"), std::string::npos);
    EXPECT_NE(log.find("createtexture(missing.tga) error!\n"), std::string::npos);
    ASSERT_EQ(ListLength(), 1);
    EXPECT_EQ(Textures->NotUsed, 1);
    // Again, under another spelling: empty at once, nothing tried, nothing logged.
    Picture("missing.tga", datakit::SolidImage(4, 4, 24, 1, 2, 3));  // too late: it failed already
    log = d3dtest::Logged([&] { first = D3DCreateTexture("MISSING", 0); });
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(log, "");
    EXPECT_EQ(ListLength(), 1);
}

TEST_F(D3DTest, NamesTheStoreRefuses) {
    EXPECT_EQ(D3DCreateTexture("crate.tga", 0), nullptr);  // not running
    ASSERT_TRUE(Start());
    EXPECT_EQ(D3DCreateTexture("", 0), nullptr);
    EXPECT_EQ(D3DCreateTexture(nullptr, 0), nullptr);
    EXPECT_EQ(D3DCreateTexture(".tga", 0), nullptr);
    EXPECT_EQ(ListLength(), 0);
    std::string log = d3dtest::Logged([] { EXPECT_EQ(D3DCreateTexture("sixteencharacter.tga", 0), nullptr); });
    EXPECT_NE(log.find("is longer than 15 characters"), std::string::npos);
    EXPECT_EQ(ListLength(), 0);
}

TEST_F(D3DTest, FreeingATextureUnlinksItAndForgetsItWasBound) {
    ASSERT_TRUE(Start());
    Picture("a.tga", datakit::SolidImage(4, 4, 24, 9, 9, 9));
    Picture("b.tga", datakit::SolidImage(4, 4, 24, 9, 9, 9));
    LoadedTex *a = nullptr, *b = nullptr;
    d3dtest::Logged([&] {
        a = D3DCreateTexture("a", 0);
        b = D3DCreateTexture("b", 0);
    });
    ASSERT_TRUE(a && b);
    LoadedTex stranger{};
    FreeTextureFunc(&stranger);  // not in the list: ignored
    EXPECT_EQ(ListLength(), 2);
    prevTexture = a;
    D3DFreeTexture(a);
    EXPECT_EQ(ListLength(), 1);
    EXPECT_EQ(Textures, b);
    EXPECT_EQ(prevTexture, nullptr);
    // Asked again, it is loaded again (from the cache).
    LoadedTex* again = nullptr;
    d3dtest::Logged([&] { again = D3DCreateTexture("A.TGA", 0); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ListLength(), 2);
    FreeTextures();
    EXPECT_EQ(Textures, nullptr);
}

// Stopping the back end releases every surface but keeps the records that faces
// and detail slots hold; starting it again loads them anew under the same handles.
TEST_F(D3DTest, TexturesOutliveARestartOfTheBackEnd) {
    ASSERT_TRUE(Start());
    Picture("wall.tga", datakit::SolidImage(4, 4, 24, 9, 9, 9));
    Picture("glass.tga", datakit::SolidImage(4, 4, 32, 0, 0, 200, 120));
    LoadedTex *wall = nullptr, *glass = nullptr;
    d3dtest::Logged([&] {
        wall = D3DCreateTexture("wall", 0);
        glass = D3DCreateTexture("glass", 0);
        D3DCreateTexture("nothere", 0);
    });
    ASSERT_TRUE(wall && glass);
    noiceTexture[3] = wall;
    prevTexture = glass;
    d3dtest::Logged([] { RestoreD3D(); });
    EXPECT_EQ(DDLiveObjectsForTest(), baseline);
    ASSERT_EQ(ListLength(), 3);
    for (LoadedTex* t = Textures; t; t = t->next) {
        EXPECT_EQ(t->NotUsed, 1) << t->path;
        EXPECT_EQ(t->lpSrcTexture, nullptr) << t->path;
        EXPECT_EQ(t->lpSrcTextureSurf, nullptr) << t->path;
    }
    EXPECT_EQ(noiceTexture[3], wall);
    EXPECT_EQ(prevTexture, nullptr);

    // The name that failed is not tried again.
    std::string log = d3dtest::Logged([&] { ASSERT_EQ(InitD3D(-1), 1); });
    EXPECT_EQ(log.find("nothere"), std::string::npos) << log;
    EXPECT_EQ(ListLength(), 3);
    for (LoadedTex* t : {wall, glass}) {
        EXPECT_EQ(t->NotUsed, 0) << t->path;
        EXPECT_NE(t->lpSrcTexture, nullptr) << t->path;
    }
    EXPECT_EQ(glass->Flags, TEX_ALPHAMAP);
    EXPECT_EQ(D3DCreateTexture("WALL.TGA", 0), wall);
    EXPECT_EQ(D3DCreateTexture("nothere", 0), nullptr);

    // A picture gone by then leaves its record without a texture, and no detail slot.
    d3dtest::Logged([] { RestoreD3D(); });
    CloseTextureCache();
    std::filesystem::remove_all(dir / "24bits");
    std::filesystem::create_directory(dir / "24bits");
    log = d3dtest::Logged([&] { ASSERT_EQ(InitD3D(-1), 1); });
    EXPECT_NE(log.find("createtexture(wall) error!"), std::string::npos) << log;
    EXPECT_EQ(wall->NotUsed, 1);
    EXPECT_EQ(noiceTexture[3], nullptr);
    EXPECT_EQ(D3DCreateTexture("wall", 0), nullptr);
}

TEST_F(D3DTest, TheLevelTextureListIsSavedAndPreloaded) {
    ASSERT_TRUE(Start());
    std::filesystem::create_directory(dir / "LEVEL1");
    for (const char* n : {"one.tga", "two.tga"}) Picture(n, datakit::SolidImage(4, 4, 24, 9, 9, 9));
    d3dtest::Logged([] {
        D3DCreateTexture("one.tga", 0);
        D3DCreateTexture("nothere.tga", 0);
        D3DCreateTexture("two.tga", 0);
        D3DCreateTexture("thirteenchars", 0);  // fails: its picture name does not fit the cache
        SaveTextureCache("LEVEL1\\texcache.dat");
    });
    // Newest first, the failed names too; a name with no room in the list is left out.
    EXPECT_EQ(ReadFile(dir / "LEVEL1/texcache.dat"), datakit::BuildTextureList({"two", "nothere", "one"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/texcache.dat.tmp"));

    // The next run of the game starts with no textures and preloads the list in file order.
    d3dtest::Logged([] { RestoreD3D(); });
    FreeTextures();
    ASSERT_TRUE(Start());
    d3dtest::Logged([] { LoadTextureCache("LEVEL1\\texcache.dat"); });
    ASSERT_EQ(ListLength(), 3);
    EXPECT_STREQ(Textures->path, "one");
    EXPECT_STREQ(Textures->next->path, "nothere");
    EXPECT_EQ(Textures->next->NotUsed, 1);

    // A list from outside: 30 bytes give two names; a name without terminator is cut to 12.
    FreeTextures();
    ASSERT_TRUE(datakit::WriteTextureList(dir / "LEVEL1/texcache.dat", {"one", "abcdefghijklm"}, "junk"));
    d3dtest::Logged([] { LoadTextureCache("LEVEL1\\texcache.dat"); });
    ASSERT_EQ(ListLength(), 2);
    EXPECT_STREQ(Textures->path, "abcdefghijkl");
    // No list yet: nothing happens; a list that cannot be written is not written.
    FreeTextures();
    d3dtest::Logged([] {
        LoadTextureCache("LEVEL2\\texcache.dat");
        SaveTextureCache("LEVEL9\\texcache.dat");
    });
    EXPECT_EQ(ListLength(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL9"));
}

// A level has at most as many textures as the texture cache holds pictures: a
// list of that many names is read, a longer one (a list followed by junk) is
// refused whole with one line, and no name of it is requested.
TEST_F(D3DTest, ALevelTextureListLongerThanTheCacheIsRefusedWithOneLine) {
    ASSERT_TRUE(Start());
    std::filesystem::create_directory(dir / "LEVEL1");
    Picture("one.tga", datakit::SolidImage(4, 4, 24, 9, 9, 9));
    std::vector<std::string> names = {"one"};
    for (int i = 1; i < TEXTURE_CACHE_SLOTS; ++i) names.push_back("t" + std::to_string(i));
    ASSERT_TRUE(datakit::WriteTextureList(dir / "LEVEL1/texcache.dat", names));
    d3dtest::Logged([] { LoadTextureCache("LEVEL1\\texcache.dat"); });
    EXPECT_EQ(ListLength(), TEXTURE_CACHE_SLOTS);
    EXPECT_NE(D3DCreateTexture("ONE", 0), nullptr);

    FreeTextures();
    ASSERT_TRUE(datakit::WriteTextureList(dir / "LEVEL1/texcache.dat", names, std::string(13, 'x')));
    std::string log = d3dtest::Logged([] { LoadTextureCache("LEVEL1\\texcache.dat"); });
    EXPECT_EQ(ListLength(), 0);
    EXPECT_NE(log.find("\nLoadTextureCache() LEVEL1\\texcache.dat: 26637 bytes, more names than the 2048 textures "
                       "a level can have; not read\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

TEST(D3DTextureNames, RenameToExt) {
    char a[32] = "8bits\\wall";
    RenameToExt(a, sizeof a, "bmp");
    EXPECT_STREQ(a, "8bits\\wall.bmp");
    char b[32] = "wall.tga.old";
    RenameToExt(b, sizeof b, "bmp");
    EXPECT_STREQ(b, "wall.bmp");
    char c[8] = "longnam";
    RenameToExt(c, sizeof c, "bmp");
    EXPECT_STREQ(c, "longnam");  // cut to the buffer
}
