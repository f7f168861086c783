/*
 * Builds a perspective matrix, finds the pixel value a surface gives a Windows colour, and puts
 * bitmaps on surfaces through GDI. DD4LoadBitmap creates the surface and leaves the pixels to
 * DD4CopyBitmap; DD4SetColorKey gets its key from DD4ColorMatch, which reads a pixel under
 * LockSurfaceWaiting. A surface's DC is released before it is locked and the lock is undone before
 * the next GetDC, because DirectDraw refuses one while the other is held.
 */
#include "engine/Direct3d/DDutil.h"

#include <cmath>
#include <cstring>

#include "system/System.h"

void D3DUtil_SetIdentityMatrix(D3DMATRIX* m) {
    *m = D3DMATRIX{};
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

HRESULT D3DUtil_SetProjectionMatrix(D3DMATRIX* m, float fov, float aspect, float nearPlane, float farPlane) {
    if (std::fabs(farPlane - nearPlane) < 0.01f) return E_INVALIDARG;
    if (std::fabs(std::sin(fov / 2)) < 0.01f) return E_INVALIDARG;
    // The cotangent of half the full angle, in radians: 90 degrees gives 1. With near 1 and far
    // 101, q is 1.01, so depth 1 ends at (1.01 - 1.01) / 1 = 0 and depth 101 at (102.01 - 1.01) /
    // 101 = 1.
    float c = std::cos(fov / 2) / std::sin(fov / 2);
    float q = farPlane / (farPlane - nearPlane);
    *m = D3DMATRIX{};
    m->_11 = aspect * c;
    m->_22 = c;
    m->_33 = q;
    m->_34 = 1.0f;
    m->_43 = -q * nearPlane;
    return S_OK;
}

HRESULT LockSurfaceWaiting(IDirectDrawSurface4* surface, DDSURFACEDESC2* desc, uint32_t flags, bool whileBusy) {
    double start = GetExactTime();
    for (;;) {
        // Lock needs dwSize and writes to the description, so it is made anew for each try.
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        HRESULT r = surface->Lock(nullptr, desc, flags, 0);
        bool again = r == DDERR_WASSTILLDRAWING || (whileBusy && r == DDERR_SURFACEBUSY);
        // The time is checked after the try, so Lock is called at least once; any other error
        // comes back at once.
        if (!again || GetExactTime() - start > DD_RETRY_SECONDS) return r;
    }
}

uint32_t DD4ColorMatch(IDirectDrawSurface4* surface, COLORREF color) {
    COLORREF saved = CLR_INVALID;
    HDC dc;
    // Write the colour through GDI and read back what the surface made of it.
    if (color != CLR_INVALID && surface->GetDC(&dc) == DD_OK) {
        saved = GetPixel(dc, 0, 0);
        SetPixel(dc, 0, 0, color);
        surface->ReleaseDC(dc);
    }
    uint32_t value = CLR_INVALID;
    DDSURFACEDESC2 d;
    if (LockSurfaceWaiting(surface, &d, DDLOCK_WAIT, false) == DD_OK) {
        std::memcpy(&value, d.lpSurface, 4);
        uint32_t bits = d.ddpfPixelFormat.dwRGBBitCount;
        // Four bytes were read whatever the pixel size. On a 16-bit surface 0x12345678 holds two
        // pixels, and the mask 0xFFFF keeps the first, 0x5678. At 32 bits the shift would be
        // undefined, so it is skipped.
        if (bits < 32) value &= (1u << bits) - 1;
        surface->Unlock(nullptr);
    }
    if (color != CLR_INVALID && surface->GetDC(&dc) == DD_OK) {
        SetPixel(dc, 0, 0, saved);
        surface->ReleaseDC(dc);
    }
    return value;
}

HRESULT DD4SetColorKey(IDirectDrawSurface4* surface, COLORREF color) {
    DDCOLORKEY key;
    key.dwColorSpaceLowValue = DD4ColorMatch(surface, color);
    // Equal ends make the key a single colour.
    key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
    return surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

IDirectDrawSurface4* DD4LoadBitmap(IDirectDraw4* dd, const char* name, int width, int height, int* alpha) {
    // A resource of the program first, then a file.
    HBITMAP bitmap = LoadImage(ghinst, name, IMAGE_BITMAP, width, height, LR_CREATEDIBSECTION);
    if (!bitmap) bitmap = LoadImage(nullptr, name, IMAGE_BITMAP, width, height, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!bitmap) return nullptr;
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    // LR_CREATEDIBSECTION keeps the picture's own depth instead of converting it to the display's,
    // so this test sees the file's format.
    if (alpha) *alpha = bm.bmBitsPixel == 32;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = static_cast<uint32_t>(bm.bmWidth);
    d.dwHeight = static_cast<uint32_t>(bm.bmHeight);
    IDirectDrawSurface4* surface = nullptr;
    if (dd->CreateSurface(&d, &surface, nullptr) != DD_OK) {
        DeleteObject(bitmap);
        return nullptr;
    }
    DD4CopyBitmap(surface, bitmap, 0, 0, 0, 0);
    DeleteObject(bitmap);
    return surface;
}

HRESULT DD4CopyBitmap(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int width, int height) {
    if (!bitmap || !surface) return E_FAIL;
    surface->Restore();
    HDC image = CreateCompatibleDC(nullptr);
    if (!image) OutputDebugString("createcompatible dc failed\n");
    SelectObject(image, bitmap);
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    if (width == 0) width = bm.bmWidth;
    if (height == 0) height = bm.bmHeight;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    surface->GetSurfaceDesc(&d);
    HDC dc;
    HRESULT r = surface->GetDC(&dc);
    if (r == DD_OK) {
        // The chosen part is stretched over the whole surface, whatever its size.
        StretchBlt(dc, 0, 0, static_cast<int>(d.dwWidth), static_cast<int>(d.dwHeight), image, x, y, width, height,
                   SRCCOPY);
        surface->ReleaseDC(dc);
    }
    if (image) DeleteDC(image);
    return r;
}
