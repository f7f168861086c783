// The program's frame: the guarded run of the program, the main window and its
// messages, the log, the crash and math-error reports, the fatal box and
// teardown, the lobby process's pipes and handle, and the clock. Nothing here
// knows the game: what the game adds (its window procedure, the keyboard, the
// loading screen, what the fatal path releases) it registers at start.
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

// The whole run of a program: the log, the window, the clock and the keyboard,
// then the program inside the crash guard, then the teardown. Returns the quit
// message's code; a run that crashed ends with exit code 3. The game's WinMain
// runs the game through it; tests run their own program.
int WinMainWith(HINSTANCE instance, const char* commandLine, int showCommand,
                void (*program)(const char* commandLine));

// Registered by the game at start (before main); until then none is used.
// The main window's procedure (until one is registered, a window's end only
// posts the quit message).
void SetWindowProcedure(LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM));
// The keyboard: `open` runs after the clock starts (0 is fatal: "InitInput()
// failed"), `close` in the teardown and after a crash report.
void SetInputDevice(int (*open)(), void (*close)());
// What every EatWinMessages runs before it pumps (the loading screen's step).
void SetLoadingStep(void (*step)());

int InitApplication(HINSTANCE instance);
int InitInstance(HINSTANCE instance, int showCommand);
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

// 1 while the lobby process runs; 0 (logged) once it has ended or cannot be asked.
int CheckLobbyAlive();

int InitTimer();
void RestoreTimer();
double GetExactTime();
void CalcFrameRate();
