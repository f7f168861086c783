// The AI's files: the level's AI file, the table "aiinfo.dat" and the AI's
// record in a save game.
#include "game/Tessary/ai/AI.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/ai/AIParts.h"
#include "game/Tessary/ai/Astar.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

using namespace aiparts;

namespace {

constexpr int AI_TOKEN_MAX = 19;  // an AI file's "Name:" token
constexpr int AI_EXT_MAX = 7;

// Set before the table is opened, so a missing or faulty "aiinfo.dat" is reported once and not
// read again for each AI.
bool tempParamsRead = false;

// ---- The AI file ----

// The file as scanf patterns read it: literal text, then numbers and words that
// skip the white space before them.
struct Scanner {
    // Only a reference: the bytes must outlive the scanner.
    const std::vector<uint8_t>& text;
    // Never goes beyond text.size(), which Literal's subtraction relies on.
    size_t at = 0;
    // Counts the line breaks passed by SkipSpace. Callers skip the space first and then copy this,
    // so that a message names the line of the token and not the one before it.
    int line = 1;

    bool Space(uint8_t c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    void SkipSpace() {
        while (at < text.size() && Space(text[at])) {
            if (text[at] == '\n') ++line;
            ++at;
        }
    }
    bool AtEnd() {
        SkipSpace();
        return at >= text.size();
    }
    // Skips no space itself, and leaves the position alone when the text differs. The length is
    // tested first so that memcmp doesn't read past the end.
    bool Literal(const char* s) {
        size_t n = std::strlen(s);
        if (text.size() - at < n || std::memcmp(&text[at], s, n) != 0) return false;
        at += n;
        return true;
    }
    // A run of non-space characters, at most max + 1 of them kept.
    std::string Word(size_t max) {
        SkipSpace();
        std::string w;
        while (at < text.size() && !Space(text[at])) {
            // One character beyond max is kept so that the caller can tell a word that is too long
            // from one that just fits; the rest of the word is still passed over.
            if (w.size() <= max) w.push_back(static_cast<char>(text[at]));
            ++at;
        }
        return w;
    }
    // The characters a number may start with, copied out for strtol and strtof.
    std::string NumberText() {
        SkipSpace();
        size_t end = at;
        while (end < text.size() && !Space(text[end]) && end - at < 64) ++end;
        return std::string(reinterpret_cast<const char*>(&text[at]), end - at);
    }
    // Takes the digits and leaves what follows: "12abc" gives 12 and stops at "abc". Values beyond
    // an int are held at its limits, and without digits nothing but space is passed.
    bool Int(int& v) {
        std::string s = NumberText();
        char* stop = nullptr;
        errno = 0;
        long long n = std::strtoll(s.c_str(), &stop, 10);
        if (stop == s.c_str()) return false;
        at += static_cast<size_t>(stop - s.c_str());
        v = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
        return true;
    }
    // strtof also accepts "inf" and "nan", so callers test the value with isfinite. On failure v
    // is 0.
    bool Float(float& v) {
        std::string s = NumberText();
        char* stop = nullptr;
        v = std::strtof(s.c_str(), &stop);
        if (stop == s.c_str()) return false;
        at += static_cast<size_t>(stop - s.c_str());
        return true;
    }
};

// ---- The table "aiinfo.dat" ----

constexpr int kLineSize = 128;  // lines are read 127 characters at a time

// The word after a label at the start of the line, as "Label:%s" reads it; false
// when the label is not there or no word follows.
bool LabelWord(const char* line, const char* label, std::string& word) {
    // The label is matched with its case and its colon, and the space after it may be missing.
    // When the answer is false, word is unchanged.
    size_t n = std::strlen(label);
    if (std::strncmp(line, label, n) != 0) return false;
    const char* p = line + n;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p == start) return false;
    word.assign(start, p);
    return true;
}

// Text after the digits is ignored, and values out of range are held at the limits of 32 bits.
// When the answer is false, v is unchanged.
bool LabelInt(const char* line, const char* label, int32_t& v) {
    std::string word;
    if (!LabelWord(line, label, word)) return false;
    char* stop = nullptr;
    long long n = std::strtoll(word.c_str(), &stop, 10);
    if (stop == word.c_str()) return false;
    v = n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return true;
}

bool LabelFloat(const char* line, const char* label, float& v) {
    std::string word;
    if (!LabelWord(line, label, word)) return false;
    char* stop = nullptr;
    // Unlike LabelInt this writes v, as 0, even when the word is no number.
    v = std::strtof(word.c_str(), &stop);
    return stop != word.c_str();
}

// One line; false at the end of the file, and for a last line without its line
// break (the table must end with one).
bool NextLine(FILE* fp, char* line) {
    // fgets leaves the buffer alone at the end of the file; without this the error texts would
    // show the previous line.
    line[0] = 0;
    if (!std::fgets(line, kLineSize, fp)) return false;
    return !std::feof(fp);
}

// ---- Save record fields ----

void PutVertex(uint8_t* at, const VertexStruct& v) {
    PutLE32(at, static_cast<uint32_t>(v.Inx));
    const float f[8] = {v.RX, v.RY, v.RZ, v.PX, v.PY, v.PZ, v.SX, v.SY};
    for (int i = 0; i < 8; ++i) PutLEFloat(at + 4 + 4 * i, f[i]);
    at[36] = v.R;
    at[37] = v.G;
    at[38] = v.B;
    at[39] = 0;
}

VertexStruct GetVertex(const uint8_t* at) {
    VertexStruct v{};
    v.Inx = static_cast<int>(GetLE32(at));
    // Pointers in the order of PutVertex's array, so that one loop can fill the separate fields.
    float* f[8] = {&v.RX, &v.RY, &v.RZ, &v.PX, &v.PY, &v.PZ, &v.SX, &v.SY};
    for (int i = 0; i < 8; ++i) *f[i] = GetLEFloat(at + 4 + 4 * i);
    v.R = at[36];
    v.G = at[37];
    v.B = at[38];
    return v;
}

// The casts through uint32_t keep the bits, so -1 is stored as FFFFFFFF and comes back from GetI32
// as -1.
void PutI32(uint8_t* record, int offset, int32_t v) { PutLE32(record + offset, static_cast<uint32_t>(v)); }
int32_t GetI32(const uint8_t* record, int offset) { return static_cast<int32_t>(GetLE32(record + offset)); }

bool ReadExactly(FILE* fp, void* to, size_t n) { return std::fread(to, 1, n, fp) == n; }

}  // namespace

// Reads records of a "Name:" token, a "Routes:" count and that many "Route:" lines, and makes an
// AI or a spawn from each. An error ends the reading, but the AIs made from the records before it
// stay. A file that isn't found is only a warning.
void AddAIFromFile(const char* FileName, int SpawnAI) {
    std::printf("AddAIFromFile(%s)\n", FileName);
    ReadingFile reading(FileName);
    FILE* fp = gfopen(FileName, "rb");
    if (!fp) {
        std::printf("WARNING: file %s not found in AddAIFromFile().\n", FileName);
        return;
    }
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    if (!read) {
        Error("AddAIFromFile(%s) cannot be read", FileName);
        return;
    }

    Scanner in{bytes};
    while (!in.AtEnd()) {
        int line = in.line;
        if (!in.Literal("Name:")) {
            Error("AddAIFromFile(%s) line %d: a record must begin with Name:", FileName, line);
            return;
        }
        std::string token = in.Word(AI_TOKEN_MAX);
        // Taken again because Word may have passed line breaks between "Name:" and the token.
        line = in.line;
        if (token.size() > AI_TOKEN_MAX) {
            Error("AddAIFromFile(%s) line %d: the name %s... is longer than %d characters", FileName, line,
                  token.c_str(), AI_TOKEN_MAX);
            return;
        }
        // mode_name_radius_extension
        size_t a = token.find('_');
        // A failed search hands npos on to the next, so testing c covers all three. For
        // "g_soldier_400_obj" a, b and c are 1, 9 and 13, and the AI is "soldier.obj" in guard
        // mode with radius 400. Underscores after the third belong to the extension.
        size_t b = a == std::string::npos ? a : token.find('_', a + 1);
        size_t c = b == std::string::npos ? b : token.find('_', b + 1);
        if (c == std::string::npos) {
            Error("AddAIFromFile(%s) line %d: %s has fewer than four fields", FileName, line, token.c_str());
            return;
        }
        std::string modeField = token.substr(0, a);
        std::string name = token.substr(a + 1, b - a - 1);
        std::string radiusField = token.substr(b + 1, c - b - 1);
        std::string ext = token.substr(c + 1);
        std::printf("Adding AI:%s\n", token.c_str());
        int mode = 0;
        // The mode is exactly one letter, in either case; anything else leaves mode at 0, which is
        // refused below.
        if (modeField.size() == 1) {
            switch (std::tolower(static_cast<unsigned char>(modeField[0]))) {
                case 'g': mode = AI_GUARD; break;
                case 'p': mode = AI_PATROL; break;
                case 'f': mode = AI_FOLLOW; break;
                case 's': mode = AI_SPAWN; break;
                default: break;
            }
        }
        if (mode == 0) {
            Error("Unknown mode.");
            return;
        }
        float radius = std::strtof(radiusField.c_str(), nullptr);
        // Refuses "inf", "nan" and a value too large for a float.
        if (!std::isfinite(radius)) {
            Error("AddAIFromFile(%s) line %d: the radius of %s is not a number", FileName, line, token.c_str());
            return;
        }
        if (ext.size() > AI_EXT_MAX) {
            Error("AddAIFromFile(%s) line %d: the extension of %s is longer than %d characters", FileName, line,
                  token.c_str(), AI_EXT_MAX);
            return;
        }
        std::printf("Mode:%d\n", mode);
        std::printf("Name:%s\n", name.c_str());
        std::printf("Radius:%f\n", static_cast<double>(radius));
        std::printf("Ext:%s\n", ext.c_str());
        std::string fullName = name + "." + ext;

        in.SkipSpace();
        line = in.line;
        int count = 0;
        if (!in.Literal("Routes:") || !in.Int(count)) {
            Error("AddAIFromFile(%s) line %d: no Routes: line for %s", FileName, line, fullName.c_str());
            return;
        }
        // The points are kept as they are read, so a count the file does not hold
        // ends at the first missing line.
        std::vector<RouteStruct> points;
        // The count comes from the file, so no more than 1024 points are reserved ahead; a longer
        // route makes the vector grow as its lines are read.
        points.reserve(static_cast<size_t>(count > 0 ? (count < 1024 ? count : 1024) : 0));
        for (int i = 0; i < count; ++i) {
            in.SkipSpace();
            line = in.line;
            float x, y, z;
            if (!in.Literal("Route:") || !in.Float(x) || !in.Float(y) || !in.Float(z)) {
                Error("AddAIFromFile(%s) line %d: AI %s lacks route point %d of %d", FileName, line, fullName.c_str(),
                      i, count);
                return;
            }
            // The Float calls accept "nan" and "inf", which must not reach the route's arithmetic.
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                Error("AddAIFromFile(%s) line %d: route point %d of AI %s is not a number", FileName, line, i,
                      fullName.c_str());
                return;
            }
            std::printf("%d(%d) Route:%f %f %f\n", i, count, static_cast<double>(x), static_cast<double>(y),
                        static_cast<double>(z));
            RouteStruct point{};
            SetR(point.Position, x, y, z);
            points.push_back(point);
        }
        // A spawn record is read to its end in any case, to get to the next record, but makes a
        // spawn only when SpawnAI is 1. What it spawns gets the patrol mode.
        if (mode == AI_SPAWN) {
            if (SpawnAI == 1) AllocateSpawn(fullName.c_str(), AI_PATROL, radius, count, points.data());
        } else {
            CreateAI(fullName.c_str(), mode, radius, count, points.data());
        }
    }
    std::printf("All AIs loaded!\n");
}

// Reads the table once. A row is the lines "Name:", "Armor:" (may be left out), "Health:" and
// "Firedelay:", in that order. Each label must start its line and a name must follow the last row
// at once, so a blank line, even at the end, stops the reading with an error; the rows before it
// are kept.
void PreLoadAITempParameters() {
    if (tempParamsRead) return;
    tempParamsRead = true;
    nTempAIs = 0;
    // Read when the first AI of the level's AI file is made: its texts name this
    // file, not the one being read around it.
    ReadingFile reading("aiinfo.dat");
    FILE* fp = gfopen("aiinfo.dat", "r");
    if (!fp) {
        Error("AIINFO.DAT not found");
        return;
    }
    // Closes the file on each of the returns below.
    struct Closer {
        FILE* fp;
        ~Closer() { std::fclose(fp); }
    } closer{fp};

    char line[kLineSize];
    line[0] = 0;
    bool more = std::fgets(line, kLineSize, fp) != nullptr;
    while (more) {
        std::string name;
        if (!LabelWord(line, "Name:", name)) {
            Error("aiinfo.dat name error nNames=%d found:%s", nTempAIs, line);
            return;
        }
        // A name as long as the field is refused too, since the closing zero needs a byte.
        if (name.size() >= AI_TEMP_NAME_SIZE) {
            Error("aiinfo.dat: the name %s is longer than %d characters", name.c_str(), AI_TEMP_NAME_SIZE - 1);
            return;
        }
        if (nTempAIs >= AI_MAX_TEMP_ROWS) {
            Error("aiinfo.dat holds more than %d rows (%s)", AI_MAX_TEMP_ROWS, name.c_str());
            return;
        }
        TempAIStruct row{};
        std::snprintf(row.Name, sizeof row.Name, "%s", name.c_str());
        // Holds for a row without an "Armor:" line.
        row.ArmorType = ARMOR_NONE;
        if (!NextLine(fp, line)) {
            Error("aiinfo.dat error(%s)", row.Name);
            return;
        }
        std::string armor;
        // If the label isn't there, the line is already the "Health:" line and is used as it
        // stands; otherwise the next one is fetched.
        if (LabelWord(line, "Armor:", armor)) {
            if (NameEquals(armor.c_str(), "HEAVY"))
                row.ArmorType = ARMOR_HEAVY;
            else if (NameEquals(armor.c_str(), "LIGHT"))
                row.ArmorType = ARMOR_LIGHT;
            else if (NameEquals(armor.c_str(), "None"))
                row.ArmorType = ARMOR_NONE;
            else {
                Error("Unknown Armor:%s in aiinfo.dat", armor.c_str());
                return;
            }
            line[0] = 0;
            // At the end of the file the line is left empty, so the "Health:" test below fails and
            // reports the row.
            if (!std::fgets(line, kLineSize, fp)) line[0] = 0;
        }
        if (!LabelInt(line, "Health:", row.Health)) {
            Error("2 health aiinfo.dat error(%s) found:%s", row.Name, line);
            return;
        }
        // The row's last line has to end with a line break as well, or NextLine answers false and
        // the row is refused.
        bool fireLine = NextLine(fp, line);
        // The delay becomes whole ticks: it must be a number that fits.
        if (!fireLine || !LabelFloat(line, "Firedelay:", row.TimeDelta) || !std::isfinite(row.TimeDelta) ||
            std::fabs(static_cast<double>(row.TimeDelta) * AI_TICKS_PER_SECOND) >= 2147483647.0) {
            Error("FireDelay: aiinfo.dat error(%s) found:%s", row.Name, line);
            return;
        }
        // A row enters the table only when all of it was read, so an error leaves no half-filled
        // row.
        TempAIParams[nTempAIs++] = row;
        more = std::fgets(line, kLineSize, fp) != nullptr;
    }
    std::printf("nTempAIs=%d\n", nTempAIs);
}

// Gives the player the health, armour and fire delay of the first row with this name; later rows
// of the same name are not reached. A name not in the table changes nothing, and pAI may be null.
void LoadAITempParameters(const char* Name, AIStruct* pAI, OrgPlayerStruct* Player) {
    PreLoadAITempParameters();
    if (!Name || !Player) return;
    for (int i = 0; i < nTempAIs; ++i) {
        const TempAIStruct& row = TempAIParams[i];
        if (!NameEquals(row.Name, Name)) continue;
        // The one health figure of the table also serves as the armour and the original armour.
        Player->Health = Player->Armor = Player->OrgArmor = static_cast<int16_t>(row.Health);
        Player->ArmorType = row.ArmorType;
        // The table's delay is in seconds and becomes whole ticks. PreLoadAITempParameters has
        // refused delays whose ticks don't fit 32 bits.
        if (pAI) pAI->MaxShootTimeDelta = static_cast<int32_t>(static_cast<double>(row.TimeDelta) * AI_TICKS_PER_SECOND);
        return;
    }
}

// ---- Save game ----

void SaveAIPlayerInfo(OrgPlayerStruct* player, FILE* fp) {
    int body = player && player->nProjects > 0 ? player->pProjects[0] : -1;
    AIStruct* ai = nullptr;
    for (AIStruct* a = AIList; a && !ai; a = a->Next)
        if (body >= 0 && BodyIndexOf(a) == body) ai = a;
    if (!ai) {
        Error("AI not found in SaveAIPlayerInfo()");
        return;
    }
    // References are stored as zero.
    uint8_t r[AI_SAVE_RECORD_SIZE] = {};
    std::memcpy(r + 4, ai->ScriptName, AI_NAME_SIZE);
    // The offsets are the file's layout and are repeated in LoadAIPlayerInfo, so a change has to
    // be made in both. Bytes that no line here fills, such as 28 to 31, stay zero.
    PutI32(r, 24, ai->nRoutes);
    PutLEFloat(r + 32, ai->RouteWidth);
    PutI32(r, 36, ai->CurrentRoute);
    PutVertex(r + 40, ai->MoveTo);
    PutVertex(r + 80, ai->TargetTo);
    // The 27 points of 40 bytes take up 120 to 1199, right up to CurrentPathNode at 1200.
    for (int i = 0; i < AI_PATH_POINTS; ++i) PutVertex(r + 120 + i * AI_SAVE_VERTEX_SIZE, ai->SafePath[i]);
    PutI32(r, 1200, ai->CurrentPathNode);
    PutLEFloat(r + 1204, ai->AttackRange);
    PutLEFloat(r + 1208, ai->SeeRadius);
    PutLEFloat(r + 1212, ai->HearRadius);
    PutI32(r, 1216, ai->Action);
    PutI32(r, 1220, ai->DefaultMode);
    PutI32(r, 1224, ai->Mode);
    PutLEFloat(r + 1228, ai->Aware);
    PutLEFloat(r + 1232, ai->Morale);
    PutLEFloat(r + 1236, ai->AmmoSpeed);
    PutI32(r, 1240, ai->PipeIndex);
    PutI32(r, 1244, ai->PrevHealth);
    PutI32(r, 1252, ai->ClosestCover);
    PutVertex(r + 1256, ai->PipeOffset);
    PutI32(r, 1296, ai->ShootTimeEnd);
    PutI32(r, 1300, ai->MaxShootTimeDelta);
    PutI32(r, 1304, ai->Shooting);
    PutI32(r, 1308, ai->EventStart);
    PutI32(r, 1312, ai->EventLength);
    PutLEFloat(r + 1316, ai->LODDistance);
    r[1320] = ai->Flags;
    PutLEFloat(r + 1324, ai->SqrSeeRadius);
    PutI32(r, 1328, ai->DofInverted);
    // The size of the route points plus the tail: three points give 3 * 40 + 8 = 128 bytes. The
    // loop leaves at on the tail.
    std::vector<uint8_t> rest(static_cast<size_t>(ai->nRoutes > 0 ? ai->nRoutes : 0) * AI_SAVE_VERTEX_SIZE + 8);
    uint8_t* at = rest.data();
    for (int i = 0; i < ai->nRoutes; ++i, at += AI_SAVE_VERTEX_SIZE) PutVertex(at, ai->pRoutes[i].Position);
    // A pointer means nothing in a later run, so the target is stored by its Counter, with -1 for
    // none.
    PutI32(at, 0, player->LookFor ? player->LookFor->Counter : -1);
    PutI32(at, 4, player->Team);
    std::fwrite(r, 1, sizeof r, fp);
    std::fwrite(rest.data(), 1, rest.size(), fp);
}

// Fills a local record first, checks it, and reads the points and the tail. Only then is memory
// taken and the AI linked, so the early returns leave AIList and the player's fields as they were.
void LoadAIPlayerInfo(OrgPlayerStruct* player, FILE* fp) {
    uint8_t r[AI_SAVE_RECORD_SIZE];
    if (!ReadExactly(fp, r, sizeof r)) {
        Error("LoadAIPlayerInfo() %s ends inside an AI record", GameFPName);
        return;
    }
    AIStruct loaded{};
    AIStruct* ai = &loaded;
    std::memcpy(ai->ScriptName, r + 4, AI_NAME_SIZE);
    // The name's bytes come from the file and may lack a closing zero, which the messages and
    // BindAIScripts need.
    ai->ScriptName[AI_NAME_SIZE - 1] = 0;
    ai->nRoutes = GetI32(r, 24);
    ai->RouteWidth = GetLEFloat(r + 32);
    ai->CurrentRoute = GetI32(r, 36);
    ai->MoveTo = GetVertex(r + 40);
    ai->TargetTo = GetVertex(r + 80);
    for (int i = 0; i < AI_PATH_POINTS; ++i) ai->SafePath[i] = GetVertex(r + 120 + i * AI_SAVE_VERTEX_SIZE);
    ai->CurrentPathNode = GetI32(r, 1200);
    ai->AttackRange = GetLEFloat(r + 1204);
    ai->SeeRadius = GetLEFloat(r + 1208);
    ai->HearRadius = GetLEFloat(r + 1212);
    ai->Action = GetI32(r, 1216);
    ai->DefaultMode = GetI32(r, 1220);
    ai->Mode = GetI32(r, 1224);
    ai->Aware = GetLEFloat(r + 1228);
    ai->Morale = GetLEFloat(r + 1232);
    ai->AmmoSpeed = GetLEFloat(r + 1236);
    ai->PipeIndex = GetI32(r, 1240);
    ai->PrevHealth = GetI32(r, 1244);
    ai->ClosestCover = GetI32(r, 1252);
    ai->PipeOffset = GetVertex(r + 1256);
    ai->ShootTimeEnd = GetI32(r, 1296);
    ai->MaxShootTimeDelta = GetI32(r, 1300);
    ai->Shooting = GetI32(r, 1304);
    ai->EventStart = GetI32(r, 1308);
    ai->EventLength = GetI32(r, 1312);
    ai->LODDistance = GetLEFloat(r + 1316);
    ai->Flags = r[1320];
    ai->SqrSeeRadius = GetLEFloat(r + 1324);
    ai->DofInverted = GetI32(r, 1328);

    // Every number is one the AI runs with.
    CheckSavedVertex(ai->MoveTo, "an AI's MoveTo");
    CheckSavedVertex(ai->TargetTo, "an AI's TargetTo");
    for (const VertexStruct& v : ai->SafePath) CheckSavedVertex(v, "an AI's SafePath");
    CheckSavedVertex(ai->PipeOffset, "an AI's PipeOffset");
    const float numbers[9] = {ai->RouteWidth, ai->AttackRange, ai->SeeRadius, ai->HearRadius, ai->Aware,
                              ai->Morale, ai->AmmoSpeed, ai->LODDistance, ai->SqrSeeRadius};
    CheckSavedFloats(numbers, 9, "an AI's radii and factors");
    // The action's timer runs from a tick before the save for a number of ticks.
    SavedInRange(ai->EventStart, -1, LAST_SAVED_TICK, "an AI's EventStart");
    SavedInRange(ai->EventLength, -LAST_SAVED_TICK, LAST_SAVED_TICK, "an AI's EventLength");

    // Counts and indices are checked before anything uses them.
    const char* bad = nullptr;
    // Two points are the least a route may have: NewAction reads pRoutes[1], and GetRoutePart
    // divides by nRoutes to wrap round. Only the first field found bad is named in the message.
    if (ai->nRoutes < 2)
        bad = "nRoutes";
    else if (ai->CurrentRoute < 0 || ai->CurrentRoute >= ai->nRoutes)
        bad = "CurrentRoute";
    else if (ai->CurrentPathNode < 0 || ai->CurrentPathNode > AI_PATH_POINTS - 3)
        bad = "CurrentPathNode";
    else if (!player || ai->PipeIndex < 0 || ai->PipeIndex >= player->nProjects)
        bad = "PipeIndex";
    if (bad) {
        Error("LoadAIPlayerInfo() %s: %s out of range (nRoutes %d, CurrentRoute %d, CurrentPathNode %d, PipeIndex %d)",
              ai->ScriptName, bad, ai->nRoutes, ai->CurrentRoute, ai->CurrentPathNode, ai->PipeIndex);
        return;
    }
    // The points are read one by one, so a count beyond the bytes left ends at
    // the end of the file.
    std::vector<RouteStruct> points;
    // Reserves at most 1024 points ahead, for the same reason as in AddAIFromFile.
    points.reserve(static_cast<size_t>(ai->nRoutes < 1024 ? ai->nRoutes : 1024));
    uint8_t field[AI_SAVE_VERTEX_SIZE];
    for (int i = 0; i < ai->nRoutes; ++i) {
        if (!ReadExactly(fp, field, sizeof field)) {
            Error("LoadAIPlayerInfo() %s: %s ends inside route point %d of %d", ai->ScriptName, GameFPName, i,
                  ai->nRoutes);
            return;
        }
        RouteStruct point{};
        point.Position = GetVertex(field);
        CheckSavedVertex(point.Position, "an AI's route point");
        points.push_back(point);
    }
    uint8_t tail[8];
    // The target's counter and the team are read before anything is allocated, so a file cut off
    // here leaves nothing to free.
    if (!ReadExactly(fp, tail, sizeof tail)) {
        Error("LoadAIPlayerInfo() %s: the save game ends before the target and team", ai->ScriptName);
        return;
    }

    // Both blocks come from calloc and have to be released with free. The check of nRoutes means
    // that at least two points are asked for.
    ai = static_cast<AIStruct*>(std::calloc(1, sizeof(AIStruct)));
    RouteStruct* routes = static_cast<RouteStruct*>(std::calloc(points.size(), sizeof(RouteStruct)));
    if (!ai || !routes) {
        // Noted before the calls to free, since ai must not be looked at afterwards. free accepts
        // the null one of the two.
        bool noRecord = !ai;
        std::free(ai);
        std::free(routes);
        if (noRecord)
            Error("Could not allocate new AI.");
        else
            Error("Could not allocate AI route.");
        return;
    }
    *ai = loaded;
    // Has to follow the copy of loaded, whose pRoutes is null and would overwrite it.
    ai->pRoutes = routes;
    for (size_t i = 0; i < points.size(); ++i) routes[i] = points[i];
    // From here on loops over AIList find the AI, at the head of the list.
    ai->Next = AIList;
    AIList = ai;
    ai->pPlayer = player;
    player->Flags |= PLAYER_AI;
    // The players' loader turns the counter into the actor once all of them exist.
    player->LookForCounter = GetI32(tail, 0);
    player->Team = GetI32(tail, 4);
    BindAIScripts(player, ai->ScriptName);
    // Pointers are not in the save record, so the closest player starts out unknown;
    // FavorableSituation skips a null one.
    ai->ClosestPlayer = nullptr;
    player->ClearLof = 1;
    ResetAIAlertList();
}

// Empties the table and lets the next PreLoadAITempParameters read the file again.
void ResetAITempParametersForTest() {
    tempParamsRead = false;
    nTempAIs = 0;
}
