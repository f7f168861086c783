// Seams for tests of the DirectDraw stand-in: the machine it pretends to be,
// injected failures, counters and the call recorder.
#include <cstdio>

#include "platform/ddraw_internal.h"

using namespace ddraw_impl;

// Lets tests set up the pretended machine and inspect what was done to it, through the globals
// that the objects' own methods read and write. Capabilities and armed failures go in before the
// code under test runs; the call and draw records, counters and depth values are read back
// afterwards. The name table is indexed by the call's number, so its order must follow the DDCall
// enumeration. The text form of the record falls back on that table for calls with no layout of
// their own. A reset leaves the object and present counters as they are, so tests should compare
// differences.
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

// There is one slot per call, so arming the same call again replaces the earlier failure together
// with its counts. A call outside the table is ignored.
void DDFailForTest(DDCall call, HRESULT result, int times, int after) {
    if (call < 0 || call >= DDCALL_COUNT) return;
    failures[call] = {result, times, after};
}

DDTestCaps DDDefaultCapsForTest() {
    DDTestCaps c;
    c.adapters.push_back({"Primary Display Driver", "display", false, false});
    // Makes eight modes, the four 8-bit sizes first and then the same four at 16 bits.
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
    // Depth comes first and stencil second in each pair. MakeSurface accepts these three depths,
    // 16, 24 and 32 bits.
    c.zBufferFormats = {DepthFormat(16, 0), DepthFormat(24, 8), DepthFormat(24, 0), DepthFormat(32, 0)};
    // The masks run red, green, blue, alpha. In order these are 5-5-5 and 5-6-5 without alpha,
    // then 1-5-5-5, 4-4-4-4 and 8-8-8-8 with it.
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
    // A primary surface still alive took its size from the display mode and presents to the
    // cooperative window, so the display state is cleared only once it is gone.
    if (!primary) {
        displayMode = {0, 0, 0};
        coopSet = exclusive = false;
        coopWindow = nullptr;
    }
}

int DDLiveObjectsForTest() { return liveObjects; }
void DDLoseSurfacesForTest() { LoseVideoSurfaces(); }
int DDPresentCountForTest() { return presents; }

// Gives depth on a 0 to 1 scale, or -1 for a null surface, one that is no z-buffer, or a point
// outside it.
float DDReadDepthForTest(IDirectDrawSurface4* zbuffer, int x, int y) {
    auto* s = static_cast<SurfaceImpl*>(zbuffer);
    if (!s || !s->isZ || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1.0f;
    // Queued triangles may still have to write their depth here.
    s->FlushQueued();
    size_t at = static_cast<size_t>(y) * s->width + x;
    // MakeSurface fills one of the two vectors, so an empty depth16 means the float one holds the
    // values. A stored 65535 reads as 1.0.
    return s->depth16.empty() ? s->depth[at] : static_cast<float>(s->depth16[at]) / 65535.0f;
}

void DDRecordForTest(bool on) { recording = on; }
void DDClearRecordForTest() {
    recordedCalls.clear();
    recordedDraws.clear();
}
// This is the live vector, not a copy: the next recorded call may move its elements, and a clear
// empties it.
const std::vector<DDRecordedCall>& DDRecordedCallsForTest() { return recordedCalls; }
const std::vector<DDDrawRecord>& DDRecordedDrawsForTest() { return recordedDraws; }

namespace {
// Null means the state has no name here, and the text record then prints its number.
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

// Writes one line per call in the order recorded, leaving out object addresses. With a as ZENABLE
// and b as 1 the line is "SetRenderState ZENABLE 1".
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
            // Here a is the stage and b the state, so the name is looked up from b, unlike for
            // render states.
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
