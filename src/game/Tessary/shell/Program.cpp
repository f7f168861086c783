// The game as a program. This file is linked whole into every program that links
// the game (nothing below calls into it), so the game's parts are handed to the
// program layer before main, in the game, its tools and its tests alike.
#include "game/Tessary/shell/Program.h"

#include <cstdio>

#include "engine/3dcode/3Dext.h"
#include "engine/Direct3d/RenderTable.h"
#include "game/Network/MultiPlayer.h"
#include "engine/Sound/CDplayer.h"
#include "game/Tessary/shell/MenuApp.h"
#include "game/Tessary/shell/Mission.h"
#include "game/Tessary/shell/Tessary.h"
#include "engine/directin/Control.h"
#include "platform/crt.h"
#include "platform/raster.h"
#include "platform/win32.h"
#include "system/Fatal.h"
#include "system/System.h"

int WinMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int showCommand) {
    // With no window the game's frames are drawn only when something reads them
    // (a screenshot, a save game's thumbnail).
    RasterSetDropUnseenFrames(true);
    return WinMainWith(instance, commandLine, showCommand, start_program);
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (runningMenu && message != WM_DESTROY && message != MM_MCINOTIFY)
        return MenuMainWndProc(hwnd, message, wParam, lParam);

    if (ProgramActive == 1) SetCursor(nullptr);

    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_ACTIVATEAPP:
        if (wParam == 0) {
            if (FreezeGraphicsFunc) FreezeGraphicsFunc();
            ParkDrawGraphicsFunc();
            ProgramActive = 0;
            std::printf("The window lost the focus: no frame is drawn until it has it again\n");
        } else {
            if (UnFreezeGraphicsFunc) UnFreezeGraphicsFunc();
            UnparkDrawGraphicsFunc();
            ProgramActive = 1;
            std::printf("The window has the focus\n");
        }
        std::fflush(stdout);
        break;
    case WM_MOUSEMOVE: {
        int x = static_cast<int>(static_cast<uint32_t>(lParam) & 0xFFFF);
        int y = static_cast<int>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
        MouseX = x - PrevMouseX;
        MouseY = y - PrevMouseY;
        PrevMouseX = x;
        PrevMouseY = y;
        break;
    }
    case MM_MCINOTIFY:
        if (wParam == MCI_NOTIFY_SUCCESSFUL) GotMM_MCINOTIFYmessage(lParam);
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void StartLobby(int Mode, const int Addr[6], int Max_nPlayers, int GameType, int MapNr,
                const char* GameName) {
    if (crt_pipe(Server_hpipe, 65536) != 0 || crt_pipe(Client_hpipe, 65536) != 0) {
        Error("Error opening pipe!");
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %s", Server_hpipe[0],
                  Server_hpipe[1], Client_hpipe[0], Client_hpipe[1], Mode, 0, Addr[0], Addr[1], Addr[2],
                  Addr[3], Addr[4], Addr[5], Max_nPlayers, GameType, MapNr, GameName ? GameName : "");
    const char* argv[] = {"lobby.exe", text, nullptr};
    hLobbyProcess = SpawnProcess("lobby.exe", argv);
    if (hLobbyProcess == INVALID_HANDLE) {
        Error("The lobby (the program lobby beside the game) is not found: the game cannot start without it.");
        return;
    }
    // The lobby watches the game through its process id.
    uint32_t handle = GetCurrentProcessId();
    std::printf("Send game.exe handle to lobby: %u\n", handle);
    SendToLobbyProcessHandle(handle);
}


void RegisterProgramParts() {
    SetFatalRelease(RestoreAll);
    SetEndOfPlay(FinalStep);
    SetWindowProcedure(MainWndProc);
    SetInputDevice(InitInput, CleanupInput);
    SetLoadingStep(IntShowLoading);
    // A scripted run can wait for a tick of play.
    SetFeedTickSource([] { return gPacketCounter; });
}

namespace {
const bool partsRegistered = (RegisterProgramParts(), true);
}
