#include "3dcode/Collide.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "3dcode/3Dlinking.h"
#include "3dcode/3Dmalloc.h"
#include "3dcode/3Dmath.h"
#include "3dcode/Actor.h"
#include "3dcode/Camera.h"
#include "3dcode/GameHooks.h"
#include "3dcode/Physics.h"
#include "3dcode/Vec3.h"
#include "system/Fatal.h"

BucketStruct* BucketMoving[BUCKET_CELLS][BUCKET_CELLS];
BucketStruct* BucketNotMoving[BUCKET_CELLS][BUCKET_CELLS];
BucketStruct* FreeBuckets = nullptr;

uint32_t* Matrix = nullptr;
int maxMatrix = 0;
uint32_t* PairList = nullptr;
int maxPairs = 0;
int nPairs = 0;

namespace {

// The first ResetCollisions empties both grids.
int Init = 1;

OrgProjectStruct* TopMother(OrgProjectStruct* p) {
    while (p->Mother) p = p->Mother;
    return p;
}

bool IsActorBody(const OrgProjectStruct* p) {
    return p->Player && p->Player->nProjects > 0 && p->Player->pProjects[0] == p->ProInx;
}

// An effect only this machine shows never touches what every machine computes:
// never a simulation project, and nothing at all while it hangs on one.
bool CosmeticApart(OrgProjectStruct* A, OrgProjectStruct* B) {
    bool a = IsCosmeticProject(A), b = IsCosmeticProject(B);
    if (a != b) return true;
    return a && (!IsCosmeticProject(TopMother(A)) || !IsCosmeticProject(TopMother(B)));
}

BucketStruct* TakeBucket() {
    if (!FreeBuckets) {
        // Blocks are never returned.
        auto* block = static_cast<BucketStruct*>(std::malloc(BUCKET_BLOCK * sizeof(BucketStruct)));
        if (!block) {
            Error("out of mem");
            return nullptr;
        }
        for (int i = 0; i < BUCKET_BLOCK - 1; ++i) block[i].Next = &block[i + 1];
        block[BUCKET_BLOCK - 1].Next = nullptr;
        FreeBuckets = block;
    }
    BucketStruct* b = FreeBuckets;
    FreeBuckets = b->Next;
    return b;
}

void PushBucket(BucketStruct*& head, OrgProjectStruct* p) {
    BucketStruct* b = TakeBucket();
    if (!b) return;
    b->Project = p;
    b->Last = head ? head->Last : b;
    b->Next = head;
    head = b;
}

// Truncation towards zero; values beyond the int range stay at its ends.
int TruncateToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT_MAX;
    if (f < -2147483648.0f) return INT_MIN;
    return static_cast<int>(f);
}

// The cells [first, last] of one axis of a box; first > last wraps through 15 to 0.
void AxisCells(float low, float high, int* first, int* last) {
    int k0 = TruncateToInt(low) >> BUCKET_SHIFT;
    int k1 = TruncateToInt(high) >> BUCKET_SHIFT;
    if (static_cast<long long>(k1) - k0 + 1 >= BUCKET_CELLS) {
        // A box as wide as the whole grid is in every cell of the axis; wrapping
        // would file it in fewer cells than it covers and lose pairs.
        *first = 0;
        *last = BUCKET_CELLS - 1;
        return;
    }
    *first = k0 & (BUCKET_CELLS - 1);
    *last = k1 & (BUCKET_CELLS - 1);
}

// The range a box [min, max] sweeps back over the last tick's motion.
void SweptRange(float min, float max, float speed, float* low, float* high) {
    if (speed < 0.0f) {
        *low = min;
        *high = max - speed;
    } else {
        *low = min - speed;
        *high = max;
    }
}

bool SweptRangesMeet(float min1, float max1, float speed1, float min2, float max2, float speed2) {
    float lo1, hi1, lo2, hi2;
    SweptRange(min1, max1, speed1, &lo1, &hi1);
    SweptRange(min2, max2, speed2, &lo2, &hi2);
    return lo1 <= hi2 && lo2 <= hi1;
}

void FileInCells(int x0, int x1, int z0, int z1, OrgProjectStruct* p) {
    constexpr int L = BUCKET_CELLS - 1;
    bool wrapX = x0 > x1, wrapZ = z0 > z1;
    if (!wrapX && !wrapZ) {
        AddToRangeOfBuckets(x0, x1, z0, z1, p);
    } else if (wrapX && !wrapZ) {
        AddToRangeOfBuckets(x0, L, z0, z1, p);
        AddToRangeOfBuckets(0, x1, z0, z1, p);
    } else if (!wrapX && wrapZ) {
        AddToRangeOfBuckets(x0, x1, z0, L, p);
        AddToRangeOfBuckets(x0, x1, 0, z1, p);
    } else {
        AddToRangeOfBuckets(x0, L, z0, L, p);
        AddToRangeOfBuckets(0, x1, z0, L, p);
        AddToRangeOfBuckets(x0, L, 0, z1, p);
        AddToRangeOfBuckets(0, x1, 0, z1, p);
    }
}

void TestPair(OrgProjectStruct* A, OrgProjectStruct* B) {
    uint8_t fa = A->CollisionFlag, fb = B->CollisionFlag;
    if (fa & fb & (COLL_LIFETIME | COLL_NOLAND | COLL_NOOBJECTS)) return;
    if (((fa & COLL_NOOBJECTS) && (fb & COLL_MOVING)) || ((fb & COLL_NOOBJECTS) && (fa & COLL_MOVING))) return;
    if (fa & fb & COLL_SHOT) return;
    if (A->Flag & B->Flag & PRO_NOIMPULSE) return;
    if (A->Player && A->Player == B->Player) return;
    if (CosmeticApart(A, B)) return;

    int low = std::min(A->ProInx, B->ProInx), high = std::max(A->ProInx, B->ProInx);
    size_t word = static_cast<size_t>(low) * static_cast<size_t>(maxMatrix / 32) + static_cast<size_t>(high / 32);
    uint32_t bit = 1u << (high % 32);
    if (Matrix[word] & bit) return;  // tested in another cell this tick
    Matrix[word] |= bit;
    if (nPairs >= maxPairs) {
        void* grown = std::realloc(PairList, static_cast<size_t>(maxPairs + 128) * sizeof(uint32_t));
        if (!grown) {
            Error("Could not resize PairList.");
            return;
        }
        PairList = static_cast<uint32_t*>(grown);
        maxPairs += 128;
        std::printf("Increasing pairmax: %d %d\n", nPairs, maxPairs);
    }
    PairList[nPairs++] = static_cast<uint32_t>(word);
    A->ExplodeFunctionValue = EXPLODE_NOT_ASKED;
    B->ExplodeFunctionValue = EXPLODE_NOT_ASKED;
    DetectCollision(A, B);
}

// P takes Q as the carrier of its shadow when P is the smaller one and stands higher
// than Q's lowest point, and Q is the nearest such project so far.
void ChooseShadowCarrier(OrgProjectStruct* P, OrgProjectStruct* Q) {
    if (!(P->OrgRadiusR < Q->OrgRadiusR && P->Position.RY < Q->Position.RY + Q->RadiusR &&
          !(Q->Flag & PRO_NOIMPULSE)))
        return;
    auto sqrDistanceXZ = [P](const OrgProjectStruct* o) {
        float dx = o->Position.RX - P->Position.RX, dz = o->Position.RZ - P->Position.RZ;
        return dx * dx + dz * dz;
    };
    if (P->CastShadowIndex <= 0 || P->CastShadowIndex >= PMax ||
        sqrDistanceXZ(Q) < sqrDistanceXZ(Pro[P->CastShadowIndex]))
        P->CastShadowIndex = Q->ProInx;
}

// A project's script, through the game's hooks: without them no script has code.
bool ScriptHasCode(const ScriptInstanceStruct* instance) {
    return gGameHooks.ScriptHasCode && gGameHooks.ScriptHasCode(instance);
}

FuncInfoStruct* FindScriptFunction(const ScriptInstanceStruct* instance, const char* name) {
    return gGameHooks.FindScriptFunction ? gGameHooks.FindScriptFunction(instance, name) : nullptr;
}

void CallScriptFunction(ScriptInstanceStruct* instance, FuncInfoStruct* function, const float* args, int nArgs) {
    if (gGameHooks.CallScriptFunction) gGameHooks.CallScriptFunction(instance, function, args, nArgs);
}

// Both hit handlers of an item contact; their answers are not used.
void CallItemHandlers(OrgProjectStruct* item, OrgProjectStruct* toucher) {
    VertexStruct scratch{};
    if (toucher->ExplodeFunction) toucher->ExplodeFunction(toucher, item, 0.0f, &scratch, &scratch);
    if (item->ExplodeFunction) item->ExplodeFunction(item, toucher, 0.0f, &scratch, &scratch);
}

// The pick-up of a world item. Returns 1 when the pair test ends here; 0 when the
// item (or no item) meets the other project as an ordinary project.
int TouchItem(OrgProjectStruct* item, OrgProjectStruct* toucher) {
    if (!(item->Flag & PRO_WORLDITEM)) return 0;
    ScriptInstanceStruct* instance = item->pScriptInstance;
    if (instance && ScriptHasCode(instance)) {
        FuncInfoStruct* hook = FindScriptFunction(instance, "HitItem");
        if (!hook) return 0;
        if (!IsActorBody(toucher)) return 1;
        OrgPlayerStruct* actor = toucher->Player;
        int kind, number = -1;
        if ((actor->Flags & PLAYER_VEHICLE) && (actor->Flags & PLAYER_OCCUPIED)) {
            kind = 2;  // a vehicle with somebody inside: no player number
        } else if (actor->Flags & PLAYER_VEHICLE) {
            return 1;
        } else {
            for (int i = 0; i < nPlayers && number < 0; ++i)
                if (pPlayers[i] == actor) number = i;
            if (number < 0) return 1;
            bool local = localPlayer >= 0 && localPlayer < nPlayers && pPlayers[localPlayer] == actor;
            kind = local ? 0 : 1;
        }
        const float args[3] = {static_cast<float>(toucher->ProInx), static_cast<float>(kind),
                               static_cast<float>(number)};
        CallScriptFunction(instance, hook, args, 3);
    }
    CallItemHandlers(item, toucher);
    return 1;
}

// Merges a new value into a correction component: pushes the same way give the
// largest, opposite pushes add up.
float Merge(float c, float a) {
    if (c >= 0.0f) return a > 0.0f ? std::max(c, a) : c + a;
    return a < 0.0f ? std::min(c, a) : c + a;
}

// The unit normal of a face over the P triples of its first three vertices,
// pointing into the solid that owns the face; false when it has no length.
bool FaceNormal(const OrgFaceStruct* face, Vec3* normal) {
    Vec3 a = GetP(*face->pVertices[0]), b = GetP(*face->pVertices[1]), c = GetP(*face->pVertices[2]);
    Vec3 n = Cross(c - b, b - a);
    float length = Length(n);
    if (length == 0.0f) return false;
    *normal = {n.x / length, n.y / length, n.z / length};
    return true;
}

// Moves the position of the last transform of the project and its subtree.
void ShiftDetectPosition(OrgProjectStruct* p, Vec3 d) {
    SetP(p->DetectPosition, GetP(p->DetectPosition) + d);
    for (int i = 0; i < p->nChilds; ++i)
        if (p->pChilds[i]) ShiftDetectPosition(p->pChilds[i], d);
}

}  // namespace

void SetCollisionFlags(OrgProjectStruct* p) {
    uint8_t flags = 0;
    if (p->EventStart != -1) flags |= COLL_LIFETIME;
    if ((p->Flag & (PRO_HITLAND | PRO_MOVES)) != (PRO_HITLAND | PRO_MOVES)) flags |= COLL_NOLAND;
    if (!(p->Flag & PRO_HITOBJECTS)) flags |= COLL_NOOBJECTS;
    if (p->Flag & (PRO_MOVES | PRO_ROTATES)) flags |= COLL_MOVING;
    if ((p->Detect && p->Detect->nVertices == 0) || !(p->Flag & (PRO_HITOBJECTS | PRO_HITLAND)) ||
        !(p->Flag & PRO_INUSE))
        flags |= COLL_NONE;
    if (p->Type & 0x01) flags |= COLL_SHOT;
    p->CollisionFlag = flags;
    AdjustEnumerateProject(p);
}

void ProjectPositionToDetectSpace(OrgProjectStruct* p) {
    if (!(p->Flag & PRO_PLACED)) {
        p->DetectPosition.RX = p->DetectPosition.PX;
        p->DetectPosition.RY = p->DetectPosition.PY;
        p->DetectPosition.RZ = p->DetectPosition.PZ;
    }
    VertexStruct world = AsR(GetR(p->Position));
    AddMotherPosition(p, &world);
    SetP(p->DetectPosition, GetR(world));
    // No sweep across a teleport.
    if (p->Flag & PRO_PLACED) SetR(p->DetectPosition, GetR(world));
    p->Flag &= ~PRO_PLACED;
}

void ProjectToDetectSpace(OrgProjectStruct* p) {
    if (!p->Detect || p->DetectRotated == 1) return;
    p->DetectRotated = 1;
    ProjectPositionToDetectSpace(p);
    Vec3 at = GetP(p->DetectPosition);
    Vec3 lo = at, hi = at;
    Vec3 right = GetR(p->Right), up = GetR(p->Up), dof = GetR(p->Dof);
    OrgObjectStruct* mesh = p->Detect;
    for (int i = 0; i < mesh->nVertices; ++i) {
        VertexStruct* v = mesh->pVertices[i];
        Vec3 w = at + v->RX * right + v->RY * up + v->RZ * dof;
        SetP(*v, w);
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
    p->DetectMin = {lo.x, lo.y, lo.z};
    p->DetectMax = {hi.x, hi.y, hi.z};
}

void ResetMatrix() {
    if (PMax > maxMatrix) {
        int size = (PMax / 128 + 1) * 128;
        size_t words = static_cast<size_t>(size / 32) * static_cast<size_t>(size);
        void* grown = std::realloc(Matrix, words * sizeof(uint32_t));
        if (!grown) {
            Error("Could not resize CollisionMatrix.");
            return;
        }
        Matrix = static_cast<uint32_t*>(grown);
        maxMatrix = size;
        std::memset(Matrix, 0, words * sizeof(uint32_t));
        std::printf("Increasing matrix: PMax:%d Matrix:%d\n", PMax, maxMatrix);
        nPairs = 0;
        return;
    }
    for (int i = 0; i < nPairs; ++i) Matrix[PairList[i]] = 0;
    nPairs = 0;
}

void AddToBucketMoving(int x, int z, OrgProjectStruct* p) { PushBucket(BucketMoving[x][z], p); }
void AddToBucketNotMoving(int x, int z, OrgProjectStruct* p) { PushBucket(BucketNotMoving[x][z], p); }

void AddToRangeOfBuckets(int MinX, int MaxX, int MinZ, int MaxZ, OrgProjectStruct* p) {
    bool moving = p->Flag & PRO_MOVES;
    for (int x = MinX; x <= MaxX; ++x)
        for (int z = MinZ; z <= MaxZ; ++z) {
            if (moving)
                AddToBucketMoving(x, z, p);
            else
                AddToBucketNotMoving(x, z, p);
        }
}

void ResetCollisions() {
    if (Init == 1) {
        std::memset(BucketMoving, 0, sizeof BucketMoving);
        std::memset(BucketNotMoving, 0, sizeof BucketNotMoving);
        Init = 0;
    }
    ResetMatrix();
    // Every chain goes back to the free list whole.
    for (auto* grid : {&BucketMoving, &BucketNotMoving})
        for (auto& column : *grid)
            for (BucketStruct*& head : column)
                if (head) {
                    head->Last->Next = FreeBuckets;
                    FreeBuckets = head;
                    head = nullptr;
                }

    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        if (p->Player) p->Player->Flags &= static_cast<uint16_t>(~PLAYER_HIT);
        if ((p->CollisionFlag & COLL_NONE) || !p->Detect) continue;
        ProjectToDetectSpace(p);
        float x0, x1, z0, z1;
        SweptRange(p->DetectMin.X, p->DetectMax.X, p->Speed.RX, &x0, &x1);
        SweptRange(p->DetectMin.Z, p->DetectMax.Z, p->Speed.RZ, &z0, &z1);
        int cx0, cx1, cz0, cz1;
        AxisCells(x0, x1, &cx0, &cx1);
        AxisCells(z0, z1, &cz0, &cz1);
        FileInCells(cx0, cx1, cz0, cz1, p);
    }

    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        if (p->CollisionFlag & COLL_NONE) continue;
        p->PresentGrip &= GRIP_SLIDING;  // only the sliding bit lives on
        p->nCollisions = 0.0f;
        p->CastShadowIndex = -1;
        SetR(p->CollisionNormal, {0.0f, 0.0f, 0.0f});
        SetR(p->CollisionNormalSpeed, {0.0f, 0.0f, 0.0f});
        SetP(p->CollisionNormalSpeed, {0.0f, 0.0f, 0.0f});
    }
}

void DetectObjectCollisions() {
    for (int x = 0; x < BUCKET_CELLS; ++x)
        for (int z = 0; z < BUCKET_CELLS; ++z)
            for (BucketStruct* a = BucketMoving[x][z]; a; a = a->Next) {
                for (BucketStruct* b = a->Next; b; b = b->Next) TestPair(a->Project, b->Project);
                for (BucketStruct* b = BucketNotMoving[x][z]; b; b = b->Next) TestPair(a->Project, b->Project);
            }
}

void DetectCollisions() {
    for (OrgProjectStruct* p = FirstEnumerated; p;) {
        OrgProjectStruct* next = p->NextEnumed;
        SetCollisionFlags(p);
        p = next;
    }
    DetectObjectCollisions();
    DetectLandCollisions();
    // Push every moving project out of what it went into. The next sweep starts
    // where the project then stands: starting it from the place before the push
    // would start it inside or behind what was hit. An object that pushes a body
    // down (its underside over a body pressed under it) never pushes the body's
    // centre into the land: from there the land would no longer hold it.
    for (OrgProjectStruct* p = FirstEnumerated; p; p = p->NextEnumed) {
        if (!(p->Flag & PRO_MOVES)) continue;
        Vec3 push = -GetR(p->PosAdjust);
        push.y = LandLimitedDrop(p, push.x, push.y, push.z);
        MoveProject(p, push.x, push.y, push.z);
        ShiftDetectPosition(p, push);
        SetR(p->PosAdjust, {0.0f, 0.0f, 0.0f});
    }
}

int DetectCollision(OrgProjectStruct* Project1, OrgProjectStruct* Project2) {
    OrgProjectStruct* T1 = TopMother(Project1);
    OrgProjectStruct* T2 = TopMother(Project2);
    if (!SweptRangesMeet(Project1->DetectMin.X, Project1->DetectMax.X, T1->Speed.RX, Project2->DetectMin.X,
                         Project2->DetectMax.X, T2->Speed.RX) ||
        !SweptRangesMeet(Project1->DetectMin.Z, Project1->DetectMax.Z, T1->Speed.RZ, Project2->DetectMin.Z,
                         Project2->DetectMax.Z, T2->Speed.RZ))
        return 0;
    ChooseShadowCarrier(Project1, Project2);
    ChooseShadowCarrier(Project2, Project1);
    if (!SweptRangesMeet(Project1->DetectMin.Y, Project1->DetectMax.Y, T1->Speed.RY, Project2->DetectMin.Y,
                         Project2->DetectMax.Y, T2->Speed.RY))
        return 0;
    if (TouchItem(Project1, Project2) || TouchItem(Project2, Project1)) return 0;

    // B is the shot when there is one, else the moving or the smaller one.
    OrgProjectStruct* A = Project1;
    OrgProjectStruct* B = Project2;
    if (Project1->Type & 0x01) {
        std::swap(A, B);
    } else if ((T1->Flag & PRO_MOVES) && (!(T2->Flag & PRO_MOVES) || Project2->RadiusR > Project1->RadiusR)) {
        std::swap(A, B);
        if (A->Type & 0x01) std::swap(A, B);
    }
    CheckProject(A, B);
    if (A->DataIndex == B->DataIndex) CheckProject(B, A);
    return 1;
}

void CheckProject(OrgProjectStruct* Project1, OrgProjectStruct* Project2) {
    OrgObjectStruct* faces = Project1->Detect;
    OrgObjectStruct* points = Project2->Detect;
    if (!faces || !points || faces->nVertices == 0 || points->nVertices == 0) {
        Error("0 vertices in detect.");
        return;
    }
    // Every vertex path starts at the project's previous position.
    VertexStruct start{};
    SetP(start, GetR(Project2->DetectPosition));
    for (int f = 0; f < faces->nFaces; ++f) {
        const OrgFaceStruct* face = faces->pFaces[f];
        Vec3 n;
        if (!FaceNormal(face, &n)) {
            std::printf("CheckProject face is zero in size:\n");
            if (Project1->DetectRotated == 0) std::printf("DetectRotated == FALSE.\n");
            std::printf("Position: %f %f %f\n", Project1->Position.RX, Project1->Position.RY, Project1->Position.RZ);
            std::printf("DataIndex: %d\n", Project1->DataIndex);
            Vec3 a = GetR(*face->pVertices[0]), b = GetR(*face->pVertices[1]), c = GetR(*face->pVertices[2]);
            if (Length(Cross(c - b, b - a)) == 0.0f) std::printf("Length of .R is also 0.");
            Error("Collisiondetection size 0 in CheckProject().");
            return;
        }
        VertexStruct normal{};
        SetR(normal, n);
        SetP(normal, n);
        for (int i = 0; i < points->nVertices; ++i)
            ImpulseFromFaceOnEdge(Project1, face, &normal, Project2, &start, points->pVertices[i]);
    }
}

uint8_t IntersectFaceAndEdge(const OrgFaceStruct* face, const VertexStruct* normal, const VertexStruct* start,
                             const VertexStruct* end, VertexStruct* intersection, float* depth) {
    Vec3 S = GetP(*start), E = GetP(*end), N = GetP(*normal);
    Vec3 D = E - S;
    if (D.x == 0.0f && D.y == 0.0f && D.z == 0.0f) return 0;
    Vec3 q = GetP(*face->pVertices[0]);
    float d = Dot(q - E, N);
    if (d > 0.0f) return 0;  // the end is not past the plane
    float s = Dot(q - S, N);
    if (s <= 0.0f) return 0;  // the start is not before the plane
    float den = Dot(D, N);
    if (den == 0.0f) {
        Error("Obviously a necesseary check!");
        return 0;
    }
    Vec3 I = S + (s / den) * D;
    // Inside when the edge values that are not zero all have one sign. Taking a
    // zero value as the reference would let a point on the line through that
    // edge count as inside wherever it lies.
    bool positive = false, negative = false;
    int n = face->nVertices;
    for (int k = 0; k < n; ++k) {
        Vec3 a = GetP(*face->pVertices[k]);
        Vec3 b = GetP(*face->pVertices[(k + 1) % n]);
        float value = Dot(Cross(a - I, a - b), N);
        if (value > 0.0f) positive = true;
        if (value < 0.0f) negative = true;
        if (positive && negative) return 0;
    }
    SetP(*intersection, I);
    *depth = -d;
    return 1;
}

uint8_t ImpulseFromFaceOnEdge(OrgProjectStruct* P1, const OrgFaceStruct* face, VertexStruct* normal,
                              OrgProjectStruct* P2, const VertexStruct* start, const VertexStruct* end) {
    VertexStruct hit{};
    float depth = 0.0f;
    if (!IntersectFaceAndEdge(face, normal, start, end, &hit, &depth)) return 0;
    OrgProjectStruct* T1 = TopMother(P1);
    OrgProjectStruct* T2 = TopMother(P2);
    Vec3 Vr = GetR(T2->Speed) - GetR(T1->Speed);
    Vec3 at = GetP(hit);
    VertexStruct lever1{}, lever2{};
    SetP(lever1, at - GetR(T1->Position));
    SetP(lever2, at - GetR(T2->Position));
    if ((T1->Flag & PRO_MOVES) && T1->Mass < 10.0f * T2->Mass) {
        // Each body takes the other's share of the mass.
        float k = T1->Mass / (T1->Mass + T2->Mass);
        VertexStruct speed2 = AsR(k * Vr), speed1 = AsR((k - 1.0f) * Vr);
        Impulse(T2, P2, T1, P1, &speed2, normal, &lever2, k * depth);
        Impulse(T1, P1, T2, P2, &speed1, normal, &lever1, (k - 1.0f) * depth);
    } else {
        // The face owner does not give way; it only hears of the contact.
        VertexStruct speed2 = AsR(Vr), still{};
        Impulse(T2, P2, T1, P1, &speed2, normal, &lever2, depth);
        Impulse(T1, P1, T2, P2, &still, normal, &lever1, 0.0f);
    }
    return 1;
}

void Impulse(OrgProjectStruct* IOP, OrgProjectStruct* HOP, OrgProjectStruct* IFP, OrgProjectStruct* HFP,
             const VertexStruct* HitSpeed, VertexStruct* HitNormal, VertexStruct* HitLocalPosition, float PassedBy) {
    Vec3 N = GetR(*HitNormal);
    Vec3 r = GetP(*HitLocalPosition);
    Vec3 v = ProjR(-GetR(*HitSpeed), N);
    // The speed change wanted at the contact point, along the normal.
    VertexStruct wanted{}, along{};
    SetP(wanted, Cross(GetP(IOP->Speed), r) + v);
    ProjectP(&wanted, HitNormal, &along);
    Vec3 u = GetP(along);

    if (HOP->ExplodeFunctionValue == EXPLODE_NOT_ASKED) {
        if (HOP->ExplodeFunction) {
            HOP->ExplodeFunctionValue =
                static_cast<int8_t>(HOP->ExplodeFunction(HOP, HFP, SqrLength(u), HitLocalPosition, HitNormal));
            ++DorvCounter;
        } else {
            HOP->ExplodeFunctionValue = 1;
        }
        ScriptInstanceStruct* instance = HOP->pScriptInstance;
        if (instance && ScriptHasCode(instance) && HFP->ProInx != gLandScape &&
            ((HOP->Flag & PRO_NOIMPULSE) || HFP->Type == 1 || gPacketCounter % 8 == 0)) {
            FuncInfoStruct* touched = FindScriptFunction(instance, "touched");
            if (touched) {
                const float args[4] = {static_cast<float>(HFP->ProInx), HitNormal->PX, HitNormal->PY, HitNormal->PZ};
                CallScriptFunction(instance, touched, args, 4);
            }
        }
    }

    if (HOP->ExplodeFunctionValue == 0 || PassedBy == 0.0f || (HOP->Flag & PRO_NOIMPULSE) ||
        (HFP->Flag & PRO_NOIMPULSE))
        return;
    float n = std::trunc(IOP->nCollisions);
    auto mean = [n](Vec3 x, Vec3 y) {
        return Vec3{(n * x.x + y.x) / (n + 1.0f), (n * x.y + y.y) / (n + 1.0f), (n * x.z + y.z) / (n + 1.0f)};
    };
    if (HOP->Flag & PRO_MOVES) {
        Vec3 push = PassedBy * N;
        IOP->PosAdjust.RX = Merge(IOP->PosAdjust.RX, push.x);
        IOP->PosAdjust.RY = Merge(IOP->PosAdjust.RY, push.y);
        IOP->PosAdjust.RZ = Merge(IOP->PosAdjust.RZ, push.z);
        IOP->PosAdjust.PX = Merge(IOP->PosAdjust.PX, v.x);
        IOP->PosAdjust.PY = Merge(IOP->PosAdjust.PY, v.y);
        IOP->PosAdjust.PZ = Merge(IOP->PosAdjust.PZ, v.z);
        SetR(IOP->SpeedAdjust, mean(GetR(IOP->SpeedAdjust), u));
    }
    if (HOP->Flag & PRO_ROTATES) SetP(IOP->SpeedAdjust, mean(GetP(IOP->SpeedAdjust), Cross(u, r)));
    if (HOP->Flag & PRO_MOVES) {
        SetR(IOP->CollisionNormal, GetR(IOP->CollisionNormal) - N);
        SetR(IOP->CollisionNormalSpeed,
             mean(GetR(IOP->CollisionNormalSpeed), GetR(IFP->Speed) + GetR(IFP->Acceleration)));
        SetP(IOP->CollisionNormalSpeed,
             mean(GetP(IOP->CollisionNormalSpeed), GetP(IFP->Speed) + GetP(IFP->Acceleration)));
        IOP->PresentGrip |= IOP->PermanentGrip;
    }
    IOP->nCollisions += 1.0f;
}
