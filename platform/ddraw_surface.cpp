// Palettes and surfaces of the DirectDraw stand-in.
#include <algorithm>
#include <cstring>

#include "platform/ddraw_internal.h"
#include "platform/present.h"
#include "platform/win32.h"

namespace ddraw_impl {

// ---- Palettes ----

uint32_t PaletteImpl::Release() {
    // A surface holds its own reference through SetPalette, so a palette the caller has released
    // lives on while it is attached.
    if (--refs) return refs;
    --liveObjects;
    delete this;
    return 0;
}

HRESULT PaletteImpl::GetEntries(uint32_t, uint32_t base, uint32_t count, PALETTEENTRY* out) {
    HRESULT r;
    Rec(DDCALL_GETENTRIES, this, base, count);
    if (Injected(DDCALL_GETENTRIES, &r)) return r;
    // Testing base first keeps 256 - base from wrapping, and no sum is formed that could overflow.
    // Base 250 with count 10 fails because 10 > 6; base 256 with count 0 passes and copies
    // nothing.
    if (!out || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
    std::copy(entries.begin() + base, entries.begin() + base + count, out);
    return DD_OK;
}

HRESULT PaletteImpl::SetEntries(uint32_t, uint32_t base, uint32_t count, const PALETTEENTRY* in) {
    HRESULT r;
    Rec(DDCALL_SETENTRIES, this, base, count);
    if (Injected(DDCALL_SETENTRIES, &r)) return r;
    if (!in || base > 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
    for (uint32_t i = 0; i < count; ++i) {
        PALETTEENTRY& e = entries[base + i];
        // Only a real change moves the counter, so writing the same palette again keeps the lookup
        // tables. The flags byte counts only when it is the entry's alpha.
        if (e.peRed != in[i].peRed || e.peGreen != in[i].peGreen || e.peBlue != in[i].peBlue ||
            (alpha && e.peFlags != in[i].peFlags))
            ++colours;
        e = in[i];
    }
    ++modifications;
    return DD_OK;
}

// Rebuilds the lookup tables when the colour counter has moved since they were made. The counter
// starts at 1 and madeFor at 0, so the first use builds them.
void PaletteImpl::Refresh() {
    if (madeFor == colours) return;
    exact.clear();
    for (int i = 0; i < 256; ++i) {
        exact.push_back({Rgb(i), static_cast<uint8_t>(i)});
        entries565[static_cast<size_t>(i)] = RasterTo565(Rgb(i));
    }
    // By colour, the first entry of each colour kept.
    std::stable_sort(exact.begin(), exact.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // unique keeps the first of each run, and the stable sort left equal colours in index order.
    // If entries 3 and 7 share a colour, 3 stays.
    exact.erase(std::unique(exact.begin(), exact.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                exact.end());
    // The filler lies above any entry index, which is what NearestTo565 tests for, so a search is
    // paid for only when a 5-6-5 value is met.
    nearest565.assign(65536, 0xFFFF);
    // NearestTo565 keeps a reference into nearest565 while it calls Nearest, which refreshes
    // again. With madeFor already current that second refresh returns at once and the reference
    // stays valid.
    madeFor = colours;
}

// The pointer is to the palette's own array, which is rewritten by the first refresh after a
// colour change.
const uint16_t* PaletteImpl::EntriesAs565() {
    Refresh();
    return entries565.data();
}

// Tries a binary search for the exact colour, then scans all entries by squared distance. The top
// byte of rgb must be zero, or the exact search cannot match.
int PaletteImpl::Nearest(uint32_t rgb) {
    Refresh();
    // A colour of the palette itself is its first entry of that colour.
    auto at = std::lower_bound(exact.begin(), exact.end(), rgb, [](const auto& e, uint32_t v) { return e.first < v; });
    if (at != exact.end() && at->first == rgb) return at->second;
    int best = 0;
    long bestD = -1;
    for (int i = 0; i < 256; ++i) {
        uint32_t p = Rgb(i);
        long dr = static_cast<long>((p >> 16) & 255) - static_cast<long>((rgb >> 16) & 255);
        long dg = static_cast<long>((p >> 8) & 255) - static_cast<long>((rgb >> 8) & 255);
        long db = static_cast<long>(p & 255) - static_cast<long>(rgb & 255);
        long d = dr * dr + dg * dg + db * db;
        // A strict comparison lets the lowest index win a tie; the negative start makes entry 0
        // the first candidate.
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// ---- Surfaces ----

SurfaceImpl::SurfaceImpl() {
    // The surface joins the global list that LoseVideoSurfaces walks, and Destroy takes it out
    // again.
    ++liveObjects;
    surfaces.push_back(this);
    // A fresh stamp is above zero, so it differs from the initial rtStamp and the first RasterTex
    // call converts.
    version = ++modifications;
}

void SurfaceImpl::Destroy() {
    // Queued draws hold pointers into this surface's buffers, so they must run before the memory
    // is freed.
    FlushQueued();
    // The back buffer and mip levels belong to their root and go with it whatever their own
    // counts; the z-buffer and palette only lose the reference this surface held.
    if (back) back->Destroy();
    if (mip) mip->Destroy();
    if (zbuf) zbuf->Release();
    if (palette) palette->Release();
    if (dc) {
        // The context object outlives the surface here, so its pointer is cleared.
        dc->surface = nullptr;
    }
    if (primary == this) primary = nullptr;
    // The slot is emptied, not erased: handle 3 is entry 2, and erasing an earlier entry would
    // shift it to another texture.
    if (handle && handle <= textureHandles.size()) textureHandles[handle - 1] = nullptr;
    DevicesForget(this);
    surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), this), surfaces.end());
    --liveObjects;
    delete this;
}

uint32_t SurfaceImpl::Release() {
    // An implicit surface stays allocated at a count of zero, so a further release must not wrap
    // the count.
    if (refs == 0) return 0;
    // An implicit surface is not destroyed by its own count; its root does that in Destroy.
    if (--refs || implicit) return refs;
    Destroy();
    return 0;
}

void SurfaceImpl::FillDesc(DDSURFACEDESC2* d) const {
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
    // Counts this level and those below it, so in a four-level chain the root reports 4 and the
    // next level 3. A single level reports no mip count at all.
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
const RasterTexture* SurfaceImpl::RasterTex() {
    // Each Touch takes the next value of one global counter, so a change to any level used here
    // raises the highest version in the chain.
    uint32_t stamp = 0;
    int levels = 0;
    for (SurfaceImpl* s = this; s && levels < RASTER_MAX_LEVELS; s = s->mip, ++levels)
        stamp = std::max(stamp, s->version);
    if (stamp == rtStamp && rt.levelCount == levels) return &rt;
    // Queued draws still sample the texels that are converted again.
    RasterFlushIfUsing(texels.data(), texels.size() * sizeof(uint32_t));
    size_t total = 0;
    int n = 0;
    for (SurfaceImpl* s = this; s && n < levels; s = s->mip, ++n)
        total += static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
    // All levels lie one after another in a single vector. An 8 by 8 texture with four levels
    // needs 64 + 16 + 4 + 1 = 85 texels, with levels starting at 0, 64, 80 and 84. The vector must
    // have its full size before the level pointers are taken, as growing it could move them.
    texels.assign(total, 0xFFFFFFFFu);
    rt = RasterTexture{};
    rt.levelCount = levels;
    rt.pow2 = true;
    // The root's colour key serves all levels, and is ignored when the pixel format has alpha bits
    // of its own.
    bool useKey = hasKey && !(pf.dwFlags & DDPF_ALPHAPIXELS);
    size_t at = 0;
    n = 0;
    for (SurfaceImpl* s = this; s && n < levels; s = s->mip, ++n) {
        uint32_t* out = texels.data() + at;
        int count = s->width * s->height;
        if (s->Paletted()) {
            // The palette is looked up on the root, not on the level, so the whole chain shares
            // it.
            PaletteImpl* p = PaletteForPixels();
            for (int i = 0; i < count; ++i) {
                // Indexing without the pitch works because MakeSurface gives an 8-bit surface a
                // pitch equal to its width.
                uint8_t idx = s->mem[static_cast<size_t>(i)];
                uint32_t argb = p ? p->Argb(idx) : 0xFFFFFFFFu;
                // Both ends of the key range are included. A matching texel keeps its colour and
                // loses only its alpha.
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
        // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is
        // 64. One odd-sized level clears the flag for the whole texture.
        if ((s->width & (s->width - 1)) || (s->height & (s->height - 1))) rt.pow2 = false;
        at += static_cast<size_t>(count);
    }
    rtStamp = stamp;
    return &rt;
}

HRESULT SurfaceImpl::QueryInterface(const GUID& iid, void** out) {
    HRESULT r;
    Rec(DDCALL_QUERYINTERFACE, this, iid.Data1);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (Injected(DDCALL_QUERYINTERFACE, &r)) return r;
    // The casts matter: each base interface sits at its own place in the object, so a void pointer
    // must be made from the interface asked for. The texture interface is given only to surfaces
    // created with the texture capability.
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

// When several kinds are asked for, the first one present wins, in the order back buffer, mip
// level, z-buffer. No reference is added here; AttachedAs does that for its caller.
SurfaceImpl* SurfaceImpl::Attached(uint32_t want) {
    if ((want & DDSCAPS_BACKBUFFER) && back) return back;
    if ((want & DDSCAPS_MIPMAP) && mip) return mip;
    if ((want & DDSCAPS_ZBUFFER) && zbuf) return zbuf;
    return nullptr;
}

// Both interfaces' GetAttachedSurface: a new reference to the attached surface.
template <class Caps, class Interface>
HRESULT SurfaceImpl::AttachedAs(Caps* c, Interface** out) {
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

HRESULT SurfaceImpl::GetAttachedSurface(DDSCAPS2* c, IDirectDrawSurface4** out) { return AttachedAs(c, out); }
HRESULT SurfaceImpl::GetAttachedSurface(DDSCAPS* c, IDirectDrawSurface** out) { return AttachedAs(c, out); }

HRESULT SurfaceImpl::Attach(SurfaceImpl* z) {
    HRESULT r;
    Rec(DDCALL_ADDATTACHEDSURFACE, this, z ? static_cast<uint32_t>(z->width) : 0);
    if (Injected(DDCALL_ADDATTACHEDSURFACE, &r)) return r;
    if (!z || z == this) return DDERR_INVALIDPARAMS;
    // The sizes must agree because Target gives the rasteriser one width and height for both
    // colour and depth.
    if (!z->isZ || isZ || z->width != width || z->height != height) return DDERR_CANNOTATTACHSURFACE;
    if (zbuf) return DDERR_SURFACEALREADYATTACHED;
    // This reference is held until Destroy releases it.
    z->AddRef();
    zbuf = z;
    return DD_OK;
}

// Gives the caller a direct pointer into the pixels, which stays in use until Unlock. A lock and a
// device context exclude each other, and z-buffers cannot be locked.
HRESULT SurfaceImpl::Lock(RECT* rect, DDSURFACEDESC2* d, uint32_t flags, HANDLE) {
    HRESULT r;
    Rec(DDCALL_LOCK, this, flags);
    if (!d) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_LOCK, &r)) return r;
    if (lost) return DDERR_SURFACELOST;
    if (locked || dc) return DDERR_SURFACEBUSY;
    if (isZ) return DDERR_CANTLOCKSURFACE;
    // Queued drawing has to land first; then Resolve turns a paletted surface's picture into the
    // entries the caller will read.
    FlushQueued();
    Resolve();
    size_t offset = 0;
    if (rect) {
        // Right and bottom are exclusive, so right may equal the width. Empty and reversed
        // rectangles are refused.
        if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return DDERR_INVALIDRECT;
        // On a 16-bit surface with a pitch of 1280, top 2 and left 10 give 2 * 1280 + 10 * 2 =
        // 2580 bytes.
        offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * bytes;
    }
    FillDesc(d);
    d->dwFlags |= DDSD_LPSURFACE;
    d->lpSurface = mem.data() + offset;
    locked = true;
    // A read-only lock is remembered so that Unlock leaves the version alone and no texture is
    // converted for nothing.
    lockWrites = !(flags & DDLOCK_READONLY);
    return DD_OK;
}

HRESULT SurfaceImpl::Unlock(RECT*) {
    HRESULT r;
    Rec(DDCALL_UNLOCK, this);
    if (Injected(DDCALL_UNLOCK, &r)) return r;
    if (!locked) return DDERR_NOTLOCKED;
    locked = false;
    if (lockWrites) {
        Touch();
        // The entries are now newer than the device's picture, so Widen must remake it before the
        // next draw.
        if (!wide.empty()) wideStale = true;
    }
    return DD_OK;
}

// Flips by exchanging the two surfaces' storage, so the objects and the pointers to them stay put
// while their contents change places.
HRESULT SurfaceImpl::DoFlip() {
    HRESULT r;
    Rec(DDCALL_FLIP, this);
    if (Injected(DDCALL_FLIP, &r)) return r;
    if (!(caps & DDSCAPS_PRIMARYSURFACE) || !back) return DDERR_NOTFLIPPABLE;
    if (lost || back->lost) return DDERR_SURFACELOST;
    if (locked || back->locked || dc || back->dc) return DDERR_SURFACEBUSY;
    if (RasterDropsUnseenFrames() && IsHeadless()) {
        // With no window the finished picture is drawn only if something reads it
        // (a screenshot): the next frame's drawing drops it otherwise. A paletted
        // one takes its entries from the device's picture when it is read.
        RasterDeferQueued();
    } else {
        RasterFlush();
        // Present may read the entries after the swap, so the back buffer's picture is turned into
        // them first.
        back->Resolve();
    }
    // Swapping vectors moves no pixels: addresses already held by queued draws stay valid but now
    // belong to the other surface.
    std::swap(mem, back->mem);
    // A paletted surface's picture goes with its entries.
    std::swap(wide, back->wide);
    // These flags describe the picture just swapped, so they must travel with it.
    std::swap(wideAhead, back->wideAhead);
    std::swap(wideStale, back->wideStale);
    // Both surfaces show different pixels now, so both need new stamps for RasterTex to notice.
    Touch();
    back->Touch();
    Present();
    return DD_OK;
}

// Hands the picture over as 5-6-5, choosing the cheapest source: the pixels themselves, then the
// device's picture if it agrees with the entries, then a conversion pixel by pixel.
void SurfaceImpl::Present() {
    ++presents;
    SDL_Window* window = coopWindow ? GetSDLWindow(coopWindow) : nullptr;
    if (Is565()) {
        // The pitch is in bytes and the picture is counted in 16-bit pixels, hence the halving:
        // 1280 bytes are 640 pixels.
        PresentPicture(window, reinterpret_cast<const uint16_t*>(mem.data()), width, height, pitch / 2);
    } else if (window && !wide.empty() && !wideAhead && !wideStale) {
        // The entries' colours, as the device's picture holds them.
        PresentPicture(window, wide.data(), width, height, width);
    } else if (window) {
        std::vector<uint16_t> picture(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture[static_cast<size_t>(y) * width + x] = RasterTo565(0xFF000000u | ReadRgb(x, y));
        PresentPicture(window, picture.data(), width, height, width);
    } else {
        // With no window the conversion is skipped, but the call is still made, with the size and
        // no picture.
        PresentPicture(nullptr, nullptr, width, height, width);
    }
}

HRESULT SurfaceImpl::GetSurfaceDesc(DDSURFACEDESC2* d) {
    HRESULT r;
    Rec(DDCALL_GETSURFACEDESC, this);
    if (!d) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_GETSURFACEDESC, &r)) return r;
    FillDesc(d);
    return DD_OK;
}

HRESULT SurfaceImpl::GetSurfaceDesc(DDSURFACEDESC* d) {
    HRESULT r;
    Rec(DDCALL_GETSURFACEDESC, this);
    if (!d) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_GETSURFACEDESC, &r)) return r;
    // Filled through the newer structure and copied field by field, so both versions report the
    // same values; dwCaps2 is not passed on.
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

HRESULT SurfaceImpl::SetColorKey(uint32_t flags, DDCOLORKEY* k) {
    HRESULT r;
    Rec(DDCALL_SETCOLORKEY, this, flags, k ? k->dwColorSpaceLowValue : 0, k ? k->dwColorSpaceHighValue : 0);
    if (Injected(DDCALL_SETCOLORKEY, &r)) return r;
    if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
    // A null key switches keying off; the old key value stays behind but is not used while hasKey
    // is false.
    hasKey = k != nullptr;
    if (k) key = *k;
    // The key is baked into the converted texels as alpha, so a change must force a new
    // conversion.
    Touch();
    return DD_OK;
}

HRESULT SurfaceImpl::GetDC(PlatformDC** out) {
    HRESULT r;
    Rec(DDCALL_GETDC, this);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (Injected(DDCALL_GETDC, &r)) return r;
    if (lost) return DDERR_SURFACELOST;
    if (dc) return DDERR_DCALREADYCREATED;
    if (locked) return DDERR_SURFACEBUSY;
    if (isZ) return DDERR_CANTCREATEDC;
    // GDI reads and writes the surface's own pixels, so they have to be up to date, as for Lock.
    FlushQueued();
    Resolve();
    dc = new PlatformDC;
    dc->surface = this;
    dcs.push_back(dc);
    // An open context counts as a live object until ReleaseDC.
    ++liveObjects;
    *out = dc;
    return DD_OK;
}

HRESULT SurfaceImpl::ReleaseDC(PlatformDC* d) {
    HRESULT r;
    Rec(DDCALL_RELEASEDC, this);
    if (Injected(DDCALL_RELEASEDC, &r)) return r;
    // Accepts only the context this surface gave out; null is refused even when none is open.
    if (!d || d != dc) return DDERR_NODC;
    dcs.erase(std::remove(dcs.begin(), dcs.end(), dc), dcs.end());
    delete dc;
    --liveObjects;
    dc = nullptr;
    // Releasing a context counts as a write, whether or not anything was drawn through it.
    Touch();
    if (!wide.empty()) wideStale = true;
    return DD_OK;
}

HRESULT SurfaceImpl::IsLost() {
    HRESULT r;
    Rec(DDCALL_ISLOST, this);
    if (Injected(DDCALL_ISLOST, &r)) return r;
    return lost ? DDERR_SURFACELOST : DD_OK;
}

// Clears the lost mark down the whole chain and leaves the pixels alone. An attached z-buffer is
// not part of the chain and needs its own Restore.
void SurfaceImpl::RestoreChain() {
    lost = false;
    if (back) back->RestoreChain();
    if (mip) mip->RestoreChain();
}

HRESULT SurfaceImpl::Restore() {
    HRESULT r;
    Rec(DDCALL_RESTORE, this);
    if (Injected(DDCALL_RESTORE, &r)) return r;
    RestoreChain();
    return DD_OK;
}

HRESULT SurfaceImpl::SetPalette(IDirectDrawPalette* p) {
    HRESULT r;
    Rec(DDCALL_SETPALETTE, this);
    if (Injected(DDCALL_SETPALETTE, &r)) return r;
    if (p && !Paletted()) return DDERR_INVALIDPIXELFORMAT;
    auto* impl = static_cast<PaletteImpl*>(p);
    // The new reference is taken before the old one is dropped. If the same palette is set again
    // and the surface holds its last reference, the count goes 1, 2, 1; the other order would
    // delete it on the way. Null detaches, and PaletteForPixels then falls back on the primary's
    // palette.
    if (impl) impl->AddRef();
    if (palette) palette->Release();
    palette = impl;
    Touch();
    return DD_OK;
}

// Coordinates are not checked, so callers must clip. A paletted draw target must have been
// resolved, because this reads the entries and not the device's picture.
uint32_t SurfaceImpl::ReadRgb(int x, int y) const {
    const uint8_t* p = mem.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes;
    if (Paletted()) {
        PaletteImpl* pal = PaletteForPixels();
        return pal ? pal->Rgb(p[0]) : 0;
    }
    // Pixels of three or four bytes are taken as blue, green, red in memory order, which already
    // gives 0x00RRGGBB.
    if (bytes >= 3) return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    uint32_t v = bytes == 2 ? static_cast<uint32_t>(p[0] | (p[1] << 8)) : p[0];
    return RasterUnpackPixel(v, Raster()) & 0x00FFFFFFu;
}

// Stores one pixel without a new version stamp; for GDI drawing, ReleaseDC makes that stamp once
// at the end. Coordinates must be in range.
void SurfaceImpl::WriteRgb(int x, int y, uint32_t rgb) {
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
    // The alpha byte is set, so a format with alpha bits receives an opaque pixel.
    uint32_t v = RasterPackPixel(0xFF000000u | rgb, Raster());
    p[0] = static_cast<uint8_t>(v);
    if (bytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
}

// Covers each buffer that a queued draw could be writing or sampling: pixels, both kinds of depth,
// converted texels and the paletted picture.
void SurfaceImpl::FlushQueued() {
    RasterFlushIfUsing(mem.data(), mem.size());
    RasterFlushIfUsing(depth.data(), depth.size() * sizeof(float));
    RasterFlushIfUsing(depth16.data(), depth16.size() * sizeof(uint16_t));
    RasterFlushIfUsing(texels.data(), texels.size() * sizeof(uint32_t));
    RasterFlushIfUsing(wide.data(), wide.size() * sizeof(uint16_t));
}

void SurfaceImpl::Widen() {
    // A picture that exists and is not stale is kept, so repeated draws to the same target do not
    // convert it again.
    if (!wide.empty() && !wideStale) return;
    // Draws already queued into the old picture must finish before it is resized and overwritten.
    RasterFlushIfUsing(wide.data(), wide.size() * sizeof(uint16_t));
    wide.resize(static_cast<size_t>(width) * height);
    PaletteImpl* p = PaletteForPixels();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t i = mem[static_cast<size_t>(y) * pitch + x];
            wide[static_cast<size_t>(y) * width + x] = RasterTo565(p ? p->Rgb(i) : 0u);
        }
    wideStale = false;
}

// Does nothing unless the device has drawn since the last time, so readers can call it freely.
void SurfaceImpl::Resolve() {
    if (!wideAhead) return;
    RasterFlushIfUsing(wide.data(), wide.size() * sizeof(uint16_t));
    PaletteImpl* p = PaletteForPixels();
    const uint16_t* shown = p ? p->EntriesAs565() : nullptr;
    // The picture then shows the entries' colours, as Widen would make it.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = mem.data() + static_cast<size_t>(y) * pitch;
        uint16_t* picture = wide.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // NearestTo565 remembers its answers, so a colour that fills much of the picture is
            // searched for once. Without a palette every pixel becomes entry 0.
            uint8_t i = p ? p->NearestTo565(picture[x]) : 0;
            row[x] = i;
            picture[x] = shown ? shown[i] : 0;
        }
    }
    wideAhead = false;
    wideStale = false;
    // The entries changed, so a texture made from this surface must be converted again.
    Touch();
}

RasterTarget SurfaceImpl::Target() {
    RasterTarget t;
    if (Paletted()) {
        // Drawn as 5-6-5 and turned into entries when read.
        Widen();
        // Set when the target is handed out, since the drawing itself is queued and may run much
        // later.
        wideAhead = true;
        t.color = wide.data();
        t.colorPitch = width;
    } else {
        t.color = reinterpret_cast<uint16_t*>(mem.data());
        // The rasteriser's pitch counts 16-bit pixels, not bytes.
        t.colorPitch = pitch / 2;
    }
    if (zbuf) {
        // One of the two depth vectors is empty, so at most one depth pointer is set; its pitch is
        // in values, not bytes.
        t.depth = zbuf->depth.empty() ? nullptr : zbuf->depth.data();
        t.depth16 = zbuf->depth16.empty() ? nullptr : zbuf->depth16.data();
        t.depthPitch = zbuf->width;
    }
    t.width = width;
    t.height = height;
    return t;
}

std::vector<SurfaceImpl*> textureHandles;  // handle n is entry n - 1

HRESULT SurfaceImpl::GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* out) {
    HRESULT r;
    Rec(DDCALL_GETHANDLE, this);
    if (!device || !out) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_GETHANDLE, &r)) return r;
    // A surface gets its handle on the first request and keeps it. The push comes first, so the
    // first handle is 1 and 0 can mean none.
    if (!handle) {
        textureHandles.push_back(this);
        handle = static_cast<D3DTEXTUREHANDLE>(textureHandles.size());
    }
    *out = handle;
    return DD_OK;
}

void LoseVideoSurfaces() {
    // Only the mark is set and the pixels stay; Lock, GetDC and Flip then refuse the surface until
    // it is restored.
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
        // A primary needs a cooperative level, must be the only one, and may flip only in
        // exclusive mode. Its size and format come from the display mode, not from the
        // description.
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
        // The upper bound keeps sizes within int: 8192 * 8192 * 4 bytes is 268435456.
        if (d.dwWidth < 1 || d.dwHeight < 1 || d.dwWidth > 8192 || d.dwHeight > 8192) return DDERR_INVALIDPARAMS;
        if (isZ) {
            // A depth given in a pixel format overrides the one passed separately. The format is
            // then rebuilt with no stencil bits.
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
    // A flipping primary must ask for exactly one back buffer, as a surface has room for one.
    if (flip && (!(d.dwFlags & DDSD_BACKBUFFERCOUNT) || d.dwBackBufferCount != 1)) return DDERR_INVALIDPARAMS;
    int mipLevels = 1;
    if ((c & DDSCAPS_MIPMAP) && (d.dwFlags & DDSD_MIPMAPCOUNT)) {
        int maxLevels = 1;
        // The longer side decides: 256 by 64 halves eight times to reach 1, so up to 9 levels are
        // allowed.
        for (int s = std::max(w, h); s > 1; s >>= 1) ++maxLevels;
        if (d.dwMipMapCount < 1 || static_cast<int>(d.dwMipMapCount) > maxLevels) return DDERR_INVALIDPARAMS;
        mipLevels = static_cast<int>(d.dwMipMapCount);
    }
    // Managed textures do not count as video memory, so LoseVideoSurfaces passes them by.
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
            // Depth starts at the far end, 65535 or 1.0. Only a 16-bit buffer uses integers; 24
            // and 32 bits both use floats.
            if (pf.dwZBufferBitDepth == 16)
                s->depth16.assign(static_cast<size_t>(sw) * sh, 65535);
            else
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
        // The back buffer keeps the root's other capabilities but is neither primary nor front.
        root->back = build(w, h, (c & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER |
                                     DDSCAPS_VIDEOMEMORY);
        root->back->implicit = true;
    }
    SurfaceImpl* level = root;
    for (int i = 1; i < mipLevels; ++i) {
        // The shorter side stops at 1 while the longer keeps halving: 8 by 2 is followed by 4 by
        // 1, 2 by 1 and 1 by 1.
        level->mip = build(std::max(1, w >> i), std::max(1, h >> i), c);
        level->mip->implicit = true;
        level = level->mip;
    }
    // Set last, after every check has passed, so a refused request leaves no primary behind.
    if (c & DDSCAPS_PRIMARYSURFACE) primary = root;
    *out = root;
    return DD_OK;
}

// Widens an old description so that MakeSurface handles one kind. Fields not copied stay zero,
// among them dwCaps2; a z-buffer's depth travels separately, in zDepthOld.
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

}  // namespace ddraw_impl
