// Hand-made projects on the drawn list for the Glide frame, textures of one
// colour from the texture cache, and the draws read back by texture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "3dcode/3Dmalloc.h"
#include "Direct3d/face_fixture.h"
#include "Misc/Land.h"
#include "Tessary/actors/Red.h"
#include "Tessary/actors/RedWeapon.h"
#include "Tessary/actors/Vehicles.h"
#include "glide_fixture.h"

namespace glidetest {

using d3dtest::TestFace;

class GlideFrameTest : public GlideTest {
protected:
    struct Mesh {
        OrgObjectStruct object{};
        std::vector<OrgFaceStruct*> faces;
    };
    std::vector<std::unique_ptr<TestFace>> faces;
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<int> drawn;
    OrgPlayerStruct player{};
    OrgPlayerStruct* players[1] = {&player};
    int savedLandView = -1;
    float savedViewRadius = 0;

    void SetUp() override {
        GlideTest::SetUp();
        savedLandView = gLandView;
        savedViewRadius = SqrViewRadius;
        SqrViewRadius = 1000.0f * 1000.0f;
        ShowMapOnscreen = 0;
        gLandView = -1;
    }
    void TearDown() override {
        FirstActive = nullptr;
        for (int k : drawn) {
            Pro[k]->Next = nullptr;
            Pro[k]->Current = nullptr;
        }
        gLandView = savedLandView;
        SqrViewRadius = savedViewRadius;
        pPlayers = nullptr;
        nPlayers = 0;
        localPlayer = 0;
        ShowMapOnscreen = 0;
        GlideTest::TearDown();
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

    TestFace* Face(int n, float x, float y, void* tex, uint16_t type, uint8_t alpha = 255, float z = 10.0f) {
        faces.push_back(std::make_unique<TestFace>(n, x, y, 3, z, tex, type, alpha));
        return faces.back().get();
    }

    // A project drawn this frame with these faces, appended to the drawn list.
    int Project(uint32_t flag, std::vector<TestFace*> list) {
        int k = MallocNewProject(-1);
        OrgProjectStruct* p = Pro[k];
        p->Flag = flag;
        meshes.push_back(std::make_unique<Mesh>());
        Mesh& m = *meshes.back();
        for (TestFace* f : list) m.faces.push_back(&f->face);
        m.object.pFaces = m.object.OrgpFaces = m.faces.data();
        m.object.nFaces = static_cast<int>(m.faces.size());
        p->Current = &m.object;
        p->Next = nullptr;
        if (drawn.empty())
            FirstActive = p;
        else
            Pro[drawn.back()]->Next = p;
        drawn.push_back(k);
        return k;
    }

    void HoldWeapon(int gun) {
        int hand = Project(PRO_INUSE | PRO_VISIBLE, {});
        Pro[hand]->nChilds = 1;
        player.Hand = hand;
        player.pProjects[RED_WEAPON] = gun;
        pPlayers = players;
        nPlayers = 1;
        localPlayer = 0;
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
