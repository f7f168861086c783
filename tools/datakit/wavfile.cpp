/*
 * Makes sample bytes and wraps them in a RIFF/WAVE file. The generators compute each frame as
 * fractions of full scale and leave the encoding to PutFrame; WavImage then sets the finished
 * string among the chunks made by RiffChunk and FmtPayload, and WriteWav stores the result. The
 * sample string does not record its own format, so the same WavFormat must go to the generator and
 * to WavImage.
 */
#include "datakit/wavfile.h"
#include "datakit/binary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace datakit {
namespace {

constexpr double kPi = 3.14159265358979323846;

void Put16(std::string& s, uint32_t v) { PutU16(s, static_cast<uint16_t>(v)); }
void Put32(std::string& s, uint32_t v) { PutU32(s, v); }

// Appends one frame; the value of each channel is a fraction -1 to 1.
void PutFrame(std::string& s, const WavFormat& f, double left, double right) {
    for (int c = 0; c < f.channels; ++c) {
        double v = c == 0 ? left : right;
        if (v > 1.0) v = 1.0;
        if (v < -1.0) v = -1.0;
        // Eight-bit samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255. Any
        // other depth is written as signed 16-bit, from -32767 to 32767.
        if (f.bits == 8)
            s += static_cast<char>(static_cast<uint8_t>(std::lround(128.0 + v * 127.0)));
        else
            Put16(s, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))));
    }
}

// Rounds to the nearest frame: 0.2 seconds at 11025 Hz give 2205.
size_t FrameCount(const WavFormat& f, double seconds) {
    return static_cast<size_t>(std::llround(seconds * f.rate));
}

}  // namespace

std::string RiffChunk(const std::string& id, const std::string& payload) {
    std::string s = id.substr(0, 4);
    s.resize(4, ' ');
    Put32(s, static_cast<uint32_t>(payload.size()));
    s += payload;
    // The pad byte keeps the next chunk on an even offset and is not counted in the size: a
    // payload of 5 bytes says 5 but takes up 14 with header and pad.
    if (payload.size() & 1) s += '\0';
    return s;
}

std::string FmtPayload(const WavFormat& f) {
    std::string s;
    Put16(s, f.tag);
    Put16(s, f.channels);
    Put32(s, f.rate);
    Put32(s, f.ByteRate());
    Put16(s, f.Align());
    Put16(s, f.bits);
    // PCM stops after 16 bytes. Other tags get the count even when extra is empty, which makes 18.
    if (f.tag != 1) {
        Put16(s, static_cast<uint32_t>(f.extra.size()));
        s += f.extra;
    }
    return s;
}

std::string WavImage(const WavFormat& format, const std::string& samples, const WavLayout& layout) {
    std::string form = "WAVE";
    for (const auto& [id, payload] : layout.before) form += RiffChunk(id, payload);
    form += RiffChunk("fmt ", FmtPayload(format));
    for (const auto& [id, payload] : layout.between) form += RiffChunk(id, payload);
    if (!layout.noData) {
        // The header is written by hand here because RiffChunk would state the true size. No pad
        // byte follows the samples in this case.
        if (layout.declaredDataSize >= 0) {
            form += "data";
            Put32(form, static_cast<uint32_t>(layout.declaredDataSize));
            form += samples;
        } else {
            form += RiffChunk("data", samples);
        }
    }
    std::string file = "RIFF";
    // Counts "WAVE" and the chunks as they really are, without the 8 bytes of this header; a false
    // declaredDataSize does not alter it.
    Put32(file, static_cast<uint32_t>(form.size()));
    return file + form;
}

bool WriteWav(const std::string& path, const WavFormat& format, const std::string& samples,
              const WavLayout& layout) {
    std::ofstream out(path, std::ios::binary);
    std::string image = WavImage(format, samples, layout);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // A failed open also ends up here as false, since the write then does nothing.
    return static_cast<bool>(out);
}

std::string Tone(const WavFormat& f, double seconds, double hz, double amplitude) {
    std::string s;
    size_t n = FrameCount(f, seconds);
    for (size_t i = 0; i < n; ++i) {
        double v = amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / f.rate);
        PutFrame(s, f, v, v);
    }
    return s;
}

std::string Sweep(const WavFormat& f, double seconds, double fromHz, double toHz, double amplitude) {
    std::string s;
    size_t n = FrameCount(f, seconds);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        // The phase is summed frame by frame because the pitch changes; multiplying the current
        // pitch by the elapsed time would give wrong frequencies along the way.
        phase += 2.0 * kPi * (fromHz + (toHz - fromHz) * t) / f.rate;
        double v = amplitude * std::sin(phase);
        PutFrame(s, f, v, v);
    }
    return s;
}

std::string Noise(const WavFormat& f, double seconds, double amplitude, uint32_t seed, double fade) {
    std::string s;
    size_t n = FrameCount(f, seconds);
    size_t fadeFrames = FrameCount(f, fade);
    uint32_t state = seed;
    auto next = [&] {
        // The 32-bit state wraps by design, and a given seed repeats the same noise. The low 8
        // bits are dropped because they are the least random in such a generator; the result lies
        // from -1 to just below 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    };
    for (size_t i = 0; i < n; ++i) {
        double gain = amplitude;
        // With 100 frames and a fade of 20, the gain is full at frame 80 and 1/20 at frame 99. A
        // fade longer than the sound starts already reduced.
        if (fadeFrames && i + fadeFrames >= n) gain *= static_cast<double>(n - i) / static_cast<double>(fadeFrames);
        double l = next() * gain;
        // Stereo draws a second number per frame, so its sides differ and the sequence runs twice
        // as fast.
        double r = f.channels == 2 ? next() * gain : l;
        PutFrame(s, f, l, r);
    }
    return s;
}

std::string MusicTrack(const WavFormat& f, double seconds) {
    // A minor pentatonic melody, two notes a beat at 100 beats a minute, over a
    // bass line of one note a bar; notes are MIDI numbers, 0 a rest.
    static const int melody[] = {69, 72, 74, 76, 74, 72, 69, 0,  67, 69, 72, 74, 72, 69, 67, 0,
                                 64, 67, 69, 72, 69, 67, 64, 67, 69, 72, 74, 76, 79, 76, 74, 72,
                                 69, 72, 74, 76, 74, 72, 69, 0,  67, 69, 72, 74, 72, 69, 67, 0,
                                 64, 67, 69, 72, 74, 72, 69, 67, 69, 0,  69, 0,  69, 0,  0,  0};
    static const int bass[] = {45, 43, 40, 41, 45, 43, 40, 45};
    // A beat is 0.6 s and a melody step 0.3 s. The 64 steps and the 8 bars of bass both last 19.2
    // s, so the two tables wrap together.
    const double beat = 60.0 / 100.0;
    const double step = beat / 2.0;
    auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    std::string s;
    size_t n = FrameCount(f, seconds);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / f.rate;
        size_t k = static_cast<size_t>(t / step);
        double inNote = t - static_cast<double>(k) * step;
        int note = melody[k % (sizeof melody / sizeof melody[0])];
        double lead = 0.0;
        if (note) {
            // A rise over 10 ms avoids a click at the start of the note, then the tone dies away
            // to about 0.22 by its end.
            double envelope = std::min(1.0, inNote / 0.01) * std::exp(-inNote * 5.0);
            // The phase follows the time since the start of the track, not of the note; the
            // envelope is zero where the pitch changes and hides the jump.
            double p = 2.0 * kPi * hz(note) * t;
            lead = envelope * (std::sin(p) + 0.3 * std::sin(2.0 * p));
        }
        size_t bar = static_cast<size_t>(t / (beat * 4.0));
        double inBar = t - static_cast<double>(bar) * beat * 4.0;
        double low = std::min(1.0, inBar / 0.02) * std::exp(-inBar * 1.2) *
                     std::sin(2.0 * kPi * hz(bass[bar % (sizeof bass / sizeof bass[0])]) * t);
        // The lead a little to the right, the bass a little to the left.
        double left = 0.25 * lead * 0.8 + 0.35 * low;
        double right = 0.25 * lead + 0.35 * low * 0.8;
        // The last 199 frames fall in steps of 1/200, down to 1/200 at the final one.
        if (i + 200 > n) {  // no click at the loop point
            double g = static_cast<double>(n - i) / 200.0;
            left *= g;
            right *= g;
        }
        PutFrame(s, f, left, right);
    }
    return s;
}

}  // namespace datakit
