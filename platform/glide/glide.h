// The Glide 2 library stand-in, "glide2x.dll" (glide2x.so here): the types,
// constants and entry signatures the Glide back end binds at run time with
// LoadLibrary and GetProcAddress. Constants carry the values of the Glide 2
// interface. The library draws with the platform's software rasteriser into a
// 640 x 480 double-buffered 5-6-5 screen with a depth buffer, and keeps the
// texture memory of two texture units. Each buffer swap shows the front buffer
// in the program's main window.
#pragma once

#include <cstdint>

using FxU8 = uint8_t;
using FxU16 = uint16_t;
using FxU32 = uint32_t;
using FxI32 = int32_t;
using FxBool = int32_t;
constexpr FxBool FXFALSE = 0;
constexpr FxBool FXTRUE = 1;

using GrColor_t = FxU32;  // in the colour format given to grSstWinOpen
using GrChipID_t = FxI32;
using GrLOD_t = FxI32;
using GrAspectRatio_t = FxI32;
using GrTextureFormat_t = FxI32;
using GrMipMapId_t = FxU32;
using GrFog_t = FxU8;

// Texture units.
constexpr GrChipID_t GR_TMU0 = 0;
constexpr GrChipID_t GR_TMU1 = 1;

// Mip levels by their largest side.
constexpr GrLOD_t GR_LOD_256 = 0, GR_LOD_128 = 1, GR_LOD_64 = 2, GR_LOD_32 = 3, GR_LOD_16 = 4, GR_LOD_8 = 5,
                  GR_LOD_4 = 6, GR_LOD_2 = 7, GR_LOD_1 = 8;
constexpr GrAspectRatio_t GR_ASPECT_8x1 = 0, GR_ASPECT_4x1 = 1, GR_ASPECT_2x1 = 2, GR_ASPECT_1x1 = 3,
                          GR_ASPECT_1x2 = 4, GR_ASPECT_1x4 = 5, GR_ASPECT_1x8 = 6;

// Texel formats: below 8 one byte per texel, from 8 on two.
constexpr GrTextureFormat_t GR_TEXFMT_RGB_332 = 0x0, GR_TEXFMT_YIQ_422 = 0x1, GR_TEXFMT_ALPHA_8 = 0x2,
                            GR_TEXFMT_INTENSITY_8 = 0x3, GR_TEXFMT_ALPHA_INTENSITY_44 = 0x4, GR_TEXFMT_P_8 = 0x5,
                            GR_TEXFMT_ARGB_8332 = 0x8, GR_TEXFMT_AYIQ_8422 = 0x9, GR_TEXFMT_RGB_565 = 0xA,
                            GR_TEXFMT_ARGB_1555 = 0xB, GR_TEXFMT_ARGB_4444 = 0xC,
                            GR_TEXFMT_ALPHA_INTENSITY_88 = 0xD, GR_TEXFMT_AP_88 = 0xE;

constexpr FxU32 GR_MIPMAPLEVELMASK_EVEN = 1, GR_MIPMAPLEVELMASK_ODD = 2, GR_MIPMAPLEVELMASK_BOTH = 3;

constexpr FxI32 GR_CMP_NEVER = 0, GR_CMP_LESS = 1, GR_CMP_EQUAL = 2, GR_CMP_LEQUAL = 3, GR_CMP_GREATER = 4,
                GR_CMP_NOTEQUAL = 5, GR_CMP_GEQUAL = 6, GR_CMP_ALWAYS = 7;

constexpr FxI32 GR_BLEND_ZERO = 0, GR_BLEND_SRC_ALPHA = 1, GR_BLEND_ONE = 4, GR_BLEND_ONE_MINUS_SRC_ALPHA = 5;

constexpr FxI32 GR_CULL_DISABLE = 0, GR_CULL_NEGATIVE = 1, GR_CULL_POSITIVE = 2;
constexpr FxI32 GR_DEPTHBUFFER_DISABLE = 0, GR_DEPTHBUFFER_ZBUFFER = 1, GR_DEPTHBUFFER_WBUFFER = 2;

constexpr FxI32 GR_HINT_STWHINT = 0;
constexpr FxU32 GR_STWHINT_W_DIFF_TMU0 = 0x02, GR_STWHINT_ST_DIFF_TMU1 = 0x10;

constexpr FxI32 GR_TEXTURECOMBINE_DECAL = 0x1;
constexpr FxI32 GR_COMBINE_FUNCTION_ZERO = 0x0, GR_COMBINE_FUNCTION_LOCAL = 0x1,
                GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL = 0x4;
constexpr FxI32 GR_COMBINE_FACTOR_ZERO = 0x0, GR_COMBINE_FACTOR_ONE = 0x8;
constexpr FxI32 GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB = 6;
constexpr FxI32 GR_ALPHASOURCE_CC_ALPHA = 0, GR_ALPHASOURCE_ITERATED_ALPHA = 1, GR_ALPHASOURCE_TEXTURE_ALPHA = 2,
                GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA = 3;

constexpr FxI32 GR_TEXTUREFILTER_POINT_SAMPLED = 0, GR_TEXTUREFILTER_BILINEAR = 1;
constexpr FxI32 GR_MIPMAP_DISABLE = 0, GR_MIPMAP_NEAREST = 1, GR_MIPMAP_NEAREST_DITHER = 2;
constexpr FxI32 GR_TEXTURECLAMP_WRAP = 0, GR_TEXTURECLAMP_CLAMP = 1;

constexpr FxI32 GR_FOG_DISABLE = 0;
constexpr FxI32 GR_CHROMAKEY_DISABLE = 0, GR_CHROMAKEY_ENABLE = 1;

constexpr FxI32 GR_RESOLUTION_640x480 = 7;
constexpr FxI32 GR_REFRESH_80Hz = 4;
constexpr FxI32 GR_COLORFORMAT_ARGB = 0, GR_COLORFORMAT_ABGR = 1;
constexpr FxI32 GR_ORIGIN_UPPER_LEFT = 0;
constexpr FxI32 GR_BUFFER_FRONTBUFFER = 0, GR_BUFFER_BACKBUFFER = 1;

struct GrTmuVertex {
    float sow, tow, oow;  // s/w and t/w (0..256 across the texture), 1/w
};

struct GrVertex {
    float x, y, z;     // screen position
    float r, g, b;     // 0..255
    float ooz;         // 65535/z (z-buffer)
    float a;           // 0..255
    float oow;         // 1/w (W-buffer: the depth is 1/oow, 0..65535)
    GrTmuVertex tmuvtx[2];
};

struct GrTexInfo {
    GrLOD_t smallLod, largeLod;
    GrAspectRatio_t aspectRatio;
    GrTextureFormat_t format;
    void* data;  // the levels from the largest down, one after the other
};

struct GrHwConfiguration {
    int num_sst;  // boards found
    struct {
        int fbRam;     // megabytes of frame buffer
        int nTexelfx;  // texture units
        int tmuRam[2];  // megabytes per unit
    } SSTs[4];
};

struct GrMipMapInfo;
struct Gu3dfInfo;

// The 48 entries, each exported under its Glide name (GetProcAddress also finds
// it by the decorated name "_name@N" of the target platform).
using grHints_fn = void (*)(FxI32 type, FxU32 hints);
using grTexFilterMode_fn = void (*)(GrChipID_t tmu, FxI32 minFilter, FxI32 magFilter);
using grTexClampMode_fn = void (*)(GrChipID_t tmu, FxI32 sClamp, FxI32 tClamp);
using grTexMipMapMode_fn = void (*)(GrChipID_t tmu, FxI32 mode, FxBool lodBlend);
using grTexTextureMemRequired_fn = FxU32 (*)(FxU32 evenOdd, GrTexInfo* info);
using grTexMinAddress_fn = FxU32 (*)(GrChipID_t tmu);
using grTexMaxAddress_fn = FxU32 (*)(GrChipID_t tmu);
using grTexSource_fn = void (*)(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
using grTexDownloadMipMapLevel_fn = void (*)(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod, GrLOD_t largeLod,
                                             GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32 evenOdd,
                                             void* data);
using grTexDownloadMipMap_fn = void (*)(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
using guTexGetMipMapInfo_fn = GrMipMapInfo* (*)(GrMipMapId_t id);
using grAlphaBlendFunction_fn = void (*)(FxI32 rgbSrc, FxI32 rgbDst, FxI32 alphaSrc, FxI32 alphaDst);
using grChromakeyValue_fn = void (*)(GrColor_t value);
using grDepthMask_fn = void (*)(FxBool on);
using grColorMask_fn = void (*)(FxBool rgb, FxBool alpha);
using grDepthBufferFunction_fn = void (*)(FxI32 function);
using grFogMode_fn = void (*)(FxI32 mode);
using grChromakeyMode_fn = void (*)(FxI32 mode);
using grFogColorValue_fn = void (*)(GrColor_t color);
using grTexCombineFunction_fn = void (*)(GrChipID_t tmu, FxI32 function);
using grTexCombine_fn = void (*)(GrChipID_t tmu, FxI32 rgbFunction, FxI32 rgbFactor, FxI32 alphaFunction,
                                 FxI32 alphaFactor, FxBool rgbInvert, FxBool alphaInvert);
using grBufferClear_fn = void (*)(GrColor_t color, FxU8 alpha, FxU16 depth);
using grBufferSwap_fn = void (*)(int swapInterval);
using grFogTable_fn = void (*)(const GrFog_t* table);
using grGlideShutdown_fn = void (*)();
using grSstWinClose_fn = void (*)();
using grSstControl_fn = FxBool (*)(FxU32 code);
using grGlideInit_fn = void (*)();
using grSstIsBusy_fn = FxBool (*)();
using grSstQueryHardware_fn = FxBool (*)(GrHwConfiguration* config);
using grSstSelect_fn = void (*)(int board);
using grSstWinOpen_fn = FxBool (*)(FxU32 window, FxI32 resolution, FxI32 refresh, FxI32 colorFormat, FxI32 origin,
                                   int colorBuffers, int auxBuffers);
using grCullMode_fn = void (*)(FxI32 mode);
using grDepthBufferMode_fn = void (*)(FxI32 mode);
using grAlphaTestFunction_fn = void (*)(FxI32 function);
using grDrawPolygonVertexList_fn = void (*)(int count, const GrVertex* vertices);
using grLfbReadRegion_fn = FxBool (*)(FxI32 buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 stride,
                                      void* out);
using guAlphaSource_fn = void (*)(FxI32 mode);
using guColorCombineFunction_fn = void (*)(FxI32 function);
using gu3dfGetInfo_fn = FxBool (*)(const char* file, Gu3dfInfo* info);
using gu3dfLoad_fn = FxBool (*)(const char* file, Gu3dfInfo* info);
using guDrawTriangleWithClip_fn = void (*)(const GrVertex* a, const GrVertex* b, const GrVertex* c);
using guTexSource_fn = void (*)(GrMipMapId_t id);
using guTexDownloadMipMap_fn = void (*)(GrMipMapId_t id, const void* data, const void* table);
using guTexDownloadMipMapLevel_fn = void (*)(GrMipMapId_t id, GrLOD_t lod, const void** data);
using guTexChangeAttributes_fn = FxBool (*)(GrMipMapId_t id, int width, int height, GrTextureFormat_t format,
                                            FxI32 mipMode, GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t aspect,
                                            FxI32 sClamp, FxI32 tClamp, FxI32 minFilter, FxI32 magFilter);
using guTexAllocateMemory_fn = GrMipMapId_t (*)(GrChipID_t tmu, FxU8 evenOdd, int width, int height,
                                                GrTextureFormat_t format, FxI32 mipMode, GrLOD_t smallLod,
                                                GrLOD_t largeLod, GrAspectRatio_t aspect, FxI32 sClamp, FxI32 tClamp,
                                                FxI32 minFilter, FxI32 magFilter, float lodBias, FxBool trilinear);
using guTexMemQueryAvail_fn = FxU32 (*)(GrChipID_t tmu);

// ---- Seams for tests (exported under these names) ----

// Boards present (0: grSstQueryHardware fails) and the bytes of texture memory per unit.
using glideTestSetHardware_fn = void (*)(int boards, FxU32 tmu0Bytes, FxU32 tmu1Bytes);
// grSstWinOpen fails while set.
using glideTestFailWinOpen_fn = void (*)(FxBool fail);
// Copies texture memory of a unit; FXFALSE outside the memory.
using glideTestReadTextureMemory_fn = FxBool (*)(GrChipID_t tmu, FxU32 address, FxU32 bytes, void* out);
// Buffer swaps so far.
using glideTestSwapCount_fn = int (*)();
// The depth value at a pixel (0 near .. 1 far); -1 when there is none.
using glideTestReadDepth_fn = float (*)(int x, int y);
// Back to the state of a freshly loaded library (closed, one board, 4 MB per unit).
using glideTestReset_fn = void (*)();
// Threads the library draws with (0: GAME_RASTER_THREADS, or one per core).
using glideTestSetThreads_fn = void (*)(int threads);
