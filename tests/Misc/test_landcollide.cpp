#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Physics.h"
#include "engine/Misc/Event.h"
#include "land_fixture.h"

using namespace landtest;

namespace {

// A moving crate that hits land, its collision mesh already in world space.
OrgProjectStruct* Crate(float x, float y, float z) {
    int k = GetProject("crate", 0);
    OrgProjectStruct* p = Pro[k];
    p->Position = Point(x, y, z);
    p->DetectPosition = Point(x, y, z);
    p->DetectPosition.PX = x, p->DetectPosition.PY = y, p->DetectPosition.PZ = z;
    p->DetectMin = {x - 10, y - 10, z - 10};
    p->DetectMax = {x + 10, y + 10, z + 10};
    for (int i = 0; i < p->Detect->nVertices; ++i) {
        VertexStruct* v = p->Detect->pVertices[i];
        v->PX = v->RX + x, v->PY = v->RY + y, v->PZ = v->RZ + z;
    }
    p->DetectRotated = 1;
    return p;
}

// One tick of the engine, in the tick loop's order.
void Tick() {
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        int i = p->ProInx;
        if (p->Flag & PRO_MOVES) AddGravity(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) AddDrag(i);
        if (p->PresentGrip && (p->Flag & PRO_MOVES)) AddFriction(i);
        if (p->Flag & (PRO_MOVES | PRO_ROTATES)) UpdateSingle(i);
        p = next;
    }
    DorvCounter = 0;
    ResetCollisions();
    DetectCollisions();
    ++gPacketCounter;
    CheckEvents();
}

// The lowest point of the project's collision mesh above (negative) or below the
// land under it.
float Clearance(OrgProjectStruct* p) {
    float worst = 1e30f;
    for (int i = 0; i < p->Detect->nVertices; ++i) {
        const VertexStruct* v = p->Detect->pVertices[i];
        float x = p->Position.RX + v->RX * p->Right.RX + v->RY * p->Up.RX + v->RZ * p->Dof.RX;
        float y = p->Position.RY + v->RX * p->Right.RY + v->RY * p->Up.RY + v->RZ * p->Dof.RY;
        float z = p->Position.RZ + v->RX * p->Right.RZ + v->RY * p->Up.RZ + v->RZ * p->Dof.RZ;
        worst = std::min(worst, TestHeight(x, z) - y);
    }
    return worst;
}

std::set<const OrgFaceStruct*> Checked() { return {pLandCheckedFaces, pLandCheckedFaces + nLandCheckedFaces}; }

}  // namespace

TEST_F(LandTest, TheLandTestVisitsEveryFaceNearTheProjectOnce) {
    for (bool boat : {false, true}) {
        float x = boat ? kLakeX + 30 : 1700.0f, z = boat ? kLakeZ - 40 : -35.0f;
        OrgProjectStruct* p = Crate(x, TestHeight(x, z) - 5, z);
        if (boat) p->Flag |= PRO_BODY;
        // The first test finds the face by a full search and tests the faces of that
        // walk too; from then on the walk starts under the project.
        DetectLandCollisions();
        DetectLandCollisions();
        std::set<const OrgFaceStruct*> checked = Checked();
        EXPECT_EQ(checked.size(), static_cast<size_t>(nLandCheckedFaces)) << "a face checked twice";
        EXPECT_TRUE(checked.count(p->LandFace));
        const float radius = 20.0f;  // the crate's full width
        int water = 0;
        for (int f = 0; f < LandMesh()->nFaces; ++f) {
            const OrgFaceStruct* face = LandMesh()->OrgpFaces[f];
            EXPECT_EQ(face->LandInfoFlag & (LAND_CHECKED | LAND_INDISC), 0);
            double d = DistanceXZ(face, x, z);
            if (face->alpha == 255) {
                if (d < radius - 1e-3) {
                    EXPECT_TRUE(checked.count(face)) << "land face " << f;
                } else if (d > radius + 1e-3 && checked.count(face)) {
                    // Looked at only as the neighbour of a face in the disc.
                    bool besideDisc = false;
                    for (int k = 0; k < InternalnFaceEdges[f]; ++k) {
                        const InternalEdgeStruct* e = pInternalFaceEdges[f][k];
                        for (int j = 0; j < e->nFaces; ++j)
                            besideDisc = besideDisc || DistanceXZ(e->pFaces[j], x, z) <= radius + 1e-3;
                    }
                    EXPECT_TRUE(besideDisc) << "land face " << f;
                }
            } else {
                water += checked.count(face);
                if (!boat) {
                    EXPECT_FALSE(checked.count(face)) << "water face " << f;
                }
            }
        }
        EXPECT_EQ(water > 0, boat);
        FreeProject(p);
    }
}

TEST_F(LandTest, ShadowsLieOnTheLandOrTheWaterAndHideOffTheLandscape) {
    OrgProjectStruct* p = Crate(1600.0f, -500.0f, 20.0f);
    OrgProjectStruct* shadow = Probe();
    p->ShadowProject = shadow;
    p->CastShadowIndex = -1;
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    EXPECT_FLOAT_EQ(shadow->Position.RX, 1600.0f);
    EXPECT_FLOAT_EQ(shadow->Position.RZ, 20.0f);
    EXPECT_NEAR(shadow->Position.RY, TestHeight(1600.0f, 20.0f) - 1.0f, 1e-2);
    // Turned to the slope: its Up is the unit normal of the land, pointing up.
    float n = std::sqrt(kSlope * kSlope + 1.0f);
    EXPECT_NEAR(shadow->Up.RX, -kSlope / n, 1e-4);
    EXPECT_NEAR(shadow->Up.RY, -1.0f / n, 1e-4);
    EXPECT_NEAR(shadow->Up.RZ, 0.0f, 1e-4);

    // Over the lake it lies on the water.
    gPacketCounter = 11;
    p->Position = Point(kLakeX + 25, -300.0f, kLakeZ + 15);
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    VertexStruct normal{};
    EXPECT_FLOAT_EQ(shadow->Position.RY, WaterHeightR(p->LandFace, &p->Position, &normal) - 1.0f);

    // Without a land face it is hidden, and shown again over land.
    p->LandFace = nullptr;
    PlaceShadow(p);
    EXPECT_FALSE(shadow->Flag & PRO_VISIBLE);
    p->Position = Point(1600.0f, -500.0f, 20.0f);
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    EXPECT_TRUE(shadow->Flag & PRO_VISIBLE);
    p->ShadowProject = nullptr;
    FreeProject(shadow);
    FreeProject(p);
}

TEST_F(LandTest, ABoxDroppedOnASlopeComesToRestOnIt) {
    int k = GetProject("crate", 0);
    OrgProjectStruct* box = Pro[k];
    PlaceProject(box, 2000.0f, TestHeight(2000.0f, 0.0f) - 60.0f, 0.0f);
    for (int i = 0; i < 400; ++i) Tick();
    float x = box->Position.RX, y = box->Position.RY, z = box->Position.RZ;
    // On the slope: lying on it, turned to it, and staying there.
    EXPECT_NEAR(Clearance(box), 0.0f, 1.0f);
    float n = std::sqrt(kSlope * kSlope + 1.0f);
    float along = std::fabs(box->Up.RX * kSlope / n + box->Up.RY * 1.0f / n);
    EXPECT_GT(along, 0.99f) << "the box's Up lies along the slope's normal";
    for (int i = 0; i < 400; ++i) Tick();
    EXPECT_NEAR(box->Position.RX, x, 0.5f);
    EXPECT_NEAR(box->Position.RY, y, 0.5f);
    EXPECT_NEAR(box->Position.RZ, z, 0.5f);
    EXPECT_NEAR(Clearance(box), 0.0f, 1.0f);
    FreeProject(box);
    gPacketCounter = 0;
}

TEST_F(LandTest, AShadowOverACarrierLiesOnItsTopUntilTheProjectLeavesIt) {
    int d = GetProject("dome", 0);
    OrgProjectStruct* dome = Pro[d];
    const float top = TestHeight(1600.0f, 20.0f) - 150.0f;  // the dome floats, 100 thick
    PlaceProject(dome, 1600.0f, top + 50.0f, 20.0f);
    dome->Flag &= ~(PRO_MOVES | PRO_ROTATES);
    SetCollisionFlags(dome);
    ProjectToDetectSpace(dome);
    OrgProjectStruct* p = Crate(1650.0f, top - 80.0f, 40.0f);
    OrgProjectStruct* shadow = Probe();
    p->ShadowProject = shadow;
    p->CastShadowIndex = d;
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    EXPECT_FLOAT_EQ(shadow->Position.RY, top - 1.0f);
    const OrgFaceStruct* face = p->ObjectFace;
    ASSERT_NE(face, nullptr);
    p->Position.RX += 100.0f;  // still over the same face: it is kept
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    EXPECT_EQ(p->ObjectFace, face);
    EXPECT_FLOAT_EQ(shadow->Position.RY, top - 1.0f);
    p->Position.RX = 2300.0f;  // off the carrier: on the land again
    GetLandFace(p, &p->Position);
    PlaceShadow(p);
    EXPECT_EQ(p->ObjectFace, nullptr);
    EXPECT_NEAR(shadow->Position.RY, TestHeight(2300.0f, 40.0f) - 1.0f, 1e-2);
    p->ShadowProject = nullptr;
    FreeProject(shadow);
    FreeProject(p);
    FreeProject(dome);
}
