/*
 * Shows progress while a level loads, keeps the mission clock and the hit counters, and builds the
 * text shown when a mission ends. Loading progress is measured in pump calls: ShowLoading opens
 * and closes a load, IntShowLoading counts between the two, and the count is stored per level as
 * the yardstick for the next load. The closing text comes from GetEndBrf, which reads the level's
 * file, cuts out one language's section and lets FixEndBrfString fill its markers from the clock,
 * the counters and the stored bests. RunningLevel, ShowEndBrief, end_mission and the accuracy
 * counters must therefore be set before it is called.
 */
#include "game/Tessary/shell/Mission.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/Direct3d/RenderTable.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/win32.h"
#include "system/System.h"

// 1 from ShowLoading(1) until ShowLoading(0); IntShowLoading counts nothing outside that span.
int Loading = 0;
// Calls of IntShowLoading in the current load, including those that drew nothing.
int Counter = 0;
// The Counter stored by the previous load of this level; 0 when there is no usable one.
int LoadMaxCounter = 0;

namespace {
// When the bar of the loading sequence under way was last drawn; -1 before its first draw.
double lastLoadBarTime = -1.0;
}

// Called repeatedly during a load. Progress is Counter over LoadMaxCounter, so with 200 calls last
// time the 50th call gives 0.25. The result passes 1 when this load makes more calls than the last
// one did.
void IntShowLoading() {
    // A pump outside loading ends the sequence: the next one times its bars afresh.
    if (!Loading) {
        lastLoadBarTime = -1.0;
        return;
    }
    // Counted ahead of the early returns below, so the stored total does not depend on how many
    // draws the time limit let through.
    ++Counter;
    double now = GetExactTime();
    // A last draw later than now was timed by a clock started anew since.
    if (now < lastLoadBarTime) lastLoadBarTime = -1.0;
    // Draws are at least 0.03 seconds apart, so a fast run of calls does not spend the load on
    // drawing.
    if (lastLoadBarTime >= 0.0 && now - lastLoadBarTime < 0.03) return;
    if (!DrawLoadBar) return;
    lastLoadBarTime = now;
    // Without a previous load to measure against, the bar counts as full.
    float fraction = LoadMaxCounter > 0 ? static_cast<float>(Counter) / static_cast<float>(LoadMaxCounter) : 2.0f;
    DrawLoadBar(fraction);
}

// The needle's position as last drawn, which trails the real fraction; ShowLoading(1) puts it back
// to 0.
float PrevPercent = 0.0f;

namespace {

constexpr int kLoadTiles = 6;
void* loadTiles[kLoadTiles] = {};
// Set once creation was attempted, so a tile that could not be created is not asked for again on
// every draw.
bool loadTileTried[kLoadTiles] = {};
void* needleTexture = nullptr;
bool needleTried = false;

// Creates the texture on the first call and hands back the kept pointer afterwards, null if
// creation gave none. While CreateTextureFunc is unset the attempt is not marked, so a later call
// can still succeed.
void* LoadTexture(void** slot, bool* tried, const char* name) {
    if (!*tried && CreateTextureFunc) {
        *tried = true;
        *slot = CreateTextureFunc(name, 0);
    }
    return *slot;
}

// Clears the tried marks as well as the pointers, so the next load creates its textures anew.
void FreeLoadTextures() {
    for (int k = 0; k < kLoadTiles; ++k) {
        if (loadTiles[k] && FreeTextureFunc) FreeTextureFunc(loadTiles[k]);
        loadTiles[k] = nullptr;
        loadTileTried[k] = false;
    }
    if (needleTexture && FreeTextureFunc) FreeTextureFunc(needleTexture);
    needleTexture = nullptr;
    needleTried = false;
}

// The path follows RunningLevel, which must be the same at the start and the end of a load for the
// count to land in the right level's file.
void LoadCountPath(char* path, size_t size) { std::snprintf(path, size, "level%d\\loading.dat", RunningLevel); }

}  // namespace

// Any nonzero value counts as 1, and a call that repeats the current state does nothing, so a
// second start cannot reset a count under way.
void ShowLoading(int on) {
    on = on ? 1 : 0;
    if (on == Loading) return;
    char path[64];
    LoadCountPath(path, sizeof path);
    if (on) {
        Loading = 1;
        Counter = 0;
        PrevPercent = 0.0f;
        LoadMaxCounter = 0;
        std::vector<uint8_t> bytes;
        // A missing file or one shorter than four bytes leaves LoadMaxCounter at 0, which
        // IntShowLoading treats as having no previous load.
        if (fs_ReadWholeFile(path, bytes) && bytes.size() >= 4) {
            int32_t stored = static_cast<int32_t>(GetLE32(bytes.data()));
            // A count below 1 is no count: the dial then runs as on a first load.
            LoadMaxCounter = stored > 0 ? stored : 0;
        }
        return;
    }
    Loading = 0;
    uint8_t image[4];
    // This load's total becomes the next load's LoadMaxCounter.
    PutLE32(image, static_cast<uint32_t>(Counter));
    if (fs_ReplaceFile(path, image, sizeof image) != fs_WriteResult::Ok) std::printf("Could not write %s\n", path);
    FreeLoadTextures();
}

// Drops the pointers without calling FreeTextureFunc, unlike FreeLoadTextures.
void ForgetLoadGraphicsForTest() {
    for (int k = 0; k < kLoadTiles; ++k) {
        loadTiles[k] = nullptr;
        loadTileTried[k] = false;
    }
    needleTexture = nullptr;
    needleTried = false;
}

// Turns the point about the origin by 90 degrees minus a, with a in radians: a = 0 takes (44, 0)
// to (0, 44), and a quarter turn leaves it in place. Both inputs are copied to fx and fy first
// because the results overwrite them. The casts cut toward zero.
void RotateInt2D(int* x, int* y, float a) {
    float s = std::sin(a), c = std::cos(a);
    float fx = static_cast<float>(*x), fy = static_cast<float>(*y);
    *x = static_cast<int>(fx * s - fy * c);
    *y = static_cast<int>(fx * c + fy * s);
}

// Draws the background from six tiles and the needle over it. A texture that is missing or
// unreadable is skipped; without the needle's texture PrevPercent does not move either.
void ShowLoadGraphics(float fraction) {
    if (!Draw2DTexture) return;
    const int W = ScreenWidth, H = ScreenHeight;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            int k = 3 * row + column;
            char name[16];
            std::snprintf(name, sizeof name, "load%d.tga", k);
            void* tile = LoadTexture(&loadTiles[k], &loadTileTried[k], name);
            if (!tile || IsBadReadPtr(tile, 1)) continue;
            // A tile is 257 units wide and high on a 640 x 480 layout, so the edges there fall at
            // 0, 257, 514 and 771 across and 0, 257 and 514 down, past the right and bottom of the
            // screen. One tile's end uses the same formula as its neighbour's start, so rounding
            // at other resolutions opens no gap.
            int x0 = W * 257 * column / 640, x1 = W * 257 * (column + 1) / 640;
            int y0 = H * 257 * row / 480, y1 = H * 257 * (row + 1) / 480;
            Draw2DStruct q{};
            q.x[0] = x0, q.y[0] = y0, q.x[1] = x1, q.y[1] = y0;
            q.x[2] = x1, q.y[2] = y1, q.x[3] = x0, q.y[3] = y1;
            const float lo = 1.0f / 256.0f, hi = 255.0f / 256.0f;
            q.u[0] = lo, q.v[0] = lo, q.u[1] = hi, q.v[1] = lo;
            q.u[2] = hi, q.v[2] = hi, q.u[3] = lo, q.v[3] = hi;
            q.r = q.g = q.b = 1.0f;
            q.alpha = 1.0f;
            q.z = 1.0f;
            q.ColorKeyOn = 0;
            q.Type = 1;
            Draw2DTexture(tile, &q);
        }
    }

    void* needle = LoadTexture(&needleTexture, &needleTried, "visare.tga");
    if (!needle || IsBadReadPtr(needle, 1)) return;
    // NaN counts as no progress.
    if (!(fraction >= 0.0f)) fraction = 0.0f;
    // IntShowLoading passes 2.0 when there is no previous count, and larger loads than last time
    // also exceed 1.
    if (fraction > 1.0f) fraction = 1.0f;
    // The needle climbs by at most 0.03 a draw and stops at the fraction: at a steady 0.5 it gets
    // there on the 17th draw. Above 0.9 it is set to 0.9 outright, so a load without a previous
    // count shows 0.9 from its first draw.
    PrevPercent += 0.03f;
    if (PrevPercent > fraction) PrevPercent = fraction;
    if (fraction > 0.9f) PrevPercent = 0.9f;
    // Starts at 225 degrees and falls by a full turn per unit of PrevPercent. RotateInt2D turns
    // the other way as a falls, so the needle moves clockwise on a screen whose y grows downward;
    // 0.9 is a sweep of 324 degrees.
    float a = 3.141592f - PrevPercent * 6.283184f + 0.785398f;
    const int pivotX = 379, pivotY = 201;
    const int offsets[4][2] = {{0, 0}, {44, 0}, {44, 44}, {0, 44}};
    Draw2DStruct q{};
    for (int i = 0; i < 4; ++i) {
        int x = offsets[i][0], y = offsets[i][1];
        // Corner 0 is the pivot and stays put. The turn is done in 640 x 480 units and scaled
        // afterwards, so the pivot keeps its place on the background at any resolution.
        if (i > 0) RotateInt2D(&x, &y, a);
        q.x[i] = (pivotX + x) * W / 640;
        q.y[i] = (pivotY + y) * H / 480;
    }
    const float u[4] = {0.3125f, 1.0f, 1.0f, 0.3125f}, v[4] = {0.6875f, 0.6875f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) q.u[i] = u[i], q.v[i] = v[i];
    q.r = q.g = q.b = 1.0f;
    q.alpha = 0.9f;
    q.z = 1.0f;
    q.ColorKeyOn = 0;
    q.Type = 1;
    Draw2DTexture(needle, &q);
}

// ---- The mission texts ----

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/Tessary/shell/Dialogue.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Presentation.h"
#include "platform/fs.h"

// 0 when no end text is up. FixEndBrfString takes 1 as a won mission and any other value as a
// failed one.
uint8_t ShowEndBrief = 0;

// Sets the outcome and switches the map display with it; 0 also clears the briefing graphics and
// OldBrief.
void SetEndBrief(int n) {
    ShowEndBrief = static_cast<uint8_t>(n);
    ShowMapOnscreen = n > 0 ? 1 : 0;
    if (n == 0) {
        ShowBriefGraphics(nullptr, 0, 0);
        OldBrief = 0;
    }
}

int CheckEndBrief() { return ShowEndBrief; }

// Reads a whole file into a zero-terminated buffer that the caller must release with free. Null
// means no path, a file that could not be read, or no memory.
char* GetStrFromFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || !fs_ReadWholeFile(path, bytes)) return nullptr;
    // The zeroed bytes beyond the copy serve as the terminator, even for an empty file.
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
    // Looks back one character to find a line's start, so text must be the beginning of the buffer
    // that p points into.
    for (; *p; ++p)
        if ((p == text || p[-1] == '\n') && p[0] == '/' && p[1] == '/') return p;
    return nullptr;
}

}  // namespace

// Sections are picked by order, not by what their mark lines say: column 0 is the section after
// the first mark, column 1 after the second. With column 1, "//A\none\n//B\ntwo\n//" gives
// "two\n". The caller frees the result.
char* GetLocalisedStr(const char* text) {
    if (!text) return nullptr;
    const char* mark = text;
    for (int k = 0; k <= LanguageColumn(); ++k) {
        // Continues two characters past the mark just found; starting on it would find the same
        // one again.
        mark = NextSectionMark(text, k == 0 ? text : mark + 2);
        if (!mark) return nullptr;
    }
    const char* start = std::strchr(mark, '\n');
    if (!start) return nullptr;
    ++start;
    const char* end = NextSectionMark(text, start);
    // A section must be closed by another mark, so the last one in a file needs a trailing "//"
    // line. An unclosed or empty section gives null.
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

// ---- The mission clock and the accuracy ----

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/shell/LevelMap.h"

double start_mission = 0.0;
double end_mission = 0.0;

namespace {
// What a save game may hold: a mission clock that the end screens can show and
// counters that play can go on from.
constexpr float LAST_MISSION_SECONDS = 1.0e7f;
constexpr int32_t LAST_ACCURACY_COUNT = 0x3FFFFFFF;
}  // namespace

void StartGameTime() { start_mission = GetExactTime(); }
void EndGameTime() { end_mission = GetExactTime(); }
// The span between the two stored stamps, not a running clock: EndGameTime has to be called first
// for an up-to-date value.
float GetMissionTime() { return static_cast<float>(end_mission - start_mission); }

namespace {

bool ReadField(FILE* fp, uint8_t out[4]) { return fp && std::fread(out, 1, 4, fp) == 4; }

void WriteField(FILE* fp, uint32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, value);
    if (fp) std::fwrite(bytes, 1, 4, fp);
}

}  // namespace

// Moves end_mission to the present as a side effect, then writes the elapsed seconds as the bits
// of a float.
void SaveGameTime(FILE* fp) {
    EndGameTime();
    uint8_t bytes[4];
    float elapsed = GetMissionTime();
    uint32_t bits;
    std::memcpy(&bits, &elapsed, 4);
    PutLE32(bytes, bits);
    if (fp) std::fwrite(bytes, 1, 4, fp);
}

void LoadGameTime(FILE* fp, const char* fileName) {
    uint8_t bytes[4];
    if (!ReadField(fp, bytes)) {
        Error("LoadGameTime() %s ends inside the mission time", fileName ? fileName : "the save game");
        return;
    }
    float elapsed = GetLEFloat(bytes);
    // The clock only shows on the end screens: one that cannot be shown starts again.
    if (!std::isfinite(elapsed) || elapsed < 0.0f || elapsed > LAST_MISSION_SECONDS) {
        std::printf("LoadGameTime() %s: a mission time of %g seconds, outside 0..%g: the clock starts at 0\n",
                    fileName ? fileName : "the save game", elapsed, LAST_MISSION_SECONDS);
        elapsed = 0.0f;
    }
    // Back-dates the start so that the time between saving and loading does not count: 90 seconds
    // loaded at clock 1000 gives a start of 910.
    start_mission = GetExactTime() - elapsed;
}

void ResetPlayerAccuracy() {
    std::printf("InitAccuracy Counters\n");
    gAccuracyHit = 0;
    gAccuracyFire = 0;
}

// Whole percent, cut down: 2 hits of 3 shots give 66. Nothing holds it to 100 when there are more
// hits than shots.
int CalcAccuracy() {
    if (gAccuracyFire == 0) return 0;
    // Widened to 64 bits before the multiplication, which could overflow an int.
    int64_t acc = static_cast<int64_t>(gAccuracyHit) * 100 / gAccuracyFire;
    return static_cast<int>(acc > INT_MAX ? INT_MAX : acc < INT_MIN ? INT_MIN : acc);
}

// Hits first, then shots, the order ReadAccuracyStatus reads them in.
void SaveAccuracyStatus(FILE* fp) {
    WriteField(fp, static_cast<uint32_t>(gAccuracyHit));
    WriteField(fp, static_cast<uint32_t>(gAccuracyFire));
}

void ReadAccuracyStatus(FILE* fp, const char* fileName) {
    uint8_t hit[4], fire[4];
    // Both fields are read and checked before either counter is assigned, so a refused pair leaves
    // the counters as they were.
    if (!ReadField(fp, hit) || !ReadField(fp, fire)) {
        Error("ReadAccuracyStatus() %s ends inside the accuracy", fileName ? fileName : "the save game");
        return;
    }
    int32_t hits = static_cast<int32_t>(GetLE32(hit)), shots = static_cast<int32_t>(GetLE32(fire));
    if (hits < 0 || shots < 0 || hits > LAST_ACCURACY_COUNT || shots > LAST_ACCURACY_COUNT) {
        Error("ReadAccuracyStatus() %s: %d hits of %d shots, outside 0..%d", fileName ? fileName : "the save game", hits,
              shots, LAST_ACCURACY_COUNT);
        return;
    }
    gAccuracyHit = hits;
    gAccuracyFire = shots;
}

// ---- High scores ----

namespace {

// Takes the level as a parameter, since GetTotalScore reads the files of levels other than the
// running one.
void HiScorePath(char* path, size_t size, int level) { std::snprintf(path, size, "level%d\\HiScores.dat", level); }

// One decimal number on a line of its own; false for anything else.
bool ParseLine(const std::string& line, int* value) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    std::string digits = line.substr(0, end);
    size_t start = 0;
    while (start < digits.size() && (digits[start] == ' ' || digits[start] == '\t')) ++start;
    if (start == digits.size()) return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* stop = nullptr;
    long long v = std::strtoll(digits.c_str() + start, &stop, 10);
    // The whole line must be the number: " 12 \r" gives 12, while "12 pts" is refused.
    if (stop == digits.c_str() + start || *stop != 0 || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

int ClampToInt(int64_t v) { return static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v); }

}  // namespace

// The file holds time, accuracy and score on three lines. Values not read stay -1, meaning no best
// yet; a bad second line therefore loses the score below it too. Null pointers are skipped.
void GetHiScores(int* time, int* accuracy, int* score, int level) {
    int values[3] = {-1, -1, -1};
    char path[64];
    HiScorePath(path, sizeof path, level);
    std::vector<uint8_t> bytes;
    if (fs_ReadWholeFile(path, bytes)) {
        std::string text(bytes.begin(), bytes.end());
        size_t at = 0;
        // The values in order; the first line that is no number ends the reading.
        for (int k = 0; k < 3 && at < text.size(); ++k) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!ParseLine(line, &values[k])) break;
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    if (time) *time = values[0];
    if (accuracy) *accuracy = values[1];
    if (score) *score = values[2];
}

// Rewrites all three values for RunningLevel, so the caller must pass the old bests along with any
// new one.
void SaveHiScores(int time, int accuracy, int score) {
    char path[64];
    HiScorePath(path, sizeof path, RunningLevel);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", time, accuracy, score);
    if (fs_ReplaceFile(path, text, static_cast<size_t>(n)) != fs_WriteResult::Ok) std::printf("Could not write %s\n", path);
}

int64_t GetTotalScore() {
    // 64 bits, because twelve scores near the int limit would not fit in an int.
    int64_t total = 0;
    for (int level = 1; level <= 12; ++level) {
        int score;
        GetHiScores(nullptr, nullptr, &score, level);
        if (score > 0) total += score;
    }
    return total;
}

// ---- The end-of-mission text ----

namespace {

// Minutes are not split into hours: 3725 seconds read "62:05 min".
std::string TimeText(int seconds) {
    if (seconds < 0) seconds = 0;
    char field[32];
    std::snprintf(field, sizeof field, "%02d:%02d min", seconds / 60, seconds % 60);
    return field;
}

std::string Number(int64_t v, const char* unit) { return std::to_string(v) + unit; }

// What a best of a level never won shows.
constexpr const char* kNoBest = "--";

// Writes the replacement over the text at the marker (the marker included). It
// covers blanks and letters after the marker but never a later marker or a line's
// end: what does not fit before one of those is put in before it.
void WriteOver(std::string& text, size_t at, const std::string& replacement) {
    // Writing "75%" at the marker of "* \n" covers the marker and the blank, then inserts "%"
    // before the line feed, giving "75%\n". The marker itself is a '*', hence the k > 0 in the
    // stop test.
    size_t k = 0;
    for (; k < replacement.size(); ++k) {
        size_t pos = at + k;
        if (pos >= text.size()) break;
        char c = text[pos];
        if (k > 0 && (c == '*' || c == '\n' || c == '\r')) break;
        text[pos] = replacement[k];
    }
    if (k < replacement.size()) text.insert(at + k, replacement, k, std::string::npos);
}

// The next marker at or after from; npos when there is none.
size_t NextMarker(const std::string& text, size_t from) { return from >= text.size() ? std::string::npos : text.find('*', from); }

}  // namespace

// Fills the markers in order and returns a new buffer for the caller to free. It also stores the
// level's bests after a win, so it is more than formatting. Text without a '*' only has its '#'
// turned into blanks, and no bests are stored.
char* FixEndBrfString(const char* source) {
    if (!source) return nullptr;
    std::string text(source);
    for (char& c : text)
        if (c == '#') c = ' ';

    size_t at = NextMarker(text, 0);
    if (at != std::string::npos) {
        const int L = RunningLevel;
        const bool won = ShowEndBrief == 1;
        // The level and the objectives' boxes.
        std::string level = std::to_string(L);
        WriteOver(text, at, level);
        size_t after = at + level.size();
        int k = 0;
        // Bytes of value 207 after the level number are the boxes, numbered from 0 in text order
        // to match CheckObjective. A win ticks them all without asking it.
        for (size_t p = after; p < text.size(); ++p) {
            if (static_cast<uint8_t>(text[p]) != 207) continue;
            text[p] = (won || CheckObjective(k)) ? '\x02' : '\x01';
            ++k;
        }

        int t = static_cast<int>(GetMissionTime());
        if (t < 0) t = 0;
        // The level's bests come from won missions only: a level never won has
        // none to show (a value below 0 in the file), and a failure betters none.
        int bestTime, bestAcc, bestScore;
        GetHiScores(&bestTime, &bestAcc, &bestScore, L);

        if (won && (bestTime < 0 || t < bestTime)) bestTime = t;
        int acc = CalcAccuracy();
        if (won && acc > bestAcc) bestAcc = acc;

        const int64_t hits = gAccuracyHit;
        // A mission under one second counts as one, which keeps the division below from dividing
        // by zero.
        const int64_t secs = t == 0 ? 1 : t;
        int64_t score;
        if (won) {
            // Level 3 won in 200 seconds with 40 hits and 50% accuracy: q is 50, so 7500 + 3000 +
            // 2700 = 13200. Past 10000 seconds q is 0 and the time part vanishes.
            int64_t q = 10000 / secs;
            score = q * q * L + 1000LL * L + 10LL * L * (hits + acc);
        } else {
            // A failed mission earns for time lasted, up to 1000 per level number: the same
            // figures give 150 + 3 * (50 + 400) = 1500.
            int64_t part = static_cast<int64_t>(0.75 * static_cast<double>(secs));
            score = std::min<int64_t>(part, 1000LL * L) + static_cast<int64_t>(L) * (acc + 10 * hits);
        }
        if (won && score > bestScore) bestScore = ClampToInt(score);
        // Level 12 counts with the best scores from before this mission.
        int64_t total = L == 12 ? GetTotalScore() : 0;

        // The order here is the order of the markers in the level's text; changing one means
        // changing the other.
        const std::string fields[] = {TimeText(t),
                                      Number(acc, "%"),
                                      Number(score, " pts"),
                                      bestTime < 0 ? std::string(kNoBest) : TimeText(bestTime),
                                      bestAcc < 0 ? std::string(kNoBest) : Number(bestAcc, "%"),
                                      bestScore < 0 ? std::string(kNoBest) : Number(bestScore, " pts"),
                                      Number(total, " pts")};
        const int nFields = L == 12 ? 7 : 6;
        size_t from = after;
        for (int f = 0; f < nFields; ++f) {
            size_t m = NextMarker(text, from);
            if (m == std::string::npos) break;  // a missing marker: nothing more to write
            WriteOver(text, m, fields[f]);
            // Resumes right after the written text, which is the correct place whether WriteOver
            // covered characters or inserted them.
            from = m + fields[f].size();
        }
        if (won) SaveHiScores(bestTime, bestAcc, bestScore);
    }

    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) {
        Error("ShowEndBriefing() out of mem");
        return nullptr;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Both intermediate buffers are freed here and the caller frees the result. Null means that the
// file or the language's section was not found, or that memory ran out; after a win the bests are
// then not stored unless FixEndBrfString was reached.
char* GetEndBrf() {
    char path[64];
    std::snprintf(path, sizeof path, "level%d\\endbrf.dat", RunningLevel);
    char* file = GetStrFromFile(path);
    if (!file) return nullptr;
    char* section = GetLocalisedStr(file);
    std::free(file);
    if (!section) return nullptr;
    char* text = FixEndBrfString(section);
    std::free(section);
    return text;
}
