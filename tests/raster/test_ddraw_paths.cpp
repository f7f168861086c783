// The DirectDraw / Direct3D stand-in as the renderer drives it: the queue of
// draws and its workers, GDI, and the software path.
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
#include "raster/ddraw_fixture.h"
#include "raster/threads.h"
#include "rig/display.h"
#include "testutil.h"

namespace ddrawtest {
namespace {

// ---- The queue ----

using rastertest::ThreadsAfterJoin;
using rastertest::ThreadsNow;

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
        // 0.5 to the step of the 16-bit z-buffer.
        {"depth read-back", false,
         [](Hardware& h, IDirectDrawSurface4*) { return double(DDReadDepthForTest(h.z, 150, 120)); },
         double(32768.0f / 65535.0f)},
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
            EXPECT_NEAR(DDReadDepthForTest(hw.z, 20, 20), 0.5f, 1.0f / 65535);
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
}  // namespace ddrawtest

namespace ddrawtest {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey = 0x808080;

// A texture whose palette carries alpha: its see-through entry leaves what lies
// behind under blending, its opaque ones cover it; the decal-alpha blend takes
// the texture's colour at the vertex colour's alpha (the detail textures' pass).
TEST_F(DDraw, ATexturePaletteCarriesAlphaAndTheDecalAlphaBlendTakesTheVertexAlpha) {
    sw.Start({0x000000, kRed, kGreen, kBlue, kGrey, 0x8000FF});
    IDirectDrawPalette* seeThrough = sw.Palette({0x000000, kRed, kGreen, kBlue}, true, {0, 255, 255, 255});
    ASSERT_NE(seeThrough, nullptr);
    D3DTEXTUREHANDLE keyed = 0, plain = 0;
    // Left half entry 0, right half entry 1 (red).
    IDirectDrawSurface4* half = sw.Texture(2, 2, {0, 1, 0, 1}, seeThrough, &keyed);
    IDirectDrawSurface4* red = sw.Texture(2, 2, {1, 1, 1, 1}, sw.palette, &plain);
    ASSERT_TRUE(half && red);
    IDirectDrawSurface4* back4 = nullptr;
    ASSERT_EQ(sw.back->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&back4)), DD_OK);

    sw.ClearTo(0, 0, 1);  // blue
    ASSERT_EQ(sw.dev->BeginScene(), DD_OK);
    sw.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    sw.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    sw.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    sw.dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
    sw.dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, keyed);
    EXPECT_EQ(sw.Quad(0, 0, 32, 24, 0xFFFFFFFFu), DD_OK);
    // Decal alpha: red at half the vertex's alpha over the blue, whatever its colour.
    sw.dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECALALPHA);
    sw.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    sw.dev->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, plain);
    EXPECT_EQ(sw.Quad(32, 24, 64, 48, 0x80000000u), DD_OK);
    ASSERT_EQ(sw.dev->EndScene(), DD_OK);
    EXPECT_EQ(Software::Shown(sw.back, 4, 10), kBlue) << "the see-through half";
    EXPECT_EQ(Software::Shown(sw.back, 28, 10), kRed) << "the opaque half";
    EXPECT_EQ(Software::Shown(sw.back, 40, 30), 0x8000FFu) << "half the red added to the blue";

    back4->Release();
    EXPECT_EQ(half->Release(), 0u);
    EXPECT_EQ(red->Release(), 0u);
    seeThrough->Release();
}

// Headless, with the game's choice to leave unseen frames undrawn, a frame on
// the 8-bit screen is drawn only when something reads it: the buffer of a frame
// that the next one followed unread never shows it, the shown one does. With
// the choice off every frame is drawn as it is shown.
TEST_F(DDraw, UnseenFramesOfThe8BitScreenAreLeftUndrawnHeadless) {
    ASSERT_TRUE(IsHeadless());
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "unseen frames dropped" : "every frame drawn");
        RasterSetDropUnseenFrames(drop);
        sw.Start({0x000000, kRed, kGreen, kBlue, kGrey});
        auto frame = [&](float r, float g, float b) {
            ASSERT_EQ(sw.dev->BeginScene(), DD_OK);
            sw.ClearTo(r, g, b);
            ASSERT_EQ(sw.dev->EndScene(), DD_OK);
            ASSERT_EQ(sw.front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        };
        frame(0.5f, 0.5f, 0.5f);  // grey, read, so on both buffers in turn
        EXPECT_EQ(Software::Shown(sw.front, 10, 10), kGrey);
        frame(0.5f, 0.5f, 0.5f);
        EXPECT_EQ(Software::Shown(sw.front, 10, 10), kGrey);
        frame(1, 0, 0);  // red, never looked at
        frame(0, 1, 0);  // green
        EXPECT_EQ(Software::Shown(sw.front, 10, 10), kGreen);
        EXPECT_EQ(Software::Shown(sw.back, 10, 10), drop ? kGrey : kRed);
        EXPECT_EQ(sw.Stop(), 0u);
    }
    RasterSetDropUnseenFrames(false);
}

}  // namespace
}  // namespace ddrawtest
