// The parachute opening and closing on one animation, and the view that starts a
// level shrunk and expands half a second in.
#include <cmath>

#include "engine/3dcode/Animate.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "extras_fixture.h"

using namespace extrastest;

namespace {

// The canopy's rim radius in the mesh: 30 open, 3 folded.
float Rim(const OrgProjectStruct* p) {
    const VertexStruct* v = p->Large->pVertices[1];
    return std::sqrt(v->RX * v->RX + v->RZ * v->RZ);
}
// The rim at a fraction of the animation (0 open, 1 folded).
float RimAt(float fraction) { return (5.0f - 4.5f * fraction) * datakit::kParachuteMagnifier; }

using Parachute = ExtrasTest;

TEST_F(Parachute, OpensFromFoldedInOneSecondThenClosesToNineTenthsOnTheSameAnimation) {
    int k = GetProject("parachute", 0);
    ASSERT_GE(k, 0);
    OrgProjectStruct* p = Pro[k];
    p->Flag &= ~PRO_VISIBLE;
    gPacketCounter = 2000;
    AnimateParachute(k, 1);
    ASSERT_EQ(p->nAnimations, 1);
    int animations = AMax;
    EXPECT_EQ(p->UpdateFunction, OpenParachute);
    EXPECT_TRUE(p->Flag & PRO_VISIBLE);
    EXPECT_TRUE(p->Flag & PRO_KEEPOBJECTS);
    EXPECT_EQ(p->Current, p->Large);
    EXPECT_EQ(p->AnimationStart, 2000);
    EXPECT_NEAR(Rim(p), RimAt(1.0f), 0.2f);  // starts folded

    // The pose runs back from the end: at n ticks it shows 1 - n / 36.4.
    for (int n : {9, 18, 27, 36}) {
        gPacketCounter = 2000 + n;
        p->UpdateFunction(p);
        EXPECT_NEAR(Rim(p), RimAt(1.0f - n / 36.4f), 0.2f) << n;
    }
    gPacketCounter = 2037;  // past one second: done, the open pose stays
    p->UpdateFunction(p);
    EXPECT_EQ(p->UpdateFunction, nullptr);
    EXPECT_NEAR(Rim(p), RimAt(1.0f - 36 / 36.4f), 0.2f);

    gPacketCounter = 3000;
    AnimateParachute(k, 0);
    EXPECT_EQ(p->nAnimations, 1);
    EXPECT_EQ(AMax, animations);  // the file is loaded once
    EXPECT_EQ(p->UpdateFunction, CloseParachute);
    EXPECT_NEAR(Rim(p), RimAt(0.0f), 0.2f);
    for (int n : {10, 20, 32}) {
        gPacketCounter = 3000 + n;
        p->UpdateFunction(p);
        EXPECT_NEAR(Rim(p), RimAt(n / 36.4f), 0.2f) << n;
    }
    gPacketCounter = 3033;  // past 0.9 s
    p->UpdateFunction(p);
    EXPECT_EQ(p->UpdateFunction, nullptr);
    EXPECT_NEAR(Rim(p), RimAt(32 / 36.4f), 0.2f);
}

using StartupView = ExtrasTest;

TEST_F(StartupView, StartsShrunkAndExpandsEighteenTicksLater) {
    SetViewDirectly(1);
    gPacketCounter = 500;
    SetStartupShrinkedGameScreen();
    EXPECT_EQ(ViewShrinked, 1);
    for (gPacketCounter = 501; gPacketCounter < 518; ++gPacketCounter) {
        CheckEvents();
        EXPECT_EQ(ViewSizeMode, 0) << gPacketCounter;
    }
    CheckEvents();  // tick 518: 500 + 18.2, cut
    EXPECT_EQ(ViewSizeMode, 2);
    EXPECT_EQ(ViewShrinked, 1);  // the transition runs on from here
    SetViewDirectly(1);
}

}  // namespace
