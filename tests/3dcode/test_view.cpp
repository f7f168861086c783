#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/View.h"
#include "game/Tessary/actors/Vehicles.h"
#include "engine_fixture.h"
#include "system/System.h"

using namespace enginetest;

namespace {

Vec3 Pos(const OrgProjectStruct* p) { return GetR(p->Position); }

void ExpectNear(Vec3 a, Vec3 b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The viewed actor: a body of the library standing at a known place, and the
// camera somewhere else, in a fresh view state.
class ViewTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        body = GetProject("xbc", 0);
        T = Pro[body];
        PlaceProject(T, 100.0f, 0.0f, 200.0f);
        player = {};
        player.pProjects[0] = body;
        player.nProjects = 1;
        cam = Pro[0];
        SetR(cam->Position, {0, 0, 0});
        SetR(cam->Dof, {0, 0, 1});
        SetR(cam->Up, {0, 1, 0});
        SetR(cam->Right, {1, 0, 0});
        ResetView();
        SetCameraOrientation(0.0f, 0.0f, 1.0f);
    }
    void TearDown() override {
        FreeProject(T);
        ForceViewInside();
        ResetView();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) UpDateView(&player, 0, 0.0f, 0.0f, 0.0f, nullptr);
    }
    // A quarter turn about Y: local (x, y, z) is world (-z, y, x).
    void TurnBody() {
        VertexStruct axis{};
        axis.RY = 1.0f;
        RotateProject(T, nullptr, &axis, 1.5707963f);
    }
    // The camera looks at the body, level.
    void ExpectLookingAtBody(const std::string& what) {
        Vec3 to = Pos(T) - Pos(cam);
        EXPECT_NEAR(Dot(GetR(cam->Dof), to) / Length(to), 1.0f, 1e-4) << what;
        EXPECT_NEAR(cam->Right.RY, 0.0f, 1e-5) << what;
    }
    int body = -1;
    OrgProjectStruct* T = nullptr;
    OrgProjectStruct* cam = nullptr;
    OrgPlayerStruct player{};
};

}  // namespace

TEST_F(ViewTest, FirstPersonSitsAtTheEyeInTheLookPartsAxes) {
    TurnBody();
    ForceViewInside();
    SetR(cam->Position, {900, 0, 900});
    UpDateView(&player, 0, 0.0f, -5.0f, 2.0f, nullptr);
    EXPECT_EQ(IsViewInside(), 1);
    ExpectNear(Pos(cam), {98, -5, 200}, 1e-4f, "eye");
    ExpectNear(GetR(cam->Dof), {-1, 0, 0}, 1e-5f, "dof");
    ExpectNear(GetR(cam->Up), {0, 1, 0}, 1e-5f, "up");

    // The look part is the body's index plus Delta.
    int head = GetProject(nullptr, 0);
    OrgProjectStruct* h = Pro[head];
    PlaceProject(h, 10, 20, 30);
    UpDateView(&player, head - body, 0.0f, 0.0f, 1.0f, nullptr);
    ExpectNear(Pos(cam), {10, 20, 31}, 1e-4f, "head");
    ExpectNear(GetR(cam->Dof), {0, 0, 1}, 1e-5f, "head dof");

    // Turning about its Right with the body's roll rate tilts the eye.
    T->Speed.PX = 0.5f;
    UpDateView(&player, 0, 0.0f, 0.0f, 0.0f, nullptr);
    EXPECT_NEAR(std::acos(Dot(GetR(cam->Dof), GetR(T->Dof))), 0.05f, 1e-3);
    ExpectNear(GetR(cam->Speed), GetR(T->Speed), 0.0f, "speed");
    EXPECT_EQ(cam->Speed.PX, 0.5f);
    FreeProject(h);
}

TEST_F(ViewTest, TheCameraFliesInAtMost70PerFrameBeforeTheFirstPersonView) {
    ViewOutside();
    Frames(1);
    EXPECT_EQ(IsViewInside(), 0);
    // Far behind the body, on its axis.
    SetR(cam->Position, {100, 0, -800});
    ViewInside();
    // The body stands still, so its previous position is its position.
    float distance = Length(Pos(cam) - Pos(T));
    int frames = 0;
    while (!IsViewInside() && frames < 200) {
        bool within = distance < 0.7f * T->RadiusR;
        Frames(1);
        ++frames;
        ASSERT_EQ(IsViewInside(), within ? 1 : 0) << frames;
        if (within) break;
        float now = Length(Pos(cam) - Pos(T));
        EXPECT_LE(distance - now, 70.0f + 1e-3f) << frames;
        EXPECT_GT(distance - now, 0.0f) << frames;
        ExpectLookingAtBody("frame " + std::to_string(frames));
        distance = now;
    }
    ASSERT_EQ(IsViewInside(), 1);
    EXPECT_GT(frames, 800 / 70);
    ExpectNear(Pos(cam), Pos(T), 1e-4f, "inside");
}

TEST_F(ViewTest, BehindAndFrontChaseOfAStandingActorAlongItsDof) {
    struct Case {
        void (*select)();
        float side;
    } cases[] = {{ViewBehindChase, -1.0f}, {ViewFrontChase, 1.0f}};
    for (const Case& c : cases) {
        c.select();
        SetR(cam->Position, {180, -40, 150});
        Frames(300);
        // 60 along the Dof and 19.8 up (Y points down).
        ExpectNear(Pos(cam) - Pos(T), {0, -19.8f, 60.0f * c.side}, 0.05f, "side " + std::to_string(c.side));
        ExpectLookingAtBody("chase");
    }
    // A larger distance factor scales the offset.
    SetCameraOrientation(0.0f, 0.0f, 2.0f);
    ViewBehindChase();
    Frames(300);
    ExpectNear(Pos(cam) - Pos(T), {0, -39.6f, -120.0f}, 0.05f, "distance 2");
}

TEST_F(ViewTest, TheChaseTurnsAtMost019RadianOfYawPerFrameAtTheRightDistance) {
    ViewBehindChase();
    // At the wanted distance and pitch, a quarter turn off in yaw.
    SetR(cam->Position, {100 + 60.0f, -19.8f, 200});
    Frames(1);
    Vec3 offset = Pos(cam) - Pos(T);
    float turned = std::atan2(offset.z, offset.x);
    EXPECT_NEAR(turned, -0.19f * std::sin(1.5707963f / 2.0f), 1e-4);
    EXPECT_NEAR(Length(offset), Length({0, -19.8f, -60}), 1e-3);
}

TEST_F(ViewTest, AMovingActorIsChasedAlongItsMovement) {
    ViewBehindChase();
    SetR(cam->Position, {100, -19.8f, 140});
    for (int i = 0; i < 300; ++i) {
        MoveProject(T, 3.0f, 0.0f, 0.0f);  // sideways: its Dof stays (0, 0, 1)
        Frames(1);
    }
    ExpectNear(Pos(cam) - Pos(T), {-60, -19.8f, 0}, 0.05f, "moving");
    // Once it stands, the last 20 frames' movement dies out and its Dof leads again.
    Frames(300);
    ExpectNear(Pos(cam) - Pos(T), {0, -19.8f, -60}, 0.05f, "standing again");
}

TEST_F(ViewTest, TheOutsideOrbitAtPitchYawAndDistance) {
    TurnBody();
    SetCameraOrientation(0.3f, 0.5f, 2.0f);
    ViewOutside();
    SetR(cam->Position, {0, -50, 250});
    Frames(300);
    float D = 120.0f;
    Vec3 local{D * std::sin(0.5f) * std::cos(0.3f), D * std::sin(0.3f), -D * std::cos(0.5f) * std::cos(0.3f)};
    ExpectNear(Pos(cam) - Pos(T), {-local.z, local.y, local.x}, 0.05f, "orbit");
    ExpectLookingAtBody("orbit");
}

TEST_F(ViewTest, LeavingTheFirstPersonViewStartsAtTheActor) {
    ForceViewInside();
    Frames(1);
    ViewBehindChase();
    Frames(1);
    EXPECT_EQ(IsViewInside(), 0);
    // From the body's own position the chase law steps out by 70 sin(pi |NV| / 1400).
    float wanted = Length({0, -19.8f, -60});
    EXPECT_NEAR(Length(Pos(cam) - Pos(T)), 70.0f * std::sin(3.141592f * wanted / 1400.0f), 1e-3);
}

TEST_F(ViewTest, AFollowFlyByPointIsTakenOnceAndTheCameraKeepsLookingAtTheActor) {
    SetR(T->Speed, {2, 0, 0});
    SetR(cam->Position, {100, -30, 100});
    ViewFollowFlyBy();
    Frames(1);
    // The orbit point behind, without its part along the movement, 100 x (speed + Dof) ahead.
    ExpectNear(GetR(FlyByWantedCamPos), {100 + 200, 0, 200 - 60 + 100}, 1e-3f, "fly-by point");
    ExpectNear(GetR(FlyByWantedCamSpeed), {1, 0, 0}, 0.0f, "fly-by speed");
    ExpectNear(GetR(cam->Speed), {1, 0, 0}, 0.0f, "camera speed");
    Vec3 before = Pos(cam);
    PlaceProject(T, 150.0f, 0.0f, 200.0f);
    Frames(1);
    EXPECT_LE(Length(Pos(cam) - before), 70.0f + 1e-3f);
    ExpectNear(GetR(FlyByWantedCamPos), {300, 0, 240}, 1e-3f, "not taken again");
    ExpectLookingAtBody("fly-by");
    Frames(100);
    ExpectNear(Pos(cam), {300, 0, 240}, 1e-3f, "arrived");
    ExpectLookingAtBody("arrived");
}

TEST_F(ViewTest, AFrontFlyByLooksAlongItsFlightAndThenKeepsItsOrientation) {
    SetR(T->Speed, {2, 0, 0});
    SetR(cam->Position, {100, -30, 400});
    ViewFrontFlyBy();
    Frames(1);
    Vec3 point{100 + 40, 0, 200 - 60 + 20};
    ExpectNear(GetR(FlyByWantedCamPos), point, 1e-3f, "point");
    Vec3 to = point - Pos(cam);
    EXPECT_NEAR(Dot(GetR(cam->Dof), to) / Length(to), 1.0f, 1e-4);
    Frames(100);
    ExpectNear(Pos(cam), point, 1e-3f, "arrived");
    Vec3 dof = GetR(cam->Dof);
    PlaceProject(T, -500.0f, 0.0f, 0.0f);
    Frames(5);
    ExpectNear(GetR(cam->Dof), dof, 1e-6f, "kept");
}

TEST_F(ViewTest, OrientationSettersAndLimits) {
    SetCameraOrientation(0.5f, 0.5f, 15.0f);
    EXPECT_EQ(CameraDistance, 6.0f);
    EXPECT_EQ(PitchEnd, 0.5f);
    float savedTime = dTime;
    dTime = 0.5f;
    AddCameraOrientation(-0.785398f, 0.785398f, -100.0f);
    EXPECT_EQ(CameraDistance, 1.0f);
    EXPECT_FLOAT_EQ(PitchEnd, 0.5f - 0.392699f);
    EXPECT_FLOAT_EQ(YawEnd, 0.5f + 0.392699f);
    AddCameraOrientation(0.0f, 0.0f, 4.0f);
    EXPECT_EQ(CameraDistance, 3.0f);
    dTime = savedTime;

    // Every setter names its mode and marks the next frame as its first.
    struct Case {
        void (*select)();
        int mode;
    } cases[] = {{ViewInside, 1},      {ForceViewInside, 1}, {ViewFrontChase, 2}, {ViewBehindChase, 4},
                 {ViewFollowFlyBy, 8}, {ViewFrontFlyBy, 16}, {ViewOutside, 128}};
    for (const Case& c : cases) {
        NewView = 0;
        c.select();
        EXPECT_EQ(ViewMode, c.mode);
        EXPECT_EQ(NewView, 1);
    }
    ResetView();
    EXPECT_EQ(LastInx, -1);
    EXPECT_EQ(ChaseFrame, 0);
    EXPECT_EQ(LastView, 0);

    // A zero look vector leaves the camera as it is.
    SetR(cam->Position, Pos(T));
    Vec3 dof = GetR(cam->Dof);
    LookAtProject(body, 0, 0, 0, 0);
    ExpectNear(GetR(cam->Dof), dof, 0.0f, "zero look");
    // Looking straight down is not levelled.
    LookAtProject(body, 0, 10, 0, 0);
    ExpectNear(GetR(cam->Dof), {0, 1, 0}, 1e-6f, "down");
}

TEST_F(ViewTest, AChaseWithoutMovementOrDofIsFatal) {
    ViewBehindChase();
    SetR(T->Dof, {0, 0, 0.005f});
    EXPECT_EXIT(Frames(1), testing::ExitedWithCode(1), "Zelbo: Length of Dof <= 0 in Chase\\(\\) \\(view\\)");
}
