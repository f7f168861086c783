// Stand-ins for the level teardown until its module is linked in: its own
// definitions take the place of these.
#include <cstdio>

#include "3dcode/3Dduplicate.h"
#include "3dcode/3Dext.h"
#include "3dcode/Light.h"
#include "Misc/Event.h"
#include "Misc/Land.h"
#include "Misc/SaveGameFile.h"
#include "Network/MultiPlayer.h"
#include "3dcode/Camera.h"

__attribute__((weak)) void KillAllProjects() {
    // Events go first, so that none still refers to a project freed below.
    DeleteAllEvents();
    int freed = 0;
    for (int i = 1; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!p || !(p->Flag & PRO_INUSE)) continue;
        // These world projects are compared by index and stay in place.
        if (i == gLandView || i == gLandScape || i == gHorizon || i == gWaterBottom || i == SunProInx) continue;
        // Also stays: a player's project whose EventStart is -1.
        if (p->Player && p->EventStart == -1) continue;
        std::printf("FREE_PROJECT nr %d di=%d\n", freed++, p->DataIndex);
        std::fflush(stdout);
        FreeProject(p);
    }
    ++gPacketCounter;
    CheckEvents();
}

// Takes only lights that neither flicker nor move; a project with bit 0 of EffectFlag is passed
// over.
__attribute__((weak)) void LightWorld() {
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!p || !(p->Flag & PRO_INUSE) || (p->EffectFlag & 1)) continue;
        if ((p->Flag & PRO_LIGHT) && !(p->Flag & (PRO_FLICKER | PRO_MOVES))) {
            // AddStaticLight gets the project without PRO_LIGHT, and the bit is put back right
            // after.
            p->Flag &= ~PRO_LIGHT;
            AddStaticLight(p);
            p->Flag |= PRO_LIGHT;
        }
    }
}
