/*
 * Turns a render state and a target into a Draw record, which TriangleBounds and DrawInRect then
 * take together with the vertices, so Prepare has to run before either. DrawInRect calls through
 * one shared atomic function pointer, filled on first use and switched by UseBaselineKernels. The
 * remaining functions work on plain memory: rectangle fills, 16-bit depth to float and back, and
 * pixels described by channel masks to 8-8-8-8 ARGB and back. These keep no state between calls.
 */
#include "platform/raster_core.h"

#include <atomic>
#include <cstdlib>

// The set-up of a draw, the pixel formats, and the choice of the row kernels
// and the batched path for the processor.
namespace raster_core {

using sse2::CeilInt;
using sse2::Order;

// The Draw keeps pointers to the target and the state rather than copies, so both must outlive it,
// and a change to either calls for a new Prepare.
void Prepare(Draw& d, const RasterTarget& t, const RasterState& s) {
    d.t = &t;
    d.s = &s;
    // The clip rectangle is cut to the target, with right and bottom exclusive. It may come out
    // empty or inverted here; TriangleBounds answers false for that.
    d.clipL = std::max(0, s.clipLeft);
    d.clipT = std::max(0, s.clipTop);
    d.clipR = std::min(t.width, s.clipRight);
    d.clipB = std::min(t.height, s.clipBottom);
    d.nStages = 0;
    while (d.nStages < RASTER_MAX_STAGES && s.stages[d.nStages].colorOp != RASTER_OP_DISABLE) ++d.nStages;
    d.anyTex = false;
    d.needCoord[0] = d.needCoord[1] = false;
    // The diffuse colour is read at stage 0 through CURRENT as well.
    d.needDiffuse = d.nStages == 0;
    for (int i = 0; i < d.nStages; ++i) {
        const RasterStage& sg = s.stages[i];
        // Alpha arguments count only while the stage has an alpha operation; a disabled one leaves
        // them without effect, whatever they name.
        auto uses = [&](RasterArg a) {
            return sg.colorArg1 == a || sg.colorArg2 == a ||
                   (sg.alphaOp != RASTER_OP_DISABLE && (sg.alphaArg1 == a || sg.alphaArg2 == a));
        };
        // A stage that names the texture but has none, or one without levels, counts as
        // untextured. Its sampler is then not filled in, so samp[i] holds values of this draw only
        // where stageTex[i] is true.
        bool usesTex = uses(RASTER_ARG_TEXTURE) && sg.texture && sg.texture->levelCount > 0;
        if (uses(RASTER_ARG_DIFFUSE) || (i == 0 && uses(RASTER_ARG_CURRENT))) d.needDiffuse = true;
        // With no alpha operation at stage 0 the incoming alpha passes through, and what comes in
        // there is the diffuse colour.
        if (i == 0 && sg.alphaOp == RASTER_OP_DISABLE) d.needDiffuse = true;
        d.stageTex[i] = usesTex;
        if (!usesTex) continue;
        d.anyTex = true;
        Sampler& sp = d.samp[i];
        sp.tex = sg.texture;
        // Only the lowest bit of the set number is used, so there are two coordinate sets: 0 and 1
        // stay, 2 reads set 0.
        sp.coord = sg.coordSet & 1;
        d.needCoord[sp.coord] = true;
        sp.clampU = sg.addressU == RASTER_CLAMP;
        sp.clampV = sg.addressV == RASTER_CLAMP;
        sp.magLinear = sg.magFilter == RASTER_LINEAR;
        sp.minLinear = sg.minFilter == RASTER_LINEAR;
        sp.mip = sg.mipFilter;
        sp.bias = sg.lodBias;
        // The level of detail matters only where it can change the result: to pick a mip level, or
        // to tell magnified from minified when the two filters differ. With a single level the mip
        // filter has nothing to choose from.
        sp.needLod = sg.texture->levelCount > 1 ? sp.mip != RASTER_MIP_NONE || sp.magLinear != sp.minLinear
                                                : sp.magLinear != sp.minLinear;
        sp.w0 = static_cast<float>(sg.texture->levels[0].width);
        sp.h0 = static_cast<float>(sg.texture->levels[0].height);
        // A keyed texture gets exactly one of these two flags, depending on the key mode; a
        // texture without a key gets neither.
        sp.keyTest = sg.texture->keyed && s.keyMode == RASTER_KEY_TEXEL;
        sp.keyForce = sg.texture->keyed && s.keyMode != RASTER_KEY_TEXEL;
    }
    d.persp = s.perspective && d.anyTex;
    // Starts true and is cleared by a texture whose size is not a power of two or, further down,
    // by a pass that writes depth.
    d.fast = true;
    d.anyKeyTest = false;
    for (int i = 0; i < d.nStages; ++i) {
        const RasterStage& sg = s.stages[i];
        d.sameAlpha[i] = sg.alphaOp == sg.colorOp && sg.alphaArg1 == sg.colorArg1 && sg.alphaArg2 == sg.colorArg2;
    }
    for (int i = 0; i < d.nStages; ++i)
        if (d.stageTex[i]) {
            if (!d.samp[i].tex->pow2) d.fast = false;
            if (d.samp[i].keyTest) d.anyKeyTest = true;
        }
    // PROG_MODULATE covers texture times diffuse in both colour and alpha, alone or followed by
    // one stage that adds its texture to the colour and leaves alpha as it is. The arguments are
    // matched in order, so diffuse times texture, though equal in value, stays PROG_GENERIC.
    d.prog = Draw::PROG_GENERIC;
    {
        const RasterStage& a = s.stages[0];
        const RasterStage& b = s.stages[1];
        bool mod = d.nStages >= 1 && d.stageTex[0] && d.sameAlpha[0] && a.colorOp == RASTER_OP_MODULATE &&
                   a.colorArg1 == RASTER_ARG_TEXTURE && a.colorArg2 == RASTER_ARG_DIFFUSE;
        bool add = d.nStages == 2 && d.stageTex[1] && b.colorOp == RASTER_OP_ADD && b.colorArg1 == RASTER_ARG_TEXTURE &&
                   b.colorArg2 == RASTER_ARG_CURRENT && b.alphaOp == RASTER_OP_DISABLE;
        if (mod && (d.nStages == 1 || add)) d.prog = Draw::PROG_MODULATE;
    }
    d.depth = s.depthMode != RASTER_DEPTH_OFF && t.HasDepth();
    d.depthW = s.depthMode == RASTER_DEPTH_W;
    d.depthWrite = d.depth && s.depthWrite;
    // Passes that write depth are faster batched: only the pixels that pass
    // the test are shaded, and most do not when much is drawn over.
    if (d.depthWrite) d.fast = false;
    // Source times one plus destination times zero is the source itself, so this pair is handled
    // as no blending at all.
    if (!s.blend || (s.srcBlend == RASTER_BLEND_ONE && s.dstBlend == RASTER_BLEND_ZERO))
        d.blendKind = Draw::BLEND_COPY;
    else if (s.srcBlend == RASTER_BLEND_SRCALPHA && s.dstBlend == RASTER_BLEND_INVSRCALPHA)
        d.blendKind = Draw::BLEND_ALPHA;
    else if (s.srcBlend == RASTER_BLEND_SRCALPHA && s.dstBlend == RASTER_BLEND_ONE)
        d.blendKind = Draw::BLEND_ADD;
    else
        d.blendKind = Draw::BLEND_GENERIC;
}

// Gives the clipped pixel box of a triangle, right and bottom exclusive. A row belongs to it when
// its centre, at y + 0.5, lies from the top vertex up to but not on the bottom one: y from 10.2 to
// 12.5 gives ceil(9.7) = 10 and ceil(12.0) = 12, so rows 10 and 11.
bool TriangleBounds(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int* x0,
                    int* y0, int* x1, int* y1) {
    const RasterVertex *top, *mid, *bot;
    float area;
    // When Order rejects the triangle the four outputs are left unwritten, so callers may read
    // them only after true.
    if (!Order(d, v0, v1, v2, &top, &mid, &bot, &area)) return false;
    *y0 = std::max(CeilInt(top->y - 0.5f), d.clipT);
    *y1 = std::min(CeilInt(bot->y - 0.5f), d.clipB);
    // A pixel to spare on each side for the rounding of the edges.
    float left = std::min({v0.x, v1.x, v2.x}), right = std::max({v0.x, v1.x, v2.x});
    *x0 = std::max(CeilInt(left - 0.5f) - 1, d.clipL);
    *x1 = std::min(CeilInt(right - 0.5f) + 1, d.clipR);
    return *y0 < *y1 && *x0 < *x1;
}

namespace {

using DrawFn = void (*)(const Draw&, const RasterVertex&, const RasterVertex&, const RasterVertex&, int, int, int,
                        int, const DepthView&);

// The walk for this processor, chosen once: AVX2 where the processor (and the
// system) has it, unless GAME_RASTER_KERNELS=sse2 asks for the baseline.
DrawFn Native() {
    // The environment variable is read once, at the first call; changing it later has no effect.
    static const DrawFn chosen = [] {
        const char* want = std::getenv("GAME_RASTER_KERNELS");
        if (want && std::strcmp(want, "sse2") == 0) return &sse2::DrawInRect;
#if defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return &avx2::DrawInRect;
#endif
        return &sse2::DrawInRect;
    }();
    return chosen;
}

// Null until the first use. Relaxed order is enough because the pointer guards no other data, and
// threads that meet in Current for the first time store the same value from Native.
std::atomic<DrawFn> gDraw{nullptr};

DrawFn Current() {
    DrawFn f = gDraw.load(std::memory_order_relaxed);
    if (!f) {
        f = Native();
        gDraw.store(f, std::memory_order_relaxed);
    }
    return f;
}

}  // namespace

void DrawInRect(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int left,
                int top, int right, int bottom, const DepthView& z) {
    Current()(d, v0, v1, v2, left, top, right, bottom, z);
}

// Asking for the name also makes the choice if none was made yet.
const char* KernelSet() { return Current() == &avx2::DrawInRect ? "avx2" : "sse2"; }

// Switching off returns to the choice of Native, which can itself be the SSE2 walk.
void UseBaselineKernels(bool on) { gDraw.store(on ? &sse2::DrawInRect : Native(), std::memory_order_relaxed); }

// Fills columns left to right - 1 and rows top to bottom - 1 without any clipping, so the caller
// must keep the rectangle inside the target. The stores need no alignment. A row of 21 pixels
// takes two colour stores and 5 single values, or five depth stores and 1 single value; an empty
// rectangle writes nothing.
void FillRect(const RasterTarget& t, const DepthView& z, int left, int top, int right, int bottom, bool clearColor,
              uint16_t color, bool clearDepth, float depth) {
    // Sixteen bytes a store, the ends one value at a time.
    const __m128i colors = _mm_set1_epi16(static_cast<short>(color));
    const __m128 depths = _mm_set1_ps(depth);
    const int n = right - left;
    for (int y = top; y < bottom; ++y) {
        if (clearColor && t.color) {
            uint16_t* row = t.color + static_cast<size_t>(y) * t.colorPitch + left;
            int i = 0;
            for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), colors);
            for (; i < n; ++i) row[i] = color;
        }
        if (clearDepth && z.base) {
            float* row = z.Row(y, left);
            int i = 0;
            for (; i + 4 <= n; i += 4) _mm_storeu_ps(row + i, depths);
            for (; i < n; ++i) row[i] = depth;
        }
    }
}

namespace {
constexpr float kDepth16Step = 1.0f / 65535.0f;

inline uint16_t ToDepth16(float z) {
    // NaN fails the comparison with itself and becomes the greatest depth. It has to be caught
    // here, as it would pass both range tests and reach the cast, which is undefined for it.
    if (!(z == z) || z >= 1.0f) return 65535;
    if (z <= 0.0f) return 0;
    return static_cast<uint16_t>(z * 65535.0f + 0.5f);
}
}  // namespace

// Interleaving with zero widens the values to 32 bits unsigned, so depths of 32768 and above stay
// positive. The tail multiplies by the same constant as the vector part.
void Depth16ToFloats(const uint16_t* in, float* out, int n) {
    const __m128 step = _mm_set1_ps(kDepth16Step);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), step));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), step));
    }
    for (; i < n; ++i) out[i] = static_cast<float>(in[i]) * kDepth16Step;
}

void FloatsToDepth16(const float* in, uint16_t* out, int n) {
    // The same steps as ToDepth16, four at a time: NaN to 1, held to 0..1,
    // scaled, a half added and cut; packed through the signed range.
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), scale = _mm_set1_ps(65535.0f),
                 half = _mm_set1_ps(0.5f);
    // SSE2 packs 32-bit values to 16 bits only with signed saturation, which would hold everything
    // above 32767 at 32767. Subtracting 32768 first and flipping the top bit afterwards avoids
    // that: 65535 becomes 32767 (0x7FFF), then 0xFFFF; 0 becomes -32768 (0x8000), then 0.
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
    auto four = [&](const float* p) {
        __m128 v = _mm_loadu_ps(p);
        __m128 ordered = _mm_cmpord_ps(v, v);
        // NaN must be replaced before the clamp: _mm_max_ps returns its second operand for NaN,
        // which would turn it into 0 instead of 65535.
        v = _mm_or_ps(_mm_and_ps(ordered, v), _mm_andnot_ps(ordered, one));
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        return _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half)), bias);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i packed = _mm_packs_epi32(four(in + i), four(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(packed, flip));
    }
    for (; i < n; ++i) out[i] = ToDepth16(in[i]);
}

}  // namespace raster_core

// ---- Pixel formats ----

namespace {

// One colour channel of a pixel format; bits == 0 means the format does not have it.
struct Channel {
    int shift = 0, bits = 0;
    uint32_t mask = 0;
};

// Finds the position and width of a mask: 0x07E0 gives shift 5 and 6 bits. Only the lowest run of
// set bits is counted, so a mask has to be contiguous. The early return for 0 matters, since the
// search for the first set bit would not end within the mask.
Channel ChannelOf(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    uint32_t m = mask >> c.shift;
    while (m & 1) {
        ++c.bits;
        m >>= 1;
    }
    return c;
}

// Scales a channel to 8 bits with rounding, so that its full value gives 255: 16 of 31 becomes
// (4080 + 15) / 31 = 132. Channels wider than 8 bits keep their top 8. A missing channel answers
// none.
inline uint32_t Expand(uint32_t pixel, const Channel& c, uint32_t none) {
    if (!c.bits) return none;
    uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.bits >= 8) return v >> (c.bits - 8);
    uint32_t max = (1u << c.bits) - 1;
    return (v * 255 + max / 2) / max;
}

inline uint32_t Shrink(uint32_t v8, const Channel& c) {
    if (!c.bits) return 0;
    // Narrow channels are cut, not rounded: 132 goes back to 16 in 5 bits. Wide ones repeat the
    // top bits below, so that 255 fills 10 bits as 1020 | 3 = 1023.
    uint32_t v = c.bits <= 8 ? v8 >> (8 - c.bits) : (v8 << (c.bits - 8)) | (v8 >> (16 - c.bits));
    return (v << c.shift) & c.mask;
}

// Reads byte by byte, lowest byte first, so pixels need no alignment. The fourth byte is made
// unsigned before its shift, because as an int it could reach the sign bit.
inline uint32_t ReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
    }
}

}  // namespace

// A format without alpha yields opaque pixels, and a missing colour channel yields 0: 0xF800 in
// 5-6-5 becomes 0xFFFF0000.
uint32_t RasterUnpackPixel(uint32_t pixel, const RasterPixelFormat& f) {
    Channel r = ChannelOf(f.rMask), g = ChannelOf(f.gMask), b = ChannelOf(f.bMask), a = ChannelOf(f.aMask);
    return (Expand(pixel, a, 255) << 24) | (Expand(pixel, r, 0) << 16) | (Expand(pixel, g, 0) << 8) |
           Expand(pixel, b, 0);
}

uint32_t RasterPackPixel(uint32_t argb, const RasterPixelFormat& f) {
    Channel r = ChannelOf(f.rMask), g = ChannelOf(f.gMask), b = ChannelOf(f.bMask), a = ChannelOf(f.aMask);
    return Shrink((argb >> 16) & 255, r) | Shrink((argb >> 8) & 255, g) | Shrink(argb & 255, b) |
           Shrink(argb >> 24, a);
}

// Converts count tightly packed pixels and tells whether any fell in the key range, both ends
// included. The channels are worked out once for the whole run.
bool RasterUnpack(const void* pixels, int count, const RasterPixelFormat& f, uint32_t* out, bool useKey,
                  uint32_t keyLow, uint32_t keyHigh) {
    Channel r = ChannelOf(f.rMask), g = ChannelOf(f.gMask), b = ChannelOf(f.bMask), a = ChannelOf(f.aMask);
    const auto* p = static_cast<const uint8_t*>(pixels);
    int bytes = std::clamp(f.bytes, 1, 4);
    bool any = false;
    for (int i = 0; i < count; ++i, p += bytes) {
        uint32_t px = ReadPixel(p, bytes);
        uint32_t argb = (Expand(px, a, 255) << 24) | (Expand(px, r, 0) << 16) | (Expand(px, g, 0) << 8) |
                        Expand(px, b, 0);
        // The key is compared with the raw pixel, including bits outside the channel masks. A
        // match loses only its alpha; its colour stays in the output, as with 0xF81F in 5-6-5,
        // which becomes 0x00FF00FF.
        if (useKey && px >= keyLow && px <= keyHigh) {
            argb &= 0x00FFFFFFu;
            any = true;
        }
        out[i] = argb;
    }
    return any;
}
