#pragma once

// A few executor tasks that run the jobs of an operation beside its own thread, which
// queues them, walks on, and helps with them while it waits (not part of the interface).

#include <cstddef>
#include <functional>
#include <memory>

namespace fileop {

class CopyCrew {
public:
    // Jobs first .. first+count-1 of one batch, run in that order as far as the crew allows.
    struct Batch {
        std::size_t pending = 0;  // the crew's
    };
    // Runs one job. Called on any of the crew's threads and the caller's; must not throw.
    using Job = std::function<void(Batch& batch, std::size_t index)>;

    // workers: tasks started besides the caller's thread (on the first Add); fewer when
    // the executor has no room, none at all leaves every job to Wait.
    CopyCrew(int workers, Job job);
    CopyCrew(const CopyCrew&) = delete;
    CopyCrew& operator=(const CopyCrew&) = delete;
    // Close(). Every batch added must have been waited for.
    ~CopyCrew();

    void Add(Batch& batch, std::size_t count, std::size_t first = 0);
    // Until every job of batch has run: the caller runs queued jobs (of any batch)
    // meanwhile, and calls idle() at least every 100 ms while others finish theirs.
    // What the jobs wrote is visible to the caller afterwards.
    void Wait(Batch& batch, const std::function<void()>& idle);
    // The workers end once the queue is empty.
    void Close();

private:
    struct State;
    std::shared_ptr<State> m_state;  // shared with the workers, which may outlive the crew
    int m_workers;
    bool m_started = false;
};

// How many tasks copy besides the operation's thread when nothing says otherwise.
int DefaultCopyWorkers();

}  // namespace fileop
