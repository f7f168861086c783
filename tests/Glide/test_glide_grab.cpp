// Screenshots of the Glide screen, and freezing and resuming the back end.
#include <gtest/gtest.h>

#include "frame_fixture.h"

using glide::GlideLoadedTex;
using glidetest::Calls;
using glidetest::Draws;
using glidetest::GlideFrameTest;
using glidetest::Lib;

namespace {

class GlideGrab : public GlideFrameTest {
protected:
    // The screen cleared to one colour, with white over its top ten rows, shown.
    void Screen(GrColor_t abgr) {
        Cache({{"white", glidetest::Solid(8, 255, 255, 255)}});
        GlideLoadedTex* white = Texture("white");
        ASSERT_NE(white, nullptr);
        Logged([] { DrawLoadBar(1.0f); });  // the 2D state, without depth
        glide::grBufferClear(abgr, 0, 0xFFFF);
        Draw2DStruct q{};
        q.x[0] = 0, q.y[0] = 0, q.x[1] = 0, q.y[1] = 10, q.x[2] = 640, q.y[2] = 10, q.x[3] = 640, q.y[3] = 0;
        q.u[2] = q.u[3] = 1.0f;
        q.v[1] = q.v[2] = 1.0f;
        q.r = q.g = q.b = q.alpha = 1.0f;
        Draw2DTexture(white, &q);
        glide::Swap3DFX();
    }
};

TEST_F(GlideGrab, TheFrontBufferIsSavedBottomRowFirstWithItsColoursExpanded) {
    ASSERT_TRUE(Start());
    struct Case {
        GrColor_t clear;  // 0x00BBGGRR
        uint8_t r, g, b;
    } cases[] = {{0x00FFFFFF, 255, 254, 255}, {0x00808080, 131, 129, 131}, {0x000000F8, 255, 0, 0},
                 {0x00FC0000 | 0x00F8, 255, 0, 255}};
    for (const Case& c : cases) {
        Screen(c.clear);
        Logged([] { GrabScreen("shot.tga", 0); });
        datakit::TgaImage shot;
        ASSERT_TRUE(datakit::ReadTga(dir / "shot.tga", &shot));
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        EXPECT_EQ(datakit::GetPixel(shot, 320, 5), (std::array<uint8_t, 4>{255, 254, 255, 255})) << c.clear;
        EXPECT_EQ(datakit::GetPixel(shot, 320, 400), (std::array<uint8_t, 4>{c.r, c.g, c.b, 255})) << c.clear;
    }
}

TEST_F(GlideGrab, ModeOneWritesTheThumbnail) {
    ASSERT_TRUE(Start());
    Screen(0x00808080);
    Logged([] { GrabScreen("thumb.tga", 1); });
    Logged([] { GrabScreen("shot.tga", 0); });
    datakit::TgaImage thumb, shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "thumb.tga", &thumb));
    ASSERT_TRUE(datakit::ReadTga(dir / "shot.tga", &shot));
    EXPECT_EQ(thumb.width, 80);
    EXPECT_EQ(thumb.height, 60);
    EXPECT_FALSE(thumb.topDown);
    EXPECT_EQ(datakit::GetPixel(thumb, 40, 0)[1], 254);  // the white rows on top
    EXPECT_EQ(datakit::GetPixel(thumb, 40, 50)[1], 129);
    // The second row of blocks is part white, part grey.
    EXPECT_LE(datakit::LargestBlockMeanDistance(shot, thumb), 4);
}

// A freeze closes the window and takes every texture off the card; the next use
// sends it again. The detail textures stay on the second unit.
TEST_F(GlideFrameTest, PauseAndResume) {
    Pictures({"t", "detail1"});
    ASSERT_TRUE(Start());
    GlideLoadedTex* t = Texture("t");
    Logged([] { SetNoiceTexture("detail1", 1, 4.0f, 8); });
    int landView = Project(PRO_INUSE | PRO_VISIBLE, {Face(3, 5, 5, t, 1 << 13)});
    gLandView = landView;
    Frame();
    ASSERT_EQ(Draws().size(), 1u);
    ASSERT_NE(t->pMem, nullptr);
    auto unitOneDownloads = [] {
        int n = 0;
        for (const auto& c : Calls()) n += c.call == GLIDE_grTexDownloadMipMap && c.a[0] == GR_TMU1;
        return n;
    };
    EXPECT_EQ(unitOneDownloads(), 1);

    Recording(true);
    FreezeGraphicsFunc();
    FreezeGraphicsFunc();  // already paused: nothing
    EXPECT_EQ(t->pMem, nullptr);
    EXPECT_EQ(glide::GlideInPause, 1);
    EXPECT_EQ(glidetest::Find(Calls(), GLIDE_grSstWinClose).size(), 1u);

    Recording(true);
    UnFreezeGraphicsFunc();
    auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].call, GLIDE_grSstWinOpen);
    EXPECT_EQ(glide::GlideInPause, 0);
    Frame();
    calls = Calls();
    auto downloads = glidetest::Find(calls, GLIDE_grTexDownloadMipMap);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(calls[downloads[0]].a[0], GR_TMU0);
    EXPECT_EQ(unitOneDownloads(), 0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].state.tmu[1].sourceSet);
    EXPECT_EQ(draws[0].state.tmu[1].start, glide::NoiceMemAdress[1]);
}

// The screen is not free again within five seconds of a resume: fatal.
TEST_F(GlideFrameTest, AResumeThatCannotReopenIsFatalAfterRetrying) {
    ASSERT_TRUE(Start());
    FreezeGraphicsFunc();
    Lib().FailWinOpen(FXTRUE);
    EXPECT_FATAL(UnFreezeGraphicsFunc(), "Error:ReinitGlide\\(\\): grSstWinOpen failed!\n");
}

}  // namespace
