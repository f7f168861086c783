// The in-game display drawn over every frame.
#pragma once

// 1 while the level map or a mission-text screen is shown: no 3D world is drawn.
extern int ShowMapOnscreen;
// Set by the game's frame while a scripted camera lock runs: no crosshair, no zoom.
extern int HideDisplay;
// 1 while the pre-mission briefing runs.
extern int BriefingRunning;

// The 2D layer over the frame; the back ends call it last inside their scene.
void DrawDisplay();
// The weather sprites; the back ends call it after the lens flares.
void DrawZDisplay();

// Hands a texture back to the back end when it can free textures.
void FreeTexture(void* tex);
