// The DirectDraw / Direct3D stand-in as the renderer drives it: enumeration,
// failures, drawing and presenting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/win32.h"
#include "raster/ddraw_fixture.h"
#include "rig/display.h"

namespace ddrawtest {
namespace {

// ---- Enumeration ----

struct Seen {
    // The three lists run in step, one entry for each adapter reported. An adapter without a GUID
    // gets an all-zero entry in guids, so hasGuid tells whether that entry means anything.
    std::vector<std::string> names;
    std::vector<bool> hasGuid;
    std::vector<GUID> guids;
    int stopAfter = 100;
};

// Cancels once stopAfter names are in: with 2, the first call finds one name and goes on, the
// second finds two and stops. The GUID is copied because the test creates objects with it after
// the enumeration.
int OnAdapter(GUID* guid, const char* description, const char*, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->names.push_back(description);
    s->hasGuid.push_back(guid != nullptr);
    s->guids.push_back(guid ? *guid : GUID{});
    return static_cast<int>(s->names.size()) < s->stopAfter ? DDENUMRET_OK : DDENUMRET_CANCEL;
}

HRESULT OnMode(DDSURFACEDESC* d, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(d->dwWidth) + "x" +
                                                           std::to_string(d->dwHeight) + "x" +
                                                           std::to_string(d->ddpfPixelFormat.dwRGBBitCount));
    return DDENUMRET_OK;
}

struct Drivers {
    std::vector<std::string> names;
    std::vector<D3DDEVICEDESC> hw, sw;
    std::vector<GUID> guids;
};
// Keeps copies, since the test reads them after EnumDevices has returned. The name given to the
// scripted driver arrives in the third argument, not the second.
HRESULT OnDriver(GUID* g, const char*, const char* name, D3DDEVICEDESC* hw, D3DDEVICEDESC* sw, void* ctx) {
    auto* d = static_cast<Drivers*>(ctx);
    d->names.push_back(name);
    d->hw.push_back(*hw);
    d->sw.push_back(*sw);
    d->guids.push_back(*g);
    return D3DENUMRET_OK;
}

HRESULT OnFormat(DDPIXELFORMAT* pf, void* ctx) {
    static_cast<std::vector<DDPIXELFORMAT>*>(ctx)->push_back(*pf);
    return D3DENUMRET_OK;
}

TEST_F(DDraw, EnumerationAnswersTheScriptedMachine) {
    DDTestCaps caps;
    // The checks below show what the two flags do: the first gives the adapter a GUID, the second
    // makes DirectDrawCreate fail for it.
    caps.adapters = {{"Primary", "display", false, false}, {"Second card", "card2", true, false},
                     {"Broken card", "card3", true, true}};
    caps.modes = {{640, 480, 16}, {1024, 768, 16}, {640, 480, 8}};
    DDTestDriver ramp;
    ramp.name = "Ramp";
    ramp.hardware = false;
    ramp.zBufferDepths = DDBD_16 | DDBD_24;
    DDTestDriver hal;
    hal.name = "HAL";
    hal.wBuffer = true;
    hal.maxTextures = 1;
    caps.drivers = {ramp, hal};
    // Listed with 24 bits ahead of 16; the enumeration has to keep this order.
    DDPIXELFORMAT z24{}, z16{};
    z24.dwFlags = z16.dwFlags = DDPF_ZBUFFER;
    z24.dwZBufferBitDepth = 24;
    z16.dwZBufferBitDepth = 16;
    caps.zBufferFormats = {z24, z16};
    DDPIXELFORMAT f555{}, f1555{};
    f555.dwFlags = DDPF_RGB;
    f555.dwRGBBitCount = 16;
    f555.dwRBitMask = 0x7C00;
    f1555 = f555;
    f1555.dwFlags |= DDPF_ALPHAPIXELS;
    f1555.dwRGBAlphaBitMask = 0x8000;
    caps.textureFormats = {f555, f1555};
    DDSetCapsForTest(caps);

    Seen all;
    ASSERT_EQ(DirectDrawEnumerate(OnAdapter, &all), DD_OK);
    EXPECT_EQ(all.names, (std::vector<std::string>{"Primary", "Second card", "Broken card"}));
    EXPECT_EQ(all.hasGuid, (std::vector<bool>{false, true, true}));
    Seen firstTwo;
    firstTwo.stopAfter = 2;
    DirectDrawEnumerate(OnAdapter, &firstTwo);
    EXPECT_EQ(firstTwo.names.size(), 2u);

    IDirectDraw* dd = nullptr;
    EXPECT_NE(DirectDrawCreate(&all.guids[2], &dd, nullptr), DD_OK);
    EXPECT_EQ(dd, nullptr);
    ASSERT_EQ(DirectDrawCreate(&all.guids[1], &dd, nullptr), DD_OK);
    std::vector<std::string> modes;
    ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &modes, OnMode), DD_OK);
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480x16", "1024x768x16", "640x480x8"}));

    IDirect3D3* d3d = nullptr;
    IDirectDraw4* dd4 = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
    ASSERT_EQ(dd4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
    Drivers drivers;
    ASSERT_EQ(d3d->EnumDevices(OnDriver, &drivers), DD_OK);
    ASSERT_EQ(drivers.names, (std::vector<std::string>{"Ramp", "HAL"}));
    // The software driver describes itself in its software description only.
    EXPECT_EQ(drivers.hw[0].dwFlags & D3DDD_DEVCAPS, 0u);
    EXPECT_NE(drivers.sw[0].dwFlags & D3DDD_DEVCAPS, 0u);
    EXPECT_EQ(drivers.sw[0].dwDeviceZBufferBitDepth, DDBD_16 | DDBD_24);
    EXPECT_NE(drivers.hw[1].dwFlags & D3DDD_DEVCAPS, 0u);
    EXPECT_NE(drivers.hw[1].dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WBUFFER, 0u);
    EXPECT_EQ(drivers.hw[1].wMaxSimultaneousTextures, 1);

    std::vector<DDPIXELFORMAT> zs;
    ASSERT_EQ(d3d->EnumZBufferFormats(&drivers.guids[1], OnFormat, &zs), DD_OK);
    ASSERT_EQ(zs.size(), 2u);
    EXPECT_EQ(zs[0].dwZBufferBitDepth, 24u);
    EXPECT_EQ(zs[1].dwZBufferBitDepth, 16u);
    zs.clear();
    // A null driver GUID is refused without a callback. The list is emptied beforehand, or the two
    // formats already in it would fail the next check.
    EXPECT_NE(d3d->EnumZBufferFormats(nullptr, OnFormat, &zs), DD_OK);
    EXPECT_TRUE(zs.empty());

    // These interfaces are the test's own, so TearDown does not release them. dd and dd4 share one
    // count: with d3d gone, the first release leaves 1 and the second ends the object.
    d3d->Release();
    EXPECT_EQ(dd->Release(), 1u);
    EXPECT_EQ(dd4->Release(), 0u);
}

// Start adds only a mode to the default machine, so the device must report the default texture
// formats in their order. The sizes are asserted first because the loop indexes both lists.
TEST_F(DDraw, DeviceTextureFormats) {
    hw.Start();
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(hw.dev->EnumTextureFormats(OnFormat, &formats), DD_OK);
    std::vector<DDPIXELFORMAT> expect = DDDefaultCapsForTest().textureFormats;
    ASSERT_EQ(formats.size(), expect.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].dwRGBBitCount, expect[i].dwRGBBitCount);
        EXPECT_EQ(formats[i].dwRGBAlphaBitMask, expect[i].dwRGBAlphaBitMask);
    }
}

// ---- Failures ----

TEST_F(DDraw, InjectedFailuresAreAnsweredAsInjected) {
    hw.Start();
    // One entry holds a call, the result to inject and a function that makes the call once. The
    // function closes a lock or scene it was granted, so that the next run starts from the same
    // state.
    struct Case {
        DDCall call;
        HRESULT result;
        std::function<HRESULT()> run;
    };
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    std::vector<Case> cases = {
        {DDCALL_LOCK, DDERR_WASSTILLDRAWING,
         [&] {
             HRESULT r = hw.front->Lock(nullptr, &desc, DDLOCK_WAIT, 0);
             if (r == DD_OK) hw.front->Unlock(nullptr);
             return r;
         }},
        {DDCALL_LOCK, DDERR_SURFACEBUSY,
         [&] {
             HRESULT r = hw.back->Lock(nullptr, &desc, DDLOCK_WAIT, 0);
             if (r == DD_OK) hw.back->Unlock(nullptr);
             return r;
         }},
        {DDCALL_FLIP, DDERR_SURFACELOST, [&] { return hw.front->Flip(nullptr, DDFLIP_WAIT); }},
        {DDCALL_FLIP, DDERR_WASSTILLDRAWING, [&] { return hw.front->Flip(nullptr, DDFLIP_WAIT); }},
        {DDCALL_SETCOOPERATIVELEVEL, DDERR_EXCLUSIVEMODEALREADYSET,
         [&] { return hw.dd4->SetCooperativeLevel(TestWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE); }},
        {DDCALL_CLEAR, DDERR_SURFACEBUSY,
         [&] {
             D3DRECT r{0, 0, 4, 4};
             return hw.vp->Clear2(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
         }},
        {DDCALL_ENUMZBUFFERFORMATS, DDERR_NOTFOUND,
         [&] {
             std::vector<DDPIXELFORMAT> f;
             return hw.d3d->EnumZBufferFormats(&IID_IDirect3DHALDevice, OnFormat, &f);
         }},
        {DDCALL_BEGINSCENE, D3DERR_SCENE_BEGIN_FAILED,
         [&] {
             HRESULT r = hw.dev->BeginScene();
             // A scene left open would make the next BeginScene answer D3DERR_SCENE_IN_SCENE.
             if (r == DD_OK) hw.dev->EndScene();
             return r;
         }},
        {DDCALL_DRAWINDEXEDPRIMITIVE, DDERR_SURFACEBUSY,
         [&] {
             // The scene is needed because a draw outside one is refused with another error. Only
             // the draw's own result is returned.
             hw.dev->BeginScene();
             HRESULT r = hw.Quad(0, 0, 4, 4, 0xFFFFFFFF);
             hw.dev->EndScene();
             return r;
         }},
        {DDCALL_SETTEXTURE, DDERR_INVALIDOBJECT, [&] { return hw.dev->SetTexture(0, nullptr); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(DDCallName(c.call));
        // Works once, then fails twice as injected, then works again.
        DDFailForTest(c.call, c.result, 2, 1);
        // Each run makes the counted call once, so the four runs use up the one success and the
        // two failures. Nothing is pending when the next case begins, even if it injects into the
        // same call, as the two Lock cases do.
        EXPECT_EQ(c.run(), DD_OK);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(c.run(), DD_OK);
    }
    // Creation calls hand back nothing when they fail.
    DDFailForTest(DDCALL_DIRECTDRAWCREATE, DDERR_NODIRECTDRAWHW);
    // Starts as a non-null value that is never dereferenced, so the null afterwards shows that the
    // call itself wrote it. The surface pointer below is set up the same way.
    IDirectDraw* dd = reinterpret_cast<IDirectDraw*>(1);
    EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DDERR_NODIRECTDRAWHW);
    EXPECT_EQ(dd, nullptr);
    DDFailForTest(DDCALL_CREATESURFACE, DDERR_OUTOFVIDEOMEMORY);
    IDirectDrawSurface4* s = reinterpret_cast<IDirectDrawSurface4*>(1);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.dwWidth = d.dwHeight = 4;
    EXPECT_EQ(hw.dd4->CreateSurface(&d, &s, nullptr), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(s, nullptr);
}

TEST_F(DDraw, ModeChangesLoseSurfacesUntilRestored) {
    hw.Start();
    EXPECT_EQ(hw.front->IsLost(), DD_OK);
    // Giving up exclusive mode is enough for a new mode to be refused. The surfaces are checked as
    // lost only after the display mode has been restored as well.
    hw.dd4->SetCooperativeLevel(TestWindow(), DDSCL_NORMAL);
    EXPECT_EQ(hw.dd4->SetDisplayMode(hw.w, hw.h, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    hw.dd4->RestoreDisplayMode();
    EXPECT_EQ(hw.front->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(hw.z->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(hw.front->Lock(nullptr, &d, DDLOCK_WAIT, 0), DDERR_SURFACELOST);
    EXPECT_EQ(hw.front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(hw.dev->BeginScene(), DDERR_SURFACELOST);
    hw.dd4->SetCooperativeLevel(TestWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    EXPECT_EQ(hw.dd4->SetDisplayMode(hw.w, hw.h, 16, 0, 0), DD_OK);
    // Restoring the front buffer brings its attached back buffer along, but not the z-buffer,
    // which was created by a call of its own. RestoreAllSurfaces then covers that one.
    EXPECT_EQ(hw.front->Restore(), DD_OK);
    EXPECT_EQ(hw.front->IsLost(), DD_OK);
    EXPECT_EQ(hw.back->IsLost(), DD_OK);
    EXPECT_EQ(hw.z->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(hw.dd4->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(hw.z->IsLost(), DD_OK);
    EXPECT_EQ(hw.front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // Another program taking the screen loses them too.
    DDLoseSurfacesForTest();
    EXPECT_EQ(hw.back->IsLost(), DDERR_SURFACELOST);
    hw.dd4->RestoreAllSurfaces();
}

TEST_F(DDraw, ReferenceCountsAcrossInterfaces) {
    hw.Start();
    EXPECT_EQ(hw.front->AddRef(), 2u);
    EXPECT_EQ(hw.front->Release(), 1u);
    IDirectDrawSurface4* t = MakeTexture(hw.dd4, 2, 2, {0, 0, 0, 0});
    ASSERT_NE(t, nullptr);
    IDirect3DTexture2* tex = nullptr;
    ASSERT_EQ(t->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)), DD_OK);
    // The device keeps a bound texture alive after the back end lets go of it.
    ASSERT_EQ(hw.dev->SetTexture(0, tex), DD_OK);
    // The surface and texture interfaces share one count: 1 from creation, 2 after the query, 3
    // after SetTexture. Releasing tex leaves 2, and releasing t leaves the 1 that is the device's.
    // The test owns neither pointer after that.
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(t->Release(), 1u);
    int live = DDLiveObjectsForTest();
    // The device lets go of its viewport and texture; the DirectDraw object ends at 0.
    EXPECT_EQ(hw.Stop(), 0u);
    EXPECT_LT(DDLiveObjectsForTest(), live);
    // TearDown makes this check too, but only after DDResetForTest. Here no reset has come in
    // between, so the objects must have gone through their releases alone.
    EXPECT_EQ(baseline, DDLiveObjectsForTest());
}

// ---- Drawing and presenting ----

// A z-buffer keeps the depth at its own bits: 16 bits hold it to a step of
// 1/65535, and a later draw is tested against that; 32 bits hold it whole.
TEST_F(DDraw, AZBufferHoldsTheDepthAtItsOwnBits) {
    // Each pass starts and stops the whole path, since the depth format is chosen when the
    // z-buffer is created.
    for (uint32_t bits : {16u, 32u}) {
        SCOPED_TRACE(bits);
        hw.Start(64, 48, bits);
        hw.ClearTo(0xFF0000FF);
        // 0.3 is 19660.5 steps: the 16-bit buffer rounds it up.
        const float z = 0.3f, step = 1.0f / 65535;
        ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
        ASSERT_EQ(hw.Quad(0, 0, 32, 32, 0xFFFF0000, z), DD_OK);
        ASSERT_EQ(hw.dev->EndScene(), DD_OK);
        float held = DDReadDepthForTest(hw.z, 10, 10);  // drawn and read: the next draw is another flush
        if (bits == 16)
            EXPECT_FLOAT_EQ(held, 19661.0f * step);
        else
            EXPECT_FLOAT_EQ(held, z);
        // A little farther than 0.3, nearer than the step above it.
        ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
        // This quad lies at 19660.75 steps. It is not farther than the 19661 held in 16 bits, so
        // it is drawn and the pixel turns green. It is farther than the 19660.5 that 32 bits keep,
        // so red stays.
        ASSERT_EQ(hw.Quad(0, 0, 32, 32, 0xFF00FF00, z + step / 4), DD_OK);
        ASSERT_EQ(hw.dev->EndScene(), DD_OK);
        EXPECT_EQ(Hardware::Pixel(hw.back, 10, 10), bits == 16 ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(hw.Stop(), 0u);
    }
}

TEST_F(DDraw, DrawThenFlipShowsThePicture) {
    hw.Start();
    // Checked later as a difference, so presents made before this point do not matter.
    int presented = DDPresentCountForTest();
    hw.ClearTo(0xFF0000FF);
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    hw.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    ASSERT_EQ(hw.Quad(8, 8, 24, 24, 0xFFFF0000), DD_OK);
    ASSERT_EQ(hw.dev->EndScene(), DD_OK);
    EXPECT_EQ(Hardware::Pixel(hw.back, 10, 10), 0xFF0000u);
    // front and back keep their roles while the pictures change places, so the red quad is read
    // through front from here on.
    ASSERT_EQ(hw.front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(DDPresentCountForTest(), presented + 1);
    EXPECT_EQ(Hardware::Pixel(hw.front, 10, 10), 0xFF0000u);
    EXPECT_EQ(Hardware::Pixel(hw.front, 30, 30), 0x0000FFu);
    // The 16-bit z-buffer holds the depth to its step.
    EXPECT_NEAR(DDReadDepthForTest(hw.z, 10, 10), 0.5f, 1.0f / 65535);
    // Half of 65535 is 32767.5, so the 0.5 above cannot be held exactly and is allowed one step of
    // error. The cleared depth of 1 is the full 65535 and comes back exactly.
    EXPECT_FLOAT_EQ(DDReadDepthForTest(hw.z, 30, 30), 1.0f);
    // The device now draws into the buffer that was in front.
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    // The z-buffer does not take part in the flip. This corner lies outside the first quad and
    // still holds the cleared depth of 1, so the green quad passes there.
    ASSERT_EQ(hw.Quad(0, 0, 4, 4, 0xFF00FF00), DD_OK);
    hw.dev->EndScene();
    EXPECT_EQ(Hardware::Pixel(hw.front, 1, 1), 0x0000FFu);
    EXPECT_EQ(Hardware::Pixel(hw.back, 1, 1), 0x00FF00u);
}

TEST_F(DDraw, SceneAndArgumentRules) {
    hw.Start();
    EXPECT_EQ(hw.Quad(0, 0, 4, 4, 0xFFFFFFFF), D3DERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(hw.dev->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    EXPECT_EQ(hw.dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
    Vtx v[3] = {};
    // Three vertices have the indices 0 to 2, so 3 is the first value out of range.
    uint16_t bad[3] = {0, 1, 3};
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kFvf, v, 3, bad, 3, 0), DDERR_INVALIDPARAMS);
    uint16_t ok[3] = {0, 1, 2};
    // The indices are valid from here on, so a refusal has to come from the argument under test:
    // first the vertex format, then the primitive type.
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x2C4, v, 3, ok, 3, 0), D3DERR_INVALIDVERTEXTYPE);
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(5), kFvf, v, 3, ok, 3, 0),
              D3DERR_INVALIDPRIMITIVETYPE);
    EXPECT_EQ(hw.dev->EndScene(), DD_OK);
}

TEST_F(DDraw, RecorderListsCallsAndTheStatesAtEachDraw) {
    hw.Start();
    // Switched on after Start, which keeps the start-up calls out of the record.
    DDRecordForTest(true);
    hw.dev->BeginScene();
    // Two of these states change again before the second draw. The checks therefore pass only if a
    // recorded draw keeps the states of its own moment, not those at the end of the scene.
    hw.dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
    hw.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    hw.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    hw.Quad(0, 0, 8, 8, 0x80FFFFFF, 0.25f);
    hw.dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
    hw.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    hw.Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.75f);
    hw.dev->EndScene();
    DDRecordForTest(false);

    const auto& draws = DDRecordedDrawsForTest();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].renderState[D3DRENDERSTATE_ZWRITEENABLE], 0u);
    EXPECT_EQ(draws[0].renderState[D3DRENDERSTATE_DESTBLEND], D3DBLEND_ONE);
    EXPECT_EQ(draws[0].stageState[1][D3DTSS_COLOROP], D3DTOP_ADD);
    EXPECT_EQ(draws[1].renderState[D3DRENDERSTATE_ZWRITEENABLE], 1u);
    EXPECT_EQ(draws[1].stageState[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
    ASSERT_EQ(draws[0].vertices.size(), 4u);
    EXPECT_FLOAT_EQ(draws[0].vertices[2].sz, 0.25f);
    EXPECT_EQ(draws[0].vertices[0].color, 0x80FFFFFFu);
    EXPECT_EQ(draws[1].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const auto& calls = DDRecordedCallsForTest();
    int drawCalls = 0;
    for (const DDRecordedCall& c : calls) {
        if (c.call == DDCALL_DRAWINDEXEDPRIMITIVE) {
            // A recorded draw call carries its index in the list of draws, so the numbers have to
            // run 0, 1 in call order.
            EXPECT_EQ(c.draw, drawCalls++);
        }
    }
    EXPECT_EQ(drawCalls, 2);
    std::string text = DDRecordTextForTest();
    EXPECT_NE(text.find("BeginScene"), std::string::npos);
    // Positions in the text stand for the order of the calls: depth writes off, first draw, depth
    // writes on. find gives the first match, which for the draw is the earlier of the two.
    size_t off = text.find("SetRenderState ZWRITEENABLE 0"), first = text.find("DrawIndexedPrimitive 4 6");
    size_t on = text.find("SetRenderState ZWRITEENABLE 1");
    EXPECT_LT(off, first);
    EXPECT_LT(first, on);
    EXPECT_NE(text.find("SetTextureStageState 1 COLOROP 7"), std::string::npos);
}

TEST_F(DDraw, TextureWithSourceColourKey) {
    hw.Start();
    // Left texel black (the key), right texel green.
    IDirectDrawSurface4* t = MakeTexture(hw.dd4, 2, 1, {0x0000, 0x07E0});
    ASSERT_NE(t, nullptr);
    // The low and high ends of the key are equal, so 0 is the only value keyed out.
    DDCOLORKEY key{0, 0};
    ASSERT_EQ(t->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    IDirect3DTexture2* tex = nullptr;
    ASSERT_EQ(t->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)), DD_OK);
    ASSERT_EQ(hw.dev->SetTexture(0, tex), DD_OK);
    // With these factors a source alpha of 0 leaves the target as it was, and a full alpha
    // replaces it. The vertex colour is opaque white, so modulating by it alters neither texel.
    hw.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    hw.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    hw.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    hw.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    hw.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    hw.dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (uint32_t keying : {1u, 0u}) {
        // Cleared in both passes, or the picture and depth of the first would carry over into the
        // second.
        hw.ClearTo(0xFF0000FF);
        hw.dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, keying);
        hw.dev->BeginScene();
        ASSERT_EQ(hw.Quad(0, 0, 16, 8, 0xFFFFFFFF), DD_OK);
        hw.dev->EndScene();
        // Two texels across 16 pixels take 8 each, so pixel 2 lies in the black one and 13 in the
        // green one. With keying the blue of the clear shows at pixel 2; without it the texel is
        // drawn black.
        EXPECT_EQ(Hardware::Pixel(hw.back, 2, 4), keying ? 0x0000FFu : 0x000000u) << keying;
        EXPECT_EQ(Hardware::Pixel(hw.back, 13, 4), 0x00FF00u);
    }
    // New texels are used at the next draw.
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(t->Lock(nullptr, &l, DDLOCK_WAIT, 0), DD_OK);
    static_cast<uint16_t*>(l.lpSurface)[1] = 0xF800;
    t->Unlock(nullptr);
    hw.dev->BeginScene();
    // No clear comes before this draw, so it meets the depth of 0.5 left by the same quad in the
    // last pass and must still be drawn.
    hw.Quad(0, 0, 16, 8, 0xFFFFFFFF);
    hw.dev->EndScene();
    EXPECT_EQ(Hardware::Pixel(hw.back, 13, 4), 0xFF0000u);
    // Unbound first, so that the device's reference is gone and t->Release can drop the last one.
    hw.dev->SetTexture(0, nullptr);
    tex->Release();
    t->Release();
}

TEST_F(DDraw, MipChainOfATexture) {
    hw.Start();
    // Three levels of an 8 by 8 texture measure 8, 4 and 2. The 4 by 4 one further down could only
    // have 4, 2 and 1, so its fourth level is too many.
    IDirectDrawSurface4* t = MakeTexture(hw.dd4, 8, 8, std::vector<uint16_t>(64, 0xFFFF), 3);
    ASSERT_NE(t, nullptr);
    IDirectDrawSurface4* level = t;
    int sizes[] = {8, 4, 2};
    for (int i = 0; i < 3; ++i) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(level->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.dwWidth, static_cast<uint32_t>(sizes[i]));
        DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0};
        IDirectDrawSurface4* next = nullptr;
        HRESULT r = level->GetAttachedSurface(&caps, &next);
        if (i < 2) {
            ASSERT_EQ(r, DD_OK);
            // GetAttachedSurface adds a reference, which is given back at once. The surface can
            // still be used through level, because it belongs to the chain of t, held until the
            // end.
            next->Release();
            level = next;
        } else {
            EXPECT_EQ(r, DDERR_NOTFOUND);
        }
    }
    // Too many levels for the size.
    EXPECT_EQ(MakeTexture(hw.dd4, 4, 4, std::vector<uint16_t>(16, 0), 4), nullptr);
    t->Release();
}

TEST_F(DDraw, WBufferTakesItsRangeFromTheProjection) {
    hw.Start();
    D3DMATRIX p{};
    // q is 101 / 100 = 1.01, so _33 is 1.01 and _43 is -1.01. Both planes can be worked out from
    // these: near is -_43 / _33 = 1, far is -_43 / (_33 - 1) = 101.
    float n = 1.0f, f = 101.0f, q = f / (f - n);
    p._11 = p._22 = 1;
    p._33 = q;
    p._34 = 1;
    p._43 = -q * n;
    ASSERT_EQ(hw.dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p), DD_OK);
    hw.ClearTo(0);
    // From here the depth is w, the inverse of a vertex's rhw, scaled between the planes as (w -
    // 1) / 100. sz no longer decides.
    hw.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_USEW);
    hw.dev->BeginScene();
    // w = 51 lies halfway between the planes; a nearer quad (w = 26) then wins.
    hw.Quad(0, 0, 16, 16, 0xFFFF0000, 0.9f, 1.0f / 51.0f);
    // By sz this quad, at 0.99, would lose to the one before it at 0.9. By w it wins, as 26 is
    // nearer than 51.
    hw.Quad(4, 4, 12, 12, 0xFF00FF00, 0.99f, 1.0f / 26.0f);
    // By sz this blue quad would be the nearest of the three, but its w of 76 gives a depth of
    // 0.75, so it is hidden behind both others.
    hw.Quad(0, 0, 16, 16, 0xFF0000FF, 0.1f, 1.0f / 76.0f);
    hw.dev->EndScene();
    // The red quad holds (51 - 1) / 100 = 0.5 and the green one (26 - 1) / 100 = 0.25; the
    // tolerance leaves room for the steps of the 16-bit buffer.
    EXPECT_NEAR(DDReadDepthForTest(hw.z, 1, 1), 0.5f, 1e-4f);
    EXPECT_NEAR(DDReadDepthForTest(hw.z, 8, 8), 0.25f, 1e-4f);
    EXPECT_EQ(Hardware::Pixel(hw.back, 8, 8), 0x00FF00u);
    EXPECT_EQ(Hardware::Pixel(hw.back, 1, 1), 0xFF0000u);
}

}  // namespace
}  // namespace ddrawtest
