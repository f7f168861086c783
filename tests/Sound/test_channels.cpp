/*
 * Checks how the sound engine turns a source's position, speed and intensity into loudness, pan
 * and playing rate, and which channels may play when there are more than MaxFXChannels. A test
 * starts the device, adds channels with PlayFX, moves the test clock and then calls one update
 * function or the whole pass, UpdateFX. Results are read from the channel's fields, from its
 * DirectSound buffer or from the captured mix, since a right field does not prove that the device
 * was told. The camera, the channel list VCha and MaxFXChannels are shared, so what one step
 * leaves there affects the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/Sound/Sound.h"
#include "sound_fixture.h"

using namespace soundtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ChannelTest : public SoundTest {
protected:
    // One channel of a sound on a new project at a world position.
    ChannelStruct* Play(const char* name, float x, float y, float z, float hearDistance = 1.0f,
                        float intensity = 1.0f, uint8_t flags = 0) {
        OrgProjectStruct* p = Project(x, y, z);
        PlayFX(name, p, intensity, hearDistance, flags);
        std::vector<ChannelStruct*> mine = ChannelsOf(p);
        EXPECT_EQ(mine.size(), 1u);
        return mine.empty() ? nullptr : mine[0];
    }
    // Play cursor of the channel's own buffer in bytes, as DirectSound counts it: a stereo 16-bit
    // frame moves it by 4.
    static uint32_t Position(ChannelStruct* c) {
        uint32_t at = 0;
        c->DupBuffer->GetCurrentPosition(&at, nullptr);
        return at;
    }
    static uint32_t Rate(ChannelStruct* c) {
        uint32_t f = 0;
        c->DupBuffer->GetFrequency(&f);
        return f;
    }
};

// Root mean square of one side of the interleaved capture, 0 for left and 1 for right. The divisor
// is the whole stretch asked for, so samples missing at the end lower the result; to must lie
// after from, or the divisor is zero.
double Rms(const AudioCapture& c, int side, double from, double to) {
    size_t a = static_cast<size_t>(from * c.rate), b = static_cast<size_t>(to * c.rate);
    double sum = 0;
    for (size_t i = a; i < b && 2 * i + 1 < c.samples.size(); ++i) {
        double s = c.samples[2 * i + side];
        sum += s * s;
    }
    return std::sqrt(sum / double(b - a));
}

}  // namespace

TEST(SoundLaws, VolumeAndPanInHundredthsOfADecibel) {
    struct Case {
        float in;
        int32_t out;
    };
    // Each halving costs 1000, that is 10 dB: the values follow 1000 * log2(v) cut towards zero,
    // so 0.1 gives -3321.9 and then -3321. At 0.001 this would be -9965, but the floor of -10000
    // is already expected there, as for zero, negative and NaN input.
    const Case volumes[] = {{1.0f, 0},        {0.5f, -1000},   {0.25f, -2000},     {0.125f, -3000},
                            {0.1f, -3321},    {0.002f, -8965}, {0.001f, -10000},   {0.0005f, -10000},
                            {0.0f, -10000},   {-1.0f, -10000}, {kNaN, -10000}};
    for (const Case& c : volumes) EXPECT_EQ(RealVolume(c.in), c.out) << c.in;
    // Right of the centre the values follow -1000 * log2(1.5 - p), so 0.75 gives 415. The very end
    // would give 1000, yet 997 is expected, also for input beyond it. The left side mirrors this,
    // and NaN counts as the centre.
    const Case pans[] = {{0.5f, 0},   {1.0f, 997},  {0.0f, -997}, {0.75f, 415},
                         {0.25f, -415}, {2.0f, 997}, {-1.0f, -997}, {kNaN, 0}};
    for (const Case& c : pans) EXPECT_EQ(RealPan(c.in), c.out) << c.in;
}

// The volumes fit intensity * ((range - d) / range)^2, held between 0 and 1, with a range of 8000
// times the hearing distance. For 0.01 the range is 80, so d = 40 gives 0.25, and 0.125 at half
// the intensity. The source at (79, 79) is silent because d is the straight distance, about 112.
TEST_F(ChannelTest, LoudnessFallsWithDistanceWithinTheHearingRange) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    struct Case {
        float x, y, z, hear, intensity, volume;
    } cases[] = {
        {0, 0, 0, 1, 1, 1.0f},        {0, 0, 0, 1, 2, 1.0f},        {0, 0, 40, 0.01f, 1, 0.25f},
        {0, 40, 0, 0.01f, 0.5f, 0.125f}, {-2000, 0, 0, 0.5f, 1, 0.25f}, {79, 79, 0, 0.01f, 1, 0},
        {81, 0, 0, 0.01f, 1, 0},      {0, 0, -81, 0.01f, 1, 0},     {0, 0, 0, 1, kNaN, 0},
        {kNaN, 0, 0, 1, 1, 0},        {0, 0, 0, 0, 1, 0},           {0, 0, 10, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " hear " << c.hear << " intensity "
                                        << c.intensity);
        ChannelStruct* ch = Play("a.wav", c.x, c.y, c.z, c.hear, c.intensity, FX_LOOP);
        ASSERT_NE(ch, nullptr);
        // A new channel starts with Volume 0, so the cases that end in silence report no change.
        EXPECT_EQ(UpdateVolume(ch), c.volume != 0.0f ? 1 : 0);
        EXPECT_EQ(ch->Volume, c.volume);
        EXPECT_EQ(UpdateVolume(ch), 0);  // unchanged
        StopProjectSounds(ch->Project);
    }
}

// Pan fits (1 + cos) / 2, with cos taken between the direction to the source and the camera's
// right axis. At (100, 0, 100) cos is 0.707107, which gives 0.853553. A source at the camera has
// no direction and stays in the centre, as does one at a NaN position.
TEST_F(ChannelTest, PanFollowsTheCamerasRightAxis) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    struct Case {
        float x, y, z;
        float rx, ry, rz;  // the camera's right axis
        float pan;
    } cases[] = {
        {100, 0, 0, 1, 0, 0, 1.0f},      {-100, 0, 0, 1, 0, 0, 0.0f},  {0, 0, 100, 1, 0, 0, 0.5f},
        {0, 0, 0, 1, 0, 0, 0.5f},        {0, 0, 100, 0, 0, 1, 1.0f},   {0, -50, 0, 0, 1, 0, 0.0f},
        {kNaN, 0, 0, 1, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        camera->Right.RX = c.rx, camera->Right.RY = c.ry, camera->Right.RZ = c.rz;
        ChannelStruct* ch = Play("a.wav", c.x, c.y, c.z);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(UpdatePanning(ch), c.pan != 0.5f ? 1 : 0);
        EXPECT_EQ(ch->Panning, c.pan);
        StopProjectSounds(ch->Project);
    }
    // Half way to the right.
    camera->Right.RX = 1, camera->Right.RY = 0, camera->Right.RZ = 0;
    ChannelStruct* ch = Play("a.wav", 100, 0, 100);
    UpdatePanning(ch);
    EXPECT_NEAR(ch->Panning, 0.853553f, 1e-6);
}

// A closing speed of 10 raises 8000 to 8485, whether the source or the camera moves. Extreme
// speeds end at a quarter and at twice the rate, 2000 and 16000. Engine pitch multiplies on top,
// by 1.75 in the highest cases here, and the result is capped at 100000: 44100 * 2 * 1.75 would be
// 154350.
TEST_F(ChannelTest, DopplerAndEnginePitchSetTheRate) {
    WriteTone("r8000.wav", 1, 8, 8000, 0.1);
    WriteTone("r44100.wav", 1, 8, 44100, 0.1);
    ASSERT_TRUE(Start());
    struct Case {
        const char* what;
        const char* sound;
        uint8_t flags;
        float z;                  // the source on the camera's Dof axis
        float speed, cameraSpeed;  // along z
        float maximumPower, partOfPower, dragInDof;
        uint32_t rate;
    } cases[] = {
        {"still", "r8000.wav", 0, 1000, 0, 0, 100, 0, 0.0005f, 8000},
        {"source approaching", "r8000.wav", 0, 1000, -10, 0, 100, 0, 0.0005f, 8485},
        {"camera approaching", "r8000.wav", 0, 1000, 0, 10, 100, 0, 0.0005f, 8485},
        {"source going away", "r8000.wav", 0, 1000, 10, 0, 100, 0, 0.0005f, 7514},
        {"at the camera", "r8000.wav", 0, 0, -10, 0, 100, 0, 0.0005f, 8000},
        {"closing fast", "r8000.wav", 0, 1000, -1000, 0, 100, 0, 0.0005f, 16000},
        {"leaving fast", "r8000.wav", 0, 1000, 1000, 0, 100, 0, 0.0005f, 2000},
        {"a NaN speed", "r8000.wav", 0, 1000, kNaN, 0, 100, 0, 0.0005f, 8000},
        {"engine", "r8000.wav", FX_ENGINEPITCH, 0, 50, 50, 100, 0.5f, 1, 14000},
        {"engine flat out", "r8000.wav", FX_ENGINEPITCH, 0, 5000, 5000, 100, 0, 1, 14000},
        {"engine without power", "r8000.wav", FX_ENGINEPITCH, 0, 50, 50, 0, 0.5f, 1, 8000},
        {"engine with negative power", "r8000.wav", FX_ENGINEPITCH, 0, 50, 50, -5, 0.5f, 1, 8000},
        {"engine with NaN power", "r8000.wav", FX_ENGINEPITCH, 0, 50, 50, kNaN, 0.5f, 1, 8000},
        {"engine with NaN throttle", "r8000.wav", FX_ENGINEPITCH, 0, 50, 50, 100, kNaN, 1, 8000},
        {"fast", "r44100.wav", 0, 1000, -1000, 0, 100, 0, 1, 88200},
        {"fast engine", "r44100.wav", FX_ENGINEPITCH, 1000, -1000, 0, 100, 1, 1, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelStruct* ch = Play(c.sound, 0, 0, c.z, 1.0f, 1.0f, c.flags);
        ASSERT_NE(ch, nullptr);
        OrgProjectStruct* p = ch->Project;
        p->Speed.RZ = c.speed;
        camera->Speed.RZ = c.cameraSpeed;
        p->MaximumPower = c.maximumPower;
        p->PartOfPower = c.partOfPower;
        p->DragInDof = c.dragInDof;
        // A new channel carries its file's own rate, 8000 or 44100, and the return value reports a
        // move away from it.
        uint32_t before = ch->Frequency;
        EXPECT_EQ(UpdateDoppler(ch), c.rate != before ? 1 : 0);
        EXPECT_EQ(ch->Frequency, c.rate);
        camera->Speed.RZ = 0;
        StopProjectSounds(p);
    }
}

TEST_F(ChannelTest, OneShotsOutOfRangeGoAndLoopsWaitForTheCamera) {
    WriteTone("shot.wav", 1, 8, 8000, 2.0);
    WriteTone("hum.wav", 1, 8, 8000, 0.5);
    ASSERT_TRUE(Start());
    ChannelStruct* hum = Play("hum.wav", 0, 0, 500, 0.01f, 1.0f, FX_LOOP);
    Play("shot.wav", 0, 0, 500, 0.01f);
    UpdateFX();
    // The one-shot is gone at once; the loop waits, silent.
    ASSERT_EQ(Channels().size(), 1u);
    EXPECT_EQ(VCha, hum);
    EXPECT_EQ(DSPlayingBuffersForTest(), 0);
    camera->Position.RZ = 480;
    Place(hum->Project, 0, 0, 500);
    Advance(1.0);
    UpdateFX();
    EXPECT_EQ(hum->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(DSPlayingBuffersForTest(), 1);
    // One second is two laps of this loop of 4000 samples. The count is expected near its start
    // and not at 8000, so it stays a place inside the sound.
    EXPECT_EQ(hum->SamplesPlayed, 1u);

    // Out of range again it stops, and keeps its channel.
    camera->Position.RZ = 0;
    Place(hum->Project, 0, 0, 500);
    UpdateFX();
    EXPECT_EQ(hum->Playing, 0);
    EXPECT_EQ(DSPlayingBuffersForTest(), 0);
    ASSERT_EQ(Channels().size(), 1u);

    // A project that is no longer in use loses its sounds at the next update.
    OrgProjectStruct* owner = hum->Project;
    owner->Flag &= ~PRO_INUSE;
    UpdateFX();
    owner->Flag |= PRO_INUSE;
    EXPECT_EQ(VCha, nullptr);
}

// Channels are chosen in rounds: first the loudest of each sound, then the second loudest. With
// two channels a1 at 0.81 and b at 0.16 play, while a2 at 0.49 is passed over because its sound
// already has one. The list itself is sorted by loudness alone.
TEST_F(ChannelTest, TheLoudestOfEachSoundPlayFirst) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    WriteTone("b.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start(2));
    // Volumes 0.49, 0.81, 0.16 and 0.25 (distance d of 80: ((80 - d) / 80)^2).
    ChannelStruct* a2 = Play("a.wav", 0, 0, 24, 0.01f);
    ChannelStruct* a1 = Play("a.wav", 0, 0, 8, 0.01f);
    ChannelStruct* b = Play("b.wav", 0, 0, 48, 0.01f);
    ChannelStruct* a3 = Play("a.wav", 0, 0, 40, 0.01f);
    UpdateFX();
    EXPECT_EQ(Channels(), (std::vector<ChannelStruct*>{a1, a2, a3, b}));
    EXPECT_EQ(a1->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(b->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(a2->Playing, 0);
    EXPECT_EQ(a3->Playing, 0);
    EXPECT_EQ(a1->Sound->NrChannelsPlaying, 1);
    EXPECT_EQ(b->Sound->NrChannelsPlaying, 1);
    EXPECT_EQ(DSPlayingBuffersForTest(), 2);

    MaxFXChannels = 3;  // the second loudest of a comes next
    UpdateFX();
    EXPECT_EQ(a2->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(a3->Playing, 0);
    EXPECT_EQ(DSPlayingBuffersForTest(), 3);
    MaxFXChannels = 1;
    UpdateFX();
    EXPECT_EQ(a1->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(b->Playing, 0);
    EXPECT_EQ(DSPlayingBuffersForTest(), 1);

    // Unchosen channels run on and end with the others.
    Advance(1.01);
    // Each sound lasts 1.0 s, so 1.01 s also ends a2, a3 and b, whose buffers stood still: the
    // place in a sound follows the clock and not the buffer.
    UpdateFX();
    EXPECT_EQ(VCha, nullptr);
    EXPECT_EQ(DSPlayingBuffersForTest(), 0);
}

// SamplesPlayed decides only between equal volumes. The head start of 0.25 s does not matter at
// 0.81 against 0.25, but puts first behind second once both stand at distance 8.
TEST_F(ChannelTest, EqualLoudnessPutsTheLeastPlayedFirst) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    WriteTone("hum.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start(1));
    ChannelStruct* first = Play("a.wav", 0, 0, 8, 0.01f);
    Advance(0.25);
    ChannelStruct* second = Play("a.wav", 0, 0, 40, 0.01f);
    UpdateFX();
    EXPECT_EQ(Channels(), (std::vector<ChannelStruct*>{first, second}));
    EXPECT_EQ(first->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    // As loud as the first, the one that has played less goes first.
    Place(second->Project, 0, 0, 8);
    UpdateFX();
    EXPECT_EQ(Channels(), (std::vector<ChannelStruct*>{second, first}));
    EXPECT_EQ(second->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(first->Playing, 0);
    // A loop of the same loudness keeps its place either way.
    ChannelStruct* loop = Play("hum.wav", 0, 0, 8, 0.01f, 1.0f, FX_LOOP);
    ChannelStruct* older = Channels().back();
    UpdateFX();
    EXPECT_EQ(Channels(), (std::vector<ChannelStruct*>{loop, second, older}));
    ASSERT_EQ(older, first);
}

TEST_F(ChannelTest, AnUnchosenChannelResumesAtTheRightSample) {
    // Stereo 16-bit: four bytes a frame.
    WriteTone("stereo.wav", 2, 16, 8000, 2.0);
    WriteTone("loud.wav", 1, 8, 8000, 2.0);
    ASSERT_TRUE(Start(1));
    ChannelStruct* music = Play("stereo.wav", 0, 0, 40, 0.01f);
    UpdateFX();
    ASSERT_EQ(music->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    Advance(0.25);
    UpdateFX();
    // SamplesPlayed counts bytes: 0.25 s at 8000 frames a second is 2000 frames of 4 bytes.
    EXPECT_EQ(music->SamplesPlayed, 2000u * 4);
    EXPECT_EQ(Position(music), 2000u * 4);

    // A louder sound takes the only channel for half a second.
    ChannelStruct* loud = Play("loud.wav", 0, 0, 0);
    UpdateFX();
    EXPECT_EQ(music->Playing, 0);
    EXPECT_EQ(loud->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    Advance(0.5);
    UpdateFX();
    EXPECT_EQ(Position(music), 2000u * 4);  // stopped where it was
    StopFX("loud.wav", loud->Project);
    UpdateFX();
    EXPECT_EQ(music->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    // The count went on while the buffer stood still, 2000 + 4000 frames, and the buffer is moved
    // to that place before it starts again. The place has to be a whole frame, or the bytes of the
    // two sides would be mixed up.
    EXPECT_EQ(music->SamplesPlayed, 6000u * 4);
    EXPECT_EQ(Position(music), 6000u * 4);
    Advance(0.25);
    UpdateFX();
    EXPECT_EQ(music->SamplesPlayed, 8000u * 4);
    EXPECT_EQ(Position(music), 8000u * 4);

    // Updates that are not a whole number of frames apart lose no time.
    for (int i = 0; i < 18; ++i) {
        // One step is 1/36 s, about 222.2 frames. Dropping the fraction at each of the 18 updates
        // would lose about 4 frames and end near 11996, below the 11998 accepted, so the remainder
        // has to carry over to the next update.
        AdvanceTestClock(1000000000 / 36);
        UpdateFX();
    }
    EXPECT_GE(music->SamplesPlayed, 11998u * 4);
    EXPECT_NEAR(music->SamplesPlayed, Position(music), 4.0);
}

TEST_F(ChannelTest, AnApproachingSourcePlaysFaster) {
    WriteTone("a.wav", 1, 8, 8000, 2.0);
    ASSERT_TRUE(Start());
    ChannelStruct* still = Play("a.wav", -1000, 0, 0);
    ChannelStruct* coming = Play("a.wav", 1000, 0, 0);
    coming->Project->Speed.RX = -10;
    UpdateFX();
    EXPECT_EQ(Rate(still), 8000u);
    EXPECT_EQ(Rate(coming), 8485u);
    Advance(0.5);
    UpdateFX();
    EXPECT_EQ(still->SamplesPlayed, 4000u);
    EXPECT_EQ(coming->SamplesPlayed, 4242u);
    EXPECT_EQ(Position(still), 4000u);
    EXPECT_NEAR(Position(coming), 4242.0, 1.0);
}

TEST_F(ChannelTest, TheMixerHearsTheLoudnessAndPan) {
    constexpr double kAmplitude = 0.5;
    // Peak of the 8-bit tone on a 16-bit scale, divided by the square root of two for a sine:
    // about 11495.
    const double toneRms = kAmplitude * 127 * 256 / std::sqrt(2.0);
    WriteTone("tone.wav", 1, 8, 8000, 0.25, kAmplitude);
    ASSERT_TRUE(Start());
    // -2000 is -20 dB, a gain of 0.1. Fully right, the left side loses another 997 and keeps about
    // 0.032.
    struct Case {
        float x, z;
        double left, right;  // gains
    } cases[] = {
        {0, 40, 0.1, 0.1},                            // volume 0.25: -2000
        {40, 0, 0.1 * std::pow(10.0, -997 / 2000.0), 0.1},  // and fully right: -997 on the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        AudioTakeCaptureForTest();
        Play("tone.wav", c.x, 0, c.z, 0.01f);
        UpdateFX();
        Advance(0.5);
        UpdateFX();
        EXPECT_EQ(VCha, nullptr);  // played out
        AudioCapture cap = AudioTakeCaptureForTest();
        ASSERT_EQ(cap.rate, 16000u);
        ASSERT_EQ(cap.samples.size(), 2u * 8000);
        EXPECT_NEAR(Rms(cap, 0, 0.0, 0.25), c.left * toneRms, c.left * toneRms * 0.03);
        EXPECT_NEAR(Rms(cap, 1, 0.0, 0.25), c.right * toneRms, c.right * toneRms * 0.03);
        EXPECT_EQ(Rms(cap, 0, 0.251, 0.5), 0.0);
    }
}

TEST_F(ChannelTest, SilenceLastsUntilTheNextUpdate) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    ChannelStruct* c = Play("a.wav", 0, 0, 40, 0.01f, 1.0f, FX_LOOP);
    ChannelStruct* quiet = Play("a.wav", 0, 0, 500, 0.01f, 0.5f, FX_LOOP);
    UpdateFX();
    int32_t v = 0;
    c->DupBuffer->GetVolume(&v);
    EXPECT_EQ(v, -2000);
    SilenceGame();
    c->DupBuffer->GetVolume(&v);
    EXPECT_EQ(v, DSBVOLUME_MIN);
    EXPECT_EQ(Channels().size(), 2u);
    EXPECT_EQ(c->Playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(quiet->Playing, 0);
    // The channel's Volume is still 0.25, so the update has to write the buffer's volume even when
    // UpdateVolume reports no change.
    UpdateFX();
    c->DupBuffer->GetVolume(&v);
    EXPECT_EQ(v, -2000);
}

TEST_F(ChannelTest, DeviceFailuresInTheUpdateAreFatal) {
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    // To the right and coming closer: pan and rate change at the first update.
    ChannelStruct* c = Play("a.wav", 30, 0, 30, 1.0f, 1.0f, FX_LOOP);
    // This one channel serves all the steps below, so its start has to need each of the five
    // device calls.
    c->Project->Speed.RX = -5;
    struct Case {
        DSFailStep step;
        const char* pattern;
    } cases[] = {
        {DSFAIL_SET_POSITION, "Error:Could not play channel.\n"},
        {DSFAIL_PLAY, "Error:Could not play channel.\n"},
        {DSFAIL_SET_VOLUME, "Error:Volume in UpdateSoundChannels\\(\\).\n"},
        {DSFAIL_SET_FREQUENCY, "Error:Frequency in UpdateSoundChannels\\(\\).\n"},
        {DSFAIL_SET_PAN, "Error:Pan in UpdateSoundChannels\\(\\).\n"},
    };
    for (const Case& k : cases) {
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        DSFailForTest(k.step, DSERR_GENERIC);
        EXPECT_FATAL(UpdateFX(), k.pattern);
    }
    DSResetForTest();
    UpdateFX();
    DSFailForTest(DSFAIL_SET_VOLUME, DSERR_GENERIC);
    EXPECT_FATAL(SilenceGame(), "Error:Volume in UpdateSoundChannels\\(\\).\n");
    DSResetForTest();
    // A hearing distance of 1 reaches 8000 units, so at 30000 the playing loop must be stopped.
    Place(c->Project, 30000, 0, 0);  // out of range: it stops
    DSFailForTest(DSFAIL_STOP, DSERR_GENERIC);
    EXPECT_FATAL(UpdateFX(), "Error:Could not stop channel.\n");
    DSResetForTest();

    // Channels and projects that are missing.
    EXPECT_FATAL(UpdateVolume(nullptr), "Error:Channel NULL in UpdateVolume\\(\\).\n");
    EXPECT_FATAL(UpdatePanning(nullptr), "Error:Channel NULL in UpdatePanning\\(\\).\n");
    EXPECT_FATAL(UpdateDoppler(nullptr), "Error:Channel NULL in UpdateDoppler\\(\\).\n");
    EXPECT_FATAL(UpdateSamplesPlayed(nullptr), "Error:Channel NULL in UpdateSamplesPlayed\\(\\).\n");
    EXPECT_FATAL(
        {
            c->Project = nullptr;
            UpdateFX();
        },
        "Error:Project NULL in UpdateVolume\\(\\).\n");
}
