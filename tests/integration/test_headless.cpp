// The game started where a display is named but none answers (a remote shell
// without forwarding) runs as it does without a display: no window nobody can
// see or close, and it ends by itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testutil.h"
#include "demofeed.h"

TEST(Headless, ADisplayThatDoesNotAnswerCountsAsNone) {
    const char* settings[] = {
        "DISPLAY=:4711",                      // no X server of that number
        "WAYLAND_DISPLAY=no-such-display-4711",
        "DISPLAY=:4711 SDL_VIDEODRIVER=offscreen",
    };
    for (const char* setting : settings) {
        TempDir dir;
        // No close event: only a headless run ends when the feed is over.
        WriteFile(dir / "feed.txt", "0 mouse 10 10\n");
        // The system's D-Bus library, which SDL's video start opens, keeps memory
        // to the end; the leak checker of the sanitizer build is told so.
        WriteFile(dir / "leaks.supp", "leak:libdbus-1.so\n");
        std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                          setting + " LSAN_OPTIONS=suppressions='" + dir.path() +
                          "/leaks.supp' GAME_EVENT_FEED=feed.txt " + demofeed::kTimeout + "'" + std::string(TEST_BINARY_DIR) +
                          "/game' 0 >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << setting;
        EXPECT_EQ(WEXITSTATUS(status), 0) << setting << " (124: still running at the limit)";
        EXPECT_TRUE(std::filesystem::exists(dir / "host.log")) << setting;
    }
}
