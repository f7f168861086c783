// The briefing list: "brief.dat" read into tour stops, its broken forms fatal
// with the row, entries told apart by their text's first 20 characters, their
// object and their action, and the lookup of a stop's object.
#include "briefing/briefing_fixture.h"

using namespace brieftest;

namespace {

class BriefList : public BriefingTest {};

datakit::BriefFile TwoStops() {
    datakit::BriefFile file;
    datakit::BriefEntry first = Stop(" mo01 ", "tower", 120.0f, 0.5f, -0.25f);  // blanks belong to the key
    first.textLabel = "TEXT:";
    first.nameLabel = "name:";
    datakit::BriefEntry second = Stop("mo02", "crate.1 beside the tower", 60.0f, -1.5f, 0.125f);
    file.entries = {first, second};
    return file;
}

TEST_F(BriefList, AGoodFileGivesOneStopPerEntry) {
    BriefFile(TwoStops());
    LogCapture log;
    LoadDefaultBriefings();
    std::string text = log.Take();
    auto all = Entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0]->brfText, " mo01 ");
    EXPECT_STREQ(all[0]->objName, "tower");
    EXPECT_FLOAT_EQ(all[0]->dist, 120.0f);
    EXPECT_FLOAT_EQ(all[0]->yaw, 0.5f);
    EXPECT_FLOAT_EQ(all[0]->tilt, -0.25f);
    EXPECT_EQ(all[0]->action, 0);
    EXPECT_STREQ(all[1]->brfText, "mo02");
    EXPECT_STREQ(all[1]->objName, "crate.1");  // the name ends at the first blank
    EXPECT_FLOAT_EQ(all[1]->yaw, -1.5f);
    EXPECT_NE(text.find("AddBriefing: mo02 crate.1 60.000000 -1.500000 0.125000 0\n"), std::string::npos);

    // Loading again starts from an empty list; a blank after the label names nothing.
    datakit::BriefFile blank;
    blank.entries = {Stop("mo03", " x", 10.0f)};
    blank.lastEol = false;
    BriefFile(blank);
    QuietLog quiet;
    LoadDefaultBriefings();
    all = Entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0]->objName, "");
    EXPECT_EQ(GetProjectInxWithName(all[0]->objName), 0);
}

TEST_F(BriefList, NoFileOrAnEmptyOneGivesNoStops) {
    AddBriefing("old", "tower", 1, 0, 0, 0);
    QuietLog quiet;
    LoadDefaultBriefings();
    EXPECT_EQ(pFirstBrief, nullptr);
    WriteFile(dir / "LEVEL1/brief.dat", "");
    LoadDefaultBriefings();
    EXPECT_EQ(pFirstBrief, nullptr);
}

struct BrokenBrief {
    const char* what;
    std::function<void(datakit::BriefEntry&, datakit::BriefFile&)> spoil;  // applied to the second entry
    int row;
};
void PrintTo(const BrokenBrief& c, std::ostream* os) { *os << c.what; }

class BrokenBriefFiles : public BriefList, public testing::WithParamInterface<BrokenBrief> {};

// The second entry takes rows 6 to 10.
const BrokenBrief kBroken[] = {
    {"NoNameLine", [](auto& e, auto&) { e.lineCount = 1; }, 7},
    {"NoDistLine", [](auto& e, auto&) { e.lineCount = 2; }, 8},
    {"NoYawLine", [](auto& e, auto&) { e.lineCount = 3; }, 9},
    {"NoPitchLine", [](auto& e, auto&) { e.lineCount = 4; }, 10},
    {"DistNotANumber", [](auto& e, auto&) { e.lines[2] = "Dist:far"; }, 8},
    {"DistNotFinite", [](auto& e, auto&) { e.lines[2] = "Dist:nan"; }, 8},
    {"YawWithoutNumber", [](auto& e, auto&) { e.lines[3] = "Yaw:"; }, 9},
    {"PitchMislabelled", [](auto& e, auto&) { e.lines[4] = "Tilt:0.5"; }, 10},
    {"WrongTextLabel", [](auto& e, auto&) { e.textLabel = "Txt:"; }, 6},
    {"WrongNameLabel", [](auto& e, auto&) { e.nameLabel = "Nam:"; }, 6},
    {"TextLineShorterThanItsLabel", [](auto& e, auto&) { e.lines[0] = "Tex"; }, 6},
    {"NameLineShorterThanItsLabel", [](auto& e, auto&) { e.lines[1] = "N"; }, 6},
    // A blank line at the end starts an entry of its own, whose name line is missing.
    {"TrailingBlankLine", [](auto&, auto& f) { f.trailingBlankLines = 1; }, 12},
};

TEST_P(BrokenBriefFiles, AreFatalWithTheRow) {
    datakit::BriefFile file = TwoStops();
    GetParam().spoil(file.entries[1], file);
    BriefFile(file);
    std::string pattern =
        "Error loading from briefing file Row:" + std::to_string(GetParam().row) + " \\(LEVEL[0-9]+\\\\brief.dat\\)\n";
    EXPECT_FATAL(LoadDefaultBriefings(), pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenBriefFiles, testing::ValuesIn(kBroken), NamedByWhat());

TEST_F(BriefList, EntriesAreOneByTheirTextsFirst20CharactersTheirObjectAndAction) {
    QuietLog quiet;
    AddBriefing("abcdefghijklmnopqrstUVW", "tower", 1, 2, 3, 0);
    AddBriefing("ABCDEFGHIJKLMNOPQRSTxyz", "TOWER", 9, 9, 9, 0);  // the same entry
    AddBriefing("abcdefghijklmnopqrsX", "tower", 1, 2, 3, 0);      // the 20th character differs
    AddBriefing("abcdefghijklmnopqrstUVW", "tower.2", 1, 2, 3, 0);
    AddBriefing("abcdefghijklmnopqrstUVW", "tower", 1, 2, 3, 18);
    AddBriefing(nullptr, "tower", 0, 0, 0, 18);                   // no text counts as empty
    AddBriefing("", "tower", 0, 0, 0, 18);
    auto all = Entries();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_FLOAT_EQ(all[0]->dist, 1.0f);  // the first one stays as it was
    EXPECT_STREQ(all[1]->brfText, "abcdefghijklmnopqrsX");
    EXPECT_STREQ(all[2]->objName, "tower.2");
    EXPECT_EQ(all[3]->action, 18);
    EXPECT_STREQ(all[4]->brfText, "");

    // Long texts and names are cut to their fields.
    std::string key(1500, 'k'), name(300, 'n');
    AddBriefing(key.c_str(), name.c_str(), 0, 0, 0, 0);
    EXPECT_EQ(std::strlen(Entries().back()->brfText), 999u);
    EXPECT_EQ(std::strlen(Entries().back()->objName), 99u);
}

TEST_F(BriefList, AStopFindsAWorldObjectOrElseTheFirstAIOfItsNameWithAnActor) {
    World({At("tower", 100, 0, 0), At("Box_7", 0, 0, 50)});
    EXPECT_EQ(GetProjectInxWithName("tower"), FindProjectIndex("tower"));
    EXPECT_EQ(GetProjectInxWithName("BOX.7"), FindProjectIndex("box.7"));
    EXPECT_EQ(GetProjectInxWithName("nothing"), 0);
    EXPECT_EQ(GetProjectInxWithName(nullptr), 0);

    {
        QuietLog quiet;
        AddNewAI("vakt1.3", 300, 0, 0);
        AddNewAI("vakt1.3", 400, 0, 0);
    }
    // The newest AI is the first of the roster.
    ASSERT_NE(AIList, nullptr);
    AIStruct* newest = AIList;
    EXPECT_EQ(GetProjectInxWithName("VAKT1.3"), newest->pPlayer->pProjects[0]);
    // One without an actor is passed over.
    OrgPlayerStruct* actor = newest->pPlayer;
    newest->pPlayer = nullptr;
    EXPECT_EQ(GetProjectInxWithName("vakt1.3"), AIList->Next->pPlayer->pProjects[0]);
    newest->pPlayer = actor;
}

}  // namespace
