// The view modes: once per rendered frame the camera (project 0) follows the
// viewed actor from inside, behind, in front, from an orbit at a chosen pitch,
// yaw and distance, or flies to a point ahead of it.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// ViewMode values.
enum : int {
    VIEW_INSIDE = 1,
    VIEW_FRONTCHASE = 2,
    VIEW_BEHINDCHASE = 4,
    VIEW_FOLLOWFLYBY = 8,
    VIEW_FRONTFLYBY = 16,
    VIEW_OUTSIDE = 128,
};

constexpr int VIEW_FRAMES = 20;  // positions of the viewed project kept for the chase

// Keeps the camera inside the world after the view has moved it (the land limit).
using LimitFunctionType = void (*)();

extern int ViewMode;
extern uint8_t NewView;           // 1 during the first frame of a newly selected mode
extern int hasBecomeInside;       // 1 once the camera is inside the viewed body
extern float CameraDistance;      // 1..6
extern float PitchEnd, YawEnd;    // outside-view pitch and yaw, radians
extern VertexStruct FrameList[VIEW_FRAMES];
extern int ChaseFrame;            // the slot written at the end of this frame
extern int LastInx;               // the project viewed in the previous frame
extern int LastView;              // the mode of the previous frame
extern VertexStruct FlyByWantedCamPos, FlyByWantedCamSpeed, FlyByWantedCamDir;

// Places and turns the camera for the current mode. With a null player Delta is
// the viewed project; otherwise the look part is the body's index plus Delta and
// (dX, dY, dZ) the eye offset in its axes.
void UpDateView(OrgPlayerStruct* player, int Delta, float dX, float dY, float dZ, LimitFunctionType LimitFunction);

void ViewInside();
void ForceViewInside();  // first person at once, without flying in
void ViewFrontChase();
void ViewBehindChase();
void ViewFollowFlyBy();
void ViewFrontFlyBy();
void ViewOutside();

// Whether the first-person view is active.
int IsViewInside();
// The next frame refills the chase ring and does not count the previous frame as inside.
void ResetView();
void SetCameraOrientation(float pitch, float yaw, float distance);
// Rates per second, scaled by the time of the last frame.
void AddCameraOrientation(float pitchRate, float yawRate, float distanceRate);
// Turns the camera toward project P's position plus an offset (Mode 0: the full turn).
void LookAtProject(int P, float dX, float dY, float dZ, uint8_t Mode);
// Levels the camera (no roll) unless it looks almost straight along the Y axis.
void AlignCamera();
void UpdateViewReplay();
