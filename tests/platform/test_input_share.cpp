// The live input as another process sees it through the shared memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// The file lies in a folder only this user can write and is this user's alone;
// a file there that the game did not make is never taken over, and the reading
// side takes only a file of the same user.
TEST(InputShare, TheFileIsMadeAfreshForThisUserAloneAndNothingElseIsTaken) {
    InputFocusChanged(true);
    InputSetKey(0x1E, true);
    const std::string mine = InputShareName(GetCurrentProcessId());
    ASSERT_FALSE(mine.empty());
    struct stat st;
    ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    const std::string folder = mine.substr(0, mine.rfind('/'));
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 022, 0u) << folder;

    // A child (whose process id names a file of its own) finds a link planted
    // there, and a file it left from an earlier life with the same id.
    for (bool planted : {true, false}) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string name = InputShareName(GetCurrentProcessId());
            const std::string bait = folder + "/bait-" + std::to_string(::getpid());
            FILE* b = std::fopen(bait.c_str(), "w");
            if (b) std::fclose(b);
            // (A file of a game that once had this process id and ended without
            // removing it may lie there: it goes first.)
            ::unlink(name.c_str());
            if (planted ? ::symlink(bait.c_str(), name.c_str()) != 0 : !std::fopen(name.c_str(), "w")) ::_exit(3);
            InputSetKey(0x30, true);
            InputShareReader reader;
            InputSnapshot s;
            bool shared = InputShareOpen(&reader, GetCurrentProcessId()) && InputShareRead(reader, &s) &&
                          s.keys[0x30] == 0x80;
            struct stat baitStat;
            char result[2] = {shared ? '1' : '0', ::stat(bait.c_str(), &baitStat) == 0 && baitStat.st_size == 0 ? '1' : '0'};
            ::unlink(bait.c_str());
            if (planted) ::unlink(name.c_str());
            if (::write(report[1], result, 2) != 2) ::_exit(2);
            std::exit(0);
        }
        ::close(report[1]);
        char result[2] = {};
        EXPECT_EQ(::read(report[0], result, 2), 2);
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(result[0], planted ? '0' : '1') << (planted ? "a planted link is refused" : "a stale file is replaced");
        EXPECT_EQ(result[1], '1') << "what a link points to stays untouched";
    }

    // The reading side: a file of another user is not read (only root can make one here).
    if (::getuid() == 0) {
        const uint32_t other = 0x40000000u + static_cast<uint32_t>(::getpid());
        const std::string name = InputShareName(other);
        FILE* f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(std::string(544, '\0').data(), 1, 544, f);  // the memory's size
        std::fclose(f);
        InputShareReader reader;
        EXPECT_TRUE(InputShareOpen(&reader, other));
        InputShareClose(&reader);
        ASSERT_EQ(::chown(name.c_str(), 4242, 4242), 0);
        EXPECT_FALSE(InputShareOpen(&reader, other));
        ::unlink(name.c_str());
    }
    InputClearKeys();
}
