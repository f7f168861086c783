#include "datakit/overlaypics.h"

namespace datakit {

TgaImage CrosshairPicture() {
    TgaImage image = SolidImage(8, 8, 24, 0, 0, 0);
    for (int k = 0; k < 8; ++k) {
        if (k == 3 || k == 4) continue;  // the open centre
        for (int w = 3; w <= 4; ++w) {
            SetPixel(image, k, w, 255, 40, 40);
            SetPixel(image, w, k, 255, 40, 40);
        }
    }
    return image;
}

TgaImage ScopeQuarterPicture() {
    constexpr int kSize = 128;
    constexpr int kRing = 112;       // radius of the clear view, texels from the centre
    constexpr int kRingWidth = 4;    // a lighter rim around it
    TgaImage image = SolidImage(kSize, kSize, 24, 0, 0, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int dx = kSize - x, dy = kSize - y;
            int r2 = dx * dx + dy * dy;
            if (r2 >= (kRing + kRingWidth) * (kRing + kRingWidth))
                SetPixel(image, x, y, 20, 20, 20);
            else if (r2 >= kRing * kRing)
                SetPixel(image, x, y, 70, 70, 70);
        }
    }
    // The cross hairs, with a mark every 16 texels.
    for (int k = kSize - kRing; k < kSize; ++k) {
        SetPixel(image, kSize - 1, k, 20, 20, 20);
        SetPixel(image, k, kSize - 1, 20, 20, 20);
        if (k % 16 == 0) {
            for (int w = kSize - 6; w < kSize; ++w) {
                SetPixel(image, w, k, 20, 20, 20);
                SetPixel(image, k, w, 20, 20, 20);
            }
        }
    }
    return image;
}

}  // namespace datakit
