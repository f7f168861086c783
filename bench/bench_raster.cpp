// Frame time of the rasteriser behind the Direct3D stand-in against two peers,
// on the same fixed set of textured triangles: 3000 triangles of 20 to 80
// pixels across, once opaque and once alpha-blended.
//
// Ours draws them, in batches of 40 triangles, with depth testing, either as the
// Direct3D back end sets its device ("full": a trilinear base texture modulated
// by the vertex colour plus a trilinear detail texture on the second stage) or
// with SDL's own texturing ("simple": one point-sampled texture); with all its
// threads (one per core, or GAME_RASTER_THREADS) and with 1, 2, 4 and 8; with
// the loops for the processor (AVX2 where present), or the baseline SSE2 ones
// under GAME_RASTER_KERNELS=sse2.
//
// SDL draws them with SDL_RenderGeometry on a software renderer into a 5-6-5
// surface, point-sampled and without depth.
//
// Mesa's llvmpipe draws them through an offscreen context into a 5-6-5 buffer
// with the same states: the fixed-function pipeline with two texture units, the
// same mip chains and filters, depth, blending, glFinish after every frame; with
// its threads at their default and at one. It takes its thread count once per
// process, so each case runs in a child process of its own. Without the library
// (libOSMesa, Debian's libosmesa6-dev) its cases are skipped.
//
// BM_OursClearAndCover times the start of a game frame alone on ours: the depth
// cleared and the land drawn over the whole screen with depth.
//
// At the end a table gives the ratios per case: ours / SDL and ours / llvmpipe.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "bench_main.h"
#include "rig/display.h"

#if __has_include(<GL/osmesa.h>)
#include <GL/gl.h>
#include <GL/osmesa.h>
// The header supplies only types and constants here. The entry points are looked up with dlopen
// while the program runs, so the library isn't needed for linking, and without the header the
// peer's code is left out altogether.
#define BENCH_OSMESA 1
#endif

extern char** environ;

namespace {

constexpr int kTriangles = 3000;
// Used twice: as the number of frames the child process times and as the fixed iteration count of
// its cases, so that each iteration reports one measured frame.
constexpr int kPeerFrames = 20;

// Corners in screen pixels with one depth for the whole triangle. VertexOf later spreads that
// depth a little over the corners.
struct Tri {
    float x[3], y[3], z, u[3], v[3];
};

// The fixed set, placed over a frame of the given size.
std::vector<Tri> MakeSet(int width, int height) {
    std::vector<Tri> out;
    // The fixed seed makes each call return the same triangles for the same size. All the
    // renderers depend on this, because each one, the child process included, builds the set for
    // itself.
    uint32_t seed = 4711;
    auto rnd = [&] {
        seed = seed * 214013u + 2531011u;
        // Takes 15 bits of the state, so the result runs from 0 to 1 with both ends included.
        return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int i = 0; i < kTriangles; ++i) {
        Tri t;
        // The centre can lie anywhere up to the picture's edge and a corner up to 48 pixels from
        // it (80 * 0.6), so some triangles reach outside the picture and need clipping.
        float cx = rnd() * width, cy = rnd() * height, size = 20.0f + 60.0f * rnd();
        for (int k = 0; k < 3; ++k) {
            // The corners start a third of a turn apart (2.0944 radians) and each is turned by up
            // to 1 radian more. Neighbours therefore stay at least about 1.09 radians apart, and
            // no triangle collapses into a line.
            float a = k * 2.0944f + rnd();
            t.x[k] = cx + std::cos(a) * size * 0.6f;
            t.y[k] = cy + std::sin(a) * size * 0.6f;
            t.u[k] = rnd();
            t.v[k] = rnd();
        }
        t.z = 0.05f + 0.9f * rnd();
        out.push_back(t);
    }
    return out;
}

// Makes a square 5-6-5 pattern that depends only on x, y and the salt. A smaller mip level is thus
// the top left corner of a larger one rather than a filtered copy. The OR with 0x0821 sets the
// lowest bit of red, green and blue, so no channel is ever zero: where x equals y and the salt is
// 0, the texel is exactly 0x0821.
std::vector<uint16_t> Texels(int side, uint32_t salt) {
    std::vector<uint16_t> t(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            t[static_cast<size_t>(y) * side + x] =
                static_cast<uint16_t>(((x ^ y) * 2654435761u + salt) >> 11) | 0x0821;
    return t;
}

// A vertex of the set as both pipelines take it: the screen position, depth,
// 1/w, colour and the two coordinate sets (the detail texture 16 times over).
struct Vtx {
    // The order of the fields is part of the contract with DrawIndexedPrimitive. Format 0x244
    // means a transformed position with 1/w, a diffuse colour and two coordinate sets, read
    // straight from this memory.
    float sx, sy, sz, rhw;
    uint32_t color;
    float tu, tv, tu2, tv2;
};

Vtx VertexOf(const Tri& t, int k, bool blended) {
    // A little depth across each triangle, for perspective.
    float depth = 10.0f + 100.0f * t.z + 2.0f * k;
    return {t.x[k], t.y[k], 1.0f - 10.0f / depth, 1.0f / depth, blended ? 0x80FFFFFFu : 0xFFFFFFFFu,
            t.u[k], t.v[k], t.u[k] * 16.0f, t.v[k] * 16.0f};
}

// The mip chains: a 256-texel base of 8 levels, a 64-texel detail of 6.
constexpr int kBaseSide = 256, kBaseLevels = 8, kDetailSide = 64, kDetailLevels = 6;
// The base texture uses salt 0, so another value here gives the detail texture a different
// pattern.
constexpr uint32_t kDetailSalt = 0x9E3779B9u;

// ---- Ours ----

// The Direct3D stand-in set up as the back end sets it up. `error` names the
// first call that failed.
struct Ours {
    // The pointers stay null until their creation succeeds. The destructor relies on this when
    // set-up stops halfway.
    IDirectDraw4* dd4 = nullptr;
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4 *front = nullptr, *back = nullptr, *z = nullptr, *base = nullptr, *detail = nullptr;
    IDirect3DTexture2 *baseTex = nullptr, *detailTex = nullptr;
    IDirect3DDevice3* dev = nullptr;
    IDirect3DViewport3* vp = nullptr;
    int w, h;
    // Empty as long as every call has succeeded. The benchmarks test this after construction
    // instead of a return value.
    std::string error;

    // Only DD_OK counts as success. The first failure's name is kept and later ones don't
    // overwrite it, since they often only follow from the first.
    bool Ok(HRESULT r, const char* what) {
        if (r == DD_OK) return true;
        if (error.empty()) error = std::string(what) + " failed";
        return false;
    }

    // Creates a mip chain and fills each level through a lock. The caller owns the returned
    // reference. When a lock fails, the surface is still returned and the failure shows only in
    // `error`.
    IDirectDrawSurface4* Texture(int side, int levels, uint32_t salt) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
        d.dwWidth = d.dwHeight = side;
        // Both chains end at 2 x 2 texels: 256 halved seven times and 64 halved five times. The
        // Mesa side has to declare the same last level.
        d.dwMipMapCount = levels;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 16;
        d.ddpfPixelFormat.dwRBitMask = 0xF800;
        d.ddpfPixelFormat.dwGBitMask = 0x07E0;
        d.ddpfPixelFormat.dwBBitMask = 0x001F;
        IDirectDrawSurface4* s = nullptr;
        if (!Ok(dd4->CreateSurface(&d, &s, nullptr), "CreateSurface (texture)")) return nullptr;
        IDirectDrawSurface4* level = s;
        for (int i = 0; i < levels && level; ++i) {
            DDSURFACEDESC2 l{};
            l.dwSize = sizeof l;
            if (!Ok(level->Lock(nullptr, &l, DDLOCK_WAIT, 0), "Lock (texture)")) break;
            // The size comes from the locked level itself, so each level gets a pattern of its own
            // width.
            std::vector<uint16_t> t = Texels(static_cast<int>(l.dwWidth), salt);
            // Rows are copied one at a time because the surface's pitch is in bytes and may be
            // larger than the width times two.
            for (uint32_t y = 0; y < l.dwHeight; ++y)
                std::memcpy(static_cast<uint8_t*>(l.lpSurface) + y * l.lPitch, t.data() + y * l.dwWidth, l.dwWidth * 2);
            level->Unlock(nullptr);
            DDSCAPS2 c{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0};
            IDirectDrawSurface4* next = nullptr;
            // GetAttachedSurface adds a reference. It can be dropped at once, because the top
            // surface keeps its whole chain alive. After the last level `next` stays null and ends
            // the loop.
            if (level->GetAttachedSurface(&c, &next) == DD_OK) next->Release();
            level = next;
        }
        return s;
    }

    // Sets up in the order the interfaces need and returns at the first failed step. An early
    // return still leaves a constructed object, so the destructor runs and releases what was made
    // up to then.
    Ours(int width, int height, bool full) : w(width), h(height) {
        HWND window = rig::TestWindow();
        IDirectDraw* dd = nullptr;
        if (!Ok(DirectDrawCreate(nullptr, &dd, nullptr), "DirectDrawCreate")) return;
        // The result is kept in `got` so that the first interface is released whether or not the
        // newer one was obtained.
        bool got = Ok(dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), "QueryInterface (DirectDraw4)");
        dd->Release();
        // Exclusive full-screen access comes first, since DirectDraw ties the change of mode and
        // the flipping primary surface to it.
        if (!got || !Ok(dd4->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), "SetCooperativeLevel") ||
            !Ok(dd4->SetDisplayMode(w, h, 16, 0, 0), "SetDisplayMode"))
            return;
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        d.dwBackBufferCount = 1;
        if (!Ok(dd4->CreateSurface(&d, &front, nullptr), "CreateSurface (primary)")) return;
        DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0};
        if (!Ok(front->GetAttachedSurface(&bc, &back), "GetAttachedSurface (back buffer)")) return;
        // The depth buffer has the size of the picture and 16 bits, like the depth asked of Mesa.
        // It is attached to the back buffer before the device is created on that buffer, so that
        // the device finds it.
        DDSURFACEDESC2 zd{};
        zd.dwSize = sizeof zd;
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        zd.dwWidth = w;
        zd.dwHeight = h;
        zd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        zd.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        zd.ddpfPixelFormat.dwZBufferBitDepth = 16;
        if (!Ok(dd4->CreateSurface(&zd, &z, nullptr), "CreateSurface (depth)") ||
            !Ok(back->AddAttachedSurface(z), "AddAttachedSurface") ||
            !Ok(dd4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), "QueryInterface (Direct3D3)") ||
            !Ok(d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev, nullptr), "CreateDevice") ||
            !Ok(d3d->CreateViewport(&vp, nullptr), "CreateViewport") || !Ok(dev->AddViewport(vp), "AddViewport"))
            return;
        D3DVIEWPORT2 v{};
        v.dwSize = sizeof v;
        v.dwWidth = w;
        v.dwHeight = h;
        // A viewport has to be added to the device before it can be made current, which is why
        // AddViewport comes earlier.
        if (!Ok(vp->SetViewport2(&v), "SetViewport2") || !Ok(dev->SetCurrentViewport(vp), "SetCurrentViewport")) return;
        base = Texture(kBaseSide, kBaseLevels, 0);
        detail = Texture(kDetailSide, kDetailLevels, kDetailSalt);
        if (!base || !detail ||
            !Ok(base->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&baseTex)), "QueryInterface") ||
            !Ok(detail->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&detailTex)), "QueryInterface"))
            return;
        // The device states of the renderer's world pass with detail textures.
        auto rs = [&](D3DRENDERSTATETYPE s, uint32_t val) { Ok(dev->SetRenderState(s, val), "SetRenderState"); };
        rs(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        rs(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
        rs(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
        rs(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        rs(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Blending is on for the opaque cases too. Their vertex alpha of 0xFF gives the source the
        // full weight and the picture behind it none. The Mesa side does the same, so both do
        // comparable work.
        rs(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        rs(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
        rs(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        // Stage 0 multiplies the base texture by the vertex colour; stage 1 adds the detail
        // texture to that result, which it reads as D3DTA_CURRENT. Each stage takes the coordinate
        // set of its own number, so the detail uses tu2 and tv2.
        for (uint32_t s = 0; s < 2; ++s) {
            auto ts = [&](D3DTEXTURESTAGESTATETYPE t, uint32_t val) {
                Ok(dev->SetTextureStageState(s, t, val), "SetTextureStageState");
            };
            ts(D3DTSS_TEXCOORDINDEX, s);
            ts(D3DTSS_MINFILTER, D3DTFN_LINEAR);
            ts(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
            ts(D3DTSS_MIPFILTER, D3DTFP_LINEAR);
            ts(D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(D3DTSS_COLORARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            ts(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            ts(D3DTSS_ALPHAARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
            ts(D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_ADD);
            ts(D3DTSS_ALPHAOP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        }
        Ok(dev->SetTexture(0, baseTex), "SetTexture");
        Ok(dev->SetTexture(1, detailTex), "SetTexture");
        // The simple case overrides the states just set: point sampling, no mip levels, and a
        // disabled colour operation on stage 1, which ends the texture cascade although the detail
        // texture stays bound.
        if (!full) {
            Ok(dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT), "SetTextureStageState");
            Ok(dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT), "SetTextureStageState");
            Ok(dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE), "SetTextureStageState");
            Ok(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), "SetTextureStageState");
        }
    }

    // The textures are unbound first, so that the device no longer refers to them when they are
    // released. The display mode is restored while the DirectDraw object still exists.
    ~Ours() {
        if (dev) {
            dev->SetTexture(0, nullptr);
            dev->SetTexture(1, nullptr);
        }
        if (baseTex) baseTex->Release();
        if (detailTex) detailTex->Release();
        if (base) base->Release();
        if (detail) detail->Release();
        if (vp) vp->Release();
        if (dev) dev->Release();
        if (z) z->Release();
        if (front) front->Release();
        if (d3d) d3d->Release();
        if (dd4) {
            dd4->RestoreDisplayMode();
            dd4->Release();
        }
    }

    // One frame; false (with `error`) when a call failed.
    bool Frame(const std::vector<Tri>& set, bool blended) {
        // Colour and depth are both cleared every frame, so a frame's cost doesn't depend on what
        // the one before it left behind.
        D3DRECT r{0, 0, w, h};
        if (!Ok(vp->Clear2(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), "Clear2") ||
            !Ok(dev->BeginScene(), "BeginScene") ||
            !Ok(dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, blended ? 0 : 1), "SetRenderState"))
            return false;
        // Room for 40 triangles of three corners each. The vertices aren't shared, so the indices
        // simply count from 0 to n - 1.
        Vtx v[120];
        uint16_t idx[120];
        int n = 0;
        bool ok = true;
        for (const Tri& t : set) {
            for (int k = 0; k < 3; ++k) {
                v[n] = VertexOf(t, k, blended);
                idx[n] = static_cast<uint16_t>(n);
                ++n;
            }
            if (n == 120) {
                // After a failed draw `ok` stays false and the remaining draws are skipped, but
                // the loop runs on so that the scene is still closed below.
                ok = ok && Ok(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, n, idx, n,
                                                        D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT),
                              "DrawIndexedPrimitive");
                n = 0;
            }
        }
        // Draws an incomplete last batch. The fixed set of 3000 triangles divides into 75 full
        // batches and leaves nothing for this line.
        if (n) ok = ok && Ok(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, n, idx, n, 0), "DrawIndexedPrimitive");
        // `ok` stands last so that EndScene is called even when a draw failed. Tested first, it
        // would leave the scene open.
        return Ok(dev->EndScene(), "EndScene") && Ok(front->Flip(nullptr, DDFLIP_WAIT), "Flip") && ok;
    }

    // A game frame's start: the depth cleared, then the land drawn over the
    // whole screen with depth (two triangles); false (with `error`) when a call failed.
    bool ClearAndCover() {
        D3DRECT r{0, 0, w, h};
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        // Depth runs from 0.5 at the top to 0.6 at the bottom, always nearer than the cleared 1.0,
        // so every pixel passes the test and is written. That is also why the colour needn't be
        // cleared. 1/w is the same at all corners, so the texture has no perspective.
        Vtx v[4] = {{0, 0, 0.5f, 0.1f, 0xFFFFFFFFu, 0, 0, 0, 0},
                    {fw, 0, 0.5f, 0.1f, 0xFFFFFFFFu, 1, 0, 16, 0},
                    {fw, fh, 0.6f, 0.1f, 0xFFFFFFFFu, 1, 1, 16, 16},
                    {0, fh, 0.6f, 0.1f, 0xFFFFFFFFu, 0, 1, 0, 16}};
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return Ok(vp->Clear2(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), "Clear2") && Ok(dev->BeginScene(), "BeginScene") &&
               Ok(dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1), "SetRenderState") &&
               Ok(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, 4, idx, 6,
                                            D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT),
                  "DrawIndexedPrimitive") &&
               Ok(dev->EndScene(), "EndScene") && Ok(front->Flip(nullptr, DDFLIP_WAIT), "Flip");
    }
};

// These words appear in the benchmark labels and in the rows of the final table.
const char* Kind(bool blended, bool full) {
    return blended ? (full ? "blended full" : "blended simple") : (full ? "opaque full" : "opaque simple");
}

void BM_Ours(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    bool blended = state.range(2) != 0, full = state.range(3) != 0;
    int threads = static_cast<int>(state.range(4));
    DDSetCapsForTest(DDDefaultCapsForTest());
    RasterSetThreads(threads);
    std::vector<Tri> set = MakeSet(w, h);
    {
        // The inner block destroys the device before the thread count is set back after it. The
        // label is built inside the block, while the case's own thread count still applies.
        Ours ours(w, h, full);
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
        } else {
            for (auto _ : state)
                if (!ours.Frame(set, blended)) {
                    // The benchmark library expects the loop to be left once an error is reported,
                    // hence the break that follows.
                    state.SkipWithError(ours.error.c_str());
                    break;
                }
        }
        state.SetLabel(std::string(Kind(blended, full)) + ", " + std::to_string(RasterThreadCount()) + " threads, " +
                       RasterKernelSet());
    }
    RasterSetThreads(0);
}

// The start of a game frame alone: the depth clear and the first draw over it.
void BM_OursClearAndCover(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    int threads = static_cast<int>(state.range(2));
    DDSetCapsForTest(DDDefaultCapsForTest());
    RasterSetThreads(threads);
    {
        // Built with the simple states, so the covering draw samples one texture without
        // filtering.
        Ours ours(w, h, false);
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
        } else {
            for (auto _ : state)
                if (!ours.ClearAndCover()) {
                    state.SkipWithError(ours.error.c_str());
                    break;
                }
        }
        state.SetLabel("depth clear and cover, " + std::to_string(RasterThreadCount()) + " threads, " +
                       RasterKernelSet());
    }
    RasterSetThreads(0);
}

// ---- SDL's software renderer ----

void BM_SDL(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    bool blended = state.range(2) != 0;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
    // Each step is tried only if the one before it worked. A failure anywhere ends in a null
    // `tex`, which is the one thing tested below.
    SDL_Renderer* r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    // The surface made from these texels uses their memory instead of copying it, so the vector
    // has to outlive it. The pitch is given in bytes, two per texel.
    std::vector<uint16_t> texels = Texels(kBaseSide, 0);
    SDL_Surface* ts =
        SDL_CreateRGBSurfaceWithFormatFrom(texels.data(), kBaseSide, kBaseSide, 16, kBaseSide * 2, SDL_PIXELFORMAT_RGB565);
    SDL_Texture* tex = r && ts ? SDL_CreateTextureFromSurface(r, ts) : nullptr;
    if (!tex) {
        state.SkipWithError("SDL's software renderer could not be set up");
    } else {
        SDL_SetTextureBlendMode(tex, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        // The vertices are prepared before the timing starts. No index list is passed, so each run
        // of three vertices is one triangle.
        std::vector<SDL_Vertex> verts;
        for (const Tri& t : MakeSet(w, h))
            for (int k = 0; k < 3; ++k) {
                SDL_Vertex v;
                v.position = {t.x[k], t.y[k]};
                v.color = {255, 255, 255, static_cast<Uint8>(blended ? 128 : 255)};
                v.tex_coord = {t.u[k], t.v[k]};
                verts.push_back(v);
            }
        for (auto _ : state) {
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            if (SDL_RenderGeometry(r, tex, verts.data(), static_cast<int>(verts.size()), nullptr, 0) != 0) {
                state.SkipWithError("SDL_RenderGeometry failed");
                break;
            }
            // The present belongs to the timed frame, so that any drawing the renderer still has
            // queued is carried out within the iteration.
            SDL_RenderPresent(r);
        }
    }
    state.SetLabel(blended ? "blended" : "opaque");
    // Released in reverse order of creation: the texture before its renderer, and the renderer
    // before the surface it draws into.
    if (tex) SDL_DestroyTexture(tex);
    if (ts) SDL_FreeSurface(ts);
    if (r) SDL_DestroyRenderer(r);
    if (surface) SDL_FreeSurface(surface);
}

// ---- Mesa's llvmpipe ----

#ifdef BENCH_OSMESA
// The library's entry points, found at run time.
struct Mesa {
    void* lib = nullptr;
// Declares a member with the name and type of the library's function, so that calls through the
// struct read like ordinary GL calls while going through a pointer found at run time.
#define GLFN(name) decltype(&::name) name = nullptr;
    GLFN(OSMesaCreateContextExt) GLFN(OSMesaMakeCurrent) GLFN(OSMesaDestroyContext) GLFN(OSMesaGetProcAddress)
    GLFN(glViewport) GLFN(glMatrixMode) GLFN(glLoadIdentity) GLFN(glOrtho) GLFN(glEnable) GLFN(glDisable)
    GLFN(glDepthFunc) GLFN(glDepthMask) GLFN(glBlendFunc) GLFN(glClearColor) GLFN(glClearDepth) GLFN(glClear)
    GLFN(glGenTextures) GLFN(glBindTexture) GLFN(glTexImage2D) GLFN(glTexParameteri) GLFN(glTexEnvi)
    GLFN(glActiveTexture) GLFN(glClientActiveTexture) GLFN(glEnableClientState) GLFN(glVertexPointer)
    GLFN(glColorPointer) GLFN(glTexCoordPointer) GLFN(glDrawArrays) GLFN(glFinish) GLFN(glGetError)
    GLFN(glPixelStorei) GLFN(glShadeModel) GLFN(glHint)
#undef GLFN

    template <typename F>
    bool Find(F& f, const char* name) {
        // Looks for an exported symbol first and then asks the library's own lookup. While
        // OSMesaGetProcAddress itself is being searched for, that pointer is still null and the
        // second way is skipped.
        f = reinterpret_cast<F>(dlsym(lib, name));
        if (!f && OSMesaGetProcAddress) f = reinterpret_cast<F>(OSMesaGetProcAddress(name));
        return f != nullptr;
    }

    bool Load() {
        lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libOSMesa.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool ok = Find(OSMesaGetProcAddress, "OSMesaGetProcAddress");
// Find stands before `ok` in the condition, so every pointer is looked up even after one is
// missing. OSMesaGetProcAddress has to be found beforehand because the others may need it.
#define GLFN(name) ok = Find(name, #name) && ok;
        GLFN(OSMesaCreateContextExt) GLFN(OSMesaMakeCurrent) GLFN(OSMesaDestroyContext)
        GLFN(glViewport) GLFN(glMatrixMode) GLFN(glLoadIdentity) GLFN(glOrtho) GLFN(glEnable) GLFN(glDisable)
        GLFN(glDepthFunc) GLFN(glDepthMask) GLFN(glBlendFunc) GLFN(glClearColor) GLFN(glClearDepth) GLFN(glClear)
        GLFN(glGenTextures) GLFN(glBindTexture) GLFN(glTexImage2D) GLFN(glTexParameteri) GLFN(glTexEnvi)
        GLFN(glActiveTexture) GLFN(glClientActiveTexture) GLFN(glEnableClientState) GLFN(glVertexPointer)
        GLFN(glColorPointer) GLFN(glTexCoordPointer) GLFN(glDrawArrays) GLFN(glFinish) GLFN(glGetError)
        GLFN(glPixelStorei) GLFN(glShadeModel) GLFN(glHint)
#undef GLFN
        return ok;
    }
};

// The peer's side, in the child process: the frame times in seconds on standard
// output, one a line, or a line "error: ..." and a failing exit.
int RunLlvmpipe(int w, int h, bool blended, bool full, int frames) {
    Mesa m;
    if (!m.Load()) {
        std::printf("error: libOSMesa not found\n");
        return 1;
    }
    // Asks for 16 bits of depth, as on our side, and for no stencil or accumulation buffer.
    OSMesaContext ctx = m.OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
    // The picture is drawn straight into this memory, which therefore has to last as long as the
    // context is in use.
    std::vector<uint16_t> buffer(static_cast<size_t>(w) * h);
    if (!ctx || !m.OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, w, h)) {
        std::printf("error: no offscreen context\n");
        return 1;
    }
    m.glViewport(0, 0, w, h);
    // The projection maps depth z to 2z - 1, which the viewport turns back into z: 0.8 becomes 0.6
    // and then 0.8 again. Depth values thus mean the same as on our side. It leaves w as it is, so
    // the division by w still happens afterwards.
    m.glMatrixMode(GL_PROJECTION);
    m.glLoadIdentity();
    // Screen pixels, y down, depth 0..1; positions come as (x w, y w, z w, w).
    m.glOrtho(0, w, h, 0, 0, -1);
    m.glMatrixMode(GL_MODELVIEW);
    m.glLoadIdentity();
    m.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m.glShadeModel(GL_SMOOTH);
    m.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    GLuint tex[2];
    m.glGenTextures(2, tex);
    // Fills and configures the texture of one unit and leaves that unit active. The glTexEnvi
    // calls after each use depend on this, as they act on the active unit.
    auto chain = [&](int unit, int side, int levels, uint32_t salt, bool mips) {
        m.glActiveTexture(GL_TEXTURE0 + unit);
        m.glBindTexture(GL_TEXTURE_2D, tex[unit]);
        for (int l = 0; l < (mips ? levels : 1); ++l) {
            std::vector<uint16_t> t = Texels(side >> l, salt);
            m.glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, side >> l, side >> l, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, t.data());
        }
        // The chain stops at 2 x 2. Without this limit GL would expect levels down to 1 x 1 and
        // treat the texture as incomplete, which turns texturing off for the unit.
        m.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mips ? levels - 1 : 0);
        m.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
        m.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mips ? GL_LINEAR : GL_NEAREST);
        // The detail coordinates run up to 16, so the texture has to repeat.
        m.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        m.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        m.glEnable(GL_TEXTURE_2D);
    };
    // Unit 0: the base texture times the vertex colour; unit 1 adds the detail.
    chain(0, kBaseSide, kBaseLevels, 0, full);
    m.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // In the simple case unit 1 is never enabled, which corresponds to the disabled second stage
    // on our side.
    if (full) {
        chain(1, kDetailSide, kDetailLevels, kDetailSalt, true);
        m.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    }
    m.glEnable(GL_DEPTH_TEST);
    m.glDepthFunc(GL_LEQUAL);
    m.glEnable(GL_BLEND);
    m.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m.glDisable(GL_CULL_FACE);
    m.glClearColor(0, 0, 0, 1);
    m.glClearDepth(1.0);

    struct GlVertex {
        float pos[4];
        uint8_t rgba[4];
        float uv[2], uv2[2];
    };
    std::vector<GlVertex> verts;
    for (const Tri& t : MakeSet(w, h))
        for (int k = 0; k < 3; ++k) {
            Vtx v = VertexOf(t, k, blended);
            // The inverse of 1/w is the distance. Multiplying the screen position by it cancels
            // GL's division by w and still gives perspective-correct texturing. At a distance of
            // 50, sx = 100 and sz = 0.8 are sent as 5000 and 40 with w = 50.
            float cw = 1.0f / v.rhw;
            GlVertex g{{v.sx * cw, v.sy * cw, v.sz * cw, cw},
                       {255, 255, 255, static_cast<uint8_t>(v.color >> 24)},
                       {v.tu, v.tv},
                       {v.tu2, v.tv2}};
            verts.push_back(g);
        }
    m.glEnableClientState(GL_VERTEX_ARRAY);
    m.glEnableClientState(GL_COLOR_ARRAY);
    // The pointers refer to the vector's own storage, so `verts` must not grow or move from here
    // on. The stride is the size of a whole vertex because the attributes are interleaved.
    m.glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), verts[0].pos);
    m.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), verts[0].rgba);
    for (int unit = 0; unit < (full ? 2 : 1); ++unit) {
        // Coordinate arrays have a unit selection of their own, separate from the glActiveTexture
        // used for the textures.
        m.glClientActiveTexture(GL_TEXTURE0 + unit);
        m.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m.glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), unit ? verts[0].uv2 : verts[0].uv);
    }
    // GL keeps an error until it is asked for, so this one check covers all the set-up calls
    // above.
    if (m.glGetError() != GL_NO_ERROR) {
        std::printf("error: the states were refused\n");
        return 1;
    }
    // Batches of 40 triangles, as ours.
    auto frame = [&] {
        m.glDepthMask(GL_TRUE);  // the clear obeys the mask
        m.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m.glDepthMask(blended ? GL_FALSE : GL_TRUE);
        for (int first = 0; first < static_cast<int>(verts.size()); first += 120)
            m.glDrawArrays(GL_TRIANGLES, first, std::min(120, static_cast<int>(verts.size()) - first));
        // Waits until the picture is complete. Otherwise the time would cover little more than
        // handing over the commands.
        m.glFinish();
    };
    // Three frames are drawn without being timed, to keep the one-off work of the first draws out
    // of the results.
    for (int i = 0; i < 3; ++i) frame();
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        frame();
        std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // By now the times have been printed. The parent searches the whole text for "error: ", so
    // this line makes it discard them.
    if (m.glGetError() != GL_NO_ERROR) {
        std::printf("error: drawing failed\n");
        return 1;
    }
    m.OSMesaDestroyContext(ctx);
    return 0;
}
#endif

// The parent's side: runs the peer in a child process (this program again) with
// llvmpipe's thread count, and reads its frame times.
bool LlvmpipeTimes(int w, int h, bool blended, bool full, int threads, std::vector<double>* times, std::string* error) {
#ifndef BENCH_OSMESA
    (void)w, (void)h, (void)blended, (void)full, (void)threads, (void)times;
    *error = "built without the OSMesa headers";
    return false;
#else
    int out[2];
    if (pipe(out) != 0) {
        *error = "no pipe";
        return false;
    }
    // With the program name these make seven arguments, the number by which main recognises the
    // peer. Their order has to match the way main reads them.
    std::string args[] = {"--llvmpipe-peer", std::to_string(w), std::to_string(h), std::to_string(blended ? 1 : 0),
                          std::to_string(full ? 1 : 0), std::to_string(kPeerFrames)};
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    // Both variables are dropped from the copied environment, so that the values added below are
    // the only ones the child sees.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0 && std::strncmp(*e, "GALLIUM_DRIVER=", 15) != 0)
            envText.push_back(*e);
    envText.push_back("GALLIUM_DRIVER=llvmpipe");
    // For 0 threads the variable stays unset and the library chooses its own number.
    if (threads > 0) envText.push_back("LP_NUM_THREADS=" + std::to_string(threads));
    std::vector<char*> envp;
    // The pointers are collected only once the list of strings is complete, since adding another
    // string could move them.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe, wherever this process's own descriptor 1
    // points at that moment.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its copy of the writing end. With it open, the read loop would
    // never see the end of the data.
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe has been read to its end, so the child can't hang on a full
    // pipe while the parent waits for it.
    if (spawned == 0) waitpid(pid, &status, 0);
    size_t at = text.find("error: ");
    // A child that was ended by a signal, or that failed without a message, gives the general
    // text. Otherwise the words after "error: " are taken up to the end of the line, for example
    // "libOSMesa not found".
    if (spawned != 0 || at != std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = at != std::string::npos ? text.substr(at + 7, text.find('\n', at) - at - 7) : "the peer failed";
        return false;
    }
    times->clear();
    // Reads one number per line. A last line without a line break counts as incomplete and is
    // dropped, and the count is checked afterwards.
    for (size_t p = 0; p < text.size();) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) break;
        times->push_back(std::strtod(text.c_str() + p, nullptr));
        p = e + 1;
    }
    if (times->size() != static_cast<size_t>(kPeerFrames)) {
        *error = "the peer sent too few frames";
        return false;
    }
    return true;
#endif
}

void BM_Llvmpipe(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    bool blended = state.range(2) != 0, full = state.range(3) != 0;
    int threads = static_cast<int>(state.range(4));
    std::vector<double> times;
    std::string error;
    if (!LlvmpipeTimes(w, h, blended, full, threads, &times, &error)) {
        state.SkipWithError(("llvmpipe skipped: " + error).c_str());
        return;
    }
    size_t i = 0;
    // The loop does no work of its own; it hands the child's measured times to the library, one
    // per iteration. The modulo keeps the index in range whatever the iteration count.
    for (auto _ : state) state.SetIterationTime(times[i++ % times.size()]);
    state.SetLabel(std::string(Kind(blended, full)) + ", " + (threads ? "1 thread" : "its threads"));
}

// ---- The cases ----

const std::pair<int, int> kSizes[] = {{640, 480}, {1024, 768}};

// The order of the arguments has to match both the state.range indices in BM_Ours and the names
// that Ratios puts together. A thread count of 0 stands for the rasteriser's default.
void OursCases(benchmark::internal::Benchmark* b) {
    for (int full : {1, 0})
        for (int blended : {0, 1})
            for (auto [w, h] : kSizes)
                for (int threads : {0, 1, 2, 4, 8}) b->Args({w, h, blended, full, threads});
    b->Unit(benchmark::kMillisecond);
}

void ClearCases(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : kSizes)
        for (int threads : {0, 1}) b->Args({w, h, threads});
    b->Unit(benchmark::kMicrosecond);
}

// There is no simple or full argument, because SDL draws only one way. The table shows the same
// SDL time in both rows.
void SdlCases(benchmark::internal::Benchmark* b) {
    for (int blended : {0, 1})
        for (auto [w, h] : kSizes) b->Args({w, h, blended});
    b->Unit(benchmark::kMillisecond);
}

void LlvmpipeCases(benchmark::internal::Benchmark* b) {
    for (int full : {1, 0})
        for (int blended : {0, 1})
            for (auto [w, h] : kSizes)
                for (int threads : {0, 1}) b->Args({w, h, blended, full, threads});
    // Manual time makes the library use the child's figures instead of timing the loop, which is
    // almost empty.
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerFrames);
}

BENCHMARK(BM_Ours)->Apply(OursCases);
BENCHMARK(BM_OursClearAndCover)->Apply(ClearCases);
BENCHMARK(BM_SDL)->Apply(SdlCases);
BENCHMARK(BM_Llvmpipe)->Apply(LlvmpipeCases);

// Keeps the time of every case (the median where there are repetitions) for
// the table of ratios.
// Keeps the median time of every case for the ratios, and reports as its base
// reporter does.
template <class Base>
class Keeper : public Base {
public:
    using Run = benchmark::BenchmarkReporter::Run;
    // Times by case name, in the unit of each case. Those that the table reads are in
    // milliseconds.
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A skipped or failed case leaves no entry and shows as a dash in the table.
            if (r.error_occurred) continue;
            // With repetitions the single runs arrive first and overwrite each other; the median
            // comes after them and is what remains. Mean and deviation are passed over.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            // The key uses only the function and its arguments, for example
            // "BM_Ours/640/480/0/1/0". The full name would also contain additions such as the
            // iteration count, and Ratios wouldn't find it.
            ms[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        }
        Base::ReportRuns(runs);
    }
};

// The table of frame times and ratios.
std::string Ratios(const std::map<std::string, double>& ms) {
    // -1 marks a missing time. `cell` prints it as a dash and `ratio` passes it on.
    auto get = [&](const std::string& name) {
        auto it = ms.find(name);
        return it == ms.end() ? -1.0 : it->second;
    };
    auto cell = [](double v) {
        char b[32];
        if (v < 0)
            std::snprintf(b, sizeof b, "%9s", "-");
        else
            std::snprintf(b, sizeof b, "%9.2f", v);
        return std::string(b);
    };
    // A missing or zero divisor gives a dash instead of a division. 2.00 ms against a peer's 4.00
    // ms gives 0.50.
    auto ratio = [&](double a, double b) { return a < 0 || b <= 0 ? cell(-1) : cell(a / b); };
    std::string table = "\nFrame times (ms) and ratios per case; below 1 is faster than the peer.\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-26s %9s %9s %9s %9s %9s %9s %9s %9s\n", "case", "ours", "ours 1t", "SDL",
                  "llvmpipe", "llvm 1t", "ours/SDL", "ours/llvm", "1t/1t");
    table += line;
    for (int full : {1, 0})
        for (int blended : {0, 1})
            for (auto [w, h] : kSizes) {
                // Builds the part of the key that our cases and llvmpipe's share; only the thread
                // count is added to it. SDL's key leaves out `full`.
                std::string a = std::to_string(w) + "/" + std::to_string(h) + "/" + std::to_string(blended) + "/" +
                                std::to_string(full);
                double ours = get("BM_Ours/" + a + "/0"), ours1 = get("BM_Ours/" + a + "/1");
                double sdl = get("BM_SDL/" + std::to_string(w) + "/" + std::to_string(h) + "/" + std::to_string(blended));
                double llvm = get("BM_Llvmpipe/" + a + "/0"), llvm1 = get("BM_Llvmpipe/" + a + "/1");
                char name[64];
                std::snprintf(name, sizeof name, "%dx%d %s", w, h, Kind(blended != 0, full != 0));
                std::snprintf(line, sizeof line, "%-26s %s %s %s %s %s %s %s %s\n", name, cell(ours).c_str(),
                              cell(ours1).c_str(), cell(sdl).c_str(), cell(llvm).c_str(), cell(llvm1).c_str(),
                              ratio(ours, sdl).c_str(), ratio(ours, llvm).c_str(), ratio(ours1, llvm1).c_str());
                table += line;
            }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BENCH_OSMESA
    // This has to come before standard output is redirected, because the peer sends its times
    // there, into the parent's pipe.
    if (argc == 7 && std::strcmp(argv[1], "--llvmpipe-peer") == 0)
        return RunLlvmpipe(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]) != 0, std::atoi(argv[5]) != 0,
                           std::atoi(argv[6]));
#endif
    KeepStdoutForResults(argc, argv);
    // No window: the pictures stay in memory.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The table goes with a console report; beside any other format, to standard error.
    std::string format = "console";
    // The format is read before Initialize, which removes the options it recognises from the
    // arguments. If the option is given more than once, the last one counts.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) format = argv[i] + 19;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (format == "console") {
        Keeper<benchmark::ConsoleReporter> keeper;
        benchmark::RunSpecifiedBenchmarks(&keeper);
        std::cout << Ratios(keeper.ms) << std::flush;
    } else if (format == "json") {
        // The table goes to standard error so that standard output remains valid JSON.
        Keeper<benchmark::JSONReporter> keeper;
        benchmark::RunSpecifiedBenchmarks(&keeper);
        std::cerr << Ratios(keeper.ms) << std::flush;
    } else {
        benchmark::RunSpecifiedBenchmarks();  // the library's reporter for the format, no table
    }
    benchmark::Shutdown();
    std::cout.flush();
    return 0;
}
