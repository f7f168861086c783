// The height of level 1's land: rolling hills around a lake in a bowl, 4 km
// square (Y grows downward; the water lies at 0), and a strip of meadow south of
// the start laid level from side to side, the biplane's take-off run.
#pragma once

#include <algorithm>
#include <cmath>

namespace datakit {

// The lake: its centre and radius.
constexpr float kLakeX = -600.0f, kLakeZ = 400.0f, kLakeRadius = 700.0f;

// The take-off strip: level across within kStripHalfWidth of its centre line
// X = kStripX, from Z = kStripSouth to kStripNorth, where it rises and falls
// only along its length (a straight slope between the hills' heights at its
// ends); the land blends back into the hills over one cell of the landscape's
// grid beyond it (128 units), so that every land face the strip's grid points
// make is level across, whatever the grid's jitter.
constexpr float kStripX = 250.0f, kStripHalfWidth = 200.0f;
constexpr float kStripSouth = -1664.0f, kStripNorth = -544.0f;
constexpr float kStripBlend = 128.0f;

inline float DemoHillsHeight(float x, float z) {
    float hills = -60.0f * (1.0f + std::sin(x * 0.0021f) * std::cos(z * 0.0017f));
    float r = std::sqrt((x - kLakeX) * (x - kLakeX) + (z - kLakeZ) * (z - kLakeZ));
    if (r < kLakeRadius) return 80.0f * (1.0f - (r / kLakeRadius) * (r / kLakeRadius));  // below the water level 0
    return hills * std::min(1.0f, (r - kLakeRadius) / 500.0f);                            // rising from the shore
}

inline float DemoLandHeight(float x, float z) {
    float h = DemoHillsHeight(x, z);
    // How far the point lies inside the strip: 1 on it, 0 a blend's width away.
    float across = std::clamp((kStripHalfWidth + kStripBlend - std::fabs(x - kStripX)) / kStripBlend, 0.0f, 1.0f);
    float along = std::min(std::clamp((z - (kStripSouth - kStripBlend)) / kStripBlend, 0.0f, 1.0f),
                           std::clamp((kStripNorth + kStripBlend - z) / kStripBlend, 0.0f, 1.0f));
    float w = across * along;
    if (w <= 0.0f) return h;
    float south = DemoHillsHeight(kStripX, kStripSouth), north = DemoHillsHeight(kStripX, kStripNorth);
    float t = std::clamp((z - kStripSouth) / (kStripNorth - kStripSouth), 0.0f, 1.0f);
    return h + w * (south + t * (north - south) - h);
}

}  // namespace datakit
