// Shared set-up of the display tests: the engine with the camera, a texture entry
// that names each handle, a Draw2DTexture that keeps every quad with its
// texture's name, the options at 640 x 480, the test clock, and the fonts,
// dialogue, interface and presentation items, the overlay, the weapon strip and
// the inventory bar as before their first use.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "3dcode/engine_fixture.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Font.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Presentation.h"
#include "game/Tessary/shell/Tessary.h"
#include "game/Tessary/shell/WeaponStrip.h"
#include "datakit/datakit.h"
#include "datakit/wavfile.h"
#include "platform/win32.h"
#include "system/System.h"
#include "testutil.h"

namespace shelltest {

struct Quad {
    std::string tex;
    Draw2DStruct q;
    int CentreX() const { return (q.x[0] + q.x[2]) / 2; }
    int CentreY() const { return (q.y[0] + q.y[2]) / 2; }
    int Width() const { return q.x[2] - q.x[0]; }
    int Height() const { return q.y[2] - q.y[0]; }
};

inline std::vector<Quad>& Quads() {
    static std::vector<Quad> quads;
    return quads;
}

inline std::map<void*, std::string>& TextureNames() {
    static std::map<void*, std::string> names;
    return names;
}

// Textures that the renderer cannot load: their requests answer none.
inline std::vector<std::string>& MissingTextures() {
    static std::vector<std::string> missing;
    return missing;
}

inline void* NamedTexture(const char* name, int colorKey) {
    for (const std::string& m : MissingTextures())
        if (m == name) return nullptr;
    void* h = enginetest::RecordTexture(name, colorKey);
    TextureNames()[h] = name;
    return h;
}

inline void RecordQuad(void* tex, Draw2DStruct* q) { Quads().push_back({TextureNames()[tex], *q}); }

inline std::vector<Quad> QuadsOf(const std::string& tex) {
    std::vector<Quad> found;
    for (const Quad& q : Quads())
        if (q.tex == tex) found.push_back(q);
    return found;
}

// Display-font glyphs (colour-keyed quads of the glyph textures; the panels
// behind texts use the first of them too).
inline std::vector<Quad> GlyphQuads() {
    std::vector<Quad> found;
    for (const Quad& q : Quads())
        if ((q.tex.rfind("font_", 0) == 0 || q.tex == "loresfnt.tga") && q.q.ColorKeyOn) found.push_back(q);
    return found;
}

// The byte whose display-font cell a quad samples (normal fonts).
inline int GlyphOf(const Quad& q) {
    int page = q.tex[5] - '1';
    int column = static_cast<int>(std::floor(q.q.u[0] * 8.0f));
    int row = static_cast<int>(std::floor(q.q.v[0] * 8.0f));
    return (page / 2) * 128 + (page % 2) * 8 + row * 16 + column;
}

// The glyphs drawn, in order, as text.
inline std::string GlyphText() {
    std::string s;
    for (const Quad& q : GlyphQuads()) s += static_cast<char>(GlyphOf(q));
    return s;
}

inline void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(std::llround(seconds * 1e9))); }

// A dialogue table of one language column with one text per line.
inline datakit::DialogueFile Lines(const std::vector<std::pair<std::string, std::string>>& lines) {
    datakit::DialogueFile file;
    for (const auto& [name, text] : lines) {
        datakit::DialogueRecord r;
        r.name = name;
        r.texts = {text};
        file.records.push_back(r);
    }
    return file;
}

// A sound of the given length for a line, in "SOUNDS\DIALOGUE".
inline void WriteLineSound(const std::string& dir, const std::string& name, double seconds) {
    std::filesystem::create_directories(dir + "/SOUNDS/DIALOGUE");
    datakit::WavFormat f;
    f.rate = 8000;
    ASSERT_TRUE(datakit::WriteWav(dir + "/SOUNDS/DIALOGUE/" + name + ".WAV", f, std::string(
        static_cast<size_t>(seconds * 8000), '\x80')));
}

inline void ResetDisplayModules() {
    ResetFontsForTest();
    ResetDialogueForTest();
    ResetInterfaceForTest();
    ResetPresentationForTest();
    ResetGraphicsForTest();
    ResetWeaponStripForTest();
    ResetItemsForTest();
    ShowEndBrief = 0;
    ShowMapOnscreen = 0;
    HideDisplay = 0;
    BriefingRunning = 0;
    RespawnPlayersOn = 0;
}

class ShellTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        KV_GetStd_OptionsMenu(&InfOptionsMenu);
        OptionsMenu()->bUseSubtitles = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        RunningLevel = 1;
        MissingTextures().clear();
        TextureNames().clear();
        Quads().clear();
        CreateTextureFunc = NamedTexture;
        Draw2DTexture = RecordQuad;
        FreeTextureFunc = nullptr;
        SetTestClock(true, 0);
        InitTimer();
        ResetDisplayModules();
    }
    void TearDown() override {
        ResetDisplayModules();
        CreateTextureFunc = nullptr;
        Draw2DTexture = nullptr;
        pPlayers = nullptr;
        nPlayers = 0;
        SetTestClock(false, 0);
    }

    void SetResolution(int w, int h) {
        OptionsMenu()->ScreenResX = static_cast<uint16_t>(w);
        OptionsMenu()->ScreenResY = static_cast<uint16_t>(h);
        ScreenWidth = w;
        ScreenHeight = h;
    }

    // Writes the table and loads it, keeping the log.
    std::string LoadLines(const datakit::DialogueFile& file) {
        EXPECT_TRUE(datakit::WriteDialogueDat(dir / "dialogue.dat", file));
        LogCapture log;
        InitDialogueSystem();
        return log.Take();
    }

    // The database's names, in its order.
    static std::vector<std::string> DatabaseNames() {
        std::vector<std::string> names;
        for (const _DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next) names.push_back(e->Name);
        return names;
    }

    static std::vector<std::string> QueueNames() {
        std::vector<std::string> names;
        for (const _DialogueStruct* e = gDlgDB.DDlg; e; e = e->Next) names.push_back(e->Name);
        return names;
    }
};

}  // namespace shelltest
