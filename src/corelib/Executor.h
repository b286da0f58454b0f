#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

class QThread;
class QThreadPool;

// The one place background work runs. Every task has a name (Running() lists them), a
// stop token, and a lane:
//  - Pool: ordinary work on a bounded thread pool.
//  - MayHang: anything that touches a user's path (stat, open, rename, mkdir, ...). A
//    dead network mount can hold such a call in the kernel for good, so each task gets
//    a thread of its own that is never joined; their number is capped, and past the
//    cap Run refuses with an error instead of starving the pool or the process.
//  - Wait: waits that last as long as something outside the program (a child process).
//    A thread of its own, not capped, never waited for.
// Results go back to the application's thread (the GUI thread; "the executor's thread"
// below) and only to receivers that still exist; after shutdown nothing is delivered.
//
// Exit rule: Shutdown() (the destructor calls it too) closes delivery first, then asks
// every task to stop, then waits at most Limits::exitWait for the pool and the MayHang
// tasks together, then leaves behind whatever still runs. A task stuck in a dead mount
// is abandoned, never joined: the file engine never leaves half-written files under a
// real name, so leaving it is safe, and waiting for it would hang the exit.
class Executor {
public:
    enum class Lane { Pool, MayHang, Wait };

    struct Limits {
        int poolThreads = 8;
        int mayHangThreads = 16;
        std::chrono::milliseconds exitWait{2000};
    };

    struct Shared;

    // Hands a function to the executor's thread. Copyable, usable from any thread, safe
    // after the executor is gone: then (and after shutdown) the function is dropped.
    class Poster {
    public:
        void operator()(std::function<void()> f) const;
        bool Closed() const;

    private:
        friend class Executor;
        explicit Poster(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
    };

    struct TaskRecord;

    // What a task's function gets: its stop token and a way back to the GUI thread.
    class Task {
    public:
        std::stop_token StopToken() const;
        bool StopRequested() const { return StopToken().stop_requested(); }
        // Runs f on the executor's thread unless the executor shut down meanwhile. f
        // checks its own receiver (a QPointer).
        void Post(std::function<void()> f) const { m_post(std::move(f)); }
        const Poster& GetPoster() const { return m_post; }

    private:
        friend class Executor;
        Task(std::shared_ptr<TaskRecord> record, Poster post)
            : m_record(std::move(record)), m_post(std::move(post)) {}
        std::shared_ptr<TaskRecord> m_record;
        Poster m_post;
    };

    // What Run answers: whether the task was taken, why not, and a way to cancel it.
    class Handle {
    public:
        Handle() = default;
        bool Started() const { return m_record != nullptr; }
        explicit operator bool() const { return Started(); }
        QString Error() const { return m_error; }
        // Asks the task to stop; a result it produces afterwards is dropped.
        void Cancel() const;

    private:
        friend class Executor;
        std::shared_ptr<TaskRecord> m_record;
        QString m_error;
    };

    explicit Executor(Limits limits);
    Executor() : Executor(Limits{}) {}
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Fire and forget.
    Handle Run(const QString& name, Lane lane, std::function<void(const Task&)> fn);

    // fn(task) runs in the background; done(result) then runs on the executor's thread,
    // unless receiver (which lives on that thread) is gone, the task was cancelled or
    // the executor shut down.
    template <class Fn, class Done>
    Handle Run(const QString& name, Lane lane, Fn fn, QObject* receiver, Done done) {
        using R = std::invoke_result_t<Fn&, const Task&>;
        // The guard is read on the executor's thread: the receiver must live there.
        Q_ASSERT(!receiver || receiver->thread() == m_home);
        QPointer<QObject> guard(receiver);
        return Run(name, lane,
                   [fn = std::move(fn), guard, done = std::move(done)](const Task& task) mutable {
                       auto result = std::make_shared<R>(fn(task));
                       if (task.StopRequested()) return;
                       task.Post([guard, done, result, record = task.m_record] {
                           if (guard && !record->stop.stop_requested()) done(std::move(*result));
                       });
                   });
    }

    // Runs work in the background and returns when it is done, events (painting, timers)
    // being handled meanwhile but not the user's input. For work the caller needs at once
    // that may still take long. False, with the reason in *error, when the lane refused;
    // the work did not run then.
    bool RunAndWait(const QString& name, Lane lane, const std::function<void()>& work,
                    QString* error = nullptr);

    // Runs f on the executor's thread unless the executor shut down first.
    void Post(std::function<void()> f) const { GetPoster()(std::move(f)); }
    Poster GetPoster() const { return Poster(m_shared); }

    // The names of the tasks taken and not finished yet, in the order they were taken.
    QStringList Running() const;
    // MayHang tasks whose threads still run (the cap counts these).
    int MayHangCount() const;
    const Limits& GetLimits() const { return m_limits; }

    // The exit rule above. True when everything ended within the time-out.
    bool Shutdown();
    bool IsShutDown() const;

    // The process's executor: the one the application installed, else one made on
    // first use (tests, the benchmark).
    static Executor& Current();
    static void SetCurrent(Executor* executor);

    struct TaskRecord {
        QString name;
        Lane lane = Lane::Pool;
        std::stop_source stop;
    };

private:
    Limits m_limits;
    QThread* m_home = nullptr;  // where results are delivered
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThreadPool> m_pool;
};

// The texts of a refused Run, for callers that show them.
QString ExecutorLaneFullText();
