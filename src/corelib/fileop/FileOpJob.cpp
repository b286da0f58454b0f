#include "corelib/fileop/FileOpJob.h"

#include "corelib/fileop/AskGate.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

// What the worker uses. The job may go before the worker ends (a worker stuck in a dead
// mount is left): then `job` is null and `ask` is not called any more.
struct FileOpJob::Work final : FileOpProgress, FileOpAsk {
    std::unique_ptr<FileOpData> data;
    FileOpAsk* realAsk = nullptr;
    std::shared_ptr<AskGate::Interrupt> interrupt = AskGate::NewInterrupt();

    std::mutex mutex;
    std::condition_variable changed;
    FileOpJob* job = nullptr;
    bool ended = false;
    int asking = 0;  // calls into realAsk in progress

    // Reports go to the job's signals; emitting from the worker queues them to the
    // receivers on the GUI thread.
    void Update(const FileOpStatus& status) override {
        std::lock_guard lock(mutex);
        if (job) Q_EMIT job->progress(status);
    }
    void Skipped(const QByteArray& path, FileOpSkip reason) override {
        std::lock_guard lock(mutex);
        if (job) Q_EMIT job->skipped(path, static_cast<int>(reason));
    }

    template <class R, class F>
    R Forward(R whenGone, F call) {
        {
            std::lock_guard lock(mutex);
            if (!job) return whenGone;
            ++asking;
        }
        const R answer = call(*realAsk);
        {
            std::lock_guard lock(mutex);
            --asking;
        }
        changed.notify_all();
        return answer;
    }
    ConflictAnswer Conflict(const FileOpConflict& c) override {
        return Forward(ConflictAnswer{ConflictChoice::Cancel, {}}, [&](FileOpAsk& a) { return a.Conflict(c); });
    }
    FailureChoice Failure(const FileOpFailure& f) override {
        return Forward(FailureChoice::Cancel, [&](FileOpAsk& a) { return a.Failure(f); });
    }
    YesNoAll Question(const FileOpQuestion& q) override {
        return Forward(YesNoAll::Cancel, [&](FileOpAsk& a) { return a.Question(q); });
    }
};

FileOpJob::FileOpJob(std::unique_ptr<FileOpData> data, FileOpAsk* ask, QObject* parent)
    : QObject(parent), m_work(std::make_shared<Work>()) {
    qRegisterMetaType<FileOpStatus>();
    m_work->data = std::move(data);
    m_work->realAsk = ask;
    m_work->job = this;
}

FileOpJob::~FileOpJob() {
    Work& w = *m_work;
    if (w.data) w.data->cancel = true;
    // A question it waits on (for the GUI thread, which is here) answers Cancel now.
    AskGate::Fire(w.interrupt);
    std::unique_lock lock(w.mutex);
    const bool ended = !m_thread.joinable() || w.changed.wait_for(lock, m_leaveAfter, [&w] { return w.ended; });
    // From here on the worker neither reports nor asks; a call into the ask service
    // in progress was just answered, so it returns at once.
    w.job = nullptr;
    w.changed.wait_for(lock, m_leaveAfter, [&w] { return w.asking == 0; });
    lock.unlock();
    if (!m_thread.joinable()) return;
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

void FileOpJob::Start() {
    if (m_running || !m_work->data || m_thread.joinable()) return;
    m_running = true;
    m_thread = std::thread([work = m_work] {
        {
            const AskGate::Scope scope(work->interrupt);
            FileOp_DoWork(*work->data, work.get(), work->realAsk ? work.get() : nullptr);
        }
        std::lock_guard lock(work->mutex);
        work->ended = true;
        work->changed.notify_all();
        // The job is still there while the lock is held: Done is queued to it, and
        // dropped if it goes first.
        if (FileOpJob* job = work->job) QMetaObject::invokeMethod(job, [job] { job->Done(); }, Qt::QueuedConnection);
    });
}

void FileOpJob::Done() {
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    Q_EMIT finished(m_work->data->result, static_cast<int>(m_work->data->errorKind));
}

void FileOpJob::Cancel() {
    if (m_work->data) m_work->data->cancel = true;
}

void FileOpJob::SetPaused(bool paused) {
    if (m_work->data) m_work->data->paused = paused;
}

FileOpData& FileOpJob::Data() {
    return *m_work->data;
}

std::unique_ptr<FileOpData> FileOpJob::TakeData() {
    if (m_running) return nullptr;
    return std::move(m_work->data);
}
