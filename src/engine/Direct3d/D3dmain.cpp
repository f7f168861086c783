/*
 * Starts, runs and takes down the DirectDraw and Direct3D objects the back end draws with. InitD3D
 * builds them in a fixed order, from adapter and cooperative level through surfaces, depth buffer,
 * palette and device to the viewport, then installs the renderer table; RestoreD3D undoes this
 * from the table down. What is made is kept in current, where Hardware() decides which set of
 * interfaces is filled: the newer ones for a hardware device, the older ones with an 8-bit palette
 * for the software device. The remaining functions clear, flip, hand over the display, set render
 * states and bind textures, and keep a few globals in step with the device so that redundant
 * changes can be skipped.
 */
#include "engine/Direct3d/D3dmain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Comerr.h"
#include "engine/Direct3d/D3dcalls.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/Tga.h"
#include "engine/Misc/Land.h"
#include "system/Fatal.h"
#include "system/System.h"
#include "platform/bytes.h"

using namespace d3d;

// The one record of live interfaces. A pointer is null until its start-up step has succeeded,
// which lets RestoreD3D clean up after a start that stopped halfway.
DriverInfo current{};
// The best opaque texture format found, and below it the best one with alpha. A bit count of 0
// means none was found, which InitD3D tests on the hardware path.
DDSURFACEDESC normalDDSD{};
DDSURFACEDESC alphaDDSD{};

// Set while the back end is up or being started. InitD3D does nothing when it is set, RestoreD3D
// nothing when it is clear.
int D3DRunning = 0;
int D3DVideoMemory = 0;
int D3DUsePalette = 0;
// 1 if the device can take base and detail texture in one draw. EnumD3DDriversCallback decides it,
// and Set3DState and the batch drawing follow it.
int DeviceSinglepass = 1;
int PrefZDepth = 16;
int CountAdapters = 0;
// The colour the software viewport's background material was last made for; ClearBackground
// compares against it to avoid making a new material each time.
float OldBackColor[3] = {0.0f, 0.0f, 0.0f};

// This and BlendAdd repeat what the device has been told, because the drawing code changes a state
// only when the face at hand needs another one.
int ColorKeyState = 0;
int BlendAdd = 0;
LoadedTex* prevTexture = nullptr;
// The last texture bound that was not null, on whichever stage. Unbinding a stage leaves it as it
// was.
LoadedTex* CurrentActiveTexture = nullptr;
D3DMATERIAL Mat{};
IDirect3DMaterial2* lpBmat_old = nullptr;
uint32_t hMatBack = 0;


namespace {

constexpr const char* kPaletteFile = "PICS\\d3dpal.bmp";
constexpr int kErrorTextSize = 4096;

// The z-buffer format the enumeration chose.
DDPIXELFORMAT zBufferFormat{};
// Software path: every material made, released with the device.
std::vector<IDirect3DMaterial2*> materials;

// Flushed at once, so the last line written is visible even if the next driver call hangs or
// crashes.
void Log(const char* line) {
    std::printf("%s", line);
    std::fflush(stdout);
}

// The DirectX error text of a result, formatted into the log line.
void LogComError(const char* format, HRESULT result) {
    // Allocated without exceptions, so running out of memory ends in a message and not in a throw.
    char* text = new (std::nothrow) char[kErrorTextSize];
    if (!text) {
        Error("out of mem");
        return;
    }
    sprintCOMErrorMsg(text, kErrorTextSize, result, nullptr, 0, nullptr);
    // The caller's text is used as the format and must hold exactly one %s, which takes the error
    // text.
    std::printf(format, text);
    std::fflush(stdout);
    delete[] text;
}

// Accepts a null pointer and leaves null behind, so calling it twice on the same pointer does no
// harm. It ignores the remaining count; where that matters, ReleaseChecked is used.
template <class T>
void ReleaseAndEmpty(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// ---- Start-up steps ----

void ResetCurrent() {
    // Forgets the pointers without releasing them, so it belongs before the first object is made
    // or after the last one is gone. The software device is fixed at 8 bits per pixel.
    current.screen_bpp = Hardware() ? ScreenBpp : 8;
    normalDDSD = DDSURFACEDESC{};
    alphaDDSD = DDSURFACEDESC{};
    current.lpGUID = nullptr;
    current.lpDD = nullptr;
    current.lpDD4 = nullptr;
    current.lpD3D3 = nullptr;
    current.lpD3D2 = nullptr;
    current.lpD3DDevice3 = nullptr;
    current.lpD3DDevice2 = nullptr;
    current.lpD3D_driver_guid = nullptr;
    current.lpFrontBuffer4 = current.lpBackBuffer4 = current.lpZBuffer4 = nullptr;
    current.lpFrontBuffer2 = current.lpBackBuffer2 = current.lpZBuffer2 = nullptr;
    current.lpViewport = nullptr;
    current.lpViewport_old = nullptr;
    current.lpDstPalette = nullptr;
    current.lpAlphaPalette = nullptr;
}

// Picks the adapter whose position equals VideoCard. Only adapters that can be opened are counted:
// with VideoCard 1 and a first adapter that fails, the third one is chosen. If none matches,
// lpGUID stays null and the default display is used.
int DDEnumCallback(GUID* guid, const char*, const char* driverName, void*) {
    IDirectDraw* probe = nullptr;
    if (DirectDrawCreate(guid, &probe, nullptr) != DD_OK) {
        std::printf("(DDEnumCallback) Fail DirectDrawCreate\n");
        return DDENUMRET_OK;
    }
    std::printf("Device=%s\n", driverName);
    std::fflush(stdout);
    probe->Release();
    if (CountAdapters == VideoCard) {
        if (guid) {
            // Copied, because the pointer handed to the callback belongs to the enumeration.
            current.guid = *guid;
            current.lpGUID = &current.guid;
        } else {
            current.lpGUID = nullptr;
        }
        std::printf("VideoCard=%d VideoMode=%d D3DUseHW=%d\n", VideoCard, VideoMode, D3DUseHW);
        return DDENUMRET_CANCEL;
    }
    ++CountAdapters;
    return DDENUMRET_OK;
}

HRESULT DDEnumModesCallback(DDSURFACEDESC* mode, void*) {
    std::printf("Resolution=%d x %d\n", static_cast<int>(mode->dwWidth), static_cast<int>(mode->dwHeight));
    return DDENUMRET_OK;
}

bool SetCoopLevel() {
    current.screen_bpp = Hardware() ? ScreenBpp : 8;
    double start = GetExactTime();
    // The call can fail for a moment, for example while the window is not yet in front, so it is
    // repeated for up to three seconds.
    while (current.lpDD4->SetCooperativeLevel(ghWndMain, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT |
                                                             DDSCL_FPUSETUP) != DD_OK) {
        if (GetExactTime() - start > 3.0) {
            Log("Fail setcooplevel\n");
            return false;
        }
    }
    Log("SetCoopLevel() succeded\n");
    return true;
}

// Called once for each Direct3D driver. It records the chosen driver's id and abilities in
// current, which CreateZBuffer later needs, and sets the globals that tell the rest of the code
// how to draw.
HRESULT EnumD3DDriversCallback(GUID* guid, const char* description, const char* name, D3DDEVICEDESC* hardware,
                               D3DDEVICEDESC* software, void*) {
    if (Hardware()) {
        if (!(hardware->dwFlags & D3DDD_DEVCAPS)) return D3DENUMRET_OK;
        // A w-buffer is preferred when the card has one. The 2 is passed on unchanged as the depth
        // render state and also makes EnumZBufferCallback settle for 16 bits.
        if (hardware->dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WBUFFER) {
            UseDepthBuffer = 2;
            std::printf("Found W-buffer on card!\n");
        }
        // The detail texture needs a second texture stage in the same draw, so two simultaneous
        // textures are enough.
        if (hardware->wMaxSimultaneousTextures > 1) {
            std::printf("Found singlepass rendering!\n");
            DeviceSinglepass = 1;
        } else {
            DeviceSinglepass = 0;
        }
    } else if (!(software->dwFlags & D3DDD_DEVCAPS)) {
        return D3DENUMRET_OK;
    }
    std::printf("Desc: %s Name=%s\n", description, name);
    current.d3d_driver_guid = *guid;
    current.lpD3D_driver_guid = &current.d3d_driver_guid;
    if (Hardware()) {
        // The last hardware driver wins.
        D3DVideoMemory = 1;
        D3DUsePalette = 0;
        current.D3DDevDesc = *hardware;
        return D3DENUMRET_OK;
    }
    D3DVideoMemory = 0;
    D3DUsePalette = 1;
    // The older device draws with one texture: detail textures take a second pass.
    DeviceSinglepass = 0;
    current.D3DDevDesc = *software;
    // The software path stops at the first driver that reports its capabilities.
    return D3DENUMRET_CANCEL;
}

// Fetches the Direct3D interface from DirectDraw and runs the driver enumeration. It has to come
// before CreateZBuffer, which uses the driver id on the hardware path and the device description
// on the software path.
bool CreateD3D() {
    if (Hardware()) {
        if (current.lpDD4->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&current.lpD3D3)) != DD_OK)
            return false;
        std::printf("Enum hardware devices.\n");
        if (current.lpD3D3->EnumDevices(EnumD3DDriversCallback, nullptr) != DD_OK) {
            std::printf("Fail enumdevices\n");
            return false;
        }
    } else {
        if (current.lpDD4->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&current.lpD3D2)) != DD_OK)
            return false;
        std::printf("Enum software devices.\n");
        if (current.lpD3D2->EnumDevices(EnumD3DDriversCallback, nullptr) != DD_OK) {
            std::printf("Fail enumdevices\n");
            return false;
        }
    }
    return true;
}

bool CreateFullScreenSurfaces() {
    // A refused display mode is only logged; the start goes on and fails at the surfaces if they
    // cannot be made.
    if (current.lpDD4->SetDisplayMode(ScreenWidth, ScreenHeight, current.screen_bpp, 0, 0) != DD_OK)
        std::printf("Error SetDisplayMode(%d,%d,%d)\n", ScreenWidth, ScreenHeight, current.screen_bpp);
    const uint32_t caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    if (Hardware()) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = caps;
        // A flipping chain of two surfaces: the front one is shown, the back one is drawn to. The
        // back buffer is made along with the front, so it is fetched as an attached surface and
        // not created.
        d.dwBackBufferCount = 1;
        if (current.lpDD4->CreateSurface(&d, &current.lpFrontBuffer4, nullptr) != DD_OK) return false;
        DDSCAPS2 back{DDSCAPS_BACKBUFFER, 0};
        if (current.lpFrontBuffer4->GetAttachedSurface(&back, &current.lpBackBuffer4) != DD_OK) return false;
    } else {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = caps;
        d.dwBackBufferCount = 1;
        if (current.lpDD->CreateSurface(&d, &current.lpFrontBuffer2, nullptr) != DD_OK) return false;
        DDSCAPS back{DDSCAPS_BACKBUFFER};
        if (current.lpFrontBuffer2->GetAttachedSurface(&back, &current.lpBackBuffer2) != DD_OK) return false;
    }
    return true;
}

// Raises PrefZDepth to the deepest plain format offered. With 16, 24 and 32 offered in that order
// it ends at 32; with a w-buffer it stops at the first 16-bit format, so the same list ends at 16.
HRESULT EnumZBufferCallback(DDPIXELFORMAT* format, void*) {
    if (!format || format->dwSize == 0) return D3DENUMRET_CANCEL;
    if (format->dwFlags != DDPF_ZBUFFER) return D3DENUMRET_OK;  // formats with stencil are passed over
    int depth = static_cast<int>(format->dwZBufferBitDepth);
    std::printf("EnumZBuffer found Zbuffer bitdepth=%d\n", depth);
    if (depth >= PrefZDepth) {
        PrefZDepth = depth;
        zBufferFormat = *format;
    }
    if (UseDepthBuffer == 2 && depth == 16) return D3DENUMRET_CANCEL;
    return D3DENUMRET_OK;
}

bool CreateZBuffer() {
    if (Hardware()) {
        // Starting from 16 means shallower formats are ignored, and 16 bits are requested if the
        // enumeration finds nothing better.
        PrefZDepth = 16;
        zBufferFormat = DDPIXELFORMAT{};
        current.lpD3D3->EnumZBufferFormats(current.lpD3D_driver_guid, EnumZBufferCallback, nullptr);
        std::printf("Z-Buffer bit depth set to %d\n", PrefZDepth);
        if (PrefZDepth == 0) {
            Error("could not set Z-buffer depth in Direct3DInit");
            return false;
        }
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        // The depth buffer has to lie in the same kind of memory as the device draws in: video
        // memory for hardware, system memory for software.
        d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (D3DVideoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        d.dwWidth = static_cast<uint32_t>(ScreenWidth);
        d.dwHeight = static_cast<uint32_t>(ScreenHeight);
        // The size in bytes of the pixel format structure, which DirectDraw checks.
        d.ddpfPixelFormat.dwSize = 32;
        d.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        d.ddpfPixelFormat.dwZBufferBitDepth = static_cast<uint32_t>(PrefZDepth);
        if (current.lpDD4->CreateSurface(&d, &current.lpZBuffer4, nullptr) != DD_OK) return false;
        // Attached to the back buffer before the device is made, because a Direct3D device takes
        // the depth buffer it finds on its target surface.
        HRESULT r = current.lpBackBuffer4->AddAttachedSurface(current.lpZBuffer4);
        if (r != DD_OK) {
            // On failure the surface is released here, so no buffer stays behind that is not
            // attached to anything.
            ReleaseAndEmpty(current.lpZBuffer4);
            LogComError("CreateZbuffer() error=%s\n", r);
            return false;
        }
        return true;
    }
    uint32_t offered = current.D3DDevDesc.dwDeviceZBufferBitDepth;
    // Takes the deepest of the offered depths: a device that reports 16 and 24 bits gets 24.
    int depth = (offered & DDBD_32) ? 32 : (offered & DDBD_24) ? 24 : (offered & DDBD_16) ? 16 : 0;
    std::printf("Software Z-Buffer bit depth set to %d\n", depth);
    if (depth == 0) {
        Error("could not set Z-buffer depth in Direct3DInit");
        return false;
    }
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = static_cast<uint32_t>(ScreenWidth);
    d.dwHeight = static_cast<uint32_t>(ScreenHeight);
    d.dwZBufferBitDepth = static_cast<uint32_t>(depth);
    if (current.lpDD->CreateSurface(&d, &current.lpZBuffer2, nullptr) != DD_OK) return false;
    if (current.lpBackBuffer2->AddAttachedSurface(current.lpZBuffer2) != DD_OK) {
        ReleaseAndEmpty(current.lpZBuffer2);
        return false;
    }
    return true;
}

// The colour table of a bitmap file becomes the palette.
void LoadBMPPalette(const char* name) {
    FILE* f = gfopen(name, "rb");
    // Without the file the function leaves at once, before the present palettes are touched.
    if (!f) return;
    // A bitmap starts with a 14-byte file header and a 40-byte info header; the colour table
    // follows directly. The fields are read byte by byte, so structure padding plays no part.
    uint8_t fileHeader[14], info[40];
    uint8_t table[256 * 4] = {};
    int count = 0;
    if (std::fread(fileHeader, 1, sizeof fileHeader, f) == sizeof fileHeader &&
        std::fread(info, 1, sizeof info, f) == sizeof info) {
        uint32_t size = GetLE32(info);
        uint32_t bits = GetLE16(info + 14);
        uint32_t used = GetLE32(info + 32);
        if (size == 40 && bits <= 8) {
            // A count of 0 in the header means the full table for the bit depth, so an 8-bit file
            // has 256 colours and a 4-bit file 16. The cap keeps a larger number from running past
            // the table.
            uint32_t n = used ? used : (1u << bits);
            count = static_cast<int>(n > 256 ? 256 : n);
            // The count becomes the number of entries actually read, so a short file leaves the
            // rest of the palette black.
            count = static_cast<int>(std::fread(table, 4, static_cast<size_t>(count), f));
        }
    }
    std::fclose(f);
    PALETTEENTRY entries[256] = {};
    for (int i = 0; i < count; ++i) {
        // Bitmaps store their colours as blue, green, red and a spare byte, hence the reversed
        // offsets.
        entries[i].peRed = table[4 * i + 2];
        entries[i].peGreen = table[4 * i + 1];
        entries[i].peBlue = table[4 * i];
        entries[i].peFlags = PC_RESERVED;
    }
    ReleaseAndEmpty(current.lpDstPalette);
    // Needs the first DirectDraw interface, which InitD3D gives up on the hardware path. The
    // callers therefore load a palette only for the software device.
    current.lpDD->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &current.lpDstPalette, nullptr);
    // Textures with alpha take the same colours with an alpha each: the first
    // entry, black, is their see-through one.
    for (int i = 0; i < 256; ++i) entries[i].peFlags = i == 0 ? 0 : 255;
    ReleaseAndEmpty(current.lpAlphaPalette);
    current.lpDD->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256 | DDPCAPS_ALPHA, entries, &current.lpAlphaPalette,
                                nullptr);
}

// The older surfaces exist only on the software path, so on hardware this does nothing.
void SetPaletteOnScreen() {
    if (current.lpBackBuffer2) current.lpBackBuffer2->SetPalette(current.lpDstPalette);
    if (current.lpFrontBuffer2) current.lpFrontBuffer2->SetPalette(current.lpDstPalette);
}

void D3DCreatePalette(const char* name) {
    LoadBMPPalette(name);
    SetPaletteOnScreen();
}

// Marks the 256 entries as readable but not writable for the renderer, so that the software device
// picks from these colours and does not replace them. InitD3D calls it before the device is made,
// as the device looks at the palette then.
void D3DLockPalette() {
    if (!current.lpDstPalette) return;
    PALETTEENTRY entries[256];
    if (current.lpDstPalette->GetEntries(0, 0, 256, entries) != DD_OK) return;
    for (PALETTEENTRY& e : entries) e.peFlags = D3DPAL_READONLY;
    current.lpDstPalette->SetEntries(0, 0, 256, entries);
}

// Keeps the best format of each kind by comparing masks as plain numbers. Among 16-bit formats,
// 5-6-5 has the combined mask 0xFFFF and beats 5-5-5 with 0x7FFF; for alpha, 4-4-4-4 with 0xF000
// beats 1-5-5-5 with 0x8000. On a tie the format met first stays.
HRESULT EnumTextureCallback(DDPIXELFORMAT* format, void*) {
    std::printf("Texture format:\n");
    std::printf("bpp=%d flags=%d rmask=%x gmask=%x bmask=%x amask=%x\n", static_cast<int>(format->dwRGBBitCount),
                static_cast<int>(format->dwFlags), format->dwRBitMask, format->dwGBitMask, format->dwBBitMask,
                format->dwRGBAlphaBitMask);
    // Textures use the depth of the screen; formats of another depth are passed over.
    if (static_cast<int>(format->dwRGBBitCount) != current.screen_bpp) return D3DENUMRET_OK;
    if (format->dwFlags & (DDPF_LUMINANCE | DDPF_ALPHA)) return D3DENUMRET_OK;
    if (!(format->dwFlags & DDPF_RGB)) return D3DENUMRET_OK;
    if (format->dwFlags & DDPF_ALPHAPIXELS) {
        if (format->dwRGBAlphaBitMask > alphaDDSD.ddpfPixelFormat.dwRGBAlphaBitMask) {
            alphaDDSD.ddpfPixelFormat = *format;
            std::printf("This is a better alpha mask!\n");
        }
    } else {
        const DDPIXELFORMAT& n = normalDDSD.ddpfPixelFormat;
        if ((format->dwRBitMask | format->dwGBitMask | format->dwBBitMask) > (n.dwRBitMask | n.dwGBitMask | n.dwBBitMask)) {
            std::printf("This is a better texture format!\n");
            normalDDSD.ddpfPixelFormat = *format;
        }
    }
    return D3DENUMRET_OK;
}

// The software device's version of the same choice. The older interface reports a whole surface
// description, so that is what is kept.
HRESULT EnumTextureCallback2(DDSURFACEDESC* desc, void*) {
    const DDPIXELFORMAT& f = desc->ddpfPixelFormat;
    if (static_cast<int>(f.dwRGBBitCount) != current.screen_bpp) return D3DENUMRET_OK;
    if (f.dwFlags & (DDPF_LUMINANCE | DDPF_ALPHA)) return D3DENUMRET_OK;
    if (!(f.dwFlags & DDPF_RGB)) return D3DENUMRET_OK;
    if (f.dwFlags & DDPF_ALPHAPIXELS) {
        if (f.dwRGBAlphaBitMask > alphaDDSD.ddpfPixelFormat.dwRGBAlphaBitMask) {
            alphaDDSD = *desc;
            std::printf("Den h\xc3\xa4r \xc3\xa4r b\xc3\xa4ttre som alpha mask!\n");
        }
    } else {
        const DDPIXELFORMAT& n = normalDDSD.ddpfPixelFormat;
        if ((f.dwRBitMask | f.dwGBitMask | f.dwBBitMask) > (n.dwRBitMask | n.dwGBitMask | n.dwBBitMask)) normalDDSD = *desc;
    }
    return D3DENUMRET_OK;
}

bool CreateD3DDevice() {
    if (Hardware()) {
        HRESULT r = current.lpD3D3->CreateDevice(IID_IDirect3DHALDevice, current.lpBackBuffer4, &current.lpD3DDevice3,
                                                  nullptr);
        if (r != DD_OK) {
            LogComError("CreateD3DDevice() error=%s\n", r);
            return false;
        }
        // Texture formats are a property of the device, so they can be asked for only once it
        // exists.
        current.lpD3DDevice3->EnumTextureFormats(EnumTextureCallback, nullptr);
        return true;
    }
    Log("Try create a SW device!\n");
    // The ramp device is the software renderer that works on a palette, in keeping with the 8-bit
    // screen of this path.
    HRESULT r = current.lpD3D2->CreateDevice(IID_IDirect3DRampDevice, current.lpBackBuffer2, &current.lpD3DDevice2);
    if (r != DD_OK) {
        LogComError("res=%s\n", r);
        return false;
    }
    current.lpD3DDevice2->EnumTextureFormats(EnumTextureCallback2, nullptr);
    return true;
}

// Covers the whole screen. The clip volume runs from -1 to 1 in both directions with its top at y
// = 1, and depth from 0 to 1.
D3DVIEWPORT2 ScreenViewport() {
    D3DVIEWPORT2 v{};
    v.dwSize = sizeof v;
    v.dwX = 0;
    v.dwY = 0;
    v.dwWidth = static_cast<uint32_t>(ScreenWidth);
    v.dwHeight = static_cast<uint32_t>(ScreenHeight);
    v.dvClipX = -1.0f;
    v.dvClipY = 1.0f;
    v.dvClipWidth = 2.0f;
    v.dvClipHeight = 2.0f;
    v.dvMinZ = 0.0f;
    v.dvMaxZ = 1.0f;
    return v;
}

// The order matters: a viewport must belong to a device before its data can be set, and must have
// its data before it is made current. What is left after a failure is released by RestoreD3D,
// which InitD3D calls.
bool CreateViewport() {
    D3DVIEWPORT2 v = ScreenViewport();
    if (Hardware()) {
        if (current.lpD3D3->CreateViewport(&current.lpViewport, nullptr) != DD_OK) return false;
        if (current.lpD3DDevice3->AddViewport(current.lpViewport) != DD_OK) return false;
        if (current.lpViewport->SetViewport2(&v) != DD_OK) {
            ReleaseAndEmpty(current.lpViewport);
            return false;
        }
        return current.lpD3DDevice3->SetCurrentViewport(current.lpViewport) == DD_OK;
    }
    if (current.lpD3D2->CreateViewport(&current.lpViewport_old, nullptr) != DD_OK) return false;
    if (current.lpD3DDevice2->AddViewport(current.lpViewport_old) != DD_OK) return false;
    if (current.lpViewport_old->SetViewport2(&v) != DD_OK) {
        ReleaseAndEmpty(current.lpViewport_old);
        return false;
    }
    return current.lpD3DDevice2->SetCurrentViewport(current.lpViewport_old) == DD_OK;
}

// Software path: the viewport's background material.
void SetBackgroundColor(float r, float g, float b) {
    // The older viewport clears to a material and not to a colour value, so a new colour needs a
    // new material. The components run from 0 to 1.
    IDirect3DMaterial2* material = nullptr;
    if (current.lpD3D2->CreateMaterial(&material, nullptr) != DD_OK) return;
    // Listed at once, so that RestoreD3D releases it even if a later step fails. The list grows
    // with each change of colour, which is why ClearBackground calls this only on a change.
    materials.push_back(material);
    D3DMATERIAL m{};
    m.dwSize = sizeof m;
    m.diffuse = {r, g, b, 0.0f};
    m.dvPower = 0.0f;
    m.hTexture = 0;
    m.dwRampSize = 1;
    material->SetMaterial(&m);
    D3DMATERIALHANDLE handle = 0;
    if (material->GetHandle(current.lpD3DDevice2, &handle) == DD_OK) current.lpViewport_old->SetBackground(handle);
}

// Brings back what a task switch may have taken: the palette is read again, lost surfaces are
// restored, and the palette is set on the surfaces last, once they are usable again.
int ResetPalette() {
    if (!Hardware()) {
        ReleaseAndEmpty(current.lpDstPalette);
        LoadBMPPalette(kPaletteFile);
    }
    for (IDirectDrawSurface4* s : {current.lpFrontBuffer4, current.lpBackBuffer4, current.lpZBuffer4})
        if (s && s->IsLost() == DDERR_SURFACELOST) s->Restore();
    for (IDirectDrawSurface* s : {current.lpFrontBuffer2, current.lpBackBuffer2, current.lpZBuffer2})
        if (s && s->IsLost() == DDERR_SURFACELOST) s->Restore();
    if (current.lpDD4) current.lpDD4->RestoreAllSurfaces();
    if (!Hardware()) SetPaletteOnScreen();
    return 1;
}

// Table entries in the shape the renderer table gives them.
void Draw2DEntry(void* tex, Draw2DStruct* quad) { D3DDraw2DTexture(static_cast<LoadedTex*>(tex), quad); }
// The table passes textures as void pointers, so that its users need not know this back end's
// texture type.
void* CreateTextureEntry(const char* name, int colorKeyOn) { return D3DCreateTexture(name, colorKeyOn); }
void FreeTextureEntry(void* tex) { D3DFreeTexture(static_cast<LoadedTex*>(tex)); }

// InitD3D installs this table as its last step but three, when device and viewport are ready, and
// RestoreD3D empties the table before it releases anything.
constexpr RenderBackEnd kDirect3DEntries = {
    .DrawGraphics = D3DDraw3D,
    .Draw2D = Draw2DEntry,
    .CreateTexture = CreateTextureEntry,
    .FreeTexture = FreeTextureEntry,
    .Freeze = FreezeD3D,
    .UnFreeze = UnFreezeD3D,
    .Grab = D3DGrabScreen,
    .LoadBar = D3DDrawLoadBar,
};

// Releases an interface whose count must reach 0.
bool ReleaseChecked(uint32_t remaining, int which) {
    // A count above 0 means something still holds the interface. The number in which tells the
    // places apart in the log: 4 and 5 are the devices, 6 is DirectDraw.
    if (remaining == 0) return true;
    std::printf("Release error %d from %d\n", static_cast<int>(remaining), which);
    std::fflush(stdout);
    Error("RELEASE() fail");
    return false;
}

}  // namespace

// ---- Device, surfaces and palettes ----

bool D3DModeOffered(int width, int height, int bpp) {
    IDirectDraw* dd = nullptr;
    // If DirectDraw cannot be asked, the mode counts as offered; false is returned only when the
    // enumeration ran and did not list it.
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK || !dd) return true;
    struct Wanted {
        uint32_t width, height, bpp;
        bool found;
    } wanted{static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(bpp), false};
    // DirectDraw takes a plain function pointer, so the lambda may capture nothing and gets the
    // wanted mode through the context pointer.
    auto match = [](DDSURFACEDESC* mode, void* context) -> HRESULT {
        auto* w = static_cast<Wanted*>(context);
        if (mode->dwWidth == w->width && mode->dwHeight == w->height && mode->ddpfPixelFormat.dwRGBBitCount == w->bpp) {
            w->found = true;
            return DDENUMRET_CANCEL;
        }
        return DDENUMRET_OK;
    };
    bool asked = dd->EnumDisplayModes(0, nullptr, &wanted, match) == DD_OK;
    dd->Release();
    return !asked || wanted.found;
}

// Returns 1 when the back end is ready and 0 otherwise, also when it was already running. Each
// step relies on the ones before it, so their order must be kept.
int InitD3D(int) {
    std::printf("VideoCard=%d VideoMode=%d Width=%d Height=%d BPP=%d\n", VideoCard, VideoMode, ScreenWidth,
                ScreenHeight, current.screen_bpp);
    if (D3DRunning == 1) return 0;
    ResetCurrent();
    // Set before anything is created, because RestoreD3D does nothing while it is 0 and is needed
    // to clean up after a step that fails.
    D3DRunning = 1;
    CountAdapters = 0;

    DirectDrawEnumerate(DDEnumCallback, nullptr);
    std::printf("InitD3D1 VideoCard=%d VideoMode=%d D3DUseHW=%d\n", VideoCard, VideoMode, D3DUseHW);
    std::fflush(stdout);
    double start = GetExactTime();
    // The adapter can be busy for a moment, for instance right after another full-screen program,
    // so the attempt is repeated until the time limit.
    while (DirectDrawCreate(current.lpGUID, &current.lpDD, nullptr) != DD_OK) {
        if (GetExactTime() - start > DD_RETRY_SECONDS) {
            Log("Fail DirectDrawCreate\n");
            RestoreD3D();
            return 0;
        }
    }

    // Logs, takes down whatever has been made so far, and gives the 0 that InitD3D returns.
    auto fail = [](const char* line) {
        Log(line);
        RestoreD3D();
        return 0;
    };
    Log("Enumerate displaymodes start\n");
    if (current.lpDD->EnumDisplayModes(0, nullptr, nullptr, DDEnumModesCallback) != DD_OK)
        return fail("Fail EnumDisplayModes\n");
    Log("Enumerate displaymodes end\n");
    if (current.lpDD->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&current.lpDD4)) != DD_OK)
        return fail("Fail IID_IDirectDraw4\n");
    // The hardware path works through the newer interface alone. The software path keeps the older
    // one, since its surfaces and palettes are made with it.
    if (Hardware()) ReleaseAndEmpty(current.lpDD);
    // The line is empty because SetCoopLevel has already logged the reason.
    if (!SetCoopLevel()) return fail("");
    if (!CreateD3D()) return fail("Fail CreateD3D()\n");
    if (!CreateFullScreenSurfaces()) return fail("Fail createfullscreensurfaces\n");
    Log("CreateFullScreenSurfaces() end\n");
    if (!CreateZBuffer()) return fail("Fail create z buffer\n");
    Log("CreateZBuffer() end\n");
    // Palette first, then its lock, then the device: the software device needs the finished
    // palette on its surfaces when it is created.
    if (!Hardware()) D3DCreatePalette(kPaletteFile);
    Log("D3DCreatePalette() end\n");
    if (!Hardware()) D3DLockPalette();
    if (!CreateD3DDevice()) return fail("Fail createD3DDevice\n");
    Log("CreateD3Device() end\n");
    if (!CreateViewport()) return fail("Fail createviewport!\n");
    Log("CreateViewPort() end\n");

    if (Hardware()) {
        // A bit count of 0 means the enumeration found no opaque texture format in the screen's
        // depth.
        if (normalDDSD.ddpfPixelFormat.dwRGBBitCount == 0) {
            Error("Direct3D could not handle this textureformat!");
            return 0;
        }
        if (alphaDDSD.ddpfPixelFormat.dwRGBBitCount == 0) {
            Error("Direct3D could not handle alpha textures!");
            return 0;
        }
    }

    Log("All D3D initialized!\n");
    InstallRenderBackEnd(kDirect3DEntries);
    ForgetLensTextures();
    Set3DState();
    // A new start after a release: what faces and slots still hold is loaded again.
    ReloadTextures();

    if (Hardware()) {
        D3DMATRIX identity, projection;
        D3DUtil_SetIdentityMatrix(&identity);
        // A first projection of 35 degrees with a distant far plane; D3DDraw3D replaces it in each
        // frame with one fitted to the view radius.
        D3DUtil_SetProjectionMatrix(&projection, 0.61086512f, XtoY, FrontClipPlane, 65355.0f);
        current.lpD3DDevice3->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
        current.lpD3DDevice3->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
        current.lpD3DDevice3->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    }
    std::printf("InitD3D2 VideoCard=%d VideoMode=%d D3DUseHW=%d\n", VideoCard, VideoMode, D3DUseHW);
    std::fflush(stdout);
    std::printf(DeviceSinglepass == 1 ? "Direct3D can do singlepass multitexturing\n"
                                      : "Direct3D don't support singlepass multitexturing\n");
    return 1;
}

// Releases in reverse order of dependence: textures, palettes, viewports and materials before the
// device, the device before its surfaces, and DirectDraw last. Calling it when nothing runs does
// nothing.
void RestoreD3D() {
    if (!D3DRunning) return;
    // Nothing reaches the back end through the table while it comes apart.
    EmptyRenderTable();
    ReleaseTextures();
    Log("start RestoreD3D\n");
    ReleaseAndEmpty(current.lpDstPalette);
    ReleaseAndEmpty(current.lpAlphaPalette);
    ReleaseAndEmpty(current.lpViewport);
    ReleaseAndEmpty(current.lpViewport_old);
    // The materials were made for the device, so they go before it.
    for (IDirect3DMaterial2* m : materials) m->Release();
    materials.clear();
    lpBmat_old = nullptr;
    hMatBack = 0;
    if (current.lpD3DDevice3) {
        // The pointer is emptied before the count is checked, so a released device is not left in
        // current even when the function stops here.
        uint32_t left = current.lpD3DDevice3->Release();
        current.lpD3DDevice3 = nullptr;
        if (!ReleaseChecked(left, 4)) return;
    }
    if (current.lpD3DDevice2) {
        uint32_t left = current.lpD3DDevice2->Release();
        current.lpD3DDevice2 = nullptr;
        if (!ReleaseChecked(left, 5)) return;
    }
    ReleaseAndEmpty(current.lpZBuffer4);
    ReleaseAndEmpty(current.lpZBuffer2);
    // Back buffers go with their front buffer.
    ReleaseAndEmpty(current.lpFrontBuffer4);
    current.lpBackBuffer4 = nullptr;
    ReleaseAndEmpty(current.lpFrontBuffer2);
    current.lpBackBuffer2 = nullptr;
    ReleaseAndEmpty(current.lpD3D3);
    ReleaseAndEmpty(current.lpD3D2);
    if (current.lpDD4) {
        // Exclusive mode is given up and the desktop's resolution brought back while there is
        // still an interface to do it with.
        if (current.lpDD4->SetCooperativeLevel(ghWndMain, DDSCL_NORMAL) != DD_OK) Log("Fail Restore SetCoopLevel()\n");
        current.lpDD4->RestoreDisplayMode();
    }
    ReleaseAndEmpty(current.lpDD);
    if (current.lpDD4) {
        uint32_t left = current.lpDD4->Release();
        current.lpDD4 = nullptr;
        if (!ReleaseChecked(left, 6)) return;
    }
    // The mirror variables described a device that is gone. A new one starts with the colour key
    // off and no texture bound, and these values match that.
    ColorKeyState = 0;
    BlendAdd = 0;
    prevTexture = nullptr;
    CurrentActiveTexture = nullptr;
    ResetCurrent();
    D3DRunning = 0;
    Log("end RestoreD3D\n");
}

void ClearBackground() {
    D3DRECT rect{0, 0, ScreenWidth, ScreenHeight};
    if (Hardware()) {
        if (!current.lpViewport) return;
        // Hardware clears to black whatever BackColor holds; only the software path below uses
        // that colour. Depth 1 is the farthest value.
        if (current.lpViewport->Clear2(1, &rect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0) != DD_OK)
            std::printf("Error Clear viewport!\n");
        return;
    }
    if (!current.lpViewport_old) return;
    if (BackColor.X != OldBackColor[0] || BackColor.Y != OldBackColor[1] || BackColor.Z != OldBackColor[2]) {
        // BackColor runs from 0 to 255 and the material from 0 to 1, so 51 becomes 0.2.
        SetBackgroundColor(BackColor.X / 255.0f, BackColor.Y / 255.0f, BackColor.Z / 255.0f);
        OldBackColor[0] = BackColor.X;
        OldBackColor[1] = BackColor.Y;
        OldBackColor[2] = BackColor.Z;
    }
    if (current.lpViewport_old->Clear(1, &rect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) != DD_OK)
        std::printf("Error Clear viewport!\n");
}

// D3DDraw3D calls this at the start of a frame and again before the weapon, so that the weapon is
// tested only against itself.
void ClearZBufferOnly() {
    D3DRECT rect{0, 0, ScreenWidth, ScreenHeight};
    HRESULT r = DD_OK;
    if (Hardware()) {
        if (!current.lpViewport) return;
        r = current.lpViewport->Clear2(1, &rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    } else {
        // The software device draws its frames on the same depth test, so its
        // depth is cleared as well.
        if (!current.lpViewport_old) return;
        r = current.lpViewport_old->Clear(1, &rect, D3DCLEAR_ZBUFFER);
    }
    if (r != DD_OK) std::printf("ClearZBufferOnly() could not clear zbuffer!\n");
}

void SwapD3DBuffers() {
    double start = GetExactTime();
    // Repeats a failed flip until the time limit, then reports it and drops the frame. With
    // neither front buffer present the result stays DD_OK and the loop ends at once.
    for (;;) {
        HRESULT r = DD_OK;
        if (current.lpFrontBuffer4)
            r = current.lpFrontBuffer4->Flip(nullptr, DDFLIP_WAIT);
        else if (current.lpFrontBuffer2)
            r = current.lpFrontBuffer2->Flip(nullptr, DDFLIP_WAIT);
        if (r == DD_OK) return;
        if (GetExactTime() - start > DD_RETRY_SECONDS) {
            Error("SwapD3DBuffers() could not flip");
            return;
        }
    }
}

// Nothing has to be done on this side; the function is here because the table has an entry for it.
void FreezeD3D() {}

void UnFreezeD3D() {
    ResetPalette();
    // Throws the managed textures out of video memory, so that they are loaded there again from
    // their copies in system memory.
    if (current.lpD3D3) current.lpD3D3->EvictManagedTextures();
}

// Hands the display back to the desktop while the DirectDraw objects stay alive;
// UnfreezeDirectDraw takes it again. Without DirectDraw there is nothing to give back.
void FreezeDirectDraw() {
    if (!current.lpDD4) return;
    double start = GetExactTime();
    while (current.lpDD4->SetCooperativeLevel(ghWndMain, DDSCL_NORMAL) != DD_OK) {
        if (GetExactTime() - start > DD_RETRY_SECONDS) {
            Error("FreezeDirectDraw() could not set the normal cooperative level");
            return;
        }
    }
    current.lpDD4->RestoreDisplayMode();
}

// Returns 0 if exclusive mode or the display mode cannot be had, and 1 also when DirectDraw is not
// running. Exclusive mode comes first, because changing the resolution of a full-screen program
// depends on it.
int UnfreezeDirectDraw() {
    if (!current.lpDD4) return 1;
    if (current.lpDD4->SetCooperativeLevel(ghWndMain, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT |
                                                          DDSCL_ALLOWMODEX) != DD_OK)
        return 0;
    current.lpDD4->RestoreDisplayMode();
    if (current.lpDD4->SetDisplayMode(ScreenWidth, ScreenHeight, current.screen_bpp, 0, 0) != DD_OK) {
        std::printf("Error SetDisplayMode(%d,%d,%d)\n", ScreenWidth, ScreenHeight, current.screen_bpp);
        return 0;
    }
    std::printf("UnfreezeDirectDraw() SetDisplayMode()\n");
    return 1;
}

// ---- Render states, materials and texture switching ----

void Set3DState() {
    // Puts the device into the state the drawing code starts from. It needs the device to exist,
    // and it leaves blending at source alpha over inverse source alpha, which the batch drawing
    // restores after each additive pass.
    if (!Hardware()) {
        IDirect3DDevice2* d = current.lpD3DDevice2;
        d->SetRenderState(D3DRENDERSTATE_SUBPIXEL, TRUE);
        d->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 0);
        d->SetRenderState(D3DRENDERSTATE_ZVISIBLE, FALSE);
        d->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER);
        d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
        // Shaded as on the hardware device: a lit model's colour runs between
        // its corners, not its first corner's over each triangle.
        d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
        d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, FALSE);
        d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE);
        d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST);
        d->SetRenderState(D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST);
        d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
        // Blended as on the hardware device: the water, the fades, the lens
        // flares and the display's translucent pictures need it.
        d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        // The older device has no texture stages; this one state does the work of the modulate
        // operations set for the hardware device below.
        d->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
        return;
    }
    IDirect3DDevice3* d = current.lpD3DDevice3;
    d->SetRenderState(D3DRENDERSTATE_SUBPIXEL, TRUE);
    d->SetRenderState(D3DRENDERSTATE_ZVISIBLE, FALSE);
    d->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    // Both sides of a triangle are drawn, so the corner order DrawFace chooses does not hide a
    // face.
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE);
    d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    // Stage 0 multiplies the texture by the vertex colour, and the texture's alpha by the
    // vertex's. Shade and distance fade reach the screen this way.
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, 0);
    // Stage 1 is prepared only if the detail texture can be drawn together with the base.
    if (DeviceSinglepass == 1) {
        // Stage 1 reads the second coordinate pair, which DrawTriangels fills with the tiled
        // coordinates.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTFN_LINEAR);
        d->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // The second argument is the result of stage 0, so with D3DTOP_ADD the detail is added to
        // the shaded base texture.
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        // Off by default; the land and water passes switch it on and off again around their faces.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0);
        d->SetTextureStageState(1, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    }
}

void SetNewActiveTexture(int stage, LoadedTex* tex) {
    if (!Hardware()) {
        // The software device has one texture: its handle and its material.
        IDirect3DDevice2* d = current.lpD3DDevice2;
        // Requests for the other stages are dropped without an error, so callers need not check
        // which device is running.
        if (!d || stage != 0) return;
        // The two belong together: the ramp device takes its colours from the material and the
        // pixels from the texture handle. Null sets both to 0.
        if (d->SetLightState(D3DLIGHTSTATE_MATERIAL, tex ? tex->hMatBack : 0) != DD_OK ||
            d->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, tex ? tex->D3DTextureHandle : 0) != DD_OK) {
            Error("SetNewActiveTexture error(%d)", stage);
            return;
        }
        if (tex) CurrentActiveTexture = tex;
        return;
    }
    if (!current.lpD3DDevice3) return;
    // A null texture unbinds the stage.
    if (current.lpD3DDevice3->SetTexture(static_cast<uint32_t>(stage), tex ? tex->lpSrcTexture : nullptr) != DD_OK) {
        Error("SetNewActiveTexture error(%d)", stage);
        return;
    }
    if (tex) CurrentActiveTexture = tex;
}

// Makes the material the software device needs beside a texture and returns its handle. 0 stands
// for no material, both on the hardware path and after an error.
uint32_t AddMaterial(uint32_t textureHandle) {
    if (Hardware() || !D3DUsePalette) return 0;
    if (current.lpD3D2->CreateMaterial(&lpBmat_old, nullptr) != DD_OK) {
        Error("D3D:AddMaterial error");
        return 0;
    }
    // From here the list owns the material, so an early return below does not lose it; lpBmat_old
    // merely points to the newest one.
    materials.push_back(lpBmat_old);
    Mat = D3DMATERIAL{};
    Mat.dwSize = sizeof Mat;
    // White, so that the texture's colours come through unchanged.
    Mat.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    Mat.ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    Mat.hTexture = textureHandle;
    Mat.dwRampSize = 1;
    if (lpBmat_old->SetMaterial(&Mat) != DD_OK) {
        Error("D3D:SetMaterial error");
        return 0;
    }
    if (lpBmat_old->GetHandle(current.lpD3DDevice2, &hMatBack) != DD_OK) {
        Error("D3D:GetHandle error");
        return 0;
    }
    // The same handle stays in hMatBack until the next material is made.
    return hMatBack;
}

