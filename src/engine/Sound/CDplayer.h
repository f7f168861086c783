// Music from the CD: one audio track per level, played over and over while the
// level runs. Any failure to open or start the CD turns music off for the run.
#pragma once

#include <cstdint>

#include "platform/mmsystem.h"
#include "platform/win32.h"

extern int CDRunning;
extern int CDError;
extern MCIDEVICEID CD_wDeviceID;
extern uint8_t currentTrack;
extern HWND currenthWndNotify;

// Opens the CD and plays the track, unless music runs already or failed before.
void PlayCDTrack(uint8_t track);
// Stops and closes the CD while music runs.
void StopCDTrack();
// The main window's answer to a successful end-of-play notification of a device:
// the running track starts again.
void GotMM_MCINOTIFYmessage(LPARAM deviceID);
