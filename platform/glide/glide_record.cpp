// The Glide library's recorder of calls and of the state at each draw.
#include "platform/glide/glide_record.h"

#include <vector>

// C linkage leaves the names unmangled and default visibility exports them even where the build
// hides symbols, so a lookup by the plain name succeeds.
#define GLIDE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Indexed by GlideCall, so the order has to match the enum entry for entry. The fixed size rejects
// a surplus name, but a forgotten one would only leave a null pointer at the end.
const char* const kCallNames[GLIDE_CALL_COUNT] = {
    "grHints", "grTexFilterMode", "grTexClampMode", "grTexMipMapMode", "grTexTextureMemRequired",
    "grTexMinAddress", "grTexMaxAddress", "grTexSource", "grTexDownloadMipMapLevel", "grTexDownloadMipMap",
    "guTexGetMipMapInfo", "grAlphaBlendFunction", "grChromakeyValue", "grDepthMask", "grColorMask",
    "grDepthBufferFunction", "grFogMode", "grChromakeyMode", "grFogColorValue", "grTexCombineFunction",
    "grTexCombine", "grBufferClear", "grBufferSwap", "grFogTable", "grGlideShutdown", "grSstWinClose",
    "grSstControl", "grGlideInit", "grSstIsBusy", "grSstQueryHardware", "grSstSelect", "grSstWinOpen",
    "grCullMode", "grDepthBufferMode", "grAlphaTestFunction", "grDrawPolygonVertexList", "grLfbReadRegion",
    "guAlphaSource", "guColorCombineFunction", "gu3dfGetInfo", "gu3dfLoad", "guDrawTriangleWithClip",
    "guTexSource", "guTexDownloadMipMap", "guTexDownloadMipMapLevel", "guTexChangeAttributes",
    "guTexAllocateMemory", "guTexMemQueryAvail"};

// The state of a window just opened, as the library starts it.
GlideStateRecord FreshState() {
    // Zeroing first covers the fields not named below: the chromakey value, the fog colour and the
    // hints.
    GlideStateRecord s{};
    s.cull = GR_CULL_DISABLE;
    s.depthBufferMode = GR_DEPTHBUFFER_DISABLE;
    s.depthFunction = GR_CMP_LESS;
    s.depthMask = FXFALSE;
    s.rgbMask = s.alphaMask = FXTRUE;
    s.rgbSrc = s.alphaSrc = GR_BLEND_ONE;
    s.rgbDst = s.alphaDst = GR_BLEND_ZERO;
    s.alphaTest = GR_CMP_ALWAYS;
    s.chromakeyMode = GR_CHROMAKEY_DISABLE;
    s.fogMode = GR_FOG_DISABLE;
    s.colorCombine = -1;
    s.alphaSource = GR_ALPHASOURCE_ITERATED_ALPHA;
    for (GlideTmuRecord& t : s.tmu) {
        t = GlideTmuRecord{};
        t.smallLod = t.largeLod = GR_LOD_8;
        t.aspect = GR_ASPECT_1x1;
        t.format = GR_TEXFMT_RGB_565;
        t.minFilter = t.magFilter = GR_TEXTUREFILTER_POINT_SAMPLED;
        t.mipMode = GR_MIPMAP_DISABLE;
        t.sClamp = t.tClamp = GR_TEXTURECLAMP_WRAP;
        t.combineFunction = -1;
        // The same combine values that GR_TEXTURECOMBINE_DECAL sets in Apply.
        t.rgbFunction = t.alphaFunction = GR_COMBINE_FUNCTION_LOCAL;
        t.rgbFactor = t.alphaFactor = GR_COMBINE_FACTOR_ZERO;
    }
    return s;
}

// The lists refer to one another by index: a call names its draw, and a draw names its first
// vertex. Indices stay good when a vector grows and moves its storage, where pointers would not.
struct Recorder {
    bool on = false;
    GlideStateRecord state = FreshState();
    std::vector<GlideRecordedCall> calls;
    std::vector<GlideDrawRecord> draws;
    std::vector<GrVertex> vertices;
};
Recorder rec;

// Null for any unit other than the two, which keeps a bad number from indexing past the array;
// Apply then leaves the state alone.
GlideTmuRecord* Unit(FxI32 tmu) { return tmu == GR_TMU0 || tmu == GR_TMU1 ? &rec.state.tmu[tmu] : nullptr; }

// What a call sets, kept whether or not the calls are recorded.
void Apply(GlideCall call, const FxI32* a) {
    GlideStateRecord& s = rec.state;
    // Worked out for every call, although a[0] is a unit only in the texture calls; the other
    // cases never touch t.
    GlideTmuRecord* t = Unit(a[0]);
    switch (call) {
    case GLIDE_grGlideInit: s = FreshState(); break;
    case GLIDE_grHints:
        if (a[0] == GR_HINT_STWHINT) s.stwHints = static_cast<FxU32>(a[1]);
        break;
    case GLIDE_grCullMode: s.cull = a[0]; break;
    case GLIDE_grDepthBufferMode: s.depthBufferMode = a[0]; break;
    case GLIDE_grDepthBufferFunction: s.depthFunction = a[0]; break;
    // Any non-zero argument is stored as 1, so a mask given as 5 reads back as 1.
    case GLIDE_grDepthMask: s.depthMask = a[0] != 0; break;
    case GLIDE_grColorMask:
        s.rgbMask = a[0] != 0;
        s.alphaMask = a[1] != 0;
        break;
    case GLIDE_grAlphaBlendFunction:
        s.rgbSrc = a[0];
        s.rgbDst = a[1];
        s.alphaSrc = a[2];
        s.alphaDst = a[3];
        break;
    case GLIDE_grAlphaTestFunction: s.alphaTest = a[0]; break;
    case GLIDE_grChromakeyMode: s.chromakeyMode = a[0]; break;
    case GLIDE_grChromakeyValue: s.chromakeyValue = static_cast<GrColor_t>(a[0]); break;
    case GLIDE_grFogMode: s.fogMode = a[0]; break;
    case GLIDE_grFogColorValue: s.fogColor = static_cast<GrColor_t>(a[0]); break;
    case GLIDE_guColorCombineFunction: s.colorCombine = a[0]; break;
    case GLIDE_guAlphaSource: s.alphaSource = a[0]; break;
    case GLIDE_grTexCombineFunction:
        if (!t) break;
        t->combineFunction = a[1];
        // Decal is spelled out in the fields grTexCombine writes, so a reader of those finds the
        // same thing whichever entry the program used.
        if (a[1] == GR_TEXTURECOMBINE_DECAL) {
            t->rgbFunction = t->alphaFunction = GR_COMBINE_FUNCTION_LOCAL;
            t->rgbFactor = t->alphaFactor = GR_COMBINE_FACTOR_ZERO;
            t->rgbInvert = t->alphaInvert = FXFALSE;
        }
        break;
    case GLIDE_grTexCombine:
        if (!t) break;
        t->rgbFunction = a[1];
        t->rgbFactor = a[2];
        t->alphaFunction = a[3];
        t->alphaFactor = a[4];
        t->rgbInvert = a[5] != 0;
        t->alphaInvert = a[6] != 0;
        break;
    case GLIDE_grTexFilterMode:
        if (!t) break;
        t->minFilter = a[1];
        t->magFilter = a[2];
        break;
    case GLIDE_grTexMipMapMode:
        if (!t) break;
        t->mipMode = a[1];
        t->lodBlend = a[2] != 0;
        break;
    case GLIDE_grTexClampMode:
        if (!t) break;
        t->sClamp = a[1];
        t->tClamp = a[2];
        break;
    case GLIDE_grTexSource:
        if (!t) break;
        t->sourceSet = FXTRUE;
        // The positions from here on are those GlideRecordTexCall packs: address, level mask, then
        // the four description fields. Change both together.
        t->start = static_cast<FxU32>(a[1]);
        t->evenOdd = static_cast<FxU32>(a[2]);
        t->smallLod = a[3];
        t->largeLod = a[4];
        t->aspect = a[5];
        t->format = a[6];
        break;
    default: break;
    }
}

void Add(GlideCall call, const FxI32* a, int32_t draw) {
    if (!rec.on) return;
    GlideRecordedCall c{};
    c.call = call;
    for (int i = 0; i < 8; ++i) c.a[i] = a[i];
    c.draw = draw;
    rec.calls.push_back(c);
}

}  // namespace

// Brings the state up to date even with recording off, then lists the call. Arguments an entry
// lacks arrive as 0 through the defaults in the header.
void GlideRecordCall(GlideCall call, FxI32 a0, FxI32 a1, FxI32 a2, FxI32 a3, FxI32 a4, FxI32 a5, FxI32 a6,
                     FxI32 a7) {
    const FxI32 a[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    Apply(call, a);
    Add(call, a, -1);
}

void GlideRecordTexCall(GlideCall call, GrChipID_t tmu, FxU32 start, FxU32 evenOdd, const GrTexInfo* info) {
    // The four -1 values stand for a missing description. The casts keep the bits of address and
    // mask, and Apply casts them back.
    FxI32 a[8] = {tmu, static_cast<FxI32>(start), static_cast<FxI32>(evenOdd), -1, -1, -1, -1, 0};
    if (info) {
        a[3] = info->smallLod;
        a[4] = info->largeLod;
        a[5] = info->aspectRatio;
        a[6] = info->format;
    }
    // A source without a description is not taken by the library either.
    if (info || call != GLIDE_grTexSource) Apply(call, a);
    // Listed even when the state was left alone, so a test can still see a source call that came
    // without a description.
    Add(call, a, -1);
}

void GlideRecordDraw(GlideCall call, const GrVertex* const* vertices, int count, bool open) {
    const FxI32 a[8] = {count, 0, 0, 0, 0, 0, 0, 0};
    // A draw changes none of the tracked state, so nothing is lost by leaving early.
    if (!rec.on) return;
    GlideDrawRecord d{};
    d.call = call;
    d.firstVertex = static_cast<int32_t>(rec.vertices.size());
    d.count = 0;
    d.open = open ? FXTRUE : FXFALSE;
    // A full copy, so later calls cannot alter what this draw shows.
    d.state = rec.state;
    // Null vertices are skipped: of three pointers with one null, d.count becomes 2 while the
    // call's a[0] stays 3. A null array gives a draw with no vertices.
    for (int i = 0; vertices && i < count; ++i)
        if (vertices[i]) {
            rec.vertices.push_back(*vertices[i]);
            ++d.count;
        }
    rec.draws.push_back(d);
    // The draw has to be in the list by now, as its index is taken from the size.
    Add(call, a, static_cast<int32_t>(rec.draws.size() - 1));
}

void GlideRecordOpened() {
    rec.state = FreshState();
}

// ---- Seams for tests ----

GLIDE_EXPORT void glideTestRecord(FxBool on) { rec.on = on != 0; }

// All three lists go together because their indices point into each other. The tracked state and
// the on/off switch stay as they are.
GLIDE_EXPORT void glideTestClearRecord() {
    rec.calls.clear();
    rec.draws.clear();
    rec.vertices.clear();
}

// The count may be null. With nothing recorded the pointer must not be read, so callers go by the
// count.
GLIDE_EXPORT const GlideRecordedCall* glideTestRecordedCalls(int* count) {
    if (count) *count = static_cast<int>(rec.calls.size());
    return rec.calls.data();
}

GLIDE_EXPORT const GlideDrawRecord* glideTestRecordedDraws(int* count) {
    if (count) *count = static_cast<int>(rec.draws.size());
    return rec.draws.data();
}

GLIDE_EXPORT const GrVertex* glideTestRecordedVertices(int* count) {
    if (count) *count = static_cast<int>(rec.vertices.size());
    return rec.vertices.data();
}

// The live state, not a copy: the same pointer shows new values after further calls.
GLIDE_EXPORT const GlideStateRecord* glideTestState() { return &rec.state; }

GLIDE_EXPORT const char* glideTestCallName(int32_t call) {
    return call >= 0 && call < GLIDE_CALL_COUNT ? kCallNames[call] : "?";
}
