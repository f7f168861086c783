// Writers of a level's briefing files: the camera tour "LEVEL%d\brief.dat"
// (entries of five lines: the dialogue key, the object, the camera's distance,
// direction and elevation) and the map objects "LEVEL%d\mobjs.dat" (pairs of
// lines: the object and its marker keyword).
//
// Every line is written as given, so tests can build the broken variants: a
// line left out or replaced, a wrong label, a line shorter than its label, a
// blank between the label and the keyword, a trailing empty line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct BriefEntry {
    std::string text;      // the dialogue key spoken at the stop
    std::string name;      // the object shown
    float dist = 0.0f, yaw = 0.0f, pitch = 0.0f;
    std::string textLabel = "Text:";
    std::string nameLabel = "Name:";
    // Written in place of line 1 to 5 (index 0 to 4) when set.
    std::optional<std::string> lines[5];
    // Lines written of the entry (the rest are left out; the file ends there).
    int lineCount = 5;
};

struct BriefFile {
    std::vector<BriefEntry> entries;
    std::string eol = "\r\n";
    bool lastEol = true;          // the last line ends with eol
    int trailingBlankLines = 0;   // empty lines after the last entry
};

// The five lines of an entry as the file holds them.
std::vector<std::string> BriefLines(const BriefEntry& entry);
std::string BuildBriefDat(const BriefFile& file);
bool WriteBriefDat(const std::string& path, const BriefFile& file);

struct MapObjectEntry {
    std::string name;
    std::string type;              // "exit", "playerpos", ...
    std::string nameLabel = "Name:";
    std::string typeLabel = "Type:";
    std::string typeSeparator;     // between "Type:" and the keyword (the game wants none)
};

struct MapObjectsFile {
    std::vector<MapObjectEntry> entries;
    std::string eol = "\r\n";
    int trailingEmptyLines = 0;
};

std::string BuildMapObjects(const MapObjectsFile& file);
bool WriteMapObjects(const std::string& path, const MapObjectsFile& file);

}  // namespace datakit
