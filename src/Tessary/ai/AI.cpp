#include "Tessary/ai/AI.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmalloc.h"
#include "3dcode/3dload.h"
#include "3dcode/Camera.h"
#include "Misc/Event.h"
#include "Network/MultiPlayer.h"
#include "Network/Players.h"
#include "Script/Scrinst.h"
#include "Script/Screxec.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/combat/Weapon.h"
#include "Tessary/shell/Fatal.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/names.h"

AIStruct* AIList = nullptr;
SpawnStruct** pSpawns = nullptr;
int nSpawns = 0;
int InhibitSpawn = 0;
TempAIStruct TempAIParams[AI_MAX_TEMP_ROWS];
int nTempAIs = 0;

namespace {

// Codes of PlayerIsDead's callers, named in its fatal message.
constexpr int DEAD_CHECK_CLOSEST = 1;

constexpr float TURN_HALF = 3.1415925f;
constexpr double TICKS_PER_SECOND = 36.4;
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

void SetR(VertexStruct& v, float x, float y, float z) {
    v.RX = x;
    v.RY = y;
    v.RZ = z;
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
            std::fabs(static_cast<double>(row.TimeDelta) * TICKS_PER_SECOND) >= 2147483647.0) {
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
        if (pAI) pAI->MaxShootTimeDelta = static_cast<int32_t>(static_cast<double>(row.TimeDelta) * TICKS_PER_SECOND);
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
        // The action timer runs out at once here once the AI's decisions exist
        // (SetActionTimer with 0 seconds), so it decides again in its next update.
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
    // Only the records of created actors are read.
    if (!IsLive(Player)) {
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
    // The alert ring's slots that hold the actor are cleared here once the AI's
    // perception exists.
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
        Error("LoadAIPlayerInfo() the save game ends inside an AI record");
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
    else if (ai->CurrentPathNode < 0 || ai->CurrentPathNode >= AI_PATH_POINTS)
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
            Error("LoadAIPlayerInfo() %s: the save game ends inside route point %d of %d", ai->ScriptName, i,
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
    // The alert ring is emptied here once the AI's perception exists.
}

// ---- Per tick ----

void UpdateAIs() {
    for (AIStruct* ai = AIList; ai;) {
        AIStruct* next = ai->Next;
        if (ai->AttackRange > ai->SeeRadius) ai->AttackRange = ai->SeeRadius;
        // Bursts of fire start and end here once the AI's decisions exist
        // (GenerateNewShootTimeEnd when gPacketCounter reaches ShootTimeEnd).
        if (PlayerIsDead(ai->ClosestPlayer, DEAD_CHECK_CLOSEST)) ai->ClosestPlayer = nullptr;
        // An AI whose own actor lives runs its type's update here once perception,
        // decisions and steering exist (UpdateAIRoute).
        ai = next;
    }
    // The alert ring is emptied here once the AI's perception exists.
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
}

void ResetAITempParametersForTest() {
    tempParamsRead = false;
    nTempAIs = 0;
}
