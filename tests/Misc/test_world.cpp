// The world file: objects placed by name, start points, baked lights, the named
// object list and its save-game section, and the vehicles its markers make.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "Tessary/actor_fixture.h"
#include "datakit/scriptasm.h"

using namespace actortest;

namespace {

using datakit::WorldEntry;

// Shorthand for entries whose facing doesn't matter to the test; no angle is passed on.
WorldEntry At(const std::string& name, float x, float y, float z) { return datakit::Facing(name, {x, y, z}); }

class World : public ActorTest {
protected:
    // A failed write returns from Load only, not from the calling test, which then goes on with
    // whatever world was there before. The file goes into dir but is loaded by its bare name.
    void Load(const std::vector<WorldEntry>& entries) {
        ASSERT_TRUE(datakit::WriteWorldFile(dir / "World.DAT", entries));
        LoadWorld("World.DAT");
    }
    // One non-zero colour channel in any vertex is enough to count as lit, so an object out of
    // every light's reach must hold zeros throughout.
    static bool Baked(const OrgProjectStruct* p) {
        for (int i = 0; i < p->nTotalVertices; ++i)
            if (p->PreLitIntensities[i].R || p->PreLitIntensities[i].G || p->PreLitIntensities[i].B) return true;
        return false;
    }
};

// Eleven entries, of which seven become named objects; the two redstart, the TeamBPos and the lit
// entry only leave start points and a light. Tests that count objects rely on this split.
std::vector<WorldEntry> FixtureWorld() {
    WorldEntry turned = datakit::Facing("Tetra_1", {500, -10, 0}, 1.5707964f);
    turned.up = {7, 7, 7};  // never read
    WorldEntry upright = datakit::Facing("Tetra_2", {600, -10, 0}, 1.5707964f);
    return {
        At("tree_3", 0, 0, 50),    At("redstart", 1, 2, 3),      At("TREE_3", 0, 0, 80),
        At("redstart", 4, 5, 6),   At("TeamBPos", 7, 8, 9),      At("lit_30", 1000, 0, 0),
        At("Box_near", 1250, 0, 0), At("Box_far", 1350, 0, 0),   At("dot_1", 20, 0, 0),
        turned,                    upright,
    };
}

TEST_F(World, PlacesNamedObjectsStartPointsAndLights) {
    LogCapture log;
    Load(FixtureWorld());
    std::string text = log.Take();

    // Names are stored with a dot where the file has an underscore, and lookup ignores letter
    // case. Both calls therefore return the same project, the entry placed at Z 80.
    int first = FindProjectIndex("tree.3");
    int later = FindProjectIndex("TREE.3");
    ASSERT_GE(first, 0);
    EXPECT_EQ(later, FindProjectIndex("tree.3"));  // the later entry is nearer the head
    EXPECT_EQ(Pro[later]->Position.RZ, 80.0f);
    EXPECT_STREQ(FindProjectNameAndExtension(later), "TREE.3");
    EXPECT_STREQ(FindProjectNameExtension(later), "3");
    EXPECT_EQ(FindProjectIndex("tree_3"), -1);
    EXPECT_EQ(FindProjectIndex("redstart"), -1);
    EXPECT_EQ(FindProjectIndex("lit.30"), -1);
    EXPECT_NE(text.find("Load: tree.3\n"), std::string::npos);

    // Start points keep the order of the file: the second redstart entry, at (4, 5, 6), is found
    // at index 1.
    ASSERT_EQ(nTeamAPositions, 2);
    ASSERT_EQ(nTeamBPositions, 1);
    EXPECT_EQ(TeamAPositions[1].X, 4.0f);
    EXPECT_EQ(TeamAPositions[1].Z, 6.0f);
    EXPECT_EQ(TeamBPositions[0].Y, 8.0f);

    // Radius 300 reaches the near box (1240..1260), not the far one.
    EXPECT_TRUE(Baked(Pro[FindProjectIndex("Box.near")]));
    EXPECT_FALSE(Baked(Pro[FindProjectIndex("Box.far")]));

    // Objects without a starting script stay put; one of no size touches nothing.
    OrgProjectStruct* tree = Pro[first];
    EXPECT_EQ(tree->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND), 0u);
    EXPECT_TRUE(tree->Flag & PRO_HITOBJECTS);
    OrgProjectStruct* dot = Pro[FindProjectIndex("dot.1")];
    EXPECT_EQ(dot->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS), 0u);

    // The file's Right line is the forward axis; its Up line is never read.
    OrgProjectStruct* turned = Pro[FindProjectIndex("Tetra.1")];
    OrgProjectStruct* upright = Pro[FindProjectIndex("Tetra.2")];
    // 1.5707964 is a quarter turn, which takes the forward axis to +X and the right axis to -Z.
    EXPECT_NEAR(turned->Dof.RX, 1.0f, 1e-6);
    EXPECT_NEAR(turned->Right.RZ, -1.0f, 1e-6);
    EXPECT_NEAR(turned->Up.RY, 1.0f, 1e-6);
    // Compared exactly, without tolerance: the two entries differ only in their Up line and place,
    // so any influence of the 7, 7, 7 would show in one of the axes.
    for (auto axis : {&OrgProjectStruct::Dof, &OrgProjectStruct::Up, &OrgProjectStruct::Right}) {
        EXPECT_EQ((turned->*axis).RX, (upright->*axis).RX);
        EXPECT_EQ((turned->*axis).RY, (upright->*axis).RY);
        EXPECT_EQ((turned->*axis).RZ, (upright->*axis).RZ);
    }
    EXPECT_EQ(turned->Position.RX, 500.0f);
    EXPECT_EQ(turned->Position.RY, -10.0f);
}

TEST_F(World, ARetryLoadsTheSameWorldAgain) {
    Load(FixtureWorld());
    Load(FixtureWorld());
    EXPECT_EQ(nTeamAPositions, 2);
    EXPECT_EQ(nTeamBPositions, 1);
    EXPECT_GE(FindProjectIndex("tree.3"), 0);
    // The exit happens in the death test's child process, so the world loaded here is still there
    // for the next check.
    EXPECT_EXIT(FindOrderProjectIndex(7), testing::ExitedWithCode(1), "FindOrderProjecIndex\\(\\) not found");
    EXPECT_GE(FindOrderProjectIndex(6), 0);  // seven objects, not fourteen
}

TEST_F(World, LightNamesAreReadInAnyLetterCase) {
    // The two flags are independent. "lit_2" has a valid radius and gives no complaint, yet lights
    // nothing: 2 units from X 1000 fall far short of the box that begins at 1240.
    struct Case {
        const char* name;
        bool lights, noRadius;
    } cases[] = {{"LIT_30", true, false}, {"Lit.30", true, false}, {"lit_2", false, false},
                 {"lit", false, true},    {"lit_x", false, true}};
    for (const Case& c : cases) {
        LogCapture log;
        Load({At(c.name, 1000, 0, 0), At("Box_near", 1250, 0, 0)});
        std::string text = log.Take();
        OrgProjectStruct* near = Pro[FindProjectIndex("Box.near")];
        EXPECT_EQ(Baked(near), c.lights) << c.name;
        EXPECT_EQ(text.find("has no radius") != std::string::npos, c.noRadius) << c.name;
        FreeProject(near);
    }
}

// An entry without its last lines ends the placement; a file that ends inside
// an entry was cut short and is refused, naming the file (not, later, the first
// script that wants an object after the cut).
TEST_F(World, AnEntryWithoutItsLastLinesIsNotPlacedAndAFileCutInsideOneIsFatal) {
    // Two kinds of broken entry. Box_2 lacks its Right line and is the last in the file, so the
    // text runs out inside it, which is fatal. Box_4 lacks its Dof line but another entry follows,
    // so loading merely stops there and keeps Box_3, placed before it.
    WorldEntry cut = At("Box_2", 10, 0, 0);
    cut.hasRight = false;
    WorldEntry shortDof = At("Box_4", 10, 0, 0);
    shortDof.hasDof = false;
    EXPECT_EXIT(Load({At("Box_1", 0, 0, 0), cut}), testing::ExitedWithCode(1),
                "LoadWorld\\(World.DAT\\) ends inside the entry of Box_2");
    Load({At("Box_3", 0, 0, 0), shortDof, At("Box_5", 0, 0, 0)});
    EXPECT_GE(FindProjectIndex("Box.3"), 0);
    EXPECT_EQ(FindProjectIndex("Box.5"), -1);  // the pass ends at the broken entry
}

TEST_F(World, AMissingFileLeavesTheLevelEmpty) {
    // A filled level comes first, so that the checks below prove the old objects and start points
    // are cleared, not just that nothing was added.
    Load({At("Box_1", 0, 0, 0), At("redstart", 1, 2, 3)});
    LogCapture log;
    LoadWorld("NoSuch.DAT");
    EXPECT_NE(log.Take().find("Worldfile not found!\n"), std::string::npos);
    EXPECT_EQ(FindProjectIndex("Box.1"), -1);
    EXPECT_EQ(nTeamAPositions, 0);
}

// An empty world file leaves the level empty as a missing one does, and says so;
// text without a single entry is refused, naming the file.
TEST_F(World, AnEmptyFileIsSaidAndOneWithoutEntriesIsFatal) {
    Load({At("Box_1", 0, 0, 0)});
    for (const char* empty : {"", " \r\n\n\t"}) {
        WriteFile(dir / "World.DAT", empty);
        LogCapture log;
        LoadWorld("World.DAT");
        EXPECT_NE(log.Take().find("LoadWorld(World.DAT) is empty: the level has no world objects\n"), std::string::npos);
        EXPECT_EQ(FindProjectIndex("Box.1"), -1);
    }
    // The explicit length carries the zero byte inside the text into the file; without it the
    // string would end at "garbage". The second sample is a well-formed field line, but no Name
    // line opens an entry.
    for (const std::string& junk : {std::string("\x7f\x01garbage\0\xff", 12), std::string("Translation: 1,2,3\n")}) {
        WriteFile(dir / "World.DAT", junk);
        EXPECT_EXIT(LoadWorld("World.DAT"), testing::ExitedWithCode(1), "LoadWorld\\(World.DAT\\) holds no world entry");
    }
}

TEST_F(World, BrokenFilesAreFatalNamingTheEntry) {
    WorldEntry twoNumbers = At("Box_7", 1, 2, 3);
    twoNumbers.translationValues = 2;
    std::vector<WorldEntry> many(48, At("redstart", 1, 2, 3));
    // The two sides of the limit: 47 start points for a team are accepted, the 48th is fatal.
    std::vector<WorldEntry> enough(47, At("TeamBPos", 1, 2, 3));
    Load(enough);
    EXPECT_EQ(nTeamBPositions, 47);
    EXPECT_EXIT(Load({At("Box_1", 0, 0, 0), twoNumbers}), testing::ExitedWithCode(1), "LoadWorld\\(Box_7\\)");
    EXPECT_EXIT(Load(many), testing::ExitedWithCode(1), "AddRespawnPos\\(\\) out of range");
    // This name has 20 characters, one more than allowed.
    EXPECT_EXIT(Load({At("Box_123456789012345_", 0, 0, 0)}), testing::ExitedWithCode(1),
                "LoadWorld\\(Box_123456789012345_\\) name longer than 19");
    // The part before the underscore chooses the project to copy, so an unknown one is fatal and
    // is reported without its number.
    EXPECT_EXIT(Load({At("Nothing_1", 0, 0, 0)}), testing::ExitedWithCode(1), "Projectname not found: Nothing");
}

TEST_F(World, TheHeaderlessTextIsReadLikeScanfReadsIt) {
    // Blanks before numbers and between lines are free; the comma must follow its number.
    std::string file =
        "Name:Box_1\n\nTranslation:   1.5,-2,3e1\r\nDof: 1 0 0 Up: 0 1 0\tRight:\n0 0 1\n"
        "Name:Box_2\nTranslation: 1 ,2,3\nDof: 1 0 0\nUp: 0 1 0\nRight: 0 0 1\n";
    // Box_1 is readable despite its mixed line ends, tab and shared lines; Box_2 fails on the
    // blank between "1" and its comma. The second write keeps only the text before Box_2, so that
    // the values of Box_1 can be checked, 3e1 being read as 30.
    WriteFile(dir / "World.DAT", file);
    EXPECT_EXIT(LoadWorld("World.DAT"), testing::ExitedWithCode(1), "LoadWorld\\(Box_2\\) \\(World.DAT\\)");
    WriteFile(dir / "World.DAT", file.substr(0, file.find("Name:Box_2")));
    LoadWorld("World.DAT");
    OrgProjectStruct* box = Pro[FindProjectIndex("box.1")];
    EXPECT_EQ(box->Position.RX, 1.5f);
    EXPECT_EQ(box->Position.RY, -2.0f);
    EXPECT_EQ(box->Position.RZ, 30.0f);
}

// The part before the dot must be the beginning of a type name, not the reverse: "ca.1" matches
// car, while "carx.1" matches nothing. Without a dot the whole name is required, so "car" is found
// and "ca" is not.
TEST(WorldTypes, AWorldNameGivesTheFirstTypeItBegins) {
    struct Case {
        const char* name;
        int type;
    } cases[] = {{"car.1", 1}, {"CAR.1", 1}, {"tank.2", 2}, {"TANK2.1", 30}, {"car", 1}, {"ca.1", 1},
                 {"ca", -1},   {"carx.1", -1}, {"house.1", -1}, {"SVETLANA.3", 56}};
    for (const Case& c : cases) EXPECT_EQ(GetPlayerType(c.name), c.type) << c.name;
}

TEST_F(World, MarkersNamedAfterVehiclesBecomeParkedVehicles) {
    WorldEntry marker = datakit::Facing("car_1", {200, 0, 100}, 1.5707964f);
    Load({marker, At("Tank_1", 0, 0, 0), At("Box_1", 50, 0, 0)});
    // Works on the markers left by LoadWorld, so it has to follow Load. The parked car takes over
    // the marker's place and its quarter turn, hence a forward axis along +X.
    AddNotUsedPlayers();
    ASSERT_EQ(nNotUsedPlayers, 1);  // the tank has a mesh: not a marker
    OrgPlayerStruct* car = pNotUsedPlayers[0];
    EXPECT_EQ(car->Type, 1);
    EXPECT_EQ(BodyOf(car)->Position.RX, 200.0f);
    EXPECT_NEAR(BodyOf(car)->Dof.RX, 1.0f, 1e-5);
    EXPECT_TRUE(car->Flags & PLAYER_PARKED);
}

class SavedNames : public World {
protected:
    void Save() {
        FILE* fp = std::fopen((dir / "sg.dat").c_str(), "wb");
        SaveProjectIndices(fp);
        std::fclose(fp);
    }
    // Takes raw bytes, not a saved file, so that damaged sections go through the same loading path
    // as good ones.
    void Restore(const std::string& bytes) {
        WriteFile(dir / "sg.dat", bytes);
        FILE* fp = std::fopen((dir / "sg.dat").c_str(), "rb");
        LoadProjectIndices(fp);
        std::fclose(fp);
    }
};

TEST_F(SavedNames, ComeBackInReverseOrder) {
    Load({At("Box_1", 0, 0, 0), At("tree_2", 0, 0, 0), At("Box_abcdefghijklmn", 0, 0, 0)});
    // Order 0 is the newest entry: the long-named box, last in the world file, comes first in the
    // list and in the saved section, and Box_1 comes last.
    int last = FindOrderProjectIndex(2);
    int first = FindOrderProjectIndex(0);
    Save();
    std::string bytes = ReadFile(dir / "sg.dat");
    // A 4-byte count, then 17 bytes for each object: a 4-byte project index and a 13-byte name
    // field. Three objects make 55 bytes, with the names starting at offsets 8, 25 and 42.
    ASSERT_EQ(bytes.size(), 4u + 3 * 17);
    // The 13 characters fill the whole field, leaving no room for a terminating zero in the file;
    // the loader has to supply it. Shorter names are padded with zeros.
    EXPECT_EQ(bytes.substr(4 + 4, 13), std::string("Box.abcdefghi"));
    EXPECT_EQ(bytes.substr(4 + 17 + 4, 13), std::string("tree.2\0\0\0\0\0\0\0", 13));
    Restore(bytes);
    // One save and load turns the list round, so what was at the far end is now at the head. The
    // project indices themselves stay the same.
    EXPECT_EQ(FindOrderProjectIndex(0), last);
    EXPECT_EQ(FindOrderProjectIndex(2), first);
    EXPECT_STREQ(FindProjectNameAndExtension(first), "Box.abcdefghi");  // cut, and ended
    EXPECT_EQ(FindProjectIndex("TREE.2"), FindProjectIndex("tree.2"));
}

// The first member doubles as the generated test's name, so it may hold only letters and digits.
// The message is matched as a regular expression against the error output of the exiting process.
struct BrokenSection {
    const char* what;
    datakit::WorldObjectSection section;
    const char* message;
};

// Lets GoogleTest show the case by name where it would otherwise dump the struct's bytes.
void PrintTo(const BrokenSection& c, std::ostream* os) {
    *os << c.what;
}

class BrokenSections : public SavedNames, public testing::WithParamInterface<BrokenSection> {};

TEST_P(BrokenSections, AreFatal) {
    Load({At("Box_1", 0, 0, 0)});
    std::string bytes = datakit::BuildWorldObjectSection(GetParam().section);
    EXPECT_EXIT(Restore(bytes), testing::ExitedWithCode(1), GetParam().message);
}

// The count is independent of the records, so a section can claim -1 or 100000 objects while
// holding none. The cut is a size in bytes for the finished section.
datakit::WorldObjectSection Section(std::vector<datakit::WorldObjectRecord> records, std::optional<int32_t> count = {},
                                    std::optional<size_t> cut = {}) {
    datakit::WorldObjectSection s;
    s.records = std::move(records);
    s.count = count;
    s.truncateTo = cut;
    return s;
}

// The last cut, at 4 + 17 + 10 = 31 bytes, leaves the count, one whole record, and the second
// record's index with 6 bytes of its name. The cut at 2 ends halfway through the count itself.
INSTANTIATE_TEST_SUITE_P(
    World, BrokenSections,
    testing::Values(BrokenSection{"NegativeCount", Section({}, -1), "-1 objects"},
                    BrokenSection{"MoreThanProjects", Section({}, 100000), "100000 objects"},
                    BrokenSection{"NegativeIndex", Section({{-3, "Box.1"}}), "project -3 out of range"},
                    BrokenSection{"IndexBeyondPro", Section({{90000, "Box.1"}}), "project 90000 out of range"},
                    BrokenSection{"CutInTheCount", Section({}, {}, 2), "cut short"},
                    BrokenSection{"CutInAName", Section({{1, "Box.1"}, {1, "Box.1"}}, {}, 4 + 17 + 10),
                                  "cut short"}),
    [](const testing::TestParamInfo<BrokenSection>& info) { return info.param.what; });

// Objects whose script starts them move by themselves; one of no size still
// touches nothing.
class ScriptedWorld : public World {
protected:
    // The base set-up comes first, and the script directory is then created relative to the
    // current directory. The engine is reset before the path is set, so each test starts without
    // scripts from an earlier one.
    void SetUp() override {
        World::SetUp();
        QuietLog quiet;
        ResetScriptEngineForTest();
        SetScriptPath("LEVEL1");
        std::filesystem::create_directories("LEVEL1");
    }
    void TearDown() override {
        // Reverse of the set-up: the world is taken down before the script engine its objects'
        // instances belong to is reset.
        World::TearDown();
        QuietLog quiet;
        ResetScriptEngineForTest();
    }
};

TEST_F(ScriptedWorld, AStartingScriptKeepsAnObjectMovingUnlessItHasNoSize) {
    // (A script of nothing but "startup" lets its instance go after it.)
    const char* starts = "var ran\nfunc startup\n  ref ran\n  num 1\n  store\n  ret\nfunc touched\n  ret\n";
    // A script belongs to an object through the part of the name before the underscore: Tetra.scr
    // serves Tetra_1.
    ASSERT_TRUE(datakit::WriteScriptSource("LEVEL1/Tetra.scr", starts));
    ASSERT_TRUE(datakit::WriteScriptSource("LEVEL1/dot.scr", starts));
    ASSERT_TRUE(datakit::WriteScriptSource("LEVEL1/tree.scr", "func activate\n  ret\n"));
    {
        QuietLog quiet;
        Load({At("Tetra_1", 0, 0, 0), At("dot_1", 20, 0, 0), At("tree_1", 40, 0, 0)});
    }
    OrgProjectStruct* moving = Pro[FindProjectIndex("Tetra.1")];
    ASSERT_NE(moving->pScriptInstance, nullptr);
    // "ran" is the script's only variable, so it sits at the first slot of the instance's memory;
    // startup stores 1 there.
    EXPECT_EQ(VarMemory[moving->pScriptInstance->VarStart], 1.0f);  // its startup ran
    EXPECT_EQ(moving->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS),
              PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS);
    OrgProjectStruct* dot = Pro[FindProjectIndex("dot.1")];
    ASSERT_NE(dot->pScriptInstance, nullptr);
    // The dot's script is the same as the tetrahedron's and it has an instance too, so the missing
    // flags come from its size alone.
    EXPECT_EQ(dot->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_HITOBJECTS), 0u);
    // A script without "startup" leaves the object still.
    OrgProjectStruct* tree = Pro[FindProjectIndex("tree.1")];
    ASSERT_NE(tree->pScriptInstance, nullptr);
    EXPECT_EQ(tree->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND), 0u);
}

}  // namespace
