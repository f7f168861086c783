/*
 * Checks the vector helpers and the links between projects: child to mother, project to player,
 * rider to vehicle, and the joints kept in Bum. A linked child holds its position relative to its
 * mother, so the cases compare stored positions with world positions before and after a link is
 * made or broken. Misusing a link ends the process with exit code 1, which is why those cases run
 * as death tests and match the error text. Pro and Bum are global tables, so the joint case counts
 * from the BMax it finds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "game/Tessary/actors/Vehicles.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

// Only the R triple of the position is set here; the rest is as FreshProject leaves it.
OrgProjectStruct* NewProject(float x = 0, float y = 0, float z = 0) {
    OrgProjectStruct* p = FreshProject();
    p->Position.RX = x;
    p->Position.RY = y;
    p->Position.RZ = z;
    return p;
}

// Starts from a zeroed struct, so the P triple is 0 too when a test assigns the whole vertex to a
// position, force or speed.
VertexStruct R(float x, float y, float z) {
    VertexStruct v{};
    v.RX = x, v.RY = y, v.RZ = z;
    return v;
}

}  // namespace

TEST(VectorMaths, ProjectionsAndZeroVectors) {
    VertexStruct u = R(3, 4, 5), v = R(0, 2, 0), result = R(9, 9, 9);
    // The projection scales v by u.v / v.v = 8 / 4 = 2, which gives (0, 4, 0). The 9s put in
    // beforehand show that the zero components are written as well.
    ProjectR(&u, &v, &result);
    EXPECT_EQ(result.RX, 0.0f);
    EXPECT_EQ(result.RY, 4.0f);
    EXPECT_EQ(result.RZ, 0.0f);

    // A zero vector gives no direction to project on. The result must then be zero, with a line in
    // the log, and not the old 9s or a division by zero.
    VertexStruct zero{};
    result = R(9, 9, 9);
    result.PX = result.PY = result.PZ = 9;
    LogCapture log;
    ProjectR(&u, &zero, &result);
    ProjectP(&u, &zero, &result);
    EXPECT_EQ(log.Take(), "ProjectR projected a zero vector!\nProjectP projected a zero vector!\n");
    EXPECT_EQ(result.RX, 0.0f);
    EXPECT_EQ(result.RY, 0.0f);
    EXPECT_EQ(result.PZ, 0.0f);

    // The limit itself no longer counts as zero, and the test is on the magnitude, so tiny
    // negative values pass too.
    EXPECT_FALSE(IsZero(0.00001f));
    EXPECT_TRUE(IsZero(0.0000099f));
    EXPECT_TRUE(IsZero(-0.0000099f));

    // The length is sqrt(9 + 16) = 5, so the parts become 3 / 5 and 4 / 5.
    VertexStruct n = R(0, 3, 4);
    MakeUnitVectorR(&n, 1);
    EXPECT_FLOAT_EQ(n.RY, 0.6f);
    EXPECT_FLOAT_EQ(n.RZ, 0.8f);
    EXPECT_FLOAT_EQ(LengthR(&n), 1.0f);
}

TEST(VectorMaths, NormalisingAZeroVectorIsFatalAndNamesTheCaller) {
    TempDir dir;
    // The statement runs in a child process, so sending stdout to the file leaves this process's
    // own output alone. The error text on stderr is matched here, and the log file the child
    // leaves behind is read afterwards.
    EXPECT_EXIT(
        {
            std::freopen((dir / "log").c_str(), "w", stdout);
            VertexStruct v{};
            MakeUnitVectorP(&v, 42);
        },
        testing::ExitedWithCode(1), "MakeUnitVectorP: Length of vector to normalize is zero");
    // The number 42 passed by the caller comes back in the log. No line break follows it, so the
    // error line is expected directly behind "from 42".
    EXPECT_NE(ReadFile(dir / "log").find("MakeUnitVectorP: Length of vector to normalize is zero from 42"
                                         "Error:MakeUnitVectorP: Length of vector to normalize is zero\n"),
              std::string::npos);
}

TEST_F(EngineTest, ChildrenKeepTheirWorldPositionWhenLinkedAndUnlinked) {
    OrgProjectStruct* top = NewProject(100, 0, 0);
    OrgProjectStruct* mid = NewProject(110, 5, 0);
    OrgProjectStruct* low = NewProject(111, 6, 7);
    // Each link takes the mother's world position off the child's. In x, mid becomes 110 - 100 =
    // 10. By then mid is a child itself, so low becomes 111 - (100 + 10) = 1.
    AddChildToProject(top, mid);
    AddChildToProject(mid, low);
    EXPECT_FLOAT_EQ(mid->Position.RX, 10);
    EXPECT_FLOAT_EQ(low->Position.RX, 1);
    EXPECT_FLOAT_EQ(low->Position.RZ, 7);
    VertexStruct w = WorldPosition(low);
    EXPECT_FLOAT_EQ(w.RX, 111);
    EXPECT_FLOAT_EQ(w.RY, 6);

    // Non-zero values make the resets visible: unlinking also clears the force and the speed
    // correction, besides turning the position back into world coordinates, 100 + 10 + 1 = 111.
    low->Force = R(1, 2, 3);
    low->SpeedAdjust = R(1, 1, 1);
    low->PosAdjust = R(4, 4, 4);
    low->PosAdjust.PX = 2;
    RemoveChildFromProject(mid, low);
    EXPECT_EQ(low->Mother, nullptr);
    EXPECT_EQ(mid->nChilds, 0);
    EXPECT_FLOAT_EQ(low->Position.RX, 111);
    EXPECT_FLOAT_EQ(low->Position.RY, 6);
    EXPECT_FLOAT_EQ(low->Position.RZ, 7);
    EXPECT_EQ(low->Force.RY, 0.0f);
    EXPECT_EQ(low->SpeedAdjust.RX, 0.0f);
    EXPECT_EQ(low->PosAdjust.PX, 0.0f);
    EXPECT_EQ(low->PosAdjust.RX, 4.0f);  // only the P triple of the position correction
}

TEST_F(EngineTest, ChildListsGrowByFourAndKeepTheirOrder) {
    OrgProjectStruct* m = NewProject();
    std::vector<OrgProjectStruct*> c;
    for (int i = 0; i < 5; ++i) {
        c.push_back(NewProject());
        BindChildToProject(m, c.back());
    }
    EXPECT_EQ(m->nChilds, 5);
    // Room comes four places at a time, so the fifth child brings it to 8.
    EXPECT_EQ(m->nAllocatedChilds, 8);
    // The later children close the gap in order; the last one is not swapped in. An index into
    // pChilds kept across a removal may therefore name another child.
    RemoveChildFromProject(m, c[1]);
    ASSERT_EQ(m->nChilds, 4);
    EXPECT_EQ(m->pChilds[0], c[0]);
    EXPECT_EQ(m->pChilds[1], c[2]);
    EXPECT_EQ(m->pChilds[2], c[3]);
    EXPECT_EQ(m->pChilds[3], c[4]);
}

TEST_F(EngineTest, AChildOfARotatingMotherRotates) {
    OrgProjectStruct* m = NewProject();
    OrgProjectStruct* still = NewProject();
    OrgProjectStruct* c = NewProject();
    m->Flag |= PRO_ROTATES;
    still->Flag &= ~PRO_ROTATES;
    // Cleared by hand, so that c can only get the flag from the link to m.
    c->Flag &= ~PRO_ROTATES;
    AddChildToProject(still, NewProject());
    AddChildToProject(m, c);
    EXPECT_TRUE(c->Flag & PRO_ROTATES);
    EXPECT_TRUE(c->CollisionFlag & 0x08);  // the collision flags were recomputed
}

TEST_F(EngineTest, MotherChainsOf32AreTheLimit) {
    std::vector<OrgProjectStruct*> chain{NewProject(1, 0, 0)};
    for (int i = 0; i < 32; ++i) {
        chain.push_back(NewProject());
        BindChildToProject(chain[i], chain.back());
        // Set after the link, so the 1 is relative to the mother whatever linking did to the
        // position. The top's 1 and 32 links of 1 make 33.
        chain.back()->Position.RX = 1;
    }
    VertexStruct w = WorldPosition(chain.back());  // 32 mothers above it
    EXPECT_FLOAT_EQ(w.RX, 33);
    // One more link gives deeper 33 mothers, and the message carries that count.
    OrgProjectStruct* deeper = NewProject();
    BindChildToProject(chain.back(), deeper);
    EXPECT_EXIT(WorldPosition(deeper), testing::ExitedWithCode(1), "AddMotherPosition\\(33\\)");

    OrgProjectStruct* a = NewProject();
    OrgProjectStruct* b = NewProject();
    BindChildToProject(a, b);
    // Walking up from a never reaches a project without a mother, so the same limit is what stops
    // the walk.
    a->Mother = b;  // a loop
    EXPECT_EXIT(WorldPosition(a), testing::ExitedWithCode(1), "AddMotherPosition\\(33\\)");
    // The death test ran in a child process, so the loop still stands in this one and has to be
    // opened before anything walks up from a or b.
    a->Mother = nullptr;
}

// One misuse of the links: act must end the process with exit code 1, and message is a regular
// expression for the error text, hence the escaped brackets.
struct LinkError {
    const char* what;
    void (*act)();
    const char* message;
};

// GoogleTest finds this by its argument type and prints the case's name; without it a parameter
// would show as raw bytes.
inline void PrintTo(const LinkError& c, std::ostream* os) { *os << c.what; }

class LinkErrorTest : public EngineTest, public testing::WithParamInterface<LinkError> {};

// What act allocates is gone with the child process, so the cases fill child lists and players
// without cleaning up.
TEST_P(LinkErrorTest, IsFatal) { EXPECT_EXIT(GetParam().act(), testing::ExitedWithCode(1), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Links, LinkErrorTest,
    testing::Values(
        LinkError{"SecondMother",
                  [] {
                      OrgProjectStruct* c = NewProject();
                      BindChildToProject(NewProject(), c);
                      BindChildToProject(NewProject(), c);
                  },
                  "Mother already exists in AddChildToProject"},
        LinkError{"OwnMother",
                  [] {
                      OrgProjectStruct* p = NewProject();
                      BindChildToProject(p, p);
                  },
                  "BindChildToProject\\(Mother and Child is same\\)"},
        LinkError{"NotAChild", [] { RemoveChildFromProject(NewProject(), NewProject()); },
                  "RemoveChildFromProject\\(\\)"},
        LinkError{"Child253",
                  [] {
                      OrgProjectStruct* m = NewProject();
                      for (int i = 0; i < 252; ++i) BindChildToProject(m, NewProject());
                      // Only exit code 1 passes, so leaving with 2 fails the case if the 252 links
                      // did not all take. The refusal must come from the next one.
                      if (m->nChilds != 252) std::exit(2);
                      BindChildToProject(m, NewProject());
                  },
                  "cannot hold more than 252 children"},
        LinkError{"Project129",
                  [] {
                      static OrgPlayerStruct player{};
                      // The message names the player by its Counter, which is the 5 in the
                      // expected text.
                      player.Counter = 5;
                      for (int i = 0; i < 128; ++i) AddProjectToPlayer(&player, MallocNewProject(-1));
                      if (player.nProjects != 128) std::exit(2);
                      AddProjectToPlayer(&player, MallocNewProject(-1));
                  },
                  "AddProjectToPlayer\\(\\) player 5 cannot hold more than 128 projects"},
        LinkError{"FreeBumperBeyond",
                  [] {
                      VertexStruct at{}, axis = R(0, 1, 0);
                      MallocBumper(NewProject(), &at, NewProject(), &at, nullptr, &axis, 0, 0, 1, 1, 0);
                      // One joint has been made, so BMax is refused as the number just past the
                      // last one, not because the list is empty. The null axis position is
                      // accepted on the way here.
                      FreeBumper(BMax);
                  },
                  "FreeBumper\\([0-9]+\\) out of range"},
        LinkError{"FreeBumperNegative", [] { FreeBumper(-1); }, "FreeBumper\\(-1\\) out of range"},
        LinkError{"BumperWithoutAxis",
                  [] {
                      VertexStruct at{};
                      // A null direction is reported like one of length 0.
                      MallocBumper(NewProject(), &at, NewProject(), &at, &at, nullptr, 0, 0, 1, 1, 0);
                  },
                  "AxisDirection has length 0 in MallocBumper\\(\\)."},
        LinkError{"DetachedNotAttached",
                  [] {
                      static OrgPlayerStruct m{}, c{};
                      AddProjectToPlayer(&m, MallocNewProject(-1));
                      AddProjectToPlayer(&c, MallocNewProject(-1));
                      DettachPlayers(&m, &c);
                  },
                  "DettachPlayers"}),
    NamedByWhat());

TEST_F(EngineTest, AttachingPlayersParksTheRiderAndDetachingRestoresIt) {
    static OrgPlayerStruct vehicle{}, rider{};
    // The players are static and would keep their projects if the test ran again in the same
    // process.
    vehicle = {};
    rider = {};
    vehicle.Counter = 3;
    rider.Counter = 8;
    AddProjectToPlayer(&vehicle, MallocNewProject(-1));
    for (int i = 0; i < 3; ++i) AddProjectToPlayer(&rider, MallocNewProject(-1));
    EXPECT_EQ(rider.nProjects, 3);
    EXPECT_EQ(Pro[rider.pProjects[2]]->Player, &rider);
    std::vector<uint32_t> before;
    for (int i = 0; i < 3; ++i) {
        OrgProjectStruct* p = Pro[rider.pProjects[i]];
        // Only the middle project carries PRO_LIGHT, so copying one project's flags to all three
        // would be noticed.
        p->Flag = PRO_INUSE | PRO_VISIBLE | PRO_MOVES | PRO_HITOBJECTS | PRO_HITLAND | (i == 1 ? PRO_LIGHT : 0u);
        before.push_back(p->Flag);
    }
    OrgProjectStruct* body = Pro[vehicle.pProjects[0]];
    OrgProjectStruct* seat = Pro[rider.pProjects[0]];
    body->Position = R(10, 0, 0);
    seat->Position = R(12, -3, 0);
    OrgFaceStruct land{};
    body->LandFace = &land;

    LogCapture log;
    AttachPlayers(&vehicle, &rider);
    EXPECT_EQ(log.Take(), "AttachPlayers(3,8)\n");
    EXPECT_EQ(seat->Mother, body);
    EXPECT_FLOAT_EQ(seat->Position.RX, 2);
    // Parking covers each of the three projects, not just the seat: the old flags go to OrgFlag,
    // then moving and hitting are switched off and PRO_ROTATES is set.
    for (int i = 0; i < 3; ++i) {
        OrgProjectStruct* p = Pro[rider.pProjects[i]];
        EXPECT_EQ(p->OrgFlag, before[i]);
        EXPECT_EQ(p->Flag & (PRO_HITOBJECTS | PRO_HITLAND | PRO_MOVES), 0u);
        EXPECT_TRUE(p->Flag & PRO_ROTATES);
    }

    seat->Speed = R(1, 1, 1);
    seat->Force = R(2, 2, 2);
    seat->ActiveGear = 3;
    seat->PresentGrip = 2;
    DettachPlayers(&vehicle, &rider);
    EXPECT_EQ(seat->Mother, nullptr);
    EXPECT_FLOAT_EQ(seat->Position.RX, 12);
    // The saved flags return with PRO_PLACED added, which also drops the PRO_ROTATES set while
    // riding. The land face is the one the vehicle's body stands on.
    for (int i = 0; i < 3; ++i) {
        OrgProjectStruct* p = Pro[rider.pProjects[i]];
        EXPECT_EQ(p->Flag, before[i] | PRO_PLACED) << i;
        EXPECT_EQ(p->LandFace, &land);
    }
    EXPECT_EQ(seat->Force.RX, 0.0f);
    EXPECT_EQ(seat->ActiveGear, 0);
    EXPECT_EQ(seat->PresentGrip, 0);
    EXPECT_EQ(seat->Speed.RX, 1.0f);  // the speed is the physics' own
    for (int i = 0; i < 3; ++i) {
        Pro[rider.pProjects[i]]->Flag &= ~PRO_INUSE;
        AdjustEnumerateProject(Pro[rider.pProjects[i]]);
    }
}

TEST_F(EngineTest, RemovingAJointMovesTheLaterOnesDown) {
    int first = BMax;
    OrgProjectStruct* body = NewProject();
    OrgProjectStruct* w[3] = {NewProject(), NewProject(), NewProject()};
    VertexStruct at = R(1, 2, 3), axisAt = R(0, 5, 0), axis = R(0, 3, 4);
    // Strengths of 10, 11 and 12 tell the joints apart once they have moved.
    for (int i = 0; i < 3; ++i) MallocBumper(body, &at, w[i], &at, &axisAt, &axis, -1, 1, 10.0f + i, 0.5f, 1);
    ASSERT_EQ(BMax, first + 3);
    BumperStruct* slot = Bum[first];
    // The direction (0, 3, 4) is stored at length 1, while the positions are stored as given.
    EXPECT_FLOAT_EQ(slot->AxisDirection.RY, 0.6f);
    EXPECT_FLOAT_EQ(slot->AxisDirection.RZ, 0.8f);
    EXPECT_EQ(slot->AxisPosition.RY, 5.0f);
    EXPECT_EQ(slot->MotherPosition.RZ, 3.0f);
    EXPECT_EQ(slot->Fixation, 1);

    // A kept pointer does not follow its joint: slot now holds what was the second one.
    FreeBumper(first);
    ASSERT_EQ(BMax, first + 2);
    EXPECT_EQ(Bum[first], slot);  // the slots stay, the contents move
    EXPECT_EQ(Bum[first]->Child, w[1]);
    EXPECT_EQ(Bum[first]->Strength, 11.0f);
    EXPECT_EQ(Bum[first + 1]->Child, w[2]);
    // The higher number goes first. Freeing first before it would move the other joint down and
    // leave first + 1 out of range.
    FreeBumper(first + 1);
    FreeBumper(first);
    EXPECT_EQ(BMax, first);
}
