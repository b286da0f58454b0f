/*
 * Filter, remove-filter, select and new-folder commands for the active panel, registered as the
 * frame's handlers when there is a frame. Modal dialogs run through m_run, which is exec by
 * default, and are placed centred on the panel or just under its title bar. Saved window
 * placements are read from and written back to the frame's options under each dialog's name.
 * Select is modeless and kept to a single window, while the filter and new-folder dialogs block
 * until answered.
 */
#include "commands/FilterCommands.h"

#include "app/AppOpts.h"
#include "commands/DlgFilter.h"
#include "commands/DlgNewFolder.h"
#include "commands/DlgSelect.h"
#include "corelib/Policies.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/VltrnSplit.h"

#include <QApplication>

FilterCommands::FilterCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, std::function<void(int)> help,
                               QObject* parent)
    : QObject(parent), m_frame(frame), m_panels(panels), m_opts(opts), m_help(std::move(help)),
      m_run([](QDialog& d) { return d.exec(); }) {
    // Without a frame no command is registered, and placements are neither read nor stored.
    if (!m_frame) return;
    m_frame->SetHandler(Cmd::SetFilter, [this] { SetFilter(); });
    m_frame->SetHandler(Cmd::RemoveFilter, [this] { RemoveFilter(); });
    m_frame->SetHandler(Cmd::Select, [this] { Select(); });
    m_frame->SetHandler(Cmd::NewFolder, [this] { NewFolder(); });
}

// Returns the caller's own record so that the dialog can read and update it; the record must
// outlive the dialog, which is why members are passed. Without a frame the record is left as it
// was.
QByteArray* FilterCommands::Placement(const QString& name, QByteArray& record) {
    if (m_frame) record = m_frame->Opts().Placement(name);
    return &record;
}

void FilterCommands::StorePlacement(const QString& name, const QByteArray& record) {
    if (m_frame) m_frame->Opts().SetPlacement(name, record);
}

// Centring needs both the caller's consent and the option; otherwise the dialog opens at the
// bottom-left corner of the panel's title bar, in screen coordinates.
void FilterCommands::Place(CResizingDialog& dlg, ViewFrame* panel, bool mayCenter) const {
    if (mayCenter && m_opts && m_opts->pane.IsOn(PaneOpts::kCenterDialogs)) {
        dlg.SetCenterOn(panel);
        return;
    }
    const QWidget* title = panel->TitleBar();
    dlg.SetOpenAt(title->mapToGlobal(QPoint(0, title->height())));
}

void FilterCommands::SetFilter() {
    ViewFrame* panel = m_panels->Active();
    const ShellObjFilter& f = panel->PanelFilter();
    DlgFilter::Values start;
    // The dialog starts from the panel's current include and exclude patterns and flags.
    f.GetFilters(&start.include, &start.exclude);
    start.flags = f.GetFlag();
    DlgFilter dlg(start, m_frame ? static_cast<QWidget*>(m_frame) : m_panels);
    Place(dlg, panel, true);
    connect(&dlg, &DlgFilter::helpRequested, this, [this] { if (m_help) m_help(kFilterHelp); });
    if (m_run(dlg) == QDialog::Accepted) {
        const DlgFilter::Values v = dlg.Result();
        // Applied to the listing the panel holds: nothing is read again.
        panel->SetPanelFilter(v.include, v.exclude, v.flags);
    }
    // The frame is repainted whether the dialog was accepted or not.
    if (m_frame) m_frame->update();
}

void FilterCommands::RemoveFilter() { m_panels->Active()->RemoveFilter(); }

void FilterCommands::Select() {
    // A select window already open is brought forward instead of opening a second one.
    if (m_select) {
        m_select->raise();
        m_select->activateWindow();
        return;
    }
    // The dialog is handed a function for the view, so it reaches the active panel's view at each
    // call rather than one fixed view.
    auto* dlg = new DlgSelect([this] { return m_panels->Active()->View(); }, m_opts ? &m_opts->opts2 : nullptr,
                              Placement(QStringLiteral("DlgSelect"), m_selectPlacement), m_frame ? static_cast<QWidget*>(m_frame) : m_panels);
    connect(dlg, &DlgSelect::helpRequested, this, [this] { if (m_help) m_help(kSelectHelp); });
    // The placement is stored whenever the window finishes, however it was closed.
    connect(dlg, &QDialog::finished, this, [this] { StorePlacement(QStringLiteral("DlgSelect"), m_selectPlacement); });
    m_select = dlg;
    dlg->show();
}

void FilterCommands::NewFolder() {
    ViewFrame* panel = m_panels->Active();
    const PIDL& pidl = panel->CurrentPidl();
    // Names are made in the folder's path, whatever the box shows as its name; the
    // Desktop's is the desktop directory.
    PIDL folder = pidl;
    // An empty location is the Desktop; if the desktop directory cannot be found, an empty PIDL is
    // used instead.
    if (pidl.IsEmpty()) folder = SpecialFolderPidl(CSIDL_DESKTOPDIRECTORY).value_or(PIDL());
    if (!folder.IsFileSystem()) {
        QApplication::beep();
        return;
    }
    const QString shown = pidl.IsFileSystem()
                              ? pidl.Path()
                              : GetDisplayNameOf(pidl, iShellFolder::NameKind::Normal, *CurrentNsContext());
    // The root limit comes from the policy for this panel's index.
    const int rootSlot = Policies::Get().RootSlotForPanel(panel->Index());
    DlgNewFolder dlg(shown, folder.NativePath(), rootSlot, Placement(QStringLiteral("DlgNewFolder"), m_newFolderPlacement),
                     m_frame ? static_cast<QWidget*>(m_frame) : m_panels);
    Place(dlg, panel, false);
    connect(&dlg, &DlgNewFolder::helpRequested, this, [this] { if (m_help) m_help(kNewFolderHelp); });
    const bool ok = m_run(dlg) == QDialog::Accepted;
    StorePlacement(QStringLiteral("DlgNewFolder"), m_newFolderPlacement);
    // The panel is refreshed only if it is still the active one and still shows the same location;
    // a selection is set only when the folder is the shown location itself, not the Desktop's
    // directory used in its place.
    if (ok && panel == m_panels->Active() && panel->CurrentPidl() == pidl) {
        // The new folder is selected and focused once the panel has read its folder again.
        if (!dlg.SelectName().isEmpty() && folder == pidl) panel->SetPendingSelection(dlg.SelectName());
        panel->Refresh(false);
    }
    if (m_frame) m_frame->update();
}
