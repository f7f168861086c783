#include <gtest/gtest.h>

#include <string>

#include "engine/directin/Control.h"
#include "platform/dinput.h"
#include "platform/input.h"
#include "system/System.h"
#include "testutil.h"

namespace {

class Keyboard : public testing::Test {
protected:
    void SetUp() override {
        DIResetForTest();
        InputFocusChanged(true);
        InputClearKeys();
        ProgramActive = 1;
        LogCapture log;
        ASSERT_EQ(InitInput(), 1);
        initLog = log.Take();
    }
    void TearDown() override {
        CleanupInput();
        ClearEventFeed();
        DIResetForTest();
        ProgramActive = 1;
    }
    std::string initLog;
};

}  // namespace

TEST_F(Keyboard, KeysReadAtThePollByScanCode) {
    EXPECT_EQ(fKeybdAcquired, 1);
    EXPECT_EQ(initLog, "lobby:Joystick not installed!\n");

    InputSetKey(57, true);
    EXPECT_EQ(CheckKey(57), 0);  // not polled yet
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(57), 0x80);
    EXPECT_EQ(CheckKey(1), 0);

    // From the scripted feed, as a scripted run presses keys.
    ASSERT_TRUE(LoadEventFeedText("0 key 88 down\n0 key 57 up\n"));
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(88), 0x80);
    EXPECT_EQ(CheckKey(57), 0);
}

// A key pressed and let go between two polls is down at the next poll, once, as
// a keyboard that buffers its events shows it; a held key reads as before.
// A tap long before the poll (the menu library read the keys meanwhile) is not
// the game's. Steps: d/u the key down/up, f a focus loss and its return, w 0.6 s
// without a poll, 1/0 a poll that must see the key down/up.
TEST_F(Keyboard, ATapBetweenTwoPollsIsDownAtTheNextPollOnce) {
    struct Case {
        const char* what;
        const char* steps;
    } cases[] = {
        {"a tap", "0du10"},
        {"held over polls", "0d11u0"},
        {"two taps", "dudu10"},
        {"let go and pressed again", "d1ud11u0"},
        {"pressed again before the poll", "d1u d 1u0"},
        {"a tap lost with the focus", "0duf0"},
        {"a tap long before the poll", "0duw0"},
        {"held long", "0dw1u0"},
    };
    SetTestClock(true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputClearKeys();
        DI_ReadKeys();
        int poll = 0;
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'd': InputSetKey(16, true); break;
            case 'u': InputSetKey(16, false); break;
            case 'f':
                InputFocusChanged(false);
                InputFocusChanged(true);
                DI_ReadKeys();  // meets the lost input and acquires the keyboard again
                break;
            case 'w': AdvanceTestClock(600'000'000); break;
            case '0':
            case '1':
                DI_ReadKeys();
                EXPECT_EQ(CheckKey(16), *p == '1' ? 0x80 : 0) << "poll " << poll;
                ++poll;
                break;
            default: break;
            }
        }
    }
    SetTestClock(false, 0);
}

TEST_F(Keyboard, NothingIsDownWhileInactive) {
    InputSetKey(30, true);
    DI_ReadKeys();
    ASSERT_EQ(CheckKey(30), 0x80);

    ProgramActive = 0;
    EXPECT_EQ(CheckKey(30), 0);
    InputSetKey(30, false);
    DI_ReadKeys();  // no poll while inactive
    ProgramActive = 1;
    EXPECT_EQ(CheckKey(30), 0x80);  // the state from before, until the next poll
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(30), 0);
}

TEST_F(Keyboard, LostInputKeepsThePreviousStateAndReacquires) {
    InputSetKey(17, true);
    DI_ReadKeys();
    ASSERT_EQ(CheckKey(17), 0x80);

    InputFocusChanged(false);  // another application takes the keyboard
    InputFocusChanged(true);
    InputSetKey(31, true);
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(17), 0x80);  // the lost poll read nothing
    EXPECT_EQ(CheckKey(31), 0);
    EXPECT_EQ(fKeybdAcquired, 1);
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(17), 0);  // focus loss released every key
    EXPECT_EQ(CheckKey(31), 0x80);
}

TEST_F(Keyboard, OtherFailedPollsChangeNothing) {
    InputSetKey(2, true);
    DI_ReadKeys();
    DIFailForTest(DIFAIL_KEYBOARD_STATE, DIERR_GENERIC);
    InputSetKey(2, false);
    DI_ReadKeys();
    EXPECT_EQ(CheckKey(2), 0x80);
    EXPECT_EQ(fKeybdAcquired, 1);
}

TEST_F(Keyboard, CleanupReleasesEverythingOnce) {
    CleanupInput();
    EXPECT_EQ(DILiveObjectsForTest(), 0);
    EXPECT_EQ(CheckKey(57), 0);
    CleanupInput();
    EXPECT_EQ(DILiveObjectsForTest(), 0);
}

TEST(KeyboardStart, FailuresAndOptionalDevices) {
    struct Case {
        DIFailStep step;
        HRESULT result;
        int ok;
        const char* log;
    } cases[] = {
        {DIFAIL_CREATE, DIERR_GENERIC, 0, ""},
        {DIFAIL_CREATE_KEYBOARD, DIERR_GENERIC, 0, "DirectInput: keyboard createddevice failed!\n"},
        {DIFAIL_KEYBOARD_FORMAT, DIERR_GENERIC, 0, "DirectInput: keyboard setdataformat failed!\n"},
        {DIFAIL_KEYBOARD_COOPERATION, DIERR_GENERIC, 0, "DirectInput: keyboard setcooperativelevel failed!\n"},
        {DIFAIL_CREATE_MOUSE, DIERR_GENERIC, 1, "lobby:Mouse not installed!\n"},
        {DIFAIL_MOUSE_FORMAT, DIERR_GENERIC, 1, "lobby:Mouse not installed!\n"},
    };
    for (const Case& c : cases) {
        DIResetForTest();
        DIFailForTest(c.step, c.result);
        LogCapture log;
        EXPECT_EQ(InitInput(), c.ok) << c.step;
        std::string text = log.Take();
        EXPECT_EQ(text.find(c.log), 0u) << text;
        CleanupInput();
        EXPECT_EQ(DILiveObjectsForTest(), 0);
    }

    // A mouse that refuses its cooperative level is explained in the log.
    DIResetForTest();
    DIFailForTest(DIFAIL_MOUSE_COOPERATION, DIERR_INVALIDPARAM);
    LogCapture log;
    EXPECT_EQ(InitInput(), 1);
    std::string text = log.Take();
    EXPECT_EQ(text.find("DIERR_INVALIDPARAM\n\n  Error in COM returnvalue:\n    ErrorValue: 80070057"), 0u) << text;
    EXPECT_NE(text.find("Fail set cooplevel\nlobby:Mouse not installed!\n"), std::string::npos) << text;
    EXPECT_EQ(lpdiMouse, nullptr);
    CleanupInput();

    // An attached joystick is opened and kept (and never read).
    DIResetForTest();
    DISetJoystickCountForTest(2);
    LogCapture log2;
    EXPECT_EQ(InitInput(), 1);
    EXPECT_EQ(log2.Take(), "");
    EXPECT_NE(lpdiJoystick2, nullptr);
    EXPECT_TRUE(lpdiJoystick2->acquired());
    CleanupInput();
    EXPECT_EQ(DILiveObjectsForTest(), 0);
    DIResetForTest();
}
