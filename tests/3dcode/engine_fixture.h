// Shared set-up of the engine tests: the engine as it stands before its first
// record, the camera project, a recording texture entry of the renderer table,
// and one object library file per test process, opened afresh by every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "datakit/datakit.h"
#include "rig/enginereset.h"
#include "rig/textures.h"
#include "testutil.h"

namespace enginetest {

using rig::RecordTexture;
using rig::TextureHandle;
using rig::TextureRequests;

// A new free project. (Pro may move while the project is made: index it after.)
inline OrgProjectStruct* FreshProject() {
    int k = MallocNewProject(-1);
    return Pro[k];
}

// Entry 0 of Pro is the camera; it stays in use so that no test hands it out.
inline void EnsureCamera() {
    if (PMax == 0) GetProject(nullptr, 0);
}

// A textured tank with every face flag, the edge cases of the texture-coordinate
// shift, and two meshes of detail that use different parts of the vertex block.
inline datakit::ObjEntry TankEntry() {
    datakit::ObjEntry e = datakit::MakeBox("Tank", 20, 10, 30, 100, 150, 200, 0);
    e.detail.push_back({0, -40, 0});  // used by the large mesh only
    datakit::ObjFace turret;
    turret.vertices = {8, 2, 3};
    turret.flags = datakit::kFaceTwoSided | datakit::kFaceColorKey | datakit::kFaceAdditive | datakit::kFaceDetail1 |
                   datakit::kFaceDetail4;
    turret.red = 200, turret.green = 100, turret.blue = 50, turret.alpha = 255;
    turret.texture = 1;
    turret.uv = {{1.25f, -2.5f}, {2.5f, -1.25f}, {1.75f, -2.0f}};
    e.large.faces.push_back(turret);
    datakit::ObjFace straddle;
    straddle.vertices = {0, 1, 3};
    straddle.flags = datakit::kFaceHidden;
    straddle.alpha = 0;
    straddle.texture = 1;
    straddle.uv = {{-0.5f, 0.25f}, {0.5f, 0.75f}, {0.0f, 0.5f}};
    e.large.faces.push_back(straddle);
    datakit::AutoEdges(e.large);
    e.collision.push_back({0, -60, 0});  // a collision vertex no face uses
    return e;
}

inline datakit::ObjectLibrary StandardLibrary() {
    datakit::ObjectLibrary lib;
    lib.textures = {"Crate.TGA", "tread.tga"};
    lib.entries.push_back(datakit::MakeBox("Box", 10, 10, 10, 160, 120, 80, 0));
    lib.entries.push_back(TankEntry());
    datakit::ObjEntry empty;
    empty.name = "marker";
    lib.entries.push_back(empty);
    datakit::ObjEntry lonely = datakit::MakeBox("lonely", 5, 5, 5);
    lonely.detail.push_back({100, 100, 100});  // no face uses it
    lib.entries.push_back(lonely);
    lib.entries.push_back(datakit::MakeBox("ABCDEFGHIJKLM", 1, 1, 1));  // 13 bytes, no NUL
    lib.entries.push_back(datakit::MakeBox("abc", 2, 2, 2));
    lib.entries.push_back(datakit::MakeBox("xbc", 3, 3, 3));  // the same hash as abc
    lib.entries.push_back(datakit::MakeBox("pool", 4, 4, 4));
    lib.entries.push_back(datakit::MakeBox("wheel", 2, 6, 6));
    datakit::ObjEntry tinted = datakit::MakeBox("tinted", 4, 4, 4, 200, 100, 50);
    for (datakit::ObjFace& f : tinted.large.faces) f.flags = 0;  // vertex colours
    lib.entries.push_back(tinted);
    // Bodies, floors and walls of the physics and collision tests.
    lib.entries.push_back(datakit::MakeBox("Tetra", 2, 5, 2));
    lib.entries.push_back(datakit::MakeGrid("floor", 1, 4000, 0, 90, 120, 60));
    lib.entries.push_back(datakit::MakeBox("wall", 0.5f, 100, 100));
    lib.entries.push_back(datakit::MakeBox("slab", 200, 0.5f, 200));
    lib.entries.push_back(datakit::MakeBox("shell", 1, 1, 3));
    return lib;
}

// The folder of the process's library; made by the first test that asks.
inline const std::string& LibraryFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("enginelib");
        datakit::WriteObjectLibrary(dir + "/objects.dat", StandardLibrary());
        return dir;
    }();
    return folder;
}

// Death tests whose child must start from a fresh process (one that has not
// opened a library yet) run in the re-executing style while this lives.
struct FreshProcessDeathTests {
    FreshProcessDeathTests() : saved(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~FreshProcessDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
    std::string saved;
};

// Every test starts in a fresh folder from an empty engine, with the camera made
// and the texture entry recording.
class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        // The tick loop's counter and player tables as the game starts them.
        gPacketCounter = 0;
        pPlayers = nullptr;
        nPlayers = 0;
        localPlayer = 0;
        TextureRequests().clear();
        CreateTextureFunc = RecordTexture;
        EnsureCamera();
    }
    TempDir dir;
};

// Engine tests that load from the standard library.
class LibraryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::current_path(LibraryFolder());
        OpenObjectFile();
        std::filesystem::current_path(dir.path());
    }
};

}  // namespace enginetest
