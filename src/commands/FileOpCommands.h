#pragma once

#include "commands/DlgFileOp.h"
#include "corelib/fileop/RenameLog.h"

#include <QObject>

#include <memory>

class AppOpts;
class CMainFrame;
class FileOpJob;
class VltrnSplit;
class ViewFrame;
class iHelp;

// Copy, Move, Rename, Delete (Cmd::Copy..Cmd::Delete) and Undo for the main window: the
// dialog on the active panel's selection, the work on a thread of its own, and what
// the panels show afterwards.
class FileOpCommands : public QObject {
    Q_OBJECT
public:
    // ask answers the worker's questions; null: message boxes over the frame.
    FileOpCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, iHelp& help, FileOpAsk* ask = nullptr,
                   QObject* parent = nullptr);
    ~FileOpCommands() override;

    void Run(int command);
    void Undo();
    // Trash items back where they came from (never over something that is there now).
    void Restore(ViewFrame* panel);
    // What the clipboard holds (copied or cut files) into the panel's folder.
    void Paste(ViewFrame* panel, const class QMimeData* clipboard = nullptr);
    const RenameLog& Log() const { return m_log; }
    int RunningJobs() const { return m_jobs; }

Q_SIGNALS:
    void operationFinished(bool ok);

private:
    FileOpJob* Start(std::unique_ptr<FileOpData> data, const QString& title);
    void Finished(FileOpJob* job, bool ok);
    void RunVirtual(int command);

    CMainFrame* m_frame;
    VltrnSplit* m_panels;
    AppOpts* m_opts;
    iHelp& m_help;
    RenameLog m_log;
    std::unique_ptr<FileOpAsk> m_guiAsk;
    FileOpAsk* m_ask = nullptr;
    int m_jobs = 0;
    // Delete's choices for this session only (the dialog shows them before OK).
    bool m_deleteForGood = false;
    bool m_wipe = false;
};
