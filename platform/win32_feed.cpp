// The scripted event feed: a timed list of key, mouse, focus and close events
// (and waits for the program's output and its pictures), played in place of a person.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/win32.h"
#include "platform/win32_impl.h"

using namespace win32_impl;

namespace {

// ---- Scripted event feed ----

enum FeedKind { FEED_KEY, FEED_MOUSE, FEED_FOCUS, FEED_CLOSE, FEED_WAIT, FEED_FRAMES, FEED_TICK };
struct FeedEvent {
    int64_t atMs;
    FeedKind kind;
    int a, b;          // a key's scan code and down (1) or up; a mouse position; the focus; the pictures or tick waited for
    std::string text;  // what a wait looks for
};
std::vector<FeedEvent> feed;
size_t feedNext = 0;
bool feedLoaded = false;
int64_t feedStart = 0;
bool feedEnvChecked = false;
// Where the program was when the feed last pressed each key, and when it last
// let go of it: its keyboard reads + 1 (0: not by the feed, or before anything
// read the keyboard), the pictures it had shown and how often it had waited.
struct KeyMark {
    uint64_t reads = 0;
    int pictures = 0;
    uint64_t waits = 0;
};
KeyMark feedDown[256], feedUp[256];
// The picture count a frames event waits for (-1: none under way).
long long framesUntil = -1;
// The program's tick, for tick events (SetFeedTickSource).
int (*tickSource)() = nullptr;
bool tickSourceMissingTold = false;

// True once the program's tick has reached `tick`; without a source of ticks
// every tick event passes at once.
bool TickReached(int tick) {
    if (!tickSource) {
        if (!tickSourceMissingTold) std::fprintf(stderr, "event feed: the program tells no ticks; tick events pass\n");
        tickSourceMissingTold = true;
        return true;
    }
    return tickSource() >= tick;
}
// How long past its time a key event waits for the program to see the one before.
constexpr int64_t kFeedHoldMs = 10000;

KeyMark MarkNow() {
    uint64_t reads = InputKeyStateReads();
    return {reads > 0 ? reads + 1 : 0, PresentCount(), WaitCount()};
}

// Whether the program has not yet seen what the feed last did to the key: a
// press is seen once the keyboard has been read twice since and the program
// has shown a picture or waited meanwhile (reads alone, as inside a catch-up
// of ticks, are not its loop acting on them); a release once it has been read
// again.
bool KeyNotSeen(int scanCode, bool pressAgain) {
    const uint64_t reads = InputKeyStateReads();
    if (pressAgain) {
        const KeyMark& up = feedUp[scanCode];
        return up.reads && reads + 1 <= up.reads;
    }
    const KeyMark& down = feedDown[scanCode];
    if (!down.reads) return false;
    return reads + 1 < down.reads + 2 || (PresentCount() == down.pictures && WaitCount() == down.waits);
}

// What the program has written to its standard output, read back for the feed's
// waits: the file behind descriptor 1 (only a regular file can be read back),
// and how far into it the last wait matched.
struct OutputWatch {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cursor = 0;
    bool unreadable = false;
};
OutputWatch watch;

void CloseOutputWatch() {
    if (watch.fd >= 0) close(watch.fd);
    watch = OutputWatch{};
}

// True once `text` appears in the standard output after the previous wait's
// match (or its start); the match then becomes the new starting point. Output
// that cannot be read back (a terminal, a pipe) meets every wait at once.
bool OutputShows(const std::string& text) {
    std::fflush(stdout);
    struct stat st;
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (!watch.unreadable) std::fprintf(stderr, "event feed: the standard output cannot be read back; waits pass\n");
        watch.unreadable = true;
        return true;
    }
    if (watch.fd < 0 || st.st_dev != watch.dev || st.st_ino != watch.ino) {
        CloseOutputWatch();
        watch.fd = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
        if (watch.fd < 0) return true;
        watch.dev = st.st_dev;
        watch.ino = st.st_ino;
    }
    if (st.st_size < watch.cursor) watch.cursor = 0;  // the file was cut short
    const off_t size = st.st_size;
    std::string seen;
    seen.resize(static_cast<size_t>(size - watch.cursor));
    size_t got = 0;
    while (got < seen.size()) {
        ssize_t n = pread(watch.fd, seen.data() + got, seen.size() - got, watch.cursor + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    seen.resize(got);
    size_t at = seen.find(text);
    if (at == std::string::npos) {
        // Keep the tail that could begin a match still being written.
        if (got >= text.size()) watch.cursor += static_cast<off_t>(got - text.size() + 1);
        return false;
    }
    watch.cursor += static_cast<off_t>(at + text.size());
    return true;
}

// A whole word as a decimal number in [lo, hi].
bool FeedNumber(std::string_view word, long long lo, long long hi, long long* out) {
    long long v;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Reads the whole feed, or nothing of it: a bad line refuses the feed, with
// the line's number and what is wrong with it in `error`.
bool ParseFeed(std::string_view text, std::vector<FeedEvent>* out, std::string* error) {
    std::vector<FeedEvent> events;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    auto quoted = [](std::string_view w) { return "\"" + std::string(w) + "\""; };
    while (!text.empty()) {
        ++lineNo;
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        line = line.substr(0, line.find('#'));
        if (line.find('\0') != std::string_view::npos) return fail("a NUL byte");
        std::vector<std::string_view> words;
        for (size_t at = 0;;) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string_view::npos) break;
            size_t stop = line.find_first_of(" \t\r", at);
            words.push_back(line.substr(at, stop == std::string_view::npos ? stop : stop - at));
            at = stop;
        }
        if (words.empty()) continue;
        // A number word, or the refusal that names it.
        long long n[2] = {0, 0};
        auto number = [&](size_t i, const char* what, long long lo, long long hi, long long* v) {
            if (FeedNumber(words[i], lo, hi, v)) return true;
            return fail(std::string(what) + " " + quoted(words[i]) + " is not a number from " + std::to_string(lo) +
                        " to " + std::to_string(hi));
        };
        long long ms;
        if (!number(0, "time", 0, INT64_MAX, &ms)) return false;
        if (words.size() < 2) return fail("a time without an event");
        std::string_view kind = words[1];
        FeedEvent ev{ms, FEED_CLOSE, 0, 0, {}};
        size_t args;
        if (kind == "key") {
            args = 2;
            if (words.size() < 4) return fail("key needs a scan code and down or up");
            if (!number(2, "scan code", 1, 255, &n[0])) return false;
            if (words[3] != "down" && words[3] != "up")
                return fail("key state " + quoted(words[3]) + " is neither down nor up");
            ev = {ms, FEED_KEY, static_cast<int>(n[0]), words[3] == "down", {}};
        } else if (kind == "mouse") {
            // Positions travel as 16-bit halves of a message.
            args = 2;
            if (words.size() < 4) return fail("mouse needs x and y");
            if (!number(2, "mouse x", INT16_MIN, INT16_MAX, &n[0])) return false;
            if (!number(3, "mouse y", INT16_MIN, INT16_MAX, &n[1])) return false;
            ev = {ms, FEED_MOUSE, static_cast<int>(n[0]), static_cast<int>(n[1]), {}};
        } else if (kind == "focus") {
            args = 1;
            if (words.size() < 3) return fail("focus needs 0 or 1");
            if (!number(2, "focus", 0, 1, &n[0])) return false;
            ev = {ms, FEED_FOCUS, static_cast<int>(n[0]), 0, {}};
        } else if (kind == "close") {
            args = 0;
        } else if (kind == "frames") {
            args = 1;
            if (words.size() < 3) return fail("frames needs a count");
            if (!number(2, "frames", 1, 1000000, &n[0])) return false;
            ev = {ms, FEED_FRAMES, static_cast<int>(n[0]), 0, {}};
        } else if (kind == "tick") {
            args = 1;
            if (words.size() < 3) return fail("tick needs a tick number");
            if (!number(2, "tick", 0, INT32_MAX, &n[0])) return false;
            ev = {ms, FEED_TICK, static_cast<int>(n[0]), 0, {}};
        } else if (kind == "wait") {
            // The rest of the line, as it stands, is the text waited for.
            if (words.size() < 3) return fail("wait needs a text");
            size_t from = static_cast<size_t>(words[2].data() - line.data());
            size_t to = static_cast<size_t>(words.back().data() + words.back().size() - line.data());
            ev = {ms, FEED_WAIT, 0, 0, std::string(line.substr(from, to - from))};
            args = words.size() - 2;
        } else {
            return fail("unknown event " + quoted(kind));
        }
        if (words.size() > 2 + args)
            return fail(quoted(words[2 + args]) + " after the " + std::string(kind) + " event");
        events.push_back(ev);
    }
    *out = std::move(events);
    return true;
}

void ClearKeyMarks() {
    for (int k = 0; k < 256; ++k) feedDown[k] = feedUp[k] = KeyMark{};
    framesUntil = -1;
}

// Replaces the feed with the one in `text`, or keeps the old one when it is refused.
bool InstallFeed(std::string_view text, std::string* error) {
    std::vector<FeedEvent> events;
    std::string why;
    if (!ParseFeed(text, &events, &why)) {
        if (error) *error = why;
        return false;
    }
    feed = std::move(events);
    feedNext = 0;
    ClearKeyMarks();
    CloseOutputWatch();
    feedLoaded = true;
    feedEnvChecked = true;
    feedStart = NowCounts();
    return true;
}

}  // namespace

void win32_impl::DeliverFeed() {
    if (!feedEnvChecked) {
        feedEnvChecked = true;
        if (!feedLoaded) {
            if (const char* path = std::getenv("GAME_EVENT_FEED"); path && *path) {
                std::string error;
                if (!LoadEventFeedFile(path, &error))
                    std::fprintf(stderr, "event feed %s not played: %s\n", path, error.c_str());
            }
        }
    }
    if (!feedLoaded) return;
    const int64_t now = NowCounts();
    int64_t nowMs = (now - feedStart) / 1000000;
    while (feedNext < feed.size() && feed[feedNext].atMs <= nowMs) {
        const FeedEvent& ev = feed[feedNext];
        // A key the feed pressed is let go only once the program has seen it
        // down, and pressed again only once it has seen it up (a change the
        // program did not see is lost), both ten seconds late at the most; a wait
        // holds until its text has been written, a frames event until the
        // program has shown that many more pictures.
        bool held = false;
        const bool keyMarked = ev.kind == FEED_KEY && (ev.b ? feedUp[ev.a].reads : feedDown[ev.a].reads) != 0;
        if (keyMarked && KeyNotSeen(ev.a, ev.b != 0) && nowMs - ev.atMs < kFeedHoldMs) held = true;
        if (ev.kind == FEED_WAIT && !OutputShows(ev.text)) held = true;
        if (ev.kind == FEED_FRAMES) {
            if (framesUntil < 0) framesUntil = static_cast<long long>(PresentCount()) + ev.a;
            if (PresentCount() < framesUntil) held = true;
        }
        if (ev.kind == FEED_TICK && !TickReached(ev.a)) held = true;
        const bool waits = ev.kind == FEED_WAIT || ev.kind == FEED_FRAMES || ev.kind == FEED_TICK;
        if (held) {
            // A key waits on its own time; a wait moves the clock with it.
            if (waits) feedStart = now - ev.atMs * 1000000;
            return;
        }
        // What follows a wait met, or a key the program has seen, keeps its distance to it.
        if (waits || keyMarked) {
            feedStart = now - ev.atMs * 1000000;
            nowMs = ev.atMs;
        }
        ++feedNext;
        if (ev.kind == FEED_FRAMES) framesUntil = -1;
        if (ev.kind == FEED_KEY) {
            KeyMark mark = MarkNow();
            if (!mark.reads) mark = KeyMark{};  // nothing reads the keyboard yet: no hold
            (ev.b ? feedDown : feedUp)[ev.a] = mark;
            (ev.b ? feedUp : feedDown)[ev.a] = KeyMark{};
        }
        switch (ev.kind) {
        case FEED_WAIT:
        case FEED_FRAMES:
        case FEED_TICK: break;
        case FEED_KEY: PostKey(ev.a, ev.b != 0); break;
        case FEED_MOUSE: PostMouse(ev.a, ev.b); break;
        case FEED_FOCUS: PostFocus(ev.a != 0); break;
        case FEED_CLOSE: PostClose(); break;
        }
    }
}

bool win32_impl::FeedNextDueMs(int64_t* dueMs) {
    if (!feedLoaded || feedNext >= feed.size()) return false;
    *dueMs = feed[feedNext].atMs - (NowCounts() - feedStart) / 1000000;
    return true;
}

bool LoadEventFeedText(const char* text, std::string* error) {
    if (!text) {
        if (error) *error = "no text";
        return false;
    }
    return InstallFeed(text, error);
}

bool LoadEventFeedFile(const char* path, std::string* error) {
    // The name comes from the person starting the run, as the shell spells it;
    // a feed is a few lines of text.
    constexpr size_t kMaxFeedBytes = 1 << 20;
    std::vector<uint8_t> bytes;
    fs_ReadResult read = fs_ReadFileUpTo(path, false, kMaxFeedBytes, bytes);
    if (read != fs_ReadResult::Ok) {
        if (error) *error = "the file " + fs_ReadRefusal(read, kMaxFeedBytes);
        return false;
    }
    return InstallFeed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

FeedTickSource SetFeedTickSource(FeedTickSource ticks) {
    FeedTickSource before = tickSource;
    tickSource = ticks;
    tickSourceMissingTold = false;
    return before;
}

bool HasEventFeed() {
    DeliverFeed();
    return feedLoaded;
}

bool EventFeedFinished() { return feedLoaded && feedNext >= feed.size(); }

void ClearEventFeed() {
    feed.clear();
    feedNext = 0;
    feedLoaded = false;
    ClearKeyMarks();
    CloseOutputWatch();
}
