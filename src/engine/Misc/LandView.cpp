// The visible part of the landscape around the camera: the face and vertex
// lists the view copy is made of, updated from the camera's face outwards when
// the camera has moved far enough (RestoreLandFaces); and the horizon.
#include "engine/Misc/Land.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3dload.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/Misc/LandRecords.h"
#include "system/Fatal.h"

using namespace land;

namespace {

// Memory of the last update of the visible set.
VertexStruct PrevPosition = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
float PrevProjectionPlane = 0.0f;
float OldViewRadius = 0.0f;

}  // namespace

void land::ForgetLastView() {
    PrevPosition = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PrevProjectionPlane = OldViewRadius = 0.0f;
}

// Without a first view face, the next RestoreLandFaces that gets past its distance test wipes the
// records and builds the visible set anew from the camera's face.
void ResetLandScape() { pFirstViewFace = nullptr; }

// The wipe also drops the Water links, list links and use counts, which is why RestoreLandFaces
// calls InitWater after both resets. Faces without a landscape record are passed over.
void ResetLandFaces(OrgObjectStruct* M) {
    for (int f = 0; f < M->nFaces; ++f) {
        OrgFaceStruct* face = M->OrgpFaces[f];
        OrgLandFaceStruct* r = FaceRecord(face);
        if (!r) continue;
        *r = {};
        r->Face = face;
        face->LandInfoFlag = 0;
    }
    pFirstLandFace = nullptr;
}

void ResetLandVertices(OrgObjectStruct* M) {
    for (int i = 0; i < M->nVertices; ++i) {
        OrgLandVertexStruct* r = VertexRecord(M->pVertices[i]);
        if (!r) continue;
        *r = {};
        r->Vertex = M->pVertices[i];
    }
    pFirstLandVertex = nullptr;
}

// Neighbouring faces share vertices, so nUsing counts the listed faces that use this one: a corner
// of four visible faces is linked once with a count of 4, and leaves the list when the fourth face
// goes.
void AddLandVertex(OrgLandVertexStruct* r) {
    if (r->nUsing == 0) {
        r->Prev = nullptr;
        r->Next = pFirstLandVertex;
        if (pFirstLandVertex) pFirstLandVertex->Prev = r;
        pFirstLandVertex = r;
    }
    ++r->nUsing;
}

void RemoveLandVertex(OrgLandVertexStruct* r) {
    if (r->nUsing <= 0) return;
    if (--r->nUsing > 0) return;
    if (r->Prev)
        r->Prev->Next = r->Next;
    else if (pFirstLandVertex == r)
        pFirstLandVertex = r->Next;
    if (r->Next) r->Next->Prev = r->Prev;
    r->Prev = r->Next = nullptr;
}

namespace {

void LinkFace(OrgLandFaceStruct* r) {
    r->Prev = nullptr;
    r->Next = pFirstLandFace;
    if (pFirstLandFace) pFirstLandFace->Prev = r;
    pFirstLandFace = r;
    for (int k = 0; k < r->Face->nVertices; ++k)
        if (OrgLandVertexStruct* v = VertexRecord(r->Face->pVertices[k])) AddLandVertex(v);
}

// Mirrors LinkFace. It must run once per link, since the vertex counts drop with each call.
void UnlinkFace(OrgLandFaceStruct* r) {
    if (r->Prev)
        r->Prev->Next = r->Next;
    else if (pFirstLandFace == r)
        pFirstLandFace = r->Next;
    if (r->Next) r->Next->Prev = r->Prev;
    r->Prev = r->Next = nullptr;
    for (int k = 0; k < r->Face->nVertices; ++k)
        if (OrgLandVertexStruct* v = VertexRecord(r->Face->pVertices[k])) RemoveLandVertex(v);
}

}  // namespace

// A water face may lie over several land faces: it is listed once, while any of
// them is visible.
void AddLandFace(OrgLandFaceStruct* r) {
    LinkFace(r);
    int guard = nLandFaceRecords;
    // The water's own nUsing counts the land faces that brought it in: over three visible faces it
    // is linked at the first and unlinked when the count returns to 0. The guard ends the walk if
    // the Water links form a ring.
    for (OrgFaceStruct* w = r->Water; w && guard-- > 0;) {
        OrgLandFaceStruct* wr = FaceRecord(w);
        if (!wr) break;
        if (wr->nUsing++ == 0) LinkFace(wr);
        w = wr->Water;
    }
}

void RemoveLandFace(OrgLandFaceStruct* r) {
    UnlinkFace(r);
    int guard = nLandFaceRecords;
    // Follows the same chain as AddLandFace, so the Water links must not change between the two
    // calls or the counts no longer match.
    for (OrgFaceStruct* w = r->Water; w && guard-- > 0;) {
        OrgLandFaceStruct* wr = FaceRecord(w);
        if (!wr) break;
        if (wr->nUsing > 0 && --wr->nUsing == 0) UnlinkFace(wr);
        w = wr->Water;
    }
}

// Tests one queued face against the view disc, lists or unlists it when it enters or leaves, and
// appends its neighbours to the queue chained through NextTest. The return value is the new tail,
// which the caller must pass to the next call.
OrgLandFaceStruct* UpdateLandFaces(OrgLandFaceStruct* r, OrgLandFaceStruct* last) {
    if (gLandScape == -1) return last;
    OrgFaceStruct* face = r->Face;
    uint8_t old = face->LandInfoFlag;
    // The disc test's 0 (outside), 1 (wholly inside) or 3 (cut by the edge) goes straight into the
    // flag bits, so those values and the LAND_ constants must stay in step.
    uint8_t now = static_cast<uint8_t>(FaceIntersectDiscRXZ(face, &gViewPosition, SqrViewRadius) | LAND_QUEUED);
    face->LandInfoFlag = now;
    // The spread stops at a face whose state did not change: 0 to 0 outside, or 1 to 1 well
    // inside. A rim face goes on even from 3 to 3, because the faces beside it are where the next
    // change shows.
    if ((now & ~LAND_QUEUED) == (old & ~LAND_QUEUED) && now != (LAND_INVIEW | LAND_RIM | LAND_QUEUED)) return last;
    if ((now & LAND_INVIEW) && !(old & LAND_INVIEW)) AddLandFace(r);
    if (!(now & LAND_INVIEW) && (old & LAND_INVIEW)) RemoveLandFace(r);
    InternalEdgeStruct** edges = pInternalFaceEdges[face->Inx];
    for (int k = 0; k < InternalnFaceEdges[face->Inx]; ++k) {
        InternalEdgeStruct* e = edges[k];
        for (int j = 0; j < e->nFaces; ++j) {
            OrgFaceStruct* g = e->pFaces[j];
            // LAND_QUEUED keeps a face from entering the chain twice, which would cut or loop it.
            // Faces that are not opaque are left out here; water comes in through AddLandFace.
            if ((g->LandInfoFlag & LAND_QUEUED) || !IsOpaque(g)) continue;
            OrgLandFaceStruct* gr = FaceRecord(g);
            if (!gr) continue;
            g->LandInfoFlag |= LAND_QUEUED;
            last->NextTest = gr;
            last = gr;
        }
    }
    return last;
}

// Moves the visible set along with the camera by testing outwards from the old rim, so the cost
// follows the length of the rim and the faces that changed, not the size of the landscape.
void BeginUpdateLandFaces() {
    OrgLandFaceStruct* head = pFirstViewFace;
    if (!head) {
        Error("No first view face.");
        return;
    }
    // Keep the first record and the rim faces of the last update.
    OrgLandFaceStruct* last = head;
    OrgLandFaceStruct* r = head->NextTest;
    while (r) {
        // Read before relinking, since both branches may change r's NextTest. A chain of head,
        // rim, inner, rim becomes head, rim, rim, and the dropped inner face can be queued again.
        OrgLandFaceStruct* next = r->NextTest;
        if (r->Face->LandInfoFlag & LAND_RIM) {
            last->NextTest = r;
            last = r;
        } else {
            r->Face->LandInfoFlag &= ~LAND_QUEUED;
            r->NextTest = nullptr;
        }
        r = next;
    }
    last->NextTest = nullptr;
    if (!(head->Face->LandInfoFlag & LAND_RIM)) head->Face->LandInfoFlag &= ~LAND_QUEUED;

    // The chain grows while it is walked: UpdateLandFaces appends behind last, and the loop ends
    // at the first record with no successor.
    for (r = head;; r = r->NextTest) {
        last = UpdateLandFaces(r, last);
        if (!r->NextTest) break;
        if (r == last) {
            Error("NextTest != NULL.");
            return;
        }
    }
}

// Fills the view copy from the two lists. It holds pointers to the landscape's own faces and
// vertices, not duplicates, and the landscape's counts are the upper limits for its arrays.
void AddAllLandFaces() {
    OrgObjectStruct* To = Pro[gLandView]->Large;
    OrgObjectStruct* From = LandMesh();
    int nFaces = 0;
    for (OrgLandFaceStruct* r = pFirstLandFace; r; r = r->Next) {
        if (nFaces >= From->nFaces) {
            Error("ToLand->nFaces=%d Pro[gLandScape]->nFaces=%d", nFaces + 1, From->nFaces);
            return;
        }
        To->OrgpFaces[nFaces++] = r->Face;
    }
    To->nFaces = nFaces;
    To->pFaces = To->OrgpFaces;
    int nVertices = 0;
    for (OrgLandVertexStruct* r = pFirstLandVertex; r; r = r->Next) {
        if (nVertices >= From->nVertices) {
            Error("ToLand->nVers=%d Pro[gLandScape]->nVers=%d", nVertices + 1, From->nVertices);
            return;
        }
        To->pVertices[nVertices++] = r->Vertex;
    }
    To->nVertices = nVertices;
}

void RestoreLandFaces() {
    if (gLandScape == -1) return;
    OrgProjectStruct* camera = Pro[0];
    // A rebuild from the camera's own face cannot come out empty; one more pass is
    // all that is ever needed.
    for (int pass = 0; pass < 2; ++pass) {
        // Taken before GetLandFace fills in the face: a camera that had none forces an update
        // however little it moved.
        bool fresh = camera->LandFace == nullptr;
        if (!Pro[gLandView]->Large) {
            Error("Pro[gLandView]->Large == NULL");
            return;
        }
        gViewPosition.RX = camera->Position.RX;
        gViewPosition.RY = camera->Position.RY;
        gViewPosition.RZ = camera->Position.RZ;
        if (gHorizon != -1) AdjustHorizon();
        // The disc test in UpdateLandFaces reads this square and gViewPosition, so both must be
        // set before the update starts.
        SqrViewRadius = ViewRadius * ViewRadius;
        BackClipPlane = std::fabs(ViewRadius);
        GetLandFace(camera, &gViewPosition);

        float dx = gViewPosition.RX - PrevPosition.RX, dy = gViewPosition.RY - PrevPosition.RY,
              dz = gViewPosition.RZ - PrevPosition.RZ;
        // The limit is 400 units squared, height included: a step of 300 in X and 200 in Z gives
        // 130000 and keeps the old set, while 300 and 300 gives 180000 and updates it. A changed
        // radius or projection plane, or a non-zero PrevPosition.Inx, also updates it.
        float sqrMoved = dx * dx + dy * dy + dz * dz;
        if (!fresh && sqrMoved < 160000.0f && PrevPosition.Inx == 0 && ProjectionPlane == PrevProjectionPlane &&
            ViewRadius == OldViewRadius)
            return;
        OldViewRadius = ViewRadius;
        PrevProjectionPlane = ProjectionPlane;
        PrevPosition.Inx = 0;
        PrevPosition.RY = gViewPosition.RY;
        PrevPosition.RZ = gViewPosition.RZ;
        if (sqrMoved >= 160000.0f) PrevPosition.RX = gViewPosition.RX;

        if (camera->LandFace) {
            // Only a rebuild starts from the camera's present face. Later updates keep this record
            // as the head of the chain, even when the camera has left it.
            if (!pFirstViewFace) {
                OrgObjectStruct* M = LandMesh();
                ResetLandFaces(M);
                ResetLandVertices(M);
                InitWater(M);
                pFirstViewFace = FaceRecord(camera->LandFace);
                if (!pFirstViewFace) {
                    Error("No first view face.");
                    return;
                }
            }
            BeginUpdateLandFaces();
        } else {
            std::printf("Camera->LandFace NULL before AddAllLandFaces().\n");
        }
        // An empty list means the old rim no longer led to the disc. Clearing both faces makes the
        // second pass search for the camera's face again and rebuild from there.
        if (pFirstLandFace || pass == 1) break;
        camera->LandFace = nullptr;
        pFirstViewFace = nullptr;
    }
    AddAllLandFaces();
}

// When the project is not found gHorizon keeps its value, and RestoreLandFaces skips AdjustHorizon
// while that is -1. Otherwise the horizon becomes a sky project that neither moves nor collides,
// with every face plain white and opaque.
void InitHorizon(const char* name) {
    int k = GetProject(name, 0);
    if (k < 0) return;
    gHorizon = k;
    OrgProjectStruct* h = Pro[k];
    OrgProjectStruct* camera = Pro[0];
    h->Flag |= PRO_SKY | PRO_FULLBRIGHT | PRO_NOIMPULSE;
    h->Position.RX = camera->Position.RX;
    h->Position.RY = camera->Position.RY;
    h->Position.RZ = camera->Position.RZ;
    for (uint32_t bit : {PRO_MOVES, PRO_ROTATES, PRO_HITOBJECTS, PRO_HITLAND}) {
        h->Flag &= ~bit;
        SetCollisionFlags(h);
    }
    GetObjects(k);
    h = Pro[k];
    h->InstanceModifier = 10000.0f;
    if (OrgObjectStruct* o = h->Large) {
        for (int f = 0; f < o->nFaces; ++f) {
            OrgFaceStruct* face = o->OrgpFaces[f];
            face->Type = FACE_COLORED;
            face->r = face->g = face->b = face->alpha = 255;
        }
    }
}

// Following the camera in all three axes keeps the horizon at a constant distance, so it can never
// be reached. HorizonPositionY shifts it up or down.
void AdjustHorizon() {
    OrgProjectStruct* h = Pro[gHorizon];
    OrgProjectStruct* camera = Pro[0];
    h->Position.RX = camera->Position.RX;
    h->Position.RY = camera->Position.RY + HorizonPositionY;
    h->Position.RZ = camera->Position.RZ;
}
