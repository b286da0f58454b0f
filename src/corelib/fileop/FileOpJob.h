#pragma once

#include "corelib/fileop/FileOp.h"

#include <QObject>

#include <chrono>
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
    // Cancels, answers a question the worker is waiting on with Cancel, and waits for
    // the worker at most LeaveAfter(). A worker still stuck in a system call then is
    // left to end by itself: the engine leaves no half files under real names, and the
    // worker then touches neither this job nor the ask service.
    ~FileOpJob() override;

    void Start();
    // The worker stops at its next check; what was complete stays, nothing half-made does.
    void Cancel();
    void SetPaused(bool paused);
    bool IsRunning() const { return m_running; }

    // The record: read it after finished() (the worker owns its fields while it runs).
    FileOpData& Data();
    std::unique_ptr<FileOpData> TakeData();

    std::chrono::milliseconds LeaveAfter() const { return m_leaveAfter; }
    void SetLeaveAfter(std::chrono::milliseconds wait) { m_leaveAfter = wait; }

Q_SIGNALS:
    void progress(const FileOpStatus& status);
    void skipped(const QByteArray& path, int reason);  // reason: FileOpSkip
    // Once, after the worker has ended; errorKind is a FileOpErr.
    void finished(bool ok, int errorKind);

private:
    struct Work;

    void Done();

    std::shared_ptr<Work> m_work;  // shared with the worker, which may outlive the job
    std::thread m_thread;
    bool m_running = false;
    std::chrono::milliseconds m_leaveAfter{2000};
};
