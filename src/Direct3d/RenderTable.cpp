/*
 * Holds the back end's function pointers, all null until one is installed; emptying the frame
 * function also clears its parked copy, so neither can be called afterwards.
 */
#include "Direct3d/RenderTable.h"

#include "system/System.h"

void (*DrawGraphicsFunc)() = nullptr;
void (*Draw2DTexture)(void*, Draw2DStruct*) = nullptr;
void* (*CreateTextureFunc)(const char*, int) = nullptr;
void (*FreeTextureFunc)(void*) = nullptr;
void (*FreezeGraphicsFunc)() = nullptr;
void (*UnFreezeGraphicsFunc)() = nullptr;
void (*GrabScreen)(const char*, int) = nullptr;
void (*DrawLoadBar)(float) = nullptr;

void EmptyDrawGraphicsFunc() {
    DrawGraphicsFunc = nullptr;
    PrevDrawGraphicsFunc = nullptr;
}
