// The vehicle sound sets: engine start, loop and stop, the gates of the rules, and
// the sets without sounds.
#include "vehicle_fixture.h"

namespace vehicletest {
namespace {

using SoundSetTest = VehicleTest;

// The joined path is a temporary that lives until Playing returns, so passing its c_str() is
// sound. The tests compare the result with 1 rather than with true, so a sound playing twice on
// the same part fails them too.
int Sound(const char* name, const OrgProjectStruct* p) {
    return Playing((std::string("SOUNDS\\FX\\") + name).c_str(), p);
}

// PLAYER_AI is set before StartEngine because the choice between start sound and loop is made in
// that call. No tick runs before the checks.
TEST_F(SoundSetTest, AnAIVehicleStartsItsLoopAtOnce) {
    OrgPlayerStruct* t = Vehicle(2, 280, kGround - 10, 0);
    t->Flags |= PLAYER_AI;
    StartEngine(t);
    EXPECT_EQ(Sound("VTANENG.WAV", Part(t, 0)), 1);
    EXPECT_EQ(Sound("VTANSTAR.WAV", Part(t, 0)), 0);
    EXPECT_TRUE(t->SndDmyFlag & SNDF_ENGINE);
}

TEST_F(SoundSetTest, AHumanHearsTheStartThenTheLoop) {
    OrgPlayerStruct* t = Vehicle(2, 280, kGround - 10, 0);
    t->Flags |= PLAYER_OCCUPIED;
    StartEngine(t);
    OrgProjectStruct* body = Part(t, 0);
    EXPECT_EQ(Sound("VTANSTAR.WAV", body), 1);
    EXPECT_FALSE(t->SndDmyFlag & SNDF_ENGINE);
    // The loop begins on the 76th tick after the start: 75 ticks leave it silent, and one more
    // starts it and sets SNDF_ENGINE.
    for (int i = 0; i < 75; ++i) UpdateTick();
    EXPECT_EQ(Sound("VTANENG.WAV", body), 0);
    UpdateTick();
    EXPECT_EQ(Sound("VTANENG.WAV", body), 1);
    EXPECT_TRUE(t->SndDmyFlag & SNDF_ENGINE);
}

TEST_F(SoundSetTest, WithoutFuelOnlyTheFailedStartPlays) {
    OrgPlayerStruct* t = Vehicle(2, 280, kGround - 10, 0);
    t->Flags |= PLAYER_OCCUPIED;
    t->Fuel = 0;
    StartEngine(t);
    EXPECT_EQ(Sound("VTANSTNO.WAV", Part(t, 0)), 1);
    EXPECT_EQ(Sound("VTANSTAR.WAV", Part(t, 0)), 0);
    // 80 ticks go past the 76 that a successful start needs, so a loop that was merely delayed
    // would show up here.
    for (int i = 0; i < 80; ++i) UpdateTick();
    EXPECT_EQ(Sound("VTANENG.WAV", Part(t, 0)), 0);
}

TEST_F(SoundSetTest, LeavingWithTheTurretTurningStopsEveryLoop) {
    OrgPlayerStruct* t = Vehicle(2, 280, kGround - 10, 0);
    t->Flags |= PLAYER_AI;
    t->Flags &= ~PLAYER_PARKED;
    StartEngine(t);
    OrgProjectStruct* body = Part(t, 0);
    // Roll and the body's speed give SndControlVehicle a reason for each of the two extra loops.
    // No tick runs, so both inputs still hold at the second call.
    t->Roll = 1;
    SetR(body->Speed, 0, 0, 3);
    SndControlVehicle(body);
    SndControlVehicle(body);  // the loop is never started twice
    EXPECT_EQ(Sound("VTANTUR.WAV", body), 1);
    EXPECT_EQ(Sound("VTANBAND.WAV", body), 1);
    EndEngine(t);
    for (const char* loop : {"VTANTUR.WAV", "VTANBAND.WAV", "VTANENG.WAV"}) EXPECT_EQ(Sound(loop, body), 0) << loop;
    EXPECT_EQ(Sound("VTANSTOP.WAV", body), 1);
    // The flag bits record the loops apart from the channels, so both must be cleared.
    EXPECT_EQ(t->SndDmyFlag & (SNDF_ENGINE | SNDF_STARTED | SNDF_TURRET | SNDF_MOTION), 0);
}

TEST_F(SoundSetTest, TypesWithEmptySetsPlayNothing) {
    SndInitSys();
    for (int type : {19, 23}) {
        EXPECT_TRUE(SndPlayerTypeList[type] == 16 || SndPlayerTypeList[type] == 17) << type;
        const SndSysStruct& s = SndSysData[SndPlayerTypeList[type]];
        EXPECT_EQ(s.FuncFlag, 0);
        for (const SndPlayStruct& slot : s.Data) EXPECT_EQ(slot.Snd, nullptr);
    }
    OrgPlayerStruct* gun = Vehicle(23, 280, kGround - 10, 0);
    gun->Flags |= PLAYER_AI;
    StartEngine(gun);
    gun->Roll = 1;
    SndControlVehicle(Part(gun, 0));
    int channels = 0;
    // Channels are matched by their project and not by a sound name, so a sound of any name on the
    // gun's body would be counted.
    for (ChannelStruct* c = VCha; c; c = c->Next) channels += c->Project == Part(gun, 0);
    EXPECT_EQ(channels, 0);
}

TEST_F(SoundSetTest, AVehicleWithoutASetCannotStart) {
    OrgPlayerStruct* dog = Vehicle(9, 280, kGround - 10, 0);
    // A death test matches the child's stderr, so dup2 points stdout there to catch a message
    // printed to stdout. The flush comes first, so that text already buffered goes to the old
    // stdout.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(2, 1);
            SndStartEngine(Part(dog, 0));
        },
        testing::ExitedWithCode(1), "vehicle not valid in SndStartEngine\\(Type=9\\)");
}

TEST_F(SoundSetTest, CollisionsAndTheWreckSound) {
    OrgPlayerStruct* t = Vehicle(1, 280, kGround - 10, 0);
    OrgProjectStruct* body = Part(t, 0);
    SndBigCollision(body);
    SndSmallCollision(body);
    EXPECT_EQ(Sound("VCACOLLB.WAV", body), 1);
    EXPECT_EQ(Sound("VCACOLLS.WAV", body), 1);
    DamageVehicle(body, nullptr, 10000.0f, nullptr, nullptr);
    OrgProjectStruct* carrier = nullptr;
    // The wreck sound is looked for on the sparks and not on the body: one of them carries it,
    // unseen. Its length of 364 ticks is ten seconds at the 36.4 ticks a second used by the tank
    // tests.
    for (OrgProjectStruct* p : All("Sparks"))
        if (Sound("VCAEXP.WAV", p)) carrier = p;
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->EventLength, 364);
    EXPECT_FALSE(carrier->Flag & PRO_VISIBLE);
}

}  // namespace
}  // namespace vehicletest
