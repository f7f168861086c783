// The texture coordinates that the data kit gives a landscape: the land is drawn
// with clamped coordinates, so every land face must lie within 0..1 of its tile
// and meet its neighbours at the tile's seams.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "datakit/landscape.h"
#include "testutil.h"

namespace {

struct LandTextureCase {
    const char* what;
    int cells;
    float cellSize, textureSize, jitter;
    int tile;  // cells that one copy of the texture covers
};
inline void PrintTo(const LandTextureCase& c, std::ostream* os) { *os << c.what; }

class LandTexture : public testing::TestWithParam<LandTextureCase> {};

TEST_P(LandTexture, EveryLandFaceLiesWithinItsTileAndMeetsItsNeighbours) {
    const LandTextureCase& c = GetParam();
    datakit::LandscapeLayout layout;
    layout.cellsX = c.cells;
    layout.cellsZ = c.cells - 1;
    layout.cellSize = c.cellSize;
    layout.originX = -1000.0f;
    layout.originZ = 300.0f;
    layout.jitter = c.jitter;
    layout.texture = 1;
    layout.textureSize = c.textureSize;
    layout.height = [](float x, float) { return x < 0.0f ? 10.0f : -10.0f; };  // water over the west half
    datakit::WaterLayer water;
    water.texture = 2;
    layout.water.push_back(water);
    datakit::ObjEntry e = datakit::MakeLandscape(layout);

    const int nx = c.cells + 1;
    int land = 0, water_faces = 0;
    for (const datakit::ObjFace& f : e.large.faces) {
        ASSERT_EQ(f.uv.size(), f.vertices.size());
        if (f.alpha != 0) {  // water: drawn wrapping, its coordinates are free
            ++water_faces;
            continue;
        }
        ++land;
        float minU = 2, maxU = -1, minV = 2, maxV = -1;
        for (size_t k = 0; k < f.vertices.size(); ++k) {
            float u = f.uv[k].u, v = f.uv[k].v;
            ASSERT_GE(u, 0.0f);
            ASSERT_LE(u, 1.0f);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            minU = std::min(minU, u), maxU = std::max(maxU, u);
            minV = std::min(minV, v), maxV = std::max(maxV, v);
            // The corner's place in the tile is its grid column and row modulo
            // the tile, so a coordinate of 1 on one side of a seam meets 0 on the
            // other and jittered corners keep the texture with them.
            int gx = f.vertices[k] % nx, gz = f.vertices[k] / nx;
            float su = u * static_cast<float>(c.tile), sv = v * static_cast<float>(c.tile);
            EXPECT_FLOAT_EQ(su, std::round(su));
            EXPECT_EQ(static_cast<int>(std::lround(su)) % c.tile, gx % c.tile) << "column " << gx;
            EXPECT_EQ(static_cast<int>(std::lround(sv)) % c.tile, gz % c.tile) << "row " << gz;
        }
        // One cell of the texture's tile across and down: the land shows the
        // texture at its size, not one texel smeared.
        EXPECT_FLOAT_EQ(maxU - minU, 1.0f / static_cast<float>(c.tile));
        EXPECT_FLOAT_EQ(maxV - minV, 1.0f / static_cast<float>(c.tile));
    }
    EXPECT_EQ(land, 2 * c.cells * (c.cells - 1));
    EXPECT_GT(water_faces, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LandTexture,
    testing::Values(LandTextureCase{"ThreeCellsATileJittered", 10, 128.0f, 400.0f, 0.25f, 3},
                    LandTextureCase{"TextureSmallerThanACell", 6, 40.0f, 30.0f, 0.0f, 1},
                    LandTextureCase{"TilesThatDoNotDivideTheLand", 11, 100.0f, 400.0f, 0.3f, 4}),
    NamedByWhat());

}  // namespace
