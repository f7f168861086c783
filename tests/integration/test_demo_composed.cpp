// The demo's composed models as the game builds them from the object library
// mkdemo writes: in the rest pose the builders give them, every part of the
// jeep, the biplane and the boat meets the part it hangs on (its mother, or the
// body for the wheels on their springs), and people's figures stand where their
// bodies touch the ground; and the gate and the crates the world
// file places stand on the land, their bottoms on its faces and their up axes
// along its normal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/Players.h"
#include "rig/enginereset.h"
#include "rig/level.h"
#include "rig/log.h"
#include "testutil.h"

namespace {

// Runs body in a child process (the engine's tables are the child's own), on
// the level's land with textures that are names only.
bool InChild(const std::function<void()>& body) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        static int texture;
        CreateTextureFunc = [](const char*, int) -> void* { return &texture; };
        Logged([] {
            ResetEngine();  // what an earlier test of the program left
            rig::StartLevel(10000.0f);
        });
        body();
        std::fflush(stdout);
        std::_Exit(testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    bool ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::printf("the child ended with status %d\n", status);
    return ok;
}

Vec3 World(const OrgProjectStruct* p, const VertexStruct* v) {
    return GetR(WorldPosition(p)) + InProjectAxes(p, GetR(*v));
}

// The corners of a face of a project's large mesh in the world.
std::vector<Vec3> Corners(const OrgProjectStruct* p, const OrgFaceStruct* f) {
    std::vector<Vec3> out;
    for (int k = 0; k < f->nVertices; ++k) out.push_back(World(p, f->pVertices[k]));
    return out;
}

// Points over the whole surface: on every triangle of every face's fan, a grid
// of 5 along each side.
std::vector<Vec3> SurfacePoints(const OrgProjectStruct* p) {
    std::vector<Vec3> out;
    for (int i = 0; i < p->Large->nFaces; ++i) {
        std::vector<Vec3> c = Corners(p, p->Large->OrgpFaces[i]);
        for (size_t k = 1; k + 1 < c.size(); ++k)
            for (int a = 0; a <= 4; ++a)
                for (int b = 0; a + b <= 4; ++b)
                    out.push_back(c[0] + (c[k] - c[0]) * (a / 4.0f) + (c[k + 1] - c[0]) * (b / 4.0f));
    }
    return out;
}

// The distance from a point to a triangle.
float ToTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    Vec3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return Length(p - a);
    Vec3 bp = p - b;
    float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return Length(p - b);
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Length(p - (a + ab * (d1 / (d1 - d3))));
    Vec3 cp = p - c;
    float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return Length(p - c);
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Length(p - (a + ac * (d2 / (d2 - d6))));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return Length(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    float denom = 1.0f / (va + vb + vc);
    return Length(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

float ToSurface(Vec3 point, const OrgProjectStruct* p) {
    float best = 1e30f;
    for (int i = 0; i < p->Large->nFaces; ++i) {
        std::vector<Vec3> c = Corners(p, p->Large->OrgpFaces[i]);
        for (size_t k = 1; k + 1 < c.size(); ++k) best = std::min(best, ToTriangle(point, c[0], c[k], c[k + 1]));
    }
    return best;
}

// How far apart two parts' surfaces are: 0 (within the grid's spacing) where they meet.
float Gap(const OrgProjectStruct* a, const OrgProjectStruct* b) {
    float best = 1e30f;
    for (Vec3 p : SurfacePoints(a)) best = std::min(best, ToSurface(p, b));
    for (Vec3 p : SurfacePoints(b)) best = std::min(best, ToSurface(p, a));
    return best;
}

struct Vehicle {
    const char* what;
    int type;
    float x, z;
    int parts;     // parts the builder adds (body and shadow among them)
    int measured;  // of them the parts one sees hanging on another
};

// The grid on a part's faces is a fifth of its sides apart: a part that
// touches its carrier comes this near it.
constexpr float kTouching = 0.8f;

}  // namespace

TEST(DemoComposedModels, EveryPartMeetsThePartItHangsOnInTheRestPose) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(InChild([] {
        const Vehicle vehicles[] = {
            {"jeep", 1, 450, -240, 12, 10}, {"biplane", 0, -300, -600, 10, 7}, {"boat", 21, 600, 200, 7, 1}};
        for (const Vehicle& v : vehicles) {
            SCOPED_TRACE(v.what);
            OrgPlayerStruct* actor = FetchNextpNotUsedPlayers(nNotUsedPlayers);
            Logged([&] { CreatePlayer(actor, v.type, v.x, -200.0f, v.z); });
            ASSERT_EQ(actor->nProjects, v.parts);
            const OrgProjectStruct* body = Pro[actor->pProjects[0]];
            int measured = 0;
            for (int i = 1; i < actor->nProjects; ++i) {
                // Each part with its render meshes at hand (they are lent from a pool).
                GetObjects(actor->pProjects[i]);
                const OrgProjectStruct* part = Pro[actor->pProjects[i]];
                const std::string name = GetStringIndex(part->DataIndex);
                // The shadow lies on the land; parts never shown (the plane's tail
                // wheel, the boat's floats and bottom) hang on nothing one sees.
                // The lamps are shown at night.
                bool lamp = name == "VLight" || name == "Vlight";
                if (part == body->ShadowProject || !part->Large || (!(part->Flag & PRO_VISIBLE) && !lamp)) continue;
                const OrgProjectStruct* carrier = part->Mother ? part->Mother : body;
                GetObjects(carrier->ProInx);
                ASSERT_NE(part->Large, nullptr);
                ASSERT_NE(carrier->Large, nullptr);
                EXPECT_LE(Gap(part, carrier), kTouching)
                    << "part " << i << " (" << name << ") and " << GetStringIndex(carrier->DataIndex);
                ++measured;
            }
            EXPECT_EQ(measured, v.measured);
        }
    }));
}

// A person's figure hangs on his walking body (the tetrahedron that touches the
// ground): its feet come down to where the body's base is, not above it.
TEST(DemoComposedModels, PeopleStandOnTheGroundTheirBodyWalksOn) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(InChild([] {
        const struct {
            const char* what;
            int type;
        } people[] = {{"soldier", 7}, {"officer", 5}, {"civilian", 36}};
        for (const auto& who : people) {
            SCOPED_TRACE(who.what);
            OrgPlayerStruct* actor = FetchNextpPlayers(nPlayers);
            Logged([&] { CreatePlayer(actor, who.type, 300.0f, -200.0f, -600.0f); });
            ASSERT_GE(actor->nProjects, 2);
            const OrgProjectStruct* body = Pro[actor->pProjects[0]];
            GetObjects(actor->pProjects[1]);
            const OrgProjectStruct* figure = Pro[actor->pProjects[1]];
            ASSERT_NE(figure->Large, nullptr);
            float base = -1e30f, feet = -1e30f;  // the lowest points (Y points down)
            for (int i = 0; i < body->Detect->nVertices; ++i) base = std::max(base, World(body, body->Detect->pVertices[i]).y);
            for (int i = 0; i < figure->Large->nVertices; ++i) feet = std::max(feet, World(figure, figure->Large->pVertices[i]).y);
            EXPECT_NEAR(feet, base, 2.0f) << "the feet " << feet - base << " below the body's base";
        }
    }));
}

TEST(DemoComposedModels, TheGateAndTheCratesStandOnTheLand) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(InChild([] {
        Logged([] { LoadWorld("LEVEL1\\World.DAT"); });
        for (const char* name : {"exit", "crate.1", "crate.2", "crate.3", "bcrate.1", "rcrate.1", "rcrate.2"}) {
            SCOPED_TRACE(name);
            int k = FindProjectIndex(name);
            ASSERT_GE(k, 0);
            GetObjects(k);
            OrgProjectStruct* p = Pro[k];
            ASSERT_NE(p->Large, nullptr);
            // The land under its middle, and its up axis along the land's normal
            // (the project's up axis points down the world's Y, into the land).
            VertexStruct at = p->Position, normal{};
            p->LandFace = nullptr;
            GetLandFace(p, &at);
            ASSERT_NE(p->LandFace, nullptr);
            LandHeightR(p->LandFace, &at, &normal);
            Vec3 n = GetR(normal);
            n = n * (1.0f / Length(n));
            EXPECT_GT(std::fabs(Dot(n, GetR(p->Up))), 0.999f);
            // Its bottom corners (the lowest face's) on the land, none buried or afloat.
            float lowest = -1e30f;
            for (int i = 0; i < p->Large->nVertices; ++i) lowest = std::max(lowest, p->Large->pVertices[i]->RY);
            for (int i = 0; i < p->Large->nVertices; ++i) {
                if (p->Large->pVertices[i]->RY < lowest) continue;
                Vec3 corner = World(p, p->Large->pVertices[i]);
                VertexStruct c = AsR(corner), cn{};
                p->LandFace = nullptr;
                GetLandFace(p, &c);
                ASSERT_NE(p->LandFace, nullptr);
                EXPECT_NEAR(corner.y, LandHeightR(p->LandFace, &c, &cn), 2.0f) << "corner " << i;
            }
        }
    }));
}
