/*
 * Checks the renderer's global state: the screen values derived from a video mode, the defaults,
 * the timed change of the view size, and the table of function pointers through which a back end
 * is called. The tests call the setters and then read the globals, with no device or window
 * involved. The view size has no clock of its own; the tests move gPacketCounter by hand and call
 * SetClipView to let a transition end. As the globals outlive a test, each one sets up the values
 * it depends on, apart from the defaults, which must still be untouched.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"

namespace {

struct Mode {
    int w, h;
    float resolution, xtoy;
};

// The test framework finds this by argument type, so a failure names the mode as 640x480 instead
// of dumping its bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.w << "x" << m.h; }

class VideoParamsTest : public testing::TestWithParam<Mode> {};

}  // namespace

TEST_P(VideoParamsTest, ProjectionScaleAspectAndClipWindow) {
    const Mode& m = GetParam();
    SetVideoParams(m.w, m.h, 32);
    EXPECT_EQ(ScreenWidth, m.w);
    EXPECT_EQ(ScreenHeight, m.h);
    EXPECT_EQ(ScreenBpp, 32);
    // In all three modes the expected value is the height / 240, such as 1024 / 240 = 4.2666667.
    // XtoY is that divided by width / 320: 4.2666667 / 4 = 1.0666667.
    EXPECT_FLOAT_EQ(Resolution, m.resolution);
    EXPECT_FLOAT_EQ(XtoY, m.xtoy);
    EXPECT_EQ(WinMinX, 0);
    EXPECT_EQ(WinMinY, 0);
    EXPECT_EQ(WinMaxX, m.w);
    EXPECT_EQ(WinMaxY, m.h);
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoParamsTest,
                         testing::Values(Mode{640, 480, 2.0f, 1.0f}, Mode{1280, 1024, 4.2666667f, 1.0666667f},
                                         Mode{800, 600, 2.5f, 1.0f}),
                         [](const testing::TestParamInfo<Mode>& info) {
                             // Test names may hold only letters, digits and underscores, hence the
                             // plain x between the numbers.
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST(RendererSettings, Defaults) {
    EXPECT_EQ(D3DUseHW, 1);
    EXPECT_EQ(VideoCard, -1);
    EXPECT_EQ(VideoMode, -1);
    EXPECT_EQ(UseDepthBuffer, 1);
    EXPECT_EQ(DoTwoPassRendering, 1);
    EXPECT_EQ(ZSortOn, 1);
}

TEST(ViewSize, AnExpandRunsUntilTheTickAfterItsCounter) {
    gPacketCounter = 100;
    SetViewDirectly(0);
    EXPECT_EQ(ViewShrinked, 1);
    EXPECT_EQ(ViewSizeMode, 0);
    ExpandView();
    EXPECT_EQ(ViewSizeMode, 2);
    EXPECT_EQ(ViewSizeCounter, 136);  // 100 + 36.4, cut
    gPacketCounter = 110;
    ExpandView();  // already running: nothing changes
    EXPECT_EQ(ViewSizeCounter, 136);
    gPacketCounter = 136;
    SetClipView();
    EXPECT_EQ(ViewSizeMode, 2);  // not yet: the tick must be greater
    EXPECT_EQ(ViewShrinked, 1);
    gPacketCounter = 137;
    SetClipView();
    EXPECT_EQ(ViewSizeMode, 0);
    EXPECT_EQ(ViewShrinked, 0);

    ExpandView();
    SetViewDirectly(0);  // cancels the running transition
    EXPECT_EQ(ViewSizeMode, 0);
    // Tick 1000 is far past 137 + 36, so a transition that was still running would end here and
    // clear ViewShrinked.
    gPacketCounter = 1000;
    SetClipView();
    EXPECT_EQ(ViewShrinked, 1);
    SetViewDirectly(1);
    EXPECT_EQ(ViewShrinked, 0);
}

namespace {
// The stubs are compared by address and not called. Those of the same type are separate functions
// so that swapped entries would show.
void StubFrame() {}
void StubOtherFrame() {}
void StubQuad(void*, Draw2DStruct*) {}
void* StubCreate(const char*, int) { return nullptr; }
void StubPause() {}
void StubResume() {}
void StubGrab(const char*, int) {}
void StubBar(float) {}
}  // namespace

// A back end that cannot free single textures, as the Glide one: its entries go
// in together, and out together but for the screenshot.
TEST(RenderTable, ABackEndIsInstalledAndEmptiedWhole) {
    PrevDrawGraphicsFunc = StubOtherFrame;  // parked by an earlier back end
    InstallRenderBackEnd({.DrawGraphics = StubFrame,
                          .Draw2D = StubQuad,
                          .CreateTexture = StubCreate,
                          .FreeTexture = nullptr,
                          .Freeze = StubPause,
                          .UnFreeze = StubResume,
                          .Grab = StubGrab,
                          .LoadBar = StubBar});
    EXPECT_EQ(DrawGraphicsFunc, StubFrame);
    EXPECT_EQ(PrevDrawGraphicsFunc, nullptr);
    EXPECT_EQ(Draw2DTexture, StubQuad);
    EXPECT_EQ(CreateTextureFunc, StubCreate);
    EXPECT_EQ(FreeTextureFunc, nullptr);
    EXPECT_EQ(FreezeGraphicsFunc, StubPause);
    EXPECT_EQ(UnFreezeGraphicsFunc, StubResume);
    EXPECT_EQ(GrabScreen, StubGrab);
    EXPECT_EQ(DrawLoadBar, StubBar);

    // Parking first moves the frame function into PrevDrawGraphicsFunc, so emptying has to clear
    // that pointer as well, or the unpark below would bring it back.
    ParkDrawGraphicsFunc();
    EmptyRenderTable();
    EXPECT_FALSE(DrawGraphicsFunc || PrevDrawGraphicsFunc || Draw2DTexture || CreateTextureFunc ||
                 FreezeGraphicsFunc || UnFreezeGraphicsFunc || DrawLoadBar);
    EXPECT_EQ(GrabScreen, StubGrab);
    UnparkDrawGraphicsFunc();
    EXPECT_EQ(DrawGraphicsFunc, nullptr);
    // Emptying leaves this entry in place, so the test clears it itself and no stub stays behind
    // for later tests.
    GrabScreen = nullptr;
}
