/*
 * Holds the function pointers of the running renderer, along with the screen, projection and
 * view-size state that the engine reads. Installing fills the pointers, emptying clears them, and
 * parking sets the frame function aside so that nothing is drawn until it is put back. The
 * view-size functions form a small timer that is started once and polled against gPacketCounter.
 */
#include "engine/Direct3d/RenderTable.h"

#include "engine/3dcode/3Dext.h"


ShortVertexStruct BackColor = {255.0f, 255.0f, 255.0f};
int ShowMapOnscreen = 0;

void (*DrawGraphicsFunc)() = nullptr;
void (*Draw2DTexture)(void*, Draw2DStruct*) = nullptr;
void* (*CreateTextureFunc)(const char*, int) = nullptr;
void (*FreeTextureFunc)(void*) = nullptr;
void (*FreezeGraphicsFunc)() = nullptr;
void (*UnFreezeGraphicsFunc)() = nullptr;
void (*GrabScreen)(const char*, int) = nullptr;
void (*DrawLoadBar)(float) = nullptr;
void (*PrevDrawGraphicsFunc)() = nullptr;

void InstallRenderBackEnd(const RenderBackEnd& backEnd) {
    DrawGraphicsFunc = backEnd.DrawGraphics;
    Draw2DTexture = backEnd.Draw2D;
    CreateTextureFunc = backEnd.CreateTexture;
    FreeTextureFunc = backEnd.FreeTexture;
    FreezeGraphicsFunc = backEnd.Freeze;
    UnFreezeGraphicsFunc = backEnd.UnFreeze;
    GrabScreen = backEnd.Grab;
    DrawLoadBar = backEnd.LoadBar;
    PrevDrawGraphicsFunc = nullptr;
}

void EmptyRenderTable() {
    DrawGraphicsFunc = nullptr;
    PrevDrawGraphicsFunc = nullptr;
    Draw2DTexture = nullptr;
    CreateTextureFunc = nullptr;
    FreeTextureFunc = nullptr;
    FreezeGraphicsFunc = nullptr;
    UnFreezeGraphicsFunc = nullptr;
    DrawLoadBar = nullptr;
}

void ParkDrawGraphicsFunc() {
    // A second call finds the entry empty and returns, so the parked function is not overwritten
    // with null.
    if (!DrawGraphicsFunc) return;
    PrevDrawGraphicsFunc = DrawGraphicsFunc;
    DrawGraphicsFunc = nullptr;
}

void UnparkDrawGraphicsFunc() {
    if (!PrevDrawGraphicsFunc) return;
    DrawGraphicsFunc = PrevDrawGraphicsFunc;
    PrevDrawGraphicsFunc = nullptr;
}

int ScreenWidth = 0, ScreenHeight = 0;
int ScreenBpp = 16;
float Resolution = 0.0f;
float XtoY = 0.0f;
int WinMinX = 0, WinMinY = 0, WinMaxX = 0, WinMaxY = 0;

int D3DUseHW = 1;
int VideoCard = -1;
int VideoMode = -1;
int UseDepthBuffer = 1;
int DoTwoPassRendering = 1;
int ZSortOn = 1;
int SplitMode = 0;

int ViewShrinked = 0;
int ViewSizeMode = 0;
int ViewSizeCounter = 0;

void SetVideoParams(int w, int h, int bpp) {
    ScreenWidth = w;
    ScreenHeight = h;
    ScreenBpp = bpp;
    Resolution = static_cast<float>(h * (1.0 / 240.0));
    SetScreenRatio(w, h);
    SetWindow(0, 0, w, h);
}

// A 640 x 480 screen gives 480 * 4/3 / 640 = 1.0, and 1280 x 720 gives 0.75.
void SetScreenRatio(int Width, int Height) { XtoY = static_cast<float>(Height * 1.3333333333333333 / Width); }

void SetWindow(int left, int top, int right, int bottom) {
    WinMinX = left;
    WinMinY = top;
    WinMaxX = right;
    WinMaxY = bottom;
}

void SetViewDirectly(int mode) {
    ViewSizeMode = 0;
    ViewShrinked = mode == 0 ? 1 : 0;
}

void ExpandView() {
    if (ViewSizeMode != 0) return;
    ViewSizeMode = 2;
    // Started at counter 100 the deadline is 136, and SetClipView finishes the change at 137,
    // where mode 2 becomes SetViewDirectly(1) and the view is no longer shrunk.
    ViewSizeCounter = static_cast<int>(gPacketCounter + 36.4);
}

void SetClipView() {
    if (ViewSizeMode != 0 && gPacketCounter > ViewSizeCounter) SetViewDirectly(ViewSizeMode - 1);
}
