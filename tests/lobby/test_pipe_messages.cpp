// The datakit writer of pipe messages, which the tests of the game's link use:
// every payload at the size and field offsets the game reads.
#include <gtest/gtest.h>

#include "datakit/pipemessages.h"
#include "platform/bytes.h"

// Pins the byte layout that the payload writers produce. The first test compares lengths alone,
// mostly from default or minimal input; the second sets telling values in chosen fields and reads
// them back at fixed little-endian offsets, so a moved or resized field shows up even when the
// total length still holds.
TEST(PipeMessages, PayloadsHaveTheSizesOfTheirKinds) {
    using namespace datakit;
    struct Case {
        const char* what;
        std::string payload;
        size_t size;
    };
    // Items grow by two bytes each after a two-byte head (2 + 32 * 2 = 66), while player status
    // and rebirth keep their full size with a single entry given.
    const Case cases[] = {
        {"input frame", InteractionPayload({}), 65},
        {"new red player", NewRedPayload(), 1},
        {"delete player", DeletePlayerPayload(3), 1},
        {"process handle", ProcessHandlePayload(1), 4},
        {"want to join", WantToJoinPayload("LONGNAME"), 4},
        {"new player", NewPlayerPayload({}), 83},
        {"part info", PartInfoPayload({}), 98},
        {"items, none", ItemsPayload(0, {}), 2},
        {"items, 32", ItemsPayload(0, std::vector<uint16_t>(32, 7)), 66},
        {"player position", PlayerPositionPayload(0, {}, 0, 0), 21},
        {"enumerated", EnumeratedPayload({}), 20},
        {"player status", PlayerStatusPayload(0, 1, {{"ABC", 1, 2}}), 34},
        {"rebirth", RebirthPayload(1, {{}}), 81},
        {"game info", GameInfoPayload({}), 12},
        {"lobby status", LobbyStatusPayload(0, 0, 0), 12},
    };
    for (const Case& c : cases) EXPECT_EQ(c.payload.size(), c.size) << c.what;
}

TEST(PipeMessages, FieldsSitAtTheirOffsets) {
    using namespace datakit;
    std::string header = PipeMessage(DP_PLAYERITEMMESSAGE, std::string(3, 'x'), 2, 5, 67);
    // The explicit length keeps the closing zero byte: 67 is 0x43, stored as 43 00.
    EXPECT_EQ(header.substr(0, 5), std::string("\x02\x05\x2D\x43\x00", 5));
    EXPECT_EQ(header.size(), 8u) << "the size field may differ from what follows";

    InputFrame frame;
    frame.nPlayers = 2;
    frame.PlayersAction[1] = {-128, 127, -1, -8, 0x81};
    std::string f = InteractionPayload(frame);
    EXPECT_EQ(f.substr(0, 1), "\x02");
    // Player 1 starts at 1 + 4 * 1 = 5. The third and fourth values share a byte, low half first:
    // -1 gives F and -8 gives 8, so 0x8F.
    EXPECT_EQ(f.substr(5, 4), std::string("\x80\x7F\x8F\x81", 4));

    NewPlayerFields p;
    p.Player = 17;
    p.Health = -5;
    p.Team = 6;
    p.Score = 300;
    p.gPacketCounter = 123456;
    p.MotherCounter = 0xBEEF;
    p.RespawnPosition = {1.5f, 2.5f, 3.5f};
    std::string np = NewPlayerPayload(p);
    EXPECT_EQ(static_cast<uint8_t>(np[0]), 17);
    EXPECT_EQ(GetLEFloat(&np[12]), 3.5f);
    EXPECT_EQ(static_cast<int16_t>(GetLE16(&np[33])), -5);
    EXPECT_EQ(GetLE16(&np[69]), 300);
    EXPECT_EQ(GetLE32(&np[71]), 123456u);
    EXPECT_EQ(GetLE32(&np[75]), 6u);
    EXPECT_EQ(GetLE16(&np[81]), 0xBEEF);

    PartInfoFields part;
    part.PlayerProjIndex = 9;
    part.AccelerationLinear = {0, 0, 7.0f};
    std::string pi = PartInfoPayload(part);
    EXPECT_EQ(static_cast<uint8_t>(pi[1]), 9);
    EXPECT_EQ(GetLEFloat(&pi[94]), 7.0f);

    std::string status = PlayerStatusPayload(2, 3, {{"ABCD", 1, 2}, {"X", 3, 4}});
    EXPECT_EQ(status.substr(2, 4), "ABCD") << "four characters fill the field without a zero";
    // Entries take 8 bytes from offset 2, so the second starts at 10 and its last number lies at
    // 16.
    EXPECT_EQ(GetLE16(&status[16]), 4);

    std::string rebirth = RebirthPayload(2, {{}, {0x7FF, 0x7F, 0x3FFF}});
    // The three maxima fill 11 + 7 + 14 = 32 bits, so a field packed too narrow or overlapping
    // leaves a zero bit.
    EXPECT_EQ(GetLE32(&rebirth[5]), 0xFFFFFFFFu);

    // The third argument sets the count byte (40 is 0x28) although one item follows.
    EXPECT_EQ(ItemsPayload(1, {0x0102}, 40), std::string("\x01\x28\x02\x01", 4));
    EXPECT_EQ(Resized(NewRedPayload(), 3), std::string(3, '\0'));
}
