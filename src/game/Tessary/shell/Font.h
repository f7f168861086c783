// The two bitmap fonts of the display and the text windows that lay text out
// in character cells.
//
// The display font (DrawChar2) has one 16 x 16 glyph per byte in four textures,
// or one 8 x 8 glyph per byte in a single texture below 400 pixels of width, and
// scales with the resolution of the options record. The information font
// (DrawChar, DisplayString) has 5 x 9 glyphs for letters, digits and a few marks
// and is drawn unscaled.
//
// Text windows count in cells of a 640 x 480 screen. Bytes with a meaning to the
// layout: 10 ends the line (and a hanging indent), 13 is skipped, "@" breaks the
// page, a double quote is never drawn, 1 and 2 are drawn and start a hanging
// indent, 207 takes a cell unseen and starts one, a leading blank or "@" of a
// page is skipped, 0 ends the text.
#pragma once

#include <cstdint>

struct COLOR {
    float r, g, b, a;
};

// One text window. Str is not owned.
struct TextHandleStruct {
    int w, h;        // window size, reference pixels
    int Cw, Ch;      // cell size, reference pixels
    int nCpLine;     // cells per line, w / Cw
    int nRow;        // rows per page, h / Ch
    char* Str;       // the current page
    char* NScrStr;   // the next page found by the last layout run; NULL when the text ended
    int nChar;       // characters from Str on that the layout may use
    int Flag;        // 1 centres every line, 2 lays out without drawing
};

enum : int {
    TEXT_CENTRED = 1,
    TEXT_LAYOUTONLY = 2,
};

// Colour of the information font (its alpha is not used) and the depth of its quads.
extern COLOR TextColor;
extern float ZPosition;

// Display glyph c centred on screen pixel (x, y); 1.
int DrawChar2(char c, int x, int y, const COLOR* col);
// Information glyph of c with its top-left corner at (x, y); 0 when c has none.
int DrawChar(char c, int x, int y);
// A string in the information font from (x, y) rightwards; an unreadable string is fatal.
void DisplayString(const char* s, int x, int y);

void InitTextWindow(TextHandleStruct* th, char* str, int nChar, int w, int h, int Cw, int Ch, int flag);
// Re-initialises the dialogue's text window when it exists, else makes a new
// zeroed one; keeping a new one is the caller's business.
TextHandleStruct* InitTextHandle(char* str, int nChar, int w, int h, int Cw, int Ch);
// The first page of a plain text, centred, in the module's own window.
void ExtTextHandler(char* str, int x, int y, int w, int h, const COLOR* col);

// Lays out and draws one page from s at screen pixel (x, y); the start of the
// next page, or NULL when the text ended on this one.
char* DrawText2Screen(const uint8_t* s, int x, int y, int nCpLine, int nChar, int nRow, int Cw, int Ch,
                      const COLOR* col, int flags);
// Offset in pixels that centres the line beginning at p.
int CenterTextDelta(const char* p, int nCpLine, int Cw);
// The visible characters of one page (row limit of th) or of the whole text
// (noRowLimit); *complete becomes 1 when the text ended within the limit.
float CalcStrLines(const TextHandleStruct* th, const char* s, int n, uint8_t noRowLimit, int* complete);
// Blanks, tabs, line feeds and carriage returns at p.
int GetFirstChar(const char* p);
// Length of the word at p (0 at a blank, tab, line feed or the end).
int GetLastTextChar(const char* p);
int GetStrLength(const char* s);

// On-screen information lines are not part of the game: these discard their text.
void ShowInfo(const char* msg);
void ShowReplaceInfo(const char* msg);
void ShowMessage(const char* msg, int n);

// Forgets the fonts' textures, tables and scales and the plain-text window, as
// before their first use.
void ResetFontsForTest();
