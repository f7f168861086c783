/*
 * Forwards the game's parts of a frame to optional hooks in gGameHooks, grows the list of deferred
 * faces on demand, and flips a captured picture in place before handing it to SaveTGA.
 */
#include "engine/Direct3d/BackEnds.h"

#include <cstdlib>
#include <utility>

#include "engine/3dcode/GameHooks.h"
#include "system/Fatal.h"

void DrawGameDisplay() {
    if (gGameHooks.DrawDisplay) gGameHooks.DrawDisplay();
}

void DrawGameZDisplay() {
    if (gGameHooks.DrawZDisplay) gGameHooks.DrawZDisplay();
}

int GameViewModel() { return gGameHooks.ViewModelProject ? gGameHooks.ViewModelProject() : -1; }

void DrawGameLoadingScreen(float fraction) {
    if (gGameHooks.DrawLoadingScreen) gGameHooks.DrawLoadingScreen(fraction);
}

void DeferFace(OrgFaceStruct**& list, int& capacity, int& count, OrgFaceStruct* face) {
    if (count >= capacity) {
        void* grown = std::realloc(list, sizeof(OrgFaceStruct*) * static_cast<size_t>(capacity + 128));
        if (!grown) {
            Error("out of mem");
            return;
        }
        list = static_cast<OrgFaceStruct**>(grown);
        capacity += 128;
    }
    list[count++] = face;
}

void SaveScreenPicture(const char* name, std::vector<PixelStruct>& pixels, int width, int height, int mode) {
    if (mode == 1) ScalePic(pixels.data(), &width, &height, 80, 60);
    // Swaps mirrored rows in place: with 60 rows, 0 pairs with 59 and 29 with 30, and an odd
    // height leaves its middle row alone. Width and height are read after ScalePic, which gets
    // their addresses.
    for (int y = 0; y < height / 2; ++y) {
        PixelStruct* a = pixels.data() + static_cast<size_t>(y) * width;
        PixelStruct* b = pixels.data() + static_cast<size_t>(height - 1 - y) * width;
        for (int x = 0; x < width; ++x) std::swap(a[x], b[x]);
    }
    SaveTGA(name, pixels.data(), width, height);
}
