// The thread count of this process, for the tests that check a library's worker
// threads end when it closes.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace rastertest {

// Threads of this process.
inline int ThreadsNow() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
}

// The thread count once it has come down to the number given, or after a second: a
// joined thread can still be listed for a moment while the system takes it down.
inline int ThreadsAfterJoin(int expected) {
    int n = ThreadsNow();
    for (int i = 0; i < 100 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadsNow();
    }
    return n;
}

}  // namespace rastertest
