// Joining a running match (the host's stream and the newcomer building its world
// from it), the pending rebirths on the pipe, the lost connection, and the host's
// checks of the slaves' reports.
#include <cmath>

#include "game/Tessary/Items.h"
#include "link_fixture.h"
#include "testutil.h"

using namespace actortest;
using namespace linktest;

namespace {

// Shared base of the tests here: one process plays whichever side a test needs, host or slave, by
// setting localPlayer, while the test writes and reads the lobby's ends of the pipes.
class Join : public LinkTest {
protected:
    // The link is set up first and the join state cleared on top of it; TearDown undoes this in
    // the reverse order, so no half-finished join reaches the next test.
    void SetUp() override {
        LinkTest::SetUp();
        ResetJoinForTest();
    }
    void TearDown() override {
        ResetJoinForTest();
        LinkTest::TearDown();
    }
    // The messages of one kind among those sent.
    static std::vector<Sent> OfKind(const std::vector<Sent>& sent, int kind) {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    // Points into the payload of s, so it holds only as long as that Sent lives unchanged.
    static const uint8_t* Bytes(const Sent& s) { return reinterpret_cast<const uint8_t*>(s.payload.data()); }
    // A host of two players, one of them carrying a knife, and a car, with one
    // pending rebirth.
    void HostOfTwo() {
        QuietLog quiet;
        // The number is set before the actors are created, here and in the other set-ups, so that
        // the player with this number is created as the game's own.
        localPlayer = 0;
        Human(10, -5, 20);
        Human(-30, -5, 40);
        Vehicle(1, 100, -10, 100);
        GiveItem(pPlayers[0], "knife");
        gPacketCounter = 300;
        // Order 7, type 1, due at tick 400, which is 100 ticks after the current 300; the newcomer
        // test looks for the same order and tick after the transfer.
        AddRebirth(7, 1, 400);
        // Drops whatever the set-up itself sent, so that the next call returns only the answers to
        // the test's messages.
        Outgoing();
    }
};

// What must agree between two games about one actor. The defaulted comparison takes floats
// exactly, without tolerance: in lockstep even a tiny difference in position or alignment would
// grow.
struct ActorState {
    int type;
    float x, y, z;
    float dofX, dofZ, upX;
    int health, parts, items;
    bool operator==(const ActorState&) const = default;
};

// Snapshot of the players followed by the vehicles, each in array order, so comparing two
// snapshots also compares the actors' numbering.
std::vector<ActorState> States() {
    std::vector<ActorState> out;
    auto one = [&](const OrgPlayerStruct* p) {
        const OrgProjectStruct* b = BodyOf(p);
        // Items are counted as children of the hand's project; an actor without a hand (negative
        // index) counts none, which also avoids indexing Pro with it.
        int items = p->Hand >= 0 ? Pro[p->Hand]->nChilds : 0;
        out.push_back({p->Type, b->Position.RX, b->Position.RY, b->Position.RZ, b->Dof.RX, b->Dof.RZ, b->Up.RX,
                       p->Health, p->nProjects, items});
    };
    for (int i = 0; i < nPlayers; ++i) one(pPlayers[i]);
    for (int j = 0; j < nNotUsedPlayers; ++j) one(pNotUsedPlayers[j]);
    return out;
}

// Pins the exact order of the join stream, not just its contents: an item message for a player who
// does not exist is fatal to the receiver, so the actors have to come before their items.
TEST_F(Join, TheHostSendsTheNewcomerItsWorldAndTheOthersTheNewPlayer) {
    HostOfTwo();
    {
        QuietLog quiet;
        // Four name bytes without a zero: three are kept.
        Send(DP_WANTTOJOIN, "ABCD", 0, 2);
        ProcessPipeMessages();
    }
    std::vector<std::pair<int, int>> got;
    // Only receiver and kind are kept; the contents are tested by rebuilding the world in the next
    // test.
    for (const Sent& s : Outgoing()) got.push_back({s.to, s.kind});
    std::vector<std::pair<int, int>> want = {
        {2, DP_GAMEINFO},
        {2, DP_NEWPLAYER}, {2, DP_PARTINFO}, {2, DP_PARTINFO},                       // player 0: body and hand
        {2, DP_NEWPLAYER}, {2, DP_PARTINFO}, {2, DP_PARTINFO},                       // player 1
        {2, DP_NEWPLAYER}, {2, DP_PARTINFO}, {2, DP_PARTINFO}, {2, DP_PARTINFO},   // the car and its wheels
        {2, DP_PLAYERITEMMESSAGE},                                                   // player 0's knife
        {1, DP_NEWREDPLAYER}, {1, DP_PLAYERSTATUS},
        {2, DP_NEWREDPLAYER}, {2, DP_PLAYERSTATUS},
        {2, DP_REBIRTH},
        {0, DP_UNFREEZE},
    };
    EXPECT_EQ(got, want);
    // The host creates the newcomer in its own world too, as number 2 after players 0 and 1.
    EXPECT_EQ(nPlayers, 3);
    EXPECT_STREQ(PlayerStatus[2].Name, "ABC");
    EXPECT_EQ(TimeFreezed, 0);
    EXPECT_EQ(ResetAllProjects, 1);

    // Asked again, or by a number that is not the next one: only the unfreeze.
    for (uint8_t sender : {2, 1, 5}) {
        QuietLog quiet;
        // With three players the next free number is 3: sender 2 has just joined, 1 was there from
        // the start and 5 would leave a gap. None may add a player or trigger a second stream.
        Send(DP_WANTTOJOIN, datakit::WantToJoinPayload("ABC"), 0, sender);
        ProcessPipeMessages();
        EXPECT_EQ(OutgoingKinds(), std::vector<int>{DP_UNFREEZE}) << int(sender);
        EXPECT_EQ(nPlayers, 3);
    }
}

// Host and newcomer are the same process in turn: the host's stream and state are recorded, the
// world is wiped, and the recorded messages are fed back in. The rebuilt state must equal the
// recorded one.
TEST_F(Join, TheNewcomerBuildsTheHostsActorsFromTheStream) {
    HostOfTwo();
    {
        // The second player got into the car, which has climbed a slope and
        // turned since: the rider turned with it, and the newcomer must not
        // align it afresh.
        QuietLog quiet;
        ForceChangeVehicle(pPlayers[1], pNotUsedPlayers[0], 1);
        VertexStruct up{};
        up.RY = 1.0f;
        VertexStruct side{};
        side.RX = 1.0f;
        RotateProject(BodyOf(pNotUsedPlayers[0]), nullptr, &side, 0.07f);  // on a slope
        // The 37 turns grow from 0.1 to 0.46 and add up to 10.36. Their accumulated float rounding
        // gives an alignment that could not be matched by computing it anew from a single angle.
        for (int i = 0; i < 37; ++i) RotateProject(BodyOf(pNotUsedPlayers[0]), nullptr, &up, 0.1f + 0.01f * i);
        // Messages caused by the change of vehicle belong to the time before the join and must not
        // end up in the recorded stream.
        Outgoing();
    }
    {
        QuietLog quiet;
        Send(DP_WANTTOJOIN, datakit::WantToJoinPayload("NEW"), 0, 2);
        ProcessPipeMessages();
    }
    std::vector<Sent> stream = Outgoing();
    // Taken after the join, so the host's snapshot already contains the new player whom the
    // newcomer will create for itself.
    std::vector<ActorState> host = States();
    int hostTick = gPacketCounter;

    // The same process becomes the newcomer: no actors, no rebirths.
    {
        QuietLog quiet;
        DeleteAllPlayers();
        ResetRulesForTest();
    }
    localPlayer = -1;
    // Deliberately different from the host's tick, so the later comparison passes only if the
    // stream has set it.
    gPacketCounter = 5;
    for (const Sent& s : stream)
        if (s.to == 2) Send(static_cast<uint8_t>(s.kind), s.payload, 2, 0);
    {
        QuietLog quiet;
        ProcessPipeMessages();
    }
    EXPECT_EQ(localPlayer, 2);
    EXPECT_EQ(gPacketCounter, hostTick);
    EXPECT_EQ(States(), host);
    EXPECT_EQ(CountRebirths(), 1);
    // Stops the test here if the list is empty, before the entry is dereferenced.
    ASSERT_NE(RebirthVehicles, nullptr);
    EXPECT_EQ(RebirthVehicles->Order, 7);
    EXPECT_EQ(RebirthVehicles->AtPacket, 400);
}

// Checks the splitting into messages and the packing of each entry. All values stay within their
// fields: the last entry has order 44 * 40 = 1760 and lies 44 * 300 = 13200 ticks ahead.
TEST_F(Join, PendingRebirthsGoTwentyToAMessage) {
    QuietLog quiet;
    gPacketCounter = 1000;
    for (int i = 0; i < 45; ++i) AddRebirth(i * 40, i % 2 ? REBIRTH_ITEM : 3, 1000 + i * 300);
    nWorldItems = 0;
    SendRebirths(4);
    std::vector<Sent> sent = Outgoing();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<int> counts;
    // Runs on across the messages, so an entry lost, repeated or reordered at a message boundary
    // shows up as a wrong order.
    int k = 0;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.to, 4);
        EXPECT_EQ(s.kind, DP_REBIRTH);
        // The payload has its full size even in the last message with only 5 entries; cnt alone
        // tells how many are valid.
        ASSERT_EQ(s.payload.size(), static_cast<size_t>(REBIRTH_SIZE));
        RebirthMessageStruct msg;
        DecodeRebirth(Bytes(s), &msg);
        counts.push_back(msg.cnt);
        for (int e = 0; e < msg.cnt; ++e, ++k) {
            int order, type, delta;
            UnpackRebirth(msg.Rebirths[e], &order, &type, &delta);
            EXPECT_EQ(order, k * 40);
            EXPECT_EQ(type, k % 2 ? REBIRTH_ITEM : 3);
            // The due tick travels as a distance from the sender's current tick: entry 2 is due at
            // 1600 and is sent as 600 at tick 1000.
            EXPECT_EQ(delta, k * 300);
        }
    }
    EXPECT_EQ(counts, (std::vector<int>{20, 20, 5}));
    // The widest values of the three fields survive the packing.
    int order, type, delta;
    // These are 2^11 - 1, 2^7 - 1 and 2^14 - 1: fields of 11, 7 and 14 bits, 32 together. With all
    // of them full, any overlap between neighbours would change a result.
    UnpackRebirth(PackRebirth(2047, 127, 16383), &order, &type, &delta);
    EXPECT_EQ(order, 2047);
    EXPECT_EQ(type, 127);
    EXPECT_EQ(delta, 16383);
}

// Each case puts one field just one past its maximum (16384, 2048, 128) and keeps the other two in
// range, so the number in the message proves which check stopped it. A value let through would
// spill out of its field.
TEST_F(Join, RebirthsBeyondTheirFieldsAreFatal) {
    struct Case {
        int order, type, delta;
        const char* fatal;
    } cases[] = {
        {1, 3, 16384, "SendRebirths\\(1\\)"},
        {2048, 3, 10, "SendRebirths\\(2\\)"},
        {1, 128, 10, "SendRebirths\\(3\\)"},
    };
    for (const Case& c : cases) {
        EXPECT_LINK_FATAL(
            {
                gPacketCounter = 50;
                AddRebirth(c.order, c.type, 50 + c.delta);
                SendRebirths(1);
            },
            c.fatal);
    }
}

// ---- What peers send that the game must not trust ----

struct PeerCase {
    // Becomes the name of the test and its printed form, so it has to be unique and a valid
    // identifier.
    const char* what;
    uint8_t kind;
    std::string payload;
    // A regular expression, not plain text: brackets in the expected message need escaping.
    const char* fatal;
};

// Found by googletest through the parameter's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.what; }

class PeerInput : public Join, public testing::WithParamInterface<PeerCase> {};

// A joining game (number 2) that has player 0 and the car.
TEST_P(PeerInput, IsCheckedBeforeItIsUsed) {
    const PeerCase& c = GetParam();
    {
        QuietLog quiet;
        Human(0, -5, 0);
        Vehicle(1, 50, -10, 50);
    }
    EXPECT_LINK_FATAL(
        {
            Send(c.kind, c.payload, 2, 0);
            ProcessPipeMessages();
        },
        c.fatal);
}

// Player numbers in these messages cover both kinds of actor: below 16 a player, from 16 on a
// vehicle, so 16 is vehicle 0 and 17 is vehicle 1.
datakit::PartInfoFields Part(uint8_t player, uint8_t index) {
    datakit::PartInfoFields f;
    f.Player = player;
    f.PlayerProjIndex = index;
    return f;
}

// Other fields keep their defaults, so a case built on this is rejected for the one value it
// changes. Type 4 is used for humans and 1 for the car.
datakit::NewPlayerFields Actor(uint8_t player, uint8_t type) {
    datakit::NewPlayerFields f;
    f.Player = player;
    f.CraftType = type;
    return f;
}

// Works on a copy and returns it, as AtTick does, so that the calls can be nested inside the table
// of cases.
datakit::NewPlayerFields WithGear(datakit::NewPlayerFields f, uint8_t gear) {
    f.ActiveGear = gear;
    return f;
}

datakit::NewPlayerFields AtTick(datakit::NewPlayerFields f, int32_t tick) {
    f.gPacketCounter = tick;
    return f;
}

// Giving n makes the message announce a different number of items than it carries.
std::string ItemsOf(uint8_t player, std::vector<uint16_t> items, std::optional<uint8_t> n = {}) {
    return datakit::ItemsPayload(player, items, n);
}

// The receiver has player 0 and vehicle 0 with parts 0 to 2, so most cases name the first thing
// missing: player 1, vehicle 17, part 3. Actor 17 is the next free vehicle, so the gear and tick
// cases are not stopped for a gap or a used entry. Player 3 would need players 1 and 2 first, and
// the lowest missing one is reported.
INSTANTIATE_TEST_SUITE_P(
    Join, PeerInput,
    testing::Values(
        PeerCase{"PartOfNoActor", DP_PARTINFO, datakit::PartInfoPayload(Part(1, 0)), "no part 0 of player 1"},
        PeerCase{"PartOfNoVehicle", DP_PARTINFO, datakit::PartInfoPayload(Part(17, 0)), "no part 0 of player 17"},
        PeerCase{"PartBeyondTheActor", DP_PARTINFO, datakit::PartInfoPayload(Part(16, 3)), "no part 3 of player 16"},
        PeerCase{"ItemCountAndSizeDisagree", DP_PLAYERITEMMESSAGE, ItemsOf(0, {1, 2}, 3),
                 "DP_PLAYERITEMMESSAGE size error"},
        PeerCase{"ThirtyThreeItems", DP_PLAYERITEMMESSAGE, ItemsOf(0, std::vector<uint16_t>(32, 1), 33),
                 "DP_PLAYERITEMMESSAGE size error"},
        PeerCase{"ItemsForNoPlayer", DP_PLAYERITEMMESSAGE, ItemsOf(1, {1}), "DP_PLAYERITEMMESSAGE for player 1 of 1"},
        PeerCase{"ItemOfNoObject", DP_PLAYERITEMMESSAGE, ItemsOf(0, {4000}), "item 4000 of [0-9]+ objects"},
        PeerCase{"TwentyOneRebirths", DP_REBIRTH, datakit::RebirthPayload(21, {}), "DP_REBIRTH of 21 entries"},
        PeerCase{"RebirthOfNoWorldItem", DP_REBIRTH, datakit::RebirthPayload(1, {{0, REBIRTH_ITEM, 5}}),
                 "DP_REBIRTH of world item 0 of 0"},
        // Players 1 and 2 would be left out.
        PeerCase{"APlayerLeftOut", DP_NEWPLAYER, datakit::NewPlayerPayload(Actor(3, 4)), "player 1 of 4 was never sent"},
        PeerCase{"AnActorThatTakesAnEntry", DP_NEWPLAYER, datakit::NewPlayerPayload(Actor(16, 1)), "entry in use"},
        PeerCase{"AGearBeyondTheGearbox", DP_NEWPLAYER, datakit::NewPlayerPayload(WithGear(Actor(17, 1), 200)),
                 "DP_NEWPLAYER gear 200, outside 0..3"},
        PeerCase{"ANegativeTick", DP_NEWPLAYER, datakit::NewPlayerPayload(AtTick(Actor(17, 1), -5)),
                 "DP_NEWPLAYER tick -5, outside"},
        PeerCase{"ATickNearItsLimit", DP_NEWPLAYER, datakit::NewPlayerPayload(AtTick(Actor(17, 1), 0x7ffffffe)),
                 "DP_NEWPLAYER tick 2147483646, outside"}),
    NamedByWhat());

// Number 18 is vehicle 2 and would make three vehicles, but there are none yet; the message
// therefore names vehicle 0 as the first one missing.
TEST_F(Join, AfterTheOwnPlayerAnActorMayNotLeaveAGap) {
    {
        QuietLog quiet;
        Human(0, -5, 0);
        localPlayer = 1;
        Human(10, -5, 0);
    }
    EXPECT_LINK_FATAL(
        {
            Send(DP_NEWPLAYER, datakit::NewPlayerPayload(Actor(18, 1)), 1, 0);
            ProcessPipeMessages();
        },
        "vehicle 0 of 3 was never sent");
}

TEST_F(Join, AHostWithMoreVehiclesThanThePlayerByteHoldsStops) {
    {
        QuietLog quiet;
        localPlayer = 0;
        Human(0, -5, 0);
        // Indices 0 to 240. Vehicle 239 still gets number 16 + 239 = 255, while vehicle 240 would
        // need 256 and wrap to 0 in a byte, making it look like player 0.
        for (int i = 0; i < 241; ++i) Vehicle(23, static_cast<float>(i * 10), -10, 300);
    }
    EXPECT_LINK_FATAL(
        {
            Send(DP_WANTTOJOIN, datakit::WantToJoinPayload("X"), 0, 1);
            ProcessPipeMessages();
        },
        "vehicle 240 does not fit the player byte");
}

TEST_F(Join, AJoinWithADeadVehicleStops) {
    {
        QuietLog quiet;
        localPlayer = 0;
        Human(0, -5, 0);
        // Zero armor is what counts as dead here; the join must stop instead of streaming such a
        // vehicle.
        Vehicle(1, 50, -10, 50)->Armor = 0;
    }
    EXPECT_LINK_FATAL(
        {
            Send(DP_WANTTOJOIN, datakit::WantToJoinPayload("X"), 0, 1);
            ProcessPipeMessages();
        },
        "WantToJoin while vehicle is dead");
}

// ---- The lost connection ----

class DeleteWorld : public Join {
protected:
    // A slave (number 1) with the host's player, its own and a car.
    void SetUp() override {
        // The number changes between the two humans: the first is the host's player 0, the second
        // this game's own player 1.
        Join::SetUp();
        QuietLog quiet;
        Human(0, -5, 0);
        localPlayer = 1;
        Human(10, -5, 0);
        Vehicle(1, 50, -10, 50);
    }
    // Plays the host sending its world again: the car if wanted, the host's player, then the
    // slave's own player. Leaving out the car gives a world with fewer actors than before the
    // loss.
    static void World(bool withCar, uint16_t riderOn) {
        if (withCar) Send(DP_NEWPLAYER, datakit::NewPlayerPayload(Actor(16, 1)), 1, 0);
        datakit::NewPlayerFields human = Actor(0, 4);
        // Names the rider's vehicle by its creation counter, not its player number. The car must
        // therefore be sent before its rider; NO_COUNTER means on foot.
        human.MotherCounter = riderOn;
        Send(DP_NEWPLAYER, datakit::NewPlayerPayload(human), 1, 0);
        Send(DP_NEWREDPLAYER, datakit::NewRedPayload(), 1, 0);
    }
};

TEST_F(DeleteWorld, TheHostsWorldComesBackAndRidersAreSeated) {
    LogCapture log;
    Send(DP_DELETEWORLD, {}, 1, 0);
    World(true, 0);  // the car is created first: Counter 0
    Send(DP_RESTART, {}, 1, 0);
    // Loss, world and restart are all queued beforehand because the wait for the restart reads the
    // pipe inside this single call.
    ProcessPipeMessages();
    std::string text = log.Take();
    EXPECT_NE(text.find("Lost connection at"), std::string::npos) << text;
    EXPECT_NE(text.find("Reestablished connection at"), std::string::npos) << text;
    ASSERT_EQ(nPlayers, 2);
    ASSERT_EQ(nNotUsedPlayers, 1);
    EXPECT_EQ(localPlayer, 1);
    // Being seated means that the rider's body hangs on the car's body as its mother.
    EXPECT_EQ(BodyOf(pPlayers[0])->Mother, BodyOf(pNotUsedPlayers[0]));
}

// Three ways the wait can fail, each run in its own dying process so the world here stays
// untouched. In the last one every clock reading adds 0.1 s, so 60 seconds pass after about 600
// readings without real waiting, while the 4000 queued messages keep the host talking.
TEST_F(DeleteWorld, FaultsWhileWaitingAreFatal) {
    // Fewer actors than before.
    EXPECT_LINK_FATAL(
        {
            Send(DP_DELETEWORLD, {}, 1, 0);
            World(false, NO_COUNTER);
            Send(DP_RESTART, {}, 1, 0);
            ProcessPipeMessages();
        },
        "GotDeleteWorld Error2: 1 0 2 2(.|\n)*GotDeleteWorld Error2");
    // A second loss inside the first. A restart from before the loss does not
    // end the wait: the second loss is read.
    EXPECT_LINK_FATAL(
        {
            GotRestart = 1;
            Send(DP_DELETEWORLD, {}, 1, 0);
            Send(DP_DELETEWORLD, {}, 1, 0);
            ProcessPipeMessages();
        },
        "Should not be here in GotDeleteWorld\\(\\)");
    // A host that keeps talking but never restarts: the wait ends in its time.
    EXPECT_LINK_FATAL(
        {
            SetTestClockStep(100000000);  // 0.1 s at every reading of the clock
            Send(DP_DELETEWORLD, {}, 1, 0);
            for (int i = 0; i < 4000; ++i) Send(DP_HOSTFREEZED, {}, 1, 0);
            ProcessPipeMessages();
        },
        "GotDeleteWorld: no restart from the host in 60 seconds");
}

// ---- The host's checks ----

class Checks : public Join {
protected:
    void SetUp() override {
        Join::SetUp();
        QuietLog quiet;
        // Number 0 makes this game the host, the side that compares reports.
        localPlayer = 0;
        gPacketCounter = 2000;
        // Every remembered tick: two players at the origin and one vehicle.
        for (PacketHistoryStruct& h : PacketHistory) {
            h = PacketHistoryStruct{};
            h.nPlayersAtPacket = 2;
            h.nNotPlayersAtPacket = 1;
            h.CheckEnumAtPacket = 77;
            h.nEnumeratedAtPacket = 9;
            h.DorvCounterAtPacket = 3;
            h.RandValueAtPacket = 1234;
        }
    }
    // Sends one report and processes it at once. Only x and the dof sum vary; y and z stay at the
    // remembered zero.
    static void Position(uint8_t kind, uint8_t player, float x, int atCounter, uint8_t sender = 1, float dof = 0) {
        Send(kind, datakit::PlayerPositionPayload(player, {x, 0, 0}, dof, atCounter), 0, sender);
        ProcessPipeMessages();
    }
    // A report that agrees with the remembered ticks: 9 enumerated, random value 1234, counter 3
    // and check sum 77, in the order of the fields.
    static datakit::EnumeratedFields Equal(int atCounter) {
        return datakit::EnumeratedFields{9, 1234, 3, 77, atCounter};
    }
};

// Walks both edges of the window: at tick 2000 a report for 1488 is 512 back and counts, 1487 is
// 513 back and does not, nor does the current tick. Before tick 72 nothing is compared, whatever
// the report's own tick.
TEST_F(Checks, OnlyReportsOfTheLastFiveHundredTwelveTicksAreCompared) {
    struct Case {
        const char* what;
        int tick, atCounter, sender;
        bool compared;
    } cases[] = {
        {"ThisTick", 2000, 2000, 1, false},
        {"513Back", 2000, 1487, 1, false},
        {"512Back", 2000, 1488, 1, true},
        {"OneBack", 2000, 1999, 1, true},
        {"WithinTheFirst72Ticks", 71, 10, 1, false},
        {"AtTick72", 72, 10, 1, true},
        {"NegativeTick", 2000, -5, 1, false},
        {"SenderBeyondThePlayers", 2000, 1999, 16, false},
    };
    for (const Case& c : cases) {
        gPacketCounter = c.tick;
        int before = nPlayerPositionsChecked;
        // A far-off position: compared, it would end the match.
        if (!c.compared) Position(DP_PLAYERPOSITION, 0, 500, c.atCounter, static_cast<uint8_t>(c.sender));
        if (!c.compared) Position(DP_NOTPLAYERPOSITION, 0, 500, c.atCounter, static_cast<uint8_t>(c.sender));
        if (!c.compared) {
            // All zeros differ from the remembered values in every field, so this too would end
            // the match if it were compared.
            Send(DP_ENUMERATED, datakit::EnumeratedPayload({0, 0, 0, 0, c.atCounter}), 0,
                 static_cast<uint8_t>(c.sender));
            ProcessPipeMessages();
        }
        // Matches the remembered origin, so the comparison takes place and is counted without
        // ending the match.
        if (c.compared) Position(DP_PLAYERPOSITION, 1, 0, c.atCounter, static_cast<uint8_t>(c.sender));
        EXPECT_EQ(nPlayerPositionsChecked - before, c.compared ? 1 : 0) << c.what;
    }
}

// The limit itself passes and 0.0011 fails, for the position in both directions and for the dof
// sum. Indices are checked against the remembered counts: with two players and one vehicle, player
// 2 and vehicle 1 are the first out of range.
TEST_F(Checks, APositionOffByMoreThanAThousandthEndsTheMatch) {
    Position(DP_PLAYERPOSITION, 1, 0.001f, 1999);
    Position(DP_NOTPLAYERPOSITION, 0, 0.001f, 1999, 1, 0.001f);
    // Both kinds of report share this counter, so one player and one vehicle give 2.
    EXPECT_EQ(nPlayerPositionsChecked, 2);
    EXPECT_LINK_FATAL(Position(DP_PLAYERPOSITION, 1, 0.0011f, 1999, 3),
                      "from slave player 3. i=1(.|\n)*X1=0.001100  X2=0.000000(.|\n)*SendCorrectWorld\\(toPlayer:3\\)");
    EXPECT_LINK_FATAL(Position(DP_NOTPLAYERPOSITION, 0, 0, 1999, 2, 0.0011f),
                      "Not same DofSums(.|\n)*SendCorrectWorld\\(toPlayer:2\\)");
    EXPECT_LINK_FATAL(Position(DP_NOTPLAYERPOSITION, 0, -0.0011f, 1999, 2),
                      "from slave player 2. i=0(.|\n)*SendCorrectWorld\\(toPlayer:2\\)");
    EXPECT_LINK_FATAL(Position(DP_PLAYERPOSITION, 2, 0, 1999), "Player inx out of range in DP_PLAYERPOSITION");
    EXPECT_LINK_FATAL(Position(DP_NOTPLAYERPOSITION, 1, 0, 1999),
                      "Vehicle inx out of range in DP_NOTPLAYERPOSITION 1 1(.|\n)*Vehicle inx out of range");
}

// The first case differs in all four values, and each later one puts right the field reported
// before it. This fixes the order: check sum, number enumerated, impulse counter, random value.
TEST_F(Checks, TheProjectListReportIsComparedFieldByFieldInOrder) {
    Send(DP_ENUMERATED, datakit::EnumeratedPayload(Equal(1999)), 0, 1);
    ProcessPipeMessages();  // equal: nothing happens
    struct Case {
        datakit::EnumeratedFields fields;
        const char* line;
    } cases[] = {
        {{8, 0, 0, 78, 1999}, "CheckEnum error messsage:78 host:77nEnumerated Message:8 nEnumerated Host:9"},
        {{8, 0, 0, 77, 1999}, "enumerated error 8 9"},
        {{9, 0, 4, 77, 1999}, "ImpulseCounter error 4 3"},
        {{9, 99, 3, 77, 1999}, "RandAtPacket=1234 EnumMessage.RandValue=99(.|\n)*Rand different"},
    };
    for (const Case& c : cases) {
        EXPECT_LINK_FATAL(
            {
                Send(DP_ENUMERATED, datakit::EnumeratedPayload(c.fields), 0, 5);
                ProcessPipeMessages();
            },
            std::string(c.line) + "(.|\n)*SendCorrectWorld\\(toPlayer:5\\)");
    }
}

// The report that would end the match on a host, half a thousand units off and one tick back, is
// ignored once the local number is not 0.
TEST_F(Checks, ASlaveNeverComparesReports) {
    localPlayer = 1;
    Position(DP_PLAYERPOSITION, 0, 500, 1999);
    EXPECT_EQ(nPlayerPositionsChecked, 0);
}

}  // namespace
