#include "corelib/Executor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct Executor::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    QObject* relay = nullptr;  // lives on the executor's thread; null once closed
    std::list<std::shared_ptr<TaskRecord>> tasks;
    int pool = 0;
    int mayHang = 0;

    bool IsClosed() {
        std::lock_guard lock(mutex);
        return closed;
    }

    void Finish(const std::shared_ptr<TaskRecord>& record) {
        std::lock_guard lock(mutex);
        tasks.remove(record);
        if (record->lane == Lane::Pool) --pool;
        if (record->lane == Lane::MayHang) --mayHang;
        changed.notify_all();
    }
};

namespace {

std::atomic<Executor*> g_current{nullptr};

// Pools that still had work running at the exit's time-out. Their destructor would wait
// for it, so they stay; kept here they are still reachable for the leak checker.
std::vector<QThreadPool*>& AbandonedPools() {
    static std::vector<QThreadPool*> pools;
    return pools;
}

}  // namespace

QString ExecutorLaneFullText() {
    return QStringLiteral(
        "Too many operations are waiting for folders that do not answer. "
        "Try again when they answer or after a restart.");
}

void Executor::Poster::operator()(std::function<void()> f) const {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed || !m_shared->relay) return;
    QMetaObject::invokeMethod(
        m_shared->relay,
        [shared = m_shared, f = std::move(f)] {
            if (!shared->IsClosed()) f();
        },
        Qt::QueuedConnection);
}

bool Executor::Poster::Closed() const {
    return !m_shared || m_shared->IsClosed();
}

std::stop_token Executor::Task::StopToken() const {
    return m_record->stop.get_token();
}

void Executor::Handle::Cancel() const {
    if (m_record) m_record->stop.request_stop();
}

Executor::Executor(Limits limits)
    : m_limits(limits),
      m_shared(std::make_shared<Shared>()),
      m_pool(std::make_unique<QThreadPool>()) {
    m_pool->setMaxThreadCount(std::max(1, limits.poolThreads));
    auto* relay = new QObject;
    // Made by a worker's first call (the fallback): results still go to the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance();
        app && app->thread() != relay->thread())
        relay->moveToThread(app->thread());
    m_home = relay->thread();
    m_shared->relay = relay;
}

Executor::~Executor() {
    Shutdown();
    Executor* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

Executor::Handle Executor::Run(const QString& name, Lane lane,
                               std::function<void(const Task&)> fn) {
    Handle handle;
    auto record = std::make_shared<TaskRecord>();
    record->name = name;
    record->lane = lane;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed) {
            handle.m_error = QStringLiteral("The program is closing.");
            return handle;
        }
        if (lane == Lane::MayHang && m_shared->mayHang >= m_limits.mayHangThreads) {
            handle.m_error = ExecutorLaneFullText();
            return handle;
        }
        m_shared->tasks.push_back(record);
        if (lane == Lane::Pool) ++m_shared->pool;
        if (lane == Lane::MayHang) ++m_shared->mayHang;
    }
    auto body = [shared = m_shared, record, fn = std::move(fn)]() mutable {
        {
            // What it holds (receivers' guards, say) goes before it counts as finished.
            const auto run = std::move(fn);
            // Cancelled while queued: it never starts.
            if (!record->stop.stop_requested()) run(Task(record, Poster(shared)));
        }
        shared->Finish(record);
    };
    if (lane == Lane::Pool) {
        m_pool->start(std::move(body));
    } else {
        try {
            std::thread(std::move(body)).detach();
        } catch (const std::system_error& e) {
            m_shared->Finish(record);
            handle.m_error = QString::fromLocal8Bit(e.what());
            return handle;
        }
    }
    handle.m_record = std::move(record);
    return handle;
}

bool Executor::RunAndWait(const QString& name, Lane lane, const std::function<void()>& work,
                          QString* error) {
    // The work refers to the caller's frame. A program that quits makes every event
    // loop return at once, this one too: the frame must still wait for the work's end.
    struct End {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto end = std::make_shared<End>();
    QEventLoop loop;
    // Its destruction is the work's end: after the run, or when a closing executor
    // drops the task unrun.
    struct Finish {
        Finish(std::shared_ptr<End> e, QEventLoop* l) : end(std::move(e)), loop(l) {}
        Finish(const Finish&) = delete;
        Finish& operator=(const Finish&) = delete;
        std::shared_ptr<End> end;
        QEventLoop* loop;
        ~Finish() {
            // Posted first: the loop is alive until done is seen, and a late quit for
            // a loop gone meanwhile is dropped with it.
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
            std::lock_guard lock(end->mutex);
            end->done = true;
            end->cv.notify_all();
        }
    };
    auto finish = std::make_shared<Finish>(end, &loop);
    const Handle started = Run(name, lane, [&work, finish = std::move(finish)](const Task&) mutable {
        work();
        finish.reset();  // the last thing it touches
    });
    if (!started) {
        if (error) *error = started.Error();
        return false;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::unique_lock lock(end->mutex);
    end->cv.wait(lock, [&end] { return end->done; });
    return true;
}

QStringList Executor::Running() const {
    std::lock_guard lock(m_shared->mutex);
    QStringList names;
    for (const auto& r : m_shared->tasks) names << r->name;
    return names;
}

int Executor::MayHangCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->mayHang;
}

bool Executor::IsShutDown() const {
    return m_shared->IsClosed();
}

bool Executor::Shutdown() {
    std::vector<std::shared_ptr<TaskRecord>> running;
    QObject* relay = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->closed) {
            m_shared->closed = true;
            relay = std::exchange(m_shared->relay, nullptr);
            running.assign(m_shared->tasks.begin(), m_shared->tasks.end());
        }
    }
    // Posted results still queued are dropped with the relay.
    if (relay && relay->thread() == QThread::currentThread())
        delete relay;
    else if (relay)
        relay->deleteLater();
    // Outside the lock: a stop callback may run here and take it.
    for (const auto& r : running) r->stop.request_stop();
    bool ended = true;
    {
        std::unique_lock lock(m_shared->mutex);
        ended = m_shared->changed.wait_for(lock, m_limits.exitWait, [this] {
            return m_shared->pool == 0 && m_shared->mayHang == 0;
        });
        if (m_pool && m_shared->pool > 0) AbandonedPools().push_back(m_pool.release());
    }
    return ended;
}

Executor& Executor::Current() {
    if (Executor* e = g_current.load()) return *e;
    // Never destroyed: workers left behind may still reach it at the process's end.
    static Executor* fallback = new Executor;
    return *fallback;
}

void Executor::SetCurrent(Executor* executor) {
    g_current.store(executor);
}
