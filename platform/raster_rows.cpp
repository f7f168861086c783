/*
 * Gives a draw the row kernel that fits it and gives a kernel the texture views it samples.
 * ChunkFor reduces the draw to three small indices, depth mode, stage program and blend kind, and
 * looks them up in a table of FastChunk instantiations built at compile time. PickChunk works out
 * a level of detail for each textured stage at one point of the triangle and caches views of the
 * levels chosen in the chunk's context.
 */
#include <array>

#include "platform/raster_core.h"

namespace raster_core {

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
            // The larger squared footprint, in texels, of one step along x or y gives the level: r
            // = 16, four texels per pixel, yields 0.5 * 4 = 2 before the bias. Zero has no
            // logarithm, so it gets a very low value.
            lod = r > 0.0f ? 0.5f * Log2Approx(r) + sp.bias : -100.0f;
        }
        LevelPick p = PickLevels(sp, lod);
        StagePick& o = c.pick[s];
        int kind = (sp.clampU ? 1 : 0) | (sp.clampV ? 2 : 0) | (p.linear ? 4 : 0);
        if (o.la != p.a || o.kind != kind) {
            ViewOf(*p.a, p.linear, &o.a);
            o.la = p.a;
            // The second view was built for the old kind, so it must be rebuilt too.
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

namespace {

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

}  // namespace

ChunkFn ChunkFor(const Draw& d) {
    RasterDepthMode mode = !d.depth ? RASTER_DEPTH_OFF : d.depthW ? RASTER_DEPTH_W : RASTER_DEPTH_Z;
    // The enum values are the indices, so their numbering and the table's order must change
    // together.
    return kKernels[mode][d.prog][d.blendKind];
}

}  // namespace raster_core
