// The data the harnesses stand their inputs on, shared with the seed writer so
// that the seeds name what the harnesses have: an object library, sound files,
// texture pictures, animation files and a small landscape with water.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "datakit/datakit.h"
#include "datakit/wavfile.h"

namespace fuzzfix {

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Entries a level would use; "Box" has the eight vertices the animations move.
inline datakit::ObjectLibrary Library() {
    datakit::ObjectLibrary lib;
    lib.textures = {"Crate.tga"};
    lib.entries.push_back(datakit::MakeBox("Box", 10, 10, 10, 160, 120, 80, 0));
    lib.entries.push_back(datakit::MakeTetra());
    lib.entries.push_back(datakit::MakeBox("crate", 4, 4, 4));
    lib.entries.push_back(datakit::MakeGrid("floor", 2, 100, 0, 90, 120, 60));
    return lib;
}

inline std::vector<datakit::ObjVertex> BoxVertices() { return Library().entries[0].detail; }

// A small landscape with a lake, the entries its set-up asks for, and a crate.
inline datakit::LandscapeLayout LandLayout() {
    datakit::LandscapeLayout layout;
    layout.name = "land";
    layout.cellsX = 6;
    layout.cellsZ = 6;
    layout.cellSize = 100;
    layout.originX = -300;
    layout.originZ = -300;
    layout.height = [](float x, float z) { return x * x + z * z < 150.0f * 150.0f ? 40.0f : 0.0f; };
    datakit::WaterLayer lake;
    lake.y = 20;
    layout.water.push_back(lake);
    return layout;
}

inline datakit::ObjectLibrary LandLibrary() {
    datakit::ObjectLibrary lib;
    lib.textures = {"moon.tga"};
    lib.entries.push_back(datakit::MakeLandscape(LandLayout()));
    lib.entries.push_back(datakit::MakeTetra());
    lib.entries.push_back(datakit::MakeSunMoon(0));
    lib.entries.push_back(datakit::MakeBox("crate", 10, 10, 10, 150, 110, 60));
    return lib;
}

inline datakit::WavFormat Format(uint16_t channels, uint16_t bits, uint32_t rate) {
    datakit::WavFormat f;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    return f;
}

// Sounds a preload list or a save game names.
inline Files Sounds() {
    datakit::WavFormat mono = Format(1, 8, 11025), stereo = Format(2, 16, 22050);
    return {{"SOUND\\shot.wav", datakit::WavImage(mono, datakit::Tone(mono, 0.02, 440, 0.5))},
            {"SOUND\\engine.wav", datakit::WavImage(stereo, datakit::Tone(stereo, 0.02, 110, 0.3))}};
}

// Texture pictures in "24bits" for the texture list.
inline Files Pictures() {
    return {{"24bits\\Crate.tga", datakit::BuildTga(datakit::SolidImage(8, 8, 24, 200, 100, 0))},
            {"24bits\\glass.tga", datakit::BuildTga(datakit::SolidImage(4, 4, 32, 0, 0, 200, 120))}};
}

// Animation files of "Box" that a load list names.
inline Files Animations() {
    datakit::AnimationFile walk = datakit::MoveFrames(BoxVertices(), 4, {1, 0, 2});
    datakit::AnimationFile turn = datakit::MoveFrames(BoxVertices(), 2, {0, -1, 0});
    for (datakit::AnimFrame& f : turn.frames) f.systems.push_back({{0, 5, 0}, {1, 0, 0}, {0, 1, 0}});
    return {{"ANM\\walk.ani", datakit::BuildAnimationFile(walk)}, {"ANM\\turn.ani", datakit::BuildAnimationFile(turn)}};
}

// The AI harnesses' library: the level entries and the target point's "siren".
inline datakit::ObjectLibrary AILibrary() {
    datakit::ObjectLibrary lib = Library();
    lib.entries.push_back(datakit::MakeBox("siren", 1, 1, 1));
    return lib;
}

// The AI table beside it: a guard's row and the target point's two rows.
inline std::string AITable() {
    datakit::AIInfoTable table;
    datakit::AIInfoRow guard;
    guard.name = "vakt1";
    guard.armor = "LIGHT";
    guard.health = 150;
    guard.fireDelay = "1.5";
    datakit::AIInfoRow target;
    target.name = "my_TARGET";
    target.health = 50;
    table.rows = {guard, target};
    target.name = "target";
    target.fireDelay = "0.25";
    table.rows.push_back(target);
    return datakit::BuildAIInfo(table);
}

// Spoken lines of two language columns, one of them with its sound, for the
// dialogue table and its sound-length cache.
inline datakit::DialogueFile DialogueLines() {
    datakit::DialogueFile file;
    file.languages = 2;
    file.records.push_back({"mo01", {"The guards change shifts at dusk.", "Die Wachen wechseln bei Dunkelheit."}});
    file.records.push_back({"mr01", {"Understood.\t\"Moving out.\"", "Verstanden."}});
    file.records.push_back({"PSPCNB", {"Press SPACE for the next briefing", "Weiter mit SPACE"}});
    return file;
}

// The names as the game keeps them (the reverse of the file).
inline std::vector<std::string> DialogueNames() { return {"PSPCNB", "mr01", "mo01"}; }

inline Files DialogueSounds() {
    datakit::WavFormat f = Format(1, 8, 8000);
    return {{"SOUNDS/DIALOGUE/mo01.WAV", datakit::WavImage(f, std::string(8000, '\x80'))}};
}

// A mission text of two language sections.
inline datakit::LanguageTexts MissionTexts() {
    datakit::LanguageTexts texts;
    texts.sections = {"OPERATION\r\n\r\n\x01  Reach the tower.\r\n\x01  Find the parts.@Second page.", "Zweite Sprache"};
    return texts;
}

}  // namespace fuzzfix
