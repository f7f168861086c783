// The game main line: the run of one level from the start choice to the end
// screens, the tick's level callback, the frame, the per-level caches, the
// release of the game.
#pragma once

#include "engine/Misc/Land.h"  // RunningLevel
#include "system/Fatal.h"

struct OrgPlayerStruct;

extern int RestoreBusy;
// The actor the camera follows in this frame.
extern OrgPlayerStruct* pViewPlayer;

// The whole game run: the main menu (or the start mode "4711 <n>"), the level's
// load, the play loop, the end screens and the release. Returns when the level
// has ended or the player quit.
void start_program(const char* commandLine);

// The level callback of every tick (the tick loop keeps it in its
// UpdateWorldFunction): vehicle entry and exit, riders thrown off a tilted
// motorcycle, land vehicles that sank destroyed, then the AI.
void TessaryUpdateWorld();
// Draws one frame of the running level, seen from the local player's actor (or
// the vehicle it rides).
void DisplayWorld();
// The view's limit hook: outside the first-person view the camera stays at least
// 10 units above the land under it.
void LimitCamera();

// The level's preload lists ("LEVEL<n>\scrcache.dat", acache, scache, ocache,
// texcache): written at every level end, read while the level loads.
void SaveAllCacheFiles(int level);
void LoadAllCacheFiles();
// Sets the vehicles of the world on the land, each type at its own height.
void AlignAllVehiclesToland();
// Runs "PrepareWorld" of the camera's script, when it has one.
void PrepareWorld();
// The file's lights: there are none besides the world file's.
void LoadFileLights();

// Releases the devices and the engine; a call during a running one returns at once.
// The fatal path runs it (registered at start).
void RestoreAll();
// The end of play: logs the frame rate, the memory in use and the free memory,
// then RestoreAll. The normal end of the program runs it (registered at start).
void FinalStep();
// The farewell of the demo from the success screen; offers the product page and
// ends the process. Does not return.
void ShowDemoExitMessage();

// Pieces of the main line, for tests.
enum : int { END_NONE = 0, END_FAILURE = 1, END_SUCCESS = 2 };
// The screen that follows a level's end: none under multiplayer rules or after
// a quit; the failure screen for an even status or a dead player; else success.
int ChooseEndScreen(int status, int health, int quit);
// What follows the end screen chosen: leave to the release; retry (SPACE, 57, on
// the failure screen); the level won and, on level 12, straight to the release;
// or the level won and the success screen. ESC (1) from the failure screen wins
// only on an odd status.
enum : int { STEP_LEAVE = 0, STEP_RETRY = 1, STEP_WON_LAST = 2, STEP_SUCCESS = 3 };
int LevelEndStep(int screen, int status, int failureKey, int level);
// The death watch of one frame in single play: a dead local player turns the view
// outside at once; the first frame more than 145 ticks later ends the level with
// status 2 (true).
bool WatchDeath();
void ClearDeathWatch();
// Writes the next free "shot<n>.tga" (numbers counted per process from 1).
void TakeScreenshot();
// The part of an actor the view looks from, by actor type.
int ViewPartForType(int type);
