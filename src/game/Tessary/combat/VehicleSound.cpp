/*
 * Plays the sounds of vehicles from a table of sound sets, chosen by actor type. SndInitSys must
 * fill the type list first; until then it is zero and types map to set 0. SndStartEngine plays the
 * start sound and queues SndStartEngineCB, which begins the engine loop some ticks later.
 * SndControlVehicle then runs the rules its set asks for, and SndStopEngine ends the loops. They
 * share SndDmyFlag on the actor: its bits say what is running, so a loop is neither started twice
 * nor stopped without having been started.
 */
#include "game/Tessary/combat/VehicleSound.h"

#include <cstdlib>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/Sound.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Weapon.h"
#include "system/Fatal.h"
#include "platform/crt.h"

// The prefix is joined to the name as adjacent literals, so the name must be a string literal too.
#define FX "SOUNDS\\FX\\"
// A slot with the usual intensity 0.5, hearing distance 0.6 and no flags.
#define S(name) {FX name, 0.5f, 0.6f, 0}
#define SF(name, flags) {FX name, 0.5f, 0.6f, flags}
#define SI(name, i, h, flags) {FX name, i, h, flags}
#define NONE {nullptr, 0.0f, 0.0f, 0}

namespace {

// The car sets 2, 3 and 15 share everything but the turret motor.
#define CAR_SLOTS(turret)                                                                                     \
    {S("VCASTART.WAV"), S("VCAENGOF.WAV"), S("VCANOST.WAV"), SF("VCARENG.WAV", 5), S("VCARENGB.WAV"), NONE,  \
     S("VCANOFEU.WAV"), NONE, NONE, SI("VCAEXP.WAV", 1.0f, 1.0f, 0), S("VCACOLLB.WAV"), S("VCACOLLS.WAV"), turret, \
     NONE, SF("VCASLIDE.WAV", 5)}
#define AIR_SLOTS(engine)                                                                                      \
    {S("VAIRSTAR.WAV"), SI("VAIRSTOP.WAV", 0.9f, 0.6f, 0), S("VAIRNOST.WAV"), SF(engine, 5), S("VAIRENGB.WAV"), \
     S("VAIRGROU.WAV"), S("VAIRFUEL.WAV"), S("VAIRGUN.WAV"), SF("VAIRGUOU.WAV", 1), SI("VAIREXP.WAV", 1.0f, 1.0f, 0), \
     S("VAIRCRAS.WAV"), S("VAIRCRAS.WAV"), NONE, SI("VAIRWIND.WAV", 0.3f, 0.6f, 1), NONE}
#define TANKTURRET SI("VTANTUR.WAV", 1.0f, 0.3f, 1)
#define EMPTY_SET {{NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, 0, 0}

}  // namespace

// The index is the set number used in SndInitSys, and the slots stand in the order of the SND_
// enum, so neither may be reordered alone. The two numbers at the end are the rule bits and the
// start delay. 0x3b of the gun tanks is damaged engine 1, wheel 2, out of fuel 8, turret 16 and
// out of fire 32; the flame tank's 0x1f has the fire loop 4 in place of the last.
SndSysStruct SndSysData[SND_SETS] = {
    // 0: the flame tank
    {{S("VTANSTAR.WAV"), S("VTAFSTOP.WAV"), S("VTANSTNO.WAV"), SF("VTAFENG.WAV", 5), SI("VTAFENGB.WAV", 0.6f, 0.6f, 0),
      SF("VTANBAND.WAV", 1), S("VTAFFUOU.WAV"), SF("VTAFFIRE.WAV", 1), S("VTAFFIOU.WAV"), SI("VTANEXP.WAV", 1.0f, 1.0f, 0),
      S("VTANCOLB.WAV"), S("VTANCOLS.WAV"), SI("VTAFTUR.WAV", 0.8f, 0.3f, 1), NONE, NONE},
     0x1f, 76},
    // 1: the gun tanks
    {{S("VTANSTAR.WAV"), S("VTANSTOP.WAV"), S("VTANSTNO.WAV"), SF("VTANENG.WAV", 5), SI("VTANENGB.WAV", 0.6f, 0.6f, 0),
      SF("VTANBAND.WAV", 1), S("VTANFUOU.WAV"), S("VTANFIRE.WAV"), S("VTANFIOU.WAV"), SI("VTANEXP.WAV", 1.0f, 1.0f, 0),
      S("VTANCOLB.WAV"), SI("VTANCOLS.WAV", 0.7f, 0.6f, 0), TANKTURRET, NONE, NONE},
     0x3b, 76},
    // 2: the truck
    {CAR_SLOTS(NONE), 0x09, 68},
    // 3: the jeep
    {CAR_SLOTS(TANKTURRET), 0x19, 68},
    // 4: the motorcycle
    {{S("VMCSTART.WAV"), S("VMCENGOF.WAV"), S("VCMNOST.WAV"), SF("VMCENG.WAV", 5), S("VMCENGB.WAV"), NONE,
      S("VMCNOFEU.WAV"), NONE, NONE, SI("VMCEXP.WAV", 1.0f, 1.0f, 0), S("VMCCOLLB.WAV"),
      SI("VMCCOLLS.WAV", 0.4f, 0.6f, 0), NONE, NONE, NONE},
     0x09, 27},
    // 5, 6: the planes
    {AIR_SLOTS("VAIRENG.WAV"), 0x49, 110},
    {AIR_SLOTS("VAIRENG2.WAV"), 0x49, 110},
    // 7: the wooden boat
    {{S("VSMSTART.WAV"), S("VSMSTOP.WAV"), NONE, SF("VSMENG.WAV", 1), NONE, SI("VSMWAT.WAV", 0.4f, 0.4f, 1), NONE, NONE,
      NONE, SI("VSMEXP.WAV", 1.0f, 1.0f, 0), NONE, S("VSMHITGR.WAV"), NONE, NONE, NONE},
     0x02, 79},
    // 8: the battleships
    {{NONE, NONE, NONE, SF("VCRUENG.WAV", 1), NONE, NONE, NONE, NONE, NONE, SI("VCRUEXP.WAV", 1.0f, 1.0f, 0), NONE,
      NONE, NONE, NONE, NONE},
     0x00, 0},
    // 9: the guns
    {{NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, SI("VAAEXP.WAV", 1.0f, 1.0f, 0), NONE, NONE,
      SI("VAAMOVE.WAV", 0.3f, 0.6f, 1), NONE, NONE},
     0x10, 0},
    // 10: the carrier
    {{NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, SI("VCRUEXP.WAV", 1.0f, 1.0f, 0), NONE, NONE, NONE, NONE,
      NONE},
     0x00, 0},
    // 11: the zeppelins
    {{S("VZEPSTAR.WAV"), NONE, NONE, SF("VZEPENGO.WAV", 1), NONE, NONE, NONE, NONE, NONE,
      SI("VZEPEXP.WAV", 1.0f, 1.0f, 0), NONE, NONE, NONE, NONE, NONE},
     0x00, 0},
    // 12: the trains
    {{S("VLOCSTAR.WAV"), S("VLOCSTEA.WAV"), NONE, SI("VLOCENG.WAV", 0.5f, 0.8f, 1), NONE,
      SI("VWAGRUN.WAV", 0.5f, 0.9f, 1), NONE, NONE, NONE, SI("VLOCEXP.WAV", 1.0f, 1.0f, 0), NONE, NONE, NONE,
      S("VWAGSTA.WAV"), SI("VLOCPIPE.WAV", 0.8f, 0.9f, 0)},
     0x82, 60},
    // 13: the torpedo boat
    {{S("VTORSTAR.WAV"), S("VTORSTOP.WAV"), NONE, SF("VTORENG.WAV", 5), S("VTORENGB.WAV"), SF("VTORWAT.WAV", 1), NONE,
      NONE, NONE, SI("VCRUEXP.WAV", 1.0f, 1.0f, 0), S("VTORCOLL.WAV"), S("VTORCOLL.WAV"), NONE, NONE, NONE},
     0x02, 68},
    // 14: the submarine
    {{S("VSUBSTAR.WAV"), NONE, NONE, SF("VSUBENG.WAV", 1), NONE, SF("VSUBWAT.WAV", 1), NONE, NONE, NONE, NONE, NONE,
      NONE, NONE, NONE, NONE},
     0x02, 105},
    // 15: the civilian car
    {CAR_SLOTS(TANKTURRET), 0x19, 68},
    // 16 the trailer, 17 the plane's gun, 18 no sounds
    EMPTY_SET,
    EMPTY_SET,
    EMPTY_SET,
};

int SndPlayerTypeList[SND_PLAYER_TYPES];

void SndInitSys() {
    struct TypeSet {
        int type, set;
    };
    // Types missing here keep SND_NO_SET. Sets 16 and 17 are as silent as 18, but types 19 and 23
    // count as known through them, so SndStartEngine raises no Error for those.
    static constexpr TypeSet sets[] = {
        {39, 0},  {2, 1},   {30, 1},  {8, 2},   {1, 3},   {31, 3},  {45, 4},  {0, 5},   {40, 6},
        {21, 7},  {28, 8},  {51, 8},  {52, 8},  {20, 9},  {41, 9},  {48, 9},  {49, 9},  {54, 9},
        {27, 10}, {25, 11}, {53, 11}, {18, 12}, {29, 12}, {47, 13}, {24, 14}, {13, 15}, {19, 16},
        {23, 17},
    };
    for (int& set : SndPlayerTypeList) set = SND_NO_SET;
    for (const TypeSet& s : sets) SndPlayerTypeList[s.type] = s.set;
}

namespace {

int Now() { return gPacketCounter; }

// The set of the project's actor; SND_NO_SET without one.
int SetOf(const OrgProjectStruct* p) {
    // The list is indexed by Type, so a type past its end is treated like a missing actor.
    if (!p || !p->Player || p->Player->Type >= SND_PLAYER_TYPES) return SND_NO_SET;
    return SndPlayerTypeList[p->Player->Type];
}

void Play(const SndSysStruct* s, int slot, OrgProjectStruct* p) {
    const SndPlayStruct& d = s->Data[slot];
    if (!d.Snd || d.Intensity == 0.0f) return;
    PlayFX(d.Snd, p, d.Intensity, d.HearDistance, static_cast<uint8_t>(d.Flags & 0xff));
}

void Stop(const SndSysStruct* s, int slot, OrgProjectStruct* p) {
    if (s->Data[slot].Snd) StopFX(s->Data[slot].Snd, p);
}

bool Firing(const OrgPlayerStruct* a) { return a->ShipStatus & 1; }
bool Driven(const OrgPlayerStruct* a) { return a->Flags & (PLAYER_AI | PLAYER_OCCUPIED); }

// A loop that plays while the condition holds, remembered by its bit.
void Loop(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p, bool on, int slot, uint16_t bit) {
    // Sounds are touched only when the condition changes, so the rules can call this every tick.
    // The bit follows the condition even if the slot has no sound.
    if (on) {
        if (!(a->SndDmyFlag & bit)) {
            Play(s, slot, p);
            a->SndDmyFlag |= bit;
        }
    } else if (a->SndDmyFlag & bit) {
        Stop(s, slot, p);
        a->SndDmyFlag &= ~bit;
    }
}

void SndTurret(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    Loop(s, a, p, std::abs(a->Roll) > 0.03f || std::abs(a->Pitch) > 0.03f, SND_TURRET, SNDF_TURRET);
}

// Only set 0 has this rule in its flags. It treats the gun sound as a loop tied to the fire bit,
// where set 1 uses SndOutOfFire and has no loop.
void SndFireLoop(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    if (!Firing(a)) {
        Loop(s, a, p, false, SND_GUN, SNDF_GUN);
    } else if (!OutOfShells(a, 1)) {
        Loop(s, a, p, true, SND_GUN, SNDF_GUN);
    } else {
        Play(s, SND_GUNEMPTY, p);
    }
}

void SndOutOfFuelSys(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    if (OutOfFuel(a)) {
        if (a->SndDmyFlag & SNDF_ENGINE) {
            Stop(s, SND_ENGINE, p);
            Play(s, SND_FUELOUT, p);
            // Dropping both bits also quiets the rules that need a running engine, and lets a
            // later start play from the beginning.
            a->SndDmyFlag &= ~(SNDF_ENGINE | SNDF_STARTED);
        }
    } else if (Driven(a) && a->Fuel <= 0.0f && !(a->SndDmyFlag & SNDF_STARTED)) {
        // Fuel is at zero here though OutOfFuel says no, which happens in god mode and for AI
        // drivers: they may drive on an empty tank.
        SndStartEngine(p);
    }
}

void SndWheel(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    // Compares the squared speed, so the sound begins at a speed of about 1.6.
    Loop(s, a, p, SqrLengthR(&p->Speed) > 2.5f, SND_MOTION, SNDF_MOTION);
}

void SndDamagedEngine(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    // The share of armour lost: 40 left of 100 gives 0.6. An actor with no original armour counts
    // as undamaged, which also avoids dividing by zero.
    float damage = a->OrgArmor > 0 ? 1.0f - static_cast<float>(a->Armor) / static_cast<float>(a->OrgArmor) : 0.0f;
    // The sound gets a chance once in 192 ticks, and about half of those stay silent.
    if (damage >= 0.5f && (a->SndDmyFlag & SNDF_ENGINE) && Now() % 192 == 0 && (crt_rand() & 1))
        Play(s, SND_DAMAGEDENGINE, p);
}

void SndOutOfFire(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    if (Firing(a) && OutOfShells(a, 1)) Play(s, SND_GUNEMPTY, p);
}

void SndAirWind(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    // Wind is heard only with the engine off; once the engine bit returns, the loop ends.
    Loop(s, a, p, !(a->SndDmyFlag & SNDF_ENGINE) && SqrLengthR(&p->Speed) > 5.0f, SND_WIND, SNDF_WIND);
}

void SndTrianHorn(const SndSysStruct* s, OrgPlayerStruct* a, OrgProjectStruct* p) {
    // The counter is tested before FetchRandom, so a random number is drawn only on every 128th
    // tick of a moving train.
    if ((a->SndDmyFlag & SNDF_ENGINE) && SqrLengthR(&p->Speed) > 1.0f && Now() % 128 == 0 && FetchRandom() % 3 == 0)
        Play(s, SND_WHISTLE, p);
}

}  // namespace

void SndStartEngine(OrgProjectStruct* p) {
    if (!p || !p->Player) return;
    OrgPlayerStruct* a = p->Player;
    int set = SetOf(p);
    if (set == SND_NO_SET) {
        Error("vehicle not valid in SndStartEngine(Type=%d)\n", a->Type);
        return;
    }
    const SndSysStruct* s = &SndSysData[set];
    // AI drivers skip the start sound and the delay and go straight to the loop.
    if (a->Flags & PLAYER_AI) {
        SndStartEngineCB(p);
        return;
    }
    if (OutOfFuel(a)) {
        Play(s, SND_STARTFAILED, p);
        a->SndDmyFlag &= ~SNDF_STARTED;
        return;
    }
    // A set with no delay plays no start sound, even if its slot 0 names one, as the zeppelins'
    // does.
    if (s->SndDelay != 0 && !(a->SndDmyFlag & SNDF_ENGINE)) Play(s, SND_START, p);
    // With the truck's delay of 68, a start at tick 1000 brings the loop at tick 1068.
    // SNDF_STARTED covers the time between, when SNDF_ENGINE is not set yet.
    AddFuncPtrEvent(Now() + s->SndDelay, SndStartEngineCB, p);
    a->SndDmyFlag |= SNDF_STARTED;
}

void SndStartEngineCB(void* project) {
    auto* p = static_cast<OrgProjectStruct*>(project);
    // Set, fuel and driver are looked at again, because they may have changed while the event was
    // waiting.
    int set = SetOf(p);
    if (set == SND_NO_SET) return;
    OrgPlayerStruct* a = p->Player;
    if (OutOfFuel(a)) {
        a->SndDmyFlag &= ~SNDF_STARTED;
        return;
    }
    if (Driven(a)) {
        // The loop is never started twice.
        if (!(a->SndDmyFlag & SNDF_ENGINE)) Play(&SndSysData[set], SND_ENGINE, p);
        a->SndDmyFlag |= SNDF_ENGINE;
    }
}

void SndStopEngine(OrgProjectStruct* p) {
    if (!p) return;
    // The drive is cut before the set is looked up, so a vehicle without sounds stops as well.
    p->PartOfPower = 0.0f;
    p->PartOfTurning = 0.0f;
    int set = SetOf(p);
    if (set == SND_NO_SET) return;
    const SndSysStruct* s = &SndSysData[set];
    OrgPlayerStruct* a = p->Player;
    struct BitSlot {
        uint16_t bit;
        int slot;
    };
    static constexpr BitSlot loops[] = {
        {SNDF_MOTION, SND_MOTION}, {SNDF_TURRET, SND_TURRET}, {SNDF_GUN, SND_GUN}, {SNDF_ENGINE, SND_ENGINE},
    };
    for (const BitSlot& l : loops) {
        if (!(a->SndDmyFlag & l.bit)) continue;
        Stop(s, l.slot, p);
        // The stop sound follows only a loop that was running; a vehicle left during its start
        // delay makes none.
        if (l.bit == SNDF_ENGINE) Play(s, SND_STOP, p);
        a->SndDmyFlag &= ~l.bit;
    }
    a->SndDmyFlag &= ~SNDF_STARTED;
    if (a->SndDmyFlag & SNDF_GUNEMPTY) Stop(s, SND_GUNEMPTY, p);
    if (a->SndDmyFlag & SNDF_WIND) Stop(s, SND_WIND, p);
    a->SndDmyFlag &= ~(SNDF_GUNEMPTY | SNDF_WIND);
}

void SndControlVehicle(OrgProjectStruct* p) {
    int set = SetOf(p);
    // SND_NO_SET is itself a row of the table, so this address is valid before the test below.
    const SndSysStruct* s = &SndSysData[set];
    if (set == SND_NO_SET || s->FuncFlag == 0) return;
    OrgPlayerStruct* a = p->Player;
    using Rule = void (*)(const SndSysStruct*, OrgPlayerStruct*, OrgProjectStruct*);
    struct Step {
        uint16_t bit;
        Rule rule;
    };
    // The order matters: the fuel rule may clear SNDF_ENGINE, and the damaged engine, wind and
    // horn rules after it see that in the same tick.
    static constexpr Step rules[] = {
        {SNDR_TURRET, SndTurret},   {SNDR_FIRELOOP, SndFireLoop},       {SNDR_OUTOFFUEL, SndOutOfFuelSys},
        {SNDR_WHEEL, SndWheel},     {SNDR_DAMAGEDENGINE, SndDamagedEngine}, {SNDR_OUTOFFIRE, SndOutOfFire},
        {SNDR_AIRWIND, SndAirWind}, {SNDR_TRAINHORN, SndTrianHorn},
    };
    for (const Step& r : rules)
        if (s->FuncFlag & r.bit) r.rule(s, a, p);
}

void SndBigCollision(OrgProjectStruct* p) {
    int set = SetOf(p);
    if (set != SND_NO_SET) Play(&SndSysData[set], SND_BIGCOLLISION, p);
}

void SndSmallCollision(OrgProjectStruct* p) {
    int set = SetOf(p);
    if (set != SND_NO_SET) Play(&SndSysData[set], SND_SMALLCOLLISION, p);
}

void SndExplosion(OrgProjectStruct* p) {
    int set = SetOf(p);
    if (set == SND_NO_SET) return;
    // A silent carrier keeps the blast sounding after the wreck is gone.
    int k = GetProject("Sparks", 1);
    if (k < 0) {
        Error("GetProject() projectName: %s : not found!", "Sparks");
        return;
    }
    OrgProjectStruct* c = Pro[k];
    c->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(c);
    c->EventStart = Now();
    // The blast is tied to this project and not to p, so it has 364 ticks to sound.
    c->EventLength = 364;
    c->Flag &= ~PRO_MOVES;
    SetCollisionFlags(c);
    c->Flag &= ~PRO_ROTATES;
    SetCollisionFlags(c);
    PlaceProject(c, p->Position.RX, p->Position.RY, p->Position.RZ);
    Play(&SndSysData[set], SND_EXPLOSION, c);
}
