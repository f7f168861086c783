// Save games: what a save writes and what a load of it rebuilds in place, and the
// broken files a load refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/3dcode/3dload.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/SavePlayers.h"
#include "game/Tessary/combat/Accuracy.h"
#include "game/Tessary/combat/Effects.h"
#include "engine/Misc/Event.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Direct3d/Tga.h"
#include "game/Misc/SaveGame.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "game/Script/Scrfunc.h"
#include "Sound/sound_fixture.h"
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
        ResetObjectives();  // an earlier test may have done some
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
        MultiPlayer = 0;
        gLandScape = -1;  // a box stood in for the landscape
        RosterTest::TearDown();
    }
    // The small world of the writer's test, and the records that describe it.
    datakit::SaveGameRecords SmallWorld() {
        datakit::SaveGameRecords g;
        OrgPlayerStruct* me = Human(0, 0, 0);
        RouteStruct points[2] = {Point(100, 0, 0), Point(100, 0, 10)};
        AIStruct* guard = CreateAI("vakt1.1", 4, 1.0f, 2, points);
        EXPECT_NE(guard, nullptr);
        OrgProjectStruct* land = Loose("Box", 0, 50, 0);
        gLandScape = land->ProInx;
        GetObjects(gLandScape);
        EXPECT_NE(land->Large, nullptr);
        EXPECT_GT(land->Large->nFaces, 2);
        Pro[me->pProjects[0]]->LandFace = land->Large->OrgpFaces[2];
        OrgProjectStruct* crate = Loose("Box", 10, -3, 7);
        crate->Health = 40;
        crate->DragInDof = 0.5f, crate->DragNotDof = 0.25f, crate->DragRotate = 0.125f;
        OrgProjectStruct* freed = Loose("tree", 20, 0, 0);
        FreeProject(freed);
        gAccuracyHit = 3, gAccuracyFire = 7;
        EXPECT_EQ(PMax, 8);
        EXPECT_EQ(land->ProInx, 5);
        EXPECT_EQ(crate->ProInx, 6);

        g.level = 1;
        g.tick = gPacketCounter;
        auto placeholder = [](const char* name, int index) {
            datakit::SaveProjectRecord r;
            r.status = 0;
            r.dataIndex = GetDataIndex(name);
            r.index = static_cast<uint16_t>(index);
            return r;
        };
        datakit::SaveProjectRecord box;
        box.dataIndex = GetDataIndex("Box");
        box.index = static_cast<uint16_t>(crate->ProInx);
        box.name = "Box";
        box.position = {10, -3, 7};
        box.flag = crate->Flag;
        box.drag = {crate->DragInDof, crate->DragNotDof, crate->DragRotate};
        box.health = crate->Health;
        box.collisionFlag = crate->CollisionFlag;
        g.projects = {placeholder("Tetra", 1), placeholder("Box", 2), placeholder("Tetra", 3), placeholder("Box", 4),
                      box, placeholder("tree", 7)};
        auto part = [](int index, float x, float y, float z) {
            datakit::SavePartRecord r;
            r.position = {x, y, z};
            r.flag = Pro[index]->Flag;
            r.index = index;
            return r;
        };
        datakit::SavePlayerRecord human;
        human.type = TYPE_RED;
        human.armor = 100;
        human.bullets = 30, human.shells = 1, human.gas = 2;
        human.fuel = human.maximumTurning = 1.0f;
        human.team = 1;
        human.orgArmor = 100;
        human.parts = {part(1, 0, 0, 0), part(2, 0, -3, 0)};
        human.parts[0].landFace = 2;
        human.items = std::vector<int32_t>{};
        datakit::SavePlayerRecord ai;
        ai.flags = guard->pPlayer->Flags;
        ai.type = guard->pPlayer->Type;
        ai.respawn = {100, 0, 0};
        ai.armor = ai.orgArmor = 100;
        ai.bullets = 30, ai.shells = 1, ai.gas = 2;
        ai.fuel = ai.maximumTurning = 1.0f;
        ai.team = guard->pPlayer->Team;
        ai.parts = {part(3, 100, 0, 0), part(4, 100, -3, 0)};
        datakit::AISaveRecord& record = guardRecord;
        record.ammoSpeed = 0.0f;  // the fixture's weapon table has no rows
        record.routes = {datakit::SavePoint(100, 0, 0), datakit::SavePoint(100, 0, 10)};
        ai.ai = datakit::BuildAISaveRecord(record);
        g.players = {human, ai};
        g.pMax = 8;
        g.hits = 3, g.shots = 7;
        return g;
    }
    datakit::AISaveRecord guardRecord;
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
    crate->Health = 40;
    crate->DragInDof = 0.5f, crate->DragNotDof = 0.25f, crate->DragRotate = 0.125f;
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

// A load rebuilds its projects with scripts off, so no "startup" runs: a weapon
// whose row of the weapon table comes from its script's startup keeps that row
// through a save and load, whether the script keeps its instance (crate) or is
// only a startup (tree). An object without a script keeps row 0.
TEST_F(SaveGameTest, AWeaponKeepsTheRowItsScriptGaveIt) {
    const std::string setRow = "func startup\n  num -1\n  num 17\n  num 4\n  call LUMSetProjectVars\n  ret\n";
    Script("crate.scr", setRow + "func HitItem body kind nr\n  ret\n");
    Script("tree.scr", setRow);
    Human(0, 0, 0);
    struct Case {
        const char* name;
        int row;
    };
    const Case cases[] = {{"crate", 4}, {"tree", 4}, {"Box", 0}};
    std::vector<int> at;
    for (const Case& c : cases) {
        OrgProjectStruct* p = Loose(c.name, 10, 0, 10.0f * static_cast<float>(at.size()));
        EXPECT_EQ(p->WeaponType, c.row) << c.name;
        at.push_back(p->ProInx);
    }
    ASSERT_TRUE(SaveGame("sg1.dat"));
    ASSERT_EQ(LoadGame("sg1.dat"), 1);
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Pro[at[i]]->DataIndex, GetDataIndex(cases[i].name));
        EXPECT_TRUE(Pro[at[i]]->Flag & PRO_INUSE);
        EXPECT_EQ(Pro[at[i]]->WeaponType, cases[i].row);
    }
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

// Where two save games first differ: the section and the offset in it.
std::string FirstDifference(const std::string& a, const std::string& b, const std::vector<size_t>& starts) {
    static const char* const names[] = {"level",   "tick",  "camera", "projects", "world objects", "players",
                                        "bindings", "smoke", "events", "sounds",   "objectives",    "accuracy"};
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return "none";
    size_t s = 0;
    while (s + 1 < starts.size() && starts[s + 1] <= at) ++s;
    return std::string(s < 12 ? names[s] : "end") + " +" + std::to_string(at - starts[s]);
}

// A small world the datakit writer describes byte for byte: the player standing
// on a face of the landscape (a part flag of 13 bytes) with his hand in the air
// (9 bytes) and an empty hand (an item block of none), a guard (his record, no
// item block), a crate and a freed slot.
TEST_F(SaveGameTest, TheGameWritesWhatTheDatakitWriterBuilds) {
    datakit::SaveGameRecords g = SmallWorld();
    ASSERT_TRUE(SaveGame("sg1.dat"));
    std::string game = Bytes("sg1.dat");
    std::string built = datakit::BuildSaveGame(g);
    // The mission clock runs on the wall clock: all but its last four bytes.
    ASSERT_EQ(game.size(), built.size());
    game.resize(game.size() - 4);
    built.resize(built.size() - 4);
    EXPECT_EQ(FirstDifference(game, built, datakit::SaveGameSectionStarts(g)), "none");

    // The writer's file loads: the broken variants below differ from it in one thing.
    WriteFile("sg1.dat", datakit::BuildSaveGame(g));
    EXPECT_EQ(LoadGame("sg1.dat"), 1);
    EXPECT_EQ(nPlayers, 1);
    EXPECT_EQ(AllAIs().size(), 1u);
    EXPECT_EQ(Pro[6]->Health, 40);
}

// The small world's records with one thing broken; each load is fatal, naming the file.
struct BrokenRecords {
    const char* name;
    std::function<void(datakit::SaveGameRecords&, datakit::AISaveRecord&)> change;
    const char* message;
};

void PrintTo(const BrokenRecords& b, std::ostream* os) { *os << b.name; }

class BrokenWorld : public SaveGameTest, public testing::WithParamInterface<BrokenRecords> {};

TEST_P(BrokenWorld, IsFatalNamingTheFile) {
    datakit::SaveGameRecords g = SmallWorld();
    GetParam().change(g, guardRecord);
    g.players[1].ai = datakit::BuildAISaveRecord(guardRecord);
    WriteFile("sg1.dat", datakit::BuildSaveGame(g));
    EXPECT_FATAL(LoadGame("sg1.dat"), GetParam().message);
}

enum Section { LEVEL, TICK, CAMERA, PROJECTS, WORLD, PLAYERS, BINDINGS, SMOKE, EVENTS, SOUNDS, OBJECTIVES, ACCURACY };

// The file cut at this many bytes into the section.
std::function<void(datakit::SaveGameRecords&, datakit::AISaveRecord&)> Cut(Section s, size_t into) {
    return [s, into](datakit::SaveGameRecords& g, datakit::AISaveRecord&) {
        g.cutTo = datakit::SaveGameSectionStarts(g)[s] + into;
    };
}
// The file cut inside the guard's record (after the player's, the guard's own
// record up to the AI part) or inside the last part's script state.
void CutInTheGuardsRecord(datakit::SaveGameRecords& g, datakit::AISaveRecord&) {
    const datakit::SavePlayerRecord& guard = g.players[1];
    size_t aiAt = 4 + datakit::SavePlayerImage(g.players[0]).size() + datakit::SavePlayerImage(guard).size() -
                  guard.ai.size() - 4 * guard.parts.size();
    g.cutTo = datakit::SaveGameSectionStarts(g)[PLAYERS] + aiAt + 10;
}
void CutInTheLastScriptState(datakit::SaveGameRecords& g, datakit::AISaveRecord&) {
    g.cutTo = datakit::SaveGameSectionStarts(g)[BINDINGS] - 2;
}

using Records = datakit::SaveGameRecords;
using AIRecord = datakit::AISaveRecord;

INSTANTIATE_TEST_SUITE_P(
    SaveGame, BrokenWorld,
    testing::Values(
        BrokenRecords{"CutInTheLevel", Cut(LEVEL, 2), "LoadGame\\(\\) sg1.dat ends inside the level"},
        BrokenRecords{"CutInTheCamera", Cut(CAMERA, 2),
                      "LoadScriptState\\(\\) sg1.dat ends inside the script state of Pro\\[0\\]"},
        BrokenRecords{"CutInASavedRecord", Cut(PROJECTS, 4 * 7 + 1 + 100), "sg1.dat ends inside the projects"},
        BrokenRecords{"CutInTheWorldObjects", Cut(WORLD, 2), "LoadProjectIndices\\(\\) sg1.dat cut short"},
        BrokenRecords{"CutInTheActorCount", Cut(PLAYERS, 2), "sg1.dat ends inside the players"},
        BrokenRecords{"CutInThePartMotions", Cut(PLAYERS, 4 + 200), "sg1.dat ends inside the players"},
        BrokenRecords{"CutInTheAIRecord", CutInTheGuardsRecord,
                      "LoadAIPlayerInfo\\(\\) sg1.dat ends inside an AI record"},
        BrokenRecords{"CutInAPartsScriptState", CutInTheLastScriptState,
                      "LoadScriptState\\(\\) sg1.dat ends inside the script state of Pro\\[4\\]"},
        BrokenRecords{"CutInTheBindings", Cut(BINDINGS, 2), "sg1.dat ends inside the bindings"},
        BrokenRecords{"CutInTheSmokeCount", Cut(SMOKE, 2), "sg1.dat ends inside the bindings"},
        BrokenRecords{"CutInTheSmokeRecords", Cut(SMOKE, 4 + 2),
                      "LoadSmokeEffect\\(\\) sg1.dat ends before the effects of Pro\\[0\\]"},
        BrokenRecords{"CutInTheEvents", Cut(EVENTS, 2), "LoadAllScriptEvents\\(\\) sg1.dat ends before the script events"},
        BrokenRecords{"CutInTheSounds", Cut(SOUNDS, 2),
                      "LoadAllLoopingSounds\\(\\) sg1.dat ends before the looping sounds"},
        BrokenRecords{"CutInTheObjectives", Cut(OBJECTIVES, 2), "LoadObjectives\\(\\) sg1.dat ends inside objective 1"},
        BrokenRecords{"CutInTheAccuracy", Cut(ACCURACY, 2), "ReadAccuracyStatus\\(\\) sg1.dat ends inside the accuracy"},
        // A saved record read back as free, then a placeholder of its object type:
        // the placeholder must not be handed the same record.
        BrokenRecords{"SavedRecordNotInUse",
                      [](Records& g, AIRecord&) {
                          g.projects[4].flag = 0x8;
                          datakit::SaveProjectRecord again;
                          again.status = 0;
                          again.dataIndex = g.projects[4].dataIndex;
                          again.index = 9;
                          g.projects.push_back(again);
                      },
                      "LoadProjects\\(\\) sg1.dat: Pro\\[6\\] is saved as not in use"},
        BrokenRecords{"BindingMotherMinus2", [](Records& g, AIRecord&) { g.bindings = {{-2, 6}}; },
                      "LoadAllBindings \\(sg1.dat: mother -2 child 6, PMax 8\\)"},
        BrokenRecords{"BindingChildPMax", [](Records& g, AIRecord&) { g.bindings = {{6, 8}}; },
                      "LoadAllBindings \\(sg1.dat: mother 6 child 8, PMax 8\\)"},
        BrokenRecords{"BindingToItself", [](Records& g, AIRecord&) { g.bindings = {{6, 6}}; },
                      "LoadAllBindings \\(sg1.dat: mother 6 child 6, PMax 8\\)"},
        BrokenRecords{"SmokeCountPMaxPlus1", [](Records& g, AIRecord&) { g.smokeCount = 9; },
                      "LoadAllBindings \\(sg1.dat: 9 smoke records, PMax 8\\)"},
        BrokenRecords{"ActorsPastTheEnd", [](Records& g, AIRecord&) { g.nPlayers = 1000; },
                      "LoadAllPlayers\\(\\) sg1.dat: 1000 actors in [0-9]+ bytes"},
        BrokenRecords{"PartIndex0", [](Records& g, AIRecord&) { g.players[0].parts[1].index = 0; },
                      "LoadPlayer\\(\\) sg1.dat: part index 0"},
        BrokenRecords{"PartIndexPMax", [](Records& g, AIRecord&) { g.players[1].parts[0].index = 8; },
                      "LoadPlayer\\(\\) sg1.dat: part index 8"},
        BrokenRecords{"PartIndexOfTheLandscape", [](Records& g, AIRecord&) { g.players[0].parts[0].index = 5; },
                      "LoadPlayer\\(\\) sg1.dat: part index 5"},
        BrokenRecords{"ItemIndexNFiles", [](Records& g, AIRecord&) { g.players[0].items = {nFiles}; },
                      "LoadPlayer\\(\\) sg1.dat: item data index"},
        BrokenRecords{"LandFaceMinus1", [](Records& g, AIRecord&) { g.players[0].parts[0].landFace = -1; },
                      "LoadPlayer\\(\\) LandFaceInx out of range \\(sg1.dat: -1\\)"},
        BrokenRecords{"UnknownLookForCounter", [](Records&, AIRecord& ai) { ai.lookForCounter = 7; },
                      "LookForCounter 7 not found LoadAllPlayer\\(\\) \\(sg1.dat\\)"},
        BrokenRecords{"PartCountOfAnotherActor", [](Records& g, AIRecord&) { g.players[0].nParts = 9; },
                      "Saved player has differents nProjects \\(sg1.dat\\)"},
        BrokenRecords{"EventNameOfLength0",
                      [](Records& g, AIRecord&) { g.events = std::string(1, '\1') + std::string(15, '\0'); },
                      "LoadScriptEvent\\(\\) bad function name length 0 \\(sg1.dat\\)"},
        BrokenRecords{"LoopingSoundNameWithoutEnd",
                      [](Records& g, AIRecord&) {
                          datakit::LoopingSoundRecord endless;
                          endless.name = std::string(64, 'n');
                          g.loopingSounds = datakit::LoopingSoundsSection({endless});
                      },
                      "LoadAllLoopingSounds\\(\\) the name of looping sound 0 is not terminated \\(sg1.dat\\)"},
        // Numbers out of the range the game runs with.
        BrokenRecords{"TickNear2To31", [](Records& g, AIRecord&) { g.tick = 0x7ffffff0; },
                      "LoadGame\\(\\) sg1.dat: tick 2147483632, outside 0..1073741823"},
        BrokenRecords{"TickNegative", [](Records& g, AIRecord&) { g.tick = -5; },
                      "LoadGame\\(\\) sg1.dat: tick -5, outside 0..1073741823"},
        BrokenRecords{"PositionNotANumber", [](Records& g, AIRecord&) { g.projects[4].position[1] = NAN; },
                      "LoadGame\\(\\) sg1.dat: the Position of Pro\\[6\\] \\(number 2\\) is nan, out of range"},
        BrokenRecords{"NegativeMass", [](Records& g, AIRecord&) { g.projects[4].mass = -1; },
                      "LoadGame\\(\\) sg1.dat: the mass of Pro\\[6\\] is -1, out of range"},
        BrokenRecords{"GearPastTheGearbox", [](Records& g, AIRecord&) { g.players[0].activeGear = 9; },
                      "LoadGame\\(\\) sg1.dat: an actor's gear is 9, outside 0..3"},
        BrokenRecords{"FuelInfinite", [](Records& g, AIRecord&) { g.players[0].fuel = INFINITY; },
                      "LoadGame\\(\\) sg1.dat: an actor's state \\(number 10\\) is inf, out of range"},
        BrokenRecords{"PartFarOutOfTheWorld", [](Records& g, AIRecord&) { g.players[1].parts[0].position[0] = 1e30f; },
                      "LoadGame\\(\\) sg1.dat: the motion of an actor's part \\(number 1\\) is 1e\\+30"},
        BrokenRecords{"AITimerPastTheLastTick", [](Records&, AIRecord& ai) { ai.eventLength = 0x7fffffff; },
                      "LoadGame\\(\\) sg1.dat: an AI's EventLength is 2147483647, outside"},
        BrokenRecords{"AISightNotANumber", [](Records&, AIRecord& ai) { ai.seeRadius = NAN; },
                      "LoadGame\\(\\) sg1.dat: an AI's radii and factors \\(number 3\\) is nan"},
        BrokenRecords{"NegativeShots", [](Records& g, AIRecord&) { g.shots = -1; },
                      "ReadAccuracyStatus\\(\\) sg1.dat: 3 hits of -1 shots, outside 0..1073741823"},
        BrokenRecords{"LoopingSoundReachInfinite",
                      [](Records& g, AIRecord&) {
                          datakit::LoopingSoundRecord far;
                          far.proInx = 6;
                          far.name = "engine.wav";
                          far.hearDistance = INFINITY;
                          g.loopingSounds = datakit::LoopingSoundsSection({far});
                      },
                      "LoadAllLoopingSounds\\(\\) sg1.dat: looping sound 0 \\(engine.wav\\) has a loudness 1 and reach inf"},
        BrokenRecords{"TwoHumans",
                      [](Records& g, AIRecord&) {
                          g.players[1].flags = 0;
                          g.players[1].items = std::vector<int32_t>{};
                      },
                      "LoadAllPlayers\\(\\) to many RED players \\(sg1.dat: 2\\)"}),
    [](const testing::TestParamInfo<BrokenRecords>& i) { return std::string(i.param.name); });

// The round trip with sound on (a looping sound is part of the file) and a
// scripted crate whose two-argument call is pending.
class SaveGameRoundTrip : public SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        ASSERT_TRUE(rig::OpenMainWindow());
        DSResetForTest();
        AudioUseSinkForTest(AUDIO_SINK_CAPTURE);
        soundtest::WriteTone("engine.wav", 1, 8, 8000, 1.0);
        ASSERT_EQ(InitFX(2, 16, 16000, 4), 1);
        DoNotPlayAnySounds = 0;
        Script("crate.scr", "var a\nvar b\nfunc Explode x y\n  ref a\n  ref x\n  store\n  ref b\n  ref y\n  store\n  ret\n");
    }
    void TearDown() override {
        RestoreFX();
        DoNotPlayAnySounds = 1;
        SaveGameTest::TearDown();
    }
    // The events due for the project, as ticks from now.
    static std::vector<int> DueFor(const OrgProjectStruct* p) {
        std::vector<int> due;
        for (EventStruct* e = Events; e; e = e->Next) {
            const void* owner = e->EventPtr;
            if (e->EventType == EVENT_SCRIPT)
                owner = static_cast<DelayedCallStruct*>(e->EventPtr)->pInstance->pProject;
            else if (e->EventType == EVENT_FUNCPTR)
                owner = static_cast<FuncPtrEventStruct*>(e->EventPtr)->pArgument;
            if (owner == p) due.push_back(e->EventTime - gPacketCounter);
        }
        return due;
    }
};

TEST_F(SaveGameRoundTrip, TheMissionStateComesBack) {
    Human(0, 0, 0);
    OrgPlayerStruct* wreck = Vehicle(1, 50, 0, 0);
    wreck->Health = 0;
    AIStruct* dead = Make("vakt1.3", Point(200, 0, 0), Point(200, 0, 10));
    dead->pPlayer->Health = 0;
    Make("vakt1.4", Point(-200, 0, 0), Point(-200, 0, 10));
    OrgProjectStruct* crate = Loose("crate", 30, 0, 0);
    ASSERT_NE(crate->pScriptInstance, nullptr);
    // Far from the camera: fire and smoke run without puffs. The box caught fire
    // near the camera; its fire chain is not part of the file.
    OrgProjectStruct* burning = Loose("Box", 5000, 0, 0);
    burning->EffectFlag |= EFFECT_BURNING;
    OrgProjectStruct* smoking = Loose("Box", 5000, 0, 60);
    AddSmoke(smoking, 0, 2, 0, 3.0f, 0.5f, 4, 2, 0, 0);
    ASSERT_TRUE(smoking->EffectFlag & EFFECT_SMOKING);
    // Two free slots of one type, the higher one freed first.
    OrgProjectStruct* low = Loose("tree", 0, 0, 90);
    OrgProjectStruct* high = Loose("tree", 0, 0, 95);
    int lowAt = low->ProInx, highAt = high->ProInx;
    FreeProject(high);
    FreeProject(low);
    // The crate's call of Explode(1.5, 2.5) in 40 ticks; an engine sound loops on it.
    DelayedCallStruct* call = GetDelayedCallStruct();
    call->pInstance = crate->pScriptInstance;
    call->pFunction = FindFunction("Explode", crate->pScriptInstance->ScriptCode);
    ASSERT_NE(call->pFunction, nullptr);
    call->ArgList = GetCallArgStruct();
    call->ArgList->Number = 1.5f;
    call->ArgList->next = GetCallArgStruct();
    call->ArgList->next->Number = 2.5f;
    AddEvent(call, EVENT_SCRIPT, gPacketCounter + 40);
    PlayFX("engine.wav", crate, 1.0f, 1.0f, FX_LOOP);
    ASSERT_EQ(soundtest::ChannelsOf(crate).size(), 1u);
    DoneObjective(3, 0);
    // Every saved project and part, with its flag.
    std::vector<std::pair<int, uint32_t>> saved;
    for (int i = 1; i < PMax; ++i)
        if (Pro[i]->Flag & PRO_INUSE && Pro[i]->EventStart == -1) saved.push_back({i, Pro[i]->Flag});
    int savedPMax = PMax, tick = gPacketCounter;
    int crateAt = crate->ProInx, burningAt = burning->ProInx, smokingAt = smoking->ProInx;
    int deadBody = dead->pPlayer->pProjects[0], deadHand = dead->pPlayer->pProjects[1];
    ASSERT_TRUE(SaveGame("sg1.dat"));

    // Disturb: the objectives cleared, the free slots taken, the crate moved on.
    ResetObjectives();
    Loose("tree", 0, 0, 0);
    gPacketCounter += 25;
    EXPECT_EQ(LoadGame("sg1.dat"), 1);

    // Exactly: two ticks of the load, one of its teardown, one of removing the AIs.
    EXPECT_EQ(gPacketCounter, tick + 4);
    EXPECT_EQ(PMax, savedPMax);
    for (const auto& [i, flag] : saved) {
        if (i == deadBody || i == deadHand) continue;
        SCOPED_TRACE(i);
        EXPECT_TRUE(Pro[i]->Flag & PRO_INUSE);
        EXPECT_EQ(Pro[i]->Flag | PRO_PLACED, flag | PRO_PLACED);
        if (!Pro[i]->Player) {
            EXPECT_TRUE(Pro[i]->Flag & PRO_PLACED);
        }
    }
    // The dead soldier is gone, the wreck is back.
    EXPECT_FALSE(Pro[deadBody]->Flag & PRO_INUSE);
    ASSERT_EQ(AllAIs().size(), 1u);
    ASSERT_EQ(nNotUsedPlayers, 1);
    EXPECT_EQ(pNotUsedPlayers[0]->Health, 0);
    // The fire chain runs again, once: the relighting restarts it from the
    // project's flag, and the effects section, without a record for the box,
    // saved 0 and takes the burning bit away until the chain's next call near
    // the camera. The smoke emitter has its settings.
    EXPECT_EQ(DueFor(Pro[burningAt]).size(), 1u);
    EXPECT_FALSE(Pro[burningAt]->EffectFlag & EFFECT_BURNING);
    ASSERT_TRUE(Pro[smokingAt]->EffectFlag & EFFECT_SMOKING);
    auto* smoke = static_cast<SmokeEffect*>(Pro[smokingAt]->pEffect);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->Size, 3.0f);
    EXPECT_EQ(smoke->WaitTime, 4);
    // The call is due after the same 40 ticks and gets its two arguments.
    EXPECT_EQ(DueFor(Pro[crateAt]), std::vector<int>{40});
    ASSERT_EQ(soundtest::ChannelsOf(Pro[crateAt]).size(), 1u);
    EXPECT_STREQ(soundtest::ChannelsOf(Pro[crateAt])[0]->Sound->Name, "engine.wav");
    for (int t = 0; t < 40; ++t) {
        ++gPacketCounter;
        CheckEvents();
    }
    ScriptInstanceStruct* si = Pro[crateAt]->pScriptInstance;
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(VarMemory[si->VarStart + 0], 1.5f);
    EXPECT_EQ(VarMemory[si->VarStart + 1], 2.5f);
    EXPECT_EQ(CheckObjective(2), 1);
    EXPECT_EQ(CheckObjective(1), 0);
    // The free slots come back free and are taken again in the saved order.
    EXPECT_EQ(Pro[lowAt]->DataIndex, GetDataIndex("tree"));
    EXPECT_FALSE(Pro[highAt]->Flag & PRO_INUSE);
    EXPECT_EQ(GetProject("tree", 1), lowAt);
    EXPECT_EQ(GetProject("tree", 1), highAt);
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
    MultiPlayer = MULTI_HOST | MULTI_IPV4;
    EXPECT_FALSE(SaveGame(1));
    EXPECT_EQ(LoadGame(1), -1);
    EXPECT_FALSE(std::filesystem::exists("sg1.dat"));
    // The game type of the settings alone is no match.
    MultiPlayer = 0;
    PlayInfo()->MultiplayType = 2;
    EXPECT_TRUE(SaveGame(1));
    EXPECT_EQ(LoadGame(1), 1);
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

// A frame grab that paints each thumbnail a new colour.
void CountingGrab(const char* name, int) {
    static uint8_t frame = 0;
    PixelStruct pixel{++frame, 0, 0};
    SaveTGA(name, &pixel, 1, 1);
}

TEST_F(SaveGameTest, ASaveStoppedAnywhereKeepsTheOldSaveAndItsThumbnail) {
    Human(0, 0, 0);
    GrabScreen = CountingGrab;
    ASSERT_TRUE(SaveGame(1));
    const std::string first = Bytes("sg1.dat"), thumbnail = Bytes("MENU/sg_sg1.tga");
    int crateAt = Loose("Box", 1, 2, 3)->ProInx;
    ASSERT_TRUE(SaveGame(2));  // the second world's size
    long size = static_cast<long>(Bytes("sg2.dat").size());
    struct Case {
        const char* what;
        long at;
        fs_Failure how;
    } cases[] = {{"header", 2, fs_Failure::NoSpace},      {"projects", 14, fs_Failure::NoSpace},
                 {"half-way", size / 2, fs_Failure::NoSpace}, {"last_byte", size - 1, fs_Failure::NoSpace},
                 {"close", -1, fs_Failure::Close},          {"rename", -1, fs_Failure::Rename},
                 {"killed_in_the_header", 2, fs_Failure::Kill}, {"killed_at_the_last_byte", size - 1, fs_Failure::Kill}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.how == fs_Failure::Kill) {
            EXPECT_EXIT(
                {
                    fs_FailWritesForTest("sg1.dat", c.at, c.how);
                    SaveGame(1);
                },
                testing::ExitedWithCode(9), "");
        } else {
            fs_FailWritesForTest("sg1.dat", c.at, c.how);
            EXPECT_FALSE(SaveGame(1));
            fs_FailWritesForTest(nullptr, 0, fs_Failure::NoSpace);
            EXPECT_FALSE(std::filesystem::exists("sg1.dat.tmp"));
        }
        EXPECT_EQ(Bytes("sg1.dat"), first);
        EXPECT_EQ(Bytes("MENU/sg_sg1.tga"), thumbnail);
    }
    GrabScreen = nullptr;
    // The first world loads; the killed save's temporary is never read.
    EXPECT_TRUE(std::filesystem::exists("sg1.dat.tmp"));
    EXPECT_EQ(LoadGame(1), 1);
    EXPECT_FALSE(Pro[crateAt]->Flag & PRO_INUSE);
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
    EXPECT_FATAL(LoadGame("sg1.dat"), "LoadAllPlayers\\(\\) to many RED players \\(sg1.dat: 2\\)");
}

}  // namespace
