/*
 * Binds the main window's Quick Find, alternative Quick Find and Find Files commands to at most
 * one search window per mode, held in guarded pointers so that a closed window is simply opened
 * again. Quick Find either starts an external finder on the active panel's folder or, for the
 * built-in window, first classifies each selected item on a worker that may hang, then builds the
 * window's parameters from the saved options and the panel's validated selection. Find Files skips
 * that step and takes only the folder. Each window reports back through hooks: navigation and
 * open-at-match wait for a background existence check before touching the panel or editor, and a
 * running search registers the window with the frame. Placements are read from the frame's options
 * at construction and written back when a window is destroyed.
 */
#include "tools/QuickFindCommands.h"

#include "app/AppOpts.h"
#include "commands/CompareCommands.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PIDL.h"
#include "corelib/Policies.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/FolderModel.h"
#include "panel/ShellView.h"
#include "panel/ViewFrame.h"
#include "panel/VltrnSplit.h"
#include "tools/DlgQuickFind.h"
#include "tools/QuickEditCommands.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

constexpr quint32 kMaxLimit = 1000000;

// Brings a saved limit into 1..kMaxLimit: 0 becomes 1 and 5000000 becomes 1000000, so a zeroed or
// oversized option never means no results or an unbounded list.
quint32 ClampLimit(quint32 limit) { return std::clamp<quint32>(limit, 1, kMaxLimit); }

QString PlacementName(QuickFind::Mode mode) {
    // The same key names both the placement read in the constructor and the one written when the
    // window is destroyed, so the two stay in step.
    return mode == QuickFind::Mode::QuickFind ? QStringLiteral("DlgQuickFind") : QStringLiteral("DlgFindFiles");
}

// One selected item as the panel lists it.
struct Picked {
    QString path;  // absolute, empty for an item outside the file system
    QString name;  // what the messages and the search call it
};

}  // namespace

QuickFindCommands::QuickFindCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts& opts,
                                     QuickEditCommands* editors, std::function<void(int)> help, QObject* parent)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts), m_editors(editors), m_help(std::move(help)),
      m_external(&CompareCommands::RunExternalTool) {
    // Without a frame there are no placements to read and no commands to bind; the windows then
    // start with empty placement records.
    if (!m_frame) return;
    m_quickFindPlacement = m_frame->Opts().Placement(PlacementName(QuickFind::Mode::QuickFind));
    m_findFilesPlacement = m_frame->Opts().Placement(PlacementName(QuickFind::Mode::FindFiles));
    // Shift held turns the preferred finder into the alternative one.
    m_frame->SetHandler(Cmd::QuickFind, [this] { QuickFind(m_frame->CurrentKeyState().shift); });
    // The explicit alternative command ignores Shift and always asks for the non-preferred finder.
    m_frame->SetHandler(Cmd::QuickFindAlt, [this] { QuickFind(true); });
    m_frame->SetHandler(Cmd::FindFiles, [this] { FindFiles(); });
}

QuickFindCommands::~QuickFindCommands() {
    // Deleting them here fires each window's destroyed connection while this object still exists,
    // so their placements are saved; a window already gone reads as null, and deleting null does
    // nothing.
    for (DlgQuickFind* w : {m_quickFind.data(), m_findFiles.data()}) delete w;
}

bool QuickFindCommands::BringForward(DlgQuickFind* window) {
    // The window of a mode comes forward as it stands; it is never opened twice.
    if (!window) return false;
    // showNormal also restores a minimized window, so the existing search comes back with its
    // fields and results instead of a fresh one being built.
    window->showNormal();
    window->raise();
    window->activateWindow();
    // Callers stop at true, so the signal fires here just as it does after a new window is shown.
    Q_EMIT windowOpened(window);
    return true;
}

DlgQuickFind* QuickFindCommands::Window(QuickFind::Mode mode) const {
    return mode == QuickFind::Mode::QuickFind ? m_quickFind.data() : m_findFiles.data();
}

QuickFind::Params QuickFindCommands::SavedParams(QuickFind::Mode mode, const AppOpts& opts) {
    QuickFind::Params p;
    p.mode = mode;
    const AppOpts::Values& v = opts.v;
    // Only Quick Find takes its text and match-case from the options; Find Files keeps the Params
    // defaults for those and starts from masks, folder filters and limit alone.
    if (mode == QuickFind::Mode::QuickFind) {
        p.findText = v.QFFindText;
        p.matchCase = opts.opts4.IsOn(AppOpts4::kQuickFindMatchCase);
        p.inclFiles = v.QFInclMask;
        p.exclFiles = v.QFExclMask;
        p.inclDirs = v.QFInclSubfolders;
        p.exclDirs = v.QFExclSubfolders;
        p.limit = ClampLimit(v.QFLimitResults);
    } else {
        p.inclFiles = v.FindFilesInclMask;
        p.exclFiles = v.FindFilesExclMask;
        p.inclDirs = v.FindFilesInclSubfolders;
        p.exclDirs = v.FindFilesExclSubfolders;
        p.limit = ClampLimit(v.FindFilesLimitResults);
    }
    return p;
}

QuickFindCommands::ItemKind QuickFindCommands::Examine(const QString& path) {
    // Items outside the file system carry an empty path, so they become Unusable without a system
    // call.
    if (path.isEmpty()) return ItemKind::Unusable;
    struct stat st {};
    // A link stands for its target; a dangling one is nothing to search.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return ItemKind::Unusable;
    // Anything stat reports that is not a directory, such as a device or socket, counts as File.
    return S_ISDIR(st.st_mode) ? ItemKind::Folder : ItemKind::File;
}

void QuickFindCommands::QuickFind(bool alternative) {
    // Inequality acts as XOR: with the external finder preferred, alternative=true picks the
    // built-in window, and the other way round.
    const bool external = m_opts.opts4.IsOn(AppOpts4::kExternalQuickFinder) != alternative;
    // Each variant has its own policy, checked for the one actually chosen.
    if (Policies::Get().IsOn(QLatin1String(external ? "DisableMenuQuickFindAlt" : "DisableMenuQuickFind"))) return;
    ViewFrame* panel = m_panels ? m_panels->Active() : nullptr;
    if (!panel) return;
    if (external) {
        // Without an external finder there is no desktop search to fall back on: the
        // program's own Find Files stands in for it.
        if (m_opts.v.QFPath.trimmed().isEmpty()) {
            FindFiles();
            return;
        }
        const QString folder = panel->CurrentPath();
        // The panel's folder, when it has one, is the only extra argument and is also passed as
        // the runner's last parameter; a false return shows the error message.
        if (!m_external(m_opts.v.QFPath, m_opts.v.QFArgs, folder.isEmpty() ? QStringList() : QStringList{folder},
                        folder))
            Msg(2089, MB_OK | MB_ICONERROR, m_frame);
        return;
    }
    // An open built-in window is reused as it stands; the current selection is not applied to it.
    if (BringForward(m_quickFind)) return;
    OpenQuickFind(panel);
}

void QuickFindCommands::OpenQuickFind(ViewFrame* panel) {
    // While an earlier selection check is still running, the command is dropped, so two windows
    // are never built at once.
    if (m_opening) return;
    QList<PIDL> selection;
    if (iShellView* view = panel->View()) selection = view->Selection();
    std::vector<Picked> picked;
    for (const PIDL& p : selection) {
        Picked item;
        if (p.IsFileSystem()) item.path = p.Path();
        // Items of the folder go by name; others (a folder without a path) by path.
        item.name = p.IsFileSystem() && p.Parent() == panel->CurrentPidl() && !panel->CurrentPath().isEmpty()
                        ? QFile::decodeName(p.LastId())
                        : item.path;
        // A name still empty falls back to the display name in the panel's model, or stays empty
        // when the model has no row for the item.
        if (item.name.isEmpty()) {
            const int row = panel->View()->Model()->RowOfPidl(p);
            item.name = row >= 0 ? panel->View()->Model()->EntryAt(row).displayName : QString();
        }
        picked.push_back(item);
    }
    // The completion may run after the panel is gone; the guarded pointer lets it notice that
    // instead of using a dangling panel.
    QPointer<ViewFrame> guard(panel);
    m_opening = true;
    // The items and the selection data are captured by value now, on the GUI thread, so neither
    // the worker nor the completion reads the panel's live state.
    const auto done = [this, guard, picked, selected = panel->GetSelectionData()](const std::vector<ItemKind>& kinds) {
        m_opening = false;
        SELECTED_DATA data = selected;
        if (!guard) {
            Q_EMIT windowOpened(nullptr);
            return;
        }
        // The panel's lists and counts are rebuilt from the worker's verdicts, so an item whose
        // target vanished or whose link dangles lands in invalid for ValidateSelection to judge.
        data.files.clear();
        data.folders.clear();
        data.invalid.clear();
        data.fileCount = data.folderCount = 0;
        for (size_t i = 0; i < picked.size(); ++i) {
            if (kinds[i] == ItemKind::File) {
                data.files << picked[i].name;
                ++data.fileCount;
            } else if (kinds[i] == ItemKind::Folder) {
                data.folders << picked[i].name;
                ++data.folderCount;
            } else {
                data.invalid << picked[i].name;
            }
        }
        // A refused selection ends the opening with a null window.
        if (!guard->ValidateSelection(data, QStringLiteral("search"))) {
            Q_EMIT windowOpened(nullptr);
            return;
        }
        QuickFind::Params params = SavedParams(QuickFind::Mode::QuickFind, m_opts);
        params.folderPath = data.folderPath;
        params.folderName = data.shellName;
        params.files = data.files;
        params.folders = data.folders;
        Q_EMIT windowOpened(Show(params));
    };
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("Look at the selection to search"), Executor::Lane::MayHang,
        [picked](const Executor::Task& task) {
            std::vector<ItemKind> kinds;
            for (const Picked& p : picked) {
                // A stop ends the loop early; with 5 items and a stop after 2, the resize below
                // adds 3 Unusable, so kinds always matches picked position for position.
                if (task.StopRequested()) break;
                kinds.push_back(Examine(p.path));
            }
            kinds.resize(picked.size(), ItemKind::Unusable);
            return kinds;
        },
        this, done);
    // A run that fails to start never calls done, so the flag is cleared and the abandoned opening
    // reported here.
    if (!h) {
        m_opening = false;
        MsgText(h.Error(), MB_OK | MB_ICONERROR, m_frame);
        Q_EMIT windowOpened(nullptr);
    }
}

void QuickFindCommands::FindFiles() {
    if (Policies::Get().IsOn(QStringLiteral("DisableMenuToolsFindFiles"))) return;
    // An open Find Files window comes forward without re-reading the options or the panel's
    // folder.
    if (BringForward(m_findFiles)) return;
    ViewFrame* panel = m_panels ? m_panels->Active() : nullptr;
    QuickFind::Params params = SavedParams(QuickFind::Mode::FindFiles, m_opts);
    // With no active panel the window opens from the saved options alone, with no starting folder.
    if (panel) {
        const SELECTED_DATA data = panel->GetSelectionData();
        params.folderPath = data.folderPath;
        params.folderName = data.shellName;
    }
    Q_EMIT windowOpened(Show(params));
}

DlgQuickFind* QuickFindCommands::Show(const QuickFind::Params& params) {
    const bool quickFind = params.mode == QuickFind::Mode::QuickFind;
    // The window gets the address of this object's buffer, not a copy, so what it records there is
    // what the destroyed handler saves.
    QByteArray* placement = quickFind ? &m_quickFindPlacement : &m_findFilesPlacement;
    DlgQuickFind::Hooks hooks;
    hooks.navigate = [this](const QString& path) { Navigate(path); };
    hooks.openAt = [this](const QString& path, const QString& text, qsizetype index, bool matchCase) {
        OpenAt(path, text, index, matchCase);
    };
    hooks.help = m_help;
    // The running-operation record is the window itself: it blocks exit while a search runs.
    auto self = std::make_shared<QPointer<DlgQuickFind>>();
    hooks.running = [this, self](bool running) {
        if (*self) SearchRunning(*self, running);
    };
    auto* window = new DlgQuickFind(params, m_opts, Executor::Current(), placement, std::move(hooks));
    *self = window;
    (quickFind ? m_quickFind : m_findFiles) = window;
    const QString name = PlacementName(params.mode);
    // Saved whichever way the window closes, under the name its placement was read with; the
    // context object keeps the handler from running after this object is gone.
    connect(window, &QObject::destroyed, this, [this, name, placement] {
        if (m_frame) m_frame->Opts().SetPlacement(name, *placement);
    });
    if (m_frame) m_frame->RegisterToolWindow(window, nullptr);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void QuickFindCommands::SearchRunning(DlgQuickFind* window, bool running) {
    if (!m_frame) return;
    if (running)
        m_frame->AddRunningOperation(window);
    else
        m_frame->RemoveRunningOperation(window);
}

void QuickFindCommands::WhenExists(const QString& path, std::function<void()> then) {
    // The check runs on the lane for calls that may hang, so a slow file system cannot freeze the
    // GUI; then runs only if the path still exists, and a missing path is not reported.
    Executor::Current().Run(
        QStringLiteral("Look for a found file"), Executor::Lane::MayHang,
        [path](const Executor::Task&) { return Examine(path) != ItemKind::Unusable; }, this,
        [then = std::move(then)](bool exists) {
            if (exists) then();
        });
}

void QuickFindCommands::Navigate(const QString& path) {
    // The main window is raised at once, before the check, so the switch shows even if the panel
    // moves later.
    if (m_frame) {
        m_frame->raise();
        m_frame->activateWindow();
    }
    WhenExists(path, [this, path] {
        // The active panel is looked up again on completion, since it may have changed or gone
        // meanwhile.
        if (!m_panels || !m_panels->Active()) return;
        m_panels->Active()->GoToFile(path, false);
        Q_EMIT handedOver(path);
    });
}

void QuickFindCommands::OpenAt(const QString& path, const QString& text, qsizetype index, bool matchCase) {
    WhenExists(path, [this, path, text, index, matchCase] {
        // Unlike Navigate, a missing active panel does not stop the editor from opening at the
        // match.
        if (m_panels && m_panels->Active()) m_panels->Active()->GoToFile(path, false);
        // The match goes to the editor of this file only: nothing is left behind for
        // another window to pick up.
        if (m_editors) m_editors->OpenAt(path, text, index, matchCase);
        Q_EMIT handedOver(path);
    });
}
