// The level of the AI tests: one library and one landscape per test process (the
// landscape is set up once per run), and grids written with the datakit writers.
//
// The land is 800 x 800 units from the origin, 8 x 8 cells of 100: flat up to
// x = 300, a gentle rise to x = 400, a cliff to x = 500 and flat again on top.
// With a 64 x 64 grid one cell is 12.5 units and cell c covers world X from
// 12.5 c - 6.25 to 12.5 c + 6.25.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/datakit.h"
#include "rig/enginereset.h"
#include "platform/crt.h"
#include "testutil.h"

namespace aitest {

constexpr int kGrid = 64;
constexpr float kLandSize = 800.0f;
constexpr const char* kMapName = "LEVEL1\\AIMap";

inline float LandHeight(float x, float) {
    if (x <= 300.0f) return 0.0f;
    if (x <= 400.0f) return -(x - 300.0f) * 0.3f;  // about 17 degrees: walkable
    if (x <= 500.0f) return -30.0f - (x - 400.0f) * 2.0f;  // about 63 degrees: blocked
    return -230.0f;
}

// An entry whose detail and collision meshes are the same polygons.
inline datakit::ObjEntry MeshEntry(const std::string& name, const std::vector<datakit::ObjVertex>& vertices,
                                   const std::vector<std::vector<uint16_t>>& faces) {
    datakit::ObjEntry e;
    e.name = name;
    e.detail = e.collision = vertices;
    for (const auto& ring : faces) {
        datakit::ObjFace face;
        face.vertices = ring;
        for (datakit::ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect}) m->faces.push_back(face);
    }
    for (datakit::ObjMesh* m : {&e.large, &e.medium, &e.small, &e.detect}) datakit::AutoEdges(*m);
    return e;
}

// A house standing on its base (model Y 0): walls 40 high round x, z in -20..20
// and a steep gable roof over them whose eaves reach out to x = +-35.
inline datakit::ObjEntry House() {
    std::vector<datakit::ObjVertex> v = {
        {-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20},          // 0-3 foot of the walls
        {-20, -40, -20}, {20, -40, -20}, {20, -40, 20}, {-20, -40, 20},  // 4-7 top of the walls
        {-35, -40, -20}, {-35, -40, 20}, {35, -40, -20}, {35, -40, 20},  // 8-11 eaves
        {0, -80, -20}, {0, -80, 20},                                     // 12-13 ridge
    };
    return MeshEntry("house", v,
                     {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {8, 12, 13, 9}, {10, 11, 13, 12}});
}

inline datakit::ObjectLibrary AILibrary() {
    datakit::LandscapeLayout layout;
    layout.name = "land";
    layout.cellsX = layout.cellsZ = 8;
    layout.cellSize = 100.0f;
    layout.height = LandHeight;
    datakit::ObjectLibrary lib;
    lib.textures = {"moon.tga"};
    lib.entries.push_back(datakit::MakeLandscape(layout));
    lib.entries.push_back(datakit::MakeTetra());
    lib.entries.push_back(datakit::MakeSunMoon(0));
    lib.entries.push_back(datakit::MakeBox("wall", 2, 30, 40));
    lib.entries.push_back(datakit::MakeGrid("floor", 2, 50, 0, 90, 90, 90));
    lib.entries.push_back(House());
    lib.entries.push_back(datakit::MakeBox("sheet", 0, 30, 40));  // no extent in X
    return lib;
}

inline void* AnyTexture(const char*, int) {
    static int handle;
    return &handle;
}

inline const std::string& AILibraryFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/ailib.XXXXXX";
        std::string dir = ::mkdtemp(pattern);
        datakit::WriteObjectLibrary(dir + "/objects.dat", AILibrary());
        std::filesystem::create_directories(dir + "/LEVEL1");
        static pid_t owner = ::getpid();
        static char path[64];
        std::snprintf(path, sizeof path, "%s", dir.c_str());
        std::atexit([] {
            if (::getpid() == owner) {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        });
        return dir;
    }();
    return folder;
}

// The camera and the landscape, once and again whenever another suite of the
// program has emptied the engine or put another level in.
inline void EnsureLandscape() {
    static rig::KeptLevel level;
    if (level.Kept()) return;
    ResetEngine();
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(AILibraryFolder());
    CreateTextureFunc = AnyTexture;
    OpenObjectFile();
    RunningLevel = 1;
    SetVideoParams(640, 480, 16);
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 0);
    InitLandFaces("land", nullptr, 400.0f, -50.0f);
    std::filesystem::current_path(back);
    level.Built();
}

// The blocked cells of the grid.
inline std::set<std::pair<int, int>> BlockedCells() {
    std::set<std::pair<int, int>> cells;
    for (int y = 0; y < sY; ++y)
        for (int x = 0; x < sX; ++x)
            if (GetIntPixelInAIMap(x, y) == 4) cells.insert({x, y});
    return cells;
}

// Every cell of a rectangle, corners included.
inline std::set<std::pair<int, int>> Rect(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> cells;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cells.insert({x, y});
    return cells;
}

// A test in its own folder with a level folder, a fresh grid each time and the
// projects it places freed afterwards.
class AIMapTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureLandscape();
        std::filesystem::create_directories(dir / "LEVEL1");
        ResetAIMapForTest();
    }
    void TearDown() override {
        for (int k : placed) {
            Pro[k]->Player = nullptr;
            FreeProject(Pro[k]);
        }
        ResetAIMapForTest();
    }
    // A static object of the library standing with its origin at (x, y, z).
    OrgProjectStruct* Place(const char* name, float x, float y, float z) {
        int k = GetProject(name, 1);
        placed.push_back(k);
        OrgProjectStruct* p = Pro[k];
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        PlaceProject(p, x, y, z);
        return p;
    }
    // An empty project in use, for actors' bodies.
    OrgProjectStruct* Body() {
        int k = GetProject(nullptr, 0);
        placed.push_back(k);
        return Pro[k];
    }
    // The grid laid over the landscape, all walkable (no grid file).
    void LandGrid() { LoadAIMap(kMapName, kGrid, kGrid, 224); }

    TempDir dir;
    std::vector<int> placed;
};

}  // namespace aitest
