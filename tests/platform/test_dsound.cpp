/*
 * Drives the DirectSound layer through the calls a sound engine makes and checks the answers, the
 * play positions and the mixed samples. The fixture opens the device on a capture sink and a test
 * clock, so sound comes out when Run advances the clock and is the same each time. Buffers made
 * through Make or Duplicate are listed in made; TearDown releases them before the primary buffer
 * and the device and then compares the count of live objects with the one at the start. The two
 * tests without the fixture open, release and reset the device themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "datakit/binary.h"
#include "datakit/wavfile.h"
#include "platform/dsound.h"
#include "platform/mmsystem.h"
#include "platform/win32.h"

namespace {

HWND Window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

WAVEFORMATEX Pcm(int channels, int bits, uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nSamplesPerSec = rate;
    // Whole bytes per frame: 2 channels of 16 bits give 4 and, at 16000 Hz, 64000 bytes a second.
    // 2 channels of 12 bits give 3, a consistent record that still has to be refused.
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// The device as the sound engine opens it, mixing into the capture sink on the
// test clock.
class DirectSoundTest : public testing::Test {
protected:
    void SetUp() override {
        // The resets come first, and the sink and the clock are chosen before the device is
        // created, so that it opens on them. The baseline is read before that as well, so the
        // device itself counts as a live object to be released.
        DSResetForTest();
        MMResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        SetTestClock(true, 0);
        baseline = DSLiveObjectsForTest();
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(Window(), DSSCL_EXCLUSIVE), DS_OK);
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        // Sets the output rate the tests count in: 16000 frames a second, two samples to a frame.
        // SetFormat needs the cooperative level set above.
        WAVEFORMATEX out = Pcm(2, 16, 16000);
        ASSERT_EQ(primary->SetFormat(&out), DS_OK);
        AudioTakeCaptureForTest();
    }
    void TearDown() override {
        // Buffers go before the device, and the count is compared after both, so a reference left
        // over in a test shows up here. The null checks serve a SetUp that stopped early and a
        // test that has released the objects itself.
        for (DirectSoundBuffer* b : made) b->Release();
        if (primary) primary->Release();
        if (ds) ds->Release();
        EXPECT_EQ(DSLiveObjectsForTest(), baseline);
        SetTestClock(false, 0);
        DSResetForTest();
    }

    // A buffer filled with the given bytes.
    DirectSoundBuffer* Make(const WAVEFORMATEX& f, const std::string& bytes,
                            uint32_t flags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                             DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2) {
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, static_cast<uint32_t>(bytes.size()), 0, &f};
        DirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (!b) return nullptr;
        void* p = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(b->Lock(0, static_cast<uint32_t>(bytes.size()), &p, &n, nullptr, nullptr, 0), DS_OK);
        std::memcpy(p, bytes.data(), n);
        EXPECT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        // TearDown releases what is listed here; a test that releases a buffer earlier must take
        // it out of the list.
        made.push_back(b);
        return b;
    }
    DirectSoundBuffer* Duplicate(DirectSoundBuffer* b) {
        DirectSoundBuffer* d = nullptr;
        EXPECT_EQ(ds->DuplicateSoundBuffer(b, &d), DS_OK);
        if (d) made.push_back(d);
        return d;
    }

    static AudioCapture Run(double seconds) {
        // Rounded to whole nanoseconds. Run(0.05) moves the clock by 50,000,000 ns and yields 800
        // frames, 1600 samples, at 16000 Hz.
        AdvanceTestClock(static_cast<int64_t>(std::llround(seconds * 1e9)));
        return AudioTakeCaptureForTest();
    }

    DirectSound* ds = nullptr;
    DirectSoundBuffer* primary = nullptr;
    std::vector<DirectSoundBuffer*> made;
    int baseline = 0;
};

// A constant 16-bit mono level: what comes out is the level times the gains.
std::string Level16(int16_t value, int frames) {
    std::string s;
    for (int i = 0; i < frames; ++i) datakit::PutU16(s, static_cast<uint16_t>(value));
    return s;
}

// Sets the mixer's wave-output volume control, found as a program finds it.
void SetWaveFader(uint32_t value) {
    HMIXER mixer;
    ASSERT_EQ(mixerOpen(&mixer, 0, nullptr, 0, 0), MMSYSERR_NOERROR);
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    // Tries the mixer's source lines by index. A missing wave-output line ends the walk too, since
    // asking past the last line fails the assertion.
    for (line.dwSource = 0;; ++line.dwSource) {
        ASSERT_EQ(mixerGetLineInfo(mixer, &line, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
        if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) break;
    }
    MIXERCONTROL control{};
    MIXERLINECONTROLS controls{sizeof controls, line.dwLineID, 0, 1, sizeof control, &control};
    ASSERT_EQ(mixerGetLineControls(mixer, &controls, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
    MIXERCONTROLDETAILS_UNSIGNED v{value};
    MIXERCONTROLDETAILS details{sizeof details, control.dwControlID, 1, 0, sizeof v, &v};
    ASSERT_EQ(mixerSetControlDetails(mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    mixerClose(mixer);
}

// Frames up to the last one that is not silent.
int SoundLength(const AudioCapture& c) {
    // Left and right alternate, so sample i belongs to frame i / 2; one is added to turn the last
    // loud frame into a length, and silence throughout gives 0.
    int n = 0;
    for (size_t i = 0; i + 1 < c.samples.size(); i += 2)
        if (c.samples[i] || c.samples[i + 1]) n = static_cast<int>(i / 2) + 1;
    return n;
}

double Rms(const AudioCapture& c, int side, size_t from, size_t to) {
    double sum = 0;
    // A side of 0 is left and 1 is right. The end frame isn't included and must lie above the
    // start, or the mean below divides by zero.
    for (size_t i = from; i < to; ++i) sum += double(c.samples[2 * i + side]) * c.samples[2 * i + side];
    return std::sqrt(sum / double(to - from));
}

}  // namespace

TEST(DirectSoundDevice, NoDriverAlreadyAllocatedAndOneAtATime) {
    DSResetForTest();
    int baseline = DSLiveObjectsForTest();
    DirectSound* ds = nullptr;

    // An armed failure stays until it is replaced or reset, which is why the reset below comes
    // before the real creation.
    DSFailForTest(DSFAIL_CREATE, DSERR_NODRIVER);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    DSFailForTest(DSFAIL_CREATE, DSERR_ALLOCATED);  // another program holds it
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_ALLOCATED);
    DSResetForTest();

    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(AudioSinkInUse(), AUDIO_SINK_NULL);  // headless: no audio device
    DirectSound* second = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
    // The last reference gives the device back: the count is 0, the sink returns to AUTO and a new
    // creation works, which was refused a moment before.
    EXPECT_EQ(ds->Release(), 0u);
    EXPECT_EQ(AudioSinkInUse(), AUDIO_SINK_AUTO);
    ASSERT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
    second->Release();
    EXPECT_EQ(DSLiveObjectsForTest(), baseline);
}

TEST_F(DirectSoundTest, PrimaryFormatNeedsPriorityAndAPlayableFormat) {
    WAVEFORMATEX got{};
    uint32_t size = 0;
    ASSERT_EQ(primary->GetFormat(&got, sizeof got, &size), DS_OK);
    EXPECT_EQ(got.nChannels, 2);
    EXPECT_EQ(got.wBitsPerSample, 16);
    EXPECT_EQ(got.nSamplesPerSec, 16000u);
    EXPECT_EQ(got.nBlockAlign, 4);
    EXPECT_EQ(got.nAvgBytesPerSec, 64000u);

    // In turn: three channels, 12-bit samples, a rate below 100 and one above 100000, and a block
    // size that doesn't match, 2 instead of 4.
    WAVEFORMATEX bad[] = {Pcm(3, 16, 16000), Pcm(2, 12, 16000), Pcm(2, 16, 99), Pcm(1, 8, 100001), Pcm(2, 16, 16000)};
    bad[4].nBlockAlign = 2;
    for (const WAVEFORMATEX& f : bad) EXPECT_EQ(primary->SetFormat(&f), DSERR_BADFORMAT) << f.nChannels;
    WAVEFORMATEX adpcm = Pcm(1, 16, 16000);
    adpcm.wFormatTag = 2;
    EXPECT_EQ(primary->SetFormat(&adpcm), DSERR_BADFORMAT);

    // The same format that SetUp could set is refused once the level is down to normal, so the
    // error comes from the level alone.
    ASSERT_EQ(ds->SetCooperativeLevel(Window(), DSSCL_NORMAL), DS_OK);
    WAVEFORMATEX good = Pcm(2, 16, 16000);
    EXPECT_EQ(primary->SetFormat(&good), DSERR_PRIOLEVELNEEDED);

    // The primary buffer is one object; it has no sound of its own.
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    DirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &again, nullptr), DS_OK);
    EXPECT_EQ(again, primary);
    // Asking again handed out a further reference to the one primary buffer; unless it is released
    // the count in TearDown is off.
    again->Release();
    void* p;
    uint32_t n;
    EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(primary->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    DirectSoundBuffer* dup = nullptr;
    EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &dup), DSERR_INVALIDCALL);
}

TEST_F(DirectSoundTest, VolumePanAndWaveFaderLaws) {
    WAVEFORMATEX f = Pcm(1, 16, 16000);  // the output rate: no resampling
    struct Case {
        int32_t volume, pan;
        float fader;
        int left, right;
    } cases[] = {
        {0, 0, 1.0f, 10000, 10000},       {-1000, 0, 1.0f, 3162, 3162},     {-2000, 0, 1.0f, 1000, 1000},
        {-6000, 0, 1.0f, 10, 10},         {-10000, 0, 1.0f, 0, 0},          {0, -1000, 1.0f, 10000, 3162},
        {0, 2000, 1.0f, 1000, 10000},     {0, -10000, 1.0f, 10000, 0},      {0, 10000, 1.0f, 0, 10000},
        {-1000, 1000, 1.0f, 1000, 3162},  {0, 0, 0.5f, 5000, 5000},         {-2000, 0, 0.5f, 500, 500},
    };
    for (const Case& c : cases) {
        DirectSoundBuffer* b = Make(f, Level16(10000, 1600));
        // Volume and pan are in hundredths of a decibel, a factor of 10^(v / 2000). Pan lowers
        // just the side it moves away from, and the losses add: volume -1000 with pan 1000 is -20
        // dB left, 1000 of 10000, and -10 dB right, 3162. The fader multiplies: 0.5 x 0.1 x 10000
        // = 500.
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        SetWaveFader(static_cast<uint32_t>(65535 * c.fader));
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        AudioCapture got = Run(0.05);
        ASSERT_EQ(got.samples.size(), 1600u);
        EXPECT_NEAR(got.samples[400], c.left, 1) << c.volume << " " << c.pan << " " << c.fader;
        EXPECT_NEAR(got.samples[401], c.right, 1) << c.volume << " " << c.pan << " " << c.fader;
        int32_t v, p;
        b->GetVolume(&v);
        b->GetPan(&p);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
        // The buffer holds 0.1 s and was played for 0.05; left running it would mix into the next
        // case.
        b->Stop();
    }
    DirectSoundBuffer* b = made.front();
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, ACaptureOfOneKnownSound) {
    // A quarter second of a 500 Hz tone at half scale, 8-bit mono at 8000 Hz.
    datakit::WavFormat wav;
    wav.rate = 8000;
    std::string tone = datakit::Tone(wav, 0.25, 500.0, 0.5);
    ASSERT_EQ(tone.size(), 2000u);
    DirectSoundBuffer* b = Make(Pcm(1, 8, 8000), tone);
    ASSERT_EQ(b->SetVolume(-1000), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DSPlayingBuffersForTest(), 1);

    AudioCapture got = Run(0.5);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.rate, 16000u);
    ASSERT_EQ(got.samples.size(), 16000u);
    // Twice as many frames at the output rate, then silence.
    EXPECT_NEAR(SoundLength(got), 4000, 2);
    // Half scale of 8 bits, 10 decibels down: 0.5 x 127 x 256 / sqrt(2) x 0.3162.
    double expected = 0.5 * 127 * 256 / std::sqrt(2.0) * 0.31623;
    // The expected level comes to about 3635; 2 percent, some 73, leaves room for resampling from
    // 8000 to 16000 Hz. The window covers just the 4000 sounding frames, as the silence after them
    // would pull the mean down.
    EXPECT_NEAR(Rms(got, 0, 0, 4000), expected, expected * 0.02);
    EXPECT_NEAR(Rms(got, 1, 0, 4000), expected, expected * 0.02);

    uint32_t status = 1, at = 1;
    b->GetStatus(&status);
    b->GetCurrentPosition(&at, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(at, 0u);  // back at the start after a play to the end
    EXPECT_EQ(DSPlayingBuffersForTest(), 0);
}

TEST_F(DirectSoundTest, PositionRateAndLooping) {
    // One second of 16-bit stereo at 22050 Hz.
    WAVEFORMATEX f = Pcm(2, 16, 22050);
    DirectSoundBuffer* b = Make(f, std::string(22050 * 4, '\x10'));
    uint32_t rate = 0;
    b->GetFrequency(&rate);
    EXPECT_EQ(rate, 22050u);

    ASSERT_EQ(b->SetCurrentPosition(4 * 1000 + 3), DS_OK);  // taken down to a whole frame
    uint32_t at = 0;
    b->GetCurrentPosition(&at, nullptr);
    EXPECT_EQ(at, 4000u);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Run(0.1);
    b->GetCurrentPosition(&at, nullptr);
    EXPECT_NEAR(at / 4.0, 1000 + 2205, 1);

    // The new rate takes effect while playing: 0.1 s at 44100 adds 4410 frames to the 3205
    // reached, 7615 in all.
    ASSERT_EQ(b->SetFrequency(44100), DS_OK);
    Run(0.1);
    b->GetCurrentPosition(&at, nullptr);
    EXPECT_NEAR(at / 4.0, 1000 + 2205 + 4410, 1);
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(100001), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    b->GetFrequency(&rate);
    EXPECT_EQ(rate, 22050u);

    // Looping: it wraps and keeps playing.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // One second at 22050 Hz is the whole buffer, so the position comes round to frame 7615 again.
    // It also shows that the second Play didn't start from the beginning.
    Run(1.0);
    uint32_t status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    b->GetCurrentPosition(&at, nullptr);
    EXPECT_NEAR(at / 4.0, 1000 + 2205 + 4410, 1);
    // Stopping keeps the position.
    b->Stop();
    Run(0.2);
    uint32_t still = 0;
    b->GetCurrentPosition(&still, nullptr);
    EXPECT_EQ(still, at);
    EXPECT_EQ(b->SetCurrentPosition(22050 * 4), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, DuplicatesShareTheDataAndKeepTheirOwnControls) {
    WAVEFORMATEX f = Pcm(1, 16, 16000);
    DirectSoundBuffer* original = Make(f, Level16(1000, 1600));
    original->SetVolume(-2000);
    DirectSoundBuffer* dup = Duplicate(original);
    ASSERT_NE(dup, nullptr);
    int32_t volume = 0;
    dup->GetVolume(&volume);
    EXPECT_EQ(volume, -2000);  // starts with the original's settings
    // Changed on the duplicate alone; the original's rate and position are read below to see that
    // they stayed.
    dup->SetVolume(0);
    dup->SetFrequency(32000);

    // New bytes written through the original are heard in the duplicate.
    void* p;
    uint32_t n;
    ASSERT_EQ(original->Lock(0, 3200, &p, &n, nullptr, nullptr, 0), DS_OK);
    std::string loud = Level16(8000, 1600);
    std::memcpy(p, loud.data(), n);
    original->Unlock(p, n, nullptr, 0);

    ASSERT_EQ(dup->Play(0, 0, 0), DS_OK);
    AudioCapture got = Run(0.1);
    EXPECT_NEAR(SoundLength(got), 800, 2);  // twice the rate: half the time
    EXPECT_NEAR(got.samples[200], 8000, 1);
    uint32_t rate = 0, at = 7;
    original->GetFrequency(&rate);
    original->GetCurrentPosition(&at, nullptr);
    EXPECT_EQ(rate, 16000u);
    EXPECT_EQ(at, 0u);

    // The data outlives the original.
    original->Release();
    // The original was made first, so it is the front entry; left in, TearDown would release it
    // twice.
    made.erase(made.begin());
    ASSERT_EQ(dup->Play(0, 0, 0), DS_OK);
    got = Run(0.01);
    EXPECT_NEAR(got.samples[100], 8000, 1);
}

TEST_F(DirectSoundTest, LockRangesAndControlsThatWereNotAsked) {
    WAVEFORMATEX f = Pcm(1, 8, 11025);
    DirectSoundBuffer* b = Make(f, std::string(100, '\x80'), DSBCAPS_LOCSOFTWARE);
    void *p1, *p2;
    uint32_t n1, n2;
    // 40 bytes from offset 80 of 100 run over the end: 20 up to the end and 20 from the start, so
    // the second pointer lies 80 below the first. Without a second pair of pointers the same range
    // is refused.
    ASSERT_EQ(b->Lock(80, 40, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 20u);
    EXPECT_EQ(n2, 20u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 80);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Lock(80, 40, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(100, 1, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 101, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Lock(5, 1, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 100u);
    char other[4];
    EXPECT_EQ(b->Unlock(other, 4, nullptr, 0), DSERR_INVALIDPARAM);

    EXPECT_EQ(b->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetFrequency(11025), DSERR_CONTROLUNAVAIL);

    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 3, 0, &f};
    DirectSoundBuffer* none = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &none, nullptr), DSERR_INVALIDPARAM);  // below the smallest size
    WAVEFORMATEX odd = Pcm(2, 16, 22050);
    odd.nBlockAlign = 3;
    d = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 64, 0, &odd};
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &none, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DirectSoundTest, InjectedFailuresAnswerFromTheirCall) {
    WAVEFORMATEX f = Pcm(1, 8, 11025);
    DirectSoundBuffer* b = Make(f, std::string(64, '\x80'));
    struct Case {
        DSFailStep step;
        HRESULT result;
        HRESULT (*call)(DirectSoundBuffer*);
    } cases[] = {
        {DSFAIL_PLAY, DSERR_BUFFERLOST, [](DirectSoundBuffer* x) { return x->Play(0, 0, 0); }},
        {DSFAIL_STOP, DSERR_GENERIC, [](DirectSoundBuffer* x) { return x->Stop(); }},
        {DSFAIL_SET_POSITION, DSERR_INVALIDCALL, [](DirectSoundBuffer* x) { return x->SetCurrentPosition(0); }},
        {DSFAIL_SET_VOLUME, DSERR_GENERIC, [](DirectSoundBuffer* x) { return x->SetVolume(-100); }},
        {DSFAIL_SET_PAN, DSERR_GENERIC, [](DirectSoundBuffer* x) { return x->SetPan(100); }},
        {DSFAIL_SET_FREQUENCY, DSERR_GENERIC, [](DirectSoundBuffer* x) { return x->SetFrequency(8000); }},
        {DSFAIL_UNLOCK, DSERR_INVALIDPARAM, [](DirectSoundBuffer* x) {
             void* p;
             uint32_t n;
             // Locks first to get a pointer that Unlock would accept, so the failure can come from
             // the armed step alone.
             x->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
             return x->Unlock(p, n, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        // The third argument is how many calls pass before the failure starts. It then answers
        // again and again until DS_OK is set for the step, as the next case mustn't meet it.
        DSFailForTest(c.step, c.result, 1);  // the first call goes through
        EXPECT_EQ(c.call(b), DS_OK) << c.step;
        EXPECT_EQ(c.call(b), c.result) << c.step;
        EXPECT_EQ(c.call(b), c.result) << c.step;
        DSFailForTest(c.step, DS_OK);
    }

    // Calls that succeed without handing anything out.
    DSFailForTest(DSFAIL_LOCK, DS_TEST_EMPTY_RESULT);
    // Not null to begin with, so that the null below shows the call cleared it in spite of
    // answering DS_OK.
    void* p = b;
    uint32_t n = 9;
    EXPECT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(p, nullptr);
    DSFailForTest(DSFAIL_CREATE_BUFFER, DS_TEST_EMPTY_RESULT);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 64, 0, &f};
    DirectSoundBuffer* none = b;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &none, nullptr), DS_OK);
    EXPECT_EQ(none, nullptr);
    DSFailForTest(DSFAIL_CREATE_BUFFER, DSERR_OUTOFMEMORY);
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &none, nullptr), DSERR_OUTOFMEMORY);
    DSFailForTest(DSFAIL_DUPLICATE, DSERR_ALLOCATED);
    EXPECT_EQ(ds->DuplicateSoundBuffer(b, &none), DSERR_ALLOCATED);
    DSFailForTest(DSFAIL_PRIMARY_FORMAT, DSERR_GENERIC);
    WAVEFORMATEX out = Pcm(2, 16, 16000);
    EXPECT_EQ(primary->SetFormat(&out), DSERR_GENERIC);
    DSFailForTest(DSFAIL_CREATE_PRIMARY, DSERR_OUTOFMEMORY);
    d = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &none, nullptr), DSERR_OUTOFMEMORY);
}

TEST_F(DirectSoundTest, BuffersMadeOnOtherThreadsWhileOthersPlay) {
    WAVEFORMATEX f = Pcm(1, 16, 16000);
    DirectSoundBuffer* playing = Make(f, Level16(1000, 16000));
    playing->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<std::thread> loaders;
    // One slot per thread, sized before they start, so the threads write side by side without a
    // lock.
    std::vector<DirectSoundBuffer*> loaded(8, nullptr);
    for (int t = 0; t < 8; ++t)
        loaders.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, 4000, 0, &f};
                DirectSoundBuffer* b = nullptr;
                if (ds->CreateSoundBuffer(&d, &b, nullptr) != DS_OK) return;
                void* p;
                uint32_t n;
                b->Lock(0, 4000, &p, &n, nullptr, nullptr, 0);
                // A different value for each thread, from 1 to 8; the last byte is read back after
                // the join to see that the buffers didn't share memory.
                std::memset(p, t + 1, n);
                b->Unlock(p, n, nullptr, 0);
                if (k < 19)
                    b->Release();
                else
                    loaded[t] = b;
            }
        });
    // Meanwhile the playing buffer is duplicated, and each duplicate is mixed for a millisecond
    // and released while still sounding, as it lasts a second.
    for (int i = 0; i < 50; ++i) {
        DirectSoundBuffer* dup = nullptr;
        ds->DuplicateSoundBuffer(playing, &dup);
        dup->Play(0, 0, 0);
        Run(0.001);
        dup->Release();
    }
    // Joined before the first assertion that may leave the test, since destroying a std::thread
    // that is still joinable ends the program.
    for (std::thread& t : loaders) t.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_NE(loaded[t], nullptr);
        made.push_back(loaded[t]);
        void* p;
        uint32_t n;
        loaded[t]->Lock(0, 4000, &p, &n, nullptr, nullptr, 0);
        EXPECT_EQ(static_cast<uint8_t*>(p)[3999], t + 1);
        loaded[t]->Unlock(p, n, nullptr, 0);
    }
}

TEST_F(DirectSoundTest, ReleasingTheDeviceSilencesItsBuffers) {
    DirectSoundBuffer* b = Make(Pcm(1, 16, 16000), Level16(1000, 1600));
    b->Play(0, 0, DSBPLAY_LOOPING);
    ds->AddRef();
    EXPECT_EQ(ds->Release(), 1u);  // a reference is left: nothing changes
    EXPECT_EQ(DSPlayingBuffersForTest(), 1);

    // The fixture's pointers are set to null after the release so that TearDown leaves them alone;
    // the sound buffer stays in the list, as it outlives the device and still answers GetStatus.
    primary->Release();
    primary = nullptr;
    EXPECT_EQ(ds->Release(), 0u);
    ds = nullptr;
    EXPECT_EQ(DSPlayingBuffersForTest(), 0);
    EXPECT_EQ(AudioSinkInUse(), AUDIO_SINK_AUTO);
    uint32_t status = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST(DirectSoundOutput, TheSdlSinkPullsInRealTime) {
    // SDL's "dummy" audio driver of the test programs asks for sound as a real
    // device would.
    DSResetForTest();
    AudioUseSinkForTest(AUDIO_SINK_SDL);
    DirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    if (AudioSinkInUse() != AUDIO_SINK_SDL) {
        ds->Release();
        DSResetForTest();
        GTEST_SKIP() << "no SDL audio driver";
    }
    WAVEFORMATEX f = Pcm(1, 8, 8000);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 8000, 0, &f};
    DirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    uint32_t at = 0;
    // Real time can't be stepped, so the position is polled every 5 ms and the wait ends at the
    // first move; 20 seconds is just the limit for failing. Looping keeps the sound from ending
    // before a poll.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         at == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        b->GetCurrentPosition(&at, nullptr);
    }
    EXPECT_GT(at, 0u);
    b->Release();
    ds->Release();
    DSResetForTest();
}
