/*
 * Runs each function on its own thread and keeps the thread with a flag set once the function
 * returns. Every start first joins the threads whose flag is up; JoinAllThreads blocks on the
 * rest. The list has no lock, so a single thread must make all calls.
 */
#include "engine/Sound/ThreadHandle.h"

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Kept {
    std::thread thread;
    // Owned by both the list and the running lambda, so neither can outlive it.
    std::shared_ptr<std::atomic<bool>> done;
};

std::vector<Kept> kept;

// Joins the threads that have already finished.
void JoinFinished() {
    for (size_t i = 0; i < kept.size();) {
        if (kept[i].done->load(std::memory_order_acquire)) {
            kept[i].thread.join();
            // The next entry slides into slot i, so i stays.
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace

bool StartThread(ThreadFunction function, void* argument) {
    JoinFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        kept.reserve(kept.size() + 1);  // so that keeping it cannot fail once it runs
        std::thread t([function, argument, done] {
            function(argument);
            done->store(true, std::memory_order_release);
        });
        kept.push_back(Kept{std::move(t), done});
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void JoinAllThreads() {
    for (Kept& k : kept) k.thread.join();
    kept.clear();
}

int ThreadsKept() { return static_cast<int>(kept.size()); }
