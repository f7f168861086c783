#include "platform/present.h"

#include <SDL.h>

#include "platform/crt.h"

namespace {
SDL_Renderer* renderer = nullptr;  // the renderer the texture below belongs to
SDL_Texture* texture = nullptr;
int textureW = 0, textureH = 0;
int presented = 0;
void (*driverForTest)() = nullptr;
}  // namespace

void PresentPicture(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch) {
    ++presented;
    ForeignCallGuard fpu;  // the window system and its drivers run below
    if (driverForTest) driverForTest();
    if (!window || !pixels || width <= 0 || height <= 0) return;
    SDL_Renderer* r = SDL_GetRenderer(window);
    if (!r) r = SDL_CreateRenderer(window, -1, 0);
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) return;
    if (r != renderer) {
        // A texture of an earlier renderer went with it.
        renderer = r;
        texture = nullptr;
    }
    if (texture && (textureW != width || textureH != height)) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (!texture) {
        texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture) return;
        textureW = width;
        textureH = height;
    }
    SDL_UpdateTexture(texture, nullptr, pixels, pitch * 2);
    SDL_RenderCopy(r, texture, nullptr, nullptr);
    SDL_RenderPresent(r);
}

int PresentCount() { return presented; }

void SetPresentDriverForTest(void (*driver)()) { driverForTest = driver; }
