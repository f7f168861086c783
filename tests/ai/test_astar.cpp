/*
 * Runs the grid path search over hand-made and generated maps and checks the points, costs and end
 * marks it leaves in a 27-point array. A test draws a grid, and Use writes and loads it before
 * Search is called, because the search reads the globally loaded map. Vehicles reach the search
 * through an AI's ClosestPlayer, and the boxes derived from them are globals as well. Small grids
 * pin single rules, generated ones compare whole paths by digest, and the last tests use the
 * global counters to tell a new search from a reused answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "game/Network/Players.h"
#include "game/Tessary/ai/AI.h"
#include "game/Tessary/ai/Astar.h"
#include "ai_fixture.h"

using namespace aitest;

namespace {

using Cell = std::pair<int, int>;

// The outcome of one search. cells and costs run in parallel and stop at the first PATH_END, while
// path keeps the whole array: the 25 points asked for and two more for end marks.
struct Found {
    int walkable = -1;
    std::vector<Cell> cells;  // up to and with the point that ends the path
    std::vector<float> costs;
    VertexStruct path[27];
};

class AStarTest : public AIMapTest {
protected:
    // A 64 x 64 grid where one cell is one world unit from the origin.
    datakit::AIMapGrid Open() { return datakit::MakeAIMapGrid(kGrid, kGrid); }

    // The sizes given to the loader must be those of the grid written. ASSERT_TRUE returns from
    // this helper only, so after a failed write nothing is loaded but the calling test carries on.
    void Use(const datakit::AIMapGrid& grid) {
        ASSERT_TRUE(datakit::WriteAIMapFile(dir / "LEVEL1/AIMap.raw", grid));
        LoadAIMap(kMapName, grid.sX, grid.sY, 224);
    }

    Found Search(Cell from, Cell to, AIStruct* ai = nullptr, int iterations = 200) {
        Found r;
        // RY starts at -7, unlike the cell costs of 1 and 2, so an element that still holds it
        // afterwards was not written by the search.
        for (VertexStruct& p : r.path) {
            p = VertexStruct{};
            p.RY = -7.0f;  // untouched
        }
        r.walkable = AStarSearch(ai, from.first, from.second, to.first, to.second, r.path, 25, iterations);
        for (const VertexStruct& p : r.path) {
            r.cells.push_back({static_cast<int>(p.SX), static_cast<int>(p.SY)});
            r.costs.push_back(p.RY);
            if (p.RY == PATH_END) break;
        }
        return r;
    }

    // A vehicle actor whose body covers world X x0..x1, Z z0..z1.
    OrgPlayerStruct* Vehicle(float x0, float z0, float x1, float z1, float speedX = 0, float speedZ = 0) {
        // The boxes come from the body's detect limits and speed, so these are set directly. Actor
        // and body must point at each other: the box code goes from actor to body and from the
        // root body back to its actor.
        OrgProjectStruct* body = Body();
        body->DetectMin = {x0, -10.0f, z0};
        body->DetectMax = {x1, 0.0f, z1};
        body->Speed.RX = speedX;
        body->Speed.RZ = speedZ;
        actors.emplace_back();
        OrgPlayerStruct* v = &actors.back();
        *v = OrgPlayerStruct{};
        v->Type = 31;  // a car
        v->Flags = PLAYER_VEHICLE;
        v->Health = v->Armor = 100;
        v->nProjects = 1;
        v->pProjects[0] = body->ProInx;
        body->Player = v;
        AddOrderPlayer(v);  // a live actor
        return v;
    }
    // The actors leave the order list while the deque still owns them; otherwise the list would
    // keep pointers to destroyed elements.
    void TearDown() override {
        for (OrgPlayerStruct& a : actors) RemoveOrderPlayer(&a);
        AIMapTest::TearDown();
    }

    // A deque, because emplace_back leaves references to its earlier elements valid: the order
    // list, the bodies and ai.ClosestPlayer hold these addresses while more actors are added.
    std::deque<OrgPlayerStruct> actors;
};

bool Adjacent(Cell a, Cell b) { return std::abs(a.first - b.first) + std::abs(a.second - b.second) == 1; }

// The path runs cell by cell from the start.
void ExpectChain(const Found& r, Cell from) {
    ASSERT_FALSE(r.cells.empty());
    EXPECT_EQ(r.cells.front(), from);
    for (size_t i = 1; i < r.cells.size(); ++i)
        EXPECT_TRUE(Adjacent(r.cells[i - 1], r.cells[i])) << "point " << i;
}

}  // namespace

TEST_F(AStarTest, OnOpenGroundThePathRunsStraightAndKeepsThePointsNearestTheStart) {
    Use(Open());
    struct Case {
        Cell to;
        size_t points;
        Cell last;
    };
    // The counts include the start: (10,10) to (20,10) is 10 steps and 11 points. The goal at
    // (40,10) would need 31 points but 25 fit, so the path ends 24 steps out, at x = 34.
    for (Case c : {Case{{11, 10}, 2, {11, 10}}, {{20, 10}, 11, {20, 10}}, {{40, 10}, 25, {34, 10}},
                   {{10, 3}, 8, {10, 3}}}) {
        Found r = Search({10, 10}, c.to);
        EXPECT_EQ(r.walkable, 1);
        ASSERT_EQ(r.cells.size(), c.points) << c.to.first << "," << c.to.second;
        ExpectChain(r, {10, 10});
        EXPECT_EQ(r.cells.back(), c.last);
        // Free cells cost 1; the last point ends the path, and so do the two after it.
        for (size_t i = 1; i + 1 < c.points; ++i) EXPECT_EQ(r.costs[i], 1.0f) << i;
        EXPECT_EQ(r.path[c.points].RY, PATH_END);
        EXPECT_EQ(r.path[c.points + 1].RY, PATH_END);
        // A path of 25 points has its two further end marks in elements 25 and 26, so index 27
        // would be outside the array.
        if (c.points + 2 < 27) {
            EXPECT_EQ(r.path[c.points + 2].RY, -7.0f);
        }
        // World points of the cells (one unit a cell from the origin).
        EXPECT_EQ(r.path[1].RX, static_cast<float>(r.cells[1].first));
        EXPECT_EQ(r.path[1].RZ, static_cast<float>(r.cells[1].second));
    }
}

TEST_F(AStarTest, ABlockedGoalStillGivesAPathTowardIt) {
    datakit::AIMapGrid grid = Open();
    datakit::BlockRect(grid, 29, 9, 31, 11);
    Use(grid);
    // The goal is the middle of a 3 x 3 block, so the result is 0, yet a path is written. Going
    // straight to x = 28, the last free cell before the block, takes 19 points, hence the lower
    // bound below.
    Found r = Search({10, 10}, {30, 10});
    EXPECT_EQ(r.walkable, 0);
    ExpectChain(r, {10, 10});
    EXPECT_GE(r.cells.size(), 19u);
    for (size_t i = 1; i + 1 < r.cells.size(); ++i) EXPECT_EQ(r.costs[i], 1.0f) << i;
    Cell end = r.cells.back();
    EXPECT_EQ(GetIntPixelInAIMap(end.first, end.second), 1);
}

TEST_F(AStarTest, AWallIsPassedThroughItsGap) {
    datakit::AIMapGrid grid = Open();
    // Column 20 is left open only at row 13. The shortest way is 12 columns across plus 3 rows
    // there and 3 back, 19 points, so the goal still fits in the path.
    datakit::BlockRect(grid, 20, 0, 20, 12);
    datakit::BlockRect(grid, 20, 14, 20, kGrid - 1);
    Use(grid);
    Found r = Search({14, 10}, {26, 10});
    EXPECT_EQ(r.walkable, 1);
    ExpectChain(r, {14, 10});
    EXPECT_EQ(r.cells.back(), Cell(26, 10));
    EXPECT_NE(std::find(r.cells.begin(), r.cells.end(), Cell(20, 13)), r.cells.end());
    for (Cell c : r.cells) EXPECT_EQ(GetIntPixelInAIMap(c.first, c.second), 1) << c.first << "," << c.second;
}

TEST_F(AStarTest, ADetourBeyondTheExpansionsEndsShortOfTheGoal) {
    datakit::AIMapGrid grid = Open();
    datakit::BlockRect(grid, 15, 35, 45, 35);  // a wall across the way, 31 cells wide
    Use(grid);
    // The default 200 iterations run out before the wall is rounded. The result is 1 all the same,
    // so it does not tell whether the path arrives.
    Found shortRun = Search({30, 30}, {30, 40});
    EXPECT_EQ(shortRun.walkable, 1);
    ExpectChain(shortRun, {30, 30});
    EXPECT_NE(shortRun.cells.back(), Cell(30, 40));
    for (Cell c : shortRun.cells) EXPECT_EQ(GetIntPixelInAIMap(c.first, c.second), 1);

    // With room to search it finds the way round the wall's end.
    Found longRun = Search({30, 30}, {30, 40}, nullptr, 16384);
    // Getting past either end of the wall takes 16 sideways steps, to x = 14 or 46, which fits in
    // the 24 steps kept. The whole detour is 42 steps, so the goal is cut off.
    bool round = false;
    for (Cell c : longRun.cells) round = round || c.first < 15 || c.first > 45;
    for (Cell c : longRun.cells) EXPECT_EQ(GetIntPixelInAIMap(c.first, c.second), 1);
    EXPECT_TRUE(round);
    EXPECT_EQ(longRun.cells.size(), 25u);  // the way round is longer than a path keeps
}

TEST_F(AStarTest, SymmetricDetoursResolveTheSameWayEveryRun) {
    datakit::AIMapGrid grid = Open();
    datakit::BlockRect(grid, 26, 30, 34, 30);
    Use(grid);
    // The block spans x 26 to 34, centred on the column of start and goal. The detours by x = 25
    // and x = 35 are therefore equally long, 18 steps each, and the order of expansion decides.
    Found first = Search({30, 26}, {30, 34});
    Found other = Search({5, 5}, {50, 50});  // a search between leaves nothing behind
    Found again = Search({30, 26}, {30, 34});
    EXPECT_EQ(first.cells, again.cells);
    EXPECT_EQ(first.costs, again.costs);
    EXPECT_NE(first.cells, other.cells);
    EXPECT_EQ(first.walkable, 1);
    EXPECT_EQ(first.cells.back(), Cell(30, 34));
    // Equal costs are expanded first in first out, and the neighbours are pushed
    // up, right, down, left: the way round goes right.
    bool right = false, left = false;
    for (Cell c : first.cells) right = right || c.first > 34, left = left || c.first < 26;
    EXPECT_TRUE(right);
    EXPECT_FALSE(left);

    // A vehicle whose ring lies on the right-hand way (its cells just beside it)
    // makes that way dearer: the path goes left.
    AIStruct ai{};
    // The ring reaches one cell beyond the box, so it covers x 35 to 38. Column 35, the nearest
    // way round on the right, costs 2 beside the block while column 25 still costs 1; neither is
    // barred.
    ai.ClosestPlayer = Vehicle(36.0f, 29.0f, 37.0f, 31.0f);
    Found dearer = Search({30, 26}, {30, 34}, &ai);
    right = left = false;
    for (Cell c : dearer.cells) right = right || c.first > 34, left = left || c.first < 26;
    EXPECT_FALSE(right);
    EXPECT_TRUE(left);
    EXPECT_EQ(dearer.cells.back(), Cell(30, 34));
}

TEST_F(AStarTest, AnEnemyVehicleIsBarredAndItsRingCostsTwo) {
    Use(Open());
    AIStruct ai{};
    // On the line: the path goes round the vehicle's cells (14..17, 9..11).
    ai.ClosestPlayer = Vehicle(14.0f, 9.0f, 17.0f, 11.0f);
    // The goal is near enough for the detour to fit: 19 steps across and 2 rows out and back make
    // 24 points, one fewer than a path keeps.
    Found r = Search({5, 10}, {24, 10}, &ai);
    EXPECT_EQ(r.walkable, 1);
    ExpectChain(r, {5, 10});
    EXPECT_EQ(r.cells.back(), Cell(24, 10));
    int ring = 0;
    for (size_t i = 0; i < r.cells.size(); ++i) {
        auto [x, y] = r.cells[i];
        EXPECT_FALSE(x >= 14 && x <= 17 && y >= 9 && y <= 11) << x << "," << y;
        bool inRing = x >= 13 && x <= 18 && y >= 8 && y <= 12;
        if (i > 0 && i + 1 < r.cells.size()) {
            EXPECT_EQ(r.costs[i], inRing ? 2.0f : 1.0f) << x << "," << y;
        }
        ring += inRing;
    }
    EXPECT_GT(ring, 0);
    EXPECT_EQ(IsPlayerInPath(&ai, r.path, 0, 25), 1);

    // Beside the line: the path keeps straight through the ring.
    AIStruct beside{};
    // Moved by two rows, the vehicle bars rows 11 to 13 and its ring covers 10 to 14, so row 10 is
    // dearer but open.
    beside.ClosestPlayer = Vehicle(14.0f, 11.0f, 17.0f, 13.0f);
    Found straight = Search({5, 10}, {28, 10}, &beside);
    ASSERT_EQ(straight.cells.size(), 24u);
    for (size_t i = 1; i + 1 < straight.cells.size(); ++i) {
        int x = straight.cells[i].first;
        EXPECT_EQ(straight.cells[i].second, 10);
        EXPECT_EQ(straight.costs[i], x >= 13 && x <= 18 ? 2.0f : 1.0f) << x;
    }
    EXPECT_EQ(IsPlayerInPath(&beside, straight.path, 0, 25), 1);
    // The third argument is the point to look from: index 14 is x = 5 + 14 = 19, one past the ring
    // that ends at 18.
    EXPECT_EQ(IsPlayerInPath(&beside, straight.path, 14, 25), 0);  // from cell 19 on
    EXPECT_EQ(IsPlayerInPath(&beside, straight.path, 23, 25), 0);  // an end marker
    EXPECT_EQ(IsPlayerInPath(nullptr, straight.path, 0, 25), 0);
}

TEST_F(AStarTest, TheBoxesFollowTheClosestActor) {
    Use(Open());
    struct Case {
        const char* what;
        int type;
        uint16_t flags;
        int16_t health, armor;
        float speedX, speedZ;
        int warning[4], forbidden[4];  // min x, max x, min z, max z
    };
    // Four times -1 means no box. A car with Health 0 keeps its boxes and one with Armor 0 loses
    // them; for a man it is the other way round. The forbidden box is the body itself, and the
    // parked car's warning box is one cell wider on each side. At speed (3, 4) it widens by 25
    // below and 26 above, 20 - 25 = -5 and 30 + 26 = 56; at speed 30 by 500 and 501. The man's
    // speed adds nothing.
    const Case cases[] = {
        {"a parked car", 31, PLAYER_VEHICLE, 100, 100, 0, 0, {19, 31, 19, 26}, {20, 30, 20, 25}},
        {"a moving car", 31, PLAYER_VEHICLE, 100, 100, 3, 4, {-5, 56, -5, 51}, {20, 30, 20, 25}},
        {"a fast car", 31, PLAYER_VEHICLE, 100, 100, 30, 0, {-480, 531, -480, 526}, {20, 30, 20, 25}},
        {"a car without health", 31, PLAYER_VEHICLE, 0, 100, 0, 0, {19, 31, 19, 26}, {20, 30, 20, 25}},
        {"a wrecked car", 31, PLAYER_VEHICLE, 100, 0, 0, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"a running man", 4, 0, 100, 0, 3, 4, {19, 31, 19, 26}, {20, 30, 20, 25}},
        {"a dead man", 4, 0, 0, 100, 0, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"a submarine", 24, PLAYER_VEHICLE, 100, 100, 0, 0, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        AIStruct ai{};
        ai.ClosestPlayer = Vehicle(20.0f, 20.0f, 30.0f, 25.0f, c.speedX, c.speedZ);
        ai.ClosestPlayer->Type = static_cast<uint8_t>(c.type);
        ai.ClosestPlayer->Flags = c.flags;
        ai.ClosestPlayer->Health = c.health;
        ai.ClosestPlayer->Armor = c.armor;
        UpdateWarningBox(&ai);
        EXPECT_EQ((std::vector<int>{MinWarningBoxX, MaxWarningBoxX, MinWarningBoxZ, MaxWarningBoxZ}),
                  std::vector<int>(c.warning, c.warning + 4))
            << c.what;
        EXPECT_EQ((std::vector<int>{MinForbiddenBoxX, MaxForbiddenBoxX, MinForbiddenBoxZ, MaxForbiddenBoxZ}),
                  std::vector<int>(c.forbidden, c.forbidden + 4))
            << c.what;
    }
    AIStruct none{};
    UpdateWarningBox(&none);
    EXPECT_EQ(MinWarningBoxX, -1);
    EXPECT_EQ(WarningBox(0, 0), 1);
}

TEST_F(AStarTest, APartTakesTheBoxOfWhatItIsMountedOn) {
    Use(Open());
    AIStruct ai{};
    OrgPlayerStruct* ship = Vehicle(20.0f, 20.0f, 30.0f, 25.0f);
    OrgPlayerStruct* gun = Vehicle(0.0f, 0.0f, 1.0f, 1.0f);
    // The gun's own box would run from 0 to 1, so limits of 20 and 25 can only come from the ship
    // it is mounted on.
    Pro[gun->pProjects[0]]->Mother = Pro[ship->pProjects[0]];
    ai.ClosestPlayer = gun;
    UpdateWarningBox(&ai);
    EXPECT_EQ(MinForbiddenBoxX, 20);
    EXPECT_EQ(MaxForbiddenBoxZ, 25);
    Pro[gun->pProjects[0]]->Mother = nullptr;

    // A root that belongs to no actor.
    Pro[ship->pProjects[0]]->Player = nullptr;
    ai.ClosestPlayer = ship;
    // EXPECT_EXIT runs the call in a child process, so the fatal exit is checked there and the
    // test itself goes on to TearDown.
    EXPECT_EXIT(UpdateWarningBox(&ai), testing::ExitedWithCode(1), "No player for dataindex: -1");
}

TEST_F(AStarTest, MakePathWithoutANodeIsFatal) {
    Use(Open());
    VertexStruct path[27];
    EXPECT_EXIT(MakePath(nullptr, nullptr, path, 25), testing::ExitedWithCode(1), "n NULL in MakePath\\(\\)\\.");
}

// ---- The paths themselves, point by point ----

namespace {

// A grid of many small blocks, another of long walls with gaps (the search turns
// back on itself there), and a wide one with world units that are not cells.
datakit::AIMapGrid PinGrid(int which) {
    // A private generator seeded from the grid's number, so no other user of random numbers can
    // shift the layout. The recorded digests hang on the sequence of draws: adding, dropping or
    // reordering a call to next invalidates them.
    uint32_t seed = 1234u + static_cast<uint32_t>(which);
    auto next = [&](int range) {
        seed = seed * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0x7fff) % range;
    };
    if (which == 0) {
        datakit::AIMapGrid g = datakit::MakeAIMapGrid(64, 64);
        for (int i = 0; i < 70; ++i) {
            int x = next(60), y = next(60);
            datakit::BlockRect(g, x, y, x + next(5), y + next(5));
        }
        return g;
    }
    if (which == 1) {
        datakit::AIMapGrid g = datakit::MakeAIMapGrid(96, 96);
        // As 11 is odd, the walls alternate: 8 is horizontal, 19 vertical, and so on up to 85. A
        // vertical wall leaves the two rows gap and gap + 1 open, a horizontal one the three
        // columns from gap.
        for (int w = 8; w < 96; w += 11) {
            int gap = next(80) + 4;
            if (w % 2) {
                datakit::BlockRect(g, w, 0, w, gap - 1);
                datakit::BlockRect(g, w, gap + 2, w, 95);
            } else {
                datakit::BlockRect(g, 0, w, gap - 1, w);
                datakit::BlockRect(g, gap + 3, w, 95, w);
            }
        }
        return g;
    }
    datakit::AIMapGrid g = datakit::MakeAIMapGrid(256, 120);
    // The scales are cells per world unit, so a cell is 1 / 0.08 = 12.5 units wide and 1 / 0.125 =
    // 8 deep. Mixing up cells and world units shows here.
    g.sclX = 0.08f, g.sclY = 0.125f;
    g.orgX = -1000.0f, g.orgY = 300.0f;
    for (int i = 0; i < 900; ++i) {
        int x = next(256), y = next(120);
        datakit::BlockRect(g, x, y, std::min(x + next(9), 255), std::min(y + next(3), 119));
    }
    return g;
}

struct PinCase {
    int from[2], to[2];
    int iterations;
    bool vehicle;
};

// Queries drawn once for each grid: starts and goals near each other and far,
// some outside the grid or on blocked cells, short and long searches, and some
// beside an enemy vehicle.
std::vector<PinCase> PinCases(int which, int sx, int sy) {
    uint32_t seed = 99u + static_cast<uint32_t>(which) * 7u;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) & 0x7fff) % range;
    };
    const int iterations[] = {200, 200, 200, 200, 37, 900, 3000};
    std::vector<PinCase> cases;
    for (int i = 0; i < 24; ++i) {
        PinCase c{};
        // Starts reach up to three cells outside the grid on either side, -3 to 66 for a size of
        // 64. Goals lie up to 200 cells off for each third query, otherwise up to 40.
        c.from[0] = next(sx + 6) - 3, c.from[1] = next(sy + 6) - 3;
        int reach = i % 3 == 0 ? 200 : 40;
        c.to[0] = c.from[0] + next(2 * reach + 1) - reach;
        c.to[1] = c.from[1] + next(2 * reach + 1) - reach;
        // Query 5 goes from a cell to itself. The goal is overwritten after the draws, so the
        // queries that follow keep their values.
        if (i == 5) c.to[0] = c.from[0], c.to[1] = c.from[1];
        c.iterations = iterations[next(7)];
        c.vehicle = i % 4 == 1;
        cases.push_back(c);
    }
    return cases;
}

// An FNV-1a hash of the result and five coordinates of each of the 27 points. Members are fed in
// one by one to keep padding out. Untouched points count too, so a write behind the end marks
// shows, and -0.0 differs from 0.0.
uint32_t Digest(int walkable, const VertexStruct* path) {
    uint32_t h = 2166136261u;
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
    };
    mix(&walkable, sizeof walkable);
    for (int i = 0; i < 27; ++i)
        for (float v : {path[i].RX, path[i].RY, path[i].RZ, path[i].SX, path[i].SY}) mix(&v, sizeof v);
    return h;
}

// Recorded from the sorted-list search the game first had.
const uint32_t kPinned[3][24] = {
    {0xbd2f8d15u, 0xecd83194u, 0x297b1da5u, 0xfaeba3adu, 0x482ecd09u, 0xa4fe4324u,
     0xc23a2a65u, 0x777516e8u, 0x4e156538u, 0x6cf37fe9u, 0xaccbbcc4u, 0x798a2625u,
     0x271243e5u, 0xafca5a55u, 0x40e4591cu, 0xeafde295u, 0x6aebf4c4u, 0x46394488u,
     0x6b4ed488u, 0xdeed68d5u, 0x16074885u, 0x8e6cba78u, 0xe69302a0u, 0x790df68cu},
    {0x8d63d7d1u, 0x440b1a04u, 0x65e97265u, 0x8d039428u, 0xd7cce5c5u, 0x844a0294u,
     0x99027b11u, 0xa37fb5d5u, 0xcddc04d5u, 0x9d2557a8u, 0xee790d95u, 0x9f80e7e5u,
     0x79b96d65u, 0x7870ff55u, 0xc6e54388u, 0x8f5a6a55u, 0x50a7b3d9u, 0x87265215u,
     0x77df3e95u, 0x3fc0d3bdu, 0xbf89f4c5u, 0x8f1bb605u, 0xd04e41b5u, 0xf7703be5u},
    {0x078507c1u, 0x5e231ef9u, 0x7066e88du, 0xa4177d25u, 0x73627909u, 0x3227b2a5u,
     0xdb9b61e1u, 0x6b2102f5u, 0x6ce52b04u, 0xb87e51a5u, 0x64aac66du, 0xed931961u,
     0x7979d965u, 0xbf87c9fdu, 0xdbae0e85u, 0x177a3044u, 0xb8d43941u, 0x34d17225u,
     0xd1954f79u, 0x41ed45d0u, 0xd82b1c4du, 0x8e76b3c5u, 0x019a0a28u, 0x9db2ae1du},
};

}  // namespace

TEST_F(AStarTest, EveryQueryOfThePinnedTableGivesItsRecordedPath) {
    // With ASTAR_RECORD set, the digests are printed in the layout of kPinned and nothing is
    // compared with it.
    bool record = std::getenv("ASTAR_RECORD") != nullptr;
    for (int which = 0; which < 3; ++which) {
        datakit::AIMapGrid grid = PinGrid(which);
        Use(grid);
        std::vector<PinCase> cases = PinCases(which, grid.sX, grid.sY);
        if (record) std::printf("    {");
        for (size_t i = 0; i < cases.size(); ++i) {
            const PinCase& c = cases[i];
            AIStruct ai{};
            if (c.vehicle) {
                // Its box lies across the way, halfway, a few cells wide.
                float mx = AIMapToWorldX((c.from[0] + c.to[0]) / 2), mz = AIMapToWorldY((c.from[1] + c.to[1]) / 2);
                // Three and two cells turned into world units: on the third grid w = 37.5 and d =
                // 16.
                float w = 3.0f / grid.sclX, d = 2.0f / grid.sclY;
                ai.ClosestPlayer = Vehicle(mx - w, mz - d, mx + w, mz + d);
            }
            VertexStruct path[27];
            for (VertexStruct& p : path) {
                p = VertexStruct{};
                p.RY = -7.0f;
            }
            int walkable =
                AStarSearch(&ai, c.from[0], c.from[1], c.to[0], c.to[1], path, 25, c.iterations);
            uint32_t d = Digest(walkable, path);
            if (record)
                std::printf("0x%08xu,%s", d, i % 6 == 5 ? "\n     " : " ");
            else
                EXPECT_EQ(d, kPinned[which][i]) << "grid " << which << " query " << i << " from " << c.from[0] << ","
                                                << c.from[1] << " to " << c.to[0] << "," << c.to[1];
        }
        if (record) std::printf("},\n");
    }
}

TEST_F(AStarTest, AQuestionAskedAgainIsAnsweredAsASearchWouldAnswerIt) {
    datakit::AIMapGrid grid = Open();
    datakit::BlockRect(grid, 20, 5, 20, 30);
    Use(grid);
    VertexStruct path[27];
    for (VertexStruct& p : path) {
        p = VertexStruct{};
        p.RY = -7.0f;
    }
    // The near way round the wall is over row 4: 6 rows, 12 columns and 8 rows back are 26 steps,
    // two more than a path keeps.
    auto ask = [&](AIStruct* ai) { return AStarSearch(ai, 14, 10, 26, 12, path, 25, 200); };
    auto same = [&](const VertexStruct* a, const VertexStruct* b) {
        return std::memcmp(a, b, sizeof(VertexStruct) * 27) == 0;
    };
    int first = ask(nullptr);
    VertexStruct answer[27];
    std::memcpy(answer, path, sizeof answer);
    ASSERT_EQ(first, 1);

    // The same question on an untouched path: the last answer, no search.
    int64_t searches = AStarSearches, repeats = AStarRepeats;
    EXPECT_EQ(ask(nullptr), first);
    EXPECT_TRUE(same(path, answer));
    EXPECT_EQ(AStarSearches - searches, 1);
    EXPECT_EQ(AStarRepeats - repeats, 1);

    // A path changed since (here a point far along it) is searched again and
    // comes out as it was.
    path[9].RX += 3.0f;
    repeats = AStarRepeats;
    EXPECT_EQ(ask(nullptr), first);
    EXPECT_TRUE(same(path, answer));
    EXPECT_EQ(AStarRepeats, repeats);

    // A vehicle in the way: another question.
    AIStruct ai{};
    // The ring covers x 18 to 22 and z 1 to 4, and so row 4 at the wall's end. Even a path over
    // the same cells would differ, in its costs.
    ai.ClosestPlayer = Vehicle(19.0f, 2.0f, 21.0f, 3.0f);
    EXPECT_EQ(ask(&ai), 1);
    EXPECT_EQ(AStarRepeats, repeats);
    EXPECT_FALSE(same(path, answer));
    ai.ClosestPlayer = nullptr;
    EXPECT_EQ(ask(&ai), first);
    EXPECT_TRUE(same(path, answer));

    // A grid changed under the path: searched again, round the new block.
    std::vector<Cell> before;
    for (const VertexStruct& p : path) {
        before.push_back({static_cast<int>(p.SX), static_cast<int>(p.SY)});
        if (p.RY == PATH_END) break;
    }
    // A cell in the middle of the last answer is blocked, so giving that answer again would lead
    // through the new block.
    Cell mid = before[before.size() / 2];
    SetIntPixelInAIMap(mid.first, mid.second, 0, 0);
    repeats = AStarRepeats;
    ask(nullptr);
    EXPECT_EQ(AStarRepeats, repeats);
    for (const VertexStruct& p : path) {
        EXPECT_EQ(GetIntPixelInAIMap(static_cast<int>(p.SX), static_cast<int>(p.SY)), 1);
        if (p.RY == PATH_END) break;
    }
}

// Every path array keeps its last answer, however many there are; a vehicle's
// boxes count only where the last search looked, and a vehicle that comes there
// has the question searched again.
TEST_F(AStarTest, EveryPathKeepsItsAnswerAndFarVehiclesLeaveItStanding) {
    datakit::AIMapGrid grid = Open();
    datakit::BlockRect(grid, 20, 5, 20, 30);
    Use(grid);
    std::vector<std::array<VertexStruct, 27>> paths(300);
    auto ask = [](AIStruct* ai, VertexStruct* path, int i) {
        // Neighbouring arrays start in row 10, 11 or 12 and so ask different questions; 300
        // repeats need an answer remembered for each array.
        return AStarSearch(ai, 14, 10 + i % 3, 26, 12, path, 25, 200);
    };
    for (size_t i = 0; i < paths.size(); ++i) ask(nullptr, paths[i].data(), static_cast<int>(i));
    int64_t repeats = AStarRepeats;
    for (size_t i = 0; i < paths.size(); ++i) ask(nullptr, paths[i].data(), static_cast<int>(i));
    EXPECT_EQ(AStarRepeats - repeats, 300);

    VertexStruct* path = paths[0].data();
    std::array<VertexStruct, 27> fresh{};
    struct Case {
        const char* what;
        float x0, z0, x1, z1;
        bool answeredAgain;
    };
    // The rows build on each other, as the path carries its last answer along. It starts with one
    // found without a vehicle, which the two far ones leave standing. The last row searches again
    // because the answer before it was found with a vehicle in the way.
    const Case cases[] = {
        {"far off", 50.0f, 50.0f, 52.0f, 52.0f, true},
        {"elsewhere far off", 2.0f, 55.0f, 4.0f, 58.0f, true},
        {"on the way", 19.0f, 2.0f, 21.0f, 3.0f, false},
        {"gone again", -1.0f, -1.0f, -1.0f, -1.0f, false},
    };
    AIStruct ai{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai.ClosestPlayer = c.x0 < 0 ? nullptr : Vehicle(c.x0, c.z0, c.x1, c.z1);
        repeats = AStarRepeats;
        int walkable = ask(&ai, path, 0);
        EXPECT_EQ(AStarRepeats - repeats, c.answeredAgain ? 1 : 0);
        // Wiping the array forces a search, which gives the reference for the kept answer.
        for (VertexStruct& p : fresh) p = VertexStruct{};
        EXPECT_EQ(ask(&ai, fresh.data(), 0), walkable);
        for (int i = 0; i < 27; ++i) {
            EXPECT_EQ(path[i].SX, fresh[i].SX) << "as a search answers, point " << i;
            EXPECT_EQ(path[i].SY, fresh[i].SY) << i;
            EXPECT_EQ(path[i].RY, fresh[i].RY) << i;
            if (path[i].RY == PATH_END) break;
        }
    }
}
