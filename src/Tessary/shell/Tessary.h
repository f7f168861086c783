// The game main line: the run of one level, the release of the game and the
// single fatal-error path.
#pragma once

#include "Tessary/shell/Fatal.h"

extern int RunningLevel;
extern char ErrStr[256];
extern int Busy;
extern int RestoreBusy;

// The whole game run; returns when the player quits.
void start_program(const char* commandLine);

// Writes the level's preload lists, so that its next start preloads what this
// run used.
void SaveAllCacheFiles(int level);

// Releases the devices and the engine; a call during a running one returns at once.
void RestoreAll();

// The view's limit hook: outside the first-person view the camera stays at least
// 10 units above the land under it.
void LimitCamera();
