// The view modes over the landscape: the game's limit hook keeps the camera
// above the land outside the first-person view.
#include <gtest/gtest.h>

#include "engine/3dcode/View.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Tessary.h"
#include "land_fixture.h"

using namespace landtest;

namespace {

class ViewOverLandTest : public LandTest {
protected:
    void SetUp() override {
        LandTest::SetUp();
        T = Probe();
        // On the slope, where the land is a plane.
        PlaceProject(T, 1500.0f, TestHeight(1500.0f, 0.0f) - 5.0f, 0.0f);
        player.pProjects[0] = T->ProInx;
        player.nProjects = 1;
        cam = Camera();
        cam->Position.RX = 1500.0f, cam->Position.RY = -300.0f, cam->Position.RZ = -100.0f;
        ResetView();
    }
    void TearDown() override {
        FreeProject(T);
        SetCameraOrientation(0.0f, 0.0f, 1.0f);
        ForceViewInside();
        ResetView();
        LandTest::TearDown();
    }
    float Ground() const { return TestHeight(cam->Position.RX, cam->Position.RZ); }
    OrgProjectStruct* T = nullptr;
    OrgProjectStruct* cam = nullptr;
    OrgPlayerStruct player{};
};

}  // namespace

TEST_F(ViewOverLandTest, TheOrbitStaysTenAboveTheLand) {
    // Pitched down under the actor, the orbit point lies below the land.
    SetCameraOrientation(0.6f, 0.0f, 3.0f);
    ViewOutside();
    for (int i = 0; i < 150; ++i) {
        UpDateView(&player, 0, 0.0f, 0.0f, 0.0f, LimitCamera);
        ASSERT_LE(cam->Position.RY, Ground() - 10.0f + 1e-3f) << i;  // Y points down
    }
    EXPECT_NEAR(cam->Position.RY, Ground() - 10.0f, 1e-3);
    EXPECT_TRUE(cam->Flag & PRO_BODY);
    // Without the hook the same orbit goes under the land.
    for (int i = 0; i < 150; ++i) UpDateView(&player, 0, 0.0f, 0.0f, 0.0f, nullptr);
    EXPECT_GT(cam->Position.RY, Ground());
}

TEST_F(ViewOverLandTest, TheFirstPersonViewIsNotLimited) {
    ForceViewInside();
    UpDateView(&player, 0, 0.0f, 200.0f, 0.0f, LimitCamera);
    EXPECT_EQ(IsViewInside(), 1);
    EXPECT_NEAR(cam->Position.RY, T->Position.RY + 200.0f, 1e-3);
    EXPECT_GT(cam->Position.RY, Ground());
    ASSERT_NE(cam->LandFace, nullptr);  // the face found stays
}
