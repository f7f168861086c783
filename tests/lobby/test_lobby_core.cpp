// The lobby's reading of what comes from outside (pipe bytes, the key file, frame
// files) and its coding of the mouse, driven directly.
#include <algorithm>
#include <gtest/gtest.h>

#include "datakit/framefile.h"
#include "datakit/keyconf.h"
#include "datakit/pipemessages.h"
#include "lobby/FrameFile.h"
#include "lobby/KeyBindings.h"
#include "lobby/LobbyLink.h"
#include "lobbyrig.h"

namespace {

// Keeps the lobby's log off for one scope. The destructor turns it on whatever it was before, so
// these do not nest: the end of an inner one would bring the log back for the outer. Tests that
// capture the standard error to read complaints must not hold one.
struct QuietLobbyLog {
    QuietLobbyLog() { lobby::LobbyLogEnable(false); }
    ~QuietLobbyLog() { lobby::LobbyLogEnable(true); }
};

// Plays the pipe's reading end for a session: each message goes to the session as soon as its last
// byte is in. The reader is new in every call, so a message cannot span two calls, while the
// session and `out` belong to the caller and carry over; `out` is not cleared here.
std::vector<lobby::PipeMessage> Feed(lobby::Session* s, const std::string& bytes, std::vector<uint8_t>* out) {
    lobby::PipeReader reader;
    std::vector<lobby::PipeMessage> taken;
    lobby::PipeMessage m;
    for (char c : bytes) {  // a byte at a time: no message may depend on how the pipe cut it
        auto b = static_cast<uint8_t>(c);
        lobby::PipeReaderAppend(&reader, &b, 1);
        while (lobby::PipeReaderTake(&reader, &m)) {
            taken.push_back(m);
            lobby::SessionHandle(s, m, out);
        }
    }
    // The bytes given are whole messages, so anything left over would mean that a length was
    // misread.
    EXPECT_TRUE(reader.pending.empty());
    return taken;
}

}  // namespace

TEST(LobbyCore, MessagesAreTakenWholeWhateverTheirSize) {
    QuietLobbyLog quiet;
    lobby::Session s;
    std::vector<uint8_t> out;
    // 65535 is the largest count that 16 bits hold, and fed a byte at a time it also makes the
    // reader keep a partial message over tens of thousands of appends.
    std::string big(65535, 'b');
    std::string bytes = datakit::PipeMessage(99, big, 3, 4) + datakit::PipeMessage(lobby::DP_PING) +
                        datakit::PipeMessage(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(4242));
    std::vector<lobby::PipeMessage> taken = Feed(&s, bytes, &out);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].local, 3);
    EXPECT_EQ(taken[0].player, 4);
    EXPECT_EQ(taken[0].kind, 99);
    EXPECT_EQ(taken[0].payload.size(), 65535u);
    EXPECT_EQ(taken[1].kind, lobby::DP_PING);
    EXPECT_EQ(s.gamePid, 4242u);
    // None of the three draws a reply: the process handle alone is not enough for the start's
    // answer, which needs the start of packets and a freeze as well.
    EXPECT_TRUE(out.empty());
}

TEST(LobbyCore, TheStartIsAnsweredOnceWhenHandleStartAndFreezeHaveAllCome) {
    QuietLobbyLog quiet;
    const std::string handle = datakit::PipeMessage(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(77));
    const std::string start = datakit::PipeMessage(lobby::DP_STARTPACKETS);
    const std::string freeze = datakit::PipeMessage(lobby::DP_FREEZE);
    // Compared byte for byte, so the order of the two messages counts, and a second answer to a
    // repeated freeze or handle would show as extra bytes.
    const std::string answer = datakit::PipeMessage(lobby::DP_ADDNOTUSEDPLAYERS) +
                               datakit::PipeMessage(lobby::DP_NEWREDPLAYER, datakit::NewRedPayload(0));
    struct Case {
        const char* what;
        std::string bytes;
        std::string answer;
    };
    // An empty answer means the start must never complete. A handle that is 0, has the wrong
    // length or is 0x80000000 (2147483648, one past the largest signed 32-bit number) counts as no
    // handle, and a start of packets that carries a payload counts as no start.
    const Case cases[] = {
        {"in the game's order", handle + start + freeze, answer},
        {"the handle last", start + freeze + handle, answer},
        {"freezes and handles again", handle + start + freeze + freeze + handle + freeze, answer},
        {"no handle", start + freeze, ""},
        {"a handle of 0", datakit::PipeMessage(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(0)) + start +
                              freeze, ""},
        {"a handle beyond process ids",
         datakit::PipeMessage(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(0x80000000u)) + start + freeze,
         ""},
        {"a handle of 5 bytes", datakit::PipeMessage(lobby::DP_PROCESSHANDLE, std::string(5, '\1')) + start + freeze,
         ""},
        {"a start with a payload", handle + datakit::PipeMessage(lobby::DP_STARTPACKETS, "x") + freeze, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What has come so far is kept in the session, so each case needs a new one.
        lobby::Session s;
        std::vector<uint8_t> out;
        Feed(&s, c.bytes, &out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.answer);
        // Even a completed start leaves the session frozen; ticks wait for an unfreeze, which no
        // case sends.
        EXPECT_FALSE(lobby::SessionTicking(s));
    }
}

TEST(LobbyCore, TicksRunFromAnUnfreezeToTheNextFreezeAndEndWithPlay) {
    QuietLobbyLog quiet;
    // One session goes through all the steps, so each check rests on the messages fed before it.
    lobby::Session s;
    std::vector<uint8_t> out;
    Feed(&s,
         datakit::PipeMessage(lobby::DP_PROCESSHANDLE, datakit::ProcessHandlePayload(9)) +
             datakit::PipeMessage(lobby::DP_STARTPACKETS) + datakit::PipeMessage(lobby::DP_FREEZE),
         &out);
    EXPECT_FALSE(lobby::SessionTicking(s));
    Feed(&s, datakit::PipeMessage(lobby::DP_UNFREEZE), &out);
    EXPECT_TRUE(lobby::SessionTicking(s));
    Feed(&s, datakit::PipeMessage(lobby::DP_FREEZE), &out);
    EXPECT_FALSE(lobby::SessionTicking(s));
    // The unfreeze would start the ticks again, so it is the stop behind it in the same feed that
    // ends them.
    Feed(&s, datakit::PipeMessage(lobby::DP_UNFREEZE) + datakit::PipeMessage(lobby::DP_STOPPLAYER), &out);
    EXPECT_FALSE(lobby::SessionTicking(s));
    Feed(&s, datakit::PipeMessage(lobby::DP_UNFREEZE), &out);
    EXPECT_FALSE(lobby::SessionTicking(s)) << "a game that stopped playing gets no more ticks";
}

TEST(LobbyCore, KeyFileLinesReplaceTheDefaultsOfTheActionsTheyName) {
    QuietLobbyLog quiet;
    struct Case {
        const char* what;
        std::string text;
        int action;
        std::vector<int> keys;
    };
    const lobby::Bindings defaults = lobby::DefaultBindings();
    // Keys are compared in order, as the file names them. "Jump J" then "Jump K J" gives 0x24,
    // 0x25: the first line replaces the defaults, the second adds K and skips the J already there.
    // Of the ten keys A to J only the first eight stay. The last case passes its length of 8
    // because a plain C string would end at the NUL and leave a valid "Use K".
    const Case cases[] = {
        {"no file text", "", lobby::ACT_FIRE, defaults.keys[lobby::ACT_FIRE]},
        {"one key", "Fire F\n", lobby::ACT_FIRE, {0x21}},
        {"names in any case, line ends of both kinds", "fIRE lctrl MOUSE2\r\n", lobby::ACT_FIRE, {0x1D, 257}},
        {"lines add up, doubles once", "Jump J\nJump K J\n", lobby::ACT_JUMP, {0x24, 0x25}},
        {"a scan code by number", "Jump Scan57 Scan211", lobby::ACT_JUMP, {57, 211}},
        {"None unbinds", "Jump None\n", lobby::ACT_JUMP, {}},
        {"an unknown key drops the line", "Jump J Nokey\n", lobby::ACT_JUMP, defaults.keys[lobby::ACT_JUMP]},
        {"scan codes out of range", "Jump Scan0\nJump Scan256\n", lobby::ACT_JUMP, defaults.keys[lobby::ACT_JUMP]},
        {"None with keys", "Jump None J\n", lobby::ACT_JUMP, defaults.keys[lobby::ACT_JUMP]},
        {"an action without keys", "Jump\n", lobby::ACT_JUMP, defaults.keys[lobby::ACT_JUMP]},
        {"comments, blanks and the game's line", "# Jump J\n; Jump J\n\n  \t\nInvertMouseY\n", lobby::ACT_JUMP,
         defaults.keys[lobby::ACT_JUMP]},
        {"unknown actions touch nothing", "Fly J\nWeapon11 J\n", lobby::ACT_WEAPON1 + 9,
         defaults.keys[lobby::ACT_WEAPON1 + 9]},
        {"weapon 10", "Weapon10 F10\n", lobby::ACT_WEAPON1 + 9, {0x44}},
        {"at most eight keys", "Use A B C D E F G H I J\n", lobby::ACT_USE, {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23}},
        {"no line end, text after NULs", std::string("Use K\0zz", 8), lobby::ACT_USE, defaults.keys[lobby::ACT_USE]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby::Bindings b = lobby::ParseKeyConf(c.text);
        EXPECT_EQ(b.keys[c.action], c.keys);
        // A line may change only the action it names. Actions whose name occurs anywhere in the
        // text are left out of this comparison, which is case-sensitive and also matches inside
        // longer names.
        for (int a = 0; a < lobby::ACT_COUNT; ++a)
            if (a != c.action && c.text.find(lobby::ActionName(a)) == std::string::npos) {
                EXPECT_EQ(b.keys[a], defaults.keys[a]) << lobby::ActionName(a);
            }
    }
    // The defaults as datakit writes them read back as the defaults.
    lobby::Bindings written = lobby::ParseKeyConf(datakit::KeyConfText(datakit::DefaultKeyBindings(), true));
    // The defaults of datakit and those of the lobby are obtained separately, so a change to one
    // must be made in the other too.
    EXPECT_EQ(written.keys, defaults.keys);
    // Every key name reads back as its key.
    for (int key = 1; key < lobby::kMouse1 + 3; ++key) EXPECT_EQ(lobby::KeyByName(lobby::KeyName(key)), key) << key;
}

// A key file of a thousand bad lines is complained about in a few lines; one
// longer than a key file can be is not read at all, in one line.
TEST(LobbyCore, AHugeKeyFileGetsAFewComplaints) {
    const lobby::Bindings defaults = lobby::DefaultBindings();
    std::string bad;
    // The good line after the thousand bad ones must still bind its key: only the complaints stop
    // at the limit, not the reading.
    for (int i = 0; i < 1000; ++i) bad += "Fly J\n";
    testing::internal::CaptureStderr();
    lobby::Bindings b = lobby::ParseKeyConf(bad + "Jump J\n");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.keys[lobby::ACT_JUMP], std::vector<int>{0x24});
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), lobby::kMaxKeyConfComplaints + 1) << log;
    EXPECT_NE(log.find("lobby: keyconf.dat line 20: \"Fly\" is no action; line ignored\n"), std::string::npos);
    EXPECT_NE(log.find("lobby: keyconf.dat: 980 more complaints not logged\n"), std::string::npos) << log;

    // With the 7 bytes of "Jump J\n" the blanks fill the limit exactly, and the 7 of "Fire F\n" go
    // over it: 65536 + 7 = 65543.
    std::string huge(lobby::kMaxKeyConfBytes - 7, ' ');
    huge = "Jump J\n" + huge + "Fire F\n";
    testing::internal::CaptureStderr();
    b = lobby::ParseKeyConf(huge);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.keys, defaults.keys);
    EXPECT_EQ(log, "lobby: keyconf.dat: 65543 bytes, more than a key file of 65536 bytes; the default keys stand\n");
    // Cut back to exactly the limit, the text is read again: the limit itself is still allowed.
    huge.resize(lobby::kMaxKeyConfBytes);
    EXPECT_EQ(lobby::ParseKeyConf(huge).keys[lobby::ACT_JUMP], std::vector<int>{0x24});
}

// A key or a button pressed and let go between two frames counts as held in the
// next frame, once; what is held stays held, and nothing counts while the game
// lacks the focus.
TEST(LobbyCore, APressBetweenTwoFramesIsHeldInTheNext) {
    const lobby::Bindings b = lobby::DefaultBindings();
    InputSnapshot in;
    lobby::MouseTrack mouse;
    lobby::TapTrack taps;
    // Every call codes a frame and so moves the mouse and tap tracks on; an extra call, even in a
    // check, would use up the presses that the next one expects.
    auto flags = [&] { return lobby::CodeFrame(b, &in, &mouse, &taps)[4]; };
    EXPECT_EQ(flags(), 0);
    ++in.keyPresses[0x03];  // 2: weapon 2, up again
    // The weapon stands above the low three bits, and weapon 2 reads as 3 there. Of the low bits,
    // 1 is fire and 4 is jump, as the next presses show.
    EXPECT_EQ(flags() >> 3, 3);
    EXPECT_EQ(flags(), 0) << "once";
    ++in.buttonPresses[0];  // a click: fire
    ++in.keyPresses[0x39];  // space: jump
    EXPECT_EQ(flags(), 1 | 4);
    in.keys[0x1D] = 0x80;  // LCtrl held: fire in every frame
    // The key is both down and newly pressed. That press is used up in the first of these frames,
    // so letting go gives 0 at once and not one more shot.
    ++in.keyPresses[0x1D];
    EXPECT_EQ(flags(), 1);
    EXPECT_EQ(flags(), 1);
    in.keys[0x1D] = 0;
    EXPECT_EQ(flags(), 0);
    // While away nothing is sent, and presses then are not taken for later ones.
    in.focus = false;
    // The frame coded without the focus must still take note of this press, or it would come out
    // as a late tap once the focus is back.
    ++in.keyPresses[0x10];
    EXPECT_EQ(flags(), 0);
    in.focus = true;
    EXPECT_EQ(flags(), 0);
    // Without a tap track only what is down counts.
    ++in.keyPresses[0x10];
    EXPECT_EQ(lobby::CodeFrame(b, &in, &mouse)[4], 0);
}

// The lobby's exit codes are the game's, and the game says what each means.
TEST(LobbyCore, TheGameSaysWhyTheLobbyEnded) {
    struct Case {
        int lobbyCode, gameCode;
        const char* text;
    } cases[] = {
        {lobby::kExitBadReplay, LOBBY_EXIT_BAD_REPLAY, "The lobby has stopped: it cannot replay run.lbf"},
        {lobby::kExitNoHost, LOBBY_EXIT_NO_HOST, "Could not join the match: no host answered at 10.1.2.3."},
        {lobby::kExitRefusedVersion, LOBBY_EXIT_REFUSED_VERSION, "refused the join, as it plays another version of the game"},
        {lobby::kExitRefusedLevel, LOBBY_EXIT_REFUSED_LEVEL, "the host at 10.1.2.3 refused the join, as it plays another level"},
        {lobby::kExitRefusedGameType, LOBBY_EXIT_REFUSED_GAMETYPE, "as it plays another kind of match"},
        {lobby::kExitJoinBroken, LOBBY_EXIT_JOIN_BROKEN, "the connection to 10.1.2.3 broke off before the join was done"},
        {lobby::kExitNotThisMachine, LOBBY_EXIT_NOT_THIS_MACHINE, "Could not host the match: 10.1.2.3 is no address of this machine"},
        {lobby::kExitPortTaken, LOBBY_EXIT_PORT_TAKEN, "Could not host the match at 10.1.2.3: its port is taken"},
        {lobby::kExitCannotHost, LOBBY_EXIT_CANNOT_HOST, "Could not host the match at 10.1.2.3"},
        {1, 1, "The lobby has stopped (exit code 1): the game cannot go on without it."},
        {137, 137, "The lobby has stopped (it was ended by signal 9)"},
    };
    const uint8_t address[4] = {10, 1, 2, 3};
    for (const Case& c : cases) {
        // The lobby and the game each have their own constants for these codes, and the texts are
        // right only while the two sets agree. The last two rows are plain numbers: 137 is 128 +
        // 9, a process ended by signal 9.
        EXPECT_EQ(c.lobbyCode, c.gameCode);
        char text[256];
        LobbyEndText(text, sizeof text, static_cast<uint32_t>(c.gameCode), address, "run.lbf");
        EXPECT_NE(std::string(text).find(c.text), std::string::npos) << text;
        EXPECT_EQ(std::string(text).find("lobby.exe"), std::string::npos) << text;
    }
}

TEST(LobbyCore, LookBytesReadBackAsThePixelsTheyCarry) {
    // The game multiplies the byte by about 0.787 and cuts off the fraction, so 37 gives 29.1 and
    // reads as 29. Reading 30 would take a byte of 39, which is 0.307 of the full look and beyond
    // the clamp of 0.3; hence 29 is the farthest travel.
    for (int v = -29; v <= 29; ++v) {
        int8_t b = lobby::LookByte(v);
        EXPECT_EQ(GameLookY(static_cast<uint8_t>(b)), -v) << v;
        EXPECT_LE(std::abs(b), 38) << "within the player's look clamp of 0.3";
    }
    // Longer travel is held at the farthest look; it neither wraps round nor changes its sign.
    EXPECT_EQ(lobby::LookByte(500), lobby::LookByte(29));
    EXPECT_EQ(lobby::LookByte(-500), lobby::LookByte(-29));
}

// The shared mouse counters jump by half their range between two frames: the
// travel is the farthest look in the direction the counters went.
TEST(LobbyCore, AMouseJumpOfHalfTheCountersRangeLooksTheFarthestWay) {
    InputSnapshot in;
    lobby::MouseTrack mouse;
    lobby::Bindings b = lobby::DefaultBindings();
    // The first frame only gives the track its starting counters, so its result is dropped.
    lobby::CodeFrame(b, &in, &mouse);
    // The step from 0 is -2147483648, which has no positive counterpart in 32 bits, so negating it
    // there would overflow; the direction must survive all the same.
    in.mouseX = in.mouseY = INT32_MIN;
    lobby::Frame f = lobby::CodeFrame(b, &in, &mouse);
    EXPECT_EQ(static_cast<int8_t>(f[1]), lobby::LookByte(-29));  // up
    EXPECT_EQ(static_cast<int8_t>(f[2]), lobby::LookByte(29));   // left
}

TEST(LobbyCore, FrameFilesAreReadOnlyWhenWhole) {
    datakit::InputFrame a, b, two;
    a.PlayersAction[0] = {5, -6, 3, 7, 0x21};
    two.nPlayers = 2;
    struct Case {
        const char* what;
        std::string bytes;
        size_t frames;
        const char* why;
    };
    // A file is an 8-byte header and then 65 bytes a frame. The cut one keeps 8 + 65 + 64 bytes,
    // one short of two frames. Frames are counted from 0 in the reasons, so the second one is
    // "frame 1".
    const Case cases[] = {
        {"two frames", datakit::BuildFrameFile({a, b}), 2, ""},
        {"no frames", datakit::BuildFrameFile({}), 0, ""},
        {"empty", "", 0, "not a frame file"},
        {"a short header", datakit::BuildFrameFile({}).substr(0, 7), 0, "not a frame file"},
        {"another magic", datakit::BuildFrameFile({a}, Faults("LBFX")), 0, "not a frame file"},
        {"another version", datakit::BuildFrameFile({a}, Faults({}, 0)), 0, "version 0"},
        {"another frame size", datakit::BuildFrameFile({a}, Faults({}, {}, 66)), 0, "frames of 66 bytes"},
        {"a cut frame", datakit::BuildFrameFile({a, b}, Faults({}, {}, {}, 8 + 65 + 64)), 0,
         "64 bytes after the last whole frame"},
        {"a frame for two", datakit::BuildFrameFile({a, two}), 0, "frame 1 is for 2 players"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<lobby::Frame> frames;
        std::string why;
        bool ok = lobby::ParseFrameFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &frames,
                                        &why);
        // An empty reason marks a file that must be accepted. A refused file hands out no frames
        // at all, not even the good ones before the fault.
        EXPECT_EQ(ok, *c.why == 0);
        EXPECT_EQ(frames.size(), c.frames);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    std::string one = datakit::BuildFrameFile({a});
    std::vector<lobby::Frame> frames;
    std::string why;
    ASSERT_TRUE(lobby::ParseFrameFile(reinterpret_cast<const uint8_t*>(one.data()), one.size(), &frames, &why));
    // The table checks only how many frames come out; this checks their content. A stored frame
    // has the very bytes of an interaction message's payload.
    EXPECT_EQ(std::string(frames[0].begin(), frames[0].end()), datakit::InteractionPayload(a));
}
