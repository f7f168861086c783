// Mission records and the loading screen.
#pragma once

#include <cstdint>

extern int Loading;          // 1 while a level loads
extern int Counter;          // load steps counted so far
extern int LoadMaxCounter;   // load steps of the previous load of this level (0: none)

// One load step; advances the loading bar at most every 0.03 seconds.
void IntShowLoading();
// Draws the loading screen for the fraction of loading done; the back ends call
// it inside their scene.
void ShowLoadGraphics(float fraction);

// The mission-text screen shown: 0 none, 1 success, 2 failure, 3 the mission's
// introduction.
extern uint8_t ShowEndBrief;

// Shows the mission-text screen n (no 3D world is drawn behind it); 0 closes it
// and frees its picture.
void SetEndBrief(int n);
int CheckEndBrief();

// The whole file as a text (its last byte dropped) in a buffer of its length +
// 100 bytes, which the caller frees; NULL when it cannot be read.
char* GetStrFromFile(const char* path);
// The selected language's section of a text whose sections follow lines that
// begin with "//" (the last one closed by one more); a new text, or NULL when
// that section is missing or empty.
char* GetLocalisedStr(const char* text);
