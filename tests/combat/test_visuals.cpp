/*
 * Checks the effects that combat shows: debris, glows, splashes, shock rings, blood and gibs. A
 * test places a bare project, calls the effect's function directly and counts projects by object
 * name, often as a difference because earlier effects are still alive. Ticks then age the effects,
 * whose update functions change their mesh, position or alpha. The last test turns to what effects
 * must leave alone: the random number states shared by the machines of a match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "combat/combat_fixture.h"

namespace combattest {
namespace {

class Visuals : public CombatTest {
protected:
    // Pins the project so that it stays where it is put, then looks up the land beneath it. Blood
    // pools need that land face: without one CreateBloodPool returns -1.
    OrgProjectStruct* OnLand(const char* name, float x = 300.0f) {
        OrgProjectStruct* p = Loose(name, x, kGround - 5.0f, 0.0f);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES | PRO_HITOBJECTS | PRO_HITLAND);
        SetCollisionFlags(p);
        VertexStruct at = p->Position;
        GetLandFace(p, &at);
        return p;
    }
    // The pool's mesh is centred on its position, so the X of this corner is half its width.
    static float HalfSize(const OrgProjectStruct* pool) { return pool->Large->pVertices[1]->RX; }
};

TEST_F(Visuals, DebrisAndGlowsFollowTheEffectsLevel) {
    // Each case asks for 2 debris parts and 4 glows: level 200 gives all of them, 100 and 150 give
    // half, and 60 gives none.
    struct Case {
        int fx, debris, glows;
    } const cases[] = {{60, 0, 0}, {100, 1, 2}, {150, 1, 2}, {200, 2, 4}};
    for (const Case& c : cases) {
        OptionsMenu()->FXLevel = static_cast<uint8_t>(c.fx);
        OrgProjectStruct* p = OnLand("crate");
        int debris = Count("debris1"), glows = Count("stflar1");
        CreateExplDebris(p, 2, 2, nullptr);
        CreateGlows(p, 4);
        EXPECT_EQ(Count("debris1") - debris, c.debris) << c.fx;
        EXPECT_EQ(Count("stflar1") - glows, c.glows) << c.fx;
    }
}

TEST_F(Visuals, ASlowSplashSpraysTwelvePuffsAndNoneBelowSpeedThree) {
    OptionsMenu()->FXLevel = 100;
    OrgProjectStruct* p = Loose("crate", 0, 0, 0);
    VertexStruct loc = At(0, 0, 0);
    CreateWaterSplash(p, &loc, 2.9f);
    EXPECT_EQ(Count("smoke") + Count("blood") + Count("stflar1"), 0);
    CreateWaterSplash(p, &loc, 3.0f);
    EXPECT_EQ(Count("smoke"), 12);
    EXPECT_EQ(Count("blood"), 2);  // the rings
    ASSERT_EQ(Count("stflar1"), 1);
    EXPECT_EQ(Playing("SOUNDS\\FX\\Crjuwatl.wav", Newest("stflar1")), 1);
    // This one is not meant to be seen; it is there to carry the splash sound.
    EXPECT_FALSE(Newest("stflar1")->Flag & PRO_VISIBLE);
}

TEST_F(Visuals, TheShockRingIsGoneFromTheMiddleOfItsLife) {
    VertexStruct at = At(300, kGround - 5, 0);
    CreateShockwave(&at);
    OrgProjectStruct* ring = Newest("chock");
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->Position.RY, kGround - 15);
    for (int age = 0; age < 20; ++age) {
        UpdateTick();
        int alpha = ring->Large->OrgpFaces[0]->alpha;
        // The alpha falls from 90 at age 0 through 45 at age 5 to 9 at age 9, and is 0 from age 10
        // on, although the ring's project lives until tick 21.
        int expected = age < 10 ? static_cast<int>((0.5f - age / 20.0f) * 180.0f) : 0;
        ASSERT_EQ(alpha, expected) << "age " << age;
    }
    UpdateTick();
    EXPECT_EQ(Count("chock"), 0);
    EXPECT_EQ(Count("stflar1"), 1) << "the dome lives on";
}

TEST_F(Visuals, BloodBeyondTheSplatNeedsTheEffectsLevel) {
    // The two levels lie on either side of the limit of 63; the single splat is expected at both.
    for (int fx : {60, 200}) {
        OptionsMenu()->FXLevel = static_cast<uint8_t>(fx);
        VertexStruct at = At(300, kGround - 5, 0);
        int splats = Count("blood"), drops = Count("stblood");
        AddBlood(&at, 3.0f);
        AddEvenMoreBlood(&at);
        EXPECT_EQ(Count("blood") - splats, 1) << fx;
        EXPECT_EQ(Count("stblood") > drops, fx > 63) << fx;
    }
}

TEST_F(Visuals, TheNeckTableAndASpurtThatFollowsIt) {
    OrgPlayerStruct actor{};
    OrgProjectStruct* part = Loose("crate", 300, kGround - 5, 0);
    part->Player = &actor;
    // The expected vertex depends on the actor's type; -1 means that the type has no neck entry.
    struct Case {
        int type, vertex;
    } const cases[] = {{5, 1}, {6, 1}, {7, 1}, {22, 67}, {34, 3}, {38, 40}, {42, 0}, {36, -1}, {4, -1}};
    for (const Case& c : cases) {
        actor.Type = static_cast<uint8_t>(c.type);
        EXPECT_EQ(GetNeckVertex(part), c.vertex) << c.type;
    }
    OrgProjectStruct* mother = Loose("crate", 300, kGround - 5, 0);
    AddChildToProject(mother, part);
    GetObjects(part->ProInx);
    part->Current = part->Large;
    actor.Type = 22;  // vertex 67 of an eight-vertex box: no neck there
    GuardNeckBlood(part);
    EXPECT_EQ(Count("stblood"), 0);
    actor.Type = 5;
    GuardNeckBlood(part);
    OrgProjectStruct* spurt = nullptr;
    // The drips use the same object as the spurt, so the spurt is told apart by its update
    // function.
    for (OrgProjectStruct* p : All("stblood"))
        if (p->UpdateFunction == RecalcNeckPos) spurt = p;
    ASSERT_NE(spurt, nullptr);
    EXPECT_GT(Count("stblood"), 1) << "it drips at once";
    EXPECT_EQ(spurt->UpdateFunction, RecalcNeckPos);
    EXPECT_EQ(spurt->EventLength, 89);
    // A child's position is relative to its mother, so the neck is the sum of mother, part and
    // vertex. Plain addition is enough because neither project has been turned.
    VertexStruct neck = mother->Position;
    neck.RX += part->Position.RX + part->Large->pVertices[1]->RX;
    neck.RY += part->Position.RY + part->Large->pVertices[1]->RY;
    neck.RZ += part->Position.RZ + part->Large->pVertices[1]->RZ;
    EXPECT_NEAR(spurt->Position.RX, neck.RX, 1e-3f);
    EXPECT_NEAR(spurt->Position.RY, neck.RY, 1e-3f);
    MoveProject(mother, 5, 0, 0);
    RecalcNeckPos(spurt);
    EXPECT_NEAR(spurt->Position.RX, neck.RX + 5, 1e-3f);
}

TEST_F(Visuals, APoolSpreadsForThirtyTicksAndLiesOnTheGround) {
    OrgProjectStruct* bare = Loose("crate", 300, kGround - 5, 0);
    bare->LandFace = nullptr;
    EXPECT_EQ(CreateBloodPool(bare), -1);
    EXPECT_EQ(Count("liblood"), 0);

    OrgProjectStruct* body = OnLand("crate");
    int k = CreateBloodPool(body);
    ASSERT_GE(k, 0);
    OrgProjectStruct* pool = Pro[k];
    EXPECT_EQ(pool->EventLength, 546);
    EXPECT_FLOAT_EQ(pool->Position.RY, kGround - 1.0f);
    EXPECT_NEAR(pool->Up.RY, -1.0f, 1e-4f);  // the land's normal, upwards
    // The pool starts at 2 and gains 0.25 a tick, which makes 2 + 0.25 * 31 = 9.75 at age 31. Its
    // update function is then dropped, so a further tick changes nothing.
    for (int age = 0; age <= 31; ++age) {
        UpdateTick();
        ASSERT_FLOAT_EQ(HalfSize(pool), 2.0f + 0.25f * age) << "age " << age;
    }
    EXPECT_EQ(pool->UpdateFunction, nullptr);
    UpdateTick();
    EXPECT_FLOAT_EQ(HalfSize(pool), 9.75f);
}

TEST_F(Visuals, AGibLaysPoolsAtAgeTenThenEverySevenUnits) {
    for (int fx : {150, 200}) {
        OptionsMenu()->FXLevel = static_cast<uint8_t>(fx);
        OrgProjectStruct* gib = OnLand("gibleg1");
        gib->EventStart = gPacketCounter;
        gib->EventLength = 200;
        gib->LastTrace = -1;
        gib->UpdateFunction = BloodTrace;
        std::vector<int> laid;
        for (int age = 0; age < 40; ++age) {
            int before = Count("liblood");
            UpdateTick();
            if (Count("liblood") > before) laid.push_back(age);
            // The gib moves after the tick, from age 10 on. At age 17 it is 7 units from the first
            // pool and lays nothing; at 18 it is 8 units away and lays the next, which gives the
            // steps of eight ticks below.
            if (age >= 10) MoveProject(gib, 1.0f, 0.0f, 0.0f);
        }
        if (fx > 191)
            EXPECT_EQ(laid, (std::vector<int>{10, 18, 26, 34}));
        else
            EXPECT_TRUE(laid.empty());
        FreeProject(gib);
        for (OrgProjectStruct* p : All("liblood")) FreeProject(p);
    }
}

TEST_F(Visuals, GibsBurstFromTheBodyWithASplat) {
    OrgPlayerStruct* red = Red(300, kGround - 20, 0);
    int before = Count("gibleg1") + Count("giblrg1") + Count("gibskul1") + Count("gibsml1");
    DoGibPlayer(red);
    int parts = Count("gibleg1") + Count("giblrg1") + Count("gibskul1") + Count("gibsml1") - before;
    EXPECT_GE(parts, 2);
    EXPECT_LE(parts, 4);
    EXPECT_EQ(Newest("gibleg1")->UpdateFunction, BloodTrace);
    EXPECT_EQ(Count("blood"), 1);
    EXPECT_EQ(Playing("SOUNDS\\FX\\cdiesp1.wav", Pro[red->pProjects[0]]), 1);
}

// What this machine shows must not change what every machine computes.
TEST_F(Visuals, TheSharedRandomNumbersDoNotDependOnTheEffectsLevelOrTheCamera) {
    struct Place {
        int fx;
        float cameraY;
    } const places[] = {{60, -300}, {200, -300}, {200, -8000}, {128, -300}};
    std::vector<std::pair<int, int>> states;
    for (const Place& at : places) {
        OptionsMenu()->FXLevel = static_cast<uint8_t>(at.fx);
        PlaceCamera(300, at.cameraY, 0);
        // Each place starts from the same seed, CurRandom and tick, so a later difference can come
        // only from the effects level or the camera.
        crt_srand(4711);
        CurRandom = 0;
        gPacketCounter = 1000;
        OrgPlayerStruct* red = Red(300, kGround - 20, 0);
        OrgPlayerStruct* tank = Vehicle(1, 360, kGround - 10, 40);
        OrgProjectStruct* grenade = Loose("Grenade2", 330, kGround - 15, 10);
        grenade->Type = 3;
        grenade->HitDamage = 60;
        grenade->Player = red;
        Explode(grenade, nullptr, 0.0f, nullptr, nullptr);
        DamageVehicle(Pro[tank->pProjects[0]], nullptr, 10000.0f, nullptr, nullptr);
        OrgProjectStruct* splashing = Loose("crate", 0, 0, 0);
        splashing->Speed.RY = 8.0f;
        VertexStruct loc = At(0, 0, 0);
        ExplodeWaterEffects(splashing, &loc, 40.0f);
        VertexStruct hit = At(300, kGround - 20, 0);
        AddBlood(&hit, 3.0f);
        AddEvenMoreBlood(&hit);
        DoGibPlayer(red);
        Ticks(60);
        // The next number drawn reveals whether any place used up more or fewer draws than the
        // others, even if all the visible results agree.
        states.emplace_back(crt_rand(), CurRandom);
        TearDown();
        SetUp();
    }
    for (size_t i = 1; i < states.size(); ++i) {
        EXPECT_EQ(states[i].first, states[0].first) << "place " << i;
        EXPECT_EQ(states[i].second, states[0].second) << "place " << i;
    }
}

}  // namespace
}  // namespace combattest
