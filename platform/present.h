// Shows finished pictures in the program's SDL window, scaled to the window.
// Without a window (headless) nothing is shown; the pictures stay in memory
// with their owners (the DirectDraw surfaces, the Glide buffers).
#pragma once

#include <cstdint>

struct SDL_Window;

// A 5-6-5 picture, `pitch` pixels per row.
void PresentPicture(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch);

// Pictures handed to PresentPicture so far, with or without a window.
int PresentCount();
