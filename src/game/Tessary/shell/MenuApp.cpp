#include "game/Tessary/shell/MenuApp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3dload.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Misc/SaveGameFile.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/CDplayer.h"
#include "engine/Sound/Sound.h"
#include "engine/Sound/WinMixer.h"
#include "game/Tessary/Kv_tsy.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Font.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Program.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "system/System.h"

const char* MenuInfo = "menuinfo.dat";
int MenuRetParam = 0;
int CheckLoadGame = -1;
int MultiPlayer = 0;
int MultiplayType = 0;
int InvertMouse = 0;

MenuRunFunc pRunMenu = nullptr;
WNDPROC pMenuWndProc = nullptr;

namespace {

constexpr const char* kMenuLibrary = "Menudll.dll";
constexpr int kMenuEntry = 2;     // the menu itself
constexpr int kMenuWndEntry = 1;  // its window procedure
constexpr int kLevelsOpenedInGame = 128;
constexpr double kMenuDebounceSeconds = 1.0;
constexpr double kUnfreezeSeconds = 5.0;
constexpr uint8_t kScanEscape = 1;

HMODULE menuLibrary = nullptr;
// When the last menu closed (GetExactTime); 0 before the first. (The player's
// mouse look has a PrevTime of its own.)
double PrevTime = 0.0;

// Pumps messages and polls the keyboard until ESC is up.
void WaitForEscapeRelease() {
    for (;;) {
        DI_ReadKeys();
        if (!(rgbKeybd[kScanEscape] & 0x80)) return;
        EatWinMessages();
        Sleep(1);
    }
}

// The volumes of the options, on the mixer's faders.
void ApplyVolumes() {
    SetCDVolume(ghWndMain, OptionsMenu()->MusicVolume / 255.0f);
    SetWAVVolume(ghWndMain, OptionsMenu()->SoundFXVolume / 255.0f);
}

}  // namespace

int Menu(int AtStart, const char*) {
    if (PrevTime > 0.0 && GetExactTime() - PrevTime < kMenuDebounceSeconds) return 1;

    if (AtStart) {
        KV_LoadInfoDat(MenuInfo);
    } else {
        KV_SaveInfoDat(MenuInfo);
        // Every level up to the running one can be chosen from the in-game menu;
        // levels already won keep their mark.
        for (int i = 0; i < kLevelsOpenedInGame; ++i)
            if (LevelsDone()->LevelArr[i] == 0) LevelsDone()->LevelArr[i] = 1;
        KV_SaveInfoDat(MenuInfo);
        SilenceGame();
        SetCDVolume(ghWndMain, 0.0f);
        if (FreezeGraphicsFunc) FreezeGraphicsFunc();
        KV_SaveInfoDat(MenuInfo);
        if (RunningLevel < kLevelsOpenedInGame) FreezeTime();
        if (FreezeGraphicsFunc) FreezeDirectDraw();
    }

    EatWinMessages();
    MenuRetParam = AtStart;
    RunRTMenu();
    int code = MenuRetParam;
    if (code > 4711) Error("menu returned > 4711");

    KV_LoadInfoDat(MenuInfo);

    if (!AtStart) {
        double start = GetExactTime();
        while (!UnfreezeDirectDraw()) {
            if (GetExactTime() - start > kUnfreezeSeconds) Error("MenuApp() break 3");
            EatWinMessages();
        }
        if (UnFreezeGraphicsFunc) UnFreezeGraphicsFunc();
        WaitForEscapeRelease();
        TellLobbyReadKeyDefs();
        if (RunningLevel < kLevelsOpenedInGame) UnFreezeTime();
    }

    PrevTime = GetExactTime();

    if (code == MENU_QUIT) {
        PeekMouse();
        ResetMouse();
        return 0;
    }
    if (code != MENU_RESUME) DirectStartGame(code);
    ApplyVolumes();
    ReadInvertMouse();
    PeekMouse();
    ResetMouse();
    return 1;
}

void RunRTMenu() {
    int code = MenuRetParam;
    do {
        menuLibrary = LoadLibrary(kMenuLibrary);
        if (!menuLibrary) Error("The menu library %s could not be loaded", kMenuLibrary);
        pRunMenu = reinterpret_cast<MenuRunFunc>(GetProcAddress(menuLibrary, MAKEINTRESOURCE(kMenuEntry)));
        pMenuWndProc = reinterpret_cast<WNDPROC>(GetProcAddress(menuLibrary, MAKEINTRESOURCE(kMenuWndEntry)));
        if (!pRunMenu) Error("The menu library %s has no entry %d", kMenuLibrary, kMenuEntry);
        if (!pMenuWndProc) Error("The menu library %s has no entry %d", kMenuLibrary, kMenuWndEntry);
        runningMenu = 1;
        pRunMenu(ghWndMain, ghinst, &code);
        runningMenu = 0;
        pRunMenu = nullptr;
        pMenuWndProc = nullptr;
        FreeLibrary(menuLibrary);
        menuLibrary = nullptr;
        std::printf("MenuRetParam==%d\n", code);
    } while (code == MENU_AGAIN);
    MenuRetParam = code;
}

LRESULT MenuMainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!runningMenu || !pMenuWndProc) return 0;
    return pMenuWndProc(hwnd, message, wParam, lParam);
}

void DirectStartGame(int mode) {
    KV_LoadInfoDat(MenuInfo);
    switch (mode) {
    case MENU_NEWGAME:
        // With no level running the caller loads the level of the settings.
        if (RunningLevel != -1) RestartGameEXE(mode);
        break;
    case MENU_HOST:
    case MENU_JOIN:
        if (RunningLevel != -1) RestartGameEXE(mode);
        MultiPlayer = (PlayInfo()->Protocol == 0 ? MULTI_IPX : MULTI_IPV4) + (mode == MENU_HOST ? MULTI_HOST : MULTI_JOIN);
        break;
    case MENU_SAVE: {
        if (RunningLevel == -1) break;  // nothing to save before a level runs
        int slot = PlayInfo()->LoadSaveIndx;
        char name[32];
        SaveGameName(name, sizeof name, slot);
        // A refused or failed save keeps the old save and its thumbnail; the
        // player is told in the game.
        if (!SaveGame(name)) {
            const OrgPlayerStruct* me = localPlayer >= 0 && localPlayer < nPlayers ? pPlayers[localPlayer] : nullptr;
            if (!SaveGameAllowed())
                ShowPlayerNotice("Games cannot be saved in a match.");
            else if (!me || me->Health < 1)
                ShowPlayerNotice("Not saved: you are dead.");
            else
                ShowPlayerNotice("The game could not be saved.");
            break;
        }
        ShowInfo("Game saved");
        DisplayWorld();  // the thumbnail shows the world, not the menu
        SaveGameThumbnail(slot);
        break;
    }
    case MENU_LOAD: {
        int slot = PlayInfo()->LoadSaveIndx;
        int level = LoadGame(slot);
        if (level < 0) break;  // refused in a match
        PlayInfo()->Level = static_cast<uint8_t>(level & 0xFF);
        KV_SaveInfoDat(MenuInfo);
        if (RunningLevel == -1)
            CheckLoadGame = slot;  // loaded once the level is built
        else if (level != RunningLevel)
            RestartGameEXE(MENU_LOAD);
        break;
    }
    case MENU_AGAIN:
        CheckLoadGame = -2;  // "temp.dat", once the level is loaded
        break;
    default:
        Error("DirectStartGame()");
    }
}

bool CommandLineStart(int mode) {
    KV_LoadInfoDat(MenuInfo);
    switch (mode) {
    case MENU_RESUME:
        std::printf("Start mode 0: the level of the settings\n");
        return true;
    case MENU_QUIT:
        std::printf("Start mode 1: quit\n");
        return false;
    case MENU_HOST:
    case MENU_JOIN:
        // Matches run over IPv4 only.
        if (PlayInfo()->Protocol == 0) {
            Error("Start mode %d (%s a match) is refused: matches are played over IPv4 only, and the settings "
                  "choose IPX",
                  mode, mode == MENU_HOST ? "host" : "join");
            return false;
        }
        break;
    case MENU_LOAD: {
        char name[32];
        SaveGameName(name, sizeof name, PlayInfo()->LoadSaveIndx);
        if (!fs_Exists(name)) {
            Error("Start mode 6 (load a saved game) is refused: save slot %d holds no saved game",
                  PlayInfo()->LoadSaveIndx);
            return false;
        }
        break;
    }
    case MENU_AGAIN:
        if (!fs_Exists("temp.dat")) {
            Error("Start mode 7 (go back to the game that was left) is refused: there is no such game");
            return false;
        }
        break;
    case MENU_NEWGAME:
    case MENU_SAVE:  // nothing to save yet: the level of the settings starts
        break;
    default:
        Error("Start mode %d is refused: the command line \"4711 <mode>\" takes a mode from 0 to 7", mode);
        return false;
    }
    DirectStartGame(mode);
    return true;
}

void RestartGameEXE(int mode) {
    SilenceGame();
    StopCDTrack();
    SaveAllCacheFiles(RunningLevel);
    RestoreAll();
    RestoreSystem();
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "%d", mode);
    const char* argv[] = {"game.exe", "4711", modeText, nullptr};
    ReplaceProcess("game.exe", argv);
    // Everything is released: the level cannot go on.
    std::fprintf(stderr, "Could not start game.exe again (4711 %s): %s\n", modeText, std::strerror(errno));
    std::exit(1);
}

int CheckIfLoadGame() { return CheckLoadGame != -1 ? 1 : 0; }

void StartMenuClickedLoadGame() {
    if (CheckLoadGame == -1) return;
    char name[32];
    if (CheckLoadGame >= 0)
        SaveGameName(name, sizeof name, CheckLoadGame);
    else
        std::snprintf(name, sizeof name, "temp.dat");
    CheckLoadGame = -1;
    if (!SaveGameAllowed()) {
        std::printf("StartMenuClickedLoadGame(%s) refused in a match\n", name);
        return;
    }
    // The level is running now: the save is loaded in place.
    std::printf("StartMenuClickedLoadGame(%s)\n", name);
    int level = LoadGame(name);
    if (level != RunningLevel) std::printf("StartMenuClickedLoadGame(%s) holds level %d, not loaded\n", name, level);
}

void LevelDone() {
    KV_LoadInfoDat(MenuInfo);
    int level = PlayInfo()->Level;
    if (level < 1) return;  // no level: nothing to mark
    LevelsDone()->LevelArr[level - 1] = 0xFF;
    KV_SaveInfoDat(MenuInfo);
}

void SetOptions() {
    KV_OptionsMenu* options = OptionsMenu();
    std::printf("SetOptions() ScreenResX=%d ScreenResY=%d BPP=%d\n", options->ScreenResX, options->ScreenResY,
                options->ScreenBPP);
    if (options->DriverAPI == 0) {
        // Glide runs at 640 x 480 in 16 bits, whatever the record says.
        Init3DFX();
        options->ScreenResX = 640;
        options->ScreenResY = 480;
        options->ScreenBPP = 16;
    } else {
        D3DUseHW = options->DriverAPI == 2 ? 0 : 1;
        std::printf(D3DUseHW ? "SetOptions(): Use hardware renderer.\n" : "SetOptions(): Use software renderer.\n");
        VideoCard = options->DriverIndxD3D;
        // A screen no start can have (its textures are 16-bit; the display offers
        // its modes, the software device's in 8 bits) would end every start.
        char why[96] = "";
        if (options->ScreenBPP != 16)
            std::snprintf(why, sizeof why, "%d bits of colour, where the textures need 16", options->ScreenBPP);
        else if (!D3DModeOffered(options->ScreenResX, options->ScreenResY, D3DUseHW ? 16 : 8))
            std::snprintf(why, sizeof why, "%d x %d, which the display does not offer", options->ScreenResX,
                          options->ScreenResY);
        if (why[0]) KV_HealScreenOptions(MenuInfo, why);
        SetVideoParams(options->ScreenResX, options->ScreenResY, options->ScreenBPP);
        if (InitD3D(-1) == 0) Error("InitD3D fails");
    }

    // With no effects volume the sound engine is not started at all.
    if (options->SoundFXVolume > 0) InitFX(2, 16, 16000, options->NrChannels);
    ApplyVolumes();
    std::printf("KV_OPTIONSMENU->DetailLevel=%d\n", options->DetailLevel);
}

void StartMainLobby() {
    KV_PlayInfo* play = PlayInfo();
    int mode = -1;
    int address[6] = {0, 0, 0, 0, 0, 0};
    const char* name = play->UUID;
    if (MultiPlayer & (MULTI_HOST | MULTI_JOIN)) {
        MultiplayType = play->MultiplayType;
        for (int i = 0; i < 6; ++i)
            address[i] = (MultiPlayer & MULTI_IPV4) ? (i < 4 ? play->IPNr[i] : 0) : play->IPXAdress2[i];
        if (MultiPlayer & MULTI_JOIN) name = play->PlayerName;
        mode = MultiPlayer;
    }
    StartLobby(mode, address, play->NrPlayers, MultiplayType, play->Level, name);
}

void WorldLoaded() {
    if (PlayInfo()->MultiplayType == 1) return;  // capture the flag keeps its bases
    int flagBase = GetDataIndex("flagbase");
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (p && (p->Flag & PRO_INUSE) && p->DataIndex == flagBase) FreeProject(p);
    }
}

void ReadInvertMouse() {
    // The lobby's key file: a few lines, and never waited on.
    constexpr size_t kMaxKeyFileBytes = 64 * 1024;
    std::vector<uint8_t> bytes;
    fs_ReadResult read = fs_ReadFileUpTo("keyconf.dat", true, kMaxKeyFileBytes, bytes);
    if (read != fs_ReadResult::Ok) {
        if (read != fs_ReadResult::Missing)
            std::printf("keyconf.dat %s; the mouse keeps its direction\n", fs_ReadRefusal(read, kMaxKeyFileBytes).c_str());
        return;
    }
    InvertMouse = 0;
    // Whole lines, each ended by a line feed (CR LF as well); a last line
    // without its line end does not count.
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        size_t end = i;
        if (end > start && bytes[end - 1] == '\r') --end;
        std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        start = i + 1;
        if (line.size() == 12 && NameEquals(line.c_str(), "InvertMouseY")) {
            InvertMouse = 1;
            break;
        }
    }
    std::printf(InvertMouse ? "InvertMouse == TRUE\n" : "InvertMouse == FALSE\n");
}

int IsSlave() { return (MultiPlayer & MULTI_JOIN) ? 1 : 0; }

void ResetMenuBridgeForTest() {
    MenuRetParam = 0;
    CheckLoadGame = -1;
    MultiPlayer = 0;
    MultiplayType = 0;
    InvertMouse = 0;
    PrevTime = 0.0;
    runningMenu = 0;
}
