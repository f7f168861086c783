// Shared set-up of the people and animal tests: the player tests' level and data
// folder (which carry the people's meshes, animations and sounds), the real
// builders of every type but the test car, and helpers to tick actors the way
// the tick loop does: controller, clock, due events, expired projects freed.
#pragma once

#include "engine/Misc/Event.h"
#include "game/Tessary/actors/Animals.h"
#include "game/Tessary/actors/AnmState.h"
#include "game/Tessary/actors/Guard1.h"
#include "game/Tessary/actors/People.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/combat/Effects.h"
#include "platform/bytes.h"
#include "actors/player_fixture.h"

namespace peopletest {

using namespace playertest;

class PeopleTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ShipBuilders[9] = savedBuilders[9];
        ResetAnimalsForTest();
        ResetGuard1ForTest();
        // The camera far away: no effects near any actor unless a test moves it.
        PlaceCamera(0, -2000, 0);
    }
    void TearDown() override {
        ResetAIForTest();
        PlayerTest::TearDown();
    }
    // An actor nobody plays, of the type, at a point on the land beside the lake.
    static OrgPlayerStruct* Actor(int Type, float x = 300, float y = -14, float z = 0) {
        OrgPlayerStruct* p = FetchNextpNotUsedPlayers(nNotUsedPlayers);
        CreatePlayer(p, Type, x, y, z);
        return p;
    }
    // An AI-driven actor, as the level's AI file makes one.
    static OrgPlayerStruct* AIActor(const char* name, float x, float z) {
        RouteStruct points[2]{};
        points[0].Position.RX = x, points[0].Position.RY = -14, points[0].Position.RZ = z;
        points[1].Position = points[0].Position;
        points[1].Position.RZ += 10;
        AIStruct* ai = CreateAI(name, AI_GUARD, 1.0f, 2, points);
        return ai ? ai->pPlayer : nullptr;
    }
    // The engine frees projects whose life is over.
    static void FreeExpired() {
        for (OrgProjectStruct* p = FirstEnumerated; p;) {
            OrgProjectStruct* next = p->NextEnumed;
            if (p->EventStart != -1 && gPacketCounter > p->EventStart + p->EventLength) FreeProject(p);
            if (next == p) break;
            p = next;
        }
    }
    // n ticks of the actors' controllers.
    static void Run(std::initializer_list<OrgPlayerStruct*> actors, int n = 1) {
        for (int i = 0; i < n; ++i) {
            for (OrgPlayerStruct* a : actors)
                if (a->ControlFunction) a->ControlFunction(a);
            ++gPacketCounter;
            CheckEvents();
            FreeExpired();
        }
    }
    static int Count(const char* object) {
        int di = GetDataIndex(object), n = 0;
        for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
            if (p->DataIndex == di) ++n;
            if (p->NextEnumed == p) break;
        }
        return n;
    }
    static int InUse() {
        int n = 0;
        for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
            ++n;
            if (p->NextEnumed == p) break;
        }
        return n;
    }
    // The sounds of a set on the project: hit files 0 to n - 1 or death files 1 to n.
    static int SetSounds(const OrgProjectStruct* p, const char* folder, const char* prefix, const char* what,
                         int from, int to) {
        int n = 0;
        for (int i = from; i <= to; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "SOUNDS\\CHARFX\\%s\\%s%s%d.wav", folder, prefix, what, i);
            n += Playing(name, p);
        }
        return n;
    }
    static OrgProjectStruct* Shot(int damage, float x = 300, float z = -10) {
        OrgProjectStruct* s = Loose("crate", x, -14, z);
        s->Type = 1;
        s->HitDamage = static_cast<int16_t>(damage);
        return s;
    }
    // A contact at a location locationY below the body's centre; without other, a
    // damage call of that value.
    static int Hit(OrgPlayerStruct* a, OrgProjectStruct* other, float value, float locationY = 0.0f) {
        VertexStruct at = At(0, locationY, 0), normal = At(0, -1, 0);
        return other ? CharacterHit(Part(a, 0), other, value, &at, &normal)
                     : CharacterHit(Part(a, 0), nullptr, value, nullptr, nullptr);
    }
    static int Bite(OrgPlayerStruct* a, OrgProjectStruct* other, float value) {
        VertexStruct at = At(0, 0, 0), normal = At(0, -1, 0);
        return other ? AnimalHit(Part(a, 0), other, value, &at, &normal)
                     : AnimalHit(Part(a, 0), nullptr, value, nullptr, nullptr);
    }
};

}  // namespace peopletest
