/*
 * Keeps the Quick Editor windows in a list of QPointers, newest first; the handler connected to
 * destroyed prunes the entries whose window is gone. A panel command goes through RunPanelCommand,
 * which picks the internal or external editor and collects the selected file-system paths and a
 * folder. OpenFromPanel then asks about many files and either launches the external program, opens
 * an empty editor, or runs Examine in a background task. OpenExamined asks the size and write
 * questions on the results and calls OpenFile, which reuses the window already showing a path; Add
 * places a new window and registers it. The editors reach back through the iQEHost methods for
 * options, placements, Save All, fonts and the file dialogs, and tests can replace the dialogs and
 * the launcher.
 */
#include "tools/QuickEditCommands.h"

#include "app/AppOpts.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PIDL.h"
#include "corelib/ResStr.h"
#include "corelib/TextFile.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/ShellView.h"
#include "panel/ViewFrame.h"
#include "panel/VltrnSplit.h"
#include "tools/DlgQuickEdit.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

QStringList FilterNames(unsigned id) {
    // "Name|*.*|Name|*.*|...": the names stand at the even places.
    const QStringList parts = ResStr(id).split(u'|');
    QStringList names;
    // i + 1 < size drops a trailing name that has no pattern: "A|*.a|B|*.b" gives A and B.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
    return names;
}

// Every filter shows all files; the format comes from the filter's index, not from its pattern.
QString WithPattern(const QString& name) { return name + QStringLiteral(" (*)"); }

}  // namespace

QuickEditCommands::QuickEditCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts& opts,
                                     std::function<void(int)> help, QObject* parent)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts), m_help(std::move(help)) {
    // The default launcher starts the program detached; SetLauncher replaces it.
    m_launch = [](const QString& program, const QStringList& args, const QString& dir) {
        QProcess::startDetached(program, args, dir);
    };
    // Without a frame, the placements stay empty and no commands are bound.
    if (!m_frame) return;
    // These are read under the same keys that PlacementsChanged writes back.
    m_editorPlacement = m_frame->Opts().Placement(QStringLiteral("DlgQuickEdit"));
    m_findPlacement = m_frame->Opts().Placement(QStringLiteral("DlgQE_Find"));
    m_frame->SetHandler(Cmd::QuickEdit, [this] { RunPanelCommand(false); });
    m_frame->SetHandler(Cmd::QuickEditAlt, [this] { RunPanelCommand(true); });
}

QuickEditCommands::~QuickEditCommands() {
    // Each window leaving takes itself off the list: walk a copy.
    const std::vector<QPointer<DlgQuickEdit>> editors = std::move(m_editors);
    // Clearing the moved-from list makes the erase calls from the destroyed handlers run on an
    // empty list.
    m_editors.clear();
    for (const QPointer<DlgQuickEdit>& e : editors)
        if (e) delete e.data();
}

QStringList QuickEditCommands::OpenFilterNames() { return FilterNames(37155); }

QStringList QuickEditCommands::SaveFilterNames() { return FilterNames(37154); }

AppOpts2& QuickEditCommands::EditorOpts() { return m_opts.opts2; }

void QuickEditCommands::StoreEditorOpts() {
    // Nothing is stored unless the options were loaded.
    if (m_opts.IsLoaded()) m_opts.Store();
}

void QuickEditCommands::PlacementsChanged() {
    if (!m_frame) return;
    m_frame->Opts().SetPlacement(QStringLiteral("DlgQuickEdit"), m_editorPlacement);
    m_frame->Opts().SetPlacement(QStringLiteral("DlgQE_Find"), m_findPlacement);
}

std::vector<DlgQuickEdit*> QuickEditCommands::Editors() const {
    std::vector<DlgQuickEdit*> out;
    for (const QPointer<DlgQuickEdit>& e : m_editors)
        if (e) out.push_back(e.data());
    return out;
}

DlgQuickEdit* QuickEditCommands::EditorOf(const QString& path) const {
    for (DlgQuickEdit* e : Editors())
        if (!e->Path().isEmpty() && e->Path() == path) return e;
    return nullptr;
}

QPoint QuickEditCommands::CascadePosition(const QRect& last, const QSize& size, int step, const QRect& area) {
    // Example: last at (1200,100), step 24, size 800x600 and area (0,0,1920,1040): 1224 + 800
    // passes 1920, so x becomes 0, while y stays 124.
    QPoint p = last.topLeft() + QPoint(step, step);
    if (p.x() + size.width() > area.left() + area.width() || p.x() < area.left()) p.setX(area.left());
    if (p.y() + size.height() > area.top() + area.height() || p.y() < area.top()) p.setY(area.top());
    return p;
}

DlgQuickEdit* QuickEditCommands::Add(DlgQuickEdit* editor) {
    // A new window steps away from the last one opened, so that it does not hide it;
    // the first opens at the place all editors share.
    const std::vector<DlgQuickEdit*> open = Editors();
    // m_editors is newest first, so front() is the last window opened; when it is hidden or
    // maximized, SetOpenAt is not called.
    if (!open.empty() && !open.front()->isMaximized() && open.front()->isVisible()) {
        const DlgQuickEdit* last = open.front();
        const QRect normal = last->normalGeometry().isValid() ? last->normalGeometry() : last->geometry();
        const QScreen* screen = last->screen() ? last->screen() : QGuiApplication::primaryScreen();
        // The step is at least 24 pixels, or the title bar's height if that is larger.
        const int step = std::max(24, last->style()->pixelMetric(QStyle::PM_TitleBarHeight));
        if (screen) editor->SetOpenAt(CascadePosition(normal, normal.size(), step, screen->availableGeometry()));
    }
    // Inserting at the front keeps the list newest first.
    m_editors.insert(m_editors.begin(), editor);
    if (m_frame) m_frame->RegisterToolWindow(editor, nullptr);
    // Once any window is destroyed, every entry whose window is gone is removed.
    connect(editor, &QObject::destroyed, this, [this] {
        std::erase_if(m_editors, [](const QPointer<DlgQuickEdit>& e) { return e.isNull(); });
    });
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

DlgQuickEdit* QuickEditCommands::OpenFile(const QString& path, int fmt, const QString& folder) {
    if (DlgQuickEdit* e = EditorOf(path)) {
        // showNormal brings back a minimized or maximized window; fmt and folder are ignored for a
        // window that is already open.
        e->showNormal();
        e->raise();
        e->activateWindow();
        return e;
    }
    return Add(new DlgQuickEdit(*this, path, fmt, folder));
}

DlgQuickEdit* QuickEditCommands::OpenEmpty(const QString& folder) {
    return Add(new DlgQuickEdit(*this, QString(), 0, folder));
}

DlgQuickEdit* QuickEditCommands::OpenAt(const QString& path, const QString& text, qsizetype index, bool matchCase) {
    DlgQuickEdit* e = OpenFile(path);
    // This applies to the window whether it was just made or was already open.
    e->SetAutoFind(text, index, matchCase);
    return e;
}

void QuickEditCommands::SaveAll() {
    // In list order; a save the user declined goes on with the next window, any
    // other failure stops.
    for (DlgQuickEdit* e : Editors()) {
        // Untouched, write-protected and still-loading windows are skipped.
        if (!e->IsModified() || e->IsWriteProtected() || e->IsLoading()) continue;
        if (!e->Save() && e->IsModified() && e->LastSaveFailed()) break;
    }
}

void QuickEditCommands::EditorFontsChanged() {
    for (DlgQuickEdit* e : Editors()) e->ApplyFont();
}

void QuickEditCommands::EditorActivated(DlgQuickEdit* editor) {
    // Only the frame's window list is reordered; m_editors keeps the order in which windows were
    // opened.
    if (m_frame) m_frame->Windows().MoveToHead(editor);
}

void QuickEditCommands::ShowHelp(int context) {
    if (m_help) m_help(context);
}

std::optional<iQEHost::FileChoice> QuickEditCommands::AskFile(QWidget* parent, bool save, const QString& initialPath,
                                                               const QString& folder, int fmt) {
    // A test asker, when one is set, answers without a dialog.
    if (m_askFile) return m_askFile(parent, save, initialPath, folder, fmt);
    const QStringList names = save ? SaveFilterNames() : OpenFilterNames();
    QStringList filters;
    for (const QString& n : names) filters << WithPattern(n);
    QFileDialog dlg(parent, save ? QStringLiteral("Save As") : QStringLiteral("Open"), folder);
    dlg.setNameFilters(filters);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!initialPath.isEmpty()) dlg.selectFile(initialPath);
    // Save formats start at 1: fmt 3 preselects filter 2, and fmt 0 or 1 preselects the first.
    // Open always preselects the first filter.
    const int preselect = save ? std::clamp(fmt - 1, 0, int(filters.size()) - 1) : 0;
    dlg.selectNameFilter(filters.value(preselect));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    // A filter that is not found in the list counts as the first. Open returns the index as the
    // format, Save As the index plus one.
    const int index = std::max<int>(0, int(filters.indexOf(dlg.selectedNameFilter())));
    return FileChoice{dlg.selectedFiles().first(), save ? index + 1 : index};
}

QuickEditCommands::ItemFacts QuickEditCommands::Examine(const QString& path) {
    ItemFacts f;
    f.path = path;
    const QByteArray native = QFile::encodeName(path);
    // A link stands for its target: that is the file opened, and the same file
    // reached two ways is one window.
    if (char* real = ::realpath(native.constData(), nullptr)) {
        f.path = QFile::decodeName(QByteArray(real));
        std::free(real);
    }
    const QByteArray target = QFile::encodeName(f.path);
    struct stat st {};
    // A missing item, or anything other than a regular file, comes back with isFile false; stat
    // follows links.
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
    f.isFile = true;
    f.size = st.st_size;
    // access asks whether this user may write, while permitsWrite asks only whether some mode bit
    // allows it; OpenExamined warns only when the two differ on writable media.
    f.writable = ::access(target.constData(), W_OK) == 0;
    f.permitsWrite = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    struct statvfs vfs {};
    // ST_RDONLY marks a file system that is mounted read-only.
    f.readOnlyMedia = ::statvfs(target.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    return f;
}

void QuickEditCommands::RunPanelCommand(bool alternative) {
    if (!m_panels) return;
    ViewFrame* panel = m_panels->Active();
    if (!panel) return;
    // Shift counts only when there is a frame to ask.
    const bool shift = m_frame && m_frame->CurrentKeyState().shift;
    const bool preferExternal = m_opts.IsOn(AppOpts::kExternalQuickEditor);
    const bool external = UseExternal(alternative, preferExternal, shift);
    QStringList paths;
    if (iShellView* view = panel->View())
        for (const PIDL& p : view->Selection())
            if (p.IsFileSystem()) paths << p.Path();
    QString folder;
    // The folder for new files: the panel's own path, else Desktop when the current PIDL is empty,
    // else Documents.
    if (panel->IsFileSystem())
        folder = panel->CurrentPath();
    else if (panel->CurrentPidl().IsEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    OpenFromPanel(paths, folder, external);
}

void QuickEditCommands::OpenFromPanel(const QStringList& paths, const QString& folder, bool external,
                                      std::function<void()> done) {
    // The many-files question comes first, so it guards the external editor too; on Cancel, done
    // still runs.
    if (!paths.isEmpty() && m_opts.IsOn(QEAppOpt::kConfirmManyFiles) &&
        quint32(paths.size()) > m_opts.v.QEConfirmManyFiles &&
        MsgFmt(2015, MB_OKCANCEL | MB_ICONQUESTION, int(paths.size())) != IDOK) {
        if (done) done();
        return;
    }
    if (external) {
        LaunchExternal(paths, folder);
        if (done) done();
        return;
    }
    // With no files selected, an empty editor opens in the folder.
    if (paths.isEmpty()) {
        OpenEmpty(folder);
        if (done) done();
        return;
    }
    // The wait cursor is restored in both the completion branch and the failure branch.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("Quick Edit: look at %1 items").arg(paths.size()), Executor::Lane::MayHang,
        [paths](const Executor::Task& task) {
            std::vector<ItemFacts> items;
            for (const QString& p : paths) {
                if (task.StopRequested()) break;
                items.push_back(Examine(p));
            }
            return items;
        },
        this, [this, folder, done](std::vector<ItemFacts> items) {
            QApplication::restoreOverrideCursor();
            OpenExamined(items, folder);
            if (done) done();
        });
    // An invalid handle means the task never started: the cursor is restored, the error is shown
    // and done still runs.
    if (!h) {
        QApplication::restoreOverrideCursor();
        MsgText(h.Error(), MB_OK | MB_ICONERROR);
        if (done) done();
    }
}

void QuickEditCommands::OpenExamined(const std::vector<ItemFacts>& items, const QString& folder) {
    int opened = 0;
    bool userSkipped = false;
    for (const ItemFacts& f : items) {
        if (!f.isFile) continue;  // folders and what is gone
        // A file that is already open is only activated, before any size or write question is
        // asked.
        if (DlgQuickEdit* e = EditorOf(f.path)) {
            OpenFile(e->Path());
            ++opened;
            continue;
        }
        // The name is what follows the last slash; with no slash, lastIndexOf gives -1 and the
        // whole path is used.
        const QString name = f.path.mid(f.path.lastIndexOf(u'/') + 1);
        switch (KvFile::CheckOpenSize(f.size, m_opts.IsOn(QEAppOpt::kConfirmLargeFile), m_opts.v.QEConfirmLargeFile)) {
        case KvFile::OpenSizeCheck::Open: break;
        // A file that is too large is not the user's choice, so it leaves userSkipped false.
        case KvFile::OpenSizeCheck::TooLarge:
            MsgFmt(2099, MB_OK | MB_ICONERROR, f.path);
            continue;
        case KvFile::OpenSizeCheck::Ask:
            if (MsgFmt(2017, MB_OKCANCEL | MB_ICONQUESTION, name, KvFile::SizeText(f.size)) != IDOK) {
                userSkipped = true;
                continue;
            }
            break;
        }
        // The warning appears only when it is not turned off, and only when this user cannot write
        // although the media is writable and some write bit is set.
        if (!m_opts.opts2.IsOn(QEOpt::kNoWriteProtectWarning) && !f.readOnlyMedia && f.permitsWrite && !f.writable) {
            const QString q = FormatStr(QStringLiteral("Cannot open file '%s' for writing. If you modify the file, you "
                                                       "may not be able to save the changes back to the original "
                                                       "file.\n\nContinue anyway?"),
                                        {f.path});
            if (MsgText(q, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
                userSkipped = true;
                continue;
            }
        }
        OpenFile(f.path, 0, folder);
        ++opened;
    }
    // If nothing was opened and the user declined nothing, for example only folders were selected
    // or every file was too large, an empty editor opens instead.
    if (opened == 0 && !userSkipped) OpenEmpty(folder);
}

void QuickEditCommands::LaunchExternal(const QStringList& paths, const QString& folder) {
    const QString program = m_opts.v.QEPath;
    // Without a program set, nothing is launched.
    if (program.isEmpty()) return;
    const QStringList templ = QProcess::splitCommand(m_opts.v.QEArgs);
    auto argsFor = [&templ](const QString& path) {
        QStringList args;
        for (const QString& a : templ) {
            // With no path, an argument that is exactly %1 is dropped and the other arguments lose
            // their %1. For the template -n "%1", path /a/b gives -n /a/b and no path gives -n.
            if (path.isEmpty() && a == QStringLiteral("%1")) continue;
            args << QString(a).replace(QStringLiteral("%1"), path);
        }
        return args;
    };
    if (paths.isEmpty()) {
        m_launch(program, argsFor(QString()), folder);
        return;
    }
    // One process is started for each selected file.
    for (const QString& p : paths) m_launch(program, argsFor(p), folder);
}
