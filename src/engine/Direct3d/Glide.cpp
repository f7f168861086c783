/*
 * Draws the game on a Glide card through functions looked up in glide2x.dll at run time. Init3DFX
 * opens the window, installs the back end's entries and prepares the texture cache. In each frame
 * GlideDraw3D files faces into buckets by texture, and DrawAllBuckets empties them through
 * OrgGlideDrawFace. Several variables mirror the card's state (bound texture, blending, colour
 * key, detail slot) so that a state is sent when it changes; code that sets the card directly has
 * to bring them back in step. Unit 0 carries the picture, unit 1 the detail texture.
 */
#include "engine/Direct3d/Glide.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/BackEnds.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Misc/Land.h"
#include "engine/Kavlon/Options.h"
#include "system/Fatal.h"
#include "platform/names.h"
#include "platform/present.h"
#include "system/System.h"

namespace glide {

HMODULE GlidehInst = nullptr;
uint8_t GlideRunning = 0;
GrHwConfiguration hwconfig{};

grHints_fn grHints = nullptr;
grTexFilterMode_fn grTexFilterMode = nullptr;
grTexClampMode_fn grTexClampMode = nullptr;
grTexMipMapMode_fn grTexMipMapMode = nullptr;
grTexTextureMemRequired_fn grTexTextureMemRequired = nullptr;
grTexMinAddress_fn grTexMinAddress = nullptr;
grTexMaxAddress_fn grTexMaxAddress = nullptr;
grTexSource_fn grTexSource = nullptr;
grTexDownloadMipMapLevel_fn grTexDownloadMipMapLevel = nullptr;
grTexDownloadMipMap_fn grTexDownloadMipMap = nullptr;
guTexGetMipMapInfo_fn guTexGetMipMapInfo = nullptr;
grAlphaBlendFunction_fn grAlphaBlendFunction = nullptr;
grChromakeyValue_fn grChromakeyValue = nullptr;
grDepthMask_fn grDepthMask = nullptr;
grColorMask_fn grColorMask = nullptr;
grDepthBufferFunction_fn grDepthBufferFunction = nullptr;
grFogMode_fn grFogMode = nullptr;
grChromakeyMode_fn grChromakeyMode = nullptr;
grFogColorValue_fn grFogColorValue = nullptr;
grTexCombineFunction_fn grTexCombineFunction = nullptr;
grTexCombine_fn grTexCombine = nullptr;
grBufferClear_fn grBufferClear = nullptr;
grBufferSwap_fn grBufferSwap = nullptr;
grFogTable_fn grFogTable = nullptr;
grGlideShutdown_fn grGlideShutdown = nullptr;
grSstWinClose_fn grSstWinClose = nullptr;
grSstControl_fn grSstControl = nullptr;
grGlideInit_fn grGlideInit = nullptr;
grSstIsBusy_fn grSstIsBusy = nullptr;
grSstQueryHardware_fn grSstQueryHardware = nullptr;
grSstSelect_fn grSstSelect = nullptr;
grSstWinOpen_fn grSstWinOpen = nullptr;
grCullMode_fn grCullMode = nullptr;
grDepthBufferMode_fn grDepthBufferMode = nullptr;
grAlphaTestFunction_fn grAlphaTestFunction = nullptr;
grDrawPolygonVertexList_fn grDrawPolygonVertexList = nullptr;
grLfbReadRegion_fn grLfbReadRegion = nullptr;
guAlphaSource_fn guAlphaSource = nullptr;
guColorCombineFunction_fn guColorCombineFunction = nullptr;
gu3dfGetInfo_fn gu3dfGetInfo = nullptr;
gu3dfLoad_fn gu3dfLoad = nullptr;
guDrawTriangleWithClip_fn guDrawTriangleWithClip = nullptr;
guTexSource_fn guTexSource = nullptr;
guTexDownloadMipMap_fn guTexDownloadMipMap = nullptr;
guTexDownloadMipMapLevel_fn guTexDownloadMipMapLevel = nullptr;
guTexChangeAttributes_fn guTexChangeAttributes = nullptr;
guTexAllocateMemory_fn guTexAllocateMemory = nullptr;
guTexMemQueryAvail_fn guTexMemQueryAvail = nullptr;

// Lists of faces waiting to be drawn, indexed by the texture's MaterialID. Bucket 0 also takes the
// depth-sorted faces, so it must be empty before a sorted pass begins.
GlideFaceStruct* GlideBucket[BUCKETS] = {};
// Nodes already drawn, taken again by TakeNode before it asks for more chunk memory.
GlideFaceStruct* FreeGlideFaces = nullptr;
// The frame's deferred faces: nTransp counts those in use, MaxTransp the room. The array is
// released with std::free, so it has to come from the C heap.
OrgFaceStruct** Transp = nullptr;
int MaxTransp = 0;
int nTransp = 0;
// Switches between 0 and 1 each frame and sets the direction in which the buckets are walked.
int GlideFrame = 0;
GrVertex vtxlist[MAX_FACE_VERTICES];
GlideLoadedTex* PrevTex = nullptr;
// The factor from v to the bound texture's coordinate; u is multiplied by 255 in every case.
float CurrentRatio = 255.0f;
int AdditiveSet = 0;
int ColorKeyOn = 0;
float ZScale = 1.0f, InvZScale = 1.0f;
// 1 lets OrgGlideDrawFace fade vertices near the view radius; the sky is drawn with 0.
int DepthTransparency = 0;
// 1 gives screen quads perspective and depth from their z; 0 draws them flat with w = 1.
int ZSortOn = 1;
int NoiceIsOn = 0;
int Downloaded = 0;
// An entry counts only while NoiceSent names the slot's present texture.
uint32_t NoiceMemAdress[DETAIL_SLOTS] = {};
int CurrentNoiceNr = -1;
float NoiceTiling = 16.0f;
int GlideInPause = 0;
const float vertex_snapper = 786432.0f;  // 3 * 2^18: a sum of it keeps 4 bits below the point

namespace {

constexpr int kTotalShades = 32;
constexpr double kReopenSeconds = 5.0;

// Unit 1's next free address, and what each detail slot has there: the texture
// sent, or the one that did not fit (drawn without detail).
uint32_t NoiceNextAddress = 0;
GlideLoadedTex* NoiceSent[DETAIL_SLOTS] = {};
GlideLoadedTex* NoiceRefused[DETAIL_SLOTS] = {};

void Log(const char* line) {
    std::printf("%s", line);
    // Flushed at once, so the line is out even if the next call into the driver ends the program.
    std::fflush(stdout);
}

// ---- Binding ----

template <class F>
bool Bind(F& entry, const char* name) {
    // The cast takes its type from the variable, so the declared signature must agree with the
    // argument bytes after the "@" in the name.
    entry = reinterpret_cast<F>(GetProcAddress(GlidehInst, name));
    return entry != nullptr;
}

bool BindAll() {
    // The chain stops at the first name not found and leaves the later pointers null. The number
    // after "@" is the size of the arguments: grTexSource takes four of 4 bytes, hence 16.
    return Bind(grHints, "_grHints@8") && Bind(grTexFilterMode, "_grTexFilterMode@12") &&
           Bind(grTexClampMode, "_grTexClampMode@12") && Bind(grTexMipMapMode, "_grTexMipMapMode@12") &&
           Bind(grTexTextureMemRequired, "_grTexTextureMemRequired@8") &&
           Bind(grTexMinAddress, "_grTexMinAddress@4") && Bind(grTexMaxAddress, "_grTexMaxAddress@4") &&
           Bind(grTexSource, "_grTexSource@16") && Bind(grTexDownloadMipMapLevel, "_grTexDownloadMipMapLevel@32") &&
           Bind(grTexDownloadMipMap, "_grTexDownloadMipMap@16") &&
           Bind(guTexGetMipMapInfo, "_guTexGetMipMapInfo@4") &&
           Bind(grAlphaBlendFunction, "_grAlphaBlendFunction@16") &&
           Bind(grChromakeyValue, "_grChromakeyValue@4") && Bind(grDepthMask, "_grDepthMask@4") &&
           Bind(grColorMask, "_grColorMask@8") && Bind(grDepthBufferFunction, "_grDepthBufferFunction@4") &&
           Bind(grFogMode, "_grFogMode@4") && Bind(grChromakeyMode, "_grChromakeyMode@4") &&
           Bind(grFogColorValue, "_grFogColorValue@4") && Bind(grTexCombineFunction, "_grTexCombineFunction@8") &&
           Bind(grTexCombine, "_grTexCombine@28") && Bind(grBufferClear, "_grBufferClear@12") &&
           Bind(grBufferSwap, "_grBufferSwap@4") && Bind(grFogTable, "_grFogTable@4") &&
           Bind(grGlideShutdown, "_grGlideShutdown@0") && Bind(grSstWinClose, "_grSstWinClose@0") &&
           Bind(grSstControl, "_grSstControl@4") && Bind(grGlideInit, "_grGlideInit@0") &&
           Bind(grSstIsBusy, "_grSstIsBusy@0") && Bind(grSstQueryHardware, "_grSstQueryHardware@4") &&
           Bind(grSstSelect, "_grSstSelect@4") && Bind(grSstWinOpen, "_grSstWinOpen@28") &&
           Bind(grCullMode, "_grCullMode@4") && Bind(grDepthBufferMode, "_grDepthBufferMode@4") &&
           Bind(grAlphaTestFunction, "_grAlphaTestFunction@4") &&
           Bind(grDrawPolygonVertexList, "_grDrawPolygonVertexList@8") &&
           Bind(grLfbReadRegion, "_grLfbReadRegion@28") && Bind(guAlphaSource, "_guAlphaSource@4") &&
           Bind(guColorCombineFunction, "_guColorCombineFunction@4") && Bind(gu3dfGetInfo, "_gu3dfGetInfo@8") &&
           Bind(gu3dfLoad, "_gu3dfLoad@8") && Bind(guDrawTriangleWithClip, "_guDrawTriangleWithClip@12") &&
           Bind(guTexSource, "_guTexSource@4") && Bind(guTexDownloadMipMap, "_guTexDownloadMipMap@12") &&
           Bind(guTexDownloadMipMapLevel, "_guTexDownloadMipMapLevel@12") &&
           Bind(guTexChangeAttributes, "_guTexChangeAttributes@48") &&
           Bind(guTexAllocateMemory, "_guTexAllocateMemory@60") &&
           Bind(guTexMemQueryAvail, "_guTexMemQueryAvail@4");
}

// ---- States the frame switches ----

void NormalBlend() {
    // Source times alpha plus screen times the rest: alpha 51 of 255 mixes 20% of the face with
    // 80% of what is there. AdditiveSet is left to the caller.
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_SRC_ALPHA,
                         GR_BLEND_ONE_MINUS_SRC_ALPHA);
}

// The screen keeps its full value and the source is added by its alpha, so black adds nothing.
void AdditiveBlend() { grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE); }

// Unit 0's texel alone.
void TextureLocal(GrChipID_t tmu = GR_TMU0) {
    grTexCombine(tmu, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);
}

// Unit 0's texel plus unit 1's (the detail texture).
void TextureAdd() {
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE,
                 GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE, FXFALSE, FXFALSE);
}

// Screen quads: the texture times the quad's colour and alpha, normal blending.
void State2D() {
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA);
    NormalBlend();
    // NormalBlend has just been sent, and OrgGlideDrawFace relies on this variable to know it.
    AdditiveSet = 0;
}

void ChromaKeyOff() {
    grChromakeyMode(GR_CHROMAKEY_DISABLE);
    ColorKeyOn = 0;
}

// The depth scale of the world: the view radius is 65535.
void WorldDepthScale() {
    // SqrViewRadius is the square, hence the root. A radius of 6553.5 gives ZScale 10 and
    // InvZScale 0.1, so depth 3000 counts as 30000.
    float radius = std::sqrt(SqrViewRadius);
    ZScale = 65535.0f / radius;
    InvZScale = radius / 65535.0f;
}

// The background colour as the fog colour 0x00BBGGRR.
GrColor_t BackColorValue() {
    // Cuts a channel to 0..255 before the cast. NaN fails the first comparison and becomes 0.
    auto byte = [](float v) -> uint32_t { return v > 0.0f ? (v >= 255.0f ? 255u : static_cast<uint32_t>(v)) : 0u; };
    // X 255, Y 128, Z 0 gives 0x000080FF, the byte order of the GR_COLORFORMAT_ABGR window.
    return (byte(BackColor.Z) << 16) | (byte(BackColor.Y) << 8) | byte(BackColor.X);
}

OrgProjectStruct* LandscapeView() {
    // Without a valid landscape or its current mesh the result is null, and the frame leaves out
    // the water pass.
    if (gLandView < 0 || gLandView >= PMax || !Pro[gLandView] || !Pro[gLandView]->Current) return nullptr;
    return Pro[gLandView];
}

GlideFaceStruct* TakeNode(OrgFaceStruct* face) {
    // The texture is read without a test, so callers turn away faces without one first.
    auto* tex = static_cast<GlideLoadedTex*>(face->texturePtr);
    // MaterialID becomes the index into GlideBucket, so one past the end must not get a node.
    if (tex->MaterialID >= BUCKETS) {
        Error("to many buckets.......");
        return nullptr;
    }
    GlideFaceStruct* node = FreeGlideFaces;
    if (node) {
        FreeGlideFaces = node->Next;
    } else {
        // Chunk memory is not returned node by node; drawn nodes go to FreeGlideFaces instead.
        node = static_cast<GlideFaceStruct*>(GetChunkMemory(sizeof(GlideFaceStruct)));
        if (!node) {
            Error("out of bucket memory");
            return nullptr;
        }
    }
    node->pFace = face;
    node->Next = nullptr;
    return node;
}

float FirstDepth(const OrgFaceStruct* face) {
    // The first vertex stands for the whole face. A face without vertices counts as depth 0 and is
    // sorted to the near end.
    return face->nVertices > 0 && face->pVertices && face->pVertices[0] ? face->pVertices[0]->PZ : 0.0f;
}

// ---- Detail textures on unit 1 ----

GrTexInfo DetailInfo(GlideLoadedTex* tex) {
    return GrTexInfo{GR_LOD_8, tex->LOD, GR_ASPECT_1x1, static_cast<GrTextureFormat_t>(tex->TexInfo.Format),
                     tex->TexInfo.data};
}

// Sends a slot's detail texture to the next free place of unit 1. A chain past
// the end of unit 1's memory is not sent: the slot is drawn without detail.
bool SendNoice(int slot, GlideLoadedTex* tex) {
    GrTexInfo info = DetailInfo(tex);
    uint32_t size = grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info);
    uint32_t top = grTexMaxAddress(GR_TMU1);
    // The second test makes sure that top - NoiceNextAddress cannot wrap below zero, and the third
    // compares without adding, so a large size cannot overflow either.
    if (!tex->TexInfo.data || NoiceNextAddress > top || size > top - NoiceNextAddress) {
        std::printf("DownloadNoices() detail texture %s of slot %d does not fit texture unit 1: drawn without detail\n",
                    tex->filename, slot);
        std::fflush(stdout);
        // Remembered so that SetNoiceTexture does not try, and report, the same texture again.
        NoiceRefused[slot] = tex;
        return false;
    }
    NoiceMemAdress[slot] = NoiceNextAddress;
    grTexDownloadMipMap(GR_TMU1, NoiceNextAddress, GR_MIPMAPLEVELMASK_BOTH, &info);
    // Places are handed out in one direction only. A new texture for a slot gets a new place, and
    // the old one is not used again until DownloadNoices starts over.
    NoiceNextAddress += size;
    NoiceSent[slot] = tex;
    return true;
}

GlideLoadedTex* NoiceOf(int slot) {
    float tiling = 0.0f;
    auto* tex = static_cast<GlideLoadedTex*>(GetNoiceTexture(slot, &tiling));
    // Asking for a slot also sets the tiling that the vertices of the following faces use, so the
    // slot to be drawn has to be the last one asked for.
    NoiceTiling = tiling;
    return tex;
}

// Selects the detail slot of the faces that follow. A slot filled after the
// detail textures went to the card is sent when it is first selected.
void SetNoiceTexture(int slot) {
    if (slot == CurrentNoiceNr) return;
    CurrentNoiceNr = slot;
    GlideLoadedTex* tex = NoiceOf(slot);
    if (tex && slot >= 0 && slot < DETAIL_SLOTS && NoiceSent[slot] != tex && NoiceRefused[slot] != tex)
        SendNoice(slot, tex);
    if (!tex || slot < 0 || slot >= DETAIL_SLOTS || NoiceSent[slot] != tex) {
        // Unit 1 has no texture of this slot, so its texel is kept out of the sum.
        TextureLocal();
        return;
    }
    TextureAdd();
    GrTexInfo info = DetailInfo(tex);
    grTexSource(GR_TMU1, NoiceMemAdress[slot], GR_MIPMAPLEVELMASK_BOTH, &info);
}

// A float as an int, cut towards zero; NaN is 0, the far ends the int's.
int Truncate(double v) {
    // NaN is the one value that differs from itself. The ends are tested before the cast because
    // casting a number outside the int range is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(v);
}

// The tracked states as a freshly opened window has them.
void ForgetTrackedState() {
    PrevTex = nullptr;
    CurrentRatio = 255.0f;
    AdditiveSet = 0;
    ColorKeyOn = 0;
    CurrentNoiceNr = -1;
}

void Draw2DEntry(void* tex, Draw2DStruct* quad) { GlideDraw2DTexture(static_cast<GlideLoadedTex*>(tex), quad); }
void* CreateTextureEntry(const char* name, int colorKeyOn) { return Add3DFXTexture(name, colorKeyOn); }

// The table Init3DFX installs. The two adapters above turn its untyped texture pointers into
// Glide's own type and back.
constexpr RenderBackEnd kGlideEntries = {
    .DrawGraphics = GlideDraw3D,
    .Draw2D = Draw2DEntry,
    .CreateTexture = CreateTextureEntry,
    .FreeTexture = nullptr,
    .Freeze = PauseGlide,
    .UnFreeze = ReinitGlide,
    .Grab = GlideGrabScreen,
    .LoadBar = GlideDrawLoadBar,
};

}  // namespace

// ---- Start, window, end ----

void BindGlideDLL() {
    if (GlidehInst) return;
    GlidehInst = LoadLibrary("glide2x.dll");
    if (!GlidehInst || !BindAll()) Error("glide not found");
}

int Open3DFXWin() {
    // Two colour buffers and one auxiliary buffer, which holds the depth. The upper-left origin
    // matches the screen coordinates of faces and quads.
    if (!grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1))
        return 0;
    grCullMode(GR_CULL_DISABLE);
    // Depth is taken from the vertex's oow, which is why the vertices carry the scaled 1 / depth
    // there.
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    NormalBlend();
    grAlphaTestFunction(GR_CMP_ALWAYS);
    // Unit 0 must be told that its w differs from the vertex's (oow is scaled by InvZScale, the
    // texture's w is not), and unit 1 that its s and t are its own, multiplied by the tiling.
    // Without the hints Glide would share the values.
    grHints(GR_HINT_STWHINT, GR_STWHINT_W_DIFF_TMU0 | GR_STWHINT_ST_DIFF_TMU1);
    grTexCombineFunction(GR_TMU1, GR_TEXTURECOMBINE_DECAL);
    TextureLocal(GR_TMU0);
    TextureLocal(GR_TMU1);
    for (GrChipID_t tmu : {GR_TMU0, GR_TMU1}) {
        grTexFilterMode(tmu, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
        grTexMipMapMode(tmu, GR_MIPMAP_NEAREST, FXFALSE);
        grTexClampMode(tmu, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
    }
    return 1;
}

}  // namespace glide

using namespace glide;

void Init3DFX() {
    // A second start while running changes nothing.
    if (GlideRunning == 1) return;
    for (GlideFaceStruct*& head : GlideBucket) head = nullptr;
    Log("Init3DFX start\n");
    BindGlideDLL();
    if (!GlidehInst) return;
    grGlideInit();
    if (!grSstQueryHardware(&hwconfig)) {
        // Glide is already initialised here, so a failed start has to shut it down again; the same
        // holds when the window does not open.
        grGlideShutdown();
        Error("Init3dfx(): grSstQueryHardware failed!");
        return;
    }
    grSstSelect(0);
    if (!Open3DFXWin()) {
        grGlideShutdown();
        Error("Init3dxf(): grSstWinOpen failed!");
        return;
    }
    ForgetTrackedState();
    // Set only once the window is open, because the drawing functions take it as leave to call the
    // card.
    GlideRunning = 1;
    InstallRenderBackEnd(kGlideEntries);
    SetVideoParams(640, 480, 16);
    // The slots and the chains are made for the detail level of the start: a
    // level raised later would ask for chains that no slot takes.
    if (!CacheAllocated) {
        InitDetailLevel = OptionsMenu()->DetailLevel;
        ChainDetailLevel = InitDetailLevel;
    }
    Log("Before 3dfx AllocateTexturecache\n");
    AllocateTexturecache();
    std::printf("Start Glide texturemem avail: %u\n", static_cast<unsigned>(GetTexMem()));
    std::fflush(stdout);
    ForgetLensTextures();
    Log("3dfx initialize ok\n");
}

void End3DFX() {
    Log("End3DFX called\n");
    if (!GlideRunning) return;
    EmptyRenderTable();
    std::printf("End Glide texturemem avail: %u\n", static_cast<unsigned>(GetTexMem()));
    std::fflush(stdout);
    ShowTexturecache();
    grGlideShutdown();
    // From here GlideDraw3D, the quads and the screen capture return at once, and Init3DFX may
    // start again.
    GlideRunning = 0;
}

namespace glide {

// ---- The frame ----

void GlideDraw3D() {
    // The passes run in a fixed order: sky, world with its land, water, deferred faces, flares,
    // weather, weapon, display. Faces only wait in the buckets until DrawAllBuckets, so each pass
    // empties them before the next one changes the card's states.
    if (!GlideRunning) return;
    if (!Downloaded) DownloadNoices();
    guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA);
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    nLargeTextureSwaps = 0;

    // The level map: the display alone over black.
    if (ShowMapOnscreen == 1) {
        Clear3DFXBackground();
        State2D();
        ZSortOn = 0;
        grDepthMask(FXFALSE);
        grDepthBufferFunction(GR_CMP_ALWAYS);
        grFogMode(GR_FOG_DISABLE);
        ChromaKeyOff();
        grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
        DrawGameDisplay();
        grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
        Swap3DFX();
        return;
    }

    GlideFrame = 1 - GlideFrame;
    // Done once, before any face is drawn: faces that share a vertex then get the same snapped
    // position.
    SnapAllVers();
    ZScale = InvZScale = 1.0f;
    // Black, value 0, is the colour left out while the colour key is on.
    grChromakeyValue(0);
    grDepthMask(FXFALSE);
    grDepthBufferFunction(GR_CMP_ALWAYS);
    grFogMode(GR_FOG_DISABLE);
    ChromaKeyOff();
    DepthTransparency = 0;

    // Background: the objects beyond the far clipping, without depth and never
    // faded, walked in one direction and never sent at half size.
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next)
        if (p->Flag & PRO_SKY) ForDrawnFaces(p, GlideDrawFace);
    {
        // Both values are put back after the sky, so the world still alternates its direction from
        // frame to frame.
        int frame = GlideFrame, inhibit = InhibitDownsampling;
        GlideFrame = 1;
        InhibitDownsampling = 1;
        DrawAllBuckets();
        GlideFrame = frame;
        InhibitDownsampling = inhibit;
    }

    DepthTransparency = 1;
    WorldDepthScale();
    grDepthMask(FXTRUE);
    grDepthBufferFunction(GR_CMP_LESS);
    grFogColorValue(BackColorValue());

    // The world: opaque faces by texture, the others deferred; the land with detail.
    int gun = GameViewModel();
    nTransp = 0;
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        // The sky is already drawn, and the weapon waits for its own cleared depth buffer.
        if ((p->Flag & PRO_SKY) || p->ProInx == gun) continue;
        DepthTransparency = 1;
        if (p->ProInx == gLandView) {
            // Faces of earlier objects still in the buckets must go out now, or they would be
            // drawn with the land's clamping and detail.
            DrawAllBuckets();
            ForDrawnFaces(p, [](OrgFaceStruct* f) {
                // Land faces with alpha below 255 are the water and wait for their own pass.
                if (f->alpha == 255) GlideDrawFace(f);
            });
            TextureAdd();
            // Clamping keeps the filter from mixing in texels of the opposite edge where land
            // pictures meet; wrapping comes back for the objects that follow.
            grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP);
            NoiceIsOn = 1;
            DrawAllBuckets();
            NoiceIsOn = 0;
            TextureLocal();
            grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
            continue;
        }
        ForDrawnFaces(p, [](OrgFaceStruct* f) {
            auto* tex = static_cast<GlideLoadedTex*>(f->texturePtr);
            if (!tex) return;
            // A keyed, translucent or alpha-mapped face lets what lies behind show through, so it
            // must wait until the opaque world is drawn.
            if ((f->Type & FACE_COLORKEY) || f->alpha < 255 || tex->TexInfo.HaveAlphaMap)
                DeferFace(Transp, MaxTransp, nTransp, f);
            else
                GlideDrawFace(f);
        });
    }
    // Opaque faces of objects after the land in the list are still waiting here.
    DrawAllBuckets();

    // The water, with detail.
    if (OrgProjectStruct* land = LandscapeView()) {
        NoiceIsOn = 1;
        TextureAdd();
        ForDrawnFaces(land, [](OrgFaceStruct* f) {
            if (f->alpha < 255) GlideDrawFace(f);
        });
        DrawAllBuckets();
        NoiceIsOn = 0;
        TextureLocal();
    }

    // The deferred faces, far to near, without depth writes.
    for (int i = 0; i < nTransp; ++i) SortGlideDrawFace(Transp[i]);
    grDepthMask(FXFALSE);
    // All the sorted faces are in bucket 0, so their order does not depend on GlideFrame. They are
    // tested against the world's depth but do not hide one another.
    DrawAllBuckets();

    // Lens flares and name tags, added.
    State2D();
    ChromaKeyOff();
    AdditiveBlend();
    DrawLensFlares();
    NormalBlend();
    AdditiveSet = 0;

    // The weather sprites.
    grDepthMask(FXTRUE);
    DrawGameZDisplay();

    // The first-person weapon on a cleared depth buffer, its depth scaled to its size.
    if (gun != -1 && gun >= 0 && gun < PMax && Pro[gun]) {
        OrgProjectStruct* weapon = Pro[gun];
        // The depth writes switched on for the weather are needed here too: with the mask off the
        // clear would not reach the depth buffer.
        Clear3DFX();
        ChromaKeyOff();
        // A weapon model without extent keeps the world's depth scale.
        if (weapon->RadiusR > 0.0f) {
            // Three radii fill the depth range: RadiusR 100 gives 218.45, so depth 300 becomes
            // 65535.
            ZScale = 65535.0f / (3.0f * weapon->RadiusR);
            InvZScale = 3.0f * weapon->RadiusR / 65535.0f;
        }
        ForDrawnFaces(weapon, GlideDrawFace);
        DrawAllBuckets();
        WorldDepthScale();
        grDepthMask(FXFALSE);
    }

    // The display over everything, without depth.
    ZSortOn = 0;
    grDepthBufferFunction(GR_CMP_ALWAYS);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
    ChromaKeyOff();
    DrawGameDisplay();
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
    // GlideDraw2DTexture binds a texture without setting CurrentRatio. Forgetting it makes the
    // next face bind again and take its own ratio.
    PrevTex = nullptr;

    grDepthMask(FXFALSE);
    grDepthBufferFunction(GR_CMP_LESS);
    ZSortOn = 1;
    Swap3DFX();
    // Depth writes have to be on before Clear3DFX, which readies the depth buffer for the next
    // frame.
    grDepthMask(FXTRUE);
    Clear3DFX();
}

void GlideDrawFace(OrgFaceStruct* face) {
    // Nothing reaches the card here: the face is put at the head of its texture's list. Faces of
    // one texture are thus drawn together, the newest first.
    if (!face || !face->texturePtr) return;
    GlideFaceStruct* node = TakeNode(face);
    if (!node) return;
    auto* tex = static_cast<GlideLoadedTex*>(face->texturePtr);
    node->Next = GlideBucket[tex->MaterialID];
    GlideBucket[tex->MaterialID] = node;
}

void SortGlideDrawFace(OrgFaceStruct* face) {
    if (!face || !face->texturePtr) return;
    GlideFaceStruct* node = TakeNode(face);
    if (!node) return;
    // Keeps bucket 0 ordered from far to near. With depths 900, 500 and 100 waiting, a new 500
    // passes 900 and the old 500 and stops before 100, so equal depths stay in order of arrival.
    float depth = FirstDepth(face);
    GlideFaceStruct** at = &GlideBucket[0];
    while (*at && !(FirstDepth((*at)->pFace) < depth)) at = &(*at)->Next;
    node->Next = *at;
    *at = node;
}

void DrawAllBuckets() {
    for (int k = 0; k < BUCKETS; ++k) {
        int i = GlideFrame == 0 ? k : BUCKETS - 1 - k;
        GlideFaceStruct* node = GlideBucket[i];
        // The list is taken off the bucket before it is drawn, because its nodes move to the free
        // list one by one.
        GlideBucket[i] = nullptr;
        while (node) {
            // A node linked to itself would keep this loop running for ever.
            if (node->Next == node) {
                Error("bucket cyclic");
                return;
            }
            // Read first, since the node's Next is about to become its link in the free list.
            GlideFaceStruct* next = node->Next;
            OrgGlideDrawFace(node->pFace);
            node->Next = FreeGlideFaces;
            FreeGlideFaces = node;
            node = next;
        }
    }
}

void OrgGlideDrawFace(OrgFaceStruct* face) {
    float a0 = static_cast<float>(face->alpha);
    // The bits from 13 up hold the detail slot: 0x4000 gives slot 2.
    if (NoiceIsOn) SetNoiceTexture(face->Type >> 13);
    if (face->Type & FACE_COLORKEY) {
        // The mode is sent only when it differs from the tracked one; blending below works the
        // same way.
        if (ColorKeyOn == 0) {
            grChromakeyMode(GR_CHROMAKEY_ENABLE);
            ColorKeyOn = 1;
        }
    } else if (ColorKeyOn == 1) {
        ChromaKeyOff();
    }
    if (face->Type & FACE_ADDITIVE) {
        if (AdditiveSet == 0) {
            AdditiveBlend();
            AdditiveSet = 1;
        }
    } else if (AdditiveSet == 1) {
        NormalBlend();
        AdditiveSet = 0;
    }

    // The face colour added to the vertex colours.
    float fr = 0.0f, fg = 0.0f, fb = 0.0f;
    if (face->Type & FACE_COLORED) {
        fr = face->r;
        fg = face->g;
        fb = face->b;
    } else if (!(face->Type & FACE_VERTEXCOLOR)) {
        // Shades run from 0 to 31: red 124 at shade 8 adds 124 * 8 / 31 = 32. A face with
        // FACE_VERTEXCOLOR and without FACE_COLORED adds nothing.
        float shade = static_cast<float>(face->TrueShade) / static_cast<float>(kTotalShades - 1);
        shade = shade < 0.0f ? 0.0f : (shade > 1.0f ? 1.0f : shade);
        fr = face->r * shade;
        fg = face->g * shade;
        fb = face->b * shade;
    }

    auto* tex = static_cast<GlideLoadedTex*>(face->texturePtr);
    if (!tex) {
        Error("texturePtr == NULL");
        return;
    }
    // A texture sent now is bound again even when it was the bound one: its old
    // slot holds another texture's texels by now.
    bool sent = false;
    if (!tex->pMem) {
        DownloadTexture(tex);
        sent = true;
        // The texture got no place on the card, so the face is left out; the next face that uses
        // it tries again.
        if (!tex->pMem) return;
    }
    // Stamped even when the texture is already on the card, so it tells the last packet that
    // needed it.
    tex->AccessedAt = static_cast<uint32_t>(gPacketCounter);
    if (tex != PrevTex || sent) {
        SetTexture(tex->pMem);
        PrevTex = tex;
        CurrentRatio = tex->Ratio;
    }

    int n = face->nVertices;
    // Fewer than three vertices enclose no area. vtxlist has room for MAX_FACE_VERTICES, which a
    // face must keep to.
    if (n < 3 || !face->pVertices) return;
    for (int i = 0; i < n; ++i) {
        const VertexStruct* src = face->pVertices[i];
        TexCoord uv = face->TexCoords ? face->TexCoords[i] : TexCoord{0.0f, 0.0f};
        GrVertex& v = vtxlist[i];
        v = GrVertex{};
        // The card interpolates s * w, t * w and w evenly across the screen and divides at each
        // pixel; that is why the coordinates below are multiplied by w.
        float w = 1.0f / src->PZ;
        v.x = src->SX;
        v.y = src->SY;
        v.oow = InvZScale * w;
        v.tmuvtx[0].oow = w;
        v.tmuvtx[0].sow = uv.u * 255.0f * w;
        v.tmuvtx[0].tow = CurrentRatio * uv.v * w;
        if (NoiceIsOn) {
            v.tmuvtx[1].oow = w;
            // The same coordinates times the tiling: 16 repeats the detail 16 times across one
            // width of the picture.
            v.tmuvtx[1].sow = NoiceTiling * v.tmuvtx[0].sow;
            v.tmuvtx[1].tow = NoiceTiling * v.tmuvtx[0].tow;
        }
        v.r = std::fmin(src->R + fr, 255.0f);
        v.g = std::fmin(src->G + fg, 255.0f);
        v.b = std::fmin(src->B + fb, 255.0f);
        float a = a0;
        float d = ZScale * src->PZ;
        // Fades faces out before the view radius. A scaled depth of 58500 gives t = 0.5, so alpha
        // 200 becomes 100; from 60000 on nothing is left.
        if (DepthTransparency == 1 && d >= 57000.0f) {
            float t = (d - 57000.0f) / 3000.0f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            a = a0 * (1.0f - t);
        }
        v.a = a;
    }
    // A fan around vertex 0: five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int k = 1; k + 1 < n; ++k) guDrawTriangleWithClip(&vtxlist[0], &vtxlist[k], &vtxlist[k + 1]);
}

void SnapAllVers() {
    // Single precision throughout: the sum is rounded to float before the
    // subtraction, which leaves multiples of 1/16.
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        OrgObjectStruct* mesh = p->Current;
        if (!mesh || !mesh->pVertices) continue;
        for (int i = 0; i < mesh->nVertices; ++i) {
            VertexStruct* v = mesh->pVertices[i];
            // Vertices in front of the clip plane are left alone, and so is a NaN depth, which
            // fails the comparison.
            if (!v || !(v->PZ >= FrontClipPlane)) continue;
            // Floats between 2^19 and 2^20 are 1/16 apart, so 100.4 comes back as 100.375. This
            // holds while the coordinate stays within about 262144 of zero.
            float x = v->SX + vertex_snapper;
            v->SX = x - vertex_snapper;
            float y = v->SY + vertex_snapper;
            v->SY = y - vertex_snapper;
        }
    }
}

void DownloadNoices() {
    Downloaded = 1;
    // Starts again at the bottom of unit 1's memory, so the places given out before are no longer
    // valid.
    NoiceNextAddress = grTexMinAddress(GR_TMU1);
    // A texture that does not fit does not end the loop: a smaller one in a later slot may still
    // find room.
    for (int slot = 0; slot < DETAIL_SLOTS; ++slot)
        if (GlideLoadedTex* tex = NoiceOf(slot)) SendNoice(slot, tex);
}

void Clear3DFX() {
    // With colour writes off only the depth is reset, to the farthest value, and the picture
    // stays.
    grColorMask(FXFALSE, FXFALSE);
    grBufferClear(0, 0, 0xFFFF);
    grColorMask(FXTRUE, FXTRUE);
}

void Clear3DFXBackground() {
    grColorMask(FXTRUE, FXTRUE);
    grBufferClear(0, 0, 0xFFFF);
}

void Swap3DFX() {
    // Waits for one vertical retrace before the buffers change places.
    grBufferSwap(1);
    CountPicture();  // the library shows it with its own presenter
}

// ---- Screen quads, capture, loading screen, freeze ----

void GlideDraw2DTexture(GlideLoadedTex* tex, Draw2DStruct* quad) {
    if (!GlideRunning || !tex || !quad) return;
    tex->AccessedAt = static_cast<uint32_t>(gPacketCounter);
    bool sent = false;
    if (!tex->pMem) {
        int inhibit = InhibitDownsampling;
        // A picture for the screen must not be sent at half size; the earlier setting comes back
        // right after.
        InhibitDownsampling = 1;
        DownloadTexture(tex);
        InhibitDownsampling = inhibit;
        sent = true;
        if (!tex->pMem) return;
    }
    if (tex != PrevTex || sent) SetTexture(tex->pMem);
    PrevTex = tex;
    // ColorKeyOn is not changed here. GlideDraw3D calls ChromaKeyOff before it draws faces again,
    // which brings the card and the variable back together.
    grChromakeyMode(quad->ColorKeyOn == 1 ? GR_CHROMAKEY_ENABLE : GR_CHROMAKEY_DISABLE);
    // Channels are meant to lie in 0..1: 0.5 becomes 127.5 and is cut to 127. Only the low 8 bits
    // are kept, so 257 would turn into 1.
    auto channel = [](float v) { return static_cast<float>(Truncate(static_cast<double>(v * 255.0f)) & 0xFF); };
    float r = channel(quad->r), g = channel(quad->g), b = channel(quad->b), a = channel(quad->alpha);
    for (int i = 0; i < 4; ++i) {
        GrVertex& v = vtxlist[i];
        v = GrVertex{};
        v.x = static_cast<float>(quad->x[i]);
        v.y = static_cast<float>(quad->y[i]);
        v.r = r;
        v.g = g;
        v.b = b;
        v.a = a;
        if (ZSortOn == 1) {
            // The texture's w is the scaled one here, the same as the vertex's, so s and t are
            // multiplied by it too. z must not be 0.
            float w = 1.0f / (ZScale * quad->z);
            v.oow = v.tmuvtx[0].oow = w;
            v.tmuvtx[0].sow = quad->u[i] * 255.0f * w;
            v.tmuvtx[0].tow = quad->v[i] * tex->Ratio * w;
        } else {
            v.oow = v.tmuvtx[0].oow = 1.0f;
            v.tmuvtx[0].sow = quad->u[i] * 255.0f;
            v.tmuvtx[0].tow = quad->v[i] * tex->Ratio;
        }
    }
    // A fourth corner equal to the third marks a triangle.
    int n = quad->x[3] == quad->x[2] && quad->y[3] == quad->y[2] ? 3 : 4;
    grDrawPolygonVertexList(n, vtxlist);
}

void GlideGrabScreen(const char* name, int mode) {
    if (!GlideRunning || !name) return;
    int width = ScreenWidth, height = ScreenHeight;
    if (width <= 0 || height <= 0) return;
    std::vector<uint16_t> screen;
    std::vector<PixelStruct> pixels;
    // Both buffers are reserved before the card is read, so running out of memory costs only the
    // picture.
    try {
        screen.resize(static_cast<size_t>(width) * height);
        pixels.resize(screen.size());
    } catch (const std::bad_alloc&) {
        Error("3DFXScreenDump out of mem");
        return;
    }
    // Reads the front buffer, the picture on show. The stride is in bytes, two for each pixel.
    grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, static_cast<FxU32>(width), static_cast<FxU32>(height),
                    static_cast<FxU32>(2 * width), screen.data());
    for (size_t i = 0; i < screen.size(); ++i) {
        uint16_t p = screen[i];
        // Spreads 5 and 6 bits over a byte and cuts the fraction: red 16 gives 131, green 32 gives
        // 129.
        pixels[i].R = static_cast<uint8_t>(static_cast<float>(p >> 11) * 8.2258062f);
        pixels[i].G = static_cast<uint8_t>(static_cast<float>((p >> 5) & 63) * 4.0476189f);
        pixels[i].B = static_cast<uint8_t>(static_cast<float>(p & 31) * 8.2258062f);
    }
    SaveScreenPicture(name, pixels, width, height, mode);
}

void GlideDrawLoadBar(float fraction) {
    if (!GlideRunning) return;
    // The loading screen is drawn outside GlideDraw3D, so it sets the states it needs itself.
    Clear3DFX();
    State2D();
    ZSortOn = 0;
    grDepthMask(FXFALSE);
    grDepthBufferFunction(GR_CMP_ALWAYS);
    grFogMode(GR_FOG_DISABLE);
    ChromaKeyOff();
    DrawGameLoadingScreen(fraction);
    Swap3DFX();
}

void PauseGlide() {
    // GlideInPause keeps a second freeze from closing the window twice, and ReinitGlide acts only
    // when it is set.
    if (!GlideRunning || GlideInPause) return;
    GlideInPause = 1;
    grSstWinClose();
    // The card's texture memory cannot be counted on once the window is closed, so textures have
    // to be sent again.
    GlideEvictAllTextures();
}

void ReinitGlide() {
    if (!GlideInPause) return;
    GlideInPause = 0;
    // The screen may still belong to another program for a moment.
    double start = GetExactTime();
    while (!Open3DFXWin()) {
        // Checked after a failed try, so the window is asked for at least once and then again
        // without a pause between tries.
        if (GetExactTime() - start > kReopenSeconds) {
            Error("ReinitGlide(): grSstWinOpen failed!");
            return;
        }
    }
    // The new window starts with the states Open3DFXWin sets, not with those of the old one.
    ForgetTrackedState();
}

void ResetGlideForTest() {
    // Puts the variables back to their starting values without calling the card. Texture records
    // and their texels go back through std::free, the slots of TextureMem through delete, each
    // matching how it must have been allocated.
    while (Loaded) {
        GlideLoadedTex* t = Loaded;
        Loaded = t->next;
        std::free(t->TexInfo.data);
        std::free(t);
    }
    for (OrgAllocatedStruct*& list : TextureMem)
        while (list) {
            OrgAllocatedStruct* s = list;
            list = s->next;
            delete s;
        }
    std::free(Transp);
    Transp = nullptr;
    MaxTransp = nTransp = 0;
    for (GlideFaceStruct*& head : GlideBucket) head = nullptr;
    FreeGlideFaces = nullptr;  // the nodes belong to the arena
    GlideRunning = 0;
    GlideInPause = 0;
    GlideFrame = 0;
    ZScale = InvZScale = 1.0f;
    DepthTransparency = 0;
    ZSortOn = 1;
    NoiceIsOn = 0;
    Downloaded = 0;
    NoiceTiling = 16.0f;
    NoiceNextAddress = 0;
    for (int s = 0; s < DETAIL_SLOTS; ++s) {
        NoiceMemAdress[s] = 0;
        NoiceSent[s] = NoiceRefused[s] = nullptr;
    }
    ForgetTrackedState();
    MaxIDs = 0;
    nextTexture = lastTexture = 0;
    // Makes the next Init3DFX take the detail level from the options again.
    CacheAllocated = 0;
    nLargeTextureSwaps = 0;
    InhibitDownsampling = 0;
    InitDetailLevel = -1;
    ChainDetailLevel = -1;
    static const int kAll[7] = {256, 128, 64, 32, 16, 8, -1};
    for (int c = 0; c < 7; ++c) {
        Widths[c] = kAll[c];
        nWidths[c] = 0;
    }
}

}  // namespace glide
