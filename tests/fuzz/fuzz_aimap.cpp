// The walkability grid files of a level as the level load reads them: the input
// is the grid file "LEVEL1\AIMap.raw" (first byte even) or, beside a sound
// 64 x 64 grid file, its byte form "LEVEL1\AIMap_8bit.raw" (first byte odd).
// Whatever the files hold, a grid that loads reads 1 or 4 in every cell, and any
// point maps to a cell and back without undefined arithmetic.
#include <limits>
#include <string>

#include "game/Tessary/ai/Aimap.h"
#include "datakit/aimap.h"
#include "fuzzrig.h"

namespace {

constexpr int kSize = 64;
std::string soundGrid;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("aimap", argc, argv);
    datakit::AIMapGrid grid = datakit::MakeAIMapGrid(kSize, kSize);
    datakit::BlockRect(grid, 10, 10, 20, 12);
    soundGrid = datakit::BuildAIMapFile(grid);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::RemoveFile("LEVEL1\\AIMap.raw");
    fuzz::RemoveFile("LEVEL1\\AIMap_8bit.raw");
    if (data[0] & 1) {
        fuzz::WriteFixture("LEVEL1\\AIMap.raw", soundGrid);
        fuzz::WriteInput("LEVEL1\\AIMap_8bit.raw", data + 1, size - 1);
    } else {
        fuzz::WriteInput("LEVEL1\\AIMap.raw", data + 1, size - 1);
    }
    ResetAIMapForTest();
    if (fuzz::Survives([] { LoadAIMap("LEVEL1\\AIMap", kSize, kSize, 224); })) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (int v = GetIntPixelInAIMap(x, y); v != 1 && v != 4) fuzz::Broken("cell %d,%d reads %d", x, y, v);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (float p : {0.0f, -1.0e30f, 1.0e30f, nan, 12345.0f}) {
            int x = WorldToAIMapX(p), y = WorldToAIMapY(p);
            (void)GetIntPixelInAIMap(x - 1, y + 1);
            (void)AIMapToWorldX(x);
            (void)AIMapToWorldY(y);
        }
    }
    ResetAIMapForTest();
    return 0;
}
