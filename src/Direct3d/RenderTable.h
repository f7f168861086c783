// The renderer table: the functions of the running back end. An empty entry
// means that the back end does not offer the operation.
#pragma once

#include <cstdint>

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

extern void (*DrawGraphicsFunc)();
extern void (*Draw2DTexture)(void* texture, Draw2DStruct* quad);
extern void* (*CreateTextureFunc)(const char* name, int ColorKeyOn);
extern void (*FreeTextureFunc)(void* texture);
extern void (*FreezeGraphicsFunc)();
extern void (*UnFreezeGraphicsFunc)();
extern void (*GrabScreen)(const char* name, int mode);
extern void (*DrawLoadBar)(float fraction);

// Empties the frame function, also when the window procedure has parked it.
void EmptyDrawGraphicsFunc();
