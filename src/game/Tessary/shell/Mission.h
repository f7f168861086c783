// Mission records (the mission clock, the accuracy, the end-of-mission text with
// its score and the level's high scores) and the loading screen.
#pragma once

#include <cstdint>
#include <cstdio>

extern int Loading;          // 1 while a level loads
extern int Counter;          // load steps counted so far
extern int LoadMaxCounter;   // load steps of the previous load of this level (0: none)
extern float PrevPercent;    // the dial's needle, 0 to 0.9

// The loading screen on (1) at the start of loading, off (0) at its end: on reads
// the previous load's step count from "level<L>\loading.dat", off writes this
// load's. A call with the current value does nothing.
void ShowLoading(int on);
// One load step; advances the loading bar at most every 0.03 seconds.
void IntShowLoading();
// Draws the loading screen for the fraction of loading done: the six tiles
// "load0.tga" to "load5.tga" and the dial's needle "visare.tga". The back ends
// call it inside their scene.
void ShowLoadGraphics(float fraction);
// For tests that start a back end again in one process: the loading screen's
// pictures are forgotten unfreed (the back end that held them is gone).
void ForgetLoadGraphicsForTest();
// x' = x sin a - y cos a, y' = x cos a + y sin a, truncated.
void RotateInt2D(int* x, int* y, float a);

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

// The mission clock, by the wall clock: started at every (re)start of the level,
// stopped before a mission-text screen.
extern double start_mission, end_mission;
void StartGameTime();
void EndGameTime();
float GetMissionTime();  // seconds from the start to the last stop
// The save game's section: the seconds played as a float. Loading runs the clock
// on from there; a section cut short is fatal, naming the file.
void SaveGameTime(FILE* fp);
void LoadGameTime(FILE* fp, const char* fileName = "the save game");

// The accuracy counters (the shots and hits counted by the weapons).
void ResetPlayerAccuracy();
int CalcAccuracy();  // hits x 100 / shots; 0 with no shot
void SaveAccuracyStatus(FILE* fp);
void ReadAccuracyStatus(FILE* fp, const char* fileName = "the save game");

// "level<n>\HiScores.dat": the best time (seconds), accuracy (percent) and score,
// a line each. Values that cannot be read are -1.
void GetHiScores(int* time, int* accuracy, int* score, int level);
// Rewrites the running level's file.
void SaveHiScores(int time, int accuracy, int score);
// The best scores of levels 1 to 12 added up (missing ones count 0).
int64_t GetTotalScore();

// The end text of the running level: "level<L>\endbrf.dat", the selected
// language's section with its markers filled in (a new text the caller frees);
// NULL when there is none.
char* GetEndBrf();
// Fills in the markers of an end text as a new text (the caller frees it): "#"
// becomes a blank; the first "*" the level, the bytes 207 after it the
// objectives' boxes; the next "*"s the time, accuracy, score, the three bests and
// on level 12 the total of the bests. Scores the mission beats are written back.
// A replacement never covers a later marker or a line's end: what does not fit is
// put in. A missing marker is skipped.
char* FixEndBrfString(const char* text);

