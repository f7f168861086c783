// The scripted event feed: what it delivers, and how a broken feed is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/input.h"
#include "platform/present.h"
#include "platform/win32.h"
#include "testutil.h"

namespace {

struct EventFeed : testing::Test {
    void SetUp() override {
        ClearEventFeed();
        InputClearKeys();
    }
    void TearDown() override {
        ClearEventFeed();
        InputClearKeys();
        InputFocusChanged(true);
    }
};

}  // namespace

TEST_F(EventFeed, EveryKindOfEventAtTheEdgesOfItsRange) {
    std::string error;
    ASSERT_TRUE(LoadEventFeedText("# a comment line\n"
                                  "0 key 1 down\r\n"
                                  "\n"
                                  "  0\tkey 255 down   # both ends of the scan codes\n"
                                  "0 mouse -32768 32767\n",
                                  &error))
        << error;
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(1));
    EXPECT_TRUE(InputKeyDown(255));
    int x, y;
    GetCursorPosForTest(&x, &y);
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, 32767);
    EXPECT_TRUE(EventFeedFinished());

    ASSERT_TRUE(LoadEventFeedText("0 focus 0\n"));
    PumpPlatformEvents();
    EXPECT_FALSE(InputHasFocus());

    // Later events wait for their time.
    ASSERT_TRUE(LoadEventFeedText("0 focus 1\n3600000 close\n"));
    PumpPlatformEvents();
    EXPECT_TRUE(InputHasFocus());
    EXPECT_FALSE(EventFeedFinished());
}

TEST_F(EventFeed, ABadLineRefusesTheWholeFeedAndSaysWhy) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"soon key 30 down", "line 2: time \"soon\" is not a number from 0 to 9223372036854775807"},
        {"-5 key 30 down", "line 2: time \"-5\" is not a number from 0 to 9223372036854775807"},
        {"99999999999999999999 close", "line 2: time \"99999999999999999999\" is not a number from 0 to"},
        {"10", "line 2: a time without an event"},
        {"10 jump", "line 2: unknown event \"jump\""},
        {"10 key 30", "line 2: key needs a scan code and down or up"},
        {"10 key 0 down", "line 2: scan code \"0\" is not a number from 1 to 255"},
        {"10 key 256 down", "line 2: scan code \"256\" is not a number from 1 to 255"},
        {"10 key 4294967326 down", "line 2: scan code \"4294967326\" is not a number from 1 to 255"},
        {"10 key 3x down", "line 2: scan code \"3x\" is not a number from 1 to 255"},
        {"10 key 30 sideways", "line 2: key state \"sideways\" is neither down nor up"},
        {"10 key 30 down now", "line 2: \"now\" after the key event"},
        {"10 mouse 5", "line 2: mouse needs x and y"},
        {"10 mouse 32768 0", "line 2: mouse x \"32768\" is not a number from -32768 to 32767"},
        {"10 mouse 0 -2147483649", "line 2: mouse y \"-2147483649\" is not a number from -32768 to 32767"},
        {"10 focus", "line 2: focus needs 0 or 1"},
        {"10 focus 2", "line 2: focus \"2\" is not a number from 0 to 1"},
        {"10 close 1", "line 2: \"1\" after the close event"},
        {"10 frames", "line 2: frames needs a count"},
        {"10 frames 0", "line 2: frames \"0\" is not a number from 1 to 1000000"},
        {"10 frames 3 more", "line 2: \"more\" after the frames event"},
        {"10 tick", "line 2: tick needs a tick number"},
        {"10 tick -1", "line 2: tick \"-1\" is not a number from 0 to 2147483647"},
    };
    for (const Case& c : cases) {
        // The good line before the bad one is not played either.
        std::string text = "0 key 30 down\n" + std::string(c.line) + "\n0 close\n";
        std::string error;
        EXPECT_FALSE(LoadEventFeedText(text.c_str(), &error)) << c.line;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << ": " << error;
        EXPECT_FALSE(HasEventFeed()) << c.line;
        PumpPlatformEvents();
        EXPECT_FALSE(InputKeyDown(30)) << c.line;
    }
}

TEST_F(EventFeed, AFileIsReadWhole) {
    TempDir dir;
    std::string error;
    // What is no feed file is refused without reading it: a folder, a device, a
    // named pipe (never waited on) or a file too large for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteFile(dir / "large.txt", std::string((1 << 20) + 1, '#'));
    const std::pair<std::string, const char*> refused[] = {
        {dir / "missing.txt", "the file does not exist"},
        {dir.path(), "the file is not a file (a folder, a device or a pipe)"},
        {"/dev/zero", "the file is not a file (a folder, a device or a pipe)"},
        {dir / "fifo", "the file is not a file (a folder, a device or a pipe)"},
        {dir / "large.txt", "the file is larger than 1048576 bytes"},
    };
    for (const auto& [path, why] : refused) {
        EXPECT_FALSE(LoadEventFeedFile(path.c_str(), &error)) << path;
        EXPECT_EQ(error, why) << path;
    }

    // Nothing after a NUL byte goes unread.
    WriteFile(dir / "nul.txt", std::string("0 key 30 down\n0 key 31\0 down\n", 29));
    EXPECT_FALSE(LoadEventFeedFile((dir / "nul.txt").c_str(), &error));
    EXPECT_EQ(error, "line 2: a NUL byte");

    WriteFile(dir / "feed.txt", "0 key 30 down\n0 key 31 down");  // no newline at the end
    ASSERT_TRUE(LoadEventFeedFile((dir / "feed.txt").c_str(), &error)) << error;
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(30));
    EXPECT_TRUE(InputKeyDown(31));
}

// A wait holds the feed until the program's output shows its text, frames
// until it has shown pictures, tick until its tick has come; a key the feed pressed is let go once the
// program has seen it down, and pressed again once it has seen it up.
TEST_F(EventFeed, WaitsForTheOutputForPicturesAndForTheProgramToSeeEachKey) {
    SetTestClock(true, 0);
    {
        LogCapture log;
        ASSERT_TRUE(LoadEventFeedText("0 wait Ready  to go!\n100 key 30 down\n"
                                      "100 wait Ready  to go!\n100 key 31 down\n"));
        PumpPlatformEvents();
        std::printf("Ready  to");
        AdvanceTestClock(5000'000'000);
        PumpPlatformEvents();
        EXPECT_FALSE(InputKeyDown(30));
        std::printf(" go!\n");
        PumpPlatformEvents();  // met now: the key comes 100 ms later
        EXPECT_FALSE(InputKeyDown(30));
        AdvanceTestClock(100'000'000);
        PumpPlatformEvents();
        EXPECT_TRUE(InputKeyDown(30));
        // The second wait looks past the first one's match.
        AdvanceTestClock(1000'000'000);
        PumpPlatformEvents();
        EXPECT_FALSE(InputKeyDown(31));
        std::printf("Ready  to go!\n");
        PumpPlatformEvents();
        EXPECT_TRUE(InputKeyDown(31));
        EXPECT_TRUE(EventFeedFinished());
    }

    // A key the program has not seen is not let go: a press until the keyboard
    // has been read twice and a picture shown or a wait made since (reads alone
    // are a loop that does not act on them, as a catch-up of ticks), a release
    // until the keyboard has been read once before the same key goes down again.
    InputClearKeys();
    InputKeyState();  // the program reads the keyboard
    ASSERT_TRUE(LoadEventFeedText("0 key 30 down\n10 key 30 up\n20 key 30 down\n30 key 30 up\n"
                                  "40 key 31 down\n50 key 31 up\n"));
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(30));
    AdvanceTestClock(500'000'000);
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(30)) << "not read yet";
    InputKeyState();
    InputKeyState();
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(30)) << "read twice, but neither drawn nor waited since";
    PresentPicture(nullptr, nullptr, 640, 480, 640);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(30)) << "a picture shown";
    AdvanceTestClock(500'000'000);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(30)) << "the release not read yet";
    InputKeyState();
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(30)) << "pressed again";
    AdvanceTestClock(10'000'000);
    InputKeyState();
    WaitForEvents(5);  // the program waits (the test clock stands still)
    InputKeyState();
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(30)) << "read twice and waited";
    EXPECT_FALSE(InputKeyDown(31)) << "10 ms after the release";
    AdvanceTestClock(10'000'000);
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(31));
    // Unread, a key goes up ten seconds late at the most.
    AdvanceTestClock(9000'000'000);
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(31));
    AdvanceTestClock(1100'000'000);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(31));
    EXPECT_TRUE(EventFeedFinished());

    // Frames: the feed goes on once the program has shown that many pictures more.
    ASSERT_TRUE(LoadEventFeedText("0 frames 2\n100 key 32 down\n"));
    PumpPlatformEvents();
    PresentPicture(nullptr, nullptr, 640, 480, 640);
    AdvanceTestClock(5000'000'000);
    PumpPlatformEvents();
    EXPECT_FALSE(EventFeedFinished()) << "one picture of two";
    PresentPicture(nullptr, nullptr, 640, 480, 640);
    PumpPlatformEvents();
    AdvanceTestClock(99'000'000);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(32)) << "the key keeps its distance to the second picture";
    AdvanceTestClock(1'000'000);
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(32));

    // Tick: the feed goes on once the program's tick has come.
    static int tick = 0;
    FeedTickSource game = SetFeedTickSource([] { return tick; });
    ASSERT_TRUE(LoadEventFeedText("0 tick 3\n0 key 33 down\n"));
    tick = 2;
    AdvanceTestClock(5000'000'000);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(33));
    tick = 3;
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(33));
    SetFeedTickSource(game);
    SetTestClock(false, 0);
}

// Headless, while the feed plays the person, a wait for the next event passes at
// once and the clock moves on by the time waited, so that the feed's lines come
// at their times on that clock; LOBBY_PACE=real keeps the waits real.
TEST_F(EventFeed, HeadlessAWaitPassesAtOnceAndTheClockMovesOnByIt) {
    const char* saved = std::getenv("LOBBY_PACE");
    std::string kept = saved ? saved : "";
    auto counter = [] {
        int64_t now = 0;
        QueryPerformanceCounter(&now);
        return now;
    };
    auto wall = [] { return std::chrono::steady_clock::now(); };

    ::unsetenv("LOBBY_PACE");
    ASSERT_TRUE(LoadEventFeedText("0 focus 0\n60000 key 57 down\n"));
    PumpPlatformEvents();
    ASSERT_FALSE(InputHasFocus());
    auto start = wall();
    int64_t before = counter();
    WaitForEvents(50000);
    EXPECT_GE(counter() - before, int64_t(50000) * 1000000);
    PumpPlatformEvents();
    EXPECT_FALSE(InputKeyDown(57)) << "the key is due 10 s later";
    WaitForEvents(20000);  // no further than the next line
    EXPECT_LT(counter() - before, int64_t(61000) * 1000000);
    PumpPlatformEvents();
    EXPECT_TRUE(InputKeyDown(57));
    // Well under the 50 s the clock moved on, however busy the machine.
    EXPECT_LT(wall() - start, std::chrono::seconds(30));

    ::setenv("LOBBY_PACE", "real", 1);
    ASSERT_TRUE(LoadEventFeedText("60000 key 30 down\n"));
    start = wall();
    WaitForEvents(40);
    EXPECT_GE(wall() - start, std::chrono::milliseconds(40));

    if (saved) ::setenv("LOBBY_PACE", kept.c_str(), 1);
    else ::unsetenv("LOBBY_PACE");
}
