// The world of the save-game harness and of its seeds: the AI harnesses' library,
// a human of three parts (the guard's builder) at the origin and two loose
// projects, in single play on level 1.
#pragma once

#include <cstdio>

#include "engine/3dcode/Camera.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/Misc/Land.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/Tessary.h"
#include "aifixtures.h"
#include "system/System.h"

namespace fuzzsave {

inline void FreshWorld() {
    fuzzai::Fresh();
    static Interface intf;
    static bool ready = false;
    if (!ready) {
        ShipBuilders[TYPE_RED] = fuzzai::Guard;
        // The lobby's end of the link: the freeze and unfreeze of a load go nowhere.
        FILE* sink = std::fopen("/dev/null", "wb");
        if (!sink) fuzz::Broken("no /dev/null");
        Client_hpipe[1] = fileno(sink);
        ready = true;
    }
    intf = Interface{};
    Intf = &intf;
    TimeFreezed = 0;
    gHorizon = SunProInx = -1;
    RunningLevel = 1;
    PlayInfo()->Level = 1;
    PlayInfo()->MultiplayType = 0;
    localPlayer = 0;
    CreatePlayer(FetchNextpPlayers(0), TYPE_RED, 0, 0, 0);
    for (const char* loose : {"Box", "crate"}) {
        int k = GetProject(loose, 1);
        PlaceProject(Pro[k], loose[0] == 'B' ? 10.0f : -10.0f, 0, 5);
    }
}

}  // namespace fuzzsave
