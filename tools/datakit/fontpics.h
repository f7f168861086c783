// The game's font and interface pictures, drawn from a small built-in bitmap
// font of 5 x 7 glyphs (the printable ASCII characters, the objectives' bullet,
// byte 1, and a met objective's tick, byte 2; the texts' fonts add two rows
// below the baseline for the descenders) into the cells where the game looks
// for each glyph:
//
// - "font_1.tga" .. "font_4.tga": 128 x 128, one 16 x 16 cell per byte; the page
//   is chosen by bits 7 and 3 of the byte, the column is bits 0-2, the row bits 4-6;
// - "loresfnt.tga": 128 x 128, one 8 x 8 cell per byte, column bits 0-3, row bits 4-7;
// - "font.tga": 64 x 64, 5 x 9 cells for "a"-"m", "n"-"z", the digits and
//   ".,:;!?()\"'-+" in four rows;
// - "interfc2.tga": the digits 0-9 in 17 x 15 cells (seven to a row), the gauge
//   frames and dials; "interfc1.tga": the gauge and weapon icons.
//
// The game draws display glyphs half a cell apart, so they are drawn condensed
// in the middle of their cells. Glyphs are white on black, the colour the
// renderer keys out. The cell of byte 0
// (never drawn as a glyph) holds the dark blue of the panels behind the texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "datakit/tga.h"

namespace datakit {

// The glyph's seven rows, top first, bit 4 the left column; false when the byte has none.
bool BuiltinGlyph(uint8_t c, std::array<uint8_t, 7>* rows);
// The glyph as the texts' fonts draw it: nine rows, the last two below the
// baseline (the descenders of "g", "j", "p", "q", "y", "," and ";").
bool TextGlyph(uint8_t c, std::array<uint8_t, 9>* rows);
// Draws the glyph with its top-left corner at (x, y), each dot scale x scale pixels.
void DrawGlyph(TgaImage& image, uint8_t c, int x, int y, int scale, uint8_t r, uint8_t g, uint8_t b);
// A line of glyphs, 6 x scale pixels apart.
void DrawString(TgaImage& image, const std::string& text, int x, int y, int scale, uint8_t r, uint8_t g,
                uint8_t b);
// Filled and outlined rectangles, clipped to the picture.
void FillRect(TgaImage& image, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b);
void FrameRect(TgaImage& image, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b);

// Where a byte's glyph lies: the page (0 for the single-texture fonts) and the
// cell's top-left texel.
struct GlyphCell {
    int page, x, y;
};
GlyphCell DisplayFontCell(uint8_t c);
GlyphCell LoresFontCell(uint8_t c);
// false for a byte the information font has no glyph for (letters count lowered).
bool InfoFontCell(uint8_t c, GlyphCell* cell);

// The pictures. page 0..3 is "font_1.tga" .. "font_4.tga".
TgaImage DisplayFontPage(int page);
TgaImage LoresFontPicture();
TgaImage InfoFontPicture();
TgaImage InterfacePicture1();
TgaImage InterfacePicture2();

// The top-left texel of digit d's cell in "interfc2.tga".
GlyphCell DigitCell(int d);

}  // namespace datakit
