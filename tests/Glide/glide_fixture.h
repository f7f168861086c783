// The Glide back end on the stand-in library, in a fresh folder with a "24bits"
// texture folder and a texture cache written by the datakit; the library's
// seams and its recorder of calls and of the state at each draw.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Graphics.h"
#include "datakit/texcache.h"
#include "datakit/tga.h"
#include "platform/glide/glide_record.h"
#include "platform/win32.h"
#include "rig/display.h"
#include "system/System.h"
#include "testutil.h"

namespace glidetest {

using ::Logged;

// The library's seams, taken from the back end's own handle once it is loaded.
struct Seams {
    glideTestReset_fn Reset = nullptr;
    glideTestSetHardware_fn SetHardware = nullptr;
    glideTestFailWinOpen_fn FailWinOpen = nullptr;
    glideTestReadTextureMemory_fn ReadTextureMemory = nullptr;
    glideTestSwapCount_fn SwapCount = nullptr;
    glideTestRecord_fn Record = nullptr;
    glideTestClearRecord_fn ClearRecord = nullptr;
    glideTestRecordedCalls_fn Calls = nullptr;
    glideTestRecordedDraws_fn Draws = nullptr;
    glideTestRecordedVertices_fn Vertices = nullptr;
    glideTestState_fn State = nullptr;
    glideTestCallName_fn CallName = nullptr;
};

// Copies the library into the working folder the first time (the back end loads
// it once per run and keeps it) and binds the seams.
inline Seams& Lib() {
    static Seams seams;
    if (!glide::GlidehInst) {
        std::error_code ec;
        std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/glide2x.so", "glide2x.so",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        Logged([] { glide::BindGlideDLL(); });
    }
    if (!seams.Reset && glide::GlidehInst) {
        auto bind = [](auto& f, const char* name) { f = reinterpret_cast<std::decay_t<decltype(f)>>(GetProcAddress(glide::GlidehInst, name)); };
        bind(seams.Reset, "glideTestReset");
        bind(seams.SetHardware, "glideTestSetHardware");
        bind(seams.FailWinOpen, "glideTestFailWinOpen");
        bind(seams.ReadTextureMemory, "glideTestReadTextureMemory");
        bind(seams.SwapCount, "glideTestSwapCount");
        bind(seams.Record, "glideTestRecord");
        bind(seams.ClearRecord, "glideTestClearRecord");
        bind(seams.Calls, "glideTestRecordedCalls");
        bind(seams.Draws, "glideTestRecordedDraws");
        bind(seams.Vertices, "glideTestRecordedVertices");
        bind(seams.State, "glideTestState");
        bind(seams.CallName, "glideTestCallName");
    }
    return seams;
}

// One recorded call, readable.
struct Call {
    GlideCall call;
    std::vector<FxI32> a;
    int draw;
};

inline std::vector<Call> Calls() {
    int n = 0;
    const GlideRecordedCall* c = Lib().Calls(&n);
    std::vector<Call> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<GlideCall>(c[i].call), {c[i].a, c[i].a + 8}, c[i].draw});
    return out;
}

// The calls as "name(a, b, ...)" with the given number of arguments each, one a line.
inline std::string CallText(const std::vector<Call>& calls, size_t from = 0, size_t count = static_cast<size_t>(-1)) {
    std::string text;
    for (size_t i = from; i < calls.size() && i - from < count; ++i) text += std::string(Lib().CallName(calls[i].call)) + "\n";
    return text;
}

// One recorded draw with its vertices.
struct Draw {
    GlideCall call;
    GlideStateRecord state;
    std::vector<GrVertex> v;
};

inline std::vector<Draw> Draws() {
    int n = 0, nv = 0;
    const GlideDrawRecord* d = Lib().Draws(&n);
    const GrVertex* v = Lib().Vertices(&nv);
    std::vector<Draw> out;
    for (int i = 0; i < n; ++i)
        out.push_back({static_cast<GlideCall>(d[i].call), d[i].state,
                       {v + d[i].firstVertex, v + d[i].firstVertex + d[i].count}});
    return out;
}

// The indices of the calls of one entry.
inline std::vector<size_t> Find(const std::vector<Call>& calls, GlideCall which) {
    std::vector<size_t> at;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == which) at.push_back(i);
    return at;
}

class GlideTest : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        std::filesystem::create_directory(dir / "24bits");
        ghWndMain = rig::TestWindow();
        InitTimer();
        CloseTextureCache();
        FrontClipPlane = 1.0f;
        ProjectionPlane = 260.0f;
        OptionsMenu()->DetailLevel = 128;
        nCreateTexturesWithMipmaps = 8;
        ASSERT_NE(Lib().Reset, nullptr) << "the Glide library did not load";
        Lib().Reset();
        Lib().Record(FXFALSE);
        Lib().ClearRecord();
    }

    void TearDown() override {
        Logged([] { End3DFX(); });
        for (int s = 0; s < NOICE_SLOTS; ++s) {
            noiceTexture[s] = nullptr;
            NoiceTiling[s] = 0.0f;
        }
        glide::ResetGlideForTest();
        ForgetLensTextures();
        CloseTextureCache();
        Lib().Record(FXFALSE);
        Lib().ClearRecord();
        Lib().Reset();
        GrabScreen = nullptr;
        ZSortOn = 1;
        gPacketCounter = 0;
    }

    // Starts the back end on a board with this much texture memory per unit.
    bool Start(FxU32 tmu0 = 4u << 20, FxU32 tmu1 = 4u << 20) {
        Lib().SetHardware(1, tmu0, tmu1);
        startLog = Logged([] { Init3DFX(); });
        return glide::GlideRunning == 1;
    }

    // The texture cache holding these pictures under "<name>.tga".
    void Cache(const std::vector<std::pair<std::string, datakit::TgaImage>>& pictures) {
        datakit::TextureCacheFile file;
        for (const auto& [name, image] : pictures) file.textures.push_back({name + ".tga", image, {}, {}, {}, {}});
        ASSERT_TRUE(datakit::WriteTextureCache(dir / "24bits/textures.dat", file));
        CloseTextureCache();
    }

    glide::GlideLoadedTex* Texture(const std::string& name, int colorKey = 0) {
        glide::GlideLoadedTex* t = nullptr;
        Logged([&] { t = glide::Add3DFXTexture(name.c_str(), colorKey); });
        return t;
    }

    void Recording(bool on) {
        if (on) Lib().ClearRecord();
        Lib().Record(on ? FXTRUE : FXFALSE);
    }

    std::string startLog;
};

// A picture of one colour.
inline datakit::TgaImage Solid(int side, uint8_t r, uint8_t g, uint8_t b, int bits = 24, uint8_t a = 255) {
    return datakit::SolidImage(side, side, bits, r, g, b, a);
}

}  // namespace glidetest
