#include "corelib/fileop/FileOpJob.h"

#include "corelib/Executor.h"
#include "corelib/fileop/AskGate.h"

#include <QFile>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <stop_token>

struct FileOpJob::State {
    std::unique_ptr<FileOpData> data;
    std::shared_ptr<FileOpAsk> ask;
    Work work;
    // Fired when the job goes: a question the worker waits on answers Cancel at once.
    std::shared_ptr<AskGate::Interrupt> interrupt = AskGate::NewInterrupt();

    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;  // the job went: the ask service is not called any more
    int asking = 0;     // calls into the ask service under way
};

// Hands the worker's reports to the job's signals on the GUI thread, while the job lives.
class FileOpJob::Relay final : public FileOpProgress {
public:
    Relay(Executor::Poster post, QPointer<FileOpJob> job) : m_post(std::move(post)), m_job(std::move(job)) {}
    void Update(const FileOpStatus& status) override {
        m_post([job = m_job, status] {
            if (job) Q_EMIT job->progress(status);
        });
    }
    void Skipped(const QByteArray& path, FileOpSkip reason) override {
        m_post([job = m_job, path, reason] {
            if (job) Q_EMIT job->skipped(path, static_cast<int>(reason));
        });
    }

private:
    Executor::Poster m_post;
    QPointer<FileOpJob> m_job;
};

// Passes the worker's questions on while the job exists; after that they answer Cancel.
class FileOpJob::Asker final : public FileOpAsk {
public:
    explicit Asker(State& state) : m_state(state) {}
    ConflictAnswer Conflict(const FileOpConflict& c) override {
        return Forward(ConflictAnswer{ConflictChoice::Cancel, {}}, [&](FileOpAsk& a) { return a.Conflict(c); });
    }
    FailureChoice Failure(const FileOpFailure& f) override {
        return Forward(FailureChoice::Cancel, [&](FileOpAsk& a) { return a.Failure(f); });
    }
    YesNoAll Question(const FileOpQuestion& q) override {
        return Forward(YesNoAll::Cancel, [&](FileOpAsk& a) { return a.Question(q); });
    }

private:
    template <class R, class F>
    R Forward(R whenGone, F call) {
        {
            std::lock_guard lock(m_state.mutex);
            if (m_state.gone) return whenGone;
            ++m_state.asking;
        }
        const R answer = call(*m_state.ask);
        {
            std::lock_guard lock(m_state.mutex);
            --m_state.asking;
        }
        m_state.changed.notify_all();
        return answer;
    }
    State& m_state;
};

FileOpJob::FileOpJob(std::unique_ptr<FileOpData> data, FileOpAsk* ask, QObject* parent)
    : FileOpJob(std::move(data), std::shared_ptr<FileOpAsk>(std::shared_ptr<FileOpAsk>(), ask), {}, parent) {}

FileOpJob::FileOpJob(std::unique_ptr<FileOpData> data, std::shared_ptr<FileOpAsk> ask, Work work, QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>()) {
    qRegisterMetaType<FileOpStatus>();
    m_state->data = std::move(data);
    m_state->ask = std::move(ask);
    m_state->work = work ? std::move(work) : Work([](FileOpData& d, FileOpProgress* p, FileOpAsk* a) {
        return FileOp_DoWork(d, p, a);
    });
}

FileOpJob::~FileOpJob() {
    Cancel();
    State& s = *m_state;
    AskGate::Fire(s.interrupt);
    std::unique_lock lock(s.mutex);
    s.gone = true;
    // A question under way was just answered: it returns at once, and the ask service
    // (which may go with this job's owner) is not touched after that.
    s.changed.wait_for(lock, m_leaveAfter, [&s] { return s.asking == 0; });
}

bool FileOpJob::Start() {
    if (m_running || !m_state->data || !m_state->work) return false;
    const FileOpData& d = *m_state->data;
    const QString name = QStringLiteral("%1 in %2").arg(d.verb, QFile::decodeName(d.srcFolder));
    const Executor::Handle started = Executor::Current().Run(
        name, Executor::Lane::MayHang,
        [state = m_state, job = QPointer<FileOpJob>(this)](const Executor::Task& task) {
            FileOpData& data = *state->data;
            // The program's exit asks its tasks to stop: the engine stops at its next check.
            const std::stop_callback stop(task.StopToken(), [&data] { data.cancel = true; });
            const AskGate::Scope scope(state->interrupt);
            Relay relay(task.GetPoster(), job);
            Asker asker(*state);
            data.result = state->work(data, &relay, state->ask ? &asker : nullptr);
            return data.result;
        },
        this, [this](bool) { Done(); });
    if (!started) {
        m_error = started.Error();
        return false;
    }
    m_running = true;
    return true;
}

void FileOpJob::Done() {
    m_running = false;
    Q_EMIT finished(m_state->data->result, static_cast<int>(m_state->data->errorKind));
}

void FileOpJob::Cancel() {
    if (m_state->data) m_state->data->cancel = true;
}

void FileOpJob::SetPaused(bool paused) {
    if (m_state->data) m_state->data->paused = paused;
}

FileOpData& FileOpJob::Data() {
    return *m_state->data;
}

std::unique_ptr<FileOpData> FileOpJob::TakeData() {
    if (m_running) return nullptr;
    return std::move(m_state->data);
}
