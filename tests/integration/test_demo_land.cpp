// The demo data's landscape sets up: land, a lake over it, and the water cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Direct3d/RenderTable.h"
#include "Misc/Land.h"
#include "rig/level.h"
#include "rig/textures.h"
#include "testutil.h"

namespace {

// Sets the demo level's landscape up and ends with 0 when it has land, water over
// it and a water cache on disk.
void SetUpDemoLand(const std::string& dir) {
    std::filesystem::current_path(dir);
    CreateTextureFunc = rig::AnyTexture;
    SetVideoParams(640, 480, 16);
    rig::StartLevel(4000.0f);
    int land = 0, linked = 0;
    for (int f = 0; f < nLandFaceRecords; ++f) {
        land += pLandFaces[f].Face->alpha == 255;
        linked += pLandFaces[f].Water != nullptr;
    }
    bool ok = land == 32 * 32 * 2 && linked > 50 && std::filesystem::exists(dir + "/LEVEL1/wcache.dat");
    std::exit(ok ? 0 : 2);
}

}  // namespace

TEST(DemoData, TheLevelHasALandscapeWithALake) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    EXPECT_EXIT(SetUpDemoLand(dir.path()), testing::ExitedWithCode(0), "");
}
