// The mixer's faders: the CD audio source follows the music volume, the wave
// output source the sound-effects volume. Volumes are fractions 0 to 1.
#pragma once

#include "platform/mmsystem.h"
#include "platform/win32.h"

// Open only during one volume call.
extern HMIXER ghmx;

void SetCDVolume(HWND window, float volume);
void SetWAVVolume(HWND window, float volume);
