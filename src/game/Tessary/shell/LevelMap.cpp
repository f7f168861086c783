/*
 * Loads a level's map data, draws the map from it and runs the scripted camera lock. SetupLevelMap
 * fills mappingMtx, replacedMap and mObjList, while AddDefaultMapObjects puts named markers on the
 * briefing list. DoLevelMap then draws from these in layers: four tiles, the completed objectives
 * over them, then the markers, with map units turned into pixels by ToScreen. The camera lock
 * shares none of that data: LockCameraOnObj only records a target and a stop tick, and
 * DoCameraLock, run once per frame, moves the camera and later puts it back.
 */
#include "game/Tessary/shell/LevelMap.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/View.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Briefing.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/names.h"

namespace {

// Must stay equal to the initializer of mappingMtx, since ResetLevelMapForTest copies it back. The
// negative Z factor makes growing Z go up the map: world X 1000, Z 2000 gives map x 10 + 320 = 330
// and y -20 + 240 = 220.
constexpr float kDefaultMatrix[3][3] = {{0.01f, 0.0f, 320.0f}, {0.0f, -0.01f, 240.0f}, {0.0f, 0.0f, 1.0f}};

}  // namespace

float mappingMtx[3][3] = {{0.01f, 0.0f, 320.0f}, {0.0f, -0.01f, 240.0f}, {0.0f, 0.0f, 1.0f}};
missionObjectives mObjList[MAX_OBJECTIVES] = {};
int replacedMap = -1;
int UseMapNumber = -1;

// Every marker is 16 by 16 map units with its pivot at (7.5, 7.5).
#define MARKER(u, v) {u, v, u + 0.25f, v + 0.25f, 16.0f, 16.0f, 7.5f, 7.5f}
// Indexed by marker type, so the order must match kKeywords. An empty row has width and height 0,
// which puts all four corners of its quad on one point.
const float markerPosOnMap[MARKER_ROWS][8] = {
    {},                  // 0 none
    MARKER(0.0f, 0.0f),  // 1 playerpos, the player's own arrow
    MARKER(0.25f, 0.25f),  // 2 friendlyplane
    MARKER(0.0f, 0.25f),   // 3 enemyplane
    MARKER(0.75f, 0.25f),  // 4 friendlytank
    MARKER(0.5f, 0.25f),   // 5 enemytank
    MARKER(0.25f, 0.5f),   // 6 friendlycar
    MARKER(0.0f, 0.5f),    // 7 enemycar
    {}, {}, {}, {}, {}, {},  // 8 to 13
    MARKER(0.25f, 0.0f),   // 14 bombthis
    MARKER(0.5f, 0.0f),    // 15 interestingstuff
    MARKER(0.75f, 0.0f),   // 16 beware
    MARKER(0.5f, 0.5f),    // 17 transport
    MARKER(0.75f, 0.5f),   // 18 exit
    {}, {}, {}, {}, {}, {},  // 19 to 24
};
#undef MARKER

char lockCameraObjName[LOCK_NAME_SIZE] = {};
float lockCameraDist = 0.0f, lockCameraYaw = 0.0f, lockCameraTilt = 0.0f;
int lockCameraStopFrame = 0;
float LockedOrgProjectionPlane = -1.0f;

namespace {

// The keywords of "mobjs.dat" by marker type; NULL where a type has none.
const char* const kKeywords[] = {
    "none",        "playerpos", "friendlyplane", "enemyplane", "friendlytank", "enemytank",
    "friendlycar", "enemycar",  nullptr,         nullptr,      nullptr,        nullptr,
    nullptr,       nullptr,     "bombthis",      "interestingstuff", "beware", "transport",
    "exit",
};

// A name row longer than this runs on into the next read, where AddDefaultMapObjects expects the
// "Type:" row. Even 511 characters before the line feed are too many, because the line feed is
// then left over as a line of its own.
constexpr size_t kNameLine = 511;  // characters read of a name line
constexpr size_t kTypeLine = 127;  // of a type line

// A picture of the map, loaded at its first use and kept; a failed load is
// logged once and not tried again.
struct Picture {
    void* tex = nullptr;
    bool tried = false;
};
Picture Tiles[4];
Picture Alternate;
Picture Markers;

// The flag is set before the attempt, which is what stops a failed load from being repeated every
// frame. A null CreateTextureFunc counts as a failure too and uses up the one try.
void* Load(Picture& p, const char* name) {
    if (!p.tried) {
        p.tried = true;
        p.tex = CreateTextureFunc ? CreateTextureFunc(name, 1) : nullptr;
        if (!p.tex) std::printf("could not load %s\n", name);
    }
    return p.tex;
}

// The camera lock's memory of the camera.
VertexStruct KeptCameraPosition = {};
// True while KeptCameraPosition holds a position that still has to be given back.
bool PreviousFrameLocked = false;

// The lines of a text file, each at most `limit` characters or through its line
// feed (a longer line goes on as the next one), cut at a NUL.
struct LineReader {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    int row = 0;
    bool Next(size_t limit, std::string* line) {
        if (at >= bytes.size()) return false;
        size_t end = at;
        // The line feed is passed before it is tested, so it stays in the line and WithoutLineEnd
        // has to strip it.
        while (end < bytes.size() && end - at < limit) {
            if (bytes[end++] == '\n') break;
        }
        line->assign(reinterpret_cast<const char*>(bytes.data()) + at, end - at);
        // Only the returned text is shortened at a NUL; the position still moves past the whole
        // line.
        size_t nul = line->find('\0');
        if (nul != std::string::npos) line->resize(nul);
        at = end;
        ++row;
        return true;
    }
};

// The whole file, opened as the game logs its data files; false when it cannot
// be read.
bool ReadLevelFile(const char* name, std::vector<uint8_t>* bytes) {
    char path[64];
    std::snprintf(path, sizeof path, "LEVEL%d\\%s", RunningLevel, name);
    FILE* fp = gfopen(path, "rb");
    if (!fp) return false;
    bool read = fs_ReadRest(fp, *bytes);
    std::fclose(fp);
    return read;
}

std::string WithoutLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The length test lets callers skip the label after a match: substr(5) on a shorter row would
// throw.
bool HasLabel(const std::string& line, const char* label) {
    size_t n = std::strlen(label);
    return line.size() >= n && NameCompare(line.c_str(), label, n) == 0;
}

// The marker type whose keyword begins the text, -1 for none.
int KeywordType(const char* text) {
    // Only as many characters as the keyword has are compared, so a line end or other text after
    // it does no harm: "exit" and a line feed give 18. A new keyword that begins with an older one
    // must stand before it, or the older one matches first.
    for (int t = 0; t < static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]); ++t)
        if (kKeywords[t] && NameCompare(text, kKeywords[t], std::strlen(kKeywords[t])) == 0) return t;
    return -1;
}

// Numbers of "MAPOBJ.TXT" as a scan with "%d" reads them; a number that does not
// fit an int counts as none.
struct Scanner {
    // A reference, so the vector has to outlive the scanner and stay unchanged while it is in use.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    static bool Space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void SkipSpace() {
        while (at < b.size() && Space(b[at])) ++at;
    }
    // Writes the value only on success. A sign without a digit leaves the position on the sign,
    // while a number that is out of range is passed over before the call fails.
    bool Int(int* value) {
        SkipSpace();
        size_t p = at;
        bool negative = false;
        if (p < b.size() && (b[p] == '+' || b[p] == '-')) negative = b[p++] == '-';
        if (p >= b.size() || b[p] < '0' || b[p] > '9') return false;
        int64_t n = 0;
        bool fits = true;
        for (; p < b.size() && b[p] >= '0' && b[p] <= '9'; ++p) {
            n = n * 10 + (b[p] - '0');
            // Capping at 2147483648 keeps the next n * 10 far inside 64 bits however many digits
            // follow. That value itself still fits at this point, because with a minus sign it is
            // INT_MIN; without one the test after the loop refuses it.
            if (n > static_cast<int64_t>(INT_MAX) + 1) fits = false, n = static_cast<int64_t>(INT_MAX) + 1;
        }
        at = p;
        if (negative) n = -n;
        if (!fits || n > INT_MAX || n < INT_MIN) return false;
        *value = static_cast<int>(n);
        return true;
    }
    // Skips no white space, unlike Int: "1, 2" is read, but "1 ,2" fails at the blank.
    bool Literal(char c) {
        if (at < b.size() && b[at] == static_cast<uint8_t>(c)) {
            ++at;
            return true;
        }
        return false;
    }
};

// A map position to the screen; false when it is not finite or leaves the int range.
bool ToScreen(float mx, float my, int* sx, int* sy) {
    // The 64 centres the 512-unit mosaic in the 640 units of width. At 1280 x 960 the map point
    // (256, 256) lands on pixel (640, 512).
    float x = (mx + 64.0f) * static_cast<float>(ScreenWidth) / 640.0f;
    float y = my * static_cast<float>(ScreenHeight) / 480.0f;
    const float limit = 2147483520.0f;  // the largest float below 2^31
    // Converting a float beyond the int range is undefined behaviour, so such values are turned
    // away before the casts.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > limit || std::fabs(y) > limit) return false;
    *sx = static_cast<int>(x);
    *sy = static_cast<int>(y);
    return true;
}

// The same for whole map units, in integer arithmetic.
bool ToScreen(int64_t mx, int64_t my, int* sx, int* sy) {
    // Multiplying before dividing keeps the precision: at a width of 800, map x 256 gives 320 *
    // 800 / 640 = 400, whereas 320 / 640 first would give 0. The 64-bit inputs leave room for an
    // objective's corner plus its size, a sum that can pass the int range.
    int64_t x = (mx + 64) * ScreenWidth / 640;
    int64_t y = my * ScreenHeight / 480;
    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return false;
    *sx = static_cast<int>(x);
    *sy = static_cast<int>(y);
    return true;
}

Draw2DStruct PlainQuad() {
    Draw2DStruct q = {};
    q.r = q.g = q.b = 1.0f;
    q.alpha = 1.0f;
    q.z = 1.0f;
    q.ColorKeyOn = 0;
    q.Type = 0;
    return q;
}

// A rectangle of map units, corners top left, top right, bottom right, bottom left.
void DrawRectangle(void* tex, int64_t x0, int64_t y0, int64_t x1, int64_t y1, float u0, float v0, float u1, float v1) {
    Draw2DStruct q = PlainQuad();
    int sx0, sy0, sx1, sy1;
    if (!ToScreen(x0, y0, &sx0, &sy0) || !ToScreen(x1, y1, &sx1, &sy1)) return;
    q.x[0] = sx0, q.y[0] = sy0, q.u[0] = u0, q.v[0] = v0;
    q.x[1] = sx1, q.y[1] = sy0, q.u[1] = u1, q.v[1] = v0;
    q.x[2] = sx1, q.y[2] = sy1, q.u[2] = u1, q.v[2] = v1;
    q.x[3] = sx0, q.y[3] = sy1, q.u[3] = u0, q.v[3] = v1;
    if (Draw2DTexture) Draw2DTexture(tex, &q);
}

const OrgProjectStruct* Outermost(const OrgProjectStruct* p) {
    // The depth limit ends the walk even if the Mother links form a ring.
    for (int depth = 0; p->Mother && depth < 256; ++depth) p = p->Mother;
    return p;
}

// A project's world position and the heading of what carries it.
void ShowProjectMarker(const OrgProjectStruct* p, int type) {
    VertexStruct world = WorldPosition(p);
    const OrgProjectStruct* outer = Outermost(p);
    // Turns the heading into the angle ShowMarker expects. Heading along +Z, with RX 0 and RZ 1,
    // gives atan2(-1, 0) - 1.570795, about -3.14, which draws the marker's top edge up; heading
    // along +X gives about -1.57, with the top edge to the right.
    float angle = std::atan2(-outer->Dof.RZ, outer->Dof.RX) - 1.570795f;
    ShowMarker(world, type, angle);
}

// Null when there is no player table, no valid local player or no project for him; both callers
// test for that and do without.
OrgProjectStruct* LocalBody() {
    if (!pPlayers || localPlayer < 0 || localPlayer >= nPlayers) return nullptr;
    const OrgPlayerStruct* me = pPlayers[localPlayer];
    if (!me || me->nProjects < 1) return nullptr;
    int k = me->pProjects[0];
    return k >= 0 && k < PMax ? Pro[k] : nullptr;
}

// With one human player the locked player takes no hits.
void SetLockImmunity(bool on) {
    if (nPlayers != 1) return;
    OrgProjectStruct* body = LocalBody();
    if (!body) return;
    if (on) body->Flag |= PRO_CAMERALOCKED;
    else body->Flag &= ~PRO_CAMERALOCKED;
}

}  // namespace

// Takes the rows in pairs. "Name:tower" followed by "Type:exit" adds the object "tower" with type
// 18. Pairs before a bad row have already been added when the error is raised.
void AddDefaultMapObjects() {
    LineReader r;
    if (!ReadLevelFile("mobjs.dat", &r.bytes)) return;
    std::string nameLine, typeLine;
    while (r.Next(kNameLine, &nameLine)) {
        bool hasType = r.Next(kTypeLine, &typeLine);
        int typeRow = r.row;
        std::printf("Got one: ***%s*** ***%s***\n", WithoutLineEnd(nameLine.size() > 5 ? nameLine.substr(5) : "").c_str(),
                    hasType ? WithoutLineEnd(typeLine).c_str() : "");
        // Checked before the missing type row, so a blank row at the end of the file is reported,
        // while a proper name row with nothing after it just ends the loop.
        if (!HasLabel(nameLine, "Name:")) {
            Error("AddDefaultMapObjects(): A Name row has not been started with \"Name:\" could possibly be empty rows "
                  "in the end of the file. Check, would you dear? (LEVEL%d\\mobjs.dat)",
                  RunningLevel);
            return;
        }
        if (!hasType) break;
        if (!HasLabel(typeLine, "Type:")) {
            Error("AddDefaultMapObjects(): A Type row has not been started with \"Type:\" could possibly be empty rows "
                  "in the end of the file. Check, would you dear? (LEVEL%d\\mobjs.dat)",
                  RunningLevel);
            return;
        }
        // The name starts right after the label and ends at the first blank or control character.
        // A blank straight after "Name:" therefore gives an empty name.
        size_t end = 5;
        while (end < nameLine.size() && static_cast<unsigned char>(nameLine[end]) > 32) ++end;
        std::string name = nameLine.substr(5, end - 5);
        std::string keyword = WithoutLineEnd(typeLine.substr(5));
        std::printf("after: ***%s*** ***%s***\n", name.c_str(), keyword.c_str());
        int type = KeywordType(typeLine.c_str() + 5);
        if (type < 0) {
            Error("AddDefaultMapObjects: Unknown type in row %d (LEVEL%d\\mobjs.dat)", typeRow, RunningLevel);
            return;
        }
        // The map uses only the name and the type. DoLevelMap looks the object up by name each
        // frame, so the marker follows it and is left out once the object is no longer in use.
        AddBriefing("", name.c_str(), 0.0f, 0.0f, 0.0f, type);
    }
}

void SetupLevelMap() {
    std::vector<uint8_t> bytes;
    if (ReadLevelFile("MAPMTX.DAT", &bytes)) {
        if (bytes.size() < 36) {
            std::printf("map mtx: the file holds %zu of its 36 bytes, the matrix is kept\n", bytes.size());
        } else {
            // Nine little-endian floats, row by row: k = 5 reads bytes 20 to 23 into [1][2].
            for (int k = 0; k < 9; ++k) mappingMtx[k / 3][k % 3] = GetLEFloat(bytes.data() + 4 * k);
        }
        std::printf("map mtx:\n");
        for (const auto& row : mappingMtx)
            std::printf("%8.3f %8.3f %8.3f\n", static_cast<double>(row[0]), static_cast<double>(row[1]),
                        static_cast<double>(row[2]));
    }
    std::printf("Objectives file");
    bytes.clear();
    if (!ReadLevelFile("MAPOBJ.TXT", &bytes)) return;
    Scanner s{bytes};
    int tile = -1;
    if (s.Int(&tile)) s.SkipSpace();
    else tile = -1;
    std::printf("replacedMap=%d\n", tile);
    if (tile < -1 || tile > 3) {
        std::printf("replacedMap %d is no tile of the map: none is replaced\n", tile);
        tile = -1;
    }
    replacedMap = tile;
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
        missionObjectives& o = mObjList[i];
        // Cleared before the scan, so the entry at which loading stops has size 0 and DoLevelMap
        // skips it.
        o.w = o.h = 0;
        // Read into a buffer first, so a row that breaks off halfway never reaches the table.
        int v[4];
        bool four = s.Int(&v[0]) && s.Literal(',') && s.Int(&v[1]) && s.Literal(',') && s.Int(&v[2]) &&
                    s.Literal(',') && s.Int(&v[3]);
        if (!four) {
            std::printf("stopping load after %d mission objectives\n", i);
            break;
        }
        s.SkipSpace();
        o.x = v[0], o.y = v[1], o.w = v[2], o.h = v[3];
        // Reading a row clears its progress, so LoadObjectives has to run after this function for
        // the saved values to last.
        o.completed = 0;
        std::printf("mObjList[%d].x=%d\n", i, o.x);
        std::printf("mObjList[%d].y=%d\n", i, o.y);
        std::printf("mObjList[%d].w=%d\n", i, o.w);
        std::printf("mObjList[%d].h=%d\n", i, o.h);
    }
}

void DoLevelMap() {
    int map = UseMapNumber != -1 ? UseMapNumber : RunningLevel;
    char name[64];
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            // Tiles run left to right, then down: 0 and 1 on top, 2 and 3 below.
            int i = 2 * r + c;
            std::snprintf(name, sizeof name, "map%d%d.tga", map, i);
            void* tex = Load(Tiles[i], name);
            // One missing tile ends the frame here, so no objectives or markers are drawn either.
            if (!tex) return;
            DrawRectangle(tex, 256 * c, 256 * r, 256 * c + 256, 256 * r + 256, 0.01f, 0.01f, 1.0f, 1.0f);
        }
    }
    if (replacedMap >= 0 && replacedMap <= 3) {
        std::snprintf(name, sizeof name, "map%d%da.tga", map, replacedMap);
        if (void* tex = Load(Alternate, name)) {
            int64_t ox = (replacedMap % 2) * 256, oy = (replacedMap / 2) * 256;
            // Maps 0 to 256 tile units onto 0.01 to 1.0, the same texture range the whole tiles
            // use, so a pasted piece lines up with the picture under it. Unit 128 gives 0.5 * 0.99
            // + 0.01 = 0.505.
            auto t = [](int64_t units) { return static_cast<float>(static_cast<double>(units) / 256.0 * 0.99 + 0.01); };
            for (const missionObjectives& o : mObjList) {
                if (!o.completed || !o.w || !o.h) continue;
                int64_t x0 = o.x, y0 = o.y, x1 = x0 + o.w, y1 = y0 + o.h;
                DrawRectangle(tex, ox + x0, oy + y0, ox + x1, oy + y1, t(x0), t(y0), t(x1), t(y1));
            }
        }
    }
    if (OrgProjectStruct* body = LocalBody()) ShowProjectMarker(body, MARKER_PLAYERPOS);
    for (const _BriefPart* e = pFirstBrief; e; e = e->next) {
        if (e->action < 1 || e->action > MAX_MARKER_TYPE) continue;
        int k = GetProjectInxWithName(e->objName);
        // Index 0 is refused as well, since DoCameraLock uses Pro[0] as the camera.
        if (k < 1 || k >= PMax || !(Pro[k]->Flag & PRO_INUSE)) continue;
        ShowProjectMarker(Pro[k], e->action);
    }
}

void ShowMarker(VertexStruct worldpos, int markertype, float angle) {
    if (markertype < 1 || markertype > MAX_MARKER_TYPE) return;
    // Types from 14 up ignore the heading and are drawn upright. Half a turn is upright here
    // because the side vector below points up at angle 0.
    if (markertype > 13) angle = 3.14159f;
    void* tex = Load(Markers, "mapmark.tga");
    if (!tex) return;
    const float(*m)[3] = mappingMtx;
    float mx = m[0][0] * worldpos.RX + m[0][1] * worldpos.RZ + m[0][2];
    float my = m[1][0] * worldpos.RX + m[1][1] * worldpos.RZ + m[1][2];
    const float* row = markerPosOnMap[markertype];
    float UL = row[0], VT = row[1], UR = row[2], VB = row[3], W = row[4], H = row[5], OX = row[6], OY = row[7];
    float s = std::sin(angle), c = std::cos(angle);
    // The a vector leads from the pivot to the first corner, b runs along the top edge and d down
    // the side. At 3.14159 a is about (7.5, -7.5), b (-16, 0) and d (0, 16), so the quad covers mx
    // - 8.5 to mx + 7.5 and my - 7.5 to my + 8.5, with u running from right to left.
    float ax = -(OX * c + OY * s), ay = OY * c - OX * s;
    float bx = W * c, by = W * s;
    float dx = H * s, dy = -H * c;
    const float cx[4] = {mx + ax, mx + ax + bx, mx + ax + bx + dx, mx + ax + dx};
    const float cy[4] = {my + ay, my + ay + by, my + ay + by + dy, my + ay + dy};
    const float u[4] = {UL, UR, UR, UL};
    const float v[4] = {VT, VT, VB, VB};
    Draw2DStruct q = PlainQuad();
    for (int k = 0; k < 4; ++k) {
        // A single corner that does not convert drops the whole marker; this also catches a NaN
        // coming from the matrix or the position.
        if (!ToScreen(cx[k], cy[k], &q.x[k], &q.y[k])) return;
        q.u[k] = u[k];
        q.v[k] = v[k];
    }
    if (Draw2DTexture) Draw2DTexture(tex, &q);
}

// Counts from 1, whereas CheckObjective counts from 0: DoneObjective(3, 1) sets entries 2, 0 and
// 1, and CheckObjective(2) then returns 1. Numbers out of range are ignored.
void DoneObjective(int moinx, int donealluptothis) {
    if (moinx < 1 || moinx > MAX_OBJECTIVES) return;
    mObjList[moinx - 1].completed = 1;
    if (donealluptothis)
        for (int i = 0; i < moinx - 1; ++i) mObjList[i].completed = 1;
}

void ResetObjectives() {
    for (missionObjectives& o : mObjList) o.completed = 0;
}

int CheckObjective(int i) { return i >= 0 && i < MAX_OBJECTIVES ? mObjList[i].completed : 0; }

void SaveObjectives(FILE* fp) {
    // LoadObjectives reads back exactly MAX_OBJECTIVES values in this order, so changing that
    // constant changes the save layout.
    for (const missionObjectives& o : mObjList) WriteLE32(fp, static_cast<uint32_t>(o.completed));
}

void LoadObjectives(FILE* fp, const char* fileName) {
    // Collected here first, so a section that is cut short leaves mObjList as it was.
    int32_t values[MAX_OBJECTIVES];
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
        if (!ReadLE32(fp, &values[i])) {
            Error("LoadObjectives() %s ends inside objective %d", fileName ? fileName : "the save game", i + 1);
            return;
        }
    }
    for (int i = 0; i < MAX_OBJECTIVES; ++i) mObjList[i].completed = values[i];
}

void LockCameraOnObj(const char* objname, int numFrames, float dist, float yaw, float tilt) {
    // A null name changes nothing, and a lock already running goes on.
    if (!objname) return;
    SetLockImmunity(true);
    // The distance from before the first lock is what the level's end gives back.
    if (LockedOrgProjectionPlane == -1.0f) LockedOrgProjectionPlane = ProjectionPlane;
    // Summed in 64 bits and then clamped, so a huge frame count cannot wrap into the past. With
    // the counter at 1000 and 120 frames the stop tick is 1120, and tick 1119 is the last one
    // locked.
    int64_t stop = static_cast<int64_t>(gPacketCounter) + numFrames;
    lockCameraStopFrame = static_cast<int>(stop > INT_MAX ? INT_MAX : stop < INT_MIN ? INT_MIN : stop);
    ProjectionPlane = 260.0f;
    std::snprintf(lockCameraObjName, sizeof lockCameraObjName, "%s", objname);
    lockCameraDist = dist;
    lockCameraYaw = yaw;
    lockCameraTilt = tilt;
}

// A lock whose time has run out still counts until DoCameraLock clears the stop tick.
int IsCameraLockedOnExternal() { return lockCameraStopFrame != 0 ? 1 : 0; }

void DoCameraLock() {
    OrgProjectStruct* cam = Pro[0];
    if (gPacketCounter < lockCameraStopFrame) {
        // Saved on the first locked frame only. A second lock started during the first therefore
        // still returns the camera to where it was before both.
        if (!PreviousFrameLocked) {
            KeptCameraPosition = cam->Position;
            cam->LandFace = nullptr;
        }
        PreviousFrameLocked = true;
        int k = GetProjectInxWithName(lockCameraObjName);
        if (k < 1 || k >= PMax) {
            lockCameraStopFrame = 0;  // the next frame puts the camera back
            return;
        }
        // While the object is not in use the camera stays where it is, and the lock keeps running
        // until its stop tick.
        if (!(Pro[k]->Flag & PRO_INUSE)) return;
        const VertexStruct& at = Pro[k]->Position;
        float c = std::cos(lockCameraTilt);
        // Places the camera on a sphere of radius lockCameraDist around the object; the cosine of
        // the tilt shortens the level part so that the distance stays the same. With yaw and tilt
        // 0 and distance 100 it stands at RZ - 100, level with the object; a yaw of a quarter turn
        // puts it at RX + 100, and a positive tilt raises it.
        SetR(cam->Position, at.RX + std::sin(lockCameraYaw) * lockCameraDist * c,
             at.RY + std::sin(lockCameraTilt) * lockCameraDist, at.RZ - std::cos(lockCameraYaw) * lockCameraDist * c);
        LookAtProject(k, 0.0f, 0.0f, 0.0f, 0);
        return;
    }
    // Without this test a frame with no lock before it would move the camera to an old saved
    // position.
    if (PreviousFrameLocked) {
        SetR(cam->Position, GetR(KeptCameraPosition));
        cam->LandFace = nullptr;
    }
    PreviousFrameLocked = false;
    SetLockImmunity(false);
    lockCameraStopFrame = 0;
    // Reached on every call without a running lock, so a HideDisplay set elsewhere lasts only
    // until the next such call.
    HideDisplay = 0;
}

void ResetCameraLockSystem() {
    // With the stop tick at 0 and a counter that is not negative, DoCameraLock takes its ending
    // path at once and gives the camera its saved position back.
    lockCameraStopFrame = 0;
    DoCameraLock();
    SetLockImmunity(false);
    // The -1 marks a level in which nothing was locked; its projection distance is left alone.
    if (LockedOrgProjectionPlane != -1.0f) {
        ProjectionPlane = LockedOrgProjectionPlane;
        LockedOrgProjectionPlane = -1.0f;
    }
}

void ResetLevelMapForTest() {
    std::memcpy(mappingMtx, kDefaultMatrix, sizeof mappingMtx);
    std::memset(mObjList, 0, sizeof mObjList);
    replacedMap = -1;
    UseMapNumber = -1;
    // A fresh Picture also clears the tried flag, so the next Load makes a new attempt.
    for (Picture& p : Tiles) p = Picture{};
    Alternate = Picture{};
    Markers = Picture{};
    std::memset(lockCameraObjName, 0, sizeof lockCameraObjName);
    lockCameraDist = lockCameraYaw = lockCameraTilt = 0.0f;
    lockCameraStopFrame = 0;
    LockedOrgProjectionPlane = -1.0f;
    KeptCameraPosition = {};
    PreviousFrameLocked = false;
}
