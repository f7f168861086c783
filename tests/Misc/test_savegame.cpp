// Save games: what a save writes and what a load of it rebuilds in place, and the
// broken files a load refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "3dcode/3dload.h"
#include "Misc/SaveGameFile.h"
#include "Network/SavePlayers.h"
#include "Tessary/combat/Accuracy.h"
#include "Tessary/combat/Effects.h"
#include "Misc/Event.h"
#include "Misc/SaveGame.h"
#include "Tessary/shell/Interface.h"
#include "Tessary/shell/LevelMap.h"
#include "Tessary/shell/Tessary.h"
#include "ai/roster_fixture.h"
#include "datakit/savegame.h"
#include "platform/bytes.h"
#include "system/System.h"
#include "testutil.h"

namespace {

using aitest::Point;

class SaveGameTest : public aitest::RosterTest {
protected:
    void SetUp() override {
        RosterTest::SetUp();
        gHorizon = SunProInx = -1;  // no landscape in these worlds
        RunningLevel = 1;
        PlayInfo()->Level = 1;
        PlayInfo()->MultiplayType = 0;
        localPlayer = 0;
        gAccuracyHit = gAccuracyFire = 0;
        // The in-game interface the load starts again.
        intf = Interface{};
        Intf = &intf;
        // The lobby's end of the link: the freeze and unfreeze of a load go there.
        ASSERT_EQ(::pipe(lobby), 0);
        savedPipe = Client_hpipe[1];
        Client_hpipe[1] = lobby[1];
        TimeFreezed = 0;
    }
    void TearDown() override {
        Intf = nullptr;
        Client_hpipe[1] = savedPipe;
        ::close(lobby[0]);
        ::close(lobby[1]);
        fs_FailWritesForTest(nullptr, 0, fs_Failure::NoSpace);
        RosterTest::TearDown();
    }
    Interface intf{};
    int lobby[2] = {-1, -1};
    int savedPipe = -1;
    static OrgProjectStruct* Loose(const char* name, float x, float y, float z) {
        int k = GetProject(name, 1);
        PlaceProject(Pro[k], x, y, z);
        return Pro[k];
    }
    static std::string Bytes(const char* name) { return ReadFile(name); }
    // The save game with bytes put in at the start of the projects section (after
    // the level, the tick and the camera's empty script state).
    void WithInserted(const std::string& extra) {
        std::string b = Bytes("sg1.dat");
        b.insert(12, extra);
        WriteFile("sg1.dat", b);
    }
    static std::string I32(int32_t v) {
        std::string s(4, '\0');
        PutLE32(s.data(), static_cast<uint32_t>(v));
        return s;
    }
    static std::string U16(uint16_t v) {
        std::string s(2, '\0');
        PutLE16(s.data(), v);
        return s;
    }
};

TEST_F(SaveGameTest, ALoadBringsTheWorldBackAtItsIndices) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 50, 0, 0);
    AIStruct* watching = Make("vakt1.1", Point(100, 0, 0), Point(100, 0, 10));
    AIStruct* idle = Make("vakt1.2", Point(-100, 0, 0), Point(-100, 0, 10));
    watching->pPlayer->LookFor = me;
    idle->pPlayer->LookFor = nullptr;
    OrgProjectStruct* crate = Loose("Box", 10, -3, 7);
    OrgProjectStruct* freed = Loose("tree", 20, 0, 0);
    int crateAt = crate->ProInx, freedAt = freed->ProInx;
    FreeProject(freed);
    OrgProjectStruct* wheel = Pro[car->pProjects[1]];
    int bodyAt = me->pProjects[0], wheelAt = wheel->ProInx;
    int savedPMax = PMax;
    gAccuracyHit = 3, gAccuracyFire = 7;
    int tick = gPacketCounter;

    ASSERT_TRUE(SaveGame("sg1.dat"));
    ASSERT_TRUE(std::filesystem::exists("sg1.dat"));
    EXPECT_FALSE(std::filesystem::exists("sg1.dat.tmp"));

    // Disturb: the crate moves, a new project takes the free slot, the counters change.
    crate->Position.RX = 999;
    Loose("tree", 0, 0, 0);
    gAccuracyHit = gAccuracyFire = 0;

    EXPECT_EQ(LoadGame("sg1.dat"), 1);
    EXPECT_EQ(Pro[crateAt]->DataIndex, GetDataIndex("Box"));
    EXPECT_EQ(Pro[crateAt]->Position.RX, 10.0f);
    EXPECT_TRUE(Pro[crateAt]->Flag & PRO_PLACED);
    EXPECT_TRUE(Pro[crateAt]->Flag & PRO_INUSE);
    // The freed slot is free again with its saved type, and reused first.
    EXPECT_FALSE(Pro[freedAt]->Flag & PRO_INUSE);
    EXPECT_EQ(Pro[freedAt]->DataIndex, GetDataIndex("tree"));
    ASSERT_EQ(nPlayers, 1);
    EXPECT_EQ(pPlayers[0]->pProjects[0], bodyAt);
    ASSERT_EQ(nNotUsedPlayers, 1);
    EXPECT_EQ(pNotUsedPlayers[0]->pProjects[1], wheelAt);
    EXPECT_GE(PMax, savedPMax);
    // The AIs: one looks at the player again, the other at nobody.
    int looking = 0, blind = 0;
    for (AIStruct* ai : AllAIs()) (ai->pPlayer->LookFor == pPlayers[0] ? looking : blind)++;
    EXPECT_EQ(looking, 1);
    EXPECT_EQ(blind, 1);
    EXPECT_EQ(gAccuracyHit, 3);
    EXPECT_EQ(gAccuracyFire, 7);
    // Two ticks of the load itself and one of the teardown, besides the actors'.
    EXPECT_GE(gPacketCounter, tick + 3);
    // The in-use list runs from the highest index down.
    int last = PMax;
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        EXPECT_LT(p->ProInx, last);
        last = p->ProInx;
        if (p->NextEnumed == p) break;
    }
    int k = GetProject("tree", 1);
    EXPECT_EQ(k, freedAt);
}

// Effects take slots of their own range, with vacant slots between: a save keeps
// them at their indices, and a load keeps every range as it was made, also when
// the level that loads starts the effects' range elsewhere.
TEST_F(SaveGameTest, EffectsAndTheVacantSlotsBetweenComeBackInTheirRange) {
    Human(0, 0, 0);
    const int start = PMax;
    StartCosmeticRange(start);
    int effect = GetCosmeticProject("Box", 1);
    PlaceProject(Pro[effect], 5, -2, 5);
    std::vector<int> boxes;
    for (int i = 0; i < COSMETIC_STRIPE; ++i) boxes.push_back(Loose("Box", 0, 0, 0)->ProInx);
    OrgProjectStruct* crate = Loose("Box", 10, -3, 7);
    int crateAt = crate->ProInx;
    ASSERT_EQ(effect, start + COSMETIC_STRIPE);
    ASSERT_EQ(crateAt, start + 2 * COSMETIC_STRIPE);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    FreeProject(Pro[effect]);
    crate->Position.RX = 999;

    // The loading level starts the range a block later: the crate's slot is then
    // one of the effects'.
    StartCosmeticRange(start + COSMETIC_STRIPE);
    ASSERT_TRUE(IsCosmeticIndex(crateAt));
    EXPECT_EQ(LoadGame("sg1.dat"), 1);
    EXPECT_TRUE(Pro[effect]->Flag & PRO_INUSE);
    EXPECT_EQ(Pro[effect]->Position.RX, 5.0f);
    EXPECT_EQ(Pro[crateAt]->Position.RX, 10.0f);
    EXPECT_FALSE(IsCosmeticProject(Pro[crateAt])) << "it still meets the simulation's projects";
    for (int i = 0; i < PMax; ++i) EXPECT_EQ(Pro[i]->ProInx, i);
    // New projects keep to their ranges.
    int k = GetProject("Box", 1);
    EXPECT_FALSE(IsCosmeticProject(Pro[k]));
    EXPECT_TRUE(IsCosmeticProject(Pro[GetCosmeticProject("Box", 1)]));
    StopCosmeticRange();
}

TEST_F(SaveGameTest, ARiderComesBackSeated) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 50, 0, 0);
    ForceChangeVehicle(me, car, 0);
    ASSERT_NE(Pro[me->pProjects[0]]->Mother, nullptr);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    EXPECT_EQ(LoadGame("sg1.dat"), 1);
    ASSERT_EQ(nPlayers, 1);
    ASSERT_EQ(nNotUsedPlayers, 1);
    OrgProjectStruct* mother = Pro[pPlayers[0]->pProjects[0]]->Mother;
    ASSERT_NE(mother, nullptr);
    EXPECT_EQ(mother->Player, pNotUsedPlayers[0]);
}

TEST_F(SaveGameTest, RelightingRestartsTheFireChainOfBurningObjects) {
    Human(0, 0, 0);
    // Far from the camera: the chain runs without flames or light.
    OrgProjectStruct* burning = Loose("Box", 5000, 0, 0);
    OrgProjectStruct* cold = Loose("Box", 5000, 0, 50);
    burning->EffectFlag |= EFFECT_BURNING;
    // A burning lamp is not baked as a still light.
    burning->Flag |= PRO_LIGHT;
    burning->LightRadius = 0.0f;
    DeleteAllEvents();
    LightWorld();
    EXPECT_TRUE(burning->Flag & PRO_LIGHT);
    int pending = nEventsUsed;
    DeleteAllPtrEvents(cold);
    EXPECT_EQ(nEventsUsed, pending);
    DeleteAllPtrEvents(burning);
    EXPECT_EQ(nEventsUsed, pending - 1);
}

TEST_F(SaveGameTest, RefusedSavesWriteNothing) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    me->Health = 0;
    EXPECT_FALSE(SaveGame(1));
    EXPECT_FALSE(std::filesystem::exists("sg1.dat"));
    EXPECT_EQ(ScriptDisabled, 0);
    me->Health = 100;
    PlayInfo()->MultiplayType = 1;
    EXPECT_FALSE(SaveGame(1));
    EXPECT_EQ(LoadGame(1), -1);
    EXPECT_FALSE(std::filesystem::exists("sg1.dat"));
}

TEST_F(SaveGameTest, AnotherLevelsSaveOnlyNamesItsLevel) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    std::string b = Bytes("sg1.dat");
    PutLE32(b.data(), 7);
    WriteFile("sg1.dat", b);
    OrgProjectStruct* crate = Loose("Box", 1, 2, 3);
    int before = PMax;
    EXPECT_EQ(LoadGame("sg1.dat"), 7);
    EXPECT_EQ(PMax, before);
    EXPECT_EQ(pPlayers[0], me);
    EXPECT_TRUE(crate->Flag & PRO_INUSE);
    EXPECT_EQ(SaveGameLevel(1), 7);
    EXPECT_EQ(SaveGameLevel(2), -1);
}

TEST_F(SaveGameTest, AFailedWriteKeepsTheOldSave) {
    Human(0, 0, 0);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    std::string first = Bytes("sg1.dat");
    Loose("Box", 1, 2, 3);
    fs_FailWritesForTest("sg1.dat", 100, fs_Failure::NoSpace);
    EXPECT_FALSE(SaveGame("sg1.dat"));
    fs_FailWritesForTest("sg1.dat", -1, fs_Failure::Rename);
    EXPECT_FALSE(SaveGame("sg1.dat"));
    fs_FailWritesForTest(nullptr, 0, fs_Failure::NoSpace);
    EXPECT_EQ(Bytes("sg1.dat"), first);
    EXPECT_FALSE(std::filesystem::exists("sg1.dat.tmp"));

    // A save killed half-way leaves its temporary; the old save still loads and
    // the next save replaces both.
    EXPECT_EXIT(
        {
            fs_FailWritesForTest("sg1.dat", 500, fs_Failure::Kill);
            SaveGame("sg1.dat");
        },
        testing::ExitedWithCode(9), "");
    EXPECT_EQ(Bytes("sg1.dat"), first);
    EXPECT_TRUE(std::filesystem::exists("sg1.dat.tmp"));
    EXPECT_EQ(LoadGame("sg1.dat"), 1);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    EXPECT_FALSE(std::filesystem::exists("sg1.dat.tmp"));
}

struct Broken {
    const char* name;
    int kind;  // 0 cut to size, 1 bytes inserted at the projects section, 2 level
    int size;
    std::string extra;
    const char* message;
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenSaveGame : public SaveGameTest, public testing::WithParamInterface<Broken> {};

TEST_P(BrokenSaveGame, IsFatalNamingTheFile) {
    Human(0, 0, 0);
    Loose("Box", 1, 2, 3);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    const Broken& c = GetParam();
    std::string b = Bytes("sg1.dat");
    if (c.kind == 0) {
        int size = c.size < 0 ? static_cast<int>(b.size()) + c.size : c.size;
        WriteFile("sg1.dat", b.substr(0, static_cast<size_t>(size)));
    } else if (c.kind == 1) {
        std::string extra = c.extra;
        if (extra == "nFiles") extra = std::string(1, '\0') + I32(nFiles) + U16(5);
        WithInserted(extra);
    } else {
        PutLE32(b.data(), static_cast<uint32_t>(c.size));
        WriteFile("sg1.dat", b);
    }
    EXPECT_FATAL(LoadGame("sg1.dat"), c.message);
}

std::string Placeholder(int32_t dataIndex, uint16_t index) {
    std::string s(7, '\0');
    PutLE32(s.data() + 1, static_cast<uint32_t>(dataIndex));
    PutLE16(s.data() + 5, index);
    return s;
}

// A saved project "Box" at the index, from the datakit writer.
std::string SavedBox(uint16_t index) {
    datakit::SaveProjectRecord r;
    r.name = "Box";
    r.index = index;
    return datakit::SaveProjectImage(r);
}

INSTANTIATE_TEST_SUITE_P(
    SaveGame, BrokenSaveGame,
    testing::Values(Broken{"CutInTheTick", 0, 6, "", "sg1.dat ends inside the tick"},
                    Broken{"CutInTheProjects", 0, 14, "", "sg1.dat ends inside the projects"},
                    Broken{"CutAtTheEnd", 0, -1, "", "sg1.dat ends inside the mission time"},
                    Broken{"LevelZero", 2, 0, "", "sg1.dat: level 0"},
                    Broken{"Index8192", 1, 0, Placeholder(-1, 8192), "LoadProjects\\(\\) index 8192"},
                    Broken{"SavedIndex8192", 1, 0, SavedBox(8192), "LoadProjects\\(\\) index 8192"},
                    Broken{"RepeatedIndex", 1, 0, Placeholder(-1, 40) + Placeholder(-1, 40),
                           "LoadProjects\\(\\) index 40 \\(sg1.dat: given twice\\)"},
                    Broken{"Status3", 1, 0, std::string(1, '\3'), "LoadProjects\\(\\) 2 \\(sg1.dat: status 3\\)"},
                    Broken{"DataIndexNFiles", 1, 0, "nFiles", "LoadProjects\\(\\) 1 \\(sg1.dat"},
                    Broken{"NameWithoutEnd", 1, 0,
                           std::string(1, '\1') + std::string(4, '\0') + std::string("\x28\0", 2) + std::string(32, 'x'),
                           "sg1.dat: the name of Pro\\[40\\] has no end"}),
    [](const testing::TestParamInfo<Broken>& i) { return std::string(i.param.name); });

TEST_F(SaveGameTest, TwoHumansCannotBeLoaded) {
    Human(0, 0, 0);
    Human(10, 0, 0);
    ASSERT_TRUE(SaveGame("sg1.dat"));
    EXPECT_FATAL(LoadGame("sg1.dat"), "LoadAllPlayers\\(\\) to many RED players");
}

}  // namespace
