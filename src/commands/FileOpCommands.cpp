#include "commands/FileOpCommands.h"

#include "app/AppOpts.h"
#include "app/VltrnApp.h"
#include "commands/DlgFileOpVirtual.h"
#include "commands/FileOpUi.h"
#include "corelib/Executor.h"
#include "corelib/FileClipboard.h"
#include "corelib/Msg.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CMainFrame.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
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
    static const char* const titles[] = {"Copying", "Moving", "Renaming", "Deleting"};
    return QString::fromLatin1(titles[command - DlgFileOp::Copy]);
}

// The user's guide page of a command's dialog.
void ShowHelp(int command) {
    if (VltrnApp* app = VltrnApp::Instance()) app->Help().Show(command);
}

// Runs the work on a thread of its own and waits, the window painting meanwhile: a folder
// that stops answering leaves a busy cursor, not a frozen window. Questions come through
// the ask service as from any worker; the dialog above stays modal. False, said to the
// user, when no thread could be had (too many already wait on folders that do not answer);
// the work did not run then.
bool RunAndWait(const QString& name, const std::function<void()>& work, QWidget* parent) {
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ran = Executor::Current().RunAndWait(name, Executor::Lane::MayHang, work, &error);
    QApplication::restoreOverrideCursor();
    if (!ran) MsgText(error, MB_OK | MB_ICONERROR, parent);
    return ran;
}

}  // namespace

FileOpCommands::FileOpCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, QObject* parent)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts),
      m_guiAsk(std::make_unique<GuiFileOpAsk>(frame)) {
    m_ask = m_guiAsk.get();
    // A rename in place is the last rename too: Undo takes it back, not an older batch.
    for (int side : {0, 1})
        connect(m_panels->Panel(side), &ViewFrame::itemRenamed, this,
                [this](const QByteArray& folder, const QByteArray& oldName, const QByteArray& newName) {
                    m_log.Start(folder);
                    m_log.Add(oldName, newName);
                });
    if (m_frame) {
        for (int id = Cmd::Copy; id <= Cmd::Delete; ++id) m_frame->SetHandler(id, [this, id] { Run(id); });
        m_frame->SetHandler(Cmd::Undo, [this] { Undo(); });
        m_panels->SetPasteHandler([this](ViewFrame* panel) { Paste(panel); });
        // The Trash view's own command: back where it came from.
        iShellView::AddContextMenuHook(this, [this](QMenu& menu, iShellView& view) {
            // Only the views of this window: each main window has its own commands.
            if (view.Folder() != PIDL::Trash() || view.SelectedCount() == 0 || view.window() != m_frame->window()) return;
            QAction* restore = menu.addAction(QStringLiteral("R&estore"));
            connect(restore, &QAction::triggered, this, [this] { Restore(m_panels->Active()); });
        });
    }
}

void FileOpCommands::Run(int command) {
    ViewFrame* active = m_panels->Active();
    ViewFrame* passive = m_panels->Passive();
    iShellView* view = active->View();
    const QString verb = DlgFileOp::Verb(command);
    if (!view || view->SelectedCount() == 0) {
        MsgFmt(1014, MB_OK | MB_ICONERROR, verb);
        return;
    }
    if (!active->CurrentPidl().IsFileSystem()) {
        RunVirtual(command);
        return;
    }
    std::vector<QByteArray> names;
    for (const PIDL& p : view->Selection()) names.push_back(p.LastId());
    if (names.size() > 1) view->HighlightItem(names.front(), iShellView::SVSI_FOCUSED);
    const QByteArray src = active->CurrentPidl().NativePath();

    DlgFileOp::Settings s;
    // To the Trash unless the user chose otherwise in this session: a choice to delete
    // for good (or to wipe) is not carried across a restart.
    s.recycle = !m_deleteForGood;
    s.wipe = m_wipe;
    s.passes = int(m_opts->v.SEMethod);
    s.skipDialog = m_opts->IsOn(AppOpts::kRecycleWithoutAsking);
    s.canRecycle = CanRecycleWithin(src, std::chrono::milliseconds(1500));
    if (view->SelectedCount() == 1)
        s.oneFolder = view->Model()->EntryAt(view->SelectedRows().front()).IsFolderLike();
    FrameOpts* fo = m_frame ? &m_frame->Opts() : nullptr;
    if (fo) {
        s.starForStar = fo->IsOn(FrameOpts::kStarForStar);
        s.numbering = fo->IsOn(FrameOpts::kNumbering);
        s.reuse = fo->IsOn(FrameOpts::kReuseStart);
        s.startNumber = int(fo->v.RenAutoIncrement);
    }
    const QByteArray destination = command == DlgFileOp::Rename ? src
                                   : passive->CurrentPidl().IsFileSystem() ? passive->CurrentPidl().NativePath()
                                                                           : QByteArray();
    const QString placementName = DlgFileOp::PlacementName(command);
    QByteArray placement = fo ? fo->Placement(placementName) : QByteArray();

    s.rootSlot = active->Index();
    DlgFileOp dlg(DlgFileOp::Command(command), src, names, destination, s, &placement, m_frame);
    bool renamed = false;  // something may have changed names, even when it failed
    if (command == DlgFileOp::Rename) {
        dlg.SetRenameRunner([this, &renamed, &dlg](FileOpData& data) {
            // Here rather than as a job, so that a failure keeps the dialog open and Undo has
            // its log at once.
            m_log.Clear();
            m_log.Start(data.destination);
            data.onRenamed = [this](const QByteArray& o, const QByteArray& n) { m_log.Add(o, n); };
            bool ok = false;
            if (!RunAndWait(QStringLiteral("rename in ") + QFile::decodeName(data.destination),
                            [&] { ok = FileOp_DoWork(data, nullptr, m_ask); }, &dlg)) {
                m_log.Clear();
                return false;
            }
            renamed = true;
            // A partly done rename keeps its log: Undo takes back what was done.
            if (!ok && m_log.IsEmpty()) m_log.Clear();
            if (!ok) FileOp_ShowErrorMsg(&dlg, data.errorKind, data.verb, QFile::decodeName(data.errorPath));
            return ok;
        });
    }
    if (m_frame && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgFileOp::helpRequested, this, [command] { ShowHelp(command); });
    bool accepted;
    if (dlg.WasSkipped()) {
        dlg.accept();
        accepted = dlg.result() == QDialog::Accepted;
    } else {
        accepted = dlg.exec() == QDialog::Accepted;
    }
    if (fo) fo->SetPlacement(placementName, placement);
    if (renamed) active->Refresh(true);
    if (!accepted) {
        if (renamed) Q_EMIT operationFinished(false);
        return;
    }
    if (m_frame) m_frame->UpdateIndicators();

    const DlgFileOp::Settings chosen = dlg.ChosenSettings();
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
        if (!rows.empty() && rows.back() + 1 < model->rowCount()) data->focusName = model->EntryAt(rows.back() + 1).name;
    }
    if (data->kind == FileOp::Rename) {
        if (data->nextNumber != -1 && !chosen.reuse && fo) fo->v.RenAutoIncrement = quint32(data->nextNumber);
        Q_EMIT operationFinished(true);
        return;
    }
    m_log.Clear();
    Start(std::move(data), ProgressTitle(command));
}

FileOpJob* FileOpCommands::Start(std::unique_ptr<FileOpData> data, const QString& title) {
    auto* job = new FileOpJob(std::move(data), m_ask, this);
    ++m_jobs;
    if (m_frame) m_frame->AddRunningOperation(job);
    new FileOpProgressWnd(job, title, m_frame);
    connect(job, &FileOpJob::finished, this, [this, job](bool ok, int) { Finished(job, ok); });
    job->Start();
    return job;
}

void FileOpCommands::Finished(FileOpJob* job, bool ok) {
    --m_jobs;
    if (m_frame) m_frame->RemoveRunningOperation(job);
    FileOpData& d = job->Data();
    if (m_frame) m_frame->UpdateIndicators();
    if (!ok || d.errorKind != FileOpErr::None)
        FileOp_ShowErrorMsg(m_frame, d.errorKind, d.verb, QFile::decodeName(d.errorPath));
    // Both panels show what changed; the one that issued it focuses what came after
    // the items that went away.
    for (int side : {0, 1}) {
        ViewFrame* panel = m_panels->Panel(side);
        const bool issuer = d.viewWindow && panel->View() == d.viewWindow.data();
        if (issuer && !d.focusName.isEmpty()) {
            panel->SetPendingSelection(d.focusName);
            panel->Refresh(false);
        } else {
            panel->Refresh(true);
        }
    }
    Q_EMIT operationFinished(ok);
    job->deleteLater();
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
    if (active->CurrentPidl() != PIDL::Trash() || command == DlgFileOp::Rename) {
        // Computer and Network hold volumes, not files to work on.
        MsgText(QStringLiteral("Cannot %1 the selected objects: they are not files or folders.").arg(DlgFileOp::Verb(command)),
                MB_OK | MB_ICONINFORMATION, m_frame);
        return;
    }
    const std::vector<TrashedItem> items = SelectedTrashItems(active);
    if (items.empty()) return;
    const bool del = command == DlgFileOp::Delete;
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
    connect(&dlg, &DlgFileOpVirtual::helpRequested, this, [command] { ShowHelp(command); });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (fo) fo->SetPlacement(placementName, placement);
    if (!accepted) return;
    if (m_frame) m_frame->UpdateIndicators();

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
                const QByteArray original = t->origin.mid(t->origin.lastIndexOf('/') + 1);
                data->targetNames.push_back(original.isEmpty() ? data->names.back() : original);
            }
        }
        data->destination = del ? QByteArray() : passive->CurrentPidl().NativePath();
        data->nameMask = "*.*";
        data->rootSlot = passive->Index();
        auto* job = Start(std::move(data), ProgressTitle(command));
        connect(job, &FileOpJob::finished, this, [items] { DropOrphanInfo(items); });
    }
}

void FileOpCommands::Restore(ViewFrame* panel) {
    if (panel->CurrentPidl() != PIDL::Trash()) return;
    QStringList failed;
    for (const TrashedItem& t : SelectedTrashItems(panel)) {
        if (t.origin.isEmpty()) {
            failed << QFile::decodeName(t.path) + QStringLiteral(": the place it came from is not known");
            continue;
        }
        // Same volume as its trash in every case we list: a rename, never a copy; and
        // never over something that took the name meanwhile.
        if (renameat2(AT_FDCWD, t.path.constData(), AT_FDCWD, t.origin.constData(), RENAME_NOREPLACE) != 0) {
            failed << QStringLiteral("%1: %2").arg(QFile::decodeName(t.origin), SystemErrorText(errno));
            continue;
        }
        if (!t.info.isEmpty()) unlink(t.info.constData());
    }
    if (!failed.isEmpty()) MsgText(failed.join(QLatin1Char('\n')), MB_OK | MB_ICONEXCLAMATION, m_frame);
    for (int side : {0, 1}) m_panels->Panel(side)->Refresh(true);
}

void FileOpCommands::Paste(ViewFrame* panel, const QMimeData* clipboard) {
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
        Start(std::move(data), cut ? QStringLiteral("Moving") : QStringLiteral("Copying"));
    }
    // Cut files are moved once; the clipboard no longer offers them.
    if (cut && clipboard == QApplication::clipboard()->mimeData()) QApplication::clipboard()->clear();
}

void FileOpCommands::Undo() {
    if (m_log.Folder().isEmpty()) return;  // nothing of ours to undo
    RenameLog::UndoResult r;
    if (!RunAndWait(QStringLiteral("undo rename"), [&] { r = m_log.Undo(); }, m_frame)) return;
    if (!r.kept.empty())
        MsgText(QStringLiteral("%1 item(s) could not get their old names back: %2")
                    .arg(r.kept.size())
                    .arg(SystemErrorText(r.error ? r.error : EEXIST)),
                MB_OK | MB_ICONEXCLAMATION, m_frame);
    m_panels->Active()->Refresh(true);
}
