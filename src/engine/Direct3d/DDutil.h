// Small DirectDraw and Direct3D helpers: matrices, colour keys, bitmaps on
// surfaces, and locking a surface that is still busy.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// How long the back end waits for a surface that stays busy or lost.
constexpr double DD_RETRY_SECONDS = 5.0;

void D3DUtil_SetIdentityMatrix(D3DMATRIX* m);
// A perspective projection; E_INVALIDARG (matrix unchanged) when the planes or
// the angle are degenerate.
HRESULT D3DUtil_SetProjectionMatrix(D3DMATRIX* m, float fov, float aspect, float nearPlane, float farPlane);

// The surface's own value of a Windows colour (all bits set when the surface
// cannot be locked).
uint32_t DD4ColorMatch(IDirectDrawSurface4* surface, COLORREF color);
// Sets the source colour key to that value.
HRESULT DD4SetColorKey(IDirectDrawSurface4* surface, COLORREF color);
// A system-memory texture surface holding the bitmap file, or NULL. When alpha
// is given it tells whether the bitmap has an alpha channel (32 bits a pixel).
IDirectDrawSurface4* DD4LoadBitmap(IDirectDraw4* dd, const char* name, int width, int height, int* alpha = nullptr);
HRESULT DD4CopyBitmap(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int width, int height);

// Locks the surface, asking again while it is still drawing (and, when
// whileBusy, while it is busy) for at most DD_RETRY_SECONDS. The last answer.
HRESULT LockSurfaceWaiting(IDirectDrawSurface4* surface, DDSURFACEDESC2* desc, uint32_t flags, bool whileBusy);
