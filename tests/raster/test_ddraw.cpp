// The DirectDraw / Direct3D stand-in as the renderer drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "datakit/bmp.h"
#include "platform/ddraw.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "testutil.h"

namespace {

using rig::TestWindow;

struct Vtx {
    float sx, sy, sz, rhw;
    uint32_t color;
    float tu, tv, tu2, tv2;
};
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// The hardware path's start-up, as the back end runs it.
struct Hardware {
    IDirectDraw* dd = nullptr;
    IDirectDraw4* dd4 = nullptr;
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* front = nullptr;
    IDirectDrawSurface4* back = nullptr;
    IDirectDrawSurface4* z = nullptr;
    IDirect3DDevice3* dev = nullptr;
    IDirect3DViewport3* vp = nullptr;
    int w = 0, h = 0;

    void Start(int width = 64, int height = 48) {
        w = width;
        h = height;
        DDTestCaps caps = DDDefaultCapsForTest();
        caps.modes.push_back({width, height, 16});
        DDSetCapsForTest(caps);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
        dd->Release();
        dd = nullptr;
        ASSERT_EQ(dd4->SetCooperativeLevel(TestWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT),
                  DD_OK);
        ASSERT_EQ(dd4->SetDisplayMode(width, height, 16, 0, 0), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        d.dwBackBufferCount = 1;
        ASSERT_EQ(dd4->CreateSurface(&d, &front, nullptr), DD_OK);
        DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0};
        ASSERT_EQ(front->GetAttachedSurface(&bc, &back), DD_OK);
        DDSURFACEDESC2 zd{};
        zd.dwSize = sizeof zd;
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        zd.dwWidth = width;
        zd.dwHeight = height;
        zd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        zd.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        zd.ddpfPixelFormat.dwZBufferBitDepth = 16;
        ASSERT_EQ(dd4->CreateSurface(&zd, &z, nullptr), DD_OK);
        ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
        ASSERT_EQ(dd4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev, nullptr), DD_OK);
        ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
        ASSERT_EQ(dev->AddViewport(vp), DD_OK);
        D3DVIEWPORT2 v{};
        v.dwSize = sizeof v;
        v.dwWidth = width;
        v.dwHeight = height;
        v.dvClipX = -1;
        v.dvClipY = 1;
        v.dvClipWidth = 2;
        v.dvClipHeight = 2;
        v.dvMaxZ = 1;
        ASSERT_EQ(vp->SetViewport2(&v), DD_OK);
        ASSERT_EQ(dev->SetCurrentViewport(vp), DD_OK);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    }

    // The release order of the back end; answers the device's remaining count.
    uint32_t Stop() {
        uint32_t left = 0;
        if (vp) vp->Release();
        if (dev) left = dev->Release();
        if (z) z->Release();
        if (front) front->Release();
        if (d3d) d3d->Release();
        if (dd4) {
            dd4->SetCooperativeLevel(TestWindow(), DDSCL_NORMAL);
            dd4->RestoreDisplayMode();
            left += dd4->Release();
        }
        *this = Hardware{};
        return left;
    }

    void ClearTo(uint32_t color) {
        D3DRECT r{0, 0, w, h};
        ASSERT_EQ(vp->Clear2(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), DD_OK);
    }

    HRESULT Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f, float rhw = 1.0f) {
        Vtx v[4] = {{x0, y0, z, rhw, color, 0, 0, 0, 0},
                    {x1, y0, z, rhw, color, 1, 0, 1, 0},
                    {x1, y1, z, rhw, color, 1, 1, 1, 1},
                    {x0, y1, z, rhw, color, 0, 1, 0, 1}};
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kFvf, v, 4, idx, 6,
                                         D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT);
    }

    // A pixel of a surface through Lock, as 8-8-8.
    static uint32_t Pixel(IDirectDrawSurface4* s, int x, int y) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        if (s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, 0) != DD_OK) return 0xDEADBEEF;
        uint16_t p;
        std::memcpy(&p, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, 2);
        s->Unlock(nullptr);
        return RasterFrom565(p) & 0xFFFFFF;
    }
};

IDirectDrawSurface4* MakeTexture(IDirectDraw4* dd4, int w, int h, const std::vector<uint16_t>& texels, int mips = 0) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
    if (mips) {
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = mips;
        d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    }
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    d.ddpfPixelFormat.dwRBitMask = 0xF800;
    d.ddpfPixelFormat.dwGBitMask = 0x07E0;
    d.ddpfPixelFormat.dwBBitMask = 0x001F;
    IDirectDrawSurface4* s = nullptr;
    if (dd4->CreateSurface(&d, &s, nullptr) != DD_OK) return nullptr;
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    if (s->Lock(nullptr, &l, DDLOCK_WAIT, 0) == DD_OK) {
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(l.lpSurface) + y * l.lPitch, &texels[y * w], w * 2);
        s->Unlock(nullptr);
    }
    return s;
}

class DDraw : public testing::Test {
protected:
    void SetUp() override {
        DDResetForTest();
        baseline = DDLiveObjectsForTest();
    }
    void TearDown() override {
        hw.Stop();
        DDResetForTest();
        EXPECT_EQ(DDLiveObjectsForTest(), baseline);
    }
    Hardware hw;
    int baseline = 0;
};

// ---- Enumeration ----

struct Seen {
    std::vector<std::string> names;
    std::vector<bool> hasGuid;
    std::vector<GUID> guids;
    int stopAfter = 100;
};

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
    EXPECT_NE(d3d->EnumZBufferFormats(nullptr, OnFormat, &zs), DD_OK);
    EXPECT_TRUE(zs.empty());

    d3d->Release();
    EXPECT_EQ(dd->Release(), 1u);
    EXPECT_EQ(dd4->Release(), 0u);
}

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
             if (r == DD_OK) hw.dev->EndScene();
             return r;
         }},
        {DDCALL_DRAWINDEXEDPRIMITIVE, DDERR_SURFACEBUSY,
         [&] {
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
        EXPECT_EQ(c.run(), DD_OK);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(c.run(), DD_OK);
    }
    // Creation calls hand back nothing when they fail.
    DDFailForTest(DDCALL_DIRECTDRAWCREATE, DDERR_NODIRECTDRAWHW);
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
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(t->Release(), 1u);
    int live = DDLiveObjectsForTest();
    // The device lets go of its viewport and texture; the DirectDraw object ends at 0.
    EXPECT_EQ(hw.Stop(), 0u);
    EXPECT_LT(DDLiveObjectsForTest(), live);
    EXPECT_EQ(baseline, DDLiveObjectsForTest());
}

// ---- Drawing and presenting ----

TEST_F(DDraw, DrawThenFlipShowsThePicture) {
    hw.Start();
    int presented = DDPresentCountForTest();
    hw.ClearTo(0xFF0000FF);
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    hw.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    ASSERT_EQ(hw.Quad(8, 8, 24, 24, 0xFFFF0000), DD_OK);
    ASSERT_EQ(hw.dev->EndScene(), DD_OK);
    EXPECT_EQ(Hardware::Pixel(hw.back, 10, 10), 0xFF0000u);
    ASSERT_EQ(hw.front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(DDPresentCountForTest(), presented + 1);
    EXPECT_EQ(Hardware::Pixel(hw.front, 10, 10), 0xFF0000u);
    EXPECT_EQ(Hardware::Pixel(hw.front, 30, 30), 0x0000FFu);
    EXPECT_FLOAT_EQ(DDReadDepthForTest(hw.z, 10, 10), 0.5f);
    EXPECT_FLOAT_EQ(DDReadDepthForTest(hw.z, 30, 30), 1.0f);
    // The device now draws into the buffer that was in front.
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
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
    uint16_t bad[3] = {0, 1, 3};
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kFvf, v, 3, bad, 3, 0), DDERR_INVALIDPARAMS);
    uint16_t ok[3] = {0, 1, 2};
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x2C4, v, 3, ok, 3, 0), D3DERR_INVALIDVERTEXTYPE);
    EXPECT_EQ(hw.dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(5), kFvf, v, 3, ok, 3, 0),
              D3DERR_INVALIDPRIMITIVETYPE);
    EXPECT_EQ(hw.dev->EndScene(), DD_OK);
}

TEST_F(DDraw, RecorderListsCallsAndTheStatesAtEachDraw) {
    hw.Start();
    DDRecordForTest(true);
    hw.dev->BeginScene();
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
            EXPECT_EQ(c.draw, drawCalls++);
        }
    }
    EXPECT_EQ(drawCalls, 2);
    std::string text = DDRecordTextForTest();
    EXPECT_NE(text.find("BeginScene"), std::string::npos);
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
    DDCOLORKEY key{0, 0};
    ASSERT_EQ(t->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    IDirect3DTexture2* tex = nullptr;
    ASSERT_EQ(t->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)), DD_OK);
    ASSERT_EQ(hw.dev->SetTexture(0, tex), DD_OK);
    hw.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    hw.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    hw.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    hw.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    hw.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    hw.dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (uint32_t keying : {1u, 0u}) {
        hw.ClearTo(0xFF0000FF);
        hw.dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, keying);
        hw.dev->BeginScene();
        ASSERT_EQ(hw.Quad(0, 0, 16, 8, 0xFFFFFFFF), DD_OK);
        hw.dev->EndScene();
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
    hw.Quad(0, 0, 16, 8, 0xFFFFFFFF);
    hw.dev->EndScene();
    EXPECT_EQ(Hardware::Pixel(hw.back, 13, 4), 0xFF0000u);
    hw.dev->SetTexture(0, nullptr);
    tex->Release();
    t->Release();
}

TEST_F(DDraw, MipChainOfATexture) {
    hw.Start();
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
    float n = 1.0f, f = 101.0f, q = f / (f - n);
    p._11 = p._22 = 1;
    p._33 = q;
    p._34 = 1;
    p._43 = -q * n;
    ASSERT_EQ(hw.dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p), DD_OK);
    hw.ClearTo(0);
    hw.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_USEW);
    hw.dev->BeginScene();
    // w = 51 lies halfway between the planes; a nearer quad (w = 26) then wins.
    hw.Quad(0, 0, 16, 16, 0xFFFF0000, 0.9f, 1.0f / 51.0f);
    hw.Quad(4, 4, 12, 12, 0xFF00FF00, 0.99f, 1.0f / 26.0f);
    hw.Quad(0, 0, 16, 16, 0xFF0000FF, 0.1f, 1.0f / 76.0f);
    hw.dev->EndScene();
    EXPECT_NEAR(DDReadDepthForTest(hw.z, 1, 1), 0.5f, 1e-4f);
    EXPECT_NEAR(DDReadDepthForTest(hw.z, 8, 8), 0.25f, 1e-4f);
    EXPECT_EQ(Hardware::Pixel(hw.back, 8, 8), 0x00FF00u);
    EXPECT_EQ(Hardware::Pixel(hw.back, 1, 1), 0xFF0000u);
}

// ---- The queue ----

// Threads of this process.
int ThreadsNow() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
}

// The thread count once it has come down to the number given, or after a second: a
// joined thread can still be listed for a moment while the system takes it down.
int ThreadsAfterJoin(int expected) {
    int n = ThreadsNow();
    for (int i = 0; i < 100 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadsNow();
    }
    return n;
}

// Between two draws of a scene a caller reads what the first one drew, whatever
// the number of threads: through a lock, a GDI context, a screenshot's copy, the
// depth buffer, and a texture rewritten in between (the first draw keeps the old
// texels, the second takes the new).
TEST_F(DDraw, QueuedDrawsAreInTheBuffersWheneverTheyAreRead) {
    constexpr int kW = 256, kH = 192;
    constexpr double kRed = 0xFF0000;
    auto screenshot = [](Hardware& h) -> double {
        // As the back end takes one: the picture copied through GDI into a 24-bit surface.
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.dwWidth = kW;
        d.dwHeight = kH;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 24;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        IDirectDrawSurface4* copy = nullptr;
        if (h.dd4->CreateSurface(&d, &copy, nullptr) != DD_OK) return -1;
        HDC from = nullptr, to = nullptr;
        h.back->GetDC(&from);
        copy->GetDC(&to);
        bool copied = StretchBlt(to, 0, 0, kW, kH, from, 0, 0, kW, kH, SRCCOPY);
        COLORREF c = GetPixel(to, 150, 120);
        copy->ReleaseDC(to);
        h.back->ReleaseDC(from);
        copy->Release();
        return copied ? static_cast<double>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)) : -1;
    };
    struct Case {
        const char* what;
        bool textured;
        std::function<double(Hardware&, IDirectDrawSurface4*)> between;
        double expect;
    } cases[] = {
        {"lock", false, [](Hardware& h, IDirectDrawSurface4*) { return double(Hardware::Pixel(h.back, 150, 120)); },
         kRed},
        {"GDI context", false,
         [](Hardware& h, IDirectDrawSurface4*) {
             HDC dc = nullptr;
             if (h.back->GetDC(&dc) != DD_OK) return -1.0;
             COLORREF c = GetPixel(dc, 150, 120);
             h.back->ReleaseDC(dc);
             return double(c);
         },
         double(RGB(255, 0, 0))},
        {"screenshot", false, [&](Hardware& h, IDirectDrawSurface4*) { return screenshot(h); }, kRed},
        {"depth read-back", false,
         [](Hardware& h, IDirectDrawSurface4*) { return double(DDReadDepthForTest(h.z, 150, 120)); }, 0.5},
        {"texture rewritten", true,
         [](Hardware&, IDirectDrawSurface4* t) {
             DDSURFACEDESC2 l{};
             l.dwSize = sizeof l;
             if (t->Lock(nullptr, &l, DDLOCK_WAIT, 0) != DD_OK) return -1.0;
             std::fill_n(static_cast<uint16_t*>(l.lpSurface), 4, uint16_t{0x07E0});
             t->Unlock(nullptr);
             return 0.0;
         },
         0.0},
    };
    for (const Case& c : cases)
        for (int threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            RasterSetThreads(threads);
            hw.Start(kW, kH);
            IDirectDrawSurface4* t = MakeTexture(hw.dd4, 2, 2, std::vector<uint16_t>(4, 0xF800));
            ASSERT_NE(t, nullptr);
            IDirect3DTexture2* tex = nullptr;
            ASSERT_EQ(t->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)), DD_OK);
            if (c.textured) hw.dev->SetTexture(0, tex);
            hw.ClearTo(0xFF0000FF);
            hw.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
            ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
            // Red over most tiles, then green over a corner of it, nearer.
            ASSERT_EQ(hw.Quad(8, 8, 200, 150, c.textured ? 0xFFFFFFFF : 0xFFFF0000), DD_OK);
            EXPECT_EQ(c.between(hw, t), c.expect);
            ASSERT_EQ(hw.Quad(100, 100, 250, 190, c.textured ? 0xFFFFFFFF : 0xFF00FF00, 0.25f), DD_OK);
            ASSERT_EQ(hw.dev->EndScene(), DD_OK);
            EXPECT_EQ(Hardware::Pixel(hw.back, 20, 20), 0xFF0000u);
            EXPECT_EQ(Hardware::Pixel(hw.back, 150, 120), 0x00FF00u);
            EXPECT_EQ(Hardware::Pixel(hw.back, 4, 4), 0x0000FFu);
            EXPECT_FLOAT_EQ(DDReadDepthForTest(hw.z, 20, 20), 0.5f);
            hw.dev->SetTexture(0, nullptr);
            tex->Release();
            t->Release();
            hw.Stop();
        }
    RasterSetThreads(0);
}

// Everything released in the middle of a scene, with draws still queued: the
// queue is drawn or dropped safely, and the worker threads end with the last
// DirectDraw object.
TEST_F(DDraw, ReleaseWithDrawsStillQueuedEndsTheWorkers) {
    RasterRelease();
    RasterSetThreads(4);
    int before = ThreadsNow();
    hw.Start(256, 192);
    hw.ClearTo(0xFF0000FF);
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    ASSERT_EQ(hw.Quad(0, 0, 256, 192, 0xFFFF0000), DD_OK);
    ASSERT_EQ(hw.dev->EndScene(), DD_OK);
    EXPECT_EQ(ThreadsNow(), before + 3);
    ASSERT_EQ(hw.dev->BeginScene(), DD_OK);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(hw.Quad(i * 20.0f, 0, i * 20.0f + 60, 192, 0xFF00FF00), DD_OK);
    EXPECT_EQ(hw.Stop(), 0u);
    EXPECT_EQ(ThreadsAfterJoin(before), before);
    RasterSetThreads(0);
}

// ---- GDI ----

TEST_F(DDraw, GdiPixelsAndTheScreenCopy) {
    hw.Start();
    hw.ClearTo(0xFF204080);
    // A 16-bit surface takes GDI colours in its own format.
    HDC dc = nullptr;
    ASSERT_EQ(hw.back->GetDC(&dc), DD_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(hw.back->Lock(nullptr, &d, DDLOCK_WAIT, 0), DDERR_SURFACEBUSY);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    ASSERT_EQ(hw.back->ReleaseDC(dc), DD_OK);
    ASSERT_EQ(hw.back->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, 0), DD_OK);
    uint32_t word;
    std::memcpy(&word, d.lpSurface, 4);
    EXPECT_EQ(word & 0xFFFF, 0xF800u);
    hw.back->Unlock(nullptr);
    EXPECT_EQ(Hardware::Pixel(hw.back, 1, 0), RasterFrom565(RasterTo565(0x204080)) & 0xFFFFFF);
    hw.front->Flip(nullptr, DDFLIP_WAIT);

    // The screen copied into a 24-bit system-memory surface: GDI's byte order, blue first.
    DDSURFACEDESC2 cd{};
    cd.dwSize = sizeof cd;
    cd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    cd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    cd.dwWidth = hw.w;
    cd.dwHeight = hw.h;
    cd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    cd.ddpfPixelFormat.dwFlags = DDPF_RGB;
    cd.ddpfPixelFormat.dwRGBBitCount = 24;
    cd.ddpfPixelFormat.dwRBitMask = 0xFF;
    cd.ddpfPixelFormat.dwGBitMask = 0xFF00;
    cd.ddpfPixelFormat.dwBBitMask = 0xFF0000;
    IDirectDrawSurface4* copy = nullptr;
    ASSERT_EQ(hw.dd4->CreateSurface(&cd, &copy, nullptr), DD_OK);
    HDC src = nullptr, dst = nullptr;
    ASSERT_EQ(hw.front->GetDC(&src), DD_OK);
    ASSERT_EQ(copy->GetDC(&dst), DD_OK);
    EXPECT_TRUE(BitBlt(dst, 0, 0, hw.w, hw.h, src, 0, 0, SRCCOPY));
    copy->ReleaseDC(dst);
    hw.front->ReleaseDC(src);
    ASSERT_EQ(copy->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, 0), DD_OK);
    const auto* bytes = static_cast<const uint8_t*>(d.lpSurface);
    EXPECT_EQ(d.lPitch, hw.w * 3);
    EXPECT_EQ(bytes[0], 0);    // blue of red
    EXPECT_EQ(bytes[2], 255);  // red
    uint32_t expect = RasterFrom565(RasterTo565(0x204080));
    EXPECT_EQ(bytes[3], expect & 255);
    EXPECT_EQ(bytes[4], (expect >> 8) & 255);
    EXPECT_EQ(bytes[5], (expect >> 16) & 255);
    copy->Unlock(nullptr);
    copy->Release();
}

// A .bmp of 24 bits, or of 8 bits with a table of the colours it uses.
std::string Bmp(int w, int h, int bpp, const std::vector<uint32_t>& rgbTopDown) {
    datakit::BmpImage im;
    im.width = w;
    im.height = h;
    im.bits = bpp;
    if (bpp == 24) {
        im.pixels = rgbTopDown;
        return datakit::BuildBmp(im);
    }
    for (uint32_t c : rgbTopDown) {
        std::array<uint8_t, 3> rgb = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        auto at = std::find(im.colors.begin(), im.colors.end(), rgb);
        if (at == im.colors.end()) at = im.colors.insert(at, rgb);
        im.pixels.push_back(static_cast<uint32_t>(at - im.colors.begin()));
    }
    return datakit::BuildBmp(im);
}

TEST_F(DDraw, BitmapFilesThroughGdi) {
    TempDir dir;
    std::filesystem::create_directories(dir / "8bits");
    std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    WriteFile(dir / "8bits/pic.bmp", Bmp(2, 2, 24, px));
    WriteFile(dir / "8bits/pal.bmp", Bmp(2, 2, 8, px));
    hw.Start();
    for (const char* name : {"8bits\\pic.bmp", "8BITS\\PAL.BMP"}) {
        SCOPED_TRACE(name);
        HBITMAP bm = LoadImage(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        ASSERT_NE(bm, nullptr);
        BITMAP info{};
        ASSERT_EQ(GetObject(bm, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth, 2);
        EXPECT_EQ(info.bmHeight, 2);
        // Stretched onto a 4 x 4 texture: each bitmap pixel covers 2 x 2.
        IDirectDrawSurface4* t = MakeTexture(hw.dd4, 4, 4, std::vector<uint16_t>(16, 0));
        HDC image = CreateCompatibleDC(nullptr);
        SelectObject(image, bm);
        HDC sdc = nullptr;
        ASSERT_EQ(t->GetDC(&sdc), DD_OK);
        EXPECT_TRUE(StretchBlt(sdc, 0, 0, 4, 4, image, 0, 0, 2, 2, SRCCOPY));
        t->ReleaseDC(sdc);
        DeleteDC(image);
        DeleteObject(bm);
        EXPECT_EQ(Hardware::Pixel(t, 0, 0), 0xFF0000u);
        EXPECT_EQ(Hardware::Pixel(t, 3, 1), 0x00FF00u);
        EXPECT_EQ(Hardware::Pixel(t, 1, 3), 0x0000FFu);
        EXPECT_EQ(Hardware::Pixel(t, 2, 2), 0xFFFFFFu);
        t->Release();
    }
    // No resources; missing files; names leaving the folder.
    EXPECT_EQ(LoadImage(nullptr, "8bits\\pic.bmp", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr);
    EXPECT_EQ(LoadImage(nullptr, "8bits\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImage(nullptr, "..\\pic.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    WriteFile(dir / "8bits/short.bmp", Bmp(2, 2, 24, px).substr(0, 60));
    EXPECT_EQ(LoadImage(nullptr, "8bits\\short.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

// ---- The software path ----

TEST_F(DDraw, SoftwarePathWithPaletteAndRampDevice) {
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    IDirectDraw4* dd4 = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
    ASSERT_EQ(dd4->SetCooperativeLevel(TestWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(dd4->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.dwBackBufferCount = 1;
    IDirectDrawSurface* front = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &front, nullptr), DD_OK);
    DDSCAPS bc{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&bc, &back), DD_OK);
    DDSURFACEDESC zd{};
    zd.dwSize = sizeof zd;
    zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    zd.dwWidth = 640;
    zd.dwHeight = 480;
    zd.dwZBufferBitDepth = 16;
    IDirectDrawSurface* z = nullptr;
    ASSERT_EQ(dd->CreateSurface(&zd, &z, nullptr), DD_OK);
    ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);

    // A grey ramp palette on both buffers.
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = {uint8_t(i), uint8_t(i), uint8_t(i), PC_RESERVED};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &pal, nullptr), DD_OK);
    ASSERT_EQ(back->SetPalette(pal), DD_OK);
    ASSERT_EQ(front->SetPalette(pal), DD_OK);
    PALETTEENTRY got[256];
    ASSERT_EQ(pal->GetEntries(0, 0, 256, got), DD_OK);
    for (PALETTEENTRY& e : got) e.peFlags = D3DPAL_READONLY;
    ASSERT_EQ(pal->SetEntries(0, 0, 256, got), DD_OK);
    EXPECT_EQ(pal->GetEntries(0, 250, 10, got), DDERR_INVALIDPARAMS);

    IDirect3D2* d3d = nullptr;
    ASSERT_EQ(dd4->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d)), DD_OK);
    IDirect3DDevice2* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRampDevice, back, &dev), DD_OK);
    std::vector<std::string> formats;
    auto onFormat = [](DDSURFACEDESC* f, void* ctx) -> HRESULT {
        static_cast<std::vector<std::string>*>(ctx)->push_back(
            std::to_string(f->ddpfPixelFormat.dwRGBBitCount) +
            ((f->ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) ? "p" : ""));
        return D3DENUMRET_OK;
    };
    ASSERT_EQ(dev->EnumTextureFormats(onFormat, &formats), DD_OK);
    EXPECT_EQ(formats, std::vector<std::string>{"8p"});

    // The background material clears the screen to its nearest palette entry.
    IDirect3DViewport2* vp = nullptr;
    ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
    ASSERT_EQ(dev->AddViewport(vp), DD_OK);
    ASSERT_EQ(dev->SetCurrentViewport(vp), DD_OK);
    IDirect3DMaterial2* mat = nullptr;
    ASSERT_EQ(d3d->CreateMaterial(&mat, nullptr), DD_OK);
    D3DMATERIAL m{};
    m.dwSize = sizeof m;
    m.diffuse = {0.5f, 0.5f, 0.5f, 0};
    m.dwRampSize = 1;
    ASSERT_EQ(mat->SetMaterial(&m), DD_OK);
    D3DMATERIALHANDLE h = 0;
    ASSERT_EQ(mat->GetHandle(dev, &h), DD_OK);
    ASSERT_EQ(vp->SetBackground(h), DD_OK);
    D3DRECT r{0, 0, 640, 480};
    ASSERT_EQ(vp->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), DD_OK);
    EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT), DD_OK);
    EXPECT_EQ(dev->SetLightState(D3DLIGHTSTATE_MATERIAL, h), DD_OK);

    // An 8-bit texture of entry 200, named to the device by its handle.
    DDSURFACEDESC2 td{};
    td.dwSize = sizeof td;
    td.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    td.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    td.dwWidth = td.dwHeight = 2;
    IDirectDrawSurface4* texSurface = nullptr;
    ASSERT_EQ(dd4->CreateSurface(&td, &texSurface, nullptr), DD_OK);
    ASSERT_EQ(texSurface->SetPalette(pal), DD_OK);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(texSurface->Lock(nullptr, &locked, DDLOCK_WAIT, 0), DD_OK);
    for (int y = 0; y < 2; ++y) std::memset(static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch, 200, 2);
    ASSERT_EQ(texSurface->Unlock(nullptr), DD_OK);
    IDirect3DTexture2* texture = nullptr;
    ASSERT_EQ(texSurface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture)), DD_OK);
    D3DTEXTUREHANDLE th = 0;
    ASSERT_EQ(texture->GetHandle(dev, &th), DD_OK);

    // A white pixel written through GDI stays beside what the device draws.
    IDirectDrawSurface4* back4 = nullptr;
    ASSERT_EQ(back->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&back4)), DD_OK);
    HDC dc = nullptr;
    ASSERT_EQ(back4->GetDC(&dc), DD_OK);
    SetPixel(dc, 300, 300, RGB(255, 255, 255));
    ASSERT_EQ(back4->ReleaseDC(dc), DD_OK);

    // A square over (0, 0) to (100, 100), the texture modulated by the vertex colour.
    auto square = [&](uint32_t color) {
        D3DTLVERTEX v[4] = {{0, 0, 0.5f, 1, color, 0, 0, 0},
                            {100, 0, 0.5f, 1, color, 0, 1, 0},
                            {100, 100, 0.5f, 1, color, 0, 1, 1},
                            {0, 100, 0.5f, 1, color, 0, 0, 1}};
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(dev->BeginScene(), DD_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v, 4, idx, 6, 0), DD_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, v, 4, idx, 6, 0),
                  D3DERR_INVALIDVERTEXTYPE);
        EXPECT_EQ(dev->EndScene(), DD_OK);
        EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    };
    // The palette entries of the front buffer.
    IDirectDrawSurface4* front4 = nullptr;
    ASSERT_EQ(front->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&front4)), DD_OK);
    auto entry = [&](int x, int y) {
        DDSURFACEDESC2 fl{};
        fl.dwSize = sizeof fl;
        if (front4->Lock(nullptr, &fl, DDLOCK_WAIT | DDLOCK_READONLY, 0) != DD_OK) return -1;
        int e = static_cast<uint8_t*>(fl.lpSurface)[y * fl.lPitch + x];
        front4->Unlock(nullptr);
        return e;
    };
    ASSERT_EQ(dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, th), DD_OK);
    square(0xFFFFFFFFu);
    EXPECT_NEAR(entry(50, 50), 200, 6) << "the texture's entry, through 5-6-5";
    EXPECT_EQ(entry(300, 300), 255) << "the GDI pixel";
    EXPECT_NEAR(entry(500, 400), 128, 6) << "the background";

    // A handle whose texture is gone draws the vertex colour alone.
    texture->Release();
    EXPECT_EQ(texSurface->Release(), 0u);
    square(0xFF404040u);
    EXPECT_NEAR(entry(50, 50), 64, 6);
    front4->Release();
    back4->Release();

    DDSURFACEDESC fd{};
    fd.dwSize = sizeof fd;
    ASSERT_EQ(front->GetSurfaceDesc(&fd), DD_OK);
    EXPECT_EQ(fd.ddpfPixelFormat.dwRGBBitCount, 8u);

    mat->Release();
    vp->Release();
    EXPECT_EQ(dev->Release(), 0u);
    z->Release();
    front->Release();
    pal->Release();
    d3d->Release();
    dd->Release();
    dd4->SetCooperativeLevel(TestWindow(), DDSCL_NORMAL);
    dd4->RestoreDisplayMode();
    EXPECT_EQ(dd4->Release(), 0u);
}

}  // namespace
