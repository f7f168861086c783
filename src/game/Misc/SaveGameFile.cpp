/*
 * Writes a single-player game as a run of sections without tags or lengths, and rebuilds the
 * running level from such a file. Saving goes through a scratch file that replaces the old save
 * once it is complete. Loading empties the world, reads the sections in the order they were
 * written and puts each project back at its saved index, since players, bindings and script events
 * name projects by index. GameFP and GameFPName are shared by the section code while a file is
 * open, the name serving the error texts. Checks of lists, bindings and players end a load, before
 * time runs again.
 */
#include "game/Misc/SaveGameFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGame.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/SavePlayers.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrfunc.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Effects.h"
#include "system/Fatal.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Font.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/bytes.h"
#include "platform/fs.h"

FILE* GameFP = nullptr;
namespace {
// Stands in for the file name when no save is open, so an error text printed then still has a
// valid string. LoadGame(slot) passes a name from its own stack, which is why the pointer goes
// back to this constant.
const char* const NO_GAME_FILE = "the save game";
}
const char* GameFPName = NO_GAME_FILE;

namespace {

// Saved project indices lie below this; the renumbering table has one entry each.
constexpr int SAVE_MAX_PROJECTS = 8192;
// The sum of the fixed layout: data index 4, project index 2, name 32, mass 4, six vertices of 40,
// five floats, health 2, two flag words, four single bytes, light radius 4 and hit handler code 4.
// A change of any field moves the offsets in PutRecordBody, CheckRecordNumbers and GetRecordBody
// together.
constexpr int PROJECT_RECORD_SIZE = 324;
// At most 31 characters and a closing zero, which the loader insists on.
constexpr int PROJECT_NAME_SIZE = 32;

// The byte before each entry of the projects section. 0 is followed by six bytes that just keep an
// index taken, 1 by a full record and its script state, 2 by nothing. STATUS_PARKED is used in the
// renumbering table alone; in a file it is refused like any unknown status.
enum : uint8_t { STATUS_PLACEHOLDER = 0, STATUS_SAVED = 1, STATUS_END = 2, STATUS_PARKED = 3 };

// These projects belong to the landscape and outlive KillAllProjects. SaveProjects writes nothing
// for them, so on a load they keep the slots they already have, and no saved entry may claim one
// of those.
bool IsSpecialProject(int i) {
    return i == gLandView || i == gLandScape || i == gHorizon || i == gWaterBottom || i == SunProInx;
}

void NextTick() {
    ++gPacketCounter;
    CheckEvents();
}

// A project that the projects section holds with its whole record.
bool IsSavedProject(const OrgProjectStruct* p) {
    // A project with an EventStart other than -1, or one that is part of an actor, fails here and
    // is written as a placeholder, which still keeps its index.
    return p && (p->Flag & PRO_INUSE) && p->EventStart == -1 && !p->Player;
}

// A short write is just printed here. The stream keeps its error flag, and SaveGame tests that
// once after the last section, so callers need no check of their own.
void Write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, GameFP) != size) std::printf("SaveGame() write failed\n");
}
// Fixed as four bytes, lowest first, whatever the machine's own order: 258 becomes 02 01 00 00.
void WriteI32(int32_t v) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    Write(b, 4);
}

int32_t ReadI32(const char* section) {
    uint8_t b[4];
    ReadSaveGame(GameFP, b, 4, section);
    return static_cast<int32_t>(GetLE32(b));
}

// Fills 40 bytes: Inx at 0, float i at 4 + 4 * i (SY, the eighth, at 32), the colour at 36 to 38
// and a zero at 39. GetVertex must list the floats in the same order.
void PutVertex(uint8_t* at, const VertexStruct& v) {
    PutLE32(at, static_cast<uint32_t>(v.Inx));
    const float f[8] = {v.RX, v.RY, v.RZ, v.PX, v.PY, v.PZ, v.SX, v.SY};
    for (int i = 0; i < 8; ++i) PutLEFloat(at + 4 + 4 * i, f[i]);
    at[36] = v.R, at[37] = v.G, at[38] = v.B;
    at[39] = 0;
}
VertexStruct GetVertex(const uint8_t* at) {
    VertexStruct v{};
    v.Inx = static_cast<int>(GetLE32(at));
    float* f[8] = {&v.RX, &v.RY, &v.RZ, &v.PX, &v.PY, &v.PZ, &v.SX, &v.SY};
    for (int i = 0; i < 8; ++i) *f[i] = GetLEFloat(at + 4 + 4 * i);
    v.R = at[36], v.G = at[37], v.B = at[38];
    return v;
}

// The hit handler as a code on disk: 1 crushed by vehicles, 2 a tree, 0 any other.
int ExplodeCode(const OrgProjectStruct* p) {
    if (p->ExplodeFunction == CrushedByVehicle) return 1;
    if (p->ExplodeFunction == TreeExplodeFunction) return 2;
    return 0;
}
// Code 0, or an unknown one, leaves the handler the project already has from GetProject.
void InstallExplodeCode(OrgProjectStruct* p, int code) {
    if (code == 1) p->ExplodeFunction = CrushedByVehicle;
    if (code == 2) p->ExplodeFunction = TreeExplodeFunction;
}

// The fixed record from the mass on (offset 38 to 324).
void PutRecordBody(uint8_t* r, const OrgProjectStruct* p) {
    PutLEFloat(r + 38, p->Mass);
    const VertexStruct* v[6] = {&p->Dof, &p->Up, &p->Right, &p->Position, &p->Speed, &p->Acceleration};
    // Dof starts at 42 and Acceleration at 42 + 40 * 5 = 242, which ends at 282, where the five
    // floats begin.
    for (int i = 0; i < 6; ++i) PutVertex(r + 42 + 40 * i, *v[i]);
    const float f[5] = {p->DragInDof, p->DragNotDof, p->DragRotate, p->InstanceModifier, p->GravityModifier};
    for (int i = 0; i < 5; ++i) PutLEFloat(r + 282 + 4 * i, f[i]);
    PutLE16(r + 302, static_cast<uint16_t>(p->Health));
    PutLE32(r + 304, p->Flag);
    PutLE32(r + 308, p->EffectFlag);
    r[312] = p->CollisionFlag;
    r[313] = p->LightColor.R, r[314] = p->LightColor.G, r[315] = p->LightColor.B;
    PutLEFloat(r + 316, p->LightRadius);
    PutLE32(r + 320, static_cast<uint32_t>(ExplodeCode(p)));
}
// The record's numbers, from the mass on, before any is used.
void CheckRecordNumbers(const uint8_t* r, int savedIndex) {
    char what[64];
    float mass = GetLEFloat(r + 38);
    // Mass has a lower bound of its own; the other floats may be negative.
    if (!SavedFloatFits(mass) || mass < 0.0f) {
        std::snprintf(what, sizeof what, "the mass of Pro[%d]", savedIndex);
        RefuseSavedNumber(what, mass);
        return;
    }
    static const char* const vectors[6] = {"Dof", "Up", "Right", "Position", "Speed", "Acceleration"};
    for (int v = 0; v < 6; ++v) {
        float f[8];
        // The inner 4 steps over the vertex's Inx. For Position, v = 3, the floats start at 42 +
        // 120 + 4 = 166.
        for (int i = 0; i < 8; ++i) f[i] = GetLEFloat(r + 42 + 40 * v + 4 + 4 * i);
        std::snprintf(what, sizeof what, "the %s of Pro[%d]", vectors[v], savedIndex);
        CheckSavedFloats(f, 8, what);
    }
    // The light radius lies apart from the five factors but is checked with them, so "number 6" in
    // the message means the radius.
    float f[6];
    for (int i = 0; i < 5; ++i) f[i] = GetLEFloat(r + 282 + 4 * i);
    f[5] = GetLEFloat(r + 316);
    std::snprintf(what, sizeof what, "the drags, modifiers and light radius of Pro[%d]", savedIndex);
    CheckSavedFloats(f, 6, what);
}

// Mirrors PutRecordBody except for the hit handler, which InstallExplodeCode sets. Flag is
// replaced whole, so any bit the caller wants for certain must be set afterwards.
void GetRecordBody(const uint8_t* r, OrgProjectStruct* p) {
    p->Mass = GetLEFloat(r + 38);
    VertexStruct* v[6] = {&p->Dof, &p->Up, &p->Right, &p->Position, &p->Speed, &p->Acceleration};
    for (int i = 0; i < 6; ++i) *v[i] = GetVertex(r + 42 + 40 * i);
    float* f[5] = {&p->DragInDof, &p->DragNotDof, &p->DragRotate, &p->InstanceModifier, &p->GravityModifier};
    for (int i = 0; i < 5; ++i) *f[i] = GetLEFloat(r + 282 + 4 * i);
    p->Health = static_cast<int16_t>(GetLE16(r + 302));
    p->Flag = GetLE32(r + 304);
    p->EffectFlag = GetLE32(r + 308);
    p->CollisionFlag = r[312];
    p->LightColor = {r[313], r[314], r[315]};
    p->LightRadius = GetLEFloat(r + 316);
}

// A data index as the file holds it: -1 or an entry of the object library.
void CheckDataIndex(int32_t dataIndex) {
    // -1 stands for a project without a library object. The upper bound keeps later look-ups
    // inside the library's nFiles entries.
    if (dataIndex < -1 || dataIndex >= nFiles) Error("LoadProjects() 1 (%s: data index %d)", GameFPName, dataIndex);
}
// The file holds 16 bits, up to 65535, while the renumbering table has 8192 entries, so this must
// run before the index is used on it.
void CheckSavedIndex(int index) {
    if (index < 0 || index >= SAVE_MAX_PROJECTS) Error("LoadProjects() index %d (%s)", index, GameFPName);
}

// Sections 11 and 12: the accuracy counters and the mission clock, by the mission module.
void WriteAccuracyAndTime() {
    SaveAccuracyStatus(GameFP);
    SaveGameTime(GameFP);
}
void ReadAccuracyAndTime() {
    ReadAccuracyStatus(GameFP, GameFPName);
    LoadGameTime(GameFP, GameFPName);
}

// One slot of the rebuilt project array: the entry's position in the table is the index the
// project shall get. A null project means nobody claims that index yet.
struct RenumberEntry {
    OrgProjectStruct* project;
    uint8_t status;
};

}  // namespace

// The limit itself passes, with either sign; NaN and the infinities do not.
bool SavedFloatFits(float f) { return std::isfinite(f) && std::fabs(f) <= SAVED_FLOAT_LIMIT; }

void RefuseSavedNumber(const char* what, double value) {
    Error("LoadGame() %s: %s is %g, out of range", GameFPName, what, value);
}

// Both ends are allowed. The value is handed back so that a read can be checked within an
// expression.
int32_t SavedInRange(int32_t value, int32_t low, int32_t high, const char* what) {
    if (value < low || value > high)
        Error("LoadGame() %s: %s is %d, outside %d..%d", GameFPName, what, value, low, high);
    return value;
}

// Stops at the first bad float and counts from 1 in the message: a bad f[2] is reported as "number
// 3".
void CheckSavedFloats(const float* f, int n, const char* what) {
    for (int i = 0; i < n; ++i)
        if (!SavedFloatFits(f[i])) {
            char field[96];
            std::snprintf(field, sizeof field, "%s (number %d)", what, i + 1);
            RefuseSavedNumber(field, f[i]);
            return;
        }
}

// The order matches the record's, so "number 4" is PX. Inx and the colour are left out.
void CheckSavedVertex(const VertexStruct& v, const char* what) {
    const float f[8] = {v.RX, v.RY, v.RZ, v.PX, v.PY, v.PZ, v.SX, v.SY};
    CheckSavedFloats(f, 8, what);
}

// A size of 0 succeeds without touching the file, even when fp is null; any other size with a null
// fp is reported like a file that ends early.
void ReadSaveGame(FILE* fp, void* data, size_t size, const char* section) {
    if (size && (!fp || std::fread(data, 1, size, fp) != size))
        Error("LoadGame() %s ends inside the %s", GameFPName, section);
}

const char* GetPrintStringIndex(int dataIndex) {
    const char* s = dataIndex >= 0 && dataIndex < nFiles ? GetStringIndex(dataIndex) : nullptr;
    return s ? s : "";
}

// A match is on while the host or join mode is chosen; the game type of the
// settings may be left over from an earlier match and says nothing here.
bool SaveGameAllowed() { return !(MultiPlayer & (MULTI_HOST | MULTI_JOIN)); }

// ---- Projects ----

void GameSaveProject(OrgProjectStruct* p) {
    uint8_t r[PROJECT_RECORD_SIZE] = {};
    PutLE32(r, static_cast<uint32_t>(p->DataIndex));
    PutLE16(r + 4, static_cast<uint16_t>(p->ProInx));
    // The name from the world file comes first. The library name is the fallback for projects that
    // the world file did not place, and a project with neither is saved with an empty name.
    const char* name = FindProjectNameAndExtension(p->ProInx);
    if (!name && p->DataIndex >= 0) name = GetStringIndex(p->DataIndex);
    if (name) {
        std::printf("GameSaveProject: Pro[%d] Name:%s\n", p->ProInx, name);
        // Copies at most 31 characters into a zeroed record, so the closing zero is there even for
        // a longer name.
        std::strncpy(reinterpret_cast<char*>(r + 6), name, PROJECT_NAME_SIZE - 1);
    } else {
        std::printf("GameSaveProject: Pro[%d] Name:NULL\n", p->ProInx);
    }
    PutRecordBody(r, p);
    Write(r, sizeof r);
    std::printf("Before savescript pos: %ld\n", std::ftell(GameFP));
    SaveScriptState(p, GameFP);
    std::printf("after savescript pos: %ld\n", std::ftell(GameFP));
    std::printf("GameSave(%s) Pro[%d] PMax=%d\n", GetPrintStringIndex(p->DataIndex), p->ProInx, PMax);
    std::fflush(stdout);
}

// Starts at 1 because the camera, Pro[0], has just its script state saved, by WriteSections. Every
// other index gets an entry unless it is a special project, which lets LoadProjects demand an
// array without gaps.
void SaveProjects() {
    std::printf("SaveProjects. PMax=%d\n", PMax);
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (IsSpecialProject(i)) {
            std::printf("SaveProject() skipped Pro[%d]\n", i);
            continue;
        }
        if (IsSavedProject(p)) {
            uint8_t s = STATUS_SAVED;
            Write(&s, 1);
            GameSaveProject(p);
            std::printf("Save used Pro[%d]->Dataindex=%d\n", i, p->DataIndex);
        } else {
            // The status, the data index in bytes 1 to 4 and the project index in bytes 5 and 6.
            // This keeps the slot's number occupied, so later projects come back at their own
            // indices.
            uint8_t r[7];
            r[0] = STATUS_PLACEHOLDER;
            PutLE32(r + 1, static_cast<uint32_t>(p->DataIndex));
            PutLE16(r + 5, static_cast<uint16_t>(i));
            Write(r, sizeof r);
            std::printf("Save unused Pro[%d]->Dataindex=%d\n", i, p->DataIndex);
        }
    }
    // The section carries no count, so this byte is what stops the loader.
    uint8_t end = STATUS_END;
    Write(&end, 1);
}

// Expects the status byte to be read already. The project comes back at whatever index GetProject
// found, with the file's index in savedIndex; LoadProjects moves it there later.
OrgProjectStruct* GameLoadNextProject(uint16_t* savedIndex) {
    uint8_t r[PROJECT_RECORD_SIZE];
    ReadSaveGame(GameFP, r, 6 + PROJECT_NAME_SIZE, "projects");
    int32_t dataIndex = static_cast<int32_t>(GetLE32(r));
    *savedIndex = GetLE16(r + 4);
    char name[PROJECT_NAME_SIZE];
    std::memcpy(name, r + 6, PROJECT_NAME_SIZE);
    // The name is used as a C string from here on, so without a zero among its 32 bytes a read
    // would run past the array.
    if (!std::memchr(name, 0, PROJECT_NAME_SIZE)) {
        Error("LoadProjects() %s: the name of Pro[%d] has no end", GameFPName, *savedIndex);
        return nullptr;
    }
    CheckDataIndex(dataIndex);
    CheckSavedIndex(*savedIndex);
    ReadSaveGame(GameFP, r + 38, PROJECT_RECORD_SIZE - 38, "projects");
    CheckRecordNumbers(r, *savedIndex);
    std::printf("GameLoad(%s) di=%d Pro[%d] PMax=%d\n", name, dataIndex, *savedIndex, PMax);
    // An empty name was written for a project without one and is turned back into null for
    // GetProject.
    int k = GetProject(name[0] ? name : nullptr, 1);
    if (k < 0) {
        Error("LoadProjects() %s: no object \"%s\" for Pro[%d]", GameFPName, name, *savedIndex);
        return nullptr;
    }
    OrgProjectStruct* p = Pro[k];
    // Runs after GetProject, so the saved values replace those a new project starts with.
    GetRecordBody(r, p);
    InstallExplodeCode(p, static_cast<int>(GetLE32(r + 320)));
    p->DetectRotated = 0;
    // Must follow GetRecordBody, which has just overwritten Flag with the saved word.
    p->Flag |= PRO_PLACED;
    std::printf("Before loadscript pos: %ld\n", std::ftell(GameFP));
    LoadScriptState(p, GameFP);
    std::printf("after loadscript pos: %ld\n", std::ftell(GameFP));
    return p;
}

// Makes the saved projects wherever there is room, then moves them. A project saved as 40 may be
// made at Pro[7]: table[40] remembers it, Pro[7] is emptied, and later Pro[40] receives it. Free
// projects of the running level are parked behind the highest saved index, and those in use that
// are not from the file stay where they are. Moving in one step could overwrite a slot whose
// project has not been moved yet.
void LoadProjects() {
    std::printf("LoadProjects Start. PMax=%d\n", PMax);
    std::vector<RenumberEntry> table;
    try {
        table.assign(SAVE_MAX_PROJECTS, RenumberEntry{nullptr, 0});
    } catch (const std::bad_alloc&) {
        Error("LoadProjects() out of mem");
        return;
    }
    // One past the highest saved index: after index 40 it is at least 41.
    int top = 0;
    for (;;) {
        uint8_t status;
        ReadSaveGame(GameFP, &status, 1, "projects");
        if (status == STATUS_END) break;
        OrgProjectStruct* p = nullptr;
        int index = 0;
        if (status == STATUS_PLACEHOLDER) {
            uint8_t r[6];
            ReadSaveGame(GameFP, r, 6, "projects");
            int32_t dataIndex = static_cast<int32_t>(GetLE32(r));
            index = GetLE16(r + 4);
            CheckDataIndex(dataIndex);
            CheckSavedIndex(index);
            if (table[index].project) Error("LoadProjects() index %d (%s: given twice)", index, GameFPName);
            const char* name = dataIndex >= 0 ? GetStringIndex(dataIndex) : nullptr;
            if (dataIndex >= 0 && !name) Error("LoadProjects() 1");
            // A placeholder is freed again as soon as it has its slot, so no script should start
            // for it. The old value is put back, since the caller may have scripts off already.
            int scripts = ScriptDisabled;
            ScriptDisabled = 1;
            int k = GetProject(name, 1);
            ScriptDisabled = scripts;
            if (k < 0) {
                Error("LoadProjects() %s: no project of data index %d", GameFPName, dataIndex);
                return;
            }
            p = Pro[k];
            std::printf("Load notused Got Pro[%d] NewPro[%d]->%s\n", k, index, GetPrintStringIndex(dataIndex));
        } else if (status == STATUS_SAVED) {
            uint16_t saved = 0;
            // The index is checked before the record is read any further.
            long at = std::ftell(GameFP);
            uint8_t head[6];
            ReadSaveGame(GameFP, head, 6, "projects");
            index = GetLE16(head + 4);
            CheckSavedIndex(index);
            if (table[index].project) Error("LoadProjects() index %d (%s: given twice)", index, GameFPName);
            // Goes back over the six bytes just looked at, as GameLoadNextProject reads the record
            // from its start.
            std::fseek(GameFP, at, SEEK_SET);
            p = GameLoadNextProject(&saved);
            if (!p) return;
            // Only projects in use are saved whole; one read back as free would be
            // handed out again by a later placeholder and sit in two slots.
            if (!(p->Flag & PRO_INUSE)) {
                Error("LoadProjects() %s: Pro[%d] is saved as not in use", GameFPName, index);
                return;
            }
            std::printf("Load used Pro[%d]->%s\n", index, GetPrintStringIndex(p->DataIndex));
        } else {
            std::printf("LoadProjects() 2: ProjectStatus=%d\n", status);
            Error("LoadProjects() 2 (%s: status %d)", GameFPName, status);
            return;
        }
        table[index] = {p, status};
        // Marks the project as claimed by the table, so the sweep below can tell it from those
        // that were in the level before.
        p->ProInx = 0xFFFF;
        if (index + 1 > top) top = index + 1;
    }

    std::printf("Move all unused to NewPro[%d...]\n", top);
    // Keeps the border between saved and parked entries, because top moves on with each parked
    // project.
    int firstParked = top;
    // Empties the slots of claimed and of free projects. What remains, in use and unclaimed, is
    // the camera, the landscape's projects and whatever else outlived the teardown.
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!p) continue;
        if (p->ProInx == 0xFFFF) {
            Pro[i] = nullptr;
            std::printf("Mark Pro[%d]=NULL\n", i);
        } else if (!(p->Flag & PRO_INUSE)) {
            if (top >= SAVE_MAX_PROJECTS) Error("LoadProjects() index %d (%s: no room to park)", top, GameFPName);
            table[top] = {p, STATUS_PARKED};
            std::printf("Move unused Pro[%d] to NewPro[%d]\n", i, top);
            ++top;
            p->ProInx = -1;
            Pro[i] = nullptr;
            std::printf("Mark Pro[%d]=NULL\n", i);
        }
    }

    // Room for every saved index.
    int oldMax = PMax;
    PMax = SAVE_MAX_PROJECTS - 1;
    ExtendProArray();
    PMax = oldMax;
    // The added slots hold no project yet; null lets the occupancy tests below read them.
    for (int i = oldMax; i < SAVE_MAX_PROJECTS; ++i) Pro[i] = nullptr;

    for (int i = 0; i < SAVE_MAX_PROJECTS; ++i) {
        RenumberEntry& e = table[i];
        if (!e.project || e.status == STATUS_PARKED) continue;
        // An index past the end lengthens the array: with PMax 10, index 12 makes it 13. Slots
        // passed over this way stay null and are caught by the final check.
        if (i >= PMax) {
            PMax = i + 1;
        } else if (Pro[i]) {
            Error("Pro[%d]->%s is occupied in LoadProjects() NewPro=%s", i, GetPrintStringIndex(Pro[i]->DataIndex),
                  GetPrintStringIndex(e.project->DataIndex));
            return;
        }
        std::printf("Move NewPro[%d] to Pro[%d]->%s\n", i, i, GetPrintStringIndex(e.project->DataIndex));
        Pro[i] = e.project;
        e.project->ProInx = i;
        bool placeholder = e.status == STATUS_PLACEHOLDER;
        OrgProjectStruct* p = e.project;
        // The entry is cleared once the project has its slot; p keeps the pointer for the call
        // below.
        e.project = nullptr;
        // Done after the move, when the slot and ProInx agree, so the placeholder ends as a free
        // project at its saved index.
        if (placeholder) FreeProject(p);
    }

    std::printf("------Move all unused projects!\n");
    for (int i = firstParked; i < top; ++i) {
        OrgProjectStruct* p = table[i].project;
        // A project that stayed in place may sit at or above the highest saved index, right where
        // a parked one should go.
        if (Pro[i]) {
            Error("Pro[%d]->%s is occupied in LoadProjects() NewPro=%s", i, GetPrintStringIndex(Pro[i]->DataIndex),
                  GetPrintStringIndex(p->DataIndex));
            return;
        }
        Pro[i] = p;
        p->ProInx = i;
        std::printf("Move NewPro[%d] to Pro[%d]\n", i, i);
    }

    if (top > PMax) PMax = top;
    // From here on the other code uses Pro[i] below PMax without a null test and trusts ProInx to
    // equal i, so both are proved for every slot.
    for (int i = 0; i < PMax; ++i) {
        if (!Pro[i]) Error("LoadProjects() 4 (%s: Pro[%d] empty)", GameFPName, i);
        if (Pro[i]->ProInx != i) Error("LoadProjects() 5 (%s: Pro[%d])", GameFPName, i);
    }
    std::printf("LoadProjects End. PMax=%d\n", PMax);
    std::fflush(stdout);
    ExtendProArray();
}

// ---- Bindings ----

void SaveAllBindings() {
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (IsSpecialProject(i) || !IsSavedProject(p)) {
            std::printf("SaveAllBindings() skipped Pro[%d]\n", i);
            continue;
        }
        if (!p->Mother) continue;
        WriteI32(p->Mother->ProInx);
        WriteI32(i);
    }
    WriteI32(-1);
    // Fills the second half of the closing pair, as the loader reads two numbers before it tests
    // the first.
    WriteI32(0);
    WriteI32(PMax);
    for (int i = 0; i < PMax; ++i) SaveSmokeEffect(Pro[i], GameFP);
}

void LoadAllBindings() {
    for (;;) {
        int32_t mother = ReadI32("bindings");
        int32_t child = ReadI32("bindings");
        if (mother == -1) break;
        // Refuses an index outside the array, a project bound to itself and a free project on
        // either side. The range tests come first, so Pro is not read out of bounds.
        if (mother < 0 || mother >= PMax || child < 0 || child >= PMax || mother == child ||
            !(Pro[mother]->Flag & PRO_INUSE) || !(Pro[child]->Flag & PRO_INUSE)) {
            Error("LoadAllBindings (%s: mother %d child %d, PMax %d)", GameFPName, mother, child, PMax);
            return;
        }
        BindChildToProject(Pro[mother], Pro[child]);
    }
    int32_t n = ReadI32("bindings");
    // Fewer records than projects is normal, since parked projects can make PMax larger than it
    // was at the save. More would run past the array.
    if (n < 0 || n > PMax) {
        Error("LoadAllBindings (%s: %d smoke records, PMax %d)", GameFPName, n, PMax);
        return;
    }
    for (int i = 0; i < n; ++i) LoadSmokeEffect(Pro[i], GameFP);
}

// ---- After a load ----

void RecalcProjectEnumeration() {
    FirstEnumerated = nullptr;
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE)) {
            // A free project points to itself, which marks it as outside the list; walks treat a
            // self-link as an end.
            p->NextEnumed = p->PrevEnumed = p;
            continue;
        }
        p->PrevEnumed = nullptr;
        p->NextEnumed = FirstEnumerated;
        if (FirstEnumerated) FirstEnumerated->PrevEnumed = p;
        FirstEnumerated = p;
    }
}

// Looks in the script of Pro[0]. No script, or one without this function, is no error. LoadGame
// calls it after scripts are switched on again.
void CallLoadGameInitScript() {
    ScriptInstanceStruct* si = Pro[0]->pScriptInstance;
    if (!si || !si->ScriptCode) return;
    FuncInfoStruct* f = FindFunction("LoadGameInit", si->ScriptCode);
    if (f) ExecuteScript(si, f);
}

void CheckCorrectPlayers() {
    int n = 0;
    // The list may end in null or in a player whose Next is itself; both stop the walk.
    for (OrgPlayerStruct* p = GetFirstCreatedPlayer(); p; p = p->Next == p ? nullptr : p->Next) {
        // A ring of several players would never meet either end, so the count breaks it.
        if (++n > 4096) {
            Error("LoadGame() playerenumeration corrupted");
            return;
        }
        for (int k = 0; k < p->nProjects; ++k) {
            int inx = p->pProjects[k];
            OrgProjectStruct* part = inx >= 0 && inx < PMax ? Pro[inx] : nullptr;
            if (!part || !(part->Flag & PRO_INUSE)) {
                Error("LoadGame() Player->Type:%d Pro[pPlayer->pProjects[%d]]=%d not active", p->Type, k, inx);
                return;
            }
            if (part->Player != p) {
                Error("LoadGame() not same players Player->Type:%d Pro[pPlayer->pProjects[%d]]=%d not active", p->Type,
                      k, inx);
                return;
            }
        }
        // -1 is an empty hand. Otherwise the held project must exist and belong to this player or
        // to nobody.
        if (p->Hand != -1 && (p->Hand < 0 || p->Hand >= PMax || (Pro[p->Hand]->Player && Pro[p->Hand]->Player != p))) {
            Error("LoadGame() hand not correct player. HandInx:%d player:%d", p->Hand, p->Type);
            return;
        }
    }
}

namespace {

// Walks the in-use list and then tests the mother and child links from both sides, so
// RecalcProjectEnumeration and LoadAllBindings must have run.
void CheckLoadedWorld() {
    int used = 0;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        if (p->Next == p) Error("pPro->Next == NextEnumed");
        // A sound list holds each project once, so a count above PMax means that it loops.
        if (++used >= PMax + 1) Error("LoadGame() 4711");
        if (p->NextEnumed == p) break;
    }
    std::printf("LoadGame() got %d used outof %d projects\n", used, PMax);
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE)) continue;
        const char* name = GetPrintStringIndex(p->DataIndex);
        if (p->ProInx != i) Error("LoadGame() Pro[%d]->ProInx = %d", i, p->ProInx);
        if (p->Mother) {
            bool found = false;
            for (int c = 0; c < p->Mother->nChilds; ++c) found = found || p->Mother->pChilds[c] == p;
            if (!found) Error("Mother Error %s", name);
        }
        for (int c = 0; c < p->nChilds; ++c) {
            if (p->pChilds[c] == p) Error("Mother Error %s childs == itself", name);
            if (p->pChilds[c]->Mother != p) Error("Mother Error %s childs->Mother != itself", name);
        }
    }
}

// The camera at the world position of the local player's body.
void PlaceCameraAtPlayer() {
    OrgPlayerStruct* me = localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
    if (!me || me->nProjects < 1) {
        Error("LoadGame() no local player");
        return;
    }
    OrgProjectStruct* body = Pro[me->pProjects[0]];
    // Works on a copy, so adding the mother's position does not shift the body itself.
    VertexStruct at{};
    at.RX = body->Position.RX, at.RY = body->Position.RY, at.RZ = body->Position.RZ;
    AddMotherPosition(body, &at);
    PlaceProject(Pro[0], at.RX, at.RY, at.RZ);
    Pro[0]->LandFace = nullptr;
    ForceViewInside();
}

// Writes the sections to the open GameFP.
void WriteSections() {
    WriteI32(PlayInfo()->Level);
    WriteI32(gPacketCounter);
    SaveScriptState(Pro[0], GameFP);
    SaveProjects();
    SaveProjectIndices(GameFP);
    SaveAllPlayers(GameFP);
    SaveAllBindings();
    SaveAllScriptEvents(GameFP);
    SaveAllLoopingSounds(GameFP);
    SaveObjectives(GameFP);
    WriteAccuracyAndTime();
}

}  // namespace

bool SaveGame(const char* FileName) {
    if (!SaveGameAllowed()) {
        std::printf("SaveGame(%s) refused in a match\n", FileName);
        return false;
    }
    // Scripts are off while the state is written out; each way out of the function below this line
    // has to set the flag back to 0.
    ScriptDisabled = 1;
    OrgPlayerStruct* me = localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
    if (!me || me->Health < 1) {
        ShowInfo("You are dead");
        ScriptDisabled = 0;
        return false;
    }
    // The sections go to a scratch file first; the save game is then replaced whole
    // through a temporary beside it, so a failed write keeps the old one.
    GameFP = std::tmpfile();
    if (!GameFP) {
        std::printf("SaveGame(%s): no scratch file\n", FileName);
        ScriptDisabled = 0;
        Error("could not savegame");
        return false;
    }
    GameFPName = FileName;
    WriteSections();
    // Catches any short write that Write had merely printed, as well as data still buffered.
    bool ok = !std::ferror(GameFP) && std::fflush(GameFP) == 0;
    std::vector<uint8_t> bytes;
    std::rewind(GameFP);
    ok = ok && fs_ReadRest(GameFP, bytes);
    std::fclose(GameFP);
    GameFP = nullptr;
    GameFPName = NO_GAME_FILE;
    ScriptDisabled = 0;
    fs_WriteResult r = ok ? gfReplaceFile(FileName, bytes) : fs_WriteResult::Write;
    if (r != fs_WriteResult::Ok) {
        // Indexed by the result's numeric value, so the texts must keep the order of
        // fs_WriteResult.
        static const char* const causes[] = {"written", "opening", "writing", "closing", "renaming"};
        std::printf("SaveGame(%s) failed while %s the file\n", FileName, causes[static_cast<int>(r)]);
        std::fflush(stdout);
        ShowInfo("could not savegame");
        return false;
    }
    std::printf("SaveGame(%s) %zu bytes\n", FileName, bytes.size());
    return true;
}

// A return value other than RunningLevel means that the world was left as it was: -1 for a
// failure, else the level the file belongs to. The level is compared before anything is torn down.
int LoadGame(const char* FileName) {
    ReadingFile reading(FileName);
    FILE* fp = gfopen(FileName, "rb");
    if (!fp) {
        Error("could not loadgame");
        return -1;
    }
    GameFP = fp;
    GameFPName = FileName;
    int level = ReadI32("level");
    if (level < 1 || level > 255) {
        std::fclose(fp);
        GameFP = nullptr;
        Error("LoadGame() %s: level %d", FileName, level);
        return -1;
    }
    if (level != RunningLevel) {
        std::fclose(fp);
        GameFP = nullptr;
        GameFPName = NO_GAME_FILE;
        return level;
    }
    InitInGameInterface();
    FreezeTime();
    int32_t tick = ReadI32("tick");
    if (tick < 0 || tick > LAST_SAVED_TICK) {
        Error("LoadGame() %s: tick %d, outside 0..%d", FileName, tick, LAST_SAVED_TICK);
        return -1;
    }
    // Set ahead of the teardown, so the ticks that pass during the load count on from the saved
    // one: the two NextTick calls alone take 1000 to 1002.
    gPacketCounter = tick;
    ScriptDisabled = 1;

    // Actors go first, then the sounds while their projects still exist, then the projects.
    DeleteAllPlayers();
    for (int i = 0; i < PMax; ++i) StopProjectSounds(Pro[i]);
    KillAllProjects();
    NextTick();

    // From here the reads follow WriteSections step by step.
    LoadScriptState(Pro[0], GameFP);
    LoadProjects();
    LoadProjectIndices(GameFP);
    NextTick();

    // Needs the projects back in their places, and runs before the actors are loaded.
    LightWorld();
    LoadAllPlayers(GameFP);
    // Follows the players, because a mother may be an actor's part and both sides of a binding
    // must be in use.
    LoadAllBindings();
    ScriptDisabled = 0;
    LoadAllScriptEvents(GameFP);
    LoadAllLoopingSounds(GameFP, GameFPName);
    LoadObjectives(GameFP, FileName);
    ReadAccuracyAndTime();
    std::fclose(fp);
    GameFP = nullptr;
    GameFPName = NO_GAME_FILE;  // the caller's name may not outlive the call

    ResetAllProjects = 1;
    PlaceCameraAtPlayer();
    for (int i = 0; i < PMax; ++i) SetCollisionFlags(Pro[i]);
    CallLoadGameInitScript();
    // The projects have changed slots, so the list is built anew; CheckLoadedWorld walks it next.
    RecalcProjectEnumeration();
    CheckLoadedWorld();
    CheckCorrectPlayers();
    ResetUpdateWorld();
    UnFreezeTime();
    return level;
}

// ---- Slots ----

void SaveGameName(char* out, size_t size, int slot) { std::snprintf(out, size, "sg%d.dat", slot); }
void SaveGameThumbnailName(char* out, size_t size, int slot) { std::snprintf(out, size, "MENU\\sg_sg%d.tga", slot); }

bool SaveGame(int slot) {
    char name[32];
    SaveGameName(name, sizeof name, slot);
    if (!SaveGame(name)) return false;
    // Reached only after the save was written, so a refused or failed save leaves the old
    // thumbnail alone.
    SaveGameThumbnail(slot);
    return true;
}

void SaveGameThumbnail(int slot) {
    if (!GrabScreen) return;
    char thumb[48];
    SaveGameThumbnailName(thumb, sizeof thumb, slot);
    fs_MakeDir("MENU");
    GrabScreen(thumb, 1);
}

int LoadGame(int slot) {
    if (!SaveGameAllowed()) {
        std::printf("LoadGame(%d) refused in a match\n", slot);
        return -1;
    }
    char name[32];
    SaveGameName(name, sizeof name, slot);
    return LoadGame(name);
}

// Reads the first four bytes and applies the same 1 to 255 range as LoadGame. A file that is too
// short or holds another number counts as an empty slot, without an error.
int SaveGameLevel(int slot) {
    char name[32];
    SaveGameName(name, sizeof name, slot);
    FILE* fp = fs_fopen(name, "rb");
    if (!fp) return -1;
    int32_t level = -1;
    if (!ReadLE32(fp, &level)) level = -1;
    std::fclose(fp);
    return level >= 1 && level <= 255 ? level : -1;
}
