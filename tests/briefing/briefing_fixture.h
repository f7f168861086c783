// Shared set-up of the briefing and level-map tests: the display tests' recording
// renderer, dialogue and interface; a library with the actors' objects and the
// four poles the tour hides; test builders for people and ships; the keyboard
// with its scripted keys; a test clock that moves on by a millisecond at every
// read; and a frame function that records each frame of a tour and lets a test
// press keys from inside it. The game's pipe to the lobby is a plain pipe whose
// far end the test reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "engine/Sound/Sound.h"
#include "engine/Sound/ThreadHandle.h"
#include "Tessary/actor_fixture.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Weapon.h"
#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/LevelMap.h"
#include "ai/roster_fixture.h"
#include "engine/directin/Control.h"
#include "platform/crt.h"
#include "platform/dinput.h"
#include "platform/input.h"
#include "rig/display.h"
#include "shell/shell_fixture.h"
#include "system/System.h"

namespace brieftest {

constexpr uint8_t KEY_ESC = 1, KEY_TAB = 15, KEY_SPACE = 57;

inline datakit::ObjectLibrary BriefLibrary() {
    datakit::ObjectLibrary lib = actortest::ActorLibrary();
    for (const char* pole : {"pole1", "pole2", "pole3", "poled"}) lib.entries.push_back(datakit::MakeBox(pole, 1, 12, 1));
    lib.entries.push_back(datakit::MakeBox("tower", 10, 40, 10));
    lib.entries.push_back(datakit::MakeBox("medkit", 1, 1, 1));
    return lib;
}

inline const std::string& BriefLibraryFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("brieflib");
        datakit::WriteObjectLibrary(dir + "/objects.dat", BriefLibrary());
        return dir;
    }();
    return folder;
}

// What one frame of a tour showed.
struct Frame {
    Vec3 camera;
    Vec3 dof;
    std::string line;  // the dialogue line at the head of the queue
    int state;         // the briefing window's state
    bool touring;      // BriefingRunning
    bool muted;        // DoNotPlayAnySounds
    bool landReset;    // the land view started over since the frame before
};

// What the land view's first face is set to after each frame, so that a frame
// can tell whether the view was started over since.
inline OrgLandFaceStruct* LandMark() {
    static OrgLandFaceStruct mark{};
    return &mark;
}

inline std::vector<Frame>& Frames() {
    static std::vector<Frame> frames;
    return frames;
}

// Runs inside each frame, after it is recorded: a test presses keys from here.
inline std::function<void()>& OnFrame() {
    static std::function<void()> f;
    return f;
}

// The frame function: records the frame, then draws the display. A line's sound
// load ends within the frame it started in, so a tour runs the same every time.
inline void TourFrame() {
    JoinAllThreads();
    const OrgProjectStruct* cam = Pro[0];
    const _DialogueStruct* d = GetDialogue();
    Frames().push_back({GetR(cam->Position), GetR(cam->Dof), d ? d->Name : "", GetDlgStateVal(SLOT_BRF),
                        BriefingRunning != 0, DoNotPlayAnySounds != 0, pFirstViewFace == nullptr});
    pFirstViewFace = LandMark();
    shelltest::Quads().clear();
    DrawDisplay();
    if (OnFrame()) OnFrame()();
}

class BriefingTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        quiet = std::make_unique<QuietUnlessFailed>();
        ResetPlayersForTest();
        ShellTest::SetUp();
        // The briefing runs in the game's window: it ends when the window is gone.
        ghWndMain = rig::TestWindow();
        std::memcpy(savedBuilders, ShipBuilders, sizeof savedBuilders);
        for (int t : {5, 6, 7, 9}) ShipBuilders[t] = actortest::TestPerson;
        for (int t : {18, 21, 24, 28, 29, 47, 48}) ShipBuilders[t] = aitest::TestShip;
        FreeWorldObjects();
        gLandScape = gLandView = gWaterBottom = gHorizon = -1;
        std::filesystem::current_path(BriefLibraryFolder());
        {
            QuietLog quiet;
            OpenObjectFile();
        }
        std::filesystem::current_path(dir.path());
        std::filesystem::create_directories(dir / "LEVEL1");
        WriteFile(dir / "aiinfo.dat", "");
        datakit::WriteWpnInfo(dir / "WpnInfo.dat", datakit::WpnInfoTable{});
        ResetWeaponsForTest();
        {
            QuietLog quiet;
            ResetAIForTest();
        }
        ResetBriefingForTest();
        ResetLevelMapForTest();
        OptionsMenu()->SoundFXVolume = 0;  // no sound engine: lines go on without sound
        DoNotPlayAnySounds = 1;
        ProjectionPlane = 240.0f;
        RestartClock();
        DIResetForTest();
        InputFocusChanged(true);
        InputClearKeys();
        ProgramActive = 1;
        {
            QuietLog quiet;
            ASSERT_EQ(InitInput(), 1);
        }
        Frames().clear();
        OnFrame() = nullptr;
        DrawGraphicsFunc = nullptr;
        ResetLobbyLinkForTest();
        ASSERT_EQ(crt_pipe(Client_hpipe, 65536), 0);
    }
    void TearDown() override {
        JoinAllThreads();  // the lines' sound loads
        for (int& fd : Client_hpipe) {
            crt_close(fd);
            fd = -1;
        }
        ResetLobbyLinkForTest();
        ResetLandScape();
        DrawGraphicsFunc = nullptr;
        OnFrame() = nullptr;
        CleanupInput();
        ClearEventFeed();
        InputClearKeys();
        DIResetForTest();
        {
            QuietLog quiet;
            ResetAIForTest();
            while (FirstCreatedPlayer) DeletePlayer(FirstCreatedPlayer, 1);
            ResetPlayersForTest();
            FreeWorldObjects();
        }
        ResetBriefingForTest();
        ResetLevelMapForTest();
        std::memcpy(ShipBuilders, savedBuilders, sizeof savedBuilders);
        ShellTest::TearDown();
        ResetEngine();
        quiet.reset();
    }

    // The test clock from 0, a millisecond further at every read.
    static void RestartClock() {
        SetTestClock(true, 0);
        SetTestClockStep(1'000'000);
        InitTimer();
    }

    // The world file of the level, placed.
    void World(const std::vector<datakit::WorldEntry>& entries) {
        ASSERT_TRUE(datakit::WriteWorldFile(dir / "LEVEL1/World.DAT", entries));
        QuietLog quiet;
        LoadWorld("LEVEL1\\World.DAT");
    }
    static datakit::WorldEntry At(const std::string& name, float x, float y, float z, float angle = 0.0f) {
        return datakit::Facing(name, {x, y, z}, angle);
    }
    static OrgProjectStruct* Named(const char* name) {
        int k = FindProjectIndex(name);
        return k > 0 ? Pro[k] : nullptr;
    }

    // An actor of a type built by the test builders, AI-driven or not.
    static OrgPlayerStruct* Actor(int type, bool ai, float x = 0, float y = 0, float z = 0) {
        OrgPlayerStruct* p = FetchNextpNotUsedPlayers(nNotUsedPlayers);
        QuietLog quiet;
        CreatePlayer(p, type, x, y, z);
        if (ai) p->Flags |= PLAYER_AI;
        return p;
    }

    void BriefFile(const datakit::BriefFile& file) {
        ASSERT_TRUE(datakit::WriteBriefDat(dir / "LEVEL1/brief.dat", file));
    }
    void MapObjects(const datakit::MapObjectsFile& file) {
        ASSERT_TRUE(datakit::WriteMapObjects(dir / "LEVEL1/mobjs.dat", file));
    }

    // The interface and the dialogue as the game shell starts them before the tour.
    void StartDisplay(const std::vector<std::pair<std::string, std::string>>& lines) {
        std::vector<std::pair<std::string, std::string>> all = lines;
        for (int k = 0; k < 8; ++k) all.push_back({SwpTxt[k], std::string("prompt ") + SwpTxt[k]});
        LoadLines(shelltest::Lines(all));
        ASSERT_NE(SetUpInterface(), nullptr);
        DrawGraphicsFunc = TourFrame;
    }

    // The kinds of the messages the game has sent the lobby since the last call.
    static std::vector<int> SentKinds() {
        std::string bytes;
        char buffer[4096];
        while (crt_pending(Client_hpipe[0]) > 0) {
            int n = crt_read(Client_hpipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        std::vector<int> kinds;
        for (size_t at = 0; bytes.size() - at >= 5;) {
            kinds.push_back(static_cast<uint8_t>(bytes[at + 2]));
            at += 5 + (static_cast<uint8_t>(bytes[at + 3]) | static_cast<size_t>(static_cast<uint8_t>(bytes[at + 4])) << 8);
        }
        return kinds;
    }

    // Runs the briefing, its log kept.
    std::string RunBriefing() {
        LogCapture log;
        DoBriefing();
        return log.Take();
    }

    ShipBuilderType savedBuilders[NUMBER_OF_PLAYER_TYPES];
    std::unique_ptr<QuietUnlessFailed> quiet;
};

inline datakit::BriefEntry Stop(const std::string& text, const std::string& name, float dist, float yaw = 0.0f,
                                float pitch = 0.0f) {
    datakit::BriefEntry e;
    e.text = text;
    e.name = name;
    e.dist = dist;
    e.yaw = yaw;
    e.pitch = pitch;
    return e;
}

inline std::vector<const _BriefPart*> Entries() {
    std::vector<const _BriefPart*> all;
    for (const _BriefPart* e = pFirstBrief; e; e = e->next) all.push_back(e);
    return all;
}

}  // namespace brieftest
