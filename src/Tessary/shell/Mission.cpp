#include "Tessary/shell/Mission.h"

#include "Direct3d/RenderTable.h"
#include "system/System.h"

int Loading = 0;
int Counter = 0;
int LoadMaxCounter = 0;

namespace {
// When the bar of the loading sequence under way was last drawn; -1 before its first draw.
double lastLoadBarTime = -1.0;
}

void IntShowLoading() {
    // A pump outside loading ends the sequence: the next one times its bars afresh.
    if (!Loading) {
        lastLoadBarTime = -1.0;
        return;
    }
    ++Counter;
    double now = GetExactTime();
    // A last draw later than now was timed by a clock started anew since.
    if (now < lastLoadBarTime) lastLoadBarTime = -1.0;
    if (lastLoadBarTime >= 0.0 && now - lastLoadBarTime < 0.03) return;
    if (!DrawLoadBar) return;
    lastLoadBarTime = now;
    // Without a previous load to measure against, the bar counts as full.
    float fraction = LoadMaxCounter > 0 ? static_cast<float>(Counter) / static_cast<float>(LoadMaxCounter) : 2.0f;
    DrawLoadBar(fraction);
}

// The loading screen's pictures are not drawn yet.
void ShowLoadGraphics(float) {}

// ---- The mission texts ----

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Tessary/shell/Dialogue.h"
#include "Tessary/shell/Fatal.h"
#include "Tessary/shell/Graphics.h"
#include "Tessary/shell/Presentation.h"
#include "platform/fs.h"

uint8_t ShowEndBrief = 0;

void SetEndBrief(int n) {
    ShowEndBrief = static_cast<uint8_t>(n);
    ShowMapOnscreen = n > 0 ? 1 : 0;
    if (n == 0) {
        ShowBriefGraphics(nullptr, 0, 0);
        OldBrief = 0;
    }
}

int CheckEndBrief() { return ShowEndBrief; }

char* GetStrFromFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || !fs_ReadWholeFile(path, bytes)) return nullptr;
    char* text = static_cast<char*>(std::calloc(bytes.size() + 100, 1));
    if (!text) {
        Error("ShowEndBriefing() out of mem");
        return nullptr;
    }
    // The last byte is dropped; an empty file gives an empty text.
    if (!bytes.empty()) std::memcpy(text, bytes.data(), bytes.size() - 1);
    return text;
}

namespace {

// The next line of text at or after p that begins with "//"; NULL when none.
const char* NextSectionMark(const char* text, const char* p) {
    for (; *p; ++p)
        if ((p == text || p[-1] == '\n') && p[0] == '/' && p[1] == '/') return p;
    return nullptr;
}

}  // namespace

char* GetLocalisedStr(const char* text) {
    if (!text) return nullptr;
    const char* mark = text;
    for (int k = 0; k <= LanguageColumn(); ++k) {
        mark = NextSectionMark(text, k == 0 ? text : mark + 2);
        if (!mark) return nullptr;
    }
    const char* start = std::strchr(mark, '\n');
    if (!start) return nullptr;
    ++start;
    const char* end = NextSectionMark(text, start);
    if (!end || end == start) return nullptr;
    size_t n = static_cast<size_t>(end - start);
    char* section = static_cast<char*>(std::calloc(n + 1, 1));
    if (!section) {
        Error("ShowEndBriefing() out of mem");
        return nullptr;
    }
    std::memcpy(section, start, n);
    return section;
}
