// The actors of the AI harnesses: builders for a guard of three parts, a
// battleship and its gun and a submarine and its deck gun (the target point is
// the factory's own), and an empty roster and AI on a fresh engine for every
// input.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "game/Network/Players.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "fixtures.h"
#include "fuzzrig.h"

namespace fuzzai {

inline void Part(OrgPlayerStruct* p, const char* object, float x, float y, float z) {
    int k = GetProject(object, 1);
    AddProjectToPlayer(p, k);
    PlaceProject(Pro[k], x, y, z);
}

inline void Guard(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    Part(p, "Tetra", x, y, z);
    Part(p, "Box", x, y - 3, z);
    Part(p, "crate", x, y - 6, z);
    p->Hand = p->pProjects[1];
}

inline void Ship(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    Part(p, "Box", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

inline void Gun(OrgPlayerStruct* p, uint8_t Type, float x, float y, float z) {
    p->Type = Type;
    Part(p, "crate", x, y, z);
    p->Flags |= PLAYER_VEHICLE;
}

inline void Fresh() {
    ResetAIForTest();  // first: it frees the actors that the tables do not hold
    ResetPlayersForTest();
    fuzz::FreshEngineWithLibrary(datakit::BuildObjectLibrary(fuzzfix::AILibrary()));
    static bool ready = false;
    if (!ready) {
        fuzz::WriteFixture("aiinfo.dat", fuzzfix::AITable());
        ShipBuilders[6] = Guard;
        ShipBuilders[24] = ShipBuilders[28] = Ship;
        ShipBuilders[20] = ShipBuilders[23] = Gun;
        ready = true;
    }
}

}  // namespace fuzzai
