// The demo's screens around the play: the display's pictures (fonts, portraits,
// interface, stamps), the dialogue and its spoken lines, the mission's
// introduction, and the briefing's tour with the level map.
#include "datakit/demoscreens.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "datakit/briefing.h"
#include "datakit/demoland.h"
#include "datakit/dialogue.h"
#include "datakit/fontpics.h"
#include "datakit/levelmap.h"
#include "datakit/matchlevel.h"
#include "datakit/overlaypics.h"
#include "datakit/tga.h"
#include "datakit/wavfile.h"

namespace datakit {

namespace {

// A portrait: a coloured backdrop, a face and the speaker's initials.
TgaImage Portrait(const std::string& initials, uint8_t r, uint8_t g, uint8_t b) {
    TgaImage image = SolidImage(64, 64, 24, r / 3, g / 3, b / 3);
    FrameRect(image, 0, 0, 64, 64, r, g, b);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            int dx = x - 32, dy = y - 26;
            if (dx * dx + dy * dy * 3 / 2 < 15 * 15) SetPixel(image, x, y, 220, 180, 150);
        }
    FillRect(image, 25, 22, 4, 3, 30, 30, 30);
    FillRect(image, 36, 22, 4, 3, 30, 30, 30);
    FillRect(image, 27, 33, 11, 2, 120, 50, 40);
    int width = static_cast<int>(initials.size()) * 12 - 2;
    DrawString(image, initials, (64 - width) / 2, 46, 2, 255, 255, 255);
    return image;
}

// A stamp over the mission text: a thick frame and a word, on black (keyed out).
TgaImage Stamp(const std::string& word, uint8_t r, uint8_t g, uint8_t b) {
    // A sheet of paper with the word stamped on it: the screen draws the whole
    // square, turned, so its ground is part of the picture.
    TgaImage image = SolidImage(256, 256, 24, 226, 214, 180);
    for (int k = 0; k < 3; ++k) FrameRect(image, k, k, 256 - 2 * k, 256 - 2 * k, 150, 140, 115);
    for (int k = 0; k < 6; ++k) FrameRect(image, 20 + k, 88 + k, 216 - 2 * k, 80 - 2 * k, r, g, b);
    int scale = word.size() > 6 ? 4 : 5;
    int width = static_cast<int>(word.size()) * 6 * scale - scale;
    DrawString(image, word, (256 - width) / 2, 128 - 7 * scale / 2, scale, r, g, b);
    return image;
}

// The level's picture behind the mission text, cut into six 256-pixel tiles:
// a dusk sky over hills with the mission's name.
bool WriteMissionPicture(const std::string& dir, int level) {
    TgaImage whole = SolidImage(768, 512, 24, 0, 0, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 768; ++x) {
            float hill = 300.0f + 40.0f * std::sin(x * 0.013f) + 25.0f * std::sin(x * 0.031f + 1.0f);
            if (y > hill) SetPixel(whole, x, y, 40, static_cast<uint8_t>(70 + (y - 300) / 4), 45);
            else SetPixel(whole, x, y, static_cast<uint8_t>(40 + y / 4), 50, static_cast<uint8_t>(120 - y / 5));
        }
    DrawString(whole, "OPERATION LAKESIDE", 40, 40, 3, 255, 230, 160);
    for (int k = 0; k < 6; ++k) {
        int row = k / 3, column = k % 3;
        TgaImage tile = SolidImage(256, 256, 24, 0, 0, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                auto p = GetPixel(whole, column * 256 + x, row * 256 + y);
                SetPixel(tile, x, y, p[0], p[1], p[2]);
            }
        char name[64];
        std::snprintf(name, sizeof name, "/24bits/pb%dm%d.tga", level, k);
        if (!WriteTga(dir + name, tile)) return false;
    }
    return true;
}

bool WriteDisplayPictures(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/24bits", ec);
    const std::string t = dir + "/24bits/";
    for (int page = 0; page < 4; ++page)
        if (!WriteTga(t + "font_" + std::to_string(page + 1) + ".tga", DisplayFontPage(page)))
            return false;
    struct Face {
        const char* file;
        const char* initials;
        uint8_t r, g, b;
    };
    static const Face kFaces[] = {
        {"DlgZadiz.tga", "ZA", 200, 120, 60}, {"DlgGogg.tga", "GO", 120, 200, 60}, {"DlgPeas.tga", "PE", 160, 140, 90},
        {"DlgPrie.tga", "PR", 90, 90, 90},    {"DlgScie.tga", "SC", 90, 170, 200}, {"DlgOldf.tga", "OF", 170, 150, 120},
        {"DlgDrM.tga", "DM", 200, 200, 220},  {"DlgAOff.tga", "AO", 200, 60, 60},  {"DlgMisc.tga", "MI", 150, 150, 150},
        {"DlgOff.tga", "OF", 220, 80, 80},    {"DlgRed.tga", "RE", 230, 40, 40},   {"DlgStro.tga", "ST", 100, 120, 220},
        {"DlgTsar.tga", "TS", 230, 200, 60},  {"DlgGuard.tga", "GU", 80, 140, 80},
    };
    for (const Face& f : kFaces)
        if (!WriteTga(t + f.file, Portrait(f.initials, f.r, f.g, f.b))) return false;
    return WriteTga(t + "loresfnt.tga", LoresFontPicture()) &&
           WriteTga(t + "font.tga", InfoFontPicture()) &&
           WriteTga(t + "interfc1.tga", InterfacePicture1()) &&
           WriteTga(t + "interfc2.tga", InterfacePicture2()) &&
           WriteTga(t + "Target.tga", CrosshairPicture()) &&
           WriteTga(t + "snipemod.tga", ScopeQuarterPicture()) &&
           WriteTga(t + "fail.tga", Stamp("FAILED", 230, 40, 30)) &&
           WriteTga(t + "succes.tga", Stamp("SUCCESS", 60, 220, 60)) && WriteMissionPicture(dir, 1);
}

DialogueRecord Line(const std::string& name, const std::string& text) {
    DialogueRecord r;
    r.name = name;
    r.texts.assign(kDemoLanguages, text);
    return r;
}

// The spoken lines (each with its sound; the second letter of a name picks the
// speaker's portrait: "o" an officer, "r" the player) and the eight prompt lines,
// which must fit the prompt's 40 characters. A screen's prompt alternates between
// its two lines, so each says what one of its keys does there: in the
// introduction SPACE turns the page and ESC skips to the tour; on the end screens
// ESC ends the game, and SPACE after a win shows the demo's farewell.
bool WriteDialogue(const std::string& dir) {
    DialogueFile file;
    file.languages = kDemoLanguages;
    file.records = {
        Line("mo01", "Lieutenant, the guards by the lake change shifts at dusk. Get to the tower before they do."),
        Line("mr01", "Understood. Moving out."),
        Line("mo02", "Intelligence says the crates by the tower hold the radio parts we need. Search every one "
                     "of them, keep clear of the patrol on the shore road and do not let the sentries see you "
                     "cross the open ground near the water. When you have the parts, signal and we will pick "
                     "you up at the north end of the lake."),
        Line("mg01", "Halt! Who goes there?"),
        Line("mo03", "Good work, you reached the tower unseen. Now search the crates."),
        Line("mr02", "I have both parts of the radio. On my way to the north end of the lake."),
        Line("PSPCNP", "Press SPACE for the next page"),
        Line("PESCCO", "Press ESC to begin the briefing"),
        Line("PSPCNB", "Press SPACE for the next briefing"),
        Line("PESCSM", "Press ESC to start the mission"),
        Line("PSPCRM", "Press SPACE to try the mission again"),
        Line("PESCMM", "Press ESC to end the game"),
        Line("PSPCNM", "Press SPACE to finish the demo"),
    };
    if (!WriteDialogueDat(dir + "/dialogue.dat", file)) return false;
    std::error_code ec;
    std::filesystem::create_directories(dir + "/SOUNDS/DIALOGUE", ec);
    // Stand-ins for speech: a murmur of pitch sweeps as long as each line.
    WavFormat voice;
    voice.rate = 11025;
    struct Spoken {
        const char* name;
        double seconds, from, to;
    };
    static const Spoken kSpoken[] = {
        {"mo01", 4.5, 180.0, 140.0}, {"mr01", 1.5, 150.0, 120.0}, {"mo02", 14.0, 170.0, 150.0}, {"mg01", 1.2, 220.0, 260.0},
        {"mo03", 3.0, 180.0, 150.0}, {"mr02", 2.5, 150.0, 125.0}};
    for (const Spoken& s : kSpoken)
        if (!WriteWav(dir + "/SOUNDS/DIALOGUE/" + s.name + ".WAV", voice,
                               Sweep(voice, s.seconds, s.from, s.to, 0.5)))
            return false;
    return true;
}

// The mission's introduction, in every language column.
bool WriteMissionText(const std::string& dir) {
    const std::string intro =
        "OPERATION LAKESIDE\r\n\r\n"
        "A radio station by the lake has gone silent. Its parts were hidden in crates near the old tower "
        "before the guards took the shore.\r\n\r\n"
        "\x01  Reach the tower unseen.\r\n"
        "\x01  Search the crates for the radio parts.\r\n"
        "\x01  Signal for pick-up at the north end of the lake.\r\n"
        "@The guards patrol the shore road in pairs and change shifts at dusk. Keep to the hills, "
        "stay out of the water where the sentries can see you, and move only when the patrol has passed.";
    LanguageTexts texts;
    texts.sections.assign(kDemoLanguages, intro);
    return WriteLanguageTexts(dir + "/LEVEL1/mission.dat", texts);
}

// The tour flies from the tower to the crates to the pick-up point, each with its
// line; the map marks the pick-up point and the tower, and lists the objectives
// met (the tower reached unseen, the radio parts found, the pick-up point
// reached) in its top left corner. The match level gets its map too.
bool WriteBriefing(const std::string& dir) {
    auto stop = [](const char* text, const char* name, float dist, float yaw, float pitch) {
        BriefEntry e;
        e.text = text;
        e.name = name;
        e.dist = dist;
        e.yaw = yaw;
        e.pitch = pitch;
        return e;
    };
    BriefFile tour;
    tour.entries = {stop("mo01", "tower", 360.0f, 0.6f, -0.35f), stop("mo02", "rcrate.1", 140.0f, -0.8f, -0.4f),
                    stop("mr01", "exitflag.1", 220.0f, 3.0f, -0.3f)};
    MapObjectsFile marks;
    MapObjectEntry exit;
    exit.name = "exitflag.1";
    exit.type = "exit";
    MapObjectEntry tower;
    tower.name = "tower";
    tower.type = "interestingstuff";
    marks.entries = {exit, tower};

    const MapMatrix m = SquareWorldMatrix(2048.0f);
    // The objectives met show on the top left tile as a ticked list in its top
    // left corner, a line for each.
    const char* const labels[] = {"TOWER UNSEEN", "RADIO PARTS", "PICK-UP"};
    MapObjectivesFile goals;
    goals.replacedMap = 0;
    const std::string t = dir + "/24bits/";
    for (int tile = 0; tile < 4; ++tile)
        if (!WriteTga(t + "map1" + std::to_string(tile) + ".tga", MapTile(DemoLandHeight, m, tile)))
            return false;
    TgaImage done = MapTile(DemoLandHeight, m, 0);
    int y = 6;
    for (const char* words : labels) {
        MarkObjectiveLabel(done, 6, y, words, 2);
        goals.objectives.push_back(ObjectiveLabelRect(6, y, words, 2));
        y += goals.objectives.back()[3] + 4;
    }
    // The match level lies on the same land: its map, without objectives.
    const std::string match = std::to_string(kMatchLevel);
    std::error_code ec;
    std::filesystem::create_directories(dir + "/LEVEL" + match, ec);
    for (int tile = 0; tile < 4; ++tile)
        if (!WriteTga(t + "map" + match + std::to_string(tile) + ".tga", MapTile(DemoLandHeight, m, tile)))
            return false;
    return WriteTga(t + "map10a.tga", done) && WriteTga(t + "mapmark.tga", MarkerPicture()) &&
           WriteMapMatrix(dir + "/LEVEL" + match + "/MAPMTX.DAT", m) &&
           WriteBriefDat(dir + "/LEVEL1/brief.dat", tour) &&
           WriteMapObjects(dir + "/LEVEL1/mobjs.dat", marks) &&
           WriteMapMatrix(dir + "/LEVEL1/MAPMTX.DAT", m) &&
           WriteMapObjectives(dir + "/LEVEL1/MAPOBJ.TXT", goals);
}

}  // namespace

bool WriteDemoScreens(const std::string& dir) {
    return WriteDisplayPictures(dir) && WriteDialogue(dir) && WriteMissionText(dir) && WriteBriefing(dir);
}

}  // namespace datakit
