// The level map shown while TAB is held: a 2-by-2 mosaic of map pictures, the
// completed objectives pasted in from an alternate picture, the player's arrow
// and the markers of the level's map objects. Also the ten mission objectives
// with their save-game section, and the scripted camera lock that points the
// camera at an object for a number of ticks.
//
// Map units span the mosaic of 256-unit tiles on a virtual 640 x 480 screen; the
// mosaic starts 64 units from the left.
#pragma once

#include <cstdio>

#include "engine/3dcode/3Dext.h"

constexpr int MAX_OBJECTIVES = 10;
constexpr int MARKER_ROWS = 25;
constexpr int LOCK_NAME_SIZE = 100;

// Marker types of the map objects (the briefing list's action).
enum : int {
    MARKER_NONE = 0,
    MARKER_PLAYERPOS = 1,
    MARKER_ENEMYPLANE = 3,
    MARKER_INTERESTING = 15,
    MARKER_EXIT = 18,
};

struct missionObjectives {
    int x, y;       // top-left corner on the alternate tile, tile units
    int w, h;       // size; 0 means none
    int completed;
};

// World (X, Z) to map units: map x = m[0][0] X + m[0][1] Z + m[0][2], map y likewise
// from the second row; the third row is not used.
extern float mappingMtx[3][3];
extern missionObjectives mObjList[MAX_OBJECTIVES];
// The tile (0 to 3) whose alternate picture shows completed objectives, -1 none.
extern int replacedMap;
// Replaces the level number in the map pictures' names; -1 uses the level's.
extern int UseMapNumber;
// Per marker type: left u, top v, right u, bottom v, width, height, pivot x, pivot y.
extern const float markerPosOnMap[MARKER_ROWS][8];

// The camera lock.
extern char lockCameraObjName[LOCK_NAME_SIZE];
extern float lockCameraDist, lockCameraYaw, lockCameraTilt;
extern int lockCameraStopFrame;         // the tick the lock ends; 0 with no lock
extern float LockedOrgProjectionPlane;  // the projection distance before the lock; -1 none

// The level's map objects from "LEVEL%d\mobjs.dat", added to the briefing list.
void AddDefaultMapObjects();
// The level's "MAPMTX.DAT" and "MAPOBJ.TXT"; both are optional.
void SetupLevelMap();

// One frame of the map, drawn by the in-game display while the map is shown.
void DoLevelMap();
void ShowMarker(VertexStruct worldpos, int markertype, float angle);

// Objective moinx (1 to 10) done, with donealluptothis every one before it too.
void DoneObjective(int moinx, int donealluptothis);
void ResetObjectives();
// Objective i counted from 0.
int CheckObjective(int i);
// The save game's section: the ten completed values, objective 1 first. A section
// cut short is fatal, naming the file.
void SaveObjectives(FILE* fp);
void LoadObjectives(FILE* fp, const char* fileName = "the save game");

void LockCameraOnObj(const char* objname, int numFrames, float dist, float yaw, float tilt);
int IsCameraLockedOnExternal();
// Once per frame after the view update: applies or ends the lock.
void DoCameraLock();
// The level's end: any lock ends and the projection distance comes back.
void ResetCameraLockSystem();

// The matrix, the objectives, the pictures and the lock as at start.
void ResetLevelMapForTest();
