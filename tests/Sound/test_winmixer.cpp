/*
 * Sets the CD and wave faders through SetCDVolume and SetWAVVolume, then reads the raw values back
 * from the test mixer and the text from the captured log. The mixer's state outlives a single
 * test, so the tests reset it at their start and end. The last test takes the other way in:
 * RestoreAll sets the faders from the options menu's stored volumes instead of from a caller's
 * argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/Sound/CDplayer.h"
#include "engine/Sound/WinMixer.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/wavfile.h"
#include "platform/mmsystem.h"
#include "system/System.h"
#include "game/Tessary/Kv_tsy.h"
#include "testutil.h"

namespace {
// An arbitrary non-null handle with no real window behind it.
HWND Window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000)); }
}  // namespace

TEST(MixerFaders, VolumesAreClampedToTheFaderRange) {
    MMResetForTest();
    // The value expected inside the range is 65535 times the volume with the fraction dropped: 0.5
    // gives 32767.5 and is stored as 32767.
    struct Case {
        float volume;
        uint32_t value;
    } cases[] = {
        {1.5f, 65535}, {-0.2f, 0}, {0.5f, 32767}, {1.0f, 65535}, {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {128 / 255.0f, 32896},
    };
    // SetCDVolume logs the value it finds before it writes, so each round expects what the round
    // before left; a reset mixer starts at 65535.
    uint32_t previous = 65535;
    for (const Case& c : cases) {
        LogCapture log;
        SetCDVolume(Window(), c.volume);
        EXPECT_EQ(log.Take(), "cdline=2\nMixer Sound Volume=" + std::to_string(previous) + "\n") << c.volume;
        EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC), c.value) << c.volume;
        previous = c.value;
        SetWAVVolume(Window(), c.volume);
        EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), c.value) << c.volume;
    }
    EXPECT_EQ(ghmx, nullptr);
    EXPECT_EQ(MMLiveObjectsForTest(), 0);
    MMResetForTest();
}

TEST(MixerFaders, AMissingSourceOrMixerChangesNothing) {
    MMResetForTest();
    MixerSetup noCd;
    noCd.noCDLine = true;
    MixerSetupForTest(noCd);
    LogCapture log;
    SetCDVolume(Window(), 0.25f);
    SetWAVVolume(Window(), 0.25f);
    // The wave line is found and set although the CD line is missing: 0.25 * 65535 is 16383.75,
    // stored as 16383.
    EXPECT_EQ(log.Take(), "cdline=-1\nwavline=1\nMixer Sound Volume=65535\n");
    EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC), 65535u);
    EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 16383u);

    MixerSetup none;
    none.noDevice = true;
    MixerSetupForTest(none);
    LogCapture log2;
    SetCDVolume(Window(), 0.0f);
    SetWAVVolume(Window(), 0.0f);
    // Without a device neither call logs a line, and the wave fader still holds the 16383 set
    // above.
    EXPECT_EQ(log2.Take(), "");
    EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 16383u);
    EXPECT_EQ(MMLiveObjectsForTest(), 0);
    MMResetForTest();
}

TEST(MixerFaders, ReleasingTheGameStopsTheMusicAndRestoresTheFaders) {
    TempDir dir;
    MMResetForTest();
    std::filesystem::create_directories("CDAUDIO");
    datakit::WavFormat f;
    datakit::WriteWav("CDAUDIO/track02.wav", f, datakit::Tone(f, 0.5, 300.0, 0.5));
    CDRunning = CDError = 0;
    PlayCDTrack(2);
    ASSERT_EQ(CDRunning, 1);
    SetCDVolume(Window(), 0.0f);  // as the in-game menu leaves it
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    // The menu's volumes run from 0 to 255, so 51 is a fifth of the range and puts the wave fader
    // at 13107.
    OptionsMenu()->MusicVolume = 200;
    OptionsMenu()->SoundFXVolume = 51;

    LogCapture log;
    RestoreAll();
    std::string text = log.Take();
    EXPECT_EQ(CDRunning, 0);
    EXPECT_EQ(MMLiveObjectsForTest(), 0);
    EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC),
              static_cast<uint32_t>(65535.0 * (200 / 255.0f)));
    EXPECT_EQ(MixerVolumeForTest(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT),
              static_cast<uint32_t>(65535.0 * (51 / 255.0f)));
    EXPECT_LT(text.find("Before FreeAllChunkMemory()\n"), text.find("cdline=2\n")) << text;
    MMResetForTest();
}
