#include "Tessary/ai/Astar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "Tessary/actors/Vehicles.h"
#include "Tessary/ai/AI.h"
#include "Tessary/ai/Aimap.h"
#include "Tessary/shell/Fatal.h"

int MinWarningBoxX = -1, MaxWarningBoxX = -1, MinWarningBoxZ = -1, MaxWarningBoxZ = -1;
int MinForbiddenBoxX = -1, MaxForbiddenBoxX = -1, MinForbiddenBoxZ = -1, MaxForbiddenBoxZ = -1;

int64_t AStarSearches = 0;

namespace {

// The node pool; every search starts it over.
OrgNodeStruct* NodeList = nullptr;
int NextNode = 0;

// The open list, lowest f first: a node goes in after every node whose f is
// lower or equal (first in, first out), and an open node whose f drops keeps its
// place, so the list need not stay sorted.
OrgNodeStruct* OpenHead = nullptr;
OrgNodeStruct* OpenTail = nullptr;

// The open list's records: the nodes that no node before them outdoes in f, in
// list order and so by ascending f. The first node of the list is one, and the
// first node whose f is above a value is the first record above it, so a push
// finds its place by a binary search over the records instead of a walk along
// the list. Entries from RecordBegin to RecordEnd, in the middle of room for a
// whole pool on either side.
struct RecordEntry {
    int32_t f;
    int32_t node;
};
RecordEntry* Records = nullptr;
int RecordBegin = 0, RecordEnd = 0;
constexpr int kRecordRoom = 2 * ASTAR_NODES + 4;

// Cells to their nodes, open and closed alike: open addressing, each entry the
// search's stamp over a node index; a small search uses the front of the table.
uint32_t* CellTable = nullptr;
constexpr int kNodeBits = 14;  // ASTAR_NODES = 1 << 14
constexpr uint32_t kNodeMask = (1u << kNodeBits) - 1;
constexpr uint32_t kStampLimit = 1u << (32 - kNodeBits);
constexpr int kTableSize = 2 * ASTAR_NODES;
uint32_t Stamp = 0;
uint32_t TableMask = 0;

constexpr int32_t kStepBlocked = 1000000;
constexpr int32_t kMaxNewCost = 3000000;
// Cells given to the search are kept this far inside the int range, so that a
// neighbour, a difference or a squared distance never overflows; estimates and
// costs are capped for the same reason.
constexpr int kCellLimit = 1000000000;
constexpr int64_t kMaxEstimate = 1 << 29;
constexpr int64_t kMaxCost = 1 << 30;  // with the estimate, f stays an int

// The caller's code in PlayerIsDead's fatal message.
constexpr int DEAD_CHECK_WARNING_BOX = 2;

bool MallocLists() {
    CellTable = new (std::nothrow) uint32_t[kTableSize]();
    Records = new (std::nothrow) RecordEntry[kRecordRoom];
    if (!CellTable || !Records) {
        Error("Could not allocate OpenHash in AStar.C.");
        return false;
    }
    NodeList = new (std::nothrow) OrgNodeStruct[ASTAR_NODES];
    if (!NodeList) {
        Error("Could not allocate NodeList in AStar.C.");
        return false;
    }
    return true;
}

// Empties the lists and the table, sized for a search of at most that many nodes.
bool RestoreLists(int nodes) {
    if (!NodeList && !MallocLists()) return false;
    OpenHead = OpenTail = nullptr;
    RecordBegin = RecordEnd = kRecordRoom / 2;
    if (++Stamp == kStampLimit) {
        std::fill(CellTable, CellTable + kTableSize, 0u);
        Stamp = 1;
    }
    uint32_t size = 64;
    while (size < static_cast<uint32_t>(2 * nodes) && size < static_cast<uint32_t>(kTableSize)) size *= 2;
    TableMask = size - 1;
    NextNode = 0;
    return true;
}

OrgNodeStruct* NewNode(int x, int y) {
    if (NextNode >= ASTAR_NODES) {
        Error("List size too small in NewNode().");
        return nullptr;
    }
    OrgNodeStruct* n = &NodeList[NextNode++];
    *n = OrgNodeStruct{};
    n->x = x;
    n->y = y;
    return n;
}

uint32_t CellSlot(int x, int y) {
    uint32_t k = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA6Bu;
    return (k ^ (k >> 15)) & TableMask;
}

// The node of a cell, or NULL; *slot is where a new one goes.
OrgNodeStruct* FindCell(int x, int y, uint32_t* slot) {
    for (uint32_t i = CellSlot(x, y);; i = (i + 1) & TableMask) {
        uint32_t e = CellTable[i];
        if (e >> kNodeBits != Stamp) {
            *slot = i;
            return nullptr;
        }
        OrgNodeStruct* n = &NodeList[e & kNodeMask];
        if (n->x == x && n->y == y) return n;
    }
}

void Enter(OrgNodeStruct* n, uint32_t slot) {
    CellTable[slot] = Stamp << kNodeBits | static_cast<uint32_t>(n - NodeList);
}

int32_t NodeIndex(const OrgNodeStruct* n) { return static_cast<int32_t>(n - NodeList); }

// Takes entries at..at + replaced - 1 out and leaves room for k entries there,
// moving whichever side is shorter (or the other when the short one has no more
// room); returns where the k entries go.
int Replace(int at, int replaced, int k) {
    int d = k - replaced;
    if (d == 0) return at;
    int left = at - RecordBegin, right = RecordEnd - (at + replaced);
    bool moveLeft = left < right ? RecordBegin - d >= 0 : RecordEnd + d > kRecordRoom;
    if (moveLeft) {
        std::memmove(Records + RecordBegin - d, Records + RecordBegin, sizeof(RecordEntry) * left);
        RecordBegin -= d;
        return at - d;
    }
    std::memmove(Records + at + k, Records + at + replaced, sizeof(RecordEntry) * right);
    RecordEnd += d;
    return at;
}

// The records from node first up to (not with) node stop, after a change of
// first's f or the loss of the node before it; floor is the f of the record before
// first (INT32_MIN: none). They replace entries at..at + replaced - 1.
void Rerecord(OrgNodeStruct* first, OrgNodeStruct* stop, int32_t floor, int at, int replaced) {
    constexpr int kChunk = 64;
    RecordEntry found[kChunk];
    int k = 0;
    // Nearly always one or two; a longer run is taken in pieces.
    for (OrgNodeStruct* n = first; n != stop; n = n->NextInList) {
        n->Record = n->f >= floor;
        if (!n->Record) continue;
        floor = n->f;
        if (k == kChunk) {
            at = Replace(at, replaced, kChunk);
            std::memcpy(Records + at, found, sizeof found);
            at += kChunk;
            replaced = 0;
            k = 0;
        }
        found[k++] = {n->f, NodeIndex(n)};
    }
    at = Replace(at, replaced, k);
    std::memcpy(Records + at, found, sizeof(RecordEntry) * k);
}

// Into the open list after every node of lower or equal f.
void PushOnList(OrgNodeStruct* node) {
    int32_t f = node->f;
    RecordEntry* hi = std::upper_bound(Records + RecordBegin, Records + RecordEnd, f,
                                       [](int32_t v, const RecordEntry& r) { return v < r.f; });
    int at = static_cast<int>(hi - Records);
    OrgNodeStruct* next = at < RecordEnd ? &NodeList[Records[at].node] : nullptr;
    OrgNodeStruct* prev = next ? next->PrevInList : OpenTail;
    node->PrevInList = prev;
    node->NextInList = next;
    if (prev)
        prev->NextInList = node;
    else
        OpenHead = node;
    if (next)
        next->PrevInList = node;
    else
        OpenTail = node;
    node->List = 1;
    // Nothing before it has a greater f: it is a record.
    node->Record = 1;
    at = Replace(at, 0, 1);
    Records[at] = {f, NodeIndex(node)};
}

// The head of the open list, taken out.
OrgNodeStruct* PopFromList() {
    OrgNodeStruct* n = OpenHead;
    if (!n) return nullptr;
    OpenHead = n->NextInList;
    if (OpenHead)
        OpenHead->PrevInList = nullptr;
    else
        OpenTail = nullptr;
    n->PrevInList = n->NextInList = nullptr;
    n->List = 0;
    n->Record = 0;
    ++RecordBegin;  // the head is the first record
    if (OpenHead && !OpenHead->Record) {
        OrgNodeStruct* stop = RecordBegin < RecordEnd ? &NodeList[Records[RecordBegin].node] : nullptr;
        Rerecord(OpenHead, stop, INT32_MIN, RecordBegin, 0);  // the new head is one
    }
    return n;
}

// An open node's f has dropped from old; it keeps its place.
void Lowered(OrgNodeStruct* node, int32_t old) {
    if (!node->Record) return;  // a node under a greater one stays under it
    RecordEntry* r = std::lower_bound(Records + RecordBegin, Records + RecordEnd, old,
                                      [](const RecordEntry& e, int32_t v) { return e.f < v; });
    while (r->node != NodeIndex(node)) ++r;
    int at = static_cast<int>(r - Records);
    OrgNodeStruct* stop = at + 1 < RecordEnd ? &NodeList[Records[at + 1].node] : nullptr;
    int32_t floor = at > RecordBegin ? Records[at - 1].f : INT32_MIN;
    Rerecord(node, stop, floor, at, 1);
}

// Squared grid distance.
int32_t DistanceEstimate(const OrgNodeStruct* a, const OrgNodeStruct* b) {
    int64_t dx = static_cast<int64_t>(a->x) - b->x, dy = static_cast<int64_t>(a->y) - b->y;
    return static_cast<int32_t>(std::min(dx * dx + dy * dy, kMaxEstimate));
}

// The class of a cell (the node's Cost) and the cost of the step onto it. The
// grid's own bounds are tested only where the search may leave the grid.
struct Costing {
    const uint8_t* map;
    int rowBytes;
    int sx, sy;
    int wx0, wx1, wz0, wz1, fx0, fx1, fz0, fz1;

    template <bool kChecked>
    void Cost(OrgNodeStruct* to) const {
        int x = to->x, y = to->y;
        to->Costed = 1;
        if (kChecked && (static_cast<unsigned>(x) >= static_cast<unsigned>(sx) ||
                         static_cast<unsigned>(y) >= static_cast<unsigned>(sy))) {
            to->Cost = 0;
            return;
        }
        if (!((map[y * rowBytes + (x >> 3)] >> (x & 7)) & 1)) {
            to->Cost = 4;
            return;
        }
        if (x < wx0 || x > wx1 || y < wz0 || y > wz1)
            to->Cost = 1;
        else if (x >= fx0 && x <= fx1 && y >= fz0 && y <= fz1)
            to->Cost = 4;
        else
            to->Cost = 2;
    }
};

int32_t StepCost(int cls) { return cls == 1 ? 1 : cls == 2 ? 2 : kStepBlocked; }

int ClampCell(int c) { return std::clamp(c, -kCellLimit, kCellLimit); }

template <bool kChecked>
int Search(const Costing& grid, OrgNodeStruct* start, OrgNodeStruct* goal, VertexStruct* Path, int PathLength,
           int MaxIterations) {
    static const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    for (int expansion = 0; OpenHead; ++expansion) {
        OrgNodeStruct* n = PopFromList();
        if (expansion == MaxIterations || (n->x == goal->x && n->y == goal->y))
            return MakePath(n, goal, Path, PathLength);
        for (int i = 0; i < 4; ++i) {
            int x = n->x + dx[i], y = n->y + dy[i];
            uint32_t slot;
            OrgNodeStruct* s = FindCell(x, y, &slot);
            bool isNew = !s;
            if (isNew) {
                s = NewNode(x, y);
                if (!s) return MakePath(n, goal, Path, PathLength);
                Enter(s, slot);
                grid.Cost<kChecked>(s);
                s->h = DistanceEstimate(s, goal);
            } else if (!s->Costed) {
                grid.Cost<kChecked>(s);  // the start, reached back
            }
            auto cost = static_cast<int32_t>(std::min<int64_t>(int64_t{StepCost(s->Cost)} + n->g, kMaxCost));
            if (isNew || (cost < s->g && cost < kMaxNewCost)) {
                s->Parent = n;
                s->g = cost;
                int32_t old = s->f;
                s->f = s->g + s->h;
                if (s->List == 1)
                    Lowered(s, old);
                else
                    PushOnList(s);  // new, or out of the closed list
            }
        }
        n->List = 2;
    }
    return MakePath(start, goal, Path, PathLength);
}

}  // namespace

void UpdateWarningBox(AIStruct* ForAI) {
    MinWarningBoxX = MaxWarningBoxX = MinWarningBoxZ = MaxWarningBoxZ = -1;
    MinForbiddenBoxX = MaxForbiddenBoxX = MinForbiddenBoxZ = MaxForbiddenBoxZ = -1;
    OrgPlayerStruct* closest = ForAI ? ForAI->ClosestPlayer : nullptr;
    if (!closest || closest->Type == 24 || PlayerIsDead(closest, DEAD_CHECK_WARNING_BOX)) return;  // 24: a submarine
    int body = closest->pProjects[0];
    if (body < 0 || body >= PMax || !Pro[body]) return;
    OrgProjectStruct* root = Pro[body];
    while (root->Mother) root = root->Mother;
    if (!root->Player) {
        Error("No player for dataindex: %d", root->DataIndex);
        return;
    }
    float m = 0.0f;
    if (root->Player->Flags & PLAYER_VEHICLE)
        m = std::min(root->Speed.RX * root->Speed.RX + root->Speed.RZ * root->Speed.RZ, 500.0f);
    const ShortVertexStruct &lo = root->DetectMin, &hi = root->DetectMax;
    MinWarningBoxX = WorldToAIMapX(lo.X - m) - 1;
    MaxWarningBoxX = WorldToAIMapX(hi.X + m) + 1;
    MinWarningBoxZ = WorldToAIMapY(lo.Z - m) - 1;
    MaxWarningBoxZ = WorldToAIMapY(hi.Z + m) + 1;
    MinForbiddenBoxX = WorldToAIMapX(lo.X);
    MaxForbiddenBoxX = WorldToAIMapX(hi.X);
    MinForbiddenBoxZ = WorldToAIMapY(lo.Z);
    MaxForbiddenBoxZ = WorldToAIMapY(hi.Z);
}

int WarningBox(int x, int y) {
    if (x < MinWarningBoxX || x > MaxWarningBoxX || y < MinWarningBoxZ || y > MaxWarningBoxZ) return 1;
    if (x >= MinForbiddenBoxX && x <= MaxForbiddenBoxX && y >= MinForbiddenBoxZ && y <= MaxForbiddenBoxZ) return 4;
    return 2;
}

int MakePath(OrgNodeStruct* n, OrgNodeStruct* goal, VertexStruct* Path, int PathLength) {
    if (!n) {
        Error("n NULL in MakePath().");
        return 0;
    }
    int count = 0;
    for (const OrgNodeStruct* m = n; m && count <= ASTAR_NODES; m = m->Parent) ++count;
    // Too long: the far end goes, the points nearest the start stay.
    for (; count > PathLength && n; --count) n = n->Parent;
    if (count < 1) {
        Error("0 length in MakePath().");
        return 0;
    }
    const OrgNodeStruct* m = n;
    for (int i = count - 1; i >= 0 && m; --i, m = m->Parent) {
        VertexStruct& point = Path[i];
        point.RX = AIMapToWorldX(m->x);
        point.RZ = AIMapToWorldY(m->y);
        point.RY = static_cast<float>(m->Cost);
        point.SX = static_cast<float>(m->x);
        point.SY = static_cast<float>(m->y);
    }
    Path[count - 1].RY = PATH_END;
    Path[count].RY = PATH_END;
    Path[count + 1].RY = PATH_END;
    return GetIntPixelInAIMap(goal->x, goal->y) == 1;
}

int AStarSearch(AIStruct* ForAI, int FromX, int FromY, int ToX, int ToY, VertexStruct* Path, int PathLength,
                int MaxIterations) {
    ++AStarSearches;
    MaxIterations = std::min(MaxIterations, ASTAR_NODES);
    int64_t nodes = 2 + 4 * static_cast<int64_t>(std::max(MaxIterations, 0));
    if (!RestoreLists(static_cast<int>(std::min<int64_t>(nodes, ASTAR_NODES)))) return 0;
    OrgNodeStruct* goal = NewNode(ClampCell(ToX), ClampCell(ToY));
    OrgNodeStruct* start = NewNode(ClampCell(FromX), ClampCell(FromY));
    start->h = DistanceEstimate(start, goal);
    start->f = start->g + start->h;
    UpdateWarningBox(ForAI);
    uint32_t slot;
    FindCell(start->x, start->y, &slot);
    Enter(start, slot);
    PushOnList(start);

    Costing grid{pMap, sX / 8, sX, sY,
                 MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ,
                 MinForbiddenBoxX, MaxForbiddenBoxX, MinForbiddenBoxZ, MaxForbiddenBoxZ};
    // Every cell the search can reach lies within MaxIterations + 1 steps of the start.
    int64_t reach = static_cast<int64_t>(std::max(MaxIterations, 0)) + 1;
    bool inside = pMap && start->x - reach >= 0 && start->x + reach < sX && start->y - reach >= 0 &&
                  start->y + reach < sY;
    return inside ? Search<false>(grid, start, goal, Path, PathLength, MaxIterations)
                  : Search<true>(grid, start, goal, Path, PathLength, MaxIterations);
}

int IsPlayerInPath(AIStruct* ForAI, VertexStruct* Path, int from, int count) {
    UpdateWarningBox(ForAI);
    if (from < 0 || Path[from].RY == PATH_END) return 0;
    int i = from;
    do {
        if (WarningBox(static_cast<int>(Path[i].SX), static_cast<int>(Path[i].SY)) != 1) return 1;
        ++i;
    } while (i < count && Path[i].RY != PATH_END);
    return 0;
}
