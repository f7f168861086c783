// Program entry, the main window and its messages, the log, the crash and
// math-error reports, the fatal box and teardown, the lobby process and the clock.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win32.h"

extern HINSTANCE ghinst;
extern HWND ghWndMain;
extern int ProgramActive;
extern int runningMenu;
extern int MouseX, MouseY;
extern int PrevMouseX, PrevMouseY;
extern FILE* StdoutFP;
extern int nMathErr;
extern int Server_hpipe[2];
extern int Client_hpipe[2];
extern HANDLE hLobbyProcess;
extern int64_t starttid, freq;
extern double OldTime;
extern float dTime;

// The log chosen by the first character of the command line, as the game names it.
const char* ChooseLogFile(const char* commandLine);
// The log in use ("c:\error.log" before one is chosen).
const char* CurrentLogFile();

int WinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
// WinMain with the game itself given: tests run their own program under the guard.
// A run that crashed ends with exit code 3.
int WinMainWith(HINSTANCE instance, const char* commandLine, int showCommand,
                void (*program)(const char* commandLine));

int InitApplication(HINSTANCE instance);
int InitInstance(HINSTANCE instance, int showCommand);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void EatWinMessages();
void PeekMouse();
void ResetMouse();

int RecordExceptionInfo(EXCEPTION_POINTERS* info, const char* place);

// The runtime's math-error record.
struct MathErrRecord {
    int type;  // MathErrorKind of platform/crt.h
    const char* name;
    double arg1, arg2;
};
int _matherr(MathErrRecord* e);
// Tests the floating-point exception flags; a raised one is reported through _matherr.
void CheckMathErrors();

void ShowError(const char* text);
void ShowFree();
int RestoreSystem();

void StartLobby(int Mode, const int Addr[6], int Max_nPlayers, int GameType, int MapNr,
                const char* GameName);
int CheckLobbyAlive();

int InitTimer();
void RestoreTimer();
double GetExactTime();
void CalcFrameRate();
