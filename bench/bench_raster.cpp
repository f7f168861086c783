// Frame time of the rasteriser behind the Direct3D stand-in against SDL's own
// software renderer, on the same fixed set of textured triangles: 3000
// triangles of 20 to 80 pixels across, once opaque and once alpha-blended.
// Ours draws them, in batches of 40 triangles, with depth testing and either
// as the Direct3D back end sets its device ("full": a trilinear base texture
// modulated by the vertex colour plus a trilinear detail texture on the second
// stage) or with SDL's own texturing ("simple": one point-sampled texture).
// SDL draws them with SDL_RenderGeometry on a software renderer into a 5-6-5
// surface, point-sampled and without depth.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "rig/display.h"

namespace {

constexpr int kTriangles = 3000;

struct Tri {
    float x[3], y[3], z, u[3], v[3];
};

// The fixed set, placed over a frame of the given size.
std::vector<Tri> MakeSet(int width, int height) {
    std::vector<Tri> out;
    uint32_t seed = 4711;
    auto rnd = [&] {
        seed = seed * 214013u + 2531011u;
        return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int i = 0; i < kTriangles; ++i) {
        Tri t;
        float cx = rnd() * width, cy = rnd() * height, size = 20.0f + 60.0f * rnd();
        for (int k = 0; k < 3; ++k) {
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

std::vector<uint16_t> Texels(int side, uint32_t salt) {
    std::vector<uint16_t> t(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            t[static_cast<size_t>(y) * side + x] =
                static_cast<uint16_t>(((x ^ y) * 2654435761u + salt) >> 11) | 0x0821;
    return t;
}

// The Direct3D stand-in set up as the back end sets it up.
struct Ours {
    IDirectDraw4* dd4 = nullptr;
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4 *front = nullptr, *back = nullptr, *z = nullptr, *base = nullptr, *detail = nullptr;
    IDirect3DTexture2 *baseTex = nullptr, *detailTex = nullptr;
    IDirect3DDevice3* dev = nullptr;
    IDirect3DViewport3* vp = nullptr;
    int w, h;

    IDirectDrawSurface4* Texture(int side, int levels, uint32_t salt) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
        d.dwWidth = d.dwHeight = side;
        d.dwMipMapCount = levels;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 16;
        d.ddpfPixelFormat.dwRBitMask = 0xF800;
        d.ddpfPixelFormat.dwGBitMask = 0x07E0;
        d.ddpfPixelFormat.dwBBitMask = 0x001F;
        IDirectDrawSurface4* s = nullptr;
        dd4->CreateSurface(&d, &s, nullptr);
        IDirectDrawSurface4* level = s;
        for (int i = 0; i < levels && level; ++i) {
            DDSURFACEDESC2 l{};
            l.dwSize = sizeof l;
            level->Lock(nullptr, &l, DDLOCK_WAIT, 0);
            std::vector<uint16_t> t = Texels(static_cast<int>(l.dwWidth), salt);
            std::memcpy(l.lpSurface, t.data(), t.size() * 2);
            level->Unlock(nullptr);
            DDSCAPS2 c{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0};
            IDirectDrawSurface4* next = nullptr;
            if (level->GetAttachedSurface(&c, &next) == DD_OK) next->Release();
            level = next;
        }
        return s;
    }

    Ours(int width, int height, bool full) : w(width), h(height) {
        HWND window = rig::TestWindow();
        IDirectDraw* dd = nullptr;
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4));
        dd->Release();
        dd4->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        dd4->SetDisplayMode(w, h, 16, 0, 0);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        d.dwBackBufferCount = 1;
        dd4->CreateSurface(&d, &front, nullptr);
        DDSCAPS2 bc{DDSCAPS_BACKBUFFER, 0};
        front->GetAttachedSurface(&bc, &back);
        DDSURFACEDESC2 zd{};
        zd.dwSize = sizeof zd;
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        zd.dwWidth = w;
        zd.dwHeight = h;
        zd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        zd.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        zd.ddpfPixelFormat.dwZBufferBitDepth = 16;
        dd4->CreateSurface(&zd, &z, nullptr);
        back->AddAttachedSurface(z);
        dd4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d));
        d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev, nullptr);
        d3d->CreateViewport(&vp, nullptr);
        dev->AddViewport(vp);
        D3DVIEWPORT2 v{};
        v.dwSize = sizeof v;
        v.dwWidth = w;
        v.dwHeight = h;
        vp->SetViewport2(&v);
        dev->SetCurrentViewport(vp);
        base = Texture(256, 8, 0);
        detail = Texture(64, 6, 0x9E3779B9u);
        base->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&baseTex));
        detail->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&detailTex));
        // The device states of the renderer's world pass with detail textures.
        auto rs = [&](D3DRENDERSTATETYPE s, uint32_t val) { dev->SetRenderState(s, val); };
        rs(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        rs(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
        rs(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
        rs(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        rs(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        rs(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        rs(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
        rs(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        for (uint32_t s = 0; s < 2; ++s) {
            auto ts = [&](D3DTEXTURESTAGESTATETYPE t, uint32_t val) { dev->SetTextureStageState(s, t, val); };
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
        dev->SetTexture(0, baseTex);
        dev->SetTexture(1, detailTex);
        if (!full) {
            dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
            dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
            dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        }
    }

    ~Ours() {
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        baseTex->Release();
        detailTex->Release();
        base->Release();
        detail->Release();
        vp->Release();
        dev->Release();
        z->Release();
        front->Release();
        d3d->Release();
        dd4->RestoreDisplayMode();
        dd4->Release();
    }

    struct Vtx {
        float sx, sy, sz, rhw;
        uint32_t color;
        float tu, tv, tu2, tv2;
    };

    void Frame(const std::vector<Tri>& set, bool blended) {
        D3DRECT r{0, 0, w, h};
        vp->Clear2(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, blended ? 0 : 1);
        uint32_t color = blended ? 0x80FFFFFFu : 0xFFFFFFFFu;
        Vtx v[120];
        uint16_t idx[120];
        int n = 0;
        for (const Tri& t : set) {
            for (int k = 0; k < 3; ++k) {
                // A little depth across each triangle, for perspective.
                float depth = 10.0f + 100.0f * t.z + 2.0f * k;
                v[n] = {t.x[k], t.y[k], 1.0f - 10.0f / depth, 1.0f / depth, color, t.u[k], t.v[k],
                        t.u[k] * 16.0f, t.v[k] * 16.0f};
                idx[n] = static_cast<uint16_t>(n);
                ++n;
            }
            if (n == 120) {
                dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, n, idx, n,
                                          D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT);
                n = 0;
            }
        }
        if (n) dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, n, idx, n, 0);
        dev->EndScene();
        front->Flip(nullptr, DDFLIP_WAIT);
    }
};

void BM_Ours(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    bool blended = state.range(2) != 0, full = state.range(3) != 0;
    DDSetCapsForTest(DDDefaultCapsForTest());
    std::vector<Tri> set = MakeSet(w, h);
    Ours ours(w, h, full);
    for (auto _ : state) ours.Frame(set, blended);
    state.SetLabel(std::string(blended ? "blended" : "opaque") + (full ? " full" : " simple"));
}

void BM_SDL(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    bool blended = state.range(2) != 0;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    std::vector<uint16_t> texels = Texels(256, 0);
    SDL_Surface* ts = SDL_CreateRGBSurfaceWithFormatFrom(texels.data(), 256, 256, 16, 512, SDL_PIXELFORMAT_RGB565);
    SDL_Texture* tex = SDL_CreateTextureFromSurface(r, ts);
    SDL_SetTextureBlendMode(tex, blended ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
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
        SDL_RenderGeometry(r, tex, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
        SDL_RenderPresent(r);
    }
    state.SetLabel(blended ? "blended" : "opaque");
    SDL_DestroyTexture(tex);
    SDL_FreeSurface(ts);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int blended : {0, 1}) {
        b->Args({640, 480, blended, 1});
        b->Args({1024, 768, blended, 1});
    }
    b->Unit(benchmark::kMillisecond);
}

void SimpleSizes(benchmark::internal::Benchmark* b) {
    for (int blended : {0, 1}) {
        b->Args({640, 480, blended, 0});
        b->Args({1024, 768, blended, 0});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)->Apply(Sizes)->Apply(SimpleSizes);
BENCHMARK(BM_SDL)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    // No window: the pictures stay in memory.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
