// The walk over a triangle's pixels in a rectangle (a tile), and the batched
// path: each row's span is depth-tested in chunks, and the pixels that pass are
// gathered into a batch (over several rows of the triangle). Only those are
// textured, combined, tested and written, four at a time, each with the levels
// of its cell.
//
// This header is read only by the files that compile it, once for each
// instruction set (CMakeLists.txt writes them); raster_core.h names the set.
#pragma once

#include "platform/raster_core.h"

namespace raster_core {
namespace RASTER_ISA {
namespace {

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

// Bilinear samples of a power-of-two level for `n` pixels (a multiple of four).
template <bool ClampU, bool ClampV>
void LinearLevel(const RasterLevel& l, const float* u, const float* v, int n, uint32_t* out) {
    LevelView view;
    ViewOf(l, true, &view);
    int j = 0;
#if RASTER_WIDE
    for (; j + 8 <= n; j += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            Bilinear8<ClampU, ClampV>(view, _mm256_loadu_ps(u + j), _mm256_loadu_ps(v + j)));
#endif
    for (; j < n; j += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j),
                        Bilinear4<ClampU, ClampV>(view, _mm_load_ps(u + j), _mm_load_ps(v + j)));
}

template <bool ClampU, bool ClampV>
void PointLevel(const RasterLevel& l, const float* u, const float* v, int n, uint32_t* out) {
    const int wm = l.width - 1, hm = l.height - 1, shift = Shift(l.width);
    const __m128 su = _mm_set1_ps(static_cast<float>(l.width)), sv = _mm_set1_ps(static_cast<float>(l.height));
    int j = 0;
#if RASTER_WIDE
    {
        const __m256 su8 = _mm256_set1_ps(static_cast<float>(l.width)), sv8 = _mm256_set1_ps(static_cast<float>(l.height));
        const __m256i wm8 = _mm256_set1_epi32(wm), hm8 = _mm256_set1_epi32(hm);
        const __m128i sh = _mm_cvtsi32_si128(shift);
        alignas(32) int32_t at[8];
        for (; j + 8 <= n; j += 8) {
            __m256i x = Floor8(_mm256_mul_ps(_mm256_loadu_ps(u + j), su8));
            __m256i y = Floor8(_mm256_mul_ps(_mm256_loadu_ps(v + j), sv8));
            x = ClampU ? ClampVec8(x, wm8) : _mm256_and_si256(x, wm8);
            y = ClampV ? ClampVec8(y, hm8) : _mm256_and_si256(y, hm8);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_sll_epi32(y, sh), x));
            RASTER_FROM_MEMORY();
            for (int k = 0; k < 8; ++k) out[j + k] = l.texels[at[k]];
        }
    }
#endif
    alignas(16) int32_t xs[4], ys[4];
    for (; j < n; j += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), Floor4(_mm_mul_ps(_mm_load_ps(u + j), su)));
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), Floor4(_mm_mul_ps(_mm_load_ps(v + j), sv)));
        for (int k = 0; k < 4; ++k) {
            int x = ClampU ? ClampIndex(xs[k], l.width) : xs[k] & wm;
            int y = ClampV ? ClampIndex(ys[k], l.height) : ys[k] & hm;
            out[j + k] = l.texels[(y << shift) + x];
        }
    }
}

// Samples one level for `n` pixels of the batch (a multiple of four).
void SampleLevelChunk(const Sampler& s, const RasterLevel& l, bool linear, const float* u, const float* v, int nv,
                      uint32_t* out) {
    if (!s.tex->pow2) {
        for (int j = 0; j < nv; ++j) out[j] = SampleLevel(l, u[j], v[j], s, linear);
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

// Fills whole groups of four.
inline void Fill4(uint32_t* out, uint32_t value, int n) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (int i = 0; i < n; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(out + i), v);
}

// a + (b - a) * f / 256 for groups of four packed pixels, f 0..255.
void LerpChunk(uint32_t* a, const uint32_t* b, int f, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * f));
    int i = 0;
#if RASTER_WIDE
    // Each half of the register as the four-lane form: pixels [0, 1 | 4, 5] and [2, 3 | 6, 7].
    const __m256i zero8 = _mm256_setzero_si256(), w28 = _mm256_set1_epi16(static_cast<short>(2 * f));
    for (; i + 8 <= n; i += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i lo = LerpW2x8(_mm256_unpacklo_epi8(x, zero8), _mm256_unpacklo_epi8(y, zero8), w28);
        __m256i hi = LerpW2x8(_mm256_unpackhi_epi8(x, zero8), _mm256_unpackhi_epi8(y, zero8), w28);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), _mm256_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; i += 4) {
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

#if RASTER_WIDE
// The same for 8-bit masks: the passing lanes' offsets first, one byte each.
struct MaskTable8 {
    alignas(8) uint8_t idx[256][8];
    MaskTable8() {
        for (int m = 0; m < 256; ++m) {
            int c = 0;
            for (int b = 0; b < 8; ++b)
                if (m & (1 << b)) idx[m][c++] = static_cast<uint8_t>(b);
            for (int b = c; b < 8; ++b) idx[m][b] = 0;
        }
    }
};
const MaskTable8 kMasks8;
#endif

// ---- The batched path ----

// The pixels of one triangle that passed the depth test, gathered over several
// rows so that texturing and combining run on many pixels at once. They come in
// runs, one per cell; each run is padded to a whole group of four with copies of
// its last pixel. A copy comes out as its pixel does, and lies in the same group
// of four: written once more, it writes the same value again.
constexpr int kRunMax = kCellW * kBandRows;
constexpr int kBatchCap = kBatch + kRunMax + 8;
struct Run {
    int start, end;
    LevelPick levels[RASTER_MAX_STAGES];
};
struct Batch {
    const DepthView* z = nullptr;  // where zoff counts from
    alignas(16) float px[kBatchCap], py[kBatchCap];  // pixel centres from the reference point
    alignas(16) float dep[kBatchCap];
    uint32_t zoff[kBatchCap], coff[kBatchCap];  // places in the depth and colour buffers
    uint8_t pad[kBatchCap];                     // a copy that pads a run
    int n = 0, runStart = 0, nRuns = 0;
    Run runs[kBatchCap / 4];
};

void ShadeBatch(const Draw& d, const Tri& tr, Batch& b);

// Adds the pixels of a chunk whose depth values `dep` pass the test against the
// row's `zrow` (all of them for ALWAYS) to the batch.
template <RasterCompare F>
void AddPassing(const float* zrow, const float* dep, const float* pxs, float fy, uint32_t zbase, uint32_t cbase,
                int n, Batch& b) {
    int at = b.n;
    int i = 0;
#if RASTER_WIDE
    // Eight at a time, the last group too, the passing pixels moved to the
    // front in one step whatever the mask (no branch on how many pass): what
    // lies past them is written over by the next group or left past the
    // batch's end. The pixels go into the batch in the same order as four at a
    // time.
    {
        const __m256 fy8 = _mm256_set1_ps(fy);
        const __m256i lanes8 = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        const __m256i z8 = _mm256_set1_epi32(static_cast<int>(zbase)), c8 = _mm256_set1_epi32(static_cast<int>(cbase));
        for (; i < n; i += 8) {
            const int left = n - i;
            int m8 = left >= 8 ? 0xFF : (1 << left) - 1;
            if (F != RASTER_ALWAYS) {
                // Only the lanes in the row are read.
                __m256 old = left >= 8 ? _mm256_loadu_ps(zrow + i)
                                       : _mm256_maskload_ps(zrow + i, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes8));
                m8 &= _mm256_movemask_ps(CompareVec8(F, _mm256_load_ps(dep + i), old));
            }
            __m256i sel = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kMasks8.idx[m8])));
            __m256i offs = _mm256_add_epi32(_mm256_set1_epi32(i), sel);
            _mm256_storeu_ps(b.px + at, _mm256_permutevar8x32_ps(_mm256_load_ps(pxs + i), sel));
            _mm256_storeu_ps(b.py + at, fy8);
            _mm256_storeu_ps(b.dep + at, _mm256_permutevar8x32_ps(_mm256_load_ps(dep + i), sel));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.zoff + at), _mm256_add_epi32(z8, offs));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.coff + at), _mm256_add_epi32(c8, offs));
            std::memset(b.pad + at, 0, 8);
            at += __builtin_popcount(static_cast<unsigned>(m8));
        }
    }
#else
    const __m128 fyv = _mm_set1_ps(fy);
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    for (; i < n; i += 4) {
        int m = n - i >= 4 ? 0xF : (1 << (n - i)) - 1;
        if (F != RASTER_ALWAYS) {
            __m128 old;
            if (n - i >= 4) {
                old = _mm_loadu_ps(zrow + i);
            } else {
                alignas(16) float zt[4] = {0, 0, 0, 0};
                for (int k = 0; k < n - i; ++k) zt[k] = zrow[i + k];
                old = _mm_load_ps(zt);
            }
            m &= _mm_movemask_ps(CompareVec(F, _mm_load_ps(dep + i), old));
        }
        if (m == 0xF) {
            // All four pass, as most do.
            __m128i offs = _mm_add_epi32(_mm_set1_epi32(i), lanes);
            _mm_storeu_ps(b.px + at, _mm_load_ps(pxs + i));
            _mm_storeu_ps(b.py + at, fyv);
            _mm_storeu_ps(b.dep + at, _mm_load_ps(dep + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.zoff + at),
                             _mm_add_epi32(_mm_set1_epi32(static_cast<int>(zbase)), offs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.coff + at),
                             _mm_add_epi32(_mm_set1_epi32(static_cast<int>(cbase)), offs));
            std::memset(b.pad + at, 0, 4);
            at += 4;
            continue;
        }
        for (int c = 0; c < kMasks.count[m]; ++c, ++at) {
            int k = i + kMasks.idx[m][c];
            b.px[at] = pxs[k];
            b.py[at] = fy;
            b.dep[at] = dep[k];
            b.zoff[at] = zbase + static_cast<uint32_t>(k);
            b.coff[at] = cbase + static_cast<uint32_t>(k);
            b.pad[at] = 0;
        }
    }
#endif
    b.n = at;
}

// Depth-tests pixels [x, x + n) of row y and adds those that pass to the batch.
void DepthChunk(const Draw& d, const Tri& tr, int y, int x, int n, Batch& b) {
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    const float fy = PixelY(y, tr);
    alignas(32) float dep[kPad], pxs[kPad];
#if RASTER_WIDE
    const __m256 ax = _mm256_set1_ps(tr.ax);
    for (int i = 0; i < n; i += 8) _mm256_store_ps(pxs + i, PixelX8(x + i, ax));
#else
    const __m128 ax = _mm_set1_ps(tr.ax);
    for (int i = 0; i < n; i += 4) _mm_store_ps(pxs + i, PixelX4(x + i, ax));
#endif
    auto cbase = static_cast<uint32_t>(static_cast<size_t>(y) * t.colorPitch + x);
    if (!d.depth) {
        AddPassing<RASTER_ALWAYS>(nullptr, dep, pxs, fy, 0, cbase, n, b);
        return;
    }
    const uint32_t zbase = b.z->Offset(y, x);
    const float* zrow = b.z->base + zbase;
#if RASTER_WIDE
    if (!d.depthW) {
        __m256 zv = _mm256_set1_ps(tr.z.Row(fy)), dzv = _mm256_set1_ps(tr.z.dx);
        for (int i = 0; i < n; i += 8)
            _mm256_store_ps(dep + i, _mm256_add_ps(zv, _mm256_mul_ps(dzv, _mm256_load_ps(pxs + i))));
    } else {
        __m256 ov = _mm256_set1_ps(tr.oow.Row(fy)), dov = _mm256_set1_ps(tr.oow.dx);
        __m256 sc = _mm256_set1_ps(st.wScale), off = _mm256_set1_ps(st.wOffset);
        for (int i = 0; i < n; i += 8) {
            __m256 o = _mm256_add_ps(ov, _mm256_mul_ps(dov, _mm256_load_ps(pxs + i)));
            _mm256_store_ps(dep + i, _mm256_add_ps(_mm256_div_ps(sc, o), off));
        }
    }
#else
    if (!d.depthW) {
        __m128 zv = _mm_set1_ps(tr.z.Row(fy)), dzv = _mm_set1_ps(tr.z.dx);
        for (int i = 0; i < n; i += 4) _mm_store_ps(dep + i, _mm_add_ps(zv, _mm_mul_ps(dzv, _mm_load_ps(pxs + i))));
    } else {
        __m128 ov = _mm_set1_ps(tr.oow.Row(fy)), dov = _mm_set1_ps(tr.oow.dx);
        __m128 sc = _mm_set1_ps(st.wScale), off = _mm_set1_ps(st.wOffset);
        for (int i = 0; i < n; i += 4) {
            __m128 o = _mm_add_ps(ov, _mm_mul_ps(dov, _mm_load_ps(pxs + i)));
            _mm_store_ps(dep + i, _mm_add_ps(_mm_div_ps(sc, o), off));
        }
    }
#endif
    switch (st.depthFunc) {
    case RASTER_NEVER: break;
    case RASTER_LESS: AddPassing<RASTER_LESS>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    case RASTER_EQUAL: AddPassing<RASTER_EQUAL>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    case RASTER_LESSEQUAL: AddPassing<RASTER_LESSEQUAL>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    case RASTER_GREATER: AddPassing<RASTER_GREATER>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    case RASTER_NOTEQUAL: AddPassing<RASTER_NOTEQUAL>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    case RASTER_GREATEREQUAL: AddPassing<RASTER_GREATEREQUAL>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    default: AddPassing<RASTER_ALWAYS>(zrow, dep, pxs, fy, zbase, cbase, n, b); break;
    }
}

// Ends the run of a cell: pads it, notes the cell's levels, and shades the batch
// once it is full.
void EndRun(const Draw& d, const Tri& tr, CellPick& cell, Batch& b) {
    if (b.n == b.runStart) return;
    Run& r = b.runs[b.nRuns++];
    r.start = b.runStart;
    for (int last = b.n - 1; b.n & 3; ++b.n) {
        b.px[b.n] = b.px[last];
        b.py[b.n] = b.py[last];
        b.dep[b.n] = b.dep[last];
        b.zoff[b.n] = b.zoff[last];
        b.coff[b.n] = b.coff[last];
        b.pad[b.n] = 1;
    }
    r.end = b.n;
    if (d.anyTex) {
        if (!cell.ready) {
            CellLevels(d, tr, cell.x, cell.y, cell.levels);
            cell.ready = true;
        }
        std::copy(cell.levels, cell.levels + RASTER_MAX_STAGES, r.levels);
    }
    b.runStart = b.n;
    if (b.n >= kBatch) ShadeBatch(d, tr, b);
}

// Whether the four places from `at` follow one another in memory.
inline bool Consecutive(const uint32_t* at) {
    __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i want = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(at[0])), _mm_set_epi32(3, 2, 1, 0));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(o, want)) == 0xFFFF;
}

#if RASTER_WIDE
// Whether the eight places from `at` follow one another in memory.
inline bool Consecutive8(const uint32_t* at) {
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i want = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(at[0])), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(o, want)) == -1;
}
#endif

// Blends and writes the first `count` pixels of the batch, four at a time (or
// eight side by side): all of a group read before any is written.
template <int Blend>
void WriteGroups(const Draw& d, const Batch& b, const uint32_t* cur, int count) {
    uint16_t* color = d.t->color;
    for (int j = 0; j < count; j += 4) {
#if RASTER_WIDE
        if (count - j >= 8 && Consecutive8(b.coff + j)) {
            // Eight side by side: this group and the next.
            uint16_t* p = color + b.coff[j];
            __m256i dst = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Pack565x8(BlendGroup8<Blend>(d, src, dst)));
            j += 4;
            continue;
        }
#endif
        __m128i src = _mm_load_si128(reinterpret_cast<const __m128i*>(cur + j));
        if (count - j >= 4 && Consecutive(b.coff + j)) {
            // Four pixels side by side, as most are.
            uint16_t* p = color + b.coff[j];
            __m128i dst = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
            __m128i out = _mm_srai_epi32(_mm_slli_epi32(BlendGroup<Blend>(d, src, dst), 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(out, out));
            continue;
        }
        int m = std::min(4, count - j);
        // Gathered in the register: through memory, the wide read would wait
        // for the narrow writes before it.
        auto px = [&](int k) { return k < m ? static_cast<int>(color[b.coff[j + k]]) : 0; };
        alignas(16) int32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), BlendGroup<Blend>(d, src, _mm_setr_epi32(px(0), px(1), px(2), px(3))));
        for (int k = 0; k < m; ++k) color[b.coff[j + k]] = static_cast<uint16_t>(out[k]);
    }
}

// Textures, combines, tests and writes the batch's pixels, and empties it.
void ShadeBatch(const Draw& d, const Tri& tr, Batch& b) {
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    const int n = b.n;  // whole groups of four
    b.n = b.runStart = 0;
    const int nRuns = b.nRuns;
    b.nRuns = 0;
    if (n == 0) return;
    // The colours the writes read are asked for now, to come while the pixels
    // are shaded: the textures sampled in between push them out of the caches.
    if (st.colorWrite)
        for (int j = 0; j < n; j += 8) _mm_prefetch(reinterpret_cast<const char*>(t.color + b.coff[j]), _MM_HINT_T0);
    auto at = [&](const Plane& p, int j) {
        return _mm_add_ps(_mm_add_ps(_mm_set1_ps(p.c), _mm_mul_ps(_mm_set1_ps(p.dy), _mm_load_ps(b.py + j))),
                          _mm_mul_ps(_mm_set1_ps(p.dx), _mm_load_ps(b.px + j)));
    };

    // Texture coordinates of the live pixels.
    alignas(16) float cu[2][kBatchCap], cv[2][kBatchCap];
#if RASTER_WIDE
    auto at8 = [&](const Plane& p, int j) {
        return _mm256_add_ps(
            _mm256_add_ps(_mm256_set1_ps(p.c), _mm256_mul_ps(_mm256_set1_ps(p.dy), _mm256_loadu_ps(b.py + j))),
            _mm256_mul_ps(_mm256_set1_ps(p.dx), _mm256_loadu_ps(b.px + j)));
    };
#endif
    if (d.anyTex) {
        int j = 0;
#if RASTER_WIDE
        for (; j + 8 <= n; j += 8) {
            __m256 wv = _mm256_set1_ps(1.0f);
            if (d.persp) wv = _mm256_div_ps(wv, at8(tr.q, j));
            for (int c = 0; c < 2; ++c) {
                if (!d.needCoord[c]) continue;
                _mm256_storeu_ps(cu[c] + j, _mm256_mul_ps(at8(tr.uq[c], j), wv));
                _mm256_storeu_ps(cv[c] + j, _mm256_mul_ps(at8(tr.vq[c], j), wv));
            }
        }
#endif
        for (; j < n; j += 4) {
            __m128 wv = _mm_set1_ps(1.0f);
            if (d.persp) wv = _mm_div_ps(wv, at(tr.q, j));
            for (int c = 0; c < 2; ++c) {
                if (!d.needCoord[c]) continue;
                _mm_store_ps(cu[c] + j, _mm_mul_ps(at(tr.uq[c], j), wv));
                _mm_store_ps(cv[c] + j, _mm_mul_ps(at(tr.vq[c], j), wv));
            }
        }
    }

    // Diffuse colour.
    alignas(16) uint32_t dif[kBatchCap];
    if (d.needDiffuse) {
        if (st.flatShade || tr.constant) {
            Fill4(dif, tr.flat, n);
        } else {
            const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
            int j = 0;
#if RASTER_WIDE
            const __m256 lo8 = _mm256_setzero_ps(), hi8 = _mm256_set1_ps(255.0f);
            for (; j + 8 <= n; j += 8) {
                __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(hi8, _mm256_max_ps(lo8, at8(tr.r, j))));
                __m256i g = _mm256_cvttps_epi32(_mm256_min_ps(hi8, _mm256_max_ps(lo8, at8(tr.g, j))));
                __m256i bl = _mm256_cvttps_epi32(_mm256_min_ps(hi8, _mm256_max_ps(lo8, at8(tr.b, j))));
                __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(hi8, _mm256_max_ps(lo8, at8(tr.a, j))));
                __m256i px = _mm256_or_si256(_mm256_or_si256(bl, _mm256_slli_epi32(g, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dif + j), px);
            }
#endif
            for (; j < n; j += 4) {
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

    // Texels of every stage that has a texture, each run from its cell's levels.
    alignas(16) uint32_t tex[RASTER_MAX_STAGES][kBatchCap];
    alignas(16) uint8_t kill[kBatchCap];
    bool anyKill = false;
    for (int s = 0; s < d.nStages; ++s) {
        if (!d.stageTex[s]) continue;
        const Sampler& sp = d.samp[s];
        const float* us = cu[sp.coord];
        const float* vs = cv[sp.coord];
        uint32_t* out = tex[s];
        // Runs one after the other on the same levels are sampled together.
        alignas(16) uint32_t second[kBatchCap];
        for (int r = 0; r < nRuns;) {
            const LevelPick& pick = b.runs[r].levels[s];
            int last = r + 1;
            while (last < nRuns && b.runs[last].levels[s].a == pick.a && b.runs[last].levels[s].b == pick.b &&
                   b.runs[last].levels[s].linear == pick.linear)
                ++last;
            int j = b.runs[r].start, len = b.runs[last - 1].end - j;
            SampleLevelChunk(sp, *pick.a, pick.linear, us + j, vs + j, len, out + j);
            if (pick.b) {
                SampleLevelChunk(sp, *pick.b, pick.linear, us + j, vs + j, len, second + j);
                for (; r < last; ++r) {
                    const Run& run = b.runs[r];
                    LerpChunk(out + run.start, second + run.start, run.levels[s].f, run.end - run.start);
                }
            }
            r = last;
        }
        if (sp.keyForce) {
            const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            for (int j = 0; j < n; j += 4) {
                __m128i* p = reinterpret_cast<__m128i*>(out + j);
                _mm_store_si128(p, _mm_or_si128(_mm_load_si128(p), opaque));
            }
        } else if (sp.keyTest) {
            if (!anyKill) {
                std::memset(kill, 0, static_cast<size_t>(n));
                anyKill = true;
            }
            for (int j = 0; j < n; ++j) kill[j] |= (out[j] >> 24) < 128;
        }
    }

    // Stage chain. `cur` is the colour so far; each stage writes the other buffer.
    alignas(16) uint32_t bufs[2][kBatchCap], al[kBatchCap], whiteBuf[kBatchCap];
    bool whiteReady = false;
    auto white = [&]() {
        if (!whiteReady) {
            Fill4(whiteBuf, 0xFFFFFFFFu, n);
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
        if (d.sameAlpha[s]) {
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
                ApplyOp(sg.colorOp, a1, a2, out, n);
                cur = out;
            }
            continue;
        }
        ApplyOp(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2), out, n);
        const uint32_t* alpha = cur;
        if (sg.alphaOp != RASTER_OP_DISABLE) {
            ApplyOp(sg.alphaOp, arg(sg.alphaArg1), arg(sg.alphaArg2), al, n);
            alpha = al;
        }
        MergeAlpha(out, alpha, n);
        cur = out;
    }

    // Keying and the alpha test: the pixels that pass, the padding left out.
    int count = n;
    bool keyColor = st.keyMode == RASTER_KEY_COLOR;
    if (anyKill || keyColor || st.alphaTest) {
        if (!anyKill) std::memset(kill, 0, static_cast<size_t>(n));
        uint32_t key = st.keyColor & 0x00FFFFFFu;
        int m = 0;
        for (int j = 0; j < n; ++j) {
            uint32_t px = cur[j];
            bool ok = !kill[j] && !b.pad[j];
            if (keyColor && (px & 0x00FFFFFFu) == key) ok = false;
            if (st.alphaTest && !Compare(st.alphaFunc, static_cast<float>(px >> 24), static_cast<float>(st.alphaRef)))
                ok = false;
            if (ok) {
                b.zoff[m] = b.zoff[j];
                b.coff[m] = b.coff[j];
                b.dep[m] = b.dep[j];
                b.pad[m] = 0;
                cur[m] = px;
                ++m;
            }
        }
        count = m;
    }

    // Depth and colour writes.
    if (d.depthWrite) {
        float* const zb = b.z->base;
        int j = 0;
        for (; j + 4 <= count; j += 4) {
#if RASTER_WIDE
            if (j + 8 <= count && Consecutive8(b.zoff + j)) {
                _mm256_storeu_ps(zb + b.zoff[j], _mm256_loadu_ps(b.dep + j));
                j += 4;
                continue;
            }
#endif
            if (Consecutive(b.zoff + j)) {
                _mm_storeu_ps(zb + b.zoff[j], _mm_load_ps(b.dep + j));
            } else {
                for (int k = j; k < j + 4; ++k) zb[b.zoff[k]] = b.dep[k];
            }
        }
        for (; j < count; ++j) zb[b.zoff[j]] = b.dep[j];
    }
    if (!st.colorWrite) return;
    switch (d.blendKind) {
    case Draw::BLEND_COPY: WriteGroups<Draw::BLEND_COPY>(d, b, cur, count); break;
    case Draw::BLEND_ALPHA: WriteGroups<Draw::BLEND_ALPHA>(d, b, cur, count); break;
    case Draw::BLEND_ADD: WriteGroups<Draw::BLEND_ADD>(d, b, cur, count); break;
    default: WriteGroups<Draw::BLEND_GENERIC>(d, b, cur, count); break;
    }
}

// ---- The row kernels, by depth mode, stage program and blend kind ----

template <RasterDepthMode DM, int Prog>
constexpr std::array<ChunkFn, 4> KernelsOf() {
    return {FastChunk<DM, Prog, Draw::BLEND_COPY>, FastChunk<DM, Prog, Draw::BLEND_ALPHA>,
            FastChunk<DM, Prog, Draw::BLEND_ADD>, FastChunk<DM, Prog, Draw::BLEND_GENERIC>};
}

template <RasterDepthMode DM>
constexpr std::array<std::array<ChunkFn, 4>, 2> ProgramsOf() {
    return {KernelsOf<DM, Draw::PROG_GENERIC>(), KernelsOf<DM, Draw::PROG_MODULATE>()};
}

// By depth mode, stage program and blend kind.
constexpr std::array<std::array<std::array<ChunkFn, 4>, 2>, 3> kKernels = {
    ProgramsOf<RASTER_DEPTH_OFF>(), ProgramsOf<RASTER_DEPTH_Z>(), ProgramsOf<RASTER_DEPTH_W>()};

// The row kernel for a draw's state.
ChunkFn ChunkFor(const Draw& d) {
    RasterDepthMode mode = !d.depth ? RASTER_DEPTH_OFF : d.depthW ? RASTER_DEPTH_W : RASTER_DEPTH_Z;
    return kKernels[mode][d.prog][d.blendKind];
}
// Cells of the row path per call of the walk: four columns.
constexpr int kSliceCols = 4;

}  // namespace

void DrawInRect(const Draw& d, const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, int left,
                int top, int right, int bottom, const DepthView& z) {
    const RasterState& s = *d.s;
    const RasterVertex *vt, *vm, *vb;
    float area;
    if (!Order(d, v0, v1, v2, &vt, &vm, &vb, &area)) return;
    int yStart = std::max(CeilInt(vt->y - 0.5f), top);
    int yEnd = std::min(CeilInt(vb->y - 0.5f), bottom);
    if (yStart >= yEnd || left >= right) return;

    Tri tr;
    float ax = v0.x, ay = v0.y;
    float e1x = v1.x - ax, e1y = v1.y - ay, e2x = v2.x - ax, e2y = v2.y - ay;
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
            const Sampler& sp = d.samp[i];
            // Under perspective the scale changes over the triangle: one level of
            // detail per cell. Otherwise one for the whole triangle.
            tr.perPixelLod[i] = sp.needLod && d.persp && (tr.q.dx != 0.0f || tr.q.dy != 0.0f);
            tr.lodPerCell = tr.lodPerCell || tr.perPixelLod[i];
            tr.lod[i] = 0;
            if (sp.needLod && !tr.perPixelLod[i]) {
                const Plane& U = tr.uq[sp.coord];
                const Plane& V = tr.vq[sp.coord];
                float w = d.persp ? 1.0f / tr.q.c : 1.0f;
                float rx = (U.dx * U.dx * sp.w0 * sp.w0 + V.dx * V.dx * sp.h0 * sp.h0) * w * w;
                float ry = (U.dy * U.dy * sp.w0 * sp.w0 + V.dy * V.dy * sp.h0 * sp.h0) * w * w;
                float r = std::max(rx, ry);
                tr.lod[i] = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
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
    float longDx = (vb->x - vt->x) / (vb->y - vt->y);
    float upperDx = vm->y > vt->y ? (vm->x - vt->x) / (vm->y - vt->y) : 0.0f;
    float lowerDx = vb->y > vm->y ? (vb->x - vm->x) / (vb->y - vm->y) : 0.0f;
    auto span = [&](int y, int* x0, int* x1) {
        float yc = static_cast<float>(y) + 0.5f;
        float xl = vt->x + (yc - vt->y) * longDx;
        float xs = yc < vm->y ? vt->x + (yc - vt->y) * upperDx : vm->x + (yc - vm->y) * lowerDx;
        float l = std::min(xl, xs), r = std::max(xl, xs);
        *x0 = std::max(CeilInt(l - 0.5f), left);
        *x1 = std::min(CeilInt(r - 0.5f), right);
    };

    // Band by band, cell by cell: a cell's levels come from the middle of the
    // first of its rows that the triangle covers (one set for the whole
    // triangle when its level of detail does not change over it).
    const ChunkFn chunkFn = d.fast ? ChunkFor(d) : nullptr;
    const bool perCell = tr.lodPerCell;
    Batch batch;
    batch.z = &z;
    ChunkCtx ctx;
    ctx.z = &z;
    CellPick cells[kSliceCols];
    bool sharedSet = false;
    for (int sliceL = left; sliceL < right;) {
        int col0 = sliceL / kCellW;
        int sliceR = std::min(right, (col0 + kSliceCols) * kCellW);
        int nCols = (sliceR - 1) / kCellW - col0 + 1;
        for (int by = yStart; by < yEnd;) {
            int bandEnd = std::min(yEnd, (by / kBandRows + 1) * kBandRows);
            int sx0[kBandRows], sx1[kBandRows];
            for (int y = by; y < bandEnd; ++y) span(y, &sx0[y - by], &sx1[y - by]);
            for (int c = 0; c < nCols; ++c) {
                int cl = std::max(sliceL, (col0 + c) * kCellW), cr = std::min(sliceR, (col0 + c + 1) * kCellW);
                CellPick& cell = cells[perCell ? c : 0];
                bool first = true;
                for (int y = by; y < bandEnd; ++y) {
                    int a = std::max(sx0[y - by], cl), e = std::min(sx1[y - by], cr);
                    if (a >= e) continue;
                    if (first && (perCell || !sharedSet)) {
                        cell.x = a + (e - a) / 2;
                        cell.y = y;
                        cell.ready = false;
                        sharedSet = true;
                    }
                    first = false;
                    if (chunkFn) {
                        ctx.cell = &cell;
                        chunkFn(d, tr, y, a, e - a, ctx);
                    } else {
                        DepthChunk(d, tr, y, a, e - a, batch);
                    }
                }
                if (!chunkFn) EndRun(d, tr, cell, batch);
            }
            by = bandEnd;
        }
        sliceL = sliceR;
    }
    if (!chunkFn) ShadeBatch(d, tr, batch);
}

}  // namespace RASTER_ISA
}  // namespace raster_core

