#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// Stands in for a call stuck on a dead mount: Wait() ignores every stop request and
// returns only once the test calls Release(). Shared (std::shared_ptr) with the tasks
// that wait, so a task left behind never outlives it.
struct HangingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> waiting{0};

    void Wait() {
        std::unique_lock lock(mutex);
        ++waiting;
        cv.wait(lock, [this] { return released; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
};
