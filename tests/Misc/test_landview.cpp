/*
 * Checks the list of land and water faces to draw around the camera against a brute-force search
 * over the whole land mesh. Frame moves the camera and lets RestoreLandFaces decide whether to
 * rebuild the view, and the tests then compare the faces and vertices held by the gLandView
 * project with the expected sets. A rebuild is due only once the camera is 400 units from the last
 * one, or when the radius or projection plane changes. The view, radius and land records are
 * shared engine state, so the tests start from a known update point and put back what they change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "land_fixture.h"

using namespace landtest;

namespace {

// The faces a full search puts into the view at a point: every land face within
// the radius in X and Z, with the water over it.
std::set<const OrgFaceStruct*> ExpectedView(float x, float z, float radius) {
    std::set<const OrgFaceStruct*> faces;
    OrgObjectStruct* M = LandMesh();
    for (int f = 0; f < M->nFaces; ++f) {
        const OrgFaceStruct* face = M->OrgpFaces[f];
        // Water faces (alpha other than 255) are skipped here and enter only through the land face
        // below them, so water within the radius over land outside it is not expected.
        if (face->alpha != 255 || DistanceXZ(face, x, z) > radius) continue;
        faces.insert(face);
        if (pLandFaces[f].Water) faces.insert(pLandFaces[f].Water);
    }
    return faces;
}

// The view's vertices are exactly those of its faces, each once.
void ExpectVerticesOfFaces() {
    OrgObjectStruct* view = Pro[gLandView]->Large;
    std::set<const VertexStruct*> expected;
    for (int f = 0; f < view->nFaces; ++f)
        for (int k = 0; k < view->OrgpFaces[f]->nVertices; ++k) expected.insert(view->OrgpFaces[f]->pVertices[k]);
    std::set<const VertexStruct*> listed(view->pVertices, view->pVertices + view->nVertices);
    // The set drops repeats, so five listed vertices with four distinct ones fail here even if the
    // sets match.
    EXPECT_EQ(listed.size(), static_cast<size_t>(view->nVertices)) << "a vertex listed twice";
    EXPECT_TRUE(listed == expected);
}

void Frame(float x, float y, float z) {
    Camera()->Position = Point(x, y, z);
    RestoreLandFaces();
}

// Two frames far apart: afterwards the last update was at the second point.
void StartAt(float x, float y, float z) {
    Camera()->LandFace = nullptr;
    ResetLandScape();
    // The start point must lie at least 400 units from this one, or the second frame would keep
    // the view built here.
    Frame(-3000.0f, -600.0f, -200.0f);
    Frame(x, y, z);
}

}  // namespace

TEST_F(LandTest, TheLandViewFollowsTheCameraAsAFullSearchWould) {
    const float radius = 300.0f;
    SetViewRadius(radius);
    StartAt(3000.0f, -700.0f, 200.0f);
    EXPECT_FLOAT_EQ(BackClipPlane, radius);
    EXPECT_FLOAT_EQ(SqrViewRadius, radius * radius);
    EXPECT_TRUE(ViewFaces() == ExpectedView(3000.0f, 200.0f, radius));

    VertexStruct last = Camera()->Position;
    std::set<const OrgFaceStruct*> shown = ViewFaces();
    int updates = 0, kept = 0, wateredUpdates = 0;
    for (int step = 0; step < 90; ++step) {
        // Six steps move x by 6 * 67 = 402, so an update comes at least every sixth step whatever
        // y and z do.
        float x = 3000.0f - step * 67.0f;
        float z = 170.0f * std::sin(step * 0.37f);
        float y = -700.0f + 20.0f * std::cos(step * 0.5f);
        Frame(x, y, z);
        float dx = x - last.RX, dy = y - last.RY, dz = z - last.RZ;
        // 160000 is 400 squared. The distance includes height and runs from the last update, not
        // the last frame, so small steps add up.
        if (dx * dx + dy * dy + dz * dz >= 160000.0f) {
            last = Camera()->Position;
            shown = ExpectedView(x, z, radius);
            ++updates;
            for (const OrgFaceStruct* f : shown) wateredUpdates += f->alpha != 255;
        } else {
            ++kept;
        }
        ASSERT_TRUE(ViewFaces() == shown) << "step " << step << " at " << x << "," << z;
        ExpectVerticesOfFaces();
    }
    EXPECT_GT(updates, 10);
    EXPECT_GT(kept, 30);
    EXPECT_GT(wateredUpdates, 0);  // the path crossed the lake
    SetViewRadius(400.0f);
}

TEST_F(LandTest, TheLandViewWaitsFor400UnitsOrANewRadius) {
    SetViewRadius(250.0f);
    StartAt(0.0f, -100.0f, 0.0f);
    std::set<const OrgFaceStruct*> before = ViewFaces();
    Frame(399.0f, -100.0f, 0.0f);
    EXPECT_TRUE(ViewFaces() == before);
    // Shows that the kept view is really out of date at 399; otherwise the check above would pass
    // even after a rebuild.
    EXPECT_FALSE(ExpectedView(399.0f, 0.0f, 250.0f) == before);
    Frame(400.0f, -100.0f, 0.0f);
    EXPECT_TRUE(ViewFaces() == ExpectedView(400.0f, 0.0f, 250.0f));

    // Only 100 units from the update at 400, so the old centre still counts until the radius
    // changes.
    Frame(500.0f, -100.0f, 0.0f);
    EXPECT_TRUE(ViewFaces() == ExpectedView(400.0f, 0.0f, 250.0f));
    SetViewRadius(260.0f);
    Frame(500.0f, -100.0f, 0.0f);
    EXPECT_TRUE(ViewFaces() == ExpectedView(500.0f, 0.0f, 260.0f));
    float plane = ProjectionPlane;
    ProjectionPlane = plane + 20.0f;
    // 80 units from the last update at 500: only the changed projection plane can cause this
    // rebuild.
    Frame(580.0f, -100.0f, 0.0f);
    EXPECT_TRUE(ViewFaces() == ExpectedView(580.0f, 0.0f, 260.0f));
    ProjectionPlane = plane;
    SetViewRadius(400.0f);
}

TEST_F(LandTest, AWaterFaceOverTwoLandFacesIsListedOnceWhileEitherIsVisible) {
    OrgObjectStruct* M = LandMesh();
    ResetLandFaces(M);
    ResetLandVertices(M);
    InitWater(M);
    int g1 = -1, g2 = -1;
    for (int f = 0; f < M->nFaces && g1 < 0; ++f)
        if (pLandFaces[f].Water) g1 = f;
    for (int f = 0; f < M->nFaces && g2 < 0; ++f)
        if (M->OrgpFaces[f]->alpha == 255 && !pLandFaces[f].Water) g2 = f;
    ASSERT_GE(g1, 0);
    ASSERT_GE(g2, 0);
    OrgFaceStruct* w = pLandFaces[g1].Water;
    // Makes a dry land face share the water of g1, so that two land faces hold one water face.
    pLandFaces[g2].Water = w;
    auto count = [&](const OrgFaceStruct* face) {
        int n = 0, guard = 0;
        // The guard ends the walk after 100 records should a bad link make the list circular.
        for (OrgLandFaceStruct* r = pFirstLandFace; r && guard < 100; r = r->Next, ++guard) n += r->Face == face;
        return n;
    };
    AddLandFace(&pLandFaces[g1]);
    AddLandFace(&pLandFaces[g2]);
    EXPECT_EQ(count(w), 1);
    RemoveLandFace(&pLandFaces[g1]);
    // g2 still holds the water, so it must stay listed, with its vertices in use, until g2 goes
    // too.
    EXPECT_EQ(count(w), 1);
    EXPECT_EQ(pLandVertices[w->pVertices[0]->Inx].nUsing > 0, true);
    RemoveLandFace(&pLandFaces[g2]);
    EXPECT_EQ(count(w), 0);
    EXPECT_EQ(pFirstLandFace, nullptr);
    EXPECT_EQ(pFirstLandVertex, nullptr);

    // Repeats the opening setup so that the hand-made link on g2 does not reach later tests.
    ResetLandFaces(M);
    ResetLandVertices(M);
    InitWater(M);
    ResetLandScape();
}

TEST_F(LandTest, TheHorizonStaysCentredOnTheCamera) {
    if (gHorizon == -1) InitHorizon("dome");
    ASSERT_NE(gHorizon, -1);
    OrgProjectStruct* h = Pro[gHorizon];
    // Comparing with the whole mask requires each of its bits; a plain nonzero test would pass
    // with just one.
    EXPECT_EQ(h->Flag & 0x500010u, 0x500010u);
    EXPECT_EQ(h->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND), 0u);
    EXPECT_EQ(h->Large->OrgpFaces[0]->Type, FACE_COLORED);
    Frame(123.0f, -90.0f, 45.0f);
    EXPECT_FLOAT_EQ(h->Position.RX, 123.0f);
    EXPECT_FLOAT_EQ(h->Position.RY, -90.0f + HorizonPositionY);
    EXPECT_FLOAT_EQ(h->Position.RZ, 45.0f);
}
