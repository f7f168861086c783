#include <gtest/gtest.h>

#include <cmath>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "game/Tessary/actors/Vehicles.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

constexpr float kQuarter = 1.5707963f;

OrgProjectStruct* NewProject(float x = 0, float y = 0, float z = 0) {
    OrgProjectStruct* p = FreshProject();
    p->Position.RX = x, p->Position.RY = y, p->Position.RZ = z;
    return p;
}

VertexStruct R(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

VertexStruct World(const OrgProjectStruct* p) {
    VertexStruct w = R(p->Position.RX, p->Position.RY, p->Position.RZ);
    AddMotherPosition(p, &w);
    return w;
}

void ExpectNear(const VertexStruct& v, float x, float y, float z, float eps = 1e-4f) {
    EXPECT_NEAR(v.RX, x, eps);
    EXPECT_NEAR(v.RY, y, eps);
    EXPECT_NEAR(v.RZ, z, eps);
}

// The exact turn of v about the unit axis u by angle a (Rodrigues), in the sense
// the engine turns: a quarter turn about Y takes the forward axis (0,0,1) to (-1,0,0).
VertexStruct Exact(const VertexStruct& v, const VertexStruct& u, float a) {
    float c = std::cos(a), s = std::sin(a);
    float d = u.RX * v.RX + u.RY * v.RY + u.RZ * v.RZ;
    // v x u, the engine's turning sense
    float cx = v.RY * u.RZ - v.RZ * u.RY, cy = v.RZ * u.RX - v.RX * u.RZ, cz = v.RX * u.RY - v.RY * u.RX;
    return R(v.RX * c + cx * s + u.RX * d * (1 - c), v.RY * c + cy * s + u.RY * d * (1 - c),
             v.RZ * c + cz * s + u.RZ * d * (1 - c));
}

float Dot(const VertexStruct& a, const VertexStruct& b) { return a.RX * b.RX + a.RY * b.RY + a.RZ * b.RZ; }

// A mother turned a quarter about Y: its forward axis points along -X.
OrgProjectStruct* TurnedMother(float x, float y, float z) {
    OrgProjectStruct* m = NewProject(x, y, z);
    VertexStruct up = R(0, 1, 0);
    RotateProject(m, nullptr, &up, kQuarter);
    return m;
}

}  // namespace

TEST_F(EngineTest, AChildIsPlacedAndMovedInItsMothersAxes) {
    OrgProjectStruct* m = TurnedMother(100, 0, 50);
    ExpectNear(m->Dof, -1, 0, 0);
    OrgProjectStruct* c = NewProject(100, 0, 50);
    c->Flag &= ~PRO_PLACED;
    AddChildToProject(m, c);
    PlaceProject(c, 0, 0, 10);
    ExpectNear(World(c), 90, 0, 50);  // 10 along the mother's forward axis
    EXPECT_TRUE(c->Flag & PRO_PLACED);

    // The child's own axes do not matter: it moves along its mother's forward axis.
    VertexStruct side = R(1, 0, 0);
    RotateProject(c, nullptr, &side, 0.7f);
    c->Flag &= ~PRO_PLACED;
    c->DetectRotated = 1;
    MoveProject(c, 0, 0, 1);
    ExpectNear(World(c), 89, 0, 50);
    EXPECT_EQ(c->DetectRotated, 0);
    EXPECT_FALSE(c->Flag & PRO_PLACED);  // a move is swept, not placed

    OrgProjectStruct* top = NewProject(1, 2, 3);
    MoveProject(top, 1, 1, 1);  // without a mother in world axes
    ExpectNear(top->Position, 2, 3, 4);
}

TEST_F(EngineTest, PlacingAPlayersBodyDragsItsJointChildren) {
    static OrgPlayerStruct car{};
    car = {};
    OrgProjectStruct* body = NewProject(0, 0, 0);
    OrgProjectStruct* wheel = NewProject(5, 1, 5);
    OrgProjectStruct* loose = NewProject(7, 0, 0);
    AddProjectToPlayer(&car, body->ProInx);
    AddProjectToPlayer(&car, wheel->ProInx);
    VertexStruct at{}, axis = R(0, 1, 0);
    MallocBumper(body, &at, wheel, &at, nullptr, &axis, 0, 0, 1, 1, 0);
    PlaceProject(body, 100, -10, 0);
    ExpectNear(body->Position, 100, -10, 0);
    ExpectNear(wheel->Position, 105, -9, 5);
    EXPECT_TRUE(wheel->Flag & PRO_PLACED);
    ExpectNear(loose->Position, 7, 0, 0);

    // Any other project moves alone.
    PlaceProject(wheel, 0, 0, 0);
    ExpectNear(body->Position, 100, -10, 0);
    FreeBumper(BMax - 1);
}

TEST_F(EngineTest, TurningMovesTheSubtreeRigidlyAboutTheProject) {
    OrgProjectStruct* p = NewProject(10, 0, 0);
    OrgProjectStruct* c = NewProject(10, 0, 5);
    OrgProjectStruct* g = NewProject(10, -2, 5);
    AddChildToProject(p, c);
    AddChildToProject(c, g);
    p->DetectRotated = c->DetectRotated = 1;
    VertexStruct up = R(0, 1, 0);
    RotateProject(p, nullptr, &up, kQuarter);
    ExpectNear(p->Position, 10, 0, 0);  // its own position stays
    ExpectNear(World(c), 5, 0, 0);      // the child's offset turned with it
    ExpectNear(World(g), 5, -2, 0);
    ExpectNear(c->Dof, -1, 0, 0);
    ExpectNear(g->Right, 0, 0, 1);
    EXPECT_EQ(p->DetectRotated, 0);
    EXPECT_EQ(c->DetectRotated, 0);

    RotateProject(p, nullptr, nullptr, 1.0f);  // no axis: nothing
    ExpectNear(p->Dof, -1, 0, 0);
}

TEST_F(EngineTest, TurnsUpToAQuarterAreExactAndLongerOnesAreClamped) {
    VertexStruct axis = R(0.48f, 0.6f, 0.64f);  // a unit axis off every plane
    for (float a : {0.3f, -1.0f, kQuarter}) {
        OrgProjectStruct* p = NewProject();
        RotateProject(p, nullptr, &axis, a);
        VertexStruct dof = Exact(R(0, 0, 1), axis, a), up = Exact(R(0, 1, 0), axis, a);
        ExpectNear(p->Dof, dof.RX, dof.RY, dof.RZ) ;
        ExpectNear(p->Up, up.RX, up.RY, up.RZ);
    }
    // Beyond a quarter, 1 - cos is held at 1: the result is not the exact turn,
    // but the axes are orthonormal again.
    OrgProjectStruct* p = NewProject();
    RotateProject(p, nullptr, &axis, 2.5f);
    VertexStruct exact = Exact(R(0, 0, 1), axis, 2.5f);
    EXPECT_GT(std::fabs(p->Dof.RX - exact.RX) + std::fabs(p->Dof.RY - exact.RY) + std::fabs(p->Dof.RZ - exact.RZ),
              0.05f);
    EXPECT_NEAR(Dot(p->Dof, p->Dof), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(p->Up, p->Up), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(p->Right, p->Right), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(p->Dof, p->Up), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(p->Dof, p->Right), 0.0f, 1e-5f);
}

TEST_F(EngineTest, AttachingPutsAProjectAtAnotherInItsAxes) {
    OrgProjectStruct* carrier = TurnedMother(50, 0, 0);
    OrgProjectStruct* base = NewProject(1000, 0, 0);
    AddChildToProject(base, carrier);  // the carrier itself hangs on a mother
    OrgProjectStruct* free = NewProject();
    AttachProject(free->ProInx, carrier->ProInx, 0, -2, 10);
    ExpectNear(free->Position, 40, -2, 0);
    ExpectNear(World(free), 40, -2, 0);
    ExpectNear(free->Dof, -1, 0, 0);
    EXPECT_TRUE(free->Flag & PRO_PLACED);

    // A project that has a mother of its own keeps its offset from that mother.
    OrgProjectStruct* holder = NewProject(30, 5, 0);
    OrgProjectStruct* held = NewProject(30, 5, 0);
    AddChildToProject(holder, held);
    held->Flag &= ~PRO_PLACED;
    AttachProject(held->ProInx, carrier->ProInx, 0, -2, 10);
    EXPECT_EQ(held->Mother, holder);
    ExpectNear(World(held), 40, -2, 0);
    ExpectNear(held->Position, 10, -7, 0);
    EXPECT_TRUE(held->Flag & PRO_PLACED);
}

TEST_F(EngineTest, SubtreeFlagsAndWorldVertices) {
    OrgProjectStruct* p = NewProject();
    OrgProjectStruct* c = NewProject();
    OrgProjectStruct* g = NewProject();
    BindChildToProject(p, c);
    BindChildToProject(c, g);
    HideAll(p);
    for (OrgProjectStruct* q : {p, c, g}) EXPECT_FALSE(q->Flag & PRO_VISIBLE);
    ShowAll(c);
    EXPECT_FALSE(p->Flag & PRO_VISIBLE);
    EXPECT_TRUE(g->Flag & PRO_VISIBLE);
    for (OrgProjectStruct* q : {p, c, g}) q->Flag &= ~PRO_PLACED, q->DetectRotated = 1;
    SetInitOldDetect(c);
    ResetDetectRotated(c);
    EXPECT_FALSE(p->Flag & PRO_PLACED);
    EXPECT_TRUE(c->Flag & PRO_PLACED);
    EXPECT_TRUE(g->Flag & PRO_PLACED);
    EXPECT_EQ(p->DetectRotated, 1);
    EXPECT_EQ(g->DetectRotated, 0);

    // World positions of a mesh's vertices, in their P triples.
    OrgProjectStruct* m = TurnedMother(100, 0, 0);
    OrgProjectStruct* part = NewProject(100, 0, 20);
    AddChildToProject(m, part);
    VertexStruct v = R(0, 0, 1);
    VertexStruct* list[1] = {&v};
    OrgObjectStruct mesh{};
    mesh.Project = part;
    mesh.pVertices = list;
    mesh.nVertices = 1;
    ObjectToWorldspace(&mesh);
    EXPECT_NEAR(part->Position.PX, 100, 1e-4f);
    EXPECT_NEAR(part->Position.PZ, 20, 1e-4f);
    EXPECT_NEAR(v.PX, 100, 1e-4f);  // the part's own axes are unturned
    EXPECT_NEAR(v.PZ, 21, 1e-4f);
}
