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

// The thread count once it has come down to the number given, or after twenty
// seconds: a joined thread can still be listed for a moment while the system
// takes it down (longer on a busy machine).
inline int ThreadsAfterJoin(int expected) {
    int n = ThreadsNow();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         n > expected && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadsNow();
    }
    return n;
}

}  // namespace rastertest
