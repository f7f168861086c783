// Writers of the sound engine's two record files: the level's sound preload list
// ("LEVEL%d\scache.dat") and the looping-sounds section of a save game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

// One preload record: the name, its terminator unless left out, and the flags
// as a little-endian 32-bit number (only as many bytes of it as flagBytes).
struct PreloadRecord {
    std::string name;
    uint32_t flags = 0;
    bool terminated = true;
    int flagBytes = 4;
};
std::string PreloadListImage(const std::vector<PreloadRecord>& records);

// One 130-byte record of the looping-sounds section; the reference slots and the
// padding are written as zero.
struct LoopingSoundRecord {
    uint16_t proInx = 0;
    std::string name;  // up to 64 bytes; 64 leave no terminator
    uint8_t nrChannelsPlaying = 0, flags = 1, bytesPerSample = 1;
    uint32_t samples = 0;
    float hearDistance = 1.0f, volume = 0.0f, intensity = 1.0f, panning = 0.5f;
    uint32_t frequency = 0, samplesPlayed = 1;
    float lastTime = 0.0f;
    uint8_t playing = 0;
};
constexpr size_t kLoopingSoundRecordSize = 130;
std::string LoopingSoundRecordImage(const LoopingSoundRecord& record);
// The count (the number of records unless given) and the records.
std::string LoopingSoundsSection(const std::vector<LoopingSoundRecord>& records,
                                 std::optional<uint32_t> count = std::nullopt);

}  // namespace datakit
