// The in-game display drawn over every frame: the mission-text screen, the
// briefing, the level map with the match's score table, or the play display
// (inventory bar, weapon strip, sniper zoom, crosshair or scope, the interface
// items and the match's status line); the name tags of a match drawn into the
// 3D scene; the weather hook of the frame.
#pragma once

// ShowMapOnscreen (1 while the level map or a mission-text screen is shown: no
// 3D world is drawn) is the renderer table's.
#include "engine/Direct3d/RenderTable.h"

// Set by the game's frame while a scripted camera lock runs: no crosshair, no zoom.
extern int HideDisplay;
// 1 while the pre-mission briefing runs.
extern int BriefingRunning;

// The sniper zoom: progress 0 (none) to 1 (full), its direction (+1 in, -1
// out) and the projection plane without zoom (0 until the first play frame).
extern float SniperZoom;
extern float SniperZoomDir;
extern float OrgProjectionPlane;
// Object-library entries of "snipegun" and "kpist", -1 until looked up.
extern int SnipeDataIndex;
extern int kpistDI;

// The 2D layer over the frame; the back ends call it last inside their scene.
void DrawDisplay();
// The weather sprites; the back ends call it after the lens flares.
void DrawZDisplay();
// The name tags of a match's players, at their place in the view; the lens-flare
// pass ends with it.
void ShowScores();
// The crosshair centred on (x, y), or the sniper scope over the screen when
// zoom is not 0; nothing outside the first-person view.
void ShowCrossHair(int x, int y, int zoom);
// The match's score table.
void ShowGameInfo();
// One step of the sniper zoom.
void Zoom();
// On-screen information lines are not part of the game: draws nothing.
void DrawInfo();
// A short notice to the player over the play display for a few seconds (a save
// that did not happen); a new one replaces the last. NULL clears it.
void ShowPlayerNotice(const char* text);
// The notice's text while it shows, else NULL.
const char* PlayerNotice();

// Hands a texture back to the back end when it can free textures.
void FreeTexture(void* tex);

// Tests: no zoom, the entries looked up again, the pictures asked for again.
void ResetGraphicsForTest();
