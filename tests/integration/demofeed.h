// How the headless runs of the demo play the person: each step of the event feed
// waits for the game to show that it is where the step acts (a log line, its
// pictures), so that a slow run (the sanitizer build, a busy machine) only takes
// longer. The times between the steps are a person's pace, not waits for the game.
#pragma once

namespace demofeed {

// The briefing: SPACE twice once its first page shows (the second page, then
// the tour), and ESC once the tour has begun.
constexpr const char* kBriefing =
    "0 wait ------------PRE BRIEF\n500 key 57 down\n600 key 57 up\n1100 key 57 down\n1200 key 57 up\n"
    "1200 wait ------------BRIEF\n2000 key 1 down\n2100 key 1 up\n";

// Play has begun: the first tick has run. (Feed lines follow it, timed from it.)
constexpr const char* kPlaying = "2100 wait -----Initialize finished\n";

// The gauges have faded in (ten pictures) and the player still stands at the
// start (the walk begins 145 ticks into play): thirty pictures into play.
constexpr const char* kFadedIn = "2100 frames 30\n";

// A run gone astray ends all the same, long after any step can still come.
constexpr const char* kCloseAtLast = "300000 close\n";

// The limit of a whole run of the game (timeout's exit code 124 past it), with
// room for a sanitizer build on a busy machine.
constexpr const char* kTimeout = "timeout 400 ";

}  // namespace demofeed
