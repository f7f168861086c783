/*
 * Decides what a frame shows and brings it to the screen. Projects that pass the distance, depth
 * and level tests are linked on FirstActive, and those outside the window are then unlinked. The
 * faces of the rest are cut at the near plane into pooled copies, their vertices projected, and
 * faces turned away dropped by their screen winding. The stages share FirstActive, each mesh's
 * pFaces and the pools, so they depend on that order. RestoreClipping has to end the frame,
 * because pFaces may still point into pools that the next frame refills.
 */
#include "engine/3dcode/Clip.h"

#include <cmath>
#include <cstdlib>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/View.h"
#include "engine/Direct3d/RenderTable.h"
#include "system/Fatal.h"

OrgFaceStruct** ClipFaceList_List = nullptr;
// The oldtemp value remembers the fill before a mesh takes its list, so that an unneeded list can
// be handed back.
int temp_ClipFaceList_List = 0, oldtemp_ClipFaceList_List = 0, size_ClipFaceList_List = 0;
OrgFaceStruct* ClipFace_List = nullptr;
int temp_ClipFace_List = 0, size_ClipFace_List = 0;
VertexStruct** ClipVertList_List = nullptr;
int temp_ClipVertList_List = 0, size_ClipVertList_List = 0;
TexCoord* ClipTextCoord_List = nullptr;
int temp_ClipTextCoord_List = 0, size_ClipTextCoord_List = 0;
VertexStruct* ClipVert_List = nullptr;
int temp_ClipVert_List = 0, size_ClipVert_List = 0;

namespace {

// n entries of a pool, which is allocated on first use; the fill may reach the
// capacity exactly.
template <class T>
T* Take(T*& pool, int& fill, int& size, int capacity, int n) {
    if (!pool) {
        // Only the first use finds zeroed entries. After a reset the old contents remain, so
        // whoever takes an entry must set all of it.
        pool = static_cast<T*>(std::calloc(capacity, sizeof(T)));
        if (!pool) {
            Error("1 GET_MEMORY(%d,%d) out of mem", fill + n, 0);
            return nullptr;
        }
        size = capacity;
    }
    // A request that does not fit leaves the fill as it was and yields null. The pool is never
    // moved or enlarged, so pointers taken earlier in the frame stay valid.
    if (fill + n > size) {
        Error("2 GET_MEMORY(%d,%d) out of mem", fill + n, size);
        return nullptr;
    }
    T* taken = pool + fill;
    fill += n;
    return taken;
}

// Leaves the project out of this frame; its meshes go back unless it keeps them.
void Out(OrgProjectStruct* p) {
    // Clip 2 marks a project left out of the frame, 1 one that takes part.
    p->Clip = 2;
    FreeObjects(p);
}

// Clears the project's own links as well, so a loop over FirstActive must read Next before calling
// this. Clip and the meshes stay as they are.
void Unlink(OrgProjectStruct* p) {
    if (p->Prev)
        p->Prev->Next = p->Next;
    else
        FirstActive = p->Next;
    if (p->Next) p->Next->Prev = p->Prev;
    p->Next = p->Prev = nullptr;
}

// A vertex exactly on the plane counts as in front, as the vertices made by clipping do.
bool Behind(const VertexStruct* v) { return v->PZ < FrontClipPlane; }

// Truncates: 100 to 200 at t 0.255 gives 125.5, stored as 125. The negated comparison also turns a
// NaN into 0.
uint8_t Blend(uint8_t from, uint8_t to, float t) {
    float value = static_cast<float>(from) + static_cast<float>(to - from) * t;
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

// Twice the signed area of the triangle. With Y growing downwards, (0,0), (10,0), (10,10) runs
// clockwise and gives +100, which BackFaceCulling takes as turned away.
float ScreenCross(const VertexStruct* a, const VertexStruct* b, const VertexStruct* c) {
    return (b->SX - a->SX) * (c->SY - b->SY) - (b->SY - a->SY) * (c->SX - b->SX);
}

}  // namespace

// ---- visibility and level of detail ----

int LodVisible(OrgProjectStruct* p, int level) {
    // The two tests after this one hold for everybody's projects: an inside-only project exists at
    // level 3 only, one hidden inside at levels 1 and 2 only.
    if (!(p->Flag & (PRO_INSIDEONLY | PRO_HIDDENINSIDE | PRO_WORLDITEM)) || nPlayers == 0) return 1;
    if (level == 3 && (p->Flag & PRO_HIDDENINSIDE)) return 0;
    if ((level == 1 || level == 2) && (p->Flag & PRO_INSIDEONLY)) return 0;
    const OrgProjectStruct* top = p;
    // The player is looked up on the topmost mother; the depth limit ends the walk even if the
    // mothers form a ring.
    for (int depth = 0; top->Mother && depth < 64; ++depth) top = top->Mother;
    const OrgPlayerStruct* local = LocalPlayer();
    if (local && top->Player == local) {
        if (!IsViewInside() && (p->Flag & PRO_INSIDEONLY)) return 0;
        if (IsViewInside() && (p->Flag & PRO_HIDDENINSIDE)) return 0;
        return 1;
    }
    // Reached only for projects that do not belong to the local player.
    if (level == 3 && (p->Flag & PRO_WORLDITEM)) return 0;
    return 1;
}

// Needs Position.P as the offset from the camera along world axes, since depth comes from a dot
// product with the camera's Dof. ClipToRotateVolume reads PZ as depth, so the positions must be
// rotated between the two.
void ClipToCameraSphere() {
    float PP = ProjectionPlane;
    float BaseLargeLimit = (1.25f * PP) * (1.25f * PP);
    float BaseMediumLimit = (PP / 3.0f) * (PP / 3.0f);
    float BaseSmallLimit = (0.14583333f * PP) * (0.14583333f * PP);
    const OrgProjectStruct* camera = Pro[0];
    FirstActive = nullptr;
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        p->SqrCameraDistance = -1.0f;
        if ((p->Flag & (PRO_INUSE | PRO_VISIBLE)) != (PRO_INUSE | PRO_VISIBLE)) continue;
        // Limits are squared distances, so reach grows with the root of this factor. At a factor
        // of 4 a project is visible to 2.5 times ProjectionPlane, may use Medium within about 0.67
        // and Large within about 0.29 times it.
        float LimitModifier = p->InstanceModifier * p->RadiusR;
        float LL = LimitModifier * BaseLargeLimit;
        float x = p->Position.PX, y = p->Position.PY, z = p->Position.PZ;
        // One axis beyond the limit already puts the whole distance beyond it. Such a project
        // keeps the -1 in SqrCameraDistance.
        if (x * x > LL || z * z > LL || y * y > LL) {
            Out(p);
            continue;
        }
        p->SqrCameraDistance = x * x + y * y + z * z;
        float depth = camera->Dof.RX * x + camera->Dof.RY * y + camera->Dof.RZ * z;
        // Wholly behind the near plane: left out too, but without giving its meshes back as Out
        // does.
        if (depth + p->RadiusR <= FrontClipPlane) {
            p->Clip = 2;
            continue;
        }
        if (depth - p->RadiusR >= BackClipPlane || p->SqrCameraDistance >= LL) {
            Out(p);
            continue;
        }
        int level = 0;
        // A level that LodVisible refuses falls through to the next coarser one, so a near project
        // barred from Large can still appear as Medium or Small.
        if (p->SqrCameraDistance < LimitModifier * BaseSmallLimit && LodVisible(p, 3))
            level = 3;
        else if (p->SqrCameraDistance < LimitModifier * BaseMediumLimit && LodVisible(p, 2))
            level = 2;
        else if (LodVisible(p, 1))
            level = 1;
        if (level == 0) {
            Out(p);
            continue;
        }
        GetObjects(i);
        p = Pro[i];
        p->Current = level == 3 ? p->Large : (level == 2 ? p->Medium : p->Small);
        p->Clip = 1;
        // Pushed at the front, so the list runs from the highest project index to the lowest.
        p->Prev = nullptr;
        p->Next = FirstActive;
        if (FirstActive) FirstActive->Prev = p;
        FirstActive = p;
    }
}

void ClipToRotateVolume() {
    int hx = (WinMaxX - WinMinX) >> 1;
    int hy = (WinMaxY - WinMinY) >> 1;
    for (OrgProjectStruct* p = FirstActive; p;) {
        OrgProjectStruct* next = p->Next;
        float z = p->Position.PZ < FrontClipPlane ? FrontClipPlane : p->Position.PZ;
        // The scale is taken at the far side of the sphere, where it is smallest, so a sphere
        // reaching into the window is not lost. With ProjectionPlane 500, Resolution 1, PZ 900 and
        // radius 100 it is 0.5; PX 800 then spans 350 to 450, outside a half width of 320.
        float s = ProjectionPlane / (z + p->RadiusR) * Resolution;
        float sy = XtoY == 1.0f ? s : s * XtoY;
        float x = s * p->Position.PX, y = sy * p->Position.PY;
        float rx = s * p->RadiusR, ry = sy * p->RadiusR;
        if (x + rx <= -hx || x - rx >= hx || y + ry <= -hy || y - ry >= hy) Unlink(p);
        p = next;
    }
}

// ---- clipping, projection and culling ----

VertexStruct* GetClip2Vertices() {
    return Take(ClipVert_List, temp_ClipVert_List, size_ClipVert_List, CLIP_VERT_CAPACITY, 2);
}

int ClipFace(OrgObjectStruct* mesh, int f) {
    OrgFaceStruct* face = mesh->OrgpFaces[f];
    // The original face is the default entry, so the list is valid on every early return.
    mesh->pFaces[f] = face;
    if (face->Type & FACE_HIDDEN) {
        face->Type &= ~FACE_DRAWN;
        return 0;
    }
    int n = face->nVertices;
    int behind = 0, crossings = 0;
    for (int k = 0; k < n; ++k) {
        if (Behind(face->pVertices[k])) ++behind;
        if (Behind(face->pVertices[k]) != Behind(face->pVertices[(k + 1) % n])) ++crossings;
    }
    if (behind == n || behind == 0) {
        if (behind == n)
            face->Type &= ~FACE_DRAWN;
        else
            face->Type |= FACE_DRAWN;
        return 0;
    }
    // Room for what the walk below appends: every vertex in front and one new
    // vertex per crossing (two for a convex face, more for a face that is not).
    int count = (n - behind) + crossings;
    if (count > 255) {
        face->Type &= ~FACE_DRAWN;
        return 0;
    }
    OrgFaceStruct* copy = Take(ClipFace_List, temp_ClipFace_List, size_ClipFace_List, CLIP_FACE_CAPACITY, 1);
    if (!copy) return 0;
    VertexStruct** vertices =
        Take(ClipVertList_List, temp_ClipVertList_List, size_ClipVertList_List, CLIP_VERTLIST_CAPACITY, count);
    TexCoord* coords =
        Take(ClipTextCoord_List, temp_ClipTextCoord_List, size_ClipTextCoord_List, CLIP_TEXTCOORD_CAPACITY, count);
    if (!vertices || !coords) return 0;
    VertexStruct* made = nullptr;
    // Crossings around a closed outline come in even numbers, so pairs cover them exactly. Pairs
    // taken in a row are neighbours in the pool, which lets made step through them.
    for (int k = 0; k < crossings; k += 2) {
        VertexStruct* two = GetClip2Vertices();
        if (!two) return 0;
        if (!made) made = two;
    }
    *copy = {};
    copy->Inx = face->Inx;
    copy->texturePtr = face->texturePtr;
    copy->r = face->r, copy->g = face->g, copy->b = face->b;
    copy->alpha = face->alpha;
    // Only the copy is marked as drawn and clipped; the flags of the original face are not
    // touched.
    copy->Type = static_cast<uint16_t>(face->Type | FACE_DRAWN | FACE_CLIPPED);
    copy->TrueShade = face->TrueShade;
    copy->LandInfoFlag = face->LandInfoFlag;
    copy->pVertices = vertices;
    copy->TexCoords = coords;
    copy->nVertices = 0;
    for (int k = 0; k < n; ++k) {
        VertexStruct* a = face->pVertices[k];
        VertexStruct* b = face->pVertices[(k + 1) % n];
        TexCoord ta = face->TexCoords ? face->TexCoords[k] : TexCoord{};
        TexCoord tb = face->TexCoords ? face->TexCoords[(k + 1) % n] : TexCoord{};
        // Front vertices are shared by pointer, so projecting the mesh also serves the copy.
        // Adding the vertex before the crossing on its outgoing edge keeps the winding that
        // culling relies on.
        if (!Behind(a)) {
            vertices[copy->nVertices] = a;
            coords[copy->nVertices++] = ta;
        }
        if (Behind(a) != Behind(b)) {
            // The ends lie on different sides, so the divisor is not zero. With the plane at 10
            // and depths 4 and 16, t is 0.5.
            float t = (FrontClipPlane - a->PZ) / (b->PZ - a->PZ);
            VertexStruct* v = made++;
            *v = {};
            v->Inx = 0;
            v->PX = a->PX + (b->PX - a->PX) * t;
            v->PY = a->PY + (b->PY - a->PY) * t;
            // Set directly, not interpolated: rounding could put it behind the plane, and
            // ProjectClippedVertices uses one scale for this exact depth.
            v->PZ = FrontClipPlane;
            v->R = Blend(a->R, b->R, t);
            v->G = Blend(a->G, b->G, t);
            v->B = Blend(a->B, b->B, t);
            vertices[copy->nVertices] = v;
            coords[copy->nVertices++] = {ta.u + (tb.u - ta.u) * t, ta.v + (tb.v - ta.v) * t};
        }
    }
    mesh->pFaces[f] = copy;
    return 1;
}

void ClipToDisplayVolume() {
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        OrgObjectStruct* mesh = p->Current;
        if (!mesh) {
            Error("Object is null i ClipToDisplayVolume()");
            return;
        }
        // Vertices made from here on belong to this project and are projected after its mesh.
        int firstNew = temp_ClipVert_List;
        if (p->Position.PZ - p->RadiusR < FrontClipPlane) {
            oldtemp_ClipFaceList_List = temp_ClipFaceList_List;
            OrgFaceStruct** list = Take(ClipFaceList_List, temp_ClipFaceList_List, size_ClipFaceList_List,
                                        CLIP_FACELIST_CAPACITY, mesh->nFaces);
            if (!list && mesh->nFaces > 0) return;
            mesh->pFaces = list;
            p->Clip = 1;
            int clipped = 0;
            for (int f = 0; f < mesh->nFaces; ++f) clipped |= ClipFace(mesh, f);
            // No copy was made, so the list is handed back by rewinding the fill; nothing else has
            // taken from that pool since.
            if (!clipped) {
                temp_ClipFaceList_List = oldtemp_ClipFaceList_List;
                mesh->pFaces = mesh->OrgpFaces;
            }
        } else {
            for (int f = 0; f < mesh->nFaces; ++f) {
                OrgFaceStruct* face = mesh->pFaces[f];
                if (face->Type & FACE_HIDDEN)
                    face->Type &= ~FACE_DRAWN;
                else
                    face->Type |= FACE_DRAWN;
            }
        }
        ProjectObject(mesh);
        if (temp_ClipVert_List > firstNew)
            ProjectClippedVertices(temp_ClipVert_List - firstNew, ClipVert_List + firstNew);
    }
}

void ProjectObject(OrgObjectStruct* mesh) {
    float k = Resolution * ProjectionPlane;
    float cx = static_cast<float>(ScreenWidth >> 1), cy = static_cast<float>(ScreenHeight >> 1);
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        // Skipped vertices keep their old SX and SY.
        if (v->PZ < FrontClipPlane) continue;
        float s = k / v->PZ;
        v->SX = s * v->PX + cx;
        v->SY = (XtoY == 1.0f ? s * v->PY : s * v->PY * XtoY) + cy;
    }
}

void ProjectClippedVertices(int n, VertexStruct* first) {
    float s = Resolution * ProjectionPlane / FrontClipPlane;
    float cx = static_cast<float>(ScreenWidth >> 1), cy = static_cast<float>(ScreenHeight >> 1);
    for (int i = 0; i < n; ++i) {
        VertexStruct* v = first + i;
        v->SX = s * v->PX + cx;
        v->SY = (XtoY == 1.0f ? s * v->PY : s * v->PY * XtoY) + cy;
    }
}

void BackFaceCulling() {
    for (OrgProjectStruct* p = FirstActive; p; p = p->Next) {
        OrgObjectStruct* mesh = p->Current;
        if (!mesh) continue;
        for (int f = 0; f < mesh->nFaces; ++f) {
            OrgFaceStruct* face = mesh->pFaces[f];
            // Points and lines have no winding and keep their flags.
            if (face->nVertices < 3) continue;
            VertexStruct** v = face->pVertices;
            float N = ScreenCross(v[0], v[1], v[2]);
            // Clipping can leave the first three vertices almost in line, where the sign is
            // unreliable. A second corner is measured and the larger area decides.
            if ((face->Type & FACE_CLIPPED) && face->nVertices > 3) {
                float other = face->nVertices == 4 ? ScreenCross(v[2], v[3], v[0]) : ScreenCross(v[2], v[3], v[4]);
                if (std::fabs(other) > std::fabs(N)) N = other;
            }
            bool twoSided = face->Type & FACE_TWOSIDED;
            // An area of exactly zero does not count as turned away.
            if (!twoSided && N > 0.0f) {
                face->Type &= ~FACE_DRAWN;
                continue;
            }
            face->Type &= ~FACE_BACKSIDE;
            if (twoSided && N > 0.0f) face->Type |= FACE_BACKSIDE;
            if ((face->Type & FACE_LIFEFADE) && p->EventStart != -1) {
                if (p->EventLength <= 0) {
                    face->alpha = 0;
                } else {
                    // The share of the lifetime left: start 100, length 50 and counter 120 give 30
                    // / 50 = 0.6, so alpha 152.
                    float left = static_cast<float>(p->EventLength - gPacketCounter + p->EventStart) /
                                 static_cast<float>(p->EventLength);
                    if (!(left > 0.0f)) left = 0.0f;
                    if (left > 1.0f) left = 1.0f;
                    face->alpha = static_cast<uint8_t>(left * 254.0f);
                }
            }
        }
    }
}

void RestoreClipping() {
    FirstActive = nullptr;
    if (PMax > 0) Pro[0]->Clip = 1;
    for (int i = 0; i < PMax; ++i) {
        OrgProjectStruct* p = Pro[i];
        if (!(p->Flag & PRO_INUSE)) continue;
        p->Next = p->Prev = nullptr;
        // Must happen before the pools are emptied, or pFaces would keep pointing at entries that
        // are handed out again.
        if (p->Current) {
            p->Clip = 1;
            p->Current->pFaces = p->Current->OrgpFaces;
        }
    }
    ResetAllClipMemory();
}

// Only the fills return to zero; the memory and its capacities stay for the next frame.
void ResetAllClipMemory() {
    temp_ClipFaceList_List = 0;
    oldtemp_ClipFaceList_List = 0;
    temp_ClipFace_List = 0;
    temp_ClipVertList_List = 0;
    temp_ClipTextCoord_List = 0;
    temp_ClipVert_List = 0;
}
