// The sound sets of the vehicles, by actor type: engine start, loop and stop, a
// failed start, motion, guns, turret, wind, whistle, collisions and the final
// explosion, and the per-tick rules that start and stop them from the vehicle's
// state. SndDmyFlag on the actor remembers which loops play.
#pragma once

#include <cstdint>

struct OrgProjectStruct;

constexpr int SND_PLAYER_TYPES = 57;
constexpr int SND_SETS = 19;
constexpr int SND_SLOTS = 15;
constexpr int SND_NO_SET = 18;  // a type without sounds

// Slots of a set.
enum : int {
    SND_START = 0,
    SND_STOP = 1,
    SND_STARTFAILED = 2,
    SND_ENGINE = 3,
    SND_DAMAGEDENGINE = 4,
    SND_MOTION = 5,
    SND_FUELOUT = 6,
    SND_GUN = 7,
    SND_GUNEMPTY = 8,
    SND_EXPLOSION = 9,
    SND_BIGCOLLISION = 10,
    SND_SMALLCOLLISION = 11,
    SND_TURRET = 12,
    SND_WIND = 13,
    SND_WHISTLE = 14,
};

// SndDmyFlag bits.
enum : uint16_t {
    SNDF_GUN = 1,
    SNDF_TURRET = 2,
    SNDF_MOTION = 4,
    SNDF_ENGINE = 8,     // the engine runs: the drive works
    SNDF_STARTED = 16,   // started or starting
    SNDF_GUNEMPTY = 32,
    SNDF_WIND = 64,
};

// FuncFlag bits: the rules of a set.
enum : uint16_t {
    SNDR_DAMAGEDENGINE = 0x01,
    SNDR_WHEEL = 0x02,
    SNDR_FIRELOOP = 0x04,
    SNDR_OUTOFFUEL = 0x08,
    SNDR_TURRET = 0x10,
    SNDR_OUTOFFIRE = 0x20,
    SNDR_AIRWIND = 0x40,
    SNDR_TRAINHORN = 0x80,
};

struct SndPlayStruct {
    const char* Snd;       // file name; NULL = no sound
    float Intensity;       // 0 also means no sound
    float HearDistance;    // share of the engine's hearing range
    uint32_t Flags;        // low byte to PlayFX
};

struct SndSysStruct {
    SndPlayStruct Data[SND_SLOTS];
    uint16_t FuncFlag;
    uint16_t SndDelay;     // ticks from the start sound to the engine loop
};

extern SndSysStruct SndSysData[SND_SETS];
// Actor type to sound set.
extern int SndPlayerTypeList[SND_PLAYER_TYPES];

// Fills SndPlayerTypeList.
void SndInitSys();
// The per-tick rules on a vehicle's main part.
void SndControlVehicle(OrgProjectStruct* project);
// Entering, creation and leaving.
void SndStartEngine(OrgProjectStruct* project);
void SndStartEngineCB(void* project);
void SndStopEngine(OrgProjectStruct* project);
// Called by the vehicle damage handler.
void SndBigCollision(OrgProjectStruct* project);
void SndSmallCollision(OrgProjectStruct* project);
void SndExplosion(OrgProjectStruct* project);
