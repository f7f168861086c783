// Shows finished pictures in the program's SDL window, scaled to the window.
// Without a window (headless) nothing is shown; the pictures stay in memory
// with their owners (the DirectDraw surfaces, the Glide buffers).
#pragma once

#include <cstdint>

struct SDL_Window;

// A 5-6-5 picture, `pitch` pixels per row, stretched over the whole window
// (nearest pixel); the window system and its drivers run inside a
// ForeignCallGuard, so nothing they do to the floating-point state reaches the game.
void PresentPicture(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch);

// Shows the window's last picture again (the window system lost what it showed,
// as when another window over it closes); false when it has none.
bool PresentAgain(SDL_Window* window);
// The window goes: its last picture is not kept.
void PresentForget(SDL_Window* window);

// Pictures handed to PresentPicture so far, with or without a window, and those
// counted with CountPicture.
int PresentCount();

// A picture shown by a presenter of its own (the Glide library's), counted here
// too, so that PresentCount counts every picture the program shows.
void CountPicture();

// Tests: a call made where the window system's code runs, standing in for a
// driver (nullptr: none).
void SetPresentDriverForTest(void (*driver)());
