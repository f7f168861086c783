// Writers of the AI's files: a level's AI file "AI.DAT" (records of a name token
// mode_name_radius_extension, a route count and the route points), the table
// "aiinfo.dat" (rows of Name, an optional Armor, Health and Firedelay lines) and
// the AI's record in a save game (1336 bytes, the route points, the watched
// actor's counter and the team).
//
// Everything is written as given; the optional fields put other text or counts
// in place of the usual ones or cut the output, so tests can build broken files
// on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datakit/objects.h"

namespace datakit {

// ---- "AI.DAT" ----

struct AIFileRecord {
    std::string mode = "g";      // g guard, p patrol, f follow, s spawn record
    std::string name = "vakt1";
    std::string radius = "200";
    std::string ext = "1";
    std::vector<ObjVertex> routes;
    std::optional<std::string> token;    // written after "Name:" in place of the four fields
    std::optional<int32_t> routeCount;   // written in place of the number of points
    int shortRoute = -1;                 // this point's line lacks its Z
};

// Records of a name line, a count line and one line per point (CRLF).
std::string BuildAIFile(const std::vector<AIFileRecord>& records);
bool WriteAIFile(const std::string& path, const std::vector<AIFileRecord>& records);

// ---- "aiinfo.dat" ----

struct AIInfoRow {
    std::string name;
    std::optional<std::string> armor;    // "HEAVY", "LIGHT", "None"; no line when empty
    int32_t health = 100;
    std::string fireDelay = "2.0";       // seconds
    // In place of the usual lines; endAfter cuts the table after the name (1) or
    // the health line (2) of this row.
    std::optional<std::string> nameLine, healthLine, fireDelayLine;
    int endAfter = 0;
};

struct AIInfoTable {
    std::vector<AIInfoRow> rows;
    bool finalLineBreak = true;          // the game needs one after the last line
};

std::string BuildAIInfo(const AIInfoTable& table);
bool WriteAIInfo(const std::string& path, const AIInfoTable& table);

// ---- The AI's save record ----

struct AISaveVertex {
    int32_t inx = 0;
    float rx = 0, ry = 0, rz = 0, px = 0, py = 0, pz = 0, sx = 0, sy = 0;
    uint8_t red = 0, green = 0, blue = 0;
};

// The values of a guard just created with mode 4 and route width 1.
struct AISaveRecord {
    std::string scriptName = "vakt1.1";   // its first 20 bytes, zero after
    float routeWidth = 1.0f;
    int32_t currentRoute = 0;
    AISaveVertex moveTo, targetTo;
    std::array<AISaveVertex, 27> safePath = FreshPath();
    int32_t currentPathNode = 0;
    float attackRange = 1600, seeRadius = 1600, hearRadius = 200;
    int32_t action = 1, defaultMode = 4, mode = 4;
    float aware = 0, morale = 0, ammoSpeed = 20;
    int32_t pipeIndex = 0, prevHealth = 100, closestCover = -1;
    AISaveVertex pipeOffset;
    int32_t shootTimeEnd = 0, maxShootTimeDelta = 72, shooting = 0, eventStart = 0, eventLength = 0;
    float lodDistance = 0;
    uint8_t flags = 2;                    // a walker
    float sqrSeeRadius = 0;
    int32_t dofInverted = 0;
    uint32_t referenceSlots = 0;          // the four reference fields (ignored by the game)
    std::vector<AISaveVertex> routes;
    int32_t lookForCounter = -1;
    int32_t team = 2;
    std::optional<int32_t> nRoutesField;  // written in place of the number of points
    std::optional<size_t> truncateTo;

    static std::array<AISaveVertex, 27> FreshPath() {
        std::array<AISaveVertex, 27> path{};
        path[0].ry = path[1].ry = 4.0f;
        return path;
    }
};

// A route point at a world position.
AISaveVertex SavePoint(float x, float y, float z);
std::string BuildAISaveRecord(const AISaveRecord& record);

}  // namespace datakit
