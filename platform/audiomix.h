// The software mixer behind the DirectSound and CD audio stand-ins (internal to
// the platform layer). Voices are mixed, resampled to the output rate, into a
// stereo float sum; each voice belongs to a group whose gain is a mixer fader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound.h"

namespace audiomix {

enum Group { GROUP_WAVE, GROUP_CD, GROUP_COUNT };

// A PCM layout: 1 or 2 channels of 8-bit unsigned or 16-bit signed samples.
struct PcmFormat {
    int channels = 2;
    int bits = 16;
    uint32_t rate = 16000;
    int blockAlign() const { return channels * bits / 8; }
};

// True for the formats the mixer plays: PCM, 1 or 2 channels, 8 or 16 bits, a rate
// from 100 to 100000 and a block alignment of channels x bits / 8.
bool IsPlayableFormat(const WAVEFORMATEX& format);
PcmFormat FromWaveFormat(const WAVEFORMATEX& format);

// Where one voice is in its data: whole frames in the high 32 bits, the fraction
// in the low ones.
struct Cursor {
    uint64_t position = 0;
    uint32_t frame() const { return static_cast<uint32_t>(position >> 32); }
    void SetFrame(uint32_t frame) { position = static_cast<uint64_t>(frame) << 32; }
};

// Adds frames of data (frameCount whole frames in format) at rate samples per
// second into out (stereo pairs) at outRate, scaled by the two side gains; linear
// interpolation between neighbouring frames. Returns the number of output frames
// written before a data end that does not loop (all of them otherwise); the cursor
// is then at the end.
int MixPcm(const uint8_t* data, uint32_t frameCount, const PcmFormat& format, uint32_t rate,
           bool loop, Cursor& cursor, float leftGain, float rightGain, float* out, int frames,
           uint32_t outRate);

// One sound being mixed. Mix runs with the mixer lock held.
class Voice {
public:
    virtual ~Voice() = default;
    virtual void Mix(float* stereo, int frames, uint32_t outRate, float groupGain) = 0;
    Group group = GROUP_WAVE;
};

// The lock that guards the voices, their state and the mixer's own.
std::mutex& Lock();

// With the lock held.
void AddVoice(Voice* voice);
void RemoveVoice(Voice* voice);
// The null and capture sinks mix up to the performance counter's now.
void SyncLocked();
void SetGroupGain(Group group, float gain);

// The output is open while it has users (a sound device, a CD device). Not with
// the lock held.
void OpenOutput();
void CloseOutput();
PcmFormat OutputFormat();
void SetOutputFormat(const PcmFormat& format);

// Called by the window layer on the main thread each time it pumps its events:
// mixes the pull sinks up to now and runs the main-thread hook (the CD device's
// end-of-play notifications).
void PumpMainThread();
void SetMainThreadHook(void (*hook)());

}  // namespace audiomix
