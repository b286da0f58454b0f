#include "corelib/fileop/FileOpJob.h"

#include <QMetaObject>
#include <QPointer>

// Hands the worker's reports to the job's signals; emitting from the worker queues them
// to the receivers on the GUI thread.
class FileOpJob::Relay final : public FileOpProgress {
public:
    explicit Relay(FileOpJob* job) : m_job(job) {}
    void Update(const FileOpStatus& status) override { Q_EMIT m_job->progress(status); }
    void Skipped(const QByteArray& path, FileOpSkip reason) override {
        Q_EMIT m_job->skipped(path, static_cast<int>(reason));
    }

private:
    FileOpJob* m_job;
};

FileOpJob::FileOpJob(std::unique_ptr<FileOpData> data, FileOpAsk* ask, QObject* parent)
    : QObject(parent), m_data(std::move(data)), m_ask(ask), m_relay(std::make_unique<Relay>(this)) {
    qRegisterMetaType<FileOpStatus>();
}

FileOpJob::~FileOpJob() {
    if (m_data) m_data->cancel = true;
    if (m_thread.joinable()) m_thread.join();
}

void FileOpJob::Start() {
    if (m_running || !m_data || m_thread.joinable()) return;
    m_running = true;
    m_thread = std::thread([this] {
        FileOp_DoWork(*m_data, m_relay.get(), m_ask);
        // The job may be gone by the time this arrives: the context object drops it then.
        QMetaObject::invokeMethod(
            this, [this] { Done(); }, Qt::QueuedConnection);
    });
}

void FileOpJob::Done() {
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    Q_EMIT finished(m_data->result, static_cast<int>(m_data->errorKind));
}

void FileOpJob::Cancel() {
    if (m_data) m_data->cancel = true;
}

void FileOpJob::SetPaused(bool paused) {
    if (m_data) m_data->paused = paused;
}

std::unique_ptr<FileOpData> FileOpJob::TakeData() {
    if (m_running) return nullptr;
    return std::move(m_data);
}
