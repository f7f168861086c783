// Shared set-up of the combat tests: the player tests' level (a landscape with a
// lake, the player's objects and animations, their sounds) with the effects'
// objects, textures and sounds and a weapon table whose rows do damage; the
// engine's tick as the tick loop runs it; every project, actor and event a test
// made removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Event.h"
#include "game/Network/Players.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/RedHit.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Blood.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Explosion.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/combat/Weapon.h"
#include "actors/player_fixture.h"
#include "datakit/effectkit.h"
#include "datakit/extraskit.h"
#include "datakit/vehiclekit.h"
#include "platform/crt.h"
#include "platform/dsound.h"
#include "rig/motionstep.h"

namespace combattest {

using playertest::At;
using playertest::Playing;

// Weapon types 0 to 9 of the player's weapons, with damage and speeds.
inline datakit::WpnInfoTable CombatWeapons() {
    datakit::WpnInfoTable table = playertest::PlayerWeapons();
    const float speed[] = {0, 20, 30, 40, 20, 6, 4, 15, 10, 5};
    const float damage[] = {35, 20, 45, 80, 12, 90, 150, 120, 5, 3};
    for (int i = 0; i < 10; ++i) {
        table.rows[i].ammoSpeed = speed[i];
        table.rows[i].damage = damage[i];
        table.rows[i].weaponLength = 3.0f;
    }
    table.rows[1].sound = "SOUNDS\\FX\\WGunFi.WAV";
    table.bullet = {5.0f, 50.0f, 100.0f};
    for (const datakit::WpnInfoRow& row : datakit::VehicleWeaponRows()) table.rows.push_back(row);
    return table;
}

inline datakit::ObjectLibrary CombatLibrary() {
    datakit::ObjectLibrary lib = playertest::PlayerLibrary();
    lib.entries.push_back(datakit::MakeBox("bcrate", 4, 4, 4));
    lib.entries.push_back(datakit::MakeBox("tree", 1, 20, 1));
    lib.entries.push_back(datakit::MakeBox("boatbody", 10, 4, 20));
    // The aircraft and their parts (the zeppelins' come with the vehicles).
    lib.entries.push_back(datakit::MakeBox("kropp", 8, 6, 40));
    lib.entries.push_back(datakit::MakeBox("AirPlan", 12, 8, 60));
    for (const char* part : {"Se5Prop", "Se5BFla", "Se5LFlp", "Se5RFlp", "Se5Flps", "AirProp", "AirRbak", "AirRfL",
                             "AirRfR", "AirRhB"})
        lib.entries.push_back(datakit::MakeBox(part, 2, 1, 2));
    for (const char* wheel : {"Se5Whee", "AirWfl"}) lib.entries.push_back(datakit::MakeBox(wheel, 1, 3, 3));
    for (const char* shadow : {"PlaneSh", "Plane2Sh"}) lib.entries.push_back(datakit::MakeBox(shadow, 8, 0.1f, 40));
    // The items scripts drop.
    for (const char* item : {"amopack", "hpacklg", "tube", "jacket1", "bottle"})
        lib.entries.push_back(datakit::MakeBox(item, 1, 0.5f, 1));
    // The land vehicles and guns, and the trails' ribbon.
    uint16_t track = static_cast<uint16_t>(lib.textures.size());
    lib.textures.push_back(datakit::kTrackTexture);
    for (datakit::ObjEntry& e : datakit::VehicleObjects(track)) lib.entries.push_back(e);
    lib.entries.push_back(datakit::MakeWeatherPoints());
    return lib;
}

inline const std::string& CombatFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("combatdata");
        datakit::ObjectLibrary lib = CombatLibrary();
        datakit::WriteObjectLibrary(dir + "/objects.dat", lib);
        datakit::WritePlayerAnimations(dir, lib);
        for (const datakit::ObjEntry& e : lib.entries)
            if (e.name == "chock") datakit::WriteEffectData(dir, e);
        datakit::WriteWpnInfo(dir + "/WpnInfo.dat", CombatWeapons());
        WriteFile(dir + "/aiinfo.dat", "");  // actors look up their type's row
        playertest::WriteSounds(dir);
        datakit::WriteVehicleData(dir, lib);
        datakit::WavFormat f;
        for (const char* name : {"SOUNDS/rakexplo.wav", "SOUNDS/FX/fall.wav", "SOUNDS/FX/WGunFi.WAV"})
            datakit::WriteWav(dir + "/" + name, f, datakit::Tone(f, 0.2, 300.0, 0.3));
        std::filesystem::create_directories(dir + "/LEVEL1");
        std::filesystem::create_directories(dir + "/GLOBAL");
        return dir;
    }();
    return folder;
}

// The level, once per program, and again whenever another suite of the program
// has emptied the engine or put another level in.
inline void EnsureCombatLevel() {
    static rig::KeptLevel level;
    playertest::EnsureLevelFrom(level, CombatFolder());
}

// A boat: one body, type 21.
inline void TestBoat(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    playertest::TestBody(p, Type, "boatbody", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

// A car whose body takes vehicle damage, with two wheels on spring joints.
inline void TestTank(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    playertest::TestCar(p, Type, x, y, z);
    OrgProjectStruct* body = Pro[p->pProjects[0]];
    body->ExplodeFunction = DamageVehicle;
    body->Mass = 500.0f;
    for (float side : {12.0f, -12.0f}) {
        int wheel = GetProject("crate", 1);
        AddProjectToPlayer(p, wheel);
        PlaceProject(Pro[wheel], x + side, y + 4, z);
        VertexStruct at{}, zero{}, axis{};
        at.RX = side, at.RY = 4, axis.RY = 1;
        MallocBumper(body, &at, Pro[wheel], &zero, &at, &axis, 0, 0, 1, 0.1f, 0);
    }
}

class CombatTest : public playertest::LevelTest {
protected:
    void SetUp() override {
        StartOnLevel(CombatFolder(), EnsureCombatLevel, -300.0f);
        if (HasFatalFailure()) return;
        ResetEffectsForTest();
        ResetShotsForTest();
        ShipBuilders[1] = TestTank;
        ShipBuilders[21] = TestBoat;
        ShipBuilders[9] = playertest::TestDog;
        GodMode = 0;
        PlayInfo()->GameType = 0;
        OptionsMenu()->FXLevel = 200;
        crt_srand(4711);
    }

    // Height of the land at a point east of the lake (the land is flat there).
    static constexpr float kGround = -10.0f;

    // One tick as the tick loop runs it: motion and update functions, the actors'
    // controllers, collisions, the shared draw, the events, the expired projects.
    static void WorldTick() {
        MoveProjectsOneTick();
        for (OrgPlayerStruct* p = FirstCreatedPlayer; p;) {
            OrgPlayerStruct* next = p->Next == p ? nullptr : p->Next;
            if (p->ControlFunction) p->ControlFunction(p);
            p = next;
        }
        ResetCollisions();
        DetectCollisions();
        crt_rand();
        ++gPacketCounter;
        CheckEvents();
        for (OrgProjectStruct* p = FirstEnumerated; p;) {
            OrgProjectStruct* next = p->NextEnumed == p ? nullptr : p->NextEnumed;
            if (p->EventStart != -1 && ((p->Flag & PRO_WORLDITEM) || gPacketCounter > p->EventStart + p->EventLength))
                FreeProject(p);
            p = next;
        }
    }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i) WorldTick();
    }
    // Only the update functions and the events, without physics.
    static void UpdateTick() {
        for (OrgProjectStruct* p = FirstEnumerated; p;) {
            OrgProjectStruct* next = p->NextEnumed == p ? nullptr : p->NextEnumed;
            if (p->UpdateFunction) p->UpdateFunction(p);
            p = next;
        }
        ++gPacketCounter;
        CheckEvents();
        for (OrgProjectStruct* p = FirstEnumerated; p;) {
            OrgProjectStruct* next = p->NextEnumed == p ? nullptr : p->NextEnumed;
            if (p->EventStart != -1 && gPacketCounter > p->EventStart + p->EventLength) FreeProject(p);
            p = next;
        }
    }

    // The in-use projects of the entry.
    static int Count(const char* name) {
        int di = GetDataIndex(name), n = 0;
        for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed == p ? nullptr : p->NextEnumed)
            if (p->DataIndex == di && (p->Flag & PRO_INUSE)) ++n;
        return n;
    }
    static std::vector<OrgProjectStruct*> All(const char* name) {
        std::vector<OrgProjectStruct*> out;
        int di = GetDataIndex(name);
        for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed == p ? nullptr : p->NextEnumed)
            if (p->DataIndex == di && (p->Flag & PRO_INUSE)) out.push_back(p);
        return out;
    }
    static OrgProjectStruct* Newest(const char* name) {
        std::vector<OrgProjectStruct*> all = All(name);
        return all.empty() ? nullptr : all.front();
    }
};

}  // namespace combattest
