#include "Tessary/shell/Graphics.h"

#include "Direct3d/RenderTable.h"
#include "Network/MultiPlayer.h"
#include "Tessary/actors/Vehicles.h"
#include "Tessary/shell/Interface.h"
#include "Tessary/shell/Mission.h"
#include "Tessary/shell/Presentation.h"

int ShowMapOnscreen = 0;
int HideDisplay = 0;
int BriefingRunning = 0;

void DrawDisplay() {
    // Single play: the mission-text screen or the briefing takes the whole overlay.
    if (!RespawnPlayersOn && ShowEndBrief) {
        ShowEndBriefing();
        return;
    }
    if (!RespawnPlayersOn && BriefingRunning) {
        BriefingHandler();
        return;
    }
    // The level map and the match's score table join here.
    if (ShowMapOnscreen) return;
    if (nPlayers == 0 || !pPlayers) return;
    // The inventory bar, the weapon strip and the sniper zoom join here.
    OrgPlayerStruct* me = localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
    if (!me || me->Health <= 0) return;
    // The crosshair joins here.
    InterfaceHandler();
    // The match's status line joins here.
}

// No weather is drawn yet.
void DrawZDisplay() {}

void FreeTexture(void* tex) {
    if (FreeTextureFunc) FreeTextureFunc(tex);
}
