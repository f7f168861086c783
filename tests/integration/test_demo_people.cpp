// The demo's people on the demo data, with the game's own builders, hit handler
// and state machine: a soldier shot dead falls over and lies on the land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/Actor.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/actors/Guard1.h"
#include "datakit/demoland.h"
#include "rig/level.h"
#include "rig/textures.h"
#include "testutil.h"

namespace {

// The extent of the mesh's posed vertices in the mesh's axes.
struct Extent {
    float width, height, depth;  // X, Y (up), Z (forward)
    float bottom, top;           // world Y of the lowest and highest vertex (Y grows downward)
};

Extent MeshExtent(const OrgProjectStruct* body, const OrgProjectStruct* mesh) {
    const OrgObjectStruct* o = mesh->Large;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < o->nVertices; ++i) {
        const VertexStruct* v = o->pVertices[i];
        float c[3] = {v->RX, v->RY, v->RZ};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    // Unturned, the mesh hangs in its body's axes: world Y is the body's plus the
    // mesh's offset plus the vertex's.
    float base = body->Position.RY + mesh->Position.RY;
    return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], base + hi[1], base + lo[1]};
}

#define REQUIRE(condition)                                                            \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "failed: %s\n", #condition);                          \
            std::exit(2);                                                             \
        }                                                                             \
    } while (0)

// A guard of the tower's kind stands on the meadow; a shot kills him (not a
// blow big enough to burst him). His death state tips him over: he lies on the
// land within about a second and a half, no taller than his body is wide, and
// stays down while his body fades. Ends with 0 when he did.
void ShootAGuard(const std::string& dir) {
    std::filesystem::current_path(dir);
    CreateTextureFunc = rig::AnyTexture;
    SetVideoParams(640, 480, 16);
    rig::StartLevel(4000.0f);
    const float x = 300.0f, z = 0.0f, land = datakit::DemoLandHeight(x, z);
    OrgPlayerStruct* guard = FetchNextpNotUsedPlayers(nNotUsedPlayers);
    // The body's lowest corner on the land.
    CreatePlayer(guard, 7, x, land - 4.0f, z);
    OrgProjectStruct* body = Pro[guard->pProjects[0]];
    OrgProjectStruct* mesh = Pro[guard->pProjects[1]];
    GetObjects(mesh->ProInx);
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            mesh->Current = mesh->Large;
            guard->ControlFunction(guard);
            ++gPacketCounter;
            CheckEvents();
        }
    };
    tick(10);
    const Extent standing = MeshExtent(body, mesh);
    std::fprintf(stderr, "standing %.1f tall\n", standing.height);
    REQUIRE(standing.height > 20.0f);

    // Wounded before, the shot finishes him.
    guard->Health = 40;
    int shot = GetProject("crate", 1);
    Pro[shot]->Type = 1;
    Pro[shot]->HitDamage = 40;
    VertexStruct at{}, normal{};
    at.PY = 1.0f, normal.RY = -1.0f;
    CharacterHit(body, Pro[shot], 1.0f, &at, &normal);
    REQUIRE(guard->Health < 1);
    REQUIRE(guard->StateLower >= 52 && guard->StateLower <= 58);

    // He goes down (a box tipping over stands a little taller on its corner at
    // first), lower every few ticks.
    float last = standing.height + 2.0f;
    for (int k = 0; k < 6; ++k) {
        tick(10);
        float h = MeshExtent(body, mesh).height;
        std::fprintf(stderr, "after %d ticks %.1f tall\n", 10 * (k + 1), h);
        REQUIRE(h <= last);
        last = h;
    }
    tick(60);
    const Extent lying = MeshExtent(body, mesh);
    std::fprintf(stderr, "lying %.1f tall, %.1f long, lowest at %.1f over the land\n", lying.height,
                 std::max(lying.width, lying.depth), land - lying.bottom);
    REQUIRE(lying.height < std::max(standing.width, standing.depth) + 0.5f);
    REQUIRE(std::max(lying.width, lying.depth) > standing.height - 1.0f);
    REQUIRE(std::fabs(lying.bottom - land) < 1.5f);
    std::exit(0);
}

}  // namespace

TEST(DemoPeople, AGuardShotDeadFallsAndLiesOnTheLand) {
    TempDir dir;
    ASSERT_TRUE(rig::WriteDemo(dir.path()));
    EXPECT_EXIT(ShootAGuard(dir.path()), testing::ExitedWithCode(0), "");
}
