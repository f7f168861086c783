// Speed of showing one finished picture: the game's 640 x 480 picture, scaled
// into a window's surface in memory (SDL's offscreen driver) of the sizes desktops
// give, with the ForeignCallGuard around it. What the window system then does
// with the surface is not in it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <vector>

#include "platform/present.h"

static void BM_PresentPicture(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    if (SDL_VideoInit("offscreen") != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    std::vector<uint16_t> picture(640 * 480);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    for (auto _ : state) PresentPicture(window, picture.data(), 640, 480, 640);
    state.SetItemsProcessed(state.iterations() * w * h);
    SDL_DestroyWindow(window);
    SDL_VideoQuit();
}
BENCHMARK(BM_PresentPicture)->Args({640, 480})->Args({1024, 768})->Args({1920, 1050})->Unit(benchmark::kMillisecond);

GAME_BENCHMARK_MAIN();
