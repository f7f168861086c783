// Set-up of the vehicle tests: the combat tests' level and data (which carry the
// vehicles' objects, sounds, track texture and weapon rows) with the real
// builders of every type, the vehicle modules' statics reset, and helpers to run
// a vehicle's controller and its engine.
#pragma once

#include "engine/3dcode/Vec3.h"
#include "game/Tessary/actors/Car.h"
#include "game/Tessary/actors/Guns.h"
#include "game/Tessary/actors/Tank.h"
#include "game/Tessary/actors/Train.h"
#include "game/Tessary/combat/Burning.h"
#include "game/Tessary/combat/Trails.h"
#include "game/Tessary/combat/VehicleSound.h"
#include "combat/combat_fixture.h"

namespace vehicletest {

using combattest::CombatTest;
using playertest::Playing;

class VehicleTest : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        // The real builders: the combat fixture swaps some for its own.
        std::memcpy(ShipBuilders, savedBuilders, sizeof savedBuilders);
        ShipBuilders[9] = playertest::TestDog;
        ResetTanksForTest();
        ResetTrainsForTest();
        ResetTrailsForTest();
        LightColor = {1.0f, 1.0f, 1.0f};
        nPlayers = 0;
    }
    void TearDown() override {
        LightColor = {1.0f, 1.0f, 1.0f};
        CombatTest::TearDown();
    }

    static OrgProjectStruct* Part(const OrgPlayerStruct* v, int i) { return Pro[v->pProjects[i]]; }
    static const char* NameOf(const OrgProjectStruct* p) { return GetStringIndex(p->DataIndex); }

    // A vehicle whose engine runs, as after a start.
    OrgPlayerStruct* Running(int Type, float x, float y, float z) {
        OrgPlayerStruct* v = Vehicle(Type, x, y, z);
        v->SndDmyFlag |= SNDF_ENGINE | SNDF_STARTED;
        return v;
    }
    // The smoke puffs of the type made this tick.
    static int Puffs(uint8_t type) {
        int n = 0;
        for (const char* name : {"smoke", "bsmoke"})
            for (OrgProjectStruct* p : All(name)) {
                auto* r = static_cast<SmokeEffect*>(p->pEffect);
                if (r && (r->Type & ~SMOKE_SPAWNED) == type && r->AnimationStart == gPacketCounter) ++n;
            }
        return n;
    }
    // Only the controller, once per tick.
    static void Control(OrgPlayerStruct* v, int n = 1) {
        for (int i = 0; i < n; ++i) {
            v->ControlFunction(v);
            ++gPacketCounter;
        }
    }
};

}  // namespace vehicletest
