#include "game/Tessary/ai/Astar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "game/Tessary/actors/Vehicles.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Aimap.h"
#include "system/Fatal.h"

int MinWarningBoxX = -1, MaxWarningBoxX = -1, MinWarningBoxZ = -1, MaxWarningBoxZ = -1;
int MinForbiddenBoxX = -1, MaxForbiddenBoxX = -1, MinForbiddenBoxZ = -1, MaxForbiddenBoxZ = -1;

int64_t AStarSearches = 0;
int64_t AStarRepeats = 0;

namespace {

// The node pool; every search starts it over. Nodes refer to each other by
// their index in the pool; index 0 is the goal's node, which is never in a
// list, in the cell map or a parent, so 0 also stands for none.
OrgNodeStruct* NodeList = nullptr;
int NextNode = 0;
constexpr uint16_t kNoNode = 0;
constexpr uint16_t kStartNode = 1;

// The open list, lowest f first: a node goes in after every node whose f is
// lower or equal (first in, first out), and an open node whose f drops keeps its
// place, so the list need not stay sorted.
//
// The list's records are the nodes that no node before them outdoes in f: the
// first node is one, and the first node whose f is above a value is the first
// record above it, so a push finds its place along the chain of records
// (PrevRecord, NextRecord), mostly a step or two from the head, instead of
// along the whole list. A node that is no record stands under the last record
// before it.
//
// The list's far part: the nodes pushed with an f no lower than every f before
// them (so each is a record), after the near part. Among themselves they stand
// by f, those of equal f in the order pushed, so they wait in a heap and come
// out one by one: into the search when the near part is empty, or into the
// near part, in order, when one of them has its f lowered (it must keep its
// place). Most nodes a search pushes are never taken out.
constexpr uint8_t kInNoList = 0;
constexpr uint8_t kOpenUnder = 1;   // in the near part, under a record
constexpr uint8_t kClosed = 2;
constexpr uint8_t kOpenRecord = 3;  // in the near part, a record
constexpr uint8_t kOpenFar = 5;     // in the far part
bool IsOpen(uint8_t list) { return list & 1; }

uint16_t OpenHead = kNoNode;  // the near part's first node, a record
uint16_t OpenTail = kNoNode;
uint16_t RecordTail = kNoNode;  // its last record
uint16_t LastPushed = kNoNode;  // the record pushed last into the near part's middle

struct FarEntry {
    uint64_t key;  // f (never negative) above the order of the push
    int32_t node;
};
FarEntry* Far = nullptr;  // room for every node of a search
int FarSize = 0;
uint32_t Pushes = 0;

bool FarLater(const FarEntry& a, const FarEntry& b) { return a.key > b.key; }
int32_t FarFirstF() { return static_cast<int32_t>(Far[0].key >> 32); }

// Cells to their nodes, open and closed alike. A search of at most
// kWindowReach expansions reaches no cell more than that many steps from its
// start: its cells map straight into a window of kWindow x kWindow entries
// around the start, which every search leaves empty again for the next (it
// clears the entries of its nodes). A longer search keeps its cells in tiles of
// 4 x 4 in a table by open addressing, each tile stamped with the number of the
// search that took it.
constexpr int kWindowBits = 9;
constexpr int kWindow = 1 << kWindowBits;
constexpr int kWindowReach = kWindow / 2 - 1;
static_assert(2 + 4 * kWindowReach <= ASTAR_NODES, "a search in the window never runs out of nodes");
uint16_t* Window = nullptr;
int OriginX = 0, OriginY = 0;

uint32_t WindowIndex(int x, int y) {
    return static_cast<uint32_t>(y - OriginY + kWindow / 2) << kWindowBits |
           static_cast<uint32_t>(x - OriginX + kWindow / 2);
}

struct alignas(64) CellTile {
    uint32_t key;
    uint16_t stamp;
    uint16_t node[16];
};
CellTile* CellTable = nullptr;
constexpr int kTableTiles = 2 * ASTAR_NODES;
uint32_t Stamp = 0;
uint32_t TableMask = 0;

// The start is the one node not costed when it is made: it is when the
// search reaches it back.
bool StartCosted = false;

constexpr int32_t kStepBlocked = 1000000;
constexpr int32_t kMaxNewCost = 3000000;
// Cells given to the search are kept this far inside the int range, so that a
// neighbour, a difference or a squared distance never overflows; estimates and
// costs are capped for the same reason.
constexpr int kCellLimit = 1000000000;
constexpr int64_t kMaxEstimate = 1 << 29;
constexpr int32_t kMaxCost = 1 << 30;  // with the estimate, f stays an int

// The cost of the step onto a cell of each class (0 outside, 4 blocked or
// barred, 1 free, 2 near a vehicle).
constexpr int32_t kStepCost[5] = {kStepBlocked, 1, 2, kStepBlocked, kStepBlocked};

// The caller's code in PlayerIsDead's fatal message.
constexpr int DEAD_CHECK_WARNING_BOX = 2;

bool MallocLists() {
    CellTable = new (std::nothrow) CellTile[kTableTiles]();
    Window = new (std::nothrow) uint16_t[kWindow * kWindow]();
    Far = new (std::nothrow) FarEntry[ASTAR_NODES];
    if (!CellTable || !Window || !Far) {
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

// Empties the lists and the cell map, sized for a search of at most that many nodes.
bool RestoreLists(int nodes, int fromX, int fromY, bool windowed) {
    if (!NodeList && !MallocLists()) return false;
    OpenHead = OpenTail = RecordTail = LastPushed = kNoNode;
    FarSize = 0;
    Pushes = 0;
    OriginX = fromX;
    OriginY = fromY;
    NextNode = 0;
    StartCosted = false;
    if (windowed) return true;
    if (++Stamp == 1u << 16) {
        for (int i = 0; i < kTableTiles; ++i) CellTable[i].stamp = 0;
        Stamp = 1;
    }
    // Room for every node in a tile of its own.
    uint32_t size = 64;
    while (size < static_cast<uint32_t>(nodes) + 1) size *= 2;
    TableMask = size - 1;
    return true;
}

// The entry of a cell in the table of tiles; a tile not yet in the table is taken.
inline __attribute__((always_inline)) uint16_t* CellEntry(int x, int y) {
    uint32_t rx = static_cast<uint32_t>(x - OriginX + 0x8000) & 0xffffu;
    uint32_t ry = static_cast<uint32_t>(y - OriginY + 0x8000) & 0xffffu;
    uint32_t key = (rx >> 2) << 14 | (ry >> 2);
    uint32_t h = key * 0x9E3779B1u;
    for (uint32_t i = (h ^ (h >> 15)) & TableMask;; i = (i + 1) & TableMask) {
        CellTile& t = CellTable[i];
        if (t.stamp != Stamp) {
            t.key = key;
            t.stamp = static_cast<uint16_t>(Stamp);
            std::memset(t.node, 0, sizeof t.node);
        } else if (t.key != key) {
            continue;
        }
        return &t.node[(rx & 3) | (ry & 3) << 2];
    }
}

// A node of the pool, every field cleared.
uint16_t NewNode(int x, int y) {
    if (NextNode >= ASTAR_NODES) {
        Error("List size too small in NewNode().");
        return kNoNode;
    }
    OrgNodeStruct& n = NodeList[NextNode];
    n = OrgNodeStruct{};
    n.x = x;
    n.y = y;
    return static_cast<uint16_t>(NextNode++);
}

// The records among the nodes from first up to (not with) stop (kNoNode: the
// list's end), a record or the end, after a change of first's f or the loss of
// the node before it; floor is the f of the record before first (INT32_MIN:
// none), which is prev (kNoNode: none). They are chained between prev and stop.
void Rerecord(uint16_t first, uint16_t stop, int32_t floor, uint16_t prev) {
    OrgNodeStruct* nodes = NodeList;
    uint16_t last = prev;
    // Nearly always one or two.
    for (uint16_t i = first; i != stop;) {
        OrgNodeStruct& n = nodes[i];
        if (n.f >= floor) {
            floor = n.f;
            n.List = kOpenRecord;
            n.PrevRecord = last;
            if (last) nodes[last].NextRecord = i;
            last = i;
        } else {
            n.List = kOpenUnder;
        }
        i = n.NextInList;
    }
    if (last) nodes[last].NextRecord = stop;
    if (stop)
        nodes[stop].PrevRecord = last;
    else
        RecordTail = last;
}

// The first of the far part, taken out of its heap.
uint16_t TakeFar() {
    std::pop_heap(Far, Far + FarSize, FarLater);
    return static_cast<uint16_t>(Far[--FarSize].node);
}

// Appended to the near part, as its last record.
void AppendNear(uint16_t i) {
    OrgNodeStruct* nodes = NodeList;
    OrgNodeStruct& node = nodes[i];
    node.PrevInList = OpenTail;
    node.NextInList = kNoNode;
    if (OpenTail)
        nodes[OpenTail].NextInList = i;
    else
        OpenHead = i;
    OpenTail = i;
    node.PrevRecord = RecordTail;
    node.NextRecord = kNoNode;
    if (RecordTail) nodes[RecordTail].NextRecord = i;
    RecordTail = i;
    node.List = kOpenRecord;
}

// Into the open list after every node of lower or equal f.
inline __attribute__((always_inline)) void PushOnList(uint16_t i) {
    OrgNodeStruct* nodes = NodeList;
    OrgNodeStruct& node = nodes[i];
    const int32_t f = node.f;
    if (uint16_t head = OpenHead) {
        OrgNodeStruct& h = nodes[head];
        if (f < h.f) {
            // The new head.
            node.PrevInList = node.PrevRecord = kNoNode;
            node.NextInList = node.NextRecord = head;
            h.PrevInList = h.PrevRecord = i;
            OpenHead = i;
            node.List = kOpenRecord;
            return;
        }
        if (f < nodes[RecordTail].f) {
            // Before the first record above f: there is one after the head.
            // The walk starts from whichever is nearer in f: either end of the
            // chain, or the record pushed last (the nodes of one expansion are
            // pushed one after another and mostly land near each other), while
            // it is still a record. The records' f never drops along the chain,
            // so every start finds the same record.
            int32_t toHead = f - h.f, toTail = nodes[RecordTail].f - f;
            uint16_t r;
            const OrgNodeStruct& last = nodes[LastPushed];
            int32_t toLast = last.List == kOpenRecord ? (last.f <= f ? f - last.f : last.f - f) : INT32_MAX;
            if (toLast < toHead && toLast < toTail) {
                if (last.f <= f) {
                    r = last.NextRecord;
                    while (nodes[r].f <= f) r = nodes[r].NextRecord;
                } else {
                    r = LastPushed;
                    while (nodes[nodes[r].PrevRecord].f > f) r = nodes[r].PrevRecord;
                }
            } else if (toHead <= toTail) {
                r = h.NextRecord;
                while (nodes[r].f <= f) r = nodes[r].NextRecord;
            } else {
                r = RecordTail;
                while (nodes[nodes[r].PrevRecord].f > f) r = nodes[r].PrevRecord;
            }
            LastPushed = i;
            OrgNodeStruct& above = nodes[r];
            uint16_t prev = above.PrevInList, prevRecord = above.PrevRecord;
            node.PrevInList = prev;
            node.NextInList = r;
            nodes[prev].NextInList = i;
            above.PrevInList = i;
            node.PrevRecord = prevRecord;
            node.NextRecord = r;
            nodes[prevRecord].NextRecord = i;
            above.PrevRecord = i;
            node.List = kOpenRecord;
            return;
        }
    } else if (!FarSize || f < FarFirstF()) {
        // The near part's only node, before the whole far part.
        AppendNear(i);
        return;
    }
    // After every node of the near part, and not before the far part's first:
    // into the far part.
    node.List = kOpenFar;
    Far[FarSize++] = {static_cast<uint64_t>(f) << 32 | ++Pushes, i};
    std::push_heap(Far, Far + FarSize, FarLater);
}

// The head of the open list, taken out.
inline __attribute__((always_inline)) uint16_t PopFromList() {
    OrgNodeStruct* nodes = NodeList;
    uint16_t i = OpenHead;
    if (!i) {
        i = TakeFar();
        nodes[i].List = kInNoList;
        return i;
    }
    OrgNodeStruct& n = nodes[i];
    n.List = kInNoList;
    uint16_t next = n.NextInList;
    OpenHead = next;
    if (!next) {
        OpenTail = RecordTail = kNoNode;
    } else {
        OrgNodeStruct& m = nodes[next];
        m.PrevInList = kNoNode;
        if (m.List == kOpenRecord)
            m.PrevRecord = kNoNode;
        else
            Rerecord(next, n.NextRecord, INT32_MIN, kNoNode);  // the new head is one
    }
    return i;
}

// An open node's f has dropped; it keeps its place.
void Lowered(uint16_t i) {
    OrgNodeStruct& node = NodeList[i];
    if (node.List == kOpenUnder) return;  // a node under a greater one stays under it
    if (node.List == kOpenFar) {
        // In the far part: it and all before it there come into the near part.
        for (;;) {
            uint16_t first = TakeFar();
            AppendNear(first);
            if (first == i) break;
        }
    }
    uint16_t prev = node.PrevRecord;
    Rerecord(i, node.NextRecord, prev ? NodeList[prev].f : INT32_MIN, prev);
}

// Squared grid distance.
int32_t DistanceEstimate(int x, int y, int toX, int toY) {
    int64_t dx = static_cast<int64_t>(x) - toX, dy = static_cast<int64_t>(y) - toY;
    return static_cast<int32_t>(std::min(dx * dx + dy * dy, kMaxEstimate));
}

// The class of a cell (a node's Cost). The grid's own bounds are tested only
// where the search may leave the grid.
struct Costing {
    const uint8_t* map;
    int rowBytes;
    int sx, sy;
    int wx0, wx1, wz0, wz1, fx0, fx1, fz0, fz1;

    template <bool kChecked>
    uint8_t Class(int x, int y) const {
        if (kChecked && (static_cast<unsigned>(x) >= static_cast<unsigned>(sx) ||
                         static_cast<unsigned>(y) >= static_cast<unsigned>(sy)))
            return 0;
        if (!((map[y * rowBytes + (x >> 3)] >> (x & 7)) & 1)) return 4;
        if (x < wx0 || x > wx1 || y < wz0 || y > wz1) return 1;
        if (x >= fx0 && x <= fx1 && y >= fz0 && y <= fz1) return 4;
        return 2;
    }
};

// The rectangle of the cells the last search costed: only there did the
// warning and forbidden boxes count.
struct CellRect {
    int x0, x1, y0, y1;
    void Add(int x, int y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Shares a cell with the box [bx0, bx1] x [by0, by1].
    bool Meets(int bx0, int bx1, int by0, int by1) const {
        return bx0 <= x1 && x0 <= bx1 && by0 <= y1 && y0 <= by1;
    }
};
CellRect Costed;

int ClampCell(int c) { return std::clamp(c, -kCellLimit, kCellLimit); }

// One neighbour of node ni (its g: ng) at cell (x, y), window entry w: a new
// node, or a known one reached for less. False when the pool has run out.
template <bool kChecked, bool kWindowed>
inline __attribute__((always_inline)) bool Reach(const Costing& grid, int x, int y, uint32_t w, uint16_t ni,
                                                 int32_t ng, int gx, int gy) {
    uint16_t* entry = kWindowed ? &Window[w] : CellEntry(x, y);
    uint16_t si = *entry;
    if (!si) {
        // A search within the window makes at most 2 + 4 * kWindowReach nodes.
        if (!kWindowed && NextNode >= ASTAR_NODES) {
            Error("List size too small in NewNode().");
            return false;
        }
        si = static_cast<uint16_t>(NextNode++);
        *entry = si;
        OrgNodeStruct& s = NodeList[si];
        uint8_t cls = grid.Class<kChecked>(x, y);
        int32_t h = DistanceEstimate(x, y, gx, gy);
        int32_t g = std::min(kStepCost[cls] + ng, kMaxCost);
        s.x = x;
        s.y = y;
        s.g = g;
        s.h = h;
        s.f = g + h;
        s.Cost = cls;
        s.Parent = ni;
        PushOnList(si);
        return true;
    }
    OrgNodeStruct& s = NodeList[si];
    if (si == kStartNode && !StartCosted) {  // the start, reached back
        s.Cost = grid.Class<kChecked>(x, y);
        StartCosted = true;
    }
    int32_t g = std::min(kStepCost[s.Cost] + ng, kMaxCost);
    if (g < s.g && g < kMaxNewCost) {
        s.Parent = ni;
        s.g = g;
        s.f = g + s.h;
        if (IsOpen(s.List))
            Lowered(si);
        else
            PushOnList(si);  // out of the closed list
    }
    return true;
}

template <bool kChecked, bool kWindowed>
int Search(const Costing& costing, OrgNodeStruct* goal, VertexStruct* Path, int PathLength, int MaxIterations) {
    const Costing grid = costing;
    const int gx = goal->x, gy = goal->y;
    for (int expansion = 0; OpenHead || FarSize; ++expansion) {
        uint16_t ni = PopFromList();
        OrgNodeStruct* n = &NodeList[ni];
        int x = n->x, y = n->y;
        if (expansion == MaxIterations || (x == gx && y == gy)) return MakePath(n, goal, Path, PathLength);
        uint32_t w = kWindowed ? WindowIndex(x, y) : 0;
        int32_t g = n->g;
        if (!Reach<kChecked, kWindowed>(grid, x, y - 1, w - kWindow, ni, g, gx, gy) ||
            !Reach<kChecked, kWindowed>(grid, x + 1, y, w + 1, ni, g, gx, gy) ||
            !Reach<kChecked, kWindowed>(grid, x, y + 1, w + kWindow, ni, g, gx, gy) ||
            !Reach<kChecked, kWindowed>(grid, x - 1, y, w - 1, ni, g, gx, gy))
            return MakePath(n, goal, Path, PathLength);
        n->List = kClosed;
    }
    return MakePath(&NodeList[kStartNode], goal, Path, PathLength);
}

// The last answer given into each path array (by its address): a search asked
// again with the same question, on the same grid, while the array still holds
// exactly what that search wrote, would write the same points again, and is
// answered without searching. An AI that keeps its path asks this on every tick.
// The warning and forbidden boxes count only where the search costed cells: a
// question whose boxes differ is the same question when neither its boxes nor
// the last search's touch those cells (the boxes follow a vehicle, which is
// mostly far from the path).
struct Question {
    int32_t from[2], to[2], iterations, length;
    int32_t boxes[8];
    uint32_t grid;
    int32_t size[2];
    float place[4];
    uint32_t unused;
    const uint8_t* map;
    // Bit for bit, as the search would see it.
    bool operator==(const Question& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(Question) == 22 * 4 + 8, "no padding: every byte is compared");

bool BoxesMeet(const int32_t* b, const CellRect& r) {
    return r.Meets(b[0], b[1], b[2], b[3]) || r.Meets(b[4], b[5], b[6], b[7]);
}

// The search asked would cost every cell as the last one did.
bool SameSearch(const Question& last, const CellRect& costed, const Question& q) {
    if (last == q) return true;
    Question boxesAside = q;
    std::memcpy(boxesAside.boxes, last.boxes, sizeof last.boxes);
    return boxesAside == last && !BoxesMeet(last.boxes, costed) && !BoxesMeet(q.boxes, costed);
}
constexpr int kAnswerPoints = 27;  // the AI's path array
struct Answer {
    const VertexStruct* path = nullptr;  // the key; nullptr: a free entry
    bool known = false;                  // what the last search into the path wrote is kept
    Question question{};
    CellRect costed{};
    int result = 0;
    int written = 0;  // points of the array written
    VertexStruct points[kAnswerPoints];
};
// By the path's address, open addressing, at most half full; a table grown past
// kMaxAnswers (paths of AIs long gone) starts over empty.
std::vector<Answer> Answers;
size_t nAnswers = 0;
constexpr size_t kMaxAnswers = 1 << 14;
// The points the last MakePath wrote (0: none).
int WrittenPoints = 0;

size_t AnswerSlot(const VertexStruct* path, size_t mask) {
    auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(path));
    return static_cast<size_t>(((a ^ (a >> 29)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

Answer& AnswerFor(const VertexStruct* path) {
    if (2 * (nAnswers + 1) > Answers.size()) {
        std::vector<Answer> old(Answers.empty() || Answers.size() >= kMaxAnswers ? 512 : 2 * Answers.size());
        old.swap(Answers);
        nAnswers = 0;
        if (Answers.size() > old.size())
            for (Answer& a : old)
                if (a.path) {
                    size_t mask = Answers.size() - 1, i = AnswerSlot(a.path, mask);
                    while (Answers[i].path) i = (i + 1) & mask;
                    Answers[i] = a;
                    ++nAnswers;
                }
    }
    size_t mask = Answers.size() - 1, i = AnswerSlot(path, mask);
    while (Answers[i].path && Answers[i].path != path) i = (i + 1) & mask;
    if (!Answers[i].path) {
        Answers[i].path = path;
        Answers[i].known = false;
        ++nAnswers;
    }
    return Answers[i];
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
    WrittenPoints = 0;
    if (!n) {
        Error("n NULL in MakePath().");
        return 0;
    }
    auto parent = [](const OrgNodeStruct* m) { return m->Parent ? &NodeList[m->Parent] : nullptr; };
    int count = 0;
    for (const OrgNodeStruct* m = n; m && count <= ASTAR_NODES; m = parent(m)) ++count;
    // Too long: the far end goes, the points nearest the start stay.
    for (; count > PathLength && n; --count) n = parent(n);
    if (count < 1) {
        Error("0 length in MakePath().");
        return 0;
    }
    WrittenPoints = count + 2;
    const OrgNodeStruct* m = n;
    for (int i = count - 1; i >= 0 && m; --i, m = parent(m)) {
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
    int fromX = ClampCell(FromX), fromY = ClampCell(FromY), toX = ClampCell(ToX), toY = ClampCell(ToY);
    UpdateWarningBox(ForAI);
    Question q{{fromX, fromY}, {toX, toY}, MaxIterations, PathLength,
               {MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ, MinForbiddenBoxX, MaxForbiddenBoxX,
                MinForbiddenBoxZ, MaxForbiddenBoxZ},
               AIMapChanges, {sX, sY}, {orgX, orgY, sclX, sclY}, 0, pMap};
    Answer& last = AnswerFor(Path);
    if (last.known && SameSearch(last.question, last.costed, q) &&
        std::memcmp(Path, last.points, sizeof(VertexStruct) * last.written) == 0) {
        ++AStarRepeats;
        return last.result;
    }

    int64_t nodes = 2 + 4 * static_cast<int64_t>(std::max(MaxIterations, 0));
    // Every cell the search can reach lies within MaxIterations + 1 steps of the start.
    int64_t reach = static_cast<int64_t>(std::max(MaxIterations, 0)) + 1;
    bool windowed = reach <= kWindowReach;
    if (!RestoreLists(static_cast<int>(std::min<int64_t>(nodes, ASTAR_NODES)), fromX, fromY, windowed)) return 0;
    OrgNodeStruct* goal = &NodeList[NewNode(toX, toY)];
    uint16_t startNode = NewNode(fromX, fromY);
    OrgNodeStruct* start = &NodeList[startNode];
    start->h = DistanceEstimate(fromX, fromY, toX, toY);
    start->f = start->g + start->h;
    *(windowed ? &Window[WindowIndex(fromX, fromY)] : CellEntry(fromX, fromY)) = startNode;
    PushOnList(startNode);

    Costing grid{pMap, sX / 8, sX, sY,
                 MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ,
                 MinForbiddenBoxX, MaxForbiddenBoxX, MinForbiddenBoxZ, MaxForbiddenBoxZ};
    bool inside = pMap && fromX - reach >= 0 && fromX + reach < sX && fromY - reach >= 0 && fromY + reach < sY;
    WrittenPoints = 0;
    int result = inside ? (windowed ? Search<false, true>(grid, goal, Path, PathLength, MaxIterations)
                                    : Search<false, false>(grid, goal, Path, PathLength, MaxIterations))
                        : (windowed ? Search<true, true>(grid, goal, Path, PathLength, MaxIterations)
                                    : Search<true, false>(grid, goal, Path, PathLength, MaxIterations));
    // The cells costed (every node's but the goal's, and the start's when it
    // was reached back), and the window left empty for the next search.
    CellRect costed = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    if (StartCosted) costed.Add(fromX, fromY);
    if (windowed) {
        Window[WindowIndex(fromX, fromY)] = 0;  // the start's
        for (int i = kStartNode + 1; i < NextNode; ++i) {
            const OrgNodeStruct& n = NodeList[i];
            costed.Add(n.x, n.y);
            Window[WindowIndex(n.x, n.y)] = 0;
        }
    } else {
        for (int i = kStartNode + 1; i < NextNode; ++i) costed.Add(NodeList[i].x, NodeList[i].y);
    }
    Costed = costed;
    last.known = WrittenPoints > 0 && WrittenPoints <= kAnswerPoints;
    if (last.known) {
        last.question = q;
        last.costed = Costed;
        last.result = result;
        last.written = WrittenPoints;
        std::memcpy(last.points, Path, sizeof(VertexStruct) * WrittenPoints);
    }
    return result;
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
