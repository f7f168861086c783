// The DirectSound stand-in: one device with a primary buffer, whose format is the
// output's, and secondary buffers that each hold a whole sound in its own format
// (8 or 16 bit, mono or stereo, any rate from 100 to 100000 Hz). Duplicates share
// a buffer's data and keep their own play position, volume, pan and rate. A
// software mixer resamples every playing buffer into the output: SDL audio with a
// display, a null sink without one, or a capture sink that tests read. CD audio
// (platform/mmsystem.h) is mixed into the same output.
//
// Volume is in hundredths of a decibel from -10000 (silence) to 0 (as recorded):
// the gain is 10^(volume / 2000). Pan is in hundredths of a decibel from -10000
// (left) to 10000 (right): a pan p > 0 scales the left side by 10^(-p / 2000), a
// pan p < 0 the right side by 10^(p / 2000); -10000 and 10000 silence that side.
//
// Every call may come from any thread: the sound loader threads create, lock and
// fill buffers while the main thread plays others.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mmsystem.h"
#include "platform/win32.h"

#ifndef GAME_HRESULT_DEFINED
#define GAME_HRESULT_DEFINED
using HRESULT = int32_t;
#endif

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x887800A0u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;
constexpr uint32_t DSSCL_WRITEPRIMARY = 4;

// Buffer description flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;

constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;

constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_CENTER = 0;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 100000;
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

// A primary buffer is described by DSBCAPS_PRIMARYBUFFER alone, with no size and
// no format; a secondary buffer by its size in bytes and its PCM format.
struct DSBUFFERDESC {
    uint32_t dwSize;  // sizeof(DSBUFFERDESC)
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};

class DirectSound;
struct DSVoice;

class DirectSoundBuffer {
public:
    // Starts playing from the current position; a playing buffer only takes the
    // new looping flag. A buffer that is not looping stops at its end and goes
    // back to position 0.
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags);
    HRESULT Stop();
    // Byte offsets; a position is taken down to a whole sample frame.
    HRESULT SetCurrentPosition(uint32_t playPosition);
    HRESULT GetCurrentPosition(uint32_t* playPosition, uint32_t* writePosition);
    HRESULT GetStatus(uint32_t* status);
    HRESULT SetVolume(int32_t volume);
    HRESULT GetVolume(int32_t* volume);
    HRESULT SetPan(int32_t pan);
    HRESULT GetPan(int32_t* pan);
    // Samples per second; DSBFREQUENCY_ORIGINAL gives back the format's rate.
    HRESULT SetFrequency(uint32_t frequency);
    HRESULT GetFrequency(uint32_t* frequency);
    // The primary buffer's format is the output's; it needs DSSCL_PRIORITY or above.
    HRESULT SetFormat(const WAVEFORMATEX* format);
    HRESULT GetFormat(WAVEFORMATEX* format, uint32_t size, uint32_t* written);
    // Access to the sound bytes from offset on; a range past the end wraps to the
    // start and comes back as the second part.
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                 uint32_t* bytes2, uint32_t flags);
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    uint32_t AddRef();
    // The last release stops the buffer; its data lives on in its duplicates.
    uint32_t Release();

    // Made by DirectSound only.
    DirectSoundBuffer(DirectSound* device, DSVoice* voice);
    ~DirectSoundBuffer();
    DirectSoundBuffer(const DirectSoundBuffer&) = delete;
    DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

private:
    friend class DirectSound;
    DirectSound* device_;
    DSVoice* voice_;  // none for the primary buffer
    uint32_t refs_ = 1;
};

class DirectSound {
public:
    HRESULT SetCooperativeLevel(HWND window, uint32_t level);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, DirectSoundBuffer** buffer,
                              void* outer);
    HRESULT DuplicateSoundBuffer(DirectSoundBuffer* original, DirectSoundBuffer** duplicate);
    uint32_t AddRef();
    // The last release frees the output and stops every buffer of the device.
    uint32_t Release();

    // Made by DirectSoundCreate only.
    DirectSound();
    ~DirectSound();
    DirectSound(const DirectSound&) = delete;
    DirectSound& operator=(const DirectSound&) = delete;

private:
    friend class DirectSoundBuffer;
    uint32_t refs_ = 1;
    uint32_t level_ = 0;
    DirectSoundBuffer* primary_ = nullptr;
};

// Opens the default device (driver must be NULL). One device at a time: while
// one lives another create answers DSERR_ALLOCATED.
HRESULT DirectSoundCreate(const void* driver, DirectSound** device, void* outer);

// ---- Seams for tests ----

// The calls that can be made to fail. From the (after + 1)-th call of the step on,
// every call answers result, until DSResetForTest. DS_TEST_EMPTY_RESULT makes
// DSFAIL_CREATE_BUFFER answer DS_OK without handing out a buffer, and DSFAIL_LOCK
// answer DS_OK without handing out a pointer.
enum DSFailStep {
    DSFAIL_CREATE,             // DirectSoundCreate
    DSFAIL_CREATE_PRIMARY,     // CreateSoundBuffer of the primary buffer
    DSFAIL_PRIMARY_FORMAT,     // SetFormat of the primary buffer
    DSFAIL_CREATE_BUFFER,      // CreateSoundBuffer of a secondary buffer
    DSFAIL_LOCK,
    DSFAIL_UNLOCK,
    DSFAIL_DUPLICATE,
    DSFAIL_PLAY,
    DSFAIL_STOP,
    DSFAIL_SET_POSITION,
    DSFAIL_SET_VOLUME,
    DSFAIL_SET_PAN,
    DSFAIL_SET_FREQUENCY,
    DSFAIL_STEP_COUNT
};
constexpr HRESULT DS_TEST_EMPTY_RESULT = 1;
void DSFailForTest(DSFailStep step, HRESULT result, int after = 0);
// Clears the failures and chooses the automatic sink again.
void DSResetForTest();
// Devices and buffers not yet released.
int DSLiveObjectsForTest();
// Secondary buffers playing now.
int DSPlayingBuffersForTest();

// The output sink, chosen when the output opens (by the first sound device or CD
// device): automatic is SDL audio with a display (the null sink when it cannot be
// opened), else the null sink. The null and capture sinks mix as the performance
// counter advances (platform/win32.h, and its test clock), whenever a sound call or
// the message pump comes by; a jump of more than 30 seconds is cut to 30.
enum AudioSink { AUDIO_SINK_AUTO, AUDIO_SINK_SDL, AUDIO_SINK_NULL, AUDIO_SINK_CAPTURE };
void AudioUseSinkForTest(AudioSink sink);
AudioSink AudioSinkInUse();  // of the open output; AUTO when none is open
// What the capture sink received since the last take, as 16-bit samples in the
// output's channels (interleaved) and rate. Mixes up to now first.
struct AudioCapture {
    int channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};
AudioCapture AudioTakeCaptureForTest();
