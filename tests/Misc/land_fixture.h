// The landscape of the land tests: one library and one landscape per test
// process (the landscape is set up once per run), with a recording texture entry
// and a recording frame function in the renderer table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/shell/Tessary.h"
#include "datakit/datakit.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "rig/textures.h"
#include "platform/crt.h"
#include "testutil.h"

namespace landtest {

// A long strip (a face walk from one end to the other is longer than the walk's
// depth limit), jittered, with a lake in a bowl at its west part and a slope
// rising to the east.
constexpr float kCell = 40.0f;
constexpr int kCellsX = 160, kCellsZ = 12;
constexpr float kMinX = -3200.0f, kMinZ = -240.0f;
constexpr float kMaxX = kMinX + kCellsX * kCell, kMaxZ = kMinZ + kCellsZ * kCell;
constexpr float kLakeX = -1000.0f, kLakeZ = 0.0f, kLakeRadius = 200.0f, kLakeDepth = 60.0f;
constexpr float kSlopeStart = 1000.0f, kSlope = 0.25f;

inline float TestHeight(float x, float z) {
    float y = 0.0f;
    if (x > kSlopeStart) y -= (x - kSlopeStart) * kSlope;
    float r2 = (x - kLakeX) * (x - kLakeX) + (z - kLakeZ) * (z - kLakeZ);
    if (r2 < kLakeRadius * kLakeRadius) y += kLakeDepth * (1.0f - r2 / (kLakeRadius * kLakeRadius));
    return y;
}

inline datakit::LandscapeLayout TestLandLayout() {
    datakit::LandscapeLayout layout;
    layout.name = "land";
    layout.cellsX = kCellsX;
    layout.cellsZ = kCellsZ;
    layout.cellSize = kCell;
    layout.originX = kMinX;
    layout.originZ = kMinZ;
    layout.jitter = 0.3f;
    layout.height = TestHeight;
    layout.water.push_back(datakit::WaterLayer{});  // level 0 everywhere: the lake
    return layout;
}

inline datakit::ObjectLibrary LandLibrary() {
    datakit::ObjectLibrary lib;
    lib.textures = {"moon.tga"};
    lib.entries.push_back(datakit::MakeLandscape(TestLandLayout()));
    lib.entries.push_back(datakit::MakeTetra());
    lib.entries.push_back(datakit::MakeSunMoon(0));
    lib.entries.push_back(datakit::MakeBox("crate", 10, 10, 10, 150, 110, 60));
    lib.entries.push_back(datakit::MakeBox("dome", 500, 50, 500, 90, 120, 200));
    return lib;
}

using rig::RecordTexture;
using rig::TextureRequests;

// The folder of the process's library; made by the first test that asks.
inline const std::string& LandLibraryFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("landlib");
        datakit::WriteObjectLibrary(dir + "/objects.dat", LandLibrary());
        std::filesystem::create_directories(dir + "/LEVEL1");
        return dir;
    }();
    return folder;
}

// The camera and the landscape from an empty engine, once and again whenever
// another suite of the program has emptied the engine or put another level in.
inline void EnsureLandscape() {
    static rig::KeptLevel level;
    if (level.Kept()) return;
    ResetEngine();
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(LandLibraryFolder());
    SetVideoParams(640, 480, 16);
    rig::StartLevel(400.0f, -50.0f);
    std::filesystem::current_path(back);
    level.Built();
}

inline OrgProjectStruct* Camera() { return Pro[0]; }
inline OrgObjectStruct* LandMesh() { return Pro[gLandScape]->Large; }

inline VertexStruct Point(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

// Independent point-in-face test in X and Z (doubles), with a tolerance.
inline bool InsideXZ(const OrgFaceStruct* f, double x, double z, double eps = 1e-4) {
    int n = f->nVertices;
    int sign = 0;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = f->pVertices[k];
        const VertexStruct* b = f->pVertices[(k + 1) % n];
        double c = (double(b->RX) - a->RX) * (z - a->RZ) - (double(b->RZ) - a->RZ) * (x - a->RX);
        double len = std::hypot(double(b->RX) - a->RX, double(b->RZ) - a->RZ);
        if (std::fabs(c) <= eps * len) continue;
        int s = c > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// Distance in X and Z from a point to a face (0 inside).
inline double DistanceXZ(const OrgFaceStruct* f, double x, double z) {
    if (InsideXZ(f, x, z, 0.0)) return 0.0;
    double best = 1e300;
    int n = f->nVertices;
    for (int k = 0; k < n; ++k) {
        const VertexStruct* a = f->pVertices[k];
        const VertexStruct* b = f->pVertices[(k + 1) % n];
        double dx = double(b->RX) - a->RX, dz = double(b->RZ) - a->RZ;
        double t = ((x - a->RX) * dx + (z - a->RZ) * dz) / (dx * dx + dz * dz);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(a->RX + t * dx - x, a->RZ + t * dz - z));
    }
    return best;
}

inline std::set<const OrgFaceStruct*> ViewFaces() {
    OrgObjectStruct* view = Pro[gLandView]->Large;
    return {view->OrgpFaces, view->OrgpFaces + view->nFaces};
}

class LandTest : public testing::Test {
protected:
    void SetUp() override {
        CreateTextureFunc = RecordTexture;
        EnsureLandscape();
        // The camera where the start-up puts it: an earlier test may have moved or turned it.
        InitCamera();
        std::filesystem::create_directories(dir / "LEVEL1");
        gPacketCounter = 0;
    }
    void TearDown() override {
        DrawGraphicsFunc = nullptr;
        gPacketCounter = 0;
    }
    // A new project of no entry, in use, for the face queries.
    OrgProjectStruct* Probe() {
        int k = GetProject(nullptr, 0);
        OrgProjectStruct* p = Pro[k];
        p->LandFace = nullptr;
        p->Flag &= ~PRO_PLACED;
        return p;
    }
    TempDir dir;
};

}  // namespace landtest
