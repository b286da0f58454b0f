#include "corelib/fileop/CopyCrew.h"

#include "corelib/Executor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace fileop {

struct CopyCrew::State {
    struct Range {
        Batch* batch;
        std::size_t next, end;
    };

    explicit State(Job j) : job(std::move(j)) {}

    const Job job;
    std::mutex mutex;
    std::condition_variable_any work;  // a job was queued, or the crew closed
    std::condition_variable done;      // a job ended
    std::deque<Range> queue;
    bool closed = false;

    // Takes the next job; false when there is none. Under the lock.
    bool Take(Batch** batch, std::size_t* index) {
        if (queue.empty()) return false;
        Range& r = queue.front();
        *batch = r.batch;
        *index = r.next++;
        if (r.next == r.end) queue.pop_front();
        return true;
    }
    // Runs a job taken, and counts it as done.
    void Run(Batch* batch, std::size_t index) {
        job(*batch, index);
        std::lock_guard lock(mutex);
        // Still under the lock: once pending is 0 the batch may go at any moment.
        if (--batch->pending == 0) done.notify_all();
    }

    void Work(std::stop_token stop) {
        for (;;) {
            Batch* batch = nullptr;
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                // A program that exits leaves the jobs to the operation's own thread.
                if (!work.wait(lock, stop, [this] { return closed || !queue.empty(); })) return;
                if (!Take(&batch, &index)) return;  // closed and empty
            }
            Run(batch, index);
        }
    }
};

CopyCrew::CopyCrew(int workers, Job job)
    : m_state(std::make_shared<State>(std::move(job))), m_workers(std::max(workers, 0)) {}

CopyCrew::~CopyCrew() {
    Close();
}

void CopyCrew::Add(Batch& batch, std::size_t count, std::size_t first) {
    if (count == 0) return;
    {
        std::lock_guard lock(m_state->mutex);
        batch.pending += count;
        m_state->queue.push_back({&batch, first, first + count});
    }
    m_state->work.notify_all();
    if (m_started) return;
    m_started = true;
    for (int i = 0; i < m_workers; ++i) {
        // Each copies files of the user's, so it gets a thread that may hang.
        const Executor::Handle h = Executor::Current().Run(
            QStringLiteral("copy files"), Executor::Lane::MayHang,
            [state = m_state](const Executor::Task& task) { state->Work(task.StopToken()); });
        if (!h) break;  // the caller copies alone, or with the workers it got
    }
}

void CopyCrew::Wait(Batch& batch, const std::function<void()>& idle) {
    State& s = *m_state;
    for (;;) {
        Batch* b = nullptr;
        std::size_t index = 0;
        {
            std::unique_lock lock(s.mutex);
            if (batch.pending == 0) return;
            if (!s.Take(&b, &index)) {
                s.done.wait_for(lock, std::chrono::milliseconds(100));
                if (batch.pending == 0) return;
                lock.unlock();
                if (idle) idle();
                continue;
            }
        }
        s.Run(b, index);
        if (idle) idle();
    }
}

void CopyCrew::Close() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->work.notify_all();
}

int DefaultCopyWorkers() {
    // The operation's own thread copies too; more than four at once gains nothing on a
    // single disk.
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

}  // namespace fileop
