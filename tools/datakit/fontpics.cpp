#include "datakit/fontpics.h"

#include <algorithm>
#include <cmath>

namespace datakit {

namespace {

struct Glyph {
    uint8_t code;
    std::array<uint8_t, 7> rows;
};

// clang-format off
const Glyph kGlyphs[] = {
    {1, {0x00, 0x00, 0x0E, 0x1F, 0x1F, 0x1F, 0x0E}},  // '\x01': the objectives' bullet
    {2, {0x00, 0x01, 0x01, 0x02, 0x12, 0x14, 0x08}},  // '\x02': a met objective's tick
    {32, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // ' '
    {33, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},  // '!'
    {34, {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}},  // '"'
    {35, {0x0A, 0x1F, 0x0A, 0x0A, 0x0A, 0x1F, 0x0A}},  // '#'
    {36, {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},  // '$'
    {37, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},  // '%'
    {38, {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},  // '&'
    {39, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},  // "'"
    {40, {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},  // '('
    {41, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},  // ')'
    {42, {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},  // '*'
    {43, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},  // '+'
    {44, {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},  // ','
    {45, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},  // '-'
    {46, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},  // '.'
    {47, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},  // '/'
    {48, {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},  // '0'
    {49, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},  // '1'
    {50, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},  // '2'
    {51, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},  // '3'
    {52, {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},  // '4'
    {53, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},  // '5'
    {54, {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},  // '6'
    {55, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},  // '7'
    {56, {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},  // '8'
    {57, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},  // '9'
    {58, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},  // ':'
    {59, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},  // ';'
    {60, {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},  // '<'
    {61, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},  // '='
    {62, {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},  // '>'
    {63, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},  // '?'
    {64, {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}},  // '@'
    {65, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},  // 'A'
    {66, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},  // 'B'
    {67, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},  // 'C'
    {68, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},  // 'D'
    {69, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},  // 'E'
    {70, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},  // 'F'
    {71, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},  // 'G'
    {72, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},  // 'H'
    {73, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},  // 'I'
    {74, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},  // 'J'
    {75, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},  // 'K'
    {76, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},  // 'L'
    {77, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},  // 'M'
    {78, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},  // 'N'
    {79, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},  // 'O'
    {80, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},  // 'P'
    {81, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},  // 'Q'
    {82, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},  // 'R'
    {83, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},  // 'S'
    {84, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  // 'T'
    {85, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},  // 'U'
    {86, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},  // 'V'
    {87, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},  // 'W'
    {88, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},  // 'X'
    {89, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},  // 'Y'
    {90, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},  // 'Z'
    {91, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},  // '['
    {92, {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}},  // '\\'
    {93, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},  // ']'
    {94, {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}},  // '^'
    {95, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},  // '_'
    {96, {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},  // '`'
    {97, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},  // 'a'
    {98, {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},  // 'b'
    {99, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},  // 'c'
    {100, {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},  // 'd'
    {101, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},  // 'e'
    {102, {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},  // 'f'
    {103, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},  // 'g'
    {104, {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},  // 'h'
    {105, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},  // 'i'
    {106, {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},  // 'j'
    {107, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},  // 'k'
    {108, {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},  // 'l'
    {109, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},  // 'm'
    {110, {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},  // 'n'
    {111, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},  // 'o'
    {112, {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},  // 'p'
    {113, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}},  // 'q'
    {114, {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},  // 'r'
    {115, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},  // 's'
    {116, {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},  // 't'
    {117, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},  // 'u'
    {118, {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},  // 'v'
    {119, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},  // 'w'
    {120, {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},  // 'x'
    {121, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},  // 'y'
    {122, {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},  // 'z'
    {123, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},  // '{'
    {124, {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  // '|'
    {125, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}},  // '}'
    {126, {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},  // '~'
};

// The texts' glyphs that differ from the pictures' ones: the letters and marks
// that reach below the baseline (rows 7 and 8).
struct TallGlyph {
    uint8_t code;
    std::array<uint8_t, 9> rows;
};
const TallGlyph kTallGlyphs[] = {
    {44, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x04, 0x08}},   // ','
    {59, {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x04, 0x08}},   // ';'
    {103, {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},  // 'g'
    {106, {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},  // 'j'
    {112, {0x00, 0x00, 0x1E, 0x11, 0x11, 0x11, 0x1E, 0x10, 0x10}},  // 'p'
    {113, {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x01}},  // 'q'
    {121, {0x00, 0x00, 0x11, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},  // 'y'
};
// clang-format on

const char kInfoMarks[] = ".,:;!?()\"'-+";

void Put(TgaImage& image, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) SetPixel(image, x, y, r, g, b);
}

// The glyph squeezed to four columns (the middle two merged), for the glyphs
// drawn four or five pixels apart: the information font and the small font.
void DrawNarrowGlyph(TgaImage& image, uint8_t c, int x, int y) {
    std::array<uint8_t, 7> rows;
    if (!BuiltinGlyph(c, &rows)) return;
    for (int row = 0; row < 7; ++row) {
        int bits = rows[row];
        bool dots[4] = {(bits & 0x10) != 0, (bits & 0x0C) != 0, (bits & 0x02) != 0, (bits & 0x01) != 0};
        for (int col = 0; col < 4; ++col)
            if (dots[col]) Put(image, x + col, y + row, 255, 255, 255);
    }
}

// The glyph 6 x 13 for the display font, whose glyphs are drawn half their
// cell's width apart and rows of 14 pixels apart: bold by one pixel to the
// right; the seven rows above the baseline 10 pixels high (the top, middle and
// bottom bars two), the two below it 3, so that a descender clears the next
// line's capitals.
void DrawCondensedGlyph(TgaImage& image, uint8_t c, int x, int y) {
    std::array<uint8_t, 9> rows;
    if (!TextGlyph(c, &rows)) return;
    static const int kHeights[9] = {2, 1, 1, 2, 1, 1, 2, 2, 1};
    for (int row = 0, top = 0; row < 9; top += kHeights[row], ++row)
        for (int col = 0; col < 5; ++col)
            if (rows[row] & (0x10 >> col))
                for (int dy = 0; dy < kHeights[row]; ++dy)
                    for (int dx = 0; dx < 2; ++dx) Put(image, x + col + dx, y + top + dy, 255, 255, 255);
}

// The information font's glyph, 4 x 9 with its descenders.
void DrawNarrowTextGlyph(TgaImage& image, uint8_t c, int x, int y) {
    std::array<uint8_t, 9> rows;
    if (!TextGlyph(c, &rows)) return;
    for (int row = 0; row < 9; ++row) {
        int bits = rows[row];
        bool dots[4] = {(bits & 0x10) != 0, (bits & 0x0C) != 0, (bits & 0x02) != 0, (bits & 0x01) != 0};
        for (int col = 0; col < 4; ++col)
            if (dots[col]) Put(image, x + col, y + row, 255, 255, 255);
    }
}

void Disc(TgaImage& image, int cx, int cy, int radius, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (x * x + y * y <= radius * radius) Put(image, cx + x, cy + y, r, g, b);
}

void Ring(TgaImage& image, int cx, int cy, int radius, int width, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x) {
            int d = x * x + y * y;
            if (d <= radius * radius && d > (radius - width) * (radius - width)) Put(image, cx + x, cy + y, r, g, b);
        }
}

// An icon cell: a dark frame and a label of up to three characters.
void Icon(TgaImage& image, int x, int y, int size, const std::string& label, uint8_t r, uint8_t g, uint8_t b) {
    FrameRect(image, x + 1, y + 1, size - 2, size - 2, r / 2, g / 2, b / 2);
    int width = static_cast<int>(label.size()) * 6 - 1;
    DrawString(image, label, x + (size - width) / 2, y + (size - 7) / 2, 1, r, g, b);
}

}  // namespace

bool BuiltinGlyph(uint8_t c, std::array<uint8_t, 7>* rows) {
    for (const Glyph& g : kGlyphs)
        if (g.code == c) {
            *rows = g.rows;
            return true;
        }
    return false;
}

bool TextGlyph(uint8_t c, std::array<uint8_t, 9>* rows) {
    for (const TallGlyph& g : kTallGlyphs)
        if (g.code == c) {
            *rows = g.rows;
            return true;
        }
    std::array<uint8_t, 7> seven;
    if (!BuiltinGlyph(c, &seven)) return false;
    rows->fill(0);
    std::copy(seven.begin(), seven.end(), rows->begin());
    return true;
}

void DrawGlyph(TgaImage& image, uint8_t c, int x, int y, int scale, uint8_t r, uint8_t g, uint8_t b) {
    std::array<uint8_t, 7> rows;
    if (!BuiltinGlyph(c, &rows)) return;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (rows[row] & (0x10 >> col))
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) Put(image, x + col * scale + dx, y + row * scale + dy, r, g, b);
}

void DrawString(TgaImage& image, const std::string& text, int x, int y, int scale, uint8_t r, uint8_t g,
                uint8_t b) {
    for (size_t k = 0; k < text.size(); ++k)
        DrawGlyph(image, static_cast<uint8_t>(text[k]), x + static_cast<int>(k) * 6 * scale, y, scale, r, g, b);
}

void FillRect(TgaImage& image, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) Put(image, xx, yy, r, g, b);
}

void FrameRect(TgaImage& image, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int xx = x; xx < x + w; ++xx) Put(image, xx, y, r, g, b), Put(image, xx, y + h - 1, r, g, b);
    for (int yy = y; yy < y + h; ++yy) Put(image, x, yy, r, g, b), Put(image, x + w - 1, yy, r, g, b);
}

GlyphCell DisplayFontCell(uint8_t c) {
    return {((c >> 7) & 1) * 2 + ((c >> 3) & 1), 16 * (c & 7), 16 * ((c >> 4) & 7)};
}

GlyphCell LoresFontCell(uint8_t c) { return {0, 8 * (c & 15), 8 * ((c >> 4) & 15)}; }

bool InfoFontCell(uint8_t c, GlyphCell* cell) {
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'm') *cell = {0, 5 * (c - 'a'), 0};
    else if (c >= 'n' && c <= 'z') *cell = {0, 5 * (c - 'n'), 9};
    else if (c >= '0' && c <= '9') *cell = {0, 5 * (c - '0'), 18};
    else {
        for (int k = 0; kInfoMarks[k]; ++k)
            if (static_cast<uint8_t>(kInfoMarks[k]) == c) {
                *cell = {0, 5 * k, 27};
                return true;
            }
        return false;
    }
    return true;
}

TgaImage DisplayFontPage(int page) {
    TgaImage image = SolidImage(128, 128, 24, 0, 0, 0);
    // Byte 0 ends a text and is never drawn: its cell holds the colour of the
    // panels behind the texts.
    if (page == 0) FillRect(image, 1, 1, 14, 14, 24, 36, 72);
    for (int c = 0; c < 256; ++c) {
        GlyphCell cell = DisplayFontCell(static_cast<uint8_t>(c));
        if (cell.page != page) continue;
        // 6 x 13 in the middle of the 16 x 16 cell: the glyphs are drawn 8 pixels
        // apart at the cell's full size.
        DrawCondensedGlyph(image, static_cast<uint8_t>(c), cell.x + 5, cell.y + 1);
    }
    return image;
}

TgaImage LoresFontPicture() {
    TgaImage image = SolidImage(128, 128, 24, 0, 0, 0);
    for (int c = 0; c < 256; ++c) {
        GlyphCell cell = LoresFontCell(static_cast<uint8_t>(c));
        // Drawn 4 pixels apart in 8-pixel cells: four columns wide, in the middle.
        DrawNarrowGlyph(image, static_cast<uint8_t>(c), cell.x + 2, cell.y + 1);
    }
    return image;
}

TgaImage InfoFontPicture() {
    TgaImage image = SolidImage(64, 64, 24, 0, 0, 0);
    for (int c = 1; c < 256; ++c) {
        if (c >= 'A' && c <= 'Z') continue;
        GlyphCell cell;
        if (InfoFontCell(static_cast<uint8_t>(c), &cell)) DrawNarrowTextGlyph(image, static_cast<uint8_t>(c), cell.x, cell.y);
    }
    return image;
}

GlyphCell DigitCell(int d) { return {0, 17 * (d % 7), 15 * (d / 7)}; }

TgaImage InterfacePicture2() {
    TgaImage image = SolidImage(128, 128, 24, 0, 0, 0);
    for (int d = 0; d < 10; ++d) {
        GlyphCell cell = DigitCell(d);
        DrawGlyph(image, static_cast<uint8_t>('0' + d), cell.x + 3, cell.y + 1, 2, 255, 230, 120);
    }
    // Warning sign, fuel rotor, propeller and ring of the two warnings (32 x 32 each).
    for (int k = 0; k < 12; ++k) FillRect(image, 16 - k, 36 + 2 * k, 2 * k + 1, 2, 230, 60, 40);
    FillRect(image, 46, 36, 4, 24, 240, 170, 40);
    FillRect(image, 36, 46, 24, 4, 240, 170, 40);
    FillRect(image, 78, 36, 4, 24, 200, 200, 210);
    FillRect(image, 68, 46, 24, 4, 200, 200, 210);
    Ring(image, 112, 48, 14, 3, 120, 200, 120);
    // The frame of a gauge and of an empty weapon slot, and a dial.
    FrameRect(image, 2, 66, 60, 60, 90, 140, 90);
    FrameRect(image, 4, 68, 56, 56, 40, 70, 40);
    Ring(image, 96, 96, 30, 4, 180, 180, 180);
    for (int k = 0; k < 8; ++k) {
        double a = k * 3.14159265 / 4.0;
        FillRect(image, 96 + static_cast<int>(std::lround(22 * std::cos(a))),
                 96 + static_cast<int>(std::lround(22 * std::sin(a))), 2, 2, 220, 220, 220);
    }
    return image;
}

TgaImage InterfacePicture1() {
    TgaImage image = SolidImage(256, 256, 24, 0, 0, 0);
    // Row 0: the ammunition of a vehicle and the fuel lamp.
    Icon(image, 0, 0, 32, "AM", 230, 200, 90);
    Disc(image, 48, 16, 12, 240, 160, 30);
    // Icons 13 to 22: the weapons.
    static const char* const kWeapons[10] = {"R1", "MP", "GUN", "FL", "KN", "SG", "GR", "DET", "GAS", "BAZ"};
    for (int k = 0; k < 10; ++k) {
        int n = 13 + k;
        Icon(image, (n % 8) * 32, (n / 8) * 32, 32, kWeapons[k], 200, 220, 255);
    }
    // Icon 23: the altitude lamp.
    Disc(image, 240, 80, 12, 240, 40, 40);
    // Armour icons 0 to 11 (people, then the vehicles).
    static const char* const kArmour[12] = {"V1", "V2", "MC", "TR", "CAR", "TK", "T2", "T3", "PL2", "PL", "BT", "GUN"};
    for (int n = 0; n < 12; ++n) Icon(image, (n % 8) * 32, (3 + (n / 8) % 2) * 32, 32, kArmour[n], 150, 190, 255);
    // Ammunition slots 0 to 2: bullets, shells, gas.
    static const char* const kAmmo[3] = {"BUL", "SH", "GAS"};
    for (int s = 0; s < 3; ++s) Icon(image, (s + 4) * 32, 128, 32, kAmmo[s], 255, 220, 120);
    // Health: a cross emptying from column 0 (full) to column 4, and the flash row.
    for (int column = 0; column < 5; ++column) {
        for (int flash = 0; flash < 2; ++flash) {
            int x = column * 48, y = flash ? 208 : 160;
            uint8_t r = 230, g = flash ? 230 : 40, b = flash ? 230 : 40;
            // The cross fills from below: full in column 0, a sliver in column 4.
            int level = y + 6 + column * 7;
            for (int yy = y + 6; yy < y + 42; ++yy)
                for (int xx = x + 6; xx < x + 42; ++xx) {
                    bool inCross = (xx >= x + 17 && xx < x + 31) || (yy >= y + 17 && yy < y + 31);
                    bool edge = xx == x + 6 || xx == x + 41 || yy == y + 6 || yy == y + 41 || xx == x + 17 ||
                                xx == x + 30 || yy == y + 17 || yy == y + 30;
                    bool outline = inCross && edge && !((xx > x + 17 && xx < x + 30) && (yy > y + 17 && yy < y + 30));
                    if (inCross && (yy >= level || outline)) Put(image, xx, yy, r, g, b);
                }
        }
    }
    return image;
}

}  // namespace datakit
