// The options record of "menuinfo.dat" (volumes, detail, driver, screen,
// language): the game loads and saves it with its other records, and the engine
// reads the settings it needs from it (the renderer its detail level).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Kavlon/Kavlon.h"

struct __attribute__((packed)) KV_OptionsMenu {
    uint8_t SoundFXVolume;  // 0: no sound engine
    uint8_t MusicVolume;
    int8_t NrChannels;
    uint8_t DetailLevel;
    uint8_t FXLevel;
    int8_t DriverAPI;       // 0 Glide, 2 Direct3D software, else Direct3D hardware
    uint16_t ScreenResX;
    uint16_t ScreenResY;
    uint16_t ScreenBPP;
    uint8_t DriverIndxD3D;
    int32_t LangInx;
    int32_t bUseSubtitles;
};
static_assert(sizeof(KV_OptionsMenu) == 21 && offsetof(KV_OptionsMenu, ScreenResX) == 6 &&
              offsetof(KV_OptionsMenu, DriverIndxD3D) == 12 && offsetof(KV_OptionsMenu, LangInx) == 13 &&
              offsetof(KV_OptionsMenu, bUseSubtitles) == 17);

extern KavlonStruct InfOptionsMenu;  // "OptionsMenu"

// The payload of the record.
inline KV_OptionsMenu* OptionsMenu() { return reinterpret_cast<KV_OptionsMenu*>(InfOptionsMenu.data); }
