/*
 * Checks the grid of walkable cells: reading it from its bit file or byte form, converting between
 * world and cell coordinates, drawing slopes and objects into it, and writing both files. A cell
 * reads as 4 when blocked, 1 when walkable and 0 outside the grid. The grid is global and is set
 * up once per run, so a test that needs another one calls ResetAIMapForTest first. Drawing tests
 * start from LandGrid, which lays a 64 x 64 grid over the landscape, and compare the blocked cells
 * as a set of (x, y) pairs. Fatal errors are tested in a child process, whose changes to the
 * globals are lost while its files stay on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "ai_fixture.h"
#include "datakit/binary.h"

using namespace aitest;

namespace {

// A 16 x 4 grid with its own scale and origin.
datakit::AIMapGrid SmallGrid() {
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(16, 4);
    grid.sclX = 0.5f;
    grid.sclY = 0.25f;
    grid.orgX = 100.0f;
    grid.orgY = -50.0f;
    return grid;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void WriteGrid(const TempDir& dir, const datakit::AIMapGrid& grid) {
    ASSERT_TRUE(datakit::WriteAIMapFile(dir / "LEVEL1/AIMap.raw", grid));
}

// Widens each cell to the 3 x 3 block round it, as drawing does; overlapping blocks merge in the
// set. It does not clip at the grid's border, so the centres must lie inside.
std::set<std::pair<int, int>> Dilate(const std::set<std::pair<int, int>>& centres) {
    std::set<std::pair<int, int>> cells;
    for (auto [x, y] : centres)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) cells.insert({x + dx, y + dy});
    return cells;
}

// The grid the test landscape gives: the cliff's cells and the ring round them.
datakit::AIMapGrid LandscapeGrid() {
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(kGrid, kGrid);
    grid.sclX = grid.sclY = kGrid / kLandSize;
    grid.orgX = grid.orgY = 0.0f;
    datakit::BlockRect(grid, 31, 1, 41, kGrid - 2);
    return grid;
}

}  // namespace

TEST_F(AIMapTest, AHandWrittenGridReadsBitsLeastSignificantFirstAndMapsWithItsHeader) {
    // The header takes 24 bytes: width and height as integers, then the x and y scale and the x
    // and y origin as floats.
    std::string file;
    datakit::PutI32(file, 16);
    datakit::PutI32(file, 4);
    datakit::PutF32(file, 0.5f);
    datakit::PutF32(file, 0.25f);
    datakit::PutF32(file, 100.0f);
    datakit::PutF32(file, -50.0f);
    // Two bytes make a row of 16 cells, and a cleared bit blocks. FE in byte 0 clears bit 0, cell
    // (0,0); 7F in byte 2 clears bit 7 of row 1, cell (7,1); FE in byte 5 clears bit 0 of the
    // second half of row 2, cell (8,2).
    file += std::string("\xFE\xFF\x7F\xFF\xFF\xFE\xFF\xFF", 8);  // cells (0,0), (7,1) and (8,2) blocked
    WriteFile(dir / "LEVEL1/AIMap.raw", file);

    LogCapture log;
    LoadAIMap(kMapName, 16, 4, 224);
    std::string text = log.Take();
    EXPECT_NE(text.find("-- LoadAIMap --\norg: 100.000000 -50.000000\nscl: 0.500000 0.250000\nsize: 16 4\n"),
              std::string::npos)
        << text;

    struct Case {
        int x, y, value;
    };
    // The neighbours of the blocked cells are read too, so a reversed bit order or a row shifted
    // by a byte would show. The last four cases lie just past each edge.
    for (Case c : {Case{0, 0, 4}, {1, 0, 1}, {7, 1, 4}, {6, 1, 1}, {8, 1, 1}, {8, 2, 4}, {9, 2, 1}, {15, 3, 1},
                   {-1, 0, 0}, {16, 0, 0}, {0, -1, 0}, {0, 4, 0}})
        EXPECT_EQ(GetIntPixelInAIMap(c.x, c.y), c.value) << c.x << "," << c.y;

    EXPECT_EQ(WorldToAIMapX(100.0f), 0);
    // Half a cell is added before the fraction is cut: (102.9 - 100) * 0.5 + 0.5 is 1.95 and gives
    // 1, while 103.0 gives exactly 2.
    EXPECT_EQ(WorldToAIMapX(102.9f), 1);  // rounds to the nearest cell
    EXPECT_EQ(WorldToAIMapX(103.0f), 2);
    EXPECT_EQ(WorldToAIMapY(-46.0f), 1);
    EXPECT_EQ(WorldToAIMapX(99.5f), 0);  // truncation toward zero
    // The way back divides by the scale and adds the origin: 2 / 0.5 + 100 = 104.
    EXPECT_FLOAT_EQ(AIMapToWorldX(2), 104.0f);
    EXPECT_FLOAT_EQ(AIMapToWorldY(1), -46.0f);

    // Far and non-finite points land outside, with room for a neighbour.
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Converting NaN or a value beyond the int range to int is undefined in C++, so these must be
    // caught before the cast. The resulting cell must also leave room for adding or subtracting 1
    // without overflow, as callers look at neighbours.
    for (float x : {1e30f, -1e30f, nan, inf, -inf}) {
        int cell = WorldToAIMapX(x);
        EXPECT_EQ(GetIntPixelInAIMap(cell, 0), 0) << x;
        EXPECT_EQ(GetIntPixelInAIMap(cell - 1, 0), 0) << x;
        EXPECT_EQ(GetIntPixelInAIMap(cell + 1, 0), 0) << x;
        EXPECT_EQ(GetIntPixelInAIMap(0, WorldToAIMapY(x) + 1), 0) << x;
    }

    // Set up once per run: a second call changes nothing.
    LoadAIMap("LEVEL2\\AIMap", 2048, 2048, 100);
    EXPECT_EQ(sX, 16);
    EXPECT_EQ(aiMapName, kMapName);
    EXPECT_EQ(bitBoundary, 224);
}

// Before any load even cell (0,0) counts as outside, so a lookup needs no check that a grid
// exists.
TEST_F(AIMapTest, WithoutAGridEveryCellIsOutside) {
    for (auto [x, y] : {std::pair{0, 0}, {10, 10}, {-1, 5}}) EXPECT_EQ(GetIntPixelInAIMap(x, y), 0);
}

TEST_F(AIMapTest, WithoutTheFileTheGridLiesAllWalkableOverTheLandscape) {
    LogCapture log;
    LandGrid();
    std::string text = log.Take();
    EXPECT_NE(text.find("SetAIMapBBoxFromObject "), std::string::npos);
    EXPECT_NE(text.find("-- SetupAIMap --\norg: 0.000000 0.000000\nscl: 0.080000 0.080000\nsize: 64 64\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(BlockedCells().empty());
    EXPECT_EQ(GetIntPixelInAIMap(63, 63), 1);
    // 800 * 0.08 is 64, while the last column is 63.
    EXPECT_EQ(WorldToAIMapX(800.0f), 64);  // the far edge rounds to just outside
    // Setting up an empty grid writes nothing to disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/AIMap.raw"));
}

TEST_F(AIMapTest, TheByteFormWinsCellByCellAndNothingElseIsWritten) {
    datakit::AIMapGrid grid = SmallGrid();
    // The two forms block different cells. Only (5,2) may be blocked after the load: the byte form
    // replaces the bits and is not merged with them.
    grid.Cell(3, 1) = 0;
    WriteGrid(dir, grid);
    datakit::AIMapGrid edited = SmallGrid();
    edited.Cell(5, 2) = 0;
    ASSERT_TRUE(datakit::WriteAIMap8Bit(dir / "LEVEL1/AIMap_8bit.raw", edited, 7));  // any nonzero byte walks

    LoadAIMap(kMapName, 16, 4, 224);
    EXPECT_EQ(BlockedCells(), (std::set<std::pair<int, int>>{{5, 2}}));
    // A missing byte form is reported by the return value 0 and is not fatal.
    EXPECT_EQ(Load8BitMap("LEVEL1\\missing_8bit.raw"), 0);

    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "LEVEL1")) files.insert(e.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"AIMap.raw", "AIMap_8bit.raw"}));
    // The edited cells stay in memory: the bit file keeps its old contents byte for byte.
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap.raw"), datakit::BuildAIMapFile(grid));
}

// One defect put into an otherwise valid grid. In the message a dot stands for the backslash of
// the map's path.
struct BrokenGrid {
    const char* what;
    void (*edit)(datakit::AIMapGrid&);
    const char* message;
};

void PrintTo(const BrokenGrid& c, std::ostream* os) {
    *os << c.what;
}

class BrokenGridTest : public AIMapTest, public testing::WithParamInterface<BrokenGrid> {};

TEST_P(BrokenGridTest, IsFatal) {
    datakit::AIMapGrid grid = SmallGrid();
    GetParam().edit(grid);
    WriteGrid(dir, grid);
    // EXPECT_EXIT runs the load in a child process, so the exit does not end the test program.
    EXPECT_EXIT(LoadAIMap(kMapName, 16, 4, 224), testing::ExitedWithCode(1), GetParam().message);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The short body has 7 of its 8 bytes after the 24 of the header, and the short header ends inside
// the height. A scale of zero would make the way back to world coordinates divide by zero, and a
// NaN or infinite value would spoil every conversion.
INSTANTIATE_TEST_SUITE_P(
    AIMap, BrokenGridTest,
    testing::Values(BrokenGrid{"width", [](datakit::AIMapGrid& g) { g.headerSX = 2048; }, "Error: AiMap Size \\(LEVEL1.AIMap.raw\\)"},
                    BrokenGrid{"height", [](datakit::AIMapGrid& g) { g.headerSY = 5; }, "Error: AiMap Size \\(LEVEL1.AIMap.raw\\)"},
                    BrokenGrid{"short_body", [](datakit::AIMapGrid& g) { g.truncateTo = 24 + 7; },
                               "Could not load aimap dat file \\(LEVEL1.AIMap.raw\\)"},
                    BrokenGrid{"short_header", [](datakit::AIMapGrid& g) { g.truncateTo = 6; },
                               "Could not load aimap dat file \\(LEVEL1.AIMap.raw\\)"},
                    BrokenGrid{"zero_scale", [](datakit::AIMapGrid& g) { g.sclX = 0; }, "AIMap.raw: bad scale"},
                    BrokenGrid{"negative_scale", [](datakit::AIMapGrid& g) { g.sclY = -1; }, "AIMap.raw: bad scale"},
                    BrokenGrid{"infinite_scale", [](datakit::AIMapGrid& g) { g.sclX = kInf; }, "AIMap.raw: bad scale"},
                    BrokenGrid{"nan_scale", [](datakit::AIMapGrid& g) { g.sclY = kNaN; }, "AIMap.raw: bad scale"},
                    BrokenGrid{"nan_origin", [](datakit::AIMapGrid& g) { g.orgX = kNaN; }, "AIMap.raw: bad scale"},
                    BrokenGrid{"infinite_origin", [](datakit::AIMapGrid& g) { g.orgY = -kInf; },
                               "AIMap.raw: bad scale"}),
    [](const testing::TestParamInfo<BrokenGrid>& info) { return std::string(info.param.what); });

TEST_F(AIMapTest, ASizeTheGridCannotTakeIsFatalNamingTheMap) {
    // Twelve cells would fill only one and a half bytes of a packed row, and zero rows leave no
    // grid at all.
    for (auto [x, y] : {std::pair{12, 4}, std::pair{16, 0}}) {
        std::string text = "LoadAIMap: bad size " + std::to_string(x) + " x " + std::to_string(y) + " \\(LEVEL1.AIMap\\)";
        EXPECT_EXIT(LoadAIMap(kMapName, x, y, 224), testing::ExitedWithCode(1), text);
    }
}

TEST_F(AIMapTest, AShortByteFormIsFatal) {
    datakit::AIMapGrid grid = SmallGrid();
    WriteGrid(dir, grid);
    // Writes 63 bytes for 64 cells. The bit file beside it is valid, so the error can only come
    // from the byte form.
    ASSERT_TRUE(datakit::WriteAIMap8Bit(dir / "LEVEL1/AIMap_8bit.raw", grid, 255, 16 * 4 - 1));
    EXPECT_EXIT(LoadAIMap(kMapName, 16, 4, 224), testing::ExitedWithCode(1),
                "8bit aimap size does not fit the 1-bit version \\(LEVEL1.AIMap_8bit.raw\\)");
}

TEST_F(AIMapTest, ALandscapeThatIsMissingOrFlatInXIsFatal) {
    EXPECT_EXIT(
        {
            gLandScape = -1;
            LandGrid();
        },
        testing::ExitedWithCode(1), "No project in SetAIMapBBoxFromObject\\(\\)");
    // The scale is the number of cells divided by the landscape's extent, so a sheet without width
    // would mean a division by zero.
    EXPECT_EXIT(
        {
            gLandScape = Place("sheet", 100, 0, 100)->ProInx;
            LandGrid();
        },
        testing::ExitedWithCode(1), "no extent in X or Z");
}

// ---- drawing ----

TEST_F(AIMapTest, TrianglesBlockByTheirSlopeValueWithARingAndNeverTheBorder) {
    LandGrid();
    struct Case {
        const char* what;
        uint8_t value;
        float x0, z0, x1, z1, x2, z2;
        std::set<std::pair<int, int>> blocked;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Columns and rows 1 to 62: the most that drawing can ever block.
    std::set<std::pair<int, int>> interior = Rect(1, 1, kGrid - 2, kGrid - 2);
    // With 0.08 cells per unit, 100.5 and 103.0 both round to cell 8. The far corners lie hundreds
    // of thousands of cells away, so the triangle has to be clipped to the grid. The triangle
    // centred on the border falls in cell (0,0) and does not block its inner neighbour (1,1)
    // either.
    const Case cases[] = {
        // All three corners in cell (8, 8): its 3 x 3 cells.
        {"sub-cell", 0, 100.5f, 100.5f, 103.0f, 100.5f, 100.5f, 103.0f, Rect(7, 7, 9, 9)},
        {"at the boundary", 224, 100.5f, 100.5f, 103.0f, 100.5f, 100.5f, 103.0f, Rect(7, 7, 9, 9)},
        {"above the boundary", 225, 100.5f, 100.5f, 103.0f, 100.5f, 100.5f, 103.0f, {}},
        // Cells 10..12 of row 20.
        {"a sliver", 0, 125.0f, 250.0f, 155.0f, 250.0f, 140.0f, 250.3f, Rect(9, 19, 13, 21)},
        {"covering the grid", 0, -100.0f, -100.0f, 2000.0f, -100.0f, -100.0f, 2000.0f, interior},
        {"far corners", 0, -1e7f, -1e7f, 3e7f, -1e7f, -1e7f, 3e7f, interior},
        {"a corner not a number", 0, nan, 100.0f, 103.0f, 100.5f, 100.5f, 103.0f, {}},
        {"centred on the border", 0, 1.0f, 1.0f, 3.0f, 1.0f, 1.0f, 3.0f, {}},
    };
    for (const Case& c : cases) {
        // Blocked cells stay until the reset, and without it LandGrid would keep the grid of the
        // case before.
        ResetAIMapForTest();
        LandGrid();
        DrawTriangleInAIMap(c.value, 1, c.x0, c.z0, c.x1, c.z1, c.x2, c.z2);
        EXPECT_EQ(BlockedCells(), c.blocked) << c.what;
    }
}

TEST_F(AIMapTest, AWallRisingFromItsBaseBlocksItsCellsAndTheRingAround) {
    LandGrid();
    // 4 x 80 units round (200, 300), standing on the ground.
    AddObjectToAIMap(Place("wall", 200.0f, -30.0f, 300.0f), 1);
    // In x the wall spans 198 to 202, which is cell 16; in z 260 to 340, which is cells 21 to 27.
    // The ring makes that 15 to 17 and 20 to 28.
    EXPECT_EQ(BlockedCells(), Rect(15, 20, 17, 28));
}

TEST_F(AIMapTest, AHouseBlocksAlongItsWallsButNotUnderItsRoof) {
    LandGrid();
    AddObjectToAIMap(Place("house", 150.0f, 0.0f, 600.0f), 1);
    // The walls run along columns 10 and 14 and rows 46 and 50; the steep roof
    // reaches out to columns 9 and 15 and would block 8..16 and the inside.
    std::set<std::pair<int, int>> walls;
    for (int i = 10; i <= 14; ++i) walls.insert({i, 46}), walls.insert({i, 50});
    for (int i = 46; i <= 50; ++i) walls.insert({10, i}), walls.insert({14, i});
    // Widening columns 10 and 14 reaches 11 and 13, and rows 46 and 50 reach 47 and 49, so the
    // single cell (12,48) in the middle stays free.
    EXPECT_EQ(BlockedCells(), Dilate(walls));
    EXPECT_EQ(GetIntPixelInAIMap(12, 48), 1);
}

TEST_F(AIMapTest, FlatAndGentleGroundBlocksNothingTheCliffBlocks) {
    LandGrid();
    AddObjectToAIMap(Place("floor", 100.0f, 0.0f, 100.0f), 0);  // drawn as ground: every face
    EXPECT_TRUE(BlockedCells().empty());
    AddObjectToAIMap(Pro[gLandScape], 0);
    // The same call that leaves the flat floor open blocks the cliff, so the slope decides and not
    // the way the object is drawn.
    EXPECT_EQ(BlockedCells(), Rect(31, 1, 41, kGrid - 2));
}

// ---- building the files ----

TEST_F(AIMapTest, WithoutTheFileMakeAIMapWritesBothFilesAndStops) {
    LandGrid();
    // The child process draws the grid, writes the files and exits. The grid in this process stays
    // empty, but the files are there to be read below.
    EXPECT_EXIT(MakeAIMap(), testing::ExitedWithCode(1), "Generated a new AIMap, please restart\\.");
    datakit::AIMapGrid expected = LandscapeGrid();
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap.raw"), datakit::BuildAIMapFile(expected));
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap_8bit.raw"), datakit::BuildAIMap8Bit(expected));
    // The data goes to a temporary name first; none may be left over once the file is complete.
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/AIMap.raw.tmp"));

    // The next start loads them.
    ResetAIMapForTest();
    LandGrid();
    EXPECT_EQ(BlockedCells(), Rect(31, 1, 41, kGrid - 2));
}

TEST_F(AIMapTest, TheDataKitsWriteBuildsBothFilesWithoutStopping) {
    LandGrid();
    EXPECT_EQ(WriteAIMapFiles(), AIMapWrite::Written);
    datakit::AIMapGrid expected = LandscapeGrid();
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap.raw"), datakit::BuildAIMapFile(expected));
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap_8bit.raw"), datakit::BuildAIMap8Bit(expected));
    // A second call finds the file, leaves it alone and reports that instead of writing again.
    EXPECT_EQ(WriteAIMapFiles(), AIMapWrite::Exists);
}

TEST_F(AIMapTest, MakeAIMapDrawsStaticVisibleObjectsOnly) {
    LandGrid();
    // Only this wall may be drawn. Each of the four after it breaks one condition: it moves, is
    // invisible, has the no-impulse flag or belongs to a player.
    Place("wall", 200.0f, -30.0f, 300.0f);
    Place("wall", 200.0f, -30.0f, 100.0f)->Flag |= PRO_MOVES;
    Place("wall", 100.0f, -30.0f, 300.0f)->Flag &= ~PRO_VISIBLE;
    Place("wall", 100.0f, -30.0f, 100.0f)->Flag |= PRO_NOIMPULSE;
    OrgPlayerStruct owner{};
    Place("wall", 100.0f, -30.0f, 600.0f)->Player = &owner;
    DrawAIMap();
    std::set<std::pair<int, int>> expected = Rect(31, 1, 41, kGrid - 2);
    expected.merge(Rect(15, 20, 17, 28));
    EXPECT_EQ(BlockedCells(), expected);
}

TEST_F(AIMapTest, WithTheFileMakeAIMapReturns) {
    datakit::AIMapGrid grid = LandscapeGrid();
    // The landscape itself would never block this cell, so finding it blocked later proves that
    // the grid came from the file.
    grid.Cell(5, 5) = 0;
    WriteGrid(dir, grid);
    LandGrid();
    LogCapture log;
    // Returns here instead of ending the process, because the file exists. It does not add the
    // missing byte form either.
    MakeAIMap();
    EXPECT_NE(log.Take().find("Check if i can load the map...passed the test\n"), std::string::npos);
    EXPECT_EQ(GetIntPixelInAIMap(5, 5), 4);
    EXPECT_EQ(GetIntPixelInAIMap(35, 5), 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1/AIMap_8bit.raw"));
}

TEST_F(AIMapTest, AGridFileThatCannotBeWrittenLeavesTheRunGoing) {
    // Without the folder the file cannot be created. MakeAIMap then returns, leaves the grid
    // walkable everywhere and does not make the folder.
    std::filesystem::remove_all(dir / "LEVEL1");
    LandGrid();
    MakeAIMap();
    EXPECT_TRUE(BlockedCells().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "LEVEL1"));
}

TEST_F(AIMapTest, AByteFormThatCannotBeWrittenIsFatalAfterTheGridFile) {
    // A directory already holds the temporary's name, so opening a file there fails.
    std::filesystem::create_directories(dir / "LEVEL1/AIMap_8bit.raw.tmp");  // the temporary cannot be made
    LandGrid();
    EXPECT_EXIT(MakeAIMap(), testing::ExitedWithCode(1), "could not write ai map 8-bit map");
    // The bit file is written before the byte form and stays, complete, after the failure.
    EXPECT_EQ(ReadFile(dir / "LEVEL1/AIMap.raw"), datakit::BuildAIMapFile(LandscapeGrid()));
}

TEST_F(AIMapTest, MakeAIMapWithoutALandscapeIsFatal) {
    // The grid is set up while the landscape still exists, so the error comes from MakeAIMap's own
    // check and not from the one met during setup.
    LandGrid();
    EXPECT_EXIT(
        {
            gLandScape = -1;
            MakeAIMap();
        },
        testing::ExitedWithCode(1), "Landscape not loaded");
}
