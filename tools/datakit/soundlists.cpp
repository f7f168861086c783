#include "datakit/soundlists.h"
#include "datakit/binary.h"

#include <cstring>

namespace datakit {

namespace {

void Put32(std::string& out, uint32_t v) { PutU32(out, v); }
void PutFloat(std::string& out, float f) { PutF32(out, f); }

}  // namespace

std::string PreloadListImage(const std::vector<PreloadRecord>& records) {
    std::string out;
    for (const PreloadRecord& r : records) {
        out += r.name;
        if (r.terminated) out.push_back('\0');
        std::string flags;
        Put32(flags, r.flags);
        out += flags.substr(0, static_cast<size_t>(r.flagBytes < 0 ? 0 : r.flagBytes > 4 ? 4 : r.flagBytes));
    }
    return out;
}

std::string LoopingSoundRecordImage(const LoopingSoundRecord& r) {
    std::string out;
    out.push_back(static_cast<char>(r.proInx & 0xFF));
    out.push_back(static_cast<char>(r.proInx >> 8));
    std::string name = r.name.substr(0, 64);
    name.resize(64, '\0');
    out += name;
    out.push_back(static_cast<char>(r.nrChannelsPlaying));
    out.push_back(static_cast<char>(r.flags));
    out.push_back(static_cast<char>(r.bytesPerSample));
    out.push_back('\0');
    Put32(out, r.samples);
    Put32(out, 0);  // sound buffer
    Put32(out, 0);  // project
    Put32(out, 0);  // sound
    PutFloat(out, r.hearDistance);
    PutFloat(out, r.volume);
    PutFloat(out, r.intensity);
    PutFloat(out, r.panning);
    Put32(out, r.frequency);
    Put32(out, r.samplesPlayed);
    PutFloat(out, r.lastTime);
    out.push_back(static_cast<char>(r.playing));
    out.append(3, '\0');
    Put32(out, 0);  // duplicate buffer
    Put32(out, 0);  // previous
    Put32(out, 0);  // next
    return out;
}

std::string LoopingSoundsSection(const std::vector<LoopingSoundRecord>& records, std::optional<uint32_t> count) {
    std::string out;
    Put32(out, count ? *count : static_cast<uint32_t>(records.size()));
    for (const LoopingSoundRecord& r : records) out += LoopingSoundRecordImage(r);
    return out;
}

}  // namespace datakit
