#include "Tessary/ai/Astar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Tessary/actors/Vehicles.h"
#include "Tessary/ai/AI.h"
#include "Tessary/ai/Aimap.h"
#include "system/Fatal.h"

int MinWarningBoxX = -1, MaxWarningBoxX = -1, MinWarningBoxZ = -1, MaxWarningBoxZ = -1;
int MinForbiddenBoxX = -1, MaxForbiddenBoxX = -1, MinForbiddenBoxZ = -1, MaxForbiddenBoxZ = -1;

int64_t AStarSearches = 0;
int64_t AStarRepeats = 0;

namespace {

// The node pool; every search starts it over.
OrgNodeStruct* NodeList = nullptr;
int NextNode = 0;

// The open list, lowest f first: a node goes in after every node whose f is
// lower or equal (first in, first out), and an open node whose f drops keeps its
// place, so the list need not stay sorted.
OrgNodeStruct* OpenHead = nullptr;
OrgNodeStruct* OpenTail = nullptr;

// The open list's far part: the nodes pushed with an f no lower than every f
// before them (so each is a record), after the near part. Among themselves
// they stand by f, those of equal f in the order pushed, so they wait in a heap
// and come out one by one: into the search when the near part is empty, or
// into the near part, in order, when one of them has its f lowered (it must
// keep its place). Most nodes a search pushes are never taken out.
struct FarEntry {
    int32_t f;
    uint32_t seq;
    int32_t node;
};
std::vector<FarEntry> Far;
uint32_t Pushes = 0;

bool FarLater(const FarEntry& a, const FarEntry& b) { return a.f != b.f ? a.f > b.f : a.seq > b.seq; }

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

// Cells to their nodes, open and closed alike. The cells' places relative to the
// start (every cell a search can reach lies within ASTAR_NODES + 1 steps of it)
// fall into tiles of 4 x 4 cells, so that the cells a search looks at next to each
// other mostly share a cache line; the tiles sit in a table by open addressing,
// each stamped with the number of the search that took it (node 0, the goal, is
// never in the table: 0 is no node). A small search uses the front of the table.
struct alignas(64) CellTile {
    uint32_t key;
    uint16_t stamp;
    uint16_t node[16];
};
CellTile* CellTable = nullptr;
constexpr int kTableTiles = 2 * ASTAR_NODES;
uint32_t Stamp = 0;
uint32_t TableMask = 0;
int OriginX = 0, OriginY = 0;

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
    CellTable = new (std::nothrow) CellTile[kTableTiles]();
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
bool RestoreLists(int nodes, int fromX, int fromY) {
    if (!NodeList && !MallocLists()) return false;
    OpenHead = OpenTail = nullptr;
    RecordBegin = RecordEnd = kRecordRoom / 2;
    Far.clear();
    Pushes = 0;
    if (++Stamp == 1u << 16) {
        for (int i = 0; i < kTableTiles; ++i) CellTable[i].stamp = 0;
        Stamp = 1;
    }
    OriginX = fromX;
    OriginY = fromY;
    // Room for every node in a tile of its own.
    uint32_t size = 64;
    while (size < static_cast<uint32_t>(nodes) + 1) size *= 2;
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

// The entry of a cell, in its tile; a tile not yet in the table is taken.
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
        RecordEntry* from = Records + RecordBegin;
        if (d > 0 && left <= 8)
            for (int i = 0; i < left; ++i) from[i - d] = from[i];
        else
            std::memmove(from - d, from, sizeof(RecordEntry) * left);
        RecordBegin -= d;
        return at - d;
    }
    RecordEntry* from = Records + at + replaced;
    if (d > 0 && right <= 8)
        for (int i = right - 1; i >= 0; --i) from[i + d] = from[i];
    else
        std::memmove(from + d, from, sizeof(RecordEntry) * right);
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
    int at;
    node->List = 1;
    bool nearEmpty = RecordBegin == RecordEnd;
    if (nearEmpty ? !Far.empty() && Far.front().f <= f : Records[RecordEnd - 1].f <= f) {
        // After every node of the near part, and not before the far part's
        // first: into the far part.
        node->Record = 2;
        node->Seq = ++Pushes;
        Far.push_back({f, node->Seq, NodeIndex(node)});
        std::push_heap(Far.begin(), Far.end(), FarLater);
        return;
    }
    if (nearEmpty) {
        at = RecordEnd;  // before the whole far part
    } else {
        // A new node's f is mostly near the head's: the search gallops from there.
        int lo = RecordBegin, step = 1;
        while (lo + step <= RecordEnd && Records[lo + step - 1].f <= f) {
            lo += step;
            step *= 2;
        }
        // Then halves the last stretch: the first record above f lies in lo..lo + step - 1.
        int n = std::min(lo + step, RecordEnd) - lo;
        const RecordEntry* base = Records + lo;
        while (n > 1) {
            int half = n / 2;
            base = base[half - 1].f <= f ? base + half : base;
            n -= half;
        }
        at = static_cast<int>(base - Records) + (base->f <= f);
    }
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

// The first of the far part, taken out of its heap.
OrgNodeStruct* TakeFar() {
    std::pop_heap(Far.begin(), Far.end(), FarLater);
    OrgNodeStruct* n = &NodeList[Far.back().node];
    Far.pop_back();
    return n;
}

// Appended to the near part, as its last record (of that f).
void AppendNear(OrgNodeStruct* node, int32_t f) {
    node->PrevInList = OpenTail;
    node->NextInList = nullptr;
    if (OpenTail)
        OpenTail->NextInList = node;
    else
        OpenHead = node;
    OpenTail = node;
    node->Record = 1;
    int at = Replace(RecordEnd, 0, 1);
    Records[at] = {f, NodeIndex(node)};
}

// The head of the open list, taken out.
OrgNodeStruct* PopFromList() {
    OrgNodeStruct* n = OpenHead;
    if (!n) {
        if (Far.empty()) return nullptr;
        n = TakeFar();
        n->List = 0;
        n->Record = 0;
        return n;
    }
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
    if (node->Record == 2) {
        // In the far part: it and all before it there come into the near part.
        for (;;) {
            OrgNodeStruct* first = TakeFar();
            if (first == node) break;
            AppendNear(first, first->f);
        }
        AppendNear(node, old);
    }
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

template <bool kChecked>
int Search(const Costing& grid, OrgNodeStruct* start, OrgNodeStruct* goal, VertexStruct* Path, int PathLength,
           int MaxIterations) {
    static const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    for (int expansion = 0; OpenHead || !Far.empty(); ++expansion) {
        OrgNodeStruct* n = PopFromList();
        if (expansion == MaxIterations || (n->x == goal->x && n->y == goal->y))
            return MakePath(n, goal, Path, PathLength);
        for (int i = 0; i < 4; ++i) {
            int x = n->x + dx[i], y = n->y + dy[i];
            uint16_t* entry = CellEntry(x, y);
            bool isNew = *entry == 0;
            OrgNodeStruct* s;
            if (isNew) {
                s = NewNode(x, y);
                if (!s) return MakePath(n, goal, Path, PathLength);
                *entry = static_cast<uint16_t>(NodeIndex(s));
                grid.Cost<kChecked>(s);
                Costed.Add(x, y);
                s->h = DistanceEstimate(s, goal);
            } else if (s = &NodeList[*entry]; !s->Costed) {
                grid.Cost<kChecked>(s);  // the start, reached back
                Costed.Add(x, y);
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
    int count = 0;
    for (const OrgNodeStruct* m = n; m && count <= ASTAR_NODES; m = m->Parent) ++count;
    // Too long: the far end goes, the points nearest the start stay.
    for (; count > PathLength && n; --count) n = n->Parent;
    if (count < 1) {
        Error("0 length in MakePath().");
        return 0;
    }
    WrittenPoints = count + 2;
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
    if (!RestoreLists(static_cast<int>(std::min<int64_t>(nodes, ASTAR_NODES)), fromX, fromY)) return 0;
    OrgNodeStruct* goal = NewNode(toX, toY);
    OrgNodeStruct* start = NewNode(fromX, fromY);
    start->h = DistanceEstimate(start, goal);
    start->f = start->g + start->h;
    *CellEntry(start->x, start->y) = static_cast<uint16_t>(NodeIndex(start));
    PushOnList(start);

    Costing grid{pMap, sX / 8, sX, sY,
                 MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ,
                 MinForbiddenBoxX, MaxForbiddenBoxX, MinForbiddenBoxZ, MaxForbiddenBoxZ};
    // Every cell the search can reach lies within MaxIterations + 1 steps of the start.
    int64_t reach = static_cast<int64_t>(std::max(MaxIterations, 0)) + 1;
    bool inside = pMap && start->x - reach >= 0 && start->x + reach < sX && start->y - reach >= 0 &&
                  start->y + reach < sY;
    WrittenPoints = 0;
    Costed = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    int result = inside ? Search<false>(grid, start, goal, Path, PathLength, MaxIterations)
                        : Search<true>(grid, start, goal, Path, PathLength, MaxIterations);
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
