// A camera at the origin looking along +Z, a 640 x 480 screen and a recording
// frame function in the renderer table: what a back end would be handed.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Clip.h"
#include "engine_fixture.h"

namespace enginetest {

// The coordinates are copies, so they keep the values of the recorded frame even if the engine
// changes the vertex later; the pointer only tells which vertex it was.
struct DrawnVertex {
    const VertexStruct* vertex;
    float SX, SY, PZ;
};

struct DrawnFace {
    const OrgFaceStruct* face;
    uint16_t Type;
    uint8_t alpha;
    std::vector<DrawnVertex> vertices;
};

struct DrawnProject {
    int ProInx;
    const OrgObjectStruct* mesh;
    bool ownFaces;  // the mesh draws its own face list
    std::vector<DrawnFace> faces;
};

// One list shared by every file that includes this header. RecordFrame empties it first, so it
// holds the last frame only.
inline std::vector<DrawnProject>& Drawn() {
    static std::vector<DrawnProject> frame;
    return frame;
}

// SetUp does not reset this count, so a test should compare it before and after its own frames.
inline int& FramesDrawn() {
    static int n = 0;
    return n;
}

inline void RecordFrame() {
    ++FramesDrawn();
    Drawn().clear();
    int guard = 0;
    // The limit ends the walk if a broken list links back to itself.
    for (OrgProjectStruct* p = FirstActive; p && guard < 10000; p = p->Next, ++guard) {
        DrawnProject d{p->ProInx, p->Current, p->Current->pFaces == p->Current->OrgpFaces, {}};
        for (int f = 0; f < p->Current->nFaces; ++f) {
            const OrgFaceStruct* face = p->Current->pFaces[f];
            DrawnFace df{face, face->Type, face->alpha, {}};
            for (int k = 0; k < face->nVertices; ++k) {
                const VertexStruct* v = face->pVertices[k];
                df.vertices.push_back({v, v->SX, v->SY, v->PZ});
            }
            d.faces.push_back(df);
        }
        Drawn().push_back(d);
    }
}

// Finds the project by its index. Null means it was not in the last recorded frame; the pointer is
// good only until the list is next cleared or refilled.
inline const DrawnProject* DrawnOf(const OrgProjectStruct* p) {
    for (const DrawnProject& d : Drawn())
        if (d.ProInx == p->ProInx) return &d;
    return nullptr;
}

class DisplayTest : public LibraryTest {
protected:
    void SetUp() override {
        // Must come first: it resets the engine and makes the camera that Pro[0] refers to below.
        LibraryTest::SetUp();
        SetVideoParams(640, 480, 16);
        ProjectionPlane = 240.0f;
        FrontClipPlane = 1.0f;
        OrgProjectStruct* camera = Pro[0];
        camera->Position.RX = camera->Position.RY = camera->Position.RZ = 0.0f;
        Axes(camera, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
        DrawGraphicsFunc = RecordFrame;
        Drawn().clear();
    }
    void TearDown() override {
        // Frees what Place made, so that no project of this test stays active in the next.
        for (OrgProjectStruct* p : made) FreeProject(p);
        DrawGraphicsFunc = nullptr;
        LightColor = {1.0f, 1.0f, 1.0f};
    }
    struct Triple {
        float x, y, z;
    };
    static void Axes(OrgProjectStruct* p, Triple dof, Triple up, Triple right) {
        p->Dof.RX = dof.x, p->Dof.RY = dof.y, p->Dof.RZ = dof.z;
        p->Up.RX = up.x, p->Up.RY = up.y, p->Up.RZ = up.z;
        p->Right.RX = right.x, p->Right.RY = right.y, p->Right.RZ = right.z;
    }
    OrgProjectStruct* Place(const char* name, float x, float y, float z) {
        int k = GetProject(name, 0);
        // Pro is indexed only after GetProject returns, as making a project may move the table.
        OrgProjectStruct* p = Pro[k];
        p->Position.RX = x, p->Position.RY = y, p->Position.RZ = z;
        made.push_back(p);
        return p;
    }
    std::vector<OrgProjectStruct*> made;
};

}  // namespace enginetest
