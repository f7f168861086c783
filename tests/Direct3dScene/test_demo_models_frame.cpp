// The demo's people, vehicles and buildings are drawn by both back ends: a
// guard, the jeep's body, a wheel, the hut and the gate stood in front of the
// camera on the land change the picture where they stand, and what they show
// there is patterned, not one flat colour. The software device finds every
// model's picture too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Lens.h"
#include "engine/Direct3d/Glide.h"
#include "Direct3d/d3d_fixture.h"
#include "datakit/modelart.h"
#include "engine/Misc/Land.h"
#include "game/Tessary/Kv_tsy.h"
#include "rig/display.h"
#include "rig/level.h"
#include "both_fixture.h"

namespace {

struct Model {
    const char* name;
    float across, ahead;  // from the camera, on the land
    float lift;           // its centre above the land
    int project = -1;
    int x = 0, y = 0;     // where its centre is drawn
};

std::vector<Model> Models() {
    return {{"guard", -30.0f, 120.0f, 14.0f},  {"rcbody", 20.0f, 140.0f, 4.0f}, {"RCWheel", 45.0f, 100.0f, 4.0f},
            {"hut", -60.0f, 260.0f, 24.0f},    {"exit", 70.0f, 300.0f, 24.0f}};
}

// The level with the camera 12 above the land south of the lake looking north,
// and the models placed (or far off).
void Level(std::vector<Model>& models) {
    scene::StartLitLevel();
    const float cx = 300.0f, cz = -900.0f;
    for (Model& m : models) {
        m.project = GetProject(m.name, 0);
        if (m.project < 0) return;
        OrgProjectStruct* p = Pro[m.project];
        float x = cx + m.across, z = cz + m.ahead;
        PlaceProject(p, x, scene::LandHeightUnder(p, x, z) - m.lift, z);
    }
    scene::CameraAboveLand(cx, scene::LandHeightUnder(Pro[models[0].project], cx, cz), cz, 0.1f);
    // The guard back where it stands after its ground probe.
    OrgProjectStruct* g = Pro[models[0].project];
    float gx = cx + models[0].across, gz = cz + models[0].ahead;
    PlaceProject(g, gx, scene::LandHeightUnder(g, gx, gz) - models[0].lift, gz);
}

// Ten frames, then the screenshot; with `away` the models stand far behind the
// camera, and then come back. (The frame draws no sky, and the Glide back end
// keeps what it drew before where nothing is drawn: the frame without them is
// taken first.)
void Shoot(std::vector<Model>& models, bool away, const char* name) {
    for (Model& m : models) {
        OrgProjectStruct* p = Pro[m.project];
        PlaceProject(p, p->Position.RX, p->Position.RY, p->Position.RZ + (away ? -5000.0f : 5000.0f));
    }
    scene::ShootAfterTenFrames(name);
    if (away) return;
    for (Model& m : models) {
        scene::ScreenPoint(Pro[m.project]->Position, &m.x, &m.y);
    }
}

// What each model changes where it stands (at least 20 of 255 on average), and
// how many colours it shows there (one texture of one colour would show one).
void ExpectModelsDrawn(const char* backEnd, const std::vector<Model>& models, const char* with,
                       const char* without) {
    SCOPED_TRACE(backEnd);
    datakit::TgaImage a, b;
    ASSERT_TRUE(datakit::ReadTga(with, &a));
    ASSERT_TRUE(datakit::ReadTga(without, &b));
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        ASSERT_GT(m.x, 8);
        ASSERT_LT(m.x, a.width - 8);
        ASSERT_GT(m.y, 8);
        ASSERT_LT(m.y, a.height - 8);
        std::set<uint32_t> colours;
        for (int y = m.y - 4; y <= m.y + 4; ++y)
            for (int x = m.x - 4; x <= m.x + 4; ++x) {
                auto p = datakit::GetPixel(a, x, y);
                colours.insert(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            }
        EXPECT_GT(scene::MeanChangeAround(a, b, m.x, m.y, 4), 20.0) << m.x << "," << m.y;
        EXPECT_GE(colours.size(), 4u);
    }
}

}  // namespace

TEST(DemoModelsFrame, PeopleVehiclesAndBuildingsAreDrawnByBothBackEnds) {
    TempDir dir;
    ASSERT_TRUE(scene::WriteDemoForBoth(dir.path()));
    OptionsMenu()->DetailLevel = 128;

    EXPECT_TRUE(scene::InChildProcess([] {
        bool ok = false;
        std::vector<Model> models = Models();
        Logged([&] {
            ok = rig::StartDirect3D(640, 480);
            if (!ok) return;
            Level(models);
            Shoot(models, true, "d3d_away.tga");
            Shoot(models, false, "d3d.tga");
        });
        if (ok) ExpectModelsDrawn("Direct3D", models, "d3d.tga", "d3d_away.tga");
        Logged([] { RestoreD3D(); });
        return ok;
    }));

    // The software device takes the same pictures from its own 8-bit copies.
    EXPECT_TRUE(scene::InChildProcess([] {
        D3DUseHW = 0;
        bool ok = false;
        int missing = 0;
        Logged([&] {
            ok = rig::StartDirect3D(640, 480);
            if (!ok) return;
            for (const auto& [name, picture] : datakit::ModelPictures())
                if (!CreateTextureFunc(name.c_str(), 0)) ++missing, std::fprintf(stderr, "no %s\n", name.c_str());
        });
        Logged([] { RestoreD3D(); });
        return ok && missing == 0;
    }));

    scene::PrepareGlide();
    FrontClipPlane = 1.0f;
    std::vector<Model> models = Models();
    Logged([&] {
        Init3DFX();
        Level(models);
        Shoot(models, true, "glide_away.tga");
        Shoot(models, false, "glide.tga");
    });
    ASSERT_EQ(glide::GlideRunning, 1);
    ExpectModelsDrawn("Glide", models, "glide.tga", "glide_away.tga");
    if (const char* keep = std::getenv("KEEP_SHOTS"))
        for (const char* n : {"d3d.tga", "glide.tga"})
            std::filesystem::copy_file(n, std::string(keep) + "/" + n, std::filesystem::copy_options::overwrite_existing);
    Logged([] { End3DFX(); });
}
