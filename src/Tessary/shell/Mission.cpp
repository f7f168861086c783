#include "Tessary/shell/Mission.h"

#include "Direct3d/RenderTable.h"
#include "system/System.h"

int Loading = 0;
int Counter = 0;
int LoadMaxCounter = 0;

namespace {
// When the bar of the loading sequence under way was last drawn; -1 before its first draw.
double lastLoadBarTime = -1.0;
}

void IntShowLoading() {
    // A pump outside loading ends the sequence: the next one times its bars afresh.
    if (!Loading) {
        lastLoadBarTime = -1.0;
        return;
    }
    ++Counter;
    double now = GetExactTime();
    // A last draw later than now was timed by a clock started anew since.
    if (now < lastLoadBarTime) lastLoadBarTime = -1.0;
    if (lastLoadBarTime >= 0.0 && now - lastLoadBarTime < 0.03) return;
    if (!DrawLoadBar) return;
    lastLoadBarTime = now;
    // Without a previous load to measure against, the bar counts as full.
    float fraction = LoadMaxCounter > 0 ? static_cast<float>(Counter) / static_cast<float>(LoadMaxCounter) : 2.0f;
    DrawLoadBar(fraction);
}

// The loading screen's pictures are not drawn yet.
void ShowLoadGraphics(float) {}
