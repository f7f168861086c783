// The game as a program: its entry (WinMain, which main calls), the main
// window's procedure, the start of the lobby process, and what the game hands
// the program layer below it at start (what the fatal path and the normal end
// release, the keyboard, the loading screen's step).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The whole run: the program layer's run (log, window, clock, keyboard, crash
// guard, teardown) around the game's main line `start_program`.
int WinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);

// The main window's procedure: the menu library's while a menu runs; focus
// freezes or thaws the renderer and parks its frame function; mouse moves; the
// CD's notifications; the window's end posts the quit message.
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the pipes, starts "lobby.exe" with its arguments and hands it the game's
// process id. Failures are fatal ("Error opening pipe!", "lobby.exe not found").
void StartLobby(int Mode, const int Addr[6], int Max_nPlayers, int GameType, int MapNr,
                const char* GameName);

// Hands the program layer the game's parts; runs before main in every program
// that links the game.
void RegisterProgramParts();
