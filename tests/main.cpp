#include <gtest/gtest.h>

#include <cstdlib>

// Sanitizer settings of the test programs. Memory that the game keeps until the
// process ends is not a leak, and the crash-report tests install their own
// fault handler.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:allow_user_segv_handler=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
    // Death tests fork at the statement, so a test's folder and state carry into the
    // child. Tests run headless and single-threaded; a test that starts threads
    // before a death test sets the "threadsafe" style itself.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Tests always run headless: no window, no audio device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
