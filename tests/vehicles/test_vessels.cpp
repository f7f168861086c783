// The vessels and the zeppelin in the running engine: built by the real builders
// from the vehicle kit's objects, moved by the physics tick by tick.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "game/Tessary/actors/Boats.h"
#include "game/Tessary/actors/Planes.h"
#include "game/Tessary/ai/AI.h"
#include "platform/crt.h"
#include "rig/level.h"
#include "vehicles/vehicle_fixture.h"

namespace vehicletest {
namespace {

// The demo's lake: its middle and its water level.
constexpr float kLakeX = -600.0f, kLakeZ = 400.0f;

const std::string& DemoFolder() {
    static std::string folder = [] {
        std::string dir = ProcessFolder("vesseldemo");
        if (!rig::WriteDemo(dir)) dir.clear();
        return dir;
    }();
    return folder;
}

class Vessels : public VehicleTest {
protected:
    // Runs the check in a child process on the demo level in place of the test
    // level; the check returns what went wrong, empty when nothing did.
    void OnTheDemoLake(const std::function<std::string()>& check) {
        ASSERT_FALSE(DemoFolder().empty()) << "mkdemo failed";
        auto run = [&] {
            {
                LogCapture quiet;
                ResetEngine();
                gLandScape = gLandView = gWaterBottom = gHorizon = -1;
                ResetRedForTest();
                ResetAnmStateForTest();
                std::filesystem::current_path(DemoFolder());
                CreateTextureFunc = rig::RecordTexture;
                SetVideoParams(640, 480, 16);
                rig::StartLevel(4000.0f);
                quiet.Take();
            }
            std::string failure = check();
            std::fprintf(stderr, "%s\n", failure.empty() ? "vessel check passed" : failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "vessel check passed");
    }

    static std::string Fail(const char* what, float value) {
        char text[160];
        std::snprintf(text, sizeof text, "%s (%f)", what, value);
        return text;
    }
};

// A vessel made the way the world's markers make theirs: NewVehicle with the land
// face under the point.
OrgPlayerStruct* Launch(int Type, float x, float y, float z) {
    OrgProjectStruct* probe = Pro[GetProject(nullptr, 0)];
    VertexStruct at{};
    SetR(at, x, y, z);
    GetLandFace(probe, &at);
    OrgFaceStruct* face = probe->LandFace;
    FreeProject(probe);
    return NewVehicle(Type, x, y, z, face);
}

OrgProjectStruct* Wake() {
    int di = GetDataIndex("AirTrac");
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed == p ? nullptr : p->NextEnumed)
        if (p->DataIndex == di && (p->Flag & PRO_INUSE)) return p;
    return nullptr;
}

TEST_F(Vessels, TheWoodenBoatSettlesLevelOnTheLake) {
    OnTheDemoLake([]() -> std::string {
        OrgPlayerStruct* boat = Launch(21, kLakeX, -14.0f, kLakeZ);
        OrgProjectStruct* hull = Pro[boat->pProjects[0]];
        crt_ClearMathErrors();
        Ticks(300);
        if (crt_TakeMathError() != MATHERR_NONE) return "a floating-point fault";
        float sum = 0.0f, low = 1e9f, high = -1e9f;
        for (int i = 0; i < 200; ++i) {
            WorldTick();
            float y = hull->Position.RY;
            sum += y, low = std::fmin(low, y), high = std::fmax(high, y);
            if (hull->Up.RY < 0.9f) return Fail("it heels over", hull->Up.RY);
        }
        // It bobs on its floats about the water level 0 and stays where it was put.
        if (sum / 200.0f < -35.0f || sum / 200.0f > 10.0f) return Fail("not at the water level", sum / 200.0f);
        if (high - low > 40.0f) return Fail("it bobs too far", high - low);
        float drift = std::hypot(hull->Position.RX - kLakeX, hull->Position.RZ - kLakeZ);
        if (drift > 30.0f) return Fail("it drifted away", drift);
        return "";
    });
}

TEST_F(Vessels, ABattleshipFloatsLevelAnswersTheThrottleAndDrawsItsWake) {
    OnTheDemoLake([]() -> std::string {
        // The lake's waves heave its surface 20 units either way about 0. A float
        // whose centre starts under the surface never meets it (a contact needs
        // the path from the old centre to enter the face from above), so the
        // ship is let down onto the water from above the crests: its floats hang
        // 30 below the hull, their bottoms at -46.
        OrgPlayerStruct* ship = Launch(28, kLakeX, -80.0f, kLakeZ);
        OrgProjectStruct* hull = Pro[ship->pProjects[0]];
        OrgProjectStruct* wake = Wake();
        if (!wake) return "no wake was made";
        crt_ClearMathErrors();
        Ticks(300);
        // Settled, it rides level on all six floats: it rolls only as far as the
        // waves tilt the water's faces, and no float has sunk to the lake bed
        // (60 and more below the water).
        float upSum = 0.0f;
        for (int i = 0; i < 200; ++i) {
            WorldTick();
            upSum += hull->Up.RY;
            if (hull->Up.RY < 0.93f) return Fail("it heels over", hull->Up.RY);
            for (int k = 1; k <= 6; ++k) {
                float y = Pro[ship->pProjects[k]]->Position.RY;
                if (y > 30.0f) return Fail(k % 2 ? "a float at -x sank" : "a float at +x sank", y);
            }
        }
        if (upSum / 200.0f < 0.97f) return Fail("it lists", upSum / 200.0f);
        // Aboard and under full throttle it goes where its bow points, and draws
        // its wake once under way.
        ship->Flags |= PLAYER_OCCUPIED;
        if (wake->Flag & PRO_VISIBLE) return "a wake before it moves";
        VertexStruct start = hull->Position, bow = hull->Dof;
        for (int i = 0; i < 400; ++i) {
            ship->Speed = 1.0f, ship->Fuel = 1.0f, ship->SndDmyFlag |= SNDF_ENGINE;
            WorldTick();
        }
        if (crt_TakeMathError() != MATHERR_NONE) return "a floating-point fault";
        if (hull->PartOfPower < 0.99f) return Fail("the throttle did not open", hull->PartOfPower);
        float ahead = (hull->Position.RX - start.RX) * bow.RX + (hull->Position.RZ - start.RZ) * bow.RZ;
        if (ahead < 100.0f) return Fail("it hardly moved ahead", ahead);
        if (!(wake->Flag & PRO_VISIBLE)) return "no wake behind it";
        return "";
    });
}

TEST_F(Vessels, ASubmarineComesWithItsDeckGun) {
    OnTheDemoLake([]() -> std::string {
        int before = nNotUsedPlayers;
        OrgPlayerStruct* sub = Launch(TYPE_SUBMARINE, kLakeX, -30.0f, kLakeZ);
        if (nNotUsedPlayers != before + 2) return Fail("actors made", static_cast<float>(nNotUsedPlayers - before));
        OrgPlayerStruct* gun = pNotUsedPlayers[nNotUsedPlayers - 1];
        if (gun == sub || gun->Type != TYPE_PLANEGUN) return "the second actor is not the deck gun";
        OrgProjectStruct* hull = Pro[sub->pProjects[0]];
        OrgProjectStruct* base = Pro[gun->pProjects[0]];
        if (base->Mother != hull) return "the gun does not ride on the hull";
        VertexStruct at = base->Position;
        AddMotherPosition(base, &at);
        VertexStruct h = hull->Position;
        AddMotherPosition(hull, &h);
        if (std::fabs(at.RZ - h.RZ - 244.0f) > 0.5f) return Fail("ahead", at.RZ - h.RZ);
        if (std::fabs(at.RY - h.RY + 21.0f) > 0.5f) return Fail("above", h.RY - at.RY);
        if (std::fabs(at.RX - h.RX) > 0.5f) return Fail("aside", at.RX - h.RX);
        // It rides along when the submarine moves.
        sub->Flags |= PLAYER_OCCUPIED;
        for (int i = 0; i < 200; ++i) {
            sub->Speed = 1.0f;
            WorldTick();
        }
        VertexStruct now = base->Position;
        AddMotherPosition(base, &now);
        VertexStruct hullNow = hull->Position;
        AddMotherPosition(hull, &hullNow);
        float dx = now.RX - hullNow.RX, dy = now.RY - hullNow.RY, dz = now.RZ - hullNow.RZ;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (std::fabs(d - std::sqrt(244.0f * 244.0f + 21.0f * 21.0f)) > 2.0f) return Fail("the gun drifted", d);
        return "";
    });
}

TEST_F(Vessels, AZeppelinAtAGuardPostHangsStillWithItsGun) {
    OnTheDemoLake([]() -> std::string {
        RouteStruct route[2]{};
        SetR(route[0].Position, kLakeX, -400.0f, kLakeZ);
        SetR(route[1].Position, kLakeX, -400.0f, kLakeZ + 100.0f);
        AIStruct* ai = CreateAI("Zeppelin.1", AI_GUARD, 1.0f, 2, route);
        if (!ai) return "no zeppelin";
        OrgPlayerStruct* z = ai->pPlayer;
        OrgProjectStruct* body = Pro[z->pProjects[0]];
        OrgPlayerStruct* gun = nullptr;
        for (AIStruct* a = AIList; a; a = a->Next)
            if (a != ai && a->pPlayer && Pro[a->pPlayer->pProjects[0]]->Mother == body) gun = a->pPlayer;
        if (!gun) return "the zeppelin has no gun";
        VertexStruct start = body->Position;
        for (int i = 0; i < 300; ++i) {
            UpdateAIs();
            WorldTick();
        }
        float moved = std::fabs(body->Position.RX - start.RX) + std::fabs(body->Position.RY - start.RY) +
                      std::fabs(body->Position.RZ - start.RZ);
        if (moved > 0.5f) return Fail("the zeppelin moved", moved);
        if (Pro[gun->pProjects[0]]->Mother != body) return "the gun fell off";
        return "";
    });
}

}  // namespace
}  // namespace vehicletest
