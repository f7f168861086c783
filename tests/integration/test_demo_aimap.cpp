// The demo level comes with its walkability grid, built by the game's own code
// over the demo landscape, so the demo never stops to build it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Tessary/ai/Aimap.h"
#include "datakit/aimap.h"
#include "testutil.h"

TEST(DemoData, TheLevelHasItsWalkabilityGrid) {
    TempDir dir;
    std::string cmd = "'" + std::string(TEST_BINARY_DIR) + "/mkdemo' '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // The 4 km square land under 2048 x 2048 cells, its rolling hills all walkable.
    datakit::AIMapGrid expected = datakit::MakeAIMapGrid(2048, 2048);
    expected.sclX = expected.sclY = 0.5f;
    expected.orgX = expected.orgY = -2048.0f;
    EXPECT_TRUE(ReadFile(dir / "LEVEL1/AIMap.raw") == datakit::BuildAIMapFile(expected));
    EXPECT_TRUE(ReadFile(dir / "LEVEL1/AIMap_8bit.raw") == datakit::BuildAIMap8Bit(expected));

    // The game loads them as they are.
    ResetAIMapForTest();
    LoadAIMap("LEVEL1\\AIMap", 2048, 2048, 224);
    EXPECT_EQ(WorldToAIMapX(-600.0f), 724);
    EXPECT_EQ(GetIntPixelInAIMap(724, 1224), 1);
    ResetAIMapForTest();
}
