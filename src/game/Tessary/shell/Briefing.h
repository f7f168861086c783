// The briefing list and the pre-mission camera tour. The list holds the tour's
// stops (from "LEVEL%d\brief.dat" and the scripts) and the level map's marked
// objects; the tour shows the mission's intro pages, then flies the camera from
// stop to stop while each stop's line is spoken, until the player leaves with ESC.
#pragma once

#include "engine/3dcode/3Dext.h"

constexpr int BRIEF_TEXT_SIZE = 1000;  // a key holds at most 999 characters
constexpr int BRIEF_NAME_SIZE = 100;   // an object name at most 99
constexpr int MAX_MARKER_TYPE = 23;    // map objects have an action of 1 to 23

// One stop of the tour (action 0) or one marked object of the level map (action
// 1 to 23, the marker type, with an empty text).
struct _BriefPart {
    char brfText[BRIEF_TEXT_SIZE];  // the dialogue key spoken at the stop
    char objName[BRIEF_NAME_SIZE];  // the object shown
    float dist;                     // camera distance from the object
    float yaw;                      // camera direction round the object, radians
    float tilt;                     // camera elevation, radians
    int action;
    _BriefPart* next;
};
using BriefPart = _BriefPart;

// The list, in the order added.
extern _BriefPart* pFirstBrief;
// The key handed to the dialogue for the stop being spoken.
extern char tempBfrText[BRIEF_TEXT_SIZE];
// The intro pages' SPACE latch: 1 once SPACE was seen up.
extern int SpaceFree;

// Appends an entry unless one with the same first 20 characters of text, the same
// object name (both ignoring case) and the same action is there already.
void AddBriefing(const char* text, const char* objName, float dist, float yaw, float tilt, int action);
void ClearBriefings();
// The list from "LEVEL%d\brief.dat" of the running level; no file, no stops.
void LoadDefaultBriefings();

// The intro pages, then the camera tour; returns when the player leaves with ESC.
// The world clock is frozen throughout; the mission's ticks count from 0 after it.
void DoBriefing();

// The pace of a screen's pass (the briefing's, the end screens'): returns once
// more than 1/60 s has passed since *last, having pumped the messages meanwhile
// and read the keyboard once at the end, so that the pass sees a quick tap.
void PaceScreen(double* last);
// Reads the keyboard and pumps the messages until the key is up (or the window
// has gone).
void WaitForRelease(uint8_t key);

// The project of a named world object, else the body of the first AI of that name
// that has an actor; 0 when there is none.
int GetProjectInxWithName(const char* name);

// Starts the stop's line (an empty text lets the tour go on at once), and fades
// the line out.
void PlayBriefing(_BriefPart* entry);
void StopBriefing();

// The tour hides the AI-driven actors (trains, ships and bunkers excepted), the
// poles, the trees and the loose items, and shows them again at its end.
void HideAllAIs();
void ShowAllAIs();

// One pass's step of a point round center from its current offset toward the
// wanted offset (R triples): along a spiral turning toward the horizontal and
// +X, the distance shrinking by at most 70 x modspeed a pass.
void BriefingInterpolateWithCamera(const VertexStruct* center, const VertexStruct* wanted, const VertexStruct* current,
                                   VertexStruct* out, float modspeed);
// Turns the camera toward a world point, its axes kept unit length and level.
void LookAtPos(float x, float y, float z);
// One frame of the tour's world.
void DisplayBriefingWorld();

// Frees the list and forgets the latches, as at start.
void ResetBriefingForTest();
