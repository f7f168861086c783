// The AI's perception, decisions and steering tests: the roster fixture with a
// walkable grid of 64 x 64 cells of one unit from the origin, no gravity, and
// helpers to place guards, enemies and friends and to choose the tick an AI's
// checks fall on.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Physics.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/ai/Astar.h"
#include "datakit/aimap.h"
#include "platform/crt.h"
#include "roster_fixture.h"

namespace aitest {

class GuardTest : public RosterTest {
protected:
    void SetUp() override {
        RosterTest::SetUp();
        for (int t : {11, 32, 33, 36, 55, 56}) ShipBuilders[t] = actortest::TestPerson;
        savedGravity = Gravity;
        savedClip = BackClipPlane;
        Gravity = 0.0f;
        BackClipPlane = 4000.0f;
        ResetAIMapForTest();
        std::filesystem::create_directories(dir / "LEVEL1");
        datakit::AIMapGrid grid = datakit::MakeAIMapGrid(64, 64);
        ASSERT_TRUE(datakit::WriteAIMapFile(dir / "LEVEL1/AIMap.raw", grid));
        LoadAIMap("LEVEL1\\AIMap", 64, 64, 224);
    }
    void TearDown() override {
        ResetAIMapForTest();
        Gravity = savedGravity;
        BackClipPlane = savedClip;
        RosterTest::TearDown();
    }

    // A guard post at (x, y, z) facing +Z (its body and firing part).
    static AIStruct* Guard(float x, float y, float z, const char* name = "vakt1.1", int mode = AI_GUARD) {
        AIStruct* ai = Make(name, Point(x, y, z), Point(x, y, z + 1), mode);
        ai->pPlayer->ReactionSpeed = 10.0f;  // the input record takes the values at once
        return ai;
    }
    // An actor of no AI standing at the point, of team 1 (the AIs' team is 2).
    OrgPlayerStruct* Enemy(float x, float y, float z) {
        OrgPlayerStruct* p = Human(x, y, z);
        p->Team = 1;
        return p;
    }
    static int Body(const AIStruct* ai) { return ai->pPlayer->pProjects[0]; }
    // The next tick at which none of the AI's spread checks fall.
    static void QuietTick(const AIStruct* ai) {
        do ++gPacketCounter;
        while (((Body(ai) ^ gPacketCounter) & 15) == 0);
    }
    // The next tick of the AI's activation check (and its ray).
    static void ActivationTick(const AIStruct* ai) {
        do ++gPacketCounter;
        while (((Body(ai) ^ gPacketCounter) & 31) != 0);
    }
    static void Activate(AIStruct* ai) {
        ai->Flags |= AI_ACTIVE;
    }
    static int RaysInUse() {
        int n = 0;
        for (int k = 0; k < PMax; ++k)
            if ((Pro[k]->Flag & PRO_INUSE) && Pro[k]->ExplodeFunction == SeeObstacle) ++n;
        return n;
    }
    // A script that counts its hooks in the variables seen, heard and ended.
    static void CountingScript(const std::string& name) {
        Script(name,
               "var seen heard ended arg\n"
               "func startup\n  ret\n"
               "func seeplayer arg\n  ref seen\n  ref seen\n  num 1\n  add\n  store\n  ret\n"
               "func heardfiring arg\n  ref heard\n  ref heard\n  num 1\n  add\n  store\n  ret\n"
               "func patrolend\n  ref ended\n  ref ended\n  num 1\n  add\n  store\n  ret\n");
    }
    static float Var(const AIStruct* ai, int n) {
        const ScriptInstanceStruct* s = BodyOf(ai->pPlayer)->pScriptInstance;
        return s ? VarMemory[s->VarStart + n] : -1.0f;
    }

    float savedGravity = 0, savedClip = 0;
};

}  // namespace aitest
