// Shared set-up of the player tests: one data folder per test program with the
// player's objects and animations, a landscape with a lake, a weapon table and
// the sounds; the level started once (the landscape lives as long as the
// program), the sound engine on the capture sink and the test clock, the players,
// their parts and every other project made by a test removed after it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Weapon.h"
#include "game/Tessary/shell/WeaponStrip.h"
#include "datakit/datakit.h"
#include "datakit/effectkit.h"
#include "datakit/peoplekit.h"
#include "datakit/playerkit.h"
#include "datakit/wavfile.h"
#include "platform/crt.h"
#include "platform/dsound.h"
#include "platform/names.h"
#include "rig/display.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "rig/settings.h"
#include "rig/textures.h"
#include "system/System.h"
#include "testutil.h"

namespace playertest {

// The lake: a bowl 80 deep under the water level 0, the land 10 above it around.
constexpr float kLakeRadius = 200.0f;
inline float LandHeight(float x, float z) {
    float r2 = (x * x + z * z) / (kLakeRadius * kLakeRadius);
    return r2 < 1.0f ? 90.0f * (1.0f - r2) - 10.0f : -10.0f;
}

// Weapon types 0 to 9: the ten weapons in the order of their keys.
inline datakit::WpnInfoTable PlayerWeapons() {
    datakit::WpnInfoTable table;
    const char* names[] = {"knife", "gun", "rifle", "sniper", "kpist", "grenade", "pack", "bazooka", "gas", "flame"};
    const char* ammo[] = {"bullet", "bullet", "bullet", "bullet", "bullet", "shell", "shell", "shell", "gas", "gas"};
    for (int i = 0; i < 10; ++i) {
        datakit::WpnInfoRow row;
        row.name = names[i];
        row.ammoType = ammo[i];
        row.fireDelay = 0.5f;  // 18 ticks
        row.sound = std::nullopt;
        table.rows.push_back(row);
    }
    return table;
}

inline datakit::ObjectLibrary PlayerLibrary() {
    datakit::ObjectLibrary lib;
    lib.textures = {"moon.tga"};
    datakit::LandscapeLayout land;
    land.name = "land";
    land.cellsX = land.cellsZ = 20;
    land.cellSize = 40.0f;
    land.originX = land.originZ = -400.0f;
    land.height = LandHeight;
    land.water.push_back(datakit::WaterLayer{});
    lib.entries.push_back(datakit::MakeLandscape(land));
    lib.entries.push_back(datakit::MakeTetra());
    lib.entries.push_back(datakit::MakeSunMoon(0));
    for (datakit::ObjEntry& e : datakit::PlayerObjects()) lib.entries.push_back(e);
    // Things to use items on, items, and the bodies of a car and a dog.
    lib.entries.push_back(datakit::MakeBox("crate", 5, 5, 5));
    lib.entries.push_back(datakit::MakeBox("door", 5, 10, 1));
    for (const char* item : {"keycard", "medkit", "papers", "compass"})
        lib.entries.push_back(datakit::MakeBox(item, 1, 0.2f, 1.5f));
    lib.entries.push_back(datakit::MakeBox("carbody", 10, 6, 20));
    lib.entries.push_back(datakit::MakeBox("dogbody", 2, 3, 5));
    // What the shots, their flashes and the blood are made of.
    uint16_t fx = static_cast<uint16_t>(lib.textures.size());
    lib.textures.push_back(datakit::kEffectTexture);
    for (datakit::ObjEntry& e : datakit::EffectObjects(fx)) lib.entries.push_back(e);
    // The people and animals met on the way.
    for (datakit::ObjEntry& e : datakit::PeopleObjects()) lib.entries.push_back(e);
    return lib;
}

inline void WriteSounds(const std::string& dir) {
    datakit::WavFormat f;
    std::string samples = datakit::Tone(f, 0.2, 440.0, 0.3);
    const char* names[] = {
        "SOUNDS/FX/cswim.wav",   "SOUNDS/FX/cskidown.wav",  "SOUNDS/FX/WknUse.WAV",   "SOUNDS/FX/WGunRel.WAV",
        "SOUNDS/FX/WRifRel.WAV", "SOUNDS/FX/WBaRel.WAV",    "SOUNDS/FX/WFiFire.WAV",  "SOUNDS/CHARFX/RED/GRDIES1.wav",
        "SOUNDS/CHARFX/RED/GRDIES2.wav", "SOUNDS/CHARFX/RED/GRDIES3.wav", "SOUNDS/CHARFX/RED/GRHIT1.wav",
        "SOUNDS/CHARFX/RED/GRHIT2.wav", "SOUNDS/CHARFX/RED/GRHIT3.wav",
    };
    for (const char* name : names) {
        std::filesystem::path p = dir + "/" + name;
        std::filesystem::create_directories(p.parent_path());
        datakit::WriteWav(p.string(), f, samples);
    }
}

inline const std::string& DataFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("playerdata");
        datakit::ObjectLibrary lib = PlayerLibrary();
        datakit::WriteObjectLibrary(dir + "/objects.dat", lib);
        datakit::WritePlayerAnimations(dir, lib);
        datakit::WritePeopleData(dir, lib);
        for (const datakit::ObjEntry& e : lib.entries)
            if (e.name == "chock") datakit::WriteEffectData(dir, e);
        datakit::WriteWpnInfo(dir + "/WpnInfo.dat", PlayerWeapons());
        WriteFile(dir + "/aiinfo.dat", "");  // actors look up their type's row
        WriteSounds(dir);
        std::filesystem::create_directories(dir + "/LEVEL1");
        std::filesystem::create_directories(dir + "/GLOBAL");
        return dir;
    }();
    return folder;
}

struct DrawnQuad {
    void* texture;
    Draw2DStruct quad;
};
inline std::vector<DrawnQuad>& Drawn() {
    static std::vector<DrawnQuad> drawn;
    return drawn;
}
inline void RecordQuad(void* texture, Draw2DStruct* quad) { Drawn().push_back({texture, *quad}); }

// A level from the data folder: the engine from empty, the landscape with its
// lake, the weapon table read; once, and again whenever another suite of the
// program has emptied the engine or put another level in.
inline void EnsureLevelFrom(rig::KeptLevel& level, const std::string& folder) {
    if (level.Kept()) return;
    ResetEngine();
    ResetRedForTest();  // its animations load again
    ResetAnmStateForTest();
    ResetWeaponsForTest();  // this level's table
    std::filesystem::current_path(folder);
    CreateTextureFunc = rig::RecordTexture;
    SetVideoParams(640, 480, 16);
    LogCapture quiet;
    rig::StartLevel(4000.0f);
    // The weapon table is read on its first use.
    int probe = GetProject(nullptr, 0);
    GetWeaponData(-1, probe, -1);
    FreeProject(Pro[probe]);
    quiet.Take();
    level.Built();
}

inline void EnsureLevel() {
    static rig::KeptLevel level;
    EnsureLevelFrom(level, DataFolder());
}

// Test builders of the vehicles and animals a player meets: one body of the
// object at the point.
inline void TestBody(OrgPlayerStruct* p, uint8_t Type, const char* object, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject(object, 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->RadarTarget = -1;
}
inline void TestCar(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    TestBody(p, Type, "carbody", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}
inline void TestDog(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    TestBody(p, Type, "dogbody", x, y, z);
}

inline OrgProjectStruct* Part(const OrgPlayerStruct* p, int entry) { return Pro[p->pProjects[entry]]; }

inline VertexStruct At(float x, float y, float z) {
    VertexStruct v{};
    v.RX = v.PX = x, v.RY = v.PY = y, v.RZ = v.PZ = z;
    return v;
}

// The channels of the named sound on a project.
inline int Playing(const char* sound, const OrgProjectStruct* p, bool* looping = nullptr) {
    int n = 0;
    for (ChannelStruct* c = VCha; c; c = c->Next) {
        if (c->Project != p || !c->Sound || !NameEquals(c->Sound->Name, sound, 64)) continue;
        ++n;
        if (looping) *looping = c->Sound->Flags & FX_LOOP;
    }
    return n;
}

// What the player's and the combat tests' fixtures share: the level of a data
// folder, the window, the sound engine on the capture sink and the test clock,
// the roster from empty with the actor builders kept; after each test every
// actor, event and project it made removed and its scripts deleted.
class LevelTest : public testing::Test {
protected:
    // The set-up on the level that ensure builds from folder, the camera at
    // (0, cameraY, 0); the fixture's own settings follow it.
    void StartOnLevel(const std::string& folder, void (*ensure)(), float cameraY) {
        levelFolder = folder;
        ensure();
        std::filesystem::current_path(folder);
        quiet = std::make_unique<QuietUnlessFailed>();
        ResetScriptEngineForTest();
        SetScriptPath("LEVEL1");
        ResetItemsForTest();
        ResetWeaponStripForTest();
        ResetRedHitForTest();
        ResetRedWeaponForTest();
        ResetPlayersForTest();
        std::memcpy(savedBuilders, ShipBuilders, sizeof savedBuilders);
        pPlayers = nullptr;
        nPlayers = 0;
        localPlayer = 0;
        gPacketCounter = 1000;
        RespawnPlayersOn = 0;
        PlayInfo()->MultiplayType = 0;
        hasBecomeInside = 0;
        MouseX = MouseY = 0;
        CreateTextureFunc = rig::RecordTexture;
        InitCamera();
        PlaceCamera(0, cameraY, 0);

        ASSERT_TRUE(rig::OpenMainWindow());
        // The new window's messages, mouse moves among them; the cursor where
        // resetting the mouse leaves it alone, so that no warp comes in later.
        PeekMouse();
        PrevMouseX = PrevMouseY = 100;
        MouseX = MouseY = 0;
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        SetTestClock(true, 1'000'000'000);
        InitTimer();
        AdvanceTestClock(1'000'000'000);
        InhibitAsync = 1;
        ASSERT_EQ(InitFX(2, 16, 16000, 8), 1);
    }
    void TearDown() override {
        {
            LogCapture log;
            while (FirstCreatedPlayer) DeletePlayer(FirstCreatedPlayer, 1);
            ResetPlayersForTest();
            DeleteAllEvents();
            for (int i = 1; i < PMax; ++i) {
                if (i == gLandScape || i == gLandView || i == SunProInx || i == gWaterBottom || i == gHorizon) continue;
                FreeProject(Pro[i]);
            }
            RestoreFX();
            log.Take();
        }
        for (const std::string& s : scripts) std::filesystem::remove(s);
        std::memcpy(ShipBuilders, savedBuilders, sizeof savedBuilders);
        Draw2DTexture = nullptr;
        InhibitAsync = 0;
        SetTestClock(false, 0);
        DSResetForTest();
        quiet.reset();
    }

    static void PlaceCamera(float x, float y, float z) {
        Pro[0]->Position.RX = x, Pro[0]->Position.RY = y, Pro[0]->Position.RZ = z;
    }

    // The player's character as the roster builds it, player number n.
    OrgPlayerStruct* Red(float x, float y, float z) {
        OrgPlayerStruct* p = FetchNextpPlayers(nPlayers);
        CreatePlayer(p, TYPE_RED, x, y, z);
        return p;
    }
    OrgPlayerStruct* Vehicle(int Type, float x, float y, float z) {
        OrgPlayerStruct* v = FetchNextpNotUsedPlayers(nNotUsedPlayers);
        CreatePlayer(v, Type, x, y, z);
        return v;
    }
    // A loose project of the entry at a point.
    static OrgProjectStruct* Loose(const char* name, float x = 0, float y = 0, float z = 0) {
        int k = GetProject(name, 1);
        PlaceProject(Pro[k], x, y, z);
        return Pro[k];
    }
    // A script in the level folder, removed after the test.
    void Script(const std::string& name, const std::string& source) {
        std::string path = levelFolder + "/LEVEL1/" + name + ".scr";
        ASSERT_TRUE(datakit::WriteScriptSource(path, source)) << name;
        scripts.push_back(path);
        // The folder listing is read again at the next bind, and projects of the
        // entry that found no script before look again.
        ResetScriptFilesForTest();
        SetScriptPath("LEVEL1");
        for (int i = 0; i < PMax; ++i) Pro[i]->PlainScriptNotFound = 0;
    }
    static float Var(const OrgProjectStruct* p, int n) {
        return p->pScriptInstance ? VarMemory[p->pScriptInstance->VarStart + n] : -1.0f;
    }

    ShipBuilderType savedBuilders[NUMBER_OF_PLAYER_TYPES];
    std::vector<std::string> scripts;
    std::unique_ptr<QuietUnlessFailed> quiet;

private:
    std::string levelFolder;
};

class PlayerTest : public LevelTest {
protected:
    void SetUp() override {
        rig::ClearSettings();
        StartOnLevel(DataFolder(), EnsureLevel, -2000.0f);
        if (HasFatalFailure()) return;
        PrevTime = 0.0f;
        ShipBuilders[1] = TestCar;
        ShipBuilders[9] = TestDog;
        Draw2DTexture = RecordQuad;
        Drawn().clear();
    }

    // The project of the entry made in use last.
    static OrgProjectStruct* Newest(const char* name) {
        int di = GetDataIndex(name);
        for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
            if (p->DataIndex == di) return p;
            if (p->NextEnumed == p) break;
        }
        return nullptr;
    }
    // An item given to the player.
    static OrgProjectStruct* Give(OrgPlayerStruct* p, const char* name) {
        int k = GetProject(name, 0);
        AddPlayerItem(p, k);
        return Pro[k];
    }
    // One tick of the controller (the tick loop calls it after the motion).
    static void Tick(OrgPlayerStruct* p, int n = 1) {
        for (int i = 0; i < n; ++i) {
            ControlRed(p);
            ++gPacketCounter;
        }
    }
};

}  // namespace playertest
