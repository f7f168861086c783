#include "Tessary/Kv_tsy.h"

#include <cstdio>
#include <cstring>

KavlonStruct InfPlayInfo;
KavlonStruct InfLevelsDone;
KavlonStruct InfOptionsMenu;

namespace {

void SetName(KavlonStruct* record, const char* name) {
    std::memset(record, 0, sizeof *record);
    std::snprintf(record->name, sizeof record->name, "%s", name);
}

// A text field from the file ends inside its field.
void Terminate(char* field, size_t size) {
    if (!std::memchr(field, 0, size)) field[size - 1] = 0;
}

void Fallback(const char* field) { std::printf("menuinfo: %s out of range, default used\n", field); }

// Values that later serve as indices or divisors must be usable.
void CheckRanges() {
    KV_PlayInfo* play = PlayInfo();
    KV_OptionsMenu* options = OptionsMenu();
    Terminate(play->UUID, sizeof play->UUID);
    Terminate(play->PlayerName, sizeof play->PlayerName);
    if (play->Level < 1) {
        Fallback("Level");
        play->Level = 1;
    }
    uint16_t width = options->ScreenResX, height = options->ScreenResY;
    if (width < 1 || width > 8192 || height < 1 || height > 8192) {
        Fallback("screen size");
        options->ScreenResX = 640;
        options->ScreenResY = 480;
    }
    if (options->NrChannels < 1) {
        Fallback("NrChannels");
        options->NrChannels = 4;
    }
    if (options->LangInx < 0 || options->LangInx > 5) {
        Fallback("LangInx");
        options->LangInx = 0;
    }
}

}  // namespace

void KV_GetStd_PlayInfo(KavlonStruct* record) {
    SetName(record, "PlayInfo");
    auto* p = reinterpret_cast<KV_PlayInfo*>(record->data);
    p->Level = 1;
    p->NrPlayers = 2;
    std::snprintf(p->UUID, sizeof p->UUID, "Unnamed");
    std::snprintf(p->PlayerName, sizeof p->PlayerName, "RED");
    p->Difficulty = 128;
}

void KV_GetStd_LevelsDone(KavlonStruct* record) { SetName(record, "LevelsDone"); }

void KV_GetStd_OptionsMenu(KavlonStruct* record) {
    SetName(record, "OptionsMenu");
    auto* o = reinterpret_cast<KV_OptionsMenu*>(record->data);
    o->SoundFXVolume = 128;
    o->MusicVolume = 128;
    o->NrChannels = 4;
    o->DetailLevel = 128;
    o->FXLevel = 128;
    o->DriverAPI = 1;
    o->ScreenResX = 640;
    o->ScreenResY = 480;
    o->ScreenBPP = 16;
}

void KV_LoadInfoDat(const char* fileName) {
    openInfoStream(fileName);
    KV_GetStd_PlayInfo(&InfPlayInfo);
    KV_GetStd_LevelsDone(&InfLevelsDone);
    KV_GetStd_OptionsMenu(&InfOptionsMenu);
    std::printf("Default LangInx==%d\n", OptionsMenu()->LangInx);
    getInfoStreamChunk(&InfPlayInfo);
    getInfoStreamChunk(&InfLevelsDone);
    getInfoStreamChunk(&InfOptionsMenu);
    CheckRanges();
    std::printf("Load LangInx==%d\n", OptionsMenu()->LangInx);
}

void KV_SaveInfoDat(const char* fileName) {
    setInfoStreamChunk(&InfPlayInfo);
    setInfoStreamChunk(&InfLevelsDone);
    setInfoStreamChunk(&InfOptionsMenu);
    std::printf("Save LangInx==%d\n", OptionsMenu()->LangInx);
    saveAndCloseInfoStream(fileName);
}
