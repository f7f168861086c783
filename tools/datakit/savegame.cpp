/*
 * Turns the save records into the bytes of a save game. Sections appends the parts in file order
 * and notes the offset at which each begins; BuildSaveGame returns those bytes and
 * SaveGameSectionStarts the offsets, so the two agree by construction. Fixed-size records start as
 * zero-filled strings and are patched at byte offsets, while the variable parts are appended. An
 * override changes the count that is written, not the number of entries that follow it.
 */
#include "datakit/savegame.h"

#include <cstring>

#include "datakit/binary.h"

namespace datakit {

namespace {

constexpr size_t PROJECT_RECORD_SIZE = 324;
constexpr size_t STATE_SIZE = 83;
constexpr size_t PART_MOTION_SIZE = 98;

// Overwrites bytes in place, low byte first, and never grows the string: the caller must have
// sized it to hold the whole value. Working byte by byte also allows the odd offsets used in the
// player state.
void PutAt16(std::string& out, size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}
void PutAt32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void PutAtF(std::string& out, size_t at, float f) {
    uint32_t v;
    static_assert(sizeof v == sizeof f);
    std::memcpy(&v, &f, 4);
    PutAt32(out, at, v);
}

}  // namespace

// Status 0 returns early with the two indices, and a status other than 0 or 1 leaves just its
// byte.
std::string SaveProjectImage(const SaveProjectRecord& r) {
    std::string out;
    PutU8(out, r.status);
    if (r.status == 0) {
        PutI32(out, r.dataIndex);
        PutU16(out, r.index);
        return out;
    }
    if (r.status != 1) return out;
    std::string rec(PROJECT_RECORD_SIZE, '\0');
    PutAt32(rec, 0, static_cast<uint32_t>(r.dataIndex));
    rec[4] = static_cast<char>(r.index & 0xFF), rec[5] = static_cast<char>(r.index >> 8);
    // A plain name is cut to 31 bytes so that the 32nd stays zero; nameBytes may fill all 32 and
    // leave no terminator.
    std::string name = r.nameBytes ? *r.nameBytes : r.name.substr(0, 31);
    // The replaced and inserted lengths are equal, so the record keeps its size and the offsets
    // below hold.
    rec.replace(6, name.size() < 32 ? name.size() : 32, name.substr(0, 32));
    PutAtF(rec, 38, r.mass);
    // Dof, Up, Right: the unit axes; the position; speed and acceleration zero.
    const float axes[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // Vectors lie 40 bytes apart from offset 42, their components 4 bytes in: Up's y goes to 42 +
    // 40 + 4 + 4 = 90. The position is the fourth vector, at 166.
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 3; ++i) PutAtF(rec, 42 + 40 * static_cast<size_t>(v) + 4 + 4 * static_cast<size_t>(i), axes[v][i]);
    for (int i = 0; i < 3; ++i) PutAtF(rec, 42 + 120 + 4 + 4 * static_cast<size_t>(i), r.position[static_cast<size_t>(i)]);
    const float drags[5] = {r.drag[0], r.drag[1], r.drag[2], r.instanceModifier, r.gravityModifier};
    for (int i = 0; i < 5; ++i) PutAtF(rec, 282 + 4 * static_cast<size_t>(i), drags[i]);
    rec[302] = static_cast<char>(r.health & 0xFF), rec[303] = static_cast<char>((r.health >> 8) & 0xFF);
    PutAt32(rec, 304, r.flag);
    rec[312] = static_cast<char>(r.collisionFlag);
    out += rec;
    out += ScriptStateImage(r.script);
    return out;
}

// Part data is laid out by kind, not by part: all motions, then all weapon and face fields, then
// indices, then scripts. Each pass must walk the parts in the same order.
std::string SavePlayerImage(const SavePlayerRecord& r) {
    std::string state(STATE_SIZE, '\0');
    state[1] = static_cast<char>(r.type);
    PutAt16(state, 2, static_cast<uint16_t>(r.flags));  // the low half of the flags again
    for (int i = 0; i < 3; ++i) PutAtF(state, 4 + 4 * static_cast<size_t>(i), r.respawn[static_cast<size_t>(i)]);
    PutAt16(state, 33, static_cast<uint16_t>(r.health));
    PutAt16(state, 35, static_cast<uint16_t>(r.armor));
    PutAt16(state, 41, static_cast<uint16_t>(r.bullets));
    PutAt16(state, 43, static_cast<uint16_t>(r.shells));
    PutAt16(state, 45, static_cast<uint16_t>(r.gas));
    PutAtF(state, 51, r.fuel);
    PutAtF(state, 63, r.maximumTurning);
    state[67] = static_cast<char>(r.activeGear);
    state[68] = static_cast<char>(r.color);
    PutAt32(state, 75, static_cast<uint32_t>(r.team));
    state[81] = static_cast<char>(r.motherCounter & 0xFF), state[82] = static_cast<char>(r.motherCounter >> 8);
    std::string out;
    PutU32(out, r.flags);
    out += state;
    PutU16(out, static_cast<uint16_t>(r.orgArmor));
    PutI32(out, r.nParts ? *r.nParts : static_cast<int32_t>(r.parts.size()));
    for (const SavePartRecord& p : r.parts) {
        std::string motion(PART_MOTION_SIZE, '\0');
        for (int i = 0; i < 3; ++i) PutAtF(motion, 2 + 4 * static_cast<size_t>(i), p.position[static_cast<size_t>(i)]);
        PutAtF(motion, 2 + 12 + 8, 1.0f);   // Dof
        PutAtF(motion, 2 + 24 + 4, 1.0f);   // Up
        PutAtF(motion, 2 + 36, 1.0f);       // Right
        out += motion;
    }
    for (const SavePartRecord& p : r.parts) {
        PutU8(out, p.weaponType);
        PutU32(out, p.flag);
        // The face follows only when this word is 1, so a part takes four bytes more with a face
        // than without.
        PutU32(out, p.landFace ? 1u : 0u);
        if (p.landFace) PutI32(out, *p.landFace);
    }
    // Without items not even a count is written, and nItems is ignored; an empty list still writes
    // its count.
    if (r.items) {
        PutI32(out, r.nItems ? *r.nItems : static_cast<int32_t>(r.items->size()));
        for (int32_t di : *r.items) PutI32(out, di);
    }
    for (const SavePartRecord& p : r.parts) PutI32(out, p.index);
    // The flag alone decides: a record in ai is dropped when the bit is clear.
    if (r.flags & 0x40u) out += r.ai;  // an AI's record
    for (const SavePartRecord& p : r.parts) out += ScriptStateImage(p.script);
    return out;
}

namespace {

std::string Sections(const SaveGameRecords& g, std::vector<size_t>& at) {
    std::string out;
    at.push_back(out.size());
    PutI32(out, g.level);
    at.push_back(out.size());
    PutI32(out, g.tick);
    at.push_back(out.size());
    out += ScriptStateImage(g.camera);
    at.push_back(out.size());
    for (const SaveProjectRecord& p : g.projects) out += SaveProjectImage(p);
    // The project list has no count; this status byte closes it.
    PutU8(out, 2);
    at.push_back(out.size());
    out += g.worldIndices;
    at.push_back(out.size());
    PutI32(out, g.nPlayers ? *g.nPlayers : static_cast<int32_t>(g.players.size()));
    for (const SavePlayerRecord& p : g.players) out += SavePlayerImage(p);
    at.push_back(out.size());
    for (const auto& b : g.bindings) PutI32(out, b[0]), PutI32(out, b[1]);
    // The bindings have no count either and end with this pair.
    PutI32(out, -1), PutI32(out, 0);
    at.push_back(out.size());
    PutI32(out, g.smokeCount ? *g.smokeCount : g.pMax);
    for (int32_t i = 0; i < g.pMax; ++i) PutU32(out, 0);
    at.push_back(out.size());
    out += g.events;
    at.push_back(out.size());
    out += g.loopingSounds;
    at.push_back(out.size());
    for (int32_t v : g.objectives) PutI32(out, v);
    at.push_back(out.size());
    PutI32(out, g.hits), PutI32(out, g.shots), PutF32(out, g.missionTime);
    // The last offset is the end of the file, one more than there are sections.
    at.push_back(out.size());
    return out;
}

}  // namespace

// Offsets describe the full file, as cutTo is not applied here.
std::vector<size_t> SaveGameSectionStarts(const SaveGameRecords& g) {
    std::vector<size_t> at;
    Sections(g, at);
    return at;
}

std::string BuildSaveGame(const SaveGameRecords& g) {
    std::vector<size_t> at;
    std::string out = Sections(g, at);
    // Only shortens: a cutTo past the end would otherwise pad the file with zeros.
    if (g.cutTo && *g.cutTo < out.size()) out.resize(*g.cutTo);
    return out;
}

}  // namespace datakit
