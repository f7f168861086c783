// What the parts of the window layer share: win32.cpp (video, windows and the
// message queue, the cursor, message boxes, the clock, memory), win32_feed.cpp
// (the scripted event feed), win32_process.cpp (child processes, the program's
// own path and its replacement, libraries) and win32_guard.cpp (the crash guard
// and safe reads). Not for the game.
#pragma once

#include <cstdint>

namespace win32_impl {

// The performance counter's reading, in nanoseconds (the test clock's when it is on).
int64_t NowCounts();

// Input as it arrives: the live state changes and the main window gets its message.
void PostFocus(bool active);
void PostMouse(int x, int y);
void PostKey(int scanCode, bool down);
// Asks the main window to close (WM_CLOSE), as its close button does.
void PostClose();

// How often the program has waited so far (WaitForEvents, Sleep): a program
// that waits is idle, so the keys it reads meanwhile are the ones its loop acts on.
uint64_t WaitCount();

// Plays the scripted events that have fallen due (the feed named by
// GAME_EVENT_FEED is loaded on the first call).
void DeliverFeed();
// The milliseconds until the feed's next event is due (negative: overdue);
// false when no event is waiting.
bool FeedNextDueMs(int64_t* dueMs);

}  // namespace win32_impl
