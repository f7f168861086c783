// The rasteriser's own types and helpers, shared by raster.cpp (the set-up of a
// draw, the batched path, pixel formats), raster_queue.cpp (the queue, the tiles
// and the worker threads) and the row kernels of raster_rows.h, each of them
// compiled in a file of its own.
//
// The picture never depends on how the screen is cut into tiles or how many
// threads draw them: every attribute of a pixel is computed from the pixel's own
// position, and the level of detail of a triangle is taken once per cell of
// kCellW x kBandRows pixels fixed on the screen, at a pixel that only the
// triangle and the cell decide. Tiles are whole cells.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// Cells: columns of kCellW pixels, bands of kBandRows rows, from the screen's corner.
constexpr int kCellW = 64;
constexpr int kBandRows = 4;
constexpr int kChunk = kCellW;    // the most pixels of a row that one call shades
constexpr int kPad = kChunk + 4;  // room for a last group of four

// Value of an attribute at the triangle's reference point and its steps per
// pixel. At a pixel it is always (c + dy * fy) + dx * fx, with fx and fy the
// pixel centre's offsets from the reference point (PixelX, PixelY): the same
// value however the pixel is reached.
struct Plane {
    float c = 0, dx = 0, dy = 0;
    float Row(float fy) const { return c + dy * fy; }
    float At(float fx, float fy) const { return Row(fy) + dx * fx; }
};

struct Sampler {
    const RasterTexture* tex = nullptr;
    int coord = 0;
    bool clampU = false, clampV = false;
    bool magLinear = false, minLinear = false;
    RasterMipFilter mip = RASTER_MIP_NONE;
    float bias = 0;
    bool needLod = false;  // the level or the filter depends on the scale
    bool keyTest = false, keyForce = false;
    float w0 = 1, h0 = 1;
};

// A draw's state as the pixel loops read it; shared read-only by the threads.
struct Draw {
    const RasterTarget* t;
    const RasterState* s;
    int clipL, clipT, clipR, clipB;  // the clip window within the target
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
    // A stage's level of detail: one for the triangle, or one per cell.
    float lod[RASTER_MAX_STAGES] = {};
    bool perPixelLod[RASTER_MAX_STAGES] = {};
    bool lodPerCell = false;  // any stage's
};

// Pixels gathered before the batched path shades them.
constexpr int kBatch = 128;

// The level (or the two levels to blend) that a batch of pixels samples.
struct LevelPick {
    const RasterLevel* a;
    const RasterLevel* b;  // second level of a blend, or none
    int f;                 // weight of b, 1..255
    bool linear;
};

// One mip level as the group samplers read it.
struct LevelView {
    const uint32_t* tx;
    __m128 su, sv;   // sides in texels (times 256 for bilinear)
    __m128i wm, hm;  // sides less one
    __m128i shift;   // log2 of the width
};

// The levels one stage samples in a cell.
struct StagePick {
    LevelView a, b;
    int f;     // weight of b; 0: a alone
    int kind;  // 1 clamp u, 2 clamp v, 4 bilinear
    const RasterLevel *la = nullptr, *lb = nullptr;  // the levels the views show
};

// The levels of a cell, taken at pixel (x, y) when a pixel of the cell is first
// shaded.
struct CellPick {
    int x = 0, y = 0;
    bool ready = false;
    LevelPick levels[RASTER_MAX_STAGES];
    StagePick pick[RASTER_MAX_STAGES];  // the row path's views of them
};

// An attribute along a row: its value at the row's reference (Plane::Row) and its step per pixel.
struct Lane {
    __m128 base, dx;
    RASTER_INLINE __m128 At(__m128 fx) const { return _mm_add_ps(base, _mm_mul_ps(dx, fx)); }
};

// The depth the pixel loops test and write: pixel (x, y) of the target at
// base[(y - top) * pitch + (x - left)] (the tile's own buffer while it is drawn).
struct DepthView {
    float* base = nullptr;
    int pitch = 0, left = 0, top = 0;
    uint32_t Offset(int y, int x) const {
        return static_cast<uint32_t>(static_cast<size_t>(y - top) * pitch + (x - left));
    }
    float* Row(int y, int x) const { return base + Offset(y, x); }
};

struct ChunkCtx {
    CellPick* cell;  // the cell the chunk lies in
    const DepthView* z;
    Lane q, u[2], v[2], r, g, b, a;
};

using ChunkFn = void (*)(const Draw&, const Tri&, int, int, int, ChunkCtx&);

// ---- Draws and tiles ----

// A draw's state prepared for the pixel loops; `t` and `s` must outlive it.
void Prepare(Draw& d, const RasterTarget& t, const RasterState& s);

// Whether the triangle is drawn at all (not culled, not degenerate), and the
// pixels it may cover within the draw's clip window, [x0, x1) x [y0, y1).
bool TriangleBounds(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int* x0,
                    int* y0, int* x1, int* y1);

// Draws the pixels of a triangle within [left, right) x [top, bottom), a
// rectangle of whole cells (or cut by the target's edges) inside the clip window.
void DrawInRect(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int left,
                int top, int right, int bottom, const DepthView& z);

// The instruction set DrawInRect runs with: "avx2" where the processor has it,
// else "sse2" (also when GAME_RASTER_KERNELS=sse2 is set, or a test asks).
const char* KernelSet();
void UseBaselineKernels(bool on);

// Fills [left, right) x [top, bottom), already clipped to the target: its
// colour in the target, its depth in the view.
void FillRect(const RasterTarget& t, const DepthView& z, int left, int top, int right, int bottom, bool clearColor,
              uint16_t color, bool clearDepth, float depth);

// A row of a 16-bit depth buffer as floats (v / 65535), and back: each value
// held to 0..1 (a NaN as 1), times 65535, rounded.
void Depth16ToFloats(const uint16_t* in, float* out, int n);
void FloatsToDepth16(const float* in, uint16_t* out, int n);

// The walk over a triangle in a tile for each instruction set (raster_draw.h).
namespace sse2 {
void DrawInRect(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int left,
                int top, int right, int bottom, const DepthView& z);
}
namespace avx2 {
void DrawInRect(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int left,
                int top, int right, int bottom, const DepthView& z);
}

}  // namespace raster_core

// ---- Code compiled once for each instruction set ----
//
// What follows is compiled in the baseline files (SSE2) and again, in files of
// their own that define RASTER_AVX2, for processors with AVX2: the same
// operations in the same order (no fused multiply-add), so the pictures are the
// same bit for bit. Each copy lives in a namespace of its own, so that no
// inline function of one ever stands in for the other's.
// RASTER_WIDE marks the eight-lane forms the AVX2 copy uses.
#if defined(RASTER_AVX2) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("avx2")
#define RASTER_WIDE 1
#else
#define RASTER_WIDE 0
#endif
#if defined(RASTER_AVX2)
#define RASTER_ISA avx2
#else
#define RASTER_ISA sse2
#endif

namespace raster_core {
namespace RASTER_ISA {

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

// Offsets of a pixel's centre from the triangle's reference point.
inline float PixelX(int x, const Tri& tr) { return (static_cast<float>(x) + 0.5f) - tr.ax; }
inline float PixelY(int y, const Tri& tr) { return (static_cast<float>(y) + 0.5f) - tr.ay; }

// PixelX of pixels x .. x + 3.
inline __m128 PixelX4(int x, __m128 ax) {
    __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0));
    return _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(xs), _mm_set1_ps(0.5f)), ax);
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

// The levels every textured stage samples in a cell, from the level of detail
// at pixel (x, y) of the cell.
RASTER_LOCAL void CellLevels(const Draw& d, const Tri& tr, int x, int y, LevelPick* out) {
    float fx = PixelX(x, tr), fy = PixelY(y, tr);
    float ww = d.persp ? 1.0f / tr.q.At(fx, fy) : 1.0f;
    for (int s = 0; s < d.nStages; ++s) {
        if (!d.stageTex[s]) continue;
        const Sampler& sp = d.samp[s];
        float lod = tr.lod[s];
        if (tr.perPixelLod[s]) {
            // From the screen-space derivatives of the texture coordinates there.
            const Plane& U = tr.uq[sp.coord];
            const Plane& V = tr.vq[sp.coord];
            float u = U.At(fx, fy) * ww, v = V.At(fx, fy) * ww;
            float dux = (U.dx - u * tr.q.dx) * ww, dvx = (V.dx - v * tr.q.dx) * ww;
            float duy = (U.dy - u * tr.q.dy) * ww, dvy = (V.dy - v * tr.q.dy) * ww;
            float w2 = sp.w0 * sp.w0, h2 = sp.h0 * sp.h0;
            float rx = dux * dux * w2 + dvx * dvx * h2;
            float ry = duy * duy * w2 + dvy * dvy * h2;
            float r = rx > ry ? rx : ry;
            lod = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
        }
        out[s] = PickLevels(sp, lod);
    }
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


#if RASTER_WIDE
// After texel indices are stored to memory: keeps the compiler from taking them
// out of the register one by one instead, which costs more than the loads.
#if defined(__GNUC__)
#define RASTER_FROM_MEMORY() __asm__ __volatile__("" ::: "memory")
#else
#define RASTER_FROM_MEMORY()
#endif

// The same operations on eight lanes: the results are those of the four-lane
// forms, lane for lane.
RASTER_INLINE __m256i Floor8(__m256 f) {
    __m256i t = _mm256_cvttps_epi32(f);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), f, _CMP_GT_OQ)));
}

RASTER_INLINE __m256i ClampVec8(__m256i x, __m256i hi) {
    x = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), x), x);
    __m256i over = _mm256_cmpgt_epi32(x, hi);
    return _mm256_or_si256(_mm256_andnot_si256(over, x), _mm256_and_si256(over, hi));
}

RASTER_INLINE __m256i LerpW2x8(__m256i a, __m256i b, __m256i w2) {
    return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), w2));
}

// BilerpTwo on two pairs of pixels at once, a pair in each half.
RASTER_INLINE __m256i BilerpTwo2(__m256i tp, __m256i bp, __m256i wy, __m256i wx) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i c0 = LerpW2x8(_mm256_unpacklo_epi8(tp, zero), _mm256_unpacklo_epi8(bp, zero), wy);
    __m256i c1 = LerpW2x8(_mm256_unpackhi_epi8(tp, zero), _mm256_unpackhi_epi8(bp, zero), wy);
    return LerpW2x8(c0, c1, wx);
}

// PairWeights of eight pixels: [0, 1 | 4, 5] and [2, 3 | 6, 7].
RASTER_INLINE void PairWeights8(__m256i w32, __m256i* a, __m256i* c) {
    w32 = _mm256_slli_epi32(w32, 1);
    __m256i w16 = _mm256_packs_epi32(w32, w32);
    __m256i t = _mm256_unpacklo_epi16(w16, w16);
    *a = _mm256_unpacklo_epi32(t, t);
    *c = _mm256_unpackhi_epi32(t, t);
}
#endif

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
#if RASTER_WIDE
    __m256i r = BilerpTwo2(_mm256_set_m128i(t23, t01), _mm256_set_m128i(b23, b01), _mm256_set_m128i(wycd, wyab),
                           _mm256_set_m128i(wxcd, wxab));
    return _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
#else
    return _mm_packus_epi16(BilerpTwo(t01, b01, wyab, wxab), BilerpTwo(t23, b23, wycd, wxcd));
#endif
}

#if RASTER_WIDE
// Bilinear4 on eight pixels.
template <bool ClampU, bool ClampV>
RASTER_INLINE __m256i Bilinear8(const LevelView& l, __m256 u, __m256 v) {
    const __m256i low = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256 half = _mm256_set1_ps(128.0f);
    const __m256i wm = _mm256_broadcastd_epi32(l.wm), hm = _mm256_broadcastd_epi32(l.hm);
    __m256i sx = Floor8(_mm256_sub_ps(_mm256_mul_ps(u, _mm256_broadcastss_ps(l.su)), half));
    __m256i sy = Floor8(_mm256_sub_ps(_mm256_mul_ps(v, _mm256_broadcastss_ps(l.sv)), half));
    __m256i x0 = _mm256_srai_epi32(sx, 8), y0 = _mm256_srai_epi32(sy, 8);
    __m256i x1 = _mm256_add_epi32(x0, one), y1 = _mm256_add_epi32(y0, one);
    if (ClampU) {
        x0 = ClampVec8(x0, wm);
        x1 = ClampVec8(x1, wm);
    } else {
        x0 = _mm256_and_si256(x0, wm);
        x1 = _mm256_and_si256(x1, wm);
    }
    if (ClampV) {
        y0 = ClampVec8(y0, hm);
        y1 = ClampVec8(y1, hm);
    } else {
        y0 = _mm256_and_si256(y0, hm);
        y1 = _mm256_and_si256(y1, hm);
    }
    const uint32_t* tx = l.tx;
    alignas(32) int32_t top[8], bot[8];
    __m256i r0 = _mm256_sll_epi32(y0, l.shift), r1 = _mm256_sll_epi32(y1, l.shift);
    _mm256_store_si256(reinterpret_cast<__m256i*>(top), _mm256_add_epi32(r0, x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(bot), _mm256_add_epi32(r1, x0));
    // Pixels [0, 1 | 4, 5] and [2, 3 | 6, 7], as PairWeights8 gives their weights.
    __m256i ta, tc, ba, bc;
    bool sideBySide = ClampU ? _mm256_movemask_epi8(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one))) == -1
                             : _mm256_movemask_epi8(_mm256_cmpeq_epi32(x0, wm)) == 0;
    if (sideBySide) {
        RASTER_FROM_MEMORY();
        auto pair = [&](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + i)); };
        auto two = [&](const int32_t* at, int k) { return _mm_unpacklo_epi32(pair(at[k]), pair(at[k + 1])); };
        ta = _mm256_set_m128i(two(top, 4), two(top, 0));
        tc = _mm256_set_m128i(two(top, 6), two(top, 2));
        ba = _mm256_set_m128i(two(bot, 4), two(bot, 0));
        bc = _mm256_set_m128i(two(bot, 6), two(bot, 2));
    } else {
        alignas(32) int32_t top1[8], bot1[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(top1), _mm256_add_epi32(r0, x1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bot1), _mm256_add_epi32(r1, x1));
        auto texel = [&](int32_t i) { return _mm_cvtsi32_si128(static_cast<int>(tx[i])); };
        auto two = [&](const int32_t* a, const int32_t* b, int k) {
            return _mm_unpacklo_epi32(_mm_unpacklo_epi32(texel(a[k]), texel(b[k])),
                                      _mm_unpacklo_epi32(texel(a[k + 1]), texel(b[k + 1])));
        };
        ta = _mm256_set_m128i(two(top, top1, 4), two(top, top1, 0));
        tc = _mm256_set_m128i(two(top, top1, 6), two(top, top1, 2));
        ba = _mm256_set_m128i(two(bot, bot1, 4), two(bot, bot1, 0));
        bc = _mm256_set_m128i(two(bot, bot1, 6), two(bot, bot1, 2));
    }
    __m256i wxa, wxc, wya, wyc;
    PairWeights8(_mm256_and_si256(sx, low), &wxa, &wxc);
    PairWeights8(_mm256_and_si256(sy, low), &wya, &wyc);
    return _mm256_packus_epi16(BilerpTwo2(ta, ba, wya, wxa), BilerpTwo2(tc, bc, wyc, wxc));
}
#endif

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

// ---- Writing groups of four ----

// 5-6-5 pixels (in 32-bit lanes) to ARGB 8888 and back, as RasterFrom565/RasterTo565.
RASTER_INLINE __m128i From565x4(__m128i p) {
    __m128i r = _mm_and_si128(_mm_srli_epi32(p, 11), _mm_set1_epi32(31));
    __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(63));
    __m128i b = _mm_and_si128(p, _mm_set1_epi32(31));
    r = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
    g = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
    b = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
    return _mm_or_si128(_mm_or_si128(_mm_set1_epi32(static_cast<int>(0xFF000000u)), _mm_slli_epi32(r, 16)),
                        _mm_or_si128(_mm_slli_epi32(g, 8), b));
}

RASTER_INLINE __m128i To565x4(__m128i c) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800)),
                                     _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0))),
                        _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F)));
}

// Lerp of two packed colours with a weight per pixel (0..256 in each lane).
RASTER_INLINE __m128i LerpEach4(__m128i x, __m128i y, __m128i f32) {
    const __m128i mrb = _mm_set1_epi32(0x00FF00FF);
    __m128i f = _mm_or_si128(f32, _mm_slli_epi32(f32, 16));  // the weight in both halves
    __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
    __m128i rbA = _mm_and_si128(x, mrb), agA = _mm_and_si128(_mm_srli_epi32(x, 8), mrb);
    __m128i rbB = _mm_and_si128(y, mrb), agB = _mm_and_si128(_mm_srli_epi32(y, 8), mrb);
    __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rbA, g), _mm_mullo_epi16(rbB, f)), 8);
    __m128i ag = _mm_andnot_si128(mrb, _mm_add_epi16(_mm_mullo_epi16(agA, g), _mm_mullo_epi16(agB, f)));
    return _mm_or_si128(rb, ag);
}

RASTER_INLINE __m128i Select4(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// The colour written over `dst` (5-6-5 in 32-bit lanes), as 5-6-5. An alpha of
// 0 leaves the pixel as it was, 255 writes the source.
template <int Blend>
RASTER_INLINE __m128i BlendGroup(const Draw& d, __m128i src, __m128i dst) {
    switch (Blend) {
    case Draw::BLEND_COPY: return To565x4(src);
    case Draw::BLEND_ALPHA: {
        // As Lerp(RasterFrom565(dst), src, a') per pixel, with red and blue in
        // the two halves of one lane and green in another.
        const __m128i c5 = _mm_set1_epi32(31), c6 = _mm_set1_epi32(63);
        __m128i r = _mm_srli_epi32(dst, 11);
        __m128i g = _mm_and_si128(_mm_srli_epi32(dst, 5), c6);
        __m128i b = _mm_and_si128(dst, c5);
        r = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
        g = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
        b = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
        __m128i rbA = _mm_or_si128(_mm_slli_epi32(r, 16), b);
        __m128i rbB = _mm_and_si128(src, _mm_set1_epi32(0x00FF00FF));
        __m128i gB = _mm_and_si128(_mm_srli_epi32(src, 8), _mm_set1_epi32(255));
        __m128i a = _mm_srli_epi32(src, 24);
        __m128i f = _mm_add_epi32(a, _mm_srli_epi32(a, 7));
        f = _mm_or_si128(f, _mm_slli_epi32(f, 16));
        __m128i h = _mm_sub_epi16(_mm_set1_epi16(256), f);
        __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rbA, h), _mm_mullo_epi16(rbB, f)), 8);
        __m128i gg = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, h), _mm_mullo_epi16(gB, f)), 8);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(rb, 8), _mm_set1_epi32(0xF800)),
                                         _mm_and_si128(_mm_slli_epi32(gg, 3), _mm_set1_epi32(0x07E0))),
                            _mm_and_si128(_mm_srli_epi32(rb, 3), c5));
    }
    case Draw::BLEND_ADD: {
        __m128i a = _mm_srli_epi32(src, 24);
        __m128i sc = LerpEach4(_mm_setzero_si128(), src, _mm_add_epi32(a, _mm_srli_epi32(a, 7)));
        return To565x4(_mm_adds_epu8(sc, From565x4(dst)));
    }
    default: {
        alignas(16) uint32_t s[4], o[4];
        alignas(16) int32_t t[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), src);
        _mm_store_si128(reinterpret_cast<__m128i*>(t), dst);
        const RasterState& st = *d.s;
        for (int k = 0; k < 4; ++k) {
            int a = static_cast<int>(s[k] >> 24);
            o[k] = RasterTo565(BlendGeneric(s[k], RasterFrom565(static_cast<uint16_t>(t[k])),
                                            BlendFactor(st.srcBlend, a), BlendFactor(st.dstBlend, a)));
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(o));
    }
    }
}




// ---- The row path ----

RASTER_INLINE Lane LaneOf(const Plane& p, float fy) { return {_mm_set1_ps(p.Row(fy)), _mm_set1_ps(p.dx)}; }

// Pixels [x, x + n) of row y, all in one cell, for one depth mode, stage program
// and blend kind (defined in raster_rows.h).
template <RasterDepthMode DM, int Prog, int Blend>
void FastChunk(const Draw& d, const Tri& tr, int y, int x, int n, ChunkCtx& c);

// The triangle's vertices from the top of the screen down, and whether it is
// drawn at all (neither degenerate nor culled).
inline bool Order(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                  const RasterVertex** top, const RasterVertex** mid, const RasterVertex** bot, float* area) {
    const RasterState& s = *d.s;
    float e1x = v1.x - v0.x, e1y = v1.y - v0.y, e2x = v2.x - v0.x, e2y = v2.y - v0.y;
    *area = e1x * e2y - e2x * e1y;
    if (!(std::fabs(*area) > 1e-8f) || !std::isfinite(*area)) return false;
    if (s.cull == RASTER_CULL_CW && *area > 0) return false;
    if (s.cull == RASTER_CULL_CCW && *area < 0) return false;
    *top = &v0;
    *mid = &v1;
    *bot = &v2;
    if ((*mid)->y < (*top)->y) std::swap(*top, *mid);
    if ((*bot)->y < (*mid)->y) std::swap(*mid, *bot);
    if ((*mid)->y < (*top)->y) std::swap(*top, *mid);
    return true;
}

#if RASTER_WIDE
// ---- Eight pixels at a time ----
//
// The AVX2 copy shades groups of eight: each lane computes what the four-lane
// forms above compute for its pixel, so the pictures stay the same bit for bit.

RASTER_INLINE __m256 PixelX8(int x, __m256 ax) {
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), _mm256_set1_ps(0.5f)), ax);
}

// An attribute along a row, as Lane, on eight lanes.
struct Lane8 {
    __m256 base, dx;
    RASTER_INLINE __m256 At(__m256 fx) const { return _mm256_add_ps(base, _mm256_mul_ps(dx, fx)); }
};
RASTER_INLINE Lane8 Lane8Of(const Plane& p, float fy) {
    return {_mm256_set1_ps(p.Row(fy)), _mm256_set1_ps(p.dx)};
}

// CompareVec on eight lanes (the same predicates, NaN included).
inline __m256 CompareVec8(RasterCompare f, __m256 a, __m256 b) {
    switch (f) {
    case RASTER_NEVER: return _mm256_setzero_ps();
    case RASTER_LESS: return _mm256_cmp_ps(a, b, _CMP_LT_OS);
    case RASTER_EQUAL: return _mm256_cmp_ps(a, b, _CMP_EQ_OQ);
    case RASTER_LESSEQUAL: return _mm256_cmp_ps(a, b, _CMP_LE_OS);
    case RASTER_GREATER: return _mm256_cmp_ps(b, a, _CMP_LT_OS);
    case RASTER_NOTEQUAL: return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ);
    case RASTER_GREATEREQUAL: return _mm256_cmp_ps(b, a, _CMP_LE_OS);
    default: return _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    }
}

inline __m256i CompareInt8(RasterCompare f, __m256i a, __m256i b) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (f) {
    case RASTER_NEVER: return _mm256_setzero_si256();
    case RASTER_LESS: return _mm256_cmpgt_epi32(b, a);
    case RASTER_EQUAL: return _mm256_cmpeq_epi32(a, b);
    case RASTER_LESSEQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), all);
    case RASTER_GREATER: return _mm256_cmpgt_epi32(a, b);
    case RASTER_NOTEQUAL: return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), all);
    case RASTER_GREATEREQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), all);
    default: return all;
    }
}

RASTER_INLINE __m256i Select8(__m256i m, __m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_and_si256(m, a), _mm256_andnot_si256(m, b));
}

template <bool ClampU, bool ClampV>
RASTER_INLINE __m256i Point8(const LevelView& l, __m256 u, __m256 v) {
    const __m256i wm = _mm256_broadcastd_epi32(l.wm), hm = _mm256_broadcastd_epi32(l.hm);
    __m256i x = Floor8(_mm256_mul_ps(u, _mm256_broadcastss_ps(l.su)));
    __m256i y = Floor8(_mm256_mul_ps(v, _mm256_broadcastss_ps(l.sv)));
    x = ClampU ? ClampVec8(x, wm) : _mm256_and_si256(x, wm);
    y = ClampV ? ClampVec8(y, hm) : _mm256_and_si256(y, hm);
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_sll_epi32(y, l.shift), x));
    RASTER_FROM_MEMORY();
    const uint32_t* tx = l.tx;
    auto two = [&](int k) {
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[at[k]])),
                                  _mm_cvtsi32_si128(static_cast<int>(tx[at[k + 1]])));
    };
    __m128i lo = _mm_unpacklo_epi64(two(0), two(2)), hi = _mm_unpacklo_epi64(two(4), two(6));
    return _mm256_set_m128i(hi, lo);
}

RASTER_INLINE __m256i SampleView8(int kind, const LevelView& l, __m256 u, __m256 v) {
    if (kind == 0) return Point8<false, false>(l, u, v);
    if (kind == 4) return Bilinear8<false, false>(l, u, v);
    switch (kind) {
    case 1: return Point8<true, false>(l, u, v);
    case 2: return Point8<false, true>(l, u, v);
    case 3: return Point8<true, true>(l, u, v);
    case 5: return Bilinear8<true, false>(l, u, v);
    case 6: return Bilinear8<false, true>(l, u, v);
    default: return Bilinear8<true, true>(l, u, v);
    }
}

// Lerp4 on eight pixels.
RASTER_INLINE __m256i Lerp8(__m256i x, __m256i y, int f) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w2 = _mm256_set1_epi16(static_cast<short>(2 * f));
    __m256i lo = LerpW2x8(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero), w2);
    __m256i hi = LerpW2x8(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero), w2);
    return _mm256_packus_epi16(lo, hi);
}

RASTER_INLINE __m256i SampleStage8(const StagePick& p, __m256 u, __m256 v) {
    __m256i t = SampleView8(p.kind, p.a, u, v);
    if (p.f) t = Lerp8(t, SampleView8(p.kind, p.b, u, v), p.f);
    return t;
}

RASTER_INLINE __m256i Modulate8(__m256i x, __m256i y) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    __m256i lo = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_add_epi16(_mm256_unpacklo_epi8(y, zero), one)), 8);
    __m256i hi = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_add_epi16(_mm256_unpackhi_epi8(y, zero), one)), 8);
    return _mm256_packus_epi16(lo, hi);
}

RASTER_INLINE __m256i Op8(RasterOp op, __m256i a, __m256i b) {
    switch (op) {
    case RASTER_OP_MODULATE: return Modulate8(a, b);
    case RASTER_OP_ADD: return _mm256_adds_epu8(a, b);
    case RASTER_OP_SELECTARG2: return b;
    default: return a;
    }
}

RASTER_INLINE __m256i From565x8(__m256i p) {
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 11), _mm256_set1_epi32(31));
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 5), _mm256_set1_epi32(63));
    __m256i b = _mm256_and_si256(p, _mm256_set1_epi32(31));
    r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xFF000000u)), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

RASTER_INLINE __m256i To565x8(__m256i c) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c, 8), _mm256_set1_epi32(0xF800)),
                                           _mm256_and_si256(_mm256_srli_epi32(c, 5), _mm256_set1_epi32(0x07E0))),
                           _mm256_and_si256(_mm256_srli_epi32(c, 3), _mm256_set1_epi32(0x001F)));
}

RASTER_INLINE __m256i LerpEach8(__m256i x, __m256i y, __m256i f32) {
    const __m256i mrb = _mm256_set1_epi32(0x00FF00FF);
    __m256i f = _mm256_or_si256(f32, _mm256_slli_epi32(f32, 16));
    __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
    __m256i rbA = _mm256_and_si256(x, mrb), agA = _mm256_and_si256(_mm256_srli_epi32(x, 8), mrb);
    __m256i rbB = _mm256_and_si256(y, mrb), agB = _mm256_and_si256(_mm256_srli_epi32(y, 8), mrb);
    __m256i rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(rbA, g), _mm256_mullo_epi16(rbB, f)), 8);
    __m256i ag = _mm256_andnot_si256(mrb, _mm256_add_epi16(_mm256_mullo_epi16(agA, g), _mm256_mullo_epi16(agB, f)));
    return _mm256_or_si256(rb, ag);
}

// BlendGroup on eight pixels.
template <int Blend>
RASTER_INLINE __m256i BlendGroup8(const Draw& d, __m256i src, __m256i dst) {
    switch (Blend) {
    case Draw::BLEND_COPY: return To565x8(src);
    case Draw::BLEND_ALPHA: {
        const __m256i c5 = _mm256_set1_epi32(31), c6 = _mm256_set1_epi32(63);
        __m256i r = _mm256_srli_epi32(dst, 11);
        __m256i g = _mm256_and_si256(_mm256_srli_epi32(dst, 5), c6);
        __m256i b = _mm256_and_si256(dst, c5);
        r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
        g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
        b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
        __m256i rbA = _mm256_or_si256(_mm256_slli_epi32(r, 16), b);
        __m256i rbB = _mm256_and_si256(src, _mm256_set1_epi32(0x00FF00FF));
        __m256i gB = _mm256_and_si256(_mm256_srli_epi32(src, 8), _mm256_set1_epi32(255));
        __m256i a = _mm256_srli_epi32(src, 24);
        __m256i f = _mm256_add_epi32(a, _mm256_srli_epi32(a, 7));
        f = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
        __m256i h = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
        __m256i rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(rbA, h), _mm256_mullo_epi16(rbB, f)), 8);
        __m256i gg = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(g, h), _mm256_mullo_epi16(gB, f)), 8);
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(rb, 8), _mm256_set1_epi32(0xF800)),
                            _mm256_and_si256(_mm256_slli_epi32(gg, 3), _mm256_set1_epi32(0x07E0))),
            _mm256_and_si256(_mm256_srli_epi32(rb, 3), c5));
    }
    case Draw::BLEND_ADD: {
        __m256i a = _mm256_srli_epi32(src, 24);
        __m256i sc = LerpEach8(_mm256_setzero_si256(), src, _mm256_add_epi32(a, _mm256_srli_epi32(a, 7)));
        return To565x8(_mm256_adds_epu8(sc, From565x8(dst)));
    }
    default:
        return _mm256_set_m128i(
            BlendGroup<Blend>(d, _mm256_extracti128_si256(src, 1), _mm256_extracti128_si256(dst, 1)),
            BlendGroup<Blend>(d, _mm256_castsi256_si128(src), _mm256_castsi256_si128(dst)));
    }
}

// 5-6-5 values in 32-bit lanes to eight packed pixels.
RASTER_INLINE __m128i Pack565x8(__m256i v) {
    v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
#endif

}  // namespace RASTER_ISA
}  // namespace raster_core
