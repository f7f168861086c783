// The demo's texts in the demo's display font: the mission's introduction page
// with its objectives, drawn by the Direct3D back end over a frame of the demo
// level, whose bullets, descenders and lines show whole; and a glyph for every
// character of the demo's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ShellScene/demo_screen.h"
#include "datakit/fontpics.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"

namespace {

using demoscreen::Frame;
using demoscreen::Lit;
using demoscreen::Shot;

// Rows of the text column holding a white glyph pixel, as runs: one per line of
// text when the lines do not touch.
struct Band {
    int top, bottom;  // inclusive
};
std::vector<Band> TextBands(const datakit::TgaImage& shot, int x0, int x1, int y0, int y1) {
    std::vector<Band> bands;
    bool inside = false;
    for (int y = y0; y < y1; ++y) {
        bool lit = false;
        for (int x = x0; x < x1 && !lit; ++x) {
            auto p = datakit::GetPixel(shot, x, y);
            lit = p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
        if (lit && !inside) bands.push_back({y, y});
        if (lit) bands.back().bottom = y;
        inside = lit;
    }
    return bands;
}

// Whether the display font's picture has a glyph for the byte: lit texels in its cell.
bool HasDisplayGlyph(const datakit::TgaImage* pages, uint8_t c) {
    datakit::GlyphCell cell = datakit::DisplayFontCell(c);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (datakit::GetPixel(pages[cell.page], cell.x + x, cell.y + y)[0] > 128) return true;
    return false;
}

}  // namespace

TEST(DemoFont, TheIntroductionPageShowsItsObjectivesWhole) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));

    ASSERT_TRUE(demoscreen::StartScreen());
    ResetPresentationForTest();  // the introduction is queued once a run
    Logged([&] {
        demoscreen::StartLevelWithTexts();
        SetEndBrief(3);
        InitPreBriefData();
    });
    // The screen queues the page's text at its first frame; the text fades in.
    int n = 0;
    while (!GetDialogue() && n < 100) Frame(), ++n;
    ASSERT_NE(GetDialogue(), nullptr);
    for (int k = 0; k < 30; ++k) Frame();
    datakit::TgaImage page = Shot("intro.tga");
    ASSERT_EQ(page.width, 640);
    Logged([] {
        SetEndBrief(0);
        ResetDialogueSystem();
        RestoreD3D();
    });
    ResetInterfaceForTest();

    // The page's right column: the title, five lines of the story and five of the
    // three objectives, each line apart from the next.
    std::vector<Band> lines = TextBands(page, 370, 640, 0, 240);
    ASSERT_EQ(lines.size(), 11u);
    // The objectives' lines start with their bullet, in the first cell.
    for (int k : {6, 7, 9}) EXPECT_GT(Lit(page, 370, lines[k].top, 382, lines[k].bottom + 1), 12) << k;
    // Capitals and small letters only ("Reach the tower unseen.") stand on the
    // baseline; "Signal for pick-up at the" and "radio parts." reach below it.
    int plain = lines[6].bottom - lines[6].top;
    EXPECT_GE(lines[8].bottom - lines[8].top, plain + 2);
    EXPECT_GE(lines[9].bottom - lines[9].top, plain + 2);
    EXPECT_EQ(lines[9].top - lines[6].top, 3 * 14);  // the rows' pitch is kept
}

TEST(DemoFont, EveryCharacterOfTheDemosTextsHasAGlyph) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    datakit::TgaImage pages[4];
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(datakit::ReadTga(dir / ("24bits/font_" + std::to_string(k + 1) + ".tga"), &pages[k]));

    // The texts as the game reads them: the spoken lines and prompts, and each
    // level's introduction and end text.
    std::vector<std::string> texts;
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    OptionsMenu()->LangInx = 1;
    Logged([&] {
        InitDialogueSystem();
        for (const _DialogueStruct* d = gDlgDB.Dlg; d; d = d->Next) texts.emplace_back(d->Str, d->nChar);
        for (int level : {1, 2}) {
            RunningLevel = level;
            std::string path = "level" + std::to_string(level) + "\\mission.dat";
            if (char* file = GetStrFromFile(path.c_str())) {
                if (char* text = GetLocalisedStr(file)) texts.emplace_back(text), std::free(text);
                std::free(file);
            }
            if (char* text = GetEndBrf()) texts.emplace_back(text), std::free(text);
        }
        ResetDialogueSystem();
    });
    ASSERT_GE(texts.size(), 12u);
    for (const std::string& text : texts)
        for (unsigned char c : text) {
            // Line and page breaks, quotes and the hidden marker take no glyph.
            if (c == 10 || c == 13 || c == '@' || c == '"' || c == 207 || c == ' ') continue;
            EXPECT_TRUE(HasDisplayGlyph(pages, c)) << "byte " << int(c) << " in: " << text;
        }
}
