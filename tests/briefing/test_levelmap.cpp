// The level map: the map objects of "mobjs.dat", the matrix and the objectives of
// the level's map files, the tiles, the completed objectives and the markers as
// drawn, the objectives' save-game section, and the scripted camera lock.
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "briefing/briefing_fixture.h"
#include "datakit/levelmap.h"

using namespace brieftest;
using shelltest::Quad;
using shelltest::Quads;
using shelltest::QuadsOf;

namespace {

datakit::MapObjectEntry MapObj(const std::string& name, const std::string& type) {
    datakit::MapObjectEntry e;
    e.name = name;
    e.type = type;
    return e;
}

// The optional tile number, the rectangles and the raw tail are separate, so a case can leave out
// the number or append text that a list of ints cannot express, such as "5,6,seven,8".
datakit::MapObjectivesFile ObjFile(std::optional<int> replaced, std::vector<std::array<int, 4>> objectives,
                                   const std::string& eol = "\r\n", const std::string& tail = "") {
    datakit::MapObjectivesFile f;
    f.replacedMap = replaced;
    f.objectives = std::move(objectives);
    f.eol = eol;
    f.tail = tail;
    return f;
}

class LevelMap : public BriefingTest {
protected:
    // A human player of the test person, the local one.
    static OrgPlayerStruct* Human(float x, float y, float z) {
        // The local player stays slot 0 on each call, so when a test makes two humans the first
        // one remains the local player.
        OrgPlayerStruct* p = FetchNextpPlayers(nPlayers);
        QuietLog quiet;
        CreatePlayer(p, 5, x, y, z);
        localPlayer = 0;
        return p;
    }
    // The corners stay in drawing order and are not sorted. A marker that is turned can cover
    // nearly the same square, and only the order of its corners then shows the turn.
    static std::vector<std::array<int, 2>> Corners(const Draw2DStruct& q) {
        return {{q.x[0], q.y[0]}, {q.x[1], q.y[1]}, {q.x[2], q.y[2]}, {q.x[3], q.y[3]}};
    }
    static std::vector<std::array<float, 2>> Uvs(const Draw2DStruct& q) {
        return {{q.u[0], q.v[0]}, {q.u[1], q.v[1]}, {q.u[2], q.v[2]}, {q.u[3], q.v[3]}};
    }
    static void ExpectPlain(const Draw2DStruct& q) {
        EXPECT_EQ(q.r, 1.0f);
        EXPECT_EQ(q.g, 1.0f);
        EXPECT_EQ(q.b, 1.0f);
        EXPECT_EQ(q.alpha, 1.0f);
        EXPECT_EQ(q.z, 1.0f);
        EXPECT_EQ(q.ColorKeyOn, 0);
        EXPECT_EQ(q.Type, 0);
    }
    // ASSERT_TRUE in a helper returns from the helper only. If the write fails, the test is marked
    // as failed but its remaining lines still run.
    void Objectives(const datakit::MapObjectivesFile& file) {
        ASSERT_TRUE(datakit::WriteMapObjectives(dir / "LEVEL1/MAPOBJ.TXT", file));
    }
    static std::string ReadMapFiles() {
        LogCapture log;
        SetupLevelMap();
        return log.Take();
    }
    // One call stands for one frame. The recorded quads are emptied first, so the counts in the
    // tests are those of this frame alone.
    static std::string Map() {
        Quads().clear();
        LogCapture log;
        DoLevelMap();
        return log.Take();
    }
};

// ---- The map objects ----

TEST_F(LevelMap, MapObjectsJoinTheBriefingListWithTheirMarkerType) {
    datakit::MapObjectsFile file;
    file.entries = {MapObj("exit1", "exit the level here"), MapObj("tank.2 by the gate", "EnemyTank"),
                    MapObj("exit1", "exit")};  // the same entry again
    file.entries[1].nameLabel = "NAME:";
    file.entries[1].typeLabel = "type:";
    MapObjects(file);
    AddBriefing("aa01", "exit1", 50, 0, 0, 0);  // a tour stop of the same object is an entry of its own
    std::string log;
    {
        LogCapture capture;
        AddDefaultMapObjects();
        log = capture.Take();
    }
    // Entries come back in the order they were added: the tour stop, exit1 as a map object, then
    // tank.2. The file's third entry has the text, object and action of its first and adds
    // nothing, which leaves 3 and not 4.
    auto all = Entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->action, MARKER_EXIT);  // a keyword followed by more text still counts
    EXPECT_STREQ(all[1]->objName, "exit1");
    EXPECT_STREQ(all[1]->brfText, "");
    EXPECT_EQ(all[1]->dist, 0.0f);
    EXPECT_EQ(all[2]->action, 5);
    EXPECT_STREQ(all[2]->objName, "tank.2");
    // The first log line shows the type row still with its label and the name with its trailing
    // words. The second shows both after the label is off and the name is cut at the first blank.
    EXPECT_NE(log.find("Got one: ***tank.2 by the gate*** ***type:EnemyTank***\n"), std::string::npos) << log;
    EXPECT_NE(log.find("after: ***tank.2*** ***EnemyTank***\n"), std::string::npos) << log;

    // No file: nothing more.
    std::filesystem::remove(dir / "LEVEL1/mobjs.dat");
    QuietLog quiet;
    AddDefaultMapObjects();
    EXPECT_EQ(Entries().size(), 3u);
}

struct BrokenMapObjects {
    const char* what;
    std::function<void(datakit::MapObjectsFile&)> spoil;  // the second entry takes rows 3 and 4
    const char* message;
};
void PrintTo(const BrokenMapObjects& c, std::ostream* os) { *os << c.what; }

class BrokenMapObjectFiles : public LevelMap, public testing::WithParamInterface<BrokenMapObjects> {};

// The messages are regular expressions, so the parentheses are escaped and the dot between LEVEL1
// and mobjs.dat stands for the path separator. Each entry takes two rows, name then type, which
// puts the second entry's type in row 4.
const BrokenMapObjects kBrokenMapObjects[] = {
    {"BlankBeforeTheKeyword", [](auto& f) { f.entries[1].typeSeparator = " "; },
     "AddDefaultMapObjects: Unknown type in row 4 \\(LEVEL1.mobjs.dat\\)\n"},
    {"UnknownKeyword", [](auto& f) { f.entries[1].type = "submarine"; },
     "AddDefaultMapObjects: Unknown type in row 4 \\(LEVEL1.mobjs.dat\\)\n"},
    {"WrongNameLabel", [](auto& f) { f.entries[1].nameLabel = "Nam:"; }, "A Name row has not been started with.*\\(LEVEL1.mobjs.dat\\)"},
    {"WrongTypeLabel", [](auto& f) { f.entries[1].typeLabel = "Typ:"; }, "A Type row has not been started with.*\\(LEVEL1.mobjs.dat\\)"},
    {"TrailingEmptyLine", [](auto& f) { f.trailingEmptyLines = 1; }, "A Name row has not been started with.*\\(LEVEL1.mobjs.dat\\)"},
};

TEST_P(BrokenMapObjectFiles, AreFatal) {
    datakit::MapObjectsFile file;
    file.entries = {MapObj("exit1", "exit"), MapObj("tank.2", "enemytank")};
    GetParam().spoil(file);
    MapObjects(file);
    EXPECT_FATAL(AddDefaultMapObjects(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenMapObjectFiles, testing::ValuesIn(kBrokenMapObjects), NamedByWhat());

// ---- The level's map files ----

TEST_F(LevelMap, TheMatrixFileReplacesTheDefaultUnlessItIsShortOrMissing) {
    // These values are exact in binary floating point, so they can be compared with EXPECT_EQ
    // after the trip through the file.
    const datakit::MapMatrix m = {0.5f, 0.25f, 100.0f, -0.125f, -0.5f, 200.0f, 0, 0, 1};
    ASSERT_TRUE(datakit::WriteMapMatrix(dir / "LEVEL1/MAPMTX.DAT", m));
    std::string log = ReadMapFiles();
    // The file's nine values go row by row: k = 5 is row 1, column 2, which holds 200.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(mappingMtx[k / 3][k % 3], m[k]) << k;
    EXPECT_NE(log.find("map mtx:\n   0.500    0.250  100.000\n"), std::string::npos) << log;

    const datakit::MapMatrix standard = datakit::DefaultMapMatrix();
    // The first pass removes the file written above. The second writes only 35 bytes, one less
    // than the 36 of nine 4-byte floats, and such a file must not leave a partly replaced matrix
    // behind.
    for (bool present : {false, true}) {
        ResetLevelMapForTest();
        if (present) ASSERT_TRUE(datakit::WriteMapMatrix(dir / "LEVEL1/MAPMTX.DAT", m, 35));
        else std::filesystem::remove(dir / "LEVEL1/MAPMTX.DAT");
        ReadMapFiles();
        for (int k = 0; k < 9; ++k) EXPECT_EQ(mappingMtx[k / 3][k % 3], standard[k]) << present << k;
    }
}

struct ObjectivesCase {
    const char* what;
    datakit::MapObjectivesFile file;
    int replaced;
    int loaded;  // objectives with a rectangle
};
void PrintTo(const ObjectivesCase& c, std::ostream* os) { *os << c.what; }

class ObjectiveFiles : public LevelMap, public testing::WithParamInterface<ObjectivesCase> {};

// Only tiles 0 to 3 can be replaced; 4 and -2 both give -1, yet the objectives after them are
// still read. A broken line ends the load for good: in StopsAtABrokenOne the line after "seven" is
// well formed, but the count stays at 1.
const ObjectivesCase kObjectiveFiles[] = {
    {"ThreeObjectives", ObjFile(2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, " "), 2, 3},
    {"AtMostTen", ObjFile(0, std::vector<std::array<int, 4>>(12, {1, 1, 1, 1}), "\n"), 0, 10},
    {"StopsAtABrokenOne", ObjFile(3, {{1, 2, 3, 4}}, "\r\n", "5,6,seven,8\r\n9,10,11,12\r\n"), 3, 1},
    {"NumberTooLargeStops", ObjFile(1, {{1, 2, 3, 4}}, "\r\n", "5,6,99999999999,8\r\n"), 1, 1},
    {"TileAboveThreeIsNone", ObjFile(4, {{1, 2, 3, 4}}), -1, 1},
    {"NegativeTileIsNone", ObjFile(-2, {{1, 2, 3, 4}}), -1, 1},
    {"NoTileNumber", ObjFile(std::nullopt, {}, "\r\n", "x"), -1, 0},
};

TEST_P(ObjectiveFiles, GiveTheReplacedTileAndTheRectangles) {
    const ObjectivesCase& c = GetParam();
    // Every field starts as a leftover value. The checks below can then tell a field that was
    // written from one that was skipped: completed must go from 1 to 0, and the width and height
    // at the stopping place from 7 to 0.
    for (missionObjectives& o : mObjList) o = {7, 7, 7, 7, 1};  // from a level before
    Objectives(c.file);
    std::string log = ReadMapFiles();
    EXPECT_EQ(replacedMap, c.replaced);
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
        const missionObjectives& o = mObjList[i];
        // Slots up to the loaded count must hold a rectangle, and the slot right after them must
        // be empty. Slots further on are not checked, so a load that stops early may leave old
        // values there.
        if (i < c.loaded) {
            EXPECT_EQ(o.completed, 0) << i;
            EXPECT_NE(o.w, 0) << i;
            if (i < static_cast<int>(c.file.objectives.size())) {
                // The first and the last of the four numbers are compared, so a line read with its
                // fields shifted by one would show: {1, 2, 3, 4} must give x 1 and h 4.
                EXPECT_EQ(o.x, c.file.objectives[i][0]) << i;
                EXPECT_EQ(o.h, c.file.objectives[i][3]) << i;
            }
        } else if (i == c.loaded) {
            EXPECT_EQ(o.w, 0) << i;  // the one that stopped the load has no rectangle
            EXPECT_EQ(o.h, 0) << i;
        }
    }
    // With all ten slots filled there is no slot at which the load stopped, so no message is asked
    // for.
    if (c.loaded < MAX_OBJECTIVES) {
        std::string stop = "stopping load after " + std::to_string(c.loaded) + " mission objectives\n";
        EXPECT_NE(log.find(stop), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectiveFiles, testing::ValuesIn(kObjectiveFiles), NamedByWhat());

TEST_F(LevelMap, WithoutAnObjectivesFileNoTileIsReplaced) {
    // The old tile number must not survive into a level that has no objectives file, or its
    // completed objectives would be pasted from a tile of the level before.
    replacedMap = 2;
    ResetLevelMapForTest();
    ReadMapFiles();
    EXPECT_EQ(replacedMap, -1);
    for (const missionObjectives& o : mObjList) EXPECT_EQ(o.w, 0);
}

// ---- Objectives ----

TEST_F(LevelMap, ObjectivesAreDoneOneOrUpToAndCheckedFromZero) {
    // DoneObjective counts from 1 and CheckObjective from 0. DoneObjective(3, 1) therefore shows
    // at indexes 0, 1 and 2, and DoneObjective(3, 0) at index 2 alone.
    struct Done {
        int moinx, upTo;
        std::vector<int> completed;  // objectives 1 to 10
    };
    // A number outside 1 to 10 changes nothing, even with upTo set: 11 is not cut down to "all
    // ten", and 0 and -4 mark none.
    const Done cases[] = {
        {3, 1, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}}, {3, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {10, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {1, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {11, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {11, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  {-4, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Done& d : cases) {
        // Each case starts from nothing done, since an objective left over from the case before
        // would count as completed in this one.
        ResetObjectives();
        DoneObjective(d.moinx, d.upTo);
        for (int i = 0; i < MAX_OBJECTIVES; ++i)
            EXPECT_EQ(CheckObjective(i) != 0, d.completed[i] != 0) << d.moinx << "," << d.upTo << " objective " << i;
    }
    EXPECT_EQ(CheckObjective(-1), 0);
    EXPECT_EQ(CheckObjective(10), 0);
    ResetObjectives();
    for (int i = 0; i < MAX_OBJECTIVES; ++i) EXPECT_EQ(CheckObjective(i), 0);
}

TEST_F(LevelMap, TheSaveSectionIsTheTenCompletedValuesLittleEndian) {
    DoneObjective(2, 0);
    // Four different bytes make the byte order visible, and a value other than 1 shows that the
    // whole int is saved and not just a yes or no.
    mObjList[9].completed = 0x01020304;
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    SaveObjectives(fp);
    // Ten values of 4 bytes make 40. Objective 2 is index 1 and starts at byte 4; the last value
    // starts at byte 36 with its lowest byte, 4, and ends at byte 39 with its highest, 1.
    ASSERT_EQ(std::ftell(fp), 40);
    std::rewind(fp);
    unsigned char bytes[40];
    ASSERT_EQ(std::fread(bytes, 1, 40, fp), 40u);
    EXPECT_EQ(bytes[4], 1);  // objective 2
    EXPECT_EQ(bytes[0] | bytes[8], 0);
    EXPECT_EQ(bytes[36], 4);
    EXPECT_EQ(bytes[39], 1);

    ResetObjectives();
    // Index 4 is set only in memory and not in the file, so it must be 0 after the load: loading
    // replaces the values and does not merge them.
    mObjList[4].completed = 1;
    std::rewind(fp);
    LoadObjectives(fp, "SAVE1.SAV");
    // The reader must stop exactly at the end of its section, because whatever follows in a save
    // game is read from that position.
    EXPECT_EQ(std::ftell(fp), 40);
    EXPECT_EQ(CheckObjective(1), 1);
    EXPECT_EQ(CheckObjective(4), 0);
    EXPECT_EQ(CheckObjective(9), 0x01020304);
    std::fclose(fp);
}

TEST_F(LevelMap, AShortSaveSectionIsFatalAndNamesTheFile) {
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    SaveObjectives(fp);
    // The 40 bytes may still sit in the stream's buffer. They have to reach the file before it is
    // cut, or a later flush could write them back to full length.
    ASSERT_EQ(std::fflush(fp), 0);
    // 39 bytes hold nine whole values and three bytes of the tenth, which is why the message names
    // objective 10.
    ASSERT_EQ(ftruncate(fileno(fp), 39), 0);
    std::rewind(fp);
    EXPECT_FATAL(LoadObjectives(fp, "SAVE1.SAV"), "SAVE1.SAV.*objective 10");
    std::fclose(fp);
}

// ---- The map as drawn ----

struct Resolution {
    const char* what;
    int w, h;
    // Screen x of map x 0, 256 and 512; screen y of map y 0, 256 and 512.
    int x[3], y[3];
};
void PrintTo(const Resolution& c, std::ostream* os) { *os << c.what; }

class MapTiles : public LevelMap, public testing::WithParamInterface<Resolution> {};

// Map x gets 64 added and is then scaled by the width over 640, with the fraction cut off: at 1024
// wide, 512 + 64 = 576 gives 921.6 and so 921. Map y is scaled by the height over 480 without an
// offset: 256 gives 409.6 and so 409.
const Resolution kResolutions[] = {
    {"At640x480", 640, 480, {64, 320, 576}, {0, 256, 512}},
    {"At1024x768", 1024, 768, {102, 512, 921}, {0, 409, 819}},
};

TEST_P(MapTiles, FillTheMosaicFromTheLeftEdgePlus64) {
    const Resolution& r = GetParam();
    SetResolution(r.w, r.h);
    UseMapNumber = 7;
    Map();
    ASSERT_EQ(Quads().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const Quad& q = Quads()[i];
        // Tiles run left to right, then down: 0 and 1 on top, 2 and 3 below. Neighbours use the
        // same entry of x or y for their common edge, so rounding leaves no gap or overlap between
        // them.
        int c = i % 2, row = i / 2;
        EXPECT_EQ(q.tex, "map7" + std::to_string(i) + ".tga");
        int x0 = r.x[c], x1 = r.x[c + 1], y0 = r.y[row], y1 = r.y[row + 1];
        EXPECT_EQ(Corners(q.q), (std::vector<std::array<int, 2>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})) << i;
        EXPECT_EQ(Uvs(q.q), (std::vector<std::array<float, 2>>{{0.01f, 0.01f}, {1.0f, 0.01f}, {1.0f, 1.0f}, {0.01f, 1.0f}}))
            << i;
        ExpectPlain(q.q);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapTiles, testing::ValuesIn(kResolutions), NamedByWhat());

TEST_F(LevelMap, CompletedObjectivesArePastedFromTheAlternateTile) {
    // Tile 3 is the lower right one, so its rectangles are offset by 256 both ways. The screen
    // adds 64 to x only: 10 + 256 + 64 = 330.
    replacedMap = 3;
    mObjList[0] = {10, 20, 30, 40, 1};
    mObjList[1] = {50, 60, 0, 10, 1};   // no width: never drawn
    mObjList[2] = {70, 80, 10, 10, 0};  // not done
    Map();
    auto pasted = QuadsOf("map13a.tga");
    ASSERT_EQ(pasted.size(), 1u);
    // Map units 266..296 x 276..316.
    EXPECT_EQ(Corners(pasted[0].q), (std::vector<std::array<int, 2>>{{330, 276}, {360, 276}, {360, 316}, {330, 316}}));
    // Tile units 0 to 256 map onto texture coordinates 0.01 to 1, the range the whole tile is
    // drawn with, so the pasted part lines up with the picture under it. For example, 10 gives
    // about 0.0487.
    auto t = [](float units) { return units / 256.0f * 0.99f + 0.01f; };
    const Draw2DStruct& q = pasted[0].q;
    EXPECT_NEAR(q.u[0], t(10), 1e-6f);
    EXPECT_NEAR(q.v[0], t(20), 1e-6f);
    // Corner 2 is the lower right one: x 10 plus width 30 is 40, and y 20 plus height 40 is 60.
    EXPECT_NEAR(q.u[2], t(40), 1e-6f);
    EXPECT_NEAR(q.v[2], t(60), 1e-6f);
    ExpectPlain(q);

    // Without a replaced tile nothing is pasted, yet the objective still counts.
    ResetLevelMapForTest();
    mObjList[0] = {10, 20, 30, 40, 1};
    Map();
    EXPECT_EQ(Quads().size(), 4u);
    EXPECT_EQ(CheckObjective(0), 1);
}

TEST_F(LevelMap, AMissingPictureStopsTheFrameAndIsLoggedOnce) {
    shelltest::MissingTextures() = {"map11.tga", "map12a.tga", "mapmark.tga"};
    // A player is needed so that the frame has a marker to draw; this level has no map objects
    // that would ask for the marker picture.
    Human(0, 0, 0);
    std::string first = Map();
    // map11.tga is the second tile, so only map10.tga has been drawn when the frame stops.
    EXPECT_EQ(Quads().size(), 1u);  // the tile before it, nothing after
    std::string second = Map();
    EXPECT_NE(first.find("could not load map11.tga\n"), std::string::npos) << first;
    EXPECT_EQ(second.find("could not load"), std::string::npos) << second;

    // The alternate tile and the markers are only left out.
    shelltest::MissingTextures() = {"map12a.tga", "mapmark.tga"};
    ResetLevelMapForTest();
    replacedMap = 2;
    DoneObjective(1, 0);
    // An objective without a width is never drawn, so the completed one gets a size here to make
    // the map want the alternate tile.
    mObjList[0].w = mObjList[0].h = 10;
    first = Map();
    EXPECT_EQ(Quads().size(), 4u);
    EXPECT_NE(first.find("could not load map12a.tga\n"), std::string::npos) << first;
    EXPECT_NE(first.find("could not load mapmark.tga\n"), std::string::npos) << first;
    EXPECT_EQ(Map().find("could not load"), std::string::npos);
}

TEST_F(LevelMap, MarkersSitOnTheMatrixPositionAndTurnWithTheirHeading) {
    // Map x is 0.5 * 40 + 100 = 120 and map y is -0.5 * 60 + 200 = 170. The height of -300 plays
    // no part. With the 64 added on screen, the markers centre on (184, 170).
    float m[3][3] = {{0.5f, 0.0f, 100.0f}, {0.0f, -0.5f, 200.0f}, {0.0f, 0.0f, 1.0f}};
    std::memcpy(mappingMtx, m, sizeof m);
    VertexStruct at = {};
    at.RX = 40, at.RY = -300, at.RZ = 60;  // map (120, 170)
    using Corner = std::array<int, 2>;
    struct MarkerCase {
        int type;
        float angle;
        std::vector<Corner> corners;  // none: nothing drawn
        // The marker picture is a grid of four by four cells, each 0.25 wide and high.
        // MARKER_EXIT, at 0.75 and 0.5, is the last column of the third row.
        std::array<float, 4> cell;    // left u, top v, right u, bottom v
    };
    const std::vector<Corner> upright = {{191, 162}, {175, 162}, {175, 178}, {191, 178}};
    // The drawn markers are 16 pixels square. The enemy plane turns: its first corner goes from
    // (176, 177) to (176, 162) after a quarter turn. The interesting and exit markers keep the
    // same corners at every angle tried. Types 10 and 20 still give a quad, shrunk to a point,
    // while MARKER_NONE, 24 and -1 give none.
    const MarkerCase cases[] = {
        {MARKER_ENEMYPLANE, 0.0f, {{176, 177}, {192, 177}, {192, 161}, {176, 161}}, {0.0f, 0.25f, 0.25f, 0.5f}},
        {MARKER_ENEMYPLANE, 1.5707963f, {{176, 162}, {176, 178}, {192, 178}, {192, 162}}, {0.0f, 0.25f, 0.25f, 0.5f}},
        {MARKER_INTERESTING, 0.0f, upright, {0.5f, 0.0f, 0.75f, 0.25f}},
        {MARKER_INTERESTING, 1.0f, upright, {0.5f, 0.0f, 0.75f, 0.25f}},
        {MARKER_INTERESTING, 3.14159f, upright, {0.5f, 0.0f, 0.75f, 0.25f}},
        {MARKER_EXIT, -2.0f, {{191, 162}, {175, 162}, {175, 178}, {191, 178}}, {0.75f, 0.5f, 1.0f, 0.75f}},
        {10, 0.7f, {{184, 170}, {184, 170}, {184, 170}, {184, 170}}, {0, 0, 0, 0}},  // no size
        {20, 0.7f, {{184, 170}, {184, 170}, {184, 170}, {184, 170}}, {0, 0, 0, 0}},
        {MARKER_NONE, 0.0f, {}, {}},
        {24, 0.0f, {}, {}},
        {-1, 0.0f, {}, {}},
    };
    for (const MarkerCase& c : cases) {
        Quads().clear();
        ShowMarker(at, c.type, c.angle);
        if (c.corners.empty()) {
            EXPECT_TRUE(Quads().empty()) << c.type;
            continue;
        }
        ASSERT_EQ(Quads().size(), 1u) << c.type;
        const Quad& q = Quads()[0];
        EXPECT_EQ(q.tex, "mapmark.tga");
        EXPECT_EQ(Corners(q.q), c.corners) << c.type << " at " << c.angle;
        // Texture corners come in the same order for every type and angle. Turning moves the
        // screen corners only.
        auto [l, t, r, b] = c.cell;
        EXPECT_EQ(Uvs(q.q), (std::vector<std::array<float, 2>>{{l, t}, {r, t}, {r, b}, {l, b}})) << c.type;
        ExpectPlain(q.q);
    }

    // A position that leaves the screen's int range draws nothing.
    at.RX = 1e30f;
    Quads().clear();
    ShowMarker(at, MARKER_EXIT, 0.0f);
    // NaN compares false with everything, so a check that merely asks whether the value is too
    // large or too small would let it through to the int conversion, whose result is undefined.
    at.RX = std::nanf("");
    ShowMarker(at, MARKER_EXIT, 0.0f);
    EXPECT_TRUE(Quads().empty());
}

TEST_F(LevelMap, TheMapShowsThePlayersArrowAndTheMarkedObjectsCarriedOrNot) {
    World({At("tower", 1000, 0, -500), At("Box_1", 0, 0, 0), At("Box_2", 300, 0, 300)});
    OrgProjectStruct* tower = Named("tower");
    OrgProjectStruct* box = Named("box.1");
    AddChildToProject(tower, box);
    // As a child of the tower the box has a position relative to it. In the world it stands at
    // 1000 + 10 and -500 + 20, the 1010 and -480 expected below.
    SetR(box->Position, 10, 0, 20);
    SetR(tower->Dof, 0, 0, 1);
    OrgPlayerStruct* me = Human(100, 0, 200);
    OrgProjectStruct* body = actortest::BodyOf(me);
    SetR(body->Dof, 1, 0, 0);
    AddBriefing("", "box.1", 0, 0, 0, MARKER_EXIT);
    AddBriefing("", "missing", 0, 0, 0, MARKER_ENEMYPLANE);  // not in the world: no marker
    AddBriefing("aa01", "box.2", 50, 0, 0, 0);                // a tour stop: no marker
    // Empty text alone does not make a marker; the action must name one, and 0 does not.
    AddBriefing("", "box.2", 0, 0, 0, 0);
    Map();
    auto markers = QuadsOf("mapmark.tga");
    // The player's arrow is drawn first and the exit marker second; the indexes below rely on this
    // order.
    ASSERT_EQ(markers.size(), 2u);

    // The same quads as markers at the world positions with the carriers' headings.
    auto expected = [](float x, float y, float z, int type, float angle) {
        VertexStruct v = {};
        v.RX = x, v.RY = y, v.RZ = z;
        // This empties the list of drawn quads, so the map's own markers had to be fetched before
        // the first call. The result is returned by value for the same reason, as the next call
        // clears the list again.
        Quads().clear();
        ShowMarker(v, type, angle);
        return Quads().at(0);
    };
    // The sum is made on a copy, so finding the world position does not move the body itself.
    VertexStruct bodyAt = body->Position;
    AddMotherPosition(body, &bodyAt);
    Quad arrow = expected(bodyAt.RX, bodyAt.RY, bodyAt.RZ, MARKER_PLAYERPOS, 0.0f - 1.570795f);
    EXPECT_EQ(Corners(markers[0].q), Corners(arrow.q));
    EXPECT_EQ(Uvs(markers[0].q), Uvs(arrow.q));
    // The carried box: at its carrier's position plus its own, turned like the carrier.
    Quad exit = expected(1010, 0, -480, MARKER_EXIT, std::atan2(-1.0f, 0.0f) - 1.570795f);
    EXPECT_EQ(Corners(markers[1].q), Corners(exit.q));
    EXPECT_EQ(markers[1].q.u[0], 0.75f);

    // The arrow really turns: a heading a quarter turn on moves its corners.
    SetR(body->Dof, 0, 0, 1);
    Map();
    EXPECT_NE(Corners(QuadsOf("mapmark.tga").at(0).q), Corners(arrow.q));
}

// ---- The camera lock ----

class CameraLock : public LevelMap {
protected:
    void SetUp() override {
        LevelMap::SetUp();
        World({At("tower", 100, -10, 50)});
        // Pro[0] is the camera. Its known place (1, 2, 3) is what each test looks for once a lock
        // has ended.
        SetR(Pro[0]->Position, 1, 2, 3);
        gPacketCounter = 10;
    }
    void TearDown() override {
        // The tick counter is a global that the lock measures time with, so it goes back to 0 and
        // does not reach the next test.
        gPacketCounter = 0;
        LevelMap::TearDown();
    }
    static Vec3 Camera() { return GetR(Pro[0]->Position); }
    // Any face will do: the tests only need a non-null LandFace to see that ending the lock clears
    // it.
    OrgFaceStruct someFace{};
    static bool Immune(const OrgPlayerStruct* p) { return (actortest::BodyOf(p)->Flag & PRO_CAMERALOCKED) != 0; }
};

TEST_F(CameraLock, PlacesTheCameraAtTheObjectUntilTheStopTickThenPutsItBack) {
    OrgPlayerStruct* me = Human(0, 0, 0);
    // Taken at tick 10 for 3 ticks, the lock holds in ticks 10, 11 and 12 and ends in the frame of
    // tick 13. The name is found whatever its case.
    LockCameraOnObj("TOWER", 3, 40.0f, 0.5f, -0.3f);
    EXPECT_EQ(IsCameraLockedOnExternal(), 1);
    EXPECT_EQ(ProjectionPlane, 260.0f);
    EXPECT_TRUE(Immune(me));
    Vec3 tower{100, -10, 50};
    // Yaw 0.5 and tilt -0.3 at distance 40 give an offset of about (18.3, -11.8, -33.5), so the
    // camera stands near (118.3, -21.8, 16.5).
    Vec3 want = tower + Vec3{std::sin(0.5f) * 40.0f * std::cos(-0.3f), std::sin(-0.3f) * 40.0f,
                             -std::cos(0.5f) * 40.0f * std::cos(-0.3f)};
    for (; gPacketCounter < 13; ++gPacketCounter) {
        Pro[0]->LandFace = &someFace;
        DoCameraLock();
        EXPECT_NEAR(Length(Camera() - want), 0.0f, 1e-3f) << gPacketCounter;
        Vec3 look = tower - Camera();
        // The camera's heading must be a unit vector pointing at the tower, as only then is its
        // dot product with the normalised look vector 1.
        EXPECT_NEAR(Dot(GetR(Pro[0]->Dof), look * (1.0f / Length(look))), 1.0f, 1e-4f);
        EXPECT_TRUE(Immune(me));
        EXPECT_EQ(IsCameraLockedOnExternal(), 1);
    }
    HideDisplay = 1;
    Pro[0]->LandFace = &someFace;
    DoCameraLock();
    EXPECT_EQ(Camera().x, 1.0f);
    EXPECT_EQ(Camera().z, 3.0f);
    EXPECT_EQ(Pro[0]->LandFace, nullptr);
    EXPECT_EQ(IsCameraLockedOnExternal(), 0);
    EXPECT_EQ(HideDisplay, 0);
    EXPECT_FALSE(Immune(me));
    // The projection distance is given back only at the level's end.
    EXPECT_EQ(ProjectionPlane, 260.0f);
    ++gPacketCounter;
    DoCameraLock();
    EXPECT_EQ(Camera().x, 1.0f);
    ResetCameraLockSystem();
    EXPECT_EQ(ProjectionPlane, 240.0f);
}

TEST_F(CameraLock, TwoLocksInARowGiveBackTheDistanceFromBeforeTheFirst) {
    // The first frame moves the camera and the lock has already changed the projection distance.
    // The second lock must not save these as the state to return to, or the end would give 260 and
    // a camera beside the tower.
    LockCameraOnObj("tower", 100, 40.0f, 0, 0);
    DoCameraLock();
    LockCameraOnObj("tower", 100, 40.0f, 1, 0);
    ResetCameraLockSystem();
    EXPECT_EQ(ProjectionPlane, 240.0f);
    EXPECT_EQ(Camera().x, 1.0f);  // the level's end puts the camera back too
    EXPECT_EQ(IsCameraLockedOnExternal(), 0);
    // And a later level's end leaves the distance alone.
    ProjectionPlane = 300.0f;
    ResetCameraLockSystem();
    EXPECT_EQ(ProjectionPlane, 300.0f);
}

TEST_F(CameraLock, MakesTheOnlyHumanImmuneButNotOneOfTwo) {
    OrgPlayerStruct* first = Human(0, 0, 0);
    OrgPlayerStruct* second = Human(50, 0, 0);
    LockCameraOnObj("tower", 5, 40.0f, 0, 0);
    EXPECT_FALSE(Immune(first));
    EXPECT_FALSE(Immune(second));
    EXPECT_EQ(IsCameraLockedOnExternal(), 1);
    // A null name leaves the running lock as it is, including the object it looks at.
    LockCameraOnObj(nullptr, 5, 40.0f, 0, 0);  // nothing
    EXPECT_STREQ(lockCameraObjName, "tower");
}

TEST_F(CameraLock, OnAnUnknownObjectEndsInTheNextFrame) {
    // The name is not checked when the lock is taken. The lock counts as running until the next
    // DoCameraLock looks for the object and finds none.
    LockCameraOnObj("nothing", 100, 40.0f, 0, 0);
    EXPECT_EQ(IsCameraLockedOnExternal(), 1);
    DoCameraLock();
    EXPECT_EQ(IsCameraLockedOnExternal(), 0);
    EXPECT_EQ(Camera().x, 1.0f);
    // The lock ended a frame ago, yet the next DoCameraLock still writes the saved position over
    // this one.
    SetR(Pro[0]->Position, 7, 8, 9);  // moved by the view meanwhile
    DoCameraLock();
    EXPECT_EQ(Camera().x, 1.0f);  // put back where the lock found it
}

}  // namespace
