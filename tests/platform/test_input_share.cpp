// The live input as another process sees it through the shared memory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/input.h"
#include "platform/inputshare.h"
#include "platform/win32.h"

namespace {

InputSnapshot Shared() {
    InputShareReader reader;
    InputSnapshot s;
    EXPECT_TRUE(InputShareOpen(&reader, GetCurrentProcessId()));
    EXPECT_TRUE(InputShareRead(reader, &s));
    InputShareClose(&reader);
    return s;
}

}  // namespace

TEST(InputShare, KeysButtonsFocusAndMouseTravelAreShared) {
    InputFocusChanged(true);
    InputClearKeys();
    InputMouseWarped(50, 50);
    InputSnapshot start = Shared();

    InputSetKey(0x11, true);
    InputSetKey(0xC8, true);
    InputSetMouseButton(2, true);
    InputMouseMoved(60, 45);
    InputMouseWarped(100, 100);  // the program moving the cursor is no travel
    InputMouseMoved(103, 101);
    InputSnapshot s = Shared();
    EXPECT_EQ(s.keys[0x11], 0x80);
    EXPECT_EQ(s.keys[0xC8], 0x80);
    EXPECT_EQ(s.keys[0x1F], 0);
    EXPECT_EQ(s.buttons, 2u);
    EXPECT_TRUE(s.focus);
    EXPECT_EQ(s.mouseX - start.mouseX, 13);
    EXPECT_EQ(s.mouseY - start.mouseY, -4);

    // Presses are counted, so that a reader sees a key or a button pressed and
    // let go between two of its reads.
    InputSetKey(0x10, true);
    InputSetKey(0x10, false);
    InputSetKey(0x10, true);
    InputSetKey(0x10, true);  // no new press
    InputSetMouseButton(1, true);
    InputSetMouseButton(1, false);
    InputSnapshot tapped = Shared();
    EXPECT_EQ(tapped.keys[0x10], 0x80);
    EXPECT_EQ(static_cast<uint8_t>(tapped.keyPresses[0x10] - s.keyPresses[0x10]), 2);
    EXPECT_EQ(tapped.keyPresses[0x11], s.keyPresses[0x11]) << "held, not pressed again";
    EXPECT_EQ(static_cast<uint8_t>(tapped.buttonPresses[0] - s.buttonPresses[0]), 1);
    EXPECT_EQ(tapped.buttonPresses[1], s.buttonPresses[1]);
    InputSetKey(0x10, false);

    // Headless, putting the cursor somewhere goes through the window layer as a move: still no travel.
    SetCursorPos(10, 10);
    EXPECT_EQ(Shared().mouseX, s.mouseX);

    // Losing the focus releases everything.
    InputFocusChanged(false);
    s = Shared();
    EXPECT_FALSE(s.focus);
    EXPECT_EQ(s.keys[0x11], 0);
    EXPECT_EQ(s.buttons, 0u);
    InputFocusChanged(true);
    EXPECT_TRUE(Shared().focus);
}

TEST(InputShare, EachProcessHasItsOwnAndRemovesItWhenItEnds) {
    InputFocusChanged(true);
    InputClearKeys();
    InputSetKey(0x1E, true);  // this process's memory exists
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InputSetKey(0x30, true);
        InputShareReader reader;
        InputSnapshot mine;
        char ok = InputShareOpen(&reader, GetCurrentProcessId()) && InputShareRead(reader, &mine) &&
                  mine.keys[0x30] == 0x80;
        if (::write(report[1], &ok, 1) != 1) ::_exit(2);
        std::exit(0);  // the way a program ends: its memory goes with it
    }
    ::close(report[1]);
    char ok = 0;
    EXPECT_EQ(::read(report[0], &ok, 1), 1);
    ::close(report[0]);
    EXPECT_TRUE(ok) << "the child reads its own input";
    ::waitpid(child, nullptr, 0);

    InputShareReader reader;
    EXPECT_FALSE(InputShareOpen(&reader, static_cast<uint32_t>(child))) << "removed when the child ended";
    InputSnapshot s = Shared();
    EXPECT_EQ(s.keys[0x30], 0) << "the child's key is not this process's";
    EXPECT_EQ(s.keys[0x1E], 0x80);
    InputClearKeys();
}
