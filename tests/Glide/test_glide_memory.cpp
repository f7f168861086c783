// The card's texture memory: slots by width made once at the start, textures
// sent at their first use, least recently used replacement, the half-size rule;
// and the texture records that CreateTextureFunc gives under Glide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glide_fixture.h"

using glide::GlideLoadedTex;
using glide::OrgAllocatedStruct;
using glidetest::Calls;
using glidetest::GlideTest;
using glidetest::Lib;
using glidetest::Solid;

namespace {

struct Layout {
    int width, slots;
};

struct LayoutCase {
    const char* what;
    FxU32 memory;
    int detail;
    std::vector<Layout> layout;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class GlideLayout : public GlideTest, public testing::WithParamInterface<LayoutCase> {};

std::vector<OrgAllocatedStruct*> Slots(int width) {
    std::vector<OrgAllocatedStruct*> out;
    for (OrgAllocatedStruct* s = glide::TextureMem[width - 1]; s; s = s->next) out.push_back(s);
    return out;
}

// The widest class takes slots until less than a third of the memory is left,
// each further class until less than a fifth of what it found, the last the
// rest; each class has one slot at least while memory lasts.
TEST_P(GlideLayout, SlotsByWidth) {
    OptionsMenu()->DetailLevel = static_cast<uint8_t>(GetParam().detail);
    ASSERT_TRUE(Start(GetParam().memory));
    std::vector<Layout> got;
    for (int c = 0; glide::Widths[c] != -1; ++c) {
        got.push_back({glide::Widths[c], glide::nWidths[c]});
        EXPECT_EQ(static_cast<int>(Slots(glide::Widths[c]).size()), glide::nWidths[c]);
        std::string line = "Texturecache[" + std::to_string(glide::Widths[c]) + "]->num of textures=" +
                           std::to_string(glide::nWidths[c]) + "\n";
        EXPECT_NE(startLog.find(line), std::string::npos) << line;
    }
    ASSERT_EQ(got.size(), GetParam().layout.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].width, GetParam().layout[i].width) << i;
        EXPECT_EQ(got[i].slots, GetParam().layout[i].slots) << "width " << got[i].width;
    }
    // Every slot lies in the memory, none crosses the 2 MB line, none overlaps another.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (int c = 0; glide::Widths[c] != -1; ++c)
        for (OrgAllocatedStruct* s : Slots(glide::Widths[c])) {
            uint32_t size = glide::grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &s->TexInfo);
            EXPECT_EQ(s->TexInfo.largeLod, glide::GetLOD(glide::Widths[c]));
            EXPECT_EQ(s->TexInfo.smallLod, GR_LOD_8);
            spans.push_back({s->textureStartAddress, s->textureStartAddress + size});
        }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LE(spans[i].second, GetParam().memory);
        EXPECT_FALSE(spans[i].first < 0x200000u && spans[i].second > 0x200000u) << spans[i].first;
        if (i > 0) {
            EXPECT_LE(spans[i - 1].second, spans[i].first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Memory, GlideLayout,
    testing::Values(
        LayoutCase{"FourMB", 4u << 20, 128, {{256, 17}, {128, 23}, {64, 17}, {32, 11}, {16, 7}, {8, 5}}},
        // The 16 class finds the last bytes: memory ends before the 8 class.
        LayoutCase{"TwoMB", 2u << 20, 128, {{256, 9}, {128, 10}, {64, 7}, {32, 4}, {16, 2}, {8, 0}}},
        LayoutCase{"FourMBLowDetail", 4u << 20, 0, {{128, 65}, {64, 100}, {32, 80}, {16, 66}, {8, 77}}}),
    NamedByWhat());

TEST_F(GlideTest, AChainThatWouldCrossTheTwoMegabyteLineStartsOnIt) {
    ASSERT_TRUE(Start(4u << 20));
    std::vector<uint32_t> at;
    for (OrgAllocatedStruct* s : Slots(256)) at.push_back(s->textureStartAddress);
    std::sort(at.begin(), at.end());
    ASSERT_EQ(at.size(), 17u);
    // Twelve slots of 174720 bytes end at 0x1FFE00; the thirteenth would cross.
    EXPECT_EQ(at[11], 11u * 174720u);
    EXPECT_EQ(at[12], 0x200000u);
    EXPECT_EQ(at[13], 0x200000u + 174720u);
}

TEST_F(GlideTest, NoMemoryIsFatal) {
    Lib().SetHardware(1, 0, 4u << 20);
    EXPECT_FATAL(Init3DFX(), "Error:3dfx not mem\n");
}

// ---- Texture records ----

TEST_F(GlideTest, OneRecordPerNameWithItsChainAndNumber) {
    Cache({{"wall", Solid(64, 200, 100, 50)}, {"glass", Solid(32, 10, 20, 30, 32, 128)}});
    ASSERT_TRUE(Start());
    std::string before = ReadFile(dir / "24bits/textures.dat");
    GlideLoadedTex* wall = Texture("wall.tga");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(Texture("WALL"), wall);  // letter case and extension ignored
    EXPECT_EQ(Texture("wall.bmp"), wall);
    EXPECT_STREQ(wall->filename, "wall");
    EXPECT_EQ(wall->MaterialID, 0);
    EXPECT_EQ(wall->TexInfo.Format, GR_TEXFMT_RGB_565);
    EXPECT_EQ(wall->LOD, GR_LOD_64);
    EXPECT_EQ(wall->Ratio, 255.0f);
    EXPECT_EQ(wall->pMem, nullptr);  // sent at its first use
    GlideLoadedTex* glass = Texture("glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->MaterialID, 1);
    EXPECT_EQ(glass->TexInfo.Format, GR_TEXFMT_ARGB_4444);
    EXPECT_EQ(glass->TexInfo.HaveAlphaMap, 1);
    EXPECT_EQ(glide::Loaded, glass);  // newest first

    // The colour-key request sticks once made.
    EXPECT_EQ(wall->Colorkeyed, 0);
    Texture("wall", 1);
    Texture("wall", 0);
    EXPECT_EQ(wall->Colorkeyed, 1);

    // Missing: reported on the first request only, empty every time, and no
    // picture is added to the cache.
    std::filesystem::create_directory(dir / "24bits");
    ASSERT_TRUE(datakit::WriteTga(dir / "24bits/gone.tga", Solid(8, 1, 2, 3)));
    std::string log = Logged([&] {
        EXPECT_EQ(glide::Add3DFXTexture("gone", 0), nullptr);
        EXPECT_EQ(glide::Add3DFXTexture("gone.tga", 0), nullptr);
    });
    size_t first = log.find("3DFX texture \"gone.tga\" not found!\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("3DFX texture", first + 1), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "24bits/textures.dat"), before);
    EXPECT_EQ(glide::MaxIDs, 2);
}

TEST_F(GlideTest, ANameOverTwelveCharactersIsRefused) {
    Cache({{"abcdefgh", Solid(8, 1, 2, 3)}});
    ASSERT_TRUE(Start());
    std::string log = Logged([] { EXPECT_EQ(glide::Add3DFXTexture("abcdefghijklm.tga", 0), nullptr); });
    EXPECT_NE(log.find("3DFX texture name abcdefghijklm.tga is longer than 12 characters\n"), std::string::npos)
        << log;
    EXPECT_EQ(glide::Loaded, nullptr);
    // Twelve characters fit (and the cache has no room for the name with ".tga").
    Logged([] { EXPECT_EQ(glide::Add3DFXTexture("abcdefghijkl", 0), nullptr); });
    ASSERT_NE(glide::Loaded, nullptr);
    EXPECT_STREQ(glide::Loaded->filename, "abcdefghijkl");
    EXPECT_NE(Texture("abcdefgh"), nullptr);
}

TEST_F(GlideTest, NoRecordWhileStopped) {
    Cache({{"wall", Solid(8, 1, 2, 3)}});
    EXPECT_EQ(glide::Add3DFXTexture("wall", 0), nullptr);
    EXPECT_EQ(glide::Loaded, nullptr);
}

// The detail level of the start holds for the slots and the chains: raised
// later, a 256 picture still comes as a 128 chain, which a slot takes.
TEST_F(GlideTest, TheDetailLevelIsTakenAtTheStart) {
    Cache({{"big", Solid(256, 90, 90, 90)}});
    OptionsMenu()->DetailLevel = 0;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Slots(256).empty());
    OptionsMenu()->DetailLevel = 200;
    GlideLoadedTex* big = Texture("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->TexInfo.Width, 128);
    EXPECT_EQ(big->LOD, GR_LOD_128);
    Logged([&] { glide::DownloadTexture(big); });
    ASSERT_NE(big->pMem, nullptr);
    EXPECT_EQ(big->pMem->LOD, GR_LOD_128);
}

// ---- Sending textures to the card ----

class GlideSlots : public GlideTest {
protected:
    // Pictures "<prefix>0" ... in the cache, each of its own colour.
    void Pictures(const std::string& prefix, int count, int side) {
        std::vector<std::pair<std::string, datakit::TgaImage>> pictures;
        for (int i = 0; i < count; ++i)
            pictures.push_back({prefix + std::to_string(i), Solid(side, static_cast<uint8_t>(20 * i), 50, 60)});
        Cache(pictures);
    }
    std::vector<GlideLoadedTex*> Load(const std::string& prefix, int count) {
        std::vector<GlideLoadedTex*> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Texture(prefix + std::to_string(i)));
            EXPECT_NE(out.back(), nullptr);
        }
        return out;
    }
    void Send(GlideLoadedTex* t, int tick) {
        gPacketCounter = tick;
        Logged([t] { glide::DownloadTexture(t); });
    }
};

TEST_F(GlideSlots, FreeSlotsFirstThenTheLeastRecentlyUsed) {
    Pictures("t", 6, 128);
    ASSERT_TRUE(Start(1u << 20));  // four slots of 128
    ASSERT_EQ(Slots(128).size(), 4u);
    auto t = Load("t", 6);
    Lib().Record(FXTRUE);
    for (int i = 0; i < 4; ++i) Send(t[static_cast<size_t>(i)], 10 + i);
    // Each took the first free slot in the list's order; nobody lost a slot.
    std::vector<OrgAllocatedStruct*> slots = Slots(128);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[static_cast<size_t>(i)]->pMem, slots[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(slots[static_cast<size_t>(i)]->pTex, t[static_cast<size_t>(i)]);
        EXPECT_EQ(t[static_cast<size_t>(i)]->AccessedAt, static_cast<uint32_t>(10 + i));
    }
    // Each download sends the whole chain to its slot's address.
    auto downloads = glidetest::Find(Calls(), GLIDE_grTexDownloadMipMap);
    ASSERT_EQ(downloads.size(), 4u);
    auto calls = Calls();
    EXPECT_EQ(calls[downloads[2]].a[0], GR_TMU0);
    EXPECT_EQ(static_cast<uint32_t>(calls[downloads[2]].a[1]), slots[2]->textureStartAddress);
    EXPECT_EQ(calls[downloads[2]].a[2], static_cast<FxI32>(GR_MIPMAPLEVELMASK_BOTH));
    EXPECT_EQ(calls[downloads[2]].a[4], GR_LOD_128);
    std::vector<uint16_t> texels(4);
    ASSERT_TRUE(Lib().ReadTextureMemory(GR_TMU0, slots[2]->textureStartAddress, 8, texels.data()));
    EXPECT_EQ(texels[0], t[2]->TexInfo.data[0]);

    // Used again later, the oldest is the second: the fifth texture takes its slot.
    t[0]->AccessedAt = 20;
    Send(t[4], 30);
    EXPECT_EQ(t[4]->pMem, slots[1]);
    EXPECT_EQ(t[1]->pMem, nullptr);
    EXPECT_EQ(slots[1]->pTex, t[4]);
    // Equal ages: the earlier slot in the list.
    for (GlideLoadedTex* x : {t[0], t[2], t[3], t[4]}) x->AccessedAt = 40;
    Send(t[5], 41);
    EXPECT_EQ(t[5]->pMem, slots[0]);
    EXPECT_EQ(t[0]->pMem, nullptr);
    EXPECT_EQ(glide::nLargeTextureSwaps, 0);  // nothing was used in the tick of its replacement
}

// Five wide textures that each pushed out one used in the same tick: the next
// goes at half size, into a slot of half the width, until the tick has passed
// T + 72; never for a screen quad or while downsampling is inhibited.
TEST_F(GlideSlots, ThrashingWideTexturesGoAtHalfSizeForTwoSeconds) {
    Pictures("s", 7, 256);
    ASSERT_TRUE(Start(256u << 10));  // one slot of 256, two of 128
    ASSERT_EQ(Slots(256).size(), 1u);
    ASSERT_EQ(Slots(128).size(), 2u);
    auto s = Load("s", 7);
    const int T = 100;
    for (int i = 0; i < 6; ++i) Send(s[static_cast<size_t>(i)], T);
    EXPECT_EQ(glide::nLargeTextureSwaps, 5);
    EXPECT_EQ(s[5]->pMem, Slots(256)[0]);

    // A quad and an inhibited download (the background pass) take the wide slot at full size.
    gPacketCounter = T;
    Draw2DStruct quad{};
    quad.x[1] = quad.x[2] = 10;
    quad.y[2] = quad.y[3] = 10;
    quad.z = 10.0f;
    Logged([&] { glide::GlideDraw2DTexture(s[6], &quad); });
    EXPECT_EQ(s[6]->pMem, Slots(256)[0]);
    EXPECT_EQ(s[6]->DownsampledToTime, 0);
    EXPECT_EQ(glide::InhibitDownsampling, 0);
    glide::InhibitDownsampling = 1;
    Send(s[5], T);
    glide::InhibitDownsampling = 0;
    EXPECT_EQ(s[5]->pMem, Slots(256)[0]);
    EXPECT_EQ(s[5]->DownsampledToTime, 0);

    Lib().Record(FXTRUE);
    Send(s[6], T);
    ASSERT_NE(s[6]->pMem, nullptr);
    EXPECT_EQ(s[6]->pMem->LOD, GR_LOD_128);
    EXPECT_EQ(s[6]->DownsampledToTime, T + 72);
    EXPECT_EQ(s[5]->pMem, Slots(256)[0]);  // the wide slot keeps its texture
    // The chain from its second level on.
    EXPECT_EQ(s[6]->pMem->TexInfo.data, reinterpret_cast<uint8_t*>(s[6]->TexInfo.data) + 131072);
    auto calls = Calls();
    auto downloads = glidetest::Find(calls, GLIDE_grTexDownloadMipMap);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(calls[downloads[0]].a[4], GR_LOD_128);

    // Half size until the tick passes T + 72.
    for (int tick : {T + 1, T + 72}) {
        glide::GlideEvictAllTextures();
        Send(s[6], tick);
        EXPECT_EQ(s[6]->pMem->LOD, GR_LOD_128) << tick;
    }
    glide::GlideEvictAllTextures();
    Send(s[6], T + 73);
    EXPECT_EQ(s[6]->pMem->LOD, GR_LOD_256);
    EXPECT_EQ(s[6]->DownsampledToTime, 0);
}

TEST_F(GlideSlots, AWidthWithoutSlotsIsFatal) {
    Pictures("m", 1, 64);
    ASSERT_TRUE(Start(256u << 10));  // no slot of 64
    auto m = Load("m", 1);
    EXPECT_FATAL(glide::DownloadTexture(m[0]), "Error:DownloadTexture error\n");
}

}  // namespace
