#include "game/Tessary/Kv_tsy.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/win32.h"
#include "system/System.h"

KavlonStruct InfPlayInfo;
KavlonStruct InfLevelsDone;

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

namespace {

// Keeps the file aside under the name with ".bad" added (in place of an older
// one); false when it could not be kept (then it is gone).
bool KeepAside(const char* fileName, std::string* bad) {
    *bad = std::string(fileName) + ".bad";
    fs_remove(bad->c_str());
    bool kept = fs_rename(fileName, bad->c_str()) == 0;
    if (!kept) fs_remove(fileName);
    return kept;
}

void Tell(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    MessageBox(ghWndMain, text, "Vantrel", MB_OK);
}

// A settings file that cannot be read would end every start: it is kept aside,
// the player is told, and the settings start from their defaults. The next save
// writes a sound file.
void SetAsideDamaged(const char* fileName, const char* why) {
    std::string bad;
    bool kept = KeepAside(fileName, &bad);
    char text[512];
    std::snprintf(text, sizeof text,
                  "The settings file %s is damaged (%s). The game starts with the default settings%s%s.", fileName,
                  why, kept ? "; the damaged file is kept as " : "", kept ? bad.c_str() : "");
    Tell(text);
}

}  // namespace

void KV_LoadInfoDat(const char* fileName) {
    const char* why = nullptr;
    if (readInfoStream(fileName, &why) < 0) SetAsideDamaged(fileName, why);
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

void KV_HealScreenOptions(const char* fileName, const char* why) {
    std::string bad;
    bool kept = KeepAside(fileName, &bad);
    KavlonStruct defaults;
    KV_GetStd_OptionsMenu(&defaults);
    const auto* d = reinterpret_cast<const KV_OptionsMenu*>(defaults.data);
    KV_OptionsMenu* options = OptionsMenu();
    options->ScreenResX = d->ScreenResX;
    options->ScreenResY = d->ScreenResY;
    options->ScreenBPP = d->ScreenBPP;
    char text[512];
    std::snprintf(text, sizeof text,
                  "The settings file %s asks for a screen the game cannot start with (%s). The game starts at %d x %d "
                  "in %d bits%s%s.",
                  fileName, why, d->ScreenResX, d->ScreenResY, d->ScreenBPP, kept ? "; the file is kept as " : "",
                  kept ? bad.c_str() : "");
    Tell(text);
    KV_SaveInfoDat(fileName);
}

void KV_SaveInfoDat(const char* fileName) {
    setInfoStreamChunk(&InfPlayInfo);
    setInfoStreamChunk(&InfLevelsDone);
    setInfoStreamChunk(&InfOptionsMenu);
    std::printf("Save LangInx==%d\n", OptionsMenu()->LangInx);
    // A file that cannot be written (a full disk) keeps the settings saved before;
    // the game goes on, and the player hears of it once.
    const char* why = nullptr;
    if (writeInfoStream(fileName, &why)) return;
    static bool told = false;
    char text[512];
    std::snprintf(text, sizeof text, "The settings could not be saved in %s (%s). It keeps the settings saved before.",
                  fileName, why ? why : "");
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (!told) MessageBox(ghWndMain, text, "Vantrel", MB_OK);
    told = true;
}
