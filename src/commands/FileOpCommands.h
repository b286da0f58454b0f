#pragma once

#include "commands/DlgFileOp.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/fileop/RenameLog.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppOpts;
class CMainFrame;
class VltrnSplit;
class ViewFrame;
class iHelp;

// Copy, Move, Rename, Delete, Split, Merge, Stamp and Undo for the main window: the dialog
// on the active panel's selection, the work in the background (nothing that touches the
// user's files runs on the window's thread), and what the panels show
// afterwards. Results of work still running when this object goes are dropped.
class FileOpCommands : public QObject {
    Q_OBJECT
public:
    // The calls on the user's files that a volume which does not answer can hold; tests
    // put their own in. Empty: the real one.
    struct Calls {
        // Moves a Trash item back to where it came from, never over an existing item:
        // 0 or an errno.
        std::function<int(const QByteArray& from, const QByteArray& to)> restore;
        // Whether items of the folder can go to the Trash (Delete's dialog).
        std::function<bool(const QByteArray& folder)> canRecycle;
        // The Rename command's work (empty: FileOp_DoWork, as every job).
        FileOpJob::Work rename;
        // Undo of the last rename; cancelled() is polled between renames.
        std::function<RenameLog::UndoResult(RenameLog& log, const std::function<bool()>& cancelled)> undo;
    };

    // ask answers the worker's questions; null: message boxes over the frame.
    FileOpCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, iHelp& help, FileOpAsk* ask = nullptr,
                   QObject* parent = nullptr, Calls calls = {});
    ~FileOpCommands() override;

    void Run(int command);
    // Split and Merge (Cmd::Split, Cmd::Merge) of the active panel's selection.
    void RunSplitMerge(int command);
    void RunStamp();
    // In the background with a progress window; operationFinished when done.
    void Undo();
    // Trash items back where they came from (never over something that is there now),
    // in the background; operationFinished when done.
    void Restore(ViewFrame* panel);
    // What the clipboard holds (copied or cut files) into the panel's folder.
    void Paste(ViewFrame* panel, const class QMimeData* clipboard = nullptr);
    const RenameLog& Log() const { return m_log; }
    int RunningJobs() const { return m_jobs; }

Q_SIGNALS:
    void operationFinished(bool ok);

private:
    // A job with its progress window (over window), counted as running until done(job, ok)
    // has run. Null, said to the user, when no thread could be had: nothing ran then.
    FileOpJob* Launch(std::unique_ptr<FileOpData> data, const QString& title, FileOpJob::Work work,
                      QWidget* window, std::function<void(FileOpJob& job, bool ok)> done);
    FileOpJob* Start(std::unique_ptr<FileOpData> data, const QString& title);
    void Finished(FileOpJob& job, bool ok);
    bool StartRename(std::unique_ptr<FileOpData> data, QPointer<DlgFileOp> dialog, QPointer<ViewFrame> panel);
    void RunVirtual(int command);
    // The ask service for a job, kept alive by the job's worker.
    std::shared_ptr<FileOpAsk> JobAsk() const;

    CMainFrame* m_frame;
    QPointer<VltrnSplit> m_panels;  // results arriving after the panels went show nothing
    AppOpts* m_opts;
    iHelp& m_help;
    Calls m_calls;
    RenameLog m_log;
    std::shared_ptr<FileOpAsk> m_guiAsk;
    FileOpAsk* m_ask = nullptr;
    int m_jobs = 0;
    // Delete's choices for this session only (the dialog shows them before OK).
    bool m_deleteForGood = false;
    bool m_wipe = false;
};
