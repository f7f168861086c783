// Writers of the dialogue files: the line table "dialogue.dat" (a name line and
// one text line per language column for each line), its sound-length cache
// "diacache.dat", and the texts whose language sections follow "//" lines
// ("level%d\mission.dat", "level%d\endbrf.dat").
//
// Every field is written as given, so tests can build the broken variants: no
// "Languages:" line, lines shorter than their labels, long names, missing text
// lines, no records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct DialogueRecord {
    std::string name;
    std::vector<std::string> texts;     // one per language column; fewer leave lines out
    std::string nameLabel = "Dialogue:";  // the reader skips 9 characters
    std::string textLabel = "Text";     // the reader skips 4 characters
    std::string separator = "\t";       // between label and value
};

struct DialogueFile {
    int languages = 1;
    bool languagesLine = true;          // the first line "Languages:<n>"
    std::string eol = "\r\n";
    std::vector<DialogueRecord> records;
};

std::string BuildDialogueDat(const DialogueFile& file);
bool WriteDialogueDat(const std::string& path, const DialogueFile& file);

// The cache's checksum of the names, in the order the game keeps them: the sum of
// their characters as signed bytes, modulo 65536.
uint32_t DialogueChecksum(const std::vector<std::string>& names);
// The cache: the checksum, then one 32-bit length in ticks per line, in the
// game's order (the reverse of the file).
std::string DiacacheImage(uint32_t checksum, const std::vector<int32_t>& lengths);
bool WriteDiacache(const std::string& path, uint32_t checksum, const std::vector<int32_t>& lengths);

// A text of language sections: each section follows a line "//<label>", and a
// last "//" line closes the last one (unless left out). The reader drops the
// file's last byte, which is the closing line's end.
struct LanguageTexts {
    std::vector<std::string> sections;
    std::vector<std::string> labels;    // the rest of each "//" line; defaults name the column
    bool closed = true;
    std::string eol = "\r\n";
};
std::string BuildLanguageTexts(const LanguageTexts& texts);
bool WriteLanguageTexts(const std::string& path, const LanguageTexts& texts);

}  // namespace datakit
