// The multiplayer rules: dead and displaced players respawn, idle vehicles are
// parked or reborn at their start marker, taken world items come back, and kills
// and deaths are counted per player and per team.
#include <string>
#include <vector>

#include "engine/3dcode/View.h"
#include "link_fixture.h"
#include "platform/bytes.h"

using namespace linktest;
using namespace actortest;

namespace {

// Plays the rules forward by setting gPacketCounter and calling RespawnPlayers, CheckRebirths or
// the whole UpdateAll. Vehicles and world items share one queue, RebirthVehicles, in which Type
// tells them apart, Order names the world entry or item record, and AtPacket is the tick they are
// due. Queued rebirths refer to a loaded world or to recorded items, so tests set those up first.
// Score lines in PlayerStatus run parallel to pPlayers and are checked both in memory and as the
// bytes put into outgoing messages.
class Rules : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        RespawnPlayersOn = 1;
        PlayInfo()->MultiplayType = 2;  // team play: the colour picks the side
    }
    // Goes through the world file format and its loader, so entries are numbered as in a loaded
    // level: the last one given gets order 0.
    static void World(const std::vector<datakit::WorldEntry>& entries) {
        std::string bytes = datakit::BuildWorldFile(entries);
        QuietLog quiet;
        LoadWorldFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // A world item at a point, reported as the world file reports it.
    static OrgProjectStruct* Item(const char* name, float x, float y, float z) {
        OrgProjectStruct* p = Pro[GetProject(name, 0)];
        PlaceProject(p, x, y, z);
        p->Flag |= PRO_WORLDITEM;
        // Cleared before SetCollisionFlags runs, so that the item is classed as a resting one.
        p->Flag &= ~(PRO_MOVES | PRO_ROTATES);
        SetCollisionFlags(p);
        // Comes last because the record copies the position and direction the item has at this
        // moment, and later look-ups compare against them.
        AddWorldItem(p);
        return p;
    }
    static int InUse(int dataIndex) {
        int n = 0;
        for (int k = 0; k < PMax; ++k) n += (Pro[k]->Flag & PRO_INUSE) && Pro[k]->DataIndex == dataIndex;
        return n;
    }
};

// ---- Players ----

TEST_F(Rules, ADeadPlayerComesBackInTheSeventyThirdPass) {
    // Health doubles as the timer: it falls by one per pass, from 0 to -72, and the pass after
    // that revives the player. The record and colour are kept, and the odd colour leads to team
    // A's point at 500.
    TeamAPositions[0] = {500, -20, 0};
    nTeamAPositions = 1;
    OrgPlayerStruct* p = Human(0, 0, 0);
    p->Color = 1;
    localPlayer = 0;
    p->Health = 0;
    QuietLog quiet;
    for (int pass = 1; pass <= 72; ++pass) {
        RespawnPlayers();
        ASSERT_EQ(p->Health, -pass);
        ASSERT_EQ(ViewMode, VIEW_OUTSIDE) << pass;
    }
    RespawnPlayers();
    EXPECT_EQ(p->Health, 100);
    EXPECT_EQ(pPlayers[0], p);
    EXPECT_EQ(p->Color, 1);
    EXPECT_EQ(BodyOf(p)->Position.RX, 500.0f);
    // Slot 0 of Pro moves with the local player, in its current and its previous position alike.
    EXPECT_EQ(Pro[0]->Position.RX, 500.0f);
    EXPECT_EQ(Pro[0]->Position.PY, -20.0f);
    EXPECT_EQ(ViewMode, VIEW_INSIDE);
}

// The limit lies between 299 and 301. The second move is only 2 units from the first, yet it
// counts as a throw: RespawnPlayers does not move the reference point itself, so the distance
// still runs from the origin.
TEST_F(Rules, APlayerThrownFarInOneTickIsRespawnedUnlessRiding) {
    TeamBPositions[0] = {-300, 0, 0};
    nTeamBPositions = 1;
    OrgPlayerStruct* p = Human(0, 0, 0);
    p->Color = 2;
    OrgPlayerStruct* rider = Human(10, 0, 0);
    OrgPlayerStruct* car = Vehicle(1, 20, 0, 0);
    ForceChangeVehicle(rider, car, 1);
    // 299 units is a fast run, 301 a throw.
    PlaceProject(BodyOf(p), 299, 0, 0);
    QuietLog quiet;
    RespawnPlayers();
    EXPECT_EQ(BodyOf(p)->Position.RX, 299.0f);
    PlaceProject(BodyOf(p), 301, 0, 0);
    RespawnPlayers();
    EXPECT_EQ(BodyOf(p)->Position.RX, -300.0f);
    // A rider is exempt, since its vehicle moves it; a respawn would have pulled it from its seat.
    EXPECT_EQ(BodyOf(rider)->Mother, BodyOf(car));
    // Nothing of it without the rules.
    RespawnPlayersOn = 0;
    PlaceProject(BodyOf(p), 5000, 0, 0);
    RespawnPlayers();
    EXPECT_EQ(BodyOf(p)->Position.RX, 5000.0f);
}

// ---- Vehicles ----

TEST_F(Rules, AVehicleLeftFarFromItsStartIsRebornThereAndOneNearItIsParked) {
    World({datakit::Facing("car_1", {0, 0, 0}), datakit::Facing("car_2", {4000, 0, 0})});
    {
        QuietLog quiet;
        AddNotUsedPlayers();
    }
    ASSERT_EQ(nNotUsedPlayers, 2);
    OrgPlayerStruct* far = pNotUsedPlayers[0];
    OrgPlayerStruct* near = pNotUsedPlayers[1];
    ASSERT_EQ(far->RespawnPosition.RX, 4000.0f);  // the newest world entry comes first
    for (OrgPlayerStruct* v : {far, near}) {
        // Called when the vehicle is deleted; this is what queues the new one.
        v->DieFunction = RebirthVehicle;
        EnableVehicle(v);
        // The idle time runs from this stamp, and 0 would mean that the vehicle was never used.
        v->ChangeVehicleStart = 1;
    }
    // Both have been idle equally long, so distance from the start decides: 2500 units away means
    // deletion and rebirth, 1000 means parking on the spot.
    PlaceProject(BodyOf(far), 4000 + 2500, 0, 0);
    PlaceProject(BodyOf(near), 1000, 0, 0);

    LogCapture log;
    gPacketCounter = 1 + 4300;  // 118 s idle
    RespawnPlayers();
    EXPECT_EQ(nNotUsedPlayers, 2);
    EXPECT_FALSE(near->Flags & PLAYER_PARKED);
    // Two minutes fall between the two passes. At about 36.4 ticks a second, 4300 ticks are 118
    // seconds and 4400 are 121.
    gPacketCounter = 1 + 4400;  // 121 s
    RespawnPlayers();
    ASSERT_EQ(nNotUsedPlayers, 1);
    EXPECT_EQ(pNotUsedPlayers[0], near);
    EXPECT_TRUE(near->Flags & PLAYER_PARKED);
    EXPECT_EQ(near->ChangeVehicleStart, 0);
    EXPECT_EQ(BodyOf(near)->Position.RX, 1000.0f);
    ASSERT_EQ(CountRebirths(), 1);
    // Due 1638 ticks later, about 45 seconds: 4401 + 1638 = 6039, the number in the log line
    // below.
    EXPECT_EQ(RebirthVehicles->AtPacket, 4401 + 1638);
    EXPECT_EQ(RebirthVehicles->Order, 0);

    gPacketCounter = 4401 + 1637;
    RespawnPlayers();
    EXPECT_EQ(nNotUsedPlayers, 1);
    gPacketCounter = 4401 + 1638;
    RespawnPlayers();
    ASSERT_EQ(nNotUsedPlayers, 2);
    // The parked car moved down to entry 0 when the far one was deleted, so the reborn one is
    // appended as entry 1.
    EXPECT_EQ(BodyOf(pNotUsedPlayers[1])->Position.RX, 4000.0f);
    EXPECT_EQ(CountRebirths(), 0);
    std::string text = log.Take();
    EXPECT_NE(text.find("Respawn Vehicle 0 at 4401\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AddRebirth(IsVehicle car:Order=0 RespawnAtpacket=6039 4000.000000"), std::string::npos);
    EXPECT_NE(text.find("CheckRebirths() RebirthVehicle(car:Order=0 4000.000000, 0.000000, 0.000000"),
              std::string::npos);
}

TEST_F(Rules, RebirthsAreQueuedOnceAndRunInTheirOrder) {
    World({datakit::Facing("car_1", {0, 0, 0}), datakit::Facing("car_2", {100, 0, 0})});
    QuietLog quiet;
    AddRebirth(1, 1, 10);  // car_1
    // The same order and type again: the entry is dropped and the first time, 10, stands.
    AddRebirth(1, 1, 20);
    AddRebirth(0, 1, 5);   // car_2: due first, queued second
    EXPECT_EQ(CountRebirths(), 2);
    gPacketCounter = 7;
    CheckRebirths();
    // Only the head of the queue is examined. Order 0 has been due since tick 5 but waits behind
    // order 1, so a later due time in front delays those behind it.
    EXPECT_EQ(nNotUsedPlayers, 0);  // the head is not due yet
    gPacketCounter = 10;
    CheckRebirths();
    ASSERT_EQ(nNotUsedPlayers, 2);
    // Order 1 is car_1 at x = 0 and runs first; order 0, car_2 at 100, follows in the same call.
    EXPECT_EQ(BodyOf(pNotUsedPlayers[0])->Position.RX, 0.0f);
    EXPECT_EQ(BodyOf(pNotUsedPlayers[1])->Position.RX, 100.0f);

}

// One block of records, its last never used: 127 rebirths can wait, the 128th
// stops the game.
TEST_F(Rules, AtMostOneHundredTwentySevenRebirthsWait) {
    QuietLog quiet;
    // The orders differ because a repeated one would not be added, and the due time is far off so
    // that none leaves the queue.
    for (int order = 0; order < 127; ++order) AddRebirth(order, 1, 100000);
    EXPECT_EQ(CountRebirths(), 127);
    EXPECT_FATAL(AddRebirth(127, 1, 100000), "RebirthVehicle\\(\\) out of space");
}

TEST_F(Rules, AVehicleIsRebornOnlyUnderTheRulesAndAtAMarker) {
    World({datakit::Facing("car_1", {0, 0, 0})});
    OrgPlayerStruct* v = Vehicle(1, 50, 0, 0);  // no marker at its start
    QuietLog quiet;
    RebirthVehicle(v);
    EXPECT_EQ(CountRebirths(), 0);
    // Only the stored start is moved onto the marker while the body stays at 50: the match goes by
    // RespawnPosition, not by where the vehicle stands.
    v->RespawnPosition.RX = 0;
    RespawnPlayersOn = 0;
    RebirthVehicle(v);
    EXPECT_EQ(CountRebirths(), 0);
    RespawnPlayersOn = 1;
    gPacketCounter = 3;
    RebirthVehicle(v);
    ASSERT_EQ(CountRebirths(), 1);
    EXPECT_EQ(RebirthVehicles->AtPacket, 3 + 1638);
    EXPECT_EQ(RebirthVehicles->Type, 1);
}

// ---- World items ----

int knifeIndex() { return FindDataIndex("knife"); }

// With the rules off AddWorldItem keeps no record. With them on 511 fit: the 512th call brings the
// count to 512, which already stops the game, even though one and the same item is added each
// time.
TEST_F(Rules, WorldItemsAreRecordedUnderTheRulesAndAtMostFiveHundredEleven) {
    RespawnPlayersOn = 0;
    Item("knife", 1, 2, 3);
    EXPECT_EQ(nWorldItems, 0);
    RespawnPlayersOn = 1;
    OrgProjectStruct* p = Item("knife", 1, 2, 3);
    ASSERT_EQ(nWorldItems, 1);
    EXPECT_EQ(WorldItems[0].DataIndex, knifeIndex());
    EXPECT_EQ(WorldItems[0].Position[2], 3.0f);
    EXPECT_EQ(WorldItems[0].Dof[2], p->Dof.RZ);
    FreeWorldObjects();
    EXPECT_EQ(nWorldItems, 0);
    EXPECT_FATAL(
        {
            for (int i = 0; i < 512; ++i) AddWorldItem(p);
        },
        "Max: nWorldItems=512 >= 512");
}

// Items freed during the collisions are queued for rebirth. CheckWorldItems compares the records
// with the items present or pending, so one lost in another way shows up as a shortfall.
TEST_F(Rules, AnItemTakenInTheCollisionsComesBackAndOneFreedOutsideThemIsMissed) {
    Human(0, 0, 0);
    ResetAllProjects = 0;
    OrgProjectStruct* item = Item("Box", 500, 0, 500);
    // Something that takes the item it touches.
    OrgProjectStruct* taker = Pro[GetProject("Box", 0)];
    PlaceProject(taker, 518, 0, 500);
    // Without gravity and drag the box keeps its speed of -1 and slides from 518 straight towards
    // the item at 500.
    taker->GravityModifier = 0.0f;
    taker->DragInDof = taker->DragNotDof = 0.0f;
    taker->Speed.RX = -1;
    taker->ExplodeFunction = [](OrgProjectStruct*, OrgProjectStruct* other, float, VertexStruct*, VertexStruct*) {
        if (other->Flag & PRO_WORLDITEM) FreeProject(other);
        return 1;
    };
    QuietLog quiet;
    gPacketCounter = 100;
    // Contact may take more than one tick, so up to three are allowed, ending as soon as the item
    // is gone.
    for (int t = 0; t < 3 && (item->Flag & PRO_INUSE); ++t) {
        QueueStill(1);
        UpdateAll();
    }
    ASSERT_FALSE(item->Flag & PRO_INUSE);
    ASSERT_EQ(CountRebirths(), 1);
    EXPECT_EQ(RebirthVehicles->Type, REBIRTH_ITEM);
    EXPECT_EQ(RebirthVehicles->Order, 0);
    // UpdateAll has already advanced the counter by the time the loop ends, so the item was taken
    // one tick earlier.
    EXPECT_EQ(RebirthVehicles->AtPacket, gPacketCounter - 1 + 1638);

    // Freed by the level's callback (outside the collisions) it is not queued,
    // and the next check finds the worlds apart.
    EXPECT_FATAL(
        {
            taker->ExplodeFunction = nullptr;
            Item("pool", 0, 0, 900);
            UpdateWorldFunction = [] {
                // The lambda captures nothing, so it finds its item by data index. Two records
                // then stand against one pending rebirth, the box taken before, which gives the 1
                // < 2.
                for (int k = 0; k < PMax; ++k)
                    if ((Pro[k]->Flag & PRO_INUSE) && Pro[k]->DataIndex == FindDataIndex("pool")) FreeProject(Pro[k]);
            };
            QueueStill(1);
            UpdateAll();
        },
        "CheckWorldItems\\(1 < 2\\)");
}

// Resting items are freed and rebuilt from their records, while a carried one, which has a Mother,
// is left in the hand. The one rebirth counted afterwards is the one queued by hand here.
TEST_F(Rules, TheResetRebuildsTheItemsLyingInTheWorldWithoutRebirths) {
    OrgPlayerStruct* holder = Human(0, 0, 0);
    OrgProjectStruct* lying = Item("knife", 100, 0, 0);
    VertexStruct axis = lying->Up;
    RotateProject(lying, nullptr, &axis, 0.5f);
    // Drops the record made by Item, which held the unturned direction, so that the new record 0
    // holds the turned one.
    nWorldItems = 0;
    AddWorldItem(lying);  // as placed, turned
    // One picked up: its rebirth is pending.
    OrgProjectStruct* carried = Item("knife", 200, 0, 0);
    // RebirthItem queues nothing while this is 0. It is raised for a single call and lowered again
    // before the rebuild, which would otherwise queue the items it frees.
    RebirthItemValid = 1;
    QuietLog quiet;
    RebirthItem(carried);
    RebirthItemValid = 0;
    AddChildToProject(Pro[holder->Hand], carried);
    float dofX = lying->Dof.RX;
    ASSERT_NE(dofX, 0.0f);
    int before = lying->ProInx;

    // The world reset rebuilds items with the rebirths off, as the tick has them then.
    RecreateAllItems();
    EXPECT_EQ(CountRebirths(), 1);
    EXPECT_EQ(RebirthVehicles->Order, 1);
    EXPECT_TRUE(carried->Flag & PRO_INUSE);
    EXPECT_EQ(carried->Mother, Pro[holder->Hand]);
    int knife = knifeIndex();
    int lyingNow = 0;
    for (int k = 0; k < PMax; ++k) {
        OrgProjectStruct* p = Pro[k];
        // Skips the carried knife by its Mother, leaving the knives that lie in the world; there
        // must be one, not a rebuilt copy beside the old.
        if (!(p->Flag & PRO_INUSE) || p->DataIndex != knife || p->Mother) continue;
        EXPECT_EQ(p->Position.RX, 100.0f);
        EXPECT_EQ(p->Dof.RX, dofX);
        ++lyingNow;
    }
    EXPECT_EQ(lyingNow, 1);
    EXPECT_EQ(before, lying->ProInx);
}

TEST_F(Rules, ItemsThatMatchNoRecordAreFatal) {
    // The single record is for x = 1. The stray at 7 is flagged as a world item without being
    // recorded, so the rebuild has nothing to restore it from.
    Item("knife", 1, 0, 0);
    EXPECT_FATAL(
        {
            OrgProjectStruct* stray = Pro[GetProject("knife", 0)];
            PlaceProject(stray, 7, 0, 0);
            stray->Flag |= PRO_WORLDITEM;
            RecreateAllItems();
        },
        "RecreateAllItems\\(\\) knife ProInx=[0-9]+");
    // A reborn item must come back as a world item.
    EXPECT_FATAL(
        {
            AddRebirth(0, REBIRTH_ITEM, 5);
            gPacketCounter = 5;
            CheckRebirths();
        },
        "Rebirth knife no item");
    EXPECT_FATAL(
        {
            AddRebirth(3, REBIRTH_ITEM, 5);
            gPacketCounter = 5;
            CheckRebirths();
        },
        "Rebirth of world item 3 of 1");
}

TEST_F(Rules, AnItemIsQueuedOnlyWhileItemsCountAsTaken) {
    OrgProjectStruct* p = Item("knife", 1, 2, 3);
    RebirthItemValid = 0;
    RebirthItem(p);
    EXPECT_EQ(CountRebirths(), 0);
    RebirthItemValid = 1;
    // An offset of 0.0001 is enough to break the match with the record, so an item that has been
    // moved is not queued.
    p->Position.RX = 1.0001f;  // not where it lay
    RebirthItem(p);
    EXPECT_EQ(CountRebirths(), 0);
    p->Position.RX = 1;
    gPacketCounter = 40;
    QuietLog quiet;
    RebirthItem(p);
    // A second report of the same item must not add a second rebirth.
    RebirthItem(p);
    ASSERT_EQ(CountRebirths(), 1);
    EXPECT_EQ(RebirthVehicles->AtPacket, 40 + 1638);
    // This is a global, so it is put back to its resting value.
    RebirthItemValid = 0;
}

// ---- Scores ----

struct ScoreCase {
    const char* what;
    uint8_t color;
    uint16_t kills, killed;  // the player's and the team's before
    int addKills, addDeaths;
    // In order: the player's kills and deaths, then the kills and deaths of the player's team.
    uint16_t expectKills, expectDeaths, expectKilled, expectDied;
};

// A suicide is -1 kill and 1 death. Both kill counts stop at 0, each by itself: the lone killer
// goes from 1 to 0 while the team stays at 0. The fields are unsigned, so going below would wrap
// to 65535.
TEST_F(Rules, KillsAndDeathsCountPerPlayerAndTeam) {
    const ScoreCase cases[] = {
        {"Kill", 1, 0, 0, 1, 0, 1, 0, 1, 0},
        {"SuicideWithoutKills", 1, 0, 0, -1, 1, 0, 1, 0, 1},
        {"SuicideWithKills", 2, 3, 3, -1, 1, 2, 1, 2, 1},
        {"SuicideOfALoneKiller", 2, 1, 0, -1, 1, 0, 1, 0, 1},
        {"Death", 2, 5, 5, 0, 1, 5, 1, 5, 1},
    };
    OrgPlayerStruct* p = Human(0, 0, 0);
    for (const ScoreCase& c : cases) {
        ResetRulesForTest();
        p->Color = c.color;
        PlayerStatus[0].nKills = c.kills;
        (c.color & 1 ? nKilledTeam1 : nKilledTeam2) = c.killed;
        ChangePlayerStatus(p, nullptr, c.addKills, c.addDeaths);
        EXPECT_EQ(PlayerStatus[0].nKills, c.expectKills) << c.what;
        EXPECT_EQ(PlayerStatus[0].nDeaths, c.expectDeaths) << c.what;
        EXPECT_EQ(c.color & 1 ? nKilledTeam1 : nKilledTeam2, c.expectKilled) << c.what;
        EXPECT_EQ(c.color & 1 ? nDeathTeam1 : nDeathTeam2, c.expectDied) << c.what;
        // Deaths must not spill over to the other side.
        EXPECT_EQ(c.color & 1 ? nDeathTeam2 : nDeathTeam1, 0) << c.what;
    }
    // A null name, as in the rows above, leaves the name alone. Three letters fit and a fourth is
    // fatal.
    ChangePlayerStatus(p, "ABC", 0, 0);
    EXPECT_STREQ(PlayerStatus[0].Name, "ABC");
    // Actors that are not human players have no score line.
    OrgPlayerStruct* car = Vehicle(1, 50, 0, 0);
    // ChangePlayerStatus quietly ignores a vehicle, whereas SetPlayerStatus below stops the game
    // for one.
    ChangePlayerStatus(car, "X", 1, 1);
    EXPECT_EQ(PlayerStatus[1].nKills, 0);
    EXPECT_FATAL(ChangePlayerStatus(p, "ABCD", 0, 0), "ChangePlayerStatus\\(\\) 1");
    EXPECT_FATAL(SetPlayerStatus(car, "A", 0, 0), "SetPlayerStatus\\(\\) 1");
    EXPECT_FATAL(SetPlayerStatus(p, "ABCD", 0, 0), "SetPlayerStatus\\(\\) 2");
    SetPlayerStatus(p, "", 7, 8);
    EXPECT_STREQ(PlayerStatus[0].Name, "");
    // SetPlayerStatus replaces the counts rather than adding to them.
    EXPECT_EQ(PlayerStatus[0].nKills, 7);
    EXPECT_EQ(PlayerStatus[0].nDeaths, 8);
}

// Line i belongs to pPlayers[i], so deleting B must move C's line from 2 to 1. The freed last line
// is cleared, or the next player to join would start with C's score.
TEST_F(Rules, ScoreLinesMoveDownWithThePlayers) {
    for (int i = 0; i < 3; ++i) Human(10.0f * i, 0, 0);
    SetPlayerStatus(pPlayers[0], "A", 1, 0);
    SetPlayerStatus(pPlayers[1], "B", 2, 0);
    SetPlayerStatus(pPlayers[2], "C", 3, 0);
    QuietLog quiet;
    DeletePlayer(pPlayers[1], 1);
    EXPECT_STREQ(PlayerStatus[0].Name, "A");
    EXPECT_STREQ(PlayerStatus[1].Name, "C");
    EXPECT_EQ(PlayerStatus[1].nKills, 3);
    EXPECT_STREQ(PlayerStatus[2].Name, "");
}

// A status message holds the first line's index, the number of lines and room for four lines of 8
// bytes: name in 4, kills in 2, deaths in 2. That makes 2 + 4 * 8 = 34 bytes even when fewer are
// used, and six players need two messages.
TEST_F(Rules, TheHostSendsCountersAndScoreLines) {
    for (int i = 0; i < 6; ++i) Human(10.0f * i, 0, 0);
    for (int i = 0; i < 6; ++i) SetPlayerStatus(pPlayers[i], std::string(1, static_cast<char>('A' + i)).c_str(), i, 0);
    SendPlayerStatus(5);  // the newest player: every line
    std::vector<Sent> sent = Outgoing();
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent& s : sent) {
        EXPECT_EQ(s.to, 5);
        EXPECT_EQ(s.kind, DP_PLAYERSTATUS);
        EXPECT_EQ(s.payload.size(), 34u);
    }
    // The lengths are given explicitly because the bytes contain zeros, at which a plain literal
    // would be cut off.
    EXPECT_EQ(sent[0].payload.substr(0, 2), std::string("\0\4", 2));
    EXPECT_EQ(sent[1].payload.substr(0, 4), std::string("\4\2E\0", 4));
    SendPlayerStatus(2);  // another: only the newest line
    sent = Outgoing();
    ASSERT_EQ(sent.size(), 1u);
    // Index 5, one line, the name F padded to four bytes, then 5 kills with the low byte first.
    EXPECT_EQ(sent[0].payload.substr(0, 8), std::string("\5\1F\0\0\0\5\0", 8));

    // The last value differs in its two bytes, so the order shows: 0x0102 goes out as 2, 1. Six
    // 16-bit counts make the 12 bytes, team 1 before team 2 in kills and deaths, then the flags.
    nKilledTeam1 = 1, nDeathTeam1 = 2, nKilledTeam2 = 3, nDeathTeam2 = 4, nFlagsTeam1 = 5, nFlagsTeam2 = 0x0102;
    SendGameInfoMessage(3);
    sent = Outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, DP_GAMEINFO);
    EXPECT_EQ(sent[0].payload, std::string("\1\0\2\0\3\0\4\0\5\0\2\1", 12));
}

}  // namespace
