// A small game for the lockstep tests: the game's own start-up order of the lobby
// link (the lobby started, play started and the clock frozen, the vehicles and
// then the local player awaited, the clock running with the play loop) on the
// level in its working folder, with a stand-in for the player character whose
// controller turns every input into motion and draws random numbers on fire.
// It ends as the game does when the lobby ends the game, logging the world's
// checksum into "host.log".
#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Program.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "system/System.h"

namespace {

void ControlRed(OrgPlayerStruct* p) {
    OrgProjectStruct* body = Pro[p->pProjects[0]];
    body->Speed.RZ += p->Speed * 0.25f;
    body->Speed.RX += p->Yaw * 0.25f;
    body->Speed.PY += p->Roll * 0.01f;
    if (p->ShipStatus & 1) body->Speed.RY -= static_cast<float>(crt_rand() % 5) * 0.1f;
}

void Red(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Tetra", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    Pro[body]->GravityModifier = 0.0f;
    int hand = GetProject("Box", 1);
    AddProjectToPlayer(p, hand);
    PlaceProject(Pro[hand], x, y - 3, z);
    p->Hand = hand;
    p->ReactionSpeed = 0.1f;
    p->FireDelay = 3;
    p->ControlFunction = ControlRed;
}

void Car(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    int body = GetProject("Box", 1);
    AddProjectToPlayer(p, body);
    PlaceProject(Pro[body], x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

void Level() {}

void Play(const char*) {
    ShipBuilders[TYPE_RED] = Red;
    ShipBuilders[1] = Car;
    // Nothing is drawn: the objects' textures are not loaded.
    CreateTextureFunc = [](const char*, int) -> void* { return nullptr; };
    OpenObjectFile();
    GetProject(nullptr, 0);  // the camera
    crt_srand(4711);
    LoadWorld("LEVEL1\\World.DAT");

    const int address[6] = {0, 0, 0, 0, 0, 0};
    StartLobby(-1, address, 1, 0, 1, "Unnamed");
    StartPlayer(TYPE_RED);
    FreezeTime();
    WaitForVehicles();
    WaitForLocalPlayer(Level);
    ResetUpdateWorld();
    UpdateWorld(Level);
    ResetUpdateWorld();
    UnFreezeTime();
    for (;;) {
        int before = gPacketCounter;
        do {
            UpdateWorld(Level);
        } while (gPacketCounter == before);
        EatWinMessages();
    }
}

}  // namespace

int main() {
    SetCompanionFolderForTest("./");  // the test puts the lobby in the game's folder
    return WinMainWith(GetModuleHandle(nullptr), "0", SW_SHOWDEFAULT, Play);
}
