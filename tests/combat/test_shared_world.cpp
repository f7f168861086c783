// What one machine shows (its effects level, where its camera is) must not change
// what every machine of a match computes: the indices new projects get, the
// compared project list and the world checksum; nor must its weather.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/Network/TickLoop.h"
#include "game/Tessary/combat/Snowrain.h"
#include "combat/combat_fixture.h"
#include "rig/enginereset.h"

namespace combattest {
namespace {

class SharedWorld : public CombatTest {
protected:
    // The engine emptied and the level loaded again, as each machine starts it.
    void FreshLevel() {
        TearDown();
        ResetEngine();
        SetUp();
        StartCosmeticRange(PMax);
    }

    struct Outcome {
        std::vector<int> indices;  // of the simulation's projects, in the order made
        uint32_t checksum = 0;
        uint32_t enumerated = 0;
        int random = 0;
        int effects = 0;  // in-use projects of the effects' range
        // The world checksum after each step and tick, to find where two runs part.
        std::vector<std::pair<std::string, uint32_t>> trail;
        std::string Describe() const {
            std::string s;
            for (int i : indices) s += std::to_string(i) + " ";
            return s + "checksum " + std::to_string(checksum) + " list " + std::to_string(enumerated);
        }
    };

    static int InUseEffects() {
        int n = 0;
        for (int i = 0; i < PMax; ++i)
            if ((Pro[i]->Flag & PRO_INUSE) && IsCosmeticProject(Pro[i])) ++n;
        return n;
    }

    // A fight: a grenade's blast by a tank, the tank destroyed, a cannon shot, a
    // splash, blood and gibs, then a few ticks; between the steps the simulation
    // makes projects of its own, whose indices are kept.
    // With weather its object is made between two steps, as this machine's first
    // drawn frame of it would.
    Outcome Fight(int fx, float cameraY, bool weather = false) {
        FreshLevel();
        OptionsMenu()->FXLevel = static_cast<uint8_t>(fx);
        PlaceCamera(300, cameraY, 0);
        crt_srand(4711);
        CurRandom = 0;
        gPacketCounter = 1000;
        Outcome o;
        auto keep = [&o](int k) { o.indices.push_back(k); };
        auto mark = [&o](const char* step) { o.trail.emplace_back(step, WorldChecksum()); };
        auto ticks = [&](int n) {
            for (int i = 0; i < n; ++i) {
                WorldTick();
                mark(("tick " + std::to_string(gPacketCounter)).c_str());
            }
        };
        OrgPlayerStruct* red = Red(300, kGround - 20, 0);
        OrgPlayerStruct* tank = Vehicle(1, 360, kGround - 10, 40);
        keep(red->pProjects[0]);
        keep(tank->pProjects[0]);
        OrgProjectStruct* grenade = Loose("Grenade2", 330, kGround - 15, 10);
        keep(grenade->ProInx);
        grenade->Type = 3;
        grenade->HitDamage = 60;
        grenade->Player = red;
        mark("start");
        if (weather) {
            SetWeatherObjectType(WEATHER_SNOW, nullptr);
            InitWeatherObject();
        }
        Explode(grenade, nullptr, 0.0f, nullptr, nullptr);
        mark("grenade");
        keep(Loose("crate", 250, kGround - 5, 0)->ProInx);
        DamageVehicle(Pro[tank->pProjects[0]], nullptr, 10000.0f, nullptr, nullptr);
        mark("tank destroyed");
        OrgPlayerStruct* gunner = Vehicle(1, 200, kGround - 10, -40);
        keep(gunner->pProjects[0]);
        int barrel = gunner->pProjects[gunner->nProjects - 1];
        CannonFire(gunner, gunner->pProjects[0], barrel, 0, 0, 5, nullptr, 0.0f);
        keep(Newest("STShot")->ProInx);
        mark("cannon");
        OrgProjectStruct* splashing = Loose("crate", 0, 0, 0);
        keep(splashing->ProInx);
        splashing->Speed.RY = 8.0f;
        VertexStruct loc = At(0, 0, 0);
        ExplodeWaterEffects(splashing, &loc, 40.0f);
        mark("splash");
        VertexStruct hit = At(300, kGround - 20, 0);
        AddBlood(&hit, 3.0f);
        AddEvenMoreBlood(&hit);
        DoGibPlayer(red);
        mark("blood and gibs");
        ticks(30);
        keep(Loose("crate", 280, kGround - 5, 0)->ProInx);
        int empty = GetProject(nullptr, 0);
        Pro[empty]->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        SetCollisionFlags(Pro[empty]);
        keep(empty);
        ticks(30);
        keep(Loose("Grenade2", 330, kGround - 15, 10)->ProInx);
        keep(Vehicle(1, -200, kGround - 10, 0)->pProjects[0]);
        o.effects = InUseEffects();
        o.checksum = WorldChecksum();
        int n = 0;
        o.enumerated = CheckEnumerated(&n);
        o.random = crt_rand();
        SetWeatherObjectType(WEATHER_NONE, nullptr);
        return o;
    }
};

TEST_F(SharedWorld, TheEffectsLevelAndTheCameraChangeNoIndexAndNoChecksum) {
    struct Place {
        int fx;
        float cameraY;
        bool weather;
    } const places[] = {{200, -300, false}, {60, -300, false}, {200, -8000, false},
                        {128, -300, false}, {255, -300, false}, {200, -300, true}};
    std::vector<Outcome> outcomes;
    for (const Place& at : places) outcomes.push_back(Fight(at.fx, at.cameraY, at.weather));
    // The places show different effects.
    EXPECT_GT(outcomes[0].effects, outcomes[1].effects);
    EXPECT_GT(outcomes[0].effects, outcomes[2].effects);
    for (size_t i = 1; i < outcomes.size(); ++i) {
        const auto& a = outcomes[0].trail;
        const auto& b = outcomes[i].trail;
        ASSERT_EQ(a.size(), b.size());
        for (size_t s = 0; s < a.size(); ++s)
            if (a[s].second != b[s].second) {
                ADD_FAILURE() << "place " << i << " parts from the first after: " << b[s].first;
                break;
            }
        EXPECT_EQ(outcomes[i].indices, outcomes[0].indices) << "place " << i << ": " << outcomes[i].Describe()
                                                            << " / " << outcomes[0].Describe();
        EXPECT_EQ(outcomes[i].checksum, outcomes[0].checksum) << "place " << i;
        EXPECT_EQ(outcomes[i].enumerated, outcomes[0].enumerated) << "place " << i;
        EXPECT_EQ(outcomes[i].random, outcomes[0].random) << "place " << i;
    }
}

// Effects come from their own slots and are taken again only by effects; the
// simulation's slots are taken in order, the effects' range skipped.
TEST_F(SharedWorld, EffectsAndTheSimulationTakeSlotsOfTheirOwnRange) {
    FreshLevel();
    const int start = CosmeticRangeStart();
    ASSERT_GE(start, 0);
    std::vector<int> effects, simulation;
    for (int i = 0; i < COSMETIC_STRIPE + 10; ++i) effects.push_back(GetCosmeticProject("smoke", 0));
    for (int k : effects) EXPECT_TRUE(IsCosmeticIndex(k)) << k;
    EXPECT_EQ(effects.front(), start + COSMETIC_STRIPE);
    // Past one block of effects the next block of theirs follows the simulation's.
    EXPECT_EQ(effects.back(), start + 3 * COSMETIC_STRIPE + 9);
    for (int i = 0; i < COSMETIC_STRIPE + 2; ++i) simulation.push_back(GetProject("smoke", 0));
    for (int i = 0; i < static_cast<int>(simulation.size()); ++i) {
        int expected = i < COSMETIC_STRIPE ? start + i : start + 2 * COSMETIC_STRIPE + (i - COSMETIC_STRIPE);
        EXPECT_EQ(simulation[i], expected) << i;
    }
    // A freed effect is taken again by an effect, never by the simulation.
    FreeProject(Pro[effects[5]]);
    FreeProject(Pro[simulation[3]]);
    EXPECT_EQ(GetProject("smoke", 0), simulation[3]);
    EXPECT_EQ(GetCosmeticProject("smoke", 0), effects[5]);
    // A vacant slot is never handed out as an empty project.
    int empty = GetProject(nullptr, 0);
    EXPECT_FALSE(Pro[empty]->Vacant);
    EXPECT_FALSE(IsCosmeticIndex(empty));
    EXPECT_NE(Pro[empty]->Detect, nullptr);
}

}  // namespace
}  // namespace combattest
