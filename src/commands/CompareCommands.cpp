/*
 * Binds the main window's four compare commands and carries each to either a built-in dialog or a
 * detached external program. Compare Files gets its two paths from the panels' selections through
 * ChooseFiles, then either starts the configured diff tool or opens DlgCompareFiles through the
 * replaceable modal runner. Compare Folders needs both panels on file-system folders, asks about
 * filters and identical folders, runs DlgCompare and stores its choices in AppOpts. It then hands
 * off to RunFolderCompare, which compares on an Executor worker behind a progress dialog and
 * selects the differing names in each panel. m_comparing is set from the start of RunFolderCompare
 * until its finish callback, or a failed start, clears it, and CompareFolders does nothing
 * meanwhile.
 */
#include "commands/CompareCommands.h"

#include "app/AppOpts.h"
#include "commands/DlgCompare.h"
#include "commands/DlgCompareFiles.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/Policies.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/ShellView.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QStorageInfo>

#include <memory>
#include <stop_token>

namespace {

const char* const kTwoFilesText =
    "Please select two files (in the same or opposite panels) to find the differences between them.";

// A null panel gives a pick that is not a file system and has no selection, which ChooseFiles
// always rejects. fileSystem needs both the panel and its current folder to be file-system ones.
CompareCommands::PanelPick PickOf(ViewFrame* panel) {
    CompareCommands::PanelPick pick;
    if (!panel) return pick;
    pick.fileSystem = panel->IsFileSystem() && panel->CurrentPidl().IsFileSystem();
    if (iShellView* view = panel->View())
        for (const PIDL& item : view->Selection()) pick.selected << item.Path();
    return pick;
}

}  // namespace

// The modal runner defaults to exec and the external runner to RunExternalTool; the two setters
// swap them so tests can answer dialogs and record launches.
CompareCommands::CompareCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, std::function<void(int)> help,
                                 QObject* parent)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts), m_help(std::move(help)),
      m_run([](QDialog& d) { return d.exec(); }), m_external(&CompareCommands::RunExternalTool) {
    // Without a frame no commands are bound, but the public methods still work when called
    // directly.
    if (!m_frame) return;
    // Ctrl held turns the preferred comparer into the alternative one.
    m_frame->SetHandler(Cmd::CompareFiles, [this] { CompareFiles(m_frame->CurrentKeyState().ctrl); });
    // The Alt commands always pass true, so they run whichever tool is not the preferred one,
    // whatever keys are held.
    m_frame->SetHandler(Cmd::CompareFilesAlt, [this] { CompareFiles(true); });
    m_frame->SetHandler(Cmd::CompareFolders, [this] { CompareFolders(m_frame->CurrentKeyState().ctrl); });
    m_frame->SetHandler(Cmd::CompareFoldersAlt, [this] { CompareFolders(true); });
}

// Owner for messages and dialogs: the main window when there is one, else the panels widget.
QWidget* CompareCommands::Parent() const { return m_frame ? static_cast<QWidget*>(m_frame) : m_panels; }

std::optional<std::pair<QString, QString>> CompareCommands::ChooseFiles(const PanelPick& active,
                                                                        const PanelPick& passive) {
    std::optional<std::pair<QString, QString>> r;
    // Two selected in the active panel wins even when the passive one also has a selection: active
    // {a,b} with passive {c} gives (a,b). Active {a} with passive {c} gives (a,c). Three in the
    // active panel, or one there and two in the passive one, gives nullopt.
    if (active.fileSystem && active.selected.size() == 2)
        r = std::pair(active.selected[0], active.selected[1]);
    else if (active.fileSystem && passive.fileSystem && active.selected.size() == 1 && passive.selected.size() == 1)
        r = std::pair(active.selected[0], passive.selected[0]);
    // An empty path on either side cancels the pair, so callers never receive a blank file.
    if (r && (r->first.isEmpty() || r->second.isEmpty())) r.reset();
    return r;
}

// Example: args "-x %2 %1" with paths {A,B} splits to "-x","%2","%1" and becomes "-x","B","A". A
// word such as "--left=%1" becomes "--left=A", still one argument even if A holds spaces. With
// args "-q" and no marks the result is "-q","A","B".
QStringList CompareCommands::ExternalArguments(const QString& args, const QStringList& paths) {
    // Split first, then put the paths in: a path is one argument whatever it holds.
    QStringList out;
    bool placed = false;
    for (QString a : QProcess::splitCommand(args)) {
        for (int i = 0; i < paths.size(); ++i) {
            const QString mark = QStringLiteral("%%1").arg(i + 1);
            if (a.contains(mark)) {
                a.replace(mark, paths[i]);
                placed = true;
            }
        }
        out << a;
    }
    // placed is set by any mark in any word, so a single "%1" keeps every path from being
    // appended.
    if (!placed) out << paths;
    return out;
}

bool CompareCommands::RunExternalTool(const QString& program, const QString& args, const QStringList& paths,
                                      const QString& workingFolder) {
    // A blank program name means nothing is configured: false, and no process is started.
    // Surrounding spaces are trimmed before launch.
    if (program.trimmed().isEmpty()) return false;
    // The tool is detached, so its exit is not watched; false only when it could not be started.
    return QProcess::startDetached(program.trimmed(), ExternalArguments(args, paths), workingFolder);
}

// The policy is chosen by the tool that would run: with external true, Compare Files checks
// "DisableMenuCompareFilesAlt".
bool CompareCommands::PolicyBlocks(bool external, const char* internalPolicy, const char* externalPolicy) const {
    return Policies::Get().IsOn(QLatin1String(external ? externalPolicy : internalPolicy));
}

int CompareCommands::OpenCompareFiles(QWidget* parent, const QString& file1, const QString& file2) {
    // The dialog can start the external diff on its own two files; this has no working folder and
    // fails when there are no options.
    const auto external = [this](const QString& a, const QString& b) {
        if (!m_opts) return false;
        return m_external(m_opts->v.ExtDiffPath, m_opts->v.ExtDiffArgs, {a, b}, QString());
    };
    // The placement is loaded before the dialog and saved after it, because the dialog updates it
    // through the pointer.
    if (m_frame) m_filesPlacement = m_frame->Opts().Placement(QStringLiteral("DlgCompareFiles"));
    DlgCompareFiles dlg(file1, file2, &m_filesPlacement, parent, external);
    connect(&dlg, &DlgCompareFiles::helpRequested, this, [this] {
        if (m_help) m_help(DlgCompareFiles::kHelpContext);
    });
    const int r = m_run(dlg);
    if (m_frame) m_frame->Opts().SetPlacement(QStringLiteral("DlgCompareFiles"), m_filesPlacement);
    return r;
}

void CompareCommands::CompareFiles(bool alternative) {
    // The stored preference is flipped by alternative: preference on and alternative true gives
    // the internal dialog; without options the preference counts as internal.
    const bool external = (m_opts && m_opts->opts4.IsOn(AppOpts4::kExternalFileComparer)) != alternative;
    if (PolicyBlocks(external, "DisableMenuCompareFiles", "DisableMenuCompareFilesAlt")) return;
    const std::optional<std::pair<QString, QString>> files =
        ChooseFiles(PickOf(m_panels->Active()), PickOf(m_panels->Passive()));
    if (!files) {
        MsgText(QLatin1String(kTwoFilesText), MB_OK | MB_ICONERROR, Parent());
        return;
    }
    if (external) {
        // The external file comparer starts in the active panel's folder.
        const QString folder = m_panels->Active()->CurrentPath();
        if (!m_opts || !m_external(m_opts->v.ExtDiffPath, m_opts->v.ExtDiffArgs, {files->first, files->second}, folder))
            MsgText(QStringLiteral("Cannot  run the external file comparer. Make sure it is configured properly and "
                                   "then try again."),
                    MB_OK | MB_ICONERROR, Parent());
        return;
    }
    OpenCompareFiles(Parent(), files->first, files->second);
}

void CompareCommands::CompareFolders(bool alternative) {
    // A second Compare Folders while one is still running does nothing.
    if (m_comparing) return;
    const bool external = (m_opts && m_opts->opts4.IsOn(AppOpts4::kExternalFolderComparer)) != alternative;
    if (PolicyBlocks(external, "DisableMenuCompareFolders", "DisableMenuCompareFoldersAlt")) return;
    ViewFrame* active = m_panels->Active();
    ViewFrame* passive = m_panels->Passive();
    // A folder outside the file system gets only a beep, with no message.
    if (!active->CurrentPidl().IsFileSystem() || !passive->CurrentPidl().IsFileSystem()) {
        QApplication::beep();
        return;
    }
    QString pathA = active->CurrentPidl().Path(), pathB = passive->CurrentPidl().Path();
    // Trailing slashes are trimmed but a lone root is kept: "/home/a//" becomes "/home/a", and "/"
    // stays "/".
    for (QString* p : {&pathA, &pathB})
        while (p->size() > 1 && p->endsWith(QLatin1Char('/'))) p->chop(1);
    if (external) {
        // The external folder comparer starts in the active folder.
        if (!m_opts || !m_external(m_opts->v.ExtComparePath, m_opts->v.ExtCompareArgs, {pathA, pathB}, pathA))
            MsgText(QStringLiteral("Cannot  run the external folder comparer. Make sure it is configured properly and "
                                   "then try again."),
                    MB_OK | MB_ICONERROR, Parent());
        return;
    }
    if (active->CanRemoveFilter() || passive->CanRemoveFilter()) {
        if (MsgText(QStringLiteral("One (or both) of the panels has a Filter applied to the listing.\nThis may cause "
                                   "some files to be skipped while performing the comparison.\n\nContinue?"),
                    MB_YESNO | MB_ICONEXCLAMATION, Parent()) != IDYES)
            return;
    }
    // Sameness is judged on the folder items rather than on the trimmed paths; No is the default
    // button.
    if (active->CurrentPidl() == passive->CurrentPidl()) {
        if (MsgText(QStringLiteral("The active and passive folders are the same!\n\nAre you sure you want to %1 the "
                                   "panels?")
                        .arg(QStringLiteral("compare")),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Parent()) != IDYES)
            return;
    }
    // Without options the dialog opens on default values.
    const DlgCompare::Values start = m_opts ? DlgCompare::FromOpts(*m_opts) : DlgCompare::Values{};
    if (m_frame) m_foldersPlacement = m_frame->Opts().Placement(QStringLiteral("DlgCompare"));
    DlgCompare dlg(pathA, pathB, start, &m_foldersPlacement, Parent());
    if (m_opts && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) dlg.SetCenterOn(active);
    connect(&dlg, &DlgCompare::helpRequested, this, [this] {
        if (m_help) m_help(DlgCompare::kHelpContext);
    });
    // The file systems' names are read by a worker: a volume that does not answer leaves
    // the paths alone.
    const QPointer<DlgCompare> guard(&dlg);
    Executor::Current().Run(
        QStringLiteral("compare folders: file systems"), Executor::Lane::MayHang,
        [pathA, pathB](const Executor::Task&) {
            // QStorageInfo reports the type as bytes, read here as Latin-1.
            return std::pair<QString, QString>(QString::fromLatin1(QStorageInfo(pathA).fileSystemType()),
                                               QString::fromLatin1(QStorageInfo(pathB).fileSystemType()));
        },
        &dlg, [guard](const std::pair<QString, QString>& fs) {
            if (guard) guard->SetFileSystems(fs.first, fs.second);
        });
    // The placement is saved whether the dialog was accepted or cancelled.
    const bool ok = m_run(dlg) == QDialog::Accepted;
    if (m_frame) m_frame->Opts().SetPlacement(QStringLiteral("DlgCompare"), m_foldersPlacement);
    if (!ok) return;
    const DlgCompare::Values chosen = dlg.Result();
    // The choices are stored before the comparison runs, so they are kept even if it fails.
    if (m_opts) DlgCompare::ToOpts(chosen, *m_opts);
    // Effective zeroes the tolerance when its check box is off and clamps it otherwise.
    RunFolderCompare(chosen.Effective(), active, passive);
}

void CompareCommands::RunFolderCompare(const compare::FolderCompareOptions& options, ViewFrame* active,
                                       ViewFrame* passive) {
    m_comparing = true;
    // The folders are captured now so finish can tell whether a panel moved elsewhere meanwhile.
    const PIDL folderA = active->CurrentPidl(), folderB = passive->CurrentPidl();
    // A single stop source is shared by the Cancel button and the Executor's own stop, and the
    // worker watches only its token.
    auto stop = std::make_shared<std::stop_source>();
    // Application-modal: the panels cannot go elsewhere while their folders are compared.
    auto* progress = new QProgressDialog(QStringLiteral("Comparing..."), QStringLiteral("Cancel"), 0, 0, Parent());
    progress->setWindowTitle(QStringLiteral("Compare Folders"));
    progress->setWindowModality(Qt::ApplicationModal);
    // A comparison that ends within three seconds never shows the dialog. The range 0..0 gives a
    // busy indicator, and with auto close and reset off the dialog stays until finish deletes it.
    progress->setMinimumDuration(3000);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, progress, [stop] { stop->request_stop(); });
    // The wait cursor is restored exactly once: in finish, or in the failed-start branch below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPointer<QProgressDialog> bar(progress);
    const QPointer<ViewFrame> a(active), b(passive);
    const QByteArray pathA = folderA.NativePath(), pathB = folderB.NativePath();
    // finish always clears the busy state first, so every path below, including the early returns,
    // leaves a new comparison possible.
    const auto finish = [this, bar, a, b, folderA, folderB](const compare::FolderCompareResult& r) {
        QApplication::restoreOverrideCursor();
        if (bar) bar->deleteLater();
        m_comparing = false;
        // A panel that went elsewhere meanwhile gets no selection meant for another folder.
        if (!a || !b || a->CurrentPidl() != folderA || b->CurrentPidl() != folderB || !a->View() || !b->View()) {
            Q_EMIT foldersCompared();
            return;
        }
        // The message names the folder where the error happened, chosen by errorInActive, followed
        // by the system's text for the code.
        if (r.error) {
            MsgText(QStringLiteral("%1\n\n%2")
                        .arg(r.errorInActive ? folderA.Path() : folderB.Path(), SystemErrorText(r.error)),
                    MB_OK | MB_ICONERROR, Parent());
            Q_EMIT foldersCompared();
            return;
        }
        const int selectedA = a->View()->SelectOnlyNames(r.active);
        const int selectedB = b->View()->SelectOnlyNames(r.passive);
        if (m_frame) m_frame->UpdateIndicators();
        // A cancelled comparison found nothing out: no verdict.
        if (selectedA == 0 && selectedB == 0 && !r.cancelled)
            MsgText(QStringLiteral("No differences detected between these folders."), MB_OK | MB_ICONINFORMATION,
                    Parent());
        Q_EMIT foldersCompared();
    };
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("compare folders"), Executor::Lane::MayHang,
        [pathA, pathB, options, stop, bar](const Executor::Task& task) {
            // A stop from the Executor is forwarded into the shared source; the callback is
            // deregistered when leave goes out of scope as the lambda returns.
            std::stop_callback leave(task.StopToken(), [stop] { stop->request_stop(); });
            QElapsedTimer shown;
            shown.start();
            return compare::CompareFolders(pathA, pathB, options, stop->get_token(), [&](const QByteArray& name) {
                // The label changes at most once every 100 ms, and never within the first 100 ms,
                // so a fast scan does not flood the window with posts.
                if (shown.elapsed() < 100) return;
                shown.restart();
                // bar is checked again when the post runs, because the dialog may already be
                // deleted by then.
                task.Post([bar, text = QStringLiteral("Comparing...\n\n%1").arg(QFile::decodeName(name))] {
                    if (bar) bar->setLabelText(text);
                });
            });
        },
        this, finish);
    // When Run gives no handle, the busy state set above is undone here and the reason is shown.
    if (!h) {
        QApplication::restoreOverrideCursor();
        progress->deleteLater();
        m_comparing = false;
        MsgText(h.Error(), MB_OK | MB_ICONERROR, Parent());
    }
}
