#include "platform/present.h"

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/crt.h"

namespace {
int presented = 0;
void (*driverForTest)() = nullptr;

// Used only where the window has no surface of its own (a video driver
// without one): SDL's renderer, with the picture as a streaming texture.
SDL_Renderer* renderer = nullptr;  // the renderer the texture below belongs to
SDL_Texture* texture = nullptr;
int textureW = 0, textureH = 0;

// The last picture shown, kept to show it again when the window system asks
// for the window's content (an expose), whether or not the game draws.
std::vector<uint16_t> lastPicture;
int lastW = 0, lastH = 0;
SDL_Window* lastWindow = nullptr;

// Which source column each window column shows, for the last sizes asked.
std::vector<int> columns;
int columnsFrom = 0, columnsTo = 0;

// The window's pixels stay in memory that the window system shows (shared
// memory under X11): no GPU driver is loaded for a picture the rasteriser has
// already drawn, which keeps the program small and its start quick on every
// display. A user who names a render driver, or asks for the accelerated
// window surface, gets that: the hint below is a default only, and SDL's own
// environment variables and earlier settings win over it.
void ChooseWindowSurface() {
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const char* value = driver && *driver && SDL_strcasecmp(driver, "software") != 0 ? driver : "0";
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, value, SDL_HINT_DEFAULT);
}

// The source pixel under the centre of target pixel i, for `from` pixels
// shown on `to`: both first and both last pixels meet, in either direction.
int Nearest(int i, int from, int to) { return static_cast<int>((2 * static_cast<int64_t>(i) + 1) * from / (2 * to)); }

const std::vector<int>& Columns(int from, int to) {
    if (columnsFrom != from || columnsTo != to) {
        columns.resize(static_cast<size_t>(to));
        for (int x = 0; x < to; ++x) columns[static_cast<size_t>(x)] = Nearest(x, from, to);
        columnsFrom = from;
        columnsTo = to;
    }
    return columns;
}

inline uint32_t To888(uint16_t c) {
    uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Nearest-pixel scale of the 5-6-5 picture over the whole surface, converted
// on the way for the two formats window systems give (8-8-8 in 32 bits, and
// 5-6-5); false for any other format.
bool ScaleInto(SDL_Surface* s, const uint16_t* pixels, int width, int height, int pitch) {
    uint32_t f = s->format->format;
    bool rgb32 = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
    if (!rgb32 && f != SDL_PIXELFORMAT_RGB565) return false;
    const std::vector<int>& col = Columns(width, s->w);
    size_t rowBytes = static_cast<size_t>(s->w) * (rgb32 ? 4 : 2);
    int lastSource = -1;
    for (int y = 0; y < s->h; ++y) {
        int sourceRow = Nearest(y, height, s->h);
        uint8_t* row = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        if (sourceRow == lastSource) {  // a row shown twice is copied
            std::memcpy(row, row - s->pitch, rowBytes);
            continue;
        }
        lastSource = sourceRow;
        const uint16_t* src = pixels + static_cast<size_t>(sourceRow) * pitch;
        if (rgb32) {
            auto* dst = reinterpret_cast<uint32_t*>(row);
            if (s->w == width) {
                for (int x = 0; x < width; ++x) dst[x] = 0xFF000000u | To888(src[x]);
            } else {
                for (int x = 0; x < s->w; ++x) dst[x] = 0xFF000000u | To888(src[col[static_cast<size_t>(x)]]);
            }
        } else {
            auto* dst = reinterpret_cast<uint16_t*>(row);
            for (int x = 0; x < s->w; ++x) dst[x] = src[col[static_cast<size_t>(x)]];
        }
    }
    return true;
}

bool ToWindowSurface(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s || s->w <= 0 || s->h <= 0) return false;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    bool done = ScaleInto(s, pixels, width, height, pitch);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!done) {
        // A format of its own: SDL converts.
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint16_t*>(pixels), width, height, 16,
                                                                  pitch * 2, SDL_PIXELFORMAT_RGB565);
        if (!picture) return false;
        SDL_BlitScaled(picture, nullptr, s, nullptr);
        SDL_FreeSurface(picture);
    }
    return SDL_UpdateWindowSurface(window) == 0;
}

void ToRenderer(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch) {
    SDL_Renderer* r = SDL_GetRenderer(window);
    if (!r) r = SDL_CreateRenderer(window, -1, 0);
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

void Show(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch) {
    ChooseWindowSurface();
    if (SDL_GetRenderer(window) || !ToWindowSurface(window, pixels, width, height, pitch))
        ToRenderer(window, pixels, width, height, pitch);
}
}  // namespace

void PresentPicture(SDL_Window* window, const uint16_t* pixels, int width, int height, int pitch) {
    ++presented;
    ForeignCallGuard fpu;  // the window system and its drivers run below
    if (driverForTest) driverForTest();
    if (!window || !pixels || width <= 0 || height <= 0 || pitch < width) return;
    lastPicture.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&lastPicture[static_cast<size_t>(y) * static_cast<size_t>(width)],
                    pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch), static_cast<size_t>(width) * 2);
    lastW = width;
    lastH = height;
    lastWindow = window;
    Show(window, pixels, width, height, pitch);
}

bool PresentAgain(SDL_Window* window) {
    if (!window || window != lastWindow || lastPicture.empty()) return false;
    ForeignCallGuard fpu;
    Show(window, lastPicture.data(), lastW, lastH, lastW);
    return true;
}

void PresentForget(SDL_Window* window) {
    if (window != lastWindow) return;
    lastWindow = nullptr;
    lastPicture.clear();
    lastPicture.shrink_to_fit();
}

int PresentCount() { return presented; }

void CountPicture() { ++presented; }

void SetPresentDriverForTest(void (*driver)()) { driverForTest = driver; }
