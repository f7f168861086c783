// The DirectDraw / Direct3D stand-in's tests: the hardware path started as the
// renderer's back end starts it, the vertex it draws with, and the fixture that
// checks every object is released after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ddraw.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "rig/display.h"

namespace ddrawtest {

using rig::TestWindow;

// Brings up two rendering paths: a 16-bit one through the newer DirectDraw and Direct3D
// interfaces, and an 8-bit one with a palette through older ones. Start fills a struct's raw
// interface pointers, the clear and quad helpers draw through them, the pixel readers fetch a
// colour from a surface, and Stop releases the objects and empties the struct. Start has to come
// first, since the drawing helpers use the pointers unchecked, and quads belong between BeginScene
// and EndScene. The fixture at the end holds one of each path and compares the live-object counts
// around a test.
struct Vtx {
    float sx, sy, sz, rhw;
    uint32_t color;
    float tu, tv, tu2, tv2;
};
// Has to match Vtx field by field, since the device reads the vertices by this code: position with
// reciprocal w, a 32-bit diffuse colour, then two coordinate pairs, 36 bytes in all.
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// The hardware path's start-up, as the back end runs it.
struct Hardware {
    // Null means not held. Stop relies on this when it runs without a Start, after a Start that
    // failed halfway, or twice.
    IDirectDraw* dd = nullptr;
    IDirectDraw4* dd4 = nullptr;
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* front = nullptr;
    // Stop does not release this one by itself; the live-object check expects it to go with
    // front's flip chain.
    IDirectDrawSurface4* back = nullptr;
    IDirectDrawSurface4* z = nullptr;
    IDirect3DDevice3* dev = nullptr;
    IDirect3DViewport3* vp = nullptr;
    int w = 0, h = 0;

    // A failed ASSERT leaves only this function, not the calling test, and the pointers obtained
    // up to then stay set for Stop.
    void Start(int width = 64, int height = 48, uint32_t zBits = 16) {
        w = width;
        h = height;
        DDTestCaps caps = DDDefaultCapsForTest();
        caps.modes.push_back({width, height, 16});
        DDSetCapsForTest(caps);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
        // dd4 holds its own reference to the same object, so this one can go at once. It has to go
        // here, as this struct's Stop does not release dd.
        dd->Release();
        dd = nullptr;
        // Exclusive mode comes first: without it SetDisplayMode answers DDERR_NOEXCLUSIVEMODE.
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
        zd.ddpfPixelFormat.dwZBufferBitDepth = zBits;
        ASSERT_EQ(dd4->CreateSurface(&zd, &z, nullptr), DD_OK);
        // Attached before the device is created on back, because the device finds its depth buffer
        // through its render target.
        ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
        ASSERT_EQ(dd4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev, nullptr), DD_OK);
        ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
        ASSERT_EQ(dev->AddViewport(vp), DD_OK);
        // The clip volume runs from -1 to 1 in x, from 1 down to -1 in y and from 0 to 1 in depth,
        // where dvMinZ keeps the zero of the braces.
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
        // Adds up what the releases of the device and of dd4 leave, so 0 says that nothing else
        // holds either. dd4 goes last because it still has to give the screen back. The struct is
        // then reset, so a second call does nothing and answers 0.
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

    // The colour is 0xAARRGGBB, so 0xFF0000FF is opaque blue. The depth becomes 1, the farthest
    // value, so that quads drawn nearer pass the depth test.
    void ClearTo(uint32_t color) {
        D3DRECT r{0, 0, w, h};
        ASSERT_EQ(vp->Clear2(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0), DD_OK);
    }

    // Takes window pixels, already transformed, with one depth and one reciprocal w for all four
    // corners. Both coordinate sets run from 0 to 1, which stretches a bound texture over the quad
    // once. The parameter z hides the surface of that name. Tests check the result themselves, as
    // some expect a refusal.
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
        // Works for 16-bit surfaces only, at two bytes a pixel and lPitch bytes a row. A colour is
        // masked to 24 bits, so the 0xDEADBEEF of a failed lock cannot be mistaken for one.
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        if (s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, 0) != DD_OK) return 0xDEADBEEF;
        uint16_t p;
        std::memcpy(&p, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2, 2);
        s->Unlock(nullptr);
        return RasterFrom565(p) & 0xFFFFFF;
    }
};

// Makes a 5-6-5 texture and fills its top level only. texels must hold at least w times h values,
// row by row. The caller owns the surface; null means that CreateSurface refused, for instance
// because of too many mip levels.
inline IDirectDrawSurface4* MakeTexture(IDirectDraw4* dd4, int w, int h, const std::vector<uint16_t>& texels, int mips = 0) {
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

// The software path's start-up on an 8-bit screen: the older interfaces, a
// palette on both buffers, a 16-bit z-buffer and the RAMP device, which names
// its texture by handle.
struct Software {
    // Kept until Stop, unlike in Hardware: the older surfaces and the palettes are created through
    // it, while dd4 serves the screen mode and the textures.
    IDirectDraw* dd = nullptr;
    IDirectDraw4* dd4 = nullptr;
    IDirect3D2* d3d = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* z = nullptr;
    IDirectDrawPalette* palette = nullptr;
    IDirect3DDevice2* dev = nullptr;
    IDirect3DViewport2* vp = nullptr;
    int w = 0, h = 0;

    // The palette: entry i of `colours` for the first ones, black after.
    void Start(const std::vector<uint32_t>& colours, int width = 64, int height = 48) {
        w = width;
        h = height;
        DDTestCaps caps = DDDefaultCapsForTest();
        caps.modes.push_back({width, height, 8});
        DDSetCapsForTest(caps);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
        ASSERT_EQ(dd4->SetCooperativeLevel(TestWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd4->SetDisplayMode(width, height, 8, 0, 0), DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        d.dwBackBufferCount = 1;
        ASSERT_EQ(dd->CreateSurface(&d, &front, nullptr), DD_OK);
        DDSCAPS bc{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(front->GetAttachedSurface(&bc, &back), DD_OK);
        DDSURFACEDESC zd{};
        zd.dwSize = sizeof zd;
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
        zd.dwWidth = width;
        zd.dwHeight = height;
        zd.dwZBufferBitDepth = 16;
        ASSERT_EQ(dd->CreateSurface(&zd, &z, nullptr), DD_OK);
        ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
        palette = Palette(colours, false);
        ASSERT_NE(palette, nullptr);
        // Both buffers get the palette, since a flip exchanges the pictures and either has to show
        // its entries in the same colours.
        ASSERT_EQ(back->SetPalette(palette), DD_OK);
        ASSERT_EQ(front->SetPalette(palette), DD_OK);
        ASSERT_EQ(dd4->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d)), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRampDevice, back, &dev), DD_OK);
        ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
        ASSERT_EQ(dev->AddViewport(vp), DD_OK);
        ASSERT_EQ(dev->SetCurrentViewport(vp), DD_OK);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    }

    // A palette of the colours (black after them); with `alpha`, entry i's alpha is alphas[i].
    IDirectDrawPalette* Palette(const std::vector<uint32_t>& colours, bool alpha,
                                const std::vector<uint8_t>& alphas = {}) {
        // All zero at first, so entries past the colours stay black; colours past the 256th are
        // ignored. A colour is 0xRRGGBB: 0xFF8000 becomes red 255, green 128, blue 0. The fourth
        // byte comes from alphas, or is 255 where that list is too short, and the DDPCAPS_ALPHA
        // flag tells whether it counts as alpha.
        PALETTEENTRY e[256] = {};
        for (size_t i = 0; i < colours.size() && i < 256; ++i)
            e[i] = {uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i]),
                    i < alphas.size() ? alphas[i] : uint8_t(255)};
        IDirectDrawPalette* p = nullptr;
        uint32_t flags = DDPCAPS_8BIT | DDPCAPS_ALLOW256 | (alpha ? DDPCAPS_ALPHA : 0u);
        return dd->CreatePalette(flags, e, &p, nullptr) == DD_OK ? p : nullptr;
    }

    // An 8-bit texture of the entries given, row by row, drawn through the palette;
    // its handle for the device in *handle. Released by the caller.
    IDirectDrawSurface4* Texture(int tw, int th, const std::vector<uint8_t>& entries, IDirectDrawPalette* p,
                                 D3DTEXTUREHANDLE* handle) {
        // No pixel format is given, so the surface takes that of the display mode, which is 8 bits
        // after Start.
        DDSURFACEDESC2 td{};
        td.dwSize = sizeof td;
        td.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        td.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
        td.dwWidth = tw;
        td.dwHeight = th;
        IDirectDrawSurface4* s = nullptr;
        if (dd4->CreateSurface(&td, &s, nullptr) != DD_OK) return nullptr;
        s->SetPalette(p);
        DDSURFACEDESC2 l{};
        l.dwSize = sizeof l;
        if (s->Lock(nullptr, &l, DDLOCK_WAIT, 0) == DD_OK) {
            for (int y = 0; y < th; ++y)
                std::memcpy(static_cast<uint8_t*>(l.lpSurface) + y * l.lPitch, &entries[y * tw], tw);
            s->Unlock(nullptr);
        }
        IDirect3DTexture2* t = nullptr;
        if (s->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t)) == DD_OK) {
            // The handle is for this device, so Start must have run. t serves only to ask for it;
            // s keeps the texture alive after t is released.
            t->GetHandle(dev, handle);
            t->Release();
        }
        return s;
    }

    // Also releases dd and the palette, which Start keeps here. The result again adds the
    // remaining counts of the device and dd4.
    uint32_t Stop() {
        uint32_t left = 0;
        if (vp) vp->Release();
        if (dev) left = dev->Release();
        if (z) z->Release();
        if (front) front->Release();
        if (palette) palette->Release();
        if (d3d) d3d->Release();
        if (dd) dd->Release();
        if (dd4) {
            dd4->SetCooperativeLevel(TestWindow(), DDSCL_NORMAL);
            dd4->RestoreDisplayMode();
            left += dd4->Release();
        }
        *this = Software{};
        return left;
    }

    // The background (through a material) and the depth, cleared.
    void ClearTo(float r, float g, float b) {
        IDirect3DMaterial2* m = nullptr;
        ASSERT_EQ(d3d->CreateMaterial(&m, nullptr), DD_OK);
        D3DMATERIAL md{};
        md.dwSize = sizeof md;
        md.diffuse = {r, g, b, 0};
        md.dwRampSize = 1;
        m->SetMaterial(&md);
        D3DMATERIALHANDLE mh = 0;
        m->GetHandle(dev, &mh);
        vp->SetBackground(mh);
        D3DRECT rect{0, 0, w, h};
        ASSERT_EQ(vp->Clear(1, &rect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), DD_OK);
        // Unset before the material is released, so that the viewport keeps no handle to a
        // material that is gone.
        vp->SetBackground(0);
        m->Release();
    }

    // A rectangle of the texture of the current handle, in the vertex colour.
    HRESULT Quad(float x0, float y0, float x1, float y1, uint32_t color) {
        D3DTLVERTEX v[4] = {{x0, y0, 0.5f, 1, color, 0, 0, 0},
                            {x1, y0, 0.5f, 1, color, 0, 1, 0},
                            {x1, y1, 0.5f, 1, color, 0, 1, 1},
                            {x0, y1, 0.5f, 1, color, 0, 0, 1}};
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v, 4, idx, 6, 0);
    }

    // The colour of a buffer's pixel, as its palette entry shows it.
    static uint32_t Shown(IDirectDrawSurface* s, int x, int y) {
        IDirectDrawSurface4* s4 = nullptr;
        if (s->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&s4)) != DD_OK) return 0xDEADBEEF;
        HDC dc = nullptr;
        COLORREF c = CLR_INVALID;
        if (s4->GetDC(&dc) == DD_OK) {
            c = GetPixel(dc, x, y);
            s4->ReleaseDC(dc);
        }
        s4->Release();
        // A COLORREF has red in its lowest byte, so red and blue change places: a red pixel reads
        // as 0x0000FF and is returned as 0xFF0000.
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
};

class DDraw : public testing::Test {
protected:
    void SetUp() override {
        DDResetForTest();
        baseline = DDLiveObjectsForTest();
    }
    // Runs even after a failed ASSERT, so a test may leave early with hw or sw still started.
    // Objects a test makes for itself are not covered by the two Stop calls; the test has to
    // release them.
    void TearDown() override {
        hw.Stop();
        sw.Stop();
        DDResetForTest();
        EXPECT_EQ(DDLiveObjectsForTest(), baseline);
    }
    Hardware hw;
    Software sw;
    int baseline = 0;
};

}  // namespace ddrawtest
