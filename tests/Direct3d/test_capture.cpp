// Screenshots, save-game thumbnails and the loading screen.
#include <gtest/gtest.h>

#include <string>

#include "face_fixture.h"
#include "game/Script/ScrLum.h"

using d3dtest::D3DTest;

namespace {

// A red square on black, presented.
void ShowRedSquare(int x0, int y0, int x1, int y1) {
    // Needs a started back end, because the texture is created through it. On a failed assertion
    // only this helper returns, and the calling test carries on.
    LoadedTex* red = d3dtest::MakeTexture("red", 24, 255, 0, 0);
    ASSERT_NE(red, nullptr);
    d3dtest::Logged([] { ClearBackground(); });
    Draw2DStruct q{};
    // The corners run top left, bottom left, bottom right, top right, and the texture coordinates
    // below follow the same order. The right and bottom edges are exclusive: a square from (8, 4)
    // to (24, 20) has its last red pixel at (23, 19).
    int xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.u[i] = i < 2 ? 0.0f : 1.0f;
        q.v[i] = (i == 1 || i == 2) ? 1.0f : 0.0f;
    }
    q.r = q.g = q.b = q.alpha = 1.0f;
    // Both the engine's own flag and the device state are switched off, so depth plays no part in
    // whether the quad shows.
    ZSortOn = 0;
    current.lpD3DDevice3->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
    current.lpD3DDevice3->BeginScene();
    Draw2DTexture(red, &q);
    current.lpD3DDevice3->EndScene();
    // Captures are taken from the front buffer, so the picture has to be presented before a test
    // grabs it.
    SwapD3DBuffers();
}

// The screen is 16 bits deep, so full red is stored as 31 in five bits. Widening it by shifting
// gives 31 * 8 = 248 and repeating the top bits gives 255, and both count as red.
bool IsRed(const std::array<uint8_t, 4>& p) { return p[0] >= 248 && p[1] == 0 && p[2] == 0; }
bool IsBlack(const std::array<uint8_t, 4>& p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

}  // namespace

TEST_F(D3DTest, AScreenshotIsTheWholeScreenFromTheBottomRowUp) {
    ASSERT_TRUE(Start());
    ShowRedSquare(8, 4, 24, 20);
    d3dtest::Logged([] { GrabScreen("shot1.tga", 0); });
    datakit::TgaImage shot;
    std::string bytes = ReadFile(dir / "shot1.tga");
    ASSERT_TRUE(datakit::ParseTga(bytes, &shot));
    // Byte 2 of a TGA header is the image type.
    EXPECT_EQ(bytes[2], 2);  // uncompressed
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(shot.height, 48);
    EXPECT_EQ(shot.bits, 24);
    EXPECT_FALSE(shot.topDown);
    // Counted from the top of the screen: the square where it was drawn, black elsewhere.
    EXPECT_TRUE(IsRed(datakit::GetPixel(shot, 8, 4)));
    // (23, 19) is the last pixel inside the square. The next two checks step one pixel right and
    // one pixel down, so a shift of a single pixel in either direction fails here.
    EXPECT_TRUE(IsRed(datakit::GetPixel(shot, 23, 19)));
    EXPECT_TRUE(IsBlack(datakit::GetPixel(shot, 24, 19)));
    EXPECT_TRUE(IsBlack(datakit::GetPixel(shot, 8, 20)));
    EXPECT_TRUE(IsBlack(datakit::GetPixel(shot, 63, 47)));
    // A second screenshot of the same name replaces the first.
    d3dtest::Logged([] { GrabScreen("shot1.tga", 0); });
    // Nothing was drawn between the two grabs, so the files must agree byte for byte. Data
    // appended to the old file would show up as a longer one.
    EXPECT_EQ(ReadFile(dir / "shot1.tga"), bytes);
}

// 1024x768 is still too large at 128x96 and is halved a fourth time to 64x48. Odd sizes round
// down, so 800x600 passes through 100x75 and ends at 50x37. Mode 1 halves at least once, even when
// the screen already fits (64x48 gives 32x24), a height of 1 stays 1, and mode 0 keeps the full
// size.
TEST_F(D3DTest, ThumbnailsAreHalvedUntilTheyFit80By60) {
    struct Case {
        int w, h, mode, tw, th;
    } cases[] = {{640, 480, 1, 80, 60}, {1024, 768, 1, 64, 48}, {800, 600, 1, 50, 37},
                 {64, 48, 1, 32, 24},   {64, 1, 0, 64, 1},      {64, 1, 1, 32, 1}};
    // The extra modes have to be offered by the machine, or the back end could not start at those
    // sizes.
    DDTestCaps caps = d3dtest::SmallMachine();
    caps.modes.push_back({64, 1, 16});
    caps.modes.push_back({1024, 768, 16});
    caps.modes.push_back({800, 600, 16});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        DDSetCapsForTest(caps);
        SetVideoParams(c.w, c.h, 16);
        ASSERT_TRUE(Start());
        // Red on black, its edges inside the blocks and nearer the top than the bottom.
        ShowRedSquare(c.w / 8 + 3, c.h / 6, c.w / 2 + 5, c.h * 3 / 5 + 1);
        std::filesystem::create_directory(dir / "MENU");
        // The full-size grab of the same frame is the reference for the thumbnail, so this pair
        // must be taken without a present in between.
        d3dtest::Logged([&] { GrabScreen("shot.tga", 0); });
        d3dtest::Logged([&] { GrabScreen("MENU\\sg_sg3.tga", c.mode); });
        datakit::TgaImage shot, thumb;
        ASSERT_TRUE(datakit::ReadTga(dir / "shot.tga", &shot));
        ASSERT_TRUE(datakit::ReadTga(dir / "MENU/sg_sg3.tga", &thumb));
        EXPECT_EQ(thumb.width, c.tw);
        EXPECT_EQ(thumb.height, c.th);
        EXPECT_FALSE(thumb.topDown);  // bottom row first
        EXPECT_LE(datakit::LargestBlockMeanDistance(shot, thumb), 4);
        // InitD3D returns 0 while the back end is running, so the next case could not start
        // without this release.
        d3dtest::Logged([] { RestoreD3D(); });
    }
    SetVideoParams(64, 48, 16);
}

TEST_F(D3DTest, ACaptureWhoseLockFailsWritesNothing) {
    ASSERT_TRUE(Start());
    ShowRedSquare(0, 0, 8, 8);
    // Counted after the drawing, so that the red texture is part of the number and just the
    // capture surface can change it.
    int alive = DDLiveObjectsForTest();
    DDFailForTest(DDCALL_LOCK, DDERR_GENERIC);
    std::string log = d3dtest::Logged([] { GrabScreen("shot1.tga", 0); });
    EXPECT_FALSE(std::filesystem::exists(dir / "shot1.tga"));
    EXPECT_NE(log.find("D3DGrabScreen() could not lock the capture surface: shot1.tga not written\n"),
              std::string::npos);
    EXPECT_EQ(DDLiveObjectsForTest(), alive);  // the capture surface is gone again
    // A surface that is busy for a while is waited for.
    DDFailForTest(DDCALL_LOCK, DDERR_SURFACEBUSY, 3);
    // The lock is refused three times with the busy code and then granted. Unlike the general
    // error above, busy leads to another try.
    d3dtest::Logged([] { GrabScreen("shot2.tga", 0); });
    EXPECT_TRUE(std::filesystem::exists(dir / "shot2.tga"));
}

TEST_F(D3DTest, CaptureFailuresOnTheWayAreFatal) {
    ASSERT_TRUE(Start());
    // The second field is how many calls of that kind succeed before one fails. A capture gets and
    // releases two device contexts, so 0 and 1 reach different steps with different numbers in the
    // message.
    struct Case {
        DDCall call;
        int after;
        const char* fatal;
    } cases[] = {{DDCALL_CREATESURFACE, 0, "D3DGrabScreen\\(\\) 1"},
                 {DDCALL_GETDC, 0, "D3DGrabScreen\\(\\) 3"},
                 {DDCALL_GETDC, 1, "D3DGrabScreen\\(\\) 4"},
                 {DDCALL_RELEASEDC, 0, "D3DGrabScreen\\(\\) 5"},
                 {DDCALL_RELEASEDC, 1, "D3DGrabScreen\\(\\) 6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(DDCallName(c.call));
        // The statement runs in a child process, so the injected failure and the exit leave this
        // process untouched. A grab that returned normally would reach exit(0) and fail the check
        // for code 1.
        EXPECT_EXIT(
            {
                DDFailForTest(c.call, DDERR_GENERIC, 1, c.after);
                GrabScreen("shot1.tga", 0);
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.fatal);
    }
}

TEST_F(D3DTest, TheLoadingScreenIsOneSceneOverBlack) {
    D3DDrawLoadBar(0.5f);  // not running: nothing
    ASSERT_TRUE(Start());
    int presents = DDPresentCountForTest();
    DDClearRecordForTest();
    DDRecordForTest(true);
    D3DDrawLoadBar(0.25f);
    DDRecordForTest(false);
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);
    // Drawing the bar changes these shared state variables, and they stay at 0 after it returns.
    EXPECT_EQ(ZSortOn, 0);
    EXPECT_EQ(ColorKeyState, 0);
    EXPECT_EQ(BlendAdd, 0);
    std::string calls = DDRecordTextForTest();
    size_t clear = calls.find("Clear 3 1\n");
    size_t z = calls.find("SetRenderState ZENABLE 0\n");
    size_t key = calls.find("SetRenderState COLORKEYENABLE 0\n");
    size_t perspective = calls.find("SetRenderState TEXTUREPERSPECTIVE 0\n");
    size_t begin = calls.find("BeginScene"), end = calls.find("EndScene"), flip = calls.find("Flip");
    // A call missing from the record gives npos, the largest size_t, so a missing Clear, for
    // instance, fails the first comparison.
    EXPECT_TRUE(clear < z && z < key && key < perspective && perspective < begin && begin < end && end < flip)
        << calls;
    EXPECT_EQ(BackColor.X, 255.0f);  // put back
}
