#include "platform/ddraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/present.h"
#include "platform/raster.h"
#include "platform/bytes.h"

namespace {
class SurfaceImpl;
class PaletteImpl;
class DeviceImpl;
}  // namespace

struct PlatformDC {
    SurfaceImpl* surface = nullptr;  // a surface's context
    PlatformBitmap* bitmap = nullptr;      // a memory context's selected bitmap
};

struct PlatformBitmap {
    int width = 0, height = 0, bitsPixel = 24;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
};

namespace {

// ---- Machine, failures, recorder ----

DDTestCaps caps;
bool capsReady = false;

struct Failure {
    HRESULT result = DD_OK;
    int times = 0, after = 0;
};
Failure failures[DDCALL_COUNT];

bool recording = false;
std::vector<DDRecordedCall> recordedCalls;
std::vector<DDDrawRecord> recordedDraws;

int liveObjects = 0;
int presents = 0;
uint32_t modifications = 0;  // stamps surface contents

const DDTestCaps& Caps() {
    if (!capsReady) {
        caps = DDDefaultCapsForTest();
        capsReady = true;
    }
    return caps;
}

// Takes an injected failure of this call, if one is due.
bool Injected(DDCall call, HRESULT* result) {
    Failure& f = failures[call];
    if (f.times <= 0) return false;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    --f.times;
    *result = f.result;
    return true;
}

void Rec(DDCall call, const void* object, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, float f = 0) {
    if (recording) recordedCalls.push_back({call, object, a, b, c, f, -1});
}

DDPIXELFORMAT RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
}

DDPIXELFORMAT PaletteFormat() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    pf.dwRGBBitCount = 8;
    return pf;
}

DDPIXELFORMAT DepthFormat(uint32_t bits, uint32_t stencil) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_ZBUFFER | (stencil ? DDPF_STENCILBUFFER : 0);
    pf.dwZBufferBitDepth = bits;
    pf.dwStencilBitDepth = stencil;
    return pf;
}

DDPIXELFORMAT ModeFormat(int bpp) { return bpp == 8 ? PaletteFormat() : RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0); }

GUID MakeGuid(uint32_t kind, uint32_t index) {
    GUID g{};
    g.Data1 = kind + index;
    g.Data4[7] = static_cast<uint8_t>(index);
    return g;
}
std::vector<GUID> adapterGuids, driverGuids;

// ---- The display ----

DDTestMode displayMode{0, 0, 0};
HWND coopWindow = nullptr;
bool exclusive = false;
bool coopSet = false;
SurfaceImpl* primary = nullptr;

const DDTestMode& CurrentMode() {
    if (displayMode.width == 0) displayMode = Caps().desktop;
    return displayMode;
}

std::vector<SurfaceImpl*> surfaces;
std::vector<DeviceImpl*> devices;
std::vector<PlatformDC*> dcs;
std::vector<PlatformBitmap*> bitmaps;

void LoseVideoSurfaces();

// ---- Palettes ----

class PaletteImpl final : public IDirectDrawPalette {
public:
    PaletteImpl() { ++liveObjects; }
    uint32_t refs = 1;
    std::array<PALETTEENTRY, 256> entries{};

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        --liveObjects;
        delete this;
        return 0;
    }
    HRESULT GetEntries(uint32_t, uint32_t base, uint32_t count, PALETTEENTRY* out) override {
        HRESULT r;
        Rec(DDCALL_GETENTRIES, this, base, count);
        if (Injected(DDCALL_GETENTRIES, &r)) return r;
        if (!out || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
        std::copy(entries.begin() + base, entries.begin() + base + count, out);
        return DD_OK;
    }
    HRESULT SetEntries(uint32_t, uint32_t base, uint32_t count, const PALETTEENTRY* in) override {
        HRESULT r;
        Rec(DDCALL_SETENTRIES, this, base, count);
        if (Injected(DDCALL_SETENTRIES, &r)) return r;
        if (!in || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
        std::copy(in, in + count, entries.begin() + base);
        ++modifications;
        return DD_OK;
    }
    uint32_t Rgb(int i) const {
        const PALETTEENTRY& e = entries[static_cast<size_t>(i) & 255];
        return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) | e.peBlue;
    }
    int Nearest(uint32_t rgb) const {
        int best = 0;
        long bestD = -1;
        for (int i = 0; i < 256; ++i) {
            uint32_t p = Rgb(i);
            long dr = static_cast<long>((p >> 16) & 255) - static_cast<long>((rgb >> 16) & 255);
            long dg = static_cast<long>((p >> 8) & 255) - static_cast<long>((rgb >> 8) & 255);
            long db = static_cast<long>(p & 255) - static_cast<long>(rgb & 255);
            long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return best;
    }
};

// ---- Surfaces ----

void DevicesForget(SurfaceImpl* s);

class SurfaceImpl final : public IDirectDrawSurface, public IDirectDrawSurface4, public IDirect3DTexture2 {
public:
    uint32_t refs = 1;
    bool implicit = false;  // a back buffer or mip level made with its root
    SurfaceImpl* back = nullptr;
    SurfaceImpl* mip = nullptr;
    SurfaceImpl* zbuf = nullptr;
    PaletteImpl* palette = nullptr;
    uint32_t caps = 0, caps2 = 0;
    int width = 0, height = 0, bytes = 0, pitch = 0;
    DDPIXELFORMAT pf{};
    std::vector<uint8_t> mem;
    std::vector<float> depth;
    bool isZ = false, video = false, lost = false;
    bool locked = false, lockWrites = false;
    PlatformDC* dc = nullptr;
    bool hasKey = false;
    DDCOLORKEY key{};
    uint32_t version = 0;
    RasterTexture rt;
    std::vector<uint32_t> texels;
    uint32_t rtStamp = 0;
    D3DTEXTUREHANDLE handle = 0;

    SurfaceImpl() {
        ++liveObjects;
        surfaces.push_back(this);
        version = ++modifications;
    }

    void Destroy() {
        if (back) back->Destroy();
        if (mip) mip->Destroy();
        if (zbuf) zbuf->Release();
        if (palette) palette->Release();
        if (dc) {
            dc->surface = nullptr;
        }
        if (primary == this) primary = nullptr;
        DevicesForget(this);
        surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), this), surfaces.end());
        --liveObjects;
        delete this;
    }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (refs == 0) return 0;
        if (--refs || implicit) return refs;
        Destroy();
        return 0;
    }

    RasterPixelFormat Raster() const {
        return {bytes, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask,
                (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0u};
    }
    bool Paletted() const { return (pf.dwFlags & DDPF_PALETTEINDEXED8) != 0; }
    bool Is565() const {
        return bytes == 2 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 && pf.dwBBitMask == 0x001F;
    }
    PaletteImpl* PaletteForPixels() const { return palette ? palette : (primary ? primary->palette : nullptr); }

    void Touch() { version = ++modifications; }

    void FillDesc(DDSURFACEDESC2* d) const {
        std::memset(d, 0, sizeof *d);
        d->dwSize = sizeof *d;
        d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        d->dwWidth = static_cast<uint32_t>(width);
        d->dwHeight = static_cast<uint32_t>(height);
        d->lPitch = pitch;
        d->ddpfPixelFormat = pf;
        d->ddsCaps.dwCaps = caps;
        d->ddsCaps.dwCaps2 = caps2;
        if (back) {
            d->dwFlags |= DDSD_BACKBUFFERCOUNT;
            d->dwBackBufferCount = 1;
        }
        int levels = 0;
        for (const SurfaceImpl* s = this; s; s = s->mip) ++levels;
        if (levels > 1) {
            d->dwFlags |= DDSD_MIPMAPCOUNT;
            d->dwMipMapCount = static_cast<uint32_t>(levels);
        }
        if (hasKey) {
            d->dwFlags |= DDSD_CKSRCBLT;
            d->ddckCKSrcBlt = key;
        }
    }

    // The texture as the rasteriser samples it, converted again after changes.
    const RasterTexture* RasterTex() {
        uint32_t stamp = 0;
        int levels = 0;
        for (SurfaceImpl* s = this; s && levels < RASTER_MAX_LEVELS; s = s->mip, ++levels)
            stamp = std::max(stamp, s->version);
        if (stamp == rtStamp && rt.levelCount == levels) return &rt;
        size_t total = 0;
        int n = 0;
        for (SurfaceImpl* s = this; s && n < levels; s = s->mip, ++n)
            total += static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
        texels.assign(total, 0xFFFFFFFFu);
        rt = RasterTexture{};
        rt.levelCount = levels;
        rt.pow2 = true;
        bool useKey = hasKey && !(pf.dwFlags & DDPF_ALPHAPIXELS);
        size_t at = 0;
        n = 0;
        for (SurfaceImpl* s = this; s && n < levels; s = s->mip, ++n) {
            uint32_t* out = texels.data() + at;
            int count = s->width * s->height;
            if (s->Paletted()) {
                PaletteImpl* p = PaletteForPixels();
                for (int i = 0; i < count; ++i) {
                    uint8_t idx = s->mem[static_cast<size_t>(i)];
                    uint32_t argb = 0xFF000000u | (p ? p->Rgb(idx) : 0xFFFFFFu);
                    if (useKey && idx >= key.dwColorSpaceLowValue && idx <= key.dwColorSpaceHighValue) {
                        argb &= 0x00FFFFFFu;
                        rt.keyed = true;
                    }
                    out[i] = argb;
                }
            } else {
                for (int y = 0; y < s->height; ++y)
                    if (RasterUnpack(s->mem.data() + static_cast<size_t>(y) * s->pitch, s->width, s->Raster(),
                                     out + static_cast<size_t>(y) * s->width, useKey, key.dwColorSpaceLowValue,
                                     key.dwColorSpaceHighValue))
                        rt.keyed = true;
            }
            rt.levels[n] = {out, s->width, s->height};
            if ((s->width & (s->width - 1)) || (s->height & (s->height - 1))) rt.pow2 = false;
            at += static_cast<size_t>(count);
        }
        rtStamp = stamp;
        return &rt;
    }

    // ---- IDirectDrawSurface4 ----

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        HRESULT r;
        Rec(DDCALL_QUERYINTERFACE, this, iid.Data1);
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_QUERYINTERFACE, &r)) return r;
        if (iid == IID_IDirect3DTexture2 && (caps & DDSCAPS_TEXTURE)) {
            *out = static_cast<IDirect3DTexture2*>(this);
        } else if (iid == IID_IDirectDrawSurface4) {
            *out = static_cast<IDirectDrawSurface4*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return DD_OK;
    }

    SurfaceImpl* Attached(uint32_t want) {
        if ((want & DDSCAPS_BACKBUFFER) && back) return back;
        if ((want & DDSCAPS_MIPMAP) && mip) return mip;
        if ((want & DDSCAPS_ZBUFFER) && zbuf) return zbuf;
        return nullptr;
    }

    // Both interfaces' GetAttachedSurface: a new reference to the attached surface.
    template <class Caps, class Interface>
    HRESULT AttachedAs(Caps* c, Interface** out) {
        HRESULT r;
        Rec(DDCALL_GETATTACHEDSURFACE, this, c ? c->dwCaps : 0);
        if (!c || !out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_GETATTACHEDSURFACE, &r)) return r;
        SurfaceImpl* s = Attached(c->dwCaps);
        if (!s) return DDERR_NOTFOUND;
        s->AddRef();
        *out = s;
        return DD_OK;
    }
    HRESULT GetAttachedSurface(DDSCAPS2* c, IDirectDrawSurface4** out) override { return AttachedAs(c, out); }
    HRESULT GetAttachedSurface(DDSCAPS* c, IDirectDrawSurface** out) override { return AttachedAs(c, out); }

    HRESULT Attach(SurfaceImpl* z) {
        HRESULT r;
        Rec(DDCALL_ADDATTACHEDSURFACE, this, z ? static_cast<uint32_t>(z->width) : 0);
        if (Injected(DDCALL_ADDATTACHEDSURFACE, &r)) return r;
        if (!z || z == this) return DDERR_INVALIDPARAMS;
        if (!z->isZ || isZ || z->width != width || z->height != height) return DDERR_CANNOTATTACHSURFACE;
        if (zbuf) return DDERR_SURFACEALREADYATTACHED;
        z->AddRef();
        zbuf = z;
        return DD_OK;
    }
    HRESULT AddAttachedSurface(IDirectDrawSurface4* s) override { return Attach(static_cast<SurfaceImpl*>(s)); }
    HRESULT AddAttachedSurface(IDirectDrawSurface* s) override { return Attach(static_cast<SurfaceImpl*>(s)); }

    HRESULT Lock(RECT* rect, DDSURFACEDESC2* d, uint32_t flags, HANDLE) override {
        HRESULT r;
        Rec(DDCALL_LOCK, this, flags);
        if (!d) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_LOCK, &r)) return r;
        if (lost) return DDERR_SURFACELOST;
        if (locked || dc) return DDERR_SURFACEBUSY;
        if (isZ) return DDERR_CANTLOCKSURFACE;
        size_t offset = 0;
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
                rect->left >= rect->right || rect->top >= rect->bottom)
                return DDERR_INVALIDRECT;
            offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * bytes;
        }
        FillDesc(d);
        d->dwFlags |= DDSD_LPSURFACE;
        d->lpSurface = mem.data() + offset;
        locked = true;
        lockWrites = !(flags & DDLOCK_READONLY);
        return DD_OK;
    }
    HRESULT Unlock(RECT*) override {
        HRESULT r;
        Rec(DDCALL_UNLOCK, this);
        if (Injected(DDCALL_UNLOCK, &r)) return r;
        if (!locked) return DDERR_NOTLOCKED;
        locked = false;
        if (lockWrites) Touch();
        return DD_OK;
    }

    HRESULT DoFlip() {
        HRESULT r;
        Rec(DDCALL_FLIP, this);
        if (Injected(DDCALL_FLIP, &r)) return r;
        if (!(caps & DDSCAPS_PRIMARYSURFACE) || !back) return DDERR_NOTFLIPPABLE;
        if (lost || back->lost) return DDERR_SURFACELOST;
        if (locked || back->locked || dc || back->dc) return DDERR_SURFACEBUSY;
        std::swap(mem, back->mem);
        Touch();
        back->Touch();
        Present();
        return DD_OK;
    }
    HRESULT Flip(IDirectDrawSurface4*, uint32_t) override { return DoFlip(); }
    HRESULT Flip(IDirectDrawSurface*, uint32_t) override { return DoFlip(); }

    void Present() {
        ++presents;
        SDL_Window* window = coopWindow ? GetSDLWindow(coopWindow) : nullptr;
        if (Is565()) {
            PresentPicture(window, reinterpret_cast<const uint16_t*>(mem.data()), width, height, pitch / 2);
        } else if (window) {
            std::vector<uint16_t> picture(static_cast<size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    picture[static_cast<size_t>(y) * width + x] = RasterTo565(0xFF000000u | ReadRgb(x, y));
            PresentPicture(window, picture.data(), width, height, width);
        } else {
            PresentPicture(nullptr, nullptr, width, height, width);
        }
    }

    HRESULT GetSurfaceDesc(DDSURFACEDESC2* d) override {
        HRESULT r;
        Rec(DDCALL_GETSURFACEDESC, this);
        if (!d) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_GETSURFACEDESC, &r)) return r;
        FillDesc(d);
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* d) override {
        HRESULT r;
        Rec(DDCALL_GETSURFACEDESC, this);
        if (!d) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_GETSURFACEDESC, &r)) return r;
        DDSURFACEDESC2 d2;
        FillDesc(&d2);
        std::memset(d, 0, sizeof *d);
        d->dwSize = sizeof *d;
        d->dwFlags = d2.dwFlags;
        d->dwWidth = d2.dwWidth;
        d->dwHeight = d2.dwHeight;
        d->lPitch = d2.lPitch;
        d->dwBackBufferCount = d2.dwBackBufferCount;
        d->dwMipMapCount = d2.dwMipMapCount;
        d->ddckCKSrcBlt = d2.ddckCKSrcBlt;
        d->ddpfPixelFormat = d2.ddpfPixelFormat;
        d->ddsCaps.dwCaps = d2.ddsCaps.dwCaps;
        return DD_OK;
    }

    HRESULT SetColorKey(uint32_t flags, DDCOLORKEY* k) override {
        HRESULT r;
        Rec(DDCALL_SETCOLORKEY, this, flags, k ? k->dwColorSpaceLowValue : 0, k ? k->dwColorSpaceHighValue : 0);
        if (Injected(DDCALL_SETCOLORKEY, &r)) return r;
        if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
        hasKey = k != nullptr;
        if (k) key = *k;
        Touch();
        return DD_OK;
    }

    HRESULT GetDC(PlatformDC** out) override {
        HRESULT r;
        Rec(DDCALL_GETDC, this);
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_GETDC, &r)) return r;
        if (lost) return DDERR_SURFACELOST;
        if (dc) return DDERR_DCALREADYCREATED;
        if (locked) return DDERR_SURFACEBUSY;
        if (isZ) return DDERR_CANTCREATEDC;
        dc = new PlatformDC;
        dc->surface = this;
        dcs.push_back(dc);
        ++liveObjects;
        *out = dc;
        return DD_OK;
    }
    HRESULT ReleaseDC(PlatformDC* d) override {
        HRESULT r;
        Rec(DDCALL_RELEASEDC, this);
        if (Injected(DDCALL_RELEASEDC, &r)) return r;
        if (!d || d != dc) return DDERR_NODC;
        dcs.erase(std::remove(dcs.begin(), dcs.end(), dc), dcs.end());
        delete dc;
        --liveObjects;
        dc = nullptr;
        Touch();
        return DD_OK;
    }

    HRESULT IsLost() override {
        HRESULT r;
        Rec(DDCALL_ISLOST, this);
        if (Injected(DDCALL_ISLOST, &r)) return r;
        return lost ? DDERR_SURFACELOST : DD_OK;
    }
    void RestoreChain() {
        lost = false;
        if (back) back->RestoreChain();
        if (mip) mip->RestoreChain();
    }
    HRESULT Restore() override {
        HRESULT r;
        Rec(DDCALL_RESTORE, this);
        if (Injected(DDCALL_RESTORE, &r)) return r;
        RestoreChain();
        return DD_OK;
    }

    HRESULT SetPalette(IDirectDrawPalette* p) override {
        HRESULT r;
        Rec(DDCALL_SETPALETTE, this);
        if (Injected(DDCALL_SETPALETTE, &r)) return r;
        if (p && !Paletted()) return DDERR_INVALIDPIXELFORMAT;
        auto* impl = static_cast<PaletteImpl*>(p);
        if (impl) impl->AddRef();
        if (palette) palette->Release();
        palette = impl;
        Touch();
        return DD_OK;
    }

    // ---- IDirect3DTexture2 ----

    HRESULT GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* out) override;

    // ---- Pixels for GDI ----

    uint32_t ReadRgb(int x, int y) const {
        const uint8_t* p = mem.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes;
        if (Paletted()) {
            PaletteImpl* pal = PaletteForPixels();
            return pal ? pal->Rgb(p[0]) : 0;
        }
        if (bytes >= 3) return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        uint32_t v = bytes == 2 ? static_cast<uint32_t>(p[0] | (p[1] << 8)) : p[0];
        return RasterUnpackPixel(v, Raster()) & 0x00FFFFFFu;
    }
    void WriteRgb(int x, int y, uint32_t rgb) {
        uint8_t* p = mem.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes;
        if (Paletted()) {
            PaletteImpl* pal = PaletteForPixels();
            p[0] = static_cast<uint8_t>(pal ? pal->Nearest(rgb) : 0);
            return;
        }
        if (bytes >= 3) {
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
            if (bytes == 4) p[3] = 0;
            return;
        }
        uint32_t v = RasterPackPixel(0xFF000000u | rgb, Raster());
        p[0] = static_cast<uint8_t>(v);
        if (bytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
    }

    RasterTarget Target() {
        RasterTarget t;
        t.color = reinterpret_cast<uint16_t*>(mem.data());
        t.colorPitch = pitch / 2;
        if (zbuf) {
            t.depth = zbuf->depth.data();
            t.depthPitch = zbuf->width;
        }
        t.width = width;
        t.height = height;
        return t;
    }
};

void LoseVideoSurfaces() {
    for (SurfaceImpl* s : surfaces)
        if (s->video) s->lost = true;
}

// Creates a surface (and its implicit back buffer or mip levels).
HRESULT MakeSurface(const DDSURFACEDESC2& d, uint32_t zDepthOld, SurfaceImpl** out) {
    *out = nullptr;
    if (!(d.dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    uint32_t c = d.ddsCaps.dwCaps;
    const DDTestMode& mode = CurrentMode();
    int w, h;
    DDPIXELFORMAT pf;
    bool isZ = (c & DDSCAPS_ZBUFFER) != 0;
    if (c & DDSCAPS_PRIMARYSURFACE) {
        if (!coopSet) return DDERR_NOCOOPERATIVELEVELSET;
        if (primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        if ((c & DDSCAPS_FLIP) && !exclusive) return DDERR_NOEXCLUSIVEMODE;
        w = mode.width;
        h = mode.height;
        pf = ModeFormat(mode.bpp);
    } else {
        if (!(d.dwFlags & DDSD_WIDTH) || !(d.dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        w = static_cast<int>(d.dwWidth);
        h = static_cast<int>(d.dwHeight);
        if (d.dwWidth < 1 || d.dwHeight < 1 || d.dwWidth > 8192 || d.dwHeight > 8192) return DDERR_INVALIDPARAMS;
        if (isZ) {
            uint32_t bits = zDepthOld;
            if (d.dwFlags & DDSD_PIXELFORMAT) bits = d.ddpfPixelFormat.dwZBufferBitDepth;
            if (bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDPIXELFORMAT;
            pf = DepthFormat(bits, 0);
        } else if (d.dwFlags & DDSD_PIXELFORMAT) {
            pf = d.ddpfPixelFormat;
            uint32_t bits = pf.dwRGBBitCount;
            bool pal = (pf.dwFlags & DDPF_PALETTEINDEXED8) && bits == 8;
            if (!pal && (!(pf.dwFlags & DDPF_RGB) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)))
                return DDERR_INVALIDPIXELFORMAT;
            pf.dwSize = sizeof(DDPIXELFORMAT);
        } else {
            pf = ModeFormat(mode.bpp);
        }
    }
    bool flip = (c & DDSCAPS_PRIMARYSURFACE) && (c & DDSCAPS_FLIP);
    if (flip && (!(d.dwFlags & DDSD_BACKBUFFERCOUNT) || d.dwBackBufferCount != 1)) return DDERR_INVALIDPARAMS;
    int mipLevels = 1;
    if ((c & DDSCAPS_MIPMAP) && (d.dwFlags & DDSD_MIPMAPCOUNT)) {
        int maxLevels = 1;
        for (int s = std::max(w, h); s > 1; s >>= 1) ++maxLevels;
        if (d.dwMipMapCount < 1 || static_cast<int>(d.dwMipMapCount) > maxLevels) return DDERR_INVALIDPARAMS;
        mipLevels = static_cast<int>(d.dwMipMapCount);
    }
    bool video = (c & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY)) != 0 &&
                 !(d.ddsCaps.dwCaps2 & DDSCAPS2_TEXTUREMANAGE);

    auto build = [&](int sw, int sh, uint32_t sc) {
        auto* s = new SurfaceImpl;
        s->width = sw;
        s->height = sh;
        s->pf = pf;
        s->caps = sc;
        s->caps2 = d.ddsCaps.dwCaps2;
        s->isZ = isZ;
        s->video = video;
        if (isZ) {
            s->bytes = static_cast<int>(pf.dwZBufferBitDepth / 8);
            s->pitch = sw * s->bytes;
            s->depth.assign(static_cast<size_t>(sw) * sh, 1.0f);
        } else {
            s->bytes = static_cast<int>(pf.dwRGBBitCount / 8);
            s->pitch = sw * s->bytes;
            // A little room past the end for readers of whole words.
            s->mem.assign(static_cast<size_t>(s->pitch) * sh + 8, 0);
        }
        return s;
    };
    SurfaceImpl* root = build(w, h, c | (video ? DDSCAPS_VIDEOMEMORY : 0u) | (flip ? DDSCAPS_FRONTBUFFER : 0u));
    if (flip) {
        root->back = build(w, h, (c & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER |
                                     DDSCAPS_VIDEOMEMORY);
        root->back->implicit = true;
    }
    SurfaceImpl* level = root;
    for (int i = 1; i < mipLevels; ++i) {
        level->mip = build(std::max(1, w >> i), std::max(1, h >> i), c);
        level->mip->implicit = true;
        level = level->mip;
    }
    if (c & DDSCAPS_PRIMARYSURFACE) primary = root;
    *out = root;
    return DD_OK;
}

DDSURFACEDESC2 FromOld(const DDSURFACEDESC& o) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = o.dwFlags;
    d.dwWidth = o.dwWidth;
    d.dwHeight = o.dwHeight;
    d.lPitch = o.lPitch;
    d.dwBackBufferCount = o.dwBackBufferCount;
    d.dwMipMapCount = o.dwMipMapCount;
    d.ddckCKSrcBlt = o.ddckCKSrcBlt;
    d.ddpfPixelFormat = o.ddpfPixelFormat;
    d.ddsCaps.dwCaps = o.ddsCaps.dwCaps;
    return d;
}

// ---- Materials ----

class MaterialImpl;
std::vector<MaterialImpl*> materials;  // handle n is entry n - 1

class MaterialImpl final : public IDirect3DMaterial2 {
public:
    uint32_t refs = 1;
    D3DMATERIAL data{};
    D3DMATERIALHANDLE handle = 0;
    MaterialImpl() { ++liveObjects; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        if (handle) materials[handle - 1] = nullptr;
        --liveObjects;
        delete this;
        return 0;
    }
    HRESULT SetMaterial(D3DMATERIAL* m) override {
        HRESULT r;
        Rec(DDCALL_SETMATERIAL, this);
        if (!m) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_SETMATERIAL, &r)) return r;
        data = *m;
        return DD_OK;
    }
    HRESULT GetHandle(IDirect3DDevice2* device, D3DMATERIALHANDLE* out) override {
        HRESULT r;
        Rec(DDCALL_GETHANDLE, this);
        if (!device || !out) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_GETHANDLE, &r)) return r;
        if (!handle) {
            materials.push_back(this);
            handle = static_cast<D3DMATERIALHANDLE>(materials.size());
        }
        *out = handle;
        return DD_OK;
    }
};

std::vector<SurfaceImpl*> textureHandles;  // handle n is entry n - 1

HRESULT SurfaceImpl::GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* out) {
    HRESULT r;
    Rec(DDCALL_GETHANDLE, this);
    if (!device || !out) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_GETHANDLE, &r)) return r;
    if (!handle) {
        textureHandles.push_back(this);
        handle = static_cast<D3DTEXTUREHANDLE>(textureHandles.size());
    }
    *out = handle;
    return DD_OK;
}

// ---- Viewports ----

class ViewportImpl final : public IDirect3DViewport2, public IDirect3DViewport3 {
public:
    uint32_t refs = 1;
    DeviceImpl* device = nullptr;
    D3DVIEWPORT2 data{};
    bool dataSet = false;
    D3DMATERIALHANDLE background = 0;
    ViewportImpl() { ++liveObjects; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        --liveObjects;
        delete this;
        return 0;
    }
    HRESULT SetViewport2(D3DVIEWPORT2* v) override {
        HRESULT r;
        Rec(DDCALL_SETVIEWPORT2, this, v ? v->dwX : 0, v ? v->dwWidth : 0, v ? v->dwHeight : 0);
        if (!v) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_SETVIEWPORT2, &r)) return r;
        if (!device) return D3DERR_VIEWPORTHASNODEVICE;
        data = *v;
        dataSet = true;
        return DD_OK;
    }
    HRESULT Fill(uint32_t count, D3DRECT* rects, uint32_t flags, uint32_t rgb, float z);
    HRESULT Clear2(uint32_t count, D3DRECT* rects, uint32_t flags, D3DCOLOR color, D3DVALUE z, uint32_t) override {
        HRESULT r;
        Rec(DDCALL_CLEAR, this, count, flags, color, z);
        if (Injected(DDCALL_CLEAR, &r)) return r;
        return Fill(count, rects, flags, color & 0x00FFFFFFu, z);
    }
    HRESULT Clear(uint32_t count, D3DRECT* rects, uint32_t flags) override {
        HRESULT r;
        Rec(DDCALL_CLEAR, this, count, flags);
        if (Injected(DDCALL_CLEAR, &r)) return r;
        uint32_t rgb = 0;
        if (background && background <= materials.size() && materials[background - 1]) {
            const D3DCOLORVALUE& c = materials[background - 1]->data.diffuse;
            auto ch = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            rgb = (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
        }
        return Fill(count, rects, flags, rgb, 1.0f);
    }
    HRESULT SetBackground(D3DMATERIALHANDLE h) override {
        HRESULT r;
        Rec(DDCALL_SETBACKGROUND, this, h);
        if (Injected(DDCALL_SETBACKGROUND, &r)) return r;
        background = h;
        return DD_OK;
    }
};

// ---- Devices ----

class DeviceImpl final : public IDirect3DDevice2, public IDirect3DDevice3 {
public:
    uint32_t refs = 1;
    bool hal = true;
    SurfaceImpl* target = nullptr;
    std::vector<ViewportImpl*> viewports;
    ViewportImpl* current = nullptr;
    bool inScene = false;
    std::array<uint32_t, D3D_RENDERSTATE_SLOTS> rs{};
    std::array<std::array<uint32_t, D3D_STAGESTATE_SLOTS>, D3D_MAX_STAGES> tss{};
    std::array<SurfaceImpl*, D3D_MAX_STAGES> tex{};
    D3DMATRIX world{}, view{}, proj{};
    uint32_t lightMaterial = 0;
    std::vector<RasterVertex> verts;

    DeviceImpl(bool isHal, SurfaceImpl* t) : hal(isHal), target(t) {
        ++liveObjects;
        devices.push_back(this);
        // The interface's initial states.
        rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
        rs[D3DRENDERSTATE_ZENABLE] = t && t->zbuf ? D3DZB_TRUE : D3DZB_FALSE;
        rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
        rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
        rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
        rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
        rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
        rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
        rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
        for (uint32_t s = 0; s < D3D_MAX_STAGES; ++s) {
            tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
            tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            tss[s][D3DTSS_TEXCOORDINDEX] = s;
            tss[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
            tss[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
            tss[s][D3DTSS_MIPFILTER] = D3DTFP_NONE;
        }
        world = view = proj = Identity();
    }

    static D3DMATRIX Identity() {
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = m._44 = 1.0f;
        return m;
    }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        for (ViewportImpl* v : viewports) {
            v->device = nullptr;
            v->Release();
        }
        for (SurfaceImpl*& t : tex)
            if (t) t->Release();
        devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
        --liveObjects;
        delete this;
        return 0;
    }

    HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, void* ctx) override {
        HRESULT r;
        Rec(DDCALL_ENUMTEXTUREFORMATS, this);
        if (!cb) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ENUMTEXTUREFORMATS, &r)) return r;
        for (DDPIXELFORMAT pf : Caps().textureFormats)
            if (cb(&pf, ctx) == D3DENUMRET_CANCEL) break;
        return DD_OK;
    }
    HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, void* ctx) override {
        HRESULT r;
        Rec(DDCALL_ENUMTEXTUREFORMATS, this);
        if (!cb) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ENUMTEXTUREFORMATS, &r)) return r;
        for (const DDPIXELFORMAT& pf : Caps().rampTextureFormats) {
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
            d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
            d.ddpfPixelFormat = pf;
            if (cb(&d, ctx) == D3DENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT Add(ViewportImpl* v) {
        HRESULT r;
        Rec(DDCALL_ADDVIEWPORT, this);
        if (!v) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ADDVIEWPORT, &r)) return r;
        if (v->device) return DDERR_INVALIDPARAMS;
        v->AddRef();
        v->device = this;
        viewports.push_back(v);
        return DD_OK;
    }
    HRESULT AddViewport(IDirect3DViewport3* v) override { return Add(static_cast<ViewportImpl*>(v)); }
    HRESULT AddViewport(IDirect3DViewport2* v) override { return Add(static_cast<ViewportImpl*>(v)); }
    HRESULT SetCurrent(ViewportImpl* v) {
        HRESULT r;
        Rec(DDCALL_SETCURRENTVIEWPORT, this);
        if (!v) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_SETCURRENTVIEWPORT, &r)) return r;
        if (v->device != this) return DDERR_INVALIDPARAMS;
        current = v;
        return DD_OK;
    }
    HRESULT SetCurrentViewport(IDirect3DViewport3* v) override { return SetCurrent(static_cast<ViewportImpl*>(v)); }
    HRESULT SetCurrentViewport(IDirect3DViewport2* v) override { return SetCurrent(static_cast<ViewportImpl*>(v)); }

    HRESULT BeginScene() override {
        HRESULT r;
        Rec(DDCALL_BEGINSCENE, this);
        if (Injected(DDCALL_BEGINSCENE, &r)) return r;
        if (inScene) return D3DERR_SCENE_IN_SCENE;
        if (!target) return DDERR_INVALIDOBJECT;
        if (target->lost) return DDERR_SURFACELOST;
        inScene = true;
        return DD_OK;
    }
    HRESULT EndScene() override {
        HRESULT r;
        Rec(DDCALL_ENDSCENE, this);
        if (Injected(DDCALL_ENDSCENE, &r)) return r;
        if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
        inScene = false;
        return DD_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) override {
        HRESULT r;
        Rec(DDCALL_SETTRANSFORM, this, type);
        if (!m) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_SETTRANSFORM, &r)) return r;
        switch (type) {
        case D3DTRANSFORMSTATE_WORLD: world = *m; break;
        case D3DTRANSFORMSTATE_VIEW: view = *m; break;
        case D3DTRANSFORMSTATE_PROJECTION: proj = *m; break;
        default: return DDERR_INVALIDPARAMS;
        }
        return DD_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override {
        HRESULT r;
        Rec(DDCALL_SETRENDERSTATE, this, state, value);
        if (Injected(DDCALL_SETRENDERSTATE, &r)) return r;
        if (state == 0 || state >= D3D_RENDERSTATE_SLOTS) return DDERR_INVALIDPARAMS;
        rs[state] = value;
        return DD_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) override {
        HRESULT r;
        Rec(DDCALL_SETTEXTURESTAGESTATE, this, stage, state, value);
        if (Injected(DDCALL_SETTEXTURESTAGESTATE, &r)) return r;
        if (stage >= D3D_MAX_STAGES || state == 0 || state >= D3D_STAGESTATE_SLOTS) return DDERR_INVALIDPARAMS;
        tss[stage][state] = value;
        return DD_OK;
    }
    HRESULT SetTexture(uint32_t stage, IDirect3DTexture2* t) override {
        HRESULT r;
        Rec(DDCALL_SETTEXTURE, this, stage);
        if (Injected(DDCALL_SETTEXTURE, &r)) return r;
        if (stage >= D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
        auto* s = static_cast<SurfaceImpl*>(t);
        if (s && !(s->caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPARAMS;
        if (s) s->AddRef();
        if (tex[stage]) tex[stage]->Release();
        tex[stage] = s;
        return DD_OK;
    }
    HRESULT SetLightState(D3DLIGHTSTATETYPE state, uint32_t value) override {
        HRESULT r;
        Rec(DDCALL_SETLIGHTSTATE, this, state, value);
        if (Injected(DDCALL_SETLIGHTSTATE, &r)) return r;
        if (state != D3DLIGHTSTATE_MATERIAL) return DDERR_INVALIDPARAMS;
        lightMaterial = value;
        return DD_OK;
    }

    RasterState BuildState();
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, void* vertices, uint32_t vertexCount,
                                 uint16_t* indices, uint32_t indexCount, uint32_t flags) override;
};

void DevicesForget(SurfaceImpl* s) {
    for (DeviceImpl* d : devices)
        if (d->target == s) d->target = nullptr;
}

HRESULT ViewportImpl::Fill(uint32_t count, D3DRECT* rects, uint32_t flags, uint32_t rgb, float z) {
    if (!device || !device->target) return D3DERR_VIEWPORTHASNODEVICE;
    SurfaceImpl* t = device->target;
    if (t->lost || (t->zbuf && t->zbuf->lost)) return DDERR_SURFACELOST;
    if (count && !rects) return DDERR_INVALIDPARAMS;
    int vx0 = 0, vy0 = 0, vx1 = t->width, vy1 = t->height;
    if (dataSet) {
        vx0 = static_cast<int>(data.dwX);
        vy0 = static_cast<int>(data.dwY);
        vx1 = static_cast<int>(std::min<uint32_t>(data.dwX + data.dwWidth, static_cast<uint32_t>(t->width)));
        vy1 = static_cast<int>(std::min<uint32_t>(data.dwY + data.dwHeight, static_cast<uint32_t>(t->height)));
    }
    for (uint32_t i = 0; i < count; ++i) {
        int x0 = std::max(vx0, static_cast<int>(rects[i].lX1)), y0 = std::max(vy0, static_cast<int>(rects[i].lY1));
        int x1 = std::min(vx1, static_cast<int>(rects[i].lX2)), y1 = std::min(vy1, static_cast<int>(rects[i].lY2));
        if (x0 >= x1 || y0 >= y1) continue;
        if ((flags & D3DCLEAR_TARGET) && t->Is565()) {
            RasterClear(t->Target(), x0, y0, x1, y1, true, RasterTo565(rgb), false, 0);
        } else if (flags & D3DCLEAR_TARGET) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) t->WriteRgb(x, y, rgb);
        }
        if ((flags & D3DCLEAR_ZBUFFER) && t->zbuf) {
            RasterTarget dt;
            dt.depth = t->zbuf->depth.data();
            dt.depthPitch = t->zbuf->width;
            dt.width = t->zbuf->width;
            dt.height = t->zbuf->height;
            RasterClear(dt, x0, y0, x1, y1, false, 0, true, z);
        }
    }
    t->Touch();
    return DD_OK;
}

RasterCompare MapCompare(uint32_t v) {
    return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS ? static_cast<RasterCompare>(v - 1) : RASTER_ALWAYS;
}
RasterBlend MapBlend(uint32_t v, RasterBlend otherwise) {
    switch (v) {
    case D3DBLEND_ZERO: return RASTER_BLEND_ZERO;
    case D3DBLEND_ONE: return RASTER_BLEND_ONE;
    case D3DBLEND_SRCALPHA: return RASTER_BLEND_SRCALPHA;
    case D3DBLEND_INVSRCALPHA: return RASTER_BLEND_INVSRCALPHA;
    default: return otherwise;
    }
}
RasterOp MapOp(uint32_t v) {
    switch (v) {
    case D3DTOP_SELECTARG1: return RASTER_OP_SELECTARG1;
    case D3DTOP_SELECTARG2: return RASTER_OP_SELECTARG2;
    case D3DTOP_MODULATE: return RASTER_OP_MODULATE;
    case D3DTOP_ADD: return RASTER_OP_ADD;
    default: return RASTER_OP_DISABLE;
    }
}
RasterArg MapArg(uint32_t v) {
    switch (v & 0xF) {
    case D3DTA_DIFFUSE: return RASTER_ARG_DIFFUSE;
    case D3DTA_TEXTURE: return RASTER_ARG_TEXTURE;
    default: return RASTER_ARG_CURRENT;
    }
}

RasterState DeviceImpl::BuildState() {
    RasterState s;
    uint32_t zmode = rs[D3DRENDERSTATE_ZENABLE];
    s.depthMode = zmode == D3DZB_USEW ? RASTER_DEPTH_W : (zmode ? RASTER_DEPTH_Z : RASTER_DEPTH_OFF);
    s.depthFunc = MapCompare(rs[D3DRENDERSTATE_ZFUNC]);
    s.depthWrite = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
    if (s.depthMode == RASTER_DEPTH_W) {
        // The W range comes from the projection's near and far planes.
        float wNear = 0.0f, wFar = 1.0f;
        if (proj._34 != 0.0f && proj._33 != 0.0f && proj._33 != 1.0f) {
            wNear = -proj._43 / proj._33;
            wFar = proj._43 / (1.0f - proj._33);
        }
        float range = wFar - wNear;
        if (!(std::fabs(range) > 1e-6f)) range = 1.0f;
        s.wScale = 1.0f / range;
        s.wOffset = -wNear / range;
    }
    s.blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    s.srcBlend = MapBlend(rs[D3DRENDERSTATE_SRCBLEND], RASTER_BLEND_ONE);
    s.dstBlend = MapBlend(rs[D3DRENDERSTATE_DESTBLEND], RASTER_BLEND_ZERO);
    s.alphaTest = rs[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
    s.alphaFunc = MapCompare(rs[D3DRENDERSTATE_ALPHAFUNC]);
    s.alphaRef = static_cast<uint8_t>(rs[D3DRENDERSTATE_ALPHAREF] & 255);
    s.keyMode = rs[D3DRENDERSTATE_COLORKEYENABLE] ? RASTER_KEY_TEXEL : RASTER_KEY_OFF;
    s.flatShade = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
    s.perspective = rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
    uint32_t cull = rs[D3DRENDERSTATE_CULLMODE];
    s.cull = cull == D3DCULL_CW ? RASTER_CULL_CW : (cull == D3DCULL_CCW ? RASTER_CULL_CCW : RASTER_CULL_NONE);
    if (current && current->dataSet) {
        s.clipLeft = static_cast<int>(current->data.dwX);
        s.clipTop = static_cast<int>(current->data.dwY);
        s.clipRight = static_cast<int>(current->data.dwX + current->data.dwWidth);
        s.clipBottom = static_cast<int>(current->data.dwY + current->data.dwHeight);
    }
    for (int i = 0; i < 2; ++i) {
        const auto& t = tss[static_cast<size_t>(i)];
        RasterStage& sg = s.stages[i];
        sg.colorOp = MapOp(t[D3DTSS_COLOROP]);
        if (sg.colorOp == RASTER_OP_DISABLE) break;
        sg.colorArg1 = MapArg(t[D3DTSS_COLORARG1]);
        sg.colorArg2 = MapArg(t[D3DTSS_COLORARG2]);
        sg.alphaOp = MapOp(t[D3DTSS_ALPHAOP]);
        sg.alphaArg1 = MapArg(t[D3DTSS_ALPHAARG1]);
        sg.alphaArg2 = MapArg(t[D3DTSS_ALPHAARG2]);
        sg.texture = tex[static_cast<size_t>(i)] ? tex[static_cast<size_t>(i)]->RasterTex() : nullptr;
        sg.coordSet = static_cast<uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 1);
        sg.magFilter = t[D3DTSS_MAGFILTER] >= D3DTFG_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        sg.minFilter = t[D3DTSS_MINFILTER] >= D3DTFN_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        uint32_t mip = t[D3DTSS_MIPFILTER];
        sg.mipFilter = mip == D3DTFP_LINEAR ? RASTER_MIP_LINEAR : (mip == D3DTFP_POINT ? RASTER_MIP_NEAREST : RASTER_MIP_NONE);
        uint32_t bias = t[D3DTSS_MIPMAPLODBIAS];
        std::memcpy(&sg.lodBias, &bias, 4);
        if (!std::isfinite(sg.lodBias)) sg.lodBias = 0.0f;
    }
    return s;
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, void* vertices, uint32_t vertexCount,
                                         uint16_t* indices, uint32_t indexCount, uint32_t flags) {
    HRESULT r;
    Rec(DDCALL_DRAWINDEXEDPRIMITIVE, this, vertexCount, indexCount, flags);
    if (Injected(DDCALL_DRAWINDEXEDPRIMITIVE, &r)) return r;
    if (type != D3DPT_TRIANGLELIST) return D3DERR_INVALIDPRIMITIVETYPE;
    uint32_t texCount = (fvf >> 8) & 0xF;
    if ((fvf & ~(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 0xF00u)) || !(fvf & D3DFVF_XYZRHW) || texCount > 2)
        return D3DERR_INVALIDVERTEXTYPE;
    if (!vertices || !indices || vertexCount == 0) return DDERR_INVALIDPARAMS;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    if (!target) return DDERR_INVALIDOBJECT;
    if (target->lost) return DDERR_SURFACELOST;
    if (!hal || !target->Is565()) return DDERR_UNSUPPORTED;

    // Decode the vertices.
    size_t stride = 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + 8 * texCount;
    verts.resize(vertexCount);
    const auto* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < vertexCount; ++i, p += stride) {
        float f[4];
        std::memcpy(f, p, 16);
        RasterVertex& v = verts[i];
        v.x = f[0];
        v.y = f[1];
        v.z = f[2];
        v.oow = f[3];
        v.q = f[3];
        size_t at = 16;
        v.color = 0xFFFFFFFFu;
        if (fvf & D3DFVF_DIFFUSE) {
            std::memcpy(&v.color, p + at, 4);
            at += 4;
        }
        for (uint32_t c = 0; c < 2; ++c) {
            float uv[2] = {0, 0};
            if (c < texCount) std::memcpy(uv, p + at + 8 * c, 8);
            v.u[c] = uv[0];
            v.v[c] = uv[1];
        }
    }
    RasterState st = BuildState();
    if (recording) {
        DDDrawRecord d;
        d.device = static_cast<IDirect3DDevice3*>(this);
        d.primitive = type;
        d.vertexType = fvf;
        d.flags = flags;
        for (const RasterVertex& v : verts)
            d.vertices.push_back({v.x, v.y, v.z, v.oow, v.color, v.u[0], v.v[0], v.u[1], v.v[1]});
        d.indices.assign(indices, indices + indexCount);
        d.renderState = rs;
        d.stageState = {tss[0], tss[1]};
        d.texture = {tex[0], tex[1]};
        d.projection = proj;
        recordedDraws.push_back(std::move(d));
        recordedCalls.back().draw = static_cast<int>(recordedDraws.size()) - 1;
    }
    RasterDrawTriangles(target->Target(), st, verts.data(), indices, static_cast<int>(indexCount / 3));
    return DD_OK;
}

// ---- The DirectDraw object (with its Direct3D interfaces) ----

class DirectDrawImpl final : public IDirectDraw, public IDirectDraw4, public IDirect3D2, public IDirect3D3 {
public:
    uint32_t refs = 1;
    DirectDrawImpl() { ++liveObjects; }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        --liveObjects;
        delete this;
        return 0;
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        HRESULT r;
        Rec(DDCALL_QUERYINTERFACE, this, iid.Data1);
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_QUERYINTERFACE, &r)) return r;
        if (iid == IID_IDirectDraw)
            *out = static_cast<IDirectDraw*>(this);
        else if (iid == IID_IDirectDraw4)
            *out = static_cast<IDirectDraw4*>(this);
        else if (iid == IID_IDirect3D2)
            *out = static_cast<IDirect3D2*>(this);
        else if (iid == IID_IDirect3D3)
            *out = static_cast<IDirect3D3*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return DD_OK;
    }

    HRESULT EnumDisplayModes(uint32_t, DDSURFACEDESC*, void* ctx, LPDDENUMMODESCALLBACK cb) override {
        HRESULT r;
        Rec(DDCALL_ENUMDISPLAYMODES, this);
        if (!cb) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ENUMDISPLAYMODES, &r)) return r;
        for (const DDTestMode& m : Caps().modes) {
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
            d.dwWidth = static_cast<uint32_t>(m.width);
            d.dwHeight = static_cast<uint32_t>(m.height);
            d.lPitch = m.width * m.bpp / 8;
            d.dwRefreshRate = 60;
            d.ddpfPixelFormat = ModeFormat(m.bpp);
            if (cb(&d, ctx) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT CreateSurface(DDSURFACEDESC* d, IDirectDrawSurface** out, void*) override {
        HRESULT r;
        Rec(DDCALL_CREATESURFACE, this, d ? d->ddsCaps.dwCaps : 0, d ? d->dwWidth : 0, d ? d->dwHeight : 0);
        if (!d || !out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_CREATESURFACE, &r)) return r;
        SurfaceImpl* s;
        uint32_t zbits = (d->dwFlags & DDSD_ZBUFFERBITDEPTH) ? d->dwZBufferBitDepth : 0;
        DDSURFACEDESC2 d2 = FromOld(*d);
        if (d->dwFlags & DDSD_ZBUFFERBITDEPTH) d2.dwMipMapCount = 0;
        if (HRESULT e = MakeSurface(d2, zbits, &s); e != DD_OK) return e;
        *out = s;
        return DD_OK;
    }
    HRESULT CreateSurface(DDSURFACEDESC2* d, IDirectDrawSurface4** out, void*) override {
        HRESULT r;
        Rec(DDCALL_CREATESURFACE, this, d ? d->ddsCaps.dwCaps : 0, d ? d->dwWidth : 0, d ? d->dwHeight : 0);
        if (!d || !out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_CREATESURFACE, &r)) return r;
        SurfaceImpl* s;
        if (HRESULT e = MakeSurface(*d, 0, &s); e != DD_OK) return e;
        *out = s;
        return DD_OK;
    }

    HRESULT CreatePalette(uint32_t flags, PALETTEENTRY* entries, IDirectDrawPalette** out, void*) override {
        HRESULT r;
        Rec(DDCALL_CREATEPALETTE, this, flags);
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_CREATEPALETTE, &r)) return r;
        if (!(flags & DDPCAPS_8BIT)) return DDERR_UNSUPPORTED;
        auto* p = new PaletteImpl;
        if (entries) std::copy(entries, entries + 256, p->entries.begin());
        *out = p;
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override {
        HRESULT r;
        Rec(DDCALL_SETCOOPERATIVELEVEL, this, flags);
        if (Injected(DDCALL_SETCOOPERATIVELEVEL, &r)) return r;
        bool full = flags & DDSCL_FULLSCREEN, excl = flags & DDSCL_EXCLUSIVE, normal = flags & DDSCL_NORMAL;
        if (full != excl || (normal && excl) || (!normal && !excl)) return DDERR_INVALIDPARAMS;
        if (excl && !window) return DDERR_INVALIDPARAMS;
        coopSet = true;
        exclusive = excl;
        if (window) coopWindow = window;
        return DD_OK;
    }

    HRESULT SetDisplayMode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t, uint32_t) override {
        HRESULT r;
        Rec(DDCALL_SETDISPLAYMODE, this, w, h, bpp);
        if (Injected(DDCALL_SETDISPLAYMODE, &r)) return r;
        if (!exclusive) return DDERR_NOEXCLUSIVEMODE;
        bool known = false;
        for (const DDTestMode& m : Caps().modes)
            if (m.width == static_cast<int>(w) && m.height == static_cast<int>(h) && m.bpp == static_cast<int>(bpp))
                known = true;
        if (!known) return DDERR_INVALIDMODE;
        displayMode = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp)};
        LoseVideoSurfaces();
        return DD_OK;
    }
    HRESULT RestoreDisplayMode() override {
        HRESULT r;
        Rec(DDCALL_RESTOREDISPLAYMODE, this);
        if (Injected(DDCALL_RESTOREDISPLAYMODE, &r)) return r;
        displayMode = Caps().desktop;
        LoseVideoSurfaces();
        return DD_OK;
    }
    HRESULT RestoreAllSurfaces() override {
        HRESULT r;
        Rec(DDCALL_RESTOREALLSURFACES, this);
        if (Injected(DDCALL_RESTOREALLSURFACES, &r)) return r;
        for (SurfaceImpl* s : surfaces) s->lost = false;
        return DD_OK;
    }

    // ---- Direct3D ----

    HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK cb, void* ctx) override {
        HRESULT r;
        Rec(DDCALL_ENUMDEVICES, this);
        if (!cb) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ENUMDEVICES, &r)) return r;
        const auto& drivers = Caps().drivers;
        driverGuids.resize(drivers.size());
        for (size_t i = 0; i < drivers.size(); ++i) {
            const DDTestDriver& dr = drivers[i];
            D3DDEVICEDESC filled{}, empty{};
            filled.dwSize = empty.dwSize = sizeof(D3DDEVICEDESC);
            filled.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICEZBUFFERBITDEPTH;
            filled.dwDevCaps = dr.hardware ? D3DDEVCAPS_HWRASTERIZATION : 0;
            filled.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
            filled.dpcTriCaps.dwRasterCaps = D3DPRASTERCAPS_ZTEST | (dr.wBuffer ? D3DPRASTERCAPS_WBUFFER : 0);
            filled.dwDeviceZBufferBitDepth = dr.zBufferDepths;
            filled.wMaxSimultaneousTextures = static_cast<uint16_t>(dr.maxTextures);
            driverGuids[i] = MakeGuid(0x6a6d1000, static_cast<uint32_t>(i));
            GUID g = driverGuids[i];
            HRESULT answer = dr.hardware ? cb(&g, dr.description.c_str(), dr.name.c_str(), &filled, &empty, ctx)
                                         : cb(&g, dr.description.c_str(), dr.name.c_str(), &empty, &filled, ctx);
            if (answer == D3DENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    const DDTestDriver* DriverOf(const GUID& g, bool hardware) {
        const auto& drivers = Caps().drivers;
        for (size_t i = 0; i < drivers.size(); ++i)
            if (MakeGuid(0x6a6d1000, static_cast<uint32_t>(i)) == g) return &drivers[i];
        if ((hardware && g == IID_IDirect3DHALDevice) || (!hardware && g == IID_IDirect3DRampDevice))
            for (const DDTestDriver& d : drivers)
                if (d.hardware == hardware) return &d;
        return nullptr;
    }

    HRESULT CreateDevice(const GUID& cls, IDirectDrawSurface4* target, IDirect3DDevice3** out, void*) override {
        HRESULT r;
        Rec(DDCALL_CREATEDEVICE, this, cls.Data1);
        if (!out || !target) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_CREATEDEVICE, &r)) return r;
        if (!(cls == IID_IDirect3DHALDevice) || !DriverOf(cls, true)) return D3DERR_INVALID_DEVICE;
        auto* s = static_cast<SurfaceImpl*>(target);
        if (!(s->caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
        if (!s->Is565()) return DDERR_INVALIDPIXELFORMAT;
        *out = new DeviceImpl(true, s);
        return DD_OK;
    }
    HRESULT CreateDevice(const GUID& cls, IDirectDrawSurface* target, IDirect3DDevice2** out) override {
        HRESULT r;
        Rec(DDCALL_CREATEDEVICE, this, cls.Data1);
        if (!out || !target) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_CREATEDEVICE, &r)) return r;
        if (!(cls == IID_IDirect3DRampDevice) || !DriverOf(cls, false)) return D3DERR_INVALID_DEVICE;
        auto* s = static_cast<SurfaceImpl*>(target);
        if (!(s->caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
        *out = new DeviceImpl(false, s);
        return DD_OK;
    }
    // Objects made without arguments: recorded, checked, failing when injected.
    template <class Impl, class Interface>
    HRESULT NewObject(DDCall call, Interface** out) {
        HRESULT r;
        Rec(call, this);
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(call, &r)) return r;
        *out = new Impl;
        return DD_OK;
    }
    HRESULT CreateViewport(IDirect3DViewport3** out, void*) override {
        return NewObject<ViewportImpl>(DDCALL_CREATEVIEWPORT, out);
    }
    HRESULT CreateViewport(IDirect3DViewport2** out, void*) override {
        return NewObject<ViewportImpl>(DDCALL_CREATEVIEWPORT, out);
    }
    HRESULT CreateMaterial(IDirect3DMaterial2** out, void*) override {
        return NewObject<MaterialImpl>(DDCALL_CREATEMATERIAL, out);
    }
    HRESULT EnumZBufferFormats(const GUID* driver, LPD3DENUMPIXELFORMATSCALLBACK cb, void* ctx) override {
        HRESULT r;
        Rec(DDCALL_ENUMZBUFFERFORMATS, this, driver ? driver->Data1 : 0);
        if (!cb) return DDERR_INVALIDPARAMS;
        if (Injected(DDCALL_ENUMZBUFFERFORMATS, &r)) return r;
        const DDTestDriver* d = driver ? DriverOf(*driver, true) : nullptr;
        if (!d || !d->hardware) return DDERR_INVALIDPARAMS;
        for (DDPIXELFORMAT pf : Caps().zBufferFormats)
            if (cb(&pf, ctx) == D3DENUMRET_CANCEL) break;
        return DD_OK;
    }
    HRESULT EvictManagedTextures() override {
        HRESULT r;
        Rec(DDCALL_EVICTMANAGEDTEXTURES, this);
        if (Injected(DDCALL_EVICTMANAGEDTEXTURES, &r)) return r;
        return DD_OK;
    }
};

// ---- GDI helpers ----

bool KnownDC(HDC dc) { return dc && std::find(dcs.begin(), dcs.end(), dc) != dcs.end(); }
bool KnownBitmap(HBITMAP b) { return b && std::find(bitmaps.begin(), bitmaps.end(), b) != bitmaps.end(); }

// The pixel area behind a context: a surface or the selected bitmap.
struct Area {
    SurfaceImpl* surface = nullptr;
    PlatformBitmap* bitmap = nullptr;
    int width = 0, height = 0;
    uint32_t Read(int x, int y) const {
        return surface ? surface->ReadRgb(x, y) : bitmap->rgb[static_cast<size_t>(y) * bitmap->width + x];
    }
    void Write(int x, int y, uint32_t rgb) {
        if (surface)
            surface->WriteRgb(x, y, rgb);
        else
            bitmap->rgb[static_cast<size_t>(y) * bitmap->width + x] = rgb;
    }
};

bool AreaOf(HDC dc, Area* a) {
    if (!KnownDC(dc)) return false;
    if (dc->surface) {
        a->surface = dc->surface;
        a->width = dc->surface->width;
        a->height = dc->surface->height;
        return true;
    }
    if (dc->bitmap && KnownBitmap(dc->bitmap)) {
        a->bitmap = dc->bitmap;
        a->width = dc->bitmap->width;
        a->height = dc->bitmap->height;
        return true;
    }
    return false;
}

inline uint32_t SwapRB(uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }


}  // namespace

// ---- Entry points ----

HRESULT DirectDrawEnumerate(LPDDENUMCALLBACK cb, void* ctx) {
    HRESULT r;
    Rec(DDCALL_DIRECTDRAWENUMERATE, nullptr);
    if (!cb) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_DIRECTDRAWENUMERATE, &r)) return r;
    const auto& adapters = Caps().adapters;
    adapterGuids.resize(adapters.size());
    for (size_t i = 0; i < adapters.size(); ++i) {
        adapterGuids[i] = MakeGuid(0x6a6d2000, static_cast<uint32_t>(i));
        GUID g = adapterGuids[i];
        if (cb(adapters[i].hasGuid ? &g : nullptr, adapters[i].description.c_str(), adapters[i].driverName.c_str(),
               ctx) == DDENUMRET_CANCEL)
            break;
    }
    return DD_OK;
}

HRESULT DirectDrawCreate(GUID* adapter, IDirectDraw** out, void*) {
    HRESULT r;
    Rec(DDCALL_DIRECTDRAWCREATE, nullptr, adapter ? adapter->Data1 : 0);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (Injected(DDCALL_DIRECTDRAWCREATE, &r)) return r;
    const auto& adapters = Caps().adapters;
    const DDTestAdapter* found = nullptr;
    for (size_t i = 0; i < adapters.size(); ++i) {
        bool match = adapter ? (adapters[i].hasGuid && MakeGuid(0x6a6d2000, static_cast<uint32_t>(i)) == *adapter)
                             : !adapters[i].hasGuid;
        if (match) {
            found = &adapters[i];
            break;
        }
    }
    if (!found) return adapter ? DDERR_INVALIDDIRECTDRAWGUID : DDERR_NODIRECTDRAWHW;
    if (found->probeFails) return DDERR_NODIRECTDRAWHW;
    *out = new DirectDrawImpl;
    return DD_OK;
}

// ---- GDI ----

COLORREF GetPixel(HDC dc, int x, int y) {
    Area a;
    if (!AreaOf(dc, &a) || x < 0 || y < 0 || x >= a.width || y >= a.height) return CLR_INVALID;
    return SwapRB(a.Read(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    Area a;
    if (!AreaOf(dc, &a) || x < 0 || y < 0 || x >= a.width || y >= a.height) return CLR_INVALID;
    a.Write(x, y, SwapRB(color & 0x00FFFFFFu));
    return SwapRB(a.Read(x, y));
}

bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop) {
    Area d, s;
    if (rop != SRCCOPY || !AreaOf(dst, &d) || !AreaOf(src, &s)) return false;
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
    for (int j = 0; j < height; ++j) {
        int dy = y + j;
        if (dy < 0 || dy >= d.height) continue;
        int sy = srcY + static_cast<int>(static_cast<int64_t>(j) * srcHeight / height);
        if (sy < 0 || sy >= s.height) continue;
        for (int i = 0; i < width; ++i) {
            int dx = x + i;
            if (dx < 0 || dx >= d.width) continue;
            int sx = srcX + static_cast<int>(static_cast<int64_t>(i) * srcWidth / width);
            if (sx < 0 || sx >= s.width) continue;
            d.Write(dx, dy, s.Read(sx, sy));
        }
    }
    return true;
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop) {
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new PlatformDC;
    dcs.push_back(dc);
    ++liveObjects;
    return dc;
}

bool DeleteDC(HDC dc) {
    if (!KnownDC(dc) || dc->surface) return false;
    dcs.erase(std::remove(dcs.begin(), dcs.end(), dc), dcs.end());
    delete dc;
    --liveObjects;
    return true;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!KnownDC(dc) || dc->surface) return nullptr;
    if (bitmap && !KnownBitmap(bitmap)) return nullptr;
    HBITMAP old = dc->bitmap;
    dc->bitmap = bitmap;
    return old;
}

bool DeleteObject(HBITMAP bitmap) {
    if (!KnownBitmap(bitmap)) return false;
    for (PlatformDC* dc : dcs)
        if (dc->bitmap == bitmap) dc->bitmap = nullptr;
    bitmaps.erase(std::remove(bitmaps.begin(), bitmaps.end(), bitmap), bitmaps.end());
    delete bitmap;
    --liveObjects;
    return true;
}

int GetObject(HBITMAP bitmap, int size, BITMAP* out) {
    if (!KnownBitmap(bitmap) || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
    out->bmType = 0;
    out->bmWidth = bitmap->width;
    out->bmHeight = bitmap->height;
    out->bmWidthBytes = ((bitmap->width * bitmap->bitsPixel + 31) / 32) * 4;
    out->bmPlanes = 1;
    out->bmBitsPixel = static_cast<uint16_t>(bitmap->bitsPixel);
    out->bmBits = nullptr;
    return static_cast<int>(sizeof(BITMAP));
}

HBITMAP LoadImage(HINSTANCE, const char* name, UINT type, int width, int height, UINT flags) {
    if (type != IMAGE_BITMAP || !name || !(flags & LR_LOADFROMFILE) || width < 0 || height < 0) return nullptr;
    FILE* f = fs_fopen_data(name, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> file;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && file.size() < (64u << 20)) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return nullptr;
    uint32_t bitsAt = GetLE32(&file[10]), headerSize = GetLE32(&file[14]);
    int32_t w = static_cast<int32_t>(GetLE32(&file[18])), h = static_cast<int32_t>(GetLE32(&file[22]));
    uint16_t bpp = GetLE16(&file[28]);
    uint32_t compression = GetLE32(&file[30]), used = GetLE32(&file[46]);
    bool topDown = h < 0;
    int64_t hh = topDown ? -static_cast<int64_t>(h) : h;
    if (headerSize < 40 || compression != 0 || w < 1 || w > 16384 || hh < 1 || hh > 16384) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
    std::vector<uint32_t> colors;
    if (bpp <= 8) {
        uint32_t count = used ? used : (1u << bpp);
        if (count > 256) return nullptr;
        size_t at = 14 + static_cast<size_t>(headerSize);
        if (at + 4 * static_cast<size_t>(count) > file.size()) return nullptr;
        for (uint32_t i = 0; i < count; ++i)
            colors.push_back(static_cast<uint32_t>(file[at + 4 * i] | (file[at + 4 * i + 1] << 8) |
                                                   (file[at + 4 * i + 2] << 16)));
    }
    size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    if (bitsAt > file.size() || rowBytes * static_cast<size_t>(hh) > file.size() - bitsAt) return nullptr;
    auto* bm = new PlatformBitmap;
    bm->width = w;
    bm->height = static_cast<int>(hh);
    bm->bitsPixel = bpp;
    bm->rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(hh));
    for (int y = 0; y < bm->height; ++y) {
        const uint8_t* row = &file[bitsAt + rowBytes * static_cast<size_t>(topDown ? y : bm->height - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint32_t rgb;
            if (bpp >= 24) {
                const uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
                rgb = static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
            } else {
                int bit = x * bpp;
                uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                rgb = idx < colors.size() ? colors[idx] : 0;
            }
            bm->rgb[static_cast<size_t>(y) * w + x] = rgb;
        }
    }
    if ((width && width != w) || (height && height != bm->height)) {
        int nw = width ? width : w, nh = height ? height : bm->height;
        std::vector<uint32_t> scaled(static_cast<size_t>(nw) * nh);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                scaled[static_cast<size_t>(y) * nw + x] =
                    bm->rgb[static_cast<size_t>(y * bm->height / nh) * w + static_cast<size_t>(x * w / nw)];
        bm->rgb = std::move(scaled);
        bm->width = nw;
        bm->height = nh;
    }
    bitmaps.push_back(bm);
    ++liveObjects;
    return bm;
}

// ---- Seams for tests ----

const char* DDCallName(DDCall call) {
    static const char* const names[DDCALL_COUNT] = {
        "DirectDrawEnumerate", "DirectDrawCreate", "QueryInterface", "EnumDisplayModes", "SetCooperativeLevel",
        "SetDisplayMode", "RestoreDisplayMode", "CreateSurface", "CreatePalette", "RestoreAllSurfaces",
        "GetAttachedSurface", "AddAttachedSurface", "Lock", "Unlock", "Flip", "GetSurfaceDesc", "SetColorKey",
        "GetDC", "ReleaseDC", "IsLost", "Restore", "SetPalette", "GetEntries", "SetEntries", "EnumDevices",
        "CreateDevice", "CreateViewport", "CreateMaterial", "EnumZBufferFormats", "EvictManagedTextures",
        "EnumTextureFormats", "AddViewport", "SetCurrentViewport", "BeginScene", "EndScene", "SetTransform",
        "SetRenderState", "SetTextureStageState", "SetTexture", "SetLightState", "DrawIndexedPrimitive",
        "SetViewport2", "Clear", "SetBackground", "GetHandle", "SetMaterial"};
    return call >= 0 && call < DDCALL_COUNT ? names[call] : "?";
}

void DDFailForTest(DDCall call, HRESULT result, int times, int after) {
    if (call < 0 || call >= DDCALL_COUNT) return;
    failures[call] = {result, times, after};
}

DDTestCaps DDDefaultCapsForTest() {
    DDTestCaps c;
    c.adapters.push_back({"Primary Display Driver", "display", false, false});
    for (int bpp : {8, 16})
        for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}}) c.modes.push_back({w, h, bpp});
    c.desktop = {640, 480, 16};
    DDTestDriver ramp;
    ramp.description = "Ramp Emulation";
    ramp.name = "Ramp Emulation";
    ramp.hardware = false;
    ramp.maxTextures = 1;
    DDTestDriver hal;
    hal.description = "Direct3D HAL";
    hal.name = "Direct3D HAL";
    c.drivers = {ramp, hal};
    c.zBufferFormats = {DepthFormat(16, 0), DepthFormat(24, 8), DepthFormat(24, 0), DepthFormat(32, 0)};
    c.textureFormats = {RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0), RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0),
                        RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000), RgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
                        RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
    c.rampTextureFormats = {PaletteFormat()};
    return c;
}

void DDSetCapsForTest(const DDTestCaps& c) {
    caps = c;
    capsReady = true;
}

void DDResetForTest() {
    caps = DDDefaultCapsForTest();
    capsReady = true;
    for (Failure& f : failures) f = Failure{};
    recording = false;
    recordedCalls.clear();
    recordedDraws.clear();
    if (!primary) {
        displayMode = {0, 0, 0};
        coopSet = exclusive = false;
        coopWindow = nullptr;
    }
}

int DDLiveObjectsForTest() { return liveObjects; }
void DDLoseSurfacesForTest() { LoseVideoSurfaces(); }
int DDPresentCountForTest() { return presents; }

float DDReadDepthForTest(IDirectDrawSurface4* zbuffer, int x, int y) {
    auto* s = static_cast<SurfaceImpl*>(zbuffer);
    if (!s || !s->isZ || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1.0f;
    return s->depth[static_cast<size_t>(y) * s->width + x];
}

void DDRecordForTest(bool on) { recording = on; }
void DDClearRecordForTest() {
    recordedCalls.clear();
    recordedDraws.clear();
}
const std::vector<DDRecordedCall>& DDRecordedCallsForTest() { return recordedCalls; }
const std::vector<DDDrawRecord>& DDRecordedDrawsForTest() { return recordedDraws; }

namespace {
const char* RenderStateName(uint32_t s) {
    switch (s) {
    case D3DRENDERSTATE_TEXTUREHANDLE: return "TEXTUREHANDLE";
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE: return "TEXTUREPERSPECTIVE";
    case D3DRENDERSTATE_ZENABLE: return "ZENABLE";
    case D3DRENDERSTATE_SHADEMODE: return "SHADEMODE";
    case D3DRENDERSTATE_ZWRITEENABLE: return "ZWRITEENABLE";
    case D3DRENDERSTATE_ALPHATESTENABLE: return "ALPHATESTENABLE";
    case D3DRENDERSTATE_TEXTUREMAG: return "TEXTUREMAG";
    case D3DRENDERSTATE_TEXTUREMIN: return "TEXTUREMIN";
    case D3DRENDERSTATE_SRCBLEND: return "SRCBLEND";
    case D3DRENDERSTATE_DESTBLEND: return "DESTBLEND";
    case D3DRENDERSTATE_TEXTUREMAPBLEND: return "TEXTUREMAPBLEND";
    case D3DRENDERSTATE_CULLMODE: return "CULLMODE";
    case D3DRENDERSTATE_ZFUNC: return "ZFUNC";
    case D3DRENDERSTATE_ALPHAREF: return "ALPHAREF";
    case D3DRENDERSTATE_ALPHAFUNC: return "ALPHAFUNC";
    case D3DRENDERSTATE_DITHERENABLE: return "DITHERENABLE";
    case D3DRENDERSTATE_ALPHABLENDENABLE: return "ALPHABLENDENABLE";
    case D3DRENDERSTATE_SPECULARENABLE: return "SPECULARENABLE";
    case D3DRENDERSTATE_ZVISIBLE: return "ZVISIBLE";
    case D3DRENDERSTATE_SUBPIXEL: return "SUBPIXEL";
    case D3DRENDERSTATE_COLORKEYENABLE: return "COLORKEYENABLE";
    default: return nullptr;
    }
}
const char* StageStateName(uint32_t s) {
    switch (s) {
    case D3DTSS_COLOROP: return "COLOROP";
    case D3DTSS_COLORARG1: return "COLORARG1";
    case D3DTSS_COLORARG2: return "COLORARG2";
    case D3DTSS_ALPHAOP: return "ALPHAOP";
    case D3DTSS_ALPHAARG1: return "ALPHAARG1";
    case D3DTSS_ALPHAARG2: return "ALPHAARG2";
    case D3DTSS_TEXCOORDINDEX: return "TEXCOORDINDEX";
    case D3DTSS_MAGFILTER: return "MAGFILTER";
    case D3DTSS_MINFILTER: return "MINFILTER";
    case D3DTSS_MIPFILTER: return "MIPFILTER";
    case D3DTSS_MIPMAPLODBIAS: return "MIPMAPLODBIAS";
    default: return nullptr;
    }
}
}  // namespace

std::string DDRecordTextForTest() {
    std::string out;
    char line[160];
    for (const DDRecordedCall& c : recordedCalls) {
        if (c.call == DDCALL_SETRENDERSTATE) {
            const char* n = RenderStateName(c.a);
            if (n)
                std::snprintf(line, sizeof line, "SetRenderState %s %u\n", n, c.b);
            else
                std::snprintf(line, sizeof line, "SetRenderState %u %u\n", c.a, c.b);
        } else if (c.call == DDCALL_SETTEXTURESTAGESTATE) {
            const char* n = StageStateName(c.b);
            if (n)
                std::snprintf(line, sizeof line, "SetTextureStageState %u %s %u\n", c.a, n, c.c);
            else
                std::snprintf(line, sizeof line, "SetTextureStageState %u %u %u\n", c.a, c.b, c.c);
        } else if (c.call == DDCALL_DRAWINDEXEDPRIMITIVE) {
            std::snprintf(line, sizeof line, "DrawIndexedPrimitive %u %u\n", c.a, c.b);
        } else if (c.call == DDCALL_CLEAR) {
            std::snprintf(line, sizeof line, "Clear %u %g\n", c.b, static_cast<double>(c.f));
        } else {
            std::snprintf(line, sizeof line, "%s %u %u %u\n", DDCallName(c.call), c.a, c.b, c.c);
        }
        out += line;
    }
    return out;
}
