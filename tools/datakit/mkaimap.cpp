// Builds a level's walkability grid files with the game's own code, as the first
// start of a level would: the level's landscape is set up and its world file
// places the objects, the grid is laid over the landscape and the land and the
// static objects are drawn into it, and "LEVEL<n>\AIMap.raw" and its byte form
// are written. Unlike the game it does not stop with "Generated a new AIMap,
// please restart." afterwards, and it never opens a window or a box, display or
// not: a broken data file ends it through the fatal path with its text on the
// standard error and exit code 1. The log goes to the standard output.
//
// Exit code: 0 when both files were written or the grid file is there already,
// 1 when they could not be written, 2 for a bad command line.
//
// Usage: mkaimap <data folder> [level [landscape]]  (defaults: 1, "land")
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Script/Scrload.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/crt.h"
#include "platform/fs.h"

namespace {

// Nothing is drawn: every texture gets the same handle.
void* AnyTexture(const char*, int) {
    static int handle;
    return &handle;
}

}  // namespace

int main(int argc, char** argv) {
    // A data tool runs without a display, wherever it is started.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: mkaimap <data folder> [level [landscape]]\n");
        return 2;
    }
    int level = argc > 2 ? std::atoi(argv[2]) : 1;
    const char* landscape = argc > 3 ? argv[3] : "land";
    std::error_code ec;
    std::filesystem::current_path(argv[1], ec);
    if (ec || level < 1) {
        std::fprintf(stderr, "mkaimap: cannot use %s, level %d\n", argv[1], level);
        return 2;
    }

    CreateTextureFunc = AnyTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = level;
    // The level's scripts decide which placed objects stay still.
    char folder[32];
    std::snprintf(folder, sizeof folder, "LEVEL%d", level);
    SetScriptPath(folder);
    OpenObjectFile();
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 0);
    InitLandFaces(landscape, nullptr, 4000.0f, 0.0f);
    // The world file's static objects are drawn into the grid too.
    char name[32];
    std::snprintf(name, sizeof name, "LEVEL%d\\World.DAT", level);
    LoadWorld(name);

    std::snprintf(name, sizeof name, "LEVEL%d\\AIMap", level);
    LoadAIMap(name, 2048, 2048, 224);
    AIMapWrite result = WriteAIMapFiles();
    std::string file = std::string(name) + ".raw";
    const char* what = result == AIMapWrite::Written  ? "written"
                       : result == AIMapWrite::Exists ? "exists already"
                                                      : "could not be written";
    std::printf("mkaimap: %s %s\n", file.c_str(), what);
    if (result == AIMapWrite::Failed) std::fprintf(stderr, "mkaimap: %s could not be written\n", file.c_str());
    return result == AIMapWrite::Failed ? 1 : 0;
}
