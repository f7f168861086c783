// The debris piece a ricochet throws off: a short-lived project flung from the
// hit point, with or without a dark translucent shadow, and the recolouring of a
// project's faces.
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>

#include "extras_fixture.h"

using namespace extrastest;

namespace {

// Has an empty body because only its address matters: the test passes it in and looks for the same
// pointer in UpdateFunction.
void Bounce(OrgProjectStruct*) {}

// One call of Debris and what it must yield. A null shadow asks for a piece without one, and flags
// of 0 leaves the face types unchecked.
struct DebrisCase {
    const char* name;
    const char* shadow;
    int flags;
    bool update;
    uint32_t collisions;  // the piece's PRO_HITLAND | PRO_HITOBJECTS
};
// googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
inline void PrintTo(const DebrisCase& c, std::ostream* os) { *os << c.name; }

class Debris_ : public ExtrasTest, public testing::WithParamInterface<DebrisCase> {};

TEST_P(Debris_, APieceFlungFromTheHitPointLivesTenOrFourteenTicks) {
    const DebrisCase& c = GetParam();
    OrgProjectStruct* target = Loose("crate", 100, -30, 50);
    VertexStruct hit{};
    hit.PX = 2, hit.PY = -3, hit.PZ = 4;
    // A known tick, so that the piece's EventStart can be compared with an exact number.
    gPacketCounter = 1200;
    int k = Debris(target, &hit, 5.0f, "crate", c.shadow, c.flags, c.update ? Bounce : nullptr);
    ASSERT_GE(k, 0);
    OrgProjectStruct* n = Pro[k];
    EXPECT_EQ(n->Flag & (PRO_HITLAND | PRO_HITOBJECTS), c.collisions);
    EXPECT_EQ(n->UpdateFunction, c.update ? Bounce : nullptr);
    EXPECT_EQ(n->EventStart, 1200);
    EXPECT_TRUE(n->EventLength == 10 || n->EventLength == 14) << n->EventLength;
    EXPECT_FLOAT_EQ(n->InstanceModifier, 10.0f);
    EXPECT_FLOAT_EQ(n->DragInDof, 0.02f);
    EXPECT_FLOAT_EQ(n->DragNotDof, 0.04f);
    EXPECT_FLOAT_EQ(n->Elasticity, 0.5f);

    // Thrown from the hit point on the target at the radius: cos b of it along
    // Y, as much again sideways.
    const VertexStruct& v = n->Speed;
    EXPECT_LE(std::fabs(v.RY), 5.0f);
    // The angles vary, so only their relation is checked: with RY at 3, the squares of RX and RZ
    // must add up to 9.
    EXPECT_NEAR(v.RX * v.RX + v.RZ * v.RZ, v.RY * v.RY, 1e-3f);
    // The hit point is relative to the target, and the piece already stands one step of its speed
    // away from it: an RX speed of 1 puts it at 103.
    EXPECT_NEAR(n->Position.RX, 100 + 2 + v.RX, 1e-3f);
    EXPECT_NEAR(n->Position.RY, -30 - 3 + v.RY, 1e-3f);
    EXPECT_NEAR(n->Position.RZ, 50 + 4 + v.RZ, 1e-3f);

    if (c.flags) {
        // A project may lack some of its three meshes, hence the null test on m. The type must
        // equal the flags exactly, not merely contain them.
        for (OrgObjectStruct* m : {n->Large, n->Medium, n->Small})
            for (int f = 0; m && f < m->nFaces; ++f) EXPECT_EQ(m->OrgpFaces[f]->Type, c.flags);
    }
    if (!c.shadow) {
        EXPECT_EQ(n->ShadowProject, nullptr);
        return;
    }
    OrgProjectStruct* s = n->ShadowProject;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->DataIndex, GetDataIndex(c.shadow));
    EXPECT_EQ(s->Flag & (PRO_MOVES | PRO_ROTATES), 0u);
    // Piece and shadow share start and length, so neither outlasts the other.
    EXPECT_EQ(s->EventStart, n->EventStart);
    EXPECT_EQ(s->EventLength, n->EventLength);
    ASSERT_NE(s->Large, nullptr);
    for (int f = 0; f < s->Large->nFaces; ++f) {
        const OrgFaceStruct* face = s->Large->OrgpFaces[f];
        EXPECT_TRUE(face->Type & 1);
        EXPECT_EQ(face->r + face->g + face->b, 0);
        EXPECT_EQ(face->alpha, 128);
    }
}

// Either an update function or a shadow is enough to make the piece hit the land; with neither,
// both collision bits stay clear.
INSTANTIATE_TEST_SUITE_P(
    Cases, Debris_,
    testing::Values(DebrisCase{"bare", nullptr, 0, false, 0},
                    DebrisCase{"bouncing", nullptr, 0, true, PRO_HITLAND},
                    DebrisCase{"shadowed", "ManTrack", 0, false, PRO_HITLAND},
                    DebrisCase{"recoloured", nullptr, FACE_COLORED, false, 0}),
    [](const testing::TestParamInfo<DebrisCase>& info) { return std::string(info.param.name); });

using Recolour = ExtrasTest;

TEST_F(Recolour, EveryFaceOfTheProjectsOwnMeshesTakesTheColourAndTheTypeBits) {
    OrgProjectStruct* a = Loose("crate", 0, -30, 0);
    GetObjects(a->ProInx);
    // Set beforehand on one face, so that the check below proves ColorProject clears this bit and
    // does not just find it absent.
    a->Large->OrgpFaces[0]->Type |= FACE_VERTEXCOLOR;
    // The three colour values differ, so red and blue stored the wrong way round would fail the
    // checks.
    ColorProject(a->ProInx, 77, FACE_COLORED, 10, 20, 30);
    ASSERT_NE(a->Large, nullptr);
    for (OrgObjectStruct* m : {a->Large, a->Medium, a->Small}) {
        for (int f = 0; m && f < m->nFaces; ++f) {
            const OrgFaceStruct* face = m->OrgpFaces[f];
            EXPECT_EQ(face->alpha, 77);
            EXPECT_EQ(face->r, 10);
            EXPECT_EQ(face->b, 30);
            EXPECT_TRUE(face->Type & FACE_COLORED);
            EXPECT_FALSE(face->Type & FACE_VERTEXCOLOR);
        }
    }
}

}  // namespace
