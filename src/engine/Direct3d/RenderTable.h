// The renderer table: the functions of the running back end. An empty entry
// means that the back end does not offer the operation.
#pragma once

#include <cstdint>

#include "engine/3dcode/3Dext.h"

// One textured quad in screen coordinates.
struct Draw2DStruct {
    int x[4];
    int y[4];
    float u[4];
    float v[4];
    float r, g, b;
    float alpha;
    float z;
    int ColorKeyOn;
    uint8_t Type;
};

// The table. Callers read the entries; only the operations below write them.
extern void (*DrawGraphicsFunc)();
extern void (*Draw2DTexture)(void* texture, Draw2DStruct* quad);
extern void* (*CreateTextureFunc)(const char* name, int ColorKeyOn);
extern void (*FreeTextureFunc)(void* texture);
extern void (*FreezeGraphicsFunc)();
extern void (*UnFreezeGraphicsFunc)();
extern void (*GrabScreen)(const char* name, int mode);
extern void (*DrawLoadBar)(float fraction);

// The frame function parked while the application is inactive.
extern void (*PrevDrawGraphicsFunc)();

// What a back end offers, entry by entry; an empty one it does not offer.
struct RenderBackEnd {
    void (*DrawGraphics)();
    void (*Draw2D)(void* texture, Draw2DStruct* quad);
    void* (*CreateTexture)(const char* name, int ColorKeyOn);
    void (*FreeTexture)(void* texture);
    void (*Freeze)();
    void (*UnFreeze)();
    void (*Grab)(const char* name, int mode);
    void (*LoadBar)(float fraction);
};

// Fills every entry from the back end; a frame function parked before is dropped.
void InstallRenderBackEnd(const RenderBackEnd& backEnd);
// Empties every entry, and the parked frame function, but GrabScreen: the
// screenshot entry stays and does nothing once its back end has stopped.
void EmptyRenderTable();
// Focus loss: the frame function is parked and the entry emptied (nothing is drawn).
void ParkDrawGraphicsFunc();
// Focus regained: a parked frame function comes back; with none parked the entry
// is left as it is.
void UnparkDrawGraphicsFunc();

// Screen and projection parameters, set only through SetVideoParams when a back
// end starts.
extern int ScreenWidth, ScreenHeight;
extern int ScreenBpp;
extern float Resolution;  // ScreenHeight / 240
extern float XtoY;        // ScreenHeight * 4 / 3 / ScreenWidth
extern int WinMinX, WinMinY, WinMaxX, WinMaxY;

void SetVideoParams(int w, int h, int bpp);
void SetScreenRatio(int Width, int Height);
void SetWindow(int left, int top, int right, int bottom);

// Direct3D back-end settings.
extern int D3DUseHW;            // 1 hardware path, 0 software path
extern int VideoCard;           // adapter number, set by the game shell
extern int VideoMode;           // -1: the driver is chosen automatically
extern int UseDepthBuffer;      // 1 z-buffer, 2 W-buffer
extern int DoTwoPassRendering;  // detail textures in a second pass when needed
extern int ZSortOn;             // depth test for screen quads
extern int SplitMode;           // a split view is drawn: never (every frame sets it to 0)

// What the frame shows: the background clear colour, 0 to 255 per channel (the
// scripts set it), and 1 while the level map or a mission-text screen is up (the
// game sets it): then no 3D world is drawn, only the display over black.
extern ShortVertexStruct BackColor;
extern int ShowMapOnscreen;

// View-size state: the view counts as shrunk at level start and expands again.
extern int ViewShrinked;
extern int ViewSizeMode;     // 0 no transition, 2 expanding
extern int ViewSizeCounter;  // tick after which the transition completes

void SetViewDirectly(int mode);
void ExpandView();
// Once per frame: completes a transition whose tick has passed.
void SetClipView();
