// The bitmap fonts and the text windows: page layout, centring, glyph sizes
// and cells, the information font's string, and its fatal checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

using shelltest::GlyphOf;
using shelltest::GlyphQuads;
using shelltest::Quad;
using shelltest::Quads;

class FontTest : public shelltest::ShellTest {
protected:
    // One page at (100, 50) of a window with 8 x 14 cells; the offset of the next
    // page, -1 when the text ended.
    int Page(const std::string& text, int nCpLine, int nRow, int flags = 0) {
        Quads().clear();
        const auto* s = reinterpret_cast<const uint8_t*>(text.c_str());
        char* next = DrawText2Screen(s, 100, 50, nCpLine, static_cast<int>(text.size()), nRow, 8, 14, &white, flags);
        return next ? static_cast<int>(next - text.c_str()) : -1;
    }
    struct Cell {
        char c;
        int column, row;
        bool operator==(const Cell&) const = default;
    };
    // Where the page's glyphs were drawn, in cells.
    static std::vector<Cell> Cells() {
        std::vector<Cell> cells;
        for (const Quad& q : GlyphQuads())
            cells.push_back({static_cast<char>(GlyphOf(q)), (q.CentreX() - 100) / 8, (q.CentreY() - 50) / 14});
        return cells;
    }
    COLOR white = {1, 1, 1, 1};
};

std::string Words(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += std::string(7, static_cast<char>('a' + k % 26)) + " ";
    return s;
}

std::string LongWord(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>('a' + k % 26);
    return s;
}

TEST_F(FontTest, PagesOfAFortyEightCellFourRowWindowEndWhereTheFifthLineBegins) {
    struct Case {
        const char* what;
        std::string text;
        int next;
    };
    std::string lines = "line1\nline2\nline3\nline4\nline5";
    const std::vector<Case> cases = {
        {"a text that fits", "Hello world", -1},
        {"five lines of six words", Words(30), 24 * 8},
        {"a fourth line ending in a line feed", lines, static_cast<int>(lines.find("\nline5"))},
        {"a page break in the middle", "first page@second page", 10},
        {"a word of 60 characters", LongWord(60), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Page(c.text, 48, 4), c.next) << c.what;

    // The words wrap six to a line; the fifth line's first word starts the next page.
    Page(Words(30), 48, 4);
    std::vector<Cell> cells = Cells();
    ASSERT_EQ(cells.size(), 24u * 8u);  // the blanks are drawn too
    EXPECT_EQ(cells[6 * 8], (Cell{'g', 0, 1}));
    EXPECT_EQ(cells.back(), (Cell{' ', 47, 3}));
}

TEST_F(FontTest, TheNextPageStartsAtTheLineFeedOrPageBreakThatEndedThePage) {
    std::string lines = "line1\nline2\nline3\nline4\nline5";
    int lf = Page(lines, 48, 4);
    Page(lines.substr(static_cast<size_t>(lf)), 48, 4);
    // The line feed leaves the first row empty.
    EXPECT_EQ(Cells().front(), (Cell{'l', 0, 1}));

    std::string paged = "first page@second page";
    int at = Page(paged, 48, 4);
    Page(paged.substr(static_cast<size_t>(at)), 48, 4);
    // The page break is skipped as the page's first character.
    EXPECT_EQ(Cells().front(), (Cell{'s', 0, 0}));
}

TEST_F(FontTest, AWordLongerThanALineIsBrokenOneCharacterPerLineUntilItsRestFits) {
    std::string word = LongWord(60);
    Page(word, 48, 4);
    EXPECT_EQ(Cells(), (std::vector<Cell>{{'a', 0, 1}, {'b', 0, 2}, {'c', 0, 3}}));

    EXPECT_EQ(Page(word, 48, 20), -1);
    std::vector<Cell> cells = Cells();
    ASSERT_EQ(cells.size(), 60u);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(cells[k], (Cell{word[k], 0, k + 1})) << k;
    for (int k = 12; k < 60; ++k) EXPECT_EQ(cells[k], (Cell{word[k], k - 12, 13})) << k;
}

TEST_F(FontTest, AMarkerByteIndentsTheWrappedLinesUntilALineFeed) {
    Page("\x01  aaaa bbbb cccc dddd eeee\nffff", 20, 8);
    std::vector<Cell> cells = Cells();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), (Cell{'\x01', 0, 0}));  // drawn: the open box of the objectives
    auto first = [&](char c) {
        for (const Cell& cell : cells)
            if (cell.c == c) return cell;
        return Cell{0, -1, -1};
    };
    EXPECT_EQ(first('a'), (Cell{'a', 3, 0}));
    EXPECT_EQ(first('d'), (Cell{'d', 3, 1}));  // wrapped under the text after the marker
    EXPECT_EQ(first('f'), (Cell{'f', 0, 2}));  // the line feed ended the indent
}

TEST_F(FontTest, LayoutOnlyAndTheHiddenMarkerDrawNothingButTakeTheirCells) {
    EXPECT_EQ(Page(Words(30), 48, 4, TEXT_LAYOUTONLY), 24 * 8);
    EXPECT_TRUE(Quads().empty());
    Page("\xCF  ab \"c\"", 48, 4);
    // 207 takes its cell unseen; blanks are drawn; quotes take no cell.
    EXPECT_EQ(Cells(), (std::vector<Cell>{{' ', 1, 0}, {' ', 2, 0}, {'a', 3, 0}, {'b', 4, 0}, {' ', 5, 0}, {'c', 6, 0}}));
}

TEST_F(FontTest, CentringCountsTheCellsLeftOnTheLine) {
    struct Case {
        const char* text;
        int nCpLine, delta;
    };
    const Case cases[] = {
        {"abcdefghij", 48, (38 * 8) / 2 - 8},   // 144
        {"\nabc def\nxyz", 48, (41 * 8) / 2 - 8},  // a leading line feed is skipped, the next one ends the line
        {"ab\r\rcd", 10, (6 * 8) / 2 - 8},      // carriage returns take no cell
        {"", 48, (48 * 8) / 2 - 8},
        {"abc", 0, -8},
    };
    for (const Case& c : cases) EXPECT_EQ(CenterTextDelta(c.text, c.nCpLine, 8), c.delta) << c.text;
}

TEST_F(FontTest, GlyphsScaleWithTheResolutionAndComeFromTheCellsTheDatakitDrewThem) {
    struct Case {
        int w, h;
        int size;
        const char* lowTexture;
    };
    const Case cases[] = {{320, 240, 8, "loresfnt.tga"}, {640, 480, 16, "font_1.tga"}, {1024, 768, 24, "font_1.tga"}};
    for (const Case& c : cases) {
        ResetFontsForTest();
        SetResolution(c.w, c.h);
        Quads().clear();
        COLOR col = {1, 0.5f, 0.25f, 0.75f};
        DrawChar2('A', 200, 100, &col);
        ASSERT_EQ(Quads().size(), 1u);
        const Quad& q = Quads()[0];
        EXPECT_EQ(q.tex, c.lowTexture);
        EXPECT_EQ(q.Width(), c.size) << c.w;
        EXPECT_EQ(q.Height(), c.size) << c.w;
        EXPECT_EQ(q.CentreX(), 200);
        EXPECT_EQ(q.CentreY(), 100);
        EXPECT_EQ(q.q.ColorKeyOn, 1);
        EXPECT_FLOAT_EQ(q.q.alpha, 0.75f);
        if (c.w < 400) {
            datakit::GlyphCell cell = datakit::LoresFontCell('A');
            EXPECT_EQ(static_cast<int>(q.q.u[0] * 128), cell.x);
            EXPECT_EQ(static_cast<int>(q.q.v[0] * 128), cell.y);
        }
    }

    // Bits 7 and 3 pick the texture; the cell is the one the datakit put the glyph in.
    ResetFontsForTest();
    enginetest::TextureRequests().clear();
    SetResolution(640, 480);
    for (int c : {int{'A'}, int{'I'}, 0xC1, 0xC9, 0x01, int{'~'}}) {
        Quads().clear();
        COLOR col = {1, 1, 1, 1};
        DrawChar2(static_cast<char>(c), 50, 50, &col);
        datakit::GlyphCell cell = datakit::DisplayFontCell(static_cast<uint8_t>(c));
        ASSERT_EQ(Quads().size(), 1u);
        const Quad& q = Quads()[0];
        EXPECT_EQ(q.tex, "font_" + std::to_string(cell.page + 1) + ".tga") << c;
        EXPECT_EQ(static_cast<int>(q.q.u[0] * 128), cell.x) << c;
        EXPECT_EQ(static_cast<int>(q.q.v[0] * 128), cell.y) << c;
        EXPECT_EQ(static_cast<int>(q.q.u[2] * 128), cell.x + 15) << c;  // inset by half a texel
        EXPECT_EQ(GlyphOf(q), c);
    }
    // Each font texture was asked for once, colour-keyed.
    int fontRequests = 0;
    for (const auto& r : enginetest::TextureRequests())
        if (r.name.rfind("font_", 0) == 0) {
            ++fontRequests;
            EXPECT_EQ(r.colorKey, 1);
        }
    EXPECT_EQ(fontRequests, 4);
}

TEST_F(FontTest, TheCellOfADisplayGlyphHoldsItsPixelsInThePicture) {
    datakit::TgaImage page = datakit::DisplayFontPage(0);
    auto lit = [&](uint8_t c) {
        datakit::GlyphCell cell = datakit::DisplayFontCell(c);
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) n += datakit::GetPixel(page, cell.x + x, cell.y + y)[0] > 128;
        return n;
    };
    EXPECT_GT(lit('A'), 40);
    EXPECT_EQ(lit(' '), 0);
}

TEST_F(FontTest, DisplayStringAdvancesFivePixelsAndSkipsBytesWithoutAGlyph) {
    struct Case {
        const char* text;
        int x;
        std::vector<int> lefts;
    };
    const std::vector<Case> cases = {
        {"hello", 10, {10, 15, 20, 25, 30}},
        {"a#b c", 10, {10, 15, 25}},       // "#" has no glyph and takes no room; the blank does
        {"ab\xE9" "c", 0, {0, 5, 10}},
        {"abcd", -10, {-10, -4, 1, 6}},    // truncation toward zero below 0
    };
    for (const Case& c : cases) {
        Quads().clear();
        DisplayString(c.text, c.x, 20);
        std::vector<int> lefts;
        for (const Quad& q : shelltest::QuadsOf("font.tga")) lefts.push_back(q.q.x[0]);
        EXPECT_EQ(lefts, c.lefts) << c.text;
    }
    // Capitals use the small letter's glyph, in the information font's colour and depth.
    Quads().clear();
    TextColor = {1, 0, 0, 1};
    ZPosition = 0.5f;
    DisplayString("Hh", 0, 0);
    ASSERT_EQ(Quads().size(), 2u);
    EXPECT_EQ(Quads()[0].q.u[0], Quads()[1].q.u[0]);
    EXPECT_EQ(Quads()[0].q.v[0], Quads()[1].q.v[0]);
    datakit::GlyphCell cell;
    ASSERT_TRUE(datakit::InfoFontCell('h', &cell));
    EXPECT_EQ(static_cast<int>(std::lround(Quads()[0].q.u[0] * 64)), cell.x);
    EXPECT_EQ(static_cast<int>(std::lround(Quads()[0].q.v[0] * 64)), cell.y);
    EXPECT_EQ(Quads()[0].Width(), 5);
    EXPECT_EQ(Quads()[0].Height(), 9);
    EXPECT_EQ(Quads()[0].q.r, 1.0f);
    EXPECT_EQ(Quads()[0].q.g, 0.0f);
    EXPECT_FLOAT_EQ(Quads()[0].q.alpha, 0.99f);
    EXPECT_EQ(Quads()[0].q.z, 0.5f);
}

TEST_F(FontTest, AnUnreadableStringIsFatalBeforeItsFirstByteOrAfterItsLast) {
    EXPECT_FATAL(DisplayString(nullptr, 0, 0), "DisplayString bad readptr 1");
    // A string that runs to the end of readable memory without a terminator.
    long page = ::sysconf(_SC_PAGESIZE);
    auto* mem = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(::mprotect(mem + page, page, PROT_NONE), 0);
    std::memcpy(mem + page - 2, "ab", 2);
    EXPECT_FATAL(DisplayString(mem + page - 2, 0, 0), "DisplayString bad readptr 3");
    EXPECT_FATAL(DisplayString(mem + page, 0, 0), "DisplayString bad readptr 1");
    ::munmap(mem, 2 * page);
}

TEST_F(FontTest, AMissingFontTextureIsFatal) {
    COLOR col = {1, 1, 1, 1};
    shelltest::MissingTextures() = {"font_3.tga"};
    EXPECT_FATAL(DrawChar2('A', 0, 0, &col), "font_3 not found \\(font_3.tga\\)");
    SetResolution(320, 240);
    shelltest::MissingTextures() = {"loresfnt.tga"};
    EXPECT_FATAL(DrawChar2('A', 0, 0, &col), "loresfnt not found \\(loresfnt.tga\\)");
    shelltest::MissingTextures() = {"font.tga"};
    EXPECT_FATAL(DrawChar('a', 0, 0), "font not found \\(font.tga\\)");
}

TEST_F(FontTest, PlainTextItemsCentreTheirFirstPageOnly) {
    char text[] = "Press SPACE";
    COLOR col = {1, 1, 1, 1};
    ExtTextHandler(text, 100, 50, 320, 24, &col);
    std::vector<Cell> cells = Cells();
    ASSERT_EQ(cells.size(), 11u);
    // 40 cells, 11 used: (29 x 8) / 2 - 8 = 108 pixels in.
    EXPECT_EQ(GlyphQuads().front().CentreX(), 100 + 108);
    ExtTextHandler(nullptr, 100, 50, 320, 24, &col);
}

}  // namespace
