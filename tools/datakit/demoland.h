// The height of level 1's land: rolling hills around a lake in a bowl, 4 km
// square (Y grows downward; the water lies at 0).
#pragma once

#include <algorithm>
#include <cmath>

namespace datakit {

// The lake: its centre and radius.
constexpr float kLakeX = -600.0f, kLakeZ = 400.0f, kLakeRadius = 700.0f;

inline float DemoLandHeight(float x, float z) {
    float hills = -60.0f * (1.0f + std::sin(x * 0.0021f) * std::cos(z * 0.0017f));
    float r = std::sqrt((x - kLakeX) * (x - kLakeX) + (z - kLakeZ) * (z - kLakeZ));
    if (r < kLakeRadius) return 80.0f * (1.0f - (r / kLakeRadius) * (r / kLakeRadius));  // below the water level 0
    return hills * std::min(1.0f, (r - kLakeRadius) / 500.0f);                            // rising from the shore
}

}  // namespace datakit
