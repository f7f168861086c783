/*
 * Lays out sound records as byte strings, in a fixed field order and with no alignment of its own.
 * Preload records vary in length with their name and flags, while a looping-sound record has a
 * fixed size. LoopingSoundsSection puts a count, or its override, before the joined records.
 */
#include "datakit/soundlists.h"
#include "datakit/binary.h"

#include <cstring>

namespace datakit {

std::string PreloadListImage(const std::vector<PreloadRecord>& records) {
    std::string out;
    for (const PreloadRecord& r : records) {
        out += r.name;
        if (r.terminated) out.push_back('\0');
        std::string flags;
        PutU32(flags, r.flags);
        // Keeps the low bytes first: flagBytes of 2 leaves the lower 16 bits. A negative value is
        // raised to 0, as the cast would otherwise turn it into a huge length and keep all four.
        out += flags.substr(0, static_cast<size_t>(r.flagBytes < 0 ? 0 : r.flagBytes > 4 ? 4 : r.flagBytes));
    }
    return out;
}

std::string LoopingSoundRecordImage(const LoopingSoundRecord& r) {
    std::string out;
    PutU16(out, static_cast<uint16_t>(r.proInx & 0xFFFF));
    // Cutting and then padding gives exactly 64 bytes, which the fixed offsets of the later fields
    // depend on.
    std::string name = r.name.substr(0, 64);
    name.resize(64, '\0');
    out += name;
    out.push_back(static_cast<char>(r.nrChannelsPlaying));
    out.push_back(static_cast<char>(r.flags));
    out.push_back(static_cast<char>(r.bytesPerSample));
    out.push_back('\0');
    PutU32(out, r.samples);
    PutU32(out, 0);  // sound buffer
    PutU32(out, 0);  // project
    PutU32(out, 0);  // sound
    PutF32(out, r.hearDistance);
    PutF32(out, r.volume);
    PutF32(out, r.intensity);
    PutF32(out, r.panning);
    PutU32(out, r.frequency);
    PutU32(out, r.samplesPlayed);
    PutF32(out, r.lastTime);
    out.push_back(static_cast<char>(r.playing));
    out.append(3, '\0');
    PutU32(out, 0);  // duplicate buffer
    PutU32(out, 0);  // previous
    PutU32(out, 0);  // next
    return out;
}

std::string LoopingSoundsSection(const std::vector<LoopingSoundRecord>& records, std::optional<uint32_t> count) {
    std::string out;
    PutU32(out, count ? *count : static_cast<uint32_t>(records.size()));
    for (const LoopingSoundRecord& r : records) out += LoopingSoundRecordImage(r);
    return out;
}

}  // namespace datakit
