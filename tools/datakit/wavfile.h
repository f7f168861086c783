// WAVE files: the RIFF chunks, the format, and sounds to put in them (tones,
// noise, a music track). Sample bytes are kept in strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datakit {

struct WavFormat {
    uint16_t tag = 1;  // 1 is PCM
    uint16_t channels = 1;
    uint32_t rate = 11025;
    uint16_t bits = 8;
    uint32_t byteRate = 0;    // 0: rate x block alignment
    uint16_t blockAlign = 0;  // 0: channels x bits / 8
    // Extra format bytes, written after their 16-bit count when tag is not 1.
    std::string extra;

    uint16_t Align() const { return blockAlign ? blockAlign : static_cast<uint16_t>(channels * bits / 8); }
    uint32_t ByteRate() const { return byteRate ? byteRate : rate * Align(); }
};

// One chunk: identifier, little-endian size, payload, and a pad byte when the
// size is odd.
std::string RiffChunk(const std::string& id, const std::string& payload);
// The payload of a "fmt " chunk.
std::string FmtPayload(const WavFormat& format);

// How a file departs from the plain "RIFF"/"WAVE" with "fmt " then "data".
struct WavLayout {
    std::vector<std::pair<std::string, std::string>> before;   // chunks before "fmt "
    std::vector<std::pair<std::string, std::string>> between;  // between "fmt " and "data"
    // A "data" header that promises this many bytes while the file holds only the
    // samples given (a truncated file); -1 for the true size.
    int64_t declaredDataSize = -1;
    bool noData = false;  // leave the "data" chunk out
};

std::string WavImage(const WavFormat& format, const std::string& samples, const WavLayout& layout = {});
bool WriteWav(const std::string& path, const WavFormat& format, const std::string& samples,
              const WavLayout& layout = {});

// Sample bytes in the format (8-bit unsigned or 16-bit signed, every channel
// alike unless said otherwise). Amplitudes are fractions of full scale.
std::string Tone(const WavFormat& format, double seconds, double hz, double amplitude);
// A tone whose pitch slides from one frequency to another.
std::string Sweep(const WavFormat& format, double seconds, double fromHz, double toHz, double amplitude);
// White noise from a fixed seed, fading out over the last `fade` seconds.
std::string Noise(const WavFormat& format, double seconds, double amplitude, uint32_t seed, double fade = 0.0);
// A short tune: a melody over a bass line, in a loop of eight bars.
std::string MusicTrack(const WavFormat& format, double seconds);

}  // namespace datakit
