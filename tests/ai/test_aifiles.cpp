// The AI's files: the level's AI file with its records and spawn records, and
// the table "aiinfo.dat" that tunes the AIs and every actor the factory makes.
#include <cmath>
#include <string>
#include <vector>

#include "roster_fixture.h"

using namespace aitest;
using datakit::AIFileRecord;
using datakit::AIInfoRow;
using datakit::AIInfoTable;
using datakit::ObjVertex;

namespace {

class AIFile : public RosterTest {};

// Each record's index serves as its extension and, times ten, as its x position. Record 3 becomes
// vakt1.3 at x = 30, so every AI in the list can be traced to the record that made it.
TEST_F(AIFile, RecordsMakeGuardsPatrolsAndFollowersInEitherCase) {
    struct Case {
        const char* letter;
        int mode;
    };
    std::vector<Case> cases = {{"g", AI_GUARD}, {"G", AI_GUARD}, {"p", AI_PATROL},
                               {"P", AI_PATROL}, {"f", AI_FOLLOW}, {"F", AI_FOLLOW}};
    std::vector<AIFileRecord> records;
    for (size_t i = 0; i < cases.size(); ++i)
        records.push_back(Record(cases[i].letter, "vakt1", std::to_string(i), {{10.0f * i, 0, 0}, {10.0f * i, 0, 5}},
                                 "250.5"));
    LogCapture log;
    LoadFile(records);
    std::string text = log.Take();

    // Newest first: the last record heads the list.
    std::vector<AIStruct*> all = AllAIs();
    ASSERT_EQ(all.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // With six records, record 0 is all[5] and record 5 is all[0].
        AIStruct* ai = all[cases.size() - 1 - i];
        EXPECT_EQ(std::string(ai->ScriptName), "vakt1." + std::to_string(i));
        EXPECT_EQ(ai->Mode, cases[i].mode) << cases[i].letter;
        EXPECT_EQ(ai->DefaultMode, cases[i].mode);
        // 250.5 has an exact float value, so the radius can be compared without a tolerance.
        EXPECT_EQ(ai->RouteWidth, 250.5f);
        EXPECT_EQ(ai->nRoutes, 2);
        EXPECT_EQ(ai->pRoutes[1].Position.RZ, 5.0f);
        EXPECT_EQ(BodyOf(ai->pPlayer)->Position.RX, 10.0f * i);
    }
    // Position 0 means that the load announces itself before it logs anything else.
    EXPECT_EQ(text.find("AddAIFromFile(AI.DAT)\n"), 0u);
    // The first line repeats the name token as written, with 250.5, while Radius prints the parsed
    // float with six decimals.
    EXPECT_NE(text.find("Adding AI:g_vakt1_250.5_0\nMode:4\nName:vakt1\nRadius:250.500000\nExt:0\n"), std::string::npos);
    // Points are numbered from 0, so 1(2) is the second of two.
    EXPECT_NE(text.find("1(2) Route:0.000000 0.000000 5.000000\n"), std::string::npos);
    EXPECT_NE(text.find("All AIs loaded!\n"), std::string::npos);
}

// The list is newest first, so all[0] is the southward guard and all[2] the one on the slope.
TEST_F(AIFile, TwoPointsTurnTheActorFromTheFirstToTheSecondIgnoringHeight) {
    LoadFile({Record("g", "vakt1", "1", {{0, 0, 0}, {30, -80, 30}}),   // up a slope, to the north-east
              Record("g", "vakt1", "2", {{0, 0, 0}, {0, -50, 0}}),     // straight above: no direction
              Record("g", "vakt1", "3", {{5, 0, 5}, {5, 0, -20}})});   // south
    std::vector<AIStruct*> all = AllAIs();
    ASSERT_EQ(all.size(), 3u);
    const VertexStruct& south = BodyOf(all[0]->pPlayer)->Dof;
    EXPECT_NEAR(south.RX, 0.0f, 1e-5f);
    EXPECT_NEAR(south.RZ, -1.0f, 1e-5f);
    // Both points share x and z, which leaves a horizontal direction of length zero. Normalising
    // it would divide by zero, so the actor has to keep the facing it was built with, along +Z.
    const VertexStruct& kept = BodyOf(all[1]->pPlayer)->Dof;  // the builder's facing
    EXPECT_NEAR(kept.RZ, 1.0f, 1e-6f);
    // Without the height, (30, -80, 30) becomes (30, 0, 30), of length 42.4, so x and z are each
    // 0.7071. If the height counted, x would be only about 0.33 and the actor would tilt.
    const VertexStruct& northEast = BodyOf(all[2]->pPlayer)->Dof;
    EXPECT_NEAR(northEast.RX, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(northEast.RY, 0.0f, 1e-5f);
    EXPECT_NEAR(northEast.RZ, std::sqrt(0.5f), 1e-5f);
}

// Spawn records are stored as templates: loading them puts no actor in the level, and SpawnAI
// later makes one AI for each record of the name.
TEST_F(AIFile, SpawnRecordsAreKeptOnTheFirstLoadOnlyAndSpawnPatrols) {
    std::vector<AIFileRecord> records = {Record("s", "vakt1", "7", {{1, 2, 3}, {1, 2, 9}, {4, 2, 9}}, "150"),
                                         Record("S", "vakt1", "7", {{50, 0, 0}, {60, 0, 0}}),
                                         Record("s", "target", "1", {{0, 0, 0}, {0, 0, 1}})};
    LoadFile(records, 1);
    // The templates outlive the restart. Were they stored again, nSpawns would be 6 and each spawn
    // call would make its actors twice.
    LoadFile(records, 0);  // a restart
    EXPECT_EQ(AIList, nullptr);
    ASSERT_EQ(nSpawns, 3);
    EXPECT_EQ(std::string(pSpawns[0]->ScriptName), "vakt1.7");
    // The letter s has no mode of its own in the spawned AI: the template already holds patrol.
    EXPECT_EQ(pSpawns[0]->Mode, AI_PATROL);
    EXPECT_EQ(pSpawns[0]->RouteWidth, 150.0f);
    EXPECT_EQ(pSpawns[0]->nRoutes, 3);
    EXPECT_EQ(pSpawns[0]->pRoutes[2].Position.RX, 4.0f);

    int n = -1;
    // Names match whatever their case, so both vakt1.7 records are found although their mode
    // letters differ too.
    SpawnStruct** list = GetSpawnList("VAKT1.7", &n);
    EXPECT_EQ(n, 2);
    // The caller owns the array of pointers and frees it, but not the records it points to:
    // SpawnAI still uses them below.
    std::free(list);
    // A name without records gives a null list and also sets the count, which still held 2 from
    // the call before.
    EXPECT_EQ(GetSpawnList("vakt1.8", &n), nullptr);
    EXPECT_EQ(n, 0);

    SpawnAI("Vakt1.7");
    std::vector<AIStruct*> all = AllAIs();
    ASSERT_EQ(all.size(), 2u);
    for (AIStruct* ai : all) {
        EXPECT_EQ(ai->Mode, AI_PATROL);
        EXPECT_EQ(ai->Aware, 1.0f);
    }
    // The first record is spawned first and so ends up last in the list: all[1] has its three
    // points and all[0] stands at the second record's x of 50.
    EXPECT_EQ(all[1]->nRoutes, 3);
    EXPECT_EQ(BodyOf(all[0]->pPlayer)->Position.RX, 50.0f);
}

// A level may come without an AI file: the load logs the path as it was passed and leaves the list
// empty.
TEST_F(AIFile, AMissingFileOnlyWarns) {
    std::string text = Logged([] { AddAIFromFile("LEVEL1\\AI.DAT", 1); });
    EXPECT_NE(text.find("WARNING: file LEVEL1\\AI.DAT not found in AddAIFromFile().\n"), std::string::npos);
    EXPECT_EQ(AIList, nullptr);
}

// One file that must stop the load. The message is a regular expression, hence the escaped dots
// and brackets, and what labels the case in the test output.
struct BrokenFile {
    const char* what;
    std::string text;
    const char* message;
};

// GoogleTest finds this by the argument's type and prints the label; without it a failing case
// would be shown as raw bytes.
void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.what; }

class BrokenAIFiles : public RosterTest, public testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenAIFiles, AreFatalNamingWhatIsWrong) {
    WriteFile(dir / "AI.DAT", GetParam().text);
    EXPECT_FATAL(AddAIFromFile("AI.DAT", 1), GetParam().message);
}

std::string File(std::vector<AIFileRecord> records) { return datakit::BuildAIFile(records); }

// A valid record apart from its points, taking everything else from the datakit's defaults, which
// write the name g_vakt1_200_1.
AIFileRecord Guard(std::vector<ObjVertex> routes = {{0, 0, 0}, {0, 0, 1}}) {
    AIFileRecord r;
    r.routes = std::move(routes);
    return r;
}

// Takes the record by value and returns the altered copy, so a case can break a single field
// inside one expression. The change is a plain function pointer, so the lambdas passed here cannot
// capture anything.
AIFileRecord With(AIFileRecord r, void (*change)(AIFileRecord&)) {
    change(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    AIFile, BrokenAIFiles,
    testing::Values(
        BrokenFile{"UnknownMode", File({With(Guard(), [](AIFileRecord& r) { r.mode = "x"; })}), "Unknown mode\\. \\(AI.DAT\\)"},
        BrokenFile{"ModeOfTwoLetters", File({With(Guard(), [](AIFileRecord& r) { r.mode = "gp"; })}),
                   "Unknown mode\\. \\(AI.DAT\\)"},
        BrokenFile{"OnePoint", File({Guard({{0, 0, 0}})}), "AI->nRoutes=1 \\(AI.DAT\\)\n"},
        BrokenFile{"NoPoints", File({With(Guard({}), [](AIFileRecord& r) { r.routeCount = -4; })}),
                   "AI->nRoutes=-4 \\(AI.DAT\\)\n"},
        BrokenFile{"FewerPointsThanCounted", File({With(Guard(), [](AIFileRecord& r) { r.routeCount = 3; })}),
                   "AddAIFromFile\\(AI.DAT\\) line 5: AI vakt1.1 lacks route point 2 of 3"},
        BrokenFile{"AShortPoint", File({With(Guard(), [](AIFileRecord& r) { r.shortRoute = 0; })}),
                   "AI.DAT\\) line 3: AI vakt1.1 lacks route point 0 of 2"},
        BrokenFile{"APointThatIsNoNumber", "Name:g_vakt1_200_1\nRoutes:2\nRoute:0 0 0\nRoute:nan 0 1\n",
                   "line 4: route point 1 of AI vakt1.1 is not a number"},
        BrokenFile{"NoRoutesLine", "Name:g_vakt1_200_1\nRoute:0 0 0\n", "line 2: no Routes: line for vakt1.1"},
        BrokenFile{"NoNameLabel", File({Guard()}) + "\r\nName g_vakt1_200_2\r\n",
                   "line 6: a record must begin with Name:"},
        BrokenFile{"ALongToken", File({With(Guard(), [](AIFileRecord& r) { r.name = "longguardname"; })}),
                   "line 1: the name g_longguardname_200_... is longer than 19 characters"},
        BrokenFile{"ALongExtension", File({With(Guard(), [](AIFileRecord& r) { r.name = "v", r.ext = "12345678"; })}),
                   "line 1: the extension of g_v_200_12345678 is longer than 7 characters"},
        BrokenFile{"ThreeFields", File({With(Guard(), [](AIFileRecord& r) { r.token = "g_vakt1_200"; })}),
                   "line 1: g_vakt1_200 has fewer than four fields"},
        BrokenFile{"AnUnknownName", File({With(Guard(), [](AIFileRecord& r) { r.name = "sniper"; })}),
                   "AI Name:sniper NameAndExt:sniper.1\n.*CreateAI\\(\\): incorrect type\\. \\(AI.DAT\\)"},
        BrokenFile{"ATypeWithoutBuilder", File({With(Guard(), [](AIFileRecord& r) { r.name = "spider"; })}),
                   "Type not found in CreateShip SPIDER \\(AI.DAT\\)"}),
    NamedByWhat());

// ---- aiinfo.dat ----

class AITable : public RosterTest {};

// Rows are applied in two steps: the type's "my_" row while the actor is made, then the row of the
// AI's base name over it. PrevHealth is taken between the two.
TEST_F(AITable, ARowTunesTheActorAndItsAIAndTheFirstOfTwoEqualNamesWins) {
    Table({{Row("vakt1", "light", 150, "2.5"), Row("VAKT1", "HEAVY", 999, "9"), Row("target", {}, 70, "0.5"),
            Row("my_TARGET", "Heavy", 40, "1")}});
    AIStruct* guard = Make("vakt1.1", Point(0, 0, 0), Point(0, 0, 1));
    OrgPlayerStruct* g = guard->pPlayer;
    EXPECT_EQ(g->Health, 150);
    EXPECT_EQ(g->Armor, 150);
    EXPECT_EQ(g->OrgArmor, 150);
    EXPECT_EQ(g->ArmorType, ARMOR_LIGHT);
    // The delay is multiplied by 36.4 and cut to a whole number, here 91.
    EXPECT_EQ(guard->MaxShootTimeDelta, static_cast<int>(2.5 * 36.4));
    EXPECT_EQ(guard->PrevHealth, 100);  // taken before the row

    // A row without an Armor line gives no armour; the base name's row comes after
    // the type's "my_" row.
    AIStruct* target = Make("target.1", Point(0, 0, 0), Point(0, 0, 1));
    // The my_TARGET row first gives 40 health and heavy armour. PrevHealth copies the 40, then the
    // target row sets 70 and, having no Armor line, takes the armour type away again.
    EXPECT_EQ(target->pPlayer->Health, 70);
    EXPECT_EQ(target->pPlayer->ArmorType, ARMOR_NONE);
    EXPECT_EQ(target->PrevHealth, 40);
    // 0.5 * 36.4 is 18.2, cut to 18.
    EXPECT_EQ(target->MaxShootTimeDelta, 18);
    // The duplicate VAKT1 row is stored and counted as well; it loses because the search stops at
    // the first match.
    EXPECT_EQ(nTempAIs, 4);
}

// These actors are made without an AI, so the "my_" row alone can tune them. Its name matches in
// any mix of case.
TEST_F(AITable, AMyRowReachesEveryActorOfTheTypeAndOthersKeepTheirBuildersValues) {
    Table({{Row("My_Car", "LIGHT", 321, "1")}});
    OrgPlayerStruct* car = Vehicle(1, 0, 0, 0);
    EXPECT_EQ(car->Health, 321);
    EXPECT_EQ(car->Armor, 321);
    EXPECT_EQ(car->OrgArmor, 321);
    EXPECT_EQ(car->ArmorType, ARMOR_LIGHT);
    // No row names this type, so the builder's 100 health and heavy armour stay.
    OrgPlayerStruct* person = Human(0, 0, 0);
    EXPECT_EQ(person->Health, 100);
    EXPECT_EQ(person->ArmorType, ARMOR_HEAVY);

    // The table is read once per run.
    WriteFile(dir / "aiinfo.dat", "");
    // The file is empty by now, so an armour of 321 can only come from the rows kept in memory.
    OrgPlayerStruct* second = Vehicle(1, 10, 0, 0);
    EXPECT_EQ(second->Armor, 321);
}

TEST_F(AITable, AnEmptyTableHasNoRows) {
    // Table only writes the file and forgets the old rows; PreLoadAITempParameters does the
    // reading, so both belong inside the logged call.
    std::string text = Logged([this] { Table({}); PreLoadAITempParameters(); });
    EXPECT_NE(text.find("nTempAIs=0\n"), std::string::npos);
}

// One table that must stop the run, with the regular expression its message has to match.
struct BrokenTable {
    const char* what;
    std::string text;
    const char* message;
};

void PrintTo(const BrokenTable& c, std::ostream* os) { *os << c.what; }

class BrokenAITables : public RosterTest, public testing::WithParamInterface<BrokenTable> {};

TEST_P(BrokenAITables, AreFatalWithTheirTexts) {
    // Rows left from an earlier read would keep the broken file from being opened at all.
    ResetAITempParametersForTest();
    // The label decides what happens here: a case called Missing has its file removed. Under
    // another label the same case would write an empty file instead.
    if (std::string(GetParam().what) != "Missing") WriteFile(dir / "aiinfo.dat", GetParam().text);
    else std::filesystem::remove(dir / "aiinfo.dat");
    EXPECT_FATAL(PreLoadAITempParameters(), GetParam().message);
}

AIInfoRow Tuned(const char* name) {
    AIInfoRow r;
    r.name = name;
    return r;
}

// Without finalBreak the last line ends at the end of the file, which is itself one of the broken
// cases.
std::string TableText(std::vector<AIInfoRow> rows, bool finalBreak = true) {
    AIInfoTable t;
    t.rows = std::move(rows);
    t.finalLineBreak = finalBreak;
    return datakit::BuildAIInfo(t);
}

AIInfoRow Changed(AIInfoRow r, void (*change)(AIInfoRow&)) {
    change(r);
    return r;
}

// Rows are numbered from 0, so n rows end with row n - 1.
std::string ManyRows(int n) {
    std::vector<AIInfoRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back(Tuned(("row" + std::to_string(i)).c_str()));
    return TableText(rows);
}

INSTANTIATE_TEST_SUITE_P(
    AITable, BrokenAITables,
    testing::Values(
        BrokenTable{"Missing", "", "AIINFO\\.DAT not found"},
        BrokenTable{"NoNameLine",
                    TableText({Tuned("a"), Changed(Tuned("b"), [](AIInfoRow& r) { r.nameLine = "Nome:b"; })}),
                    "aiinfo.dat name error nNames=1 found:Nome:b"},
        BrokenTable{"EndsAfterAName", TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.endAfter = 1; })}),
                    "aiinfo\\.dat error\\(a\\)"},
        BrokenTable{"UnknownArmor", TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.armor = "Paper"; })}),
                    "Unknown Armor:Paper in aiinfo\\.dat"},
        BrokenTable{"NoHealthLine",
                    TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.healthLine = "Helth:5"; })}),
                    "2 health aiinfo\\.dat error\\(a\\) found:Helth:5"},
        BrokenTable{"EndsAfterTheHealth", TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.endAfter = 2; })}),
                    "FireDelay: aiinfo\\.dat error\\(a\\) found:"},
        BrokenTable{"NoFireDelayLine",
                    TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.fireDelayLine = "FireDelay:1"; })}),
                    "FireDelay: aiinfo\\.dat error\\(a\\) found:FireDelay:1"},
        BrokenTable{"AFireDelayThatIsNoTime",
                    TableText({Changed(Tuned("a"), [](AIInfoRow& r) { r.fireDelay = "1e30"; })}),
                    "FireDelay: aiinfo\\.dat error\\(a\\) found:Firedelay:1e30"},
        BrokenTable{"NoLineBreakAtTheEnd", TableText({Tuned("a")}, false),
                    "FireDelay: aiinfo\\.dat error\\(a\\) found:Firedelay:2\\.0"},
        BrokenTable{"ALongName", TableText({Tuned("a_name_of_thirty_two_characters_")}),
                    "aiinfo\\.dat: the name a_name_of_thirty_two_characters_ is longer than 31 characters"},
        BrokenTable{"RowsBeyond256", ManyRows(257), "aiinfo\\.dat holds more than 256 rows \\(row256\\)"}),
    NamedByWhat());

// The table is read when the level's AI file makes its first AI: a table cut
// short is named, not the AI file read around it.
TEST_F(AITable, ACutTableReadForTheAIFileNamesItself) {
    ResetAITempParametersForTest();
    std::string table = TableText({Tuned("a")});
    // Keeps the text up to and including the first line break, which is the Name line alone.
    WriteFile(dir / "aiinfo.dat", table.substr(0, table.find('\n') + 1));
    // While a ReadingFile is in scope, fatal messages gain the name of that file, as in the
    // "(AI.DAT)" of the cases above. The line break straight after error(a) in the pattern shows
    // that the AI file's name is not added to the table's own error.
    EXPECT_FATAL(
        {
            ReadingFile aiFile("LEVEL1\\AI.DAT");
            PreLoadAITempParameters();
        },
        "Error:aiinfo\\.dat error\\(a\\)\n");
}

// The largest table that is accepted: the last row lands in slot 255, one short of the 257 rows
// refused above.
TEST_F(AITable, TwoHundredFiftySixRowsFit) {
    WriteFile(dir / "aiinfo.dat", ManyRows(256));
    ResetAITempParametersForTest();
    QuietLog quiet;
    PreLoadAITempParameters();
    EXPECT_EQ(nTempAIs, 256);
    EXPECT_STREQ(TempAIParams[255].Name, "row255");
}

}  // namespace
