// The drawn list of a frame test under either back end: hand-made meshes of
// test faces as projects on the drawn list, and the local player holding a
// first-person weapon. Base is the back end's own fixture.
#pragma once

#include <memory>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/Camera.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Red.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/shell/Graphics.h"
#include "face_fixture.h"

namespace d3dtest {

template <class Base>
class DrawnListTest : public Base {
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
        Base::SetUp();
        savedLandView = gLandView;
        savedViewRadius = SqrViewRadius;
        SqrViewRadius = 1000.0f * 1000.0f;
        ShowMapOnscreen = 0;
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
        Base::TearDown();
    }

    // A regular face of n corners round (x, y) at camera depth z.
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

    // The local player holds the project as its first-person weapon model.
    void HoldWeapon(int gun) {
        int hand = Project(PRO_INUSE | PRO_VISIBLE, {});
        Pro[hand]->nChilds = 1;
        player.Hand = hand;
        player.pProjects[RED_WEAPON] = gun;
        pPlayers = players;
        nPlayers = 1;
        localPlayer = 0;
    }
};

}  // namespace d3dtest
