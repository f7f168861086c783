// The row kernels: whole rows, four pixels at a time.
//
// The path for textures with power-of-two sides (all the back ends use): each
// group of four pixels of a row is depth-tested, textured, combined, tested and
// written in registers, with no gathering in between. Depth values come out
// exactly as on the batched path; the level of detail is taken about once per
// batch's worth of pixels, at the middle of a row's chunk.
//
// One kernel is made for each depth mode, stage program and blend kind; this
// header is read only by the files that make them.
#pragma once

#include "platform/raster_core.h"

namespace raster_core {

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

// Picks the levels of every textured stage for a chunk whose middle pixel lies
// at (fx, fy) from the reference point.
RASTER_LOCAL void PickChunk(const Draw& d, const Tri& tr, float fx, float fy, ChunkCtx& c) {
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

}  // namespace raster_core

// Makes one row kernel: each is compiled in a file of its own (CMakeLists.txt
// writes them), so that the big kernels compile side by side.
#define RASTER_ROW_KERNEL(DM, PROG, BLEND) \
    template void raster_core::FastChunk<DM, PROG, BLEND>(const Draw&, const Tri&, int, int, int, ChunkCtx&)
