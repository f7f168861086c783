// Writer of a level's world file "World.DAT" (CRLF lines): per entry a name, a
// position and three vectors, and of the world-object section of a save game.
//
// The file's lines are written as given: in the game the Dof line becomes an
// object's right axis and the Right line its forward axis (Facing writes them so).
// Lines can be left out, cut short or given long names, so tests can build
// broken files on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/objects.h"

namespace datakit {

struct WorldEntry {
    std::string name;                 // "_" or "." before an extension
    ObjVertex translation;
    ObjVertex dof{1, 0, 0};           // the "Dof:" line (the object's right axis)
    ObjVertex up{0, 1, 0};            // the "Up:" line (not used by the game)
    ObjVertex right{0, 0, 1};         // the "Right:" line (the object's forward axis)
    int translationValues = 3;        // numbers written on the Translation line
    bool hasTranslation = true, hasDof = true, hasUp = true, hasRight = true;
};

// An entry at a position whose forward axis is the horizontal unit vector at the
// given angle from +Z towards +X.
WorldEntry Facing(const std::string& name, ObjVertex position, float angle = 0.0f);

// The entry set on the land, above the same point of the map: its up axis
// along the land's upward unit normal there (negative Y), its forward axis its
// own heading laid into the land's slope, and the middle of its bottom (halfHeight
// below its centre) on the land's plane through the ground point at groundY.
void SetOnLand(WorldEntry& e, float halfHeight, float groundY, ObjVertex up);

std::string BuildWorldFile(const std::vector<WorldEntry>& entries);
bool WriteWorldFile(const std::string& path, const std::vector<WorldEntry>& entries);

struct WorldObjectRecord {
    int32_t projectIndex = 0;
    std::string name;                 // the first 13 bytes are written, zero after
};

struct WorldObjectSection {
    std::vector<WorldObjectRecord> records;   // from the list head
    std::optional<int32_t> count;             // written in place of the record count
    std::optional<size_t> truncateTo;         // cut the section to this many bytes
};

std::string BuildWorldObjectSection(const WorldObjectSection& section);

}  // namespace datakit
