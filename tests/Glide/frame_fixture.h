// Hand-made projects on the drawn list for the Glide frame, textures of one
// colour from the texture cache, and the draws read back by texture.
#pragma once

#include <string>
#include <vector>

#include "Direct3d/drawn_fixture.h"
#include "game/Tessary/actors/RedWeapon.h"
#include "glide_fixture.h"

namespace glidetest {

using d3dtest::TestFace;

class GlideFrameTest : public d3dtest::DrawnListTest<GlideTest> {
protected:
    void SetUp() override {
        DrawnListTest::SetUp();
        gLandView = -1;
    }

    // The pictures "<name>" of one colour each in the texture cache, 256 wide:
    // the width with the most slots, so that none of them loses its slot.
    void Pictures(const std::vector<std::string>& names) {
        std::vector<std::pair<std::string, datakit::TgaImage>> pictures;
        int i = 0;
        for (const std::string& n : names) {
            pictures.push_back({n, Solid(256, static_cast<uint8_t>(40 + 20 * i), 100, 200)});
            ++i;
        }
        Cache(pictures);
    }

    // One frame through the table, recorded.
    void Frame() {
        Recording(true);
        Logged([] { DrawGraphicsFunc(); });
        Lib().Record(FXFALSE);
    }
};

// Whether the draw had this texture bound on unit 0.
inline bool DrawnWith(const Draw& d, const glide::GlideLoadedTex* tex) {
    return tex->pMem && d.state.tmu[0].sourceSet && d.state.tmu[0].start == tex->pMem->textureStartAddress;
}

// The draws that used the texture, in order.
inline std::vector<const Draw*> DrawsWith(const std::vector<Draw>& draws, const glide::GlideLoadedTex* tex) {
    std::vector<const Draw*> out;
    for (const Draw& d : draws)
        if (DrawnWith(d, tex)) out.push_back(&d);
    return out;
}

inline int FirstDrawWith(const std::vector<Draw>& draws, const glide::GlideLoadedTex* tex) {
    for (size_t i = 0; i < draws.size(); ++i)
        if (DrawnWith(draws[i], tex)) return static_cast<int>(i);
    return -1;
}

}  // namespace glidetest
