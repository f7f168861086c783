// The demo data's landscape sets up: textured land, a lake over it, and the water cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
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
    int land = 0, linked = 0, textured = 0;
    for (int f = 0; f < nLandFaceRecords; ++f) {
        const OrgFaceStruct* face = pLandFaces[f].Face;
        land += face->alpha == 255;
        linked += pLandFaces[f].Water != nullptr;
        // The land keeps its texture as the data gives it: every coordinate within
        // 0..1, and each face spans part of the texture both ways.
        if (face->alpha != 255 || !face->TexCoords) continue;
        float minU = 2, maxU = -1, minV = 2, maxV = -1;
        for (int k = 0; k < face->nVertices; ++k) {
            minU = std::min(minU, face->TexCoords[k].u), maxU = std::max(maxU, face->TexCoords[k].u);
            minV = std::min(minV, face->TexCoords[k].v), maxV = std::max(maxV, face->TexCoords[k].v);
        }
        textured += minU >= 0.0f && maxU <= 1.0f && minV >= 0.0f && maxV <= 1.0f && maxU - minU > 0.2f &&
                    maxV - minV > 0.2f;
    }
    if (textured != land) std::printf("%d of %d land faces show their texture\n", textured, land);
    bool ok = land == 32 * 32 * 2 && textured == land && linked > 50 &&
              std::filesystem::exists(dir + "/LEVEL1/wcache.dat");
    std::exit(ok ? 0 : 2);
}

}  // namespace

TEST(DemoData, TheLevelHasALandscapeWithALake) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    EXPECT_EXIT(SetUpDemoLand(dir.path()), testing::ExitedWithCode(0), "");
}
