// What the landscape's files share (Land.cpp: set-up, edges, water links and
// their cache, waves; LandFace.cpp: the face under a point and heights;
// LandView.cpp: the visible part and the horizon): the records of faces and
// vertices and the landscape's mesh.
#pragma once

#include "engine/Misc/Land.h"

namespace land {

inline bool IsOpaque(const OrgFaceStruct* f) { return f->alpha == 255; }

inline OrgObjectStruct* LandMesh() { return Pro[gLandScape]->Large; }

// The landscape record of a face, or NULL for a face that is not the landscape's.
inline OrgLandFaceStruct* FaceRecord(const OrgFaceStruct* f) {
    if (!pLandFaces || f->Inx < 0 || f->Inx >= nLandFaceRecords) return nullptr;
    return &pLandFaces[f->Inx];
}

inline OrgLandVertexStruct* VertexRecord(const VertexStruct* v) {
    if (!pLandVertices || v->Inx < 0 || v->Inx >= nLandVertexRecords) return nullptr;
    return &pLandVertices[v->Inx];
}

// Tests: the visible part is updated as if for the first time, and the face
// walk forgets what it last met.
void ForgetLastView();
void ForgetLastWalk();

}  // namespace land
