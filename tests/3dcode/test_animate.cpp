#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "datakit/datakit.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

// The corners of a library box of half size h, in block order.
datakit::ObjVertex Corner(int i, float h) { return {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h}; }

std::vector<datakit::ObjVertex> Corners(float h) {
    std::vector<datakit::ObjVertex> v;
    for (int i = 0; i < 8; ++i) v.push_back(Corner(i, h));
    return v;
}

// Writes "ANM/<file>" in the working folder and returns the game's name for it.
// The engine keeps the last animation file open and every load of the run, so
// every test uses names of its own.
std::string WriteAnim(const std::string& file, const datakit::AnimationFile& anim) {
    std::filesystem::create_directories("ANM");
    datakit::WriteAnimationFile("ANM/" + file, anim);
    return "ANM\\" + file;
}

// Puts back what posing changed on a project that other tests share meshes with.
struct PoseGuard {
    explicit PoseGuard(OrgProjectStruct* p) : p(p), orgRadius(p->OrgRadiusR) {
        GetObjects(p->ProInx);
        for (OrgObjectStruct* o : {p->Large, p->Detect})
            for (int i = 0; o && i < o->nVertices; ++i) saved.push_back({o->pVertices[i], *o->pVertices[i]});
    }
    ~PoseGuard() {
        for (const auto& [v, copy] : saved) *v = copy;
        p->OrgRadiusR = p->RadiusR = orgRadius;
        p->Current = nullptr;
        FreeProject(p);
    }
    OrgProjectStruct* p;
    float orgRadius;
    std::vector<std::pair<VertexStruct*, VertexStruct>> saved;
};

void ExpectR(const VertexStruct& v, float x, float y, float z, const std::string& what) {
    auto tolerance = [](float e) { return 1e-4f * (1.0f + std::fabs(e)); };
    EXPECT_NEAR(v.RX, x, tolerance(x)) << what;
    EXPECT_NEAR(v.RY, y, tolerance(y)) << what;
    EXPECT_NEAR(v.RZ, z, tolerance(z)) << what;
}

// Every corner of both meshes at corner + w x offset.
void ExpectPose(OrgProjectStruct* p, float h, datakit::ObjVertex offset, float w, const std::string& what) {
    for (OrgObjectStruct* o : {p->Large, p->Detect})
        for (int i = 0; i < 8; ++i) {
            datakit::ObjVertex c = Corner(o->pVertices[i]->Inx, h);
            ExpectR(*o->pVertices[i], c.x + w * offset.x, c.y + w * offset.y, c.z + w * offset.z,
                    what + " vertex " + std::to_string(i));
        }
}

}  // namespace

// A two-frame animation of the box, its second frame moved by an offset, posed at
// known positions. The position w is the fraction of the way to the second frame.
TEST_F(LibraryTest, TwoFramesMorphedAtKnownPositions) {
    const datakit::ObjVertex offset{5.0f, -2.5f, 1.0f};
    struct Case {
        int looping;
        float dT;
        float w;
    } cases[] = {
        // Not looping: 0..1 runs from the first to the last frame, 1 up to 2 stays
        // on the last frame, everything else wraps.
        {0, 0.0f, 0.0f},   {0, 0.5f, 0.5f},   {0, 0.25f, 0.25f}, {0, 1.0f, 1.0f},  {0, 1.5f, 1.0f},
        {0, 1.999f, 1.0f}, {0, 2.25f, 0.25f}, {0, -0.25f, 0.75f}, {0, -1.5f, 0.5f},
        // Looping: the last frame blends into the first.
        {1, 0.0f, 0.0f},   {1, 0.25f, 0.5f},  {1, 0.5f, 1.0f},   {1, 0.75f, 0.5f}, {1, 1.0f, 0.0f},
        {1, 1.25f, 0.5f},  {1, -0.25f, 0.5f},
    };
    // Small models keep int16 positions, large ones floats: both give the same poses.
    for (float magnifier : {1.0f, 150.0f}) {
        std::string name =
            WriteAnim("two" + std::to_string(static_cast<int>(magnifier)) + ".anm",
                      datakit::MoveFrames(Corners(3.0f), 2, offset));
        int k = GetProject("xbc", 0);
        PoseGuard guard(Pro[k]);
        OrgProjectStruct* p = Pro[k];
        int still = LoadAnimation(0, ANIM_WHOLE_FILE, name.c_str(), magnifier, 0);
        int loop = LoadAnimation(0, ANIM_WHOLE_FILE, name.c_str(), magnifier, 1);
        ASSERT_NE(still, loop);
        EXPECT_EQ(Ani[still]->FixedVertices, magnifier == 1.0f ? 1 : 0);
        EXPECT_EQ(Ani[loop]->Flags & ANIM_LOOPING, ANIM_LOOPING);
        AddAnimationToProject(k, still);
        AddAnimationToProject(k, loop);
        ASSERT_EQ(p->nAnimations, 2);
        p->Current = p->Medium;  // drawn this frame
        datakit::ObjVertex scaled{offset.x * magnifier, offset.y * magnifier, offset.z * magnifier};
        for (const Case& c : cases) {
            Morph(k, c.looping, c.dT, 1.0f);
            ExpectPose(p, 3.0f * magnifier, scaled, c.w,
                       "magnifier " + std::to_string(magnifier) + " looping " + std::to_string(c.looping) +
                           " dT " + std::to_string(c.dT));
        }
        // The three detail meshes share the posed vertices.
        EXPECT_EQ(p->Medium->pVertices[0], p->Large->pVertices[0]);

        // A quarter of the way from the current pose to the new one.
        Morph(k, 0, 0.0f, 1.0f);
        Morph(k, 0, 1.0f, 0.25f);
        ExpectPose(p, 3.0f * magnifier, scaled, 0.25f, "blend");

        // Without a drawn mesh only the collision mesh follows.
        Morph(k, 0, 0.0f, 1.0f);
        p->Current = nullptr;
        Morph(k, 0, 1.0f, 1.0f);
        datakit::ObjVertex c = Corner(p->Large->pVertices[3]->Inx, 3.0f * magnifier);
        ExpectR(*p->Large->pVertices[3], c.x, c.y, c.z, "large mesh not drawn");
        c = Corner(p->Detect->pVertices[3]->Inx, 3.0f * magnifier);
        ExpectR(*p->Detect->pVertices[3], c.x + scaled.x, c.y + scaled.y, c.z + scaled.z, "collision mesh");

        // A slot outside the list does nothing.
        p->Current = p->Large;
        Morph(k, 2, 0.5f, 1.0f);
        Morph(k, -1, 0.5f, 1.0f);
        ExpectR(*p->Detect->pVertices[3], c.x + scaled.x, c.y + scaled.y, c.z + scaled.z, "slot outside");
    }
}

TEST_F(LibraryTest, ARangeIsLoadedOnceAndShared) {
    datakit::AnimationFile file = datakit::MoveFrames(Corners(10.0f), 20, {1.0f, 0.0f, 0.0f});
    std::string name = WriteAnim("walk.anm", file);
    std::string other = WriteAnim("run.anm", datakit::MoveFrames(Corners(10.0f), 3, {0.0f, 1.0f, 0.0f}));

    LogCapture log;
    int a = LoadAnimation(6, 15, name.c_str(), 1.0f, 0);
    std::string first = log.Take();
    EXPECT_NE(first.find("AnimationFile=ANM\\walk.anm 6 15 1.000000\n"), std::string::npos) << first;
    EXPECT_NE(first.find("opening file: ANM\\walk.anm\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Use FixedVertexStruct!\n"), std::string::npos) << first;
    ASSERT_EQ(Ani[a]->nFrames, 10);
    EXPECT_EQ(Ani[a]->nVertices, 8);
    EXPECT_EQ(Ani[a]->nSystems, 0);
    // Frame 0 of the animation is frame 6 of the file.
    EXPECT_EQ(static_cast<const int16_t*>(Ani[a]->pAnimVertices)[0], static_cast<int16_t>((-10 + 6) * 54));

    LogCapture again;
    EXPECT_EQ(LoadAnimation(6, 15, name.c_str(), 1.0f, 0), a);
    std::string second = again.Take();
    EXPECT_NE(second.find("Recycled AnimationFile=ANM\\walk.anm 6 15 Id=" + std::to_string(a) + "\n"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("opening file"), std::string::npos) << second;

    // Another magnifier or looping flag is another animation, from the file still open.
    LogCapture more;
    int bigger = LoadAnimation(6, 15, name.c_str(), 2.0f, 0);
    int looped = LoadAnimation(6, 15, name.c_str(), 1.0f, 1);
    std::string third = more.Take();
    EXPECT_NE(bigger, a);
    EXPECT_NE(looped, a);
    EXPECT_NE(looped, bigger);
    EXPECT_EQ(third.find("opening file"), std::string::npos) << third;

    // The names are compared exactly; another file closes the open one.
    LogCapture reopen;
    EXPECT_NE(LoadAnimation(6, 15, "ANM\\WALK.anm", 1.0f, 0), a);
    LoadAnimation(0, 2, other.c_str(), 1.0f, 0);
    LoadAnimation(0, 0, name.c_str(), 1.0f, 0);
    std::string fourth = reopen.Take();
    EXPECT_NE(fourth.find("opening file: ANM\\run.anm"), std::string::npos) << fourth;
    EXPECT_NE(fourth.find("opening file: ANM\\walk.anm"), std::string::npos) << fourth;

    // The whole file, and the rest of it from a later start.
    int whole = LoadAnimation(0, ANIM_WHOLE_FILE, name.c_str(), 1.0f, 0);
    EXPECT_EQ(Ani[whole]->nFrames, 20);
    int rest = LoadAnimation(5, ANIM_WHOLE_FILE, name.c_str(), 1.0f, 0);
    EXPECT_EQ(Ani[rest]->nFrames, 15);
    EXPECT_EQ(static_cast<const int16_t*>(Ani[rest]->pAnimVertices)[0], static_cast<int16_t>((-10 + 5) * 54));
}

TEST_F(LibraryTest, SmallModelsAreStoredAsInt16BelowRadius600) {
    struct Case {
        float x;
        int fixed;
        float readBack;
        const char* log;
    } cases[] = {
        {599.9f, 1, 32394.0f / 54.0f, "Use FixedVertexStruct!\n"},
        {-599.9f, 1, -32394.0f / 54.0f, "Use FixedVertexStruct!\n"},  // truncated toward zero
        {600.0f, 0, 600.0f, "Use ShortvertexStruct!\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<datakit::ObjVertex> vertices = Corners(1.01f);
        vertices[5] = {c.x, 0.0f, 0.0f};
        std::string name = WriteAnim("radius" + std::to_string(n++) + ".anm", datakit::MoveFrames(vertices, 1, {}));
        LogCapture log;
        int a = LoadAnimation(0, 0, name.c_str(), 1.0f, 0);
        std::string text = log.Take();
        EXPECT_EQ(Ani[a]->FixedVertices, c.fixed) << c.x;
        EXPECT_FLOAT_EQ(Ani[a]->Radius, std::fabs(c.x));
        EXPECT_NE(text.find(c.log), std::string::npos) << text;
        EXPECT_NE(text.find("TotalAnimMem="), std::string::npos) << text;

        int k = GetProject("xbc", 0);
        PoseGuard guard(Pro[k]);
        OrgProjectStruct* p = Pro[k];
        float before = p->RadiusR;
        AddAnimationToProject(k, a);
        // A larger animation raises both radii.
        EXPECT_FLOAT_EQ(p->RadiusR, std::fabs(c.x));
        EXPECT_FLOAT_EQ(p->OrgRadiusR, std::fabs(c.x));
        EXPECT_GT(p->RadiusR, before);
        p->Current = p->Large;
        Morph(k, 0, 0.0f, 1.0f);
        for (int i = 0; i < 8; ++i) {
            const VertexStruct* v = p->Large->pVertices[i];
            if (v->Inx != 5) continue;
            EXPECT_NEAR(v->RX, c.readBack, 1e-4) << c.x;
        }
        // A corner of 1.01 is stored as 54 / 54 in int16.
        const VertexStruct* v0 = p->Large->pVertices[0];
        EXPECT_NEAR(v0->RX, c.fixed ? -1.0f : -1.01f, 1e-5) << c.x;

        // A smaller animation leaves the radii alone.
        int small = LoadAnimation(0, 0, name.c_str(), 0.001f, 0);
        AddAnimationToProject(k, small);
        EXPECT_FLOAT_EQ(p->RadiusR, std::fabs(c.x));
    }
}

// The rigid child systems follow the interpolated anchors and axes, turned into
// world axes by the project's orientation.
TEST_F(LibraryTest, ChildSystemsFollowTheirAnchorsInTheProjectsAxes) {
    datakit::AnimationFile file = datakit::MoveFrames(Corners(10.0f), 2, {});
    file.frames[0].systems = {{{1, 2, 3}, {0, 0, 1}, {0, 1, 0}}, {{4, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    file.frames[1].systems = {{{3, 2, 1}, {1, 0, 0}, {0, 2, 0}}, {{8, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    file.frames[0].anchor = {7, 8, 9};
    std::string name = WriteAnim("systems.anm", file);
    int a = LoadAnimation(0, 1, name.c_str(), 1.0f, 0);
    ASSERT_EQ(Ani[a]->nSystems, 2);
    EXPECT_EQ(Ani[a]->pAnchors[0].Z, 9.0f);
    EXPECT_EQ(Ani[a]->pSystemUps[2].Y, 1.0f);  // axes are stored unit length

    int k = GetProject("xbc", 0);
    PoseGuard guard(Pro[k]);
    int c0 = GetProject(nullptr, 0);
    int c1 = GetProject(nullptr, 0);
    int g = GetProject(nullptr, 0);
    OrgProjectStruct* p = Pro[k];
    OrgProjectStruct* weapon = Pro[c0];
    OrgProjectStruct* head = Pro[c1];
    OrgProjectStruct* sight = Pro[g];
    AddChildToProject(p, weapon);
    AddChildToProject(p, head);
    AddChildToProject(weapon, sight);
    head->Flag |= PRO_ANIMPOSONLY;
    // A quarter turn about Y: local (x, y, z) is world (-z, y, x).
    VertexStruct axis{};
    axis.RY = 1.0f;
    RotateProject(p, nullptr, &axis, 1.5707963f);
    AddAnimationToProject(k, a);
    for (OrgProjectStruct* q : {p, weapon, head, sight}) q->DetectRotated = 1;

    Morph(k, 0, 0.5f, 1.0f);
    const float r = 0.70710678f;
    ExpectR(weapon->Position, -2.0f, 2.0f, 2.0f, "weapon position");
    ExpectR(weapon->Dof, -r, 0.0f, r, "weapon dof");
    ExpectR(weapon->Up, 0.0f, 1.0f, 0.0f, "weapon up");
    ExpectR(weapon->Right, r, 0.0f, r, "weapon right");
    // The child's children take its axes.
    ExpectR(sight->Dof, -r, 0.0f, r, "sight dof");
    ExpectR(sight->Right, r, 0.0f, r, "sight right");
    // Only the anchor, as stored, for a child that follows the anchor alone.
    ExpectR(head->Position, 6.0f, 0.0f, 0.0f, "head position");
    ExpectR(head->Dof, -1.0f, 0.0f, 0.0f, "head dof");  // as the quarter turn left it
    // Everything that moved gets a new collision transform.
    for (OrgProjectStruct* q : {p, weapon, head, sight}) EXPECT_EQ(q->DetectRotated, 0) << q->ProInx;

    // Half of the way toward frame 0, turned first.
    Morph(k, 0, 0.0f, 0.5f);
    ExpectR(weapon->Position, -2.5f, 2.0f, 1.5f, "weapon blended");
    ExpectR(weapon->Dof, -0.9238795f, 0.0f, 0.3826834f, "weapon dof blended");
    ExpectR(head->Position, 5.0f, 0.0f, 0.0f, "head blended");
}

TEST_F(LibraryTest, AnAnimationThatDoesNotFitItsProjectIsRefused) {
    std::string name = WriteAnim("nofit.anm", datakit::MoveFrames(Corners(10.0f), 2, {}));
    int wrong = LoadAnimation(0, 1, name.c_str(), 1.0f, 0);
    // The tank has nine vertices in its large mesh.
    EXPECT_EXIT(AddAnimationToProject(GetProject("Tank", 0), wrong), testing::ExitedWithCode(1),
                "Animation does not fit project\\.");
    // A project without meshes cannot take vertices.
    int empty = GetProject(nullptr, 0);
    EXPECT_EXIT(AddAnimationToProject(empty, wrong), testing::ExitedWithCode(1),
                "Not instantiated project in AddAnimation\\.");
    // An animation without vertices fits any project, up to the 8-bit count.
    int bare = MallocAnimation(1, 0, 0);
    EXPECT_EXIT(
        {
            for (int i = 0; i < 256; ++i) AddAnimationToProject(empty, bare);
        },
        testing::ExitedWithCode(1), "Pro\\[[0-9]+\\] cannot hold more than 255 animations");
    EXPECT_EXIT(
        {
            int big = MallocAnimation(1, 0, MAX_MORPH_VERS + 1);
            Pro[empty]->pAnimations = static_cast<int*>(std::malloc(sizeof(int)));
            Pro[empty]->pAnimations[0] = big;
            Pro[empty]->nAnimations = 1;
            Morph(empty, 0, 0.0f, 1.0f);
        },
        testing::ExitedWithCode(1), "Morph\\(\\) MAX_MORPH_VERS set to low");
    EXPECT_EXIT(MallocAnimation(0, 1, 1), testing::ExitedWithCode(1), "nframes <= 0 in MallocAnimation\\(\\)");
    FreeProject(Pro[empty]);
}

// Broken animation files and requests outside them are fatal, naming the file.
struct BrokenAnim {
    const char* what;
    void (*breakIt)(datakit::AnimationFile&);
    int start, end;
    const char* message;
    float magnifier = 1.0f;
};

inline void PrintTo(const BrokenAnim& c, std::ostream* os) { *os << c.what; }

class BrokenAnimTest : public testing::TestWithParam<BrokenAnim> {};

TEST_P(BrokenAnimTest, IsFatal) {
    const BrokenAnim& c = GetParam();
    TempDir dir;
    datakit::AnimationFile file = datakit::MoveFrames(Corners(3.0f), 2, {});
    for (datakit::AnimFrame& f : file.frames) f.systems.push_back({});
    if (c.breakIt) c.breakIt(file);
    std::string name = WriteAnim(std::string(c.what).substr(0, 10) + ".anm", file);
    EXPECT_EXIT(LoadAnimation(c.start, c.end, name.c_str(), c.magnifier, 0), testing::ExitedWithCode(1), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Animate, BrokenAnimTest,
    testing::Values(
        BrokenAnim{"ShortHeader", [](datakit::AnimationFile& f) { f.truncateTo = 8; }, 0, 0,
                   "Animation file ANM.ShortHeade\\.anm: file ends inside the header \\(8 bytes\\)"},
        BrokenAnim{"NoFrames", [](datakit::AnimationFile& f) { f.nFrames = 0; }, 0, 0,
                   "Animation file ANM.NoFrames\\.anm: header of 0 frames, 1 systems, 8 vertices"},
        BrokenAnim{"NegativeVertices", [](datakit::AnimationFile& f) { f.nVertices = -8; }, 0, 0,
                   "header of 2 frames, 1 systems, -8 vertices"},
        BrokenAnim{"FramesBeyondFile", [](datakit::AnimationFile& f) { f.nFrames = 3; }, 0, 0,
                   "ANM.FramesBeyo\\.anm: 3 frames of 156 bytes do not fit its 324 bytes"},
        BrokenAnim{"VerticesBeyondFile", [](datakit::AnimationFile& f) { f.nVertices = 0x7FFFFFFF; }, 0, 0,
                   "frames of [0-9]+ bytes do not fit its 324 bytes"},
        BrokenAnim{"SystemsBeyondFile", [](datakit::AnimationFile& f) { f.nSystems = 0x20000000; }, 0, 0,
                   "do not fit its 324 bytes"},
        BrokenAnim{"Truncated", [](datakit::AnimationFile& f) { f.truncateTo = 300; }, 0, 0,
                   "2 frames of 156 bytes do not fit its 300 bytes"},
        BrokenAnim{"NotANumber", [](datakit::AnimationFile& f) { f.frames[1].vertices[4].y = std::nanf(""); }, 0,
                   1, "ANM.NotANumber\\.anm: frame 1 holds a value that is not a number"},
        BrokenAnim{"Infinite", [](datakit::AnimationFile& f) { f.frames[0].anchor.z = INFINITY; }, 0, 1,
                   "frame 0 holds a value that is not a number"},
        // Finite in the file, but not once magnified.
        BrokenAnim{"MagnifiedVertex", [](datakit::AnimationFile& f) { f.frames[1].vertices[2].x = 1e30f; }, 0, 1,
                   "ANM.MagnifiedV\\.anm: frame 1 holds a value out of range once magnified by 1e\\+10", 1e10f},
        BrokenAnim{"MagnifiedAnchor", [](datakit::AnimationFile& f) { f.frames[0].systems[0].anchor.y = 3e38f; }, 0,
                   1, "frame 0 holds a value out of range once magnified by 2", 2.0f},
        BrokenAnim{"VertexTooFar", [](datakit::AnimationFile& f) { f.frames[0].vertices[0] = {1e20f, 0, 0}; }, 0, 0,
                   "frame 0 holds a value out of range once magnified by 1"},
        BrokenAnim{"ZeroAxis", [](datakit::AnimationFile& f) { f.frames[1].systems[0].forward = {}; }, 1, 1,
                   "ANM.ZeroAxis\\.anm: frame 1 system 0 has an axis of length zero"},
        BrokenAnim{"StartBeyondFile", nullptr, 2, 2, "ANM.StartBeyon\\.anm: frames 2 to 2 outside its 2 frames"},
        BrokenAnim{"EndBeyondFile", nullptr, 0, 2, "frames 0 to 2 outside its 2 frames"},
        BrokenAnim{"EndBeforeStart", nullptr, 1, 0, "frames 1 to 0 outside its 2 frames"},
        BrokenAnim{"NegativeStart", nullptr, -1, 1, "frames -1 to 1 outside its 2 frames"},
        BrokenAnim{"RestBeyondFile", nullptr, 2, ANIM_WHOLE_FILE, "frames 2 to 65535 outside its 2 frames"}),
    NamedByWhat());

TEST(AnimateErrors, MissingFilesAndLongNames) {
    TempDir dir;
    EXPECT_EXIT(LoadAnimation(0, 0, "ANM\\nothere.anm", 1.0f, 0), testing::ExitedWithCode(1),
                "Animation file not found \\(ANM.nothere.anm\\)");
    EXPECT_EXIT(LoadAnimation(0, 0, "ANM\\twentycharacters.a", 1.0f, 0), testing::ExitedWithCode(1),
                "Animation file name ANM.twentycharacters\\.a longer than 19 characters");
    // A name from a data file may not leave the data folder.
    EXPECT_EXIT(LoadAnimation(0, 0, "..\\x.anm", 1.0f, 0), testing::ExitedWithCode(1),
                "Animation file not found \\(\\.\\..x\\.anm\\)");
}
