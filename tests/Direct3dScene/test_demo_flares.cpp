// The demo level's lens flares through both back ends: the lamp on the gate,
// seen from the start down the road, and the moon low in the north-east ahead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/Lens.h"
#include "Direct3d/d3d_fixture.h"
#include "engine/Misc/Land.h"
#include "game/Script/Scrload.h"
#include "rig/display.h"
#include "both_fixture.h"
#include "scene_fixture.h"
#include "rig/level.h"

namespace {

// The flare quads of the last frame, seen on their way to the back end.
struct FlareQuads {
    int glows = 0, ghosts = 0;
    Draw2DStruct glow{}, disc{};  // the lamp's glow, the moon's green disc (element 2)
};
FlareQuads seen;
std::map<void*, int> elementOf;  // texture -> flare element
void* (*BackEndCreate)(const char*, int) = nullptr;
void (*BackEndDraw2D)(void*, Draw2DStruct*) = nullptr;

void* RecordingCreate(const char* name, int key) {
    void* texture = BackEndCreate(name, key);
    int k = -1;
    if (texture && std::sscanf(name, "flare%d.tga", &k) == 1) elementOf[texture] = k;
    return texture;
}

void RecordingDraw2D(void* texture, Draw2DStruct* quad) {
    auto it = elementOf.find(texture);
    if (it != elementOf.end()) {
        if (it->second == 0) {
            ++seen.glows;
            seen.glow = *quad;
        } else {
            ++seen.ghosts;
            if (it->second == 2) seen.disc = *quad;
        }
    }
    BackEndDraw2D(texture, quad);
}

// The level as the game starts it, its own script included (the night sky, the
// moon low in the north-east with its flare), the lamp where the world file puts
// it (on the gate, facing south) and the camera at the start, 20 above the land,
// looking at it.
int Level() {
    SetScriptPath("LEVEL1");
    rig::StartLevel(1500.0f);
    int lamp = GetProject("lamp.1", 1);
    if (lamp < 0) return -1;
    OrgProjectStruct* p = Pro[lamp];
    auto ground = [p](float x, float z) {
        PlaceProject(p, x, -20.0f, z);
        p->LandFace = nullptr;
        GetLandFace(p, &p->Position);
        VertexStruct normal{};
        return p->LandFace ? LandHeightR(p->LandFace, &p->Position, &normal) : 0.0f;
    };
    float eye = ground(400.0f, -300.0f) - 20.0f, light = ground(400.0f, -180.0f) - 50.0f;
    PlaceProject(p, 400.0f, light, -180.0f);
    rig::LookAlong(p, 0.0f, 0.0f, -1.0f);
    Pro[0]->Position.RX = 400.0f;
    Pro[0]->Position.RY = eye;
    Pro[0]->Position.RZ = -300.0f;
    rig::LookAlong(Pro[0], 0.0f, light - eye, 120.0f);
    return lamp;
}

// Ten frames with the flares recorded in the last, then the screenshot.
void Shoot(const char* name) {
    BackEndCreate = CreateTextureFunc;
    CreateTextureFunc = RecordingCreate;
    WaitFrameCnt = 0;
    for (int frame = 0; frame < 10; ++frame) {
        seen = {};
        BackEndDraw2D = Draw2DTexture;
        Draw2DTexture = RecordingDraw2D;
        RestoreLandFaces();
        UpDate3D();
        Draw2DTexture = BackEndDraw2D;
    }
    CreateTextureFunc = BackEndCreate;
    GrabScreen(name, 0);
}

// What the flares of one back end's frame must show: the lamp's glow in its
// colour where it stands, the moon's four ghosts and no glow of its own, and in
// the picture the glow around the lamp and the moon's green ghost.
void ExpectFlares(const char* backEnd, int lamp, const char* shotName) {
    SCOPED_TRACE(backEnd);
    EXPECT_EQ(seen.glows, 1);
    EXPECT_EQ(seen.ghosts, 4);
    EXPECT_FLOAT_EQ(seen.glow.r, 1.0f);
    EXPECT_NEAR(seen.glow.g, 220.0f / 255.0f, 1e-6);
    EXPECT_NEAR(seen.glow.b, 150.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(seen.glow.alpha, 1.0f);
    int x = 0, y = 0;
    VertexStruct l = Pro[lamp]->Position;
    VertexToCameraSpace(&l);
    CalcPerspective(&l, &x, &y);
    // Nearer than the projection plane, the glow grows past its 80 pixels.
    int size = seen.glow.x[2] - seen.glow.x[0];
    EXPECT_GT(size, 80);
    EXPECT_NEAR(seen.glow.x[0] + size / 2, x, 1);
    EXPECT_NEAR(seen.glow.y[0] + size / 2, y, 1);

    datakit::TgaImage shot;
    ASSERT_TRUE(datakit::ReadTga(shotName, &shot));
    // Warm light above the lamp, clear of its box.
    auto p = datakit::GetPixel(shot, x, y - 14);
    EXPECT_GT(p[0], 120) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    EXPECT_GT(p[0], p[2] + 40) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    // The moon's faint green disc over the night sky.
    int half = (seen.disc.x[2] - seen.disc.x[0]) / 2;
    auto d = datakit::GetPixel(shot, seen.disc.x[0] + half, seen.disc.y[0] + half);
    EXPECT_GT(d[1], 55) << int(d[0]) << " " << int(d[1]) << " " << int(d[2]);
    EXPECT_GT(d[1], d[0] + 20) << int(d[0]) << " " << int(d[1]) << " " << int(d[2]);
}

}  // namespace

using DemoFlares = DemoSceneTest;

TEST_F(DemoFlares, TheLampAndTheMoonFlareUnderBothBackEnds) {
    TempDir dir;
    ASSERT_TRUE(scene::WriteDemoForBoth(dir.path()));
    FrontClipPlane = 1.0f;

    EXPECT_TRUE(scene::InChildProcess([] {
        bool ok = false;
        int lamp = -1;
        Logged([&] {
            ok = rig::StartDirect3D(640, 480);
            if (ok) lamp = Level();
            if (lamp > 0) Shoot("d3d.tga");
        });
        if (lamp > 0) ExpectFlares("Direct3D", lamp, "d3d.tga");
        Logged([] { RestoreD3D(); });
        return ok && lamp > 0;
    }));

    scene::PrepareGlide();
    int lamp = -1;
    Logged([&] {
        Init3DFX();
        lamp = Level();
        if (lamp > 0) Shoot("glide.tga");
    });
    ASSERT_EQ(glide::GlideRunning, 1);
    ASSERT_GT(lamp, 0);
    ExpectFlares("Glide", lamp, "glide.tga");
    Logged([] { End3DFX(); });
    SetScriptPath("");
}
