#pragma once

#include "corelib/fileop/FileOp.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Runs one FileOpData on the executor's MayHang lane. Lives on the GUI thread: its
// signals arrive there while the work goes on, and only while the job exists. The ask
// service is called on the worker (a GUI one blocks it on a queued dialog).
class FileOpJob : public QObject {
    Q_OBJECT
public:
    // What the worker runs: FileOp_DoWork, or other work on the user's files that wants
    // the same progress window and Cancel (Undo, say).
    using Work = std::function<bool(FileOpData& data, FileOpProgress* progress, FileOpAsk* ask)>;

    // The ask service must outlive the worker.
    explicit FileOpJob(std::unique_ptr<FileOpData> data, FileOpAsk* ask = nullptr,
                       QObject* parent = nullptr);
    // The worker keeps the ask service alive as long as it runs.
    FileOpJob(std::unique_ptr<FileOpData> data, std::shared_ptr<FileOpAsk> ask, Work work,
              QObject* parent = nullptr);
    // Cancels and answers a question the worker waits on with Cancel; from then on the
    // worker neither reports nor asks. A worker held in a call that does not return is
    // left behind, never waited for: the engine leaves nothing half-made under a real
    // name. Only a call into the ask service already under way is waited for, at most
    // LeaveAfter(): it was just answered, so it returns at once.
    ~FileOpJob() override;

    // False, with the reason in Error(), when no thread could be had; nothing ran then.
    bool Start();
    QString Error() const { return m_error; }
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
    struct State;
    class Relay;
    class Asker;

    void Done();

    std::shared_ptr<State> m_state;  // shared with the worker, which may outlive the job
    bool m_running = false;
    QString m_error;
    std::chrono::milliseconds m_leaveAfter{2000};
};
