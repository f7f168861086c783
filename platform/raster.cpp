#include "platform/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// A triangle is walked row by row; each row's span is depth-tested in chunks,
// and the pixels that pass are gathered into a batch (over several rows of the
// triangle). Only those are textured, combined, tested and written, four at a
// time with SSE2. One level of detail serves a whole batch.

namespace {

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

inline uint32_t Bilerp(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, int fx, int fy) {
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p00)),
                                                       _mm_cvtsi32_si128(static_cast<int>(p10))),
                                    zero);
    __m128i bot = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p01)),
                                                       _mm_cvtsi32_si128(static_cast<int>(p11))),
                                    zero);
    __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                             _mm_mullo_epi16(bot, _mm_set1_epi16(static_cast<short>(fy)))),
                               8);
    short w0 = static_cast<short>(256 - fx), w1 = static_cast<short>(fx);
    __m128i m = _mm_mullo_epi16(v, _mm_set_epi16(w1, w1, w1, w1, w0, w0, w0, w0));
    __m128i s = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
}

// Blends two packed colours: a + (b - a) * f / 256, f 0..256.
inline uint32_t Lerp(uint32_t a, uint32_t b, int f) {
    uint32_t rbA = a & 0x00FF00FFu, agA = (a >> 8) & 0x00FF00FFu;
    uint32_t rbB = b & 0x00FF00FFu, agB = (b >> 8) & 0x00FF00FFu;
    uint32_t g = static_cast<uint32_t>(256 - f), h = static_cast<uint32_t>(f);
    uint32_t rb = ((rbA * g + rbB * h) >> 8) & 0x00FF00FFu;
    uint32_t ag = (agA * g + agB * h) & 0xFF00FF00u;
    return rb | ag;
}

inline int WrapIndex(int i, int size, bool pow2) {
    if (pow2) return i & (size - 1);
    int m = i % size;
    return m < 0 ? m + size : m;
}

inline int ClampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

uint32_t SamplePoint(const RasterLevel& l, float u, float v, const Sampler& s) {
    int x = FloorInt(u * static_cast<float>(l.width));
    int y = FloorInt(v * static_cast<float>(l.height));
    bool p2 = s.tex->pow2;
    x = s.clampU ? ClampIndex(x, l.width) : WrapIndex(x, l.width, p2);
    y = s.clampV ? ClampIndex(y, l.height) : WrapIndex(y, l.height, p2);
    return l.texels[y * l.width + x];
}

uint32_t SampleLinear(const RasterLevel& l, float u, float v, const Sampler& s) {
    int su = FloorInt(u * static_cast<float>(l.width * 256) - 128.0f);
    int sv = FloorInt(v * static_cast<float>(l.height * 256) - 128.0f);
    int x0 = su >> 8, y0 = sv >> 8, x1 = x0 + 1, y1 = y0 + 1;
    bool p2 = s.tex->pow2;
    if (s.clampU) {
        x0 = ClampIndex(x0, l.width);
        x1 = ClampIndex(x1, l.width);
    } else {
        x0 = WrapIndex(x0, l.width, p2);
        x1 = WrapIndex(x1, l.width, p2);
    }
    if (s.clampV) {
        y0 = ClampIndex(y0, l.height);
        y1 = ClampIndex(y1, l.height);
    } else {
        y0 = WrapIndex(y0, l.height, p2);
        y1 = WrapIndex(y1, l.height, p2);
    }
    const uint32_t* r0 = l.texels + y0 * l.width;
    const uint32_t* r1 = l.texels + y1 * l.width;
    return Bilerp(r0[x0], r0[x1], r1[x0], r1[x1], su & 255, sv & 255);
}

inline uint32_t SampleLevel(const RasterLevel& l, float u, float v, const Sampler& s, bool linear) {
    return linear ? SampleLinear(l, u, v, s) : SamplePoint(l, u, v, s);
}

// The level (or the two levels to blend) that a batch of pixels samples.
struct LevelPick {
    const RasterLevel* a;
    const RasterLevel* b;  // second level of a blend, or none
    int f;                 // weight of b, 1..255
    bool linear;
};

LevelPick PickLevels(const Sampler& s, float lod) {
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

#if defined(__GNUC__) || defined(__clang__)
#define RASTER_INLINE inline __attribute__((always_inline))
#else
#define RASTER_INLINE inline
#endif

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

// Bilinear samples of a power-of-two level for `n` pixels (a multiple of four).
template <bool ClampU, bool ClampV>
void LinearLevel(const RasterLevel& l, const float* u, const float* v, int n, uint32_t* out) {
    LevelView view;
    ViewOf(l, true, &view);
    for (int j = 0; j < n; j += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j),
                        Bilinear4<ClampU, ClampV>(view, _mm_load_ps(u + j), _mm_load_ps(v + j)));
}

template <bool ClampU, bool ClampV>
void PointLevel(const RasterLevel& l, const float* u, const float* v, int n, uint32_t* out) {
    const int wm = l.width - 1, hm = l.height - 1, shift = Shift(l.width);
    const __m128 su = _mm_set1_ps(static_cast<float>(l.width)), sv = _mm_set1_ps(static_cast<float>(l.height));
    alignas(16) int32_t xs[4], ys[4];
    for (int j = 0; j < n; j += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), Floor4(_mm_mul_ps(_mm_load_ps(u + j), su)));
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), Floor4(_mm_mul_ps(_mm_load_ps(v + j), sv)));
        for (int k = 0; k < 4; ++k) {
            int x = ClampU ? ClampIndex(xs[k], l.width) : xs[k] & wm;
            int y = ClampV ? ClampIndex(ys[k], l.height) : ys[k] & hm;
            out[j + k] = l.texels[(y << shift) + x];
        }
    }
}

// Samples one level for the batch's pixels.
void SampleLevelChunk(const Sampler& s, const RasterLevel& l, bool linear, const float* u, const float* v, int nl,
                      int nv, uint32_t* out) {
    if (!s.tex->pow2) {
        for (int j = 0; j < nl; ++j) out[j] = SampleLevel(l, u[j], v[j], s, linear);
        for (int j = nl; j < nv; ++j) out[j] = out[0];
        return;
    }
    switch ((s.clampU ? 1 : 0) | (s.clampV ? 2 : 0) | (linear ? 4 : 0)) {
    case 0: PointLevel<false, false>(l, u, v, nv, out); break;
    case 1: PointLevel<true, false>(l, u, v, nv, out); break;
    case 2: PointLevel<false, true>(l, u, v, nv, out); break;
    case 3: PointLevel<true, true>(l, u, v, nv, out); break;
    case 4: LinearLevel<false, false>(l, u, v, nv, out); break;
    case 5: LinearLevel<true, false>(l, u, v, nv, out); break;
    case 6: LinearLevel<false, true>(l, u, v, nv, out); break;
    default: LinearLevel<true, true>(l, u, v, nv, out); break;
    }
}

// a + (b - a) * f / 256 for groups of four packed pixels, f 0..255.
void LerpChunk(uint32_t* a, const uint32_t* b, int f, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * f));
    for (int i = 0; i < n; i += 4) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i lo = LerpW2(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero), w2);
        __m128i hi = LerpW2(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero), w2);
        _mm_store_si128(reinterpret_cast<__m128i*>(a + i), _mm_packus_epi16(lo, hi));
    }
}

// ---- Colour operations on groups of four packed pixels ----

void Modulate(const uint32_t* a, const uint32_t* b, uint32_t* out, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    for (int i = 0; i < n; i += 4) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i lo = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_add_epi16(_mm_unpacklo_epi8(y, zero), one)), 8);
        __m128i hi = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_add_epi16(_mm_unpackhi_epi8(y, zero), one)), 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
}

void AddSat(const uint32_t* a, const uint32_t* b, uint32_t* out, int n) {
    for (int i = 0; i < n; i += 4) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_adds_epu8(x, y));
    }
}

// Keeps the colour of `out` with the alpha of `alpha`.
void MergeAlpha(uint32_t* out, const uint32_t* alpha, int n) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < n; i += 4) {
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(out + i));
        __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(alpha + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i),
                        _mm_or_si128(_mm_and_si128(c, rgb), _mm_andnot_si128(rgb, a)));
    }
}

void ApplyOp(RasterOp op, const uint32_t* a1, const uint32_t* a2, uint32_t* out, int n) {
    switch (op) {
    case RASTER_OP_MODULATE: Modulate(a1, a2, out, n); break;
    case RASTER_OP_ADD: AddSat(a1, a2, out, n); break;
    case RASTER_OP_SELECTARG2: std::memcpy(out, a2, sizeof(uint32_t) * static_cast<size_t>(n)); break;
    default: std::memcpy(out, a1, sizeof(uint32_t) * static_cast<size_t>(n)); break;
    }
}

inline bool Compare(RasterCompare f, float a, float b) {
    switch (f) {
    case RASTER_NEVER: return false;
    case RASTER_LESS: return a < b;
    case RASTER_EQUAL: return a == b;
    case RASTER_LESSEQUAL: return a <= b;
    case RASTER_GREATER: return a > b;
    case RASTER_NOTEQUAL: return a != b;
    case RASTER_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

// Pixel offsets for each 4-bit test mask, for compacting the pixels that pass.
struct MaskTable {
    int32_t idx[16][4];
    int count[16];
    MaskTable() {
        for (int m = 0; m < 16; ++m) {
            int c = 0;
            for (int b = 0; b < 4; ++b)
                if (m & (1 << b)) idx[m][c++] = b;
            for (int b = c; b < 4; ++b) idx[m][b] = 0;
            count[m] = c;
        }
    }
};
const MaskTable kMasks;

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

// Depth values of the chunk's pixels and the list of those that pass the test.
template <RasterCompare F>
int DepthPass(const float* zrow, float* dep, int32_t* live, int n) {
    int nl = 0, i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 d = _mm_load_ps(dep + i);
        __m128 b = _mm_loadu_ps(zrow + i);
        int m = _mm_movemask_ps(CompareVec(F, d, b));
        const int32_t* ix = kMasks.idx[m];
        __m128i base = _mm_set1_epi32(i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(live + nl),
                         _mm_add_epi32(base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ix))));
        nl += kMasks.count[m];
    }
    for (; i < n; ++i)
        if (Compare(F, dep[i], zrow[i])) live[nl++] = i;
    return nl;
}

int DepthPassAny(RasterCompare f, const float* zrow, float* dep, int32_t* live, int n) {
    switch (f) {
    case RASTER_NEVER: return 0;
    case RASTER_LESS: return DepthPass<RASTER_LESS>(zrow, dep, live, n);
    case RASTER_EQUAL: return DepthPass<RASTER_EQUAL>(zrow, dep, live, n);
    case RASTER_LESSEQUAL: return DepthPass<RASTER_LESSEQUAL>(zrow, dep, live, n);
    case RASTER_GREATER: return DepthPass<RASTER_GREATER>(zrow, dep, live, n);
    case RASTER_NOTEQUAL: return DepthPass<RASTER_NOTEQUAL>(zrow, dep, live, n);
    case RASTER_GREATEREQUAL: return DepthPass<RASTER_GREATEREQUAL>(zrow, dep, live, n);
    default: {
        for (int i = 0; i < n; ++i) live[i] = i;
        return n;
    }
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

// The pixels of one triangle that passed the depth test, gathered over several
// rows so that texturing and combining run on many pixels at once.
constexpr int kBatch = 128;
constexpr int kBatchPad = kBatch + kChunk + 4;
struct Batch {
    alignas(16) float px[kBatchPad], py[kBatchPad];  // pixel centres from the reference point
    alignas(16) float dep[kBatchPad];
    uint32_t zoff[kBatchPad], coff[kBatchPad];  // places in the depth and colour buffers
    int n = 0;
};

void ShadeBatch(const Draw& d, const Tri& tr, Batch& b);

// Depth-tests pixels [x, x + n) of row y and adds those that pass to the batch.
void DepthChunk(const Draw& d, const Tri& tr, int y, int x, int n, Batch& b) {
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    float fx = static_cast<float>(x) + 0.5f - tr.ax;
    float fy = static_cast<float>(y) + 0.5f - tr.ay;
    alignas(16) float dep[kPad];
    alignas(16) int32_t live[kPad];
    int nl;
    if (d.depth) {
        float* zrow = t.depth + static_cast<size_t>(y) * t.depthPitch + x;
        const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
        if (!d.depthW) {
            float z0 = tr.z.At(fx, fy), dz = tr.z.dx;
            __m128 zv = _mm_set1_ps(z0), dzv = _mm_set1_ps(dz);
            for (int i = 0; i < n; i += 4)
                _mm_store_ps(dep + i, _mm_add_ps(zv, _mm_mul_ps(dzv, _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), steps))));
        } else {
            float o0 = tr.oow.At(fx, fy), dO = tr.oow.dx;
            __m128 ov = _mm_set1_ps(o0), dov = _mm_set1_ps(dO);
            __m128 sc = _mm_set1_ps(st.wScale), off = _mm_set1_ps(st.wOffset);
            for (int i = 0; i < n; i += 4) {
                __m128 o = _mm_add_ps(ov, _mm_mul_ps(dov, _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), steps)));
                _mm_store_ps(dep + i, _mm_add_ps(_mm_div_ps(sc, o), off));
            }
        }
        nl = DepthPassAny(st.depthFunc, zrow, dep, live, n);
    } else {
        for (int i = 0; i < n; ++i) live[i] = i;
        nl = n;
    }
    auto zbase = static_cast<uint32_t>(static_cast<size_t>(y) * t.depthPitch + x);
    auto cbase = static_cast<uint32_t>(static_cast<size_t>(y) * t.colorPitch + x);
    for (int j = 0; j < nl; ++j) {
        int k = live[j], m = b.n + j;
        b.px[m] = fx + static_cast<float>(k);
        b.py[m] = fy;
        b.dep[m] = dep[k];
        b.zoff[m] = zbase + static_cast<uint32_t>(k);
        b.coff[m] = cbase + static_cast<uint32_t>(k);
    }
    b.n += nl;
    if (b.n >= kBatch) ShadeBatch(d, tr, b);
}

// Textures, combines, tests and writes the batch's pixels, and empties it.
void ShadeBatch(const Draw& d, const Tri& tr, Batch& b) {
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    int nl = b.n;
    b.n = 0;
    if (nl == 0) return;
    for (int j = nl; j < nl + 4; ++j) {
        b.px[j] = b.px[nl - 1];
        b.py[j] = b.py[nl - 1];
        b.dep[j] = b.dep[nl - 1];
        b.zoff[j] = b.zoff[nl - 1];
        b.coff[j] = b.coff[nl - 1];
    }
    int nv = (nl + 3) & ~3;  // pixels processed four at a time
    auto at = [&](const Plane& p, int j) {
        return _mm_add_ps(_mm_set1_ps(p.c), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.dx), _mm_load_ps(b.px + j)),
                                                       _mm_mul_ps(_mm_set1_ps(p.dy), _mm_load_ps(b.py + j))));
    };

    // Texture coordinates of the live pixels.
    alignas(16) float w[kBatchPad];
    alignas(16) float cu[2][kBatchPad], cv[2][kBatchPad];
    if (d.anyTex) {
        for (int j = 0; j < nv; j += 4) {
            __m128 wv = _mm_set1_ps(1.0f);
            if (d.persp) wv = _mm_div_ps(wv, at(tr.q, j));
            _mm_store_ps(w + j, wv);
            for (int c = 0; c < 2; ++c) {
                if (!d.needCoord[c]) continue;
                _mm_store_ps(cu[c] + j, _mm_mul_ps(at(tr.uq[c], j), wv));
                _mm_store_ps(cv[c] + j, _mm_mul_ps(at(tr.vq[c], j), wv));
            }
        }
    }

    // Diffuse colour.
    alignas(16) uint32_t dif[kBatchPad];
    if (d.needDiffuse) {
        if (st.flatShade || tr.constant) {
            std::fill(dif, dif + nv, tr.flat);
        } else {
            const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
            for (int j = 0; j < nv; j += 4) {
                __m128i r = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, at(tr.r, j))));
                __m128i g = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, at(tr.g, j))));
                __m128i bl = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, at(tr.b, j))));
                __m128i a = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, at(tr.a, j))));
                __m128i px = _mm_or_si128(_mm_or_si128(bl, _mm_slli_epi32(g, 8)),
                                          _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
                _mm_store_si128(reinterpret_cast<__m128i*>(dif + j), px);
            }
        }
    }

    // Texels of every stage that has a texture.
    alignas(16) uint32_t tex[RASTER_MAX_STAGES][kBatchPad];
    alignas(16) uint8_t kill[kBatchPad];
    bool anyKill = false;
    for (int s = 0; s < d.nStages; ++s) {
        if (!d.stageTex[s]) continue;
        const Sampler& sp = d.samp[s];
        const float* us = cu[sp.coord];
        const float* vs = cv[sp.coord];
        float lod = sp.lod;
        if (sp.perPixelLod) {
            // Level of detail from the screen-space derivatives of the coordinates
            // at the batch's middle pixel.
            const Plane& U = tr.uq[sp.coord];
            const Plane& V = tr.vq[sp.coord];
            int j = nl / 2;
            float u = us[j], v = vs[j], ww = w[j];
            float dux = (U.dx - u * tr.q.dx) * ww, dvx = (V.dx - v * tr.q.dx) * ww;
            float duy = (U.dy - u * tr.q.dy) * ww, dvy = (V.dy - v * tr.q.dy) * ww;
            float w2 = sp.w0 * sp.w0, h2 = sp.h0 * sp.h0;
            float rx = dux * dux * w2 + dvx * dvx * h2;
            float ry = duy * duy * w2 + dvy * dvy * h2;
            float r = rx > ry ? rx : ry;
            lod = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
        }
        uint32_t* out = tex[s];
        LevelPick pick = PickLevels(sp, lod);
        SampleLevelChunk(sp, *pick.a, pick.linear, us, vs, nl, nv, out);
        if (pick.b) {
            alignas(16) uint32_t second[kBatchPad];
            SampleLevelChunk(sp, *pick.b, pick.linear, us, vs, nl, nv, second);
            LerpChunk(out, second, pick.f, nv);
        }
        if (sp.keyForce) {
            for (int j = 0; j < nl; ++j) out[j] |= 0xFF000000u;
        } else if (sp.keyTest) {
            if (!anyKill) {
                std::memset(kill, 0, static_cast<size_t>(nl));
                anyKill = true;
            }
            for (int j = 0; j < nl; ++j) kill[j] |= (out[j] >> 24) < 128;
        }
    }

    // Stage chain. `cur` is the colour so far; each stage writes the other buffer.
    alignas(16) uint32_t bufs[2][kBatchPad], al[kBatchPad], whiteBuf[kBatchPad];
    bool whiteReady = false;
    auto white = [&]() {
        if (!whiteReady) {
            std::fill(whiteBuf, whiteBuf + nv, 0xFFFFFFFFu);
            whiteReady = true;
        }
        return whiteBuf;
    };
    uint32_t* cur = d.needDiffuse ? dif : white();
    int next = 0;
    for (int s = 0; s < d.nStages; ++s) {
        const RasterStage& sg = st.stages[s];
        auto arg = [&](RasterArg a) -> uint32_t* {
            switch (a) {
            case RASTER_ARG_DIFFUSE: return dif;
            case RASTER_ARG_CURRENT: return cur;
            default: return d.stageTex[s] ? tex[s] : white();
            }
        };
        uint32_t* out = bufs[next];
        next ^= 1;
        if (sg.alphaOp == sg.colorOp && sg.alphaArg1 == sg.colorArg1 && sg.alphaArg2 == sg.colorArg2) {
            uint32_t* a1 = arg(sg.colorArg1);
            uint32_t* a2 = arg(sg.colorArg2);
            // Modulating by a white vertex colour changes nothing.
            if (sg.colorOp == RASTER_OP_MODULATE && tr.white && a2 == dif) {
                cur = a1;
            } else if (sg.colorOp == RASTER_OP_MODULATE && tr.white && a1 == dif) {
                cur = a2;
            } else if (sg.colorOp == RASTER_OP_SELECTARG1) {
                cur = a1;
            } else if (sg.colorOp == RASTER_OP_SELECTARG2) {
                cur = a2;
            } else {
                ApplyOp(sg.colorOp, a1, a2, out, nv);
                cur = out;
            }
            continue;
        }
        ApplyOp(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2), out, nv);
        const uint32_t* alpha = cur;
        if (sg.alphaOp != RASTER_OP_DISABLE) {
            ApplyOp(sg.alphaOp, arg(sg.alphaArg1), arg(sg.alphaArg2), al, nv);
            alpha = al;
        }
        MergeAlpha(out, alpha, nv);
        cur = out;
    }

    // Keying and the alpha test.
    bool keyColor = st.keyMode == RASTER_KEY_COLOR;
    if (anyKill || keyColor || st.alphaTest) {
        if (!anyKill) std::memset(kill, 0, static_cast<size_t>(nl));
        uint32_t key = st.keyColor & 0x00FFFFFFu;
        int m = 0;
        for (int j = 0; j < nl; ++j) {
            uint32_t px = cur[j];
            bool ok = !kill[j];
            if (keyColor && (px & 0x00FFFFFFu) == key) ok = false;
            if (st.alphaTest && !Compare(st.alphaFunc, static_cast<float>(px >> 24), static_cast<float>(st.alphaRef)))
                ok = false;
            if (ok) {
                b.zoff[m] = b.zoff[j];
                b.coff[m] = b.coff[j];
                b.dep[m] = b.dep[j];
                cur[m] = px;
                ++m;
            }
        }
        nl = m;
    }

    // Depth and colour writes.
    if (d.depthWrite)
        for (int j = 0; j < nl; ++j) t.depth[b.zoff[j]] = b.dep[j];
    if (!st.colorWrite) return;
    auto pix = [&](int j) -> uint16_t& { return t.color[b.coff[j]]; };
    switch (d.blendKind) {
    case Draw::BLEND_COPY:
        for (int j = 0; j < nl; ++j) pix(j) = RasterTo565(cur[j]);
        break;
    case Draw::BLEND_ALPHA:
        for (int j = 0; j < nl; ++j) {
            uint32_t s = cur[j];
            uint32_t a = s >> 24;
            if (a == 255) {
                pix(j) = RasterTo565(s);
            } else if (a != 0) {
                uint16_t& dst = pix(j);
                dst = RasterTo565(Lerp(RasterFrom565(dst), s, static_cast<int>(a + (a >> 7))));
            }
        }
        break;
    case Draw::BLEND_ADD:
        for (int j = 0; j < nl; ++j) {
            uint32_t s = cur[j];
            uint32_t a = s >> 24;
            if (a == 0) continue;
            uint16_t& dst = pix(j);
            uint32_t sc = a == 255 ? s : Lerp(0, s, static_cast<int>(a + (a >> 7)));
            __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int>(sc)),
                                        _mm_cvtsi32_si128(static_cast<int>(RasterFrom565(dst))));
            dst = RasterTo565(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)));
        }
        break;
    default:
        for (int j = 0; j < nl; ++j) {
            uint32_t s = cur[j];
            int a = static_cast<int>(s >> 24);
            uint16_t& dst = pix(j);
            dst = RasterTo565(BlendGeneric(s, RasterFrom565(dst), BlendFactor(st.srcBlend, a),
                                           BlendFactor(st.dstBlend, a)));
        }
        break;
    }
}

// ---- Whole rows, four pixels at a time ----
//
// The path for textures with power-of-two sides (all the back ends use): each
// group of four pixels of a row is depth-tested, textured, combined, tested and
// written in registers, with no gathering in between. Depth values come out
// exactly as on the batched path; the level of detail is taken about once per
// batch's worth of pixels, at the middle of a row's chunk.

// The levels one stage samples in a chunk.
struct StagePick {
    LevelView a, b;
    int f;     // weight of b; 0: a alone
    int kind;  // 1 clamp u, 2 clamp v, 4 bilinear
    const RasterLevel *la = nullptr, *lb = nullptr;  // the levels the views show
};

template <bool ClampU, bool ClampV>
RASTER_INLINE __m128i Point4(const LevelView& l, __m128 u, __m128 v) {
    __m128i x = Floor4(_mm_mul_ps(u, l.su));
    __m128i y = Floor4(_mm_mul_ps(v, l.sv));
    x = ClampU ? ClampVec(x, l.wm) : _mm_and_si128(x, l.wm);
    y = ClampV ? ClampVec(y, l.hm) : _mm_and_si128(y, l.hm);
    alignas(16) int32_t xs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_add_epi32(_mm_sll_epi32(y, l.shift), x));
    const uint32_t* tx = l.tx;
    __m128i lo = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[xs[0]])),
                                    _mm_cvtsi32_si128(static_cast<int>(tx[xs[1]])));
    __m128i hi = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[xs[2]])),
                                    _mm_cvtsi32_si128(static_cast<int>(tx[xs[3]])));
    return _mm_unpacklo_epi64(lo, hi);
}

RASTER_INLINE __m128i SampleView(int kind, const LevelView& l, __m128 u, __m128 v) {
    // The common kinds first, without the jump.
    if (kind == 0) return Point4<false, false>(l, u, v);
    if (kind == 4) return Bilinear4<false, false>(l, u, v);
    switch (kind) {
    case 0: return Point4<false, false>(l, u, v);
    case 1: return Point4<true, false>(l, u, v);
    case 2: return Point4<false, true>(l, u, v);
    case 3: return Point4<true, true>(l, u, v);
    case 4: return Bilinear4<false, false>(l, u, v);
    case 5: return Bilinear4<true, false>(l, u, v);
    case 6: return Bilinear4<false, true>(l, u, v);
    default: return Bilinear4<true, true>(l, u, v);
    }
}

// a + (b - a) * f / 256 on four packed pixels, one weight (0..255) for all.
RASTER_INLINE __m128i Lerp4(__m128i x, __m128i y, int f) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * f));
    __m128i lo = LerpW2(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero), w2);
    __m128i hi = LerpW2(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero), w2);
    return _mm_packus_epi16(lo, hi);
}

RASTER_INLINE __m128i SampleStage(const StagePick& p, __m128 u, __m128 v) {
    __m128i t = SampleView(p.kind, p.a, u, v);
    if (p.f) t = Lerp4(t, SampleView(p.kind, p.b, u, v), p.f);
    return t;
}

RASTER_INLINE __m128i Modulate4(__m128i x, __m128i y) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_add_epi16(_mm_unpacklo_epi8(y, zero), one)), 8);
    __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_add_epi16(_mm_unpackhi_epi8(y, zero), one)), 8);
    return _mm_packus_epi16(lo, hi);
}

RASTER_INLINE __m128i Op4(RasterOp op, __m128i a, __m128i b) {
    switch (op) {
    case RASTER_OP_MODULATE: return Modulate4(a, b);
    case RASTER_OP_ADD: return _mm_adds_epu8(a, b);
    case RASTER_OP_SELECTARG2: return b;
    default: return a;
    }
}

RASTER_INLINE __m128i Select4(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

inline __m128i CompareInt4(RasterCompare f, __m128i a, __m128i b) {
    switch (f) {
    case RASTER_NEVER: return _mm_setzero_si128();
    case RASTER_LESS: return _mm_cmplt_epi32(a, b);
    case RASTER_EQUAL: return _mm_cmpeq_epi32(a, b);
    case RASTER_LESSEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(a, b), _mm_set1_epi32(-1));
    case RASTER_GREATER: return _mm_cmpgt_epi32(a, b);
    case RASTER_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(a, b), _mm_set1_epi32(-1));
    case RASTER_GREATEREQUAL: return _mm_xor_si128(_mm_cmplt_epi32(a, b), _mm_set1_epi32(-1));
    default: return _mm_set1_epi32(-1);
    }
}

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

// The colour written over `dst` (5-6-5 in 32-bit lanes), as 5-6-5.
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

// Picks the levels of every textured stage for a chunk whose middle pixel lies
// at (fx, fy) from the reference point.
void PickChunk(const Draw& d, const Tri& tr, float fx, float fy, ChunkCtx& c) {
    float q = d.persp ? tr.q.c + (tr.q.dx * fx + tr.q.dy * fy) : 1.0f;
    float ww = d.persp ? 1.0f / q : 1.0f;
    for (int s = 0; s < d.nStages; ++s) {
        if (!d.stageTex[s]) continue;
        const Sampler& sp = d.samp[s];
        float lod = sp.lod;
        if (sp.perPixelLod) {
            const Plane& U = tr.uq[sp.coord];
            const Plane& V = tr.vq[sp.coord];
            float u = (U.c + (U.dx * fx + U.dy * fy)) * ww, v = (V.c + (V.dx * fx + V.dy * fy)) * ww;
            float dux = (U.dx - u * tr.q.dx) * ww, dvx = (V.dx - v * tr.q.dx) * ww;
            float duy = (U.dy - u * tr.q.dy) * ww, dvy = (V.dy - v * tr.q.dy) * ww;
            float w2 = sp.w0 * sp.w0, h2 = sp.h0 * sp.h0;
            float rx = dux * dux * w2 + dvx * dvx * h2;
            float ry = duy * duy * w2 + dvy * dvy * h2;
            float r = rx > ry ? rx : ry;
            lod = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
        }
        LevelPick p = PickLevels(sp, lod);
        StagePick& o = c.pick[s];
        int kind = (sp.clampU ? 1 : 0) | (sp.clampV ? 2 : 0) | (p.linear ? 4 : 0);
        if (o.la != p.a || o.kind != kind) {
            ViewOf(*p.a, p.linear, &o.a);
            o.la = p.a;
            o.lb = nullptr;
        }
        if (p.b && o.lb != p.b) {
            ViewOf(*p.b, p.linear, &o.b);
            o.lb = p.b;
        }
        o.kind = kind;
        o.f = p.b ? p.f : 0;
    }
}

// Pixels [x, x + n) of row y, n <= kChunk, cut into chunks as on the batched path.
template <RasterDepthMode DM, int Prog, int Blend>
void FastChunk(const Draw& d, const Tri& tr, int y, int x, int n, ChunkCtx& c) {
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    float fx = static_cast<float>(x) + 0.5f - tr.ax;
    float fy = static_cast<float>(y) + 0.5f - tr.ay;
    const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    float* zrow = DM != RASTER_DEPTH_OFF ? t.depth + static_cast<size_t>(y) * t.depthPitch + x : nullptr;
    uint16_t* crow = t.color + static_cast<size_t>(y) * t.colorPitch + x;
    float z0 = 0, dz = 0;
    if (DM == RASTER_DEPTH_Z) {
        z0 = tr.z.At(fx, fy);
        dz = tr.z.dx;
    } else if (DM == RASTER_DEPTH_W) {
        z0 = tr.oow.At(fx, fy);
        dz = tr.oow.dx;
    }
    const __m128 zv = _mm_set1_ps(z0), dzv = _mm_set1_ps(dz);
    const __m128 sc = _mm_set1_ps(st.wScale), off = _mm_set1_ps(st.wOffset);
    const __m128 nv = _mm_set1_ps(static_cast<float>(n));
    const RasterCompare depthFunc = st.depthFunc;
    const bool gouraud = d.needDiffuse && !st.flatShade && !tr.constant;
    const bool needKill = d.anyKeyTest || st.keyMode == RASTER_KEY_COLOR || st.alphaTest;
    // The draw's switches in locals, so that the group loop keeps them in registers.
    const bool anyTex = d.anyTex, persp = d.persp, depthWrite = d.depthWrite, colorWrite = st.colorWrite;
    const bool needCoord[2] = {d.needCoord[0], d.needCoord[1]};
    const bool second = d.nStages > 1;
    const __m128i white = _mm_set1_epi32(-1), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i flat = _mm_set1_epi32(static_cast<int>(d.needDiffuse ? tr.flat : 0xFFFFFFFFu));
    // Depth first, for the whole chunk: the groups with pixels that pass.
    alignas(16) float depv[kChunk], oldv[kChunk];
    alignas(16) int32_t livev[kChunk];
    int groups[kChunk / 4], ng = 0;
    for (int i = 0; i < n; i += 4) {
        int m = n - i < 4 ? n - i : 4;
        __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), steps);
        __m128i live = _mm_castps_si128(_mm_cmplt_ps(fi, nv));
        if (DM != RASTER_DEPTH_OFF) {
            __m128 dep = _mm_add_ps(zv, _mm_mul_ps(dzv, fi));
            if (DM == RASTER_DEPTH_W) dep = _mm_add_ps(_mm_div_ps(sc, dep), off);
            __m128 old;
            if (m == 4) {
                old = _mm_loadu_ps(zrow + i);
            } else {
                alignas(16) float zt[4];
                for (int k = 0; k < 4; ++k) zt[k] = k < m ? zrow[i + k] : 0.0f;
                old = _mm_load_ps(zt);
            }
            __m128 pass = depthFunc == RASTER_LESSEQUAL ? _mm_cmple_ps(dep, old) : CompareVec(depthFunc, dep, old);
            live = _mm_and_si128(live, _mm_castps_si128(pass));
            _mm_store_ps(depv + i, dep);
            _mm_store_ps(oldv + i, old);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(livev + i), live);
        groups[ng] = i;
        ng += _mm_movemask_ps(_mm_castsi128_ps(live)) != 0;
    }
    if (ng == 0) return;

    bool ready = false;
    for (int g = 0; g < ng; ++g) {
        int i = groups[g];
        int m = n - i < 4 ? n - i : 4;
        __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), steps);
        __m128i live = _mm_load_si128(reinterpret_cast<const __m128i*>(livev + i));
        __m128 dep = _mm_setzero_ps(), old = _mm_setzero_ps();
        alignas(16) float zt[4];
        if (DM != RASTER_DEPTH_OFF) {
            dep = _mm_load_ps(depv + i);
            old = _mm_load_ps(oldv + i);
        }
        if (!ready) {
            // Set up the chunk at its first visible group.
            ready = true;
            if (c.lodLeft <= 0) {
                PickChunk(d, tr, fx + static_cast<float>(n / 2), fy, c);
                c.lodLeft = c.lodPerPixel ? kBatch : 1 << 30;
            }
            c.lodLeft -= n;
            if (d.anyTex) {
                c.q = LaneOf(tr.q, fx, fy);
                for (int k = 0; k < 2; ++k)
                    if (d.needCoord[k]) {
                        c.u[k] = LaneOf(tr.uq[k], fx, fy);
                        c.v[k] = LaneOf(tr.vq[k], fx, fy);
                    }
            }
            if (gouraud) {
                c.r = LaneOf(tr.r, fx, fy);
                c.g = LaneOf(tr.g, fx, fy);
                c.b = LaneOf(tr.b, fx, fy);
                c.a = LaneOf(tr.a, fx, fy);
            }
        }

        // Texture coordinates and the diffuse colour.
        __m128 cu[2], cv[2];
        if (anyTex) {
            __m128 wv = _mm_set1_ps(1.0f);
            if (persp) wv = _mm_div_ps(wv, c.q.At(fi));
            for (int k = 0; k < 2; ++k) {
                if (!needCoord[k]) continue;
                cu[k] = _mm_mul_ps(c.u[k].At(fi), wv);
                cv[k] = _mm_mul_ps(c.v[k].At(fi), wv);
            }
        }
        __m128i dif = flat;
        if (gouraud) {
            const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
            __m128i r = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, c.r.At(fi))));
            __m128i g = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, c.g.At(fi))));
            __m128i bl = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, c.b.At(fi))));
            __m128i a = _mm_cvttps_epi32(_mm_min_ps(hi, _mm_max_ps(lo, c.a.At(fi))));
            dif = _mm_or_si128(_mm_or_si128(bl, _mm_slli_epi32(g, 8)),
                               _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
        }

        // The stage chain.
        __m128i cur = dif, kill = _mm_setzero_si128();
        if constexpr (Prog == Draw::PROG_MODULATE) {
            // Texture times diffuse, then optionally a second texture added to the colour.
            const Sampler& s0 = d.samp[0];
            __m128i tex = SampleStage(c.pick[0], cu[s0.coord], cv[s0.coord]);
            if (s0.keyForce)
                tex = _mm_or_si128(tex, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
            else if (s0.keyTest)
                kill = _mm_cmplt_epi32(_mm_srli_epi32(tex, 24), _mm_set1_epi32(128));
            cur = tr.white ? tex : Modulate4(tex, dif);
            if (second) {
                const Sampler& s1 = d.samp[1];
                __m128i t1 = SampleStage(c.pick[1], cu[s1.coord], cv[s1.coord]);
                if (s1.keyForce)
                    t1 = _mm_or_si128(t1, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
                else if (s1.keyTest)
                    kill = _mm_or_si128(kill, _mm_cmplt_epi32(_mm_srli_epi32(t1, 24), _mm_set1_epi32(128)));
                cur = Select4(rgb, _mm_adds_epu8(t1, cur), cur);
            }
        }
        for (int s = 0; Prog == Draw::PROG_GENERIC && s < d.nStages; ++s) {
            const RasterStage& sg = st.stages[s];
            __m128i tex = white;
            if (d.stageTex[s]) {
                const Sampler& sp = d.samp[s];
                tex = SampleStage(c.pick[s], cu[sp.coord], cv[sp.coord]);
                if (sp.keyForce)
                    tex = _mm_or_si128(tex, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
                else if (sp.keyTest)
                    kill = _mm_or_si128(kill, _mm_cmplt_epi32(_mm_srli_epi32(tex, 24), _mm_set1_epi32(128)));
            }
            auto arg = [&](RasterArg a) { return a == RASTER_ARG_DIFFUSE ? dif : a == RASTER_ARG_CURRENT ? cur : tex; };
            if (d.sameAlpha[s]) {
                // Modulating by a white vertex colour changes nothing.
                if (sg.colorOp == RASTER_OP_MODULATE && tr.white && sg.colorArg2 == RASTER_ARG_DIFFUSE)
                    cur = arg(sg.colorArg1);
                else if (sg.colorOp == RASTER_OP_MODULATE && tr.white && sg.colorArg1 == RASTER_ARG_DIFFUSE)
                    cur = arg(sg.colorArg2);
                else
                    cur = Op4(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2));
                continue;
            }
            __m128i col = Op4(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2));
            __m128i alpha =
                sg.alphaOp != RASTER_OP_DISABLE ? Op4(sg.alphaOp, arg(sg.alphaArg1), arg(sg.alphaArg2)) : cur;
            cur = _mm_or_si128(_mm_and_si128(col, rgb), _mm_andnot_si128(rgb, alpha));
        }

        // Keying and the alpha test.
        if (needKill) {
            if (st.keyMode == RASTER_KEY_COLOR)
                kill = _mm_or_si128(kill, _mm_cmpeq_epi32(_mm_and_si128(cur, rgb),
                                                          _mm_set1_epi32(static_cast<int>(st.keyColor & 0x00FFFFFFu))));
            if (st.alphaTest)
                kill = _mm_or_si128(kill, _mm_xor_si128(CompareInt4(st.alphaFunc, _mm_srli_epi32(cur, 24),
                                                                    _mm_set1_epi32(st.alphaRef)),
                                                        white));
            live = _mm_andnot_si128(kill, live);
            if (_mm_movemask_ps(_mm_castsi128_ps(live)) == 0) continue;
        }

        // Depth and colour writes.
        if (DM != RASTER_DEPTH_OFF && depthWrite) {
            __m128 nz = _mm_castsi128_ps(Select4(live, _mm_castps_si128(dep), _mm_castps_si128(old)));
            if (m == 4) {
                _mm_storeu_ps(zrow + i, nz);
            } else {
                _mm_store_ps(zt, nz);
                for (int k = 0; k < m; ++k) zrow[i + k] = zt[k];
            }
        }
        if (!colorWrite) continue;
        __m128i dst;
        alignas(16) uint16_t ct[8];
        if (m == 4) {
            dst = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crow + i)), _mm_setzero_si128());
        } else {
            for (int k = 0; k < 4; ++k) ct[k] = k < m ? crow[i + k] : 0;
            dst = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ct)), _mm_setzero_si128());
        }
        __m128i out = Select4(live, BlendGroup<Blend>(d, cur, dst), dst);
        // 16-bit values: shifted into the sign for a signed pack.
        out = _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);
        out = _mm_packs_epi32(out, out);
        if (m == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(crow + i), out);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(ct), out);
            for (int k = 0; k < m; ++k) crow[i + k] = ct[k];
        }
    }
}

using ChunkFn = void (*)(const Draw&, const Tri&, int, int, int, ChunkCtx&);

template <RasterDepthMode DM, int Prog>
ChunkFn ChunkFor(int blend) {
    switch (blend) {
    case Draw::BLEND_COPY: return FastChunk<DM, Prog, Draw::BLEND_COPY>;
    case Draw::BLEND_ALPHA: return FastChunk<DM, Prog, Draw::BLEND_ALPHA>;
    case Draw::BLEND_ADD: return FastChunk<DM, Prog, Draw::BLEND_ADD>;
    default: return FastChunk<DM, Prog, Draw::BLEND_GENERIC>;
    }
}

template <RasterDepthMode DM>
ChunkFn ChunkFor(int prog, int blend) {
    return prog == Draw::PROG_MODULATE ? ChunkFor<DM, Draw::PROG_MODULATE>(blend) : ChunkFor<DM, Draw::PROG_GENERIC>(blend);
}

// The row kernel for a draw's state.
ChunkFn ChunkFor(const Draw& d) {
    if (!d.depth) return ChunkFor<RASTER_DEPTH_OFF>(d.prog, d.blendKind);
    if (d.depthW) return ChunkFor<RASTER_DEPTH_W>(d.prog, d.blendKind);
    return ChunkFor<RASTER_DEPTH_Z>(d.prog, d.blendKind);
}

void Prepare(Draw& d, const RasterTarget& t, const RasterState& s) {
    d.t = &t;
    d.s = &s;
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
        auto uses = [&](RasterArg a) {
            return sg.colorArg1 == a || sg.colorArg2 == a ||
                   (sg.alphaOp != RASTER_OP_DISABLE && (sg.alphaArg1 == a || sg.alphaArg2 == a));
        };
        bool usesTex = uses(RASTER_ARG_TEXTURE) && sg.texture && sg.texture->levelCount > 0;
        if (uses(RASTER_ARG_DIFFUSE) || (i == 0 && uses(RASTER_ARG_CURRENT))) d.needDiffuse = true;
        if (i == 0 && sg.alphaOp == RASTER_OP_DISABLE) d.needDiffuse = true;
        d.stageTex[i] = usesTex;
        if (!usesTex) continue;
        d.anyTex = true;
        Sampler& sp = d.samp[i];
        sp.tex = sg.texture;
        sp.coord = sg.coordSet & 1;
        d.needCoord[sp.coord] = true;
        sp.clampU = sg.addressU == RASTER_CLAMP;
        sp.clampV = sg.addressV == RASTER_CLAMP;
        sp.magLinear = sg.magFilter == RASTER_LINEAR;
        sp.minLinear = sg.minFilter == RASTER_LINEAR;
        sp.mip = sg.mipFilter;
        sp.bias = sg.lodBias;
        sp.w0 = static_cast<float>(sg.texture->levels[0].width);
        sp.h0 = static_cast<float>(sg.texture->levels[0].height);
        sp.keyTest = sg.texture->keyed && s.keyMode == RASTER_KEY_TEXEL;
        sp.keyForce = sg.texture->keyed && s.keyMode != RASTER_KEY_TEXEL;
    }
    d.persp = s.perspective && d.anyTex;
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
    d.depth = s.depthMode != RASTER_DEPTH_OFF && t.depth;
    d.depthW = s.depthMode == RASTER_DEPTH_W;
    d.depthWrite = d.depth && s.depthWrite;
    // Passes that write depth are faster batched: only the pixels that pass
    // the test are shaded, and most do not when much is drawn over.
    if (d.depthWrite) d.fast = false;
    if (!s.blend || (s.srcBlend == RASTER_BLEND_ONE && s.dstBlend == RASTER_BLEND_ZERO))
        d.blendKind = Draw::BLEND_COPY;
    else if (s.srcBlend == RASTER_BLEND_SRCALPHA && s.dstBlend == RASTER_BLEND_INVSRCALPHA)
        d.blendKind = Draw::BLEND_ALPHA;
    else if (s.srcBlend == RASTER_BLEND_SRCALPHA && s.dstBlend == RASTER_BLEND_ONE)
        d.blendKind = Draw::BLEND_ADD;
    else
        d.blendKind = Draw::BLEND_GENERIC;
}

void DrawOne(Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
    const RasterState& s = *d.s;
    float ax = v0.x, ay = v0.y;
    float e1x = v1.x - ax, e1y = v1.y - ay, e2x = v2.x - ax, e2y = v2.y - ay;
    float area = e1x * e2y - e2x * e1y;
    if (!(std::fabs(area) > 1e-8f) || !std::isfinite(area)) return;
    if (s.cull == RASTER_CULL_CW && area > 0) return;
    if (s.cull == RASTER_CULL_CCW && area < 0) return;

    // Rows covered, clipped.
    const RasterVertex* top = &v0;
    const RasterVertex* mid = &v1;
    const RasterVertex* bot = &v2;
    if (mid->y < top->y) std::swap(top, mid);
    if (bot->y < mid->y) std::swap(mid, bot);
    if (mid->y < top->y) std::swap(top, mid);
    int yStart = std::max(CeilInt(top->y - 0.5f), d.clipT);
    int yEnd = std::min(CeilInt(bot->y - 0.5f), d.clipB);
    if (yStart >= yEnd || d.clipL >= d.clipR) return;

    Tri tr;
    tr.ax = ax;
    tr.ay = ay;
    float inv = 1.0f / area;
    auto plane = [&](float a0, float a1, float a2) {
        Plane p;
        float d1 = a1 - a0, d2 = a2 - a0;
        p.c = a0;
        p.dx = (d1 * e2y - d2 * e1y) * inv;
        p.dy = (d2 * e1x - d1 * e2x) * inv;
        return p;
    };
    if (d.depth) {
        if (d.depthW)
            tr.oow = plane(v0.oow, v1.oow, v2.oow);
        else
            tr.z = plane(v0.z, v1.z, v2.z);
    }
    if (d.anyTex) {
        float q0 = d.persp ? v0.q : 1.0f, q1 = d.persp ? v1.q : 1.0f, q2 = d.persp ? v2.q : 1.0f;
        tr.q = plane(q0, q1, q2);
        for (int c = 0; c < 2; ++c) {
            if (!d.needCoord[c]) continue;
            tr.uq[c] = plane(v0.u[c] * q0, v1.u[c] * q1, v2.u[c] * q2);
            tr.vq[c] = plane(v0.v[c] * q0, v1.v[c] * q1, v2.v[c] * q2);
        }
        for (int i = 0; i < d.nStages; ++i) {
            if (!d.stageTex[i]) continue;
            Sampler& sp = d.samp[i];
            bool needLod = sp.tex->levelCount > 1 ? sp.mip != RASTER_MIP_NONE || sp.magLinear != sp.minLinear
                                                  : sp.magLinear != sp.minLinear;
            sp.perPixelLod = needLod && d.persp && (tr.q.dx != 0.0f || tr.q.dy != 0.0f);
            sp.lod = 0;
            if (needLod && !sp.perPixelLod) {
                const Plane& U = tr.uq[sp.coord];
                const Plane& V = tr.vq[sp.coord];
                float w = d.persp ? 1.0f / tr.q.c : 1.0f;
                float rx = (U.dx * U.dx * sp.w0 * sp.w0 + V.dx * V.dx * sp.h0 * sp.h0) * w * w;
                float ry = (U.dy * U.dy * sp.w0 * sp.w0 + V.dy * V.dy * sp.h0 * sp.h0) * w * w;
                float r = std::max(rx, ry);
                sp.lod = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
            }
        }
    }
    if (d.needDiffuse) {
        auto ch = [](uint32_t c, int sh) { return static_cast<float>((c >> sh) & 255); };
        tr.flat = v0.color;
        tr.constant = v0.color == v1.color && v0.color == v2.color;
        tr.white = (s.flatShade || tr.constant) && tr.flat == 0xFFFFFFFFu;
        if (!s.flatShade && !tr.constant) {
            tr.r = plane(ch(v0.color, 16), ch(v1.color, 16), ch(v2.color, 16));
            tr.g = plane(ch(v0.color, 8), ch(v1.color, 8), ch(v2.color, 8));
            tr.b = plane(ch(v0.color, 0), ch(v1.color, 0), ch(v2.color, 0));
            tr.a = plane(ch(v0.color, 24), ch(v1.color, 24), ch(v2.color, 24));
            // Sample colours at pixel centres can run a hair past the vertex values.
            tr.r.c += 0.5f;
            tr.g.c += 0.5f;
            tr.b.c += 0.5f;
            tr.a.c += 0.5f;
        }
    }

    // Edges always run from their upper vertex, so neighbours agree on shared edges.
    float longDx = (bot->x - top->x) / (bot->y - top->y);
    float upperDx = mid->y > top->y ? (mid->x - top->x) / (mid->y - top->y) : 0.0f;
    float lowerDx = bot->y > mid->y ? (bot->x - mid->x) / (bot->y - mid->y) : 0.0f;
    auto span = [&](int y, int* x0, int* x1) {
        float yc = static_cast<float>(y) + 0.5f;
        float xl = top->x + (yc - top->y) * longDx;
        float xs = yc < mid->y ? top->x + (yc - top->y) * upperDx : mid->x + (yc - mid->y) * lowerDx;
        float left = std::min(xl, xs), right = std::max(xl, xs);
        *x0 = std::max(CeilInt(left - 0.5f), d.clipL);
        *x1 = std::min(CeilInt(right - 0.5f), d.clipR);
    };
    const RasterTarget& t = *d.t;
    Batch batch;
    // Rows are fetched a few rows ahead of the one being shaded.
    constexpr int kAhead = 2;
    auto prefetch = [&](int y) {
        if (y >= yEnd) return;
        int a, e;
        span(y, &a, &e);
        if (a >= e) return;
        const char* c = reinterpret_cast<const char*>(t.color + static_cast<size_t>(y) * t.colorPitch);
        for (int x = a & ~31; x < e; x += 32) _mm_prefetch(c + 2 * x, _MM_HINT_T0);
        if (d.depth) {
            const char* z = reinterpret_cast<const char*>(t.depth + static_cast<size_t>(y) * t.depthPitch);
            for (int x = a & ~15; x < e; x += 16) _mm_prefetch(z + 4 * x, _MM_HINT_T0);
        }
    };
    for (int y = yStart; y < yStart + kAhead; ++y) prefetch(y);
    ChunkFn chunkFn = d.fast ? ChunkFor(d) : nullptr;
    ChunkCtx chunk;
    for (int i = 0; i < d.nStages; ++i)
        if (d.stageTex[i] && d.samp[i].perPixelLod) chunk.lodPerPixel = true;
    for (int y = yStart; y < yEnd; ++y) {
        prefetch(y + kAhead);
        int x0, x1;
        span(y, &x0, &x1);
        if (!d.fast) {
            for (int x = x0; x < x1; x += kChunk) DepthChunk(d, tr, y, x, std::min(kChunk, x1 - x), batch);
        } else {
            for (int x = x0; x < x1; x += kChunk) chunkFn(d, tr, y, x, std::min(kChunk, x1 - x), chunk);
        }
    }
    if (!d.fast) ShadeBatch(d, tr, batch);
}

}  // namespace

void RasterDrawTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                         const uint16_t* indices, int triangleCount) {
    if (!target.color || triangleCount <= 0) return;
    Draw d;
    Prepare(d, target, state);
    for (int i = 0; i < triangleCount; ++i)
        DrawOne(d, vertices[indices[3 * i]], vertices[indices[3 * i + 1]], vertices[indices[3 * i + 2]]);
}

void RasterDrawTriangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a,
                        const RasterVertex& b, const RasterVertex& c) {
    if (!target.color) return;
    Draw d;
    Prepare(d, target, state);
    DrawOne(d, a, b, c);
}

void RasterClear(const RasterTarget& target, int left, int top, int right, int bottom, bool clearColor,
                 uint16_t color, bool clearDepth, float depth) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, target.width);
    bottom = std::min(bottom, target.height);
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y) {
        if (clearColor && target.color) {
            uint16_t* row = target.color + static_cast<size_t>(y) * target.colorPitch;
            std::fill(row + left, row + right, color);
        }
        if (clearDepth && target.depth) {
            float* row = target.depth + static_cast<size_t>(y) * target.depthPitch;
            std::fill(row + left, row + right, depth);
        }
    }
}

// ---- Pixel formats ----

namespace {

struct Channel {
    int shift = 0, bits = 0;
    uint32_t mask = 0;
};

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

inline uint32_t Expand(uint32_t pixel, const Channel& c, uint32_t none) {
    if (!c.bits) return none;
    uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.bits >= 8) return v >> (c.bits - 8);
    uint32_t max = (1u << c.bits) - 1;
    return (v * 255 + max / 2) / max;
}

inline uint32_t Shrink(uint32_t v8, const Channel& c) {
    if (!c.bits) return 0;
    uint32_t v = c.bits <= 8 ? v8 >> (8 - c.bits) : (v8 << (c.bits - 8)) | (v8 >> (16 - c.bits));
    return (v << c.shift) & c.mask;
}

inline uint32_t ReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default: return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
    }
}

}  // namespace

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
        if (useKey && px >= keyLow && px <= keyHigh) {
            argb &= 0x00FFFFFFu;
            any = true;
        }
        out[i] = argb;
    }
    return any;
}
