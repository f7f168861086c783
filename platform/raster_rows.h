// The row kernels: whole rows, four pixels at a time (eight in the AVX2 copy).
//
// The path for textures with power-of-two sides (all the back ends use): each
// group of four pixels of a row is depth-tested, textured, combined, tested and
// written in registers, with no gathering in between. Every value comes out
// exactly as on the batched path, and the levels are those of the pixel's cell.
//
// One kernel is made for each depth mode, stage program and blend kind, and
// for each instruction set (raster_core.h); this header is read only by the
// files that make them.
#pragma once

#include "platform/raster_core.h"

namespace raster_core {
namespace RASTER_ISA {

template <bool ClampU, bool ClampV>
RASTER_INLINE __m128i Point4(const LevelView& l, __m128 u, __m128 v) {
    // Floor, not truncation, keeps negative coordinates even: with a scale of 64, u = -1/128 gives
    // -0.5 and so texel -1, which the mask 63 wraps to 63. Truncation would make texel 0 twice as
    // wide.
    __m128i x = Floor4(_mm_mul_ps(u, l.su));
    __m128i y = Floor4(_mm_mul_ps(v, l.sv));
    // Masking works as a modulo only because the sides are powers of two: column 80 in a level 64
    // wide wraps to 80 & 63 = 16, while clamping stops it at 63.
    x = ClampU ? ClampVec(x, l.wm) : _mm_and_si128(x, l.wm);
    y = ClampV ? ClampVec(y, l.hm) : _mm_and_si128(y, l.hm);
    alignas(16) int32_t xs[4];
    // The row is scaled by a shift instead of a multiply, so the index is y * width + x in four
    // lanes at once. The indices go through memory because the texels must be loaded one by one
    // here.
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_add_epi32(_mm_sll_epi32(y, l.shift), x));
    const uint32_t* tx = l.tx;
    __m128i lo = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[xs[0]])),
                                    _mm_cvtsi32_si128(static_cast<int>(tx[xs[1]])));
    __m128i hi = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(tx[xs[2]])),
                                    _mm_cvtsi32_si128(static_cast<int>(tx[xs[3]])));
    // The two halves are joined so that texel k ends in lane k, in step with the coordinates.
    return _mm_unpacklo_epi64(lo, hi);
}

RASTER_INLINE __m128i SampleView(int kind, const LevelView& l, __m128 u, __m128 v) {
    // The common kinds first, without the jump.
    if (kind == 0) return Point4<false, false>(l, u, v);
    if (kind == 4) return Bilinear4<false, false>(l, u, v);
    // The kind is made of bits: 1 clamps u, 2 clamps v and 4 filters bilinearly. Kind 6 therefore
    // wraps u, clamps v and filters. PickChunk and PickCell build the same number, so a change to
    // the bits has to be made in all three places.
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
    // The weight is passed doubled, as LerpW2 takes it; at most 2 * 255 = 510, it fits a signed
    // 16-bit lane. The pixels' bytes are widened to 16 bits as well, since the difference of two
    // channels can be negative.
    const __m128i w2 = _mm_set1_epi16(static_cast<short>(2 * f));
    __m128i lo = LerpW2(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero), w2);
    __m128i hi = LerpW2(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero), w2);
    return _mm_packus_epi16(lo, hi);
}

RASTER_INLINE __m128i SampleStage(const StagePick& p, __m128 u, __m128 v) {
    __m128i t = SampleView(p.kind, p.a, u, v);
    // A weight of zero means the first level alone. The test is more than a shortcut: the pickers
    // set the weight to zero when there is no second level, and p.b may then hold a view left from
    // an earlier pick.
    if (p.f) t = Lerp4(t, SampleView(p.kind, p.b, u, v), p.f);
    return t;
}

RASTER_INLINE __m128i Modulate4(__m128i x, __m128i y) {
    // Each channel becomes x * (y + 1) >> 8, so y = 255 returns x unchanged and y = 0 gives 0; 200
    // by 127 is 200 * 128 >> 8 = 100. The largest product, 255 * 256 = 65280, fits 16 bits only as
    // unsigned, hence the logical shift. The operands are not interchangeable: 1 by 128 gives 0,
    // but 128 by 1 gives 1.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), _mm_add_epi16(_mm_unpacklo_epi8(y, zero), one)), 8);
    __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), _mm_add_epi16(_mm_unpackhi_epi8(y, zero), one)), 8);
    return _mm_packus_epi16(lo, hi);
}

RASTER_INLINE __m128i Op4(RasterOp op, __m128i a, __m128i b) {
    // The operation applies to all four channels, alpha included; callers that want another alpha
    // merge it afterwards. Adding saturates each byte, so 200 + 100 stays at 255 and does not
    // carry into the next channel. An operation without a case of its own returns the first
    // argument.
    switch (op) {
    case RASTER_OP_MODULATE: return Modulate4(a, b);
    case RASTER_OP_ADD: return _mm_adds_epu8(a, b);
    case RASTER_OP_SELECTARG2: return b;
    default: return a;
    }
}

inline __m128i CompareInt4(RasterCompare f, __m128i a, __m128i b) {
    // Each lane comes back as all ones or all zeros, ready to be combined with other masks. There
    // is no packed "less or equal" for integers at this level, so it is the inverse of "greater",
    // and likewise for the other two. The comparison is signed, which suits alpha values of 0 to
    // 255. A function not listed passes every lane.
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

// Views of the levels of every textured stage of a cell.
RASTER_LOCAL void PickCell(const Draw& d, const Tri& tr, CellPick& c) {
    // Levels are chosen once for the cell and shared by the chunks drawn in it, so neighbouring
    // rows of a cell sample the same levels.
    CellLevels(d, tr, c.x, c.y, c.levels);
    for (int s = 0; s < d.nStages; ++s) {
        if (!d.stageTex[s]) continue;
        const Sampler& sp = d.samp[s];
        const LevelPick& p = c.levels[s];
        StagePick& o = c.pick[s];
        int kind = (sp.clampU ? 1 : 0) | (sp.clampV ? 2 : 0) | (p.linear ? 4 : 0);
        // The slot may still hold views from an earlier pick, and they are kept when level and
        // kind are the same. Clearing lb makes the second view follow a change of kind, since it
        // is built with the same filter flag as the first.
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
        // Without a second level the weight is forced to zero, so that SampleStage does not touch
        // the old contents of o.b.
        o.f = p.b ? p.f : 0;
    }
    // The kernels call PickCell only while this is unset, and only once a group has a pixel that
    // passed the depth test, so a hidden chunk does not pay for the level choice.
    c.ready = true;
}

#if !RASTER_WIDE
// Pixels [x, x + n) of row y, all in one cell. A last group of fewer than four
// reads and writes back the pixels past the chunk when they lie in the row and
// in the cell (and so in the tile), else it takes only its own.
template <RasterDepthMode DM, int Prog, int Blend>
void FastChunk(const Draw& d, const Tri& tr, int y, int x, int n, ChunkCtx& c) {
    // The work is done in two passes. The first tests depth for the whole chunk and lists the
    // groups with a pixel left; the second shades just those groups and writes them. The depths
    // computed and read in the first pass are kept for the second, which is sound because the
    // chunk covers each of its pixels once.
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    const float fy = PixelY(y, tr);
    const __m128 ax = _mm_set1_ps(tr.ax);
    const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 nv = _mm_set1_ps(static_cast<float>(n));
    // The pixels from x that the groups may touch.
    const int room = std::min(t.width, (x / kCellW + 1) * kCellW) - x;
    // Null when depth is off, so each use of it has to stay behind the test on DM.
    float* zrow = DM != RASTER_DEPTH_OFF ? c.z->Row(y, x) : nullptr;
    // The pitch is added to a 16-bit pointer and so counts pixels, not bytes. The cast keeps y *
    // pitch from being computed in int.
    uint16_t* crow = t.color + static_cast<size_t>(y) * t.colorPitch + x;
    float z0 = 0, dz = 0;
    if (DM == RASTER_DEPTH_Z) {
        z0 = tr.z.Row(fy);
        dz = tr.z.dx;
    } else if (DM == RASTER_DEPTH_W) {
        // In W mode the plane interpolated along the row is tr.oow; the depth itself comes from a
        // division for each pixel further down.
        z0 = tr.oow.Row(fy);
        dz = tr.oow.dx;
    }
    const __m128 zv = _mm_set1_ps(z0), dzv = _mm_set1_ps(dz);
    const __m128 sc = _mm_set1_ps(st.wScale), off = _mm_set1_ps(st.wOffset);
    const RasterCompare depthFunc = st.depthFunc;
    // Interpolating the colour is worthwhile only when the draw reads it and it varies over the
    // triangle. Otherwise `flat` below stands in for every pixel, and it is white when the diffuse
    // colour is not needed.
    const bool gouraud = d.needDiffuse && !st.flatShade && !tr.constant;
    // When no key or alpha test applies, no pixel can be dropped after the depth test, and the
    // masks worked out in the first pass hold to the end.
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
        // The group's pixels that may be read and written, which can be more than the chunk owns.
        // With n = 5 and room = 6, the group at 4 has m = 2: pixel 4 is drawn, pixel 5 is written
        // back as it was.
        int m = room - i < 4 ? room - i : 4;
        __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), steps);
        // Lanes past the chunk's end start out dead: with n = 6 the group at 4 holds offsets 4 to
        // 7, and only 4 and 5 are below n.
        __m128i live = _mm_castps_si128(_mm_cmplt_ps(fi, nv));
        if (DM != RASTER_DEPTH_OFF) {
            __m128 dep = _mm_add_ps(zv, _mm_mul_ps(dzv, PixelX4(x + i, ax)));
            // The depth is wScale / value + wOffset: with a scale of 1, an offset of 0 and an
            // interpolated 0.25 it is 4. The division has to happen before the comparison, because
            // the buffer holds the finished value.
            if (DM == RASTER_DEPTH_W) dep = _mm_add_ps(_mm_div_ps(sc, dep), off);
            __m128 old;
            if (m == 4) {
                old = _mm_loadu_ps(zrow + i);
            } else {
                alignas(16) float zt[4];
                // Lanes outside the room get a zero in place of a read beyond it. The value does
                // not matter, as the chunk lies within the room and those lanes are already dead.
                for (int k = 0; k < 4; ++k) zt[k] = k < m ? zrow[i + k] : 0.0f;
                old = _mm_load_ps(zt);
            }
            // The usual comparison is spelled out and skips the general selection in CompareVec.
            __m128 pass = depthFunc == RASTER_LESSEQUAL ? _mm_cmple_ps(dep, old) : CompareVec(depthFunc, dep, old);
            live = _mm_and_si128(live, _mm_castps_si128(pass));
            _mm_store_ps(depv + i, dep);
            _mm_store_ps(oldv + i, old);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(livev + i), live);
        // The index is stored in any case, and the count moves on only if a lane is alive, so a
        // dead group's entry is overwritten by the next. This avoids a branch, and the store stays
        // in bounds because ng cannot be ahead of the number of groups seen.
        groups[ng] = i;
        ng += _mm_movemask_ps(_mm_castsi128_ps(live)) != 0;
    }
    // A fully hidden chunk ends here, before any texture level or colour plane is looked at.
    if (ng == 0) return;

    bool ready = false;
    for (int g = 0; g < ng; ++g) {
        int i = groups[g];
        int m = room - i < 4 ? room - i : 4;
        __m128 fi = PixelX4(x + i, ax);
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
            if (d.anyTex) {
                if (!c.cell->ready) PickCell(d, tr, *c.cell);
                // The row's fy is taken in once for each plane, and the groups then evaluate it
                // from their x positions alone.
                c.q = LaneOf(tr.q, fy);
                for (int k = 0; k < 2; ++k)
                    if (d.needCoord[k]) {
                        c.u[k] = LaneOf(tr.uq[k], fy);
                        c.v[k] = LaneOf(tr.vq[k], fy);
                    }
            }
            if (gouraud) {
                c.r = LaneOf(tr.r, fy);
                c.g = LaneOf(tr.g, fy);
                c.b = LaneOf(tr.b, fy);
                c.a = LaneOf(tr.a, fy);
            }
        }

        // Texture coordinates and the diffuse colour.
        __m128 cu[2], cv[2];
        if (anyTex) {
            __m128 wv = _mm_set1_ps(1.0f);
            // The planes hold coordinates multiplied by q, which are linear on the screen;
            // dividing by the interpolated q recovers the real ones. An interpolated 1.5 with q =
            // 0.5 is a coordinate of 3. One division serves both coordinate sets.
            if (persp) wv = _mm_div_ps(wv, c.q.At(fi));
            for (int k = 0; k < 2; ++k) {
                // A set that is not needed stays uninitialised, so a textured stage must only name
                // a set flagged in needCoord.
                if (!needCoord[k]) continue;
                cu[k] = _mm_mul_ps(c.u[k].At(fi), wv);
                cv[k] = _mm_mul_ps(c.v[k].At(fi), wv);
            }
        }
        __m128i dif = flat;
        if (gouraud) {
            const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
            // Clamping comes before packing because a plane evaluated at a pixel near an edge can
            // leave 0..255 slightly, and a blue of 256 would spill into green. Red 255, green 128,
            // blue 0 and alpha 255 pack to 0xFFFF8000.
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
            __m128i tex = SampleStage(c.cell->pick[0], cu[s0.coord], cv[s0.coord]);
            // A forced texel counts as opaque, so its product with the diffuse alpha is that alpha
            // exactly: 255 * (a + 1) >> 8 = a. A tested texel is dropped when its alpha is below
            // 128, so 127 goes and 128 stays. The test uses the filtered texel, before any
            // modulation.
            if (s0.keyForce)
                tex = _mm_or_si128(tex, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
            else if (s0.keyTest)
                kill = _mm_cmplt_epi32(_mm_srli_epi32(tex, 24), _mm_set1_epi32(128));
            // White is 255 in each channel, for which Modulate4 returns its first operand
            // unchanged, so leaving it out gives the same bits.
            cur = tr.white ? tex : Modulate4(tex, dif);
            if (second) {
                const Sampler& s1 = d.samp[1];
                __m128i t1 = SampleStage(c.cell->pick[1], cu[s1.coord], cv[s1.coord]);
                if (s1.keyForce)
                    t1 = _mm_or_si128(t1, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
                else if (s1.keyTest)
                    kill = _mm_or_si128(kill, _mm_cmplt_epi32(_mm_srli_epi32(t1, 24), _mm_set1_epi32(128)));
                // The saturated sum is taken for the colour channels only; alpha remains that of
                // the first texture and the diffuse colour.
                cur = Select4(rgb, _mm_adds_epu8(t1, cur), cur);
            }
        }
        // The test on Prog is a compile-time constant, so the loop vanishes from the modulate
        // kernels. An untextured stage reads its texture argument as white.
        for (int s = 0; Prog == Draw::PROG_GENERIC && s < d.nStages; ++s) {
            const RasterStage& sg = st.stages[s];
            __m128i tex = white;
            if (d.stageTex[s]) {
                const Sampler& sp = d.samp[s];
                tex = SampleStage(c.cell->pick[s], cu[sp.coord], cv[sp.coord]);
                if (sp.keyForce)
                    tex = _mm_or_si128(tex, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
                else if (sp.keyTest)
                    kill = _mm_or_si128(kill, _mm_cmplt_epi32(_mm_srli_epi32(tex, 24), _mm_set1_epi32(128)));
            }
            // `cur` is captured by reference, so an argument naming it gets the result of the
            // stage before. An argument other than diffuse or current means the texture.
            auto arg = [&](RasterArg a) { return a == RASTER_ARG_DIFFUSE ? dif : a == RASTER_ARG_CURRENT ? cur : tex; };
            // When the alpha channel goes through the same operation as the colour, a single
            // packed operation does all four channels.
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
            // Colour and alpha are both computed before `cur` is replaced, since either may read
            // the previous stage's result. A disabled alpha operation carries the old alpha over.
            __m128i col = Op4(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2));
            __m128i alpha =
                sg.alphaOp != RASTER_OP_DISABLE ? Op4(sg.alphaOp, arg(sg.alphaArg1), arg(sg.alphaArg2)) : cur;
            cur = _mm_or_si128(_mm_and_si128(col, rgb), _mm_andnot_si128(rgb, alpha));
        }

        // Keying and the alpha test.
        if (needKill) {
            // The colour key is compared with the result of the stage chain, alpha masked off, not
            // with a texel.
            if (st.keyMode == RASTER_KEY_COLOR)
                kill = _mm_or_si128(kill, _mm_cmpeq_epi32(_mm_and_si128(cur, rgb),
                                                          _mm_set1_epi32(static_cast<int>(st.keyColor & 0x00FFFFFFu))));
            // `kill` gathers failures, so the mask of passing lanes is inverted before it is
            // added.
            if (st.alphaTest)
                kill = _mm_or_si128(kill, _mm_xor_si128(CompareInt4(st.alphaFunc, _mm_srli_epi32(cur, 24),
                                                                    _mm_set1_epi32(st.alphaRef)),
                                                        white));
            live = _mm_andnot_si128(kill, live);
            // Leaving here, ahead of the depth write, matters: a keyed or alpha-tested pixel must
            // not leave a depth that hides what is drawn behind it later. The masks below use the
            // reduced `live` for the same reason.
            if (_mm_movemask_ps(_mm_castsi128_ps(live)) == 0) continue;
        }

        // Depth and colour writes.
        if (DM != RASTER_DEPTH_OFF && depthWrite) {
            // The store covers the whole group, so dead lanes get back the depth read in the first
            // pass.
            __m128 nz = _mm_castsi128_ps(Select4(live, _mm_castps_si128(dep), _mm_castps_si128(old)));
            if (m == 4) {
                _mm_storeu_ps(zrow + i, nz);
            } else {
                _mm_store_ps(zt, nz);
                for (int k = 0; k < m; ++k) zrow[i + k] = zt[k];
            }
        }
        // This test follows the depth write so that a draw with colour writes off still fills the
        // depth buffer.
        if (!colorWrite) continue;
        __m128i dst;
        alignas(16) uint16_t ct[8];
        if (m == 4) {
            dst = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crow + i)), _mm_setzero_si128());
        } else {
            for (int k = 0; k < 4; ++k) ct[k] = k < m ? crow[i + k] : 0;
            dst = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ct)), _mm_setzero_si128());
        }
        // Dead lanes keep the destination's own 16-bit value, which passes through unblended and
        // so returns bit for bit.
        __m128i out = Select4(live, BlendGroup<Blend>(d, cur, dst), dst);
        // 16-bit values: shifted into the sign for a signed pack.
        out = _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);
        // The signed pack saturates, so 0xFFFF taken as 65535 would come out as 0x7FFF;
        // sign-extended to -1 it packs back to 0xFFFF.
        out = _mm_packs_epi32(out, out);
        if (m == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(crow + i), out);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(ct), out);
            for (int k = 0; k < m; ++k) crow[i + k] = ct[k];
        }
    }
}

#else
// For a last group of `m` pixels (fewer than eight) read as the eight that end
// with it, `back` = 8 - m pixels earlier: byte shuffles that move its pixels
// to the front and back again, and the bytes that are its own.
struct WindowTable {
    // The first index is `back`, the second a byte of the register. The load below requires the
    // 16-byte alignment.
    alignas(16) uint8_t down[8][16] = {}, up[8][16] = {}, mine[8][16] = {};
    constexpr WindowTable() {
        for (int back = 0; back < 8; ++back)
            for (int b = 0; b < 16; ++b) {
                // A pixel is two bytes, so the shift is 2 * back. For back = 3, down[3][0] is 6,
                // up[3][6] is 0, and mine[3] is set from byte 6 on, leaving the three earlier
                // pixels out. An entry of 0x80 makes the byte shuffle write zero where the source
                // would fall outside the register.
                int from = b + 2 * back, to = b - 2 * back;
                down[back][b] = from < 16 ? static_cast<uint8_t>(from) : 0x80;
                up[back][b] = to >= 0 ? static_cast<uint8_t>(to) : 0x80;
                mine[back][b] = to >= 0 ? 0xFF : 0;
            }
    }
};
// Built at compile time, so the kernels read it with no set-up or locking between threads.
inline constexpr WindowTable kWindow{};

// Pixels [x, x + n) of row y, all in one cell, eight at a time: as the four-lane
// kernel, with a last group of fewer than eight reading and writing back the
// pixels past the chunk that lie in the row and in the cell.
template <RasterDepthMode DM, int Prog, int Blend>
void FastChunk(const Draw& d, const Tri& tr, int y, int x, int n, ChunkCtx& c) {
    // The passes and the order of tests match the four-lane kernel, and a change to the arithmetic
    // of one belongs in the other, or the picture would depend on the processor. What differs is
    // how a short last group is read and written: masked loads and stores for depth, a shifted
    // window for colour.
    const RasterTarget& t = *d.t;
    const RasterState& st = *d.s;
    const float fy = PixelY(y, tr);
    const __m256 ax = _mm256_set1_ps(tr.ax);
    const __m256 steps = _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f);
    // Lane numbers, compared with m to make the masks for partial loads and stores: m = 5 selects
    // lanes 0 to 4.
    const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 nv = _mm256_set1_ps(static_cast<float>(n));
    const int room = std::min(t.width, (x / kCellW + 1) * kCellW) - x;
    // Whether the cell holds eight pixels of the row up to where the room ends.
    const bool window = x + room - x / kCellW * kCellW >= 8;
    float* zrow = DM != RASTER_DEPTH_OFF ? c.z->Row(y, x) : nullptr;
    uint16_t* crow = t.color + static_cast<size_t>(y) * t.colorPitch + x;
    float z0 = 0, dz = 0;
    if (DM == RASTER_DEPTH_Z) {
        z0 = tr.z.Row(fy);
        dz = tr.z.dx;
    } else if (DM == RASTER_DEPTH_W) {
        z0 = tr.oow.Row(fy);
        dz = tr.oow.dx;
    }
    const __m256 zv = _mm256_set1_ps(z0), dzv = _mm256_set1_ps(dz);
    const __m256 sc = _mm256_set1_ps(st.wScale), off = _mm256_set1_ps(st.wOffset);
    const RasterCompare depthFunc = st.depthFunc;
    const bool gouraud = d.needDiffuse && !st.flatShade && !tr.constant;
    const bool needKill = d.anyKeyTest || st.keyMode == RASTER_KEY_COLOR || st.alphaTest;
    const bool anyTex = d.anyTex, persp = d.persp, depthWrite = d.depthWrite, colorWrite = st.colorWrite;
    const bool needCoord[2] = {d.needCoord[0], d.needCoord[1]};
    const bool second = d.nStages > 1;
    const __m256i white = _mm256_set1_epi32(-1), rgb = _mm256_set1_epi32(0x00FFFFFF);
    // AVX2 compares packed integers for "greater" and "equal" only, so the key tests below are
    // written as half > alpha instead of alpha < 128.
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), half = _mm256_set1_epi32(128);
    const __m256i flat = _mm256_set1_epi32(static_cast<int>(d.needDiffuse ? tr.flat : 0xFFFFFFFFu));
    alignas(32) float depv[kChunk], oldv[kChunk];
    alignas(32) int32_t livev[kChunk];
    int groups[kChunk / 8], ng = 0;
    for (int i = 0; i < n; i += 8) {
        int m = room - i < 8 ? room - i : 8;
        __m256 fi = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), steps);
        __m256i live = _mm256_castps_si256(_mm256_cmp_ps(fi, nv, _CMP_LT_OS));
        if (DM != RASTER_DEPTH_OFF) {
            __m256 dep = _mm256_add_ps(zv, _mm256_mul_ps(dzv, PixelX8(x + i, ax)));
            if (DM == RASTER_DEPTH_W) dep = _mm256_add_ps(_mm256_div_ps(sc, dep), off);
            __m256 old;
            if (m == 8) {
                old = _mm256_loadu_ps(zrow + i);
            } else {
                // A masked load does not touch the memory of unselected lanes, so nothing beyond
                // the room is read, and those lanes become zero.
                old = _mm256_maskload_ps(zrow + i, _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lanes));
            }
            __m256 pass = depthFunc == RASTER_LESSEQUAL ? _mm256_cmp_ps(dep, old, _CMP_LE_OS)
                                                        : CompareVec8(depthFunc, dep, old);
            live = _mm256_and_si256(live, _mm256_castps_si256(pass));
            _mm256_store_ps(depv + i, dep);
            _mm256_store_ps(oldv + i, old);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(livev + i), live);
        groups[ng] = i;
        ng += _mm256_movemask_ps(_mm256_castsi256_ps(live)) != 0;
    }
    if (ng == 0) return;

    // Left unset where unused: clearing them costs more than a short chunk.
    Lane8 q, u[2], v[2], r, g, b, a;
    // At least one group is visible by now, so the set-up is done once ahead of the loop and needs
    // no flag inside it.
    if (anyTex) {
        if (!c.cell->ready) PickCell(d, tr, *c.cell);
        q = Lane8Of(tr.q, fy);
        for (int k = 0; k < 2; ++k)
            if (needCoord[k]) {
                u[k] = Lane8Of(tr.uq[k], fy);
                v[k] = Lane8Of(tr.vq[k], fy);
            }
    }
    if (gouraud) {
        r = Lane8Of(tr.r, fy);
        g = Lane8Of(tr.g, fy);
        b = Lane8Of(tr.b, fy);
        a = Lane8Of(tr.a, fy);
    }
    // Null without textures; the stage code indexes it only for stages that have one.
    const StagePick* pick = anyTex ? c.cell->pick : nullptr;
    for (int gi = 0; gi < ng; ++gi) {
        int i = groups[gi];
        int m = room - i < 8 ? room - i : 8;
        __m256 fi = PixelX8(x + i, ax);
        __m256i live = _mm256_load_si256(reinterpret_cast<const __m256i*>(livev + i));

        __m256 cu[2], cv[2];
        if (anyTex) {
            __m256 wv = _mm256_set1_ps(1.0f);
            if (persp) wv = _mm256_div_ps(wv, q.At(fi));
            for (int k = 0; k < 2; ++k) {
                if (!needCoord[k]) continue;
                cu[k] = _mm256_mul_ps(u[k].At(fi), wv);
                cv[k] = _mm256_mul_ps(v[k].At(fi), wv);
            }
        }
        __m256i dif = flat;
        if (gouraud) {
            const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
            __m256i cr = _mm256_cvttps_epi32(_mm256_min_ps(hi, _mm256_max_ps(lo, r.At(fi))));
            __m256i cg = _mm256_cvttps_epi32(_mm256_min_ps(hi, _mm256_max_ps(lo, g.At(fi))));
            __m256i cb = _mm256_cvttps_epi32(_mm256_min_ps(hi, _mm256_max_ps(lo, b.At(fi))));
            __m256i ca = _mm256_cvttps_epi32(_mm256_min_ps(hi, _mm256_max_ps(lo, a.At(fi))));
            dif = _mm256_or_si256(_mm256_or_si256(cb, _mm256_slli_epi32(cg, 8)),
                                  _mm256_or_si256(_mm256_slli_epi32(cr, 16), _mm256_slli_epi32(ca, 24)));
        }

        __m256i cur = dif, kill = _mm256_setzero_si256();
        if constexpr (Prog == Draw::PROG_MODULATE) {
            const Sampler& s0 = d.samp[0];
            __m256i tex = SampleStage8(pick[0], cu[s0.coord], cv[s0.coord]);
            if (s0.keyForce)
                tex = _mm256_or_si256(tex, opaque);
            else if (s0.keyTest)
                kill = _mm256_cmpgt_epi32(half, _mm256_srli_epi32(tex, 24));
            cur = tr.white ? tex : Modulate8(tex, dif);
            if (second) {
                const Sampler& s1 = d.samp[1];
                __m256i t1 = SampleStage8(pick[1], cu[s1.coord], cv[s1.coord]);
                if (s1.keyForce)
                    t1 = _mm256_or_si256(t1, opaque);
                else if (s1.keyTest)
                    kill = _mm256_or_si256(kill, _mm256_cmpgt_epi32(half, _mm256_srli_epi32(t1, 24)));
                cur = Select8(rgb, _mm256_adds_epu8(t1, cur), cur);
            }
        }
        for (int s = 0; Prog == Draw::PROG_GENERIC && s < d.nStages; ++s) {
            const RasterStage& sg = st.stages[s];
            __m256i tex = white;
            if (d.stageTex[s]) {
                const Sampler& sp = d.samp[s];
                tex = SampleStage8(pick[s], cu[sp.coord], cv[sp.coord]);
                if (sp.keyForce)
                    tex = _mm256_or_si256(tex, opaque);
                else if (sp.keyTest)
                    kill = _mm256_or_si256(kill, _mm256_cmpgt_epi32(half, _mm256_srli_epi32(tex, 24)));
            }
            auto arg = [&](RasterArg k) { return k == RASTER_ARG_DIFFUSE ? dif : k == RASTER_ARG_CURRENT ? cur : tex; };
            if (d.sameAlpha[s]) {
                if (sg.colorOp == RASTER_OP_MODULATE && tr.white && sg.colorArg2 == RASTER_ARG_DIFFUSE)
                    cur = arg(sg.colorArg1);
                else if (sg.colorOp == RASTER_OP_MODULATE && tr.white && sg.colorArg1 == RASTER_ARG_DIFFUSE)
                    cur = arg(sg.colorArg2);
                else
                    cur = Op8(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2));
                continue;
            }
            // Both results are taken from the same `cur`, which is replaced only when they are
            // merged.
            __m256i col = Op8(sg.colorOp, arg(sg.colorArg1), arg(sg.colorArg2));
            __m256i alpha =
                sg.alphaOp != RASTER_OP_DISABLE ? Op8(sg.alphaOp, arg(sg.alphaArg1), arg(sg.alphaArg2)) : cur;
            cur = _mm256_or_si256(_mm256_and_si256(col, rgb), _mm256_andnot_si256(rgb, alpha));
        }

        if (needKill) {
            if (st.keyMode == RASTER_KEY_COLOR)
                kill = _mm256_or_si256(
                    kill, _mm256_cmpeq_epi32(_mm256_and_si256(cur, rgb),
                                             _mm256_set1_epi32(static_cast<int>(st.keyColor & 0x00FFFFFFu))));
            if (st.alphaTest)
                kill = _mm256_or_si256(kill, _mm256_xor_si256(CompareInt8(st.alphaFunc, _mm256_srli_epi32(cur, 24),
                                                                          _mm256_set1_epi32(st.alphaRef)),
                                                              white));
            live = _mm256_andnot_si256(kill, live);
            if (_mm256_movemask_ps(_mm256_castsi256_ps(live)) == 0) continue;
        }

        if (DM != RASTER_DEPTH_OFF && depthWrite) {
            __m256 nz = _mm256_castsi256_ps(Select8(live, _mm256_castps_si256(_mm256_load_ps(depv + i)),
                                                    _mm256_castps_si256(_mm256_load_ps(oldv + i))));
            if (m == 8) {
                _mm256_storeu_ps(zrow + i, nz);
            } else {
                // Depth needs no window, since 32-bit lanes can be stored under a mask. The
                // colours are 16 bits wide, and AVX2 has no masked store for that size.
                _mm256_maskstore_ps(zrow + i, _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lanes), nz);
            }
        }
        if (!colorWrite) continue;
        __m256i dst;
        if (m == 8) {
            dst = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(crow + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(crow + i),
                             Pack565x8(Select8(live, BlendGroup8<Blend>(d, cur, dst), dst)));
        } else if (window) {
            // The eight pixels that end where the group's room ends: its own
            // and, before them, pixels of the same cell and row, as they are
            // now (the group before has written its own), that go back
            // unchanged.
            const int back = 8 - m;
            // With m = 5, back is 3 and the window runs from pixel i - 3 to i + 4. `window`
            // guarantees that it starts inside the cell, and a tile is a whole number of cells, so
            // the unchanged pixels written back are not ones another thread is drawing.
            uint16_t* w = crow + i - back;
            __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
            // The group's pixels move to lanes 0 to m - 1, where `live` and `cur` have them; the
            // lanes after them become zero and are dead.
            __m128i own = _mm_shuffle_epi8(was, _mm_load_si128(reinterpret_cast<const __m128i*>(kWindow.down[back])));
            dst = _mm256_cvtepu16_epi32(own);
            __m128i out = Pack565x8(Select8(live, BlendGroup8<Blend>(d, cur, dst), dst));
            // The result moves back up by the same distance, and the blend takes just the group's
            // own bytes from it, the rest from `was`.
            out = _mm_shuffle_epi8(out, _mm_load_si128(reinterpret_cast<const __m128i*>(kWindow.up[back])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                             _mm_blendv_epi8(was, out, _mm_load_si128(reinterpret_cast<const __m128i*>(kWindow.mine[back]))));
        } else {
            // Here the cell has fewer than eight pixels of the row, as when a target 5 pixels wide
            // ends inside its first cell. A window would start before the cell, so the pixels go
            // through a small array, and only the first m are copied back.
            alignas(16) uint16_t ct[8];
            for (int k = 0; k < 8; ++k) ct[k] = k < m ? crow[i + k] : 0;
            dst = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(ct)));
            _mm_store_si128(reinterpret_cast<__m128i*>(ct), Pack565x8(Select8(live, BlendGroup8<Blend>(d, cur, dst), dst)));
            for (int k = 0; k < m; ++k) crow[i + k] = ct[k];
        }
    }
}
#endif

}  // namespace RASTER_ISA
}  // namespace raster_core

// Makes one row kernel: each is compiled in a file of its own (CMakeLists.txt
// writes them), so that the big kernels compile side by side.
#define RASTER_ROW_KERNEL(DM, PROG, BLEND) \
    template void raster_core::RASTER_ISA::FastChunk<DM, PROG, BLEND>(const Draw&, const Tri&, int, int, int, ChunkCtx&)
