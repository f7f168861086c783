#include "Tessary/actors/Red.h"

#include "3dcode/3Dext.h"
#include "3dcode/View.h"
#include "Network/MultiPlayer.h"
#include "Tessary/actors/Vehicles.h"

int GodMode = 0;

int GetGunIndex() {
    if (!IsViewInside()) return -1;
    if (localPlayer < 0 || !pPlayers || localPlayer >= nPlayers) return -1;
    const OrgPlayerStruct* player = pPlayers[localPlayer];
    if (!player || player->Hand < 0 || player->Hand >= PMax) return -1;
    // The camera lock joins this test when scripts can lock the camera.
    if (Pro[player->Hand]->nChilds == 0) return -1;
    int gun = player->pProjects[7];
    if (gun < 0 || gun >= PMax || !(Pro[gun]->Flag & PRO_VISIBLE)) return -1;
    return gun;
}
