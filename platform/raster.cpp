#include "platform/raster_core.h"

#include <array>
#include <cmath>

// A triangle is walked row by row; each row's span is depth-tested in chunks,
// and the pixels that pass are gathered into a batch (over several rows of the
// triangle). Only those are textured, combined, tested and written, four at a
// time with SSE2. One level of detail serves a whole batch.

namespace {

using namespace raster_core;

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

// The pixels of one triangle that passed the depth test, gathered over several
// rows so that texturing and combining run on many pixels at once.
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
