#pragma once

#include "corelib/fileop/FileOp.h"

#include <QObject>

#include <memory>
#include <thread>

// Runs one FileOpData on a thread of its own. Lives on the GUI thread: its signals
// arrive there, queued, while the work goes on. The ask service is called on the
// worker (a GUI one blocks it on a queued dialog) and must outlive the job.
class FileOpJob : public QObject {
    Q_OBJECT
public:
    explicit FileOpJob(std::unique_ptr<FileOpData> data, FileOpAsk* ask = nullptr,
                       QObject* parent = nullptr);
    // Cancels and waits for the worker.
    ~FileOpJob() override;

    void Start();
    // The worker stops at its next check; what was complete stays, nothing half-made does.
    void Cancel();
    void SetPaused(bool paused);
    bool IsRunning() const { return m_running; }

    // The record: read it after finished() (the worker owns its fields while it runs).
    FileOpData& Data() { return *m_data; }
    std::unique_ptr<FileOpData> TakeData();

Q_SIGNALS:
    void progress(const FileOpStatus& status);
    void skipped(const QByteArray& path, int reason);  // reason: FileOpSkip
    // Once, after the worker has ended; errorKind is a FileOpErr.
    void finished(bool ok, int errorKind);

private:
    class Relay;

    void Done();

    std::unique_ptr<FileOpData> m_data;
    FileOpAsk* m_ask;
    std::unique_ptr<Relay> m_relay;
    std::thread m_thread;
    bool m_running = false;
};
