// The software rasteriser under the DirectDraw/Direct3D and Glide stand-ins:
// triangles of transformed-and-lit vertices into a 16-bit 5-6-5 colour buffer
// with a depth buffer of floats or of 16 bits (0 near .. 1 far), up to three
// texture stages,
// perspective-correct texturing with mip levels, blending, colour keying and
// the alpha test. Pixel centres lie at (x + 0.5, y + 0.5); a pixel is drawn when
// its centre is inside the triangle or on a top or left edge.
#pragma once

#include <cstddef>
#include <cstdint>

// One mip level: ARGB 8888 texels (alpha in the top byte), rows packed.
struct RasterLevel {
    const uint32_t* texels;
    int width, height;
};

constexpr int RASTER_MAX_LEVELS = 16;

// A texture as the rasteriser samples it; level 0 is the largest. Sides are
// powers of two when `pow2` is set (wrapping is then a mask).
struct RasterTexture {
    RasterLevel levels[RASTER_MAX_LEVELS];
    int levelCount = 0;
    bool pow2 = true;
    // Some texels matched the source colour key; they carry alpha 0 and the
    // others alpha 255 (the format has no alpha of its own).
    bool keyed = false;
};

enum RasterCompare : uint8_t {
    RASTER_NEVER,
    RASTER_LESS,
    RASTER_EQUAL,
    RASTER_LESSEQUAL,
    RASTER_GREATER,
    RASTER_NOTEQUAL,
    RASTER_GREATEREQUAL,
    RASTER_ALWAYS
};

// Depth: off (no test, no write), from the vertices' z, or from their w
// (depth = wScale / oow + wOffset, interpolated perspective-correctly).
enum RasterDepthMode : uint8_t { RASTER_DEPTH_OFF, RASTER_DEPTH_Z, RASTER_DEPTH_W };

enum RasterBlend : uint8_t {
    RASTER_BLEND_ZERO,
    RASTER_BLEND_ONE,
    RASTER_BLEND_SRCALPHA,
    RASTER_BLEND_INVSRCALPHA
};

// Colour keying: off; by texel (keyed texels of a keyed texture are not drawn,
// while keying is off keyed textures are opaque); or by the combined colour
// (a pixel whose colour equals keyColor is not drawn).
enum RasterKeyMode : uint8_t { RASTER_KEY_OFF, RASTER_KEY_TEXEL, RASTER_KEY_COLOR };

// Clockwise and counter-clockwise as seen on the screen (y grows downwards).
enum RasterCull : uint8_t { RASTER_CULL_NONE, RASTER_CULL_CW, RASTER_CULL_CCW };

// Stage operations. A stage whose colour operation is DISABLE ends the chain;
// an alpha operation DISABLE passes the alpha of the stage before (the diffuse
// alpha at stage 0).
enum RasterOp : uint8_t {
    RASTER_OP_DISABLE,
    RASTER_OP_SELECTARG1,
    RASTER_OP_SELECTARG2,
    RASTER_OP_MODULATE,
    RASTER_OP_ADD
};
// CURRENT is the result of the stage before, the diffuse colour at stage 0.
enum RasterArg : uint8_t { RASTER_ARG_DIFFUSE, RASTER_ARG_CURRENT, RASTER_ARG_TEXTURE };

enum RasterAddress : uint8_t { RASTER_WRAP, RASTER_CLAMP };
enum RasterFilter : uint8_t { RASTER_POINT, RASTER_LINEAR };
enum RasterMipFilter : uint8_t { RASTER_MIP_NONE, RASTER_MIP_NEAREST, RASTER_MIP_LINEAR };

struct RasterStage {
    RasterOp colorOp = RASTER_OP_DISABLE;
    RasterArg colorArg1 = RASTER_ARG_TEXTURE, colorArg2 = RASTER_ARG_CURRENT;
    RasterOp alphaOp = RASTER_OP_DISABLE;
    RasterArg alphaArg1 = RASTER_ARG_TEXTURE, alphaArg2 = RASTER_ARG_CURRENT;
    // Without a texture the TEXTURE argument is opaque white.
    const RasterTexture* texture = nullptr;
    uint8_t coordSet = 0;  // which of the vertex's two coordinate sets
    RasterAddress addressU = RASTER_WRAP, addressV = RASTER_WRAP;
    RasterFilter magFilter = RASTER_POINT, minFilter = RASTER_POINT;
    RasterMipFilter mipFilter = RASTER_MIP_NONE;
    float lodBias = 0.0f;
};

constexpr int RASTER_MAX_STAGES = 3;

struct RasterState {
    RasterDepthMode depthMode = RASTER_DEPTH_OFF;
    RasterCompare depthFunc = RASTER_LESSEQUAL;
    bool depthWrite = true;
    float wScale = 1.0f, wOffset = 0.0f;
    bool colorWrite = true;
    // Off means source ONE, destination ZERO.
    bool blend = false;
    RasterBlend srcBlend = RASTER_BLEND_ONE, dstBlend = RASTER_BLEND_ZERO;
    bool alphaTest = false;
    RasterCompare alphaFunc = RASTER_ALWAYS;
    uint8_t alphaRef = 0;
    RasterKeyMode keyMode = RASTER_KEY_OFF;
    uint32_t keyColor = 0;  // RGB 888 for RASTER_KEY_COLOR
    bool flatShade = false;  // the colour of each triangle's first vertex
    bool perspective = true;  // false: texture coordinates run linearly on the screen
    RasterCull cull = RASTER_CULL_NONE;
    // Pixels outside [left, right) x [top, bottom) are not drawn.
    int clipLeft = 0, clipTop = 0, clipRight = 1 << 20, clipBottom = 1 << 20;
    RasterStage stages[RASTER_MAX_STAGES];
};

struct RasterVertex {
    float x, y;  // screen position in pixels
    float z;     // depth 0..1 (z mode)
    float oow;   // reciprocal of the depth w (w mode)
    float q;     // reciprocal w for perspective-correct texturing
    uint32_t color;  // diffuse ARGB 8888
    float u[2], v[2];  // two texture coordinate sets, 0..1 across the texture
};

// Where a draw goes. Pitches count pixels; the depth buffer may be absent, and
// is either of floats or of 16 bits (`depth16`, 0 near .. 65535 far). While a
// tile is drawn its depth is held as floats; a 16-bit buffer takes the values
// rounded when the tile is done.
struct RasterTarget {
    uint16_t* color = nullptr;
    int colorPitch = 0;
    float* depth = nullptr;
    uint16_t* depth16 = nullptr;
    int depthPitch = 0;
    int width = 0, height = 0;
    bool HasDepth() const { return depth || depth16; }
};

// ---- Queued drawing ----
//
// Draws and clears are queued: each is recorded with a copy of its state, its
// vertices and its textures' level tables, and sorted into the 64 x 64 tiles of
// the target it touches. A flush draws the tiles, on the calling thread and on
// worker threads, each tile's commands in the order they were queued: the
// picture is the one a single thread draws, whatever the number of threads. A
// tile's depth is drawn in a buffer of the tile's own, taken from the target's
// at its start (or filled, when the tile's first command clears its depth
// whole) and put back at its end.
// Whoever owns the buffers flushes before anything reads or frees them, and
// before texel memory that a queued draw samples is rewritten or freed.

// Triangles of three indices each into `vertices` (indices are not checked).
void RasterQueueTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                          const uint16_t* indices, int triangleCount);
// Fills [left, right) x [top, bottom), clipped to the target.
void RasterQueueClear(const RasterTarget& target, int left, int top, int right, int bottom, bool clearColor,
                      uint16_t color, bool clearDepth, float depth);
// Draws everything queued; it is in the buffers when this returns.
void RasterFlush();
// Flushes when queued work draws into or samples memory in [memory, memory + bytes).
void RasterFlushIfUsing(const void* memory, size_t bytes);
// Grows each time the queue is emptied, its work drawn or dropped: texel memory
// that queued draws may sample can be kept aside, unflushed, and freed once this
// has grown past the value it had when the memory was put aside.
uint64_t RasterQueueEpoch();
// Keeps what is queued as a finished picture that may never be looked at: a
// flush, or a read of its memory through RasterFlushIfUsing, still draws it, but
// queuing anything new drops it undrawn.
void RasterDeferQueued();
// Whether a program with no window wants its finished frames drawn only when
// read (off, the default: every frame is drawn when it is shown or ended). The
// choice is the process's: a library with a copy of the rasteriser of its own
// (the Glide library) sees it too.
void RasterSetDropUnseenFrames(bool on);
bool RasterDropsUnseenFrames();
// Flushes and ends the worker threads (they start again when next needed).
void RasterRelease();

// Threads that draw a flush, the calling one included: 1 draws on the calling
// thread alone; 0 (the default) takes the count in the environment variable
// GAME_RASTER_THREADS, or else one per core.
void RasterSetThreads(int count);
int RasterThreadCount();  // the count in effect

// For tests: the sides of the tiles, the width a multiple of 64 and the height
// of 4, up to 256 each (64 x 64 unless set).
void RasterSetTilesForTest(int width, int height);

// The instruction set the pixel loops are compiled for, chosen once for the
// processor: "avx2" where it has AVX2, else "sse2" (or when the environment
// variable GAME_RASTER_KERNELS is "sse2"). Both draw the same pictures.
const char* RasterKernelSet();
// For tests: the SSE2 loops even where AVX2 is there; off, the processor's choice again.
void RasterUseBaselineKernelsForTest(bool on);

// ---- Drawing at once ----

// As the queued forms, flushed before they return.
void RasterDrawTriangles(const RasterTarget& target, const RasterState& state,
                         const RasterVertex* vertices, const uint16_t* indices, int triangleCount);
void RasterDrawTriangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a,
                        const RasterVertex& b, const RasterVertex& c);
void RasterClear(const RasterTarget& target, int left, int top, int right, int bottom, bool clearColor,
                 uint16_t color, bool clearDepth, float depth);

// ---- Pixel formats ----

// A packed RGB(A) format by its channel masks, 1 to 4 bytes per pixel.
struct RasterPixelFormat {
    int bytes;
    uint32_t rMask, gMask, bMask, aMask;
};

// Expands `count` pixels to ARGB 8888. Pixels in [keyLow, keyHigh] get alpha 0 when
// `useKey` is set (and all others alpha 255 when the format has no alpha); the
// result tells whether any pixel matched.
bool RasterUnpack(const void* pixels, int count, const RasterPixelFormat& format, uint32_t* out,
                  bool useKey, uint32_t keyLow, uint32_t keyHigh);
uint32_t RasterUnpackPixel(uint32_t pixel, const RasterPixelFormat& format);
uint32_t RasterPackPixel(uint32_t argb, const RasterPixelFormat& format);

inline uint16_t RasterTo565(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F));
}
inline uint32_t RasterFrom565(uint16_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
