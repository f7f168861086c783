// The demo level's world file places its objects on the land, and a person at
// the level's start gets into a vehicle beside it and out again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/crt.h"
#include "testutil.h"

namespace {

void* AnyTexture(const char*, int) {
    static int handle;
    return &handle;
}

// A stand-in for the car's builder, made of a demo object.
void DemoCar(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("crate", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

#define REQUIRE(condition)                                              \
    do {                                                                \
        if (!(condition)) {                                             \
            std::fprintf(stderr, "failed: %s\n", #condition);           \
            std::exit(2);                                               \
        }                                                               \
    } while (0)

void PlayTheDemoWorld(const std::string& dir) {
    std::filesystem::current_path(dir);
    CreateTextureFunc = AnyTexture;
    SetVideoParams(640, 480, 16);
    RunningLevel = 1;
    crt_srand(4711);
    Init3D();
    SetPlanet("skymoon", 0);
    InitLandFaces("land", nullptr, 4000.0f, 0.0f);
    LoadWorld("LEVEL1\\World.DAT");

    // The crates' script has "startup", so they stay movable; the rest is static.
    for (const char* name : {"crate.1", "crate.2", "crate.3"}) {
        int k = FindProjectIndex(name);
        REQUIRE(k > 0);
        REQUIRE(Pro[k]->Flag & PRO_MOVES);
    }
    for (const char* name : {"tower", "banner"}) {
        int k = FindProjectIndex(name);
        REQUIRE(k > 0);
        REQUIRE(!(Pro[k]->Flag & PRO_MOVES));
    }
    REQUIRE(nTeamAPositions == 1);
    REQUIRE(nTeamBPositions == 0);
    // The light over the crates by the start is baked into the static objects in
    // its reach, such as the hut (the crates move, so they take no baked light).
    const OrgProjectStruct* hut = Pro[FindProjectIndex("hut")];
    int lit = 0;
    for (int i = 0; i < hut->nTotalVertices; ++i) lit += hut->PreLitIntensities[i].R > 0;
    REQUIRE(lit > 0);
    // The lamp on the gate is a light whose flare shines down the road to the
    // start; it stands still.
    int lamp = FindProjectIndex("lamp.1");
    REQUIRE(lamp > 0);
    const OrgProjectStruct* L = Pro[lamp];
    constexpr uint32_t kLampBits = PRO_LIGHT | PRO_LENSFLARE | PRO_FLAREANGLE;
    REQUIRE((L->Flag & kLampBits) == kLampBits);
    REQUIRE(!(L->Flag & (PRO_MOVES | PRO_FLICKER)));
    REQUIRE(L->Flag & PRO_VISIBLE);
    REQUIRE(L->Dof.RZ < -0.99f);
    REQUIRE(L->LightColor.R == 255 && L->LightColor.G == 220 && L->LightColor.B == 150);

    ShipBuilders[1] = DemoCar;
    NewRedMessageStruct msg{};
    CreateNewRedPlayer(&msg);
    REQUIRE(nPlayers == 1);
    OrgPlayerStruct* player = pPlayers[0];
    OrgProjectStruct* body = Pro[player->pProjects[0]];
    OrgProjectStruct* legs = Pro[player->pProjects[1]];
    // The player's character, with the knife every new player gets.
    REQUIRE(player->nProjects == 10);
    REQUIRE(Pro[player->Hand]->nChilds == 1);
    REQUIRE(Pro[player->Hand]->pChilds[0]->DataIndex == GetDataIndex("knife"));
    player->Bullets = 12;
    REQUIRE(body->Position.RX == TeamAPositions[0].X && body->Position.RZ == TeamAPositions[0].Z);

    float x = TeamAPositions[0].X + 30.0f, z = TeamAPositions[0].Z;
    OrgPlayerStruct* car = NewVehicle(1, x, TeamAPositions[0].Y, z, nullptr);
    OrgProjectStruct* carBody = Pro[car->pProjects[0]];
    REQUIRE(car->Flags & PLAYER_PARKED);
    REQUIRE(carBody->LandFace != nullptr);

    gPacketCounter = 10;
    ChangeVehicle(0);  // the vehicle's own script decides; without one the player stays out
    REQUIRE(player->ChangeVehicleStart == 10);
    ForceChangeVehicle(player, car, 1);
    REQUIRE(body->Mother == carBody);
    REQUIRE(car->Bullets == 12);
    REQUIRE(!(legs->Flag & PRO_VISIBLE));

    gPacketCounter = 60;
    ChangeVehicle(0);
    REQUIRE(body->Mother == nullptr);
    REQUIRE(legs->Flag & PRO_VISIBLE);
    REQUIRE(!(car->Flags & PLAYER_OCCUPIED));
    REQUIRE(std::abs(body->Position.RX - (x + carBody->RadiusR * 1.1f)) < 0.01f);
    VertexStruct normal{};
    REQUIRE(body->Position.RY <= LandHeightR(body->LandFace, &body->Position, &normal) + 0.001f);

    // The jeep's barrels take the vehicle gun's row from their own script.
    OrgPlayerStruct* jeep = NewVehicle(31, x + 200.0f, TeamAPositions[0].Y, z, nullptr);
    REQUIRE(jeep != nullptr);
    REQUIRE(Pro[jeep->pProjects[CAR_BARREL1]]->WeaponType == 10);
    REQUIRE(Pro[jeep->pProjects[CAR_BARREL2]]->WeaponType == 10);
    std::exit(0);
}

}  // namespace

TEST(DemoData, TheWorldLoadsAndAPersonRidesAVehicle) {
    TempDir dir;
    std::string cmd = "'" + std::string(TEST_BINARY_DIR) + "/mkdemo' '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EXIT(PlayTheDemoWorld(dir.path()), testing::ExitedWithCode(0), "");
}
