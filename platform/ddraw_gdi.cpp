// GDI on the DirectDraw stand-in: device contexts of surfaces and of memory
// bitmaps, pixels, blits, and bitmaps loaded from .bmp files.
#include <algorithm>
#include <cstdio>

#include "platform/bytes.h"
#include "platform/ddraw_internal.h"
#include "platform/fs.h"

using namespace ddraw_impl;

namespace {

// Looks the pointer up in the live list without dereferencing it, so a handle that was already
// deleted is refused and not read.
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

// Returns false for an unknown context or a memory context with no live bitmap selected.
bool AreaOf(HDC dc, Area* a) {
    if (!KnownDC(dc)) return false;
    if (dc->surface) {
        // Queued draws are carried out first. Otherwise a read would miss them, and they would
        // later cover pixels written through the context.
        dc->surface->FlushQueued();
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

// Converts between 0x00RRGGBB and the red-low order of COLORREF; the same swap works both ways.
// 0x112233 becomes 0x332211, and the top byte is cleared.
inline uint32_t SwapRB(uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }

}  // namespace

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
    // Reads the pixel back, because a surface with fewer colour bits may store only a near match,
    // and the caller gets the colour actually kept.
    return SwapRB(a.Read(x, y));
}

// Picks the nearest source pixel without blending. Destination and source are clipped pixel by
// pixel, so parts outside either area are skipped and the call still succeeds. Sizes of zero or
// less are refused, so there is no mirroring.
bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop) {
    Area d, s;
    if (rop != SRCCOPY || !AreaOf(dst, &d) || !AreaOf(src, &s)) return false;
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
    for (int j = 0; j < height; ++j) {
        int dy = y + j;
        if (dy < 0 || dy >= d.height) continue;
        // The product is formed in 64 bits so that large sizes can't overflow. Stretching 2 rows
        // to 4 reads source rows 0, 0, 1 and 1.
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
    // With equal sizes the scaling step is exactly 1, so each pixel is copied from its
    // counterpart.
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new PlatformDC;
    dcs.push_back(dc);
    ++liveObjects;
    return dc;
}

bool DeleteDC(HDC dc) {
    // A context that belongs to a surface can't be deleted here; only memory contexts can. A
    // bitmap still selected is left alive and remains for DeleteObject to free.
    if (!KnownDC(dc) || dc->surface) return false;
    dcs.erase(std::remove(dcs.begin(), dcs.end(), dc), dcs.end());
    delete dc;
    --liveObjects;
    return true;
}

// A null bitmap deselects the current one. A null result is ambiguous: it means either failure or
// that nothing was selected before.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!KnownDC(dc) || dc->surface) return nullptr;
    if (bitmap && !KnownBitmap(bitmap)) return nullptr;
    HBITMAP old = dc->bitmap;
    dc->bitmap = bitmap;
    return old;
}

bool DeleteObject(HBITMAP bitmap) {
    if (!KnownBitmap(bitmap)) return false;
    // The bitmap is taken out of every context first, so none keeps a pointer to freed memory.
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
    // Rows are padded to whole 4-byte units. A width of 5 at 24 bits is 120 bits, which rounds up
    // to 4 units or 16 bytes.
    out->bmWidthBytes = ((bitmap->width * bitmap->bitsPixel + 31) / 32) * 4;
    out->bmPlanes = 1;
    out->bmBitsPixel = static_cast<uint16_t>(bitmap->bitsPixel);
    // The pixels are held in a 32-bit form that doesn't match the reported depth, so no pointer is
    // given out.
    out->bmBits = nullptr;
    return static_cast<int>(sizeof(BITMAP));
}

HBITMAP LoadImage(HINSTANCE, const char* name, UINT type, int width, int height, UINT flags) {
    if (type != IMAGE_BITMAP || !name || !(flags & LR_LOADFROMFILE) || width < 0 || height < 0) return nullptr;
    FILE* f = fs_fopen_data(name, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> file;
    uint8_t buf[4096];
    // Reading stops once 64 MiB is reached, which bounds the memory a huge file can take.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && file.size() < (64u << 20)) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    // The file header's 14 bytes and the 40-byte info header make 54, so the fixed offsets read
    // below are all inside the buffer.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return nullptr;
    uint32_t bitsAt = GetLE32(&file[10]), headerSize = GetLE32(&file[14]);
    int32_t w = static_cast<int32_t>(GetLE32(&file[18])), h = static_cast<int32_t>(GetLE32(&file[22]));
    uint16_t bpp = GetLE16(&file[28]);
    uint32_t compression = GetLE32(&file[30]), used = GetLE32(&file[46]);
    bool topDown = h < 0;
    // A negative height marks rows stored top to bottom. It is widened before negation because the
    // lowest 32-bit value has no positive counterpart.
    int64_t hh = topDown ? -static_cast<int64_t>(h) : h;
    if (headerSize < 40 || compression != 0 || w < 1 || w > 16384 || hh < 1 || hh > 16384) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
    std::vector<uint32_t> colors;
    if (bpp <= 8) {
        // A count of 0 in the header means the full palette for the depth, such as 16 colours at 4
        // bits.
        uint32_t count = used ? used : (1u << bpp);
        if (count > 256) return nullptr;
        size_t at = 14 + static_cast<size_t>(headerSize);
        if (at + 4 * static_cast<size_t>(count) > file.size()) return nullptr;
        for (uint32_t i = 0; i < count; ++i)
            colors.push_back(static_cast<uint32_t>(file[at + 4 * i] | (file[at + 4 * i + 1] << 8) |
                                                   (file[at + 4 * i + 2] << 16)));
    }
    size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    // Testing bitsAt first keeps the subtraction from wrapping. After this, each row read below
    // lies inside the file.
    if (bitsAt > file.size() || rowBytes * static_cast<size_t>(hh) > file.size() - bitsAt) return nullptr;
    auto* bm = new PlatformBitmap;
    bm->width = w;
    bm->height = static_cast<int>(hh);
    bm->bitsPixel = bpp;
    bm->rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(hh));
    for (int y = 0; y < bm->height; ++y) {
        // Bitmaps normally store the bottom row first, so row 0 of the result comes from the last
        // row in the file unless the height was negative.
        const uint8_t* row = &file[bitsAt + rowBytes * static_cast<size_t>(topDown ? y : bm->height - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint32_t rgb;
            if (bpp >= 24) {
                const uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
                rgb = static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
            } else {
                int bit = x * bpp;
                // Pixels are packed from the high bits down. At 4 bits, pixel 1 starts at bit 4,
                // so the shift is 8 - 4 - 4 = 0 and the low half of the byte is taken. An index
                // past a short palette gives black.
                uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                rgb = idx < colors.size() ? colors[idx] : 0;
            }
            bm->rgb[static_cast<size_t>(y) * w + x] = rgb;
        }
    }
    // A requested size of 0 keeps the file's own size on that axis. Otherwise the picture is
    // resampled to the nearest pixel.
    if ((width && width != w) || (height && height != bm->height)) {
        int nw = width ? width : w, nh = height ? height : bm->height;
        std::vector<uint32_t> scaled(static_cast<size_t>(nw) * nh);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                scaled[static_cast<size_t>(y) * nw + x] =
                    bm->rgb[static_cast<size_t>(y * bm->height / nh) * w + static_cast<size_t>(x * w / nw)];
        // The new size is stored only now, since the loop above still samples with the old height.
        bm->rgb = std::move(scaled);
        bm->width = nw;
        bm->height = nh;
    }
    bitmaps.push_back(bm);
    ++liveObjects;
    return bm;
}
