// The Glide library, loaded by name at run time as the Glide back end loads it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/glide/glide.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "raster/threads.h"
#include "testutil.h"

namespace {

// The names the back end binds, in its order.
const char* const kEntries[] = {
    "_grHints@8", "_grTexFilterMode@12", "_grTexClampMode@12", "_grTexMipMapMode@12",
    "_grTexTextureMemRequired@8", "_grTexMinAddress@4", "_grTexMaxAddress@4", "_grTexSource@16",
    "_grTexDownloadMipMapLevel@32", "_grTexDownloadMipMap@16", "_guTexGetMipMapInfo@4", "_grAlphaBlendFunction@16",
    "_grChromakeyValue@4", "_grDepthMask@4", "_grColorMask@8", "_grDepthBufferFunction@4", "_grFogMode@4",
    "_grChromakeyMode@4", "_grFogColorValue@4", "_grTexCombineFunction@8", "_grTexCombine@28", "_grBufferClear@12",
    "_grBufferSwap@4", "_grFogTable@4", "_grGlideShutdown@0", "_grSstWinClose@0", "_grSstControl@4",
    "_grGlideInit@0", "_grSstIsBusy@0", "_grSstQueryHardware@4", "_grSstSelect@4", "_grSstWinOpen@28",
    "_grCullMode@4", "_grDepthBufferMode@4", "_grAlphaTestFunction@4", "_grDrawPolygonVertexList@8",
    "_grLfbReadRegion@28", "_guAlphaSource@4", "_guColorCombineFunction@4", "_gu3dfGetInfo@8", "_gu3dfLoad@8",
    "_guDrawTriangleWithClip@12", "_guTexSource@4", "_guTexDownloadMipMap@12", "_guTexDownloadMipMapLevel@12",
    "_guTexChangeAttributes@48", "_guTexAllocateMemory@60", "_guTexMemQueryAvail@4"};

// Binds the library at run time and wraps the calls the tests share. Load must come first, because
// every pointer is null until then; Open follows and gives the 640 x 480 window and state that
// Rect, Quad and Pixel work on. The members keep the entry names, so a test calls gl.grXxx as a
// linked program would call grXxx. The pointers lead into the loaded library and are valid only
// until the destructor frees it.
struct Glide {
    HMODULE lib = nullptr;
// Pastes _fn to the entry's name to get its function type and declares a null pointer of the same
// name. A name added here also needs its Bind line in Load, or it stays null.
#define ENTRY(name) name##_fn name = nullptr;
    ENTRY(grHints) ENTRY(grTexFilterMode) ENTRY(grTexClampMode) ENTRY(grTexMipMapMode)
    ENTRY(grTexTextureMemRequired) ENTRY(grTexMinAddress) ENTRY(grTexMaxAddress) ENTRY(grTexSource)
    ENTRY(grTexDownloadMipMap) ENTRY(grAlphaBlendFunction) ENTRY(grChromakeyValue) ENTRY(grDepthMask)
    ENTRY(grColorMask) ENTRY(grDepthBufferFunction) ENTRY(grFogMode) ENTRY(grChromakeyMode)
    ENTRY(grTexCombineFunction) ENTRY(grTexCombine) ENTRY(grBufferClear) ENTRY(grBufferSwap)
    ENTRY(grGlideShutdown) ENTRY(grSstWinClose) ENTRY(grGlideInit) ENTRY(grSstQueryHardware) ENTRY(grSstSelect)
    ENTRY(grSstWinOpen) ENTRY(grCullMode) ENTRY(grDepthBufferMode) ENTRY(grAlphaTestFunction)
    ENTRY(grDrawPolygonVertexList) ENTRY(grLfbReadRegion) ENTRY(guAlphaSource) ENTRY(guColorCombineFunction)
    ENTRY(guDrawTriangleWithClip) ENTRY(glideTestSetHardware) ENTRY(glideTestFailWinOpen)
    ENTRY(glideTestReadTextureMemory) ENTRY(glideTestSwapCount) ENTRY(glideTestReadDepth) ENTRY(glideTestReset)
    ENTRY(glideTestSetThreads)
#undef ENTRY

    template <typename F>
    void Bind(F& f, const char* name) {
        // F is deduced from the member, so the cast gives exactly the declared signature; nothing
        // checks that it matches the exported function.
        f = reinterpret_cast<F>(GetProcAddress(lib, name));
        // ASSERT returns from Bind alone, so after a missing name Load still goes on with the next
        // one and each missing name is reported.
        ASSERT_NE(f, nullptr) << name;
    }

    void Load() {
        // The fixture has put glide2x.so in its temporary directory before this, while the name
        // asked for is the Windows one.
        lib = LoadLibrary("glide2x.dll");
        ASSERT_NE(lib, nullptr);
        // The number after the @ is the stdcall argument size in bytes and belongs to the exported
        // name: two 4-byte arguments here make @8. The glideTest entries further down are exported
        // without such decoration.
        Bind(grHints, "_grHints@8");
        Bind(grTexFilterMode, "_grTexFilterMode@12");
        Bind(grTexClampMode, "_grTexClampMode@12");
        Bind(grTexMipMapMode, "_grTexMipMapMode@12");
        Bind(grTexTextureMemRequired, "_grTexTextureMemRequired@8");
        Bind(grTexMinAddress, "_grTexMinAddress@4");
        Bind(grTexMaxAddress, "_grTexMaxAddress@4");
        Bind(grTexSource, "_grTexSource@16");
        Bind(grTexDownloadMipMap, "_grTexDownloadMipMap@16");
        Bind(grAlphaBlendFunction, "_grAlphaBlendFunction@16");
        Bind(grChromakeyValue, "_grChromakeyValue@4");
        Bind(grDepthMask, "_grDepthMask@4");
        Bind(grColorMask, "_grColorMask@8");
        Bind(grDepthBufferFunction, "_grDepthBufferFunction@4");
        Bind(grFogMode, "_grFogMode@4");
        Bind(grChromakeyMode, "_grChromakeyMode@4");
        Bind(grTexCombineFunction, "_grTexCombineFunction@8");
        Bind(grTexCombine, "_grTexCombine@28");
        Bind(grBufferClear, "_grBufferClear@12");
        Bind(grBufferSwap, "_grBufferSwap@4");
        Bind(grGlideShutdown, "_grGlideShutdown@0");
        Bind(grSstWinClose, "_grSstWinClose@0");
        Bind(grGlideInit, "_grGlideInit@0");
        Bind(grSstQueryHardware, "_grSstQueryHardware@4");
        Bind(grSstSelect, "_grSstSelect@4");
        Bind(grSstWinOpen, "_grSstWinOpen@28");
        Bind(grCullMode, "_grCullMode@4");
        Bind(grDepthBufferMode, "_grDepthBufferMode@4");
        Bind(grAlphaTestFunction, "_grAlphaTestFunction@4");
        Bind(grDrawPolygonVertexList, "_grDrawPolygonVertexList@8");
        Bind(grLfbReadRegion, "_grLfbReadRegion@28");
        Bind(guAlphaSource, "_guAlphaSource@4");
        Bind(guColorCombineFunction, "_guColorCombineFunction@4");
        Bind(guDrawTriangleWithClip, "_guDrawTriangleWithClip@12");
        Bind(glideTestSetHardware, "glideTestSetHardware");
        Bind(glideTestFailWinOpen, "glideTestFailWinOpen");
        Bind(glideTestReadTextureMemory, "glideTestReadTextureMemory");
        Bind(glideTestSwapCount, "glideTestSwapCount");
        Bind(glideTestReadDepth, "glideTestReadDepth");
        Bind(glideTestReset, "glideTestReset");
        Bind(glideTestSetThreads, "glideTestSetThreads");
        // Goes through a pointer bound just above, so it has to stay behind the binds. Each test
        // then starts from the library's reset state.
        glideTestReset();
    }

    // The window and fixed state of the back end's start.
    void Open() {
        // Glide wants this order: initialise, query the hardware, select a board, open the window,
        // and only then set state. A test that closes the window and shuts down can call Open
        // again for a fresh start.
        grGlideInit();
        GrHwConfiguration hw;
        ASSERT_TRUE(grSstQueryHardware(&hw));
        grSstSelect(0);
        // Two colour buffers and one auxiliary buffer; the auxiliary one holds the depth that the
        // w-buffer mode below uses.
        ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR,
                                 GR_ORIGIN_UPPER_LEFT, 2, 1));
        grCullMode(GR_CULL_DISABLE);
        grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
        grDepthBufferFunction(GR_CMP_LESS);
        // Has to be on before the clear at the end of Open, since a clear leaves the depth alone
        // while depth writes are masked.
        grDepthMask(FXTRUE);
        grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
        grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_SRC_ALPHA,
                             GR_BLEND_ONE_MINUS_SRC_ALPHA);
        grAlphaTestFunction(GR_CMP_ALWAYS);
        // Tells the library that unit 0 has its own w and unit 1 its own s and t in the vertex,
        // which is why Rect and Quad fill every tmuvtx entry and not just the first.
        grHints(GR_HINT_STWHINT, GR_STWHINT_W_DIFF_TMU0 | GR_STWHINT_ST_DIFF_TMU1);
        grTexCombineFunction(GR_TMU1, GR_TEXTURECOMBINE_DECAL);
        for (GrChipID_t t : {GR_TMU0, GR_TMU1}) {
            // LOCAL makes each unit pass on its own texel, so unit 0, the one nearest the pixel
            // pipeline, hides whatever unit 1 holds until a test changes its combine.
            grTexCombine(t, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_FUNCTION_LOCAL,
                         GR_COMBINE_FACTOR_ZERO, FXFALSE, FXFALSE);
            grTexFilterMode(t, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
            grTexMipMapMode(t, GR_MIPMAP_NEAREST, FXFALSE);
            grTexClampMode(t, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
        }
        // The texel is multiplied by the vertex colour, so a vertex colour of 255 shows the
        // texture unchanged and 128 about halves it.
        guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
        guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA);
        // 0xFFFF is the farthest depth, so under GR_CMP_LESS the first face at any smaller w
        // passes.
        grBufferClear(0, 0, 0xFFFF);
    }

    // A rectangle at depth w with texture coordinates 0..256 across it.
    void Rect(float x0, float y0, float x1, float y1, float w, float rgb = 255, float a = 255) {
        // Zeroed, so the vertex fields not set below have a known value.
        GrVertex v[4] = {};
        float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, ss[4] = {0, 256, 256, 0}, ts[4] = {0, 0, 256, 256};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].r = v[i].g = v[i].b = rgb;
            v[i].a = a;
            // Glide takes 1/w and interpolates it linearly over the screen. With w = 1000 this is
            // 0.001, and the depth read back is 1000/65535.
            v[i].oow = 1.0f / w;
            for (GrTmuVertex& t : v[i].tmuvtx) {
                t.oow = 1.0f / w;
                // Texture coordinates are given divided by w as well. They run to 256 across the
                // texture whatever its level size, so an 8 x 8 texture drawn on a 64-pixel
                // rectangle gives each texel 8 pixels.
                t.sow = ss[i] / w;
                t.tow = ts[i] / w;
            }
        }
        grDrawPolygonVertexList(4, v);
    }

    // A quad whose corners lie at depths w[0..3], the texture `reps` times across it.
    void Quad(const float (&x)[4], const float (&y)[4], const float (&w)[4], float a = 255, float reps = 1) {
        // Works as Rect does, but each corner has its own w, so the texture is foreshortened and
        // its mip level changes over the face. Corners go round the outline, with s and t 0 at the
        // first. w must not be zero.
        GrVertex v[4] = {};
        // With reps = 16 the coordinates reach 4096, and the wrap mode set by Open repeats the
        // texture 16 times.
        float r = 256 * reps, ss[4] = {0, r, r, 0}, ts[4] = {0, 0, r, r};
        for (int i = 0; i < 4; ++i) {
            v[i].x = x[i];
            v[i].y = y[i];
            v[i].r = v[i].g = v[i].b = 255;
            v[i].a = a;
            v[i].oow = 1.0f / w[i];
            for (GrTmuVertex& t : v[i].tmuvtx) {
                t.oow = 1.0f / w[i];
                t.sow = ss[i] / w[i];
                t.tow = ts[i] / w[i];
            }
        }
        grDrawPolygonVertexList(4, v);
    }

    // Reads one 16-bit pixel, with a stride of 2 bytes, and widens it to 0xRRGGBB. Clear colours
    // are ABGR, so a clear to 0x00FF0000 comes back as 0x0000FF. A failed read is reported and
    // gives black.
    uint32_t Pixel(FxI32 buffer, int x, int y) {
        uint16_t p = 0;
        EXPECT_TRUE(grLfbReadRegion(buffer, x, y, 1, 1, 2, &p));
        return RasterFrom565(p) & 0xFFFFFF;
    }

    // The reset is itself a library call and so must precede FreeLibrary. If the library never
    // loaded there is nothing to undo.
    ~Glide() {
        if (lib) {
            glideTestReset();
            FreeLibrary(lib);
        }
    }
};

// Googletest builds a new fixture for each test, so each one copies, loads and unloads the library
// on its own.
class GlideLib : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/glide2x.so", dir / "glide2x.so");
        gl.Load();
    }
    // Declared before gl so that it is destroyed after it: the library is unloaded before the
    // directory holding its file is given up.
    TempDir dir;
    Glide gl;
};

// A square chain of 16-bit texels, every level one colour, largest first.
std::vector<uint16_t> Chain(GrLOD_t large, GrLOD_t small, const std::vector<uint16_t>& colours) {
    // A level number grows as the side shrinks: GR_LOD_256 is 0 and GR_LOD_8 is 5, hence 256 >> l
    // and a loop from large up to small. From 16 to 8 with two colours it gives 256 texels of the
    // first, then 64 of the second, 640 bytes in all. Colours repeat when there are fewer than
    // levels, and the list must not be empty because its size is the divisor.
    std::vector<uint16_t> out;
    for (GrLOD_t l = large; l <= small; ++l) {
        int side = 256 >> l;
        out.insert(out.end(), static_cast<size_t>(side) * side, colours[static_cast<size_t>(l - large) % colours.size()]);
    }
    return out;
}

// Looks the names up directly, because kEntries holds some that Glide has no pointer for, such as
// _grSstIsBusy@0.
TEST_F(GlideLib, EveryEntryTheBackEndBindsIsExported) {
    for (const char* name : kEntries) EXPECT_NE(GetProcAddress(gl.lib, name), nullptr) << name;
    // Guards the list itself: a name dropped from it by mistake would otherwise go unnoticed.
    EXPECT_EQ(sizeof kEntries / sizeof kEntries[0], 48u);
    EXPECT_EQ(GetProcAddress(gl.lib, "_grNoSuchEntry@4"), nullptr);
    // The decoration has to match too, not just the part before the @.
    EXPECT_EQ(GetProcAddress(gl.lib, "_grHints@x"), nullptr);
    // Win32 callers pass an ordinal as a small number in the pointer, so the lookup must refuse it
    // without reading it as a string.
    EXPECT_EQ(GetProcAddress(gl.lib, reinterpret_cast<const char*>(2)), nullptr);  // an ordinal
    EXPECT_EQ(LoadLibrary("noglide.dll"), nullptr);
}

// Checks the memory size of each unit and the byte count of mip chains, which the back end needs
// to place textures one after another.
TEST_F(GlideLib, TextureMemoryAddressesAndChainSizes) {
    EXPECT_EQ(gl.grTexMinAddress(GR_TMU0), 0u);
    EXPECT_EQ(gl.grTexMaxAddress(GR_TMU0), 4u << 20);
    EXPECT_EQ(gl.grTexMaxAddress(GR_TMU1), 4u << 20);
    // One board, 2 MB on unit 0 and 8 MB on unit 1. The sizes differ so that a mix-up of the units
    // would show.
    gl.glideTestSetHardware(1, 2u << 20, 8u << 20);
    EXPECT_EQ(gl.grTexMaxAddress(GR_TMU0), 2u << 20);
    EXPECT_EQ(gl.grTexMaxAddress(GR_TMU1), 8u << 20);
    // The smaller level comes first, in the order GrTexInfo has it.
    struct Case {
        GrLOD_t small, large;
        GrAspectRatio_t aspect;
        GrTextureFormat_t format;
        FxU32 mask, bytes;
    } cases[] = {
        {GR_LOD_8, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 174720},
        {GR_LOD_8, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_ARGB_4444, GR_MIPMAPLEVELMASK_BOTH, 43648},
        {GR_LOD_8, GR_LOD_16, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 640},
        {GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 128},
        {GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_ARGB_1555, GR_MIPMAPLEVELMASK_BOTH, 131072},
        {GR_LOD_8, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_INTENSITY_8, GR_MIPMAPLEVELMASK_BOTH, 87360},
        {GR_LOD_8, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_EVEN, 131072 + 8192 + 512},
        {GR_LOD_8, GR_LOD_64, GR_ASPECT_2x1, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 4096 + 1024 + 256 + 64},
        {GR_LOD_1, GR_LOD_2, GR_ASPECT_1x1, GR_TEXFMT_INTENSITY_8, GR_MIPMAPLEVELMASK_BOTH, 8},
    };
    // A full 16-bit chain from 256 to 8 has 65536 + 16384 + 4096 + 1024 + 256 + 64 = 87360 texels,
    // or 174720 bytes. The even mask keeps only sides 256, 64 and 16. A 2x1 aspect halves each
    // level, so side 64 is 64 x 32. The last case has 4 + 1 = 5 bytes and shows the rounding up to
    // a multiple of 8.
    for (const Case& c : cases) {
        // No texel data is given, since the size follows from the description alone.
        GrTexInfo info{c.small, c.large, c.aspect, c.format, nullptr};
        EXPECT_EQ(gl.grTexTextureMemRequired(c.mask, &info), c.bytes)
            << "lods " << c.large << ".." << c.small << " format " << c.format;
    }
}

// Compares raw texture memory with what was sent, without drawing, then checks both the unit and
// the upper limit.
TEST_F(GlideLib, DownloadLandsAtItsAddress) {
    gl.Open();
    std::vector<uint16_t> data = Chain(GR_LOD_16, GR_LOD_8, {0x1234, 0x5678});
    GrTexInfo info{GR_LOD_8, GR_LOD_16, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, data.data()};
    // 256 bytes below the 2 MB mark, so the 640 bytes run across it in the middle of the first
    // level.
    FxU32 at = 0x1FFF00;
    gl.grTexDownloadMipMap(GR_TMU0, at, GR_MIPMAPLEVELMASK_BOTH, &info);
    std::vector<uint16_t> back(data.size());
    ASSERT_TRUE(gl.glideTestReadTextureMemory(GR_TMU0, at, 640, back.data()));
    EXPECT_EQ(back, data);
    // Unit 1 is separate memory.
    ASSERT_TRUE(gl.glideTestReadTextureMemory(GR_TMU1, at, 640, back.data()));
    // The buffer still held 0x1234 from the read of unit 0, so a zero shows that it was really
    // filled from unit 1.
    EXPECT_EQ(back[0], 0);
    // A chain that does not fit is not sent.
    std::vector<uint16_t> big = Chain(GR_LOD_256, GR_LOD_8, {0x1111});
    GrTexInfo bigInfo{GR_LOD_8, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, big.data()};
    // Starts 1000 bytes below the end, while the chain needs 174720. Had it been cut off at the
    // end instead of refused, the last texel would read 0x1111.
    gl.grTexDownloadMipMap(GR_TMU0, (4u << 20) - 1000, GR_MIPMAPLEVELMASK_BOTH, &bigInfo);
    uint16_t last = 0;
    ASSERT_TRUE(gl.glideTestReadTextureMemory(GR_TMU0, (4u << 20) - 2, 2, &last));
    EXPECT_EQ(last, 0);
    // The maximum address is the first byte past the memory, so even two bytes from there are out
    // of range.
    EXPECT_FALSE(gl.glideTestReadTextureMemory(GR_TMU0, 4u << 20, 2, &last));
}

// Follows a clear to the front buffer, then shows that the colour and depth masks apply to clears
// and that reads outside the buffer fail.
TEST_F(GlideLib, ClearSwapAndReadTheFrontBuffer) {
    gl.Open();
    gl.grDepthMask(FXFALSE);
    gl.grBufferClear(0x00FF0000 /* blue in ABGR */, 0, 0xFFFF);
    gl.grBufferSwap(1);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 0, 0), 0x0000FFu);
    // The opposite corner, to show that the clear covers the whole 640 x 480 picture.
    EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 639, 479), 0x0000FFu);
    EXPECT_EQ(gl.glideTestSwapCount(), 1);
    // Colour writes off: the clear reaches the depth only.
    gl.grColorMask(FXFALSE, FXFALSE);
    // The swap has brought up the other buffer, which has had no colour yet, so black below means
    // that the red clear was masked out.
    gl.grDepthMask(FXTRUE);
    gl.grBufferClear(0x000000FF, 0, 0x8000);
    gl.grColorMask(FXTRUE, FXFALSE);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 5, 5), 0x000000u);
    // 0x8000 / 65535 is just over 0.5.
    EXPECT_NEAR(gl.glideTestReadDepth(5, 5), 0.5f, 1e-4f);
    uint16_t row[640];
    EXPECT_TRUE(gl.grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 640, 1, 1280, row));
    // 600 + 41 = 641 is one pixel past the right edge, and the whole read is refused, not
    // shortened.
    EXPECT_FALSE(gl.grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 600, 0, 41, 1, 1280, row));
    // 0 and 1 are the front and back buffer; 2 is neither of them here.
    EXPECT_FALSE(gl.grLfbReadRegion(2, 0, 0, 1, 1, 2, row));
}

// The program's choice to leave unseen frames undrawn reaches the library's
// own rasteriser: without a window a frame that the next one follows unread is
// never drawn, the one read is, also when the back end has cleared the back
// buffer for the next frame right after the swap, as it does.
TEST_F(GlideLib, WithoutAWindowUnseenFramesAreLeftUndrawnWhenTheProgramSaysSo) {
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "unseen frames dropped" : "every frame drawn");
        // Set before Open, so the window opened for this turn already runs with the choice.
        RasterSetDropUnseenFrames(drop);
        gl.Open();
        gl.grDepthMask(FXFALSE);
        gl.grBufferClear(0x00808080, 0, 0xFFFF);  // grey, read: on both buffers in turn
        gl.grBufferSwap(1);
        // 0x80 goes through 565: red and blue keep 16 of 31 and widen to 0x84, green keeps 32 of
        // 63 and widens to 0x82.
        EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 9, 9), 0x848284u);
        gl.grBufferClear(0x00808080, 0, 0xFFFF);
        gl.grBufferSwap(1);
        EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 9, 9), 0x848284u);
        gl.grBufferClear(0x000000FF, 0, 0xFFFF);  // red, never looked at
        gl.grBufferSwap(1);
        gl.grBufferClear(0x0000FF00, 0, 0xFFFF);  // green
        gl.grBufferSwap(1);
        // After the two swaps the back buffer is the one the red frame was meant for. Dropped, it
        // still shows the grey drawn there earlier; otherwise it is red.
        EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 9, 9), drop ? 0x848284u : 0xFF0000u);
        gl.grBufferClear(0x00FF0000, 0, 0xFFFF);  // the next frame's blue
        // Reading makes the pending green frame get drawn, although the clear for the next frame
        // is already queued behind it.
        EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 9, 9), 0x00FF00u);
        EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 9, 9), 0x0000FFu);
        gl.grSstWinClose();
        gl.grGlideShutdown();
    }
    // The setting belongs to the rasteriser and not to this fixture, so it is put back for the
    // tests that follow.
    RasterSetDropUnseenFrames(false);
}

// Draws overlapping rectangles out of depth order, so the right picture comes only from the depth
// test.
TEST_F(GlideLib, TexturedWBufferedDrawing) {
    gl.Open();
    std::vector<uint16_t> red = Chain(GR_LOD_8, GR_LOD_8, {0xF800}), green = Chain(GR_LOD_8, GR_LOD_8, {0x07E0});
    GrTexInfo ri{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, red.data()};
    GrTexInfo gi{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, green.data()};
    gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
    // An 8 x 8 texture of 16-bit texels takes 128 bytes, so this one starts right behind the
    // first.
    gl.grTexDownloadMipMap(GR_TMU0, 128, GR_MIPMAPLEVELMASK_BOTH, &gi);
    gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
    gl.Rect(10, 10, 50, 50, 2000.0f);  // far
    gl.grTexSource(GR_TMU0, 128, GR_MIPMAPLEVELMASK_BOTH, &gi);
    gl.Rect(30, 30, 70, 70, 1000.0f);  // nearer
    gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
    // Covers everything drawn so far but fails the depth test there. At (90, 90) only the cleared
    // depth of 65535 stands against 3000, so it shows.
    gl.Rect(0, 0, 100, 100, 3000.0f);  // behind both
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 20, 20), 0xFF0000u);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 40, 40), 0x00FF00u);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 90, 90), 0xFF0000u);
    EXPECT_NEAR(gl.glideTestReadDepth(40, 40), 1000.0f / 65535.0f, 1e-5f);
    // Without depth writes the next face is tested but leaves the buffer alone.
    gl.grDepthMask(FXFALSE);
    gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
    // 500 is less than the stored 1000, so the colour changes while the depth must stay at 1000.
    gl.Rect(35, 35, 45, 45, 500.0f);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 40, 40), 0xFF0000u);
    EXPECT_NEAR(gl.glideTestReadDepth(40, 40), 1000.0f / 65535.0f, 1e-5f);
    // Overwritten texture memory is read anew.
    gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &gi);
    gl.grDepthBufferFunction(GR_CMP_ALWAYS);
    // No grTexSource comes between the download and this draw, so the new texels must be noticed
    // from the memory write alone.
    gl.Rect(0, 0, 8, 8, 100.0f);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 4, 4), 0x00FF00u);
}

// Texture memory overwritten while draws that sample it wait to be drawn (the
// frame is drawn at its end): those draws keep the texels they were given, the
// later ones take the new, whatever the number of threads.
TEST_F(GlideLib, DrawsQueuedBeforeADownloadKeepTheTexelsTheyWereGiven) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        gl.glideTestSetThreads(threads);
        gl.Open();
        // The rounds never clear the depth and draw at the same w = 100, which GR_CMP_LESS would
        // reject from the time a buffer is used again.
        gl.grDepthBufferFunction(GR_CMP_ALWAYS);
        std::vector<uint16_t> red = Chain(GR_LOD_8, GR_LOD_8, {0xF800}), green = Chain(GR_LOD_8, GR_LOD_8, {0x07E0});
        GrTexInfo ri{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, red.data()};
        GrTexInfo gi{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, green.data()};
        // Further rounds put red back over the green at the same address, so texels remembered
        // from the frame before would show as well.
        for (int round = 0; round < 3; ++round) {
            gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
            gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &ri);
            gl.Rect(0, 0, 40, 40, 100.0f);
            // The red rectangle may still be waiting in the queue here, and it must not turn
            // green.
            gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &gi);
            gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &gi);
            gl.Rect(40, 0, 80, 40, 100.0f);
            gl.grBufferSwap(1);
            EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 20, 20), 0xFF0000u) << round;
            EXPECT_EQ(gl.Pixel(GR_BUFFER_FRONTBUFFER, 60, 20), 0x00FF00u) << round;
        }
        gl.grSstWinClose();
        gl.grGlideShutdown();
    }
}

// One texture serves both halves: its black texels are keyed out or drawn, and its white ones are
// added to what lies below.
TEST_F(GlideLib, ChromaKeyAndAdditiveBlending) {
    gl.Open();
    gl.grDepthBufferFunction(GR_CMP_ALWAYS);
    // Left half black, right half white.
    std::vector<uint16_t> tex(64);
    // On the 64-pixel rectangle a texel is 8 pixels wide, so x = 10 falls in column 1, black, and
    // x = 50 in column 6, white.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tex[y * 8 + x] = x < 4 ? 0x0000 : 0xFFFF;
    GrTexInfo info{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, tex.data()};
    gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    gl.grBufferClear(0x000000FF /* red */, 0, 0xFFFF);
    gl.grChromakeyValue(0);
    gl.grChromakeyMode(GR_CHROMAKEY_ENABLE);
    gl.Rect(0, 0, 64, 64, 100.0f);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 10, 10), 0xFF0000u);
    // White does not match the key and is drawn; at x = 10 the red of the clear stays.
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 50, 10), 0xFFFFFFu);
    gl.grChromakeyMode(GR_CHROMAKEY_DISABLE);
    gl.Rect(0, 0, 64, 64, 100.0f);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 10, 10), 0x000000u);
    // Additive: half-transparent white over red adds half white.
    gl.grBufferClear(0x00000080, 0, 0xFFFF);
    // The source is scaled by its alpha and the destination kept whole. Red becomes about 128 +
    // 128 and reaches full, while green has 0 below it and gets only 128. The tolerance of 8
    // covers the 565 steps.
    gl.grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE);
    gl.Rect(0, 0, 64, 64, 100.0f, 255, 128);
    uint32_t p = gl.Pixel(GR_BUFFER_BACKBUFFER, 50, 10);
    EXPECT_GE((p >> 16) & 255, 0xF0u);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 128, 8);
}

// Draws the same rectangle twice, first with unit 0 alone and then with unit 1 added, and compares
// the blue of the two.
TEST_F(GlideLib, DetailTextureAddedFromTheSecondUnit) {
    gl.Open();
    gl.grDepthBufferFunction(GR_CMP_ALWAYS);
    std::vector<uint16_t> base = Chain(GR_LOD_8, GR_LOD_8, {RasterTo565(0x404040)});
    std::vector<uint16_t> detail = Chain(GR_LOD_8, GR_LOD_8, {RasterTo565(0x202020)});
    GrTexInfo bi{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, base.data()};
    GrTexInfo di{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, detail.data()};
    gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &bi);
    gl.grTexDownloadMipMap(GR_TMU1, 0, GR_MIPMAPLEVELMASK_BOTH, &di);
    gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &bi);
    gl.grTexSource(GR_TMU1, 0, GR_MIPMAPLEVELMASK_BOTH, &di);
    gl.Rect(0, 0, 16, 16, 100.0f, 128);
    uint32_t local = gl.Pixel(GR_BUFFER_BACKBUFFER, 8, 8);
    // For unit 0 the other input is the output of unit 1, so this gives detail x 1 + base. Unit 1
    // keeps the LOCAL combine from Open and passes on its own texel.
    gl.grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE,
                    GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE, FXFALSE, FXFALSE);
    gl.Rect(0, 0, 16, 16, 100.0f, 128);
    uint32_t added = gl.Pixel(GR_BUFFER_BACKBUFFER, 8, 8);
    // (0x40 + 0x20) x 128/255, against 0x40 x 128/255.
    EXPECT_NEAR(static_cast<int>(local & 255), 0x20, 6);
    // The two expected values are 16 apart and the tolerance is 6, so the ranges 26..38 and 42..54
    // cannot overlap and a missing detail texture fails.
    EXPECT_NEAR(static_cast<int>(added & 255), 0x30, 6);
}

// The triangle reaches far outside the window on every side, so both opposite corners of the
// screen lie inside it.
TEST_F(GlideLib, ClippedDrawsStayOnTheScreen) {
    gl.Open();
    gl.grDepthBufferFunction(GR_CMP_ALWAYS);
    gl.guColorCombineFunction(-1);  // iterated colour only
    gl.guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
    GrVertex a{}, b{}, c{};
    a.x = -1000;
    a.y = -1000;
    b.x = 3000;
    b.y = -500;
    c.x = 100;
    c.y = 4000;
    for (GrVertex* v : {&a, &b, &c}) {
        // Green and blue stay 0 from the initialiser, so the face is plain red; the texture
        // coordinates are left out because no texture takes part.
        v->r = 255;
        v->a = 255;
        v->oow = 1.0f / 50;
    }
    gl.guDrawTriangleWithClip(&a, &b, &c);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 0, 0), 0xFF0000u);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 639, 479), 0xFF0000u);
    // A face of two vertices draws nothing.
    GrVertex two[2] = {a, b};
    // Clears away the red of the triangle, which would otherwise look like something drawn by the
    // two vertices.
    gl.grBufferClear(0, 0, 0xFFFF);
    gl.grDrawPolygonVertexList(2, two);
    EXPECT_EQ(gl.Pixel(GR_BUFFER_BACKBUFFER, 0, 0), 0x000000u);
}

// Goes through the failures the start of the back end can meet, and shows that a later attempt
// succeeds once the cause is gone.
TEST_F(GlideLib, HardwareAndWindowFailures) {
    gl.glideTestSetHardware(0, 4u << 20, 4u << 20);
    gl.grGlideInit();
    GrHwConfiguration hw;
    EXPECT_FALSE(gl.grSstQueryHardware(&hw));
    EXPECT_FALSE(gl.grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR,
                                 GR_ORIGIN_UPPER_LEFT, 2, 1));
    // Each change of hardware is made between a shutdown and a new initialisation, as a fresh
    // start of the program would see it.
    gl.grGlideShutdown();
    gl.glideTestSetHardware(1, 4u << 20, 4u << 20);
    gl.grGlideInit();
    EXPECT_TRUE(gl.grSstQueryHardware(&hw));
    EXPECT_EQ(hw.num_sst, 1);
    gl.glideTestFailWinOpen(FXTRUE);
    EXPECT_FALSE(gl.grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR,
                                 GR_ORIGIN_UPPER_LEFT, 2, 1));
    gl.glideTestFailWinOpen(FXFALSE);
    // With hardware present and forced failure off again, only the resolution code can make this
    // one fail.
    EXPECT_FALSE(gl.grSstWinOpen(0, 3, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 1));
    EXPECT_TRUE(gl.grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_80Hz, GR_COLORFORMAT_ABGR,
                                GR_ORIGIN_UPPER_LEFT, 2, 1));
    // Closed (a freeze): nothing is drawn or read until it opens again.
    gl.grSstWinClose();
    uint16_t p;
    EXPECT_FALSE(gl.grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 1, 1, 2, &p));
    gl.grBufferSwap(1);
    // A swap without a window is not counted, and this test made no other.
    EXPECT_EQ(gl.glideTestSwapCount(), 0);
    gl.grGlideShutdown();
}

using rastertest::ThreadsAfterJoin;
using rastertest::ThreadsNow;

// The library draws through the rasteriser's queue and tiles: a frame comes out
// the same for any number of threads (a floor of mip levels seen at a slant,
// blended and keyed faces over it, and a texture downloaded anew between two
// draws that sample it), and closing the window ends the worker threads with
// draws still queued.
TEST_F(GlideLib, FramesAlikeForAnyThreadsAndThreadsEndAtClose) {
    // Seven levels, sides 64 to 1, each in its own colour, so a pixel tells which level it was
    // sampled from.
    std::vector<uint16_t> levels = Chain(GR_LOD_64, GR_LOD_1, {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF});
    GrTexInfo chain{GR_LOD_1, GR_LOD_64, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, levels.data()};
    std::vector<uint16_t> spots(64);
    // Every fifth texel is 0 and is keyed out. The largest other value is 63 x 1021 = 64323, which
    // still fits 16 bits.
    for (int i = 0; i < 64; ++i) spots[static_cast<size_t>(i)] = (i * 7) % 5 == 0 ? 0x0000 : static_cast<uint16_t>(i * 1021);
    GrTexInfo spot{GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, spots.data()};
    // The chain has 5461 texels, 10922 bytes, rounded up to 10928, and the spots go right behind
    // it.
    FxU32 second = gl.grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &chain);
    // Repeats the same frame with a given number of threads and returns all its pixels. The number
    // is set before Open.
    auto frame = [&](int threads) {
        gl.glideTestSetThreads(threads);
        gl.Open();
        gl.grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &chain);
        gl.grTexDownloadMipMap(GR_TMU0, second, GR_MIPMAPLEVELMASK_BOTH, &spot);
        gl.grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &chain);
        // The floor runs from w = 10 at the bottom of the screen to w = 400 at y = 60 with 16
        // repeats, so the farther rows take smaller levels.
        gl.Quad({-40, 680, 500, 140}, {480, 480, 60, 60}, {10, 10, 400, 400}, 255, 16);
        gl.grTexSource(GR_TMU0, second, GR_MIPMAPLEVELMASK_BOTH, &spot);
        gl.grChromakeyValue(0);
        gl.grChromakeyMode(GR_CHROMAKEY_ENABLE);
        // Faces are about 100 pixels wide and 50 apart, so overlapping ones blend at alpha 96 and
        // the result depends on keeping the draw order.
        for (int i = 0; i < 12; ++i) {
            float x = 30.0f + 50.0f * i, y = 40.0f + 31.0f * (i % 5);
            gl.Quad({x, x + 90, x + 70, x - 10}, {y, y + 20, y + 150, y + 120}, {50, 60, 80, 70}, 96);
        }
        gl.grChromakeyMode(GR_CHROMAKEY_DISABLE);
        // The spots become the chain's largest level's colours; the faces after that show them.
        gl.grTexDownloadMipMap(GR_TMU0, second, GR_MIPMAPLEVELMASK_BOTH, &chain);
        gl.grTexSource(GR_TMU0, second, GR_MIPMAPLEVELMASK_BOTH, &chain);
        // At w = 5 it is nearer than all before it. 64 texels are stretched over at least 170
        // pixels, so it shows the largest level, plain red.
        gl.Quad({300, 630, 630, 300}, {300, 300, 470, 470}, {5, 5, 5, 5});
        gl.grBufferSwap(1);
        std::vector<uint16_t> shown(640 * 480);
        EXPECT_TRUE(gl.grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 640, 480, 1280, shown.data()));
        return shown;
    };
    std::vector<uint16_t> one = frame(1);
    EXPECT_EQ(RasterFrom565(one[400 * 640 + 465]) & 0xFFFFFF, 0xFF0000u);  // the newest face, level 0
    int levelsSeen = 0;
    // Counts the four largest levels that cover more than 100 pixels, so that the comparison below
    // is known to take in the change of mip levels. Exact values can be compared because the floor
    // is opaque and lit with 255.
    for (uint16_t c : {0xF800, 0x07E0, 0x001F, 0xFFE0}) levelsSeen += std::count(one.begin(), one.end(), c) > 100;
    EXPECT_EQ(levelsSeen, 4);
    for (int threads : {2, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<uint16_t> many = frame(threads);
        // Gives the index of the first pixel that differs, or the full size when none does. On a
        // failure, index / 640 is the row and index % 640 the column.
        EXPECT_EQ(std::mismatch(one.begin(), one.end(), many.begin()).first - one.begin(),
                  static_cast<std::ptrdiff_t>(one.size()));
    }

    // Workers started by the draws end when the window closes, queued draws and all.
    gl.glideTestReset();
    // Taken after the reset and before the next Open, so it is the count to which closing must
    // return.
    int before = ThreadsNow();
    gl.glideTestSetThreads(4);
    gl.Open();
    gl.grBufferSwap(1);
    // The calling thread is one of the four, so three are added.
    EXPECT_EQ(ThreadsNow(), before + 3);
    gl.Quad({0, 640, 640, 0}, {0, 0, 480, 480}, {50, 50, 50, 50});
    // No swap follows the quad, so it is still undrawn when the window closes; the workers must
    // end all the same.
    gl.grSstWinClose();
    EXPECT_EQ(ThreadsAfterJoin(before), before);
    gl.grGlideShutdown();
}

}  // namespace
