/*
 * Steps smoke, flame, fire and fade effects tick by tick and checks what they leave on projects:
 * face alpha, texture cells, effect records, update functions and saved bytes. A carrier crate
 * hosts the effect; its record is read through pEffect, and the save tests pass that record
 * through a temporary file and compare it with an image built by the datakit. Expected ticks rest
 * on gPacketCounter, which stands at 1000 when a test begins and is moved by hand where a later
 * start is wanted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "combat/combat_fixture.h"

namespace combattest {
namespace {

class EffectCore : public CombatTest {
protected:
    // A crate drawn with its large mesh, near the camera.
    OrgProjectStruct* Carrier(float x = 300.0f) {
        // The carrier must stay where it is put, as the emitter tests depend on its distance to
        // the camera; hence the cleared move and rotate flags.
        OrgProjectStruct* p = Loose("crate", x, kGround - 5.0f, 0.0f);
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        SetCollisionFlags(p);
        GetObjects(p->ProInx);
        // An unowned carrier on its small mesh emits nothing, so the large one is chosen by hand.
        p->Current = p->Large;
        return p;
    }
    // The cast is unchecked: it holds only while pEffect is null or a smoke record.
    static SmokeEffect* Record(const OrgProjectStruct* p) { return static_cast<SmokeEffect*>(p->pEffect); }
    // The image the save game holds for the project.
    static std::string Saved(OrgProjectStruct* p) {
        FILE* fp = std::tmpfile();
        SaveSmokeEffect(p, fp);
        // The position after saving equals the bytes written, so it must be read before the
        // rewind.
        std::string bytes(static_cast<size_t>(std::ftell(fp)), '\0');
        std::rewind(fp);
        size_t n = std::fread(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
        // A short read shrinks the string, so it shows up in the size checks.
        bytes.resize(n);
        return bytes;
    }
    static void Load(OrgProjectStruct* p, const std::string& bytes) {
        FILE* fp = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::rewind(fp);
        LoadSmokeEffect(p, fp);
        std::fclose(fp);
    }
};

// With a life of 36 begun at tick 1000 the stop tick is 1036. That tick still runs; 1037 is the
// first one past it and releases the record.
TEST_F(EffectCore, AnEmitterStopsOnTheFirstNearTickAfterItsStopTick) {
    OrgProjectStruct* near = Carrier();
    AddSmoke(near, 0, 0, 0, 1.0f, 0.5f, 1, 0, 1, 36);
    ASSERT_EQ(Record(near)->TimeToSmoke, 1036);
    EXPECT_EQ(near->UpdateFunction, Smoke);
    EXPECT_EQ(near->EffectFlag & EFFECT_SMOKING, EFFECT_SMOKING);
    int ended = -1;
    for (int i = 0; i < 60 && ended < 0; ++i) {
        // Read before the update, because UpdateTick advances the counter; this is the number the
        // tick ran under.
        int now = gPacketCounter;
        UpdateTick();
        if (!near->pEffect) ended = now;
    }
    EXPECT_EQ(ended, 1037);
    EXPECT_EQ(near->UpdateFunction, nullptr);
    EXPECT_GT(Count("smoke"), 10);  // puffs made while it ran

    // Far from the camera the emitter neither smokes nor ends.
    gPacketCounter = 2000;
    OrgProjectStruct* far = Carrier(300.0f);
    AddSmoke(far, 0, 0, 0, 1.0f, 0.5f, 1, 0, 1, 36);
    // Beyond the 2500 units that count as near.
    PlaceCamera(300.0f, -3000.0f, 0.0f);
    for (int i = 0; i < 60; ++i) UpdateTick();
    ASSERT_NE(far->pEffect, nullptr);
    EXPECT_EQ(Record(far)->TimeToSmoke, 2036);
    // The counter is now 2060, well past 2036, so the first tick with the camera back ends the
    // emitter.
    PlaceCamera(0, -300, 0);
    UpdateTick();
    EXPECT_EQ(far->pEffect, nullptr);
}

// The last AddSmoke argument, 0, gives no life to run out, so the record is still there after each
// of the ten ticks.
TEST_F(EffectCore, ACarrierOnItsSmallMeshEmitsOnlyWhenAnActorOwnsIt) {
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned" : "free");
        OrgProjectStruct* p = Carrier();
        OrgPlayerStruct owner{};
        p->Player = owned ? &owner : nullptr;
        p->Current = p->Small;
        int before = Count("smoke");
        AddSmoke(p, 0, 0, 0, 1.0f, 0.5f, 2, 0, 1, 0);
        for (int i = 0; i < 10; ++i) {
            UpdateTick();
            if (!owned) {
                // The tick just run had the number gPacketCounter - 1. A free carrier's start
                // follows the counter, so its wait of 2 does not build up.
                EXPECT_EQ(Record(p)->AnimationStart, gPacketCounter - 1);
            }
        }
        EXPECT_EQ(Count("smoke") > before, owned);
        // The owner is a local of this loop pass, so the project must let go of it before it is
        // freed.
        p->Player = nullptr;
        FreeProject(p);
    }
}

// The share of life left, f, holds full alpha down to one half and then scales it by 2f. With a
// life of 36, age 18 still gives 254, age 27 gives f = 0.25 and alpha 127, and age 35 gives 14
// after truncation.
TEST_F(EffectCore, APuffKeepsItsDensityForHalfItsLifeThenThins) {
    OrgProjectStruct* at = Carrier();
    int k = DorvEffect(at, 0, 0, 0, 0, 0, 0, 0, 1.5f, 1.0f, 36.0f, 1.0f, 0.0f, nullptr);
    OrgProjectStruct* puff = Pro[k];
    for (int age = 0; age < 36; ++age) {
        UpdateTick();
        float f = (36.0f - age) / 36.0f;
        int expected = static_cast<int>(254.0f * (f < 0.5f ? 2.0f * f : 1.0f));
        ASSERT_EQ(puff->Current->OrgpFaces[0]->alpha, expected) << "age " << age;
    }
    UpdateTick();  // age 36: spent, hidden, freed at the tick's end
    EXPECT_FALSE(puff->Flag & PRO_INUSE);
    EXPECT_EQ(puff->pEffect, nullptr);
}

// With a length of 0 the share of life left would be 0 / 0. The alpha is read without a tick in
// between, so the puff must already be spent when it is created.
TEST_F(EffectCore, APuffOfNoLifeIsSpentAtOnce) {
    int k = RSmokeEffect(Carrier(), SMOKE_FLAME, 0, 0, 0, 0, 0, 0, 255, 128, 0, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, nullptr);
    EXPECT_EQ(Pro[k]->Current->OrgpFaces[0]->alpha, 0);
    EXPECT_EQ(Pro[k]->EventLength, 0);
}

TEST_F(EffectCore, AFlameLeavesASmokePuffTheSizeOfItsLastFrame) {
    OrgProjectStruct* at = Carrier();
    int k = DorvEffect(at, SMOKE_FLAME, 0, 0, 0, 2, 0, 0, 2.0f, 0.75f, 10.0f, 1.1f, 0.3f, nullptr);
    OrgProjectStruct* flame = Pro[k];
    float reach = 0.0f;
    // The reach is taken before each tick, so after the loop it holds the last frame drawn before
    // the flame was freed.
    for (int i = 0; i < 12 && (flame->Flag & PRO_INUSE); ++i) {
        const VertexStruct* corner = flame->Current->pVertices[0];
        // The distance from the centre is used because a turn of the sprite in its plane leaves it
        // unchanged.
        reach = std::sqrt(corner->RX * corner->RX + corner->RY * corner->RY);
        UpdateTick();
    }
    // The dark puff it left: half its speed, 0.707 of its corner's reach.
    OrgProjectStruct* smoke = Newest("bsmoke");
    ASSERT_NE(smoke, nullptr);
    EXPECT_FLOAT_EQ(smoke->Speed.RX, 1.0f);
    EXPECT_EQ(static_cast<SmokeEffect*>(smoke->pEffect)->Type, SMOKE_DARK | SMOKE_SPAWNED);
    // A square's corner lies 1.414 half-sides from its centre, so 0.707 turns the reach back into
    // a half-side. The 1.1 is the figure handed to DorvEffect above.
    EXPECT_NEAR(static_cast<SmokeEffect*>(smoke->pEffect)->Size, 0.707f * reach * 1.1f, 0.001f);
}

// Fifteen cells of two ticks fill 30 ticks, and the 31st frees the sprite. Cells run four to a
// row: age 13 is cell 6, column 2 of row 1, so u is 0.5 and v is 0.1875.
TEST_F(EffectCore, AFireSpriteShowsItsFramesTwoTicksEach) {
    VertexStruct at = At(300, kGround - 10, 0);
    int k = AddFire(&at, 4.0f);
    OrgProjectStruct* fire = Pro[k];
    for (int age = 0; age < 30; ++age) {
        UpdateTick();
        const TexCoord* uv = fire->Large->OrgpFaces[0]->TexCoords;
        int cell = age / 2;
        ASSERT_FLOAT_EQ(uv[1].u, (cell % 4) * 0.25f) << "age " << age;
        ASSERT_FLOAT_EQ(uv[1].v, (cell / 4) * 0.1875f) << "age " << age;
    }
    UpdateTick();
    EXPECT_FALSE(fire->Flag & PRO_INUSE);
}

// A zero EventLength leaves nothing to divide by; both fades must settle on alpha 0.
TEST_F(EffectCore, FadesWithNoLifetimeStandAtTheirEnd) {
    OrgProjectStruct* p = Carrier();
    GetObjects(p->ProInx);
    p->EventStart = gPacketCounter;
    p->EventLength = 0;
    FadePart(p);
    EXPECT_EQ(p->Large->OrgpFaces[0]->alpha, 0);
    FadeAndSmokePart(p);
    EXPECT_EQ(p->Large->OrgpFaces[0]->alpha, 0);
}

TEST_F(EffectCore, AnotherKindOfRecordIsNotRefilledBySmoke) {
    OrgProjectStruct* p = Carrier();
    // A foreign record with its release function first. AddSmoke must log and back out, leaving
    // the record, its payload and the update function as they were.
    struct Other {
        EffectFreeFunctionType release;
        int payload;
    } other{[](OrgProjectStruct* q) { q->pEffect = nullptr; }, 7};
    p->pEffect = &other;
    LogCapture log;
    AddSmoke(p, 0, 0, 0, 1.0f, 0.5f, 1, 0, 1, 0);
    EXPECT_NE(log.Take().find("carries another effect record"), std::string::npos);
    EXPECT_EQ(p->pEffect, &other);
    EXPECT_EQ(other.payload, 7);
    EXPECT_EQ(p->UpdateFunction, nullptr);
    // The record lives on this stack frame, so the pointer is dropped before the fixture cleans up
    // the project.
    p->pEffect = nullptr;
}

TEST_F(EffectCore, TheSaveGameRecordRestoresTheEmitterWithItsStopTick) {
    OrgProjectStruct* p = Carrier();
    AddSmoke(p, 1.0f, -2.0f, 3.0f, 0.75f, 0.4f, 3, 2, 1, 36);
    std::string bytes = Saved(p);
    ASSERT_EQ(bytes.size(), 4u + SMOKE_RECORD_BYTES);

    // The datakit's writer makes the same image.
    datakit::EffectRecord r;
    r.effectFlag = 2;
    // This count and the animation start are set by the running game, so they are copied from the
    // live record; the other fields are written out by hand.
    r.nUsingEffect = Record(p)->nUsingEffect;
    r.x = 1.0f, r.y = -2.0f, r.z = 3.0f;
    r.waitTime = 3, r.randomTime = 2, r.smokeLive = 36;
    r.size = 0.75f, r.density = 0.4f, r.expandFactor = 1.04f;
    r.timeToSmoke = 1036, r.animationStart = Record(p)->AnimationStart;
    EXPECT_EQ(bytes, datakit::BuildEffectRecord(r));

    gPacketCounter = 1010;  // loaded later: the stop tick stays
    OrgProjectStruct* q = Carrier(320.0f);
    // The stop tick is stored as an absolute count. Counting the life anew from 1010 would give
    // 1046 instead of 1036.
    Load(q, bytes);
    ASSERT_NE(q->pEffect, nullptr);
    SmokeEffect* s = Record(q);
    EXPECT_EQ(q->EffectFlag, 2u);
    EXPECT_EQ(q->UpdateFunction, Smoke);
    EXPECT_EQ(s->TimeToSmoke, 1036);
    EXPECT_FLOAT_EQ(s->Position.Y, -2.0f);
    EXPECT_FLOAT_EQ(s->Size, 0.75f);
    EXPECT_FLOAT_EQ(s->SmokeDensity, 0.4f);
    EXPECT_EQ(s->WaitTime, 3);
    EXPECT_EQ(s->RandomTime, 2);

    // Without a record: 0 saved, and the flags gone, the burning bit too; the
    // load starts no fire and no emitter (the relighting after a whole load
    // starts the fire from the project's own record).
    OrgProjectStruct* bare = Carrier(340.0f);
    bare->EffectFlag = EFFECT_BURNING | EFFECT_SMOKING;
    EXPECT_EQ(Saved(bare), std::string(4, '\0'));
    EXPECT_EQ(bare->EffectFlag, 0u);
    OrgProjectStruct* relit = Carrier(300.0f);
    relit->EffectFlag = EFFECT_BURNING;
    Load(relit, std::string(4, '\0'));
    EXPECT_EQ(relit->EffectFlag, 0u);
    EXPECT_FALSE(relit->Flag & PRO_LIGHT);
    EXPECT_EQ(relit->pEffect, nullptr);
}

struct BrokenRecord {
    const char* what;
    datakit::EffectRecord record;
};

// Lets googletest print the case name instead of the raw bytes of the record.
inline void PrintTo(const BrokenRecord& c, std::ostream* os) { *os << c.what; }

class BrokenEffectRecord : public EffectCore, public testing::WithParamInterface<BrokenRecord> {};

TEST_P(BrokenEffectRecord, IsFatalNamingTheProject) {
    OrgProjectStruct* p = Carrier();
    std::string bytes = datakit::BuildEffectRecord(GetParam().record);
    // The pattern is a regular expression, so the brackets around the project number are escaped.
    std::string pattern = "Error:LoadSmokeEffect.*Pro\\[" + std::to_string(p->ProInx) + "\\]";
    EXPECT_FATAL(Load(p, bytes), pattern);
}

// n is the length in bytes at which the image is cut: 2 falls inside the four-byte flag, 30 inside
// the record after it.
datakit::EffectRecord Cut(size_t n, bool withoutRecord = false) {
    datakit::EffectRecord r;
    r.truncateTo = n;
    r.withoutRecord = withoutRecord;
    return r;
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenEffectRecord,
                         testing::Values(BrokenRecord{"FlagCut", Cut(2)}, BrokenRecord{"NothingAtAll", Cut(0)},
                                         BrokenRecord{"FlagWithoutRecord", Cut(100, true)},
                                         BrokenRecord{"RecordCut", Cut(30)}),
                         NamedByWhat());

}  // namespace
}  // namespace combattest
