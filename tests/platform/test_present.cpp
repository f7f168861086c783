#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/present.h"

namespace {

constexpr uint16_t kInside = 0x8410;  // grey
constexpr uint16_t kLeft = 0x07E0;    // green
constexpr uint16_t kRight = 0xF800;   // red
constexpr uint16_t kTop = 0xFFFF;     // white
constexpr uint16_t kBottom = 0x001F;  // blue
constexpr uint16_t kPad = 0xF81F;     // magenta: the row's padding past the picture, never shown

// A picture whose four edges have colours of their own.
std::vector<uint16_t> EdgedPicture(int width, int height, int pitch) {
    std::vector<uint16_t> p(static_cast<size_t>(pitch) * height, kPad);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * pitch + x] = y == 0            ? kTop
                                                   : y == height - 1 ? kBottom
                                                   : x == 0          ? kLeft
                                                   : x == width - 1  ? kRight
                                                                     : kInside;
    return p;
}

uint32_t As888(uint16_t c) {
    uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// What the window shows at (x, y), as 8-8-8.
uint32_t WindowPixel(SDL_Surface* s, int x, int y) {
    uint32_t v = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                    static_cast<size_t>(y) * s->pitch + 4 * x);
    uint8_t r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// Every window pixel: its colour by where it lies; the edge rows and columns are
// as thick as the scale makes them.
std::string CheckEdges(SDL_Surface* s, int width, int height) {
    std::string faults;
    int thickX = (s->w + width - 1) / width, thickY = (s->h + height - 1) / height;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            uint32_t c = WindowPixel(s, x, y);
            if (c == As888(kPad) || c == 0) {
                faults += "(" + std::to_string(x) + "," + std::to_string(y) + ") shows no picture\n";
            } else if ((x == s->w - 1 && y >= thickY && y < s->h - thickY && c != As888(kRight)) ||
                       (x == 0 && y >= thickY && y < s->h - thickY && c != As888(kLeft)) ||
                       (y == 0 && c != As888(kTop)) || (y == s->h - 1 && c != As888(kBottom)) ||
                       (x >= thickX && x < s->w - thickX && y >= thickY && y < s->h - thickY &&
                        c != As888(kInside))) {
                faults += "(" + std::to_string(x) + "," + std::to_string(y) + ") wrong colour\n";
            }
            if (faults.size() > 400) return faults;
        }
    return faults;
}

}  // namespace

// A picture covers the window to its last row and column, whatever the sizes:
// no bar, no padding of a wider row, no stale pixels after the window grows.
TEST(Present, APictureCoversTheWholeWindow) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "the video subsystem is already in use";
    ASSERT_EQ(SDL_VideoInit("offscreen"), 0) << SDL_GetError();
    struct Case {
        int width, height, pitch, windowW, windowH;
    } cases[] = {
        {640, 480, 640, 1024, 768},   // the game's picture on a 1024 x 768 desktop
        {640, 480, 704, 640, 480},    // one to one, rows wider than the picture
        {640, 480, 640, 1366, 738},   // a work area of another shape
        {1024, 768, 1024, 800, 600},  // smaller than the picture
    };
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.windowW) +
                     "x" + std::to_string(c.windowH));
        SDL_SetWindowSize(window, c.windowW, c.windowH);
        std::vector<uint16_t> picture = EdgedPicture(c.width, c.height, c.pitch);
        PresentPicture(window, picture.data(), c.width, c.height, c.pitch);
        SDL_Surface* s = SDL_GetWindowSurface(window);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_EQ(s->w, c.windowW);
        ASSERT_EQ(s->h, c.windowH);
        ASSERT_EQ(s->format->BytesPerPixel, 4);
        EXPECT_EQ(CheckEdges(s, c.width, c.height), "");
    }
    SDL_DestroyWindow(window);
    SDL_VideoQuit();
}
