// The Direct3D back end's screen quads, screen capture and loading screen.
#include "engine/Direct3d/D3dmain.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/BackEnds.h"
#include "engine/Direct3d/D3dcalls.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Direct3d/Tga.h"
#include "system/Fatal.h"

using namespace d3d;

// Draws at once instead of joining the face batch, but borrows the batch's arrays. Faces still
// waiting there are lost, so they must be drawn with DrawTriangels first. A null texture, or a
// software path without a device, draws nothing.
void D3DDraw2DTexture(LoadedTex* tex, Draw2DStruct* quad) {
    if (!tex) return;
    if (Hardware()) {
        if (!tex->lpSrcTexture) {
            Error("SetTexture error 1");
            return;
        }
        SetNewActiveTexture(0, tex);
        // Forgetting the batcher's texture stops it from taking its last one as still bound on
        // stage 0 after the quad replaced it.
        prevTexture = nullptr;
    } else if (current.lpD3DDevice2) {
        current.lpD3DDevice2->SetLightState(D3DLIGHTSTATE_MATERIAL, tex->hMatBack);
        current.lpD3DDevice2->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, tex->D3DTextureHandle);
        prevTexture = nullptr;
    } else {
        return;
    }
    // The render state is touched only when it has to change, with ColorKeyState as its record;
    // any ColorKeyOn value other than 1 counts as off.
    if (quad->ColorKeyOn == 1 && ColorKeyState == 0) {
        SetRS(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
        ColorKeyState = 1;
    } else if (quad->ColorKeyOn != 1 && ColorKeyState == 1) {
        SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
        ColorKeyState = 0;
    }
    float sz = 1.0f, rhw = 1.0f;
    // Depth runs from 0 at the front clip plane towards 1 far away: with z four times
    // FrontClipPlane, sz is 1 - 1/4 = 0.75. The division needs a z other than zero. Without
    // ZSortOn the quad lies at the far end, 1.
    if (ZSortOn == 1) {
        rhw = 1.0f / quad->z;
        sz = 1.0f - FrontClipPlane * rhw;
    }
    // Channel bytes 255, 128, 0, 0 for alpha, red, green and blue pack to 0xFF800000.
    uint32_t color = (ChannelByte(quad->alpha) << 24) | (ChannelByte(quad->r) << 16) | (ChannelByte(quad->g) << 8) |
                     ChannelByte(quad->b);
    for (int i = 0; i < 4; ++i) {
        HW_D3DTLVERTEX& v = vtxlist[i];
        v.sx = static_cast<float>(quad->x[i]);
        v.sy = static_cast<float>(quad->y[i]);
        v.sz = sz;
        v.rhw = rhw;
        v.color = color;
        v.tu = quad->u[i];
        v.tv = quad->v[i];
    }
    // Two triangles share the edge between corners 0 and 2, so the corners must be given in order
    // around the quad.
    static constexpr uint16_t kQuad[6] = {2, 1, 0, 2, 0, 3};
    std::memcpy(vtxIndices, kQuad, sizeof kQuad);
    nVers = nIndices = OldnIndices = 0;
    DrawTriangleList(vtxlist, 4, vtxIndices, 6);
}

// ---- Screen capture and loading screen ----

namespace {
// The front buffer as the newer interface: the software path's through a query,
// released again at the end of the capture.
struct FrontBuffer {
    // On the hardware path this pointer is borrowed from current, so the destructor must leave it
    // alone; only a queried interface carries a reference of its own.
    IDirectDrawSurface4* surface = current.lpFrontBuffer4;
    bool queried = false;
    FrontBuffer() {
        if (surface || !current.lpFrontBuffer2) return;
        queried = current.lpFrontBuffer2->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&surface)) ==
                  DD_OK;
        if (!queried) surface = nullptr;
    }
    ~FrontBuffer() {
        if (queried) surface->Release();
    }
};
}  // namespace

// Copies the front buffer to a system memory surface, reads that into pixels and hands them to
// SaveScreenPicture, the only step that uses mode. Each early return first gives back the device
// contexts and the copy it holds; frontBuffer cleans up after itself.
void D3DGrabScreen(const char* name, int mode) {
    if (!D3DRunning) return;
    FrontBuffer frontBuffer;
    IDirectDrawSurface4* front4 = frontBuffer.surface;
    if (!front4) return;
    int width = ScreenWidth, height = ScreenHeight;
    std::vector<PixelStruct> pixels;
    try {
        pixels.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        Error("out of mem in D3DGrabScreen()");
        return;
    }
    DDSURFACEDESC2 front{};
    front.dwSize = sizeof front;
    front4->GetSurfaceDesc(&front);

    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = static_cast<uint32_t>(width);
    d.dwHeight = static_cast<uint32_t>(height);
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 24;
    d.ddpfPixelFormat.dwRBitMask = 0xFF;
    d.ddpfPixelFormat.dwGBitMask = 0xFF00;
    d.ddpfPixelFormat.dwBBitMask = 0xFF0000;
    IDirectDrawSurface4* copy = nullptr;
    if (current.lpDD4->CreateSurface(&d, &copy, nullptr) != DD_OK) {
        Error("D3DGrabScreen() 1");
        return;
    }
    copy->Restore();

    // The screen is copied through GDI into the 24-bit surface.
    HDC frontDC, copyDC;
    if (front4->GetDC(&frontDC) != DD_OK) {
        copy->Release();
        Error("D3DGrabScreen() 3");
        return;
    }
    if (copy->GetDC(&copyDC) != DD_OK) {
        front4->ReleaseDC(frontDC);
        copy->Release();
        Error("D3DGrabScreen() 4");
        return;
    }
    if (!StretchBlt(copyDC, 0, 0, width, height, frontDC, 0, 0, width, height, SRCCOPY)) {
        copy->ReleaseDC(copyDC);
        front4->ReleaseDC(frontDC);
        copy->Release();
        Error("StretchBlt fails");
        return;
    }
    // Both device contexts go back before the lock, since a surface cannot be locked while its
    // context is out.
    if (copy->ReleaseDC(copyDC) != DD_OK) {
        front4->ReleaseDC(frontDC);
        copy->Release();
        Error("D3DGrabScreen() 5");
        return;
    }
    if (front4->ReleaseDC(frontDC) != DD_OK) {
        copy->Release();
        Error("D3DGrabScreen() 6");
        return;
    }

    DDSURFACEDESC2 locked;
    HRESULT r = LockSurfaceWaiting(copy, &locked, DDLOCK_READONLY | DDLOCK_WAIT, true);
    if (r == DDERR_WASSTILLDRAWING || r == DDERR_SURFACEBUSY) {
        copy->Release();
        Error("D3DGrabScreen() the capture surface stays busy");
        return;
    }
    if (r != DD_OK) {
        std::printf("D3DGrabScreen() could not lock the capture surface: %s not written\n", name);
        std::fflush(stdout);
        copy->Release();
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by lPitch, not width * 3, because a surface may pad them: 10 pixels
        // take 30 bytes, yet the pitch can be 32.
        const uint8_t* row = static_cast<const uint8_t*>(locked.lpSurface) + static_cast<ptrdiff_t>(y) * locked.lPitch;
        // By the masks above, red is the lowest byte, so each pixel is filled in the order blue,
        // green, red.
        for (int x = 0; x < width; ++x, row += 3) pixels[static_cast<size_t>(y) * width + x] = {row[2], row[1], row[0]};
    }
    copy->Unlock(nullptr);
    copy->Release();

    SaveScreenPicture(name, pixels, width, height, mode);
}

// Draws and presents a whole picture by itself, outside the frame function. Depth testing,
// perspective correction and ZSortOn are not put back afterwards, so later drawing has to set what
// it needs.
void D3DDrawLoadBar(float fraction) {
    if (!D3DRunning) return;
    ShortVertexStruct saved = BackColor;
    // Black is lent to BackColor just for the clear; the level's own colour returns right after.
    BackColor = {0.0f, 0.0f, 0.0f};
    ClearBackground();
    BackColor = saved;
    SetRS(D3DRENDERSTATE_ZENABLE, FALSE);
    SetRS(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
    // Kept in step with the state set above, or D3DDraw2DTexture would skip a needed switch.
    ColorKeyState = 0;
    SetRS(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
    // Makes D3DDraw2DTexture use its fixed depth and rhw of 1 and ignore the quad's z.
    ZSortOn = 0;
    BlendAdd = 0;
    BeginScene();
    DrawGameLoadingScreen(fraction);
    EndScene();
    SwapD3DBuffers();
}
