// The engine reaches the game only through its hook table: with the table empty
// the pools hand out and take back projects on their own, and with a test's own
// hooks every call up arrives with its arguments, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/GameHooks.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

std::vector<std::string> calls;

// Library tests under a hook table of the test's own, put back afterwards.
class GameHooksTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        saved = gGameHooks;
        gGameHooks = GameHooks{};
        calls.clear();
    }
    void TearDown() override {
        gGameHooks = saved;
        LibraryTest::TearDown();
    }
    GameHooks saved;
};

// A world item as the level places it, with a script instance of its own.
OrgProjectStruct* ScriptedItem(ScriptInstanceStruct* instance) {
    OrgProjectStruct* p = Pro[GetProject("pool", 0)];
    p->Flag |= PRO_WORLDITEM;
    p->pScriptInstance = instance;
    return p;
}

alignas(8) unsigned char instanceBytes[64];
ScriptInstanceStruct* const instance = reinterpret_cast<ScriptInstanceStruct*>(instanceBytes);

}  // namespace

TEST_F(GameHooksTest, WithoutTheGameThePoolsWorkAlone) {
    int k = GetProject("pool.3", 0);
    ASSERT_GE(k, 0);
    OrgProjectStruct* p = Pro[k];
    EXPECT_EQ(p->pScriptInstance, nullptr);  // nothing bound it
    p->Flag |= PRO_WORLDITEM;
    p->pScriptInstance = instance;
    FreeProject(p);  // neither a rebirth nor an unbind: the engine's part alone
    EXPECT_FALSE(p->Flag & PRO_INUSE);
    EXPECT_EQ(p->NextEnumed, p);
    EXPECT_EQ(p->pScriptInstance, instance);
    p->pScriptInstance = nullptr;
    EXPECT_EQ(GetProject("pool", 0), k);
    FreeProject(Pro[k]);
}

TEST_F(GameHooksTest, TheGameHearsOfBindsFreesAndRebirths) {
    gGameHooks.BindScript = [](const char* name, OrgProjectStruct* p) {
        calls.push_back("bind " + std::string(name) + " " + std::to_string(p->ProInx));
    };
    gGameHooks.RebirthItem = [](OrgProjectStruct* p) {
        // The item is still whole when the game hears of it.
        calls.push_back("rebirth " + std::to_string(p->ProInx) + ((p->Flag & PRO_INUSE) ? " in use" : " free"));
    };
    gGameHooks.KillScriptInstance = [](ScriptInstanceStruct* i) {
        calls.push_back(i == instance ? "kill" : "kill another");
        for (int k = 0; k < PMax; ++k)
            if (Pro[k]->pScriptInstance == i) Pro[k]->pScriptInstance = nullptr;
    };

    struct Case {
        const char* what;
        bool held;  // by an actor: it goes with the actor, no rebirth
        std::vector<std::string> expected;
    };
    OrgPlayerStruct holder{};
    for (const Case& c : {Case{"lying", false, {"bind pool ", "rebirth ", "kill"}},
                          Case{"held", true, {"bind pool ", "kill"}}}) {
        SCOPED_TRACE(c.what);
        calls.clear();
        OrgProjectStruct* p = ScriptedItem(instance);
        if (c.held) p->Player = &holder;
        std::string inx = std::to_string(p->ProInx);
        FreeProject(p);
        p->Player = nullptr;
        std::vector<std::string> expected = c.expected;
        expected[0] += inx;
        if (!c.held) expected[1] += inx + " in use";
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(p->pScriptInstance, nullptr);
        EXPECT_FALSE(p->Flag & PRO_INUSE);
    }
}
