// The rasteriser's own types and helpers, shared by raster.cpp (the set-up of a
// draw, the batched path, pixel formats) and the row kernels of raster_rows.h,
// each of them compiled in a file of its own.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/raster.h"

#if defined(__GNUC__) || defined(__clang__)
#define RASTER_INLINE inline __attribute__((always_inline))
// A function each file keeps a local copy of, never inlined: its callers'
// register allocation then knows which registers it touches.
#define RASTER_LOCAL static inline __attribute__((noinline))
#else
#define RASTER_INLINE inline
#define RASTER_LOCAL static inline
#endif

namespace raster_core {

constexpr int kChunk = 64;
constexpr int kPad = kChunk + 4;  // room for a last group of four

// Value of an attribute at the triangle's reference point and its steps per pixel.
struct Plane {
    float c = 0, dx = 0, dy = 0;
    float At(float fx, float fy) const { return c + dx * fx + dy * fy; }
};

struct Sampler {
    const RasterTexture* tex = nullptr;
    int coord = 0;
    bool clampU = false, clampV = false;
    bool magLinear = false, minLinear = false;
    RasterMipFilter mip = RASTER_MIP_NONE;
    float bias = 0;
    bool perPixelLod = false;  // from the batch's own pixels; otherwise one per triangle
    bool keyTest = false, keyForce = false;
    float w0 = 1, h0 = 1;
    float lod = 0;  // per triangle
};

struct Draw {
    const RasterTarget* t;
    const RasterState* s;
    int clipL, clipT, clipR, clipB;
    int nStages;
    bool stageTex[RASTER_MAX_STAGES];
    Sampler samp[RASTER_MAX_STAGES];
    bool anyTex, needCoord[2], needDiffuse, persp;
    bool depth, depthW, depthWrite;
    bool fast;         // every texture has power-of-two sides: whole rows at once
    bool anyKeyTest;
    bool sameAlpha[RASTER_MAX_STAGES];  // a stage's alpha runs as its colour
    enum { BLEND_COPY, BLEND_ALPHA, BLEND_ADD, BLEND_GENERIC } blendKind;
    // The stage chain: any, or texture times diffuse with a second texture added.
    enum { PROG_GENERIC, PROG_MODULATE } prog;
};

struct Tri {
    float ax, ay;
    Plane z, oow, q, uq[2], vq[2], r, g, b, a;
    uint32_t flat;
    bool constant = false;  // one colour over the whole triangle
    bool white = false;     // and that colour is opaque white
};

// Pixels of a batch on the batched path; the row path picks its levels about as often.
constexpr int kBatch = 128;

// ---- Small helpers ----

inline int FloorInt(float f) {
    int t = _mm_cvtt_ss2si(_mm_set_ss(f));
    return t - (f < static_cast<float>(t));
}

// Integer ceiling, for values well inside the int range.
inline int CeilInt(float f) {
    f = std::clamp(f, -1e9f, 1e9f);
    return -FloorInt(-f);
}

inline float Log2Approx(float x) {
    // Exponent plus a quadratic fit of the mantissa's logarithm.
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    float e = static_cast<float>(static_cast<int>((bits >> 23) & 255) - 127);
    uint32_t mb = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mb, 4);
    m -= 1.0f;
    return e + m * (1.3465f - 0.3465f * m);
}

// The level (or the two levels to blend) that a batch of pixels samples.
struct LevelPick {
    const RasterLevel* a;
    const RasterLevel* b;  // second level of a blend, or none
    int f;                 // weight of b, 1..255
    bool linear;
};

// The level (or the two levels to blend) for a level of detail.
RASTER_LOCAL LevelPick PickLevels(const Sampler& s, float lod) {
    const RasterTexture& t = *s.tex;
    int last = t.levelCount - 1;
    LevelPick p{&t.levels[0], nullptr, 0, s.minLinear};
    if (lod <= 0.0f || last == 0 || s.mip == RASTER_MIP_NONE) {
        p.linear = lod <= 0.0f ? s.magLinear : s.minLinear;
        return p;
    }
    if (s.mip == RASTER_MIP_NEAREST) {
        int l = lod >= static_cast<float>(last) ? last : static_cast<int>(lod + 0.5f);
        p.a = &t.levels[std::min(l, last)];
        return p;
    }
    if (lod >= static_cast<float>(last)) {
        p.a = &t.levels[last];
        return p;
    }
    int l = static_cast<int>(lod);
    int f = static_cast<int>((lod - static_cast<float>(l)) * 256.0f);
    p.a = &t.levels[l];
    if (f > 0) {
        p.b = &t.levels[l + 1];
        p.f = std::min(f, 255);
    }
    return p;
}

inline __m128i Floor4(__m128 f) {
    __m128i t = _mm_cvttps_epi32(f);
    // Truncation rounded negative values up: take one off there.
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), f)));
}

inline int Shift(int size) {
    int s = 0;
    while ((1 << s) < size) ++s;
    return s;
}

inline __m128i ClampVec(__m128i x, __m128i hi) {
    x = _mm_andnot_si128(_mm_cmplt_epi32(x, _mm_setzero_si128()), x);
    __m128i over = _mm_cmpgt_epi32(x, hi);
    return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
}

// Per-pixel weights (0..255) of two pixels, doubled for BilerpTwo, four lanes
// each: [2w(a) x 4, 2w(b) x 4].
inline void PairWeights(__m128i w32, __m128i* ab, __m128i* cd) {
    w32 = _mm_slli_epi32(w32, 1);
    __m128i w16 = _mm_packs_epi32(w32, w32);
    __m128i t = _mm_unpacklo_epi16(w16, w16);
    *ab = _mm_unpacklo_epi32(t, t);
    *cd = _mm_unpackhi_epi32(t, t);
}

// (a * (256 - w) + b * w) >> 8 on 16-bit lanes of 0..255, with w2 = 2w: the same
// as a + floor((b - a) * w / 256), which takes one multiplication.
inline __m128i LerpW2(__m128i a, __m128i b, __m128i w2) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 7), w2));
}

// Two pixels from their four texels: tp = [p00 of a, p00 of b, p10 of a, p10 of b],
// bp the rows below; weights from PairWeights.
inline __m128i BilerpTwo(__m128i tp, __m128i bp, __m128i wy, __m128i wx) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c0 = LerpW2(_mm_unpacklo_epi8(tp, zero), _mm_unpacklo_epi8(bp, zero), wy);
    __m128i c1 = LerpW2(_mm_unpackhi_epi8(tp, zero), _mm_unpackhi_epi8(bp, zero), wy);
    return LerpW2(c0, c1, wx);
}

// One mip level as the group samplers read it.
struct LevelView {
    const uint32_t* tx;
    __m128 su, sv;   // sides in texels (times 256 for bilinear)
    __m128i wm, hm;  // sides less one
    __m128i shift;   // log2 of the width
};

inline void ViewOf(const RasterLevel& l, bool linear, LevelView* v) {
    float k = linear ? 256.0f : 1.0f;
    v->tx = l.texels;
    v->su = _mm_set1_ps(static_cast<float>(l.width) * k);
    v->sv = _mm_set1_ps(static_cast<float>(l.height) * k);
    v->wm = _mm_set1_epi32(l.width - 1);
    v->hm = _mm_set1_epi32(l.height - 1);
    v->shift = _mm_cvtsi32_si128(Shift(l.width));
}

template <bool ClampU, bool ClampV>
RASTER_INLINE __m128i Bilinear4(const LevelView& l, __m128 u, __m128 v) {
    const __m128i low = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
    const __m128 half = _mm_set1_ps(128.0f);
    __m128i sx = Floor4(_mm_sub_ps(_mm_mul_ps(u, l.su), half));
    __m128i sy = Floor4(_mm_sub_ps(_mm_mul_ps(v, l.sv), half));
    __m128i x0 = _mm_srai_epi32(sx, 8), y0 = _mm_srai_epi32(sy, 8);
    __m128i x1 = _mm_add_epi32(x0, one), y1 = _mm_add_epi32(y0, one);
    if (ClampU) {
        x0 = ClampVec(x0, l.wm);
        x1 = ClampVec(x1, l.wm);
    } else {
        x0 = _mm_and_si128(x0, l.wm);
        x1 = _mm_and_si128(x1, l.wm);
    }
    if (ClampV) {
        y0 = ClampVec(y0, l.hm);
        y1 = ClampVec(y1, l.hm);
    } else {
        y0 = _mm_and_si128(y0, l.hm);
        y1 = _mm_and_si128(y1, l.hm);
    }
    const uint32_t* tx = l.tx;
    alignas(16) int32_t top[4], bot[4];
    __m128i r0 = _mm_sll_epi32(y0, l.shift), r1 = _mm_sll_epi32(y1, l.shift);
    _mm_store_si128(reinterpret_cast<__m128i*>(top), _mm_add_epi32(r0, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(bot), _mm_add_epi32(r1, x0));
    __m128i t01, t23, b01, b23;
    // Wrapping, the two texels part only where the first is the last of its row.
    bool sideBySide = ClampU ? _mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF
                             : _mm_movemask_epi8(_mm_cmpeq_epi32(x0, l.wm)) == 0;
    if (sideBySide) {
        // Every pixel's two texels lie side by side.
        auto pair = [&](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + i)); };
        t01 = _mm_unpacklo_epi32(pair(top[0]), pair(top[1]));
        t23 = _mm_unpacklo_epi32(pair(top[2]), pair(top[3]));
        b01 = _mm_unpacklo_epi32(pair(bot[0]), pair(bot[1]));
        b23 = _mm_unpacklo_epi32(pair(bot[2]), pair(bot[3]));
    } else {
        alignas(16) int32_t top1[4], bot1[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(top1), _mm_add_epi32(r0, x1));
        _mm_store_si128(reinterpret_cast<__m128i*>(bot1), _mm_add_epi32(r1, x1));
        auto two = [&](int32_t a, int32_t b) {
            return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[a])),
                                      _mm_cvtsi32_si128(static_cast<int>(tx[b])));
        };
        t01 = _mm_unpacklo_epi32(two(top[0], top1[0]), two(top[1], top1[1]));
        t23 = _mm_unpacklo_epi32(two(top[2], top1[2]), two(top[3], top1[3]));
        b01 = _mm_unpacklo_epi32(two(bot[0], bot1[0]), two(bot[1], bot1[1]));
        b23 = _mm_unpacklo_epi32(two(bot[2], bot1[2]), two(bot[3], bot1[3]));
    }
    __m128i wxab, wxcd, wyab, wycd;
    PairWeights(_mm_and_si128(sx, low), &wxab, &wxcd);
    PairWeights(_mm_and_si128(sy, low), &wyab, &wycd);
    return _mm_packus_epi16(BilerpTwo(t01, b01, wyab, wxab), BilerpTwo(t23, b23, wycd, wxcd));
}

inline __m128 CompareVec(RasterCompare f, __m128 a, __m128 b) {
    switch (f) {
    case RASTER_NEVER: return _mm_setzero_ps();
    case RASTER_LESS: return _mm_cmplt_ps(a, b);
    case RASTER_EQUAL: return _mm_cmpeq_ps(a, b);
    case RASTER_LESSEQUAL: return _mm_cmple_ps(a, b);
    case RASTER_GREATER: return _mm_cmpgt_ps(a, b);
    case RASTER_NOTEQUAL: return _mm_cmpneq_ps(a, b);
    case RASTER_GREATEREQUAL: return _mm_cmpge_ps(a, b);
    default: return _mm_castsi128_ps(_mm_set1_epi32(-1));
    }
}

inline int BlendFactor(RasterBlend f, int alpha) {
    int a = alpha + (alpha >> 7);  // 0..256
    switch (f) {
    case RASTER_BLEND_ZERO: return 0;
    case RASTER_BLEND_ONE: return 256;
    case RASTER_BLEND_SRCALPHA: return a;
    default: return 256 - a;
    }
}

inline uint32_t BlendGeneric(uint32_t s, uint32_t d, int fs, int fd) {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        int c = (static_cast<int>((s >> sh) & 255) * fs + static_cast<int>((d >> sh) & 255) * fd) >> 8;
        out |= static_cast<uint32_t>(c > 255 ? 255 : c) << sh;
    }
    return out;
}

// ---- The row path ----

// The levels one stage samples in a chunk.
struct StagePick {
    LevelView a, b;
    int f;     // weight of b; 0: a alone
    int kind;  // 1 clamp u, 2 clamp v, 4 bilinear
    const RasterLevel *la = nullptr, *lb = nullptr;  // the levels the views show
};

// An attribute over a chunk: its value at the chunk's first pixel and its step per pixel.
struct Lane {
    __m128 base, dx;
    RASTER_INLINE __m128 At(__m128 fi) const { return _mm_add_ps(base, _mm_mul_ps(dx, fi)); }
};

RASTER_INLINE Lane LaneOf(const Plane& p, float fx, float fy) {
    return {_mm_set1_ps(p.c + p.dx * fx + p.dy * fy), _mm_set1_ps(p.dx)};
}

struct ChunkCtx {
    StagePick pick[RASTER_MAX_STAGES];
    Lane q, u[2], v[2], r, g, b, a;
    // Pixels left before the levels are picked again, at the middle of the
    // chunk then drawn: about a batch's worth, as on the batched path, unless
    // the triangle has one level of detail.
    int lodLeft = 0;
    bool lodPerPixel = false;
};

using ChunkFn = void (*)(const Draw&, const Tri&, int, int, int, ChunkCtx&);

// Pixels [x, x + n) of row y, n <= kChunk, for one depth mode, stage program and
// blend kind (defined in raster_rows.h).
template <RasterDepthMode DM, int Prog, int Blend>
void FastChunk(const Draw& d, const Tri& tr, int y, int x, int n, ChunkCtx& c);

}  // namespace raster_core
