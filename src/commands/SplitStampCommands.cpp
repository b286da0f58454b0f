// Split, Merge and Stamp: their dialogs over the active panel's selection, and their work
// as jobs of the file operations (progress window, Cancel, completion).
#include "commands/DlgFileOp.h"
#include "commands/DlgSplit.h"
#include "commands/DlgStamp.h"
#include "commands/FileOpCommands.h"

#include "app/AppOpts.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "frame/CMainFrame.h"
#include "frame/iHelp.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"

#include <QFile>
#include <QLocale>

#include <sys/statvfs.h>

namespace {

// The problems of a run, one per line, and what a checksum check found.
QString ReportText(const QStringList& problems, const std::vector<splitmerge::Report::Verified>& verified) {
    // Starts from the problems and adds one sentence for each checksum check that matched, with a
    // blank line between entries. With no problems and no match the text is empty, and the
    // completion handler then shows no message box.
    QStringList lines = problems;
    for (const splitmerge::Report::Verified& v : verified)
        if (v.matched) lines << QStringLiteral("%1: the merged file matches its checksum file.").arg(QFile::decodeName(v.target));
    return lines.join(QStringLiteral("\n\n"));
}

}  // namespace

// Serves both Split and Merge, told apart by command. It checks the active panel's selection and
// fills the dialog from the stored options, then runs it modally and saves what was chosen.
// Finally it hands the dialog's FileOpData to Launch as a job whose report outlives this call.
void FileOpCommands::RunSplitMerge(int command) {
    ViewFrame* active = m_panels->Active();
    ViewFrame* passive = m_panels->Passive();
    iShellView* view = active->View();
    // No view or nothing selected: the error names the command's verb, and no dialog opens.
    if (!view || view->SelectedCount() == 0) {
        MsgFmt(1014, MB_OK | MB_ICONERROR, DlgFileOp::Verb(command));
        return;
    }
    if (!active->CurrentPidl().IsFileSystem()) {
        MsgText(QStringLiteral("Cannot %1 the selected objects: they are not files.").arg(DlgFileOp::Verb(command)),
                MB_OK | MB_ICONINFORMATION, m_frame);
        return;
    }
    std::vector<QByteArray> names;
    for (const PIDL& p : view->Selection()) names.push_back(p.LastId());
    if (names.size() > 1) view->HighlightItem(names.front(), iShellView::SVSI_FOCUSED);
    const QByteArray src = active->CurrentPidl().NativePath();
    // An empty destination means the passive panel is not a file-system folder; the free-space
    // query below then measures the source folder instead.
    const QByteArray destination = passive->CurrentPidl().IsFileSystem() ? passive->CurrentPidl().NativePath() : QByteArray();

    DlgSplit::Settings s;
    s.sizeNumber = m_opts->opts2.v.SplitSize;
    s.unit = int(m_opts->opts2.v.SplitSizeMod);
    s.deleteSource = m_opts->opts2.IsOn(AppOpts2::kSplitDeleteSource);
    // Only a single selection gets a size. A folder-like entry sets oneFolder, and a folder or a
    // link leaves fileSize as Settings gives it, so the free-space query runs only for one plain
    // file.
    if (view->SelectedCount() == 1) {
        // As the listing knows it: asking the file system is not for this thread.
        const Entry& e = view->Model()->EntryAt(view->SelectedRows().front());
        s.oneFolder = e.IsFolderLike();
        if (!s.oneFolder && !e.IsLink()) s.fileSize = e.size;
    }
    const QString placementName = DlgFileOp::PlacementName(command);
    FrameOpts* fo = m_frame ? &m_frame->Opts() : nullptr;
    // The dialog edits this copy through its address. It is stored back after exec on accept and
    // cancel alike, so the window reopens where it was left.
    QByteArray placement = fo ? fo->Placement(placementName) : QByteArray();
    DlgSplit dlg(command, src, names, destination, s, &placement, m_frame);
    if (command == Cmd::Split && s.fileSize) {
        // The free space where the segments go, asked in the background.
        const QByteArray where = destination.isEmpty() ? src : destination;
        // The free bytes are the blocks available to unprivileged users times the fragment size,
        // e.g. 1000 × 4096 = 4,096,000. A failed statvfs reports 0. The dialog is passed as the
        // context object of the result callback.
        Executor::Current().Run(
            QStringLiteral("free space of ") + QFile::decodeName(where), Executor::Lane::MayHang,
            [where](const Executor::Task&) {
                struct statvfs v;
                return ::statvfs(where.constData(), &v) == 0 ? quint64(v.f_bavail) * quint64(v.f_frsize) : quint64(0);
            },
            &dlg, [dialog = &dlg](quint64 free) { dialog->SetFreeSpace(free); });
    }
    if (m_frame && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgSplit::helpRequested, this, [this, command] { m_help.Show(command); });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (fo) fo->SetPlacement(placementName, placement);
    if (!accepted) return;
    const DlgSplit::Settings& chosen = dlg.ChosenSettings();
    m_opts->opts2.SetBit(AppOpts2::kSplitDeleteSource, chosen.deleteSource);
    if (command == Cmd::Split) {
        // Only Split stores a size. A chosen number above 0xFFFFFFFF is clamped before the 32-bit
        // cast and saved as 4294967295; Merge leaves the stored size as it was.
        m_opts->opts2.v.SplitSize = quint32(std::min<quint64>(chosen.sizeNumber, 0xFFFFFFFFu));
        m_opts->opts2.v.SplitSizeMod = quint32(chosen.unit);
    }
    // The indicators are refreshed because option bits just changed.
    if (m_frame) m_frame->UpdateIndicators();
    std::unique_ptr<FileOpData> data = dlg.TakeData();
    // A dialog that yields no data launches nothing, though the chosen options are already saved.
    if (!data) return;
    data->viewWindow = view;
    data->rootSlot = active->Index();
    const splitmerge::Options options = dlg.EngineOptions();
    // The work lambda and the completion lambda both hold this shared pointer, so the report
    // filled while the job runs is still alive when the completion reads it.
    auto report = std::make_shared<splitmerge::Report>();
    FileOpJob::Work work = [options, report](FileOpData& d, FileOpProgress* progress, FileOpAsk* ask) {
        return splitmerge::DoWork(d, options, report.get(), progress, ask);
    };
    Launch(std::move(data), command == Cmd::Split ? QStringLiteral("Splitting...") : QStringLiteral("Merging..."),
           std::move(work), m_frame, [this, report](FileOpJob& job, bool ok) {
               const QString text = ReportText(report->problems, report->verified);
               // An exclamation icon when any problem was recorded, an information icon when the
               // text only reports matched checksums. Finished runs in either case.
               if (!text.isEmpty())
                   MsgText(text, MB_OK | (report->problems.isEmpty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION), m_frame);
               Finished(job, ok);
           });
}

// Follows the same order as RunSplitMerge for Stamp, without a free-space query. The dialog is
// told how many folders and files are selected, and the three stamp bits come from and go back to
// opts2.
void FileOpCommands::RunStamp() {
    ViewFrame* active = m_panels->Active();
    iShellView* view = active->View();
    if (!view || view->SelectedCount() == 0) {
        MsgFmt(1014, MB_OK | MB_ICONERROR, DlgFileOp::Verb(Cmd::Stamp));
        return;
    }
    if (!active->CurrentPidl().IsFileSystem()) {
        MsgText(QStringLiteral("Cannot stamp the selected objects: they are not files or folders."), MB_OK | MB_ICONINFORMATION,
                m_frame);
        return;
    }
    std::vector<QByteArray> names;
    for (const PIDL& p : view->Selection()) names.push_back(p.LastId());
    if (names.size() > 1) view->HighlightItem(names.front(), iShellView::SVSI_FOCUSED);
    DlgStamp::Settings s;
    s.subfolders = m_opts->opts2.IsOn(AppOpts2::kStampSubfolders);
    s.accessed = m_opts->opts2.IsOn(AppOpts2::kStampAccessed);
    s.modified = m_opts->opts2.IsOn(AppOpts2::kStampModified);
    // Each selected row adds one to folders or to files as the listing classifies it, e.g. two
    // folders and three files add 2 and 3.
    for (int row : view->SelectedRows()) ++(view->Model()->EntryAt(row).IsFolderLike() ? s.folders : s.files);

    const QString placementName = DlgFileOp::PlacementName(Cmd::Stamp);
    FrameOpts* fo = m_frame ? &m_frame->Opts() : nullptr;
    QByteArray placement = fo ? fo->Placement(placementName) : QByteArray();
    DlgStamp dlg(active->CurrentPidl().NativePath(), names, s, stamp::FromLocale(QLocale::system()), &placement, m_frame);
    if (m_frame && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgStamp::helpRequested, this, [this] { m_help.Show(Cmd::Stamp); });
    // The placement is written back whatever the answer; the three option bits only on accept.
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (fo) fo->SetPlacement(placementName, placement);
    if (!accepted) return;
    const DlgStamp::Settings& chosen = dlg.ChosenSettings();
    m_opts->opts2.SetBit(AppOpts2::kStampSubfolders, chosen.subfolders);
    m_opts->opts2.SetBit(AppOpts2::kStampAccessed, chosen.accessed);
    m_opts->opts2.SetBit(AppOpts2::kStampModified, chosen.modified);
    std::unique_ptr<FileOpData> data = dlg.TakeData();
    if (!data) return;
    data->viewWindow = view;
    data->rootSlot = active->Index();
    const stamp::Options options = dlg.EngineOptions();
    auto report = std::make_shared<stamp::Report>();
    FileOpJob::Work work = [options, report](FileOpData& d, FileOpProgress* progress, FileOpAsk* ask) {
        return stamp::DoWork(d, options, report.get(), progress, ask);
    };
    Launch(std::move(data), QStringLiteral("Stamping..."), std::move(work), m_frame,
           [this, report](FileOpJob& job, bool ok) {
               // Objects inside folders that could not be changed pass without a word; a
               // cancelled run says nothing either.
               if (job.Data().errorKind == FileOpErr::ItemsFailed && !report->problems.isEmpty())
                   MsgText(report->problems.join(QLatin1Char('\n')), MB_OK | MB_ICONEXCLAMATION, m_frame);
               Finished(job, ok);
           });
}
