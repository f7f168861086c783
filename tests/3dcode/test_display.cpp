/*
 * Places boxes at chosen camera distances, runs UpDate3D and checks the result in two places: the
 * record that RecordFrame takes while the frame is drawn, and the state of projects and meshes
 * afterwards. The checks follow a mesh through the display pass: choice of detail level,
 * projection, clipping at depth 1, removal of faces turned away, fading and hand-over to the frame
 * function. One test calls ClipFace directly on a hand-made mesh. The tests set engine globals
 * such as Pro[0]'s axes, gPacketCounter, nPlayers and DrawGraphicsFunc, and several put them back
 * before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display_fixture.h"
#include "game/Network/MultiPlayer.h"

using namespace enginetest;

namespace {

// Finds a corner by its model coordinates, which stay the same wherever the project stands, so
// exact float comparison works. Faces share corners; the first match is returned, as a pointer
// into d, or null if there is none.
const DrawnVertex* FindVertex(const DrawnProject& d, float rx, float ry, float rz) {
    for (const DrawnFace& f : d.faces)
        for (const DrawnVertex& v : f.vertices)
            if (v.vertex->RX == rx && v.vertex->RY == ry && v.vertex->RZ == rz) return &v;
    return nullptr;
}

// The recorded list also holds faces that were rejected, so its size is not the number drawn; only
// the flag tells.
int CountDrawn(const DrawnProject& d) {
    int n = 0;
    for (const DrawnFace& f : d.faces) n += (f.Type & FACE_DRAWN) != 0;
    return n;
}

}  // namespace

// The scale is the screen height in pixels per unit at depth 1, measured from the screen centre.
// At 640 x 480, SX = 320 + 20 * 480 / 140 = 388.57 and SY = 240 - 30 * 480 / 140 = 137.14. At 1280
// x 720 the vertical offset is also multiplied by 0.75: 360 - 0.75 * 30 * 720 / 140 = 244.29.
TEST_F(DisplayTest, KnownPointsLandOnKnownScreenPositions) {
    // The box corner (-10, -10, -10) lies at (20, -30, 140) in camera space.
    struct Case {
        int w, h;
        bool turned;  // camera looking along +X
        float sx, sy;
    } cases[] = {
        {640, 480, false, 388.571429f, 137.142857f},
        {800, 600, false, 485.714286f, 171.428571f},
        {1280, 720, false, 742.857143f, 244.285714f},  // 16:9, vertical factor 0.75
        {1280, 720, true, 742.857143f, 244.285714f},
    };
    for (const Case& k : cases) {
        SetVideoParams(k.w, k.h, 16);
        OrgProjectStruct* box;
        if (k.turned) {
            // With the view along +X, screen right is -Z. The corner at world (140, -30, -20) then
            // has depth 140 and offset 20, the same camera position as in the unturned cases, so
            // the expected pixels are equal too.
            Axes(Pro[0], {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
            box = Place("Box", 150, -20, -10);
        } else {
            Axes(Pro[0], {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
            box = Place("Box", 30, -20, 150);
        }
        UpDate3D();
        const DrawnProject* d = DrawnOf(box);
        ASSERT_NE(d, nullptr);
        const DrawnVertex* v = FindVertex(*d, -10, -10, -10);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->SX, k.sx, 2e-3) << k.w << "x" << k.h;
        EXPECT_NEAR(v->SY, k.sy, 2e-3) << k.w << "x" << k.h;
        EXPECT_FLOAT_EQ(v->PZ, 140.0f);
        FreeProject(box);
        // The box was just freed by hand, so its entry must go from the list as well.
        made.clear();
    }
}

TEST_F(DisplayTest, FacesCrossingTheNearPlaneAreClippedOntoIt) {
    // The box's side at x = 2 faces the camera and spans depths -5 to 15.
    OrgProjectStruct* box = Place("Box", 12, 0, 5);
    UpDate3D();
    const DrawnProject* d = DrawnOf(box);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->ownFaces);
    int visible = 0, onPlane = 0;
    for (const DrawnFace& f : d->faces) {
        if (!(f.Type & FACE_DRAWN)) continue;
        ++visible;
        EXPECT_TRUE(f.Type & FACE_CLIPPED);
        EXPECT_LE(f.vertices.size(), 4u);
        for (const DrawnVertex& v : f.vertices) {
            EXPECT_GE(v.PZ, 1.0f);
            // The corners of this side lie at depths -5 and 15, so a depth of exactly 1 marks a
            // vertex made by clipping.
            if (v.PZ == 1.0f) {
                ++onPlane;
                // Projected at the near plane: 480 pixels a unit.
                EXPECT_NEAR(v.SX, v.vertex->PX * 480.0f + 320.0f, 1e-2);
                EXPECT_NEAR(v.SY, v.vertex->PY * 480.0f + 240.0f, 1e-2);
            }
        }
    }
    EXPECT_EQ(visible, 2);  // the two triangles of the near side
    // One triangle has a single corner in front and becomes 3 vertices, the other has two and
    // becomes 4; each gets two of them on the plane.
    EXPECT_EQ(onPlane, 4);
    // The faces wholly behind the plane are not drawn.
    for (const DrawnFace& f : d->faces) {
        // Uses the depth of the mesh vertices: a face counts as behind only if not one of them
        // reaches depth 1.
        bool allBehind = true;
        for (const DrawnVertex& v : f.vertices) allBehind = allBehind && v.vertex->PZ < 1.0f;
        if (allBehind) {
            EXPECT_FALSE(f.Type & FACE_DRAWN);
        }
    }
    // After the frame the mesh has its own faces again and the pools are empty.
    EXPECT_EQ(box->Current->pFaces, box->Current->OrgpFaces);
    EXPECT_EQ(temp_ClipFace_List, 0);
    EXPECT_EQ(temp_ClipVert_List, 0);
}

// The bounding sphere comes close enough to call for a clip check, but the nearest corner is at
// 2.5, so no face needs a copy and the mesh must still be drawn from its own list.
TEST_F(DisplayTest, AMeshThatReachesThePlaneWithoutCrossingItKeepsItsFaces) {
    OrgProjectStruct* box = Place("Box", 12, 0, 12.5f);  // depths 2.5 to 22.5, sphere reaches depth 1
    UpDate3D();
    const DrawnProject* d = DrawnOf(box);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->ownFaces);
    EXPECT_GT(CountDrawn(*d), 0);
}

// A convex face crosses the plane at most twice and gains at most one vertex. This one alternates
// between depths 0.5 and 3, so it loses three corners and gains six, growing from 8 to 11.
TEST_F(DisplayTest, ANonConvexFaceGetsRoomForEveryCrossing) {
    // A comb crossing the near plane (depth 1) six times.
    const float points[8][2] = {{0, 0.5f}, {1, 3}, {2, 0.5f}, {3, 3}, {4, 0.5f}, {5, 3}, {5, 5}, {0, 5}};
    VertexStruct v[8] = {};
    VertexStruct* ring[8];
    TexCoord uv[8] = {};
    for (int i = 0; i < 8; ++i) {
        v[i].PX = points[i][0], v[i].PZ = points[i][1];
        ring[i] = &v[i];
    }
    OrgFaceStruct face{};
    face.pVertices = ring;
    face.TexCoords = uv;
    face.nVertices = 8;
    OrgFaceStruct* faces[1] = {&face};
    OrgFaceStruct* list[1] = {&face};
    OrgObjectStruct mesh{};
    mesh.nFaces = 1;
    mesh.OrgpFaces = faces;
    mesh.pFaces = list;
    // The counts below are absolute, so the pools must start empty.
    ResetAllClipMemory();
    ASSERT_EQ(ClipFace(&mesh, 0), 1);
    const OrgFaceStruct* copy = mesh.pFaces[0];
    EXPECT_EQ(copy->nVertices, 11);  // five in front and six on the plane
    EXPECT_EQ(temp_ClipVertList_List, 11);
    EXPECT_EQ(temp_ClipTextCoord_List, 11);
    // Only the crossings take new vertices from the pool, while the pointer and texture lists need
    // an entry for each of the 11.
    EXPECT_EQ(temp_ClipVert_List, 6);
    int onPlane = 0;
    for (int k = 0; k < copy->nVertices; ++k) {
        EXPECT_GE(copy->pVertices[k]->PZ, 1.0f);
        onPlane += copy->pVertices[k]->PZ == 1.0f;
    }
    EXPECT_EQ(onPlane, 6);
    ResetAllClipMemory();
}

// Recomputes the facing of each face independently of the engine. The box is not rotated, so
// adding (50, 0, 100) to a model corner gives its position relative to the camera at the origin.
TEST_F(DisplayTest, OnlyFacesTurnedTowardTheCameraAreDrawn) {
    OrgProjectStruct* box = Place("Box", 50, 0, 100);
    UpDate3D();
    const DrawnProject* d = DrawnOf(box);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->mesh, box->Large);
    int drawn = 0;
    for (const DrawnFace& f : d->faces) {
        // Outward normal from the model corners, and the view from the face to the camera.
        const VertexStruct *a = f.face->pVertices[0], *b = f.face->pVertices[1], *c = f.face->pVertices[2];
        float ux = b->RX - a->RX, uy = b->RY - a->RY, uz = b->RZ - a->RZ;
        float wx = c->RX - a->RX, wy = c->RY - a->RY, wz = c->RZ - a->RZ;
        float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        // Positive when the outward normal points back to the camera. The near side, at z = 90
        // with its normal along -Z, gives a positive value; the far side at z = 110 gives a
        // negative one.
        float facing = -(nx * (a->RX + 50) + ny * a->RY + nz * (a->RZ + 100));
        EXPECT_EQ((f.Type & FACE_DRAWN) != 0, facing > 0) << "face " << f.face->Inx;
        drawn += (f.Type & FACE_DRAWN) != 0;
    }
    EXPECT_EQ(drawn, 4);  // the near side and the side toward the centre of the view
}

// Alpha falls from 254 to 0 over the lifetime: halfway, at tick 150 of 100 + 100, it is 127. It
// stays at 254 before the start and at 0 after the end, and a zero or negative length gives 0.
TEST_F(DisplayTest, FadingFacesFollowTheLifetime) {
    struct Case {
        int start, length, tick;
        uint8_t alpha;
    } cases[] = {
        {100, 100, 90, 254}, {100, 100, 100, 254}, {100, 100, 150, 127},
        {100, 100, 200, 0},  {100, 100, 260, 0},   {100, 0, 100, 0},     {100, -5, 100, 0},
    };
    OrgProjectStruct* box = Place("Box", 0, 0, 100);
    // Fetches the meshes before any frame is drawn, so that the faces of all three detail levels
    // can be flagged.
    GetObjects(box->ProInx);
    std::vector<OrgFaceStruct*> faces;
    for (OrgObjectStruct* o : {box->Large, box->Medium, box->Small})
        for (int f = 0; f < o->nFaces; ++f) faces.push_back(o->OrgpFaces[f]);
    for (OrgFaceStruct* f : faces) f->Type |= FACE_LIFEFADE;
    for (const Case& k : cases) {
        box->EventStart = k.start;
        box->EventLength = k.length;
        gPacketCounter = k.tick;
        UpDate3D();
        const DrawnProject* d = DrawnOf(box);
        ASSERT_NE(d, nullptr);
        for (const DrawnFace& f : d->faces)
            if (f.Type & FACE_DRAWN) {
                EXPECT_EQ(f.alpha, k.alpha) << k.start << "+" << k.length << " at " << k.tick;
            }
    }
    // The flag and alpha were changed on the mesh's faces, not on the project, so they are put
    // back here.
    for (OrgFaceStruct* f : faces) f->Type &= ~FACE_LIFEFADE, f->alpha = 255;
    box->EventStart = box->EventLength = -1;
    gPacketCounter = 0;
}

// The list of active projects must be unlinked even if nobody draws it; stale Next and Prev links
// would corrupt the list built by the next frame.
TEST_F(DisplayTest, AFrameWithoutFrameFunctionLeavesNoDrawnListBehind) {
    OrgProjectStruct* a = Place("Box", -30, 0, 120);
    OrgProjectStruct* b = Place("Box", 30, 0, 120);
    DrawGraphicsFunc = nullptr;
    UpDate3D();
    EXPECT_EQ(FirstActive, nullptr);
    for (OrgProjectStruct* p : {a, b}) {
        EXPECT_EQ(p->Next, nullptr);
        EXPECT_EQ(p->Prev, nullptr);
        EXPECT_EQ(p->Current->pFaces, p->Current->OrgpFaces);
    }
    DrawGraphicsFunc = RecordFrame;
    int before = FramesDrawn();
    UpDate3D();
    EXPECT_EQ(FramesDrawn(), before + 1);
    EXPECT_EQ(Drawn().size(), 2u);  // each once, no loop
}

// Beyond the last level a project is marked with Clip 2 and its mesh pointers become null, whereas
// one merely out of view keeps them.
TEST_F(DisplayTest, TheMeshFollowsTheDistanceAndFarProjectsGiveTheirMeshesBack) {
    struct Case {
        float z;
        int level;  // 3 Large, 2 Medium, 1 Small, 0 out
    } cases[] = {{100, 3}, {200, 2}, {500, 1}, {2000, 0}};
    for (const Case& k : cases) {
        OrgProjectStruct* box = Place("Box", 0, 0, k.z);
        UpDate3D();
        if (k.level == 0) {
            EXPECT_EQ(DrawnOf(box), nullptr);
            EXPECT_EQ(box->Clip, 2);
            EXPECT_EQ(box->Large, nullptr);
            EXPECT_EQ(box->Current, nullptr);
        } else {
            const DrawnProject* d = DrawnOf(box);
            ASSERT_NE(d, nullptr) << k.z;
            const OrgObjectStruct* expected = k.level == 3 ? box->Large : k.level == 2 ? box->Medium : box->Small;
            EXPECT_EQ(d->mesh, expected) << k.z;
        }
        FreeProject(box);
        made.clear();
    }
    // Behind the camera: not drawn, the meshes stay.
    OrgProjectStruct* box = Place("Box", 0, 0, 100);
    // This first frame gives the box its meshes, so the later check that they stay has something
    // to lose.
    UpDate3D();
    box->Position.RZ = -100;
    UpDate3D();
    EXPECT_EQ(DrawnOf(box), nullptr);
    EXPECT_NE(box->Large, nullptr);
    // Off the side of the screen: not drawn.
    box->Position.RX = 1000, box->Position.RZ = 100;
    // At depth 100 an offset of 1000 projects 4800 pixels right of the centre, at 480 pixels a
    // unit.
    UpDate3D();
    EXPECT_EQ(DrawnOf(box), nullptr);
}

// At depth 100 the box would use its Large mesh; with PRO_HIDDENINSIDE set and a player present,
// Medium takes its place.
TEST_F(DisplayTest, LevelOfDetailHidingAppliesOnlyWithPlayers) {
    OrgProjectStruct* near = Place("Box", 0, 0, 100);
    near->Flag |= PRO_HIDDENINSIDE;
    UpDate3D();
    ASSERT_NE(DrawnOf(near), nullptr);
    EXPECT_EQ(DrawnOf(near)->mesh, near->Large);  // no players: no hiding
    nPlayers = 1;
    UpDate3D();
    ASSERT_NE(DrawnOf(near), nullptr);
    EXPECT_EQ(DrawnOf(near)->mesh, near->Medium);  // never drawn with the Large mesh
    nPlayers = 0;
}
