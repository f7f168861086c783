#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Sound/CDplayer.h"
#include "engine/Sound/WinMixer.h"
#include "datakit/wavfile.h"
#include "platform/dsound.h"
#include "platform/mmsystem.h"
#include "system/System.h"
#include "rig/display.h"
#include "testutil.h"

namespace {

constexpr double kTrackSeconds = 0.25;

// A track of the CD folder: a tone of 8-bit mono at 8000 Hz.
void WriteTrack(int number, double amplitude, double seconds = kTrackSeconds) {
    std::filesystem::create_directories("CDAUDIO");
    datakit::WavFormat f;
    f.rate = 8000;
    char name[32];
    std::snprintf(name, sizeof name, "CDAUDIO/track%02d.wav", number);
    ASSERT_TRUE(datakit::WriteWav(name, f, datakit::Tone(f, seconds, 400.0, amplitude)));
}

struct Notice {
    WPARAM code;
    LPARAM device;
};

// Pumps the window's messages as the game's loops do; the CD notifications
// seen on the way are handed back.
std::vector<Notice> Pump(bool dispatch = true, std::vector<MSG>* kept = nullptr) {
    std::vector<Notice> seen;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == MM_MCINOTIFY) seen.push_back({msg.wParam, msg.lParam});
        if (dispatch)
            DispatchMessage(&msg);
        else if (kept)
            kept->push_back(msg);
    }
    return seen;
}

void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(std::llround(seconds * 1e9))); }

// Loudness of the captured left side over a stretch of seconds.
double Rms(const AudioCapture& c, double from, double to) {
    size_t a = static_cast<size_t>(from * c.rate), b = static_cast<size_t>(to * c.rate);
    double sum = 0;
    for (size_t i = a; i < b && 2 * i < c.samples.size(); ++i) sum += double(c.samples[2 * i]) * c.samples[2 * i];
    return std::sqrt(sum / double(b - a));
}

double ToneRms(double amplitude) { return amplitude * 127 * 256 / std::sqrt(2.0); }

class CdTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig::OpenMainWindow());
        MMResetForTest();
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        SetTestClock(true, 0);
        CDRunning = CDError = 0;
        CD_wDeviceID = 0;
        Pump();
        baseline = MMLiveObjectsForTest();
    }
    void TearDown() override {
        StopCDTrack();
        MMResetForTest();
        SetTestClock(false, 0);
        DSResetForTest();
        CDRunning = CDError = 0;
    }
    TempDir dir;
    int baseline = 0;
};

}  // namespace

TEST_F(CdTest, TheTrackIsReplayedOnItsNotification) {
    WriteTrack(2, 0.5);
    LogCapture log;
    PlayCDTrack(2);
    EXPECT_EQ(CDRunning, 1);
    EXPECT_EQ(currentTrack, 2);
    EXPECT_EQ(currenthWndNotify, ghWndMain);
    PlayCDTrack(2);  // every pass of the play loop: nothing while it runs
    EXPECT_EQ(MMLiveObjectsForTest(), baseline + 1);

    Advance(0.2);
    EXPECT_TRUE(Pump().empty());
    Advance(0.1);
    std::vector<Notice> seen = Pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(seen[0].device, static_cast<LPARAM>(CD_wDeviceID));
    // Played again from the notification on: it ends again 0.25 s later.
    Advance(0.3);
    seen = Pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, MCI_NOTIFY_SUCCESSFUL);

    AudioCapture c = AudioTakeCaptureForTest();
    ASSERT_EQ(c.samples.size(), static_cast<size_t>(2 * 0.6 * 16000));
    EXPECT_NEAR(Rms(c, 0.0, 0.25), ToneRms(0.5), ToneRms(0.5) * 0.03);
    EXPECT_EQ(Rms(c, 0.251, 0.3), 0.0);
    EXPECT_NEAR(Rms(c, 0.3, 0.55), ToneRms(0.5), ToneRms(0.5) * 0.03);
    EXPECT_EQ(Rms(c, 0.551, 0.6), 0.0);
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(CDRunning, 1);
    EXPECT_EQ(CDError, 0);
}

TEST_F(CdTest, NotificationsAfterAStopOrFromOtherDevicesAreIgnored) {
    WriteTrack(2, 0.5);
    PlayCDTrack(2);
    // Another device's notification, or one that is not a success, does not start
    // the track again.
    PostMessage(ghWndMain, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(CD_wDeviceID + 7));
    PostMessage(ghWndMain, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, static_cast<LPARAM>(CD_wDeviceID));
    Advance(0.1);
    Pump();
    Advance(0.16);
    ASSERT_EQ(Pump().size(), 1u);  // it ended 0.25 s after its start

    // The end of play arrives, but the music is stopped before it is handled.
    Advance(0.3);
    std::vector<MSG> kept;
    ASSERT_EQ(Pump(false, &kept).size(), 1u);
    StopCDTrack();
    EXPECT_EQ(CDRunning, 0);
    EXPECT_EQ(CD_wDeviceID, 0u);
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);
    for (const MSG& m : kept) DispatchMessage(&m);
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);  // nothing was opened again
    AudioTakeCaptureForTest();
    Advance(0.3);
    Pump();
    EXPECT_EQ(Rms(AudioTakeCaptureForTest(), 0.0, 0.3), 0.0);

    // A stop while the track plays answers the pending play as aborted.
    PlayCDTrack(2);
    Advance(0.1);
    MCIDEVICEID id = CD_wDeviceID;
    StopCDTrack();
    std::vector<Notice> seen = Pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, MCI_NOTIFY_ABORTED);
    EXPECT_EQ(seen[0].device, static_cast<LPARAM>(id));
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);
}

TEST_F(CdTest, WithoutACdMusicStaysOff) {
    LogCapture log;
    PlayCDTrack(2);
    PlayCDTrack(2);
    EXPECT_EQ(log.Take(), "Error open cd\n");
    EXPECT_EQ(CDError, 1);
    EXPECT_EQ(CDRunning, 0);

    // A track that is not on the disc.
    CDError = 0;
    WriteTrack(2, 0.5);
    LogCapture log2;
    PlayCDTrack(5);
    EXPECT_EQ(log2.Take(), "Error cd 3\n");
    EXPECT_EQ(CDError, 1);
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);
}

TEST_F(CdTest, AfterAStopTheNextTrackPlays) {
    WriteTrack(2, 0.5);
    WriteTrack(3, 0.25);
    PlayCDTrack(2);
    Advance(0.1);
    StopCDTrack();
    AudioTakeCaptureForTest();
    PlayCDTrack(3);
    EXPECT_EQ(currentTrack, 3);
    Advance(0.2);
    Pump();
    EXPECT_NEAR(Rms(AudioTakeCaptureForTest(), 0.0, 0.2), ToneRms(0.25), ToneRms(0.25) * 0.03);
}

TEST_F(CdTest, AFailedReplayClosesTheDeviceOnce) {
    WriteTrack(2, 0.5);
    PlayCDTrack(2);
    std::filesystem::remove("CDAUDIO/track02.wav");  // the disc cannot be read any more
    Advance(0.3);
    LogCapture log;
    Pump();
    EXPECT_EQ(log.Take(), "Error cd 3\n");
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);
    EXPECT_EQ(CD_wDeviceID, 0u);  // closed, and not to be closed again
    EXPECT_EQ(CDRunning, 1);  // no music until it is stopped
    EXPECT_EQ(CDError, 0);
    PlayCDTrack(2);
    EXPECT_EQ(MMLiveObjectsForTest(), baseline);

    StopCDTrack();
    EXPECT_EQ(CDRunning, 0);
    WriteTrack(2, 0.5);
    PlayCDTrack(2);
    EXPECT_EQ(CDRunning, 1);
    EXPECT_EQ(MMLiveObjectsForTest(), baseline + 1);
}

TEST_F(CdTest, TheCdFaderScalesTheMusicAndTheWaveFaderDoesNot) {
    WriteTrack(2, 0.5, 1.0);
    PlayCDTrack(2);
    SetCDVolume(ghWndMain, 0.5f);
    SetWAVVolume(ghWndMain, 0.0f);
    AudioTakeCaptureForTest();
    Advance(0.2);
    EXPECT_NEAR(Rms(AudioTakeCaptureForTest(), 0.0, 0.2), ToneRms(0.25), ToneRms(0.25) * 0.03);
    SetCDVolume(ghWndMain, 0.0f);
    Advance(0.2);
    EXPECT_EQ(Rms(AudioTakeCaptureForTest(), 0.0, 0.2), 0.0);
}
