// The game's three info-stream records of "menuinfo.dat": the play settings, the
// level progress and the options (whose record is the engine's, engine/Kavlon/Options.h).
// Payloads sit packed at the start of the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Kavlon/Kavlon.h"
#include "engine/Kavlon/Options.h"

struct __attribute__((packed)) KV_PlayInfo {
    uint8_t Level;          // current level, from 1
    int8_t GameType;
    int8_t HostJoin;
    uint8_t NrPlayers;
    uint8_t NrSpectators;
    int8_t Protocol;
    uint8_t IPNr[4];
    char UUID[40];          // name of the game
    char PlayerName[20];
    uint8_t Difficulty;
    uint8_t MultiplayType;
    uint16_t LoadSaveIndx;  // save-game slot
    uint16_t PlayerTeam;
    uint8_t IPXAdress2[6];
};
static_assert(sizeof(KV_PlayInfo) == 82 && offsetof(KV_PlayInfo, UUID) == 10 &&
              offsetof(KV_PlayInfo, PlayerName) == 50 && offsetof(KV_PlayInfo, LoadSaveIndx) == 72 &&
              offsetof(KV_PlayInfo, IPXAdress2) == 76);

struct KV_LevelsDone {
    uint8_t LevelArr[256];  // per level: 0 locked, 1 selectable, 255 completed
};
static_assert(sizeof(KV_LevelsDone) == 256);

extern KavlonStruct InfPlayInfo;     // "PlayInfo"
extern KavlonStruct InfLevelsDone;   // "LevelsDone"
// InfOptionsMenu ("OptionsMenu") is declared with its record in engine/Kavlon/Options.h.

// The payloads of the first two; OptionsMenu() is with the record.
inline KV_PlayInfo* PlayInfo() { return reinterpret_cast<KV_PlayInfo*>(InfPlayInfo.data); }
inline KV_LevelsDone* LevelsDone() { return reinterpret_cast<KV_LevelsDone*>(InfLevelsDone.data); }

// Zero the record and set its name and default payload.
void KV_GetStd_PlayInfo(KavlonStruct* record);
void KV_GetStd_LevelsDone(KavlonStruct* record);
void KV_GetStd_OptionsMenu(KavlonStruct* record);

// Defaults, then the file's values, into the three globals.
void KV_LoadInfoDat(const char* fileName);
// Stores the three globals into the image and writes the file.
void KV_SaveInfoDat(const char* fileName);
// Settings that pass the file's checks but ask for a screen no start can have
// (why says what): the file is kept aside under the name with ".bad" added, the
// player is told, and the settings go on with the default screen (written back
// at once, so that nothing else of them is lost).
void KV_HealScreenOptions(const char* fileName, const char* why);
