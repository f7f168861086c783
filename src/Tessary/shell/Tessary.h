// The game main line: the run of one level, the release of the game and the
// single fatal-error path.
#pragma once

extern int RunningLevel;
extern char ErrStr[256];
extern int Busy;
extern int RestoreBusy;

// The whole game run; returns when the player quits.
void start_program(const char* commandLine);

// Releases the devices and the engine; a call during a running one returns at once.
void RestoreAll();

// The view's limit hook: outside the first-person view the camera stays at least
// 10 units above the land under it.
void LimitCamera();

// The fatal path: logs "Error:<text>", releases everything, shows the text and ends
// the process with exit code 1. A call made while one is under way returns at once.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
