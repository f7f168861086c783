// Pixel rules of the software rasteriser, on small buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/raster.h"

namespace {

// Draws small triangles and rectangles into buffers in memory, reads single pixels and depths
// back, and compares them with values worked out by hand. The helpers build the input: a frame to
// draw on, textures with their texels, vertices, and starting states which each test then changes
// in the few fields it is about. Colours go through a 16-bit buffer, so blended or filtered
// results are compared with a tolerance, pure ones exactly. The two long tests at the end compare
// the rasteriser with itself instead, drawing one scene along different paths and comparing whole
// pictures. The last one draws through the queue, which must be flushed before its buffers are
// read, and changes the thread and tile settings, which it sets again at the end.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;

// Owns the pixels and depths that a RasterTarget points into, so it must outlive each target taken
// from it. By default it is black with depth 1, behind the 0.5 that V gives a vertex.
struct Frame {
    int w, h;
    std::vector<uint16_t> color;
    std::vector<float> depth;
    // The width is widened to size_t before the multiplication, so the product is not formed in
    // int.
    Frame(int width = 16, int height = 16, uint16_t fill = 0, float z = 1.0f)
        : w(width), h(height), color(static_cast<size_t>(width) * height, fill),
          depth(static_cast<size_t>(width) * height, z) {}
    // Both pitches are counted in elements, not bytes: the same w serves the 16-bit colours and
    // the float depths. The rows follow each other without padding, which At and Z rely on.
    RasterTarget Target() {
        RasterTarget t;
        t.color = color.data();
        t.colorPitch = w;
        t.depth = depth.data();
        t.depthPitch = w;
        t.width = w;
        t.height = h;
        return t;
    }
    // Widens the stored 16-bit pixel to 32-bit ARGB. Channels of 0 or 255 survive the trip
    // exactly, which is why tests on kRed, kGreen and the like can use EXPECT_EQ. The coordinates
    // are not checked.
    uint32_t At(int x, int y) const { return RasterFrom565(color[static_cast<size_t>(y) * w + x]); }
    float Z(int x, int y) const { return depth[static_cast<size_t>(y) * w + x]; }
};

// A texture held with its texels.
struct Tex {
    // rt.levels points at the texels in these inner vectors. Moving a Tex keeps their addresses,
    // but a copy's rt would still point at the texels of the original, so pass a Tex on by move or
    // by reference.
    std::vector<std::vector<uint32_t>> levels;
    RasterTexture rt;
    // Needs one width and height in sizes for each level, largest level first. They are read by
    // index without a check.
    explicit Tex(std::vector<std::vector<uint32_t>> lv, const std::vector<std::pair<int, int>>& sizes, bool keyed = false)
        : levels(std::move(lv)) {
        // Counts the member and not the parameter, since lv has been emptied by the move above.
        rt.levelCount = static_cast<int>(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
            rt.levels[i] = {levels[i].data(), sizes[i].first, sizes[i].second};
        rt.keyed = keyed;
    }
};

RasterVertex V(float x, float y, uint32_t color = kWhite, float u = 0, float v = 0, float z = 0.5f, float q = 1.0f) {
    // Fields not set below start at zero. The one argument q fills both oow and q, so depth from w
    // and perspective correction see the same 1/w, and both coordinate sets get the same u and v
    // until a test changes them.
    RasterVertex r{};
    r.x = x;
    r.y = y;
    r.z = z;
    r.oow = q;
    r.q = q;
    r.color = color;
    r.u[0] = r.u[1] = u;
    r.v[0] = r.v[1] = v;
    return r;
}

// An axis-aligned rectangle of two triangles; texture coordinates 0..su, 0..sv.
void Rect(Frame& f, const RasterState& s, float x0, float y0, float x1, float y1, uint32_t color = kWhite,
          float z = 0.5f, float su = 1, float sv = 1) {
    // The corners run clockwise on the screen and both triangles share the diagonal a-c. With q
    // left at 1 everywhere, coordinates and depth change linearly across the rectangle: pixel x of
    // a width w samples at (x + 0.5) / w of su.
    RasterVertex a = V(x0, y0, color, 0, 0, z), b = V(x1, y0, color, su, 0, z), c = V(x1, y1, color, su, sv, z),
                 d = V(x0, y1, color, 0, sv, z);
    // The target holds pointers into f, so what is drawn here shows in the caller's frame.
    RasterTarget t = f.Target();
    RasterDrawTriangle(t, s, a, b, c);
    RasterDrawTriangle(t, s, a, c, d);
}

RasterState Untextured() {
    // Fields not named here keep the defaults of RasterState. Stage 0 hands the vertex colour and
    // alpha through unchanged, so the drawn colour is the one given to V or Rect.
    RasterState s;
    s.stages[0].colorOp = s.stages[0].alphaOp = RASTER_OP_SELECTARG1;
    s.stages[0].colorArg1 = s.stages[0].alphaArg1 = RASTER_ARG_DIFFUSE;
    return s;
}

RasterState Textured(const RasterTexture* t, RasterOp op = RASTER_OP_MODULATE) {
    RasterState s;
    s.stages[0].colorOp = s.stages[0].alphaOp = op;
    s.stages[0].colorArg1 = s.stages[0].alphaArg1 = RASTER_ARG_TEXTURE;
    // The second argument matters for MODULATE; with SELECTARG1 the texel goes through alone and
    // the vertex colour has no influence.
    s.stages[0].colorArg2 = s.stages[0].alphaArg2 = RASTER_ARG_DIFFUSE;
    s.stages[0].texture = t;
    return s;
}

// Channel distance of two colours after 5-6-5 rounding.
int Diff(uint32_t a, uint32_t b) {
    // The largest difference over blue, green and red; the loop stops before bit 24, so alpha is
    // ignored. A 5-bit channel moves in steps of about 8, so a limit of 8 allows about one step of
    // rounding.
    int d = 0;
    for (int sh = 0; sh < 24; sh += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)));
    return d;
}

// The incoming depth stands on the left of the comparison: LESS draws 0.25 over a stored 0.5 but
// not 0.5 over 0.5. The values 0.25, 0.5 and 0.75 are exact in float, which the EQUAL cases need.
TEST(Raster, DepthCompareAndWrite) {
    struct Case {
        RasterCompare func;
        float incoming;
        bool drawn;
    } cases[] = {
        {RASTER_LESS, 0.25f, true},         {RASTER_LESS, 0.5f, false},        {RASTER_LESSEQUAL, 0.5f, true},
        {RASTER_LESSEQUAL, 0.75f, false},   {RASTER_GREATER, 0.75f, true},     {RASTER_GREATER, 0.5f, false},
        {RASTER_GREATEREQUAL, 0.5f, true},  {RASTER_EQUAL, 0.5f, true},        {RASTER_EQUAL, 0.25f, false},
        {RASTER_NOTEQUAL, 0.25f, true},     {RASTER_NEVER, 0.25f, false},      {RASTER_ALWAYS, 0.75f, true},
    };
    for (const Case& c : cases) {
        // Run with and without writing, since the comparison must decide on the colour in the same
        // way in both.
        for (bool write : {false, true}) {
            SCOPED_TRACE(testing::Message() << "func " << int(c.func) << " z " << c.incoming << " write " << write);
            Frame f(8, 8, 0, 0.5f);
            RasterState s = Untextured();
            s.depthMode = RASTER_DEPTH_Z;
            s.depthFunc = c.func;
            s.depthWrite = write;
            Rect(f, s, 0, 0, 8, 8, kRed, c.incoming);
            EXPECT_EQ(f.At(4, 4), c.drawn ? kRed : kBlack);
            // Depth changes only when the pixel passes and writing is on; in the other three
            // combinations the stored 0.5 stays.
            EXPECT_FLOAT_EQ(f.Z(4, 4), c.drawn && write ? c.incoming : 0.5f);
        }
    }
}

TEST(Raster, DepthOffNeitherTestsNorWrites) {
    Frame f(8, 8, 0, 0.1f);
    RasterState s = Untextured();
    s.depthMode = RASTER_DEPTH_OFF;
    // Writing is asked for on purpose: the depth must still stay at 0.1, so the mode OFF overrides
    // this flag. The incoming 0.9 also lies behind 0.1, where a test for the nearer pixel would
    // reject it.
    s.depthWrite = true;
    Rect(f, s, 0, 0, 8, 8, kRed, 0.9f);
    EXPECT_EQ(f.At(3, 3), kRed);
    EXPECT_FLOAT_EQ(f.Z(3, 3), 0.1f);
}

TEST(Raster, WBufferDepthIsInterpolatedInW) {
    // A span from w = 1 to w = 3 (oow 1 to 1/3): the middle pixel's depth is the
    // perspective-correct w there, not the average of the ends.
    Frame f(64, 1, 0, 1.0f);
    RasterState s = Untextured();
    s.depthMode = RASTER_DEPTH_W;
    // Lets each pixel through whatever the frame holds, so that the value read back is the one
    // just computed.
    s.depthFunc = RASTER_ALWAYS;
    s.wScale = 0.25f;  // depth = w / 4
    // The z of all four corners is 0, so a depth taken from z by mistake would read back as 0. The
    // depth expected here can come only from oow.
    RasterVertex a = V(0, 0, kRed, 0, 0, 0, 1.0f), b = V(64, 0, kRed, 0, 0, 0, 1.0f / 3.0f),
                 c = V(64, 1, kRed, 0, 0, 0, 1.0f / 3.0f), d = V(0, 1, kRed, 0, 0, 0, 1.0f);
    RasterTarget t = f.Target();
    RasterDrawTriangle(t, s, a, b, c);
    RasterDrawTriangle(t, s, a, c, d);
    // Pixel 32 has its centre at 32.5, so tx is 0.508 and oow is 1 - 0.667 * 0.508 = 0.661. The
    // depth is 0.25 / 0.661 = 0.378, while w interpolated in a straight line would give 0.504.
    float tx = 32.5f / 64.0f;
    float oow = 1.0f + (1.0f / 3.0f - 1.0f) * tx;
    EXPECT_NEAR(f.Z(32, 0), 0.25f / oow, 1e-4f);
}

// Two cases put an alpha that must be ignored in the source: "off" draws full red at alpha 0x80,
// and "one/zero" draws it at alpha 0. In "alpha half", 128/255 of the red leaves 0x80 and the rest
// of the blue 0x7F. In "additive saturates", 0xFF + 0xC0 and 0x80 + 0x80 both have to stop at 0xFF
// instead of wrapping.
TEST(Raster, Blends) {
    struct Case {
        const char* name;
        bool blend;
        RasterBlend src, dst;
        uint32_t source, dest, expect;
    } cases[] = {
        {"off", false, RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA, 0x80FF0000u, 0xFF0000FFu, 0xFFFF0000u},
        {"one/zero", true, RASTER_BLEND_ONE, RASTER_BLEND_ZERO, 0x00FF0000u, 0xFF0000FFu, 0xFFFF0000u},
        {"alpha opaque", true, RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u},
        {"alpha half", true, RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA, 0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},
        {"alpha zero", true, RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA, 0x00FF0000u, 0xFF0000FFu, 0xFF0000FFu},
        {"additive", true, RASTER_BLEND_SRCALPHA, RASTER_BLEND_ONE, 0x80FF0000u, 0xFF0000FFu, 0xFF8000FFu},
        {"additive saturates", true, RASTER_BLEND_SRCALPHA, RASTER_BLEND_ONE, 0xFFFF8000u, 0xFFC08000u, 0xFFFFFF00u},
        {"one/one", true, RASTER_BLEND_ONE, RASTER_BLEND_ONE, 0x00400000u, 0xFF200000u, 0xFF600000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is rounded to 16 bits before blending, as is the result after it, hence
        // the tolerance in the comparison below.
        Frame f(4, 4, RasterTo565(c.dest));
        RasterState s = Untextured();
        s.blend = c.blend;
        s.srcBlend = c.src;
        s.dstBlend = c.dst;
        Rect(f, s, 0, 0, 4, 4, c.source);
        EXPECT_LE(Diff(f.At(1, 1), c.expect), 8) << std::hex << f.At(1, 1);
    }
}

TEST(Raster, ColourKeyOnTexels) {
    // Texel 0 carries the key (alpha 0 from the conversion), texel 1 is blue.
    Tex t({{0x00000000u, kBlue}}, {{2, 1}}, true);
    // The texture says that it has keyed texels in both runs; the state alone decides whether they
    // are left out.
    for (RasterKeyMode mode : {RASTER_KEY_TEXEL, RASTER_KEY_OFF}) {
        Frame f(8, 1, RasterTo565(kGreen));
        RasterState s = Textured(&t.rt);
        s.keyMode = mode;
        // Blending by source alpha makes the second run strict: if the key's alpha of 0 were used
        // with keying off, the pixel would stay green. Black is expected, so the texel must count
        // as opaque.
        s.blend = true;
        s.srcBlend = RASTER_BLEND_SRCALPHA;
        s.dstBlend = RASTER_BLEND_INVSRCALPHA;
        Rect(f, s, 0, 0, 8, 1);
        // Keying on: the keyed half is not drawn. Off: the texture is opaque, black included.
        EXPECT_EQ(f.At(1, 0), mode == RASTER_KEY_TEXEL ? kGreen : kBlack);
        // Two texels over eight pixels give four pixels each: pixel 1 samples at 0.375 texels, in
        // the first texel, and pixel 6 at 1.625, in the second.
        EXPECT_EQ(f.At(6, 0), kBlue);
    }
}

TEST(Raster, ChromaKeyOnTheCombinedColour) {
    // This texture is opaque and not marked as keyed, so a missing pixel can come only from the
    // colour comparison.
    Tex t({{kBlack, kBlue}}, {{2, 1}});
    Frame f(8, 1, RasterTo565(kGreen));
    RasterState s = Textured(&t.rt);
    s.keyMode = RASTER_KEY_COLOR;
    // The key is given without alpha, while the texel it matches is 0xFF000000, so only red, green
    // and blue count.
    s.keyColor = 0x000000;
    Rect(f, s, 0, 0, 8, 1);
    EXPECT_EQ(f.At(1, 0), kGreen);
    EXPECT_EQ(f.At(6, 0), kBlue);
    // A dark vertex colour makes a texel black too, and keys it out.
    Frame g(8, 1, RasterTo565(kGreen));
    // Blue times a black vertex colour gives black, which equals the key. The comparison thus has
    // to come after the stages, not on the texel.
    Rect(g, s, 0, 0, 8, 1, kBlack);
    EXPECT_EQ(g.At(6, 0), kGreen);
}

// The pixel's alpha stands on the left of the comparison: LESS with 128 draws 127 but not 128, and
// GREATER with 0 draws from 1 upwards.
TEST(Raster, AlphaTest) {
    struct Case {
        RasterCompare func;
        uint8_t ref;
        uint32_t alpha;
        bool drawn;
    } cases[] = {
        {RASTER_GREATER, 0, 0, false}, {RASTER_GREATER, 0, 1, true},   {RASTER_ALWAYS, 0, 0, true},
        {RASTER_LESS, 128, 127, true}, {RASTER_LESS, 128, 128, false}, {RASTER_NEVER, 0, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.func) << " " << int(c.ref) << " " << c.alpha);
        Frame f(4, 4, 0, 1.0f);
        RasterState s = Untextured();
        s.alphaTest = true;
        s.alphaFunc = c.func;
        s.alphaRef = c.ref;
        s.depthMode = RASTER_DEPTH_Z;
        // Depth lets everything pass and is written, so the alpha test alone decides whether
        // colour and depth change.
        s.depthFunc = RASTER_ALWAYS;
        // The alpha under test goes into the top byte over plain red. A pixel that passes must be
        // full red even at alpha 1, because this state does not blend.
        Rect(f, s, 0, 0, 4, 4, (c.alpha << 24) | 0xFF0000u, 0.3f);
        EXPECT_EQ(f.At(2, 2), c.drawn ? kRed : kBlack);
        // A pixel that fails the test writes no depth either.
        EXPECT_FLOAT_EQ(f.Z(2, 2), c.drawn ? 0.3f : 1.0f);
    }
}

TEST(Raster, StageOperations) {
    // Textures of one texel give the same colour at any coordinate, so the results depend on the
    // stage arithmetic alone.
    Tex grey({{0xFF808080u}}, {{1, 1}});
    Tex detail({{0xFF202020u}}, {{1, 1}});
    Tex alphaTex({{0x40FFFFFFu}}, {{1, 1}});
    struct Case {
        const char* name;
        RasterState state;
        uint32_t diffuse, expect;
    };
    // The states hold pointers to the textures above, which must therefore stay alive until the
    // loop over the cases has ended.
    std::vector<Case> cases;
    {
        RasterState s = Textured(&grey.rt);
        // 0x80 times 0xFF stays 0x80, and 0x80 times 0x80 over 255 gives 0x40, hence 0x804000.
        cases.push_back({"texture times diffuse", s, 0xFFFF8000u, 0xFF804000u});
    }
    {
        RasterState s = Textured(&grey.rt);
        // CURRENT is the result of the stage before: white leaves the grey at 0x80, and 0x80 +
        // 0x20 gives 0xA0.
        s.stages[1].colorOp = RASTER_OP_ADD;
        s.stages[1].colorArg1 = RASTER_ARG_TEXTURE;
        s.stages[1].colorArg2 = RASTER_ARG_CURRENT;
        s.stages[1].texture = &detail.rt;
        s.stages[1].coordSet = 1;
        cases.push_back({"detail added on the second stage", s, 0xFFFFFFFFu, 0xFFA0A0A0u});
    }
    {
        // The second pass of detail textures: the texture alone, the diffuse alpha.
        RasterState s;
        s.stages[0].colorOp = RASTER_OP_SELECTARG1;
        s.stages[0].colorArg1 = RASTER_ARG_TEXTURE;
        // With the alpha operation disabled the vertex alpha reaches the blend: 0x20 times
        // 0x80/255 gives 0x10, added to black.
        s.stages[0].alphaOp = RASTER_OP_DISABLE;
        s.stages[0].texture = &detail.rt;
        s.stages[0].coordSet = 1;
        s.blend = true;
        s.srcBlend = RASTER_BLEND_SRCALPHA;
        s.dstBlend = RASTER_BLEND_ONE;
        cases.push_back({"select texture with diffuse alpha", s, 0x80FFFFFFu, 0xFF101010u});
    }
    {
        // Glide's texture add: (unit 0 + unit 1) times the iterated colour.
        RasterState s;
        s.stages[0].colorOp = s.stages[0].alphaOp = RASTER_OP_SELECTARG1;
        s.stages[0].colorArg1 = s.stages[0].alphaArg1 = RASTER_ARG_TEXTURE;
        s.stages[0].texture = &grey.rt;
        s.stages[1].colorOp = s.stages[1].alphaOp = RASTER_OP_ADD;
        s.stages[1].colorArg1 = s.stages[1].alphaArg1 = RASTER_ARG_TEXTURE;
        s.stages[1].colorArg2 = s.stages[1].alphaArg2 = RASTER_ARG_CURRENT;
        s.stages[1].texture = &detail.rt;
        // The third stage has no texture and works on the running sum: (0x80 + 0x20) = 0xA0, which
        // times 0x80 gives 0x50 and times 0xFF gives 0xA0. Multiplying before the addition would
        // give 0x60 in red.
        s.stages[2].colorOp = s.stages[2].alphaOp = RASTER_OP_MODULATE;
        s.stages[2].colorArg1 = s.stages[2].alphaArg1 = RASTER_ARG_CURRENT;
        s.stages[2].colorArg2 = s.stages[2].alphaArg2 = RASTER_ARG_DIFFUSE;
        cases.push_back({"sum of two textures times diffuse", s, 0xFF80FF00u, 0xFF50A000u});
    }
    {
        // Texture alpha times diffuse alpha, blended over black.
        RasterState s = Textured(&alphaTex.rt);
        s.blend = true;
        s.srcBlend = RASTER_BLEND_SRCALPHA;
        s.dstBlend = RASTER_BLEND_INVSRCALPHA;
        // The alphas multiply to 0x40 * 0x80 / 255 = 0x20, and white at that alpha over black is
        // 0x202020.
        cases.push_back({"alpha modulated", s, 0x80FFFFFFu, 0xFF202020u});
    }
    {
        // A stage that reads a texture without having one must see white, so that MODULATE returns
        // the vertex colour unchanged.
        RasterState s = Textured(nullptr);
        cases.push_back({"no texture is white", s, 0xFF336699u, 0xFF336699u});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(4, 4);
        Rect(f, c.state, 0, 0, 4, 4, c.diffuse);
        EXPECT_LE(Diff(f.At(2, 2), c.expect), 8) << std::hex << f.At(2, 2);
    }
}

// Coordinates run to 2 over eight pixels and four texels, so each pixel falls on one texel. At x =
// 5, u is 1.375: wrapping takes 0.375, the green texel, and clamping holds the last one, white.
TEST(Raster, WrapAndClamp) {
    Tex t({{kRed, kGreen, kBlue, kWhite}}, {{4, 1}});
    struct Case {
        RasterAddress mode;
        uint32_t expect[8];
    } cases[] = {
        {RASTER_WRAP, {kRed, kGreen, kBlue, kWhite, kRed, kGreen, kBlue, kWhite}},
        {RASTER_CLAMP, {kRed, kGreen, kBlue, kWhite, kWhite, kWhite, kWhite, kWhite}},
    };
    for (const Case& c : cases) {
        Frame f(8, 1);
        RasterState s = Textured(&t.rt, RASTER_OP_SELECTARG1);
        s.stages[0].addressU = c.mode;
        Rect(f, s, 0, 0, 8, 1, kWhite, 0.5f, 2.0f, 1.0f);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(f.At(x, 0), c.expect[x]) << "mode " << int(c.mode) << " x " << x;
    }
}

TEST(Raster, BilinearFilterBlendsNeighbours) {
    Tex t({{kBlack, kWhite}}, {{2, 1}});
    Frame f(8, 1);
    RasterState s = Textured(&t.rt, RASTER_OP_SELECTARG1);
    // Both filters are set, so the result does not depend on whether the rasteriser counts this
    // scale as enlarging or reducing.
    s.stages[0].magFilter = s.stages[0].minFilter = RASTER_LINEAR;
    // Clamping keeps the ends pure. Pixel 0 samples 0.375 texels to the left of the first centre,
    // where wrapping would mix in white from the other end.
    s.stages[0].addressU = RASTER_CLAMP;
    Rect(f, s, 0, 0, 8, 1);
    // Texel centres fall at x = 1.5 and 5.5; between them the value rises evenly.
    EXPECT_EQ(f.At(0, 0), kBlack);
    EXPECT_EQ(f.At(7, 0), kWhite);
    // Pixel x samples at (x + 0.5) / 4 - 0.5 texels past the first centre: 0.125 at x = 2, which
    // is 0x20 of white, then 0.375, 0.625 and 0.875 for the next three.
    EXPECT_LE(Diff(f.At(2, 0), 0xFF202020u), 12);
    EXPECT_LE(Diff(f.At(3, 0), 0xFF606060u), 12);
    EXPECT_LE(Diff(f.At(4, 0), 0xFF9F9F9Fu), 12);
    EXPECT_LE(Diff(f.At(5, 0), 0xFFDFDFDFu), 12);
}

TEST(Raster, BilinearWrapsAcrossTheTextureEdge) {
    // Near u = 0 and u = 1 a wrapped filter blends the last texel of a row with
    // the first of the same row, never of the next one; both pixel paths.
    Tex t({{kBlack, kWhite, kRed, kRed}}, {{2, 2}});
    for (bool depthWrite : {false, true}) {
        SCOPED_TRACE(depthWrite ? "depth written" : "depth not written");
        Frame f(8, 1);
        RasterState s = Textured(&t.rt, RASTER_OP_SELECTARG1);
        s.stages[0].magFilter = s.stages[0].minFilter = RASTER_LINEAR;
        s.depthMode = RASTER_DEPTH_Z;
        s.depthWrite = depthWrite;
        Rect(f, s, 0, 0, 8, 1, kWhite, 0.5f, 1.0f, 0.5f);  // v at the centre of the upper row
        // Pixel 0 lies 0.375 texels before the first centre and takes that share from the white
        // texel at the other end, about 0x5F. Pixel 7 lies at 1.375 and takes 0.375 from black,
        // leaving 0x9F of white.
        EXPECT_LE(Diff(f.At(0, 0), 0xFF5F5F5Fu), 12) << std::hex << f.At(0, 0);
        EXPECT_LE(Diff(f.At(7, 0), 0xFF9F9F9Fu), 12) << std::hex << f.At(7, 0);
        EXPECT_LE(Diff(f.At(3, 0), 0xFF5F5F5Fu), 12) << std::hex << f.At(3, 0);
    }
}

TEST(Raster, PerspectiveCorrectAtASlant) {
    // A quad whose right edge is three times as far away as its left edge.
    constexpr int kTexels = 16;
    std::vector<uint32_t> strip(kTexels);
    // The index of the texel is kept in red in steps of 16, at most 240. That is two steps of a
    // 5-bit channel, so dividing the pixel read back by 16 returns the index after rounding.
    for (int i = 0; i < kTexels; ++i) strip[i] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16;
    Tex t({strip}, {{kTexels, 1}});
    Frame f(64, 4);
    RasterState s = Textured(&t.rt, RASTER_OP_SELECTARG1);
    float qL = 1.0f, qR = 1.0f / 3.0f;
    RasterVertex a = V(0, 0, kWhite, 0, 0, 0.5f, qL), b = V(64, 0, kWhite, 1, 0, 0.5f, qR),
                 c = V(64, 4, kWhite, 1, 1, 0.5f, qR), d = V(0, 4, kWhite, 0, 1, 0.5f, qL);
    RasterTarget tg = f.Target();
    RasterDrawTriangle(tg, s, a, b, c);
    RasterDrawTriangle(tg, s, a, c, d);
    int checked = 0, differsFromAffine = 0;
    for (int x = 0; x < 64; ++x) {
        double tx = (x + 0.5) / 64.0;
        // u/w and 1/w are linear on the screen, u is not. At the middle, u = (0.5 / 3) / (0.5 +
        // 0.5 / 3) = 0.25, which is texel 4, where plain interpolation would reach texel 8.
        double u = (tx * qR) / ((1 - tx) * qL + tx * qR);
        double texel = u * kTexels;
        // So close to a border, float rounding may take either texel, and neither would be wrong.
        if (std::fabs(texel - std::round(texel)) < 0.01) continue;  // on a texel border
        int expect = static_cast<int>(texel);
        EXPECT_EQ(static_cast<int>((f.At(x, 2) >> 16) & 255) / 16, expect) << "x " << x;
        ++checked;
        // Counts the pixels where plain interpolation would pick another texel. Without enough of
        // them a rasteriser that ignores q would pass as well.
        if (static_cast<int>(tx * kTexels) != expect) ++differsFromAffine;
    }
    EXPECT_GT(checked, 50);
    EXPECT_GT(differsFromAffine, 20);
}

TEST(Raster, MipLevelFollowsTheScale) {
    // Each level has one solid colour, so the pixel tells which level was read, or in what shares
    // two were mixed.
    std::vector<uint32_t> big(16 * 16, kRed), small(8 * 8, kGreen), tiny(4 * 4, kBlue);
    Tex t({big, small, tiny}, {{16, 16}, {8, 8}, {4, 4}});
    struct Case {
        RasterMipFilter mip;
        // The 16-texel texture is repeated scale times over 16 pixels, which makes the scale equal
        // to texels per pixel. The level is its base-2 logarithm: 1 gives level 0, 2 level 1, 4
        // level 2, and 1.4142 gives 0.5, half red and half green.
        float scale;  // texels per pixel
        uint32_t expect;
    } cases[] = {
        {RASTER_MIP_NEAREST, 1.0f, kRed},   {RASTER_MIP_NEAREST, 2.0f, kGreen}, {RASTER_MIP_NEAREST, 4.0f, kBlue},
        {RASTER_MIP_NONE, 4.0f, kRed},      {RASTER_MIP_LINEAR, 1.0f, kRed},    {RASTER_MIP_LINEAR, 4.0f, kBlue},
        {RASTER_MIP_LINEAR, 1.4142f, 0xFF808000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mip) << " x" << c.scale);
        Frame f(16, 16);
        RasterState s = Textured(&t.rt, RASTER_OP_SELECTARG1);
        s.stages[0].mipFilter = c.mip;
        Rect(f, s, 0, 0, 16, 16, kWhite, 0.5f, c.scale, c.scale);
        // The wider limit of 24 leaves room for an approximated level: the mixed case may be off
        // by about a tenth of the way between two levels.
        EXPECT_LE(Diff(f.At(8, 8), c.expect), 24) << std::hex << f.At(8, 8);
    }
}

TEST(Raster, FlatAndGouraudShading) {
    Frame g(16, 16), fl(16, 16);
    RasterState s = Untextured();
    RasterVertex a = V(0, 0, kRed), b = V(16, 0, kGreen), c = V(0, 16, kBlue);
    RasterTarget tg = g.Target();
    RasterDrawTriangle(tg, s, a, b, c);
    s.flatShade = true;
    RasterTarget tf = fl.Target();
    RasterDrawTriangle(tf, s, a, b, c);
    // Flat shading takes the colour of the first vertex, a, for the whole triangle. Two points
    // well apart are read, each nearer to another corner.
    EXPECT_EQ(fl.At(7, 3), kRed);
    EXPECT_EQ(fl.At(2, 10), kRed);
    // The centre of pixel (4, 4) gives b and c a weight of 4.5 / 16 = 0.28 each and a the
    // remaining 0.44, so about 112 of red and 72 each of green and blue.
    uint32_t mid = g.At(4, 4);
    EXPECT_GT((mid >> 16) & 255, 100u);
    EXPECT_GT((mid >> 8) & 255, 40u);
    EXPECT_GT(mid & 255, 40u);
    // Compares green near b with green near c, so the colours must also belong to the right
    // corners. The mask leaves both at the same scale.
    EXPECT_GT(g.At(12, 1) & 0xFF00, g.At(1, 12) & 0xFF00);
}

TEST(Raster, SharedEdgesCoverEachPixelOnce) {
    // Additive blending counts how often a pixel is drawn.
    Frame f(16, 16);
    RasterState s = Untextured();
    s.blend = true;
    s.srcBlend = s.dstBlend = RASTER_BLEND_ONE;
    // The last point is the centre of a fan over the other four. Most corners lie off the pixel
    // grid; the centre lies on it, and all four triangles meet there.
    RasterVertex p[] = {V(0.3f, 0.7f, 0xFF100000u), V(15.6f, 1.2f, 0xFF100000u), V(14.1f, 15.5f, 0xFF100000u),
                        V(1.5f, 14.9f, 0xFF100000u), V(8.0f, 8.0f, 0xFF100000u)};
    RasterTarget t = f.Target();
    // The modulo closes the fan: the last triangle uses corners 3 and 0.
    for (int i = 0; i < 4; ++i) RasterDrawTriangle(t, s, p[4], p[i], p[(i + 1) % 4]);
    int once = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t r = (f.At(x, y) >> 16) & 255;
            // One pass leaves 0x10 in red and two leave 0x20, which is 16 away and beyond the
            // limit, so a pixel on a shared edge drawn twice fails here.
            EXPECT_TRUE(r == 0 || Diff(f.At(x, y), 0xFF100000u) <= 8) << x << "," << y << " r " << r;
            once += r != 0;
        }
    // Pixels left black pass the check above, so the number drawn is checked too. The four corners
    // enclose about 199 pixels.
    EXPECT_GT(once, 150);
}

TEST(Raster, ClippedAtTheScreenEdgesAndTheClipWindow) {
    Frame f(16, 16, RasterTo565(kBlue));
    RasterState s = Untextured();
    // Far outside on every side: every pixel is covered, nothing is written outside.
    RasterTarget t = f.Target();
    RasterDrawTriangle(t, s, V(-500, -500, kRed), V(900, -400, kRed), V(-300, 1200, kRed));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(f.At(x, y), kRed);
    Frame g(16, 16, RasterTo565(kBlue));
    // The window includes its left and top edges and excludes its right and bottom ones: columns 4
    // to 9 and rows 2 to 11 are drawn.
    s.clipLeft = 4;
    s.clipTop = 2;
    s.clipRight = 10;
    s.clipBottom = 12;
    // The rectangle reaches past the frame on all sides, so the edges that show are those of the
    // window.
    Rect(g, s, -10, -10, 30, 30, kRed);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 4 && x < 10 && y >= 2 && y < 12;
            EXPECT_EQ(g.At(x, y), inside ? kRed : kBlue) << x << "," << y;
        }
}

// The same three corners are drawn in both orders, so only the direction changes and pixel (1, 1)
// is inside each time.
TEST(Raster, Culling) {
    struct Case {
        RasterCull cull;
        bool clockwise, drawn;
    } cases[] = {{RASTER_CULL_NONE, true, true},  {RASTER_CULL_NONE, false, true}, {RASTER_CULL_CW, true, false},
                 {RASTER_CULL_CW, false, true},   {RASTER_CULL_CCW, true, true},   {RASTER_CULL_CCW, false, false}};
    for (const Case& c : cases) {
        Frame f(8, 8);
        RasterState s = Untextured();
        s.cull = c.cull;
        RasterTarget t = f.Target();
        // On the screen (y down) 0 -> right -> down is clockwise.
        if (c.clockwise)
            RasterDrawTriangle(t, s, V(0, 0, kRed), V(8, 0, kRed), V(0, 8, kRed));
        else
            RasterDrawTriangle(t, s, V(0, 0, kRed), V(0, 8, kRed), V(8, 0, kRed));
        EXPECT_EQ(f.At(1, 1), c.drawn ? kRed : kBlack) << int(c.cull) << " " << c.clockwise;
    }
}

TEST(Raster, PixelFormats) {
    struct Case {
        // The format lists the bytes per pixel, then the masks of red, green, blue and alpha. A
        // short channel is stretched to the full range: in 0x8F00 the alpha 8 becomes 0x88 and the
        // red 0xF becomes 0xFF. A mask of 0 for alpha gives 0xFF, while a single alpha bit gives
        // 0xFF or 0.
        RasterPixelFormat f;
        uint32_t pixel, argb;
    } cases[] = {
        {{2, 0xF800, 0x07E0, 0x001F, 0}, 0xF800, 0xFFFF0000u},
        {{2, 0xF800, 0x07E0, 0x001F, 0}, 0x07E0, 0xFF00FF00u},
        {{2, 0x7C00, 0x03E0, 0x001F, 0x8000}, 0x801F, 0xFF0000FFu},
        {{2, 0x7C00, 0x03E0, 0x001F, 0x8000}, 0x001F, 0x000000FFu},
        {{2, 0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F00, 0x88FF0000u},
        {{4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0x80123456u, 0x80123456u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RasterUnpackPixel(c.pixel, c.f), c.argb) << std::hex << c.pixel;
        // The way back must return the very same bits, so each pixel in the table has to survive
        // unpacking and packing.
        EXPECT_EQ(RasterPackPixel(c.argb, c.f), c.pixel) << std::hex << c.argb;
    }
    // Keyed pixels lose their alpha.
    uint16_t px[3] = {0x0000, 0x001F, 0x0000};
    uint32_t out[3];
    EXPECT_TRUE(RasterUnpack(px, 3, {2, 0xF800, 0x07E0, 0x001F, 0}, out, true, 0, 0));
    // The format has no alpha bits, so an ordinary pixel becomes opaque, as out[1] does. The alpha
    // of 0 here comes from the key alone.
    EXPECT_EQ(out[0], 0x00000000u);
    EXPECT_EQ(out[1], 0xFF0000FFu);
}

}  // namespace

// Passes that write depth are shaded in batches of the pixels that pass, the
// others row by row in groups of four: both must draw the same picture.
TEST(Raster, DepthWritingAndOtherPassesDrawAlike) {
    auto pattern = [](int side, uint32_t salt, bool keyed) {
        std::vector<uint32_t> t(static_cast<size_t>(side) * side);
        for (int i = 0; i < side * side; ++i) {
            // The product wraps modulo 2^32, which is defined for unsigned values, so the same
            // side and salt give the same texels on each run.
            uint32_t v = (static_cast<uint32_t>(i) * 2654435761u + salt) >> 8;
            t[static_cast<size_t>(i)] = 0xFF000000u | (v & 0xFFFFFFu);
            // Clears the alpha of texels whose low three bits are zero and keeps their colour.
            if (keyed && (v & 7) == 0) t[static_cast<size_t>(i)] &= 0x00FFFFFFu;
        }
        return t;
    };
    // Each level has its own salt, so reading a wrong level gives other colours and does not go
    // unnoticed.
    Tex base({pattern(16, 1, false), pattern(8, 2, false), pattern(4, 3, false), pattern(2, 4, false),
              pattern(1, 5, false)},
             {{16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}});
    Tex detail({pattern(8, 6, false), pattern(4, 7, false), pattern(2, 8, false), pattern(1, 9, false)},
               {{8, 8}, {4, 4}, {2, 2}, {1, 1}});
    Tex keyed({pattern(8, 10, true)}, {{8, 4}}, true);  // the upper half, not square
    // Where the level of detail varies over a triangle the two paths take it at
    // different pixels; cases with mip levels are drawn facing the viewer.
    struct Case {
        const char* name;
        RasterState state;
        // Left out of a case, this stays true; the two cases with mip levels pass false.
        bool slanted = true;
    };
    std::vector<Case> cases;
    auto filtered = [](RasterState s, RasterFilter f, RasterMipFilter m) {
        s.stages[0].magFilter = s.stages[0].minFilter = f;
        s.stages[0].mipFilter = m;
        return s;
    };
    cases.push_back({"point", filtered(Textured(&base.rt), RASTER_POINT, RASTER_MIP_NONE)});
    cases.push_back({"bilinear, nearest level", filtered(Textured(&base.rt), RASTER_LINEAR, RASTER_MIP_NEAREST), false});
    {
        RasterState s = filtered(Textured(&base.rt), RASTER_LINEAR, RASTER_MIP_LINEAR);
        s.stages[1].colorOp = RASTER_OP_ADD;
        s.stages[1].colorArg1 = RASTER_ARG_TEXTURE;
        s.stages[1].colorArg2 = RASTER_ARG_CURRENT;
        s.stages[1].texture = &detail.rt;
        s.stages[1].coordSet = 1;
        s.stages[1].magFilter = s.stages[1].minFilter = RASTER_LINEAR;
        s.stages[1].mipFilter = RASTER_MIP_LINEAR;
        s.blend = true;
        s.srcBlend = RASTER_BLEND_SRCALPHA;
        s.dstBlend = RASTER_BLEND_INVSRCALPHA;
        cases.push_back({"trilinear with detail, blended", s, false});
    }
    {
        RasterState s = Textured(&keyed.rt);
        s.keyMode = RASTER_KEY_TEXEL;
        s.stages[0].addressU = RASTER_CLAMP;
        cases.push_back({"keyed texels, clamped", s});
    }
    {
        RasterState s = filtered(Textured(&base.rt), RASTER_LINEAR, RASTER_MIP_NONE);
        s.blend = true;
        s.srcBlend = RASTER_BLEND_SRCALPHA;
        s.dstBlend = RASTER_BLEND_ONE;
        s.alphaTest = true;
        s.alphaFunc = RASTER_GREATER;
        s.alphaRef = 0x30;
        cases.push_back({"added, alpha tested", s});
    }
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // A quad seen at a slant or facing the viewer (2.8 texels a pixel), Gouraud-shaded
        // with some alpha, over a patterned background.
        float far = cs.slanted ? 0.3f : 1.0f, reach = cs.slanted ? 3.0f : 5.6f;
        RasterVertex a = V(1, 2, 0xC0FF8040u, 0, 0, 0.4f, 1.0f), b = V(30, 0, 0x80FFFFFFu, reach, 0, 0.5f, far),
                     c = V(31, 31, 0xFF4080FFu, reach, reach, 0.6f, far), d = V(0, 29, 0x40FFFFFFu, 0, reach, 0.5f, 1.0f);
        // A square that fills the frame, with the same 1/w at all corners, has one level of detail
        // throughout. The first stage sees 5.6 * 16 / 32 = 2.8 texels a pixel, level 1.49, between
        // two levels.
        if (!cs.slanted) {
            a.x = d.x = 0;
            a.y = b.y = 0;
            b.x = c.x = 32;
            c.y = d.y = 32;
        }
        for (RasterVertex* v : {&a, &b, &c, &d}) {
            // The second set runs four times as fast, so the detail texture is repeated more often
            // than the base.
            v->u[1] = v->u[0] * 4;
            v->v[1] = v->v[0] * 4;
        }
        Frame f[2] = {Frame(32, 32), Frame(32, 32)};
        for (int k = 0; k < 2; ++k) {
            // Both frames start from the same pattern; blended cases would differ otherwise
            // without any fault in the drawing.
            for (size_t i = 0; i < f[k].color.size(); ++i) f[k].color[i] = static_cast<uint16_t>(i * 40503u);
            RasterState s = cs.state;
            s.depthMode = RASTER_DEPTH_Z;
            s.depthFunc = RASTER_LESSEQUAL;
            // The only difference between the two runs: frame 0 writes depth and takes the batched
            // path, frame 1 takes the row path. The two triangles meet at an edge without
            // overlapping, so the depth written by the first does not hold back the second.
            s.depthWrite = k == 0;
            RasterTarget t = f[k].Target();
            RasterDrawTriangle(t, s, a, b, c);
            RasterDrawTriangle(t, s, a, c, d);
        }
        int worst = 0, differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                int dd = Diff(f[0].At(x, y), f[1].At(x, y));
                worst = std::max(worst, dd);
                // Counts the pixels that differ at all, next to the largest difference, so that a
                // small error spread over the whole picture fails as well.
                differing += dd > 0;
            }
        // Interpolated colours and coordinates may round apart by one step.
        EXPECT_LE(worst, 8);
        EXPECT_LE(differing, 8);
        // A pixel counts when frame 0 has a depth below the initial 1 while frame 1 still has
        // exactly 1, which also shows that the second run wrote none.
        int drawn = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) drawn += f[1].Z(x, y) == 1.0f && f[0].Z(x, y) < 1.0f;
        // Two empty pictures would be alike too. The slanted quad covers about 870 of the 1024
        // pixels, and the bound leaves room for texels that are keyed out.
        EXPECT_GT(drawn, 700);
    }
}

namespace {

// Texels of a pattern, some keyed (alpha 0) when asked.
std::vector<uint32_t> Pattern(int w, int h, uint32_t salt, bool keyed = false) {
    std::vector<uint32_t> t(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t v = (static_cast<uint32_t>(i) * 2654435761u + salt) >> 8;
        // One bit of the value chooses between alpha 0x80 and 0xFF, so blending and alpha tests
        // depend on the texel. This must come before the key, which then clears the alpha of some.
        t[i] = ((v >> 17) & 1 ? 0x80000000u : 0xFF000000u) | (v & 0xFFFFFFu);
        if (keyed && (v & 7) == 0) t[i] &= 0x00FFFFFFu;
    }
    return t;
}

// A mip chain of patterns from side x side down to 1 x 1.
Tex Chain(int side, uint32_t salt) {
    std::vector<std::vector<uint32_t>> levels;
    std::vector<std::pair<int, int>> sizes;
    // Halving 1 gives 0 and ends the loop, so a side of 16 makes five levels. The salt grows with
    // each level, which keeps their patterns apart.
    for (int s = side; s >= 1; s /= 2, ++salt) {
        levels.push_back(Pattern(s, s, salt));
        sizes.push_back({s, s});
    }
    return Tex(std::move(levels), sizes);
}

}  // namespace

// Every kind of pass of the tables above, drawn as one scene over many tiles:
// the picture and the depth buffer are the same whatever the number of threads
// and however the tiles are cut, and the same as one tile over the whole frame,
// with the loops for either instruction set.
TEST(Raster, PicturesAlikeForAnyThreadsAndTiles) {
    Tex base = Chain(16, 1), detail = Chain(8, 20);
    Tex keyed({Pattern(8, 4, 40, true)}, {{8, 4}}, true);
    Tex odd({Pattern(6, 5, 50)}, {{6, 5}});  // sides not powers of two: the batched path
    // The constructor of Tex does not set this flag, so a texture with such sides has to be marked
    // by hand.
    odd.rt.pow2 = false;
    auto textured = [](const RasterTexture* t, RasterFilter f, RasterMipFilter m) {
        RasterState s = Textured(t);
        s.stages[0].magFilter = s.stages[0].minFilter = f;
        s.stages[0].mipFilter = m;
        return s;
    };
    // Stores the address of detail in the state, so detail must live as long as the passes do. The
    // state itself comes and goes by value, which lets these helpers be nested.
    auto withDetail = [&](RasterState s) {
        s.stages[1].colorOp = RASTER_OP_ADD;
        s.stages[1].colorArg1 = RASTER_ARG_TEXTURE;
        s.stages[1].colorArg2 = RASTER_ARG_CURRENT;
        s.stages[1].texture = &detail.rt;
        s.stages[1].coordSet = 1;
        s.stages[1].magFilter = s.stages[1].minFilter = RASTER_LINEAR;
        s.stages[1].mipFilter = RASTER_MIP_LINEAR;
        return s;
    };
    auto blended = [](RasterState s, RasterBlend src, RasterBlend dst) {
        s.blend = true;
        s.srcBlend = src;
        s.dstBlend = dst;
        return s;
    };
    auto depth = [](RasterState s, RasterDepthMode mode, RasterCompare f, bool write) {
        s.depthMode = mode;
        s.depthFunc = f;
        s.depthWrite = write;
        return s;
    };
    // Positions in this list matter: the second entry is drawn again with depth EQUAL below, and
    // the last pass is built from one two places before the end.
    std::vector<RasterState> passes;
    passes.push_back(depth(Untextured(), RASTER_DEPTH_Z, RASTER_LESSEQUAL, true));
    passes.push_back(depth(textured(&base.rt, RASTER_POINT, RASTER_MIP_NONE), RASTER_DEPTH_Z, RASTER_LESS, true));
    passes.push_back(depth(blended(withDetail(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_LINEAR)),
                                   RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA),
                           RASTER_DEPTH_Z, RASTER_LESSEQUAL, false));
    passes.push_back(depth(withDetail(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_LINEAR)), RASTER_DEPTH_Z,
                           RASTER_LESSEQUAL, true));
    {
        RasterState s = depth(blended(Textured(&keyed.rt), RASTER_BLEND_SRCALPHA, RASTER_BLEND_INVSRCALPHA),
                              RASTER_DEPTH_Z, RASTER_LESSEQUAL, true);
        s.keyMode = RASTER_KEY_TEXEL;
        s.stages[0].addressU = RASTER_CLAMP;
        passes.push_back(s);
    }
    {
        RasterState s = blended(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_NEAREST), RASTER_BLEND_SRCALPHA,
                                RASTER_BLEND_ONE);
        s.alphaTest = true;
        s.alphaFunc = RASTER_GREATER;
        s.alphaRef = 0x30;
        passes.push_back(depth(s, RASTER_DEPTH_Z, RASTER_LESSEQUAL, false));
    }
    passes.push_back(blended(Untextured(), RASTER_BLEND_ONE, RASTER_BLEND_ONE));
    {
        RasterState s = depth(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_NEAREST), RASTER_DEPTH_W, RASTER_LESS, true);
        // With 1/w between 0.3 and 1 for the triangles below, w runs from 1 to 3.3 and the depth
        // from 0.5 to 1.7, which overlaps the initial depths.
        s.wScale = 0.5f;
        s.stages[0].addressV = RASTER_CLAMP;
        passes.push_back(s);
    }
    {
        RasterState s = depth(Untextured(), RASTER_DEPTH_Z, RASTER_ALWAYS, true);
        s.flatShade = true;
        s.cull = RASTER_CULL_CW;
        s.clipLeft = 37;
        s.clipTop = 21;
        s.clipRight = 201;
        s.clipBottom = 150;
        passes.push_back(s);
    }
    passes.push_back(depth(textured(&odd.rt, RASTER_LINEAR, RASTER_MIP_NONE), RASTER_DEPTH_Z, RASTER_LESSEQUAL, true));
    passes.push_back(depth(blended(textured(&odd.rt, RASTER_POINT, RASTER_MIP_NONE), RASTER_BLEND_SRCALPHA,
                                   RASTER_BLEND_INVSRCALPHA),
                           RASTER_DEPTH_OFF, RASTER_ALWAYS, false));
    {
        RasterState s = textured(&base.rt, RASTER_POINT, RASTER_MIP_NONE);
        s.keyMode = RASTER_KEY_COLOR;
        s.keyColor = 0x000000;
        passes.push_back(s);
    }
    {
        RasterState s = depth(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_LINEAR), RASTER_DEPTH_Z, RASTER_LESSEQUAL,
                              true);
        s.perspective = false;
        s.stages[0].addressU = RASTER_CLAMP;
        passes.push_back(s);
    }
    {
        // Three stages: the sum of two textures times the diffuse colour.
        RasterState s;
        s.stages[0].colorOp = s.stages[0].alphaOp = RASTER_OP_SELECTARG1;
        s.stages[0].colorArg1 = s.stages[0].alphaArg1 = RASTER_ARG_TEXTURE;
        s.stages[0].texture = &base.rt;
        s.stages[0].mipFilter = RASTER_MIP_NEAREST;
        s.stages[1].colorOp = s.stages[1].alphaOp = RASTER_OP_ADD;
        s.stages[1].colorArg1 = s.stages[1].alphaArg1 = RASTER_ARG_TEXTURE;
        s.stages[1].colorArg2 = s.stages[1].alphaArg2 = RASTER_ARG_CURRENT;
        s.stages[1].texture = &detail.rt;
        s.stages[1].coordSet = 1;
        s.stages[2].colorOp = s.stages[2].alphaOp = RASTER_OP_MODULATE;
        s.stages[2].colorArg1 = s.stages[2].alphaArg1 = RASTER_ARG_CURRENT;
        s.stages[2].colorArg2 = s.stages[2].alphaArg2 = RASTER_ARG_DIFFUSE;
        passes.push_back(depth(s, RASTER_DEPTH_Z, RASTER_GREATEREQUAL, true));
    }
    {
        // The row path with both stages minified (the bias takes them down the
        // chains, between two levels), one of them clamped, over w depth.
        RasterState s = blended(withDetail(textured(&base.rt, RASTER_LINEAR, RASTER_MIP_LINEAR)), RASTER_BLEND_SRCALPHA,
                                RASTER_BLEND_INVSRCALPHA);
        // The bias is added to the level of each stage. Its fraction makes it likely that two
        // levels are mixed.
        s.stages[0].lodBias = 1.4f;
        s.stages[0].addressV = RASTER_CLAMP;
        s.stages[1].lodBias = 0.6f;
        s.wScale = 0.5f;
        passes.push_back(depth(s, RASTER_DEPTH_W, RASTER_LESSEQUAL, false));
    }
    {
        // And the stage chain of any program there, point-sampled and clamped,
        // added to what is there.
        RasterState s = passes[passes.size() - 2];
        // Without depth writes the copy leaves the batched path for the row path, which is the
        // point of this pass.
        s.depthWrite = false;
        s.stages[0].addressU = RASTER_CLAMP;
        s.stages[1].magFilter = s.stages[1].minFilter = RASTER_POINT;
        s.stages[1].mipFilter = RASTER_MIP_NEAREST;
        s.stages[1].lodBias = 1.2f;
        passes.push_back(blended(s, RASTER_BLEND_ONE, RASTER_BLEND_ONE));
    }

    // The same triangles for every run: large and small ones at a slant, with
    // colours that fade; after the passes, the first textured pass again with
    // depth EQUAL over what it wrote, and a clear of a part of the frame between.
    // The frame ends five pixels into a column of cells, narrower than a group
    // of eight.
    constexpr int kW = 261, kH = 192;
    struct Item {
        // An index into passes and not a pointer, so the redraw below can pick out the triangles
        // of pass 1.
        size_t pass;
        RasterVertex v[3];
    };
    std::vector<Item> items;
    // A fixed seed gives the same scene on each run of the test, so a failure can be repeated.
    uint32_t seed = 99;
    auto rnd = [&] {
        seed = seed * 214013u + 2531011u;
        // Takes 15 bits of the state and scales them to 0 up to and including 1.
        return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (size_t p = 0; p < passes.size(); ++p)
        for (int k = 0; k < 5; ++k) {
            Item it{p, {}};
            // The first triangle of each pass has a radius of 200 and crosses many tiles; the
            // other four have 20 to 80.
            float cx = rnd() * kW, cy = rnd() * kH, size = k == 0 ? 200.0f : 20.0f + 60.0f * rnd();
            for (int i = 0; i < 3; ++i) {
                // The corners lie a third of a turn apart, each moved on by up to one radian. Two
                // of them stay at least about 1.09 radians apart, so no triangle shrinks to a
                // line.
                float a = static_cast<float>(i) * 2.0944f + rnd();
                uint32_t color = (static_cast<uint32_t>(rnd() * 255) << 24) | (static_cast<uint32_t>(rnd() * 0xFFFFFF));
                // The language leaves the order of the rnd() calls within these arguments open.
                // That does no harm, because the items are made once and each drawing below uses
                // the same list.
                it.v[i] = V(cx + std::cos(a) * size, cy + std::sin(a) * size, color, rnd() * 3, rnd() * 3,
                            0.1f + 0.8f * rnd(), 0.3f + 0.7f * rnd());
                it.v[i].u[1] = it.v[i].u[0] * 4;
                it.v[i].v[1] = it.v[i].v[0] * 4;
            }
            items.push_back(it);
        }
    auto draw = [&](Frame& f) {
        for (size_t i = 0; i < f.color.size(); ++i) {
            // Each drawing refills the frame with the same colours and depths. The depths lie
            // between 0.3 and 0.9, in the range of the triangles, so that tests both pass and fail
            // within a single triangle.
            f.color[i] = static_cast<uint16_t>(i * 40503u);
            f.depth[i] = 0.3f + 0.6f * static_cast<float>((i * 7919u) % 1000) / 1000.0f;
        }
        RasterTarget t = f.Target();
        uint16_t idx[3] = {0, 1, 2};
        for (size_t i = 0; i < items.size(); ++i) {
            RasterQueueTriangles(t, passes[items[i].pass], items[i].v, idx, 1);
            // Halfway through the list, so the clear must keep its place among the queued
            // triangles: it wipes what came before it and is drawn over by what follows.
            if (i == items.size() / 2) RasterQueueClear(t, 100, 70, 180, 130, true, 0x1234, true, 0.7f);
        }
        // Drawing the triangles of pass 1 once more under EQUAL adds to a pixel only where the
        // depth comes out the same to the last bit, so depth must not depend on blending or on
        // whether it is written. This state has to stay in scope until the flush.
        RasterState equal = passes[1];
        equal.depthFunc = RASTER_EQUAL;
        equal.depthWrite = false;
        equal.blend = true;
        equal.srcBlend = equal.dstBlend = RASTER_BLEND_ONE;
        for (const Item& it : items)
            if (it.pass == 1) RasterQueueTriangles(t, equal, it.v, idx, 1);
        // Finishes the queued work. The callers read the frame right after this, and the one in
        // the loop also switches the loops back.
        RasterFlush();
    };

    RasterSetThreads(1);
    // The reference uses a single thread and the largest tile size of those tried, so it depends
    // least on how work is divided.
    RasterSetTilesForTest(256, 256);
    Frame reference(kW, kH);
    draw(reference);
    int changed = 0;
    for (size_t i = 0; i < reference.color.size(); ++i) changed += reference.color[i] != static_cast<uint16_t>(i * 40503u);
    // More than half of the 50112 pixels must differ from the background, or the comparisons below
    // would say little.
    EXPECT_GT(changed, kW * kH / 2);

    // The reference is drawn with the processor's loops (AVX2 where it has
    // them); the baseline SSE2 loops must draw the very same picture.
    struct Cut {
        int threads, tileW, tileH;
        bool baseline = false;
    } cuts[] = {{1, 64, 64},      {2, 64, 64},       {8, 64, 64},      {8, 128, 32},      {3, 64, 4},
                {8, 192, 8},      {1, 256, 256, true}, {8, 64, 64, true}, {3, 64, 4, true}};
    // The frame is drawn afresh for each cut and compared with the one reference, so the cuts do
    // not build on each other.
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, tiles " << c.tileW << " x " << c.tileH
                                        << (c.baseline ? ", baseline loops against " : ", ") << RasterKernelSet());
        RasterSetThreads(c.threads);
        RasterSetTilesForTest(c.tileW, c.tileH);
        Frame f(kW, kH);
        // Switched just before drawing and back right after it. draw has flushed by then, so no
        // queued triangle is drawn with the wrong loops, and the next round names the processor's
        // own set in its trace.
        RasterUseBaselineKernelsForTest(c.baseline);
        draw(f);
        RasterUseBaselineKernelsForTest(false);
        int colours = 0, depths = 0;
        for (size_t i = 0; i < f.color.size(); ++i) {
            // Compared exactly, depths included: the result may not depend on the division into
            // tiles even in the last bit. Counting gives one failure for each cut instead of one
            // for each pixel.
            colours += f.color[i] != reference.color[i];
            depths += f.depth[i] != reference.depth[i];
        }
        EXPECT_EQ(colours, 0);
        EXPECT_EQ(depths, 0);
    }
    // The settings outlast this test and would apply to those that run after it. The checks above
    // are EXPECT and not ASSERT, so these two lines are reached even when one fails.
    RasterSetThreads(0);
    RasterSetTilesForTest(64, 64);
}
