// Starting and releasing the Direct3D back end on the stand-in machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "engine/Direct3d/DDutil.h"
#include "datakit/bmp.h"
#include "datakit/tga.h"

using d3dtest::D3DTest;

namespace {

// Each search starts behind the previous match, so other lines may lie in between, and a line
// listed twice must occur twice. The first missing line ends the check, since the positions after
// it would mean nothing.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t from = 0;
    for (const std::string& l : lines) {
        size_t at = log.find(l, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << l << "\n" << log;
        from = at + l.size();
    }
}

// Builds a colour format from its masks. A non-zero alpha mask also sets the alpha flag, and the
// bit count covers the whole pixel, alpha included.
DDPIXELFORMAT Format(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
}

// Builds a depth format. Stencil bits set the stencil flag, and the back end passes such formats
// over when it picks a depth.
DDPIXELFORMAT Depth(uint32_t bits, uint32_t stencil = 0) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_ZBUFFER | (stencil ? DDPF_STENCILBUFFER : 0);
    pf.dwZBufferBitDepth = bits;
    pf.dwStencilBitDepth = stencil;
    return pf;
}

}  // namespace

TEST_F(D3DTest, StartsOnTheHardwareDeviceAndReleasesEverything) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(D3DRunning, 1);
    // Lists selected log lines in the order of the start-up steps. Changing a step's text or
    // moving a step in InitD3D means changing this list with it.
    ExpectInOrder(startLog, {"VideoCard=0 VideoMode=-1 Width=64 Height=48 BPP=", "Device=display\n",
                             "VideoCard=0 VideoMode=-1 D3DUseHW=1\n", "InitD3D1 VideoCard=0 VideoMode=-1 D3DUseHW=1\n",
                             "Enumerate displaymodes start\n", "Resolution=640 x 480\n", "Enumerate displaymodes end\n",
                             "SetCoopLevel() succeded\n", "Enum hardware devices.\n", "Found singlepass rendering!\n",
                             "Desc: Direct3D HAL Name=Direct3D HAL\n", "CreateFullScreenSurfaces() end\n",
                             "EnumZBuffer found Zbuffer bitdepth=16\n", "EnumZBuffer found Zbuffer bitdepth=32\n",
                             "Z-Buffer bit depth set to 32\n", "CreateZBuffer() end\n", "D3DCreatePalette() end\n",
                             "Texture format:\n", "This is a better texture format!\n", "This is a better alpha mask!\n",
                             "CreateD3Device() end\n", "CreateViewPort() end\n", "All D3D initialized!\n",
                             "InitD3D2 VideoCard=0 VideoMode=-1 D3DUseHW=1\n",
                             "Direct3D can do singlepass multitexturing\n"});
    // The stencil format is passed over; 5-6-5 and 4-4-4-4 are the texture formats.
    EXPECT_EQ(startLog.find("EnumZBuffer found Zbuffer bitdepth=24\n"),
              startLog.rfind("EnumZBuffer found Zbuffer bitdepth=24\n"));
    // Of the depths offered without a stencil, the deepest is taken.
    EXPECT_EQ(PrefZDepth, 32);
    EXPECT_EQ(normalDDSD.ddpfPixelFormat.dwRBitMask, 0xF800u);
    EXPECT_EQ(alphaDDSD.ddpfPixelFormat.dwRGBAlphaBitMask, 0xF000u);
    EXPECT_EQ(DeviceSinglepass, 1);
    EXPECT_EQ(UseDepthBuffer, 1);
    EXPECT_EQ(D3DVideoMemory, 1);
    EXPECT_EQ(D3DUsePalette, 0);
    // A successful start fills in the function pointers through which the rest of the engine
    // draws, loads textures and freezes the display.
    EXPECT_TRUE(Draw2DTexture && CreateTextureFunc && FreeTextureFunc && GrabScreen && DrawLoadBar &&
                FreezeGraphicsFunc && UnFreezeGraphicsFunc);
    EXPECT_EQ(current.lpDD, nullptr);  // the hardware path keeps only the DirectDraw4 interface
    EXPECT_NE(current.lpD3DDevice3, nullptr);
    // Shows that the start really created objects, so that the return to the baseline after the
    // release means something.
    EXPECT_GT(DDLiveObjectsForTest(), baseline);

    // A second start changes nothing.
    std::string again = d3dtest::Logged([] { EXPECT_EQ(InitD3D(-1), 0); });
    // The first line is logged before the check for a running back end. InitD3D then returns 0, so
    // Start() reports false as well, and a test that starts repeatedly has to release in between.
    EXPECT_EQ(again, "VideoCard=0 VideoMode=-1 Width=64 Height=48 BPP=16\n");

    std::string release = d3dtest::Logged([] { RestoreD3D(); });
    EXPECT_EQ(release, "start RestoreD3D\nend RestoreD3D\n");
    EXPECT_EQ(D3DRunning, 0);
    EXPECT_EQ(DDLiveObjectsForTest(), baseline);
    // The pointers set by the start are null again. GrabScreen is the exception below, which is
    // why the fixture's TearDown clears it separately.
    EXPECT_FALSE(Draw2DTexture || CreateTextureFunc || FreeTextureFunc || DrawLoadBar || FreezeGraphicsFunc ||
                 UnFreezeGraphicsFunc || DrawGraphicsFunc);
    EXPECT_TRUE(GrabScreen);  // stays; a call does nothing now
    GrabScreen("shot1.tga", 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "shot1.tga"));
    // Releasing again does nothing.
    EXPECT_EQ(d3dtest::Logged([] { RestoreD3D(); }), "");
}

TEST_F(D3DTest, TheAdapterIsTheOneWithTheGivenNumber) {
    DDTestCaps caps = d3dtest::SmallMachine();
    // Added behind the machine's own display, so it is reached as number 1.
    caps.adapters.push_back({"Second Card", "second", true, false});
    struct Case {
        int videoCard;
        bool second;
    } cases[] = {{0, false}, {1, true}, {5, false}};
    // Number 5 does not exist and falls back to the default display, which is marked by a null
    // GUID.
    for (const Case& c : cases) {
        DDSetCapsForTest(caps);
        VideoCard = c.videoCard;
        ASSERT_TRUE(Start()) << startLog;
        EXPECT_EQ(current.lpGUID != nullptr, c.second) << c.videoCard;
        // Number 5 expects this line too, although the second card is not chosen. The line shows
        // that the search came past the card, and the GUID check above shows which one was taken.
        if (c.videoCard != 0) {
            EXPECT_NE(startLog.find("Device=second\n"), std::string::npos);
        }
        d3dtest::Logged([] { RestoreD3D(); });
    }
}

TEST_F(D3DTest, TextureFormatsAreTheLargestMasksAtTheScreenDepth) {
    DDTestCaps caps = d3dtest::SmallMachine();
    // Two 16-bit formats, one opaque and one with a single alpha bit, and a 32-bit format whose
    // masks are larger. The screen is 16 bits deep, so the 32-bit one must lose despite its size,
    // leaving the masks 0x7C00 and 0x8000.
    caps.textureFormats = {Format(16, 0x7C00, 0x03E0, 0x001F, 0), Format(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
                           Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
    DDSetCapsForTest(caps);
    ASSERT_TRUE(Start());
    EXPECT_EQ(normalDDSD.ddpfPixelFormat.dwRBitMask, 0x7C00u);
    EXPECT_EQ(alphaDDSD.ddpfPixelFormat.dwRGBAlphaBitMask, 0x8000u);
    // The fatal cases need a stopped back end, because InitD3D would otherwise return before it
    // looks at the texture formats.
    d3dtest::Logged([] { RestoreD3D(); });

    // The first list has nothing at the screen depth. It lacks an alpha format too, yet the
    // message is about the plain one, so that is checked first. The second list has a plain 16-bit
    // format and fails just on alpha.
    struct Fatal {
        std::vector<DDPIXELFORMAT> formats;
        const char* text;
    } fatals[] = {{{Format(32, 0xFF0000, 0xFF00, 0xFF, 0), Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)},
                   "Direct3D could not handle this textureformat!"},
                  {{Format(16, 0xF800, 0x07E0, 0x001F, 0)}, "Direct3D could not handle alpha textures!"}};
    for (const Fatal& f : fatals) {
        caps.textureFormats = f.formats;
        DDSetCapsForTest(caps);
        // Runs in a child process. A start that came back would leave with code 0 instead of 1, so
        // the test also fails if the missing format is tolerated.
        EXPECT_EXIT(
            {
                InitD3D(-1);
                std::exit(0);
            },
            testing::ExitedWithCode(1), f.text);
    }
}

TEST_F(D3DTest, TheZBufferDepthFollowsTheFormatsOffered) {
    // The last field is the number of formats that reach the log. In the first case the stencil
    // format is not counted, which leaves 3, and 32 bits win. In the second the search looks at 24
    // and 16 and stops, so 32 is not reached and 24 stays the best.
    struct Case {
        bool wBuffer;
        std::vector<DDPIXELFORMAT> formats;
        int chosen;
        int considered;
    } cases[] = {
        {false, {Depth(16), Depth(24, 8), Depth(24), Depth(32)}, 32, 3},
        {true, {Depth(24), Depth(16), Depth(32)}, 24, 2},  // a W-buffer stops the search at 16 bits
        {false, {Depth(24, 8)}, 16, 0},                    // nothing usable: a 16-bit z-buffer
    };
    for (const Case& c : cases) {
        DDTestCaps caps = d3dtest::SmallMachine();
        caps.drivers[1].wBuffer = c.wBuffer;
        caps.zBufferFormats = c.formats;
        DDSetCapsForTest(caps);
        // A start with a W-buffer raises this setting to 2, so it has to be put back before each
        // case.
        UseDepthBuffer = 1;
        ASSERT_TRUE(Start()) << startLog;
        EXPECT_EQ(PrefZDepth, c.chosen);
        EXPECT_EQ(UseDepthBuffer, c.wBuffer ? 2 : 1);
        EXPECT_EQ(startLog.find("Found W-buffer on card!\n") != std::string::npos, c.wBuffer);
        size_t n = 0;
        // Counts the log lines. Moving one character on after a match keeps the search from
        // finding the same line again.
        for (size_t at = 0; (at = startLog.find("EnumZBuffer found", at)) != std::string::npos; ++at) ++n;
        EXPECT_EQ(n, static_cast<size_t>(c.considered));
        EXPECT_GE(DDReadDepthForTest(current.lpZBuffer4, 0, 0), 0.0f);
        d3dtest::Logged([] { RestoreD3D(); });
    }
}

// A start that fails anywhere logs its line and leaves nothing behind.
TEST_F(D3DTest, AFailedStartLogsItsStepAndReleasesEverything) {
    // The second field lets that many calls succeed first. One surface creation let through, for
    // example, moves the failure from the full-screen surfaces to the z-buffer. Where two lines
    // are given, the failing step and its caller each log one; a null second line is skipped.
    struct Case {
        DDCall call;
        int after;
        const char* lines[2];
    } cases[] = {
        {DDCALL_ENUMDISPLAYMODES, 0, {"Fail EnumDisplayModes\n", nullptr}},
        {DDCALL_QUERYINTERFACE, 0, {"Fail IID_IDirectDraw4\n", nullptr}},
        {DDCALL_QUERYINTERFACE, 1, {"Fail CreateD3D()\n", nullptr}},
        {DDCALL_ENUMDEVICES, 0, {"Fail enumdevices\n", "Fail CreateD3D()\n"}},
        {DDCALL_CREATESURFACE, 0, {"Fail createfullscreensurfaces\n", nullptr}},
        {DDCALL_CREATESURFACE, 1, {"Fail create z buffer\n", nullptr}},
        {DDCALL_ADDATTACHEDSURFACE, 0, {"CreateZbuffer() error=", "Fail create z buffer\n"}},
        {DDCALL_CREATEDEVICE, 0, {"CreateD3DDevice() error=", "Fail createD3DDevice\n"}},
        {DDCALL_CREATEVIEWPORT, 0, {"Fail createviewport!\n", nullptr}},
        {DDCALL_SETVIEWPORT2, 0, {"Fail createviewport!\n", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DDCallName(c.call));
        // The machine is reset before its capabilities are set, in the same order as in the
        // fixture's SetUp.
        DDResetForTest();
        DDSetCapsForTest(d3dtest::SmallMachine());
        DDFailForTest(c.call, DDERR_GENERIC, 1, c.after);
        EXPECT_FALSE(Start());
        for (const char* line : c.lines) {
            if (line) {
                EXPECT_NE(startLog.find(line), std::string::npos) << line << startLog;
            }
        }
        // The failed start runs the full release itself, so a caller has nothing to clean up after
        // InitD3D reports failure.
        EXPECT_NE(startLog.find("end RestoreD3D\n"), std::string::npos);
        EXPECT_EQ(startLog.find("All D3D initialized!"), std::string::npos);
        EXPECT_EQ(D3DRunning, 0);
        EXPECT_EQ(DDLiveObjectsForTest(), baseline);
        // A caller that tests a pointer before drawing therefore sees the same state as before the
        // start.
        EXPECT_FALSE(Draw2DTexture || CreateTextureFunc || DrawLoadBar);
    }
    // The cooperative level is asked again for up to 3 seconds.
    DDResetForTest();
    DDSetCapsForTest(d3dtest::SmallMachine());
    DDFailForTest(DDCALL_SETCOOPERATIVELEVEL, DDERR_GENERIC, 3);
    // The level is refused three times and then granted, and the start still succeeds.
    EXPECT_TRUE(Start()) << startLog;
}

TEST_F(D3DTest, ProjectionMatrices) {
    D3DMATRIX m;
    D3DUtil_SetIdentityMatrix(&m);
    // The four diagonal elements are 1 and add up to 4.
    EXPECT_EQ(m._11 + m._22 + m._33 + m._44, 4.0f);
    EXPECT_EQ(m._12 + m._43, 0.0f);
    D3DMATRIX p = m;
    // The near and far planes are just 0.005 apart. The depth terms divide by that distance, so
    // the function refuses instead of filling in huge values.
    EXPECT_EQ(D3DUtil_SetProjectionMatrix(&p, 0.610865f, 1.0f, 5.0f, 5.005f), E_INVALIDARG);
    EXPECT_EQ(p._11, 1.0f);  // left alone
    // A field of view of 0 is refused as well, since its half angle has no finite cotangent.
    EXPECT_EQ(D3DUtil_SetProjectionMatrix(&p, 0.0f, 1.0f, 1.0f, 100.0f), E_INVALIDARG);
    // A field of view of 90 degrees has a half-angle cotangent of 1, which gives _22 = 1 and,
    // times the aspect of 0.5, _11 = 0.5. The aspect is thus height over width. The depth scale is
    // 102 / (102 - 2) = 1.02, and the offset is -2 * 1.02 = -2.04, which maps the near plane to 0
    // and the far plane to 1.
    ASSERT_EQ(D3DUtil_SetProjectionMatrix(&p, 1.5707964f, 0.5f, 2.0f, 102.0f), S_OK);
    EXPECT_NEAR(p._11, 0.5f, 1e-6);
    EXPECT_NEAR(p._22, 1.0f, 1e-6);
    EXPECT_NEAR(p._33, 1.02f, 1e-6);
    // Copies the camera depth into w, so the later division by w gives the perspective; _44 has to
    // be 0 for that.
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_NEAR(p._43, -2.04f, 1e-5);
    EXPECT_EQ(p._44, 0.0f);
}

TEST_F(D3DTest, TheDisplayGoesToTheDesktopAndComesBack) {
    EXPECT_EQ(UnfreezeDirectDraw(), 1);  // no DirectDraw: done at once
    ASSERT_TRUE(Start());
    int presents = DDPresentCountForTest();
    // The graphics are frozen before the display is given up and thawed after the mode is set
    // again. The calls nest, so the thaw finds the display already back.
    std::string log = d3dtest::Logged([] {
        FreezeGraphicsFunc();
        FreezeDirectDraw();
        EXPECT_EQ(UnfreezeDirectDraw(), 1);
        UnFreezeGraphicsFunc();
    });
    EXPECT_NE(log.find("UnfreezeDirectDraw() SetDisplayMode()\n"), std::string::npos);
    // The surfaces were lost on the way and are restored by the thaw.
    SwapD3DBuffers();
    // The count rises by one for the swap, so the flip worked on the restored surfaces.
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);
    // The surfaces are lost here without any mode change, and UnFreezeD3D alone must bring them
    // back before the clear and the swap.
    DDLoseSurfacesForTest();
    UnFreezeD3D();
    ClearBackground();
    SwapD3DBuffers();
    EXPECT_EQ(DDPresentCountForTest(), presents + 2);
    // A mode the machine does not have.
    SetVideoParams(320, 200, 16);
    // The failure is reported by the return value and one log line, and the process goes on.
    log = d3dtest::Logged([] { EXPECT_EQ(UnfreezeDirectDraw(), 0); });
    EXPECT_EQ(log, "Error SetDisplayMode(320,200,16)\n");
    SetVideoParams(64, 48, 16);
}

TEST_F(D3DTest, APresentThatKeepsFailingGivesUpAfterFiveSeconds) {
    ASSERT_TRUE(Start());
    int presents = DDPresentCountForTest();
    // Every look at the clock finds another second gone.
    struct TestClock {
        // The clock starts at 0 and moves on by 1000000000 nanoseconds, one second, at each
        // reading, so the test runs through the time limit without waiting.
        TestClock() {
            SetTestClock(true, 0);
            SetTestClockStep(1000000000);
        }
        // Hands the clock back when the test body ends, so that later tests see real time.
        ~TestClock() { SetTestClock(false, 0); }
    } clock;
    DDFailForTest(DDCALL_FLIP, DDERR_SURFACELOST, 4);
    SwapD3DBuffers();  // asked again until it works, four seconds on
    EXPECT_EQ(DDPresentCountForTest(), presents + 1);
    // So many failures that the time limit is reached first, however often the flip is tried.
    DDFailForTest(DDCALL_FLIP, DDERR_SURFACELOST, 1 << 30);
    EXPECT_EXIT(
        {
            SwapD3DBuffers();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "SwapD3DBuffers\\(\\) could not flip");
}

TEST_F(D3DTest, TheSoftwareDeviceStartsOnItsPaletteAndDrawsScreenQuads) {
    // The palette picture and one 8-bit picture.
    datakit::BmpImage palette;
    palette.width = palette.height = 1;
    // Entry i is (i, 255 - i, i / 2), so each index has its own colour and a colour read back
    // tells which entry it came from. Entry 10, for instance, is (10, 245, 5).
    palette.bits = 8;
    for (int i = 0; i < 256; ++i)
        palette.colors.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    palette.pixels = {0};
    std::filesystem::create_directory(dir / "PICS");
    std::filesystem::create_directory(dir / "8bits");
    ASSERT_TRUE(datakit::WriteBmp(dir / "PICS/d3dpal.bmp", palette));
    // Shares the palette and fills its 16 pixels with index 7, so the texture coordinates cannot
    // affect the result.
    datakit::BmpImage tile = palette;
    tile.width = tile.height = 4;
    tile.pixels.assign(16, 7);
    ASSERT_TRUE(datakit::WriteBmp(dir / "8bits/tile.bmp", tile));

    // Selects the software path, which needs the palette picture written above.
    D3DUseHW = 0;
    ASSERT_TRUE(Start()) << startLog;
    ExpectInOrder(startLog, {"Enum software devices.\n", "Desc: Ramp Emulation Name=Ramp Emulation\n",
                             "CreateFullScreenSurfaces() end\n", "Software Z-Buffer bit depth set to 32\n",
                             "CreateZBuffer() end\n", "D3DCreatePalette() end\n", "Try create a SW device!\n",
                             "CreateD3Device() end\n", "CreateViewPort() end\n", "All D3D initialized!\n"});
    EXPECT_EQ(D3DUsePalette, 1);
    // The software device runs at 8 bits, although the fixture asked for 16.
    EXPECT_EQ(current.screen_bpp, 8);
    ASSERT_NE(current.lpDstPalette, nullptr);
    PALETTEENTRY e[256];
    // Reads the palette back from the DirectDraw object, which shows that the picture's colours
    // arrived there.
    ASSERT_EQ(current.lpDstPalette->GetEntries(0, 0, 256, e), DD_OK);
    EXPECT_EQ(e[10].peRed, 10);
    EXPECT_EQ(e[10].peGreen, 245);
    EXPECT_EQ(e[10].peBlue, 5);
    EXPECT_EQ(e[10].peFlags, D3DPAL_READONLY);

    // Textures come from "8bits" with a material each.
    LoadedTex* t = nullptr;
    // The name differs from the file in letter case and extension: "Tile.tga" has to lead to
    // "8bits/tile.bmp".
    d3dtest::Logged([&] { t = static_cast<LoadedTex*>(CreateTextureFunc("Tile.tga", 0)); });
    ASSERT_NE(t, nullptr);
    // On this path a texture is bound by a handle and drawn with a material, so both must exist
    // before the quad is drawn.
    EXPECT_NE(t->D3DTextureHandle, 0u);
    EXPECT_NE(t->hMatBack, 0u);
    d3dtest::Logged([] { ClearBackground(); });

    // A quad over the whole screen, bound by the texture's handle and material,
    // shows the picture's palette entry; the capture reads it from the front buffer.
    Draw2DStruct quad{};
    // Top left, bottom left, bottom right, top right, out to the full 64 by 48 pixels.
    int xs[4] = {0, 0, 64, 64}, ys[4] = {0, 48, 48, 0};
    for (int i = 0; i < 4; ++i) {
        quad.x[i] = xs[i];
        quad.y[i] = ys[i];
        quad.u[i] = i < 2 ? 0.0f : 1.0f;
        quad.v[i] = (i == 1 || i == 2) ? 1.0f : 0.0f;
    }
    quad.r = quad.g = quad.b = quad.alpha = 1.0f;
    ZSortOn = 0;
    // The software path works through lpD3DDevice2, where the hardware tests use lpD3DDevice3.
    current.lpD3DDevice2->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
    // Set to the texture beforehand, so that finding null afterwards shows that Draw2DTexture
    // itself cleared it.
    prevTexture = t;
    // The old record is dropped and recording covers just this scene, so exactly one draw is
    // expected.
    DDClearRecordForTest();
    DDRecordForTest(true);
    current.lpD3DDevice2->BeginScene();
    Draw2DTexture(t, &quad);
    current.lpD3DDevice2->EndScene();
    DDRecordForTest(false);
    SwapD3DBuffers();
    // An assertion, because the next line takes the first element.
    ASSERT_EQ(DDRecordedDrawsForTest().size(), 1u);
    const DDDrawRecord& draw = DDRecordedDrawsForTest()[0];
    EXPECT_EQ(draw.device, static_cast<const void*>(current.lpD3DDevice2));
    EXPECT_EQ(draw.vertexType, static_cast<uint32_t>(D3DVT_TLVERTEX));
    // The draw reaches its texture through the handle held in a render state.
    EXPECT_EQ(draw.renderState[D3DRENDERSTATE_TEXTUREHANDLE], t->D3DTextureHandle);
    EXPECT_EQ(prevTexture, nullptr) << "the next face binds its texture again";

    d3dtest::Logged([] { GrabScreen("shot.tga", 0); });
    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(dir / "shot.tga", &shot));
    ASSERT_EQ(shot.width, 64);
    // Two points far apart, so a quad that covers just one corner of the screen fails.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{40, 30}}) {
        auto p = datakit::GetPixel(shot, x, y);
        // Entry 7 is (7, 248, 3); drawn through 5-6-5, the nearest entry is within a few steps.
        EXPECT_NEAR(p[0], 7, 6) << x << "," << y;
        EXPECT_NEAR(p[1], 248, 6);
        EXPECT_NEAR(p[2], 3, 3);
    }
    // Released while D3DUseHW is still 0, the value it was started with. The release in TearDown
    // then finds nothing running and does nothing.
    d3dtest::Logged([] { RestoreD3D(); });
    D3DUseHW = 1;
}

TEST_F(D3DTest, ReleasingADeviceThatOthersStillHoldIsFatal) {
    ASSERT_TRUE(Start());
    // The additional reference keeps the count above zero when RestoreD3D releases the device, and
    // the release macro treats that as an error.
    current.lpD3DDevice3->AddRef();
    // The release happens in a child process, so here the back end is still running and the device
    // still has its additional reference.
    EXPECT_EXIT(
        {
            RestoreD3D();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "RELEASE\\(\\) fail");
    // Gives the reference back. Otherwise TearDown's own RestoreD3D would hit the same fatal check
    // and end the whole test run.
    current.lpD3DDevice3->Release();
}
