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

namespace {

OrgNodeStruct* NodeList = nullptr;
int NextNode = 0;
OrgNodeStruct* OpenList = nullptr;
OrgNodeStruct* ClosedList = nullptr;
OrgNodeStruct** OpenHash = nullptr;
OrgNodeStruct** ClosedHash = nullptr;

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
    OpenHash = new (std::nothrow) OrgNodeStruct*[ASTAR_HASH];
    if (!OpenHash) {
        Error("Could not allocate OpenHash in AStar.C.");
        return false;
    }
    ClosedHash = new (std::nothrow) OrgNodeStruct*[ASTAR_HASH];
    if (!ClosedHash) {
        Error("Could not allocate ClosedHash in AStar.C.");
        return false;
    }
    NodeList = new (std::nothrow) OrgNodeStruct[ASTAR_NODES];
    if (!NodeList) {
        Error("Could not allocate NodeList in AStar.C.");
        return false;
    }
    return true;
}

bool RestoreLists() {
    if (!NodeList && !MallocLists()) return false;
    OpenList = ClosedList = nullptr;
    std::fill(OpenHash, OpenHash + ASTAR_HASH, nullptr);
    std::fill(ClosedHash, ClosedHash + ASTAR_HASH, nullptr);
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

int Bucket(int x, int y) {
    int64_t r = (static_cast<int64_t>(x) * 17 + static_cast<int64_t>(y) * 31) % ASTAR_HASH;
    return static_cast<int>(r < 0 ? -r : r);
}

// Into the list after every node of lower or equal f (ties: first in, first out),
// and at the head of its hash bucket.
void PushOnList(OrgNodeStruct* node, OrgNodeStruct*& list, OrgNodeStruct** hash) {
    if (!node) {
        Error("Pushing NULL in PushOnList().");
        return;
    }
    OrgNodeStruct* prev = nullptr;
    OrgNodeStruct* next = list;
    while (next && next->f <= node->f) {
        prev = next;
        next = next->NextInList;
    }
    node->PrevInList = prev;
    node->NextInList = next;
    if (prev)
        prev->NextInList = node;
    else
        list = node;
    if (next) next->PrevInList = node;
    int b = Bucket(node->x, node->y);
    node->NextInHash = hash[b];
    hash[b] = node;
}

// Takes the node (NULL: the head) out of the list and its hash bucket.
OrgNodeStruct* PopFromList(OrgNodeStruct* node, OrgNodeStruct*& list, OrgNodeStruct** hash) {
    if (!node) node = list;
    if (!node) return nullptr;
    OrgNodeStruct** link = &hash[Bucket(node->x, node->y)];
    while (*link && *link != node) link = &(*link)->NextInHash;
    if (!*link) {
        Error("h NULL in PopFromHashList()");
        return nullptr;
    }
    *link = node->NextInHash;
    node->NextInHash = nullptr;
    if (node->PrevInList)
        node->PrevInList->NextInList = node->NextInList;
    else
        list = node->NextInList;
    if (node->NextInList) node->NextInList->PrevInList = node->PrevInList;
    node->PrevInList = node->NextInList = nullptr;
    return node;
}

OrgNodeStruct* IsInHash(int x, int y, OrgNodeStruct** hash) {
    for (OrgNodeStruct* n = hash[Bucket(x, y)]; n; n = n->NextInHash)
        if (n->x == x && n->y == y) return n;
    return nullptr;
}

bool IsGoal(const OrgNodeStruct* n, const OrgNodeStruct* goal) { return n->x == goal->x && n->y == goal->y; }

// Squared grid distance.
int32_t DistanceEstimate(const OrgNodeStruct* a, const OrgNodeStruct* b) {
    int64_t dx = static_cast<int64_t>(a->x) - b->x, dy = static_cast<int64_t>(a->y) - b->y;
    return static_cast<int32_t>(std::min(dx * dx + dy * dy, kMaxEstimate));
}

// The neighbour in direction i (0 up, 1 right, 2 down, 3 left): its open or
// closed node, or a new one.
OrgNodeStruct* Successor(const OrgNodeStruct* n, int i, bool* inOpen, bool* inClosed) {
    static const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    *inOpen = *inClosed = false;
    if (i < 0 || i > 3) {
        Error("Incorrect i in Successor().");
        return nullptr;
    }
    int x = n->x + dx[i], y = n->y + dy[i];
    if (OrgNodeStruct* s = IsInHash(x, y, OpenHash)) {
        *inOpen = true;
        return s;
    }
    if (OrgNodeStruct* s = IsInHash(x, y, ClosedHash)) {
        *inClosed = true;
        return s;
    }
    return NewNode(x, y);
}

// The cost of the step onto a cell; leaves the cell's class in the node.
int32_t Cost(const OrgNodeStruct* /*from*/, OrgNodeStruct* to) {
    int p = GetIntPixelInAIMap(to->x, to->y);
    to->Cost = p;
    if (p != 1) return kStepBlocked;
    int w = WarningBox(to->x, to->y);
    to->Cost = w;
    return w == 1 ? 1 : w == 2 ? 2 : kStepBlocked;
}

int ClampCell(int c) { return std::clamp(c, -kCellLimit, kCellLimit); }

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
    MaxIterations = std::min(MaxIterations, ASTAR_NODES);
    if (!RestoreLists()) return 0;
    OrgNodeStruct* goal = NewNode(ClampCell(ToX), ClampCell(ToY));
    OrgNodeStruct* start = NewNode(ClampCell(FromX), ClampCell(FromY));
    start->h = DistanceEstimate(start, goal);
    start->f = start->g + start->h;
    UpdateWarningBox(ForAI);
    PushOnList(start, OpenList, OpenHash);

    for (int expansion = 0; OpenList; ++expansion) {
        OrgNodeStruct* n = PopFromList(nullptr, OpenList, OpenHash);
        if (!n) break;
        if (expansion == MaxIterations || IsGoal(n, goal)) return MakePath(n, goal, Path, PathLength);
        for (int i = 0; i < 4; ++i) {
            bool inOpen, inClosed;
            OrgNodeStruct* s = Successor(n, i, &inOpen, &inClosed);
            if (!s) return MakePath(n, goal, Path, PathLength);
            auto cost = static_cast<int32_t>(std::min<int64_t>(int64_t{Cost(n, s)} + n->g, kMaxCost));
            bool isNew = !inOpen && !inClosed;
            if (isNew || (cost < s->g && cost < kMaxNewCost)) {
                s->Parent = n;
                s->g = cost;
                s->h = DistanceEstimate(s, goal);
                s->f = s->g + s->h;
                if (inClosed) PopFromList(s, ClosedList, ClosedHash);
                // An open node keeps its place although its f changed.
                if (!inOpen) PushOnList(s, OpenList, OpenHash);
            }
        }
        PushOnList(n, ClosedList, ClosedHash);
    }
    return MakePath(start, goal, Path, PathLength);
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
