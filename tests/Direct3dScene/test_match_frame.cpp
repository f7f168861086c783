// The match level as a player in it sees the others: among what the level's world
// file places, another player's character (as the roster builds a newcomer), a
// jeep (as the factory builds it) and a machine pistol lying on the land, in
// front of the camera, change the picture where they stand (from the land or
// the sky seen there without them) under every back end: Direct3D's hardware
// and software devices and Glide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/Lens.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Script/Scrload.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/Kv_tsy.h"
#include "datakit/matchlevel.h"
#include "datakit/tga.h"
#include "rig/display.h"
#include "rig/level.h"
#include "both_fixture.h"
#include "scene_fixture.h"

namespace {

// On the meadow between the teams' start points, south of their jeeps, looking
// north (the tower stands behind, to the east).
constexpr float kCameraX = 480.0f, kCameraZ = -420.0f;

struct Shown {
    const char* what;
    float across, ahead;  // from the camera, on the land
    float lift;           // the centre of what is looked at, above the land
    OrgProjectStruct* body = nullptr;
    int x = 0, y = 0;     // where that centre is drawn
};

// The land's height there, probed with the camera, which keeps its position.
float Ground(float x, float z) {
    VertexStruct saved = Pro[0]->Position;
    float y = scene::LandHeightUnder(Pro[0], x, z);
    Pro[0]->Position = saved;
    return y;
}

// The match level as its world file places it (start points, jeeps, weapons,
// buildings), with the others in front of the camera, 12 above the land.
std::vector<Shown> Level() {
    rig::StartLevel(10000.0f);
    RunningLevel = datakit::kMatchLevel;
    SetScriptPath("LEVEL2");
    LoadWorld("LEVEL2\\World.DAT");
    LightDirection.RX = 0.3f;
    LightDirection.RY = -0.25f;
    LightDirection.RZ = 1.0f;
    std::vector<Shown> shown = {{"another player", -40.0f, 150.0f, 20.0f}, {"a jeep", 10.0f, 110.0f, 4.0f},
                                {"a machine pistol", 0.0f, 30.0f, 0.5f}};
    auto at = [](const Shown& s) { return std::pair{kCameraX + s.across, kCameraZ + s.ahead}; };
    {
        auto [x, z] = at(shown[0]);
        OrgPlayerStruct* other = FetchNextpPlayers(nPlayers);
        CreatePlayer(other, TYPE_RED, x, Ground(x, z), z);
        shown[0].body = other->nProjects > 0 ? Pro[other->pProjects[0]] : nullptr;
    }
    {
        auto [x, z] = at(shown[1]);
        OrgPlayerStruct* jeep = FetchNextpNotUsedPlayers(nNotUsedPlayers);
        CreatePlayer(jeep, 1, x, Ground(x, z) - 12.0f, z);
        shown[1].body = jeep->nProjects > 0 ? Pro[jeep->pProjects[0]] : nullptr;
    }
    {
        auto [x, z] = at(shown[2]);
        int k = GetProject("kpist", 0);
        shown[2].body = k >= 0 ? Pro[k] : nullptr;
        if (shown[2].body) PlaceProject(shown[2].body, x, Ground(x, z) - 1.0f, z);
    }
    scene::CameraAboveLand(kCameraX, Ground(kCameraX, kCameraZ), kCameraZ, 0.08f);
    return shown;
}

// Ten frames, then the screenshot; with `away` the others stand far behind the
// camera, and then come back. (The Glide back end keeps what it drew before
// where nothing is drawn: the frame without them is taken first.)
void Shoot(std::vector<Shown>& shown, bool away, const char* name) {
    for (Shown& s : shown) {
        OrgProjectStruct* p = s.body;
        PlaceProject(p, p->Position.RX, p->Position.RY, p->Position.RZ + (away ? -5000.0f : 5000.0f));
    }
    scene::ShootAfterTenFrames(name);
    if (away) return;
    for (Shown& s : shown) {
        VertexStruct v = s.body->Position;
        v.RY -= s.lift;
        scene::ScreenPoint(v, &s.x, &s.y);
    }
}

// What each changes where it stands: at least 20 of 255 on average over a
// 7 x 7 square, against the land or sky there in the frame without them.
void ExpectShown(const char* backEnd, const std::vector<Shown>& shown, const char* with, const char* without) {
    SCOPED_TRACE(backEnd);
    datakit::TgaImage a, b;
    ASSERT_TRUE(datakit::ReadTga(with, &a));
    ASSERT_TRUE(datakit::ReadTga(without, &b));
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.what);
        ASSERT_GT(s.x, 8);
        ASSERT_LT(s.x, a.width - 8);
        ASSERT_GT(s.y, 8);
        ASSERT_LT(s.y, a.height - 8);
        EXPECT_GT(scene::MeanChangeAround(a, b, s.x, s.y, 3), 20.0) << s.x << "," << s.y;
    }
}

// One Direct3D device in a process of its own: the level's textures belong to
// one back end.
void ExpectDrawnByDirect3D(bool hardware) {
    EXPECT_TRUE(scene::InChildProcess([hardware] {
        if (!hardware) D3DUseHW = 0;
        bool ok = false;
        std::vector<Shown> shown;
        Logged([&] {
            ok = rig::StartDirect3D(640, 480);
            if (!ok) return;
            shown = Level();
            for (const Shown& s : shown) ok = ok && s.body;
            if (!ok) return;
            Shoot(shown, true, "away.tga");
            Shoot(shown, false, "here.tga");
        });
        if (ok) ExpectShown(hardware ? "Direct3D" : "software", shown, "here.tga", "away.tga");
        if (const char* keep = std::getenv("KEEP_SHOTS"))
            std::filesystem::copy_file("here.tga", std::string(keep) + (hardware ? "/match_d3d.tga" : "/match_soft.tga"),
                                       std::filesystem::copy_options::overwrite_existing);
        Logged([] { RestoreD3D(); });
        return ok;
    })) << (hardware ? "hardware" : "software");
}

// The actors the level built go with it.
class MatchFrame : public DemoSceneTest {
protected:
    void TearDown() override {
        DemoSceneTest::TearDown();
        ResetPlayersForTest();
    }
};

}  // namespace

TEST_F(MatchFrame, OtherPlayersVehiclesAndItemsAreDrawnByEveryBackEnd) {
    TempDir dir;
    ASSERT_TRUE(scene::WriteDemoForBoth(dir.path()));
    OptionsMenu()->DetailLevel = 128;
    ExpectDrawnByDirect3D(true);
    ExpectDrawnByDirect3D(false);

    scene::PrepareGlide();
    FrontClipPlane = 1.0f;
    std::vector<Shown> shown;
    Logged([&] {
        Init3DFX();
        shown = Level();
    });
    for (const Shown& s : shown) ASSERT_NE(s.body, nullptr) << s.what;
    Logged([&] {
        Shoot(shown, true, "glide_away.tga");
        Shoot(shown, false, "glide.tga");
    });
    ASSERT_EQ(glide::GlideRunning, 1);
    ExpectShown("Glide", shown, "glide.tga", "glide_away.tga");
    if (const char* keep = std::getenv("KEEP_SHOTS"))
        std::filesystem::copy_file("glide.tga", std::string(keep) + "/match_glide.tga",
                                   std::filesystem::copy_options::overwrite_existing);
}
