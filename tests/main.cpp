#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Sanitizer settings of the test programs. The crash-report tests install their
// own fault handler. Leaks are looked for once the tests have run (see main), not
// when a death test's child ends on the fatal path in the middle of its work.
// Leaks inside system libraries are suppressed by the file tests/lsan.supp.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0:suppressions=" LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
    // Death tests fork at the statement, so a test's folder and state carry into the
    // child. Tests run headless and single-threaded; a test that starts threads
    // before a death test sets the "threadsafe" style itself.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Tests always run headless: no window, no audio device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The stand-in lobbies and libraries a test needs lie in its own folder, not
    // beside the test program; the tests of where the game takes them from set
    // this back.
    SetCompanionFolderForTest("./");
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Memory that the game keeps until the process ends is still reachable and
    // not a leak; memory nothing points to any more is.
    if (__lsan_do_recoverable_leak_check() != 0) {
        std::fprintf(stderr, "Memory was leaked (see the report above).\n");
        if (result == 0) result = 1;
    }
#endif
    return result;
}
