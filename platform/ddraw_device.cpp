// Materials, viewports and devices of the Direct3D stand-in; devices draw with the rasteriser.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ddraw_internal.h"
#include "platform/win32.h"

namespace ddraw_impl {

// ---- Materials ----

std::vector<MaterialImpl*> materials;

// The handle's slot is emptied, not erased, so the handles of other materials keep their index.
// Clear then finds null there and falls back to black.
uint32_t MaterialImpl::Release() {
    if (--refs) return refs;
    if (handle) materials[handle - 1] = nullptr;
    --liveObjects;
    delete this;
    return 0;
}

// Rec comes first, so even a call that is then refused goes through it. When Injected returns
// true, its result ends the call before any state changes; the other methods follow the same
// pattern.
HRESULT MaterialImpl::SetMaterial(D3DMATERIAL* m) {
    HRESULT r;
    Rec(DDCALL_SETMATERIAL, this);
    if (!m) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_SETMATERIAL, &r)) return r;
    data = *m;
    return DD_OK;
}

// Handles are given out on first request and are the slot number plus one, so 0 can mean "no
// material". The first material to ask gets 1, stored at materials[0], and asking again returns
// the same number.
HRESULT MaterialImpl::GetHandle(IDirect3DDevice2* device, D3DMATERIALHANDLE* out) {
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

// ---- Viewports ----

uint32_t ViewportImpl::Release() {
    if (--refs) return refs;
    --liveObjects;
    delete this;
    return 0;
}

// The viewport must already belong to a device, so Add has to come first. Until this succeeds
// dataSet stays unset, and both Fill and BuildState ignore data.
HRESULT ViewportImpl::SetViewport2(D3DVIEWPORT2* v) {
    HRESULT r;
    Rec(DDCALL_SETVIEWPORT2, this, v ? v->dwX : 0, v ? v->dwWidth : 0, v ? v->dwHeight : 0);
    if (!v) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_SETVIEWPORT2, &r)) return r;
    if (!device) return D3DERR_VIEWPORTHASNODEVICE;
    data = *v;
    dataSet = true;
    return DD_OK;
}

// The colour's alpha byte is dropped, because Fill expects plain 0x00RRGGBB. The depth value is
// passed through as given, where Clear uses 1.0.
HRESULT ViewportImpl::Clear2(uint32_t count, D3DRECT* rects, uint32_t flags, D3DCOLOR color, D3DVALUE z, uint32_t) {
    HRESULT r;
    Rec(DDCALL_CLEAR, this, count, flags, color, z);
    if (Injected(DDCALL_CLEAR, &r)) return r;
    return Fill(count, rects, flags, color & 0x00FFFFFFu, z);
}

HRESULT ViewportImpl::Clear(uint32_t count, D3DRECT* rects, uint32_t flags) {
    HRESULT r;
    Rec(DDCALL_CLEAR, this, count, flags);
    if (Injected(DDCALL_CLEAR, &r)) return r;
    uint32_t rgb = 0;
    // A background of 0, a number past the table or the emptied slot of a released material leaves
    // the colour black.
    if (background && background <= materials.size() && materials[background - 1]) {
        const D3DCOLORVALUE& c = materials[background - 1]->data.diffuse;
        // Clamping comes before scaling so that the channel fits in 8 bits, and adding 0.5 rounds
        // to nearest. A component of 0.5 gives 127.5 + 0.5 = 128, and anything above 1.0 gives
        // 255.
        auto ch = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        rgb = (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
    }
    return Fill(count, rects, flags, rgb, 1.0f);
}

// The handle is stored unchecked and looked up at each Clear, so a later change to the material's
// diffuse colour takes effect without setting the background again.
HRESULT ViewportImpl::SetBackground(D3DMATERIALHANDLE h) {
    HRESULT r;
    Rec(DDCALL_SETBACKGROUND, this, h);
    if (Injected(DDCALL_SETBACKGROUND, &r)) return r;
    background = h;
    return DD_OK;
}

// Shared by both clears, which have already recorded the call. A count of 0 clears nothing and
// still succeeds. Rectangles are in target coordinates, not relative to the viewport, and their
// right and bottom edges are exclusive.
HRESULT ViewportImpl::Fill(uint32_t count, D3DRECT* rects, uint32_t flags, uint32_t rgb, float z) {
    if (!device || !device->target) return D3DERR_VIEWPORTHASNODEVICE;
    SurfaceImpl* t = device->target;
    // A lost depth buffer refuses the clear even when flags ask for the colour only.
    if (t->lost || (t->zbuf && t->zbuf->lost)) return DDERR_SURFACELOST;
    if (count && !rects) return DDERR_INVALIDPARAMS;
    int vx0 = 0, vy0 = 0, vx1 = t->width, vy1 = t->height;
    // Without viewport data the whole target is the limit. With it, a viewport at x 100 and 600
    // wide on a 640 wide target covers columns 100 to 639.
    if (dataSet) {
        vx0 = static_cast<int>(data.dwX);
        vy0 = static_cast<int>(data.dwY);
        vx1 = static_cast<int>(std::min<uint32_t>(data.dwX + data.dwWidth, static_cast<uint32_t>(t->width)));
        vy1 = static_cast<int>(std::min<uint32_t>(data.dwY + data.dwHeight, static_cast<uint32_t>(t->height)));
    }
    for (uint32_t i = 0; i < count; ++i) {
        int x0 = std::max(vx0, static_cast<int>(rects[i].lX1)), y0 = std::max(vy0, static_cast<int>(rects[i].lY1));
        int x1 = std::min(vx1, static_cast<int>(rects[i].lX2)), y1 = std::min(vy1, static_cast<int>(rects[i].lY2));
        // A rectangle that is empty or wholly outside the viewport is skipped and does not fail
        // the call.
        if (x0 >= x1 || y0 >= y1) continue;
        // Queued with the draws (the rasteriser's target is 5-6-5, or the
        // 5-6-5 picture of a paletted one), else at once.
        bool color = (flags & D3DCLEAR_TARGET) != 0;
        if (color && !t->Is565() && !t->Paletted()) {
            // Draws already queued for this memory must land before the direct writes, or they
            // would later paint over the cleared pixels.
            RasterFlushIfUsing(t->mem.data(), t->mem.size());
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) t->WriteRgb(x, y, rgb);
            // The colour is already written, so the queued clear below is left with the depth part
            // alone.
            color = false;
        }
        // Depth is cleared only when asked for and when the target has a depth buffer. The clear
        // joins the same queue as the triangles, which keeps it in order with draws made before
        // and after it.
        RasterQueueClear(t->Target(), x0, y0, x1, y1, color, RasterTo565(rgb),
                         (flags & D3DCLEAR_ZBUFFER) != 0 && t->zbuf, z);
    }
    t->Touch();
    return DD_OK;
}

// ---- Devices ----

DeviceImpl::DeviceImpl(bool isHal, SurfaceImpl* t) : hal(isHal), target(t) {
    ++liveObjects;
    devices.push_back(this);
    // The interface's initial states.
    rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
    // Depth testing starts on only if the depth buffer is attached before the device is created.
    // Attaching one later does not change this state.
    rs[D3DRENDERSTATE_ZENABLE] = t && t->zbuf ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
    rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Stage 0 starts by modulating its texture with the current colour and taking alpha from the
    // texture. The later stages start disabled, which ends the loop in BuildState after stage 0.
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

D3DMATRIX DeviceImpl::Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The last release undoes what Add and SetTexture took: one reference for each viewport and one
// for each bound texture. The target gets no Release because none was taken for it.
uint32_t DeviceImpl::Release() {
    if (--refs) return refs;
    for (ViewportImpl* v : viewports) {
        // The link is cut before the release, since the release may delete the viewport. One that
        // survives through another reference then reports that it has no device and can be added
        // to a device again.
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

HRESULT DeviceImpl::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK cb, void* ctx) {
    HRESULT r;
    Rec(DDCALL_ENUMTEXTUREFORMATS, this);
    if (!cb) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_ENUMTEXTUREFORMATS, &r)) return r;
    // Each format is copied, so a callback that writes through its pointer can't alter the shared
    // capability list.
    for (DDPIXELFORMAT pf : Caps().textureFormats)
        if (cb(&pf, ctx) == D3DENUMRET_CANCEL) break;
    return DD_OK;
}

// The older form of the callback takes a surface description, so each format is wrapped in a
// zeroed one whose flags mark just the caps and the pixel format as valid. It walks
// rampTextureFormats, a separate list from the other overload.
HRESULT DeviceImpl::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK cb, void* ctx) {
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

HRESULT DeviceImpl::Add(ViewportImpl* v) {
    HRESULT r;
    Rec(DDCALL_ADDVIEWPORT, this);
    if (!v) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_ADDVIEWPORT, &r)) return r;
    // A viewport belongs to one device at a time. Adding it twice, even to the same device, is
    // refused, so the list holds no duplicates and Release drops exactly one reference for each
    // entry.
    if (v->device) return DDERR_INVALIDPARAMS;
    v->AddRef();
    v->device = this;
    viewports.push_back(v);
    return DD_OK;
}

HRESULT DeviceImpl::SetCurrent(ViewportImpl* v) {
    HRESULT r;
    Rec(DDCALL_SETCURRENTVIEWPORT, this);
    if (!v) return DDERR_INVALIDPARAMS;
    if (Injected(DDCALL_SETCURRENTVIEWPORT, &r)) return r;
    // Only a viewport already added here can become current. No extra reference is taken, because
    // the one from Add keeps it alive as long as the device.
    if (v->device != this) return DDERR_INVALIDPARAMS;
    current = v;
    return DD_OK;
}

// Scenes don't nest. The target is checked here and again in CheckDraw, because it can be lost or
// forgotten between the two calls.
HRESULT DeviceImpl::BeginScene() {
    HRESULT r;
    Rec(DDCALL_BEGINSCENE, this);
    if (Injected(DDCALL_BEGINSCENE, &r)) return r;
    if (inScene) return D3DERR_SCENE_IN_SCENE;
    if (!target) return DDERR_INVALIDOBJECT;
    if (target->lost) return DDERR_SURFACELOST;
    inScene = true;
    return DD_OK;
}

// The scene is closed even if the target was lost or forgotten meanwhile, so a new BeginScene is
// not blocked by the old scene.
HRESULT DeviceImpl::EndScene() {
    HRESULT r;
    Rec(DDCALL_ENDSCENE, this);
    if (Injected(DDCALL_ENDSCENE, &r)) return r;
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    inScene = false;
    // A frame no one may see stays queued: whatever reads or shows the target
    // (a lock, a device context, a flip) draws it first.
    if (!(RasterDropsUnseenFrames() && IsHeadless())) RasterFlush();
    return DD_OK;
}

// Matrices are copied, so the caller may reuse its own at once. The projection is read again by
// BuildState, where it sets the range for W depth.
HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) {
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

// Only the state number is checked. Values are stored raw and interpreted by BuildState at draw
// time, so an unknown value succeeds here and gets a fallback there.
HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    HRESULT r;
    Rec(DDCALL_SETRENDERSTATE, this, state, value);
    if (Injected(DDCALL_SETRENDERSTATE, &r)) return r;
    if (state == 0 || state >= D3D_RENDERSTATE_SLOTS) return DDERR_INVALIDPARAMS;
    rs[state] = value;
    return DD_OK;
}

HRESULT DeviceImpl::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
    HRESULT r;
    Rec(DDCALL_SETTEXTURESTAGESTATE, this, stage, state, value);
    if (Injected(DDCALL_SETTEXTURESTAGESTATE, &r)) return r;
    if (stage >= D3D_MAX_STAGES || state == 0 || state >= D3D_STAGESTATE_SLOTS) return DDERR_INVALIDPARAMS;
    tss[stage][state] = value;
    return DD_OK;
}

HRESULT DeviceImpl::SetTexture(uint32_t stage, IDirect3DTexture2* t) {
    HRESULT r;
    Rec(DDCALL_SETTEXTURE, this, stage);
    if (Injected(DDCALL_SETTEXTURE, &r)) return r;
    if (stage >= D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
    auto* s = static_cast<SurfaceImpl*>(t);
    // Null passes this test and unbinds the stage. A surface without the texture capability is
    // refused before any reference changes.
    if (s && !(s->caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPARAMS;
    // The new texture gains its reference before the old one loses its own. In the other order,
    // binding the same surface again could free it when the stage held the last reference.
    if (s) s->AddRef();
    if (tex[stage]) tex[stage]->Release();
    tex[stage] = s;
    return DD_OK;
}

HRESULT DeviceImpl::SetLightState(D3DLIGHTSTATETYPE state, uint32_t value) {
    HRESULT r;
    Rec(DDCALL_SETLIGHTSTATE, this, state, value);
    if (Injected(DDCALL_SETLIGHTSTATE, &r)) return r;
    if (state != D3DLIGHTSTATE_MATERIAL) return DDERR_INVALIDPARAMS;
    lightMaterial = value;
    return DD_OK;
}

// Clears the unowned target pointer of each device that draws to this surface. After that,
// BeginScene and CheckDraw return DDERR_INVALIDOBJECT and Fill returns D3DERR_VIEWPORTHASNODEVICE.
void DevicesForget(SurfaceImpl* s) {
    for (DeviceImpl* d : devices)
        if (d->target == s) d->target = nullptr;
}
namespace {

// Relies on RasterCompare listing its values in the same order as the interface's compare
// functions, but from 0. D3DCMP_LESSEQUAL is 4 and becomes 3. A value out of range passes every
// pixel.
RasterCompare MapCompare(uint32_t v) {
    return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS ? static_cast<RasterCompare>(v - 1) : RASTER_ALWAYS;
}
// Blend factors outside these four take the caller's default. BuildState passes one for the source
// and zero for the destination, which together amount to plain overwriting.
RasterBlend MapBlend(uint32_t v, RasterBlend otherwise) {
    switch (v) {
    case D3DBLEND_ZERO: return RASTER_BLEND_ZERO;
    case D3DBLEND_ONE: return RASTER_BLEND_ONE;
    case D3DBLEND_SRCALPHA: return RASTER_BLEND_SRCALPHA;
    case D3DBLEND_INVSRCALPHA: return RASTER_BLEND_INVSRCALPHA;
    default: return otherwise;
    }
}
// An operation not listed turns into disable, and for a colour operation that also ends the stage
// chain in BuildState.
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
    // The low four bits choose the source. Modifier bits above them are dropped, so an argument
    // with a modifier acts like the plain one.
    switch (v & 0xF) {
    case D3DTA_DIFFUSE: return RASTER_ARG_DIFFUSE;
    case D3DTA_TEXTURE: return RASTER_ARG_TEXTURE;
    default: return RASTER_ARG_CURRENT;
    }
}
}  // namespace

// Texture handles count from 1 like material handles. The result is null for handle 0 or a number
// past the table, and BuildState then draws untextured.
SurfaceImpl* DeviceImpl::HandleTexture() const {
    uint32_t h = rs[D3DRENDERSTATE_TEXTUREHANDLE];
    return h && h <= textureHandles.size() ? textureHandles[h - 1] : nullptr;
}

// Translates the raw states into the rasteriser's terms, once for each draw. The result is a
// snapshot, so later state changes don't affect triangles already queued.
RasterState DeviceImpl::BuildState() {
    RasterState s;
    uint32_t zmode = rs[D3DRENDERSTATE_ZENABLE];
    s.depthMode = zmode == D3DZB_USEW ? RASTER_DEPTH_W : (zmode ? RASTER_DEPTH_Z : RASTER_DEPTH_OFF);
    s.depthFunc = MapCompare(rs[D3DRENDERSTATE_ZFUNC]);
    s.depthWrite = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
    if (s.depthMode == RASTER_DEPTH_W) {
        // The W range comes from the projection's near and far planes.
        float wNear = 0.0f, wFar = 1.0f;
        // For the usual perspective matrix these quotients give back the planes. With near 1 and
        // far 101, _33 is 1.01 and _43 is -1.01, so wNear is 1.01 / 1.01 = 1 and wFar is -1.01 /
        // -0.01 = 101. The tests rule out division by zero; a matrix that fails them keeps the
        // range 0 to 1.
        if (proj._34 != 0.0f && proj._33 != 0.0f && proj._33 != 1.0f) {
            wNear = -proj._43 / proj._33;
            wFar = proj._43 / (1.0f - proj._33);
        }
        float range = wFar - wNear;
        // Written as a negated comparison so that NaN is caught along with a range near zero.
        if (!(std::fabs(range) > 1e-6f)) range = 1.0f;
        // Scale and offset map w to 0 at the near plane and 1 at the far one. For planes 1 and 101
        // they are 0.01 and -0.01, so w = 51 gives 0.5.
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
    // Until a current viewport has data, the clip rectangle keeps the defaults of RasterState.
    if (current && current->dataSet) {
        s.clipLeft = static_cast<int>(current->data.dwX);
        s.clipTop = static_cast<int>(current->data.dwY);
        s.clipRight = static_cast<int>(current->data.dwX + current->data.dwWidth);
        s.clipBottom = static_cast<int>(current->data.dwY + current->data.dwHeight);
    }
    // The software device ignores the texture stages and takes its one texture from the handle
    // render state. It fills stage 0 and returns, leaving the other stage at its defaults.
    if (!hal) {
        // One texture, modulated by the vertex colour unless the blend is a decal
        // (with the vertex colour's alpha under DECALALPHA).
        RasterStage& sg = s.stages[0];
        uint32_t mapBlend = rs[D3DRENDERSTATE_TEXTUREMAPBLEND];
        bool decal = mapBlend == D3DTBLEND_DECAL || mapBlend == D3DTBLEND_DECALALPHA;
        sg.colorOp = decal ? RASTER_OP_SELECTARG1 : RASTER_OP_MODULATE;
        sg.colorArg1 = RASTER_ARG_TEXTURE;
        sg.colorArg2 = RASTER_ARG_DIFFUSE;
        sg.alphaOp = mapBlend == D3DTBLEND_DECALALPHA ? RASTER_OP_SELECTARG2
                     : decal                          ? RASTER_OP_SELECTARG1
                                                      : RASTER_OP_MODULATE;
        sg.alphaArg1 = RASTER_ARG_TEXTURE;
        sg.alphaArg2 = RASTER_ARG_DIFFUSE;
        SurfaceImpl* t = HandleTexture();
        sg.texture = t ? t->RasterTex() : nullptr;
        sg.magFilter = rs[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        sg.minFilter = rs[D3DRENDERSTATE_TEXTUREMIN] == D3DFILTER_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        return s;
    }
    for (int i = 0; i < 2; ++i) {
        const auto& t = tss[static_cast<size_t>(i)];
        RasterStage& sg = s.stages[i];
        sg.colorOp = MapOp(t[D3DTSS_COLOROP]);
        // The first disabled stage ends the chain, so a texture bound to stage 1 has no effect
        // while stage 0 is disabled.
        if (sg.colorOp == RASTER_OP_DISABLE) break;
        sg.colorArg1 = MapArg(t[D3DTSS_COLORARG1]);
        sg.colorArg2 = MapArg(t[D3DTSS_COLORARG2]);
        sg.alphaOp = MapOp(t[D3DTSS_ALPHAOP]);
        sg.alphaArg1 = MapArg(t[D3DTSS_ALPHAARG1]);
        sg.alphaArg2 = MapArg(t[D3DTSS_ALPHAARG2]);
        sg.texture = tex[static_cast<size_t>(i)] ? tex[static_cast<size_t>(i)]->RasterTex() : nullptr;
        // Vertices carry two coordinate sets, so only the lowest bit of the index counts.
        sg.coordSet = static_cast<uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 1);
        // Filters above linear are drawn as linear, so a request for a better filter does not fall
        // back to point sampling.
        sg.magFilter = t[D3DTSS_MAGFILTER] >= D3DTFG_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        sg.minFilter = t[D3DTSS_MINFILTER] >= D3DTFN_LINEAR ? RASTER_LINEAR : RASTER_POINT;
        uint32_t mip = t[D3DTSS_MIPFILTER];
        sg.mipFilter = mip == D3DTFP_LINEAR ? RASTER_MIP_LINEAR : (mip == D3DTFP_POINT ? RASTER_MIP_NEAREST : RASTER_MIP_NONE);
        uint32_t bias = t[D3DTSS_MIPMAPLODBIAS];
        // The state slot holds the bits of a float, so they are copied, not converted. An infinity
        // or NaN becomes 0, which keeps it out of the mip level choice.
        std::memcpy(&sg.lodBias, &bias, 4);
        if (!std::isfinite(sg.lodBias)) sg.lodBias = 0.0f;
    }
    return s;
}

// Everything that can refuse a draw is tested before verts is touched or anything is queued. Both
// draw methods call this before they fill verts, which is resized here and reused from draw to
// draw.
HRESULT DeviceImpl::CheckDraw(D3DPRIMITIVETYPE type, void* vertices, uint32_t vertexCount, const uint16_t* indices,
                              uint32_t indexCount) {
    if (type != D3DPT_TRIANGLELIST) return D3DERR_INVALIDPRIMITIVETYPE;
    if (!vertices || !indices || vertexCount == 0) return DDERR_INVALIDPARAMS;
    // Each index is checked up front because Queue hands the indices to the rasteriser as they
    // are. With 4 vertices, an index of 4 refuses the whole draw.
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    if (!target) return DDERR_INVALIDOBJECT;
    if (target->lost) return DDERR_SURFACELOST;
    // The hardware device draws on 5-6-5 targets, the software one on paletted ones too.
    if (hal ? !target->Is565() : !(target->Is565() || target->Paletted())) return DDERR_UNSUPPORTED;
    verts.resize(vertexCount);
    return DD_OK;
}

HRESULT DeviceImpl::Queue(D3DPRIMITIVETYPE type, uint32_t vertexType, uint16_t* indices, uint32_t indexCount,
                          uint32_t flags) {
    RasterState st = BuildState();
    if (recording) {
        DDDrawRecord d;
        // The cast matters: with several base interfaces, the same object can have a different
        // address through each. The record holds the one for the interface that belongs to this
        // kind of device.
        d.device = hal ? static_cast<const void*>(static_cast<IDirect3DDevice3*>(this))
                       : static_cast<const void*>(static_cast<IDirect3DDevice2*>(this));
        d.primitive = type;
        d.vertexType = vertexType;
        d.flags = flags;
        for (const RasterVertex& v : verts)
            d.vertices.push_back({v.x, v.y, v.z, v.oow, v.color, v.u[0], v.v[0], v.u[1], v.v[1]});
        d.indices.assign(indices, indices + indexCount);
        d.renderState = rs;
        d.stageState = {tss[0], tss[1]};
        d.texture = {tex[0], tex[1]};
        // The software device draws with the handle's texture, not the bound stages, so the record
        // has to show that one.
        if (!hal) d.texture = {HandleTexture(), nullptr};
        d.projection = proj;
        recordedDraws.push_back(std::move(d));
        // Ties the draw to the latest recorded call, which is the one the draw method made through
        // Rec. No other Rec may come between the two.
        recordedCalls.back().draw = static_cast<int>(recordedDraws.size()) - 1;
    }
    // Indices left over after the last full triangle are ignored: 7 indices give 2 triangles.
    RasterQueueTriangles(target->Target(), st, verts.data(), indices, static_cast<int>(indexCount / 3));
    return DD_OK;
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, void* vertices,
                                         uint32_t vertexCount, uint16_t* indices, uint32_t indexCount,
                                         uint32_t flags) {
    HRESULT r;
    Rec(DDCALL_DRAWINDEXEDPRIMITIVE, this, vertexCount, indexCount, flags);
    if (Injected(DDCALL_DRAWINDEXEDPRIMITIVE, &r)) return r;
    if (vertexType != D3DVT_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
    if ((r = CheckDraw(type, vertices, vertexCount, indices, indexCount)) != DD_OK) return r;
    const auto* p = static_cast<const D3DTLVERTEX*>(vertices);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        RasterVertex& v = verts[i];
        v.x = p[i].sx;
        v.y = p[i].sy;
        v.z = p[i].sz;
        // The reciprocal of w fills both oow and q. In this vertex format they have no separate
        // sources.
        v.oow = v.q = p[i].rhw;
        v.color = p[i].color;
        v.u[0] = p[i].tu;
        v.v[0] = p[i].tv;
        // This format has one coordinate set. The second is zeroed because verts still holds
        // values from earlier draws.
        v.u[1] = v.v[1] = 0.0f;
    }
    return Queue(type, vertexType, indices, indexCount, flags);
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, void* vertices, uint32_t vertexCount,
                                         uint16_t* indices, uint32_t indexCount, uint32_t flags) {
    HRESULT r;
    Rec(DDCALL_DRAWINDEXEDPRIMITIVE, this, vertexCount, indexCount, flags);
    if (Injected(DDCALL_DRAWINDEXEDPRIMITIVE, &r)) return r;
    // Bits 8 to 11 of the vertex format hold the number of texture coordinate sets.
    uint32_t texCount = (fvf >> 8) & 0xF;
    // Accepts transformed positions with an optional diffuse colour and up to two coordinate sets.
    // Other primitive types skip this test so that CheckDraw reports the primitive as the error,
    // not the vertex.
    if (type == D3DPT_TRIANGLELIST &&
        ((fvf & ~(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 0xF00u)) || !(fvf & D3DFVF_XYZRHW) || texCount > 2))
        return D3DERR_INVALIDVERTEXTYPE;
    if ((r = CheckDraw(type, vertices, vertexCount, indices, indexCount)) != DD_OK) return r;

    // Decode the vertices.
    size_t stride = 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + 8 * texCount;
    const auto* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < vertexCount; ++i, p += stride) {
        float f[4];
        // Copied bytewise because the caller's buffer need not be aligned for floats.
        std::memcpy(f, p, 16);
        RasterVertex& v = verts[i];
        v.x = f[0];
        v.y = f[1];
        v.z = f[2];
        v.oow = f[3];
        v.q = f[3];
        size_t at = 16;
        // Without a colour the vertex is opaque white, which leaves a texture unchanged when
        // modulated.
        v.color = 0xFFFFFFFFu;
        if (fvf & D3DFVF_DIFFUSE) {
            std::memcpy(&v.color, p + at, 4);
            at += 4;
        }
        // Both sets are written each time. One the format lacks becomes 0 and does not keep
        // coordinates from an earlier draw.
        for (uint32_t c = 0; c < 2; ++c) {
            float uv[2] = {0, 0};
            if (c < texCount) std::memcpy(uv, p + at + 8 * c, 8);
            v.u[c] = uv[0];
            v.v[c] = uv[1];
        }
    }
    return Queue(type, fvf, indices, indexCount, flags);
}

}  // namespace ddraw_impl
