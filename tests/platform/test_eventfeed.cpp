// The scripted event feed: what it delivers, and how a broken feed is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/input.h"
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
    EXPECT_FALSE(LoadEventFeedFile((dir / "missing.txt").c_str(), &error));
    EXPECT_EQ(error, "could not be read");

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
