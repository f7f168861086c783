#include "engine/3dcode/Collide.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/3dcode/3Dlinking.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/3dcode/3Dmath.h"
#include "engine/3dcode/Actor.h"
#include "engine/3dcode/Camera.h"
#include "engine/3dcode/GameHooks.h"
#include "engine/3dcode/Physics.h"
#include "engine/3dcode/Vec3.h"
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

// Counts the hit handlers and scripts the pass has called: only they can move a
// project or change its speed while the pairs are tested.
uint32_t CallsOut = 0;

// The hit handlers known to change no project: calling one is no call out.
constexpr int kMaxQuietHandlers = 8;
ExplodeFunctionType QuietHandlers[kMaxQuietHandlers];
int nQuietHandlers = 0;

bool IsQuietHandler(ExplodeFunctionType f) {
    for (int i = 0; i < nQuietHandlers; ++i)
        if (QuietHandlers[i] == f) return true;
    return false;
}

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

// The rules by which two projects never meet.
bool MayMeet(OrgProjectStruct* A, OrgProjectStruct* B) {
    uint8_t fa = A->CollisionFlag, fb = B->CollisionFlag;
    if (fa & fb & (COLL_LIFETIME | COLL_NOLAND | COLL_NOOBJECTS)) return false;
    if (((fa & COLL_NOOBJECTS) && (fb & COLL_MOVING)) || ((fb & COLL_NOOBJECTS) && (fa & COLL_MOVING))) return false;
    if (fa & fb & COLL_SHOT) return false;
    if (A->Flag & B->Flag & PRO_NOIMPULSE) return false;
    if (A->Player && A->Player == B->Player) return false;
    return !CosmeticApart(A, B);
}

// The pair's word in the matrix and its bit there.
size_t PairWord(const OrgProjectStruct* A, const OrgProjectStruct* B, uint32_t* bit) {
    int low = std::min(A->ProInx, B->ProInx), high = std::max(A->ProInx, B->ProInx);
    *bit = 1u << (high % 32);
    return static_cast<size_t>(low) * static_cast<size_t>(maxMatrix / 32) + static_cast<size_t>(high / 32);
}

bool PairMarked(const OrgProjectStruct* A, const OrgProjectStruct* B) {
    uint32_t bit;
    return Matrix[PairWord(A, B, &bit)] & bit;
}

// Marks the pair as tested this tick; false when it was already.
bool MarkPair(const OrgProjectStruct* A, const OrgProjectStruct* B) {
    uint32_t bit;
    size_t word = PairWord(A, B, &bit);
    if (Matrix[word] & bit) return false;  // tested in another cell this tick
    Matrix[word] |= bit;
    if (nPairs >= maxPairs) {
        void* grown = std::realloc(PairList, static_cast<size_t>(maxPairs + 128) * sizeof(uint32_t));
        if (!grown) {
            Error("Could not resize PairList.");
            return false;
        }
        PairList = static_cast<uint32_t*>(grown);
        maxPairs += 128;
        std::printf("Increasing pairmax: %d %d\n", nPairs, maxPairs);
    }
    PairList[nPairs++] = static_cast<uint32_t>(word);
    return true;
}

void TestPair(OrgProjectStruct* A, OrgProjectStruct* B) {
    if (!MayMeet(A, B) || !MarkPair(A, B)) return;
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
    ++CallsOut;
    if (gGameHooks.CallScriptFunction) gGameHooks.CallScriptFunction(instance, function, args, nArgs);
}

// Both hit handlers of an item contact; their answers are not used.
void CallItemHandlers(OrgProjectStruct* item, OrgProjectStruct* toucher) {
    VertexStruct scratch{};
    ++CallsOut;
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

void DeclareQuietHitHandler(ExplodeFunctionType handler) {
    if (!handler || IsQuietHandler(handler)) return;
    if (nQuietHandlers == kMaxQuietHandlers) {
        Error("Too many quiet hit handlers.");
        return;
    }
    QuietHandlers[nQuietHandlers++] = handler;
}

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

namespace {

// The nodes of each cell's chains, and the pairs the cells would test, kept as
// the chains are filed, so that a pass knows at once whether the cells serve.
int MovingInCell[BUCKET_CELLS][BUCKET_CELLS], StillInCell[BUCKET_CELLS][BUCKET_CELLS];
int64_t CellPairs = 0;

}  // namespace

void AddToBucketMoving(int x, int z, OrgProjectStruct* p) {
    PushBucket(BucketMoving[x][z], p);
    CellPairs += MovingInCell[x][z] + StillInCell[x][z];
    ++MovingInCell[x][z];
}
void AddToBucketNotMoving(int x, int z, OrgProjectStruct* p) {
    PushBucket(BucketNotMoving[x][z], p);
    CellPairs += MovingInCell[x][z];
    ++StillInCell[x][z];
}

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
    for (int x = 0; x < BUCKET_CELLS; ++x)
        for (int z = 0; z < BUCKET_CELLS; ++z)
            for (BucketStruct** head : {&BucketMoving[x][z], &BucketNotMoving[x][z]})
                if (*head) {
                    (*head)->Last->Next = FreeBuckets;
                    FreeBuckets = *head;
                    *head = nullptr;
                    MovingInCell[x][z] = StillInCell[x][z] = 0;
                }
    CellPairs = 0;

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

int64_t CollisionFineGridAbove = 2048;

namespace {

// ---- Pairs through a finer grid beside the cells ----
//
// The cells pair every two projects of a cell, which costs the square of their
// number when many share one, though few of them are near each other. A pair
// goes on to the narrow phase only where the swept boxes of the two meet in X
// and Z; until then its test does nothing but mark the pair as tested. So when
// the cells hold many pairs, the pairs whose boxes meet are found through a
// grid of finer cells, and tested in the order the cells test them: cell by
// cell, in each the projects of the moving chain in turn, each against the rest
// of the moving chain and then the motionless chain. The same pairs meet in the
// same order, with the same results.
//
// A hit handler or a script that runs during the pass may move a project, give
// it a speed or hang it on another: the boxes are then looked at again, and the
// pairs of a project whose box has changed are found again for the rest of the
// pass (and those the cells would have marked as tested already, marked).

constexpr float kFineCell = 64.0f;
// A box over more fine cells than this is met against every project instead.
constexpr int64_t kFineCellsMax = 64;
// Beyond this the fine cells' numbers would not fit their key.
constexpr float kFineReach = 1.0e9f;
constexpr int kPositionBits = 24;

// A project's place in one cell's chain.
struct CellNode {
    int32_t owner;  // the filed project
    int32_t position;
    uint8_t cell;  // x * 16 + z
    bool moving;
};

// A box as the narrow phase sweeps it, in X and Z.
struct SweptBox {
    float x0, x1, z0, z1;
};

// A filed project: its fine cells, and its nodes in the cells, in cell order.
struct FiledProject {
    OrgProjectStruct* project;
    int64_t fx0, fx1, fz0, fz1;
    int32_t firstNode, nNodes;
    uint8_t lastCell;
    bool big;    // over too many fine cells
    bool never;  // a box that meets nothing (NaN)
};

struct PairEntry {
    uint64_t key;  // where the cells test it: cell, outer position, chain, inner position
    OrgProjectStruct* outer;
    OrgProjectStruct* inner;
};

struct FineEntry {
    uint64_t cell;
    int32_t filed;
};

std::vector<CellNode> gathered, nodes;
std::vector<FiledProject> filed;
std::vector<SweptBox> boxes, before;
std::vector<int32_t> filedOf, changed;
std::vector<uint32_t> filedStamp;
uint32_t stampNow = 0;
std::vector<FineEntry> fine, fineSorted;
std::vector<uint32_t> fineStarts;
std::vector<PairEntry> entries, later;

bool LaterFirst(const PairEntry& a, const PairEntry& b) { return a.key > b.key; }

SweptBox BoxOf(OrgProjectStruct* p) {
    OrgProjectStruct* top = TopMother(p);
    SweptBox b;
    SweptRange(p->DetectMin.X, p->DetectMax.X, top->Speed.RX, &b.x0, &b.x1);
    SweptRange(p->DetectMin.Z, p->DetectMax.Z, top->Speed.RZ, &b.z0, &b.z1);
    return b;
}

bool SameBox(const SweptBox& a, const SweptBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The narrow phase's first test, on the boxes of the two.
bool BoxesMeet(const SweptBox& a, const SweptBox& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

void FineCells(FiledProject& f, const SweptBox& b) {
    f.never = !(b.x0 <= b.x1 && b.z0 <= b.z1);
    f.big = false;
    if (f.never) return;
    if (!(b.x0 > -kFineReach && b.x1 < kFineReach && b.z0 > -kFineReach && b.z1 < kFineReach)) {
        f.big = true;
        return;
    }
    f.fx0 = static_cast<int64_t>(std::floor(b.x0 / kFineCell));
    f.fx1 = static_cast<int64_t>(std::floor(b.x1 / kFineCell));
    f.fz0 = static_cast<int64_t>(std::floor(b.z0 / kFineCell));
    f.fz1 = static_cast<int64_t>(std::floor(b.z1 / kFineCell));
    f.big = (f.fx1 - f.fx0 + 1) * (f.fz1 - f.fz0 + 1) > kFineCellsMax;
}

// The test the cells make of two nodes of one cell, with its key; false when
// they make none (both motionless).
bool TestOf(const CellNode& a, const CellNode& b, PairEntry* e) {
    if (!a.moving && !b.moving) return false;
    // The outer is the moving one, or of two moving the earlier in the chain.
    bool aOuter = a.moving && (!b.moving || a.position < b.position);
    const CellNode& outer = aOuter ? a : b;
    const CellNode& inner = aOuter ? b : a;
    uint64_t chain = inner.moving ? 0 : 1;
    e->key = uint64_t{outer.cell} << (2 * kPositionBits + 1) | uint64_t(outer.position) << (kPositionBits + 1) |
             chain << kPositionBits | uint64_t(inner.position);
    e->outer = filed[outer.owner].project;
    e->inner = filed[inner.owner].project;
    return true;
}

// Every test the cells make of the two.
template <class F>
void CellTests(const FiledProject& p, const FiledProject& q, F f) {
    const CellNode *a = nodes.data() + p.firstNode, *aEnd = a + p.nNodes;
    const CellNode *b = nodes.data() + q.firstNode, *bEnd = b + q.nNodes;
    while (a < aEnd && b < bEnd) {
        if (a->cell < b->cell) {
            ++a;
        } else if (b->cell < a->cell) {
            ++b;
        } else {
            PairEntry e;
            if (TestOf(*a, *b, &e)) f(e);
            ++a;
            ++b;
        }
    }
}

void AddTests(int i, int j) {
    CellTests(filed[i], filed[j], [](const PairEntry& e) { entries.push_back(e); });
}

// Files the chains' nodes by project. False when the cells serve as well (few
// pairs), or cannot be followed here (a project twice in one cell, or a chain
// too long for the keys).
bool GatherChains() {
    if (CellPairs <= CollisionFineGridAbove) return false;
    gathered.clear();
    filed.clear();
    if (static_cast<int>(filedOf.size()) < PMax) {
        filedOf.resize(PMax);
        filedStamp.resize(PMax, 0);
    }
    if (++stampNow == 0) {
        std::fill(filedStamp.begin(), filedStamp.end(), 0u);
        stampNow = 1;
    }
    for (int x = 0; x < BUCKET_CELLS; ++x)
        for (int z = 0; z < BUCKET_CELLS; ++z) {
            auto cell = static_cast<uint8_t>(x * BUCKET_CELLS + z);
            for (int chain = 0; chain < 2; ++chain) {
                int32_t position = 0;
                for (BucketStruct* b = chain == 0 ? BucketMoving[x][z] : BucketNotMoving[x][z]; b; b = b->Next) {
                    OrgProjectStruct* p = b->Project;
                    int k = p->ProInx;
                    if (k < 0 || k >= PMax || Pro[k] != p || position >= (1 << kPositionBits)) return false;
                    if (filedStamp[k] != stampNow) {
                        filedStamp[k] = stampNow;
                        filedOf[k] = static_cast<int32_t>(filed.size());
                        filed.push_back(FiledProject{p, 0, 0, 0, 0, 0, 0, 0, false, false});
                    }
                    int32_t owner = filedOf[k];
                    FiledProject& f = filed[owner];
                    if (f.nNodes > 0 && f.lastCell == cell) return false;  // twice in this cell
                    f.lastCell = cell;
                    ++f.nNodes;
                    gathered.push_back({owner, position++, cell, chain == 0});
                }
            }
        }
    // Each project's nodes together, in cell order.
    int32_t at = 0;
    for (FiledProject& f : filed) {
        f.firstNode = at;
        at += f.nNodes;
        f.nNodes = 0;
    }
    nodes.resize(gathered.size());
    for (const CellNode& n : gathered) {
        FiledProject& f = filed[n.owner];
        nodes[f.firstNode + f.nNodes++] = n;
    }
    return true;
}

// The fine entries by cell, those of one cell by filed project. They were
// made in the order of the filed projects, so where the cells in use span a
// small rectangle a stable count by cell puts them in that order; otherwise
// they are sorted.
void SortFine() {
    if (fine.empty()) return;
    uint64_t x0 = UINT64_MAX, x1 = 0, z0 = UINT64_MAX, z1 = 0;
    for (const FineEntry& e : fine) {
        uint64_t x = e.cell >> 32, z = e.cell & 0xffffffffu;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        z0 = std::min(z0, z);
        z1 = std::max(z1, z);
    }
    uint64_t width = z1 - z0 + 1, span = (x1 - x0 + 1) * width;  // each below 2^32
    if (x1 - x0 >= (1u << 16) || width > (1u << 16) || span > std::max<uint64_t>(4096, 8 * fine.size())) {
        std::sort(fine.begin(), fine.end(), [](const FineEntry& a, const FineEntry& b) {
            return a.cell != b.cell ? a.cell < b.cell : a.filed < b.filed;
        });
        return;
    }
    auto slot = [&](const FineEntry& e) { return ((e.cell >> 32) - x0) * width + ((e.cell & 0xffffffffu) - z0); };
    fineStarts.assign(span + 1, 0);
    for (const FineEntry& e : fine) ++fineStarts[slot(e) + 1];
    for (uint64_t c = 0; c < span; ++c) fineStarts[c + 1] += fineStarts[c];
    fineSorted.resize(fine.size());
    for (const FineEntry& e : fine) fineSorted[fineStarts[slot(e)]++] = e;
    fine.swap(fineSorted);
}

// The tests of the pairs whose boxes meet, in the order of the cells.
void FindTests() {
    entries.clear();
    fine.clear();
    boxes.resize(filed.size());
    for (size_t i = 0; i < filed.size(); ++i) {
        FiledProject& f = filed[i];
        boxes[i] = BoxOf(f.project);
        FineCells(f, boxes[i]);
        if (f.never || f.big) continue;
        for (int64_t fx = f.fx0; fx <= f.fx1; ++fx)
            for (int64_t fz = f.fz0; fz <= f.fz1; ++fz)
                fine.push_back({static_cast<uint64_t>(fx + (1ll << 31)) << 32 | static_cast<uint64_t>(fz + (1ll << 31)),
                                static_cast<int32_t>(i)});
    }
    SortFine();
    for (size_t run = 0; run < fine.size();) {
        size_t end = run + 1;
        while (end < fine.size() && fine[end].cell == fine[run].cell) ++end;
        int64_t fx = static_cast<int64_t>(fine[run].cell >> 32) - (1ll << 31);
        int64_t fz = static_cast<int64_t>(fine[run].cell & 0xffffffffu) - (1ll << 31);
        for (size_t u = run; u < end; ++u)
            for (size_t v = u + 1; v < end; ++v) {
                int i = fine[u].filed, j = fine[v].filed;
                const FiledProject &a = filed[i], &b = filed[j];
                // Once, in the first fine cell the two share.
                if (std::max(a.fx0, b.fx0) != fx || std::max(a.fz0, b.fz0) != fz || !BoxesMeet(boxes[i], boxes[j]))
                    continue;
                AddTests(i, j);
            }
        run = end;
    }
    for (size_t i = 0; i < filed.size(); ++i) {
        if (!filed[i].big) continue;
        for (size_t j = 0; j < filed.size(); ++j)
            if (j != i && !filed[j].never && !(filed[j].big && j < i) && BoxesMeet(boxes[i], boxes[j]))
                AddTests(static_cast<int>(i), static_cast<int>(j));
    }
    std::sort(entries.begin(), entries.end(), [](const PairEntry& a, const PairEntry& b) { return a.key < b.key; });
}

// After a call out of the pass, at the test of key now: the projects whose box
// has changed have their tests found again. A project whose cells are all
// behind has no test to come.
void FindChangedTests(uint64_t now) {
    auto cellNow = static_cast<uint8_t>(now >> (2 * kPositionBits + 1));
    changed.clear();
    before.resize(boxes.size());
    for (size_t i = 0; i < filed.size(); ++i) {
        before[i] = boxes[i];
        if (filed[i].lastCell < cellNow) continue;
        boxes[i] = BoxOf(filed[i].project);
        if (SameBox(before[i], boxes[i])) continue;
        FineCells(filed[i], boxes[i]);
        changed.push_back(static_cast<int32_t>(i));
    }
    for (int32_t i : changed)
        for (size_t j = 0; j < filed.size(); ++j) {
            if (static_cast<int32_t>(j) == i || filed[j].lastCell < cellNow) continue;
            // A pair of two changed projects once.
            if (static_cast<int32_t>(j) < i && std::binary_search(changed.begin(), changed.end(), j)) continue;
            bool meetNow = BoxesMeet(boxes[i], boxes[j]), metBefore = BoxesMeet(before[i], before[j]);
            bool tested = false;
            CellTests(filed[i], filed[j], [&](const PairEntry& e) {
                if (e.key > now) {
                    if (meetNow) {
                        later.push_back(e);
                        std::push_heap(later.begin(), later.end(), LaterFirst);
                    }
                } else {
                    tested = true;
                }
            });
            // The cells have tested the pair already, with the boxes as they were
            // (apart, so it was left out here): where the rules let it meet, it
            // was marked then, and is not tested again.
            OrgProjectStruct *a = filed[i].project, *b = filed[j].project;
            if (tested && !metBefore && MayMeet(a, b) && !PairMarked(a, b)) MarkPair(a, b);
        }
}

void TestThroughFineGrid() {
    FindTests();
    later.clear();
    uint32_t calls = CallsOut;
    for (size_t k = 0; k < entries.size() || !later.empty();) {
        PairEntry e;
        if (!later.empty() && (k == entries.size() || later.front().key < entries[k].key)) {
            std::pop_heap(later.begin(), later.end(), LaterFirst);
            e = later.back();
            later.pop_back();
        } else {
            e = entries[k++];
        }
        TestPair(e.outer, e.inner);
        if (CallsOut != calls) {
            calls = CallsOut;
            FindChangedTests(e.key);
        }
    }
}

}  // namespace

void DetectObjectCollisions() {
    if (GatherChains()) {
        TestThroughFineGrid();
        return;
    }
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
        // A path that starts on or behind the face's plane never enters it:
        // no vertex's path does when the common start does not lie before it.
        if (Dot(GetP(*face->pVertices[0]) - GetP(start), n) <= 0.0f) continue;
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
            if (!IsQuietHandler(HOP->ExplodeFunction)) ++CallsOut;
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
