/*
 * Turns script text into steps, and writes single settings into the KV records through one table
 * of names, offsets and ranges. Parse splits a line into words, takes the first as the code and
 * runs the Name=value words through ApplyField on records of its own, so a bad value is refused
 * while parsing. The steps keep their fields as text; ApplyField has to be called again with the
 * real records to change them. Failures go through Fail, which accepts a null error pointer.
 */
#include "menu/MenuScript.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace menuscript {

namespace {

// Decides how a value's text is read and how many bytes are stored: one for U8 and I8, two for
// U16, four for I32 and ADDR4, six for ADDR6, and the whole field for TEXT.
enum Kind { U8, I8, U16, I32, ADDR4, ADDR6, TEXT };
enum Record { PLAY, OPTIONS };

struct Field {
    const char* name;
    Record record;
    size_t offset;
    Kind kind;
    size_t size;  // text fields: the field's bytes, the NUL included
    long low, high;
};

// #f makes the member's own name the one scripts use, so renaming a member here changes what
// scripts must say. The kind has to match the member's width, because ApplyField picks the number
// of bytes to copy by kind and consults size for text alone.
#define PLAY_FIELD(f, kind, low, high) {#f, PLAY, offsetof(KV_PlayInfo, f), kind, sizeof(KV_PlayInfo::f), low, high}
#define OPTION_FIELD(f, kind, low, high) \
    {#f, OPTIONS, offsetof(KV_OptionsMenu, f), kind, sizeof(KV_OptionsMenu::f), low, high}

constexpr Field kFields[] = {
    PLAY_FIELD(Level, U8, 1, 255),
    PLAY_FIELD(GameType, I8, -128, 127),
    PLAY_FIELD(HostJoin, I8, -128, 127),
    PLAY_FIELD(NrPlayers, U8, 0, 255),
    PLAY_FIELD(NrSpectators, U8, 0, 255),
    PLAY_FIELD(Protocol, I8, -128, 127),
    PLAY_FIELD(IPNr, ADDR4, 0, 255),
    PLAY_FIELD(UUID, TEXT, 0, 0),
    PLAY_FIELD(PlayerName, TEXT, 0, 0),
    PLAY_FIELD(Difficulty, U8, 0, 255),
    PLAY_FIELD(MultiplayType, U8, 0, 255),
    PLAY_FIELD(LoadSaveIndx, U16, 0, 65535),
    PLAY_FIELD(PlayerTeam, U16, 0, 65535),
    PLAY_FIELD(IPXAdress2, ADDR6, 0, 255),
    OPTION_FIELD(SoundFXVolume, U8, 0, 255),
    OPTION_FIELD(MusicVolume, U8, 0, 255),
    OPTION_FIELD(NrChannels, I8, -128, 127),
    OPTION_FIELD(DetailLevel, U8, 0, 255),
    OPTION_FIELD(FXLevel, U8, 0, 255),
    OPTION_FIELD(DriverAPI, I8, -128, 127),
    OPTION_FIELD(ScreenResX, U16, 0, 65535),
    OPTION_FIELD(ScreenResY, U16, 0, 65535),
    OPTION_FIELD(ScreenBPP, U16, 0, 65535),
    OPTION_FIELD(DriverIndxD3D, U8, 0, 255),
    OPTION_FIELD(LangInx, I32, -2147483647L - 1, 2147483647L),
    OPTION_FIELD(bUseSubtitles, I32, -2147483647L - 1, 2147483647L),
};

#undef PLAY_FIELD
#undef OPTION_FIELD

// A whole decimal number within [low, high].
bool Number(const std::string& text, long low, long high, long* out) {
    // Twelve characters are enough for any 32-bit value (-2147483648 has 11) and too few to
    // overflow a long long. strtoll would also skip leading blanks, take a '+' and stop at a stray
    // letter, so the loop below admits digits alone after the sign.
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno || v < low || v > high) return false;
    *out = static_cast<long>(v);
    return true;
}

// "a.b.c..." with exactly n numbers of 0 to 255.
bool Address(const std::string& text, size_t n, uint8_t* out) {
    size_t at = 0;
    for (size_t k = 0; k < n; ++k) {
        size_t dot = text.find('.', at);
        // The dot must be missing at the last number and nowhere else. With n = 4, "1.2.3" fails
        // at k = 2, where no dot is left, and "1.2.3.4.5" fails at k = 3, where one still follows.
        if ((dot == std::string::npos) != (k + 1 == n)) return false;
        long v;
        if (!Number(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at), 0, 255, &v)) return false;
        out[k] = static_cast<uint8_t>(v);
        at = dot + 1;
    }
    return true;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool ApplyField(const std::string& name, const std::string& value, KV_PlayInfo* play, KV_LevelsDone* levels,
                KV_OptionsMenu* options, std::string* error) {
    // One prefix stands for 256 names, so these are handled before the table. What follows its 10
    // characters is the level, counted from 1: LevelsDone3 writes LevelArr[2].
    if (name.rfind("LevelsDone", 0) == 0) {
        long level, byte;
        if (!Number(name.substr(10), 1, 256, &level)) return Fail(error, "no level 1 to 256 in " + name);
        if (!Number(value, 0, 255, &byte)) return Fail(error, name + " takes 0 to 255, not \"" + value + "\"");
        levels->LevelArr[level - 1] = static_cast<uint8_t>(byte);
        return true;
    }
    for (const Field& f : kFields) {
        if (name != f.name) continue;
        uint8_t* base = f.record == PLAY ? reinterpret_cast<uint8_t*>(play) : reinterpret_cast<uint8_t*>(options);
        uint8_t* at = base + f.offset;
        long v = 0;
        switch (f.kind) {
        case TEXT:
            if (value.size() >= f.size || value.find('\0') != std::string::npos)
                return Fail(error, name + " holds at most " + std::to_string(f.size - 1) + " characters");
            // The value is shorter than the field, so clearing it all first supplies the closing
            // NUL and leaves no tail of a longer earlier text.
            std::memset(at, 0, f.size);
            std::memcpy(at, value.data(), value.size());
            return true;
        case ADDR4:
        case ADDR6: {
            // Address may have stored some numbers before it meets a bad one; collecting them here
            // keeps the record unchanged on failure.
            uint8_t bytes[6];
            size_t n = f.kind == ADDR4 ? 4 : 6;
            if (!Address(value, n, bytes))
                return Fail(error, name + " takes " + std::to_string(n) + " numbers 0 to 255 joined by '.'");
            std::memcpy(at, bytes, n);
            return true;
        }
        default:
            if (!Number(value, f.low, f.high, &v))
                return Fail(error, name + " takes " + std::to_string(f.low) + " to " + std::to_string(f.high) +
                                       ", not \"" + value + "\"");
            // Signed values keep their bits through the unsigned cast: -1 for an I8 field is
            // stored as 0xFF, which a signed byte reads back as -1.
            if (f.kind == U8 || f.kind == I8) {
                auto b = static_cast<uint8_t>(v);
                std::memcpy(at, &b, 1);
            } else if (f.kind == U16) {
                auto w = static_cast<uint16_t>(v);
                std::memcpy(at, &w, 2);
            } else {
                auto d = static_cast<int32_t>(v);
                std::memcpy(at, &d, 4);
            }
            return true;
        }
    }
    return Fail(error, "no setting named \"" + name + "\"");
}

// After a failure, steps still holds the lines before the bad one, so the caller must go by the
// result and not by the list.
bool Parse(const std::string& text, std::vector<Step>* steps, std::string* error) {
    steps->clear();
    // Fields are checked on scratch records, so that a bad one is found now.
    KV_PlayInfo play{};
    KV_LevelsDone levels{};
    KV_OptionsMenu options{};
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without a newline on the last line this lands past the end of the text, which also stops
        // the loop.
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto fail = [&](const std::string& why) {
            return Fail(error, "line " + std::to_string(lineNumber) + ": " + why);
        };

        // Words: blanks split them, '"' quotes blanks, '#' outside quotes ends the line.
        std::vector<std::string> words;
        std::string word;
        bool inWord = false, quoted = false;
        // Runs one place past the last character, where a made-up blank closes the final word or
        // an open quote is noticed.
        for (size_t i = 0; i <= line.size(); ++i) {
            bool atEnd = i == line.size();
            char c = atEnd ? ' ' : line[i];
            if (quoted) {
                if (atEnd) return fail("a quote is not closed");
                if (c == '"')
                    quoted = false;
                else
                    word += c;
                continue;
            }
            if (atEnd || c == '#' || c == ' ' || c == '\t') {
                if (inWord) words.push_back(word);
                word.clear();
                inWord = false;
                if (atEnd || c == '#') break;
                continue;
            }
            // Set by an opening quote too, so "" counts as an empty word. Quotes may open inside a
            // word: UUID="Two words" becomes the one word UUID=Two words.
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
        if (words.empty()) continue;

        Step step;
        step.line = lineNumber;
        long code;
        if (!Number(words[0], -2147483647L - 1, 2147483647L, &code)) return fail("\"" + words[0] + "\" is no answer code");
        step.code = static_cast<int>(code);
        for (size_t w = 1; w < words.size(); ++w) {
            // Only the first '=' splits, so a value may contain others. It may also be empty,
            // which blanks a text field but is refused for a number.
            size_t eq = words[w].find('=');
            if (eq == std::string::npos || eq == 0) return fail("\"" + words[w] + "\" is not Name=value");
            std::string name = words[w].substr(0, eq), value = words[w].substr(eq + 1), why;
            if (!ApplyField(name, value, &play, &levels, &options, &why)) return fail(why);
            step.fields.emplace_back(name, value);
        }
        steps->push_back(std::move(step));
    }
    return true;
}

}  // namespace menuscript
