// A level's map files: the matrix "LEVEL%d\MAPMTX.DAT" and the objectives
// "LEVEL%d\MAPOBJ.TXT", then the map drawn with every objective done and every
// marker type at a few places. The input's first byte is the matrix file's
// length (0: no matrix file), its bytes follow, the rest is the objectives file.
// Neither file is ever fatal; the replaced tile is one of the four or none, and
// whatever the matrix holds, drawing stays within what a quad's corners can hold.
#include <cmath>

#include "engine/Direct3d/RenderTable.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/Tessary.h"
#include "fuzzrig.h"

namespace {

int quads = 0;

void Count(void*, Draw2DStruct* q) {
    ++quads;
    for (float t : {q->u[0], q->u[1], q->u[2], q->u[3], q->v[0], q->v[1], q->v[2], q->v[3]})
        if (!std::isfinite(t)) fuzz::Broken("a texture coordinate that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Begin("levelmap", argc, argv);
    fuzz::FreshEngine();
    RunningLevel = 1;
    ScreenWidth = 1024;
    ScreenHeight = 768;
    Draw2DTexture = Count;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetLevelMapForTest();
    size_t matrix = size ? data[0] : 0;
    if (matrix > size - (size ? 1 : 0)) matrix = size ? size - 1 : 0;
    if (matrix) fuzz::WriteInput("LEVEL1\\MAPMTX.DAT", data + 1, matrix);
    else fuzz::RemoveFile("LEVEL1\\MAPMTX.DAT");
    size_t rest = size ? 1 + matrix : 0;
    fuzz::WriteInput("LEVEL1\\MAPOBJ.TXT", data + rest, size - rest);
    if (!fuzz::Survives([] { SetupLevelMap(); })) fuzz::Broken("the map files are fatal");
    if (replacedMap < -1 || replacedMap > 3) fuzz::Broken("replaced tile %d", replacedMap);
    for (const missionObjectives& o : mObjList)
        if (o.completed) fuzz::Broken("an objective done on loading");

    DoneObjective(MAX_OBJECTIVES, 1);
    quads = 0;
    DoLevelMap();
    if (quads < 4) fuzz::Broken("the map without its tiles");
    const float places[][2] = {{0, 0}, {1e4f, -1e4f}, {-3e38f, 3e38f}, {2.5e9f, 0}};
    for (int type = -1; type <= MARKER_ROWS; ++type)
        for (const auto& p : places) {
            VertexStruct at = {};
            at.RX = p[0];
            at.RZ = p[1];
            ShowMarker(at, type, 0.7f);
        }
    return 0;
}
