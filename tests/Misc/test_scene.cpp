/*
 * Exercises the drawn scene through the landtest fixture: start-up state, planet name, sun sprite,
 * water texture and the land handed to the renderer. The last test installs RecordLandFrame as the
 * draw callback, so UpDate3D itself triggers the measuring; the callback adds its findings to the
 * static record behind Seen(), and the test reads them once the flight is over. Since that record
 * outlives a frame, it must be cleared before the first one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/3dcode/Clip.h"
#include "engine/Direct3d/D3dmain.h"
#include "land_fixture.h"
#include "platform/crt.h"

using namespace landtest;

namespace {

struct LandFrame {
    int frames = 0;
    int viewFaces = 0, drawnFaces = 0, misplaced = 0, sunDrawn = 0;
};

LandFrame& Seen() {
    static LandFrame seen;
    return seen;
}

// Must gather its numbers while the frame is being drawn, because FirstActive is null again once
// UpDate3D returns. The drawn and misplaced counts add up over frames, while viewFaces is
// overwritten and ends up holding the last frame's value.
void RecordLandFrame() {
    LandFrame& s = Seen();
    ++s.frames;
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        if (p->ProInx == SunProInx) ++s.sunDrawn;
        if (p->ProInx != gLandView) continue;
        s.viewFaces = p->Current->nFaces;
        for (int f = 0; f < p->Current->nFaces; ++f) {
            const OrgFaceStruct* face = p->Current->pFaces[f];
            if (!(face->Type & FACE_DRAWN)) continue;
            ++s.drawnFaces;
            for (int k = 0; k < face->nVertices; ++k) {
                const VertexStruct* v = face->pVertices[k];
                EXPECT_GE(v->PZ, FrontClipPlane);
                // Perspective scale for this depth, with the screen centre at (320, 240): a vertex
                // with PX and PY of 0 must land exactly there. The depth check above also keeps
                // the divisor away from zero.
                float scale = ProjectionPlane * Resolution / v->PZ;  // 640 x 480
                if (std::fabs(v->SX - (scale * v->PX + 320)) > 1e-2f || std::fabs(v->SY - (scale * v->PY + 240)) > 1e-2f)
                    ++s.misplaced;
            }
        }
    }
}

}  // namespace

TEST_F(LandTest, StartUpFillsTheRandomTableAndMakesTheCamera) {
    crt_srand(4711);
    std::vector<int> expected;
    for (int i = 0; i < RANDOM_LIST_SIZE; ++i) expected.push_back(crt_rand());
    // The table was filled from the seed at start-up; its read position runs on
    // across the whole table and round again.
    uint16_t start = CurRandom;
    // Two full rounds prove the wrap at the table's end, whatever position the reading starts
    // from.
    for (int i = 0; i < 2 * RANDOM_LIST_SIZE; ++i) EXPECT_EQ(FetchRandom(), expected[(start + i) % RANDOM_LIST_SIZE]);
    EXPECT_EQ(CurRandom, static_cast<uint16_t>(start + 2 * RANDOM_LIST_SIZE));

    OrgProjectStruct* camera = Camera();
    EXPECT_EQ(camera->ProInx, 0);
    EXPECT_TRUE(camera->Flag & PRO_INUSE);
    EXPECT_EQ(camera->Flag & (PRO_VISIBLE | PRO_HITOBJECTS | PRO_HITLAND), 0u);
    EXPECT_NEAR(std::sqrt(LightDirection.RX * LightDirection.RX + LightDirection.RY * LightDirection.RY +
                          LightDirection.RZ * LightDirection.RZ),
                1.0f, 1e-6);
}

TEST_F(LandTest, ThePlanetNameIsKeptToTwelveCharacters) {
    char saved[PLANET_NAME_SIZE];
    std::memcpy(saved, PlanetName, sizeof saved);
    int savedFlare = PlanetLensFlare;
    SetPlanet("averyveryverylongname.tga", 1);
    // The first twelve characters survive, extension and all the rest are dropped.
    EXPECT_STREQ(PlanetName, "averyveryver");
    EXPECT_EQ(PlanetLensFlare, 1);
    EXPECT_EQ(PlanetDefined, 1);
    SetPlanet(saved, savedFlare);
}

TEST_F(LandTest, TheSunIsASquareSpriteOnTheViewSphere) {
    ASSERT_NE(SunProInx, -1);
    OrgProjectStruct* sun = Pro[SunProInx];
    EXPECT_EQ(sun->Flag & 0x504400u, 0x504400u);
    EXPECT_EQ(sun->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND | PRO_LENSFLARE), 0u);
    EXPECT_FLOAT_EQ(sun->InstanceModifier, 99999.0f);
    EXPECT_EQ(sun->LightColor.R, 255);
    const OrgFaceStruct* face = sun->Large->OrgpFaces[0];
    const float square[4][2] = {{-150, -150}, {150, -150}, {150, 150}, {-150, 150}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(face->pVertices[k]->RX, square[k][0]);
        EXPECT_FLOAT_EQ(face->pVertices[k]->RY, square[k][1]);
        EXPECT_FLOAT_EQ(face->pVertices[k]->RZ, 0.0f);
    }
    EXPECT_EQ(face->Type, 5);
    EXPECT_EQ(face->alpha, 254);
    EXPECT_EQ(face->texturePtr, RecordTexture("skymoon", 0));

    Camera()->Position = Point(100, -200, 50);
    RestoreLandFaces();
    // The sun follows the camera: its place is the camera position plus the light direction times
    // the view radius. SqrViewRadius holds the square, hence the root above.
    PlaceSun();
    float d = std::sqrt(SqrViewRadius);
    EXPECT_NEAR(sun->Position.RX, 100 + LightDirection.RX * d, 1e-3);
    EXPECT_NEAR(sun->Position.RY, -200 + LightDirection.RY * d, 1e-3);
    EXPECT_NEAR(sun->Position.RZ, 50 + LightDirection.RZ * d, 1e-3);
}

TEST_F(LandTest, TheWaterDetailTextureIsLoadedIntoSlotSeven) {
    float tiling = 0;
    EXPECT_EQ(GetNoiceTexture(7, &tiling), RecordTexture("m7brus1.tga", 0));
    EXPECT_FLOAT_EQ(tiling, 16.0f);
}

TEST_F(LandTest, EveryFrameHandsTheBackEndTheNearLandInCameraSpace) {
    Seen() = {};
    DrawGraphicsFunc = RecordLandFrame;
    OrgProjectStruct* camera = Camera();
    // Looking east, a little down, from above the lake.
    camera->Dof = Point(0.9578263f, 0.2873479f, 0);
    camera->Up = Point(-0.2873479f, 0.9578263f, 0);
    camera->Right = Point(0, 0, -1);
    for (int frame = 0; frame < 20; ++frame) {
        // Flies from 300 before kLakeX to 840 beyond it (19 * 60 - 300).
        camera->Position = Point(kLakeX - 300 + frame * 60.0f, -120.0f, 10.0f);
        RestoreLandFaces();
        UpDate3D();
    }
    EXPECT_EQ(Seen().frames, 20);
    EXPECT_GT(Seen().viewFaces, 100);
    // A sum over the flight: more than 30 drawn faces per frame on average.
    EXPECT_GT(Seen().drawnFaces, 20 * 30);
    EXPECT_EQ(Seen().misplaced, 0);
    EXPECT_EQ(FirstActive, nullptr);
    EXPECT_EQ(temp_ClipVert_List, 0);
    camera->Dof = Point(0, 0, 1);
    camera->Up = Point(0, 1, 0);
    camera->Right = Point(1, 0, 0);
}
