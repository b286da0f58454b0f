#pragma once

#include "corelib/Executor.h"

#include <atomic>
#include <condition_variable>
#include <memory>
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

// An executor, installed as the current one while this lives, whose only thread for
// calls that may hang is stuck in one: every further MayHang task is refused.
struct FullMayHangLane {
    Executor ex{[] {
        Executor::Limits limits;
        limits.mayHangThreads = 1;
        limits.exitWait = std::chrono::milliseconds(50);
        return limits;
    }()};
    std::shared_ptr<HangingCall> hang = std::make_shared<HangingCall>();
    bool taken = false;

    FullMayHangLane() {
        Executor::SetCurrent(&ex);
        taken = bool(ex.Run(QStringLiteral("stat /net/dead"), Executor::Lane::MayHang,
                            [call = hang](const Executor::Task&) { call->Wait(); }));
    }
    ~FullMayHangLane() { Free(); }
    // The hung call returns and the process's own executor is back.
    void Free() {
        hang->Release();
        Executor::SetCurrent(nullptr);
    }
};
