/*
 * Takes the sound engine through its whole life: opening the device, loading sounds into the
 * Sounds table, playing and stopping them on channels, loading spoken lines in the background, and
 * writing and reading the preload list and the looping sounds of a save game. PlayFX only adds a
 * channel; UpdateFX then starts its buffer, removes what has ended and answers background loads,
 * whose results wait in PlayAsync. Tests of such loads therefore call JoinAllThreads before
 * UpdateFX. RestoreFX empties the table and the channel list, and DSLiveObjectsForTest against the
 * fixture's baseline shows whether a device object was kept.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/Sound/Sound.h"
#include "engine/Sound/ThreadHandle.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/soundlists.h"
#include "sound_fixture.h"

using namespace soundtest;

namespace {

class SoundEngineTest : public SoundTest {};

}  // namespace

// ---- The device ----

TEST_F(SoundEngineTest, StartsOnceWithAtLeastOneChannelAndReleasesEverything) {
    // Requests of zero or less are raised to one channel, so there is room for at least one sound.
    struct Case {
        int asked, kept;
    } cases[] = {{4, 4}, {1, 1}, {0, 1}, {-3, 1}, {16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(InitFX(2, 16, 16000, c.asked), 1);
        EXPECT_EQ(FoundSound, 1);
        EXPECT_EQ(MaxFXChannels, c.kept);
        int live = DSLiveObjectsForTest();
        // This call asks for 8 channels, but neither the limit nor the number of live objects may
        // follow it.
        EXPECT_EQ(InitFX(2, 16, 16000, 8), 0);  // already open: nothing changes
        EXPECT_EQ(MaxFXChannels, c.kept);
        EXPECT_EQ(DSLiveObjectsForTest(), live);
        RestoreFX();
        EXPECT_EQ(FoundSound, 0);
        EXPECT_EQ(DSLiveObjectsForTest(), baseline);
    }

    // Everything made is released, playing or not.
    WriteTone("a.wav", 1, 8, 8000, 0.5);
    WriteTone("b.wav", 2, 16, 11025, 0.5);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    PlayFX("a.wav", p, 1.0f, 1.0f, FX_LOOP);
    PlayFX("b.wav", p, 1.0f, 1.0f, 0);
    UpdateFX();
    EXPECT_EQ(DSPlayingBuffersForTest(), 2);
    RestoreFX();
    EXPECT_EQ(DSLiveObjectsForTest(), baseline);
    EXPECT_EQ(VCha, nullptr);
    EXPECT_EQ(SMax, 0);
    RestoreFX();  // a second release does nothing
}

TEST_F(SoundEngineTest, WithoutADriverOrAnOutputFormatSoundStaysOff) {
    WriteTone("a.wav", 1, 8, 8000, 0.5);
    // A missing driver is no fatal error: Start fails and the game goes on in silence. The next
    // test has the device errors that do end the game.
    DSFailForTest(DSFAIL_CREATE, DSERR_NODRIVER);
    EXPECT_EQ(Start(), false);
    EXPECT_EQ(FoundSound, 0);
    DSResetForTest();

    // The device is let go again, so that sound can start later.
    DSFailForTest(DSFAIL_PRIMARY_FORMAT, DSERR_BADFORMAT);
    // The format can be refused only once the device exists, so the check on live objects below
    // shows that this path also releases what it had made.
    EXPECT_EQ(Start(), false);
    EXPECT_EQ(FoundSound, 0);
    EXPECT_EQ(DSLiveObjectsForTest(), baseline);

    // Every call is harmless without a device.
    OrgProjectStruct* p = Project();
    LogCapture log;
    // a.wav exists, so -1 comes from the missing device here, and the empty log below shows that
    // LoadFX turned back before its first message.
    EXPECT_EQ(LoadFX("a.wav", 0), -1);
    PlayFX("a.wav", p, 1.0f, 1.0f, FX_LOOP);
    StopFX("a.wav", p);
    StopProjectSounds(p);
    UpdateFX();
    SilenceGame();
    SetSoundCoopLevel(1);
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(VCha, nullptr);

    DSResetForTest();
    EXPECT_TRUE(Start());
}

TEST_F(SoundEngineTest, DeviceFailuresAreFatal) {
    struct Case {
        DSFailStep step;
        HRESULT result;
        const char* pattern;
    } cases[] = {
        {DSFAIL_CREATE, DSERR_ALLOCATED, "Vantrel\\] Sound device already allocated.\n"},
        {DSFAIL_CREATE, DSERR_GENERIC, "Vantrel\\] Unknown sound device error.\n"},
        {DSFAIL_CREATE_PRIMARY, DSERR_OUTOFMEMORY, "Vantrel\\] Could not create primary buffer."},
    };
    for (const Case& c : cases) {
        DSResetForTest();
        DSFailForTest(c.step, c.result);
        EXPECT_FATAL(Start(), c.pattern);
    }
    DSResetForTest();
    // A second device in the same process is already allocated.
    DirectSound* other = nullptr;
    // The test holds the device itself, so Start meets an allocated device without an armed
    // failure.
    ASSERT_EQ(DirectSoundCreate(nullptr, &other, nullptr), DS_OK);
    EXPECT_FATAL(Start(), "Sound device already allocated.");
    other->Release();
}

// ---- Loading ----

TEST_F(SoundEngineTest, SoundsAreLoadedOnceByNameAndFlags) {
    WriteTone("SOUNDS/FX/fall.wav", 1, 16, 11025, 0.25);
    ASSERT_TRUE(Start());
    LogCapture log;
    int a = LoadFX("SOUNDS\\FX\\fall.wav", FX_LOOP);
    EXPECT_EQ(log.Take(),
              "LoadFX(SOUNDS\\FX\\fall.wav)\nLoaded FX:SOUNDS\\FX\\fall.wav to Index:0\n"
              "LoadFX(SOUNDS\\FX\\fall.wav) ends\n");
    ASSERT_EQ(a, 0);
    EXPECT_STREQ(Sounds[0]->Name, "SOUNDS\\FX\\fall.wav");
    EXPECT_EQ(Sounds[0]->Flags, FX_LOOP);
    datakit::WavFormat f;
    f.bits = 16;
    // Samples holds the size of the data in bytes and not a number of frames: about 2756 mono
    // frames of 2 bytes each. The format f must match the tone written above, so its default rate
    // has to be 11025.
    EXPECT_EQ(Sounds[0]->Samples, datakit::Tone(f, 0.25, 440.0, 0.5).size());
    EXPECT_EQ(Sounds[0]->BytesPerSample, 2);
    EXPECT_EQ(Sounds[0]->BlockAlign, 2);

    LogCapture again;
    // Names are compared without regard to case, and 0x101 is cut to 0x01, which is FX_LOOP. The
    // call finds the loaded entry and reads no file, so nothing is logged.
    EXPECT_EQ(LoadFX("sounds\\fx\\FALL.WAV", 0x101), a);  // the low byte of the flags counts
    EXPECT_EQ(again.Take(), "");
    // Other flags are another entry; a missing file is no entry.
    int b = LoadFX("SOUNDS\\FX\\fall.wav", FX_ASYNC);
    EXPECT_EQ(b, 1);
    LogCapture missing;
    EXPECT_EQ(LoadFX("SOUNDS\\gone.wav", 0), -1);
    EXPECT_EQ(missing.Take(), "LoadFX(SOUNDS\\gone.wav)\nCould not load sound: SOUNDS\\gone.wav\n");
    EXPECT_EQ(SMax, 2);
}

TEST_F(SoundEngineTest, LoadFailuresAreFatal) {
    WriteTone("a.wav", 1, 8, 8000, 0.25);
    datakit::WavFormat adpcm;
    adpcm.tag = 2;
    adpcm.extra = std::string(32, '\1');
    ASSERT_TRUE(datakit::WriteWav("adpcm.wav", adpcm, std::string(400, '\x55')));
    datakit::WavFormat pcm;
    ASSERT_TRUE(datakit::WriteWav("empty.wav", pcm, ""));
    ASSERT_TRUE(datakit::WriteWav("tiny.wav", pcm, "\x80\x80"));
    // The limit is 63 characters, and 60 + 4 is one too many. The last check of this test takes
    // 63, which gets as far as looking for the file.
    std::string longName = std::string(60, 'n') + ".wav";  // 64 characters
    WriteTone(longName, 1, 8, 8000, 0.25);
    ASSERT_TRUE(Start());
    struct Case {
        // DSFAIL_STEP_COUNT arms no failure, so those cases fail through the file alone. The cases
        // with DS_TEST_EMPTY_RESULT expect a message without an error code, unlike the device
        // errors beside them.
        DSFailStep step;
        HRESULT result;
        const char* name;
        const char* pattern;
    } cases[] = {
        {DSFAIL_CREATE_BUFFER, DSERR_OUTOFMEMORY, "a.wav",
         "Could not create buffer.\nError:Could not allocate sound for channel. a.wav: DirectSound error "
         "0x8007000E.\n"},
        {DSFAIL_CREATE_BUFFER, DS_TEST_EMPTY_RESULT, "a.wav", "Error:error\n"},
        {DSFAIL_LOCK, DSERR_INVALIDCALL, "a.wav",
         "Could not lock buffer.\nError:Could not allocate sound for channel. a.wav: locking its buffer gave "
         "DirectSound error 0x88780032.\n"},
        {DSFAIL_LOCK, DS_TEST_EMPTY_RESULT, "a.wav", "Error:Data NULL in LoadFX\\(\\).\n"},
        {DSFAIL_UNLOCK, DSERR_INVALIDCALL, "a.wav",
         "Could not unlock buffer.\nError:Could not allocate sound for channel. a.wav: unlocking its buffer gave "
         "DirectSound error 0x88780032.\n"},
        // Files the device cannot play: the file and the reason are named.
        {DSFAIL_STEP_COUNT, DS_OK, "adpcm.wav",
         "Could not create buffer.\nError:Could not allocate sound for channel. adpcm.wav: format tag 2 is not "
         "PCM.\n"},
        {DSFAIL_STEP_COUNT, DS_OK, "empty.wav",
         "Error:Could not allocate sound for channel. empty.wav: its data chunk is empty.\n"},
        {DSFAIL_STEP_COUNT, DS_OK, "tiny.wav",
         "Error:Could not allocate sound for channel. tiny.wav: its data chunk holds only 2 bytes.\n"},
        {DSFAIL_STEP_COUNT, DS_OK, longName.c_str(), "Error:LoadFX\\(\\) filename too long!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        if (c.step != DSFAIL_STEP_COUNT) DSFailForTest(c.step, c.result);
        EXPECT_FATAL(LoadFX(c.name, 0), c.pattern);
    }
    DSResetForTest();
    EXPECT_EQ(LoadFX(std::string(59, 'n').append(".wav").c_str(), 0), -1);  // 63: only missing
}

// ---- Playing and stopping ----

TEST_F(SoundEngineTest, OneShotsAddChannelsAndLoopsWithTheSameIntensityDoNot) {
    WriteTone("shot.wav", 1, 8, 8000, 0.5);
    ASSERT_TRUE(Start());
    // A loop counts as already playing only when the sound, the project and the intensity are the
    // same, and then the second call adds nothing. One-shots get a channel each time, so that two
    // shots can overlap.
    struct Case {
        const char* what;
        uint8_t flags;
        float first, second;
        bool sameProject;
        size_t channels;
    } cases[] = {
        {"one-shot twice", 0, 1.0f, 1.0f, true, 2},
        {"loop twice", FX_LOOP, 0.7f, 0.7f, true, 1},
        {"loop at another intensity", FX_LOOP, 0.7f, 0.5f, true, 2},
        {"loop on two projects", FX_LOOP, 0.7f, 0.7f, false, 2},
        {"engine sound twice", FX_LOOP | FX_ENGINEPITCH, 1.0f, 1.0f, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrgProjectStruct* p = Project();
        OrgProjectStruct* q = c.sameProject ? p : Project();
        PlayFX("shot.wav", p, c.first, 1.0f, c.flags);
        PlayFX("shot.wav", q, c.second, 1.0f, c.flags);
        EXPECT_EQ(Channels().size(), c.channels);
        for (ChannelStruct* ch : Channels()) {
            // This is the state before the first update: silent, centred, not playing and at the
            // file's own rate. The update functions report a change against these values.
            EXPECT_EQ(ch->Volume, 0.0f);
            EXPECT_EQ(ch->Panning, 0.5f);
            EXPECT_EQ(ch->Playing, 0);
            EXPECT_EQ(ch->Frequency, 8000u);
            EXPECT_EQ(ch->Sound->Flags, c.flags);
        }
        StopProjectSounds(p);
        StopProjectSounds(q);
        EXPECT_EQ(VCha, nullptr);
    }
    // No project, nothing.
    PlayFX("shot.wav", nullptr, 1.0f, 1.0f, 0);
    EXPECT_EQ(VCha, nullptr);
}

// StopFX goes by the name alone and crosses flags. The flags are part of what makes an entry, so
// hum.wav takes three entries of Sounds; the loop on q shares one of them, and other.wav makes the
// fourth.
TEST_F(SoundEngineTest, StopByNameTakesEveryEntryOfThatName) {
    WriteTone("hum.wav", 1, 8, 8000, 0.5);
    WriteTone("other.wav", 1, 8, 8000, 0.5);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    OrgProjectStruct* q = Project();
    PlayFX("hum.wav", p, 1.0f, 1.0f, 0);
    PlayFX("hum.wav", p, 1.0f, 1.0f, FX_LOOP);                  // a second entry
    PlayFX("hum.wav", p, 1.0f, 1.0f, FX_LOOP | FX_ENGINEPITCH);  // a third
    PlayFX("other.wav", p, 1.0f, 1.0f, FX_LOOP);
    PlayFX("hum.wav", q, 1.0f, 1.0f, FX_LOOP);
    ASSERT_EQ(SMax, 4);
    UpdateFX();
    EXPECT_EQ(DSPlayingBuffersForTest(), 4);  // four channels may play

    StopFX("nothing.wav", p);
    EXPECT_EQ(ChannelsOf(p).size(), 4u);
    StopFX("HUM.WAV", p);
    ASSERT_EQ(ChannelsOf(p).size(), 1u);
    EXPECT_STREQ(ChannelsOf(p)[0]->Sound->Name, "other.wav");
    EXPECT_EQ(ChannelsOf(q).size(), 1u);
    // The stopped ones no longer play; the table keeps them.
    UpdateFX();
    // Left are other.wav on p and hum.wav on q. The loop on q plays on although a channel of the
    // same entry was stopped on p.
    EXPECT_EQ(DSPlayingBuffersForTest(), 2);
    EXPECT_EQ(SMax, 4);
    for (int i = 0; i < SMax; ++i) EXPECT_NE(Sounds[i]->Buffer, nullptr);

    StopFX(nullptr, p);  // every sound of the project, looping ones too
    EXPECT_TRUE(ChannelsOf(p).empty());
    // Handing a project back stops its sounds.
    FreeProject(q);
    EXPECT_EQ(VCha, nullptr);
}

TEST_F(SoundEngineTest, ASpokenLinePlayedToItsEndIsLetGoAndReadAgain) {
    WriteTone("SOUNDS/DIALOGUE/r01.wav", 1, 8, 8000, 0.25);
    WriteTone("SOUNDS/FX/fall.wav", 1, 8, 8000, 0.25);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    InhibitAsync = 1;
    // With InhibitAsync set the line is loaded on the spot, so its channel is there as soon as
    // PlayFX returns. Both calls use entry 0, which makes three channels on two entries.
    PlayFX("SOUNDS\\DIALOGUE\\r01.wav", p, 1.0f, 1.0f, FX_ASYNC);
    PlayFX("SOUNDS\\DIALOGUE\\r01.wav", p, 1.0f, 1.0f, FX_ASYNC);
    PlayFX("SOUNDS\\FX\\fall.wav", p, 1.0f, 1.0f, 0);
    ASSERT_EQ(Channels().size(), 3u);
    ASSERT_EQ(SMax, 2);
    UpdateFX();
    for (ChannelStruct* c : Channels())
        if (c->Sound == Sounds[0]) {
            RemoveVCha(c);  // one of the two lines: the other keeps the sound
            break;
        }
    // Each channel plays a duplicate, and the entry's buffer may go only with the last of them.
    EXPECT_NE(Sounds[0]->Buffer, nullptr);
    Advance(0.3);
    UpdateFX();  // both sounds are over
    EXPECT_EQ(VCha, nullptr);
    // An entry loaded with FX_ASYNC loses its buffer with its last channel. It keeps its place in
    // the table, so the other indices do not move and SMax stays 2.
    EXPECT_EQ(Sounds[0]->Buffer, nullptr);  // the line's entry is free
    EXPECT_NE(Sounds[1]->Buffer, nullptr);  // an effect stays loaded

    LogCapture log;
    PlayFX("SOUNDS\\DIALOGUE\\r01.wav", p, 1.0f, 1.0f, FX_ASYNC);
    // The full set of messages shows that the file was read again, and Index:0 that the free entry
    // was taken instead of a third one.
    EXPECT_EQ(log.Take(),
              "LoadFX(SOUNDS\\DIALOGUE\\r01.wav)\nLoaded FX:SOUNDS\\DIALOGUE\\r01.wav to Index:0\n"
              "LoadFX(SOUNDS\\DIALOGUE\\r01.wav) ends\n");
    EXPECT_EQ(SMax, 2);
}

TEST_F(SoundEngineTest, ADuplicateThatFailsIsFatal) {
    WriteTone("a.wav", 1, 8, 8000, 0.25);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    // Each pattern starts in what was logged just before the fatal message. Five of the codes put
    // a number there; DSERR_GENERIC does not, so its pattern runs straight on from the last line
    // of the load.
    struct Case {
        HRESULT result;
        const char* pattern;
    } cases[] = {
        {DSERR_ALLOCATED, "\nVCha Error:1\nError:Cannot allocate virtual channel.\n"},
        {DSERR_INVALIDCALL, "\nVCha Error:2\nError:Cannot allocate"},
        {DSERR_INVALIDPARAM, "\nVCha Error:3\nError:Cannot allocate"},
        {DSERR_OUTOFMEMORY, "\nVCha Error:4\nError:Cannot allocate"},
        {DSERR_UNINITIALIZED, "\n5\nError:Cannot allocate"},
        {DSERR_GENERIC, "ends\nError:Cannot allocate virtual channel."},
    };
    for (const Case& c : cases) {
        DSResetForTest();
        DSFailForTest(DSFAIL_DUPLICATE, c.result);
        EXPECT_FATAL(PlayFX("a.wav", p, 1.0f, 1.0f, 0), c.pattern);
    }
}

// ---- Spoken lines loaded in the background ----

TEST_F(SoundEngineTest, ABackgroundLoadIsAnsweredAtTheNextUpdate) {
    WriteTone("SOUNDS/DIALOGUE/g01.wav", 1, 8, 8000, 0.5);
    // freeFirst hands the project back while its load may still be running. With a device such a
    // line is answered without a project, as a missing file is. Without a device the answer names
    // the project even when it was freed.
    struct Case {
        const char* what;
        bool device;
        const char* name;
        bool freeFirst;
        bool answeredWithProject;
    } cases[] = {
        {"loaded", true, "SOUNDS\\DIALOGUE\\g01.wav", false, true},
        {"no device", false, "SOUNDS\\DIALOGUE\\g01.wav", false, true},
        {"no device, project freed", false, "SOUNDS\\DIALOGUE\\g01.wav", true, true},
        {"missing file", true, "SOUNDS\\DIALOGUE\\gone.wav", false, false},
        {"project freed first", true, "SOUNDS\\DIALOGUE\\g01.wav", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.device) {
            ASSERT_TRUE(Start());
        }
        OrgProjectStruct* p = Project();
        LogCapture log;
        PlayFX(c.name, p, 1.0f, 1.0f, FX_ASYNC);
        EXPECT_EQ(VCha, nullptr);
        if (c.freeFirst) FreeProject(p);
        // Waits until the loaders have left their results in PlayAsync; without this the checks
        // below would depend on timing.
        JoinAllThreads();
        // Loaded, but not answered before the main thread's update; not while
        // sounds are off either.
        DoNotPlayAnySounds = 1;
        UpdateFX();
        DoNotPlayAnySounds = 0;
        std::string before = log.Take();
        EXPECT_EQ(CountOf(before, "DLGSoundReady"), 0) << before;
        EXPECT_NE(PlayAsync, nullptr);
        if (c.device && c.answeredWithProject) {
            EXPECT_EQ(CountOf(before, "LoadFX(SOUNDS\\DIALOGUE\\g01.wav) ends\n"), 1);
        }

        LogCapture answer;
        UpdateFX();
        std::string text = answer.Take();
        EXPECT_EQ(text, ReadyLine(c.answeredWithProject ? p : nullptr, c.name));
        EXPECT_EQ(PlayAsync, nullptr);
        // No dialogue waits for it: the sound is stopped again, and the line's
        // entry is free. Loaded for a project that is gone, it never played and
        // stays loaded.
        EXPECT_EQ(VCha, nullptr);
        // The expected value is also true for the missing file, but SMax is 0 then and the loop
        // has nothing to look at. That leaves the freed project as the case that keeps a buffer.
        for (int i = 0; i < SMax; ++i) EXPECT_EQ(Sounds[i]->Buffer != nullptr, c.device && !c.answeredWithProject);
        UpdateFX();  // answered once only
        RestoreFX();
    }
}

TEST_F(SoundEngineTest, ALoaderNeverEndsTheGameItself) {
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    std::string longName = std::string(70, 'x') + ".wav";
    // 74 characters are over the limit of 63, which is fatal when LoadFX is called directly. The
    // loader stores it as an outcome instead, so that the process is not ended from a second
    // thread while the main one is at work.
    PlayFX(longName.c_str(), p, 1.0f, 1.0f, FX_ASYNC);
    JoinAllThreads();
    EXPECT_EQ(Busy, 0);  // the loader only handed the failure back
    ASSERT_NE(PlayAsync, nullptr);
    EXPECT_EQ(PlayAsync->Outcome, LOAD_FATAL);
    // The main thread takes the fatal path when it answers.
    EXPECT_FATAL(UpdateFX(), "Error:LoadFX\\(\\) filename too long!\n");
}

TEST_F(SoundEngineTest, ManyLoadersAtOnceWhileTheMainThreadPlays) {
    constexpr int kLines = 8;
    for (int i = 0; i < kLines; ++i) WriteTone("SOUNDS/DIALOGUE/l" + std::to_string(i) + ".wav", 1, 16, 22050, 0.4);
    WriteTone("fx.wav", 1, 8, 8000, 0.2);
    ASSERT_TRUE(Start(2));
    std::vector<OrgProjectStruct*> speakers;
    LogCapture log;
    // The second round asks for each line again, perhaps while its first load still runs, so two
    // loaders can be after the same file. Each request needs its own answer, hence two ready lines
    // for each speaker.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kLines; ++i) {
            if (round == 0) speakers.push_back(Project());
            std::string name = "SOUNDS\\DIALOGUE\\l" + std::to_string(i) + ".wav";
            PlayFX(name.c_str(), speakers[i], 1.0f, 1.0f, FX_ASYNC);
            // The main thread uses the table here while loaders may be filling it. The single load
            // message checked below shows that 16 requests for the effect ended in one entry.
            PlayFX("fx.wav", speakers[i], 1.0f, 1.0f, 0);
        }
    JoinAllThreads();
    UpdateFX();
    std::string text = log.Take();
    for (int i = 0; i < kLines; ++i) {
        std::string name = "SOUNDS\\DIALOGUE\\l" + std::to_string(i) + ".wav";
        EXPECT_EQ(CountOf(text, ReadyLine(speakers[i], name)), 2) << name;
    }
    EXPECT_EQ(CountOf(text, "LoadFX(fx.wav) ends"), 1);
    // The limit of 2 bounds what plays and not what is kept: all 16 effects still have channels,
    // as the clock has not moved.
    EXPECT_EQ(Channels().size(), 2u * kLines);  // the effects; the lines were stopped
}

// ---- The preload list ----

TEST_F(SoundEngineTest, ThePreloadListIsWrittenAndReadBackByteForByte) {
    std::filesystem::create_directories("LEVEL1");
    WriteTone("SOUNDS/FX/fall.wav", 1, 8, 8000, 0.1);
    WriteTone("SOUNDS/rakexplo.wav", 1, 16, 11025, 0.1);
    WriteTone("Track2.wav", 2, 16, 22050, 0.1);
    const char* path = "LEVEL1\\scache.dat";

    // Without a device the list is written empty.
    SaveFXList(path);
    EXPECT_EQ(ReadFile("LEVEL1/scache.dat"), "");

    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    PlayFX("Track2.wav", p, 1.0f, 1.0f, FX_LOOP);
    LoadFX("SOUNDS\\FX\\fall.wav", 0);
    LoadFX("SOUNDS\\rakexplo.wav", FX_ENGINEPITCH);
    // The FX_ASYNC copy of fall.wav becomes a fourth entry, and StopFX frees it again by taking
    // its only channel. The list therefore has three records, in the order of loading, and names
    // fall.wav once, with flags 0.
    InhibitAsync = 1;
    PlayFX("SOUNDS\\FX\\fall.wav", p, 1.0f, 1.0f, FX_ASYNC);
    InhibitAsync = 0;
    StopFX("SOUNDS\\FX\\fall.wav", p);  // that entry is free again: not listed
    SaveFXList(path);
    std::string expected = datakit::PreloadListImage({{"Track2.wav", FX_LOOP},
                                                      {"SOUNDS\\FX\\fall.wav", 0},
                                                      {"SOUNDS\\rakexplo.wav", FX_ENGINEPITCH}});
    EXPECT_EQ(ReadFile("LEVEL1/scache.dat"), expected);
    EXPECT_FALSE(std::filesystem::exists("LEVEL1/scache.dat.tmp"));

    RestoreFX();
    ASSERT_TRUE(Start());
    LogCapture log;
    LoadFXList(path);
    std::string text = log.Take();
    EXPECT_EQ(text.rfind("preloading sounds...\n", 0), 0u);
    EXPECT_EQ(CountOf(text, "preload: Track2.wav flags=1 ... LoadFX(Track2.wav)\n"), 1);
    EXPECT_EQ(CountOf(text, "preload: SOUNDS\\rakexplo.wav flags=4 ... "), 1);
    EXPECT_EQ(CountOf(text, "ends\nok\n"), 3);
    ASSERT_EQ(SMax, 3);
    EXPECT_EQ(Sounds[2]->Flags, FX_ENGINEPITCH);
    SaveFXList(path);
    EXPECT_EQ(ReadFile("LEVEL1/scache.dat"), expected);

    LogCapture none;
    // A list that does not exist is no error: the heading is logged and nothing is loaded.
    LoadFXList("LEVEL2\\scache.dat");
    EXPECT_EQ(none.Take(), "preloading sounds...\n");
}

TEST_F(SoundEngineTest, ABadPreloadRecordEndsThePreload) {
    WriteTone("a.wav", 1, 8, 8000, 0.1);
    WriteTone("b.wav", 1, 8, 8000, 0.1);
    ASSERT_TRUE(Start());
    using datakit::PreloadRecord;
    struct Case {
        const char* what;
        // A good b.wav record follows in several cases. It must not be loaded: once a record is
        // broken, the start of the next cannot be relied on, so reading ends instead of skipping
        // ahead.
        std::vector<PreloadRecord> after;  // the records after a good one
        const char* reason;
    } cases[] = {
        {"long name", {{std::string(64, 'n'), 0}, {"b.wav", 0}}, "has a name longer than 63 characters"},
        {"unterminated name at the end", {{"c.wav", 0, false, 0}}, "ends inside its name"},
        {"cut flags", {{"c.wav", 0, true, 3}}, "ends inside its flags"},
        {"empty name", {{"", 0}, {"b.wav", 0}}, "has an empty name"},
        {"flags beyond a byte", {{"b.wav", 0x100}, {"b.wav", FX_LOOP}}, "has flags above 0xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PreloadRecord> records = {{"a.wav", 0}};
        records.insert(records.end(), c.after.begin(), c.after.end());
        WriteFile("list.dat", datakit::PreloadListImage(records));
        LogCapture log;
        LoadFXList("list.dat");
        std::string text = log.Take();
        // The good record takes 10 bytes, five letters, the terminator and 4 bytes of flags, so
        // the bad one starts at offset 10.
        std::string line = std::string("preload: list.dat: the record at offset 10 ") + c.reason +
                           ", preloading ends\n";
        EXPECT_EQ(CountOf(text, line), 1) << text;
        EXPECT_EQ(CountOf(text, "ok\n"), 1);  // the record before it
        EXPECT_EQ(CountOf(text, "b.wav"), 0);
        EXPECT_EQ(SMax, 1);
    }
}

// ---- The looping sounds of a save game ----

TEST_F(SoundEngineTest, LoopingSoundsAreSavedAndLoadedBack) {
    WriteTone("Track2.wav", 1, 8, 8000, 1.0);
    WriteTone("engine.wav", 1, 16, 11025, 1.0);
    WriteTone("shot.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project(10, 0, 0);
    OrgProjectStruct* q = Project(0, 0, 20);

    // No looping sound: the count alone.
    FILE* empty = std::tmpfile();
    SaveAllLoopingSounds(empty);
    EXPECT_EQ(std::ftell(empty), 4);
    std::fclose(empty);

    PlayFX("Track2.wav", camera, 1.0f, 1.0f, FX_LOOP);
    PlayFX("shot.wav", p, 1.0f, 1.0f, 0);  // not saved
    PlayFX("engine.wav", q, 0.75f, 0.5f, FX_LOOP | FX_ENGINEPITCH);
    Advance(0.1);
    UpdateFX();
    FILE* fp = std::tmpfile();
    // The section lies inside a larger file. The head and tail show that it is written from the
    // current position and adds nothing around its records.
    std::fwrite("head", 1, 4, fp);
    LogCapture log;
    SaveAllLoopingSounds(fp);
    std::fwrite("tail", 1, 4, fp);
    char line[200];
    std::snprintf(line, sizeof line,
                  "SaveGame:Sound Track2.wav Pro[0] 1.000000,1.000000,1\nSaveGame:Sound engine.wav Pro[%d] "
                  "0.750000,0.500000,5\nSaveGame: Saved 2 looping sounds!\n",
                  q->ProInx);
    EXPECT_EQ(log.Take(), line);

    // The records as the list holds them, loudest first.
    std::rewind(fp);
    std::string bytes(4 + 4 + 2 * 130 + 4, '\0');
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    ASSERT_EQ(VCha->Sound->Name, std::string("Track2.wav"));
    std::vector<datakit::LoopingSoundRecord> records;
    // Builds the expected records from the live channels in list order: Track2.wav at full volume
    // on the camera, then engine.wav, whose intensity of 0.75 keeps it quieter. Building them
    // apart from the engine's own writer lets the comparison catch a moved or missing field.
    for (ChannelStruct* c = VCha; c; c = c->Next) {
        if (!(c->Sound->Flags & FX_LOOP)) continue;
        datakit::LoopingSoundRecord r;
        r.proInx = static_cast<uint16_t>(c->Project->ProInx);
        r.name = c->Sound->Name;
        r.nrChannelsPlaying = c->Sound->NrChannelsPlaying;
        r.flags = c->Sound->Flags;
        r.bytesPerSample = c->Sound->BytesPerSample;
        r.samples = c->Sound->Samples;
        r.hearDistance = c->HearDistance;
        r.volume = c->Volume;
        r.intensity = c->Intensity;
        r.panning = c->Panning;
        r.frequency = c->Frequency;
        r.samplesPlayed = c->SamplesPlayed;
        r.lastTime = static_cast<float>(c->LastTime);
        r.playing = c->Playing;
        records.push_back(r);
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].playing, CHANNEL_PLAYS | CHANNEL_CHOSEN);
    EXPECT_EQ(bytes, "head" + datakit::LoopingSoundsSection(records) + "tail");

    // Read back into an engine without channels.
    RestoreFX();
    ASSERT_TRUE(Start());
    std::fseek(fp, 4, SEEK_SET);
    LogCapture load;
    LoadAllLoopingSounds(fp, "the save game");
    std::string text = load.Take();
    std::snprintf(line, sizeof line, "LoadGame:Sound Track2.wav Pro[0] 1.000000,1.000000,1\n");
    EXPECT_EQ(CountOf(text, line), 1);
    // Reading ends at 268, right before the tail, so the caller can go on with whatever follows in
    // the save game.
    EXPECT_EQ(std::ftell(fp), 4 + 4 + 2 * 130);
    ASSERT_EQ(Channels().size(), 2u);
    ASSERT_EQ(ChannelsOf(q).size(), 1u);
    ChannelStruct* e = ChannelsOf(q)[0];
    EXPECT_EQ(e->Intensity, 0.75f);
    EXPECT_EQ(e->HearDistance, 0.5f);
    EXPECT_EQ(e->Sound->Flags, FX_LOOP | FX_ENGINEPITCH);
    EXPECT_EQ(e->Volume, 0.0f);  // the rest starts afresh
    std::fclose(fp);
}

TEST_F(SoundEngineTest, SpokenLinesOfASaveGameAreNotTakenOver) {
    WriteTone("Track2.wav", 1, 8, 8000, 1.0);
    WriteTone("line.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    // A line that plays already goes; the save game's one is asked for in the
    // background and answered to the dialogue like any other.
    InhibitAsync = 1;
    PlayFX("line.wav", p, 1.0f, 1.0f, FX_ASYNC);
    // Back to background loading; otherwise the saved line would be loaded on the spot and get a
    // channel at once.
    InhibitAsync = 0;
    datakit::LoopingSoundRecord track, line;
    track.name = "Track2.wav";
    line.proInx = static_cast<uint16_t>(p->ProInx);
    line.name = "line.wav";
    line.flags = FX_LOOP | FX_ASYNC;
    WriteFile("section.dat", datakit::LoopingSoundsSection({track, line}));
    FILE* fp = std::fopen("section.dat", "rb");
    LoadAllLoopingSounds(fp, "the save game");
    std::fclose(fp);
    // The line that was playing is gone and the saved one has only been asked for, so the track
    // stands alone.
    ASSERT_EQ(Channels().size(), 1u);
    EXPECT_STREQ(VCha->Sound->Name, "Track2.wav");
    EXPECT_EQ(VCha->Project, camera);
    JoinAllThreads();
    LogCapture log;
    UpdateFX();
    EXPECT_EQ(log.Take(), ReadyLine(p, "line.wav"));
    // No dialogue waits for the line, so its answer also stops it and no second channel remains.
    EXPECT_EQ(Channels().size(), 1u);
}

TEST_F(SoundEngineTest, ABrokenLoopingSoundsSectionIsFatal) {
    WriteTone("Track2.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    datakit::LoopingSoundRecord good;
    good.name = "Track2.wav";
    datakit::LoopingSoundRecord farProject = good;
    // Has to be caught before it serves as an index into the projects. It is the second record of
    // its section, so the message calls it looping sound 1.
    farProject.proInx = 60000;
    datakit::LoopingSoundRecord longName = good;
    longName.name = std::string(64, 'n');
    // One case claims 2 records where 130 bytes, a single record, follow; another claims the
    // largest 32-bit number. The count has to be checked against the bytes left before the records
    // are read, or the loader would run past the end of the file.
    struct Case {
        std::string bytes;
        const char* pattern;
    } cases[] = {
        {"\1\0", "Error:LoadAllLoopingSounds\\(\\) the save game ends before the looping sounds\n"},
        {datakit::LoopingSoundsSection({good}, 2),
         "Error:LoadAllLoopingSounds\\(\\) the save game: 2 looping sounds do not fit in the 130 bytes left\n"},
        {datakit::LoopingSoundsSection({good}, 0xFFFFFFFFu), "Error:LoadAllLoopingSounds\\(\\) the save game: 4294967295 looping"},
        {datakit::LoopingSoundsSection({good, farProject}),
         "Error:LoadAllLoopingSounds\\(\\) project index 60000 of looping sound 1 out of range, PMax=[0-9]+ \\(the save game\\)\n"},
        {datakit::LoopingSoundsSection({longName}),
         "Error:LoadAllLoopingSounds\\(\\) the name of looping sound 0 is not terminated \\(the save game\\)\n"},
    };
    for (const Case& c : cases) {
        WriteFile("section.dat", c.bytes);
        EXPECT_FATAL(
            {
                FILE* fp = std::fopen("section.dat", "rb");
                LoadAllLoopingSounds(fp, "the save game");
            },
            c.pattern);
    }
}

// ---- The release at the end of the game ----

TEST_F(SoundEngineTest, TheGamesReleaseLetsTheSoundGo) {
    // The child starts afresh, so that the loader runs in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs this test again from its beginning, so these steps
    // happen in both processes. A plain fork would copy just the calling thread, and the loader
    // would be missing in the child.
    WriteTone("a.wav", 1, 8, 8000, 1.0);
    ASSERT_TRUE(Start());
    OrgProjectStruct* p = Project();
    PlayFX("a.wav", p, 1.0f, 1.0f, FX_LOOP);
    PlayFX("a.wav", p, 1.0f, 1.0f, FX_ASYNC);  // a loader on its way
    int base = baseline;
    // RestoreAll has to finish with the loader as well as close the device. Exit code 2 stands for
    // anything left over: sound still found, a thread still kept, or a count of device objects
    // other than the baseline.
    EXPECT_EXIT(
        {
            RestoreAll();
            std::exit(FoundSound == 0 && ThreadsKept() == 0 && DSLiveObjectsForTest() == base ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // The style holds for the whole process; left as it was, later death tests would each start
    // the program anew.
    GTEST_FLAG_SET(death_test_style, "fast");
}
