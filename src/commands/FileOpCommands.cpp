/*
 * Connects the main frame's file commands to dialogs and background FileOpJobs. These are Copy,
 * Move, Rename, Delete, Split, Merge, Stamp, Undo, Paste and the Trash's Restore. Run serves
 * file-system folders through DlgFileOp and hands other folders to RunVirtual, which works only in
 * the Trash. Both end in Launch, which starts a job, shows its progress window, counts it and
 * calls a completion callback when it ends. m_log holds the last batch of renames for Undo.
 * In-place renames and rename jobs replace it, and Run, StartRename and Undo clear it before
 * starting. Jobs record into their own copies, so m_log is changed only in callbacks on the
 * window's side.
 */
#include "commands/FileOpCommands.h"

#include "app/AppOpts.h"
#include "commands/DlgFileOpVirtual.h"
#include "commands/FileOpUi.h"
#include "corelib/Executor.h"
#include "corelib/FileClipboard.h"
#include "corelib/Msg.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CMainFrame.h"
#include "frame/iHelp.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <map>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The progress window's title for Copy, Move, Rename or Delete.
QString ProgressTitle(int command) {
    // Indexed from DlgFileOp::Copy, so the command must be Copy, Move, Rename or Delete, in that
    // order and consecutive: Delete gives index 3, "Deleting".
    static const char* const titles[] = {"Copying", "Moving", "Renaming", "Deleting"};
    return QString::fromLatin1(titles[command - DlgFileOp::Copy]);
}

// Same volume as its trash in every case we list: a rename, never a copy; and never over
// something that took the name meanwhile.
int MoveBack(const QByteArray& from, const QByteArray& to) {
    // Returns 0 on success, else errno. RENAME_NOREPLACE makes it fail with EEXIST when the origin
    // path exists, and a rename between file systems fails with EXDEV.
    return renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// The default undo. It runs inside the job's work and polls the given predicate for a cancel.
RenameLog::UndoResult UndoLog(RenameLog& log, const std::function<bool()>& cancelled) {
    return log.Undo(cancelled);
}

}  // namespace

FileOpCommands::FileOpCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, iHelp& help, FileOpAsk* ask,
                               QObject* parent, Calls calls)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts), m_help(help), m_calls(std::move(calls)) {
    // Any call left empty gets its default, so a caller can replace any of them one by one.
    if (!m_calls.restore) m_calls.restore = MoveBack;
    if (!m_calls.canRecycle) m_calls.canRecycle = [](const QByteArray& folder) { return CanRecycle(folder); };
    if (!m_calls.undo) m_calls.undo = UndoLog;
    // A GUI ask is owned only when none was passed; m_ask points at whichever is in use.
    if (!ask) m_guiAsk = std::make_shared<GuiFileOpAsk>(frame);
    m_ask = ask ? ask : m_guiAsk.get();
    // A rename in place is the last rename too: Undo takes it back, not an older batch.
    for (int side : {0, 1})
        connect(m_panels->Panel(side), &ViewFrame::itemRenamed, this,
                [this](const QByteArray& folder, const QByteArray& oldName, const QByteArray& newName) {
                    m_log.Start(folder);
                    m_log.Add(oldName, newName);
                });
    if (m_frame) {
        // The handler ids from Cmd::Copy to Cmd::Delete are taken as one contiguous range; each
        // lambda keeps its own id.
        for (int id = Cmd::Copy; id <= Cmd::Delete; ++id) m_frame->SetHandler(id, [this, id] { Run(id); });
        for (int id : {int(Cmd::Split), int(Cmd::Merge)}) m_frame->SetHandler(id, [this, id] { RunSplitMerge(id); });
        m_frame->SetHandler(Cmd::Stamp, [this] { RunStamp(); });
        m_frame->SetHandler(Cmd::Undo, [this] { Undo(); });
        m_panels->SetPasteHandler([this](ViewFrame* panel) { Paste(panel); });
        // The Trash view's own command: back where it came from.
        iShellView::AddContextMenuHook(this, [this](QMenu& menu, iShellView& view) {
            // Only the views of this window: each main window has its own commands.
            if (view.Folder() != PIDL::Trash() || view.SelectedCount() == 0 || view.window() != m_frame->window()) return;
            QAction* restore = menu.addAction(QStringLiteral("R&estore"));
            // Restore acts on the panel that is active when the item is chosen.
            connect(restore, &QAction::triggered, this, [this] { Restore(m_panels->Active()); });
        });
    }
}

void FileOpCommands::Run(int command) {
    ViewFrame* active = m_panels->Active();
    ViewFrame* passive = m_panels->Passive();
    iShellView* view = active->View();
    const QString verb = DlgFileOp::Verb(command);
    // With no view or no selection, message 1014 is shown with the verb and nothing runs.
    if (!view || view->SelectedCount() == 0) {
        MsgFmt(1014, MB_OK | MB_ICONERROR, verb);
        return;
    }
    // Anything outside the file system, such as the Trash, takes the virtual path.
    if (!active->CurrentPidl().IsFileSystem()) {
        RunVirtual(command);
        return;
    }
    std::vector<QByteArray> names;
    for (const PIDL& p : view->Selection()) names.push_back(p.LastId());
    // With several items selected, the first becomes the focused one.
    if (names.size() > 1) view->HighlightItem(names.front(), iShellView::SVSI_FOCUSED);
    const QByteArray src = active->CurrentPidl().NativePath();

    DlgFileOp::Settings s;
    // To the Trash unless the user chose otherwise in this session: a choice to delete
    // for good (or to wipe) is not carried across a restart.
    s.recycle = !m_deleteForGood;
    s.wipe = m_wipe;
    s.passes = int(m_opts->v.SEMethod);
    s.skipDialog = m_opts->IsOn(AppOpts::kRecycleWithoutAsking);
    // Asked in the background once the dialog is up: a volume that does not answer must
    // not keep the dialog from opening.
    s.canRecyclePending = command == DlgFileOp::Delete;
    // Only a single selected row decides oneFolder; with several selected it stays at its default.
    if (view->SelectedCount() == 1)
        s.oneFolder = view->Model()->EntryAt(view->SelectedRows().front()).IsFolderLike();
    FrameOpts* fo = m_frame ? &m_frame->Opts() : nullptr;
    if (fo) {
        s.starForStar = fo->IsOn(FrameOpts::kStarForStar);
        s.numbering = fo->IsOn(FrameOpts::kNumbering);
        s.reuse = fo->IsOn(FrameOpts::kReuseStart);
        s.startNumber = int(fo->v.RenAutoIncrement);
    }
    // Rename works in place. Otherwise the target is the passive panel's path, or empty when that
    // panel is not in the file system.
    const QByteArray destination = command == DlgFileOp::Rename ? src
                                   : passive->CurrentPidl().IsFileSystem() ? passive->CurrentPidl().NativePath()
                                                                           : QByteArray();
    const QString placementName = DlgFileOp::PlacementName(command);
    QByteArray placement = fo ? fo->Placement(placementName) : QByteArray();

    s.rootSlot = active->Index();
    // The dialog may change the placement through the pointer. It is written back below whether or
    // not OK was pressed.
    DlgFileOp dlg(DlgFileOp::Command(command), src, names, destination, s, &placement, m_frame);
    if (dlg.CanRecyclePending() && !dlg.WasSkipped()) {
        // The answer comes back through a callback that only calls SetCanRecycle on this dialog;
        // the dialog is also passed to Run as the context object.
        const Executor::Handle asked = Executor::Current().Run(
            QStringLiteral("trash check ") + QFile::decodeName(src), Executor::Lane::MayHang,
            [src, canRecycle = m_calls.canRecycle](const Executor::Task&) { return canRecycle(src); }, &dlg,
            [dialog = &dlg](bool can) { dialog->SetCanRecycle(can); });
        // No thread to ask on: as if it had one; the work still asks before deleting for good.
        if (!asked) dlg.SetCanRecycle(true);
    }
    if (command == DlgFileOp::Rename) {
        // QPointers let the completion callback see whether the dialog or the panel is gone by the
        // time the rename ends.
        dlg.SetRenameRunner([this, dialog = QPointer<DlgFileOp>(&dlg), panel = QPointer<ViewFrame>(active)](
                                std::unique_ptr<FileOpData> data) { return StartRename(std::move(data), dialog, panel); });
    }
    if (m_frame && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgFileOp::helpRequested, this, [this, command] { m_help.Show(command); });
    bool accepted;
    // When the dialog is skipped, it is accepted without being shown, and its result is read
    // afterwards.
    if (dlg.WasSkipped()) {
        dlg.accept();
        accepted = dlg.result() == QDialog::Accepted;
    } else {
        accepted = dlg.exec() == QDialog::Accepted;
    }
    if (fo) fo->SetPlacement(placementName, placement);
    if (!accepted) {
        // A rename still running says so when it ends.
        if (dlg.RenameRan()) Q_EMIT operationFinished(false);
        return;
    }
    if (m_frame) m_frame->UpdateIndicators();

    const DlgFileOp::Settings chosen = dlg.ChosenSettings();
    // The delete-for-good and wipe choices live only in this object; the pass count is written to
    // the options.
    if (command == DlgFileOp::Delete && !dlg.WasSkipped()) {
        m_deleteForGood = !chosen.recycle;
        m_wipe = chosen.wipe;
        // Settings written before may still hold such a choice: it goes.
        m_opts->opts3.SetBit(AppOpts3::kNoRecycle, false);
        m_opts->opts3.SetBit(AppOpts3::kWipe, false);
        m_opts->v.SEMethod = quint32(chosen.passes);
    }
    if (command == DlgFileOp::Rename && fo) {
        fo->SetBit(FrameOpts::kStarForStar, chosen.starForStar);
        fo->SetBit(FrameOpts::kNumbering, chosen.numbering);
        fo->SetBit(FrameOpts::kReuseStart, chosen.reuse);
    }
    std::unique_ptr<FileOpData> data = dlg.TakeData();
    if (!data) return;
    data->viewWindow = view;
    data->rootSlot = active->Index();
    if (command == DlgFileOp::Move || command == DlgFileOp::Delete) {
        // What takes the focus once the selection is gone: the first item after it.
        const FolderModel* model = view->Model();
        const std::vector<int> rows = view->SelectedRows();
        // Only the row right after the last selected row is used. For rows 3, 4 and 7 of 10 it is
        // row 8; when the last selected row is the final row, no name is set.
        if (!rows.empty() && rows.back() + 1 < model->rowCount()) data->focusName = model->EntryAt(rows.back() + 1).name;
    }
    // A rename already ran from inside the dialog through StartRename, so no job starts here. The
    // next number is saved only when reuse is off.
    if (data->kind == FileOp::Rename) {
        if (data->nextNumber != -1 && !chosen.reuse && fo) fo->v.RenAutoIncrement = quint32(data->nextNumber);
        Q_EMIT operationFinished(true);
        return;
    }
    // A copy, move or delete makes the previous rename batch no longer the last, so Undo then has
    // nothing to do.
    m_log.Clear();
    Start(std::move(data), ProgressTitle(command));
}

FileOpCommands::~FileOpCommands() {
    // Running jobs go before the ask service they call; each answers its own question.
    qDeleteAll(findChildren<FileOpJob*>(Qt::FindDirectChildrenOnly));
}

std::shared_ptr<FileOpAsk> FileOpCommands::JobAsk() const {
    // The owned GUI ask is shared. A caller's ask goes into an aliasing pointer with no owner, so
    // jobs never delete it, and it must outlive them.
    if (m_ask == m_guiAsk.get()) return m_guiAsk;
    return std::shared_ptr<FileOpAsk>(std::shared_ptr<FileOpAsk>(), m_ask);  // the test's own
}

FileOpJob* FileOpCommands::Launch(std::unique_ptr<FileOpData> data, const QString& title, FileOpJob::Work work,
                                  QWidget* window, std::function<void(FileOpJob&, bool)> done) {
    // Parented to this object, so the destructor's findChildren reaches running jobs.
    auto* job = new FileOpJob(std::move(data), JobAsk(), std::move(work), this);
    // A job that fails to start shows its error and is deleted; the counter and the frame are not
    // touched.
    if (!job->Start()) {
        MsgText(job->Error(), MB_OK | MB_ICONERROR, window);
        delete job;
        return nullptr;
    }
    ++m_jobs;
    if (m_frame) m_frame->AddRunningOperation(job);
    new FileOpProgressWnd(job, title, window);
    // In order: uncount, unregister, run the callback, then deleteLater, so the job is still valid
    // inside the callback.
    connect(job, &FileOpJob::finished, this, [this, job, done = std::move(done)](bool ok, int) {
        --m_jobs;
        if (m_frame) m_frame->RemoveRunningOperation(job);
        done(*job, ok);
        job->deleteLater();
    });
    return job;
}

FileOpJob* FileOpCommands::Start(std::unique_ptr<FileOpData> data, const QString& title) {
    // An empty work function is passed, and the progress window and any error belong to the frame.
    return Launch(std::move(data), title, {}, m_frame, [this](FileOpJob& job, bool ok) { Finished(job, ok); });
}

bool FileOpCommands::StartRename(std::unique_ptr<FileOpData> data, QPointer<DlgFileOp> dialog, QPointer<ViewFrame> panel) {
    // The job's own log until it ends; the window's log is only touched here.
    auto log = std::make_shared<RenameLog>();
    // The log is tied to the destination folder, and onRenamed appends each renamed pair as it is
    // reported.
    log->Start(data->destination);
    data->onRenamed = [log](const QByteArray& o, const QByteArray& n) { log->Add(o, n); };
    m_log.Clear();
    FileOpJob* job = Launch(std::move(data), ProgressTitle(DlgFileOp::Rename), m_calls.rename, dialog,
                            [this, log, dialog, panel](FileOpJob& job, bool ok) {
                                // A partly done rename keeps its log: Undo takes back what was done.
                                if (!log->IsEmpty()) m_log = *log;
                                if (panel) panel->Refresh(true);
                                const FileOpData& d = job.Data();
                                // Errors go to the dialog while it exists, otherwise to the frame.
                                QObject* parent = dialog ? static_cast<QObject*>(dialog.data()) : m_frame;
                                if (!ok) FileOp_ShowErrorMsg(parent, d.errorKind, d.verb, QFile::decodeName(d.errorPath));
                                // A dialog still waiting for its rename gets the data and the
                                // outcome back. Otherwise the outcome is signalled directly.
                                if (dialog && dialog->RenameRunning())
                                    dialog->RenameFinished(job.TakeData(), ok);
                                else
                                    Q_EMIT operationFinished(ok);
                            });
    if (!job) return false;
    // Cancelling in the dialog cancels the running job.
    if (dialog) connect(dialog, &DlgFileOp::renameCancelled, job, &FileOpJob::Cancel);
    return true;
}

void FileOpCommands::Finished(FileOpJob& job, bool ok) {
    FileOpData& d = job.Data();
    if (m_frame) m_frame->UpdateIndicators();
    // An error is shown even when the job reports success, as long as an error kind was recorded.
    if (!ok || d.errorKind != FileOpErr::None)
        FileOp_ShowErrorMsg(m_frame, d.errorKind, d.verb, QFile::decodeName(d.errorPath));
    // Both panels show what changed; the one that issued it focuses what came after
    // the items that went away.
    for (int side : {0, 1}) {
        if (!m_panels) break;
        ViewFrame* panel = m_panels->Panel(side);
        // The issuer is the panel whose view started the job; the other panel only refreshes.
        const bool issuer = d.viewWindow && panel->View() == d.viewWindow.data();
        if (issuer && !d.focusName.isEmpty()) {
            panel->SetPendingSelection(d.focusName);
            panel->Refresh(false);
        } else {
            panel->Refresh(true);
        }
    }
    Q_EMIT operationFinished(ok);
}

namespace {

struct TrashedItem {
    QByteArray path;  // in files/
    QByteArray info;
    QByteArray origin;
};

std::vector<TrashedItem> SelectedTrashItems(ViewFrame* panel) {
    std::vector<TrashedItem> out;
    const FolderModel* model = panel->View()->Model();
    for (int row : panel->View()->SelectedRows())
        if (const FolderModel::Extra* x = model->ExtraAt(row); x && !x->trashedPath.isEmpty())
            out.push_back({x->trashedPath, x->infoPath, x->origPath});
    return out;
}

// A .trashinfo whose object is gone tells of nothing.
void DropOrphanInfo(const std::vector<TrashedItem>& items) {
    for (const TrashedItem& t : items)
        if (!t.info.isEmpty() && access(t.path.constData(), F_OK) != 0 && errno == ENOENT) unlink(t.info.constData());
}

}  // namespace

void FileOpCommands::RunVirtual(int command) {
    ViewFrame* active = m_panels->Active();
    ViewFrame* passive = m_panels->Passive();
    // Outside the Trash nothing can be done, and inside it Rename is refused.
    if (active->CurrentPidl() != PIDL::Trash() || command == DlgFileOp::Rename) {
        // Computer and Network hold volumes, not files to work on.
        MsgText(QStringLiteral("Cannot %1 the selected objects: they are not files or folders.").arg(DlgFileOp::Verb(command)),
                MB_OK | MB_ICONINFORMATION, m_frame);
        return;
    }
    const std::vector<TrashedItem> items = SelectedTrashItems(active);
    if (items.empty()) return;
    const bool del = command == DlgFileOp::Delete;
    // Copy and Move need a file-system folder in the passive panel; Delete has no target.
    if (!del && !passive->CurrentPidl().IsFileSystem()) {
        MsgText(QStringLiteral("Cannot %1 into the folder %2.")
                    .arg(DlgFileOp::Verb(command), GetDisplayNameOf(passive->CurrentPidl(), iShellFolder::NameKind::Normal,
                                                                    *CurrentNsContext())),
                MB_OK | MB_ICONERROR, m_frame);
        return;
    }

    const QString placementName = DlgFileOp::PlacementName(command);
    FrameOpts* fo = m_frame ? &m_frame->Opts() : nullptr;
    QByteArray placement = fo ? fo->Placement(placementName) : QByteArray();
    // One item by its name as the view shows it.
    QString one;
    if (active->View()->SelectedCount() == 1)
        one = active->View()->Model()->EntryAt(active->View()->SelectedRows().front()).displayName;
    DlgFileOpVirtual dlg(command, one, int(items.size()),
                         GetDisplayNameOf(active->CurrentPidl(), iShellFolder::NameKind::Normal, *CurrentNsContext()),
                         passive->CurrentPath(), &placement, m_frame);
    if (m_frame && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgFileOpVirtual::helpRequested, this, [this, command] { m_help.Show(command); });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (fo) fo->SetPlacement(placementName, placement);
    if (!accepted) return;
    if (m_frame) m_frame->UpdateIndicators();

    // MB_DEFBUTTON2 makes No the default answer.
    if (del &&
        MsgText((items.size() == 1 ? QStringLiteral("Are you sure you want to permanently delete this item?")
                                   : QStringLiteral("Are you sure you want to permanently delete these %1 items?").arg(items.size())) +
                    QStringLiteral("\n\nThis cannot be undone."),
                MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, m_frame) != IDYES)
        return;

    // By the folder they are in (each trash has its own); a copy or move out of the
    // Trash takes the name the item had before it was deleted.
    std::map<QByteArray, std::vector<const TrashedItem*>> byFolder;
    for (const TrashedItem& t : items) {
        // Items are grouped by their parent folder. A path with no slash, or one whose only slash
        // is the first character, is skipped. For example, "/t/files/a" goes under "/t/files" as
        // "a".
        const qsizetype slash = t.path.lastIndexOf('/');
        if (slash > 0) byFolder[t.path.left(slash)].push_back(&t);
    }
    for (auto& [folder, group] : byFolder) {
        auto data = std::make_unique<FileOpData>();
        data->kind = del ? FileOp::Delete : command == DlgFileOp::Move ? FileOp::Move : FileOp::Copy;
        data->flags = FOF_NOCONFIRMATION;  // asked above; never back into the Trash
        data->verb = DlgFileOp::Verb(command);
        data->srcFolder = folder;
        for (const TrashedItem* t : group) {
            data->names.push_back(t->path.mid(folder.size() + 1));
            if (!del) {
                // The target name is the last part of the origin path: "/home/u/doc.txt" gives
                // "doc.txt". An empty result keeps the name the item has in the Trash.
                const QByteArray original = t->origin.mid(t->origin.lastIndexOf('/') + 1);
                data->targetNames.push_back(original.isEmpty() ? data->names.back() : original);
            }
        }
        data->destination = del ? QByteArray() : passive->CurrentPidl().NativePath();
        data->nameMask = "*.*";
        data->rootSlot = passive->Index();
        // The clean-up is part of the work: it touches the Trash's volume too.
        std::vector<TrashedItem> moved;
        for (const TrashedItem* t : group) moved.push_back(*t);
        // The work runs the operation, then removes info files whose objects left files/. After a
        // copy the object is still there, so its info stays.
        FileOpJob::Work work = [moved = std::move(moved)](FileOpData& d, FileOpProgress* progress, FileOpAsk* ask) {
            const bool ok = FileOp_DoWork(d, progress, ask);
            DropOrphanInfo(moved);
            return ok;
        };
        // One job per trash folder; a job that fails to start is simply skipped.
        Launch(std::move(data), ProgressTitle(command), std::move(work), m_frame,
               [this](FileOpJob& job, bool ok) { Finished(job, ok); });
    }
}

void FileOpCommands::Restore(ViewFrame* panel) {
    if (panel->CurrentPidl() != PIDL::Trash()) return;
    struct Outcome {
        QStringList failed;
        std::vector<QByteArray> restored;  // where the items are now
    };
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("restore from the Trash"), Executor::Lane::MayHang,
        [items = SelectedTrashItems(panel), moveBack = m_calls.restore](const Executor::Task& task) {
            // Runs on the MayHang lane, so a slow volume does not block the window. A stop request
            // ends the loop, leaving the rest of the items untouched.
            Outcome out;
            for (const TrashedItem& t : items) {
                if (task.StopRequested()) break;
                if (t.origin.isEmpty()) {
                    out.failed << QFile::decodeName(t.path) + QStringLiteral(": the place it came from is not known");
                    continue;
                }
                if (const int err = moveBack(t.path, t.origin)) {
                    out.failed << QStringLiteral("%1: %2").arg(QFile::decodeName(t.origin), SystemErrorText(err));
                    continue;
                }
                // The info file is removed only after the object is back in place.
                if (!t.info.isEmpty()) unlink(t.info.constData());
                out.restored.push_back(t.origin);
            }
            return out;
        },
        this, [this](const Outcome& out) {
            if (!out.failed.isEmpty()) MsgText(out.failed.join(QLatin1Char('\n')), MB_OK | MB_ICONEXCLAMATION, m_frame);
            // A panel that shows where an item went back to puts it under the cursor.
            for (int side : {0, 1}) {
                if (!m_panels) break;
                ViewFrame* p = m_panels->Panel(side);
                const QByteArray folder = p->CurrentPidl().IsFileSystem() ? p->CurrentPidl().NativePath() : QByteArray();
                bool chosen = false;
                for (const QByteArray& path : out.restored) {
                    const qsizetype slash = path.lastIndexOf('/');
                    // The restored path's parent is compared with the panel's folder. max(slash,
                    // 1) keeps "/" as the parent of "/a". Only the first match in each panel is
                    // selected.
                    if (!folder.isEmpty() && slash >= 0 && path.left(std::max<qsizetype>(slash, 1)) == folder) {
                        p->SetPendingSelection(path.mid(slash + 1));
                        chosen = true;
                        break;
                    }
                }
                p->Refresh(!chosen);
            }
            Q_EMIT operationFinished(out.failed.isEmpty());
        });
    // When the task cannot be started, its error is shown and nothing is restored.
    if (!started) MsgText(started.Error(), MB_OK | MB_ICONERROR, m_frame);
}

void FileOpCommands::Paste(ViewFrame* panel, const QMimeData* clipboard) {
    // With no clipboard passed, the system clipboard is read.
    if (!clipboard) clipboard = QApplication::clipboard()->mimeData();
    if (!clipboard || !panel->CurrentPidl().IsFileSystem()) return;
    const ClipboardFiles files = ReadFileClipboard(*clipboard);
    const bool cut = files.cut;
    const QList<QByteArray>& paths = files.paths;
    // One operation per folder the items come from.
    std::map<QByteArray, std::vector<QByteArray>> byFolder;
    for (QByteArray p : paths) {
        while (p.size() > 1 && p.endsWith('/')) p.chop(1);
        const qsizetype slash = p.lastIndexOf('/');
        if (slash < 0 || slash == p.size() - 1) continue;
        byFolder[slash == 0 ? QByteArray("/") : p.left(slash)].push_back(p.mid(slash + 1));
    }
    for (auto& [folder, names] : byFolder) {
        auto data = std::make_unique<FileOpData>();
        data->kind = cut ? FileOp::Move : FileOp::Copy;
        data->verb = cut ? QStringLiteral("move") : QStringLiteral("copy");
        data->srcFolder = folder;
        data->names = std::move(names);
        data->destination = panel->CurrentPidl().NativePath();
        data->nameMask = "*.*";
        data->rootSlot = panel->Index();
        // Each source folder becomes its own job, and each one is finished through Finished.
        Start(std::move(data), cut ? QStringLiteral("Moving") : QStringLiteral("Copying"));
    }
    // Cut files are moved once; the clipboard no longer offers them.
    if (cut && clipboard == QApplication::clipboard()->mimeData()) QApplication::clipboard()->clear();
}

void FileOpCommands::Undo() {
    if (m_log.Folder().isEmpty()) return;  // nothing of ours to undo
    // The job's own copy: the window's log is only touched on the window's thread.
    auto log = std::make_shared<RenameLog>(std::exchange(m_log, RenameLog()));
    auto result = std::make_shared<RenameLog::UndoResult>();
    auto data = std::make_unique<FileOpData>();
    data->kind = FileOp::Rename;
    data->verb = QStringLiteral("undo");
    data->srcFolder = log->Folder();
    // Reports one progress status with the pair count, then runs the whole undo with a cancel
    // check. It succeeds only when nothing was cancelled and nothing kept its new name.
    FileOpJob::Work work = [undo = m_calls.undo, log, result](FileOpData& d, FileOpProgress* progress, FileOpAsk*) {
        FileOpStatus status;
        status.currentItem = d.srcFolder;
        status.itemsTotal = log->Pairs().size();
        if (progress) progress->Update(status);
        *result = undo(*log, [&d] { return d.cancel.load(); });
        if (result->cancelled) d.errorKind = FileOpErr::Cancelled;
        return !result->cancelled && result->kept.empty();
    };
    const QPointer<ViewFrame> panel = m_panels->Active();
    const FileOpJob* job =
        Launch(std::move(data), ProgressTitle(DlgFileOp::Rename), std::move(work), m_frame,
               [this, log, result, panel](FileOpJob&, bool ok) {
                   // What a cancel left undone can be undone later, unless a rename came meanwhile.
                   if (result->cancelled && !log->IsEmpty() && m_log.Folder().isEmpty()) m_log = *log;
                   if (!result->kept.empty())
                       MsgText(QStringLiteral("%1 item(s) could not get their old names back: %2")
                                   .arg(result->kept.size())
                                   .arg(SystemErrorText(result->error ? result->error : EEXIST)),
                               MB_OK | MB_ICONEXCLAMATION, m_frame);
                   if (panel) panel->Refresh(true);
                   Q_EMIT operationFinished(ok);
               });
    // When the job never started, the batch goes back unless a new rename has taken its place.
    if (!job && m_log.Folder().isEmpty()) m_log = *log;  // not started: still there to undo
}
