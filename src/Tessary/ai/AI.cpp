#include "Tessary/ai/AI.h"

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

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmalloc.h"
#include "3dcode/3dload.h"
#include "3dcode/Camera.h"
#include "3dcode/Collide.h"
#include "3dcode/Physics.h"
#include "3dcode/Vec3.h"
#include "Misc/Event.h"
#include "Network/MultiPlayer.h"
#include "Network/Players.h"
#include "Network/TickLoop.h"
#include "Script/Scrinst.h"
#include "Script/Screxec.h"
#include "Tessary/actors/Guard1.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/ai/Aimap.h"
#include "Tessary/ai/Astar.h"
#include "Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "Misc/SaveGameFile.h"

AIStruct* AIList = nullptr;
SpawnStruct** pSpawns = nullptr;
int nSpawns = 0;
int InhibitSpawn = 0;
TempAIStruct TempAIParams[AI_MAX_TEMP_ROWS];
int nTempAIs = 0;

namespace {

// Codes of PlayerIsDead's callers, named in its fatal message.
constexpr int DEAD_CHECK_CLOSEST = 1;
constexpr int DEAD_CHECK_OWN = 6;

constexpr float TURN_HALF = 3.1415925f;
constexpr double AI_TICKS_PER_SECOND = 36.4;
constexpr int AI_TOKEN_MAX = 19;  // an AI file's "Name:" token
constexpr int AI_EXT_MAX = 7;

bool tempParamsRead = false;
int spawnCapacity = 0;

// ---- Types by base name, and their defaults ----

struct BaseName {
    const char* name;
    uint8_t type;
};

constexpr BaseName kBaseNames[] = {
    {"sciman", 16},    {"Officer1", 5},   {"prof1", 50},     {"radioman", 6},   {"prisoner", 33},
    {"BGuard", 6},     {"sailor", 34},    {"gasGuard", 22},  {"oldman", 10},    {"stromb", 11},
    {"wolf", 14},      {"spider", 15},    {"vakt1", 6},      {"vakt2", 7},      {"vakt3", 43},
    {"vakt4", 44},     {"tsar", 42},      {"traitor", 32},   {"civil", 36},     {"newcivil", 55},
    {"svetlana", 56},  {"vakt6", 6},      {"eguard", 38},    {"scient", 35},    {"dog1", 9},
    {"hyena", 46},     {"Priest", 12},    {"Truck", 8},      {"Car", 31},       {"Tank", 2},
    {"Tank2", 30},     {"Plane", 0},      {"Plane2", 40},    {"AAGun3", 20},    {"BunkerS", 48},
    {"BunkerG", 49},   {"GGGun", 41},     {"Submarin", 24},  {"Zeppelin", 25},  {"Zeppelip", 53},
    {"ZeppeGun", 54},  {"mercedes", 13},  {"target", 26},    {"train1", 18},    {"trains", 29},
    {"batlship", 28},  {"batlshia", 51},  {"batlshig", 52},
};

struct TypeDefaults {
    float AttackRange, SeeRadius, HearRadius;
    int32_t PipeIndex;
    bool walker;
};

TypeDefaults DefaultsOf(int type) {
    switch (type) {
        case 26: return {0, 0, 0, 0, false};                 // the target point
        case 38:                                             // elite guard
        case 9: case 46: case 14: return {20, 1600, 200, 0, true};  // dog, hyena, wolf
        case 10: return {30, 1600, 200, 0, true};            // the old fool
        case 22: case 6: case 7: case 43: case 44: case 5: case 12:
        case 35: case 11: case 42: case 36: case 55: case 56: case 34:
            return {1600, 1600, 200, 0, true};               // people
        case 31: return {800, 800, 200, 7, false};           // car
        case 2: case 30: return {1600, 1600, 200, 5, false};  // tanks
        case 20: case 54: case 41: return {2000, 2000, 500, 3, false};  // guns
        case 48: case 49: return {600, 600, 200, 3, false};  // bunkers
        default: return {1600, 1600, 200, 0, false};
    }
}

// ---- Small helpers ----

OrgProjectStruct* BodyOf(const OrgPlayerStruct* p) {
    if (!p || p->nProjects < 1) return nullptr;
    int k = p->pProjects[0];
    return k >= 0 && k < PMax ? Pro[k] : nullptr;
}

int BodyIndexOf(const AIStruct* ai) {
    return ai->pPlayer && ai->pPlayer->nProjects > 0 ? ai->pPlayer->pProjects[0] : -1;
}

bool IsLive(const OrgPlayerStruct* p) {
    for (const OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next)
        if (q == p) return true;
    return false;
}

void Unlink(AIStruct* ai) {
    for (AIStruct** link = &AIList; *link; link = &(*link)->Next)
        if (*link == ai) {
            *link = ai->Next;
            ai->Next = nullptr;
            return;
        }
}

// Runs f on every selected AI (with a project: the AI of its actor, if any).
template <class F>
void ForSelected(const char* SName, OrgProjectStruct* Project, F f) {
    int n = 0;
    AIStruct** list = GetAIList(SName, Project, &n);
    for (int i = 0; i < n; ++i)
        if (list[i]) f(list[i]);
    std::free(list);
}

// Removes the AI from the list, with or without its actor.
void DeleteRemoveRecord(AIStruct* ai, int ProInx, int Delete) {
    Unlink(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (p) {
        p->LookFor = nullptr;
        p->ClearLof = 1;
        p->ClearLow = 0;
    }
    std::free(ai->pRoutes);
    ai->pRoutes = nullptr;
    // Calls queued with the record (the end-of-patrol hook) go with it.
    DeleteRecordEvents(ai);
    if (Delete && p) {
        // The AIs of guns riding on it go first: the roster would take their
        // actors down with it and leave their records behind.
        if (OrgProjectStruct* body = BodyOf(p)) {
            for (int i = 0; i < body->nChilds;) {
                OrgPlayerStruct* rider = body->pChilds[i] ? body->pChilds[i]->Player : nullptr;
                AIStruct* mounted = rider && rider != p ? GetPlayerAI(rider) : nullptr;
                if (!mounted) {
                    ++i;
                    continue;
                }
                DeleteRemoveRecord(mounted, BodyIndexOf(mounted), 1);
                i = 0;
            }
        }
        DeletePlayer(p, 1);
        std::free(p);
    }
    std::free(ai);
    std::printf("DeletaAI(%d)\n", ProInx);
    std::fflush(stdout);
}

// ---- The AI file ----

// The file as scanf patterns read it: literal text, then numbers and words that
// skip the white space before them.
struct Scanner {
    const std::vector<uint8_t>& text;
    size_t at = 0;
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
    v = std::strtof(word.c_str(), &stop);
    return stop != word.c_str();
}

// One line; false at the end of the file, and for a last line without its line
// break (the table must end with one).
bool NextLine(FILE* fp, char* line) {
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
    float* f[8] = {&v.RX, &v.RY, &v.RZ, &v.PX, &v.PY, &v.PZ, &v.SX, &v.SY};
    for (int i = 0; i < 8; ++i) *f[i] = GetLEFloat(at + 4 + 4 * i);
    v.R = at[36];
    v.G = at[37];
    v.B = at[38];
    return v;
}

void PutI32(uint8_t* record, int offset, int32_t v) { PutLE32(record + offset, static_cast<uint32_t>(v)); }
int32_t GetI32(const uint8_t* record, int offset) { return static_cast<int32_t>(GetLE32(record + offset)); }

bool ReadExactly(FILE* fp, void* to, size_t n) { return std::fread(to, 1, n, fp) == n; }

}  // namespace

// ---- Creation ----

AIStruct* CreateAI(const char* NameAndExt, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes) {
    if (!NameAndExt) NameAndExt = "";
    // Names come from the level's AI file and from scripts.
    if (std::strlen(NameAndExt) >= AI_NAME_SIZE) {
        Error("CreateAI(): the name %.40s is longer than %d characters", NameAndExt, AI_NAME_SIZE - 1);
        return nullptr;
    }
    char base[AI_NAME_SIZE];
    std::snprintf(base, sizeof base, "%s", NameAndExt);
    if (char* dot = std::strchr(base, '.')) *dot = 0;
    int type = -1;
    for (const BaseName& b : kBaseNames)
        if (NameEquals(base, b.name)) {
            type = b.type;
            break;
        }
    if (type < 0) {
        std::printf("AI Name:%s NameAndExt:%s\n", base, NameAndExt);
        Error("CreateAI(): incorrect type.");
        return nullptr;
    }
    // Point 0 places the actor and point 1 turns it.
    if (nRoutes < 2 || !pRoutes) {
        Error("AI->nRoutes=%d\n", nRoutes);
        return nullptr;
    }

    auto* ai = static_cast<AIStruct*>(std::calloc(1, sizeof(AIStruct)));
    auto* actor = static_cast<OrgPlayerStruct*>(std::calloc(1, sizeof(OrgPlayerStruct)));
    if (!ai || !actor) {
        std::free(ai);
        std::free(actor);
        Error("Could not allocate new AI.");
        return nullptr;
    }
    ai->pPlayer = actor;
    ai->nRoutes = nRoutes;
    ai->pRoutes = static_cast<RouteStruct*>(std::calloc(static_cast<size_t>(nRoutes), sizeof(RouteStruct)));
    if (!ai->pRoutes) {
        std::free(ai);
        std::free(actor);
        Error("Could not allocate AI route.");
        return nullptr;
    }
    ai->Next = AIList;
    AIList = ai;
    for (int i = 0; i < nRoutes; ++i)
        SetR(ai->pRoutes[i].Position, pRoutes[i].Position.RX, pRoutes[i].Position.RY, pRoutes[i].Position.RZ);

    const VertexStruct& p0 = ai->pRoutes[0].Position;
    const VertexStruct& p1 = ai->pRoutes[1].Position;
    CreatePlayer(actor, type, p0.RX, p0.RY, p0.RZ);
    actor->Flags |= PLAYER_AI;

    // Guns riding on ships and zeppelins are AIs of their own.
    const char* gun = nullptr;
    RouteStruct gunRoute[2]{};
    bool turnGun = false;
    if (type == TYPE_SUBMARINE) {
        AddChildCannon(actor, TYPE_PLANEGUN, 0.0f, -21.0f, 244.0f);
    } else if (type == 28 || type == 51 || type == 52) {
        gun = type == 52 ? "GGGun" : "AAGun3";
        SetR(gunRoute[0].Position, p0.RX, p0.RY - 1.0f, p0.RZ - 350.0f);
        SetR(gunRoute[1].Position, p0.RX, p0.RY, p0.RZ - 10.0f);
        turnGun = true;
    } else if (type == 25 || type == 53) {
        gun = "ZeppeGun";
        SetR(gunRoute[0].Position, p0.RX, p0.RY + 72.0f, p0.RZ + 20.0f);
        SetR(gunRoute[1].Position, p0.RX, p0.RY, p0.RZ - 10.0f);
    }
    if (gun) {
        AIStruct* child = CreateAI(gun, AI_GUARD, 1.0f, 2, gunRoute);
        if (!child) return nullptr;
        if (turnGun) {
            OrgProjectStruct* gunBody = BodyOf(child->pPlayer);
            VertexStruct up = gunBody->Up;
            RotateProject(gunBody, nullptr, &up, TURN_HALF);
        }
        AttachPlayers(actor, child->pPlayer);
    }
    StartEngine(actor);

    // Facing from point 0 to point 1, level; the same X and Z keep the builder's facing.
    OrgProjectStruct* body = BodyOf(actor);
    float dx = p1.RX - p0.RX, dz = p1.RZ - p0.RZ;
    float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f && std::isfinite(length)) {
        VertexStruct direction{};
        SetR(direction, dx / length, 0.0f, dz / length);
        AlignProject(body, &direction);
    }

    std::snprintf(ai->ScriptName, sizeof ai->ScriptName, "%s", NameAndExt);
    ai->Mode = ai->DefaultMode = Mode;
    ai->RouteWidth = RouteWidth;
    ai->SafePath[0].RY = ai->SafePath[1].RY = 4.0f;
    ai->Action = 1;
    ai->Flags = 0;
    ai->CurrentRoute = ai->CurrentPathNode = ai->EventStart = ai->EventLength = 0;
    ai->Aware = ai->Morale = 0.0f;
    ai->PipeIndex = ai->ShootTimeEnd = ai->Shooting = 0;
    ai->AmmoSpeed = 20.0f;
    ai->MaxShootTimeDelta = 72;
    ai->ClosestPlayer = nullptr;
    ai->ClosestCover = -1;
    ai->PrevHealth = actor->Health;
    ai->PipeOffset = VertexStruct{};
    actor->Team = 2;
    actor->LookFor = nullptr;
    actor->ClearLof = 1;
    TypeDefaults d = DefaultsOf(type);
    ai->AttackRange = d.AttackRange;
    ai->SeeRadius = d.SeeRadius;
    ai->HearRadius = d.HearRadius;
    ai->PipeIndex = d.PipeIndex;
    if (d.walker) ai->Flags |= AI_WALKER;
    ai->DofInverted = NameEquals(base, "sciman") || NameEquals(base, "dog1") ? 1 : 0;

    // The muzzle speed of the weapon on the firing part (no carrier, no shot).
    if (ai->PipeIndex >= 0 && ai->PipeIndex < actor->nProjects)
        ai->AmmoSpeed = GetWeaponData(-1, actor->pProjects[ai->PipeIndex], -1);

    // Aircraft with a radius start in flight.
    if ((type == TYPE_PLANE || type == TYPE_PLANE2) && RouteWidth > 0.0f) {
        actor->WantedPartOfPower = 1.0f;
        body->PartOfPower = 1.0f;
        SetR(body->Speed, body->Dof.RX * 10.0f, body->Dof.RY * 10.0f, body->Dof.RZ * 10.0f);
    }
    BindAIScripts(actor, ai->ScriptName);
    LoadAITempParameters(base, ai, actor);
    return ai;
}

void BindAIScripts(OrgPlayerStruct* player, const char* name) {
    OrgProjectStruct* body = BodyOf(player);
    if (!body || !name) return;
    int saved = ScriptDisabled;
    ScriptDisabled = 1;
    KillScriptInstance(body->pScriptInstance);
    // Other parts running the same script (up to its first point) lose it too.
    for (int i = 1; i < player->nProjects; ++i) {
        int k = player->pProjects[i];
        if (k < 0 || k >= PMax) continue;
        ScriptInstanceStruct* instance = Pro[k]->pScriptInstance;
        if (!instance || !instance->ScriptCode) continue;
        const char* script = instance->ScriptCode->ScriptName;
        const char* dot = std::strchr(script, '.');
        size_t n = dot ? static_cast<size_t>(dot - script) : static_cast<size_t>(-1);
        if (NameEquals(script, name, n)) KillScriptInstance(instance);
    }
    ScriptDisabled = saved;
    BindScript(name, body, 1);
}

void AddAIFromFile(const char* FileName, int SpawnAI) {
    std::printf("AddAIFromFile(%s)\n", FileName);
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
        line = in.line;
        if (token.size() > AI_TOKEN_MAX) {
            Error("AddAIFromFile(%s) line %d: the name %s... is longer than %d characters", FileName, line,
                  token.c_str(), AI_TOKEN_MAX);
            return;
        }
        // mode_name_radius_extension
        size_t a = token.find('_');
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
        if (mode == AI_SPAWN) {
            if (SpawnAI == 1) AllocateSpawn(fullName.c_str(), AI_PATROL, radius, count, points.data());
        } else {
            CreateAI(fullName.c_str(), mode, radius, count, points.data());
        }
    }
    std::printf("All AIs loaded!\n");
}

void PreLoadAITempParameters() {
    if (tempParamsRead) return;
    tempParamsRead = true;
    nTempAIs = 0;
    FILE* fp = gfopen("aiinfo.dat", "r");
    if (!fp) {
        Error("AIINFO.DAT not found");
        return;
    }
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
        row.ArmorType = ARMOR_NONE;
        if (!NextLine(fp, line)) {
            Error("aiinfo.dat error(%s)", row.Name);
            return;
        }
        std::string armor;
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
            if (!std::fgets(line, kLineSize, fp)) line[0] = 0;
        }
        if (!LabelInt(line, "Health:", row.Health)) {
            Error("2 health aiinfo.dat error(%s) found:%s", row.Name, line);
            return;
        }
        bool fireLine = NextLine(fp, line);
        // The delay becomes whole ticks: it must be a number that fits.
        if (!fireLine || !LabelFloat(line, "Firedelay:", row.TimeDelta) || !std::isfinite(row.TimeDelta) ||
            std::fabs(static_cast<double>(row.TimeDelta) * AI_TICKS_PER_SECOND) >= 2147483647.0) {
            Error("FireDelay: aiinfo.dat error(%s) found:%s", row.Name, line);
            return;
        }
        TempAIParams[nTempAIs++] = row;
        more = std::fgets(line, kLineSize, fp) != nullptr;
    }
    std::printf("nTempAIs=%d\n", nTempAIs);
}

void LoadAITempParameters(const char* Name, AIStruct* pAI, OrgPlayerStruct* Player) {
    PreLoadAITempParameters();
    if (!Name || !Player) return;
    for (int i = 0; i < nTempAIs; ++i) {
        const TempAIStruct& row = TempAIParams[i];
        if (!NameEquals(row.Name, Name)) continue;
        Player->Health = Player->Armor = Player->OrgArmor = static_cast<int16_t>(row.Health);
        Player->ArmorType = row.ArmorType;
        if (pAI) pAI->MaxShootTimeDelta = static_cast<int32_t>(static_cast<double>(row.TimeDelta) * AI_TICKS_PER_SECOND);
        return;
    }
}

void AllocateSpawn(const char* ScriptName, int Mode, float RouteWidth, int nRoutes, const RouteStruct* pRoutes) {
    if (nSpawns >= spawnCapacity) {
        int wanted = spawnCapacity + 16;
        void* grown = std::realloc(pSpawns, static_cast<size_t>(wanted) * sizeof(SpawnStruct*));
        if (!grown) {
            Error("Could not expand Spawnlist.");
            return;
        }
        pSpawns = static_cast<SpawnStruct**>(grown);
        spawnCapacity = wanted;
    }
    auto* spawn = static_cast<SpawnStruct*>(std::calloc(1, sizeof(SpawnStruct)));
    int points = nRoutes > 0 && pRoutes ? nRoutes : 0;
    RouteStruct* copy = points ? static_cast<RouteStruct*>(std::calloc(static_cast<size_t>(points), sizeof(RouteStruct)))
                               : nullptr;
    if (!spawn || (points && !copy)) {
        std::free(spawn);
        std::free(copy);
        Error("Could not allocate Spawn.");
        return;
    }
    std::snprintf(spawn->ScriptName, sizeof spawn->ScriptName, "%s", ScriptName ? ScriptName : "");
    spawn->Mode = Mode;
    spawn->RouteWidth = RouteWidth;
    spawn->nRoutes = nRoutes;
    spawn->pRoutes = copy;
    for (int i = 0; i < points; ++i) copy[i] = pRoutes[i];
    pSpawns[nSpawns++] = spawn;
}

SpawnStruct** GetSpawnList(const char* name, int* count) {
    *count = 0;
    int n = 0;
    for (int i = 0; i < nSpawns; ++i) n += NameEquals(pSpawns[i]->ScriptName, name);
    if (n == 0) return nullptr;
    auto** list = static_cast<SpawnStruct**>(std::malloc(static_cast<size_t>(n) * sizeof(SpawnStruct*)));
    if (!list) {
        Error("Could not allocate GetSpawnList().");
        return nullptr;
    }
    for (int i = 0; i < nSpawns; ++i)
        if (NameEquals(pSpawns[i]->ScriptName, name)) list[(*count)++] = pSpawns[i];
    return list;
}

// ---- Operations for scripts ----

AIStruct** GetAIList(const char* SName, OrgProjectStruct* Project, int* ListLength) {
    *ListLength = 0;
    int n = 0;
    if (Project) {
        n = 1;
    } else {
        for (AIStruct* ai = AIList; ai; ai = ai->Next) n += NameEquals(ai->ScriptName, SName);
        if (n == 0) return nullptr;
    }
    auto** list = static_cast<AIStruct**>(std::malloc(static_cast<size_t>(n) * sizeof(AIStruct*)));
    if (!list) {
        Error("Could not allocate GetAIList().");
        return nullptr;
    }
    if (Project) {
        list[0] = Project->Player ? GetPlayerAI(Project->Player) : nullptr;
    } else {
        int i = 0;
        for (AIStruct* ai = AIList; ai; ai = ai->Next)
            if (NameEquals(ai->ScriptName, SName)) list[i++] = ai;
    }
    *ListLength = n;
    return list;
}

void SpawnAI(const char* name) {
    if (InhibitSpawn == 1) return;
    int n = 0;
    SpawnStruct** list = GetSpawnList(name, &n);
    for (int i = 0; i < n; ++i) {
        const SpawnStruct* s = list[i];
        if (AIStruct* ai = CreateAI(s->ScriptName, s->Mode, s->RouteWidth, s->nRoutes, s->pRoutes)) ai->Aware = 1.0f;
    }
    std::free(list);
}

void AIToVehicle(const char* SName, OrgProjectStruct* Project) {
    ForSelected(SName, Project, [](AIStruct* ai) {
        if (ai->pPlayer) AddFuncPtrEvent(gPacketCounter, DelayedAIToVehicle, ai->pPlayer);
    });
}

void DelayedAIToVehicle(void* player) {
    auto* p = static_cast<OrgPlayerStruct*>(player);
    if (!p || !(p->Flags & PLAYER_AI)) return;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    int saved = ScriptDisabled;
    ScriptDisabled = 1;
    KillScriptInstance(body->pScriptInstance);
    if (const char* object = GetStringIndex(body->DataIndex)) BindScript(object, body, 0);
    p->Flags &= static_cast<uint16_t>(~PLAYER_AI);
    MoveToNotUsedPlayers(p);
    if (!RemoveAI(body->ProInx)) {
        Error("AIToVehicle() RemoveAI() can't find AI");
        return;
    }
    ScriptDisabled = saved;
}

void SetAIVars(const char* SName, OrgProjectStruct* pProject, int Type, float Value) {
    int n = 0;
    AIStruct** list = GetAIList(SName, pProject, &n);
    for (int i = 0; i < n; ++i) {
        AIStruct* ai = list[i];
        if (!ai || !ai->pPlayer) continue;
        OrgPlayerStruct* p = ai->pPlayer;
        int whole = TruncateScriptValue(Value);
        switch (Type) {
            case 0:
                // A human player's number from the script: only a player that exists.
                if (whole >= 0 && whole < nPlayers && pPlayers[whole]) p->LookFor = pPlayers[whole];
                break;
            case 1: ai->Aware = Value; break;
            case 2: ai->Morale = Value; break;
            case 3:
                ai->Mode = whole;
                if (Value != 1.0f) ai->DefaultMode = whole;
                break;
            case 4: p->Flags |= static_cast<uint16_t>(whole); break;
            case 5: p->Team = whole; break;
            case 6: ai->SeeRadius = Value; break;
            case 7: ai->HearRadius = Value; break;
            case 8: ai->AttackRange = Value; break;
            default: break;
        }
        // Guns mounted on it (ships, zeppelins) take the same.
        if (OrgProjectStruct* body = BodyOf(p)) {
            std::vector<OrgProjectStruct*> mounted;
            for (int c = 0; c < body->nChilds; ++c) {
                OrgProjectStruct* child = body->pChilds[c];
                if (child && child->Player && child->Player != p) mounted.push_back(child);
            }
            for (OrgProjectStruct* child : mounted) SetAIVars(SName, child, Type, Value);
        }
    }
    std::free(list);
}

void SetAIMoveTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z) {
    ForSelected(SName, Project, [&](AIStruct* ai) { SetR(ai->MoveTo, x, y, z); });
}

void SetAITargetTo(const char* SName, OrgProjectStruct* Project, float x, float y, float z) {
    ForSelected(SName, Project, [&](AIStruct* ai) { SetR(ai->TargetTo, x, y, z); });
}

void SetAttackPlayer(int /*PlayerNr*/, OrgProjectStruct* AIProj) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (ai->Mode & AI_ATTACK) continue;
        if (!AIProj || BodyIndexOf(ai) != AIProj->ProInx) continue;
        ai->Mode = AI_ATTACK;
        // It decides again in its next update.
        SetActionTimer(ai, 0.0f);
        return;
    }
}

void SetAIWalkRoute(OrgProjectStruct* AIProj, int /*mode*/, float /*SeeRadius*/) {
    std::printf("WARNING: SetAIWalkRoute() called for DataIndex:%d\n", AIProj ? AIProj->DataIndex : -1);
}

void AddNewAI(const char* AIName, float x, float y, float z) {
    RouteStruct points[2]{};
    SetR(points[0].Position, x, y, z);
    SetR(points[1].Position, x, y, z + 1.0f);
    CreateAI(AIName, AI_GUARD, 1.0f, 2, points);
}

// ---- Deletion ----

int DeleteRemoveAI(int ProInx, int Delete) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (BodyIndexOf(ai) != ProInx) continue;
        DeleteRemoveRecord(ai, ProInx, Delete);
        return 1;
    }
    return 0;
}

void DeleteAI(int ProInx) { DeleteRemoveAI(ProInx, 1); }

int RemoveAI(int ProInx) { return DeleteRemoveAI(ProInx, 0); }

// By the actor record: a burst body's project may belong to another AI's actor by now.
void DeletePlayerPtrAI(void* player) {
    auto* p = static_cast<OrgPlayerStruct*>(player);
    if (!p) return;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (ai->pPlayer != p) continue;
        DeleteRemoveRecord(ai, BodyIndexOf(ai), 1);
        return;
    }
}

void DeleteAIs() {
    static bool busy = false;
    if (busy) return;
    busy = true;
    std::printf("Delete AIs start!\n");
    int savedScripts = ScriptDisabled;
    ScriptDisabled = 1;
    InhibitSpawn = 1;
    while (AIList) {
        AIStruct* head = AIList;
        DeleteRemoveRecord(head, BodyIndexOf(head), 1);
        if (AIList == head) {
            Error("DeleteAIs() could not delete %s", head->ScriptName);
            busy = false;
            return;
        }
    }
    // The calls the deletions queued run now.
    ++gPacketCounter;
    CheckEvents();
    InhibitSpawn = 0;
    ScriptDisabled = savedScripts;
    std::printf("Delete AIs end!\n");
    busy = false;
}

// ---- Queries ----

AIStruct* GetPlayerAI(const OrgPlayerStruct* player) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next)
        if (ai->pPlayer == player) return ai;
    return nullptr;
}

int IsAttackMode(const OrgPlayerStruct* player) {
    AIStruct* ai = GetPlayerAI(player);
    if (!ai) {
        Error("IsAttackMode not found");
        return 0;
    }
    return ai->Mode & AI_ATTACK;
}

int PlayerIsDead(const OrgPlayerStruct* Player, int from) {
    if (!Player) return 1;
    // Only the records of created actors are read; a destroyed vehicle has left
    // the list already (its record stays until its removal, which tells the AIs).
    if (!IsLive(Player)) {
        if (Player->Next == Player) return 1;
        Error("PlayerIsDead(%d) end\n", from);
        return 1;
    }
    if (Player->Flags & PLAYER_VEHICLE) {
        if (Player->Armor < 1) return 1;
    } else if (Player->Health <= 0) {
        return 1;
    }
    return Player->nProjects == 0;
}

void ResetAI(OrgPlayerStruct* /*AIPlayer*/, OrgPlayerStruct* DeletedPlayer) {
    for (OrgPlayerStruct* q = FirstCreatedPlayer; q; q = q->Next)
        if (q->LookFor == DeletedPlayer) {
            q->LookFor = nullptr;
            q->ClearLof = 1;
        }
    for (AIStruct* ai = AIList; ai; ai = ai->Next)
        if (ai->ClosestPlayer == DeletedPlayer) ai->ClosestPlayer = nullptr;
    for (int i = 0; i < AI_ALERT_SLOTS; ++i)
        if (AlertListPlayer[i] == DeletedPlayer) AlertListPlayer[i] = nullptr;
}

void MoveAIPatrolPoints(int ProInx, float dx, float dy, float dz) {
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        if (BodyIndexOf(ai) != ProInx) continue;
        auto shift = [&](VertexStruct& v) { SetR(v, v.RX + dx, v.RY + dy, v.RZ + dz); };
        for (int i = 0; i < ai->nRoutes; ++i) shift(ai->pRoutes[i].Position);
        shift(ai->MoveTo);
        shift(ai->TargetTo);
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
    PutI32(r, 24, ai->nRoutes);
    PutLEFloat(r + 32, ai->RouteWidth);
    PutI32(r, 36, ai->CurrentRoute);
    PutVertex(r + 40, ai->MoveTo);
    PutVertex(r + 80, ai->TargetTo);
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
    std::vector<uint8_t> rest(static_cast<size_t>(ai->nRoutes > 0 ? ai->nRoutes : 0) * AI_SAVE_VERTEX_SIZE + 8);
    uint8_t* at = rest.data();
    for (int i = 0; i < ai->nRoutes; ++i, at += AI_SAVE_VERTEX_SIZE) PutVertex(at, ai->pRoutes[i].Position);
    PutI32(at, 0, player->LookFor ? player->LookFor->Counter : -1);
    PutI32(at, 4, player->Team);
    std::fwrite(r, 1, sizeof r, fp);
    std::fwrite(rest.data(), 1, rest.size(), fp);
}

void LoadAIPlayerInfo(OrgPlayerStruct* player, FILE* fp) {
    uint8_t r[AI_SAVE_RECORD_SIZE];
    if (!ReadExactly(fp, r, sizeof r)) {
        Error("LoadAIPlayerInfo() %s ends inside an AI record", GameFPName);
        return;
    }
    AIStruct loaded{};
    AIStruct* ai = &loaded;
    std::memcpy(ai->ScriptName, r + 4, AI_NAME_SIZE);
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

    // Counts and indices are checked before anything uses them.
    const char* bad = nullptr;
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
        points.push_back(point);
    }
    uint8_t tail[8];
    if (!ReadExactly(fp, tail, sizeof tail)) {
        Error("LoadAIPlayerInfo() %s: the save game ends before the target and team", ai->ScriptName);
        return;
    }

    ai = static_cast<AIStruct*>(std::calloc(1, sizeof(AIStruct)));
    RouteStruct* routes = static_cast<RouteStruct*>(std::calloc(points.size(), sizeof(RouteStruct)));
    if (!ai || !routes) {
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
    ai->pRoutes = routes;
    for (size_t i = 0; i < points.size(); ++i) routes[i] = points[i];
    ai->Next = AIList;
    AIList = ai;
    ai->pPlayer = player;
    player->Flags |= PLAYER_AI;
    // The players' loader turns the counter into the actor once all of them exist.
    player->LookForCounter = GetI32(tail, 0);
    player->Team = GetI32(tail, 4);
    BindAIScripts(player, ai->ScriptName);
    ai->ClosestPlayer = nullptr;
    player->ClearLof = 1;
    ResetAIAlertList();
}

// ---- Per tick ----

void UpdateAIs() {
    for (AIStruct* ai = AIList; ai;) {
        AIStruct* next = ai->Next;
        if (ai->AttackRange > ai->SeeRadius) ai->AttackRange = ai->SeeRadius;
        // Bursts of fire and the pauses between them.
        if (gPacketCounter >= ai->ShootTimeEnd) GenerateNewShootTimeEnd(ai, ai->MaxShootTimeDelta > 0 ? -1 : 0);
        if (PlayerIsDead(ai->ClosestPlayer, DEAD_CHECK_CLOSEST)) ai->ClosestPlayer = nullptr;
        if (!PlayerIsDead(ai->pPlayer, DEAD_CHECK_OWN)) UpdateAIRoute(ai);
        ai = next;
    }
    ResetAIAlertList();
}

// ---- Perception ----

OrgPlayerStruct* AlertListPlayer[AI_ALERT_SLOTS];
VertexStruct AlertListPosition[AI_ALERT_SLOTS];
int pCovers[AI_MAX_COVERS];
int CoverMax = 0;

namespace {

constexpr int DEAD_CHECK_TARGET = 2;
constexpr int DEAD_CHECK_HEARD = 4;
constexpr int DEAD_CHECK_HOOK = 5;

int alertCounter = -1;   // the ring's next slot; -1 before the first shot
RayStruct* FreeRays = nullptr;
constexpr int RAY_BLOCK = 128;
bool coversDone = false;

Vec3 WorldOf(const OrgProjectStruct* p) { return GetR(ProjectWorldPosition(p)); }

// The part that fires (and casts the rays); the body when the index is out of reach.
OrgProjectStruct* FiringPart(const AIStruct* ai) {
    const OrgPlayerStruct* p = ai->pPlayer;
    if (!p || p->nProjects < 1) return nullptr;
    int part = ai->PipeIndex >= 0 && ai->PipeIndex < p->nProjects ? ai->PipeIndex : 0;
    int k = p->pProjects[part];
    return k >= 0 && k < PMax ? Pro[k] : nullptr;
}

bool Friends(const OrgPlayerStruct* a, const OrgPlayerStruct* b) { return (a->Team & b->Team) != 0; }

// PlayerIsDead for an actor taken from the created-actor list itself (no need to
// look it up there again).
bool ListedDead(const OrgPlayerStruct* p) {
    if (p->Flags & PLAYER_VEHICLE) {
        if (p->Armor < 1) return true;
    } else if (p->Health <= 0) {
        return true;
    }
    return p->nProjects == 0;
}

bool HearsNothing(int type) { return type == 20 || type == 54; }

OrgProjectStruct* TopMother(OrgProjectStruct* p) {
    for (int depth = 0; p && p->Mother && depth < 64; ++depth) p = p->Mother;
    return p;
}

// Runs the named hook of the body's script instance with the argument 0.
void CallBodyHook(AIStruct* ai, const char* name) {
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    if (!body) {
        Error("Project NULL in ScriptSeePlayer.");
        return;
    }
    if (PlayerIsDead(ai->pPlayer, DEAD_CHECK_HOOK)) return;
    ScriptInstanceStruct* instance = body->pScriptInstance;
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction(name, instance->ScriptCode)) CallScriptOne(instance, f, 0.0f);
}

}  // namespace

VertexStruct ProjectWorldPosition(const OrgProjectStruct* project) {
    VertexStruct v = AsR(GetR(project->Position));
    AddMotherPosition(project, &v);
    return v;
}

int ClearLof(const AIStruct* ai) { return ai->pPlayer && !(ai->pPlayer->ClearLof & LOF_UNCONFIRMED); }

int IsActiveVehicle(const OrgPlayerStruct* player) {
    return player && (player->Flags & PLAYER_VEHICLE) && (player->Flags & (PLAYER_AI | PLAYER_OCCUPIED));
}

void UpdateActivation(AIStruct* ai) {
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    if (!body) return;
    Vec3 at = WorldOf(body);
    // In a match every machine has its own camera: the nearest human player's body
    // decides there, so that all machines agree.
    float d2 = -1.0f;
    if (nPlayers > 1) {
        for (int i = 0; i < nPlayers; ++i) {
            OrgProjectStruct* human = pPlayers ? BodyOf(pPlayers[i]) : nullptr;
            if (!human) continue;
            float d = SqrLength(WorldOf(human) - at);
            if (d2 < 0 || d < d2) d2 = d;
        }
    }
    if (d2 < 0) d2 = SqrLength(WorldOf(Pro[0]) - at);
    float limit = 1.1f * BackClipPlane * BackClipPlane;
    if (d2 < limit) {
        ai->Flags |= AI_ACTIVE;
        if (ai->Flags & AI_WALKER) {
            body->Flag |= PRO_MOVES;
            SetCollisionFlags(body);
        }
    } else {
        ai->Flags &= static_cast<uint8_t>(~AI_ACTIVE);
        if (ai->Flags & AI_WALKER) {
            body->Flag &= ~PRO_MOVES;
            SetCollisionFlags(body);
        }
    }
}

void UpdateAware(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || p->Type == 13) return;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    if (OrgPlayerStruct* heard = FoundInAIAlertList(ai)) {
        ScriptHeardFiring(ai);
        if (!p->LookFor) {
            p->LookFor = heard;
            p->ClearLof = LOF_UNCONFIRMED;
            ai->Aware = 1.0f;
        }
        if (!(ai->Mode & AI_ATTACK)) {
            ai->Mode = AI_ATTACK;
            SetActionTimer(ai, 0.0f);
            ScriptSeePlayer(ai);
        }
    }
    int spread = body->ProInx ^ gPacketCounter;
    if ((spread & 31) == 0) {
        UpdateActivation(ai);
        if (ai->Flags & AI_ACTIVE) UpdateEnemyChoice(ai);
    }
    if ((spread & 15) == 0 && (ai->Flags & AI_ACTIVE) && p->LookFor) {
        OrgProjectStruct* target = BodyOf(p->LookFor);
        if (target) {
            VertexStruct to = ProjectWorldPosition(target);
            if (SqrLength(GetR(to) - WorldOf(body)) <= ai->SeeRadius * ai->SeeRadius)
                LookForObstacles(p, ai->PipeIndex, &ai->PipeOffset, p->LookFor, &to);
            else
                p->ClearLof = LOF_UNCONFIRMED;
        }
    }
    if (p->LookFor && ClearLof(ai) && !Friends(p, p->LookFor)) ai->Aware = 1.0f;
    if (!ClearLof(ai)) {
        ai->Aware -= AWARE_FADE;
        if (ai->Aware < 0.0f) {
            ai->Aware = 0.0f;
            if (ai->Mode & AI_ATTACK) ai->Mode = ai->DefaultMode;
        }
    }
    if (ClearLof(ai) && (ai->Flags & AI_ACTIVE)) ScriptSeePlayer(ai);
    if (p->LookFor && Friends(p, p->LookFor) && (ai->Mode & AI_ATTACK)) {
        ai->Mode = ai->DefaultMode;
        SetActionTimer(ai, 0.0f);
    }
}

void UpdateEnemyChoice(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return;
    Vec3 at = WorldOf(body);
    OrgPlayerStruct* best = nullptr;
    float bestDist = -1.0f;
    OrgPlayerStruct* current = p->LookFor;
    if (current && !Friends(p, current) && !PlayerIsDead(current, DEAD_CHECK_TARGET) && BodyOf(current) &&
        (!(current->Flags & PLAYER_VEHICLE) || IsActiveVehicle(current))) {
        best = current;
        bestDist = Length(WorldOf(BodyOf(current)) - at);
    } else {
        p->ClearLof = LOF_UNCONFIRMED;
        p->LookFor = nullptr;
    }
    float closest = -1.0f;
    OrgProjectStruct* fire = FiringPart(ai);
    Vec3 aim = GetR(fire->Dof);
    bool aircraftOnly = HearsNothing(p->Type);
    for (OrgPlayerStruct* c = FirstCreatedPlayer; c; c = c->Next) {
        if (c == p || ListedDead(c)) continue;
        OrgProjectStruct* cb = BodyOf(c);
        if (!cb || cb->Mother) continue;
        if (aircraftOnly && c->Type != 0 && c->Type != 40) continue;
        bool active = IsActiveVehicle(c);
        float weight = active ? 2.0f : 1.0f;
        Vec3 from = WorldOf(cb);
        float d2 = SqrLength(from - at);
        float scaled = (c->Flags & PLAYER_VEHICLE) ? d2 * 0.02f : d2;
        if ((scaled < closest || closest < 0) && (ai->AttackRange >= 30.0f || (c->Flags & PLAYER_AI) || active)) {
            ai->ClosestPlayer = c;
            closest = scaled;
        }
        if ((c->Flags & PLAYER_VEHICLE) && !active) continue;
        if (c->Team == p->Team && ai->Mode != AI_FOLLOW) continue;
        float dist = std::sqrt(d2);
        if (!(dist > 0.0f)) continue;
        int bestTeam = best ? (best->Team & p->Team) : 255;
        int cTeam = p->Team & c->Team;
        if (!(bestDist < 0 || (dist < bestDist && cTeam == bestTeam) || cTeam < bestTeam)) continue;
        Vec3 u = (at - from) * (1.0f / dist);
        bool seen = dist < ai->SeeRadius && Dot(u, aim) < -0.5f;
        bool heard = dist < weight * ai->HearRadius;
        if (seen || heard) {
            best = c;
            bestDist = dist;
        }
    }
    if (best != p->LookFor) {
        p->ClearLof |= LOF_UNCONFIRMED;
        p->LookFor = best;
        if (best && Friends(p, best) && (ai->Mode & AI_ATTACK)) ai->Mode = AI_GUARD;
    }
}

OrgPlayerStruct* FoundInAIAlertList(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || HearsNothing(p->Type)) return nullptr;
    OrgProjectStruct* body = BodyOf(p);
    if (!body) return nullptr;
    Vec3 at = WorldOf(body);
    float r2 = ai->HearRadius * ai->HearRadius;
    for (int i = 0; i < AI_ALERT_SLOTS; ++i) {
        OrgPlayerStruct* q = AlertListPlayer[i];
        if (q && !PlayerIsDead(q, DEAD_CHECK_HEARD) && SqrLength(GetR(AlertListPosition[i]) - at) < r2) return q;
    }
    for (OrgPlayerStruct* c = FirstCreatedPlayer; c; c = c->Next) {
        if (c->FireStart <= 0 || ListedDead(c)) continue;
        if (!(static_cast<float>(gPacketCounter - c->FireStart) < 36.4f)) continue;
        OrgProjectStruct* cb = BodyOf(c);
        if (cb && SqrLength(WorldOf(cb) - at) < r2) return c;
    }
    return nullptr;
}

void AddToAIAlertList(OrgPlayerStruct* player, const VertexStruct* position) {
    if (alertCounter == -1) {
        ResetAIAlertList();
        alertCounter = 0;
    }
    AlertListPlayer[alertCounter] = player;
    AlertListPosition[alertCounter] = VertexStruct{};
    SetR(AlertListPosition[alertCounter], GetR(*position));
    alertCounter = (alertCounter + 1) % AI_ALERT_SLOTS;
}

void ResetAIAlertList() {
    for (int i = 0; i < AI_ALERT_SLOTS; ++i) {
        AlertListPlayer[i] = nullptr;
        AlertListPosition[i] = VertexStruct{};
    }
}

void AlertAIOfProject(OrgProjectStruct* project) {
    if (!project) return;
    for (AIStruct* ai = AIList; ai; ai = ai->Next) {
        OrgProjectStruct* body = BodyOf(ai->pPlayer);
        if (!body || !(ai->Flags & AI_ACTIVE)) continue;
        if (SqrLength(GetR(body->Position) - GetR(project->Position)) < 360000.0f) {
            ai->Mode = AI_ATTACK | AI_ALERTED;
            SetActionTimer(ai, 0.0f);
        }
    }
}

RayStruct* GetFreeRayEffect() {
    if (!FreeRays) {
        auto* block = static_cast<RayStruct*>(GetChunkMemory(sizeof(RayStruct) * RAY_BLOCK));
        if (!block) {
            Error("out of mem");
            return nullptr;
        }
        for (int i = 0; i < RAY_BLOCK; ++i) {
            block[i].pFreeEffect = nullptr;
            block[i].Next = i + 1 < RAY_BLOCK ? &block[i + 1] : nullptr;
        }
        FreeRays = block;
    }
    RayStruct* ray = FreeRays;
    FreeRays = ray->Next;
    ray->Next = nullptr;
    return ray;
}

void AddRayToFreeList(RayStruct* ray) {
    if (!ray) return;
    ray->Next = FreeRays;
    FreeRays = ray;
}

int CreateRay(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, const VertexStruct* targetPosition,
              ExplodeFunctionType hit) {
    // Making the project may move the table: everything is looked up after it.
    int k = GetProject("Lof", 1);
    OrgProjectStruct* ray = Pro[k];
    int part = PipeIndex >= 0 && PipeIndex < player->nProjects ? PipeIndex : 0;
    OrgProjectStruct* fire = Pro[player->pProjects[part]];
    OrgProjectStruct* body = Pro[player->pProjects[0]];
    ray->EventStart = gPacketCounter;
    ray->EventLength = 1;
    ray->DragInDof = ray->DragNotDof = 0.0f;
    ray->GravityModifier = 0.0f;
    ray->Mass = 0.0f;
    ray->HitDamage = 0;
    ray->Flag |= PRO_INUSE | PRO_NOIMPULSE | PRO_CAMERARIGHT;
    ray->Flag &= ~PRO_ROTATES;
    SetCollisionFlags(ray);
    ray->Flag |= PRO_HITLAND | PRO_HITOBJECTS;
    ray->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(ray);
    ray->ExplodeFunction = hit;
    ray->Dof = fire->Dof;
    ray->Up = fire->Up;
    ray->Right = fire->Right;
    Vec3 at = WorldOf(fire) + GetR(*offset);
    PlaceProject(ray, at.x, at.y, at.z);
    SetR(ray->Speed, GetR(*targetPosition) - at);
    ray->RadiusR = 1.0f;
    ray->LandFace = body->LandFace;
    return k;
}

void LookForObstacles(OrgPlayerStruct* player, int PipeIndex, const VertexStruct* offset, OrgPlayerStruct*,
                      const VertexStruct* targetPosition) {
    if (!player || player->nProjects < 1) {
        Error("Player null in LookForObstacles()");
        return;
    }
    OrgProjectStruct* ray = Pro[CreateRay(player, PipeIndex, offset, targetPosition, SeeObstacle)];
    ray->Player = player;
    RayStruct* record = GetFreeRayEffect();
    if (!record) {
        Error("GetFreeRayEffect() fails");
        return;
    }
    record->pFreeEffect = FreeLof;
    ray->pEffect = record;
    player->ClearLof &= static_cast<uint8_t>(~LOF_BLOCKED);
}

int SeeObstacle(OrgProjectStruct* ray, OrgProjectStruct* other, float, VertexStruct*, VertexStruct*) {
    OrgPlayerStruct* p = ray->Player;
    // An actor deleted while its ray flies has no line of fire to settle.
    if (!p || !IsLive(p)) return 0;
    if (!other || !other->Player) {
        p->ClearLof |= LOF_UNCONFIRMED | LOF_BLOCKED;
        return 0;
    }
    if (!p->LookFor) return 0;
    OrgProjectStruct* root = TopMother(BodyOf(p->LookFor));
    if (root && other->Player == root->Player) return 0;
    p->ClearLof |= LOF_UNCONFIRMED | LOF_BLOCKED;
    return 0;
}

void FreeLof(OrgProjectStruct* ray) {
    OrgPlayerStruct* p = ray->Player;
    if (p && IsLive(p) && !(p->ClearLof & LOF_BLOCKED)) p->ClearLof &= static_cast<uint8_t>(~LOF_UNCONFIRMED);
    AddRayToFreeList(static_cast<RayStruct*>(ray->pEffect));
    ray->pEffect = nullptr;
    ray->Player = nullptr;
}

void ScriptSeePlayer(AIStruct* ai) { CallBodyHook(ai, "seeplayer"); }

void ScriptHeardFiring(AIStruct* ai) { CallBodyHook(ai, "heardfiring"); }

float YawAlignDof(AIStruct*, const OrgProjectStruct* project, const VertexStruct* direction) {
    Vec3 dof = GetR(project->Dof), d = GetR(*direction);
    float c = std::clamp(Dot(dof, d), -1.0f, 1.0f);
    float a = std::acos(c) + 3.141592f;
    while (a > 6.283184f) a -= 6.283184f;
    while (a < -6.283184f) a += 6.283184f;
    return dof.z * d.x - dof.x * d.z >= 0 ? -a : a;
}

// ---- Decisions and movement goals ----

void SetActionTimer(AIStruct* ai, float seconds) {
    ai->EventStart = gPacketCounter;
    ai->EventLength = static_cast<int>(seconds * 36.4f);
}

int ActionTimerExpired(const AIStruct* ai) {
    if (ai->EventStart == -1) return 0;
    return gPacketCounter >= ai->EventStart + ai->EventLength;
}

namespace {

bool IsCivilian(int type) { return type == 36 || type == 55 || type == 56; }
bool WalksRouteAlways(int type) { return type == 50 || type == 33 || type == 32; }

bool PathEnd(const VertexStruct& v) { return v.RY == PATH_END; }

}  // namespace

void NewAction(AIStruct* ai) {
    if (ActionTimerExpired(ai)) ai->EventStart = -1;
    OrgPlayerStruct* p = ai->pPlayer;
    int type = p ? p->Type : -1;
    if ((ai->Mode & AI_PATROL) || (WalksRouteAlways(type) && ai->Mode != AI_GUARD)) {
        ai->Action = ai->Aware > 0.0f && !WalksRouteAlways(type) ? ACTION_MOVE | ACTION_UNTILCLEAR : ACTION_MOVE;
        SetPatrolPosition(ai, 0, 1.0f);
        if (!GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ)) {
            SetPatrolPosition(ai, 1, 1.0f);
            GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
        }
        SetActionTimer(ai, 3.0f);
        return;
    }
    if (ai->Mode & AI_FOLLOW) {
        Error("FollowPlayer mode.");
        return;
    }
    if (ai->Mode & AI_ATTACK) {
        if (!p) {
            Error("AI->pPlayer NULL in NewAction().");
            return;
        }
        if (!p->LookFor) {
            ai->Action = ACTION_MOVE | ACTION_UNTILBLOCKED;
            TakeCover(ai);
            SetActionTimer(ai, 1.0f);
        } else if (!FavorableSituation(ai)) {
            ai->Action = ACTION_MOVE | ACTION_UNTILBLOCKED;
            TakeCover(ai);
            SetActionTimer(ai, 6.7f);
        } else if (ClearLof(ai) && TargetInRange(ai)) {
            ai->Action = ACTION_SHOOT;
            GenerateNewShootTimeEnd(ai, 1);
            if (crt_rand() % 4 != 0) ai->Action += ACTION_CROUCH;
            SetActionTimer(ai, 5.9f);
        } else {
            ai->Action = TargetInRange(ai) ? ACTION_MOVE | ACTION_UNTILCLEAR : ACTION_MOVE | ACTION_UNTILBLOCKED;
            MoveIntoFirePosition(ai);
            SetActionTimer(ai, 6.1f);
        }
        return;
    }
    ai->TargetTo = ai->pRoutes[1].Position;
    ai->Action = ACTION_GUARD;
    SetActionTimer(ai, 1.0f);
}

int FavorableSituation(AIStruct* ai) {
    if (PathEnd(ai->SafePath[0]) && PathEnd(ai->SafePath[1])) return 1;
    OrgPlayerStruct* p = ai->pPlayer;
    if (p->Flags & PLAYER_HIT) return 1;
    if (IsCivilian(p->Type)) return 0;
    if (ai->Mode & AI_ALERTED) {
        ai->Mode &= ~AI_ALERTED;
        return 0;
    }
    OrgProjectStruct* body = BodyOf(p);
    Vec3 at = WorldOf(body);
    for (OrgPlayerStruct* threat : {p->LookFor, ai->ClosestPlayer}) {
        if (!threat || PlayerIsDead(threat, DEAD_CHECK_TARGET)) continue;
        OrgProjectStruct* root = TopMother(BodyOf(threat));
        if (!root || !root->Player) continue;
        const OrgPlayerStruct* vehicle = root->Player;
        if (!(vehicle->Flags & PLAYER_VEHICLE) || (vehicle->Flags & PLAYER_PARKED)) continue;
        Vec3 d = at - WorldOf(root);
        float len = Length(d);
        if (!(len > 0.0f)) continue;
        if (Dot(d * (1.0f / len), GetR(root->Dof)) > 0.714f && len < 360000.0f) return 0;
    }
    if (ai->Action & ACTION_MOVE) return 1;
    return crt_rand() & 1;
}

int TargetInRange(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || !p->LookFor || !BodyOf(p->LookFor)) return 0;
    if (ai->AttackRange > ai->SeeRadius) ai->AttackRange = ai->SeeRadius;
    return SqrLength(WorldOf(BodyOf(p->LookFor)) - WorldOf(BodyOf(p))) <= ai->AttackRange * ai->AttackRange;
}

void MoveIntoFirePosition(AIStruct* ai) {
    OrgPlayerStruct* target = ai->pPlayer ? ai->pPlayer->LookFor : nullptr;
    if (!target || !BodyOf(target)) {
        Error("AI->LookFor NULL in MoveIntoFirePosition().");
        return;
    }
    ai->MoveTo = ProjectWorldPosition(BodyOf(target));
    GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
}

void TakeCover(AIStruct* ai) {
    FindClosestCover(ai);
    if (ai->ClosestCover < 0) {
        SetActionTimer(ai, 0.0f);
        return;
    }
    OrgProjectStruct* c = Pro[pCovers[ai->ClosestCover]];
    float size = std::max(c->DetectMax.X - c->DetectMin.X, c->DetectMax.Z - c->DetectMin.Z);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) {
        Error("Player NULL in TakeCover().");
        return;
    }
    float tx, tz;
    if (p->LookFor && BodyOf(p->LookFor)) {
        Vec3 t = WorldOf(BodyOf(p->LookFor));
        tx = t.x;
        tz = t.z;
    } else {
        tx = static_cast<float>(5 - crt_rand() % 9);
        tz = static_cast<float>(5 - crt_rand() % 9);
    }
    Vec3 v{c->Position.RX - tx, 0.0f, c->Position.RZ - tz};
    float len = Length(v);
    if (len > 0.0f) v = v * ((size * 0.5f + 30.0f) / len);
    SetR(ai->MoveTo, GetR(c->Position) + v);
    GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
}

void InitCovers(AIStruct* ai) {
    if (coversDone) return;
    OrgProjectStruct* own = BodyOf(ai->pPlayer);
    if (!own || (own->DetectMin.X == 0 && own->DetectMax.X == 0 && own->DetectMin.Z == 0 && own->DetectMax.Z == 0))
        return;
    coversDone = true;
    CoverMax = 0;
    for (int k = 1; k < PMax; ++k) {
        if (k == gLandScape) continue;
        const OrgProjectStruct* c = Pro[k];
        if (!c || !(c->Flag & PRO_INUSE)) continue;
        if ((c->Flag & PRO_MOVES) || c->Player || c->Mother) continue;
        if (!(c->Flag & PRO_HITOBJECTS) || !(c->Flag & PRO_VISIBLE) || (c->Flag & PRO_WORLDITEM)) continue;
        if (!c->Detect || c->Detect->nFaces == 0 || c->ExplodeFunction) continue;
        float ex = c->DetectMax.X - c->DetectMin.X, ez = c->DetectMax.Z - c->DetectMin.Z;
        if (std::max(ex, ez) > 300.0f || std::min(ex, ez) < 60.0f) continue;
        pCovers[CoverMax] = k;
        if (CoverMax < AI_MAX_COVERS - 1) ++CoverMax;
    }
}

void FindClosestCover(AIStruct* ai) {
    InitCovers(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p || !BodyOf(p)) {
        Error("NULL Player in FindClosestCover.");
        return;
    }
    Vec3 at = WorldOf(BodyOf(p));
    Vec3 threat = p->LookFor && BodyOf(p->LookFor) ? WorldOf(BodyOf(p->LookFor)) : at;
    int found = -1;
    float bestD = 0.0f;
    for (int i = 0; i < CoverMax; ++i) {
        const OrgProjectStruct* c = Pro[pCovers[i]];
        Vec3 cp = GetR(c->Position);
        float d = SqrLength(cp - at);
        if (found >= 0 && !(d < bestD)) continue;
        if (SqrLength(cp - threat) < d - 1.0f) continue;
        bool held = false;
        for (AIStruct* other = AIList; other && !held; other = other->Next)
            held = other != ai && other->ClosestCover == i;
        if (held) continue;
        found = i;
        bestD = d;
    }
    ai->ClosestCover = found;
}

int GetAIPath(AIStruct* ai, float ToX, float ToZ) {
    ai->CurrentPathNode = 0;
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    return AStarSearch(ai, WorldToAIMapX(at.x), WorldToAIMapY(at.z), WorldToAIMapX(ToX), WorldToAIMapY(ToZ),
                       ai->SafePath, 25, 200);
}

int CalcCurrentPathNode(AIStruct* ai) {
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    // Points c + 1 and c + 2 are read: c stays within the path's 27 points.
    for (int c = ai->CurrentPathNode; c <= AI_PATH_POINTS - 3; ++c) {
        ai->CurrentPathNode = c;
        const VertexStruct* path = ai->SafePath;
        if (PathEnd(path[c]) || PathEnd(path[c + 1])) return 1;
        if (path[c + 2].RY != 1.0f) return -1;
        float passed = (path[c + 1].RX - at.x) * (path[c + 2].RX - path[c + 1].RX) +
                       (path[c + 1].RZ - at.z) * (path[c + 2].RZ - path[c + 1].RZ);
        if (passed > 0.0f) return 0;
    }
    return 1;
}

float GetRoutePart(const AIStruct* ai) {
    const Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
    const Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float sx = next.x - cur.x, sz = next.z - cur.z;
    float len2 = sx * sx + sz * sz;
    // A leg of no length (a point repeated) counts as walked.
    if (!(len2 > 0.0f)) return 1.0f;
    return 1.0f - ((next.x - at.x) * sx + (next.z - at.z) * sz) / len2;
}

void SetPatrolPosition(AIStruct* ai, int ForceNextRoute, float PartOfNextRoute) {
    if (ai->nRoutes < 1) return;
    float t = GetRoutePart(ai);
    if (t > 1.0f || ForceNextRoute) {
        ai->CurrentRoute = (ai->CurrentRoute + 1) % ai->nRoutes;
        t = GetRoutePart(ai);
    }
    if (t < 0.0f) t = 0.0f;
    if (ai->CurrentRoute == ai->nRoutes - 2) ScriptPatrolEnd(ai);
    Vec3 n = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
    Vec3 nn = GetR(ai->pRoutes[(ai->CurrentRoute + 2) % ai->nRoutes].Position);
    float u = t * PartOfNextRoute;
    SetR(ai->MoveTo, (1.0f - u) * n + u * nn);
}

void SetGuardPosition(AIStruct* ai) {
    if (ai->nRoutes < 2) return;
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    OrgPlayerStruct* target = ai->pPlayer->LookFor;
    Vec3 d = target && BodyOf(target) ? WorldOf(BodyOf(target)) - GetR(body->Position)
                                      : GetR(ai->pRoutes[1].Position) - GetR(ai->pRoutes[0].Position);
    d.y = 0.0f;
    float len = Length(d);
    if (len > 0.0f) SetR(ai->MoveTo, GetR(body->Position) + d * (1.0f / len));
}

void SetTargetTo(AIStruct* ai, const VertexStruct* ManualCorrection, OrgProjectStruct* Target, float GravityModifier) {
    VertexStruct first = ProjectWorldPosition(Target);
    ai->TargetTo = first;
    Vec3 correction = GetR(*ManualCorrection);
    // Without a muzzle speed (an empty weapon row) there is no drop and no lead.
    if (!(ai->AmmoSpeed > 0.0f)) {
        SetR(ai->TargetTo, GetR(first) - correction);
        return;
    }
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float L = Length(GetR(first) - at);
    float drop = Gravity * L * 0.5f / ai->AmmoSpeed;
    Vec3 s = GetR(Target->Speed);
    s.x *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.y *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.z *= 1.0f + static_cast<float>(crt_rand() & 127) / 30.0f;
    s.y -= drop * GravityModifier;
    VertexStruct speed = AsR(s);
    for (int i = 0; i < 3; ++i) RefineTargetTo(ai, &speed, &first);
    SetR(ai->TargetTo, GetR(ai->TargetTo) - correction);
}

void RefineTargetTo(AIStruct* ai, const VertexStruct* TargetSpeed, const VertexStruct* FirstTargetPosition) {
    Vec3 at = WorldOf(BodyOf(ai->pPlayer));
    float t = Length(GetR(ai->TargetTo) - at) / ai->AmmoSpeed;
    SetR(ai->TargetTo, GetR(*FirstTargetPosition) + GetR(*TargetSpeed) * t);
}

void GenerateNewShootTimeEnd(AIStruct* ai, int mode) {
    if (mode == -1)
        ai->Shooting = !ai->Shooting;
    else
        ai->Shooting = mode;
    int delay = ai->pPlayer ? ai->pPlayer->FireDelay : 0;
    ai->ShootTimeEnd = static_cast<int>(static_cast<float>(gPacketCounter + delay + crt_rand() % 36) + 18.2f);
}

void ScriptPatrolEnd(AIStruct* ai) {
    if (ai->Flags & AI_PATROLEND) return;
    ai->Flags |= AI_PATROLEND;
    AddFuncPtrEvent(gPacketCounter, DelayedPatrolEnd, ai);
}

void DelayedPatrolEnd(void* record) {
    // Freeing an AI record drops its queued calls; the list is checked all the same.
    AIStruct* ai = nullptr;
    for (AIStruct* a = AIList; a && !ai; a = a->Next)
        if (a == record) ai = a;
    if (!ai || PlayerIsDead(ai->pPlayer, DEAD_CHECK_HOOK)) return;
    OrgProjectStruct* body = BodyOf(ai->pPlayer);
    ScriptInstanceStruct* instance = body ? body->pScriptInstance : nullptr;
    if (!instance || !instance->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction("patrolend", instance->ScriptCode)) ExecuteScript(instance, f);
}

// ---- Per-type controllers ----

void GetParameters(AIStruct*, const OrgProjectStruct* Project, const VertexStruct* From, const VertexStruct* To,
                   float* Pitch, float* Yaw, float* Distance, float* DotProduct) {
    Vec3 v = GetR(*From) - GetR(*To);
    float L = Length(v);
    if (!(L > 0.0f)) {
        *Pitch = *Yaw = *Distance = *DotProduct = 0.0f;
        return;
    }
    Vec3 u = v * (1.0f / L);
    Vec3 dof = GetR(Project->Dof);
    *Distance = L;
    *DotProduct = Dot(u, dof);
    *Pitch = -std::clamp(Dot(u, GetR(Project->Up)), -1.0f, 1.0f);
    float r = Dot(u, GetR(Project->Right));
    float s = dof.z * u.x - dof.x * u.z >= 0 ? 1.0f : -1.0f;
    *Yaw = r == 0.0f ? 1.0f : s * std::min(std::fabs(r), 1.0f);
}

namespace {

bool Aircraft(int type) { return type == 0 || type == 40; }

void Aim(AIStruct* ai, float x, float y, float z, float gravity) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p->LookFor || !BodyOf(p->LookFor)) return;
    VertexStruct correction = AsR(Vec3{x, y, z});
    SetTargetTo(ai, &correction, BodyOf(p->LookFor), gravity);
}

void GuardOrPatrol(AIStruct* ai) {
    if (ai->Mode & AI_GUARD)
        SetGuardPosition(ai);
    else
        SetPatrolPosition(ai, 0, 0.25f);
}

}  // namespace

void UpdateAIRoute(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) return;
    switch (p->Type) {
        case 0: case 40:
            UpdateAware(ai);
            SetPatrolPosition(ai, 0, 0.25f);
            Aim(ai, 0, 0, 0, 0);
            SetAIPlaneParameters(ai);
            break;
        case 20: case 41: case 54: case 48: case 49:
            UpdateAware(ai);
            if (p->Type == 20)
                Aim(ai, 0, -10, 0, 0);
            else if (p->Type == 41)
                Aim(ai, 0, -10, 0, 1);
            else
                Aim(ai, 0, -5, 0, 0);
            SetAIAAGunParameters(ai);
            break;
        case 2: case 30:
            UpdateAware(ai);
            Aim(ai, 0, -30, 0, 1);
            GuardOrPatrol(ai);
            SetAICarParameters(ai);
            break;
        case 31: case 8: case 13: case 18: case 29:
            UpdateAware(ai);
            Aim(ai, 0, -15, 0, 1);
            GuardOrPatrol(ai);
            SetAICarParameters(ai);
            break;
        case 24: case 28: case 51: case 52:
            GuardOrPatrol(ai);
            if (ai->Mode & AI_ATTACK) {
                Error("Sub and battleship cannot attack.");
                return;
            }
            SetAICarParameters(ai);
            break;
        case 9: case 46: case 14: case 6: case 7: case 43: case 44: case 22: case 5: case 11: case 42:
        case 38: case 34: case 12: case 10: case 36: case 55: case 56: case 35: case 50: case 33: case 32:
            SetAIGuardParameters(ai);
            break;
        case 25: case 53:
            GuardOrPatrol(ai);
            SetAIZeppelinParameters(ai);
            break;
        default:
            break;  // the target point and the scientist never get input
    }
}

void SetAIGuardParameters(AIStruct* ai) {
    UpdateAware(ai);
    OrgPlayerStruct* p = ai->pPlayer;
    if (!(ai->Flags & AI_ACTIVE)) {
        SetParameters(p, 0, 0, 0, 0, 0);
        return;
    }
    if (((ai->Action & ACTION_MOVE) && CalcCurrentPathNode(ai) == 1) || ActionTimerExpired(ai)) {
        if (!p) {
            Error("AI without player in SetAIGuard...");
            return;
        }
        NewAction(ai);
    }
    OrgProjectStruct* body = BodyOf(p);
    OrgProjectStruct* fire = FiringPart(ai);
    VertexStruct at = ProjectWorldPosition(body);
    float yaw = 0.0f, speed = 0.0f;
    uint8_t status = 0;
    if (ai->Action & (ACTION_GUARD | ACTION_SHOOT)) {
        if (!p->LookFor || !BodyOf(p->LookFor)) {
            SetActionTimer(ai, 0.0f);
            SetParameters(p, 0, 0, 0, 0, 0);
            return;
        }
        VertexStruct none{};
        SetTargetTo(ai, &none, BodyOf(p->LookFor), 1.0f);
        float pitch, distance, dot;
        GetParameters(ai, fire, &at, &ai->TargetTo, &pitch, &yaw, &distance, &dot);
        if (!((ai->Action & ACTION_SHOOT) && ClearLof(ai) && TargetInRange(ai))) {
            SetActionTimer(ai, 0.0f);
        } else if (dot < 0.0f && std::fabs(yaw) < 0.05f) {
            if (ai->Action & ACTION_CROUCH) {
                ai->Action &= ~ACTION_CROUCH;
                status = AI_CROUCH;
            } else if (ai->Shooting == 1) {
                status = AI_FIRE;
            } else {
                const OrgProjectStruct* tb = BodyOf(p->LookFor);
                Vec3 h{at.RX - ai->TargetTo.RX, 0.0f, at.RZ - ai->TargetTo.RZ};
                float len = Length(h);
                if (len > 0.0f && Dot(GetR(tb->Dof), h * (1.0f / len)) > 0.9995f) {
                    float now = static_cast<float>(gPacketCounter);
                    if (ai->ShootTimeEnd > now + 54.6f && ai->EventStart + ai->EventLength > now + 54.6f)
                        status = AI_DODGE;
                    else if (!IsRollingOver(p))
                        SetActionTimer(ai, 0.0f);
                }
            }
        }
    } else if (ai->Action & ACTION_MOVE) {
        int node = CalcCurrentPathNode(ai);
        bool recheck = ((body->ProInx ^ gPacketCounter) & 7) == 0 &&
                       IsPlayerInPath(ai, ai->SafePath, ai->CurrentPathNode, 25);
        if (node == -1 || recheck) {
            GetAIPath(ai, ai->MoveTo.RX, ai->MoveTo.RZ);
        }
        VertexStruct to{};
        if (p->Type == 32) {
            SetPatrolPosition(ai, 0, 1.0f);
            to = ai->MoveTo;
        } else {
            int c = std::min(ai->CurrentPathNode + 2, AI_PATH_POINTS - 1);
            SetR(to, ai->SafePath[c].RX, at.RY, ai->SafePath[c].RZ);
        }
        float pitch, distance, dot;
        GetParameters(ai, fire, &at, &to, &pitch, &yaw, &distance, &dot);
        speed = ai->Aware != 0.0f ? 1.0f : 0.5f;
        int c = std::min(ai->CurrentPathNode, AI_PATH_POINTS - 2);
        if (std::fabs(yaw) > 0.925f || (PathEnd(ai->SafePath[c]) && PathEnd(ai->SafePath[c + 1])) ||
            (p->Flags & PLAYER_HIT))
            speed = 0.0f;
        if ((ai->Action & ACTION_UNTILBLOCKED) && !ClearLof(ai)) SetActionTimer(ai, 0.0f);
        if ((ai->Action & ACTION_UNTILCLEAR) && ClearLof(ai)) SetActionTimer(ai, 0.0f);
    }
    SetParameters(p, 0.0f, 0.0f, yaw, speed, status);
}

void SetAIAAGunParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!(ai->Flags & AI_ACTIVE)) SetParameters(p, 0, 0, 0, 0, 0);
    if (!p->LookFor) {
        SetParameters(p, 0, 0, 0, 0, 0);
        return;
    }
    OrgProjectStruct* fire = FiringPart(ai);
    VertexStruct from = ProjectWorldPosition(fire);
    float pitch, yaw, distance, dot;
    GetParameters(ai, fire, &from, &ai->TargetTo, &pitch, &yaw, &distance, &dot);
    uint8_t status = 0;
    if (!ClearLof(ai)) {
        pitch = yaw = 0.0f;
    } else if ((ai->Mode & AI_ATTACK) && ai->Shooting == 1 && TargetInRange(ai)) {
        if (dot < (p->Type == 20 ? -0.95f : -0.98f)) status = AI_FIRE;
    }
    SetParameters(p, pitch, std::clamp(yaw, -0.2f, 0.2f), 0.0f, 0.0f, status);
}

void SetAICarParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    VertexStruct at = ProjectWorldPosition(body);
    ai->MoveTo.RY = at.RY;
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    float throttle = 0.0f;
    if (!(ai->Mode & AI_GUARD) && ai->nRoutes > 0) {
        Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
        Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
        Vec3 leg = next - cur;
        float len = Length(leg);
        // A leg of no length is done: no throttle.
        if (len > 0.0f) {
            float along = Dot(GetR(body->Speed), leg * (1.0f / len));
            if (ai->RouteWidth == 0.0f || along < len / (ai->RouteWidth * 36.4f)) throttle = 0.1f;
        }
    }
    float turretPitch = 0.0f, turretYaw = 0.0f;
    uint8_t status = 0;
    if (ai->PipeIndex > 0) {
        OrgProjectStruct* fire = FiringPart(ai);
        float tDistance, tDot;
        GetParameters(ai, fire, &at, &ai->TargetTo, &turretPitch, &turretYaw, &tDistance, &tDot);
        if (!ClearLof(ai)) {
            turretPitch = turretYaw = 0.0f;
        } else if (TargetInRange(ai) && tDot < -0.95f && ai->Shooting == 1) {
            status = AI_FIRE;
        }
    }
    SetParameters(p, turretPitch, std::clamp(turretYaw, -0.25f, 0.25f), yaw, throttle, status);
}

void SetAIZeppelinParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    OrgProjectStruct* body = BodyOf(p);
    VertexStruct at = ProjectWorldPosition(body);
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    yaw -= 0.5f * body->Speed.PY;
    float thrust = 1.0f - 0.4f * std::fabs(yaw) - 0.4f * std::fabs(pitch) >= body->PartOfPower ? 1.0f : -1.0f;
    if (ai->Mode == AI_GUARD) {
        body->Speed.RX = body->Speed.RY = body->Speed.RZ = 0.0f;
        body->Force.RX = body->Force.RY = body->Force.RZ = 0.0f;
        body->Flag &= ~PRO_MOVES;
        pitch = yaw = thrust = 0.0f;
    } else {
        body->Flag |= PRO_MOVES;
    }
    SetCollisionFlags(body);
    SetParameters(p, pitch, 0.0f, yaw, thrust, p->ShipStatus);
}

void SetAIPlaneParameters(AIStruct* ai) {
    OrgPlayerStruct* p = ai->pPlayer;
    if (!p) {
        Error("NULL AIPlayer in SetAIPlane()");
        return;
    }
    if (PlayerIsDead(p, DEAD_CHECK_HOOK)) {
        Error("Player dead in SetAIPlane()");
        return;
    }
    OrgProjectStruct* body = BodyOf(p);
    if (!body->ShadowProject) {
        Error("No shadow for plane.");
        return;
    }
    float ground = body->ShadowProject->Position.RY;
    float above = ground - ai->MoveTo.RY;
    if (above >= 0.0f && above <= 100.0f) ai->MoveTo.RY = ground - 100.0f;
    VertexStruct at = ProjectWorldPosition(body);
    float pitch, yaw, distance, dot;
    GetParameters(ai, body, &at, &ai->MoveTo, &pitch, &yaw, &distance, &dot);
    float tPitch, tYaw, tDistance = 0.0f, tDot = 0.0f;
    GetParameters(ai, body, &at, &ai->TargetTo, &tPitch, &tYaw, &tDistance, &tDot);
    float h = ground - at.RY;
    float yawTerm;
    if (h < 200.0f) {
        yawTerm = 0.1f * yaw;
    } else {
        yawTerm = yaw;
        yaw *= 0.8f;
    }
    float roll = std::clamp(yawTerm + 0.6f * (body->Right.RY - Dot(GetP(body->Speed), GetR(body->Dof))), -1.0f, 1.0f);
    yaw = std::clamp(yaw, -1.0f, 1.0f);
    uint8_t status = 0;
    if (p->LookFor && (ai->Mode & AI_ATTACK)) {
        if (!Aircraft(p->LookFor->Type)) {
            float fall = Gravity > 0.0f ? Length(GetR(body->Speed)) * std::sqrt(std::max(0.0f, 1.5f * h / Gravity)) : 0.0f;
            if (std::fabs(fall - tDistance) < 20.0f && tDot < -0.25f) status = AI_CROUCH;
        } else if (ClearLof(ai) && tDot < -0.995f && ai->Shooting == 1 && TargetInRange(ai)) {
            status = AI_FIRE;
        }
    }
    float throttle = 0.0f;
    if (!(ai->Mode & AI_GUARD)) {
        throttle = 1.0f;
        const Vec3 cur = GetR(ai->pRoutes[ai->CurrentRoute].Position);
        const Vec3 next = GetR(ai->pRoutes[(ai->CurrentRoute + 1) % ai->nRoutes].Position);
        if (at.RY - body->RadiusR < next.y) {
            if (h >= 200.0f && body->PartOfPower > 0.8f)
                throttle = -0.5f;
            else if (next.y > cur.y && h >= 50.0f && h < 200.0f)
                throttle = -1.0f;
            else if (h < 50.0f && Length(GetR(body->Speed)) > 2.5f - std::fabs(yaw) && body->PartOfPower > 0.1f)
                throttle = -1.0f;
        }
    }
    SetParameters(p, pitch, roll, yaw, throttle, status);
}

// ---- Tests ----

void ResetAIForTest() {
    while (AIList) {
        AIStruct* ai = AIList;
        AIList = ai->Next;
        std::free(ai->pRoutes);
        // An actor in the roster's tables belongs to the roster.
        OrgPlayerStruct* p = ai->pPlayer;
        bool inTable = false;
        for (int i = 0; i < nPlayers && !inTable; ++i) inTable = pPlayers[i] == p;
        for (int i = 0; i < nNotUsedPlayers && !inTable; ++i) inTable = pNotUsedPlayers[i] == p;
        if (p && !inTable) {
            if (IsLive(p)) RemoveOrderPlayer(p);
            std::free(p);
        }
        std::free(ai);
    }
    for (int i = 0; i < nSpawns; ++i) {
        std::free(pSpawns[i]->pRoutes);
        std::free(pSpawns[i]);
    }
    std::free(pSpawns);
    pSpawns = nullptr;
    nSpawns = spawnCapacity = 0;
    InhibitSpawn = 0;
    ResetAITempParametersForTest();
    ResetAIAlertList();
    alertCounter = -1;
    // The ray records lived in the engine's chunk memory, emptied with the engine.
    FreeRays = nullptr;
    coversDone = false;
    CoverMax = 0;
}

void ResetAITempParametersForTest() {
    tempParamsRead = false;
    nTempAIs = 0;
}
