/*
 * Carries one level from the start choice to the release of the devices. start_program takes the
 * level from the menu or the command line, LoadLevel builds the world, and PlayFrame then draws
 * and ticks until EndGameStatus leaves -1, the player quits or the window closes. After that the
 * projects are removed, ChooseEndScreen and LevelEndStep pick what follows, and a retry goes round
 * the same loop without loading again. gPacketCounter, the tick count, paces the frames and the
 * death watch. Time is frozen after loading and at each level end, and RestartBlock thaws it
 * before play.
 */
#include "game/Tessary/shell/Tessary.h"

#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <iterator>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Animate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Preload.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/D3dtex.h"
#include "engine/Direct3d/RenderTable.h"
#include "engine/Misc/Event.h"
#include "game/Misc/SaveGame.h"
#include "game/Misc/World.h"
#include "game/Network/Players.h"
#include "game/Network/TickLoop.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrload.h"
#include "game/Tessary/Items.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Aimap.h"
#include "game/Tessary/combat/Effects.h"
#include "game/Tessary/combat/Temp.h"
#include "game/Tessary/shell/Briefing.h"
#include "game/Tessary/shell/Dialogue.h"
#include "game/Tessary/shell/Graphics.h"
#include "game/Tessary/shell/Interface.h"
#include "game/Tessary/shell/LevelMap.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Presentation.h"
#include "engine/directin/Control.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/Glide.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/CDplayer.h"
#include "engine/Sound/Sound.h"
#include "engine/Sound/WinMixer.h"
#include "game/Tessary/Kv_tsy.h"
#include "platform/win32.h"
#include "system/System.h"

int RestoreBusy = 0;

OrgPlayerStruct* pViewPlayer = nullptr;

namespace {

int screenshotCounter = 0;  // per process; the first picture is number 1
int deathDeadline = -1;     // the tick past which a dead single player's level ends; -1 none
int quitFlag = 0;           // set by the in-game menu's quit
int framesDrawn = 0;
double frameRateStart = 0.0;

// The window was closed: the run ends as when the player quits.
bool WindowGone() { return !IsWindow(ghWndMain); }

// Level 3 and "AI.DAT" give "LEVEL3\AI.DAT"; an empty name leaves the bare folder with its
// trailing backslash, which LoadLevel cuts off for the script path.
void LevelPath(char* out, size_t size, const char* name, int level) {
    std::snprintf(out, size, "LEVEL%d\\%s", level, name);
}

unsigned MemoryUsageKB() { return RecordMemoryKB(); }

// Runs before every attempt, the first and each retry. EndGameStatus has to be back at -1 here, or
// PlayFrame would end the new attempt after one frame; UnFreezeTime undoes the freeze left by
// LoadLevel or by the level's end.
void RestartBlock() {
    EndGameStatus = -1;
    ResetPlayerAccuracy();
    StartGameTime();
    ResetObjectives();
    PeekMouse();
    ResetMouse();
    LockedOrgProjectionPlane = -1.0f;
    ProjectionPlane = 260.0f;
    lockCameraStopFrame = 0;
    DoNotPlayAnySounds = 0;
    UnFreezeTime();
    framesDrawn = 0;
    frameRateStart = GetExactTime();
}

// The steps depend on each other: the world must be loaded before its vehicles can be set on the
// land and before the effects' range starts at PMax, and the player is asked for by StartPlayer
// but waited for only after the briefing. Time is left frozen, for RestartBlock to thaw.
void LoadLevel(int L) {
    char path[64];
    RunningLevel = L;
    LevelPath(path, sizeof path, "", L);
    path[std::strlen(path) - 1] = 0;  // "LEVEL%d"
    SetScriptPath(path);
    LevelPath(path, sizeof path, "scrcache.dat", L);
    LoadScriptList(path);

    const double loadStart = GetExactTime();
    std::printf("srand at %d\n", gPacketCounter);
    crt_srand(4711);
    ShowFree();

    LightDirection.RX = 0.0f, LightDirection.RY = -1.0f, LightDirection.RZ = 1.0f;
    MakeUnitVectorR(&LightDirection, 0);
    FrontClipPlane = 1.0f;
    ProjectionPlane = 260.0f;

    SetOptions();
    InitDialogueSystem();
    InitInterfaceSystem();
    ShowLoading(1);

    double t = GetExactTime();
    SetPlanet("skymoon", 0);
    Init3D();
    const double initTime = GetExactTime() - t;
    t = GetExactTime();
    LoadAllCacheFiles();
    std::printf("LoadAllCacheFiles() took %f seconds!\n", GetExactTime() - t);
    std::printf("3D init %f seconds!\n", initTime);

    t = GetExactTime();
    SetupLevelMap();
    LoadDefaultBriefings();
    LevelPath(path, sizeof path, "World.DAT", L);
    LoadWorld(path);
    WorldLoaded();
    std::printf("World and sounds loaded %f seconds!\n", GetExactTime() - t);

    if (!RespawnPlayersOn) {
        t = GetExactTime();
        LevelPath(path, sizeof path, "AIMap", L);
        LoadAIMap(path, 2048, 2048, 224);
        std::printf("LoadAIMap() loaded %f seconds!\n", GetExactTime() - t);
    }
    CheckEvents();
    t = GetExactTime();
    LevelPath(path, sizeof path, "AI.DAT", L);
    AddAIFromFile(path, 1);
    std::printf("AI loaded in %f seconds\n", GetExactTime() - t);

    char faceCache[64];
    LevelPath(faceCache, sizeof faceCache, "faccache.dat", L);
    LoadFace_Cache(faceCache);
    AlignAllVehiclesToland();
    // The level's own projects are made: effects take their own slots from here on.
    StartCosmeticRange(PMax);

    t = GetExactTime();
    StartMainLobby();
    double playerStart = GetExactTime();
    StartPlayer(4);
    std::printf("StartPlayer(RED) took %f seconds\n", GetExactTime() - playerStart);
    FreezeTime();
    ShowLoading(0);
    std::printf("Mainlobby loaded in %f seconds\n", GetExactTime() - t);

    t = GetExactTime();
    WaitForVehicles();
    std::printf("Vehicles loaded in %f seconds\n", GetExactTime() - t);

    if (!RespawnPlayersOn && !CheckIfLoadGame()) {
        // The briefing expects a world without players, so the count is tested on both sides of
        // it: the player requested above must not arrive before WaitForLocalPlayer.
        if (nPlayers != 0) Error("DoBrief() and red exists");
        float previous = SetViewRadius(4000.0f);
        DoBriefing();
        SetViewRadius(previous);
        if (nPlayers != 0) Error("DoBrief() and red exists");
    }

    t = GetExactTime();
    WaitForLocalPlayer(TessaryUpdateWorld);
    std::printf("RED loaded in %f seconds\n", GetExactTime() - t);

    if (LoadFace_Cache(faceCache) < PMax) SaveFace_Cache(faceCache);
    AddDefaultMapObjects();
    InitInGameInterface();
    if (!CheckIfLoadGame()) PrepareWorld();

    t = GetExactTime();
    ResetUpdateWorld();
    UpdateWorld(TessaryUpdateWorld);
    std::printf("First UpdateWorld took %f seconds!\n", GetExactTime() - t);
    if (!RespawnPlayersOn) SetStartupShrinkedGameScreen();

    t = GetExactTime();
    DisplayWorld();
    std::printf("First frame took %f seconds to render!\n", GetExactTime() - t);
    ResetUpdateWorld();

    if (!RespawnPlayersOn) {
        t = GetExactTime();
        MakeAIMap();
        std::printf("MakeAIMap() %f seconds!\n", GetExactTime() - t);
    }
    if (CheckIfLoadGame()) StartMenuClickedLoadGame();
    std::printf("TotalLoadTime=%f seconds!\n", GetExactTime() - loadStart);
    std::fflush(stdout);
    PlayFX("Track2.wav", Pro[0], 0.7f, 0.9f, 1);
}

struct CameraKey {
    uint8_t scanCode;
    float pitch, yaw, distance;
};
constexpr CameraKey kCameraKeys[] = {
    {201, 0.0f, 0.0f, 10.0f},      {210, 0.0f, 0.0f, -10.0f},    {211, 0.0f, -0.785398f, 0.0f},
    {209, 0.0f, 0.785398f, 0.0f},  {207, 0.785398f, 0.0f, 0.0f}, {199, -0.785398f, 0.0f, 0.0f},
};
struct ViewKey {
    uint8_t scanCode;
    void (*view)();
};
constexpr ViewKey kViewKeys[] = {
    {59, ViewInside}, {60, ViewBehindChase}, {61, ViewFrontChase}, {62, ViewFollowFlyBy}, {67, ViewOutside},
};

// The local player sits in a vehicle (his body hangs on it).
bool LocalPlayerRides() {
    const OrgPlayerStruct* me = LocalPlayer();
    return me && me->nProjects > 0 && Pro[me->pProjects[0]] && Pro[me->pProjects[0]]->Mother;
}

// One pass of the play loop; false when the loop ends.
bool PlayFrame(int L) {
    DI_ReadKeys();
    EatWinMessages();
    // quitFlag makes ChooseEndScreen return END_NONE, so a closed window goes to the release
    // without an end screen.
    if (WindowGone()) {
        quitFlag = 1;
        return false;
    }
    // In a match, and in single play while the player rides (a vehicle steered
    // with the mouse), the controls come from the lobby's frames, which count the
    // mouse's travel: the pointer is put back here as the player's own look puts
    // it back on foot in single play, so that it never stops at the screen's edge.
    // Only while the window has the focus: the pointer is not taken from another
    // program.
    if (ProgramActive && (RespawnPlayersOn || LocalPlayerRides())) {
        PeekMouse();
        ResetMouse();
    }
    PlayCDTrack(static_cast<uint8_t>(L + 1));
    ShowMapOnscreen = CheckKey(15) ? 1 : 0;
    // GrabScreen may be null, and then the key does nothing. Waiting for the release gives one
    // picture per press instead of one per frame.
    if (GrabScreen && CheckKey(88)) {
        WaitForRelease(88);
        TakeScreenshot();
    }
    // Replays are never played back, so ReplayFinished never ends the loop.
    if (CheckKey(1) && !Menu(0, "")) {
        quitFlag = 1;
        return false;
    }
    for (const CameraKey& k : kCameraKeys)
        if (CheckKey(k.scanCode)) AddCameraOrientation(k.pitch, k.yaw, k.distance);
    for (const ViewKey& k : kViewKeys)
        if (CheckKey(k.scanCode)) k.view();
    DisplayWorld();
    const int before = gPacketCounter;
    // UpdateWorld is repeated until the tick counter has moved, so frames cannot outrun the ticks.
    // If no tick came, the loop would hold the program here, which is why a closed window ends it
    // too.
    do {
        UpdateWorld(TessaryUpdateWorld);
    } while (gPacketCounter == before && !WindowGone());
    ++framesDrawn;
    if (WatchDeath()) return false;
    return EndGameStatus == -1;
}

// The failure screen: true when SPACE retries, false when ESC leaves it.
bool FailureScreen() {
    EndGameTime();
    SetEndBrief(2);
    InitPreBriefData();
    double last = GetExactTime();
    for (;;) {
        PaceScreen(&last);
        // A closed window counts as ESC. After an odd status LevelEndStep then goes on to the
        // success screen, which finds the window gone as well and leaves at once.
        if (WindowGone()) return false;
        DisplayWorld();
        if (CheckKey(57)) return true;
        if (CheckKey(1)) {
            WaitForRelease(1);
            return false;
        }
    }
}

void SuccessScreen() {
    EndGameTime();
    SetEndBrief(1);
    InitPreBriefData();
    double last = GetExactTime();
    for (;;) {
        PaceScreen(&last);
        if (WindowGone()) break;
        DisplayWorld();
        if (CheckKey(57)) ShowDemoExitMessage();
        if (CheckKey(1)) {
            WaitForRelease(1);
            break;
        }
    }
    ResetDialogueSystem();
    SetEndBrief(0);
}

// Puts the level back through RestartGame instead of LoadLevel. Time stays frozen until
// RestartBlock, which start_program runs next.
void Retry() {
    ViewInside();
    SetEndBrief(0);
    EndGameStatus = -1;
    RestartGame();
    InitInGameInterface();
}

}  // namespace

// The memory figures are logged before RestoreAll frees the chunk memory. The test on seconds
// avoids a division by zero; 600 frames in 20 seconds log 30.
void FinalStep() {
    double seconds = GetExactTime() - frameRateStart;
    std::printf("FrameRate=%f\n", seconds > 0.0 ? framesDrawn / seconds : 0.0);
    std::printf("Memory usage=%u KB\n", MemoryUsageKB());
    std::printf("\n\n\n");
    std::fflush(stdout);
    ShowFree();
    RestoreAll();
}

// Status 1 with health 40 gives success; status 1 with health 0, or status 2, gives failure. Quit
// is tested first because the status may then still be -1, which the remainder test would take for
// odd.
int ChooseEndScreen(int status, int health, int quit) {
    if (RespawnPlayersOn || quit) return END_NONE;
    if (status % 2 == 0 || health <= 0) return END_FAILURE;
    return END_SUCCESS;
}

// failureKey matters only after the failure screen. With status 1 and ESC, level 5 gives
// STEP_SUCCESS and level 12 gives STEP_WON_LAST; with status 2 and ESC both give STEP_LEAVE.
int LevelEndStep(int screen, int status, int failureKey, int level) {
    if (screen == END_NONE) return STEP_LEAVE;
    if (screen == END_FAILURE) {
        if (failureKey == 57) return STEP_RETRY;
        // ESC from the failure screen wins only a mission the script ended
        // with a success status (the player died after it).
        if (status % 2 == 0) return STEP_LEAVE;
    }
    return level == 12 ? STEP_WON_LAST : STEP_SUCCESS;
}

void TakeScreenshot() {
    if (!GrabScreen) return;
    char name[32];
    // The first number whose file is not there yet.
    do {
        // The counter keeps its place between calls: with shot1 and shot2 on disk the first
        // picture is shot3, and the next search starts at 4. The limit keeps the search from
        // running on without end.
        ++screenshotCounter;
        std::snprintf(name, sizeof name, "shot%d.tga", screenshotCounter);
    } while (fs_Exists(name) && screenshotCounter < 1000000);
    GrabScreen(name, 0);
}

bool WatchDeath() {
    if (RespawnPlayersOn || nPlayers <= 0 || !pPlayers || localPlayer < 0 || localPlayer >= nPlayers) return false;
    OrgPlayerStruct* me = pPlayers[localPlayer];
    if (!me) return false;
    if (deathDeadline < 0 && me->Health <= 0) {
        ViewOutside();
        SetCameraOrientation(0.5f, 0.5f, 15.0f);
        // Death at tick 1000 gives 1145.6, cut to 1145, so tick 1146 is the first past it. The
        // deadline also marks the death as seen, so the view is turned only once.
        deathDeadline = static_cast<int>(static_cast<float>(gPacketCounter) + 145.6f);
    } else if (deathDeadline >= 0 && gPacketCounter > deathDeadline) {
        EndGameStatus = 2;
        return true;
    }
    return false;
}

// Needed before a retry: a deadline left from the last death would end the new attempt as soon as
// the counter passed it.
void ClearDeathWatch() { deathDeadline = -1; }

void start_program(const char* commandLine) {
    int mode;
    // "4711 3" starts in mode 3 without the main menu; other text is handed to the menu. A zero
    // from either way in returns before anything is loaded.
    if (commandLine && std::sscanf(commandLine, "4711 %d", &mode) == 1) {
        if (!CommandLineStart(mode)) return;
    } else if (!Menu(1, const_cast<char*>(commandLine ? commandLine : ""))) {
        return;
    }
    const int L = PlayInfo()->Level;
    quitFlag = 0;
    LoadLevel(L);

    for (;;) {
        RestartBlock();
        while (PlayFrame(L)) {
        }

        // The level has ended.
        const int status = EndGameStatus;
        OrgPlayerStruct* me = LocalPlayer();
        const int health = me ? me->Health : 0;
        std::printf("Got EndGameStatus=%d health=%d\n", status, health);
        std::fflush(stdout);
        ClearDeathWatch();
        ResetCameraLockSystem();
        SaveAllCacheFiles(L);
        CloseReplayfile();
        // Scripts are held off while the projects go and let back in right after, as a retry needs
        // them.
        ScriptDisabled = 1;
        for (int i = 0; i < PMax; ++i) StopProjectSounds(Pro[i]);
        KillAllProjects();
        ScriptDisabled = 0;
        FreezeTime();
        // The ESC that left the play loop may still be down; without this wait the end screen
        // could take it as its own.
        WaitForRelease(1);

        const int screen = ChooseEndScreen(status, health, quitFlag);
        int key = 0;
        if (screen == END_FAILURE) key = FailureScreen() ? 57 : 1;
        const int step = LevelEndStep(screen, status, key, L);
        if (step == STEP_RETRY) {
            Retry();
            continue;
        }
        if (step == STEP_WON_LAST) {
            LevelDone();
            FinalStep();
            return;
        }
        if (step == STEP_SUCCESS) {
            LevelDone();
            SuccessScreen();
        }
        UnFreezeTime();
        break;
    }
    FinalStep();
}

void TessaryUpdateWorld() {
    for (int i = 0; i < nPlayers; ++i) {
        OrgPlayerStruct* p = pPlayers[i];
        if (!p || p->Health <= 0) continue;
        if (!CheckItemMenuActive(p) && (p->ShipStatus & 2)) ChangeVehicle(i);
        if (p->nProjects <= 0) continue;
        OrgProjectStruct* body = Pro[p->pProjects[0]];
        // A rider's body has the vehicle's project as its mother. Up.RY is the cosine of the tilt,
        // 1 when upright and 0.5 at 60 degrees, so the limit below also catches a motorcycle lying
        // on its side or upside down.
        OrgProjectStruct* mother = body->Mother;
        // A motorcycle tilted more than 60 degrees from upright throws its rider off.
        if (mother && mother->Player && mother->Player->Type == 45 && mother->Player->nProjects > 0 &&
            Pro[mother->Player->pProjects[0]]->Up.RY < 0.5f)
            ForceChangeVehicle(p, nullptr, 1);
    }
    // The last actor's Next may point at itself; that is turned into null here, or the walk would
    // never end.
    for (OrgPlayerStruct* a = GetFirstCreatedPlayer(); a; a = a->Next == a ? nullptr : a->Next) {
        if (a->Type == 26 || !(a->Flags & PLAYER_VEHICLE) || (a->Flags & PLAYER_AI) || a->nProjects <= 0) continue;
        OrgProjectStruct* body = Pro[a->pProjects[0]];
        // The shadow's project gives the height the sinking is measured from, so a body without
        // one is passed over. With the shadow at Y 100, a body at 112 is 12 under and is blown up,
        // while one at 108 is left.
        if (body->Mother || !CheckIfNotBoat(a->Type) || !body->ShadowProject) continue;
        // A land vehicle that sank (Y grows downward) is destroyed.
        if (body->Position.RY - body->ShadowProject->Position.RY > 10.0f && body->ExplodeFunction)
            body->ExplodeFunction(body, nullptr, 471147.0f, nullptr, nullptr);
    }
    UpdateAIs();
    UpdateScripts();
}

// The result is an index into the actor's pProjects, 0 being the body. An actor may have fewer
// parts than that, so DisplayWorld checks it against nProjects first.
int ViewPartForType(int type) {
    switch (type) {
        case 2: case 30: case 39: return 5;
        case 1: case 31: return 7;
        case 4: return 8;
        case 20: case 23: case 41: case 48: case 49: return 2;
        default: return 0;
    }
}

void DisplayWorld() {
    if (nPlayers <= 0 || !pPlayers || localPlayer < 0 || localPlayer >= nPlayers || !pPlayers[localPlayer]) {
        UpDate3D();
        return;
    }
    pViewPlayer = pPlayers[localPlayer];
    if (pViewPlayer->nProjects > 0) {
        OrgProjectStruct* p = Pro[pViewPlayer->pProjects[0]];
        // A rider is seen from its vehicle: the innermost one in first person, else the outermost.
        while (p->Mother) {
            if (!p->Player) Error("DisplayWorld motherplayer is null");
            // For a rider in first person the climb goes past his own body, which is no vehicle,
            // and stops at the first vehicle above it. In the outside views it goes on until there
            // is no mother left.
            if (IsViewInside() && (p->Player->Flags & PLAYER_VEHICLE)) break;
            p = p->Mother;
        }
        if (!p->Player) Error("DisplayWorld motherplayer is null");
        pViewPlayer = p->Player;
    }
    int part = ViewPartForType(pViewPlayer->Type);
    int delta = 0;
    // A distance between project numbers: with the body at 40 and the view part at 47 it is 7. An
    // actor without that part keeps delta 0 and is seen from its body.
    if (pViewPlayer->nProjects > part) delta = pViewPlayer->pProjects[part] - pViewPlayer->pProjects[0];
    UpDateView(pViewPlayer, delta, pViewPlayer->HeadPosition.X, pViewPlayer->HeadPosition.Y,
               pViewPlayer->HeadPosition.Z, LimitCamera);
    DoCameraLock();
    RestoreLandFaces();
    SplitMode = 0;
    HideDisplay = IsCameraLockedOnExternal() ? 1 : 0;
    UpDate3D();
}

// The names must match those read by LoadLevel (scrcache.dat) and LoadAllCacheFiles (the other
// four), or the next load would miss the lists.
void SaveAllCacheFiles(int level) {
    char path[64];
    LevelPath(path, sizeof path, "scrcache.dat", level);
    SaveScriptList(path);
    LevelPath(path, sizeof path, "acache.dat", level);
    SaveAniList(path);
    LevelPath(path, sizeof path, "scache.dat", level);
    SaveFXList(path);
    LevelPath(path, sizeof path, "ocache.dat", level);
    SaveProjectList(path);
    LevelPath(path, sizeof path, "texcache.dat", level);
    SaveTextureCache(path);
}

void LoadAllCacheFiles() {
    char path[64];
    const int level = PlayInfo()->Level;
    LevelPath(path, sizeof path, "texcache.dat", level);
    LoadTextureCache(path);
    LevelPath(path, sizeof path, "acache.dat", level);
    LoadAniList(path);
    LevelPath(path, sizeof path, "scache.dat", level);
    LoadFXList(path);
    LevelPath(path, sizeof path, "ocache.dat", level);
    LoadProjectList(path);
}

namespace {
struct AlignRow {
    const char* name;
    float offset;
};
constexpr AlignRow kAlignRows[] = {
    {"truck", -11.0f}, {"car", -8.0f},     {"tank", 12.0f},     {"tank2", -16.0f}, {"tank3", -7.0f},
    {"plane", -12.0f}, {"plane2", -18.0f}, {"motorcyc", -7.0f}, {"strain", -9.0f},
};
}  // namespace

// The names are looked up once, so the scan compares numbers only, and the first matching row is
// used. Each slot below PMax must hold a project, as the loop reads it without a test.
void AlignAllVehiclesToland() {
    int index[std::size(kAlignRows)];
    for (size_t r = 0; r < std::size(kAlignRows); ++r) index[r] = GetDataIndex(kAlignRows[r].name);
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        for (size_t r = 0; r < std::size(kAlignRows); ++r) {
            if (p->DataIndex == index[r]) {
                AlignToLand(p, kAlignRows[r].offset);
                break;
            }
        }
    }
}

void PrepareWorld() {
    ScriptInstanceStruct* in = Pro[0] ? Pro[0]->pScriptInstance : nullptr;
    if (!in || !in->ScriptCode) return;
    if (FuncInfoStruct* f = FindFunction("PrepareWorld", in->ScriptCode)) ExecuteScript(in, f);
}

void LoadFileLights() {}


// The product page the demo's farewell offers to open.
constexpr const char* kProductPage = "https://www.example.com/lumivex/";

void ShowDemoExitMessage() {
    RestoreAll();
    if (IsWindow(ghWndMain)) ShowWindow(ghWndMain, SW_HIDE);
    int answer = MessageBox(ghWndMain,
                            "Thank you for playing the Vantrel demo.\n\n"
                            "More about the full version is on the product web page. "
                            "Press OK to open it (you need internet access and a web browser).",
                            "Vantrel demo", MB_OKCANCEL);
    if (answer == IDOK) ShellOpen(kProductPage);
    RestoreSystem();
    // The player chose to finish: a normal end, whatever the box was answered.
    std::exit(0);
}

void LimitCamera() {
    OrgProjectStruct* cam = Pro[0];
    cam->Flag |= PRO_BODY;
    OrgFaceStruct* previous = cam->LandFace;
    GetLandFace(cam, &cam->Position);
    OrgFaceStruct* face = cam->LandFace;
    // The limit applies only outside the first-person view and over a land face that is not
    // hidden. With land at Y 200 a camera at 195 is lifted to 190, while one at 150 stays.
    if (face && !(face->Type & FACE_HIDDEN) && !IsViewInside()) {
        VertexStruct normal{};
        float h = LandHeightR(face, &cam->Position, &normal);
        if (cam->Position.RY > h - 10.0f) cam->Position.RY = h - 10.0f;  // Y points down
        cam->LandFace = previous;
    }
}

void RestoreAll() {
    // A fatal error raised by one of the release calls below leads back here through the fatal
    // path; the flag makes that inner call return instead of releasing twice.
    if (RestoreBusy == 1) return;
    RestoreBusy = 1;
    std::printf("PMax=%d OMax=%d VMax=%d FMax=%d\n", PMax, OMax, VMax, FMax);
    std::fflush(stdout);
    std::printf("Memory usage=%u KB\n", RecordMemoryKB());
    std::fflush(stdout);
    StopCDTrack();
    EndPlayer();
    RestoreD3D();
    End3DFX();
    RestoreFX();
    RestoreBusy = 0;
    std::printf("Before FreeAllChunkMemory()\n");
    std::fflush(stdout);
    FreeAllChunkMemory();
    PrintMem();
    CheckHeap();

    // Put the mixer back to the options' volumes.
    SetCDVolume(ghWndMain, OptionsMenu()->MusicVolume / 255.0f);
    SetWAVVolume(ghWndMain, OptionsMenu()->SoundFXVolume / 255.0f);
}
