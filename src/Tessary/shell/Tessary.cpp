#include "Tessary/shell/Tessary.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "3dcode/3Dmalloc.h"
#include "3dcode/View.h"
#include "Direct3d/D3dmain.h"
#include "Direct3d/Glide.h"
#include "Misc/Land.h"
#include "Network/MultiPlayer.h"
#include "Sound/CDplayer.h"
#include "Sound/Sound.h"
#include "Sound/WinMixer.h"
#include "Tessary/Kv_tsy.h"
#include "platform/win32.h"
#include "system/System.h"

int RunningLevel = -1;
char ErrStr[256];
int Busy = 0;
int RestoreBusy = 0;

namespace {
void (*fatalHook)(const char* text) = nullptr;
}  // namespace

void SetFatalHook(void (*hook)(const char* text)) { fatalHook = hook; }

void start_program(const char* commandLine) {
    // Until levels are played, the game keeps its window up and answers its
    // messages until the window is closed. Without a display it runs until the
    // scripted event feed is over, or for five seconds when there is none.
    std::printf("start_program(%s)\n", commandLine);
    ShowFree();
    std::fflush(stdout);
    double start = GetExactTime();
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (!IsWindow(ghWndMain)) return;
        if (IsHeadless()) {
            if (HasEventFeed() ? EventFeedFinished() : GetExactTime() - start >= 5.0) return;
        }
        CalcFrameRate();
        // Nothing is drawn yet: a short rest keeps the loop from spinning.
        Sleep(10);
    }
}

void LimitCamera() {
    OrgProjectStruct* cam = Pro[0];
    cam->Flag |= PRO_BODY;
    OrgFaceStruct* previous = cam->LandFace;
    GetLandFace(cam, &cam->Position);
    OrgFaceStruct* face = cam->LandFace;
    if (face && !(face->Type & FACE_HIDDEN) && !IsViewInside()) {
        VertexStruct normal{};
        float h = LandHeightR(face, &cam->Position, &normal);
        if (cam->Position.RY > h - 10.0f) cam->Position.RY = h - 10.0f;  // Y points down
        cam->LandFace = previous;
    }
}

void RestoreAll() {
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

void Error(const char* format, ...) {
    if (Busy == 1) return;
    Busy = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(ErrStr, sizeof ErrStr, format, args);
    va_end(args);
    std::printf("Error:%s\n", ErrStr);
    std::fflush(stdout);
    if (fatalHook) {
        Busy = 0;  // the hook unwinds: a later error is a new one
        fatalHook(ErrStr);
        Busy = 1;
    }
    RestoreAll();
    ShowError(ErrStr);
    RestoreSystem();
    Busy = 0;
    std::exit(1);
}
