/*
 * Mixes the registered voices into one PCM stream and hands it to the output in use. With SDL the
 * device's callback asks for frames; otherwise SyncLocked works out from the performance counter
 * how many frames are due and stores them in the capture or throws them away. Both ways go through
 * MixFrames, which sums the voices as floats and converts to the output format. Opening, closing
 * and format changes take outputLock first and mixLock second, and hold no mixLock while SDL opens
 * or closes the device, because the callback takes that lock itself.
 */
#include "platform/audiomix.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/crt.h"

namespace audiomix {
namespace {

std::mutex mixLock;
// Not owned: a voice must be removed before it is destroyed, or the next mix calls through a
// dangling pointer.
std::vector<Voice*> voices;
float groupGains[GROUP_COUNT] = {1.0f, 1.0f};
PcmFormat format;  // the output's; guarded by mixLock

// The sink, chosen when the output opens. outputLock serialises opening, closing
// and format changes; it is never taken by the audio thread.
std::mutex outputLock;
// Opens not yet closed: the first one chooses and opens the sink, the last close shuts it.
int users = 0;
AudioSink requested = AUDIO_SINK_AUTO;
AudioSink inUse = AUDIO_SINK_AUTO;  // guarded by mixLock
SDL_AudioDeviceID sdlDevice = 0;
bool sdlAudioUp = false;

// Pull sinks (null, capture): mixed up to the performance counter.
bool pulling = false;
int64_t lastCount = 0;
// The part of a frame left over from the last sync, in counter ticks times rate. With 1000 ticks a
// second and a rate of 22050, one tick gives 22 frames and carries 50; after 20 such ticks the
// carry has grown into one more frame.
int64_t countCarry = 0;
AudioCapture capture;
std::vector<float> scratch;

void (*mainThreadHook)() = nullptr;

constexpr int kChunkFrames = 1024;
constexpr int64_t kMaxPullSeconds = 30;

// Brings a frame to the 16-bit range: 8-bit samples are unsigned around 128, so 0 becomes -32768
// and 255 becomes 32512. Mono goes to both sides.
inline void Fetch(const uint8_t* frame, const PcmFormat& f, float& left, float& right) {
    if (f.bits == 8) {
        left = (static_cast<int>(frame[0]) - 128) * 256.0f;
        right = f.channels == 2 ? (static_cast<int>(frame[1]) - 128) * 256.0f : left;
    } else {
        left = static_cast<int16_t>(GetLE16(frame));
        right = f.channels == 2 ? static_cast<int16_t>(GetLE16(frame + 2)) : left;
    }
}

// The limits are tested before the cast, since converting a float outside the range of int16_t is
// undefined.
inline int16_t Clamp16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

// Mixes frames into out, which is in the output format, or into the capture when
// out is NULL. With mixLock held.
void MixFrames(int frames, uint8_t* out) {
    while (frames > 0) {
        int n = std::min(frames, kChunkFrames);
        // Zeroed for each chunk because voices add to the buffer, as MixPcm does.
        scratch.assign(static_cast<size_t>(n) * 2, 0.0f);
        for (Voice* v : voices) v->Mix(scratch.data(), n, format.rate, groupGains[v->group]);
        for (int i = 0; i < n; ++i) {
            int16_t l = Clamp16(scratch[2 * i]);
            int16_t r = Clamp16(scratch[2 * i + 1]);
            int16_t side[2] = {l, r};
            int count = format.channels;
            // The sum is made in int, so two samples of 32767 average to 32767 without overflow.
            if (count == 1) side[0] = static_cast<int16_t>((l + r) / 2);
            for (int c = 0; c < count; ++c) {
                int16_t s = side[c];
                // Drops the low byte, so a capture in an 8-bit format holds the same coarse steps
                // a device would play: 300 becomes 256, and -1 becomes -256.
                if (format.bits == 8) s = static_cast<int16_t>((s >> 8) * 256);
                if (!out) {
                    capture.samples.push_back(s);
                } else if (format.bits == 8) {
                    *out++ = static_cast<uint8_t>((s >> 8) + 128);
                } else {
                    *out++ = static_cast<uint8_t>(s & 0xFF);
                    *out++ = static_cast<uint8_t>((s >> 8) & 0xFF);
                }
            }
        }
        frames -= n;
    }
}

void SdlCallback(void*, Uint8* stream, int length) {
    std::lock_guard<std::mutex> guard(mixLock);
    int frameBytes = format.blockAlign();
    int frames = length / frameBytes;
    MixFrames(frames, stream);
    // Bytes that make no whole frame are filled with silence, which is 0x80 for unsigned 8-bit
    // samples.
    if (frames * frameBytes < length)
        std::memset(stream + frames * frameBytes, format.bits == 8 ? 0x80 : 0,
                    static_cast<size_t>(length - frames * frameBytes));
}

// The sound libraries below SDL write their own complaints to the standard
// error (a machine without a sound card gets a screenful): while SDL opens and
// closes the device they go nowhere, and the player reads one line instead.
class QuietStderr {
public:
    QuietStderr() {
        // Text buffered earlier must leave before descriptor 2 is redirected, or it would be lost
        // with the libraries' messages.
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        // Whatever was buffered meanwhile is flushed while the descriptor still points to
        // /dev/null.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// Once per process: the player hears nothing, and reads why.
void SayNoDevice(const char* why) {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "no sound device: playing without sound\n");
    std::printf("Sound: no device (%s), the sound is mixed for nobody\n", why && *why ? why : "no reason given");
    std::fflush(stdout);
}

// With outputLock held, not mixLock. On failure *why is SDL's reason.
bool OpenSdlQuietly(const PcmFormat& f, std::string* why) {
    ForeignCallGuard fpu;
    QuietStderr quiet;
    // The audio subsystem is started once and stays up when CloseSdl closes the device, so
    // reopening skips this step.
    if (!sdlAudioUp) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *why = SDL_GetError();
            return false;
        }
        sdlAudioUp = true;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(f.rate);
    want.format = f.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(f.channels);
    want.samples = 512;
    want.callback = SdlCallback;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes: SDL converts if the hardware differs, so the callback
    // can rely on the format asked for.
    sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sdlDevice == 0) {
        *why = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(sdlDevice, 0);
    return true;
}

// Reports the failure only after OpenSdlQuietly has returned and its QuietStderr has restored the
// standard error; inside it the player's line would vanish too.
bool OpenSdl(const PcmFormat& f) {
    std::string why;
    if (OpenSdlQuietly(f, &why)) return true;
    SayNoDevice(why.c_str());
    return false;
}

void CloseSdl() {
    ForeignCallGuard fpu;
    QuietStderr quiet;
    if (sdlDevice) SDL_CloseAudioDevice(sdlDevice);
    sdlDevice = 0;
}

}  // namespace

// The block size must agree with channels and bits because FromWaveFormat does not carry it over:
// 16-bit stereo needs 4.
bool IsPlayableFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 100 &&
           f.nSamplesPerSec <= 100000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

PcmFormat FromWaveFormat(const WAVEFORMATEX& f) {
    PcmFormat p;
    p.channels = f.nChannels;
    p.bits = f.wBitsPerSample;
    p.rate = f.nSamplesPerSec;
    return p;
}

// Adds a resampled sound to the stereo buffer out, interpolating between neighbouring frames.
// Returns the frames covered, fewer than asked when a sound that does not loop ends. The position
// is 32.32 fixed point: 22050 Hz played into 44100 Hz steps by 0x80000000, half a frame. outRate
// must not be 0.
int MixPcm(const uint8_t* data, uint32_t frameCount, const PcmFormat& f, uint32_t rate, bool loop,
           Cursor& cursor, float leftGain, float rightGain, float* out, int frames,
           uint32_t outRate) {
    if (frameCount == 0) return loop ? frames : 0;
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / outRate;
    const uint64_t end = static_cast<uint64_t>(frameCount) << 32;
    const int frameBytes = f.blockAlign();
    const bool silent = leftGain == 0.0f && rightGain == 0.0f;
    for (int i = 0; i < frames; ++i) {
        if (cursor.position >= end) {
            if (!loop) return i;
            // The remainder keeps the fraction across the loop point, and also copes with a step
            // longer than the whole sound.
            cursor.position %= end;
        }
        // A silent sound skips the arithmetic but still advances, so it is at the right place when
        // its gain comes back.
        if (!silent) {
            uint32_t index = cursor.frame();
            uint32_t next = index + 1;
            // The last frame blends into the first when looping, and otherwise into itself, so
            // nothing is read past the end.
            if (next >= frameCount) next = loop ? 0 : index;
            float fraction = static_cast<float>(cursor.position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            float l0, r0, l1, r1;
            Fetch(data + static_cast<size_t>(index) * frameBytes, f, l0, r0);
            Fetch(data + static_cast<size_t>(next) * frameBytes, f, l1, r1);
            out[2 * i] += (l0 + (l1 - l0) * fraction) * leftGain;
            out[2 * i + 1] += (r0 + (r1 - r0) * fraction) * rightGain;
        }
        cursor.position += step;
    }
    return frames;
}

std::mutex& Lock() { return mixLock; }

void AddVoice(Voice* voice) { voices.push_back(voice); }

void RemoveVoice(Voice* voice) { voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end()); }

// Call with mixLock held, and before changing anything that affects the mix, so that time already
// passed is mixed with the old settings. Does nothing while SDL pulls the sound.
void SyncLocked() {
    if (!pulling) return;
    int64_t now = 0, frequency = 1;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    if (frequency <= 0) return;
    if (now <= lastCount) {
        lastCount = now;  // the clock went back (a test clock set anew): start from here
        return;
    }
    // The product is made in 128 bits: with a nanosecond counter and 44100 Hz, 64 bits would
    // overflow after some 58 hours without a sync.
    __int128 total = static_cast<__int128>(now - lastCount) * format.rate + countCarry;
    int64_t frames = static_cast<int64_t>(total / frequency);
    countCarry = static_cast<int64_t>(total % frequency);
    lastCount = now;
    // After a long pause at most 30 seconds are mixed, 661500 frames at 22050 Hz, and the rest of
    // the time is dropped.
    if (frames > kMaxPullSeconds * format.rate) {
        frames = kMaxPullSeconds * format.rate;
        countCarry = 0;
    }
    if (frames <= 0) return;
    if (inUse == AUDIO_SINK_CAPTURE) {
        MixFrames(static_cast<int>(frames), nullptr);
    } else {
        // Frames nobody hears are still mixed, so that the voices move on in time.
        static std::vector<uint8_t> discard;
        discard.resize(static_cast<size_t>(kChunkFrames) * format.blockAlign());
        while (frames > 0) {
            int n = static_cast<int>(std::min<int64_t>(frames, kChunkFrames));
            MixFrames(n, discard.data());
            frames -= n;
        }
    }
}

void SetGroupGain(Group group, float gain) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (gain > 1.0f) gain = 1.0f;
    std::lock_guard<std::mutex> guard(mixLock);
    SyncLocked();
    groupGains[group] = gain;
}

void OpenOutput() {
    std::lock_guard<std::mutex> output(outputLock);
    if (users++ > 0) return;
    PcmFormat f;
    {
        std::lock_guard<std::mutex> guard(mixLock);
        f = format;
    }
    AudioSink sink = requested;
    if (sink == AUDIO_SINK_AUTO) sink = IsHeadless() ? AUDIO_SINK_NULL : AUDIO_SINK_SDL;
    if (sink == AUDIO_SINK_SDL && !OpenSdl(f)) sink = AUDIO_SINK_NULL;
    std::lock_guard<std::mutex> guard(mixLock);
    inUse = sink;
    pulling = sink != AUDIO_SINK_SDL;
    if (pulling) {
        // Counting starts now; time before the opening is not mixed.
        QueryPerformanceCounter(&lastCount);
        countCarry = 0;
    }
    if (sink == AUDIO_SINK_CAPTURE) capture.samples.clear();
}

void CloseOutput() {
    std::lock_guard<std::mutex> output(outputLock);
    // A close without a matching open is ignored.
    if (users == 0 || --users > 0) return;
    // Must come before mixLock is taken: SDL waits for a running callback, which may itself be
    // waiting for that lock.
    CloseSdl();
    std::lock_guard<std::mutex> guard(mixLock);
    SyncLocked();
    pulling = false;
    inUse = AUDIO_SINK_AUTO;
}

PcmFormat OutputFormat() {
    std::lock_guard<std::mutex> guard(mixLock);
    return format;
}

void SetOutputFormat(const PcmFormat& f) {
    std::lock_guard<std::mutex> output(outputLock);
    bool sdl;
    {
        std::lock_guard<std::mutex> guard(mixLock);
        SyncLocked();
        format = f;
        sdl = inUse == AUDIO_SINK_SDL;
    }
    if (sdl) {
        CloseSdl();
        if (!OpenSdl(f)) {
            // The device does not take the format: go on silently.
            std::lock_guard<std::mutex> guard(mixLock);
            // The device is not tried again on later format changes, only when the last user has
            // closed the output and it is opened anew.
            inUse = AUDIO_SINK_NULL;
            pulling = true;
            QueryPerformanceCounter(&lastCount);
            countCarry = 0;
        }
    }
}

void PumpMainThread() {
    {
        std::lock_guard<std::mutex> guard(mixLock);
        SyncLocked();
    }
    // Runs with mixLock released, so the hook may take Lock() itself.
    if (mainThreadHook) mainThreadHook();
}

void SetMainThreadHook(void (*hook)()) { mainThreadHook = hook; }

}  // namespace audiomix

// Takes effect at the next opening by a first user; an output already open keeps its sink.
void AudioUseSinkForTest(AudioSink sink) {
    std::lock_guard<std::mutex> output(audiomix::outputLock);
    audiomix::requested = sink;
}

AudioSink AudioSinkInUse() {
    std::lock_guard<std::mutex> guard(audiomix::mixLock);
    return audiomix::inUse;
}

AudioCapture AudioTakeCaptureForTest() {
    std::lock_guard<std::mutex> guard(audiomix::mixLock);
    audiomix::SyncLocked();
    AudioCapture taken;
    taken.channels = audiomix::format.channels;
    taken.rate = audiomix::format.rate;
    // The swap hands the samples over without copying and leaves the capture empty, so each call
    // returns only what was mixed since the last.
    taken.samples.swap(audiomix::capture.samples);
    return taken;
}
