// Save games "sg%d.dat" built from a test's records: the sections in the game's
// order, with the counts, indices, status bytes and the length open to override.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/scriptfiles.h"
#include "datakit/soundlists.h"

namespace datakit {

inline ScriptState NoScript() {
    ScriptState s;
    s.hasScript = 0;
    return s;
}

// One entry of the projects section: status 1 a saved project (the 324-byte
// record and its script state), 0 a placeholder (data index and index only),
// anything else written as the status byte alone.
struct SaveProjectRecord {
    uint8_t status = 1;
    int32_t dataIndex = -1;
    uint16_t index = 1;
    std::string name;               // the first 32 bytes, zero after; nameBytes in its place
    std::optional<std::string> nameBytes;
    std::array<float, 3> position{};
    float mass = 1;
    uint32_t flag = 0x1 | 0x8;      // in use and placed
    std::array<float, 3> drag{};    // in the direction of motion, across it, of rotation
    float instanceModifier = 1, gravityModifier = 1;
    int16_t health = 100;
    uint8_t collisionFlag = 0;
    ScriptState script = NoScript();
};

// One part of an actor: its motion (only the position given), weapon type, flag,
// the land face it stands on (-1 none), and its project index.
struct SavePartRecord {
    std::array<float, 3> position{};
    uint8_t weaponType = 0;
    uint32_t flag = 0x1;
    std::optional<int32_t> landFace;
    int32_t index = 1;
    ScriptState script = NoScript();  // after the actor's record
};

struct SavePlayerRecord {
    uint32_t flags = 0;
    uint8_t type = 0;
    std::array<float, 3> respawn{};
    int16_t health = 100;
    int16_t armor = 0, bullets = 0, shells = 0, gas = 0;
    float fuel = 0, maximumTurning = 0;
    uint8_t activeGear = 0;
    int16_t orgArmor = 0;
    uint8_t color = 0;
    int32_t team = 0;
    uint16_t motherCounter = 0xFFFF;
    std::vector<SavePartRecord> parts;
    std::optional<int32_t> nParts;                // written in place of the part count
    std::optional<std::vector<int32_t>> items;    // the item block (a human with a hand)
    std::optional<int32_t> nItems;
    std::string ai;                               // the AI record (BuildAISaveRecord) when flagged
};

struct SaveGameRecords {
    int32_t level = 1;
    int32_t tick = 0;
    ScriptState camera = NoScript();
    std::vector<SaveProjectRecord> projects;
    std::string worldIndices = std::string(4, '\0');  // no world objects
    std::vector<SavePlayerRecord> players;
    std::optional<int32_t> nPlayers;
    std::vector<std::array<int32_t, 2>> bindings;     // mother, child
    int32_t pMax = 1;                                 // smoke records, each "no smoke"
    std::optional<int32_t> smokeCount;
    std::string events = ScriptEventsSection({});
    std::string loopingSounds = LoopingSoundsSection({});
    std::array<int32_t, 10> objectives{};
    int32_t hits = 0, shots = 0;
    float missionTime = 0;
    std::optional<size_t> cutTo;
};

std::string SaveProjectImage(const SaveProjectRecord& r);
std::string SavePlayerImage(const SavePlayerRecord& r);
std::string BuildSaveGame(const SaveGameRecords& records);
// Where each section of BuildSaveGame's file starts, by the order above (level,
// tick, camera, projects, world indices, players, bindings, smoke, events,
// looping sounds, objectives, accuracy), and its end.
std::vector<size_t> SaveGameSectionStarts(const SaveGameRecords& records);

}  // namespace datakit
