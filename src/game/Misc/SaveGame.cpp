/*
 * Restarts the running level in place. RestartGame first tears down the AIs, players, weather and
 * projects, then binds the main script anew, loads the level's files and puts the camera at the
 * player. KillAllProjects and LightWorld are its sweeps over the project table, the first before
 * loading and the second after it. Project 0, the camera, is left out of the freeing because later
 * steps use it.
 */
#include "game/Misc/SaveGame.h"

#include <cstdio>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Light.h"
#include "engine/3dcode/Preload.h"
#include "engine/3dcode/View.h"
#include "engine/Misc/Event.h"
#include "engine/Misc/Land.h"
#include "game/Misc/World.h"
#include "game/Network/MultiPlayer.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Snowrain.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/shell/Tessary.h"

namespace {

bool IsSpecialProject(int i) {
    return i == gLandView || i == gLandScape || i == gHorizon || i == gWaterBottom || i == SunProInx;
}

void NextTick() {
    // The counter moves first, so the events are checked against the new tick.
    ++gPacketCounter;
    CheckEvents();
}

}  // namespace

void KillAllProjects() {
    DeleteAllEvents();
    int freed = 0;
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!p || !(p->Flag & PRO_INUSE) || IsSpecialProject(i)) continue;
        // A player's project is kept only while its EventStart is -1; otherwise it is freed like
        // the rest.
        if (p->Player && p->EventStart == -1) continue;
        std::printf("FREE_PROJECT nr %d di=%d\n", freed++, p->DataIndex);
        std::fflush(stdout);
        FreeProject(p);
    }
    NextTick();
}

void LightWorld() {
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!p || !(p->Flag & PRO_INUSE)) continue;
        if (p->EffectFlag & EFFECT_BURNING) {
            // Its fire chain was not saved: start it again.
            SetProjectBurning(p);
        } else if ((p->Flag & PRO_LIGHT) && !(p->Flag & (PRO_FLICKER | PRO_MOVES))) {
            // The flag is down only during the call and ends as it was. Flickering or moving
            // lights never get here.
            p->Flag &= ~PRO_LIGHT;
            AddStaticLight(p);
            p->Flag |= PRO_LIGHT;
        }
    }
    LoadFileLights();
}

void RestartGame() {
    char path[64];
    FreezeTime();
    // Scripts stay off until the old instance of project 0 is gone, and come back on before the
    // new one is bound.
    ScriptDisabled = 1;
    DeleteAIs();
    DeleteAllPlayers();
    SetWeatherObjectType(WEATHER_NONE, nullptr);
    KillAllProjects();
    NextTick();

    if (Pro[0]->pScriptInstance) KillScriptInstance(Pro[0]->pScriptInstance);
    ScriptDisabled = 0;
    // Binding and loading happen at tick 0; the counter is set to 1 just before PrepareWorld,
    // however far it has run by then.
    gPacketCounter = 0;
    BindScript("mainscr", Pro[0], 0);

    std::snprintf(path, sizeof path, "LEVEL%d\\World.DAT", RunningLevel);
    LoadWorld(path);
    std::snprintf(path, sizeof path, "LEVEL%d\\faccache.dat", RunningLevel);
    LoadFace_Cache(path);
    AlignAllVehiclesToland();
    NextTick();
    // Must follow LoadWorld, since it lights the projects that are in the table now.
    LightWorld();

    std::snprintf(path, sizeof path, "LEVEL%d\\AI.DAT", RunningLevel);
    AddAIFromFile(path, 0);
    RestartSinglePlayer();

    // The camera starts inside the player's body.
    OrgProjectStruct* cam = Pro[0];
    // Without a player body the camera stays where it is.
    if (nPlayers > 0 && pPlayers && pPlayers[0] && pPlayers[0]->nProjects > 0) {
        OrgProjectStruct* body = Pro[pPlayers[0]->pProjects[0]];
        // A copy of the body's position, which the mother's position is added to before the camera
        // is placed there.
        VertexStruct at{};
        at.RX = body->Position.RX, at.RY = body->Position.RY, at.RZ = body->Position.RZ;
        AddMotherPosition(body, &at);
        PlaceProject(cam, at.RX, at.RY, at.RZ);
        cam->Position.PX = at.RX, cam->Position.PY = at.RY, cam->Position.PZ = at.RZ;
    }
    cam->LandFace = nullptr;
    ForceViewInside();
    ResetView();

    gPacketCounter = 1;
    PrepareWorld();
}
