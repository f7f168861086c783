// Shared set-up of the sound engine tests: the main window (the device's
// cooperative level needs it), the capture sink on the test clock, the camera as
// project 0, and projects placed by hand as the frame's camera pass would leave
// them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/Sound/Sound.h"
#include "engine/Sound/ThreadHandle.h"
#include "datakit/wavfile.h"
#include "rig/enginereset.h"
#include "platform/dsound.h"
#include "platform/mmsystem.h"
#include "system/System.h"
#include "rig/display.h"
#include "testutil.h"

namespace soundtest {

inline void Advance(double seconds) { AdvanceTestClock(static_cast<int64_t>(std::llround(seconds * 1e9))); }

// A tone in a sound file of the given format.
inline void WriteTone(const std::string& path, int channels, int bits, uint32_t rate, double seconds,
                      double amplitude = 0.5, double hz = 440.0) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    datakit::WavFormat f;
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bits);
    f.rate = rate;
    ASSERT_TRUE(datakit::WriteWav(path, f, datakit::Tone(f, seconds, hz, amplitude)));
}

// The channels of the list, head first.
inline std::vector<ChannelStruct*> Channels() {
    std::vector<ChannelStruct*> all;
    for (ChannelStruct* c = VCha; c; c = c->Next) all.push_back(c);
    return all;
}

inline std::vector<ChannelStruct*> ChannelsOf(OrgProjectStruct* p) {
    std::vector<ChannelStruct*> all;
    for (ChannelStruct* c : Channels())
        if (c->Project == p) all.push_back(c);
    return all;
}

inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The log of the dialogue's answer for a project (or none) while no dialogue
// waits for a sound: a sound that came is stopped again.
inline std::string ReadyLine(OrgProjectStruct* p, const std::string& path) {
    char line[256];
    std::snprintf(line, sizeof line, "DLGSoundReady called Pro=%x Path=%s\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), path.c_str());
    std::string text = line;
    if (p) text += "DlgSound stoped at a reseted state init or what ever (another loop) quit snd";
    return text;
}

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig::OpenMainWindow());
        DSResetForTest();
        MMResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        SetTestClock(true, 0);
        InitTimer();
        baseline = DSLiveObjectsForTest();
        // An earlier test may have released the whole engine (RestoreAll).
        ResetEngine();
        GetProject(nullptr, 0);  // the camera
        camera = Pro[0];
        camera->Position.RX = camera->Position.RY = camera->Position.RZ = 0;
        camera->Position.PX = camera->Position.PY = camera->Position.PZ = 0;
        camera->Speed.RX = camera->Speed.RY = camera->Speed.RZ = 0;
        camera->Right.RX = 1, camera->Right.RY = 0, camera->Right.RZ = 0;
        DoNotPlayAnySounds = 0;
        InhibitAsync = 0;
    }
    void TearDown() override {
        RestoreFX();
        // Requests answered without a device are dropped unheard.
        {
            LogCapture quiet;
            AnswerAsyncLoads();
            quiet.Take();
        }
        for (OrgProjectStruct* p : projects) FreeProject(p);
        DoNotPlayAnySounds = 1;
        InhibitAsync = 0;
        EXPECT_EQ(FoundSound, 0);
        EXPECT_EQ(DSLiveObjectsForTest(), baseline);
        EXPECT_EQ(ThreadsKept(), 0);
        SetTestClock(false, 0);
        DSResetForTest();
    }

    // Sound as the game starts it, into the capture sink.
    bool Start(int channels = 4) {
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        return InitFX(2, 16, 16000, channels) == 1;
    }

    // A project in use at a world position.
    OrgProjectStruct* Project(float x = 0, float y = 0, float z = 0) {
        int k = GetProject(nullptr, 0);
        OrgProjectStruct* p = Pro[k];
        projects.push_back(p);
        Place(p, x, y, z);
        return p;
    }

    // Moves a project; P is its offset from the camera in world axes, as the
    // frame's camera pass leaves it for projects that are not drawn.
    void Place(OrgProjectStruct* p, float x, float y, float z) {
        p->Position.RX = x, p->Position.RY = y, p->Position.RZ = z;
        p->Position.PX = x - camera->Position.RX;
        p->Position.PY = y - camera->Position.RY;
        p->Position.PZ = z - camera->Position.RZ;
    }

    TempDir dir;
    OrgProjectStruct* camera = nullptr;
    std::vector<OrgProjectStruct*> projects;
    int baseline = 0;
};

}  // namespace soundtest
