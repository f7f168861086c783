#include "game/Misc/World.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Light.h"
#include "game/Network/Players.h"
#include "game/Network/Respawn.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Vehicles.h"
#include "system/Fatal.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "game/Misc/SaveGameFile.h"

ShortVertexStruct TeamAPositions[MAX_TEAM_POSITIONS];
ShortVertexStruct TeamBPositions[MAX_TEAM_POSITIONS];
uint16_t nTeamAPositions = 0;
uint16_t nTeamBPositions = 0;

namespace {

WorldObjectStruct* WorldObjects = nullptr;

// ---- The world file's text, read the way scanf reads it ----

struct TextReader {
    const char* at;
    const char* end;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void SkipBlanks(TextReader& r) {
    while (r.at < r.end && IsBlank(*r.at)) ++r.at;
}

// A literal word matches only exactly, with nothing skipped before it.
bool Literal(TextReader& r, const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(r.end - r.at) < n || std::memcmp(r.at, word, n) != 0) return false;
    r.at += n;
    return true;
}

// A number as %f reads it; false when none starts here.
bool Number(TextReader& r, float* value) {
    SkipBlanks(r);
    char text[256];
    size_t n = 0;
    while (r.at + n < r.end && n + 1 < sizeof text && !IsBlank(r.at[n]) && r.at[n] != ',' && r.at[n] != '\0') {
        text[n] = r.at[n];
        ++n;
    }
    text[n] = 0;
    char* stop = nullptr;
    float f = std::strtof(text, &stop);
    if (stop == text) return false;
    r.at += stop - text;
    *value = f;
    return true;
}

// "<label> %f,%f,%f\n" (comma set) or "<label> %f %f %f\n": the number of
// values read. A comma must follow its number at once.
int Vector(TextReader& r, const char* label, bool commas, float v[3]) {
    if (!Literal(r, label)) return 0;
    int n = 0;
    for (; n < 3; ++n) {
        if (n > 0 && commas && !Literal(r, ",")) break;
        if (!Number(r, &v[n])) break;
    }
    if (n == 3) SkipBlanks(r);
    return n;
}

enum class NameRead { None, Ok, TooLong };

// "Name:%s\n", at most 19 characters kept; a longer name is reported with its
// first characters in name.
NameRead Name(TextReader& r, char name[64]) {
    if (!Literal(r, "Name:")) return NameRead::None;
    SkipBlanks(r);
    size_t n = 0;
    while (r.at < r.end && !IsBlank(*r.at) && *r.at != '\0') {
        if (n < 63) name[n] = *r.at;
        ++n;
        ++r.at;
    }
    name[n < 63 ? n : 63] = 0;
    if (n == 0) return NameRead::None;
    SkipBlanks(r);
    return n < WORLD_NAME_SIZE ? NameRead::Ok : NameRead::TooLong;
}

struct WorldEntry {
    char name[64];
    float translation[3];
    float dof[3], up[3], right[3];
};

enum class EntryRead { End, Ok };

// One entry of five lines. A short Translation line is fatal in the placement
// pass; a missing or short vector line ends the pass. A file that ends inside an
// entry was cut short: fatal, naming the file (the objects after the cut would
// be missing, and the first script to want one would be named instead).
EntryRead ReadEntry(TextReader& r, WorldEntry& e, bool placementPass, const char* path) {
    NameRead name = Name(r, e.name);
    if (name == NameRead::None) return EntryRead::End;
    if (name == NameRead::TooLong) {
        Error("LoadWorld(%s) name longer than %d characters", e.name, WORLD_NAME_SIZE - 1);
        return EntryRead::End;
    }
    if (Vector(r, "Translation:", true, e.translation) < 3) {
        if (placementPass) Error("LoadWorld(%s)\n", e.name);
        return EntryRead::End;
    }
    if (Vector(r, "Dof:", false, e.dof) < 3 || Vector(r, "Up:", false, e.up) < 3 ||
        Vector(r, "Right:", false, e.right) < 3) {
        SkipBlanks(r);
        if (placementPass && r.at >= r.end) Error("LoadWorld(%s) ends inside the entry of %s", path, e.name);
        return EntryRead::End;
    }
    ReplaceSymbol(e.name, '_', '.');
    return EntryRead::Ok;
}

// The name up to its first ".".
void BaseName(const char* name, char base[WORLD_NAME_SIZE]) {
    size_t n = 0;
    while (name[n] && name[n] != '.' && n + 1 < WORLD_NAME_SIZE) {
        base[n] = name[n];
        ++n;
    }
    base[n] = 0;
}

void AddRespawnPos(int team, const float at[3]) {
    ShortVertexStruct* table = team == 0 ? TeamAPositions : TeamBPositions;
    uint16_t& count = team == 0 ? nTeamAPositions : nTeamBPositions;
    table[count] = {at[0], at[1], at[2]};
    ++count;
    if (count >= MAX_TEAM_POSITIONS) Error("AddRespawnPos() out of range");
}

void AddProjectIndex(const char* name, int projectIndex) {
    auto* record = static_cast<WorldObjectStruct*>(std::calloc(1, sizeof(WorldObjectStruct)));
    if (!record) {
        Error("out of mem 1");
        return;
    }
    std::printf("AddProjectIndex(%s, Pro[%d])\n", name, projectIndex);
    std::strncpy(record->NameAndExt, name, WORLD_NAME_SIZE - 1);
    record->ProjectIndex = projectIndex;
    record->Next = WorldObjects;
    WorldObjects = record;
}

const WorldObjectStruct* RecordOf(int projectIndex) {
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next)
        if (w->ProjectIndex == projectIndex) return w;
    return nullptr;
}

void ClearFlag(OrgProjectStruct* p, uint32_t bit) {
    p->Flag &= ~bit;
    SetCollisionFlags(p);
}

void PlaceEntry(const WorldEntry& e) {
    std::printf("Load: %s\n", e.name);
    int k = GetProject(e.name, 1);
    if (k < 0) return;
    AddProjectIndex(e.name, k);
    OrgProjectStruct* p = Pro[k];
    // Only an object whose script starts it moves by itself.
    ScriptInstanceStruct* instance = p->pScriptInstance;
    if (!instance || !FindFunction("startup", instance->ScriptCode)) {
        ClearFlag(p, PRO_MOVES);
        ClearFlag(p, PRO_ROTATES);
        ClearFlag(p, PRO_HITLAND);
    }
    if (p->RadiusR == 0.0f) {
        ClearFlag(p, PRO_MOVES);
        ClearFlag(p, PRO_ROTATES);
        ClearFlag(p, PRO_HITLAND);
        ClearFlag(p, PRO_HITOBJECTS);
    }
    PlaceProject(p, e.translation[0], e.translation[1], e.translation[2]);
    // The file's Right line is the forward axis and its Dof line the right axis;
    // Up is made again from the two.
    p->Dof.RX = e.right[0], p->Dof.RY = e.right[1], p->Dof.RZ = e.right[2];
    p->Up.RX = e.up[0], p->Up.RY = e.up[1], p->Up.RZ = e.up[2];
    p->Right.RX = e.dof[0], p->Right.RY = e.dof[1], p->Right.RZ = e.dof[2];
    MakeUnitVectorR(&p->Dof, 15);
    p->Up.RX = p->Dof.RY * p->Right.RZ - p->Dof.RZ * p->Right.RY;
    p->Up.RY = p->Dof.RZ * p->Right.RX - p->Dof.RX * p->Right.RZ;
    p->Up.RZ = p->Dof.RX * p->Right.RY - p->Dof.RY * p->Right.RX;
    MakeUnitVectorR(&p->Up, 15);
    p->Right.RX = p->Up.RY * p->Dof.RZ - p->Up.RZ * p->Dof.RY;
    p->Right.RY = p->Up.RZ * p->Dof.RX - p->Up.RX * p->Dof.RZ;
    p->Right.RZ = p->Up.RX * p->Dof.RY - p->Up.RY * p->Dof.RX;
    MakeUnitVectorR(&p->Right, 15);
    // A loose world item is highlighted for the player and, under the multiplayer
    // rules, recorded for its rebirth.
    if (p->Flag & PRO_WORLDITEM) {
        HighlightItem(k);
        AddWorldItem(p);
    }
}

// "lit.<n>" in any letter case: a baked white light of radius 10 n.
void BakeLight(const WorldEntry& e) {
    const char* digits = e.name + 4;
    bool named = NameEquals(e.name, "lit.", 4);
    const char* at = digits;
    bool negative = false;
    if (named && (*at == '+' || *at == '-')) negative = *at++ == '-';
    long long radius = 0;
    const char* first = at;
    while (named && *at >= '0' && *at <= '9') radius = radius * 10 + (*at++ - '0');
    if (!named || at == first) {
        std::printf("LoadWorld() light %s has no radius\n", e.name);
        return;
    }
    if (negative) radius = -radius;
    VertexStruct v{};
    v.RX = e.translation[0], v.RY = e.translation[1], v.RZ = e.translation[2];
    LightWorldAtPosition(&v, static_cast<float>(radius * 10));
}

// Reads a 32-bit little-endian value; false at the end of the data.
bool TakeLE32(const uint8_t*& at, const uint8_t* end, int32_t* value) {
    if (end - at < 4) return false;
    *value = static_cast<int32_t>(GetLE32(at));
    at += 4;
    return true;
}

// The number of entries of the placement pass.
int PlaceWorld(const uint8_t* bytes, size_t size, const char* path) {
    const char* text = reinterpret_cast<const char*>(bytes);
    WorldEntry e{};
    int entries = 0;

    // Placement pass: objects and start points.
    TextReader r{text, text + size};
    while (ReadEntry(r, e, true, path) == EntryRead::Ok) {
        ++entries;
        char base[WORLD_NAME_SIZE];
        BaseName(e.name, base);
        if (NameEquals(base, "TeamAPos") || NameEquals(base, "redstart"))
            AddRespawnPos(0, e.translation);
        else if (NameEquals(base, "TeamBPos"))
            AddRespawnPos(1, e.translation);
        else if (!NameEquals(base, "lit"))
            PlaceEntry(e);
    }

    // Light pass, once every object that takes the light is in place.
    r = {text, text + size};
    while (ReadEntry(r, e, false, path) == EntryRead::Ok) {
        char base[WORLD_NAME_SIZE];
        BaseName(e.name, base);
        if (NameEquals(base, "lit")) BakeLight(e);
    }
    return entries;
}

}  // namespace

void ReplaceSymbol(char* text, char oldSymbol, char newSymbol) {
    for (; *text; ++text)
        if (*text == oldSymbol) *text = newSymbol;
}

void LoadWorld(const char* path) {
    std::printf("LoadWorld(%s)\n", path);
    ReadingFile reading(path);
    FreeWorldObjects();
    nTeamAPositions = nTeamBPositions = 0;
    FILE* fp = gfopen(path, "rb");
    if (!fp) {
        std::printf("Worldfile not found!\n");
        return;
    }
    std::vector<uint8_t> bytes;
    bool read = fs_ReadRest(fp, bytes);
    std::fclose(fp);
    if (!read) {
        Error("LoadWorld(%s) cannot be read", path);
        return;
    }
    // An empty file is a level without world objects, as a missing one is, but
    // said so; text that holds no entry at all is no world file.
    bool blank = true;
    for (uint8_t c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
    if (blank) {
        std::printf("LoadWorld(%s) is empty: the level has no world objects\n", path);
        return;
    }
    if (PlaceWorld(bytes.data(), bytes.size(), path) == 0) Error("LoadWorld(%s) holds no world entry", path);
}

void LoadWorldFromMemory(const uint8_t* bytes, size_t size) {
    FreeWorldObjects();
    nTeamAPositions = nTeamBPositions = 0;
    PlaceWorld(bytes, size, "the world in memory");
}

void FreeWorldObjects() {
    std::printf("FreeWorldObjects()\n");
    while (WorldObjects) {
        WorldObjectStruct* next = WorldObjects->Next;
        std::free(WorldObjects);
        WorldObjects = next;
    }
    ResetWorldItems();
}

int FindProjectIndex(const char* NameAndExt) {
    if (!NameAndExt) return -1;
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next)
        if (NameEquals(w->NameAndExt, NameAndExt, WORLD_NAME_SIZE)) return w->ProjectIndex;
    return -1;
}

const char* FindProjectNameAndExtension(int ProjectIndex) {
    const WorldObjectStruct* w = RecordOf(ProjectIndex);
    return w ? w->NameAndExt : nullptr;
}

const char* FindProjectNameExtension(int ProjectIndex) {
    const WorldObjectStruct* w = RecordOf(ProjectIndex);
    if (!w) return nullptr;
    const char* dot = std::strchr(w->NameAndExt, '.');
    return dot ? dot + 1 : nullptr;
}

int FindProjectOrder(int ProjectIndex) {
    int order = 0;
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next, ++order)
        if (w->ProjectIndex == ProjectIndex) return order;
    Error("FindProjectOrder(%d) not found", ProjectIndex);
    return -1;
}

int FindOrderProjectIndex(int Order) {
    int order = 0;
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next, ++order)
        if (order == Order) return w->ProjectIndex;
    Error("FindOrderProjecIndex() not found");
    return -1;
}

int GetPlayerType(const char* name) {
    if (!name) return -1;
    for (int type = 0; PlayerTypeNames[type]; ++type) {
        const char* t = PlayerTypeNames[type];
        size_t i = 0;
        for (;; ++i) {
            if (name[i] == '.') return type;
            if (name[i] == 0) {
                if (t[i] == 0) return type;
                break;
            }
            if (FoldAscii(static_cast<unsigned char>(name[i])) != FoldAscii(static_cast<unsigned char>(t[i]))) break;
        }
    }
    return -1;
}

void AddNotUsedPlayers() {
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next) {
        if (w->ProjectIndex < 0 || w->ProjectIndex >= PMax) continue;
        OrgProjectStruct* p = Pro[w->ProjectIndex];
        if (p->nTotalVertices != 0) continue;
        int type = GetPlayerType(w->NameAndExt);
        if (type == -1) continue;
        NewVehicle(type, p->Position.RX, p->Position.RY, p->Position.RZ, p->LandFace);
    }
}

void SaveProjectIndices(FILE* fp) {
    std::vector<uint8_t> image(4);
    int32_t count = 0;
    for (const WorldObjectStruct* w = WorldObjects; w; w = w->Next) {
        ++count;
        uint8_t record[4 + WORLD_SAVED_NAME_SIZE] = {};
        PutLE32(record, static_cast<uint32_t>(w->ProjectIndex));
        // The first 13 bytes of the name, zero after its end.
        size_t n = std::strlen(w->NameAndExt);
        std::memcpy(record + 4, w->NameAndExt, n < WORLD_SAVED_NAME_SIZE ? n : WORLD_SAVED_NAME_SIZE);
        image.insert(image.end(), record, record + sizeof record);
    }
    PutLE32(image.data(), static_cast<uint32_t>(count));
    if (std::fwrite(image.data(), 1, image.size(), fp) != image.size()) Error("SaveProjectIndices() write failed");
}

size_t LoadProjectIndicesFromMemory(const uint8_t* bytes, size_t size) {
    FreeWorldObjects();
    const uint8_t* at = bytes;
    const uint8_t* end = bytes + size;
    int32_t count = 0;
    if (!TakeLE32(at, end, &count)) {
        Error("LoadProjectIndices() %s cut short", GameFPName);
        return 0;
    }
    if (count < 0 || count > PMax) {
        Error("LoadProjectIndices() %d objects for %d projects", count, PMax);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        if (!TakeLE32(at, end, &index) || end - at < WORLD_SAVED_NAME_SIZE) {
            Error("LoadProjectIndices() %s cut short", GameFPName);
            return 0;
        }
        if (index < 0 || index >= PMax) {
            Error("LoadProjectIndices() project %d out of range", index);
            return 0;
        }
        char name[WORLD_NAME_SIZE] = {};
        std::memcpy(name, at, WORLD_SAVED_NAME_SIZE);
        at += WORLD_SAVED_NAME_SIZE;
        AddProjectIndex(name, index);
    }
    return static_cast<size_t>(at - bytes);
}

void LoadProjectIndices(FILE* fp) {
    // The section has no length of its own: read the count, then the records.
    uint8_t head[4];
    if (std::fread(head, 1, 4, fp) != 4) {
        FreeWorldObjects();
        Error("LoadProjectIndices() %s cut short", GameFPName);
        return;
    }
    int32_t count = static_cast<int32_t>(GetLE32(head));
    std::vector<uint8_t> section(head, head + 4);
    if (count > 0 && count <= PMax) {
        size_t body = static_cast<size_t>(count) * (4 + WORLD_SAVED_NAME_SIZE);
        section.resize(4 + body);
        section.resize(4 + std::fread(section.data() + 4, 1, body, fp));
    }
    LoadProjectIndicesFromMemory(section.data(), section.size());
}
