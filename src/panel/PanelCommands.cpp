/*
 * Wires the main frame's panel commands to the panel pair and carries out the ones that take more
 * than one step: Go to, Jump and the appearance choices. Register binds each command id to a
 * lambda that captures the pair by reference or this object, so both must stay alive while the
 * frame can call them. Typed paths pass through the edit-text conversions in the anonymous
 * namespace. The folder checks and file openings for Go to and Jump run as Executor tasks in the
 * MayHang lane, and their results come back through a callback on this object. Opening the jump
 * box switches the frame's jump flag and key mode, and its closed signal switches them back.
 */
#include "panel/PanelCommands.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/RunFile.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "frame/iHelp.h"
#include "nav/DlgBrowseFolder.h"
#include "nav/GoTo.h"
#include "nav/JumpBox.h"
#include "panel/FolderBar.h"
#include "panel/OpenWith.h"
#include "panel/VltrnSplit.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFontDialog>

#include <sys/stat.h>

namespace {

// Typed paths are edit texts (FileNameToEdit): a folder whose name is not valid text
// must be reachable by the text it is shown with, and its bytes must not change.
QString EditTextOf(const PIDL& folder) {
    // A folder outside the file system gives an empty text; OpenJump then leaves the focused
    // item's name off.
    return folder.IsFileSystem() ? FileNameToEdit(folder.NativePath()) : QString();
}

// The bytes of a typed absolute path; empty when the text cannot be a path.
QByteArray NativeTyped(const QString& absolute) {
    bool ok = false;
    // cleanPath folds "." and ".." first, so "/a/b/../c" is converted as "/a/c"; ok stays false
    // when the text has no byte form.
    const QByteArray native = FileNameFromEdit(QDir::cleanPath(absolute), &ok);
    return ok ? native : QByteArray();
}

// May wait on a dead mount: only on a worker.
bool IsFolderNative(const QByteArray& path) {
    struct stat st;
    // An empty path is rejected before stat is called; stat follows symbolic links, so a link to a
    // folder counts as a folder.
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

PanelCommands::PanelCommands(CMainFrame* frame, VltrnSplit& pair, iHelp& help, QObject* parent)
    : QObject(parent), m_frame(frame), m_pair(pair), m_help(help) {
    // Register dereferences m_frame, so it runs only when there is a frame.
    if (m_frame) Register();
}

void PanelCommands::Register() {
    CMainFrame& f = *m_frame;
    VltrnSplit& pair = m_pair;
    // These lambdas capture the pair, not this, so they depend only on the VltrnSplit staying
    // alive.
    f.SetHandler(Cmd::RefreshPanel, [&pair] { pair.Active()->Refresh(true); });
    f.SetHandler(Cmd::RefreshPassive, [&pair] { pair.Passive()->Refresh(true); });
    // Tab in a panel's folder tree goes back to its list.
    f.SetHandler(Cmd::SwitchPanel, [&pair] {
        ViewFrame* panel = pair.Active();
        // Tab goes back to the list only when the folder bar is shown and its tree has the focus;
        // in every other case the panels switch.
        if (panel->FolderBarVisible() && panel->GetFolderBar()->TreeHasFocus())
            panel->OnCommand(Cmd::SwitchToFolders);
        else
            pair.SwitchPanels();
    });
    f.SetHandler(Cmd::MaximizeOrSplit, [&pair] {
        // Splitting again asks the policy of the orientation it goes back to.
        if (!pair.IsSplit() && Policies::Get().IsOn(pair.IsSideBySide()
                                                        ? QStringLiteral("DisableMenuPanelSplitVertically")
                                                        : QStringLiteral("DisableMenuPanelSplitHorizontally")))
            return;
        // Reached when the pair is already split, since maximizing is never blocked, or when the
        // relevant policy is off; e.g. side by side with DisableMenuPanelSplitVertically on, an
        // unsplit pair stays as it is.
        pair.MaximizeOrSplit();
    });
    f.SetHandler(Cmd::SplitVertically, [&pair] { pair.SplitOrientation(true); });
    f.SetHandler(Cmd::SplitHorizontally, [&pair] { pair.SplitOrientation(false); });
    f.SetHandler(Cmd::SwapPanels, [&pair] { pair.Swap(); });
    f.SetHandler(Cmd::FolderMatch, [&pair] { pair.Match(); });
    f.SetHandler(Cmd::GoTo, [this] { GoTo(); });
    f.SetHandler(Cmd::Jump, [this] { OpenJump(); });
    // m_jump is a QPointer, so once the box is gone these two connections do nothing.
    connect(m_frame, &CMainFrame::jumpGoRequested, this, [this] {
        if (m_jump) Q_EMIT m_jump->enterPressed();
    });
    connect(m_frame, &CMainFrame::jumpCloseRequested, this, [this] {
        if (m_jump) m_jump->Escape();
    });
    // -1 and 1 give the direction; the Both commands differ only in the second argument.
    f.SetHandler(Cmd::PreviousItem, [&pair] { pair.StepSelection(-1, false); });
    f.SetHandler(Cmd::NextItem, [&pair] { pair.StepSelection(1, false); });
    f.SetHandler(Cmd::BothPreviousItem, [&pair] { pair.StepSelection(-1, true); });
    f.SetHandler(Cmd::BothNextItem, [&pair] { pair.StepSelection(1, true); });
    // Every id in the range gets a handler; Appearance's default case ignores any id in it that
    // the switch does not name.
    for (int id = Cmd::FontSystem; id <= Cmd::BkgColorCustom; ++id) f.SetHandler(id, [this, id] { Appearance(id); });
}

void PanelCommands::Appearance(int command) {
    // The options live on the frame, so without one nothing changes.
    if (!m_frame) return;
    FrameOpts& o = m_frame->Opts();
    switch (command) {
        case Cmd::FontSystem: o.v.Font.clear(); break;
        case Cmd::FontCustom: {
            bool ok = false;
            QFont start;
            // An empty stored string, as FontSystem leaves it, starts the dialog from a default
            // QFont.
            if (!o.v.Font.isEmpty()) start.fromString(o.v.Font);
            const QFont f = QFontDialog::getFont(&ok, start, m_frame, QString());
            // Cancel returns before SetAppearance, leaving the options and panels as they were.
            if (!ok) return;
            o.v.Font = f.toString();
            break;
        }
        case Cmd::TextColorSystem: o.v.TextColor = FrameOpts::kSystemColor; break;
        case Cmd::BkgColorSystem: o.v.BkgColor = FrameOpts::kSystemColor; break;
        case Cmd::TextColorCustom:
        case Cmd::BkgColorCustom: {
            // One branch serves both colours by binding a reference to the field it changes.
            quint32& value = command == Cmd::TextColorCustom ? o.v.TextColor : o.v.BkgColor;
            // The custom colours are loaded into the dialog's shared slots before it opens and
            // read back afterwards, so edits to them are kept even when the dialog is cancelled.
            for (int i = 0; i < FrameOpts::kCustomColors; ++i)
                QColorDialog::setCustomColor(i, FrameOpts::ColorOf(o.v.CustomColors[size_t(i)]));
            const QColor c = QColorDialog::getColor(
                value == FrameOpts::kSystemColor ? QColor() : FrameOpts::ColorOf(value), m_frame);
            for (int i = 0; i < FrameOpts::kCustomColors; ++i)
                o.v.CustomColors[size_t(i)] = FrameOpts::StoredColor(QColorDialog::customColor(i));
            if (!c.isValid()) return;
            value = FrameOpts::StoredColor(c);
            break;
        }
        default: return;
    }
    // Both panels receive all three values, whichever one changed.
    m_pair.SetAppearance(o.v.TextColor, o.v.BkgColor, o.v.Font);
    // Only background changes also post RefreshAll.
    if (command == Cmd::BkgColorSystem || command == Cmd::BkgColorCustom) m_pair.PostCommand(Cmd::RefreshAll);
}

void PanelCommands::GoTo() {
    ViewFrame* panel = m_pair.Active();
    // The placement record is read before exec and written back after it, even on cancel; without
    // a frame it starts empty and is dropped.
    QByteArray record = m_frame ? m_frame->Opts().Placement(QStringLiteral("DlgGoto")) : QByteArray();
    // Without SetGoToHidden the hidden list lives only in this object and no store callback runs.
    QList<quint32>* hidden = m_goToHidden ? m_goToHidden : &m_ownGoToHidden;
    DlgBrowseFolder dlg(EditTextOf(panel->CurrentPidl()), hidden, &record,
                        m_frame ? static_cast<QWidget*>(m_frame) : &m_pair);
    dlg.SetCenterOn(panel);
    connect(&dlg, &DlgBrowseFolder::helpRequested, this, [this] { m_help.Show(HelpId::GoToFolder); });
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (m_frame) m_frame->Opts().SetPlacement(QStringLiteral("DlgGoto"), record);
    // The store runs whether or not the dialog was accepted.
    if (m_storeGoToHidden) m_storeGoToHidden();
    // An accepted but empty result does nothing.
    if (ok && !dlg.Result().isEmpty()) GoToOrOpen(dlg.Result());
}

void PanelCommands::GoToOrOpen(const QString& text) {
    // self becomes null if the pair is destroyed; the opening task and its posted messages check
    // it before using the pair.
    QPointer<VltrnSplit> self(&m_pair);
    const QString base = m_pair.Active()->CurrentPath();
    // The text is resolved against the active folder's edit text, which is empty for a folder
    // outside the file system.
    const QString path = ResolveTypedPath(text, EditTextOf(m_pair.Active()->CurrentPidl()));
    const QByteArray native = NativeTyped(path);
    // Text with no byte form is reported at once, and no task is started.
    if (native.isEmpty()) {
        MsgText(QStringLiteral("%1\n\n%2").arg(path, NotAFileNameText()), MB_OK | MB_ICONERROR, &m_pair);
        return;
    }
    // Looking at a typed path may wait on a dead mount: never on the GUI thread.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("go to ") + path, Executor::Lane::MayHang,
        [native](const Executor::Task&) { return IsFolderNative(native); }, this,
        [this, self, native, path, base](bool folder) {
            // The active panel is read when the result arrives, so it may differ from the one that
            // was active when the text was typed.
            if (folder) {
                m_pair.Active()->Navigate(PIDL::FromNativePath(native), ViewFrame::SBSP_ABSOLUTE, true, true);
                return;
            }
            // Anything that is not a folder, including a path that does not exist, goes to RunPidl
            // on a second MayHang task; base is the active path captured when GoToOrOpen started.
            const Executor::Handle opening = Executor::Current().Run(
                QStringLiteral("open ") + path, Executor::Lane::MayHang, [self, native, path, base](const Executor::Task& task) {
                    QString error;
                    // failed is called on the worker, so it posts the report back through the
                    // task's poster; the typed path serves as both name and path.
                    const auto failed = [post = task.GetPoster(), self, path, base](const OpenFailure& f) {
                        post([self, path, base, f] {
                            if (self) ReportOpenFailure(self, path, path, base, f);
                        });
                    };
                    // When RunPidl returns false, its error text is posted back and shown in a
                    // message box.
                    if (RunPidl(PIDL::FromNativePath(native), base, &error, failed)) return;
                    task.Post([self, path, error] {
                        MsgText(QStringLiteral("%1\n\n%2").arg(path, error), MB_OK | MB_ICONERROR, self.data());
                    });
                });
            // A task the executor refuses to start is reported right away with the executor's
            // error text.
            if (!opening) MsgText(opening.Error(), MB_OK | MB_ICONERROR, &m_pair);
        });
    if (!started) MsgText(started.Error(), MB_OK | MB_ICONERROR, &m_pair);
}

void PanelCommands::OpenJump() {
    // Only one box at a time: an open one is closed before a new one is made.
    if (m_jump) m_jump->Close();
    QWidget* host = m_frame ? static_cast<QWidget*>(m_frame) : &m_pair;
    ViewFrame* panel = m_pair.Active();
    QWidget* title = panel->TitleBar();
    QRect r(title->mapTo(host, QPoint(0, 0)), title->size());
    // The title bar's rect in host coordinates is moved up and left by one pixel and then narrowed
    // by one pixel on each side; e.g. a title at (10,20) of size 200x24 gives (10,19) of size
    // 198x24.
    r.translate(-1, -1);
    r.adjust(1, 0, -1, 0);
    auto* box = new CJumpCB(host);
    m_jump = box;
    // The starting text is the current folder plus the focused item's name, e.g. /home/u with docs
    // focused gives /home/u/docs.
    QString text = EditTextOf(panel->CurrentPidl());
    if (iShellView* v = panel->View(); v && !v->FocusedItem().IsEmpty() && !text.isEmpty())
        text = QDir(text).filePath(FileNameToEdit(v->FocusedItem().LastId()));
    // The box's keys are its own: only the jump box's small table applies meanwhile.
    if (m_frame) {
        // The key mode set here is set back only in the closed handler below; the two must stay
        // paired.
        m_frame->SetJumpActive(true);
        m_frame->SetKeyMode(KeyMode::JumpOrTreeEdit);
    }
    connect(box, &CJumpCB::closed, this, [this] {
        if (m_frame) {
            m_frame->SetJumpActive(false);
            m_frame->SetKeyMode(KeyMode::Normal);
        }
        // Focus returns to the view of whichever panel is active at close.
        if (iShellView* v = m_pair.Active()->View()) v->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
    });
    connect(box, &CJumpCB::jumpRequested, this, [this, box](const QString& typed) {
        // The guard drops the answer when the box is gone before the worker replies; a failed jump
        // beeps and leaves the box open for another try.
        QPointer<CJumpCB> guard(box);
        Jump(typed, [guard](bool ok) {
            if (!guard) return;
            if (!ok) {
                QApplication::beep();
                return;
            }
            // Success stores the text before the box is closed.
            guard->UpdateAndStore();
            guard->Close();
        });
    });
    box->Open(r, text);
}

void PanelCommands::Jump(const QString& text, std::function<void(bool)> done) {
    // base is read now, so the jump is resolved against the folder shown when the text was
    // entered, even if the panel moves before the worker runs.
    const QString base = EditTextOf(m_pair.Active()->CurrentPidl());
    struct Found {
        JumpRequest request;
        QByteArray native;
        bool folder = false;
    };
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("jump ") + text, Executor::Lane::MayHang,
        [text, base](const Executor::Task&) {
            // isDir lets ParseJumpText test candidate paths against base; it runs inside the
            // worker, so these stat calls stay off the GUI thread.
            const auto isDir = [&base](const QString& p) { return IsFolderNative(NativeTyped(AbsoluteTyped(p, base))); };
            Found f;
            f.request = ParseJumpText(text, DriveRoot, isDir);
            // The parsed path is made absolute and checked again; a path with no byte form gives
            // an empty native and folder false.
            f.native = NativeTyped(AbsoluteTyped(f.request.path, base));
            f.folder = IsFolderNative(f.native);
            return f;
        },
        this, [this, done](const Found& f) {
            if (!f.folder) {
                done(false);
                return;
            }
            // Only a jump that goes somewhere touches the panel's filters.
            ViewFrame* panel = m_pair.Active();
            // The quick filter text is applied only when the request asks for it and is cleared
            // otherwise; filters are set before Navigate.
            panel->SetQuickFilter(f.request.quickFilter ? f.request.filter : QString());
            panel->SetFilterOn(f.request.filterOn);
            panel->Navigate(PIDL::FromNativePath(f.native), ViewFrame::SBSP_ABSOLUTE, true, true);
            done(true);
        });
    // When the task cannot start, done(false) is called before Jump returns.
    if (!started) done(false);
}
