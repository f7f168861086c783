/*
 * Draws text as textured quads in two bitmap fonts and breaks longer text into rows and pages of
 * character cells. Each font loads its textures on the first glyph drawn, and the resolution
 * scales read at first use stay in force afterwards. DrawText2Screen walks a page byte by byte,
 * asks GetLastTextChar whether the rest of the word fits, draws through DrawChar2 and returns
 * where the next page starts. CenterTextDelta and CalcStrLines make the same word-fit test without
 * drawing, so a change to the wrapping rule concerns all three. ExtTextHandler keeps its own
 * window, while InitTextHandle prepares the dialogue's.
 */
#include "game/Tessary/shell/Font.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Direct3d/RenderTable.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Dialogue.h"
#include "system/Fatal.h"
#include "platform/names.h"
#include "platform/win32.h"

COLOR TextColor = {1.0f, 1.0f, 1.0f, 1.0f};
float ZPosition = 0.0f;

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kPageBreak = '@';
constexpr uint8_t kQuote = '"';
constexpr uint8_t kHiddenMarker = 207;

// The resolution scale of the options record: x / 640, y / 480.
void ResolutionScale(float* sx, float* sy) {
    *sx = static_cast<float>(OptionsMenu()->ScreenResX) * 0.0015625f;
    *sy = static_cast<float>(OptionsMenu()->ScreenResY) * 0.0020833334f;
}

void* LoadFontTexture(const char* name) { return CreateTextureFunc ? CreateTextureFunc(name, 1) : nullptr; }

// Without a renderer callback or a texture the quad is silently dropped, so callers need not check
// either.
void DrawQuad(void* texture, Draw2DStruct* quad) {
    if (Draw2DTexture && texture) Draw2DTexture(texture, quad);
}

// ---- The display font ----

void* GlyphTex[4] = {};
uint8_t lores = 0;
float fontSx = 0.0f, fontSy = 0.0f;

// Runs while GlyphTex[0] is still null. It also fixes lores and the scales, which DrawChar2 reads
// right after, so a later change of resolution does not reach the glyph size.
void LoadDisplayFont() {
    if (OptionsMenu()->ScreenResX < 400) {
        lores = 1;
        GlyphTex[0] = LoadFontTexture("loresfnt.tga");
        if (!GlyphTex[0]) Error("loresfnt not found (loresfnt.tga)");
    } else {
        static const char* const names[4] = {"font_1.tga", "font_2.tga", "font_3.tga", "font_4.tga"};
        for (int k = 0; k < 4; ++k) {
            GlyphTex[k] = LoadFontTexture(names[k]);
            if (!GlyphTex[k]) {
                Error("font_%d not found (%s)", k + 1, names[k]);
                return;
            }
        }
    }
    ResolutionScale(&fontSx, &fontSy);
}

// ---- The information font ----

void* InfoTex = nullptr;
uint8_t CharacterU[256];
uint8_t CharacterV[256];

void LoadInfoFont() {
    InfoTex = LoadFontTexture("font.tga");
    if (!InfoTex) {
        Error("font not found (font.tga)");
        return;
    }
    // 255 in both tables marks a character without a glyph. The entries are texel offsets of 5 x 9
    // cells: "7" gets U 35 and V 18.
    std::memset(CharacterU, 255, sizeof CharacterU);
    std::memset(CharacterV, 255, sizeof CharacterV);
    for (int c = 'a'; c <= 'm'; ++c) CharacterU[c] = static_cast<uint8_t>(5 * (c - 'a')), CharacterV[c] = 0;
    for (int c = 'n'; c <= 'z'; ++c) CharacterU[c] = static_cast<uint8_t>(5 * (c - 'n')), CharacterV[c] = 9;
    for (int c = '0'; c <= '9'; ++c) CharacterU[c] = static_cast<uint8_t>(5 * (c - '0')), CharacterV[c] = 18;
    const char* marks = ".,:;!?()\"'-+";
    for (int k = 0; marks[k]; ++k) {
        auto c = static_cast<unsigned char>(marks[k]);
        CharacterU[c] = static_cast<uint8_t>(5 * k);
        CharacterV[c] = 27;
    }
}

// ---- Layout ----

float layoutSx = 0.0f, layoutSy = 0.0f;
// Set once the layout scale has been read; it is separate from the display font's scale because a
// layout-only run may come before any glyph is loaded.
bool layoutScaled = false;

bool IsWordEnd(uint8_t c) { return c == ' ' || c == '\t' || c == kLineFeed || c == 0; }

TextHandleStruct PlainWindow = {};
bool plainWindowUsed = false;

}  // namespace

int DrawChar2(char c, int x, int y, const COLOR* col) {
    if (!GlyphTex[0]) LoadDisplayFont();
    auto b = static_cast<uint8_t>(c);
    float uL, vT, uR, vB;
    void* texture;
    if (lores) {
        texture = GlyphTex[0];
        int column = b & 15, row = (b >> 4) & 15;
        uL = 8.0f * column / 128.0f;
        vT = 8.0f * row / 128.0f;
        uR = uL + 8.0f / 128.0f;
        vB = vT + 8.0f / 128.0f;
    } else {
        // Bits 7 and 3 of the byte choose the texture, bits 0 to 2 the column and bits 4 to 6 the
        // row. "K" is 0x4B, so it lies in texture 1, column 3, row 4, with its left edge at
        // 48/128.
        texture = GlyphTex[((b >> 7) & 1) * 2 + ((b >> 3) & 1)];
        int column = b & 7, row = (b >> 4) & 7;
        uL = 16.0f * column / 128.0f;
        vT = 16.0f * row / 128.0f;
        uR = uL + 16.0f / 128.0f;
        vB = vT + 16.0f / 128.0f;
    }
    // 1/256 is half a texel of a 128-texel texture; the inset keeps filtering from picking up the
    // neighbouring glyphs.
    uL += 0.00390625f;
    uR -= 0.00390625f;
    vT += 0.00390625f;
    vB -= 0.00390625f;
    // Half the glyph's size, truncated to whole pixels: at 1024 x 768 the scale is 1.6, 12.8
    // becomes 12 and the quad is 24 pixels wide.
    int hw = static_cast<int>(fontSx * 8.0f);
    int hh = static_cast<int>(fontSy * 8.0f);
    Draw2DStruct q = {};
    q.x[0] = x - hw, q.y[0] = y - hh, q.u[0] = uL, q.v[0] = vT;
    q.x[1] = x - hw, q.y[1] = y + hh, q.u[1] = uL, q.v[1] = vB;
    q.x[2] = x + hw, q.y[2] = y + hh, q.u[2] = uR, q.v[2] = vB;
    q.x[3] = x + hw, q.y[3] = y - hh, q.u[3] = uR, q.v[3] = vT;
    q.r = col->r, q.g = col->g, q.b = col->b, q.alpha = col->a;
    q.z = 0.0f;
    q.ColorKeyOn = 1;
    q.Type = 0;
    DrawQuad(texture, &q);
    return 1;
}

int DrawChar(char c, int x, int y) {
    if (!InfoTex) LoadInfoFont();
    // The tables have entries for lower-case letters only, hence the folding before the lookup.
    auto b = static_cast<uint8_t>(FoldAscii(static_cast<unsigned char>(c)));
    int U = CharacterU[b], V = CharacterV[b];
    if (U == 255 && V == 255) return 0;
    Draw2DStruct q = {};
    q.x[0] = x, q.y[0] = y;
    q.x[1] = x, q.y[1] = y + 9;
    q.x[2] = x + 5, q.y[2] = y + 9;
    q.x[3] = x + 5, q.y[3] = y;
    float uL = U / 64.0f, uR = (U + 5) / 64.0f, vT = V / 64.0f, vB = (V + 9) / 64.0f;
    q.u[0] = uL, q.v[0] = vT;
    q.u[1] = uL, q.v[1] = vB;
    q.u[2] = uR, q.v[2] = vB;
    q.u[3] = uR, q.v[3] = vT;
    q.r = TextColor.r, q.g = TextColor.g, q.b = TextColor.b;
    q.alpha = 0.99f;
    q.z = ZPosition;
    q.ColorKeyOn = 1;
    q.Type = 0;
    DrawQuad(InfoTex, &q);
    return 1;
}

void DisplayString(const char* s, int x, int y) {
    if (IsBadReadPtr(s, 1)) {
        Error("DisplayString bad readptr 1");
        return;
    }
    for (const char* p = s;;) {
        if (IsBadReadPtr(p, 1)) {
            Error("DisplayString bad readptr 2");
            return;
        }
        char c = *p;
        if (c == 0) return;
        // A blank moves on without drawing, and a character without a glyph takes no room at all.
        // The sum is truncated, so the step is 5 pixels for x from -5 upwards.
        if (c == ' ' || DrawChar(c, x, y)) x = static_cast<int>(x + 5.5);
        ++p;
        if (IsBadReadPtr(p, 1)) {
            Error("DisplayString bad readptr 3");
            return;
        }
    }
}

// NScrStr is not touched, so a window that is set up again keeps the next page of its last layout
// run.
void InitTextWindow(TextHandleStruct* th, char* str, int nChar, int w, int h, int Cw, int Ch, int flag) {
    th->Str = str;
    th->nChar = nChar;
    th->w = w;
    th->h = h;
    th->Cw = Cw;
    th->Ch = Ch;
    // Every window of the game has cells of 8 x 14; a cell of no size lays out nothing.
    th->nCpLine = Cw ? w / Cw : 0;
    th->nRow = Ch ? h / Ch : 0;
    th->Flag = flag;
}

TextHandleStruct* InitTextHandle(char* str, int nChar, int w, int h, int Cw, int Ch) {
    TextHandleStruct* th = GetTextHandleDlgDB();
    if (th) {
        std::printf("Text handler already exists\n");
    } else {
        th = static_cast<TextHandleStruct*>(std::calloc(1, sizeof(TextHandleStruct)));
        if (!th) {
            Error("out of mem in InitTextHandle()");
            return nullptr;
        }
        std::printf("Getting a Text Handler\n");
    }
    // Pointers are cut to their low 32 bits to match %x.
    std::printf("Initing a Text Window (Th=%x,Str=%x,nChar=%d,w=%d,h=%d,Cw=%d,Ch=%d \n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(th)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(str)), nChar, w, h, Cw, Ch);
    InitTextWindow(th, str, nChar, w, h, Cw, Ch, 0);
    return th;
}

void ExtTextHandler(char* str, int x, int y, int w, int h, const COLOR* col) {
    if (!str) return;
    int n = GetStrLength(str);
    // The window is set up again only when its size or the text's length changes. Another text of
    // equal length leaves PlainWindow.Str at the older pointer, which is why the drawing call
    // below passes str itself.
    if (!plainWindowUsed || PlainWindow.w != w || PlainWindow.h != h || PlainWindow.nChar != n) {
        InitTextWindow(&PlainWindow, str, n, w, h, 8, 14, TEXT_CENTRED);
        plainWindowUsed = true;
    }
    PlainWindow.NScrStr = DrawText2Screen(reinterpret_cast<const uint8_t*>(str), x, y, PlainWindow.nCpLine,
                                          PlainWindow.nChar, PlainWindow.nRow, PlainWindow.Cw, PlainWindow.Ch, col,
                                          PlainWindow.Flag);
}

char* DrawText2Screen(const uint8_t* s, int x, int y, int nCpLine, int nChar, int nRow, int Cw, int Ch,
                      const COLOR* col, int flags) {
    if (!layoutScaled) {
        ResolutionScale(&layoutSx, &layoutSy);
        layoutScaled = true;
    }
    if (!s) return nullptr;
    const char* text = reinterpret_cast<const char*>(s);
    bool centred = (flags & TEXT_CENTRED) != 0;
    int delta = centred ? CenterTextDelta(text, nCpLine, Cw) : 0;
    // The previous page's return value points at the "@" or blank it stopped on, so that byte is
    // stepped over here; otherwise an "@" would end the new page at once.
    int i = (s[0] == kPageBreak || s[0] == ' ') ? 1 : 0;
    if (i >= nChar) return nullptr;
    int row = 0, rowOffset = 0, column = 0, indent = 0, room = nCpLine;
    for (;; ++i) {
        if (i >= nChar) return nullptr;
        uint8_t c = s[i];
        if (c == kReturn) continue;
        if (c == 0) return nullptr;
        // GetLastTextChar gives the rest of the word from this byte, and it shrinks at least as
        // fast as room. A word that fits at its first letter is therefore not split later. A blank
        // has length 0 and may still be placed when room is 0, which leaves room at -1 and forces
        // the next word down.
        if (GetLastTextChar(text + i) > room || c == kLineFeed || c == kPageBreak) {
            if (centred) delta = CenterTextDelta(text + i, nCpLine, Cw);
            ++row;
            rowOffset += Ch;
            column = 0;
            room = nCpLine;
            if (c == kLineFeed) {
                indent = 0;
            } else if (indent) {
                // A wrapped row starts under the text that follows the marker and loses that many
                // cells.
                column = indent;
                room = nCpLine - indent;
            }
            // The returned byte has not been drawn; it becomes the first byte of the next page.
            if (row >= nRow || c == kPageBreak) return const_cast<char*>(text + i);
        }
        if (c != kLineFeed && c != kQuote) {
            if (!(flags & TEXT_LAYOUTONLY) && c != kHiddenMarker) {
                DrawChar2(static_cast<char>(c), static_cast<int>(column * Cw * layoutSx + delta + x),
                          static_cast<int>(rowOffset * layoutSy + y), col);
            }
            ++column;
            --room;
        }
        // column already counts the marker. With a marker in column 0 and one blank after it,
        // indent is 1 + 1 = 2, so wrapped rows start in column 2 until a line feed clears it.
        if (c == 1 || c == 2 || c == kHiddenMarker) indent = GetFirstChar(text + i + 1) + column;
    }
}

// Counts the cells left over on the line and returns half of them in pixels, less one cell. For
// "HELLO" with 75 cells of 8 pixels, 70 remain and the result is 280 - 8 = 272.
int CenterTextDelta(const char* p, int nCpLine, int Cw) {
    int room = nCpLine;
    if (room >= 1) {
        const auto* s = reinterpret_cast<const uint8_t*>(p);
        // At a row change p still points at the line feed that ended the row before; without this
        // skip the line would count as empty.
        int i = (s[0] == kLineFeed || s[0] == kPageBreak) ? 1 : 0;
        while (room > 0) {
            uint8_t c = s[i];
            if (c == kReturn) {
                ++i;
                continue;
            }
            if (c == 0 || c == kLineFeed || c == kPageBreak || GetLastTextChar(p + i) > room) break;
            --room;
            ++i;
        }
    }
    return (room * Cw) / 2 - Cw;
}

// *complete is only ever set to 1, and not at all with noRowLimit, so the caller must clear it
// beforehand. Blanks count as characters, while hanging indents and "@" have no effect on the rows
// here.
float CalcStrLines(const TextHandleStruct* th, const char* s, int n, uint8_t noRowLimit, int* complete) {
    if (!s) return 0.0f;
    const auto* t = reinterpret_cast<const uint8_t*>(s);
    int i = t[0] == ' ' ? 1 : 0;
    if (i >= n) {
        if (!noRowLimit && complete) *complete = 1;
        return 0.0f;
    }
    int room = th->nCpLine, rows = 0, count = 0;
    for (; i < n && t[i]; ++i) {
        uint8_t c = t[i];
        if (c == kReturn) continue;
        if (GetLastTextChar(s + i) > room || c == kLineFeed) {
            ++rows;
            room = th->nCpLine;
            // With 10 cells and 2 rows, "ONE TWO THREE FOUR FIVE" breaks before THREE and again
            // before FIVE, returning 19 with the blanks included.
            if (rows >= th->nRow && !noRowLimit) return static_cast<float>(count);
        }
        if (c != kLineFeed && c != kQuote) {
            --room;
            ++count;
        }
    }
    if (!noRowLimit && complete) *complete = 1;
    return static_cast<float>(count);
}

int GetFirstChar(const char* p) {
    int n = 0;
    while (p[n] == ' ' || p[n] == '\t' || p[n] == kLineFeed || p[n] == kReturn) ++n;
    return n;
}

int GetLastTextChar(const char* p) {
    const auto* s = reinterpret_cast<const uint8_t*>(p);
    int n = 0;
    while (!IsWordEnd(s[n])) ++n;
    return n;
}

int GetStrLength(const char* s) { return static_cast<int>(std::strlen(s)); }

// Clears the pointers without releasing the textures; the null pointers and cleared flags make the
// next draw load and scale everything anew.
void ResetFontsForTest() {
    for (void*& t : GlyphTex) t = nullptr;
    lores = 0;
    fontSx = fontSy = 0.0f;
    InfoTex = nullptr;
    layoutScaled = false;
    PlainWindow = {};
    plainWindowUsed = false;
    TextColor = {1.0f, 1.0f, 1.0f, 1.0f};
    ZPosition = 0.0f;
}

void ShowInfo(const char*) {}
void ShowReplaceInfo(const char*) {}
void ShowMessage(const char*, int) {}
