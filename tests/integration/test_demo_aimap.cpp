// The demo level comes with its walkability grid, built by the game's own code
// over the demo landscape and the level's static objects, so the demo never
// stops to build it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/Tessary/ai/Aimap.h"
#include "datakit/aimap.h"
#include "datakit/demomission.h"
#include "testutil.h"

TEST(DemoData, TheLevelHasItsWalkabilityGrid) {
    TempDir dir;
    std::string cmd = "'" + std::string(TEST_BINARY_DIR) + "/mkdemo' '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // The 4 km square land under 2048 x 2048 cells.
    ResetAIMapForTest();
    LoadAIMap("LEVEL1\\AIMap", 2048, 2048, 224);
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(2048, 2048);
    grid.sclX = grid.sclY = 0.5f;
    grid.orgX = grid.orgY = -2048.0f;
    EXPECT_EQ(sclX, 0.5f);
    EXPECT_EQ(orgX, -2048.0f);
    EXPECT_EQ(orgY, -2048.0f);

    // The rolling hills are walkable; only placed objects block: the tower (on the
    // north-east shore, 40 wide) with the ring around its walls, the banner (at
    // 540, -380), and
    // nothing far from every object the world file places.
    // Each placed object with the reach of its cells: the sandbags are wider than the rest.
    std::vector<std::tuple<int, int, int>> placed;
    {
        std::istringstream world(ReadFile(dir / "LEVEL1/World.DAT"));
        std::string line;
        int reach = 24;
        while (std::getline(world, line)) {
            float x, y, z;
            if (line.rfind("Name:", 0) == 0) reach = line.find("sandbags") != std::string::npos ? 80 : 24;
            if (std::sscanf(line.c_str(), "Translation: %f,%f,%f", &x, &y, &z) == 3)
                placed.push_back({WorldToAIMapX(x), WorldToAIMapY(z), reach});
        }
    }
    ASSERT_FALSE(placed.empty());
    const int towerY = WorldToAIMapY(datakit::kTowerZ);
    const int bannerX = WorldToAIMapX(540.0f), bannerY = WorldToAIMapY(-380.0f);
    auto near = [](int x, int y, int cx, int cy, int reach) { return std::abs(x - cx) <= reach && std::abs(y - cy) <= reach; };
    int blocked = 0, bannerCells = 0, stray = 0;
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) {
            if (GetIntPixelInAIMap(x, y) == 1) continue;
            grid.Cell(x, y) = 0;
            ++blocked;
            if (near(x, y, bannerX, bannerY, 14)) ++bannerCells;
            bool byAnObject = false;
            for (const auto& [cx, cy, reach] : placed) byAnObject = byAnObject || near(x, y, cx, cy, reach);
            if (!byAnObject) ++stray;
        }
    EXPECT_GT(blocked, 0);
    EXPECT_GT(bannerCells, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(GetIntPixelInAIMap(WorldToAIMapX(datakit::kTowerX - 40.0f), towerY), 4);
    EXPECT_EQ(GetIntPixelInAIMap(WorldToAIMapX(datakit::kTowerX + 40.0f), towerY), 4);
    EXPECT_EQ(GetIntPixelInAIMap(WorldToAIMapX(-600.0f), WorldToAIMapY(400.0f)), 1);

    // Both files hold that grid.
    EXPECT_TRUE(ReadFile(dir / "LEVEL1/AIMap.raw") == datakit::BuildAIMapFile(grid));
    EXPECT_TRUE(ReadFile(dir / "LEVEL1/AIMap_8bit.raw") == datakit::BuildAIMap8Bit(grid));
    ResetAIMapForTest();
}
