/*
 * Carries out the panel commands that act on the selection. They select all, none, the inverse, or
 * the names selected in this panel within the other one, and copy names, paths, times or column
 * texts to the clipboard. They also open a terminal in the current folder and make a new link.
 * OnCommand runs a command id and OnUpdateCommand sets whether it is enabled; both return false
 * for ids they do not handle. The commands read the panel's view and model, and reach the other
 * panel, the frame and help through the host.
 */
#include "panel/SelectionCommands.h"

#include "corelib/ClipText.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/Terminal.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CMainFrame.h"
#include "panel/DlgNewLink.h"
#include "panel/FolderModel.h"
#include "panel/ViewFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QSet>

#include <utility>

namespace {

bool PolicyOn(const char* name) { return Policies::Get().IsOn(QLatin1String(name), true); }

// Relies on each group of ids being consecutive, from CopyName to CopyPathAlias and from
// CopyCreatedShort to CopyAccessedLong. The column copies are a separate range that callers test
// for themselves.
bool IsCopyCommand(int id) {
    return (id >= Cmd::CopyName && id <= Cmd::CopyPathAlias) || (id >= Cmd::CopyCreatedShort && id <= Cmd::CopyAccessedLong);
}

}  // namespace

SelectionCommands::SelectionCommands(ViewFrame* panel, PanelHost* host) : m_panel(panel), m_host(host) {}

// One text per row, in row order. A row without a path adds nothing, and for time commands neither
// does a row without usable details, so the list can be shorter than rows.
QStringList SelectionCommands::CopyEntries(const FolderModel& model, const std::vector<int>& rows, int command,
                                           const QLocale& locale) {
    QStringList out;
    for (int row : rows) {
        const QString path = model.PathAt(row);
        if (path.isEmpty()) continue;
        const Entry& e = model.EntryAt(row);
        // The times come from what the listing read; an item it could not look at has none.
        const bool known = e.hasDetails && e.statError == 0;
        switch (command) {
            case Cmd::CopyName:
            case Cmd::CopyNameAlias:
                out << GetPathForm(path, false, command == Cmd::CopyNameAlias);
                break;
            case Cmd::CopyPath:
            case Cmd::CopyPathAlias:
                out << GetPathForm(path, true, command == Cmd::CopyPathAlias);
                break;
            case Cmd::CopyCreatedShort:
            case Cmd::CopyCreatedLong:
                if (known && e.hasBirthTime) out << FileTimeText(e.btimeNs, command == Cmd::CopyCreatedLong, locale);
                break;
            case Cmd::CopyModifiedShort:
            case Cmd::CopyModifiedLong:
                if (known) out << FileTimeText(e.mtimeNs, command == Cmd::CopyModifiedLong, locale);
                break;
            case Cmd::CopyAccessedShort:
            case Cmd::CopyAccessedLong:
                if (known) out << FileTimeText(e.atimeNs, command == Cmd::CopyAccessedLong, locale);
                break;
            default:
                break;
        }
    }
    return out;
}

// Keeps empty texts, so the list always has one entry per row.
QStringList SelectionCommands::ColumnEntries(const FolderModel& model, const std::vector<int>& rows, int column) {
    QStringList out;
    for (int row : rows) out << model.index(row, column).data(Qt::DisplayRole).toString();
    return out;
}

// One entry per header column, with id CopyColumnFirst plus the column number, enabled only when
// something is selected. Columns whose id would pass CopyColumnLast are left out. With no view or
// no columns, a single disabled "Empty" entry is returned, so the menu is never blank.
std::vector<SelectionCommands::MenuEntry> SelectionCommands::ColumnMenu() const {
    std::vector<MenuEntry> out;
    iShellView* view = m_panel->View();
    const bool selected = m_panel->SelectedCount() > 0;
    if (view)
        for (const auto& [column, title] : view->HeaderColumns()) {
            // The block ends where the file commands begin.
            if (Cmd::CopyColumnFirst + column > Cmd::CopyColumnLast) continue;
            out.push_back({Cmd::CopyColumnFirst + column, title.left(255), selected});
        }
    if (out.empty()) out.push_back({Cmd::CopyColumnFirst, QStringLiteral("Empty"), false});
    return out;
}

bool SelectionCommands::OnCommand(int id) {
    iShellView* view = m_panel->View();
    switch (id) {
        case Cmd::SelectAll:
            // Drops a name that was waiting for the listing, so it cannot change the new selection
            // later.
            m_panel->SetPendingSelection({});
            if (view) view->SelectAll();
            return true;
        case Cmd::DeselectAll:
            m_panel->SetPendingSelection({});
            if (view) view->DeselectAll();
            return true;
        case Cmd::InvertSelection:
            if (view) view->InvertSelection();
            return true;
        case Cmd::SelectSameNames:
            SelectSameNames();
            return true;
        case Cmd::CommandPromptWindow:
            // Returns true even when the policy blocks it, so the command counts as handled.
            if (!PolicyOn("DisableMenuToolsCommandPromptWindow")) OpenTerminal();
            return true;
        case Cmd::NewJunctionPoint:
            NewLink();
            return true;
        default:
            break;
    }
    // Both copy ranges are handled here, even when the policy blocks copying.
    if (IsCopyCommand(id) || (id >= Cmd::CopyColumnFirst && id <= Cmd::CopyColumnLast)) {
        if (!PolicyOn("DisableMenuCommandCopyToClipboard")) CopyToClipboard(id);
        return true;
    }
    return false;
}

bool SelectionCommands::OnUpdateCommand(CmdUI& ui) {
    const int rows = m_panel->ItemCount();
    switch (ui.id) {
        case Cmd::SelectAll:
            // Enabled only when at least one row is still unselected.
            ui.enabled = rows > 0 && m_panel->SelectedCount() < rows;
            return true;
        case Cmd::DeselectAll:
            ui.enabled = m_panel->SelectedCount() > 0;
            return true;
        case Cmd::InvertSelection:
            ui.enabled = rows > 0;
            return true;
        case Cmd::NewJunctionPoint:
            ui.enabled = !LinkFolder().isEmpty();
            return true;
        case Cmd::SelectSameNames: {
            const ViewFrame* other = OtherPanel();
            ui.enabled = m_panel->SelectedCount() > 0 && other && other->ItemCount() > 0;
            return true;
        }
        default:
            break;
    }
    // Enabled just as ColumnMenu shows it; an id not in that menu is disabled.
    if (ui.id >= Cmd::CopyColumnFirst && ui.id <= Cmd::CopyColumnLast) {
        ui.enabled = false;
        for (const MenuEntry& e : ColumnMenu())
            if (e.id == ui.id) ui.enabled = e.enabled;
        return true;
    }
    return false;
}

ViewFrame* SelectionCommands::OtherPanel() const {
    // Null when there is no host, when the host returns this panel, or when the other panel has no
    // view.
    ViewFrame* other = m_host ? m_host->OtherPanel(m_panel) : nullptr;
    return other && other != m_panel && other->View() ? other : nullptr;
}

void SelectionCommands::SelectSameNames() {
    ViewFrame* other = OtherPanel();
    const iShellView* view = m_panel->View();
    if (!other || !view) return;
    // Names as the file system has them: "a.txt" never stands for "A.txt".
    if (other->View()->SelectOnlyNames(view->SelectedNames()) == 0) QApplication::beep();
}

void SelectionCommands::CopyToClipboard(int id) {
    const iShellView* view = m_panel->View();
    if (!view) return;
    const std::vector<int> rows = view->SelectedRows();
    // id minus CopyColumnFirst gives back the column number that ColumnMenu added.
    const QStringList entries = IsCopyCommand(id) ? CopyEntries(*view->Model(), rows, id)
                                                  : ColumnEntries(*view->Model(), rows, id - Cmd::CopyColumnFirst);
    // Nothing usable leaves the clipboard as it was.
    const QString text = JoinClipEntries(entries, int(rows.size()));
    // Copying leaves the clipboard unchanged when the joined text is empty.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void SelectionCommands::OpenTerminal() {
    // A virtual folder has no path: the terminal opens in the home folder.
    const QString folder = m_panel->CurrentPath();
    QPointer<ViewFrame> panel(m_panel);
    // Finding the terminal looks through PATH: not on the GUI thread.
    const Executor::Handle task = Executor::Current().Run(
        QStringLiteral("terminal in ") + folder, Executor::Lane::MayHang,
        [folder](const Executor::Task&) {
            QString error, note;
            const bool ok = OpenTerminalIn(folder, &error, {}, &note);
            // On success the text is a note, which may be empty; on failure it is the error.
            return std::make_pair(ok, ok ? note : error);
        },
        m_panel, [panel](const std::pair<bool, QString>& result) {
            // An empty text means there is nothing to say.
            if (result.second.isEmpty()) return;
            // A terminal that did open after all is worth one word per session, not one
            // message each time.
            static QSet<QString> told;
            // Only successes are remembered in the set, which lasts for the whole process; each
            // failure is shown every time.
            if (result.first) {
                if (told.contains(result.second)) return;
                told.insert(result.second);
            }
            MsgText(result.second, MB_OK | (result.first ? MB_ICONINFORMATION : MB_ICONEXCLAMATION), panel.data());
        });
    // A task that cannot start is reported at once, with the executor's error text.
    if (!task) MsgText(task.Error(), MB_OK | MB_ICONERROR, m_panel);
}

QByteArray SelectionCommands::LinkFolder() const {
    const PIDL& folder = m_panel->CurrentPidl();
    if (folder.IsFileSystem()) return folder.NativePath();
    // A virtual folder other than the Desktop has no place for a link; the empty result disables
    // NewJunctionPoint.
    if (!folder.IsEmpty()) return {};
    // The Desktop shows the files of the desktop directory: a link made there is one of
    // them.
    return DesktopFilesFolder(CurrentNsContext()->dirs).NativePath();
}

void SelectionCommands::NewLink() {
    const QByteArray folder = LinkFolder();
    if (folder.isEmpty()) {
        QApplication::beep();
        return;
    }
    CMainFrame* frame = m_host ? m_host->Frame() : nullptr;
    // The dialog's placement is read before it opens and stored after it closes, whether it was
    // accepted or not.
    QByteArray record = frame ? frame->Opts().Placement(QStringLiteral("DlgJunctionPoint")) : QByteArray();
    const QString target = m_host ? m_host->PassiveFolder(m_panel) : QString();
    DlgNewLink dlg(folder, target, &record,
                   frame ? static_cast<QWidget*>(frame) : m_panel);
    dlg.SetCenterOn(m_panel);
    QObject::connect(&dlg, &DlgNewLink::helpRequested, m_panel, [this] {
        if (m_host) m_host->ShowHelp(Cmd::NewJunctionPoint);
    });
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (frame) frame->Opts().SetPlacement(QStringLiteral("DlgJunctionPoint"), record);
    if (!ok || dlg.LinkName().isEmpty()) return;
    // Selected once the listing has it.
    m_panel->SetPendingSelection(dlg.LinkName());
    m_panel->Refresh(false);
}
