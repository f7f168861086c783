#include "datakit/missionrecords.h"

#include <cstdio>

#include "datakit/binary.h"
#include "datakit/fontpics.h"

namespace datakit {

std::string EndBriefText(const EndBrief& b) {
    // Each field line: a label, then the marker padded with "#" so that what the
    // game writes over it fits before the line's end.
    std::vector<std::string> fields = {"LEVEL *##", "TIME *##########", "ACCURACY *######", "SCORE *##############",
                                       "BEST TIME *##########", "BEST ACCURACY *######", "BEST SCORE *##############"};
    if (b.levelTwelve) fields.push_back("TOTAL *##############");
    std::string text = b.title + "\r\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int>(i) == b.dropMarker) continue;
        std::string line = fields[i];
        if (b.markerAtEnd && i + 1 == fields.size()) line = line.substr(0, line.find('*') + 1);
        text += line;
        if (i == 0 && b.objectiveNames.empty())
            for (int k = 0; k < b.objectives; ++k) text += std::string(" ") + static_cast<char>(207);
        if (i == 0)
            for (int k = 0; k < b.objectives && k < static_cast<int>(b.objectiveNames.size()); ++k)
                text += "\r\n" + std::string(1, static_cast<char>(207)) + " " + b.objectiveNames[k];
        if (!(b.markerAtEnd && i + 1 == fields.size())) text += "\r\n";
    }
    return text;
}

bool WriteEndBrf(const std::string& path, const EndBrief& brief, int languages) {
    LanguageTexts texts;
    std::string section = EndBriefText(brief);
    // A text that ends at its marker still needs the line end before the closing "//".
    if (brief.markerAtEnd) section += "\r\n";
    texts.sections.assign(static_cast<size_t>(languages), section);
    return WriteLanguageTexts(path, texts);
}

std::string HiScoresText(const HiScores& s) {
    if (s.lines) {
        std::string text;
        for (const std::string& line : *s.lines) text += line + "\n";
        return text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d\n%d\n%d\n", s.time, s.accuracy, s.score);
    return text;
}

bool WriteHiScores(const std::string& path, const HiScores& scores) { return WriteBytes(path, HiScoresText(scores)); }

bool WriteLoadCount(const std::string& path, int32_t count, std::optional<size_t> truncateTo) {
    std::string bytes;
    PutI32(bytes, count);
    if (truncateTo && *truncateTo < bytes.size()) bytes.resize(*truncateTo);
    return WriteBytes(path, bytes);
}

TgaImage LoadTile(int k) {
    const int row = k / 3, column = k % 3;
    TgaImage tile = SolidImage(256, 256, 24, 20, 30, 50);
    // One picture over all six: a dark sky that lightens downward, with a frame
    // and the title across the top row.
    for (int y = 0; y < 256; ++y) {
        int gy = row * 256 + y;
        uint8_t shade = static_cast<uint8_t>(30 + gy * 100 / 512);
        for (int x = 0; x < 256; ++x) SetPixel(tile, x, y, static_cast<uint8_t>(shade / 3), static_cast<uint8_t>(shade / 2), shade);
    }
    if (row == 0) FillRect(tile, 0, 0, 256, 6, 200, 180, 60);
    if (row == 1) FillRect(tile, 0, 250, 256, 6, 200, 180, 60);
    if (column == 0) FillRect(tile, 0, 0, 6, 256, 200, 180, 60);
    if (row == 0 && column == 0) DrawString(tile, "LOADING", 24, 40, 4, 230, 220, 200);
    // The dial's face round the needle's pivot (379, 201 of the 640 x 480 screen):
    // the picture's pixels are the screen's reference pixels, so the pivot lies at
    // the same place in the picture.
    if (column == 1 || column == 2) {
        const int cx = 379 - column * 256, cy = 201 - row * 256;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
                if (d2 < 70 * 70 && d2 > 64 * 64) SetPixel(tile, x, y, 220, 220, 220);
            }
    }
    return tile;
}

TgaImage NeedlePicture() {
    TgaImage needle = SolidImage(64, 64, 32, 0, 0, 0, 0);
    // The game maps u 0.3125 to 1 and v 0 to 0.6875: the needle lies along that
    // square's diagonal from its pivot corner.
    for (int i = 0; i < 44; ++i) {
        int x = 20 + i, y = 44 - i;
        for (int w = -1; w <= 1; ++w)
            if (x + w >= 20 && x + w < 64 && y >= 0 && y < 64) SetPixel(needle, x + w, y, 230, 40, 30, 255);
    }
    return needle;
}

bool WriteLoadingPictures(const std::string& folder) {
    for (int k = 0; k < 6; ++k)
        if (!WriteTga(folder + "/load" + std::to_string(k) + ".tga", LoadTile(k))) return false;
    return WriteTga(folder + "/visare.tga", NeedlePicture());
}

}  // namespace datakit
