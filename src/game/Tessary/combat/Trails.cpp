/*
 * Lays ribbon meshes behind moving points: trails in the air and wakes on the water. A create call
 * hangs a hidden dummy on the moving project, and CreateTrace_ makes a ribbon that follows the
 * dummy by index through LastTrace, with its state in a pooled record on pEffect. The ribbon's
 * update function calls Track, which keeps the newest vertex pair on the point and shifts the
 * older pairs back. When the followed project ends, Die hands the ribbon to FadePartTrace. The
 * sorted vertex list is shared by the ribbons and must exist before an update does anything.
 */
#include "game/Tessary/combat/Trails.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/3dcode/3Dduplicate.h"
#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/Collide.h"
#include "engine/3dcode/Vec3.h"
#include "engine/Misc/Land.h"
#include "game/Network/MultiPlayer.h"
#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/combat/Effects.h"
#include "system/Fatal.h"

TraceDataStruct* gFreeTrace = nullptr;

namespace {

constexpr int TRACE_BLOCK = 64;
std::vector<TraceDataStruct*> traceBlocks;  // never returned, kept reachable

// Pairs of vertex indices into the ribbon's Large mesh: slot 0 the vertex on the
// negative X side. Pair 0 lies across the followed point.
std::vector<std::array<int, 2>> TraceSortedVert;
// Set only once a complete list is stored, so while it is true Track may index pair 0 and both its
// slots without a check.
bool traceSorted = false;

int Now() { return gPacketCounter; }

// pEffect is untyped, so the free function serves as the record's tag: a record not freed by
// FreeTraceData gives null. CreateTrace_ must therefore set pFreeEffect before the record is
// looked up.
TraceDataStruct* RecordOf(const OrgProjectStruct* p) {
    auto* r = static_cast<TraceDataStruct*>(p->pEffect);
    return r && r->pFreeEffect == FreeTraceData ? r : nullptr;
}

OrgProjectStruct* Followed(const OrgProjectStruct* trail) {
    return trail->LastTrace >= 0 && trail->LastTrace < PMax ? Pro[trail->LastTrace] : nullptr;
}

VertexStruct* Vert(const OrgProjectStruct* trail, int i) { return trail->Large->pVertices[i]; }

void SetVert(VertexStruct* v, Vec3 a) { v->RX = a.x, v->RY = a.y, v->RZ = a.z; }

void Show(OrgProjectStruct* p, bool on) {
    if (on)
        p->Flag |= PRO_VISIBLE;
    else
        p->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(p);
}

// The half-width across the followed point, in world axes.
Vec3 Across(const OrgProjectStruct* followed, float size) { return InProjectAxes(followed, {size, 0, 0}); }

// The wake dies like a trail whose point ended.
void Die(OrgProjectStruct* trail, TraceDataStruct* r) {
    trail->EventStart = Now();
    trail->EventLength = 24;
    SetCollisionFlags(trail);
    float first = trail->Large->nFaces > 0 ? trail->Large->OrgpFaces[0]->alpha : 0.0f;
    // The step is a 24th of the first face's alpha, to match the 24 ticks of life. From here
    // r->alpha holds that step and no longer a wake's alpha.
    r->alpha = first / 24.0f;
    trail->UpdateFunction = FadePartTrace;
}

// Steps 3 to 5 of both updates; returns false when the trail is far.
bool Track(OrgProjectStruct* trail, TraceDataStruct* r, OrgProjectStruct* followed, int cap, bool onWater,
           OrgProjectStruct* boat) {
    Vec3 P = WorldOf(followed);
    VertexStruct at = AsR(P);
    // A nonzero result counts as far. Setting Active to 0 makes the return start over with
    // ClearAirTrace, instead of drawing a strip across the gap.
    if (Length2Camera(&at) != 0) {
        if (r->Active != 0) {
            r->Active = 0;
            Show(trail, false);
        }
        return false;
    }
    if (r->Active == 0) {
        ClearAirTrace(trail);
        r->Active = 1;
    }
    GetObjects(trail->ProInx);
    if (!trail->Large) return false;
    int pairs = static_cast<int>(TraceSortedVert.size());
    Vec3 W = Across(followed, r->Size);
    Vec3 rel = P - GetR(trail->Position);
    // Pair 0 is rewritten even when the ribbon does not advance, so the head stays on the point.
    // Vertices are stored relative to the trail's Position, hence rel.
    SetVert(Vert(trail, TraceSortedVert[0][1]), rel + W);
    SetVert(Vert(trail, TraceSortedVert[0][0]), rel - W);
    if (onWater) {
        // Every vertex rides 7 above the water; the faces are looked up from the
        // boat's without moving or ending the wake.
        OrgFaceStruct* face = boat->LandFace ? boat->LandFace : trail->LandFace;
        Vec3 base = GetR(trail->Position);
        for (int i = 0; face && i < trail->Large->nVertices; ++i) {
            VertexStruct* v = trail->Large->pVertices[i];
            VertexStruct w = AsR(base + Vec3{v->RX, v->RY, v->RZ});
            int valid = 0;
            // The search starts at the face found for an earlier vertex. A vertex with no face
            // under it keeps its height.
            OrgFaceStruct* under = SeekFaceRXZ(face, &w, nullptr, &valid, 0);
            if (!under) continue;
            face = under;
            VertexStruct normal{};
            // Up is negative Y: taking 7 off lifts the vertex, and taking base.y off brings the
            // height back to mesh space.
            v->RY = WaterHeightR(under, &w, &normal) - 7.0f - base.y;
        }
    }
    Vec3 D = P - GetR(trail->Position);
    // Both sides are squared: a Dist2Next of 1000 advances the ribbon after a move of about 31.6.
    if (SqrLength(D) >= r->Dist2Next) {
        // Active counts the advances since the restart. With 10 pairs it starts at 1 and is 11
        // after ten advances, so the eleventh shows the ribbon, when the pairs from before the
        // restart have been shifted out.
        if (r->Active == pairs + 1) Show(trail, true);
        PlaceProject(trail, P.x, P.y, P.z);
        // The origin has moved by D, so D comes off the vertices and the strip stays put in the
        // world. With the origin going from 0 to 40, a vertex at 30 becomes -10.
        for (int i = 0; i < trail->Large->nVertices; ++i) {
            VertexStruct* v = trail->Large->pVertices[i];
            v->RX -= D.x, v->RY -= D.y, v->RZ -= D.z;
        }
        // Copies from the tail towards the head; the other direction would spread pair 0 over the
        // whole strip.
        for (int k = pairs - 1; k >= 1; --k) {
            for (int s = 0; s < 2; ++s) {
                VertexStruct* to = Vert(trail, TraceSortedVert[k][s]);
                const VertexStruct* from = Vert(trail, TraceSortedVert[k - 1][s]);
                to->RX = from->RX, to->RY = from->RY, to->RZ = from->RZ;
            }
        }
        // The cap decides how often the test above succeeds: with 1, Active stops at pairs + 1 and
        // the ribbon is shown again at each advance; with 2 it passes that value once.
        r->Active = std::min(r->Active + 1, pairs + cap);
    }
    return true;
}

}  // namespace

TraceDataStruct* GetTrace() {
    if (!gFreeTrace) {
        auto* block = static_cast<TraceDataStruct*>(std::calloc(TRACE_BLOCK, sizeof(TraceDataStruct)));
        if (!block) {
            Error("GetTrace Out of mem\n");
            return nullptr;
        }
        traceBlocks.push_back(block);
        for (int i = 0; i < TRACE_BLOCK; ++i) block[i].Next = i + 1 < TRACE_BLOCK ? &block[i + 1] : nullptr;
        gFreeTrace = block;
    }
    TraceDataStruct* r = gFreeTrace;
    // The head must move on before the record is wiped, since wiping clears Next too.
    gFreeTrace = r->Next;
    *r = TraceDataStruct{};
    return r;
}

void PushTraceStackD(TraceDataStruct* r) {
    r->Next = gFreeTrace;
    gFreeTrace = r;
}

void FreeTraceData(OrgProjectStruct* p) {
    std::printf("TRACE:project data freed\n");
    if (TraceDataStruct* r = RecordOf(p)) PushTraceStackD(r);
    p->pEffect = nullptr;
}

void InitTraceSystem() { gFreeTrace = nullptr; }

// The ribbon follows this point and not the project itself, so the offset is kept as the project
// moves. Making it a child also gives the wake its way to the boat, through Mother.
int GetRelDummyProject(OrgProjectStruct* Project, float dX, float dY, float dZ) {
    int k = GetCosmeticProject("sparks", 1);
    if (k < 0) {
        Error("GetProject() projectName: %s : not found!", "sparks");
        return -1;
    }
    OrgProjectStruct* d = Pro[k];
    d->Flag &= ~PRO_VISIBLE;
    SetCollisionFlags(d);
    AttachProject(k, Project->ProInx, dX, dY, dZ);
    AddChildToProject(Project, d);
    return k;
}

int CreateTrace_(OrgProjectStruct* Project, UpdateFunctionType UpdateFunction, float Dist2Next, float size) {
    TraceDataStruct* r = GetTrace();
    if (!r) {
        Error("Out of memmory (Trace Data)\n");
        return -1;
    }
    int k = GetCosmeticProject("AirTrac", 1);
    if (k < 0) {
        PushTraceStackD(r);
        return -1;
    }
    GetObjects(k);
    OrgProjectStruct* t = Pro[k];
    if (!t->Large) {
        PushTraceStackD(r);
        FreeProject(t);
        return -1;
    }
    // Shown once the ribbon has been laid out in full.
    t->Flag |= 0x104000;
    t->Flag &= ~(0x68u | PRO_VISIBLE);
    SetCollisionFlags(t);
    t->GravityModifier = 0.0f;
    t->UpdateFunction = UpdateFunction;
    t->InstanceModifier = 5000.0f;
    t->LastTrace = Project->ProInx;
    t->RadiusR = static_cast<float>(t->Large->nVertices / 2) * Dist2Next * 1.4142f;
    r->Size = size;
    r->Dist2Next = Dist2Next;
    r->alpha = 0.0f;
    r->pFreeEffect = FreeTraceData;
    r->Active = 1;
    t->pEffect = r;
    Vec3 at = WorldOf(Project);
    PlaceProject(t, at.x, at.y, at.z);
    t->LandFace = Project->Mother ? Project->Mother->LandFace : Project->LandFace;
    // Sorting comes first, because ClearAirTrace gives up without the pair list. After the first
    // ribbon it returns at once.
    InitAirTrace(t);
    ClearAirTrace(t);
    return k;
}

void InitAirTrace(OrgProjectStruct* trail) {
    if (traceSorted) return;
    if (!trail->Large) {
        Error("No Air trace object\n");
        return;
    }
    const OrgObjectStruct* m = trail->Large;
    std::vector<int> order(m->nVertices);
    for (int i = 0; i < m->nVertices; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [m](int a, int b) { return m->pVertices[a]->RZ > m->pVertices[b]->RZ; });
    int pairs = m->nVertices / 2;
    std::vector<std::array<int, 2>> list(pairs, {-1, -1});
    for (int k = 0; k < pairs * 2; ++k) {
        // Walks the order from its end, so pairs run from the lowest RZ up, and the sign of RX
        // picks the slot. With an odd vertex count the one with the highest RZ is left out.
        int v = order[m->nVertices - 1 - k];
        list[k / 2][m->pVertices[v]->RX < 0.0f ? 0 : 1] = v;
    }
    for (const auto& pair : list) {
        if (pair[0] < 0 || pair[1] < 0 || pairs == 0) {
            Error("AirTrace to short?\n");
            return;
        }
    }
    if (pairs == 0) {
        Error("AirTrace to short?\n");
        return;
    }
    TraceSortedVert = std::move(list);
    traceSorted = true;
}

void ClearAirTrace(OrgProjectStruct* trail) {
    TraceDataStruct* r = RecordOf(trail);
    if (!trail->Large || !r) return;
    if (!traceSorted) {
        Error(" TraceSortedVert list = NULL\n");
        return;
    }
    OrgProjectStruct* followed = Followed(trail);
    if (!followed) return;
    // Collapses the strip: the pairs land on one line across the trail's origin, which leaves it
    // no length.
    Vec3 W = Across(followed, r->Size);
    for (const auto& pair : TraceSortedVert) {
        SetVert(Vert(trail, pair[1]), W);
        SetVert(Vert(trail, pair[0]), -W);
    }
}

void CreateTrace(OrgProjectStruct* Project, float dX, float dY, float dZ, float r, float g, float b, float alpha,
                 float Dist2Next, float size) {
    if (FXLevel() < 63) return;
    int dummy = GetRelDummyProject(Project, dX, dY, dZ);
    if (dummy < 0) return;
    int t = CreateTrace_(Pro[dummy], UpdateAirTrace, Dist2Next, size);
    if (t < 0) return;
    ForceColorProject(t, static_cast<uint8_t>(alpha), 0x805, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                      static_cast<uint8_t>(b));
}

void CreateWaterTrace(OrgProjectStruct* Project, float dX, float dY, float dZ, float r, float g, float b,
                      float alpha, float Dist2Next, float size) {
    if (FXLevel() < 63) return;
    int dummy = GetRelDummyProject(Project, dX, dY, dZ);
    if (dummy < 0) return;
    Pro[dummy]->Flag |= PRO_BODY;
    int t = CreateTrace_(Pro[dummy], UpdateWaterTrace, Dist2Next, size);
    if (t < 0) return;
    Pro[t]->Flag |= PRO_BODY;
    ForceColorProject(t, static_cast<uint8_t>(alpha), 0x805, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                      static_cast<uint8_t>(b));
}

void UpdateAirTrace(OrgProjectStruct* trail) {
    if (!traceSorted) return;
    TraceDataStruct* r = RecordOf(trail);
    if (!r) {
        std::printf("TRACE:Exit no Effect\n");
        return;
    }
    if (!trail->Large) {
        std::printf("TRACE:Exit Large=0\n");
        return;
    }
    OrgProjectStruct* followed = Followed(trail);
    if (!followed || !(followed->Flag & PRO_INUSE)) {
        Die(trail, r);
        return;
    }
    Track(trail, r, followed, 1, false, nullptr);
}

void UpdateWaterTrace(OrgProjectStruct* trail) {
    if (!traceSorted) return;
    TraceDataStruct* r = RecordOf(trail);
    if (!r) {
        std::printf("TRACE:Exit no Effect\n");
        return;
    }
    if (!trail->Large) {
        std::printf("TRACE:Exit Large=0\n");
        return;
    }
    OrgProjectStruct* followed = Followed(trail);
    if (followed && (followed->Flag & PRO_INUSE) && !followed->Mother) {
        Error("No Mother\n");
        return;
    }
    if (!followed || !(followed->Flag & PRO_INUSE) || !followed->Mother->Player) {
        Die(trail, r);
        return;
    }
    OrgProjectStruct* boat = followed->Mother;
    // An empty boat resets the wake; Active 0 makes Track start it afresh under the next driver.
    if (!(boat->Player->Flags & PLAYER_OCCUPIED)) {
        r->Active = 0;
        ClearAirTrace(trail);
        CalcAlphaLarge(trail, 0.0f);
        Show(trail, false);
        return;
    }
    float s = SqrLengthR(&boat->Speed);
    // s is the squared speed: up to 5 the wake is invisible, 7 gives 40, and from 10 on it stays
    // at 100.
    float a = s <= 5.0f ? 0.0f : std::min(100.0f, (s - 5.0f) * 0.2f * 100.0f);
    if (a != r->alpha) {
        r->alpha = a;
        CalcAlphaLarge(trail, a);
    }
    Track(trail, r, followed, 2, true, boat);
}

void FadePartTrace(OrgProjectStruct* trail) {
    TraceDataStruct* r = RecordOf(trail);
    OrgObjectStruct* m = trail->Current;
    VertexStruct at = AsR(WorldOf(trail));
    if (r && m && Length2Camera(&at) == 0) {
        float step = r->alpha;
        // Below the step the faces drop straight to 0, because the byte would wrap. From 50 the
        // step is about 2.08, and truncation takes 3 a tick: 47, 44, down to 2, then 0.
        bool fades = m->nFaces > 0 && m->OrgpFaces[0]->alpha >= step;
        for (int i = 0; i < m->nFaces; ++i) {
            OrgFaceStruct* f = m->OrgpFaces[i];
            f->alpha = fades ? static_cast<uint8_t>(f->alpha - step) : 0;
        }
        return;
    }
    CalcAlphaLarge(trail, 0.0f);
}

void CalcAlphaLarge(OrgProjectStruct* p, float alpha) {
    if (!p->Large) return;
    for (int i = 0; i < p->Large->nFaces; ++i) p->Large->OrgpFaces[i]->alpha = static_cast<uint8_t>(alpha);
}

int TracePairs() { return static_cast<int>(TraceSortedVert.size()); }

void ResetTrailsForTest() {
    // The pair list stays: it is made once per process from the first ribbon.
    gFreeTrace = nullptr;
}
