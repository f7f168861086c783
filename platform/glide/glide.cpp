// The Glide 2 library: entry points over the platform's software rasteriser.
#include "platform/glide/glide.h"
#include "platform/glide/glide_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/crt.h"
#include "platform/present.h"
#include "platform/raster.h"
#include "platform/win32.h"

// Implements the Glide 2 calls by keeping the card's state in one global, g, and turning it into
// work for a software rasteriser. State setters store the raw Glide values, and nothing is
// interpreted until a draw, when BuildState and Convert translate state and vertices and DrawFan
// queues the triangles. Downloads write into per-unit texture memory, and SourceTexture converts
// the selected chain on demand and caches it. Queued work refers to the colour and depth buffers
// and to the converted texels, so code that replaces any of these must flush, release or retire
// first. A program calls grGlideInit, then grSstWinOpen; drawing, clearing and swapping do nothing
// until the window is open.
#define GLIDE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWidth = 640, kHeight = 480;
// 4 MB for each texture unit, the size in force until glideTestSetHardware changes it.
constexpr FxU32 kDefaultTmuBytes = 4u << 20;

// A converted texture of one unit's memory, kept until a download overwrites it.
struct Converted {
    // Half-open byte range in the unit's memory. A download beginning exactly at end does not
    // touch this conversion.
    FxU32 start, end;
    GrTexInfo info;
    // The level pointers in here point into texels. Moving the vector keeps its heap block, so
    // they stay good when the cache grows or the texels are retired.
    RasterTexture rt;
    std::vector<uint32_t> texels;
};

// One texture unit: its raw memory, the chain selected by grTexSource, its sampling and combine
// settings, and the conversions made from that memory. The source is only a description, so
// nothing is read from mem until a draw asks for it.
struct Tmu {
    std::vector<uint8_t> mem;
    bool sourceSet = false;
    FxU32 start = 0;
    GrTexInfo info{};
    bool minLinear = false, magLinear = false;
    FxI32 mipMode = GR_MIPMAP_DISABLE;
    bool clampS = false, clampT = false;
    FxI32 rgbFunction = GR_COMBINE_FUNCTION_LOCAL, alphaFunction = GR_COMBINE_FUNCTION_LOCAL;
    FxI32 rgbFactor = GR_COMBINE_FACTOR_ZERO, alphaFactor = GR_COMBINE_FACTOR_ZERO;
    std::vector<Converted> cache;
    // Conversions overwritten while queued draws may still sample them, each
    // with the queue's epoch then: freed once the queue has been emptied since.
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>> retired;
};

// Puts a conversion's texels aside for the draws queued before it went.
void Retire(Tmu& t, Converted& c) {
    // Entries from an earlier epoch belong to a queue that has since been emptied, so they are
    // freed here too. Without this the list would grow during a long run of downloads between two
    // swaps.
    uint64_t now = RasterQueueEpoch();
    t.retired.erase(std::remove_if(t.retired.begin(), t.retired.end(),
                                   [&](const auto& r) { return r.first < now; }),
                    t.retired.end());
    // The move hands over the heap block without changing its address, so level pointers taken by
    // earlier draws still reach the same texels. The cache entry is left with no texels and has to
    // be erased by the caller.
    t.retired.emplace_back(now, std::move(c.texels));
}

// Everything the library remembers, in three parts: the pretended hardware, which outlives a
// window; the open window's buffers and swap state; and the render state that ResetRenderState
// puts back to defaults.
struct Glide {
    // The machine.
    int boards = 1;
    FxU32 tmuBytes[2] = {kDefaultTmuBytes, kDefaultTmuBytes};
    bool failWinOpen = false;
    // The library.
    bool initialised = false;
    bool open = false;
    FxI32 colorFormat = GR_COLORFORMAT_ABGR;
    // Two 640 by 480 pictures of 16-bit 565 pixels. The back buffer is the one at 1 - front, and a
    // swap only changes the index.
    std::vector<uint16_t> buffers[2];
    int front = 0;
    std::vector<uint16_t> depth;  // the auxiliary buffer: 16 bits of depth
    int swaps = 0;
    // The picture of the last swap was left undrawn (no window) and nothing has
    // been queued since; a clear then waits, held, until the back buffer is next
    // drawn into or read, so that the picture can still be drawn for a reader.
    bool shownUndrawn = false;
    // The arguments of a waiting clear, with the colour and depth masks as they stood at the call,
    // so later mask changes do not alter what it clears.
    struct {
        bool held = false, color = false, depth = false;
        uint16_t value = 0;
        float z = 1.0f;
    } clear;
    // Render state.
    FxI32 cull = GR_CULL_DISABLE;
    FxI32 depthMode = GR_DEPTHBUFFER_DISABLE, depthFunc = GR_CMP_LESS;
    bool depthMask = false, rgbMask = true;
    FxI32 blendSrc = GR_BLEND_ONE, blendDst = GR_BLEND_ZERO;
    FxI32 alphaTest = GR_CMP_ALWAYS;
    bool chroma = false;
    // Kept in the byte order the program sent. BuildState reorders it according to colorFormat.
    GrColor_t chromaValue = 0;
    FxI32 fogMode = GR_FOG_DISABLE;
    GrColor_t fogColor = 0;
    FxI32 colorCombine = -1;  // iterated colour until set
    FxI32 alphaSource = GR_ALPHASOURCE_ITERATED_ALPHA;
    FxU32 stwHint = 0;
    Tmu tmu[2];
};
Glide g;

// Gives a newly opened window its default state. Replacing each unit also drops its cached and
// retired texels, so the rasteriser's queue must be flushed before this is called.
void ResetRenderState() {
    g.cull = GR_CULL_DISABLE;
    g.depthMode = GR_DEPTHBUFFER_DISABLE;
    g.depthFunc = GR_CMP_LESS;
    g.depthMask = false;
    g.rgbMask = true;
    g.blendSrc = GR_BLEND_ONE;
    g.blendDst = GR_BLEND_ZERO;
    g.alphaTest = GR_CMP_ALWAYS;
    g.chroma = false;
    g.chromaValue = 0;
    g.fogMode = GR_FOG_DISABLE;
    g.colorCombine = -1;
    g.alphaSource = GR_ALPHASOURCE_ITERATED_ALPHA;
    g.stwHint = 0;
    for (Tmu& t : g.tmu) {
        // Texture memory is carried across the reset, so textures downloaded before the window was
        // opened are still there. The source selection is not, and grTexSource has to be called
        // again.
        std::vector<uint8_t> mem = std::move(t.mem);
        t = Tmu{};
        t.mem = std::move(mem);
    }
}

bool ValidTmu(GrChipID_t tmu) { return tmu == GR_TMU0 || tmu == GR_TMU1; }

// Sides of a level of a chain with the given aspect.
void LevelSize(GrLOD_t lod, GrAspectRatio_t aspect, int* w, int* h) {
    // A level number counts halvings from 256, so level 2 has a longer side of 64.
    int side = 256 >> std::clamp(lod, 0, 8);
    int a = std::clamp(aspect, 0, 6) - GR_ASPECT_1x1;  // < 0 wider, > 0 taller
    *w = side;
    *h = side;
    // The shorter side is halved once per aspect step but never falls below one texel. Two steps
    // wider at side 64 gives 64 by 16; three steps at side 2 would shift to 0 and is held at 1.
    if (a < 0) *h = std::max(1, side >> -a);
    if (a > 0) *w = std::max(1, side >> a);
}

// Relies on the numeric order of the format constants: those from ARGB_8332 upwards take two bytes
// and those below it take one.
int TexelBytes(GrTextureFormat_t f) { return f >= GR_TEXFMT_ARGB_8332 ? 2 : 1; }

// Tells whether a level belongs to the even or odd half of a chain, going by its number. With
// neither bit set no level is selected, and the chain comes to zero bytes.
bool LevelSelected(GrLOD_t lod, FxU32 evenOdd) {
    if ((evenOdd & GR_MIPMAPLEVELMASK_BOTH) == GR_MIPMAPLEVELMASK_BOTH) return true;
    return (lod % 2 == 0) ? (evenOdd & GR_MIPMAPLEVELMASK_EVEN) != 0 : (evenOdd & GR_MIPMAPLEVELMASK_ODD) != 0;
}

// Level numbers rise as levels shrink, so the largest level must have the smaller number. The
// format and the data pointer are not checked here; a download tests the pointer itself.
bool ValidInfo(const GrTexInfo* info) {
    return info && info->largeLod >= GR_LOD_256 && info->smallLod <= GR_LOD_1 && info->largeLod <= info->smallLod &&
           info->aspectRatio >= GR_ASPECT_8x1 && info->aspectRatio <= GR_ASPECT_1x8;
}

// Bytes of the selected levels, without rounding.
FxU32 ChainBytes(FxU32 evenOdd, const GrTexInfo* info) {
    FxU32 total = 0;
    for (GrLOD_t l = info->largeLod; l <= info->smallLod; ++l) {
        if (!LevelSelected(l, evenOdd)) continue;
        int w, h;
        LevelSize(l, info->aspectRatio, &w, &h);
        total += static_cast<FxU32>(w * h * TexelBytes(info->format));
    }
    return total;
}

// Gives the bytes per texel and then the red, green, blue and alpha masks; a zero alpha mask marks
// a format with no alpha. For ARGB_8332 the alpha fills the high byte above a 332 colour.
RasterPixelFormat FormatOf(GrTextureFormat_t f, bool* supported) {
    *supported = true;
    switch (f) {
    case GR_TEXFMT_RGB_565: return {2, 0xF800, 0x07E0, 0x001F, 0};
    case GR_TEXFMT_ARGB_1555: return {2, 0x7C00, 0x03E0, 0x001F, 0x8000};
    case GR_TEXFMT_ARGB_4444: return {2, 0x0F00, 0x00F0, 0x000F, 0xF000};
    case GR_TEXFMT_RGB_332: return {1, 0xE0, 0x1C, 0x03, 0};
    case GR_TEXFMT_ARGB_8332: return {2, 0xE0, 0x1C, 0x03, 0xFF00};
    default: *supported = false; return {2, 0, 0, 0, 0};
    }
}

// Returns the selected chain as 32-bit texels, converting it on first use, or null when no source
// is set or the chain runs past the unit's memory. The pointer leads into the cache vector, so it
// holds only until that cache next changes.
const RasterTexture* SourceTexture(Tmu& t) {
    if (!t.sourceSet || t.mem.empty()) return nullptr;
    // The address, level range, aspect and format together identify a conversion. Filter and clamp
    // settings are left out because SetSampler applies them per draw, so changing them does not
    // convert the texture again.
    for (Converted& c : t.cache)
        if (c.start == t.start && c.info.largeLod == t.info.largeLod && c.info.smallLod == t.info.smallLod &&
            c.info.aspectRatio == t.info.aspectRatio && c.info.format == t.info.format)
            return &c.rt;
    FxU32 bytes = ChainBytes(GR_MIPMAPLEVELMASK_BOTH, &t.info);
    // Compares against the room left after start instead of adding the two, since start comes from
    // the program and the sum could wrap round.
    if (t.start > t.mem.size() || bytes > t.mem.size() - t.start) return nullptr;
    // Bounds the memory spent on conversions. The whole cache goes at once, and chains still in
    // use are converted again at their next draw.
    if (t.cache.size() >= 512) {
        for (Converted& c : t.cache) Retire(t, c);  // queued draws may sample any of them
        t.cache.clear();
    }
    t.cache.emplace_back();
    Converted& c = t.cache.back();
    c.start = t.start;
    c.end = t.start + bytes;
    c.info = t.info;
    // Counts the texels of all levels first so that the vector is sized once. The level pointers
    // set below would dangle if it grew afterwards.
    size_t texels = 0;
    for (GrLOD_t l = t.info.largeLod; l <= t.info.smallLod; ++l) {
        int w, h;
        LevelSize(l, t.info.aspectRatio, &w, &h);
        texels += static_cast<size_t>(w) * h;
    }
    // Opaque white is what remains in every level when the format is not one FormatOf supports.
    c.texels.assign(texels, 0xFFFFFFFFu);
    bool supported;
    RasterPixelFormat pf = FormatOf(t.info.format, &supported);
    const uint8_t* src = t.mem.data() + t.start;
    size_t at = 0;
    int n = 0;
    for (GrLOD_t l = t.info.largeLod; l <= t.info.smallLod && n < RASTER_MAX_LEVELS; ++l, ++n) {
        int w, h;
        LevelSize(l, t.info.aspectRatio, &w, &h);
        if (supported) RasterUnpack(src, w * h, pf, c.texels.data() + at, false, 0, 0);
        c.rt.levels[n] = {c.texels.data() + at, w, h};
        // The source advances in bytes and the destination in texels. Both step over a level even
        // when it was not unpacked, which keeps the level pointers right for an unsupported
        // format.
        src += static_cast<size_t>(w) * h * TexelBytes(t.info.format);
        at += static_cast<size_t>(w) * h;
    }
    c.rt.levelCount = n;
    return &c.rt;
}

// Maps a Glide blend factor, giving back the caller's choice for one it does not handle.
// BuildState passes ONE for the source and ZERO for the destination, so two unknown factors
// together draw without blending.
RasterBlend MapBlend(FxI32 f, RasterBlend otherwise) {
    switch (f) {
    case GR_BLEND_ZERO: return RASTER_BLEND_ZERO;
    case GR_BLEND_ONE: return RASTER_BLEND_ONE;
    case GR_BLEND_SRC_ALPHA: return RASTER_BLEND_SRCALPHA;
    case GR_BLEND_ONE_MINUS_SRC_ALPHA: return RASTER_BLEND_INVSRCALPHA;
    default: return otherwise;
    }
}

// Binds a unit's converted texture and sampling settings to a stage. The texture can be null,
// which BuildState tests for before folding stages together. Any mipmap mode other than disabled
// picks the nearest level.
void SetSampler(RasterStage& s, Tmu& t, int coordSet) {
    s.texture = SourceTexture(t);
    s.coordSet = static_cast<uint8_t>(coordSet);
    s.addressU = t.clampS ? RASTER_CLAMP : RASTER_WRAP;
    s.addressV = t.clampT ? RASTER_CLAMP : RASTER_WRAP;
    s.magFilter = t.magLinear ? RASTER_LINEAR : RASTER_POINT;
    s.minFilter = t.minLinear ? RASTER_LINEAR : RASTER_POINT;
    s.mipFilter = t.mipMode == GR_MIPMAP_DISABLE ? RASTER_MIP_NONE : RASTER_MIP_NEAREST;
}

// The rasteriser's state for Glide's: the texture units' combine, then the
// colour combine and alpha source with the iterated colour.
RasterState BuildState() {
    RasterState s;
    if (g.depthMode == GR_DEPTHBUFFER_WBUFFER) {
        s.depthMode = RASTER_DEPTH_W;
        s.wScale = 1.0f / 65535.0f;
    } else if (g.depthMode == GR_DEPTHBUFFER_ZBUFFER) {
        s.depthMode = RASTER_DEPTH_Z;
    }
    // The cast needs the two libraries to number their comparisons alike. The clamp keeps an
    // out-of-range value from the program within the enumeration.
    s.depthFunc = static_cast<RasterCompare>(std::clamp(g.depthFunc, GR_CMP_NEVER, GR_CMP_ALWAYS));
    s.depthWrite = g.depthMask;
    s.colorWrite = g.rgbMask;
    s.srcBlend = MapBlend(g.blendSrc, RASTER_BLEND_ONE);
    s.dstBlend = MapBlend(g.blendDst, RASTER_BLEND_ZERO);
    // Source times one plus destination times zero is a plain overwrite, so blending is switched
    // off for it.
    s.blend = !(s.srcBlend == RASTER_BLEND_ONE && s.dstBlend == RASTER_BLEND_ZERO);
    s.alphaTest = g.alphaTest != GR_CMP_ALWAYS;
    s.alphaFunc = static_cast<RasterCompare>(std::clamp(g.alphaTest, GR_CMP_NEVER, GR_CMP_ALWAYS));
    if (g.chroma) {
        s.keyMode = RASTER_KEY_COLOR;
        GrColor_t c = g.chromaValue;
        // Brings the key to red in the high byte, as RasterState takes it. Under ABGR a pure red
        // arrives as 0x0000FF and becomes 0xFF0000; green stays in the middle. grBufferClear swaps
        // its colour the same way.
        s.keyColor = g.colorFormat == GR_COLORFORMAT_ABGR ? ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)
                                                          : c & 0x00FFFFFFu;
    }
    s.cull = g.cull == GR_CULL_NEGATIVE ? RASTER_CULL_CCW
                                        : (g.cull == GR_CULL_POSITIVE ? RASTER_CULL_CW : RASTER_CULL_NONE);
    s.clipRight = kWidth;
    s.clipBottom = kHeight;

    // Texture stages are set up only if the colour or the alpha actually uses a texel. Otherwise n
    // stays 0 and no texture is looked up or converted.
    bool textured = g.colorCombine == GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB ||
                    g.alphaSource == GR_ALPHASOURCE_TEXTURE_ALPHA ||
                    g.alphaSource == GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA;
    Tmu& t0 = g.tmu[0];
    Tmu& t1 = g.tmu[1];
    // Counts the stages filled so far, and so is also the index at which the final combine goes.
    int n = 0;
    if (textured) {
        if (t0.rgbFunction == GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL && t0.rgbFactor == GR_COMBINE_FACTOR_ONE &&
            t1.rgbFunction == GR_COMBINE_FUNCTION_LOCAL) {
            // Unit 0's texel plus unit 1's.
            RasterStage& a = s.stages[n++];
            a.colorOp = a.alphaOp = RASTER_OP_SELECTARG1;
            a.colorArg1 = a.alphaArg1 = RASTER_ARG_TEXTURE;
            SetSampler(a, t0, 0);
            RasterStage& b = s.stages[n++];
            b.colorOp = RASTER_OP_ADD;
            b.alphaOp = t0.alphaFunction == GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL ? RASTER_OP_ADD
                                                                                       : RASTER_OP_DISABLE;
            b.colorArg1 = b.alphaArg1 = RASTER_ARG_TEXTURE;
            b.colorArg2 = b.alphaArg2 = RASTER_ARG_CURRENT;
            // Unit 1 samples with the second coordinate set, which Convert fills separately
            // because the units may differ in aspect and in their s and t.
            SetSampler(b, t1, 1);
        } else if (t0.rgbFunction == GR_COMBINE_FUNCTION_ZERO) {
            RasterStage& a = s.stages[n++];
            a.colorOp = a.alphaOp = RASTER_OP_MODULATE;
            a.colorArg1 = a.alphaArg1 = RASTER_ARG_DIFFUSE;
            a.colorArg2 = a.alphaArg2 = RASTER_ARG_DIFFUSE;
            a.texture = nullptr;
        } else {
            RasterStage& a = s.stages[n++];
            a.colorOp = a.alphaOp = RASTER_OP_SELECTARG1;
            a.colorArg1 = a.alphaArg1 = RASTER_ARG_TEXTURE;
            SetSampler(a, t0, 0);
        }
    }
    // Colour combine and alpha source.
    RasterOp colorOp = g.colorCombine == GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB ? RASTER_OP_MODULATE
                                                                               : RASTER_OP_SELECTARG2;
    RasterOp alphaOp;
    switch (g.alphaSource) {
    case GR_ALPHASOURCE_TEXTURE_ALPHA: alphaOp = RASTER_OP_SELECTARG1; break;
    case GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA: alphaOp = RASTER_OP_MODULATE; break;
    default: alphaOp = RASTER_OP_SELECTARG2; break;
    }
    // A null texture fails this test, so a source that could not be converted takes the separate
    // final stage below instead.
    if (n == 1 && s.stages[0].texture && s.stages[0].colorOp == RASTER_OP_SELECTARG1) {
        // One texture: combine with the iterated colour in the same stage.
        RasterStage& a = s.stages[0];
        a.colorOp = colorOp;
        a.alphaOp = alphaOp;
        // The first argument is still the texture, so MODULATE gives texel times iterated colour,
        // while SELECTARG2 ignores the texel and gives the iterated value alone.
        a.colorArg2 = a.alphaArg2 = RASTER_ARG_DIFFUSE;
        return s;
    }
    if (n == 0) {
        // Nothing textured: CURRENT is the iterated colour itself.
        RasterStage& a = s.stages[0];
        a.colorOp = a.alphaOp = RASTER_OP_SELECTARG1;
        a.colorArg1 = a.alphaArg1 = RASTER_ARG_DIFFUSE;
        return s;
    }
    // The texture result is now CURRENT and is combined with the iterated colour in a stage of its
    // own. After the two-unit add this is the third stage.
    RasterStage& c = s.stages[n];
    c.colorOp = colorOp;
    c.alphaOp = alphaOp;
    c.colorArg1 = c.alphaArg1 = RASTER_ARG_CURRENT;
    c.colorArg2 = c.alphaArg2 = RASTER_ARG_DIFFUSE;
    return s;
}

// Describes the back buffer as it is at this moment. It holds raw pointers and depends on front,
// so it is built afresh for each draw or clear and not kept across a swap. Without an auxiliary
// buffer the depth pointer is null.
RasterTarget BackTarget() {
    RasterTarget t;
    t.color = g.buffers[1 - g.front].data();
    t.colorPitch = kWidth;
    t.depth16 = g.depth.empty() ? nullptr : g.depth.data();
    t.depthPitch = kWidth;
    t.width = kWidth;
    t.height = kHeight;
    return t;
}

inline uint32_t Channel(float v) {
    // Written as a negated test so that NaN also gives 0. Together with the upper limit it keeps
    // the cast in range, as converting a negative or huge float to unsigned is undefined.
    // Fractions are cut off: 127.9 gives 127.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// One Glide vertex as the rasteriser takes it.
RasterVertex Convert(const GrVertex& v, const RasterState&) {
    RasterVertex r;
    r.x = v.x;
    r.y = v.y;
    // Glide depth runs from 0 to 65535; the rasteriser takes 0 to 1, the same scale used for
    // clears.
    r.z = v.ooz / 65535.0f;
    r.oow = v.oow;
    // The hint says that unit 0 has its own 1/w in the vertex; without it the vertex's general
    // value serves.
    float q0 = (g.stwHint & GR_STWHINT_W_DIFF_TMU0) ? v.tmuvtx[0].oow : v.oow;
    r.q = q0;
    // Texture coordinates arrive already multiplied by 1/w, so they are divided by it again here.
    // A zero gives coordinates of 0 instead of infinities.
    float inv = q0 != 0.0f ? 1.0f / q0 : 0.0f;
    for (int u = 0; u < 2; ++u) {
        // Unit 1 shares unit 0's coordinates unless the hint says that the program filled in a
        // separate set.
        const GrTmuVertex& tv = (u == 1 && (g.stwHint & GR_STWHINT_ST_DIFF_TMU1)) ? v.tmuvtx[1] : v.tmuvtx[0];
        int w = 256, h = 256;
        const Tmu& t = g.tmu[u];
        if (t.sourceSet) {
            // Coordinates run 0..256 along the longer side.
            LevelSize(GR_LOD_256, t.info.aspectRatio, &w, &h);
        }
        // Divides by the side of the 256 level whatever the chain's real largest level is. With q0
        // of 0.5 and sow of 64, s is 128, which is 0.5 across a 256-wide texture.
        r.u[u] = tv.sow * inv / static_cast<float>(w);
        r.v[u] = tv.tow * inv / static_cast<float>(h);
    }
    r.color = (Channel(v.a) << 24) | (Channel(v.r) << 16) | (Channel(v.g) << 8) | Channel(v.b);
    return r;
}

// Queues the held clear, if any: the back buffer is about to be drawn into or read.
void QueueHeldClear() {
    g.shownUndrawn = false;
    if (!g.clear.held) return;
    g.clear.held = false;
    RasterQueueClear(BackTarget(), 0, 0, kWidth, kHeight, g.clear.color, g.clear.value, g.clear.depth, g.clear.z);
}

// Shared end of both drawing calls: takes pointers to the corners of a convex polygon and queues
// it as triangles around the first corner. Fewer than three corners, or no open window, draws
// nothing.
void DrawFan(const GrVertex* const* v, int n) {
    if (!g.open || n < 3) return;
    QueueHeldClear();
    RasterState st = BuildState();
    RasterTarget t = BackTarget();
    // The fan's indices are 16 bits wide, so longer polygons are cut short.
    n = std::min(n, 65535);
    static std::vector<RasterVertex> verts;
    static std::vector<uint16_t> fan;
    verts.resize(static_cast<size_t>(n));
    fan.clear();
    for (int i = 0; i < n; ++i) verts[static_cast<size_t>(i)] = Convert(*v[i], st);
    // Four corners give 0,1,2 and 0,2,3: always n - 2 triangles, the count passed on below.
    for (int i = 2; i < n; ++i) fan.insert(fan.end(), {0, static_cast<uint16_t>(i - 1), static_cast<uint16_t>(i)});
    RasterQueueTriangles(t, st, verts.data(), fan.data(), n - 2);
}

// Finds the program's main window through an SDL hint that holds its window id in decimal. Returns
// null when video is not started, the hint is unset or empty, or no window has that id.
SDL_Window* MainWindow() {
    ForeignCallGuard fpu;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    const char* id = SDL_GetHint(kMainWindowHint);
    if (!id || !*id) return nullptr;
    return SDL_GetWindowFromID(static_cast<Uint32>(std::strtoul(id, nullptr, 10)));
}

void CloseWindow() {
    // Comes before the buffers are emptied, because queued work holds pointers into them.
    RasterRelease();
    g.clear.held = g.shownUndrawn = false;
    g.open = false;
    g.buffers[0].clear();
    g.buffers[1].clear();
    g.depth.clear();
}

}  // namespace

// ---- Set-up ----

GLIDE_EXPORT void grGlideInit() {
    GlideRecordCall(GLIDE_grGlideInit);
    g.initialised = true;
    // Allocates each unit's memory filled with zeros, so calling this again wipes earlier
    // downloads.
    for (int i = 0; i < 2; ++i) g.tmu[i].mem.assign(g.tmuBytes[i], 0);
}

GLIDE_EXPORT void grGlideShutdown() {
    GlideRecordCall(GLIDE_grGlideShutdown);
    CloseWindow();
    g.initialised = false;
}

GLIDE_EXPORT FxBool grSstQueryHardware(GrHwConfiguration* config) {
    GlideRecordCall(GLIDE_grSstQueryHardware, config != nullptr);
    if (!config || g.boards <= 0) return FXFALSE;
    std::memset(config, 0, sizeof *config);
    // At most four boards are filled in, even if more were set for a test.
    config->num_sst = std::min(g.boards, 4);
    for (int i = 0; i < config->num_sst; ++i) {
        config->SSTs[i].fbRam = 4;
        config->SSTs[i].nTexelfx = 2;
        // Reported in whole megabytes: 4 << 20 bytes gives 4, and anything under one megabyte
        // gives 0.
        config->SSTs[i].tmuRam[0] = static_cast<int>(g.tmuBytes[0] >> 20);
        config->SSTs[i].tmuRam[1] = static_cast<int>(g.tmuBytes[1] >> 20);
    }
    return FXTRUE;
}

GLIDE_EXPORT void grSstSelect(int board) { GlideRecordCall(GLIDE_grSstSelect, board); }

// Opens the single mode offered: 640 by 480, upper left origin, two colour buffers and at most one
// auxiliary buffer. The window handle and refresh rate are only recorded. Fails before
// grGlideInit, with no boards, or when a test asked for failure.
GLIDE_EXPORT FxBool grSstWinOpen(FxU32 window, FxI32 resolution, FxI32 refresh, FxI32 colorFormat, FxI32 origin,
                                 int colorBuffers, int auxBuffers) {
    GlideRecordCall(GLIDE_grSstWinOpen, static_cast<FxI32>(window), resolution, refresh, colorFormat, origin,
                    colorBuffers, auxBuffers);
    if (!g.initialised || g.boards <= 0 || g.failWinOpen) return FXFALSE;
    if (resolution != GR_RESOLUTION_640x480 || origin != GR_ORIGIN_UPPER_LEFT || colorBuffers != 2 ||
        auxBuffers < 0 || auxBuffers > 1 || (colorFormat != GR_COLORFORMAT_ARGB && colorFormat != GR_COLORFORMAT_ABGR))
        return FXFALSE;
    // Finishes work queued for an earlier window before the buffers are reassigned and
    // ResetRenderState frees the textures it samples.
    RasterFlush();
    g.clear.held = g.shownUndrawn = false;
    g.colorFormat = colorFormat;
    g.buffers[0].assign(static_cast<size_t>(kWidth) * kHeight, 0);
    g.buffers[1].assign(static_cast<size_t>(kWidth) * kHeight, 0);
    g.front = 0;
    if (auxBuffers)
        g.depth.assign(static_cast<size_t>(kWidth) * kHeight, 65535);
    else
        g.depth.clear();
    ResetRenderState();
    GlideRecordOpened();
    g.open = true;
    return FXTRUE;
}

GLIDE_EXPORT void grSstWinClose() {
    GlideRecordCall(GLIDE_grSstWinClose);
    CloseWindow();
}

GLIDE_EXPORT FxBool grSstControl(FxU32 code) {
    GlideRecordCall(GLIDE_grSstControl, static_cast<FxI32>(code));
    return FXTRUE;
}
// Always answers idle, though draws may still be queued: the calls that need finished pixels flush
// for themselves.
GLIDE_EXPORT FxBool grSstIsBusy() {
    GlideRecordCall(GLIDE_grSstIsBusy);
    return FXFALSE;
}
GLIDE_EXPORT void grHints(FxI32 type, FxU32 hints) {
    GlideRecordCall(GLIDE_grHints, type, static_cast<FxI32>(hints));
    if (type == GR_HINT_STWHINT) g.stwHint = hints;
}

// ---- State ----

GLIDE_EXPORT void grCullMode(FxI32 mode) {
    GlideRecordCall(GLIDE_grCullMode, mode);
    g.cull = mode;
}
GLIDE_EXPORT void grDepthBufferMode(FxI32 mode) {
    GlideRecordCall(GLIDE_grDepthBufferMode, mode);
    g.depthMode = mode;
}
GLIDE_EXPORT void grDepthBufferFunction(FxI32 function) {
    GlideRecordCall(GLIDE_grDepthBufferFunction, function);
    g.depthFunc = function;
}
// Also governs clears: with the mask off, grBufferClear leaves the depth buffer alone. The colour
// mask works likewise.
GLIDE_EXPORT void grDepthMask(FxBool on) {
    GlideRecordCall(GLIDE_grDepthMask, on);
    g.depthMask = on != 0;
}
GLIDE_EXPORT void grColorMask(FxBool rgb, FxBool alpha) {
    GlideRecordCall(GLIDE_grColorMask, rgb, alpha);
    g.rgbMask = rgb != 0;
}
// The colour factors are applied; the alpha pair is only recorded.
GLIDE_EXPORT void grAlphaBlendFunction(FxI32 rgbSrc, FxI32 rgbDst, FxI32 alphaSrc, FxI32 alphaDst) {
    GlideRecordCall(GLIDE_grAlphaBlendFunction, rgbSrc, rgbDst, alphaSrc, alphaDst);
    g.blendSrc = rgbSrc;
    g.blendDst = rgbDst;
}
GLIDE_EXPORT void grAlphaTestFunction(FxI32 function) {
    GlideRecordCall(GLIDE_grAlphaTestFunction, function);
    g.alphaTest = function;
}
GLIDE_EXPORT void grChromakeyMode(FxI32 mode) {
    GlideRecordCall(GLIDE_grChromakeyMode, mode);
    g.chroma = mode == GR_CHROMAKEY_ENABLE;
}
GLIDE_EXPORT void grChromakeyValue(GrColor_t value) {
    GlideRecordCall(GLIDE_grChromakeyValue, static_cast<FxI32>(value));
    g.chromaValue = value;
}
GLIDE_EXPORT void grFogMode(FxI32 mode) {
    GlideRecordCall(GLIDE_grFogMode, mode);
    g.fogMode = mode;
}
GLIDE_EXPORT void grFogColorValue(GrColor_t color) {
    GlideRecordCall(GLIDE_grFogColorValue, static_cast<FxI32>(color));
    g.fogColor = color;
}
GLIDE_EXPORT void grFogTable(const GrFog_t*) {
    GlideRecordCall(GLIDE_grFogTable);
}
// Only TEXTURE_TIMES_ITRGB brings the texel into the colour. BuildState treats every other value
// as the iterated colour alone.
GLIDE_EXPORT void guColorCombineFunction(FxI32 function) {
    GlideRecordCall(GLIDE_guColorCombineFunction, function);
    g.colorCombine = function;
}
GLIDE_EXPORT void guAlphaSource(FxI32 mode) {
    GlideRecordCall(GLIDE_guAlphaSource, mode);
    g.alphaSource = mode;
}

GLIDE_EXPORT void grTexCombine(GrChipID_t tmu, FxI32 rgbFunction, FxI32 rgbFactor, FxI32 alphaFunction,
                               FxI32 alphaFactor, FxBool rgbInvert, FxBool alphaInvert) {
    GlideRecordCall(GLIDE_grTexCombine, tmu, rgbFunction, rgbFactor, alphaFunction, alphaFactor, rgbInvert, alphaInvert);
    if (!ValidTmu(tmu)) return;
    Tmu& t = g.tmu[tmu];
    t.rgbFunction = rgbFunction;
    t.rgbFactor = rgbFactor;
    t.alphaFunction = alphaFunction;
    t.alphaFactor = alphaFactor;
}

GLIDE_EXPORT void grTexCombineFunction(GrChipID_t tmu, FxI32 function) {
    GlideRecordCall(GLIDE_grTexCombineFunction, tmu, function);
    // Decal: the unit's own texel.
    if (function != GR_TEXTURECOMBINE_DECAL || !ValidTmu(tmu)) return;
    Tmu& t = g.tmu[tmu];
    t.rgbFunction = t.alphaFunction = GR_COMBINE_FUNCTION_LOCAL;
    t.rgbFactor = t.alphaFactor = GR_COMBINE_FACTOR_ZERO;
}

GLIDE_EXPORT void grTexFilterMode(GrChipID_t tmu, FxI32 minFilter, FxI32 magFilter) {
    GlideRecordCall(GLIDE_grTexFilterMode, tmu, minFilter, magFilter);
    if (!ValidTmu(tmu)) return;
    g.tmu[tmu].minLinear = minFilter == GR_TEXTUREFILTER_BILINEAR;
    g.tmu[tmu].magLinear = magFilter == GR_TEXTUREFILTER_BILINEAR;
}

GLIDE_EXPORT void grTexMipMapMode(GrChipID_t tmu, FxI32 mode, FxBool lodBlend) {
    GlideRecordCall(GLIDE_grTexMipMapMode, tmu, mode, lodBlend);
    if (ValidTmu(tmu)) g.tmu[tmu].mipMode = mode;
}

GLIDE_EXPORT void grTexClampMode(GrChipID_t tmu, FxI32 sClamp, FxI32 tClamp) {
    GlideRecordCall(GLIDE_grTexClampMode, tmu, sClamp, tClamp);
    if (!ValidTmu(tmu)) return;
    g.tmu[tmu].clampS = sClamp == GR_TEXTURECLAMP_CLAMP;
    g.tmu[tmu].clampT = tClamp == GR_TEXTURECLAMP_CLAMP;
}

// ---- Texture memory ----

GLIDE_EXPORT FxU32 grTexMinAddress(GrChipID_t tmu) {
    GlideRecordCall(GLIDE_grTexMinAddress, tmu);
    return 0;
}

// The end of the unit's texture memory.
GLIDE_EXPORT FxU32 grTexMaxAddress(GrChipID_t tmu) {
    // For an unknown unit this equals the minimum address, so the program sees a unit with no
    // room.
    GlideRecordCall(GLIDE_grTexMaxAddress, tmu);
    return ValidTmu(tmu) ? g.tmuBytes[tmu] : 0;
}

// Chains are kept at multiples of 8 bytes.
GLIDE_EXPORT FxU32 grTexTextureMemRequired(FxU32 evenOdd, GrTexInfo* info) {
    GlideRecordTexCall(GLIDE_grTexTextureMemRequired, -1, 0, evenOdd, info);
    if (!ValidInfo(info)) return 0;
    // Adding 7 and masking rounds up: 174762 bytes become 174768, and a lone one-byte level takes
    // 8.
    return (ChainBytes(evenOdd, info) + 7u) & ~7u;
}

// Copies the selected levels into texture memory and discards the conversions they overlap. An
// unknown unit, a bad description, missing data or a chain that does not fit is ignored without a
// sign to the caller.
GLIDE_EXPORT void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info) {
    GlideRecordTexCall(GLIDE_grTexDownloadMipMap, tmu, start, evenOdd, info);
    if (!ValidTmu(tmu) || !ValidInfo(info) || !info->data) return;
    Tmu& t = g.tmu[tmu];
    FxU32 bytes = ChainBytes(evenOdd, info);
    if (start > t.mem.size() || bytes > t.mem.size() - start) return;
    // The data holds every level; only the selected ones are sent, one after the other.
    const auto* src = static_cast<const uint8_t*>(info->data);
    uint8_t* dst = t.mem.data() + start;
    for (GrLOD_t l = info->largeLod; l <= info->smallLod; ++l) {
        int w, h;
        LevelSize(l, info->aspectRatio, &w, &h);
        size_t n = static_cast<size_t>(w) * h * TexelBytes(info->format);
        if (LevelSelected(l, evenOdd)) {
            std::memcpy(dst, src, n);
            dst += n;
        }
        // Advances past unselected levels as well, because the program's data includes them while
        // the copy in texture memory is packed without gaps.
        src += n;
    }
    FxU32 end = start + bytes;
    // Queued draws that sample a conversion going now keep sampling it.
    for (Converted& c : t.cache)
        if (c.start < end && start < c.end) Retire(t, c);
    // The same overlap test as the loop above, so exactly the entries whose texels were just
    // retired are removed.
    t.cache.erase(std::remove_if(t.cache.begin(), t.cache.end(),
                                 [&](const Converted& c) { return c.start < end && start < c.end; }),
                  t.cache.end());
}

// Only notes which chain to sample. Whether it fits in memory is checked at the draw, in
// SourceTexture, so a source may be chosen before its data is downloaded.
GLIDE_EXPORT void grTexSource(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info) {
    GlideRecordTexCall(GLIDE_grTexSource, tmu, start, evenOdd, info);
    if (!ValidTmu(tmu) || !ValidInfo(info)) return;
    Tmu& t = g.tmu[tmu];
    t.sourceSet = true;
    t.start = start;
    t.info = *info;
    // The program's data pointer is dropped, as sampling reads only texture memory and the
    // caller's block may be gone by then.
    t.info.data = nullptr;
}

// Bound by the game but never called: present, doing nothing.
GLIDE_EXPORT void grTexDownloadMipMapLevel(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t, GrTextureFormat_t,
                                           FxU32, void*) {
    GlideRecordCall(GLIDE_grTexDownloadMipMapLevel);
}
GLIDE_EXPORT GrMipMapInfo* guTexGetMipMapInfo(GrMipMapId_t) {
    GlideRecordCall(GLIDE_guTexGetMipMapInfo);
    return nullptr;
}
GLIDE_EXPORT FxBool gu3dfGetInfo(const char*, Gu3dfInfo*) {
    GlideRecordCall(GLIDE_gu3dfGetInfo);
    return FXFALSE;
}
GLIDE_EXPORT FxBool gu3dfLoad(const char*, Gu3dfInfo*) {
    GlideRecordCall(GLIDE_gu3dfLoad);
    return FXFALSE;
}
GLIDE_EXPORT void guTexSource(GrMipMapId_t) { GlideRecordCall(GLIDE_guTexSource); }
GLIDE_EXPORT void guTexDownloadMipMap(GrMipMapId_t, const void*, const void*) {
    GlideRecordCall(GLIDE_guTexDownloadMipMap);
}
GLIDE_EXPORT void guTexDownloadMipMapLevel(GrMipMapId_t, GrLOD_t, const void**) {
    GlideRecordCall(GLIDE_guTexDownloadMipMapLevel);
}
GLIDE_EXPORT FxBool guTexChangeAttributes(GrMipMapId_t, int, int, GrTextureFormat_t, FxI32, GrLOD_t, GrLOD_t,
                                          GrAspectRatio_t, FxI32, FxI32, FxI32, FxI32) {
    GlideRecordCall(GLIDE_guTexChangeAttributes);
    return FXFALSE;
}
GLIDE_EXPORT GrMipMapId_t guTexAllocateMemory(GrChipID_t, FxU8, int, int, GrTextureFormat_t, FxI32, GrLOD_t, GrLOD_t,
                                              GrAspectRatio_t, FxI32, FxI32, FxI32, FxI32, float, FxBool) {
    GlideRecordCall(GLIDE_guTexAllocateMemory);
    // All bits set is Glide's null mipmap handle, so the program sees the allocation as failed, in
    // keeping with the zero bytes reported by guTexMemQueryAvail.
    return 0xFFFFFFFFu;
}
GLIDE_EXPORT FxU32 guTexMemQueryAvail(GrChipID_t) {
    GlideRecordCall(GLIDE_guTexMemQueryAvail);
    return 0;
}

// ---- Drawing ----

GLIDE_EXPORT void grBufferClear(GrColor_t color, FxU8 alpha, FxU16 depth) {
    GlideRecordCall(GLIDE_grBufferClear, static_cast<FxI32>(color), alpha, depth);
    if (!g.open) return;
    uint32_t rgb = g.colorFormat == GR_COLORFORMAT_ABGR
                       ? ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF)
                       : color & 0x00FFFFFFu;
    // Holds the first clear after an undrawn swap. A second one finds held already set, so the
    // first is queued and then the second, in the order they were called.
    if (g.shownUndrawn && !g.clear.held) {
        g.clear = {true, g.rgbMask, g.depthMask, RasterTo565(rgb), static_cast<float>(depth) / 65535.0f};
        return;
    }
    QueueHeldClear();
    RasterQueueClear(BackTarget(), 0, 0, kWidth, kHeight, g.rgbMask, RasterTo565(rgb), g.depthMask,
                     static_cast<float>(depth) / 65535.0f);
}

GLIDE_EXPORT void grBufferSwap(int swapInterval) {
    GlideRecordCall(GLIDE_grBufferSwap, swapInterval);
    if (!g.open) return;
    // Done while front still names the old picture, so a waiting clear lands in the buffer about
    // to be shown.
    QueueHeldClear();
    // With no window the finished picture is drawn only if something reads it
    // (a screenshot): the next frame's drawing drops it otherwise.
    if (!MainWindow() && RasterDropsUnseenFrames()) {
        RasterDeferQueued();
        g.shownUndrawn = true;
    } else {
        RasterFlush();
    }
    // The index turns before the picture is presented, so the buffer handed over is the one just
    // finished.
    g.front = 1 - g.front;
    ++g.swaps;
    // The queue has just been flushed or deferred. Only texels from an epoch that has passed are
    // freed, so those a deferred picture still needs are kept.
    for (Tmu& t : g.tmu)
        t.retired.erase(std::remove_if(t.retired.begin(), t.retired.end(),
                                       [](const auto& r) { return r.first < RasterQueueEpoch(); }),
                        t.retired.end());
    PresentPicture(MainWindow(), g.buffers[g.front].data(), kWidth, kHeight, kWidth);
}

GLIDE_EXPORT void grDrawPolygonVertexList(int count, const GrVertex* vertices) {
    // Builds an array of pointers so that this call and guDrawTriangleWithClip can share the
    // recorder and DrawFan. A null list or a count of zero or less gives an empty array, which is
    // still recorded.
    std::vector<const GrVertex*> v(vertices && count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = 0; i < v.size(); ++i) v[i] = &vertices[i];
    GlideRecordDraw(GLIDE_grDrawPolygonVertexList, v.data(), static_cast<int>(v.size()), g.open);
    if (!vertices || count < 3) return;
    DrawFan(v.data(), count);
}

// Does no clipping of its own: BuildState gives the rasteriser the 640 by 480 limits for each
// draw.
GLIDE_EXPORT void guDrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
    const GrVertex* v[3] = {a, b, c};
    GlideRecordDraw(GLIDE_guDrawTriangleWithClip, v, 3, g.open);
    if (!a || !b || !c) return;
    DrawFan(v, 3);
}

GLIDE_EXPORT FxBool grLfbReadRegion(FxI32 buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 stride,
                                    void* out) {
    GlideRecordCall(GLIDE_grLfbReadRegion, buffer, static_cast<FxI32>(x), static_cast<FxI32>(y),
                    static_cast<FxI32>(width), static_cast<FxI32>(height), static_cast<FxI32>(stride));
    if (!g.open || !out || (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER)) return FXFALSE;
    // x and y are tested first, so the subtractions cannot wrap. At x of 600, width may be at most
    // 40. The stride is in bytes and must hold a row of two-byte pixels.
    if (x > kWidth || y > kHeight || width > kWidth - x || height > kHeight - y || stride < width * 2) return FXFALSE;
    // Needed only for the back buffer, the one the clear applies to. Reading the front leaves the
    // clear waiting.
    if (buffer == GR_BUFFER_BACKBUFFER) QueueHeldClear();
    // Draws whatever is still queued, including a picture deferred by a swap without a window, so
    // the copy below sees finished pixels.
    RasterFlush();
    const std::vector<uint16_t>& b = g.buffers[buffer == GR_BUFFER_FRONTBUFFER ? g.front : 1 - g.front];
    auto* dst = static_cast<uint8_t*>(out);
    for (FxU32 row = 0; row < height; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * stride, &b[static_cast<size_t>(y + row) * kWidth + x], width * 2);
    return FXTRUE;
}

// ---- Seams for tests ----

GLIDE_EXPORT void glideTestSetHardware(int boards, FxU32 tmu0Bytes, FxU32 tmu1Bytes) {
    // Queued draws may sample the cached texels cleared below, so they are finished first.
    RasterFlush();
    g.boards = boards;
    g.tmuBytes[0] = std::min<FxU32>(tmu0Bytes, 64u << 20);
    g.tmuBytes[1] = std::min<FxU32>(tmu1Bytes, 64u << 20);
    if (g.initialised)
        for (int i = 0; i < 2; ++i) {
            g.tmu[i].mem.assign(g.tmuBytes[i], 0);
            g.tmu[i].cache.clear();
        }
}

GLIDE_EXPORT void glideTestFailWinOpen(FxBool fail) { g.failWinOpen = fail != 0; }

// Copies out the raw bytes as downloaded. No flush is needed, since downloads write to this memory
// directly and drawing does not.
GLIDE_EXPORT FxBool glideTestReadTextureMemory(GrChipID_t tmu, FxU32 address, FxU32 bytes, void* out) {
    if (!ValidTmu(tmu) || !out) return FXFALSE;
    const std::vector<uint8_t>& m = g.tmu[tmu].mem;
    if (address > m.size() || bytes > m.size() - address) return FXFALSE;
    std::memcpy(out, m.data() + address, bytes);
    return FXTRUE;
}

// Counts swaps made with the window open. Reopening the window does not restart the count;
// glideTestReset does.
GLIDE_EXPORT int glideTestSwapCount() { return g.swaps; }

// Returns the stored depth scaled to 0..1, so 65535 reads as 1. Gives -1 when there is no depth
// buffer or the point lies outside the picture.
GLIDE_EXPORT float glideTestReadDepth(int x, int y) {
    if (g.depth.empty() || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return -1.0f;
    QueueHeldClear();
    RasterFlush();
    return static_cast<float>(g.depth[static_cast<size_t>(y) * kWidth + x]) / 65535.0f;
}

GLIDE_EXPORT void glideTestReset() {
    // Comes before g is replaced, because that frees the buffers and texels which queued work
    // points to.
    RasterRelease();
    RasterSetThreads(0);
    g = Glide{};
}

GLIDE_EXPORT void glideTestSetThreads(int threads) { RasterSetThreads(threads); }
