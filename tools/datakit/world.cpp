/*
 * Builds the text of a world file and the binary world-object section of a save. Entries can be
 * aimed with Facing, then tilted onto the land with SetOnLand, which reads the heading Facing left
 * in the right field; the builder then prints the fields as they stand.
 */
#include "datakit/world.h"

#include <cmath>
#include <cstdio>

#include "datakit/binary.h"

namespace datakit {

namespace {

// At most 3 values can be asked for, the size of xyz. The 48 bytes just hold the longest finite
// float: sign, 39 digits, point, 6 decimals and the terminator.
void Line(std::string& out, const char* label, const ObjVertex& v, const char* separator, int values = 3) {
    const float xyz[3] = {v.x, v.y, v.z};
    out += label;
    out += " ";
    for (int i = 0; i < values; ++i) {
        char number[48];
        std::snprintf(number, sizeof number, "%.6f", static_cast<double>(xyz[i]));
        if (i > 0) out += separator;
        out += number;
    }
    out += "\r\n";
}

}  // namespace

WorldEntry Facing(const std::string& name, ObjVertex position, float angle) {
    WorldEntry e;
    e.name = name;
    e.translation = position;
    e.right = {std::sin(angle), 0, std::cos(angle)};
    e.dof = {std::cos(angle), 0, -std::sin(angle)};
    return e;
}

// Y grows downwards, so up.y is negative and the division lifts the centre: halfHeight 2, groundY
// 10 and up.y -0.8 give 10 - 2.5 = 7.5.
void SetOnLand(WorldEntry& e, float halfHeight, float groundY, ObjVertex up) {
    // Above the same point of the map: the height that puts the middle of its
    // bottom on the land's plane.
    e.translation.y = groundY + halfHeight / up.y;
    // The game's up axis is forward x right: the negated upward normal here.
    ObjVertex u{-up.x, -up.y, -up.z};
    // Removing the heading's part along u lays it in the slope; that shortens it, hence the
    // rescaling to unit length before the cross product u x f gives the right axis.
    ObjVertex f = e.right;
    float along = f.x * u.x + f.y * u.y + f.z * u.z;
    f = {f.x - along * u.x, f.y - along * u.y, f.z - along * u.z};
    float n = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = {f.x / n, f.y / n, f.z / n};
    ObjVertex r{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    e.right = f;
    e.dof = r;
    e.up = u;
}

std::string BuildWorldFile(const std::vector<WorldEntry>& entries) {
    std::string out;
    for (const WorldEntry& e : entries) {
        out += "Name:" + e.name + "\r\n";
        if (e.hasTranslation) Line(out, "Translation:", e.translation, ",", e.translationValues);
        if (e.hasDof) Line(out, "Dof:", e.dof, " ");
        if (e.hasUp) Line(out, "Up:", e.up, " ");
        if (e.hasRight) Line(out, "Right:", e.right, " ");
    }
    return out;
}

bool WriteWorldFile(const std::string& path, const std::vector<WorldEntry>& entries) {
    return WriteBytes(path, BuildWorldFile(entries));
}

std::string BuildWorldObjectSection(const WorldObjectSection& section) {
    std::string out;
    PutI32(out, section.count.value_or(static_cast<int32_t>(section.records.size())));
    for (const WorldObjectRecord& r : section.records) {
        PutI32(out, r.projectIndex);
        PutField(out, r.name, 13);
    }
    // Truncation runs last and can only shorten, so the count written at the front keeps its
    // value.
    if (section.truncateTo && *section.truncateTo < out.size()) out.resize(*section.truncateTo);
    return out;
}

}  // namespace datakit
