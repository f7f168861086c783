// The Glide library's recorder: every entry called with its arguments, and for
// each draw the state the program had set at that moment and the vertices it
// drew. The state is kept from the calls themselves, as the program gave it.
// Tests read the record through the seams at the end (exported under these names).
#pragma once

#include <cstdint>

#include "platform/glide/glide.h"

// The entries, in the order the back end binds them.
enum GlideCall : int32_t {
    GLIDE_grHints,
    GLIDE_grTexFilterMode,
    GLIDE_grTexClampMode,
    GLIDE_grTexMipMapMode,
    GLIDE_grTexTextureMemRequired,
    GLIDE_grTexMinAddress,
    GLIDE_grTexMaxAddress,
    GLIDE_grTexSource,
    GLIDE_grTexDownloadMipMapLevel,
    GLIDE_grTexDownloadMipMap,
    GLIDE_guTexGetMipMapInfo,
    GLIDE_grAlphaBlendFunction,
    GLIDE_grChromakeyValue,
    GLIDE_grDepthMask,
    GLIDE_grColorMask,
    GLIDE_grDepthBufferFunction,
    GLIDE_grFogMode,
    GLIDE_grChromakeyMode,
    GLIDE_grFogColorValue,
    GLIDE_grTexCombineFunction,
    GLIDE_grTexCombine,
    GLIDE_grBufferClear,
    GLIDE_grBufferSwap,
    GLIDE_grFogTable,
    GLIDE_grGlideShutdown,
    GLIDE_grSstWinClose,
    GLIDE_grSstControl,
    GLIDE_grGlideInit,
    GLIDE_grSstIsBusy,
    GLIDE_grSstQueryHardware,
    GLIDE_grSstSelect,
    GLIDE_grSstWinOpen,
    GLIDE_grCullMode,
    GLIDE_grDepthBufferMode,
    GLIDE_grAlphaTestFunction,
    GLIDE_grDrawPolygonVertexList,
    GLIDE_grLfbReadRegion,
    GLIDE_guAlphaSource,
    GLIDE_guColorCombineFunction,
    GLIDE_gu3dfGetInfo,
    GLIDE_gu3dfLoad,
    GLIDE_guDrawTriangleWithClip,
    GLIDE_guTexSource,
    GLIDE_guTexDownloadMipMap,
    GLIDE_guTexDownloadMipMapLevel,
    GLIDE_guTexChangeAttributes,
    GLIDE_guTexAllocateMemory,
    GLIDE_guTexMemQueryAvail,
    GLIDE_CALL_COUNT
};

// One texture unit as the program set it.
struct GlideTmuRecord {
    FxBool sourceSet;  // grTexSource was called since the window opened
    FxU32 start, evenOdd;
    GrLOD_t smallLod, largeLod;
    GrAspectRatio_t aspect;
    GrTextureFormat_t format;
    FxI32 minFilter, magFilter;
    FxI32 mipMode;
    FxBool lodBlend;
    FxI32 sClamp, tClamp;
    FxI32 combineFunction;  // the last grTexCombineFunction, -1 before any
    FxI32 rgbFunction, rgbFactor, alphaFunction, alphaFactor;
    FxBool rgbInvert, alphaInvert;
};

// Everything the program set, as at a draw.
struct GlideStateRecord {
    FxI32 cull;
    FxI32 depthBufferMode, depthFunction;
    FxBool depthMask, rgbMask, alphaMask;
    FxI32 rgbSrc, rgbDst, alphaSrc, alphaDst;
    FxI32 alphaTest;
    FxI32 chromakeyMode;
    GrColor_t chromakeyValue;
    FxI32 fogMode;
    GrColor_t fogColor;
    FxI32 colorCombine;  // -1 before any guColorCombineFunction
    FxI32 alphaSource;
    FxU32 stwHints;
    GlideTmuRecord tmu[2];
};

// One call: its entry, its integer arguments in order (a texture description
// spread out as smallLod, largeLod, aspect, format after the other arguments),
// and for a draw the index of its draw record (else -1).
struct GlideRecordedCall {
    int32_t call;
    FxI32 a[8];
    int32_t draw;
};

// One draw: the entry, its vertices (count of them from firstVertex in the
// vertex record), whether the window was open, and the state in force.
struct GlideDrawRecord {
    int32_t call;
    int32_t firstVertex, count;
    FxBool open;
    GlideStateRecord state;
};

// ---- Seams for tests (exported under these names) ----

// Recording on or off (off when the library is loaded); the state is kept either way.
using glideTestRecord_fn = void (*)(FxBool on);
using glideTestClearRecord_fn = void (*)();
// The calls, the draws and the vertices recorded so far; the pointers hold until
// the next call of the library.
using glideTestRecordedCalls_fn = const GlideRecordedCall* (*)(int* count);
using glideTestRecordedDraws_fn = const GlideDrawRecord* (*)(int* count);
using glideTestRecordedVertices_fn = const GrVertex* (*)(int* count);
// The state as the program has set it now.
using glideTestState_fn = const GlideStateRecord* (*)();
// The entry's name ("grCullMode"), or "?".
using glideTestCallName_fn = const char* (*)(int32_t call);

// ---- Inside the library: the entries report themselves ----

void GlideRecordCall(GlideCall call, FxI32 a0 = 0, FxI32 a1 = 0, FxI32 a2 = 0, FxI32 a3 = 0, FxI32 a4 = 0,
                     FxI32 a5 = 0, FxI32 a6 = 0, FxI32 a7 = 0);
// A call with a unit, an address, a level mask and a texture description.
void GlideRecordTexCall(GlideCall call, GrChipID_t tmu, FxU32 start, FxU32 evenOdd, const GrTexInfo* info);
void GlideRecordDraw(GlideCall call, const GrVertex* const* vertices, int count, bool open);
// A window has opened: the program's state starts over, as the library's does.
void GlideRecordOpened();
