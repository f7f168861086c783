// The AI roster tests: the actor tests' engine, library and roster, test builders
// for every type the AI creates here (people, animals, cars, tanks, aircraft,
// ships, guns; the target point is the factory's own), an empty AI roster and an
// unread AI table before every test, and the AI files written with the datakit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/Event.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrmem.h"
#include "Tessary/actor_fixture.h"
#include "game/Tessary/ai/AI.h"
#include "datakit/aifiles.h"
#include "datakit/scriptasm.h"

namespace aitest {

using actortest::BodyOf;

// A ship: one box body, a vehicle.
inline void TestShip(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
    p->Armor = 500;
}

// A person with a body and two more parts (the hand and a head).
inline void TestScriptedPerson(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    actortest::TestPerson(p, Type, x, y, z);
    int head = GetProject("pool", 1);
    AddProjectToPlayer(p, head);
    PlaceProject(Pro[head], x, y - 6, z);
}

inline RouteStruct Point(float x, float y, float z) {
    RouteStruct r{};
    r.Position.RX = x, r.Position.RY = y, r.Position.RZ = z;
    return r;
}

class RosterTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        QuietLog quiet;
        ResetAIForTest();
        ResetScriptEngineForTest();
        for (int t : {5, 6, 7, 9, 10, 14, 16, 35, 38, 46, 50}) ShipBuilders[t] = actortest::TestPerson;
        for (int t : {0, 2, 30, 31, 40}) ShipBuilders[t] = actortest::TestCar;
        for (int t : {24, 25, 28, 51, 52, 53}) ShipBuilders[t] = TestShip;
        for (int t : {20, 41, 48, 49, 54}) ShipBuilders[t] = actortest::TestGun;
        ShipBuilders[43] = TestScriptedPerson;
        gPacketCounter = 100;
    }
    void TearDown() override {
        {
            QuietLog quiet;
            ResetAIForTest();
            ResetScriptEngineForTest();
        }
        ActorTest::TearDown();
    }

    // The table the next actor reads.
    void Table(const datakit::AIInfoTable& table) {
        ASSERT_TRUE(datakit::WriteAIInfo(dir / "aiinfo.dat", table));
        ResetAITempParametersForTest();
    }
    static datakit::AIInfoRow Row(const std::string& name, std::optional<std::string> armor, int health,
                                  const std::string& delay) {
        datakit::AIInfoRow r;
        r.name = name;
        r.armor = armor;
        r.health = health;
        r.fireDelay = delay;
        return r;
    }

    // Writes the level's AI file and reads it.
    void LoadFile(const std::vector<datakit::AIFileRecord>& records, int spawn = 1) {
        ASSERT_TRUE(datakit::WriteAIFile(dir / "AI.DAT", records));
        AddAIFromFile("AI.DAT", spawn);
    }
    static datakit::AIFileRecord Record(const std::string& mode, const std::string& name, const std::string& ext,
                                        std::vector<datakit::ObjVertex> routes, const std::string& radius = "200") {
        datakit::AIFileRecord r;
        r.mode = mode;
        r.name = name;
        r.ext = ext;
        r.radius = radius;
        r.routes = std::move(routes);
        return r;
    }

    // An AI of the name with the two points.
    static AIStruct* Make(const char* name, RouteStruct from, RouteStruct to, int mode = AI_GUARD,
                          float width = 200.0f) {
        RouteStruct points[2] = {from, to};
        return CreateAI(name, mode, width, 2, points);
    }

    static std::vector<AIStruct*> AllAIs() {
        std::vector<AIStruct*> all;
        for (AIStruct* ai = AIList; ai; ai = ai->Next) all.push_back(ai);
        return all;
    }

    // The script file (assembler text) in the global folder.
    static void Script(const std::string& name, const std::string& source) {
        std::filesystem::create_directories("GLOBAL");
        ASSERT_TRUE(datakit::WriteScriptSource("GLOBAL/" + name, source)) << name;
    }
};

}  // namespace aitest
