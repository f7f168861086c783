// The DirectDraw and Direct3D stand-in's own objects and state, shared by its
// parts: ddraw.cpp (the machine, the DirectDraw object, the entry points),
// ddraw_surface.cpp (palettes and surfaces), ddraw_device.cpp (materials,
// viewports, devices), ddraw_gdi.cpp (GDI) and ddraw_seams.cpp (test seams).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ddraw.h"
#include "platform/raster.h"

namespace ddraw_impl {
class SurfaceImpl;
class PaletteImpl;
class DeviceImpl;
class ViewportImpl;
class MaterialImpl;
}  // namespace ddraw_impl

struct PlatformDC {
    ddraw_impl::SurfaceImpl* surface = nullptr;  // a surface's context
    PlatformBitmap* bitmap = nullptr;            // a memory context's selected bitmap
};

struct PlatformBitmap {
    int width = 0, height = 0, bitsPixel = 24;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
};

namespace ddraw_impl {

// ---- Machine, failures, recorder ----

extern DDTestCaps caps;
extern bool capsReady;

struct Failure {
    HRESULT result = DD_OK;
    int times = 0, after = 0;
};
extern Failure failures[DDCALL_COUNT];

extern bool recording;
extern std::vector<DDRecordedCall> recordedCalls;
extern std::vector<DDDrawRecord> recordedDraws;

extern int liveObjects;
extern int presents;
extern uint32_t modifications;  // stamps surface contents

const DDTestCaps& Caps();

// Takes an injected failure of this call, if one is due.
bool Injected(DDCall call, HRESULT* result);

inline void Rec(DDCall call, const void* object, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, float f = 0) {
    if (recording) recordedCalls.push_back({call, object, a, b, c, f, -1});
}

DDPIXELFORMAT RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
DDPIXELFORMAT PaletteFormat();
DDPIXELFORMAT DepthFormat(uint32_t bits, uint32_t stencil);
DDPIXELFORMAT ModeFormat(int bpp);
GUID MakeGuid(uint32_t kind, uint32_t index);
extern std::vector<GUID> adapterGuids, driverGuids;

// ---- The display ----

extern DDTestMode displayMode;
extern HWND coopWindow;
extern bool exclusive;
extern bool coopSet;
extern SurfaceImpl* primary;

const DDTestMode& CurrentMode();

extern std::vector<SurfaceImpl*> surfaces;
extern std::vector<DeviceImpl*> devices;
extern std::vector<PlatformDC*> dcs;
extern std::vector<PlatformBitmap*> bitmaps;

// Every video-memory surface reports itself lost.
void LoseVideoSurfaces();

// ---- Palettes ----

class PaletteImpl final : public IDirectDrawPalette {
public:
    PaletteImpl() { ++liveObjects; }
    uint32_t refs = 1;
    std::array<PALETTEENTRY, 256> entries{};
    bool alpha = false;    // each entry's peFlags is its alpha (a texture's palette)
    uint32_t colours = 1;  // grows when an entry's colour or alpha changes

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;
    HRESULT GetEntries(uint32_t, uint32_t base, uint32_t count, PALETTEENTRY* out) override;
    HRESULT SetEntries(uint32_t, uint32_t base, uint32_t count, const PALETTEENTRY* in) override;
    uint32_t Rgb(int i) const {
        const PALETTEENTRY& e = entries[static_cast<size_t>(i) & 255];
        return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) | e.peBlue;
    }
    // The texel of an entry as the rasteriser samples it: opaque unless the
    // palette carries alpha.
    uint32_t Argb(int i) const {
        uint32_t a = alpha ? entries[static_cast<size_t>(i) & 255].peFlags : 255u;
        return (a << 24) | Rgb(i);
    }
    // The first entry nearest to the colour.
    int Nearest(uint32_t rgb);
    // The nearest entry of a 5-6-5 colour, found the first time it is asked
    // for; and the 5-6-5 colour of every entry; both made again after the
    // colours change.
    uint8_t NearestTo565(uint16_t c) {
        Refresh();
        uint16_t& e = nearest565[c];
        if (e > 255) e = static_cast<uint16_t>(Nearest(RasterFrom565(c) & 0x00FFFFFFu));
        return static_cast<uint8_t>(e);
    }
    const uint16_t* EntriesAs565();

private:
    void Refresh();
    std::vector<uint16_t> nearest565;  // 0xFFFF: not asked for yet
    std::array<uint16_t, 256> entries565{};
    std::vector<std::pair<uint32_t, uint8_t>> exact;  // entry colours, sorted, each with its first entry
    uint32_t madeFor = 0;
};

// ---- Surfaces ----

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
    std::vector<float> depth;       // a z-buffer of more than 16 bits
    std::vector<uint16_t> depth16;  // a 16-bit z-buffer
    // A paletted surface that a device draws into: the device's 5-6-5 picture,
    // turned into palette entries when the surface's own pixels are read.
    std::vector<uint16_t> wide;
    bool wideAhead = false;  // drawn into since the last turn into entries
    bool wideStale = false;  // the entries changed since the picture was made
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

    SurfaceImpl();
    void Destroy();

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;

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

    void FillDesc(DDSURFACEDESC2* d) const;
    // The texture as the rasteriser samples it, converted again after changes.
    const RasterTexture* RasterTex();

    // ---- IDirectDrawSurface4 ----

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    SurfaceImpl* Attached(uint32_t want);
    // Both interfaces' GetAttachedSurface: a new reference to the attached surface.
    template <class Caps, class Interface>
    HRESULT AttachedAs(Caps* c, Interface** out);
    HRESULT GetAttachedSurface(DDSCAPS2* c, IDirectDrawSurface4** out) override;
    HRESULT GetAttachedSurface(DDSCAPS* c, IDirectDrawSurface** out) override;
    HRESULT Attach(SurfaceImpl* z);
    HRESULT AddAttachedSurface(IDirectDrawSurface4* s) override { return Attach(static_cast<SurfaceImpl*>(s)); }
    HRESULT AddAttachedSurface(IDirectDrawSurface* s) override { return Attach(static_cast<SurfaceImpl*>(s)); }
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* d, uint32_t flags, HANDLE) override;
    HRESULT Unlock(RECT*) override;
    HRESULT DoFlip();
    HRESULT Flip(IDirectDrawSurface4*, uint32_t) override { return DoFlip(); }
    HRESULT Flip(IDirectDrawSurface*, uint32_t) override { return DoFlip(); }
    void Present();
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* d) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC* d) override;
    HRESULT SetColorKey(uint32_t flags, DDCOLORKEY* k) override;
    HRESULT GetDC(PlatformDC** out) override;
    HRESULT ReleaseDC(PlatformDC* d) override;
    HRESULT IsLost() override;
    void RestoreChain();
    HRESULT Restore() override;
    HRESULT SetPalette(IDirectDrawPalette* p) override;

    // ---- IDirect3DTexture2 ----

    HRESULT GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* out) override;

    // ---- Pixels for GDI ----

    uint32_t ReadRgb(int x, int y) const;
    void WriteRgb(int x, int y, uint32_t rgb);

    RasterTarget Target();
    // Draws what the rasteriser has queued into this surface or from its texels.
    void FlushQueued();
    // A paletted draw target: the entries from the device's picture, and back.
    void Resolve();
    void Widen();
};

// Creates a surface (and its implicit back buffer or mip levels).
HRESULT MakeSurface(const DDSURFACEDESC2& d, uint32_t zDepthOld, SurfaceImpl** out);
DDSURFACEDESC2 FromOld(const DDSURFACEDESC& o);

// ---- Materials ----

extern std::vector<MaterialImpl*> materials;  // handle n is entry n - 1

class MaterialImpl final : public IDirect3DMaterial2 {
public:
    uint32_t refs = 1;
    D3DMATERIAL data{};
    D3DMATERIALHANDLE handle = 0;
    MaterialImpl() { ++liveObjects; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;
    HRESULT SetMaterial(D3DMATERIAL* m) override;
    HRESULT GetHandle(IDirect3DDevice2* device, D3DMATERIALHANDLE* out) override;
};

extern std::vector<SurfaceImpl*> textureHandles;  // handle n is entry n - 1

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
    uint32_t Release() override;
    HRESULT SetViewport2(D3DVIEWPORT2* v) override;
    HRESULT Fill(uint32_t count, D3DRECT* rects, uint32_t flags, uint32_t rgb, float z);
    HRESULT Clear2(uint32_t count, D3DRECT* rects, uint32_t flags, D3DCOLOR color, D3DVALUE z, uint32_t) override;
    HRESULT Clear(uint32_t count, D3DRECT* rects, uint32_t flags) override;
    HRESULT SetBackground(D3DMATERIALHANDLE h) override;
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

    DeviceImpl(bool isHal, SurfaceImpl* t);
    static D3DMATRIX Identity();

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;

    HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, void* ctx) override;
    HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, void* ctx) override;
    HRESULT Add(ViewportImpl* v);
    HRESULT AddViewport(IDirect3DViewport3* v) override { return Add(static_cast<ViewportImpl*>(v)); }
    HRESULT AddViewport(IDirect3DViewport2* v) override { return Add(static_cast<ViewportImpl*>(v)); }
    HRESULT SetCurrent(ViewportImpl* v);
    HRESULT SetCurrentViewport(IDirect3DViewport3* v) override { return SetCurrent(static_cast<ViewportImpl*>(v)); }
    HRESULT SetCurrentViewport(IDirect3DViewport2* v) override { return SetCurrent(static_cast<ViewportImpl*>(v)); }
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DTexture2* t) override;
    HRESULT SetLightState(D3DLIGHTSTATETYPE state, uint32_t value) override;

    RasterState BuildState();
    // The software device's texture: the surface of the TEXTUREHANDLE state.
    SurfaceImpl* HandleTexture() const;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, void* vertices, uint32_t vertexCount,
                                 uint16_t* indices, uint32_t indexCount, uint32_t flags) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, void* vertices,
                                 uint32_t vertexCount, uint16_t* indices, uint32_t indexCount,
                                 uint32_t flags) override;
    // Checks shared by both draws; then `verts` holds the decoded vertices.
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, void* vertices, uint32_t vertexCount, const uint16_t* indices,
                      uint32_t indexCount);
    // Records and queues the triangles of `verts`.
    HRESULT Queue(D3DPRIMITIVETYPE type, uint32_t vertexType, uint16_t* indices, uint32_t indexCount, uint32_t flags);
};

// Devices drawing into a surface that goes away lose their target.
void DevicesForget(SurfaceImpl* s);

}  // namespace ddraw_impl
