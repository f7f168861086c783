// What the dialogue harnesses check after a load: every line of the table is
// whole, and every text lays out page after page without standing still.
#pragma once

#include <cstring>

#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Font.h"
#include "fuzzrig.h"
#include "platform/names.h"

namespace fuzz {

// Pages through a text in a window of w x h reference pixels, as the subtitle
// window and the mission-text screen do, drawing nothing.
inline void PageThrough(char* text, int w, int h) {
    TextHandleStruct th{};
    int n = static_cast<int>(std::strlen(text));
    InitTextWindow(&th, text, n, w, h, 8, 14, TEXT_LAYOUTONLY);
    COLOR white = {1, 1, 1, 1};
    _DialogueStruct line{};
    line.Str = text;
    line.nChar = n;
    line.STimePacket = 364;
    for (int pages = 0; th.Str; ++pages) {
        if (pages > n) Broken("%d pages of a text of %d characters", pages, n);
        if (GetTimeOfTextDlg(&line, &th) < 0) Broken("a page shows for a negative time");
        char* next = DrawText2Screen(reinterpret_cast<const uint8_t*>(th.Str), 0, 0, th.nCpLine, th.nChar, th.nRow,
                                     th.Cw, th.Ch, &white, th.Flag);
        if (!next) break;
        if (next <= th.Str || next > text + n) Broken("the page at %d is followed by one at %d", int(th.Str - text), int(next - text));
        th.NScrStr = next;
        SetUpNextScreenText(&th);
    }
}

// Every line of the database: a name of at most 31 characters that names no
// folder, a text as long as it says; queued by its name and laid out.
inline void CheckDialogueDatabase() {
    for (_DialogueStruct* e = gDlgDB.Dlg; e; e = e->Next) {
        size_t name = strnlen(e->Name, DLG_NAME_SIZE);
        if (name == 0 || name >= DLG_NAME_SIZE) Broken("a line named with %zu characters", name);
        if (std::strpbrk(e->Name, "\\/:")) Broken("the line %s names a folder", e->Name);
        if (!e->Str || static_cast<int>(std::strlen(e->Str)) != e->nChar) Broken("the text of %s is not %d long", e->Name, e->nChar);
        if (e->STimePacket < 0) Broken("the line %s lasts %d ticks", e->Name, e->STimePacket);
        if (!GetTextDialogue(e->Name, nullptr) && !std::strchr(e->Name, '.')) {
            // Only a name queued before under another spelling may be refused.
            bool queued = false;
            for (_DialogueStruct* q = GetDialogue(); q; q = q->Next) queued |= NameEquals(q->Name, e->Name);
            if (!queued) Broken("the line %s cannot be queued", e->Name);
        }
        PageThrough(e->Str, 384, 64);
    }
    CleanUpAllQuedDialogues();
}

}  // namespace fuzz
