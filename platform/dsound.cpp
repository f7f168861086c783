/*
 * Plays PCM buffers through a software mixer behind a DirectSound-style interface.
 * DirectSoundCreate allows one live device and opens the output; the device then creates secondary
 * buffers, each with a DSVoice that the mixer calls through Mix, and one primary buffer, which has
 * no voice and stands for the output format. Voices, buffer lists and buffer reference counts are
 * shared under the mixer lock, and audiomix::SyncLocked is called under it before play state or
 * controls change. Duplicated buffers share sample bytes but keep their own position and controls.
 */
#include "platform/dsound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "platform/audiomix.h"

// The mixing state of one secondary buffer; shared data, own position and controls.
// Everything but the data bytes is guarded by the mixer lock.
struct DSVoice : audiomix::Voice {
    // Shared by a buffer and its duplicates, so the bytes live until the last of their voices is
    // deleted.
    std::shared_ptr<std::vector<uint8_t>> data;
    WAVEFORMATEX format{};
    audiomix::PcmFormat pcm;
    uint32_t flags = 0;
    // Not owning; DirectSound::Release sets it to null so that it can't dangle.
    DirectSound* device = nullptr;
    bool playing = false;
    bool looping = false;
    audiomix::Cursor cursor;
    int32_t volume = 0;
    int32_t pan = 0;
    // The playback rate, which starts as the format's own rate and can be changed without touching
    // the format.
    uint32_t frequency = 0;

    // Division drops an incomplete last frame: 1003 bytes at 4 bytes per frame give 250 frames.
    uint32_t FrameCount() const { return static_cast<uint32_t>(data->size() / pcm.blockAlign()); }

    void Mix(float* out, int frames, uint32_t outRate, float groupGain) override;
};

namespace {

// Atomic because it is changed both inside and outside the mixer lock.
std::atomic<int> liveObjects{0};
std::vector<DSVoice*> dsVoices;              // guarded by the mixer lock
std::vector<DirectSoundBuffer*> allBuffers;  // guarded by the mixer lock

// Guards liveDevice and the device's reference count. It is never held together with the mixer
// lock here, so the two have no order to respect.
std::mutex deviceLock;
DirectSound* liveDevice = nullptr;

struct Failure {
    HRESULT result = DS_OK;
    int after = 0;
    int calls = 0;
};
std::mutex failLock;
Failure failures[DSFAIL_STEP_COUNT];

HRESULT Injected(DSFailStep step) {
    std::lock_guard<std::mutex> guard(failLock);
    Failure& f = failures[step];
    if (f.result == DS_OK) return DS_OK;
    // Lets the first "after" calls through and then fails each later one until the step is armed
    // again or reset. With after = 2, calls one and two succeed and the third fails.
    if (f.calls++ < f.after) return DS_OK;
    return f.result;
}

// Hundredths of a decibel to a gain; -10000 and below is silence.
float DecibelGain(int32_t hundredths) {
    if (hundredths <= DSBVOLUME_MIN) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    // Dividing by 100 gives decibels and by 20 the amplitude exponent, hence 2000: -2000 becomes
    // 0.1 and -600 about 0.5.
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

}  // namespace

// Runs with the mixer lock already held, since it reads and changes guarded state without locking.
void DSVoice::Mix(float* out, int frames, uint32_t outRate, float groupGain) {
    if (!playing) return;
    float gain = DecibelGain(volume) * groupGain;
    // Pan only weakens the opposite side: a pan of 1000 scales the left by about 0.32 and leaves
    // the right at full gain.
    float left = gain * DecibelGain(pan > 0 ? -pan : 0);
    float right = gain * DecibelGain(pan < 0 ? pan : 0);
    uint32_t count = FrameCount();
    int written = audiomix::MixPcm(data->data(), count, pcm, frequency, looping, cursor, left, right,
                                   out, frames, outRate);
    // The cursor keeps whole frames in its upper 32 bits, so 250 frames end at 250 << 32. The
    // second test catches a sound that ends exactly with the output block, which the written count
    // alone would miss. Rewinding lets the next Play start from the beginning.
    if (!looping && (written < frames || cursor.position >= (static_cast<uint64_t>(count) << 32))) {
        playing = false;
        cursor.position = 0;
    }
}

// ---- Buffers ----

DirectSoundBuffer::DirectSoundBuffer(DirectSound* device, DSVoice* voice)
    : device_(device), voice_(voice) {}

DirectSoundBuffer::~DirectSoundBuffer() = default;

uint32_t DirectSoundBuffer::AddRef() {
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    return ++refs_;
}

uint32_t DirectSoundBuffer::Release() {
    {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        if (voice_) {
            if (voice_->playing) audiomix::SyncLocked();
            // The voice must leave the mixer and the list before it is deleted, or a later mix or
            // list walk would use freed memory.
            audiomix::RemoveVoice(voice_);
            dsVoices.erase(std::remove(dsVoices.begin(), dsVoices.end(), voice_), dsVoices.end());
        }
        // The device holds its primary without a reference of its own, so the pointer is cleared
        // here and the next request creates a new one.
        if (device_ && device_->primary_ == this) device_->primary_ = nullptr;
        allBuffers.erase(std::remove(allBuffers.begin(), allBuffers.end(), this), allBuffers.end());
    }
    // Deletion waits until the lock is released. The primary buffer has a null voice, which delete
    // accepts.
    delete voice_;
    --liveObjects;
    delete this;
    return 0;
}

HRESULT DirectSoundBuffer::Play(uint32_t reserved, uint32_t priority, uint32_t flags) {
    if (!voice_) return DS_OK;  // the primary buffer plays while anything plays
    if (reserved != 0 || priority != 0) return DSERR_INVALIDPARAM;
    if (HRESULT r = Injected(DSFAIL_PLAY)) return r;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    // The cursor is left alone, so Play resumes after a Stop and doesn't restart a buffer that is
    // already playing.
    voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
    voice_->playing = true;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Stop() {
    if (!voice_) return DS_OK;
    if (HRESULT r = Injected(DSFAIL_STOP)) return r;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    voice_->playing = false;
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetCurrentPosition(uint32_t position) {
    if (!voice_) return DSERR_INVALIDCALL;
    if (HRESULT r = Injected(DSFAIL_SET_POSITION)) return r;
    // The size can be read before locking because the data block keeps its size for life.
    if (position >= voice_->data->size()) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    // Byte offsets round down to a whole frame: at 4 bytes per frame, 1002 becomes frame 250 and
    // reads back as 1000.
    voice_->cursor.SetFrame(position / static_cast<uint32_t>(voice_->pcm.blockAlign()));
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    uint32_t at = 0;
    if (voice_) {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        audiomix::SyncLocked();
        at = voice_->cursor.frame() * static_cast<uint32_t>(voice_->pcm.blockAlign());
    }
    // Both cursors report the same place, either pointer may be null, and the primary buffer
    // reports 0.
    if (play) *play = at;
    if (write) *write = at;
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetStatus(uint32_t* status) {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    *status = 0;
    if (voice_) {
        // The looping flag survives a Stop, so it is reported only while the buffer plays.
        if (voice_->playing) *status = DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0);
    } else {
        // The primary has no play state of its own; it counts as playing while a voice of the same
        // device does.
        for (DSVoice* v : dsVoices)
            if (v->playing && v->device == device_) *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    }
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetVolume(int32_t volume) {
    // Volume, pan and frequency can be used only if the matching control flag was given at
    // creation; duplicates inherit these flags.
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (HRESULT r = Injected(DSFAIL_SET_VOLUME)) return r;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    voice_->volume = volume;
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetVolume(int32_t* volume) {
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    *volume = voice_->volume;
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetPan(int32_t pan) {
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (HRESULT r = Injected(DSFAIL_SET_PAN)) return r;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    voice_->pan = pan;
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetPan(int32_t* pan) {
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (!pan) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    *pan = voice_->pan;
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetFrequency(uint32_t frequency) {
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (HRESULT r = Injected(DSFAIL_SET_FREQUENCY)) return r;
    // The substitution must come before the range check, so that the check sees the real rate and
    // not the marker value.
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = voice_->format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    voice_->frequency = frequency;
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetFrequency(uint32_t* frequency) {
    if (!voice_ || !(voice_->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (!frequency) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    *frequency = voice_->frequency;
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
    if (voice_) return DSERR_INVALIDCALL;
    if (HRESULT r = Injected(DSFAIL_PRIMARY_FORMAT)) return r;
    if (!format) return DSERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        if (!device_) return DSERR_UNINITIALIZED;
        // Levels are compared by number, so priority and everything above it may change the output
        // format. The level is guarded by the mixer lock, which is released before the format is
        // applied.
        if (device_->level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    }
    if (!audiomix::IsPlayableFormat(*format)) return DSERR_BADFORMAT;
    audiomix::SetOutputFormat(audiomix::FromWaveFormat(*format));
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetFormat(WAVEFORMATEX* format, uint32_t size, uint32_t* written) {
    WAVEFORMATEX f{};
    if (voice_) {
        f = voice_->format;
        f.cbSize = 0;
    } else {
        audiomix::PcmFormat out = audiomix::OutputFormat();
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<uint16_t>(out.channels);
        f.nSamplesPerSec = out.rate;
        f.nBlockAlign = static_cast<uint16_t>(out.blockAlign());
        // For 16-bit stereo at 44100 Hz the block is 4 bytes, giving 176400 bytes per second.
        f.nAvgBytesPerSec = out.rate * f.nBlockAlign;
        f.wBitsPerSample = static_cast<uint16_t>(out.bits);
    }
    // A null format is a size query: the caller gets the needed size and nothing else is written.
    if (!format) {
        if (!written) return DSERR_INVALIDPARAM;
        *written = sizeof f;
        return DS_OK;
    }
    if (size < sizeof f) return DSERR_INVALIDPARAM;
    *format = f;
    if (written) *written = sizeof f;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                                void** part2, uint32_t* bytes2, uint32_t flags) {
    if (!voice_) return DSERR_INVALIDCALL;
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    HRESULT r = Injected(DSFAIL_LOCK);
    // This test value means success with no memory, so callers can be exercised with a null first
    // part.
    if (r == DS_TEST_EMPTY_RESULT) {
        *part1 = nullptr;
        *bytes1 = 0;
        if (part2) *part2 = nullptr;
        if (bytes2) *bytes2 = 0;
        return DS_OK;
    }
    if (r) return r;
    // The data block never moves or changes size, so no lock is needed here.
    std::vector<uint8_t>& data = *voice_->data;
    uint32_t size = static_cast<uint32_t>(data.size());
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    }
    // Once this passes, size - offset below can't wrap around.
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A range past the end continues at the start of the buffer: with size 1000, offset 900 and
    // 300 bytes, the first part has 100 bytes and the second 200. A caller that gives no second
    // part is refused only when the range wraps.
    uint32_t first = std::min(bytes, size - offset);
    uint32_t rest = bytes - first;
    if (rest && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    *part1 = data.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = rest ? data.data() : nullptr;
    if (bytes2) *bytes2 = rest;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!voice_) return DSERR_INVALIDCALL;
    if (HRESULT r = Injected(DSFAIL_UNLOCK)) return r;
    std::vector<uint8_t>& data = *voice_->data;
    // A null part is accepted only with zero length, which is what Lock returns for a second part
    // it didn't need.
    auto inside = [&](void* p, uint32_t n) {
        if (!p) return n == 0;
        auto* b = static_cast<uint8_t*>(p);
        return b >= data.data() && n <= data.size() && b + n <= data.data() + data.size();
    };
    // Lock handed out pointers into the shared block itself, so there is nothing to copy back;
    // only the ranges are checked. Writes are therefore heard through duplicates too.
    if (!part1 || !inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// ---- The device ----

DirectSound::DirectSound() = default;
DirectSound::~DirectSound() = default;

uint32_t DirectSound::AddRef() {
    std::lock_guard<std::mutex> guard(deviceLock);
    return ++refs_;
}

uint32_t DirectSound::Release() {
    {
        std::lock_guard<std::mutex> guard(deviceLock);
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        // Cleared when the last reference goes, so that DirectSoundCreate can make a device again.
        liveDevice = nullptr;
    }
    {
        // Buffers outlive their device only as silent objects.
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        audiomix::SyncLocked();
        // Remaining buffers still belong to their callers, so they are stopped and detached, not
        // deleted. Their later calls then find a null device instead of a freed one.
        for (DSVoice* v : dsVoices)
            if (v->device == this) {
                v->playing = false;
                v->device = nullptr;
            }
        for (DirectSoundBuffer* b : allBuffers)
            if (b->device_ == this) b->device_ = nullptr;
    }
    audiomix::CloseOutput();
    --liveObjects;
    delete this;
    return 0;
}

HRESULT DirectSound::SetCooperativeLevel(HWND window, uint32_t level) {
    // The window must be given but isn't kept; the stored level matters to SetFormat on the
    // primary buffer.
    if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    level_ = level;
    return DS_OK;
}

HRESULT DirectSound::CreateSoundBuffer(const DSBUFFERDESC* d, DirectSoundBuffer** out, void* outer) {
    if (!d || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (d->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;

    if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (HRESULT r = Injected(DSFAIL_CREATE_PRIMARY)) return r;
        // The primary has no data of its own, so a size or format is refused here; its format is
        // set later through SetFormat.
        if (d->dwBufferBytes != 0 || d->lpwfxFormat) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        if (!primary_) {
            primary_ = new DirectSoundBuffer(this, nullptr);
            allBuffers.push_back(primary_);
            ++liveObjects;
        } else {
            // A device has at most one primary, so a repeated request returns the same object with
            // one more reference, and each needs its own Release.
            ++primary_->refs_;
        }
        *out = primary_;
        return DS_OK;
    }

    HRESULT r = Injected(DSFAIL_CREATE_BUFFER);
    // Reports success while the output pointer stays null, for testing callers that rely on the
    // result code alone.
    if (r == DS_TEST_EMPTY_RESULT) return DS_OK;
    if (r) return r;
    if (!d->lpwfxFormat || d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    if (d->dwFlags & DSBCAPS_LOCHARDWARE) return DSERR_UNSUPPORTED;  // software mixing only
    if (!audiomix::IsPlayableFormat(*d->lpwfxFormat)) return DSERR_BADFORMAT;

    auto* voice = new (std::nothrow) DSVoice;
    if (!voice) return DSERR_OUTOFMEMORY;
    try {
        // 8-bit PCM is unsigned with its midpoint at 0x80, while wider samples are signed around
        // zero. A new buffer is thus silent before anything is written.
        uint8_t silence = d->lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0x00;
        voice->data = std::make_shared<std::vector<uint8_t>>(d->dwBufferBytes, silence);
    } catch (const std::bad_alloc&) {
        delete voice;
        return DSERR_OUTOFMEMORY;
    }
    voice->format = *d->lpwfxFormat;
    voice->format.cbSize = 0;
    voice->pcm = audiomix::FromWaveFormat(voice->format);
    voice->flags = d->dwFlags | DSBCAPS_LOCSOFTWARE;
    voice->device = this;
    voice->frequency = voice->format.nSamplesPerSec;
    auto* buffer = new DirectSoundBuffer(this, voice);
    {
        // The voice is added only once it is complete, because the mixer may call Mix on it as
        // soon as the lock is released.
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        audiomix::AddVoice(voice);
        dsVoices.push_back(voice);
        allBuffers.push_back(buffer);
    }
    ++liveObjects;
    *out = buffer;
    return DS_OK;
}

HRESULT DirectSound::DuplicateSoundBuffer(DirectSoundBuffer* original, DirectSoundBuffer** out) {
    if (!original || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!original->voice_) return DSERR_INVALIDCALL;
    if (HRESULT r = Injected(DSFAIL_DUPLICATE)) return r;
    auto* voice = new (std::nothrow) DSVoice;
    if (!voice) return DSERR_OUTOFMEMORY;
    auto* buffer = new DirectSoundBuffer(this, voice);
    {
        // The lock covers the copying as well, since another thread could be changing the
        // original's controls.
        std::lock_guard<std::mutex> guard(audiomix::Lock());
        const DSVoice& from = *original->voice_;
        // Only the pointer is copied, so no sample memory is allocated. Playing, looping and
        // cursor keep their defaults: a duplicate starts stopped at frame 0 even if the original
        // is playing.
        voice->data = from.data;
        voice->format = from.format;
        voice->pcm = from.pcm;
        voice->flags = from.flags;
        voice->device = this;
        voice->volume = from.volume;
        voice->pan = from.pan;
        voice->frequency = from.frequency;
        audiomix::AddVoice(voice);
        dsVoices.push_back(voice);
        allBuffers.push_back(buffer);
    }
    ++liveObjects;
    *out = buffer;
    return DS_OK;
}

HRESULT DirectSoundCreate(const void* driver, DirectSound** out, void* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (HRESULT r = Injected(DSFAIL_CREATE)) return r;
    if (driver) return DSERR_NODRIVER;  // only the default device exists
    {
        std::lock_guard<std::mutex> guard(deviceLock);
        // A second device is refused while one lives; sharing it goes through AddRef.
        if (liveDevice) return DSERR_ALLOCATED;
        liveDevice = new DirectSound;
        *out = liveDevice;
    }
    ++liveObjects;
    audiomix::OpenOutput();
    return DS_OK;
}

// ---- Seams for tests ----

void DSFailForTest(DSFailStep step, HRESULT result, int after) {
    if (step < 0 || step >= DSFAIL_STEP_COUNT) return;
    std::lock_guard<std::mutex> guard(failLock);
    // Arming a step again restarts its call count, a negative "after" counts as 0, and a result of
    // DS_OK disarms it.
    failures[step] = Failure{result, after < 0 ? 0 : after, 0};
}

void DSResetForTest() {
    {
        std::lock_guard<std::mutex> guard(failLock);
        // Only the failures and the sink choice are reset; live objects and playing buffers stay
        // as they are.
        for (Failure& f : failures) f = Failure{};
    }
    AudioUseSinkForTest(AUDIO_SINK_AUTO);
}

int DSLiveObjectsForTest() { return liveObjects; }

int DSPlayingBuffersForTest() {
    std::lock_guard<std::mutex> guard(audiomix::Lock());
    audiomix::SyncLocked();
    int n = 0;
    // Primary buffers have no voice and so are never counted.
    for (DSVoice* v : dsVoices) n += v->playing ? 1 : 0;
    return n;
}
