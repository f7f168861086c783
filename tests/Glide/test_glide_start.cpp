// Starting and ending the Glide back end: the library bound by name, the
// failures of a missing library, board or window, the fixed state, the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "glide_fixture.h"

using glidetest::Calls;
using glidetest::GlideTest;
using glidetest::Lib;

namespace {

// Prints the names of the recorded calls when the process ends (a death test's
// child ends on the fatal path, where the parent cannot look).
void PrintCallsAtExit() {
    std::atexit([] {
        std::string names = "calls:";
        for (const auto& c : Calls()) names += std::string(" ") + Lib().CallName(c.call);
        std::fprintf(stderr, "%s\n", names.c_str());
    });
}

struct BindCase {
    const char* what;
    const char* library;  // copied into the working folder as the library, or none
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.what; }

class GlideBinding : public testing::TestWithParam<BindCase> {};

// Each case runs in a process of its own: the library is bound once per run.
TEST_P(GlideBinding, IsFatalWithoutTheLibraryOrOneOfItsNames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    if (GetParam().library)
        std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/" + GetParam().library, dir / "glide2x.so");
    EXPECT_FATAL(Init3DFX(), "Init3DFX start\n(.|\n)*Error:glide not found\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, GlideBinding,
                         testing::Values(BindCase{"NoLibrary", nullptr},
                                         BindCase{"LacksAName", "testhelpers/glide2x_lacking.so"}),
                         NamedByWhat());

TEST_F(GlideTest, NoBoardShutsTheLibraryDownThenStops) {
    Lib().SetHardware(0, 4u << 20, 4u << 20);
    EXPECT_FATAL(
        {
            Lib().Record(FXTRUE);
            PrintCallsAtExit();
            Init3DFX();
        },
        "Error:Init3dfx\\(\\): grSstQueryHardware failed!\n(.|\n)*calls: grGlideInit grSstQueryHardware "
        "grGlideShutdown\n");
}

TEST_F(GlideTest, ARefusedWindowShutsTheLibraryDownThenStops) {
    Lib().SetHardware(1, 4u << 20, 4u << 20);
    Lib().FailWinOpen(FXTRUE);
    EXPECT_FATAL(
        {
            Lib().Record(FXTRUE);
            PrintCallsAtExit();
            Init3DFX();
        },
        "Error:Init3dxf\\(\\): grSstWinOpen failed!\n(.|\n)*calls: grGlideInit grSstQueryHardware grSstSelect "
        "grSstWinOpen grGlideShutdown\n");
}

TEST_F(GlideTest, StartOpensTheWindowWithTheFixedStateAndFillsTheTable) {
    Lib().Record(FXTRUE);
    ASSERT_TRUE(Start());
    auto calls = Calls();
    // The window and the fixed state, in order, before the texture memory is divided.
    struct Expect {
        GlideCall call;
        std::vector<FxI32> a;
    } expected[] = {
        {GLIDE_grGlideInit, {}},
        {GLIDE_grSstQueryHardware, {1}},
        {GLIDE_grSstSelect, {0}},
        {GLIDE_grSstWinOpen, {0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1}},
        {GLIDE_grCullMode, {GR_CULL_DISABLE}},
        {GLIDE_grDepthBufferMode, {GR_DEPTHBUFFER_WBUFFER}},
        {GLIDE_grDepthBufferFunction, {GR_CMP_LESS}},
        {GLIDE_grDepthMask, {FXTRUE}},
        {GLIDE_grTexCombineFunction, {GR_TMU0, GR_TEXTURECOMBINE_DECAL}},
        {GLIDE_grAlphaBlendFunction,
         {GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA}},
        {GLIDE_grAlphaTestFunction, {GR_CMP_ALWAYS}},
        {GLIDE_grHints, {GR_HINT_STWHINT, 0x12}},
        {GLIDE_grTexCombineFunction, {GR_TMU1, GR_TEXTURECOMBINE_DECAL}},
        {GLIDE_grTexCombine, {GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                              GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE}},
        {GLIDE_grTexCombine, {GR_TMU1, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                              GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE}},
        {GLIDE_grTexFilterMode, {GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR}},
        {GLIDE_grTexMipMapMode, {GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE}},
        {GLIDE_grTexClampMode, {GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP}},
        {GLIDE_grTexFilterMode, {GR_TMU1, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR}},
        {GLIDE_grTexMipMapMode, {GR_TMU1, GR_MIPMAP_NEAREST, FXFALSE}},
        {GLIDE_grTexClampMode, {GR_TMU1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP}},
        {GLIDE_grTexMinAddress, {GR_TMU0}},
        {GLIDE_grTexMaxAddress, {GR_TMU0}},
    };
    ASSERT_GE(calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(calls[i].call, expected[i].call) << i << ": " << Lib().CallName(calls[i].call);
        for (size_t k = 0; k < expected[i].a.size(); ++k)
            EXPECT_EQ(calls[i].a[k], expected[i].a[k]) << Lib().CallName(calls[i].call) << " argument " << k;
    }

    // The table: Glide's entries, no freeing of textures; the screen of the window.
    EXPECT_EQ(DrawGraphicsFunc, glide::GlideDraw3D);
    EXPECT_NE(Draw2DTexture, nullptr);
    EXPECT_NE(CreateTextureFunc, nullptr);
    EXPECT_EQ(FreeTextureFunc, nullptr);
    EXPECT_EQ(FreezeGraphicsFunc, glide::PauseGlide);
    EXPECT_EQ(UnFreezeGraphicsFunc, glide::ReinitGlide);
    EXPECT_EQ(GrabScreen, glide::GlideGrabScreen);
    EXPECT_EQ(DrawLoadBar, glide::GlideDrawLoadBar);
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(ScreenHeight, 480);
    EXPECT_EQ(Resolution, 2.0f);
    EXPECT_EQ(XtoY, 1.0f);
    EXPECT_EQ(WinMaxX, 640);

    // The log, line by line, with the memory left over after the slots.
    std::string left = std::to_string(glide::GetTexMem());
    EXPECT_THAT(startLog, testing::ContainsRegex("^Init3DFX start\n(.|\n)*Before 3dfx AllocateTexturecache\n"
                                                 "AllocateTextureCache\\(\\) TotalMem from start: 4194304 bytes\n"
                                                 "(.|\n)*Start Glide texturemem avail: " +
                                                 left + "\n3dfx initialize ok\n$"));

    // A second start does nothing.
    Lib().ClearRecord();
    Logged([] { Init3DFX(); });
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GlideTest, EndEmptiesTheTableButTheScreenshotAndShutsDown) {
    ASSERT_TRUE(Start());
    HMODULE library = glide::GlidehInst;
    Lib().Record(FXTRUE);
    std::string log = Logged([] { End3DFX(); });
    EXPECT_THAT(log, testing::ContainsRegex("^End3DFX called\nEnd Glide texturemem avail: [0-9]+\n"
                                            "Show texture cache status!\nTextureWidth=256 nTextures used=0 of 17\n"));
    auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, GLIDE_grGlideShutdown);
    EXPECT_EQ(glide::GlideRunning, 0);
    EXPECT_EQ(DrawGraphicsFunc, nullptr);
    EXPECT_EQ(Draw2DTexture, nullptr);
    EXPECT_EQ(CreateTextureFunc, nullptr);
    EXPECT_EQ(FreezeGraphicsFunc, nullptr);
    EXPECT_EQ(UnFreezeGraphicsFunc, nullptr);
    EXPECT_EQ(DrawLoadBar, nullptr);
    // The screenshot entry stays and does nothing now.
    ASSERT_EQ(GrabScreen, glide::GlideGrabScreen);
    GrabScreen("shot1.tga", 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "shot1.tga"));
    // Ended twice: only the line. Started again: the library is not loaded again.
    EXPECT_EQ(Logged([] { End3DFX(); }), "End3DFX called\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(glide::GlidehInst, library);
}

}  // namespace
