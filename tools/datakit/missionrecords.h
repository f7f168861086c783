// Writers of a level's mission records: the end-of-mission text "endbrf.dat"
// (language sections with its "*" and "#" markers), the high scores
// "HiScores.dat", the load-step count "loading.dat", and the loading screen's
// pictures "load0.tga" to "load5.tga" and the dial's needle "visare.tga".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datakit/dialogue.h"
#include "datakit/tga.h"

namespace datakit {

// One end text: "*" markers in order (level, time, accuracy, score, best time,
// best accuracy, best score; on level 12 the total), "#" pads, byte 207 one
// objective box each. EndBriefText lays the fields out on their lines with room
// after every marker.
struct EndBrief {
    std::string title = "MISSION REPORT";
    int objectives = 1;            // boxes after the level's marker
    // With names, each box stands on a line of its own before its objective's
    // name, under the level's line; without, the boxes follow the level's number.
    std::vector<std::string> objectiveNames;
    bool levelTwelve = false;      // an eighth marker, the total
    int dropMarker = -1;           // 0-based marker left out (a broken file)
    bool markerAtEnd = false;      // the text ends right at its last marker
};
std::string EndBriefText(const EndBrief& brief);
// The text in every language column (5), as the reader expects the file.
bool WriteEndBrf(const std::string& path, const EndBrief& brief, int languages = 5);

// "HiScores.dat": three lines "%d\n" (time, accuracy, score); lines given as text
// go in as they are (a broken file), and fewer lines make a short one.
struct HiScores {
    int time = -1, accuracy = -1, score = -1;
    std::optional<std::vector<std::string>> lines;
};
std::string HiScoresText(const HiScores& scores);
bool WriteHiScores(const std::string& path, const HiScores& scores);

// "loading.dat": one signed 32-bit little-endian count; truncateTo cuts it short.
bool WriteLoadCount(const std::string& path, int32_t count, std::optional<size_t> truncateTo = {});

// The loading screen: six 256 x 256 tiles of one picture (tile k = 3 x row +
// column) and the needle (a 64 x 64 picture with the needle in its texture
// corner the game draws from).
TgaImage LoadTile(int k);
TgaImage NeedlePicture();
// Writes "load0.tga" ... "load5.tga" and "visare.tga" into the folder.
bool WriteLoadingPictures(const std::string& folder);

}  // namespace datakit
