// Level 1 of the demo data in the working directory, loaded as the game shell
// loads it (without the lobby, the briefing or a window), and ticked as the game
// ticks it with the input frames a lobby would send for the keys held.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Vec3.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrload.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Tessary.h"
#include "platform/crt.h"
#include "platform/win32.h"
#include "rig/level.h"
#include "rig/log.h"
#include "system/System.h"

namespace rig {

constexpr double kTickSeconds = 1.0 / 36.4;

inline void LoadMission(int level = 1) {
    const std::string folder = "LEVEL" + std::to_string(level);
    static int texture;  // the stand-in for every texture: nothing is drawn
    QuietLog quiet;
    CreateTextureFunc = [](const char*, int) -> void* { return &texture; };
    SetTestClock(true, 1000000000);
    InitTimer();
    RunningLevel = level;
    SetScriptPath(folder.c_str());
    crt_srand(4711);
    LightDirection.RX = 0.0f, LightDirection.RY = -1.0f, LightDirection.RZ = 1.0f;
    MakeUnitVectorR(&LightDirection, 0);
    FrontClipPlane = 1.0f;
    ProjectionPlane = 260.0f;
    SetScreenRatio(640, 480);
    InitDialogueSystem();
    InitInterfaceSystem();
    SetPlanet("skymoon", 0);
    Init3D();
    SetupLevelMap();
    LoadDefaultBriefings();
    LoadWorld((folder + "\\World.DAT").c_str());
    WorldLoaded();
    if (level == 1) LoadAIMap("LEVEL1\\AIMap", 2048, 2048, 224);
    CheckEvents();
    AddAIFromFile((folder + "\\AI.DAT").c_str(), 1);
    AlignAllVehiclesToland();
    StartCosmeticRange(PMax);
    AddNotUsedPlayers();
    NewRedMessageStruct red{};
    CreateNewRedPlayer(&red);
    localPlayer = 0;
    AddDefaultMapObjects();
    InitInGameInterface();
    PrepareWorld();
    UpdateWorldFunction = TessaryUpdateWorld;
}

inline OrgProjectStruct* BodyOf(const OrgPlayerStruct* a) { return Pro[a->pProjects[0]]; }

// One tick with the player's keys: speed forward +7, back -7; yaw (a step to the
// left) +7, right -7.
inline void TickPlayer(int speed, int yaw = 0, uint8_t flags = 0) {
    InteractionStruct f{};
    f.nPlayers = 1;
    f.PlayersAction[0].YawAndSpeed = static_cast<uint8_t>((yaw & 0xF) | ((speed & 0xF) << 4));
    f.PlayersAction[0].Flags = flags;
    PermUI[PermHeadUI] = f;
    PermHeadUI = (PermHeadUI + 1) % FRAME_RING_SIZE;
    MouseX = 0, MouseY = 0;
    {
        QuietLog quiet;
        UpdateAll();
    }
    AdvanceTestClock(static_cast<int64_t>(kTickSeconds * 1e9));
}

// The height of the land at (x, z), by the player's body as a probe.
inline float GroundAt(float x, float z) {
    OrgProjectStruct* probe = BodyOf(pPlayers[0]);
    VertexStruct saved = probe->Position;
    OrgFaceStruct* face = probe->LandFace;
    VertexStruct at{};
    at.RX = x, at.RY = -1000.0f, at.RZ = z;
    probe->LandFace = nullptr;
    GetLandFace(probe, &at);
    VertexStruct normal{};
    float y = probe->LandFace ? LandHeightR(probe->LandFace, &at, &normal) : 0.0f;
    probe->Position = saved;
    probe->LandFace = face;
    return y;
}

// The player standing at (x, z), looking along the heading (from +Z towards +X).
inline void PlacePlayer(float x, float z, float heading) {
    OrgPlayerStruct* me = pPlayers[0];
    OrgProjectStruct* body = BodyOf(me);
    PlaceProject(body, x, GroundAt(x, z) - 12.0f, z);
    body->LandFace = nullptr;
    VertexStruct at = body->Position;
    GetLandFace(body, &at);
    LookAlong(body, std::sin(heading), 0.0f, std::cos(heading));
    body->Speed = {};
    for (int i = 1; i < me->nProjects; ++i) {
        OrgProjectStruct* part = Pro[me->pProjects[i]];
        part->Dof = body->Dof, part->Up = body->Up, part->Right = body->Right;
    }
}

}  // namespace rig
