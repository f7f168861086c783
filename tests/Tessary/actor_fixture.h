// Shared set-up of the actor, roster and world tests: the engine tests' library
// with the objects actors need (the target's siren, people's shadows, the hand
// weapons), test builders for a car, a person and a gun, and a roster and world
// emptied before every test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "3dcode/engine_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Weapon.h"
#include "datakit/aiguards.h"
#include "datakit/extraskit.h"
#include "datakit/wpninfo.h"

namespace actortest {

inline datakit::ObjectLibrary ActorLibrary() {
    datakit::ObjectLibrary lib = enginetest::StandardLibrary();
    lib.entries.push_back(datakit::MakeBox("siren", 1, 1, 1));
    lib.entries.push_back(datakit::MakeBox("manSH", 4, 0.1f, 4));
    for (const char* weapon :
         {"gun", "rifle1", "SnipeGun", "kpist", "Bazooka", "flamew", "gasw", "knife", "grenade", "sword", "detonat"})
        lib.entries.push_back(datakit::MakeBox(weapon, 1, 1, 2));
    lib.entries.push_back(datakit::MakeBox("tree", 2, 10, 2));
    datakit::ObjEntry dot;  // one vertex at the centre: radius 0
    dot.name = "dot";
    dot.detail.push_back({0, 0, 0});
    dot.collision.push_back({0, 0, 0});
    lib.entries.push_back(dot);
    datakit::ObjEntry carMarker;                              // a world file's vehicle marker
    carMarker.name = "car";
    lib.entries.push_back(carMarker);
    // The AI's line-of-fire ray and a crate to hide behind.
    lib.entries.push_back(datakit::MakeLof());
    lib.entries.push_back(datakit::MakeCover("crate"));
    // Land that a test may make the landscape: flat at 0, 1600 units square round
    // the origin, with a ridge 60 high along z = 400 (from z = 200 to 600).
    datakit::LandscapeLayout ridge;
    ridge.name = "ridge";
    ridge.cellSize = 200.0f;
    ridge.originX = ridge.originZ = -800.0f;
    ridge.height = [](float, float z) { return std::fabs(z - 400.0f) < 1.0f ? -60.0f : 0.0f; };
    lib.entries.push_back(datakit::MakeLandscape(ridge));
    lib.entries.push_back(datakit::MakeWeatherPoints());  // the weather's particles
    // The other vehicles' markers, which a level's rebuild looks up to put them on the land.
    for (const char* marker : {"truck", "tank", "tank2", "tank3", "plane", "plane2", "motorcyc", "strain"}) {
        datakit::ObjEntry e;
        e.name = marker;
        lib.entries.push_back(e);
    }
    return lib;
}

inline const std::string& ActorLibraryFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/actorlib.XXXXXX";
        std::string dir = ::mkdtemp(pattern);
        datakit::WriteObjectLibrary(dir + "/objects.dat", ActorLibrary());
        static pid_t owner = ::getpid();
        static char path[64];
        std::snprintf(path, sizeof path, "%s", dir.c_str());
        std::atexit([] {
            if (::getpid() == owner) {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        });
        return dir;
    }();
    return folder;
}

inline OrgProjectStruct* BodyOf(const OrgPlayerStruct* p) { return Pro[p->pProjects[0]]; }

inline VertexStruct R(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

// A car: a box body and two wheels on spring joints 12 units to either side.
inline void TestCar(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    for (float side : {12.0f, -12.0f}) {
        int wheel = GetProject("wheel", 1);
        AddProjectToPlayer(p, wheel);
        PlaceProject(Pro[wheel], x + side, y + 8, z);
        VertexStruct at = R(side, 8, 0), zero = R(0, 0, 0), axis = R(0, 1, 0);
        MallocBumper(Pro[body], &at, Pro[wheel], &zero, &at, &axis, 0, 0, 1, 0.1f, 0);
    }
    p->Flags |= PLAYER_VEHICLE;
    p->RadarTarget = -1;
    p->Bullets = 5;
}

// The same car whose body keeps its own motion: never parked by NewVehicle.
inline void TestMovingCar(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    TestCar(p, Type, x, y, z);
    BodyOf(p)->Flag |= PRO_BODY;
}

// A gun: one box, a vehicle with a death handler the factory may take away.
inline void DieHere(OrgPlayerStruct*) {}
inline void TestGun(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->DieFunction = DieHere;
}

// A person: a body and a hand part, with ammunition.
inline void TestPerson(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    int hand = GetProject("Box", 1);
    AddProjectToPlayer(p, hand);
    PlaceProject(Pro[hand], x, y - 3, z);
    p->Hand = hand;
    p->Bullets = 30;
    p->Gas = 2;
    p->Shells = 1;
    p->RadarTarget = -1;
}

// An item in the person's hand.
inline OrgProjectStruct* GiveItem(OrgPlayerStruct* p, const char* object) {
    int k = GetProject(object, 0);
    AddChildToProject(Pro[p->Hand], Pro[k]);
    return Pro[k];
}

class ActorTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        ResetPlayersForTest();
        enginetest::EngineTest::SetUp();
        std::memcpy(savedBuilders, ShipBuilders, sizeof savedBuilders);
        ShipBuilders[1] = TestCar;
        ShipBuilders[4] = TestPerson;
        ShipBuilders[23] = TestGun;
        RespawnPlayersOn = 0;
        PlayInfo()->MultiplayType = 0;
        nTeamAPositions = nTeamBPositions = 0;
        FreeWorldObjects();
        ResetAnmStateForTest();
        // No landscape: the engine was emptied under any an earlier test made.
        gLandScape = gLandView = gWaterBottom = -1;
        std::filesystem::current_path(ActorLibraryFolder());
        OpenObjectFile();
        std::filesystem::current_path(dir.path());
        // The factory reads the AI table on its first actor: one without rows.
        WriteFile(dir / "aiinfo.dat", "");
        // An AI reads its firing part's weapon row: a table of zero rows.
        datakit::WriteWpnInfo(dir / "WpnInfo.dat", datakit::WpnInfoTable{});
        ResetWeaponsForTest();
    }
    // The engine is left empty for whatever test runs next in the program.
    void TearDown() override {
        ResetPlayersForTest();
        std::memcpy(ShipBuilders, savedBuilders, sizeof savedBuilders);
        ResetEngine();
    }
    // A human player of the test person at a point.
    OrgPlayerStruct* Human(float x, float y, float z) {
        OrgPlayerStruct* p = FetchNextpPlayers(nPlayers);
        CreatePlayer(p, TYPE_RED, x, y, z);
        return p;
    }
    // A vehicle nobody controls, unparked.
    OrgPlayerStruct* Vehicle(int Type, float x, float y, float z) {
        OrgPlayerStruct* v = FetchNextpNotUsedPlayers(nNotUsedPlayers);
        CreatePlayer(v, Type, x, y, z);
        return v;
    }
    ShipBuilderType savedBuilders[NUMBER_OF_PLAYER_TYPES];
};

}  // namespace actortest
