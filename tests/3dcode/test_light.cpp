/*
 * Checks the two ways a light reaches a project: static light is added to PreLitIntensities and
 * can be taken out again, while dynamic light shows in the vertex colours after UpDate3D. The
 * reach is global state, LightRadius with its square in SqrLightRadius, and the tests expect the
 * default of 300 after a light with its own radius was baked. Colours are compared as copies taken
 * before and after each step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Light.h"
#include "display_fixture.h"

using namespace enginetest;

namespace {

std::vector<ColorStruct> Colours(const OrgProjectStruct* p) {
    // A copy of the whole block's colours, so later baking does not change the snapshot.
    return {p->PreLitIntensities, p->PreLitIntensities + p->nTotalVertices};
}

bool Same(const std::vector<ColorStruct>& a, const std::vector<ColorStruct>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].R != b[i].R || a[i].G != b[i].G || a[i].B != b[i].B) return false;
    return true;
}

}  // namespace

class LightTest : public DisplayTest {
protected:
    // A box that does not move, baked a plain grey.
    OrgProjectStruct* StaticBox(float x, float y, float z) {
        OrgProjectStruct* p = Place("Box", x, y, z);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        // Three different values, so that a mix-up of the channels would show.
        for (int i = 0; i < p->nTotalVertices; ++i) p->PreLitIntensities[i] = {40, 50, 60};
        return p;
    }
    OrgProjectStruct* Empty(float x, float y, float z) { return Place(nullptr, x, y, z); }
};

TEST_F(LightTest, AStaticLightAddedThenRemovedLeavesTheColoursAsTheyWere) {
    OrgProjectStruct* lit = StaticBox(0, 0, 0);
    OrgProjectStruct* far = StaticBox(250, 0, 0);  // beyond the light's own reach, within the default one
    std::vector<ColorStruct> before = Colours(lit), farBefore = Colours(far);

    // The light hangs on a mother: its world position is above the box.
    OrgProjectStruct* mother = Empty(-30, -60, 0);
    OrgProjectStruct* light = Empty(0, 0, 0);
    BindChildToProject(mother, light);
    // The world position is (-30 + 30, -60 + 20, 0) = (0, -40, 0). That is about 253 from the far
    // box, between the light's 150 and the default 300.
    light->Position.RX = 30, light->Position.RY = 20, light->Position.RZ = 0;
    light->LightColor = {100, 80, 60};
    light->LightRadius = 150;

    AddStaticLight(light);
    EXPECT_TRUE(light->Flag & PRO_LIGHT);
    EXPECT_FLOAT_EQ(LightRadius, 300.0f);
    std::vector<ColorStruct> after = Colours(lit);
    EXPECT_EQ(lit->Large, nullptr);  // the meshes went back after the baking
    // Large is null until the meshes are fetched again, and the vertices are needed to tell top
    // corners from bottom ones.
    GetObjects(lit->ProInx);
    int brighter = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // Colour i belongs to vertex i of the detail block, hence the offset from FirstVerInx.
        bool top = Ver[lit->Large->FirstVerInx + i]->RY < 0;  // the corners facing the light
        EXPECT_EQ(after[i].R > before[i].R, top) << i;
        brighter += after[i].R > before[i].R;
    }
    EXPECT_EQ(brighter, 4);
    EXPECT_TRUE(Same(Colours(far), farBefore));

    // Were it baked twice, the single removal below would leave one share of the light in the
    // colours.
    AddStaticLight(light);  // baked once only
    RemoveStaticLight(light);
    EXPECT_FALSE(light->Flag & PRO_LIGHT);
    EXPECT_TRUE(Same(Colours(lit), before));
    RemoveStaticLight(light);  // not baked: nothing
    EXPECT_TRUE(Same(Colours(lit), before));
    RemoveChildFromProject(mother, light);
}

TEST_F(LightTest, AVertexAtTheLightFacesIt) {
    OrgProjectStruct* box = StaticBox(0, 0, 0);
    GetObjects(box->ProInx);
    int corner = -1;
    for (int i = 0; i < box->Large->nVertices; ++i) {
        const VertexStruct* v = box->Large->pVertices[i];
        // Inx is the vertex's number within its block, the index PreLitIntensities uses; its place
        // in pVertices need not be the same.
        if (v->RX == 10 && v->RY == -10 && v->RZ == 10) corner = v->Inx;
    }
    ASSERT_GE(corner, 0);
    VertexStruct at{};
    at.PX = 10, at.PY = -10, at.PZ = 10;
    ColorStruct colour = {20, 20, 20};
    // The square has to go with the radius: 100 * 100 = 10000.
    LightRadius = 100;
    SqrLightRadius = 10000;
    PrelightProject(box, &colour, &at, 1.0f);
    LightRadius = 300;
    // At distance 0 the full 20 is added to each channel: 40, 50 and 60 become 60, 70 and 80.
    EXPECT_EQ(box->PreLitIntensities[corner].R, 60);
    EXPECT_EQ(box->PreLitIntensities[corner].G, 70);
    EXPECT_EQ(box->PreLitIntensities[corner].B, 80);
}

TEST_F(LightTest, DynamicLightsShineOnlyInDarkLevels) {
    OrgProjectStruct* box = Place("Box", 0, 0, 100);
    OrgProjectStruct* light = Empty(0, 0, 60);
    light->Flag |= PRO_LIGHT | PRO_MOVES;
    light->LightColor = {200, 0, 0};
    light->LightRadius = 0;  // the default reach of 300
    auto reds = [&] {
        UpDate3D();
        std::vector<int> r;
        for (int i = 0; i < box->Current->nVertices; ++i) r.push_back(box->Current->pVertices[i]->R);
        return r;
    };
    std::vector<int> white = reds();
    // Nothing but the light's flag changes between the first two measurements, and again between
    // the last two, so a difference can only come from this light.
    light->Flag &= ~PRO_LIGHT;
    EXPECT_EQ(reds(), white);  // no dynamic light at all while the sun is white
    LightColor = {0.5f, 0.5f, 0.5f};
    std::vector<int> dark = reds();
    light->Flag |= PRO_LIGHT;
    std::vector<int> lit = reds();
    int brighter = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
        EXPECT_GE(lit[i], dark[i]);
        brighter += lit[i] > dark[i];
        // The light at z = 60 is in front of the box at z = 100, so corners with a positive z of
        // their own face away.
        if (box->Current->pVertices[i]->RZ > 0) {
            EXPECT_EQ(lit[i], dark[i]);  // the far side
        }
    }
    EXPECT_GT(brighter, 0);
    EXPECT_FLOAT_EQ(LightRadius, 300.0f);
}
