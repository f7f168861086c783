// Mission records and the loading screen.
#pragma once

extern int Loading;          // 1 while a level loads
extern int Counter;          // load steps counted so far
extern int LoadMaxCounter;   // load steps of the previous load of this level (0: none)

// One load step; advances the loading bar at most every 0.03 seconds.
void IntShowLoading();
// Draws the loading screen for the fraction of loading done; the back ends call
// it inside their scene.
void ShowLoadGraphics(float fraction);
