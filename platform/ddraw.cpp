// The DirectDraw and Direct3D stand-in: the machine it runs on (display modes,
// drivers, the display), the DirectDraw object with its Direct3D interfaces, and
// the entry points. Surfaces, devices, GDI and the test seams have files of
// their own beside this one.
#include <algorithm>

#include "platform/ddraw_internal.h"

namespace ddraw_impl {

// ---- Machine, failures, recorder ----

DDTestCaps caps;
bool capsReady = false;

// One slot per DDCall. A slot whose times is 0 lets its call through; after counts the working
// calls still to pass before the failures begin.
Failure failures[DDCALL_COUNT];

bool recording = false;
std::vector<DDRecordedCall> recordedCalls;
std::vector<DDDrawRecord> recordedDraws;

int liveObjects = 0;
int presents = 0;
uint32_t modifications = 0;

// The machine's description is built on first use, so it is ready whichever entry point a program
// calls first. Callers get a reference to the one shared object, not a copy.
const DDTestCaps& Caps() {
    if (!capsReady) {
        caps = DDDefaultCapsForTest();
        capsReady = true;
    }
    return caps;
}

// True when the caller must answer *result and do no work. With after = 2 and times = 1, two calls
// pass and bring after to 0, the third fails and brings times to 0, and later ones pass again.
// *result is left alone when the answer is false.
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

DDPIXELFORMAT RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    // The alpha flag follows the mask, so a format with a zero alpha mask does not claim alpha
    // pixels.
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
    // Both flags are set: the indices stand for RGB colours, and the masks stay 0 because a pixel
    // holds an index instead of channels.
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

// A depth of 8 gives the palettised format and whatever else gives 5-6-5: 0xF800 is the top five
// bits for red, 0x07E0 six for green and 0x001F five for blue.
DDPIXELFORMAT ModeFormat(int bpp) { return bpp == 8 ? PaletteFormat() : RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0); }

// The same kind and index give the same GUID again, so an enumerated GUID can be recognised later
// by rebuilding it. Kind 0x6a6d1000 with index 2 gives Data1 0x6a6d1002 and a last byte of 2.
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

// A width of 0 marks a mode that has not been set yet. The desktop mode is copied at that moment,
// so a later change of the caps does not by itself alter the mode answered.
const DDTestMode& CurrentMode() {
    if (displayMode.width == 0) displayMode = Caps().desktop;
    return displayMode;
}

std::vector<SurfaceImpl*> surfaces;
std::vector<DeviceImpl*> devices;
std::vector<PlatformDC*> dcs;
std::vector<PlatformBitmap*> bitmaps;

}  // namespace ddraw_impl

using namespace ddraw_impl;

namespace {

// ---- The DirectDraw object (with its Direct3D interfaces) ----

int directDraws = 0;  // DirectDraw objects alive

// One object behind four interfaces, with one reference count for them together: a reference taken
// through one may be released through another. The object goes when the count reaches 0, whichever
// interface released last.
class DirectDrawImpl final : public IDirectDraw, public IDirectDraw4, public IDirect3D2, public IDirect3D3 {
public:
    // Starts at 1 for the pointer DirectDrawCreate hands out, which therefore needs no AddRef.
    uint32_t refs = 1;
    DirectDrawImpl() {
        ++liveObjects;
        ++directDraws;
    }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        if (--refs) return refs;
        --liveObjects;
        // The last one goes: the rasteriser draws what is queued and ends its threads.
        if (--directDraws == 0) RasterRelease();
        // refs is gone after this, so the count that remains is answered as a literal 0.
        delete this;
        return 0;
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        HRESULT r;
        Rec(DDCALL_QUERYINTERFACE, this, iid.Data1);
        // A missing out pointer is refused before Injected is asked, so such a call does not use
        // up a waiting failure. Rec stands before both, so the refused call is recorded too.
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (Injected(DDCALL_QUERYINTERFACE, &r)) return r;
        // Each base class has its own place inside the object, so the cast must name the interface
        // asked for; storing plain this in the void pointer could give the caller the wrong table
        // of methods.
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
        // The caller's new pointer counts as a reference of its own and needs its own Release.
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
            // Bytes in a row without padding: 640 pixels at 16 bits give 1280, at 8 bits 640.
            d.lPitch = m.width * m.bpp / 8;
            d.dwRefreshRate = 60;
            d.ddpfPixelFormat = ModeFormat(m.bpp);
            // The description lives for this one callback; a callback that wants to keep the mode
            // must copy it. Stopping early is still a success for the caller.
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
        // In the older description the depth shares its storage with the mip count, so a depth of
        // 16 could pass for 16 mip levels. zbits has taken the depth already, and the count is
        // cleared.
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
        p->alpha = (flags & DDPCAPS_ALPHA) != 0;
        // A non-null pointer must lead to 256 entries, since that many are copied whatever else
        // the flags say. With null the palette keeps the entries it was made with.
        if (entries) std::copy(entries, entries + 256, p->entries.begin());
        *out = p;
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override {
        HRESULT r;
        Rec(DDCALL_SETCOOPERATIVELEVEL, this, flags);
        if (Injected(DDCALL_SETCOOPERATIVELEVEL, &r)) return r;
        bool full = flags & DDSCL_FULLSCREEN, excl = flags & DDSCL_EXCLUSIVE, normal = flags & DDSCL_NORMAL;
        // Two combinations pass: FULLSCREEN with EXCLUSIVE, or NORMAL without either. FULLSCREEN
        // alone, EXCLUSIVE alone, NORMAL with EXCLUSIVE and none of the three are refused before
        // the state below changes.
        if (full != excl || (normal && excl) || (!normal && !excl)) return DDERR_INVALIDPARAMS;
        if (excl && !window) return DDERR_INVALIDPARAMS;
        coopSet = true;
        exclusive = excl;
        // A null window in normal mode keeps the window of an earlier call.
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
        // The loss follows each successful call, even one that asks for the mode already in force.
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
            // Both records get a size, so a reader has to tell the empty one by its zero flags.
            filled.dwSize = empty.dwSize = sizeof(D3DDEVICEDESC);
            filled.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICEZBUFFERBITDEPTH;
            filled.dwDevCaps = dr.hardware ? D3DDEVCAPS_HWRASTERIZATION : 0;
            filled.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
            filled.dpcTriCaps.dwRasterCaps = D3DPRASTERCAPS_ZTEST | (dr.wBuffer ? D3DPRASTERCAPS_WBUFFER : 0);
            filled.dwDeviceZBufferBitDepth = dr.zBufferDepths;
            filled.wMaxSimultaneousTextures = static_cast<uint16_t>(dr.maxTextures);
            driverGuids[i] = MakeGuid(0x6a6d1000, static_cast<uint32_t>(i));
            // The callback gets a pointer to a copy, so it cannot alter the stored GUID.
            GUID g = driverGuids[i];
            // The filled record goes into the hardware or the software place by the driver's kind,
            // and the empty one into the other.
            HRESULT answer = dr.hardware ? cb(&g, dr.description.c_str(), dr.name.c_str(), &filled, &empty, ctx)
                                         : cb(&g, dr.description.c_str(), dr.name.c_str(), &empty, &filled, ctx);
            if (answer == D3DENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    // An enumerated GUID finds its driver whatever the driver's kind, without looking at hardware;
    // a caller that cares tests the kind itself, as EnumZBufferFormats does. A device class
    // instead finds the first driver of the wanted kind. Null when neither fits.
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
        // The class identifier itself is required, so a GUID from EnumDevices is refused here.
        // DriverOf then merely tells whether the machine has a hardware driver.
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
        // An adapter without a GUID is reported with a null one, and DirectDrawCreate finds it
        // again by null.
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
        // A null adapter matches the first entry without a GUID; a given one must equal the GUID
        // rebuilt from the entry's index. The index is part of the identity, so caps changed
        // between enumeration and creation can make an old GUID name another adapter.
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
