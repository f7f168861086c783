/*
 * Builds each dialogue file as a string in memory, with counts, order and line ends taken as the
 * caller gives them, so the Write functions only pass the finished bytes to WriteBytes and return
 * its result.
 */
#include "datakit/dialogue.h"

#include "datakit/binary.h"

namespace datakit {

std::string BuildDialogueDat(const DialogueFile& file) {
    std::string out;
    // The count comes from the languages field, not from the texts: a record with two texts under
    // a count of 1 still writes both.
    if (file.languagesLine) out += "Languages:" + std::to_string(file.languages) + file.eol;
    for (const DialogueRecord& r : file.records) {
        out += r.nameLabel + r.separator + r.name + file.eol;
        for (const std::string& text : r.texts) out += r.textLabel + r.separator + text + file.eol;
    }
    return out;
}

bool WriteDialogueDat(const std::string& path, const DialogueFile& file) {
    return WriteBytes(path, BuildDialogueDat(file));
}

uint32_t DialogueChecksum(const std::vector<std::string>& names) {
    int sum = 0;
    for (const std::string& name : names)
        for (char c : name) sum += static_cast<signed char>(c);
    // The sum can be negative, and the unsigned cast wraps it: a lone byte 0xFF adds -1 and gives
    // 65535.
    return static_cast<uint32_t>(sum) & 0xFFFFu;
}

std::string DiacacheImage(uint32_t checksum, const std::vector<int32_t>& lengths) {
    std::string out;
    PutU32(out, checksum);
    for (int32_t n : lengths) PutI32(out, n);
    return out;
}

bool WriteDiacache(const std::string& path, uint32_t checksum, const std::vector<int32_t>& lengths) {
    return WriteBytes(path, DiacacheImage(checksum, lengths));
}

std::string BuildLanguageTexts(const LanguageTexts& texts) {
    static const char* const kNames[5] = {"English", "German", "French", "Swedish", "Spanish"};
    std::string out;
    for (size_t k = 0; k < texts.sections.size(); ++k) {
        // A given label wins even when empty; with one label and six sections, the second falls
        // back to German and the sixth to Language.
        std::string label = k < texts.labels.size() ? texts.labels[k] : (k < 5 ? kNames[k] : "Language");
        out += "//" + label + texts.eol + texts.sections[k] + texts.eol;
    }
    if (texts.closed) out += "//" + texts.eol;
    return out;
}

bool WriteLanguageTexts(const std::string& path, const LanguageTexts& texts) {
    return WriteBytes(path, BuildLanguageTexts(texts));
}

}  // namespace datakit
