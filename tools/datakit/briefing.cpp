/*
 * Renders briefing data as labelled text lines. For the camera tour, BriefLines turns an entry
 * into up to five lines, and BuildBriefDat gathers those of all entries before joining them, since
 * the last line's ending is optional. BuildMapObjects appends its pairs directly, each line with
 * its ending.
 */
#include "datakit/briefing.h"

#include <cstdio>

#include "datakit/binary.h"

namespace datakit {

namespace {

// Six decimals: 1.5 after "Dist:" gives "Dist:1.500000". The largest float needs 39 digits before
// the point, so with "Pitch:" and a sign it takes 53 characters and fits.
std::string Number(const char* label, float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%.6f", label, static_cast<double>(v));
    return text;
}

}  // namespace

std::vector<std::string> BriefLines(const BriefEntry& e) {
    std::vector<std::string> lines = {e.textLabel + e.text, e.nameLabel + e.name, Number("Dist:", e.dist),
                                      Number("Yaw:", e.yaw), Number("Pitch:", e.pitch)};
    // Replacing comes before cutting, while all five indices still exist.
    for (int k = 0; k < 5; ++k)
        if (e.lines[k]) lines[k] = *e.lines[k];
    // A negative count leaves no lines; one above 5 adds none.
    if (e.lineCount < 5) lines.resize(e.lineCount < 0 ? 0 : e.lineCount);
    return lines;
}

std::string BuildBriefDat(const BriefFile& file) {
    std::vector<std::string> lines;
    for (const BriefEntry& e : file.entries)
        for (std::string& line : BriefLines(e)) lines.push_back(std::move(line));
    for (int k = 0; k < file.trailingBlankLines; ++k) lines.push_back("");
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        out += lines[k];
        // With lastEol false and one trailing blank line, the text still ends in eol: the one
        // before the empty last line.
        if (k + 1 < lines.size() || file.lastEol) out += file.eol;
    }
    return out;
}

bool WriteBriefDat(const std::string& path, const BriefFile& file) { return WriteBytes(path, BuildBriefDat(file)); }

std::string BuildMapObjects(const MapObjectsFile& file) {
    std::string out;
    for (const MapObjectEntry& e : file.entries) {
        out += e.nameLabel + e.name + file.eol;
        out += e.typeLabel + e.typeSeparator + e.type + file.eol;
    }
    for (int k = 0; k < file.trailingEmptyLines; ++k) out += file.eol;
    return out;
}

bool WriteMapObjects(const std::string& path, const MapObjectsFile& file) {
    return WriteBytes(path, BuildMapObjects(file));
}

}  // namespace datakit
