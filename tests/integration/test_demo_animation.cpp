// The demo data's animated object: its animation loads and fits its mesh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Animate.h"
#include "game/Script/Scrinst.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "testutil.h"

TEST(DemoData, TheBannerSwaysInALoop) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    // The camera, the banner and its animation are loaded in the test program
    // itself, and the banner is bound to its script (looked for with no level's
    // script folder set): the engine and the scripts are emptied again however
    // the test ends, or a level a later test starts binds its own objects to
    // what was found here.
    struct Cleanup {
        ~Cleanup() {
            ResetEngine();
            ResetScriptEngineForTest();
        }
    } cleanup;
    GetProject(nullptr, 0);
    int banner = GetProject("banner", 0);
    int sway = LoadAnimation(0, 0xFFFF, "ANM\\banner.anm", 1.0f, 1);
    AddAnimationToProject(banner, sway);
    OrgProjectStruct* p = Pro[banner];
    ASSERT_EQ(Ani[sway]->nFrames, 8);
    p->Current = p->Large;
    // A quarter of the loop is frame 2, where the top edge is furthest out.
    Morph(banner, 0, 0.25f, 1.0f);
    float top = 0, bottom = 0;
    for (int i = 0; i < p->Large->nVertices; ++i) {
        const VertexStruct* v = p->Large->pVertices[i];
        if (v->RY < 0 && v->RX > 0) top = v->RX;
        if (v->RY > 0 && v->RX > 0) bottom = v->RX;
    }
    EXPECT_NEAR(top, 26.0f, 0.02f);
    EXPECT_NEAR(bottom, 20.0f, 0.02f);
}
