/*
 * A file panel widget: a title label, a hidden-until-needed tab row, a folder tree beside a body
 * that holds the folder listing, and a status label. Navigate turns a target into m_pidl, and
 * ShowFolder puts a new iShellView for it into the body while the last fully read view stays
 * hidden as m_goodView. OnViewLoaded then either drops that old view or, when the new folder could
 * not be read, puts it back together with the saved history. Tabs park their listings in
 * PanelTabKeep objects between LeaveTab and EnterTab. OnCommand and OnUpdateCommand route command
 * ids to the host, the selection commands or the view, and SaveState writes the panel's state back
 * under its index.
 */
#include "panel/ViewFrame.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/Policies.h"
#include "corelib/RunFile.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "panel/ColumnSlots.h"
#include "panel/FolderBar.h"
#include "panel/FolderModel.h"
#include "panel/OpenWith.h"
#include "panel/SelectionCommands.h"
#include "ui/ElidedLabel.h"

#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QAbstractItemView>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QDateTime>
#include <QVBoxLayout>

#include <atomic>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// Each constructed panel takes the next number as m_index, so the first panel is 0 and the second
// is 1. That index picks its stored state, visited list, tabs, root slot and its own column slot
// (m_index + 1). ResetCounter restarts the numbering at 0.
std::atomic<int> g_panelCounter{0};
// Name of the dynamic property each view gets when its listing finishes loading, holding
// milliseconds since the epoch. EnterTab reads it back from a parked view to decide whether the
// folder must be read again.
constexpr const char* kListedAt = "vltrnListedAt";


// The history menus' text of a folder.
QString DisplayText(const PIDL& pidl) {
    const QString path = GetDisplayNameOf(pidl, iShellFolder::NameKind::ForParsing, *CurrentNsContext());
    // A file-system folder is shown by its parsing name (its path); any other folder is shown by
    // its normal display name.
    if (pidl.IsFileSystem()) return path;
    return GetDisplayNameOf(pidl, iShellFolder::NameKind::Normal, *CurrentNsContext());
}

// The keyboard is in the panel's folder tree: Enter and Tab act on the tree.
bool KeyboardInTree(const ViewFrame& panel) {
    return panel.FolderBarVisible() && panel.GetFolderBar()->TreeHasFocus();
}

// "&1 ", ... "&0 ", "&a " ... "&z ", then nothing.
QString MenuNumber(int n) {
    // n = 0 gives "&1 ", n = 8 gives "&9 ", n = 9 gives "&0 ", n = 10 gives "&a " and n = 35 gives
    // "&z ". From 36 on the entry has no mnemonic.
    if (n < 9) return QStringLiteral("&%1 ").arg(n + 1);
    if (n == 9) return QStringLiteral("&0 ");
    if (n < 36) return QStringLiteral("&%1 ").arg(QChar(u'a' + (n - 10)));
    return {};
}

}  // namespace

// The modifiers held right now. OnCommand reads them through the host so that Shift or Alt can
// change what FolderParent does.
Qt::KeyboardModifiers PanelHost::CommandModifiers() { return QApplication::keyboardModifiers(); }

void ViewFrame::ResetCounter() { g_panelCounter = 0; }

// An empty policy name never counts as on, so callers may pass "" for commands that no policy
// controls.
bool ViewFrame::PolicyOn(const QString& name) { return !name.isEmpty() && Policies::Get().IsOn(name, true); }

ViewFrame::ViewFrame(PanelHost* host, QWidget* parent, int historyLimit)
    : QWidget(parent), m_host(host), m_index(g_panelCounter++), m_state(m_index), m_history(historyLimit) {
    // The browser object is passed to every view that ShowFolder creates, so it must exist before
    // the first folder is shown.
    m_browser = std::make_unique<KorrinShellBrowser>(this);
    m_selection = std::make_unique<SelectionCommands>(this, host);
    // What the panel showed last time: the folder (when it still binds), the view mode,
    // the visited folders.
    m_state.Load();
    // Both filters are rebuilt from the stored strings so that IncludeItem works for the very
    // first listing.
    m_filter = ShellObjFilter(m_state.v.filterInclude, m_state.v.filterExclude, m_state.v.filterFlags);
    m_quick = ShellObjFilter::Quick(m_state.v.quickFilter);
    // The stored folder is used only when it still binds. Otherwise m_pidl keeps the value it was
    // built with, and Start falls back to the desktop if that does not bind either.
    if (iShellFolder::BindToAbs(m_state.v.folder)) m_pidl = m_state.v.folder;
    // These settings serve only the first view. Later views take their settings from the view they
    // replace, or from LeaveTab.
    m_startSettings.viewMode = int(m_state.v.viewMode);
    m_startSettings.flags = m_state.v.viewFlags;
    std::vector<PIDL> visited;
    int current = -1;
    // The visited list is put back only when it loads; otherwise the history starts empty.
    if (LoadVisited(m_index, &visited, &current)) m_history.SetVisited(std::move(visited), current);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new ElidedLabel(Qt::ElideMiddle, this);
    m_title->setContentsMargins(6, 3, 6, 3);
    m_title->setAutoFillBackground(true);
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);
    // The tab row stays hidden until TabsChanged decides from the tab count and the options that
    // it is wanted.
    m_tabRow = new CViewTab(this);
    m_tabRow->hide();
    layout->addWidget(m_tabRow);
    m_body = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The folder tree goes to the left of the body in the same row, and the body gets all of the
    // row's stretch.
    SetupFolderBar(row);
    row->addLayout(m_body, 1);
    layout->addLayout(row, 1);
    m_status = new ElidedLabel(Qt::ElideRight, this);
    m_status->setContentsMargins(6, 2, 6, 2);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    setFocusPolicy(Qt::StrongFocus);
    // Tab row actions are mirrored into m_tabs, which remains the authority; the row is redrawn
    // from it by TabsChanged.
    connect(m_tabRow, &QTabBar::currentChanged, this, [this](int i) { SwitchToTab(i); });
    connect(m_tabRow, &QTabBar::tabMoved, this, [this](int from, int to) { m_tabs.MoveTo(from, to); });
    connect(m_tabRow, &CViewTab::closeRequested, this, [this](int i) { CloseTab(i); });
    connect(m_tabRow, &CViewTab::newTabRequested, this, [this] {
        // The row's new-tab button duplicates the current tab and does nothing when there is none.
        if (m_tabs.Current() >= 0) DuplicateTab(m_tabs.Current());
    });
    connect(m_tabRow, &CViewTab::menuRequested, this, [this](int i, const QPoint& at) {
        QMenu menu(this);
        FillTabMenu(menu, i);
        menu.exec(at);
    });
    // The tip lookup guards against an index at or past the tab count, in case the row is asked
    // before it is mirrored again.
    m_tabRow->SetTipSource([this](int i) { return i < m_tabs.Count() ? TabTip(m_tabs.At(i).text) : QString(); });
    // Installed after all children exist; widgets added later, such as each new view, are caught
    // through ChildAdded in eventFilter.
    WatchChildren(this);
    UpdateTitle();
}

ViewFrame::~ViewFrame() = default;

// Puts the panel's filter on w and all of its descendants, so that a click on any child widget
// reaches eventFilter.
void ViewFrame::WatchChildren(QWidget* w) {
    // A press anywhere in the panel asks for activation.
    w->installEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
}

// The filter has three jobs: a mouse press in an inactive panel asks the host for activation;
// focus moving between the tree and the listing updates m_treeHasFocus and the title; a newly
// added child widget gets watched. The event is always passed on to the base class.
bool ViewFrame::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Covers every widget inside the folder tree, not only the tree itself.
    const bool inTree = m_folderBar && widget && m_folderBar->isAncestorOf(widget);
    if (event->type() == QEvent::MouseButtonPress && !m_active && m_host) {
        m_host->RequestActivation(this);
        // Activation hands the focus to the list; a click into the tree keeps it there.
        if (inTree && m_active) m_folderBar->FocusTree();
    }
    // Only focus entering the tree or the current view counts, and only when it changes sides;
    // focus on the title or the tab row leaves the state as it was.
    if (event->type() == QEvent::FocusIn && widget && (inTree || (m_view && m_view->isAncestorOf(widget))) &&
        inTree != m_treeHasFocus) {
        m_treeHasFocus = inTree;
        UpdateTitle();
    }
    if (event->type() == QEvent::ChildAdded) {
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) WatchChildren(w);
    }
    return QWidget::eventFilter(watched, event);
}

void ViewFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Focus given to the panel is passed on to the current listing with the same reason.
    if (m_view) m_view->setFocus(event->reason());
}

// The options reach the current view and every hidden view kept as a direct child (parked tab
// listings, the good view), so these already match when they are shown again.
void ViewFrame::SetViewOptions(const ViewOptions& options) {
    m_viewOptions = options;
    LayoutFolderBar();
    if (m_view) m_view->SetOptions(options);
    for (iShellView* kept : findChildren<iShellView*>(Qt::FindDirectChildrenOnly))
        if (kept != m_view) kept->SetOptions(options);
}

void ViewFrame::SetAppearance(const QColor& text, const QColor& back, const QFont& font) {
    m_text = text;
    m_back = back;
    m_font = font;
    // A default-constructed font means no custom font; the tab row and the views then use the
    // application font.
    m_customFont = font != QFont();
    m_tabRow->setFont(m_customFont ? m_font : QApplication::font());
    // Kept listings of other tabs as well.
    for (iShellView* view : findChildren<iShellView*>(Qt::FindDirectChildrenOnly)) {
        view->SetColors(m_text, m_back);
        view->SetViewFont(m_customFont ? m_font : QApplication::font());
    }
    if (m_folderBar) m_folderBar->SetAppearance(text, back, font);
}

// The target row is the current row plus delta, or, when there is no current row, the first row
// going forward and the last going back. With 5 rows and current row 4, delta +1 gives 5, which is
// not below 5, so false; with no current row and delta -1 it gives 4.
bool ViewFrame::CanStep(int delta) const {
    if (!m_view) return false;
    const int rows = m_view->Model()->rowCount();
    const QModelIndex cur = m_view->View()->Selection()->currentIndex();
    const int to = cur.isValid() ? cur.row() + delta : (delta > 0 ? 0 : rows - 1);
    return rows > 0 && to >= 0 && to < rows;
}

// Uses the same target row as CanStep, makes it the only selected row and scrolls it into view.
// Returns false and changes nothing when there is no view or the step leaves the list.
bool ViewFrame::Step(int delta) {
    if (!CanStep(delta)) return false;
    const QModelIndex cur = m_view->View()->Selection()->currentIndex();
    const int to = cur.isValid() ? cur.row() + delta : (delta > 0 ? 0 : m_view->Model()->rowCount() - 1);
    const QModelIndex index = m_view->Model()->index(to, 0);
    m_view->View()->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->View()->CurrentView()->scrollTo(index);
    return true;
}

void ViewFrame::Start(const std::optional<PIDL>& folder, const QByteArray& selectName) {
    // The folder asked for wins, then the folder restored by the constructor, then the desktop
    // when neither binds.
    PIDL start = folder.value_or(m_pidl);
    if (!iShellFolder::BindToAbs(start)) start = PIDL::Desktop();
    m_pidl = start;
    // An explicit name to select wins. The name stored at the last exit is used only when no
    // folder was given, that is when the last session's place is restored.
    if (!selectName.isEmpty())
        m_pendingSel = selectName;
    else if (!folder && !m_state.v.selected.isEmpty())
        m_pendingSel = QFile::encodeName(m_state.v.selected);
    m_prevPidl = PIDL::Desktop();
    // Tabs are loaded before the first folder is shown, so ShowFolder's FolderShown call finds the
    // tab list ready.
    LoadTabs();
    ShowFolder(true, true);
}

// Three modes: SBSP_PARENT goes up from m_pidl, SBSP_RELATIVE appends target to m_pidl, and
// otherwise target is an absolute folder. Asking for the folder already shown is not added to
// back/forward. When nothing binds the panel shows the desktop and the result is false; otherwise
// the result is ShowFolder's.
bool ViewFrame::Navigate(const PIDL& target, unsigned flags, bool activate, bool addToBackForward) {
    const bool parent = flags & SBSP_PARENT;
    const bool relative = !parent && (flags & SBSP_RELATIVE);
    if (!parent && !relative && PIDL::CompareAbs(target, m_pidl) == 0) addToBackForward = false;
    m_prevPidl = m_pidl;
    iShellFolder::Ptr bound;
    if (parent) {
        // An empty PIDL has no parent: nothing changes and the panel stays where it is.
        if (m_pidl.IsEmpty()) return false;
        m_pidl = m_pidl.Parent();
        bound = iShellFolder::BindToAbs(m_pidl);
    } else if (relative) {
        // A relative target is bound through the current folder first, and through the appended
        // absolute PIDL only when that fails.
        const iShellFolder::Ptr current = iShellFolder::BindToAbs(m_pidl);
        bound = current ? current->BindTo(target) : nullptr;
        m_pidl = m_pidl.Append(target);
        if (!bound) bound = iShellFolder::BindToAbs(m_pidl);
    } else {
        bound = iShellFolder::BindToAbs(target);
        // An absolute target that does not bind leaves m_pidl as it was until the fallback below
        // replaces it with the desktop.
        if (bound) m_pidl = target;
    }
    if (!bound) {
        m_pidl = PIDL::Desktop();
        ShowFolder(activate, addToBackForward);
        return false;
    }
    return ShowFolder(activate, addToBackForward);
}

bool ViewFrame::GoToSpecialFolder(int csidl, const QString& policy) {
    // A command switched off by its policy goes nowhere and reports false, as does a special
    // folder that has no PIDL here.
    if (PolicyOn(policy)) return false;
    const std::optional<PIDL> pidl = SpecialFolderPidl(csidl);
    if (!pidl) return false;
    // A name pending for the old folder must not be applied in the special folder.
    m_pendingSel.clear();
    return Navigate(*pidl, SBSP_ABSOLUTE, !m_treeHasFocus, true);
}

// Derives cached facts from m_pidl. m_fileSystem is also true for an empty PIDL. m_root is the
// mount point containing the folder, computed from the known mount points, and m_drive is the
// letter's offset from 'A' of the drive whose mount point is that root. Example: a drive lettered
// 'C' gives 2, and no matching drive gives -1.
void ViewFrame::Recompute() {
    m_path = m_pidl.IsFileSystem() ? m_pidl.Path() : QString();
    m_fileSystem = m_pidl.IsFileSystem() || m_pidl.IsEmpty();
    m_computer = m_pidl == PIDL::Computer();
    m_drive = -1;
    // The drive table's snapshot of the mount table: nothing is read here.
    const auto vols = CurrentNsContext()->volumes;
    m_root = m_pidl.IsFileSystem() ? PIDL::MakeRoot(m_pidl, vols ? vols->MountPoints()
                                                                   : std::vector<QByteArray>())
                                   : PIDL();
    if (m_pidl.IsFileSystem() && vols)
        for (const Drive& d : vols->Volumes())
            if (!d.letter.isNull() && PIDL::FromPath(d.mountPoint) == m_root) m_drive = d.letter.unicode() - u'A';
}

bool ViewFrame::ShowFolder(bool activate, bool addToBackForward) {
    // m_inShowFolder is set from here to the end of the method so that a nested call can be
    // detected.
    if (m_inShowFolder) {
        // Asked again while a folder is being shown (a message box pumps events): the
        // panel keeps showing what it says it shows, and goes on afterwards.
        const PIDL target = m_pidl;
        // m_pidl is set back to what the current view shows, or to the previous folder when there
        // is no view yet, so the panel's state matches the screen. The asked-for target is
        // navigated to afterwards through the event loop.
        m_pidl = m_view ? m_view->Folder() : m_prevPidl;
        QTimer::singleShot(0, this, [this, target, activate, addToBackForward] {
            Navigate(target, SBSP_ABSOLUTE, activate, addToBackForward);
        });
        return true;
    }
    m_inShowFolder = true;
    // A panel whose tree has focus never pulls the focus into the listing.
    if (m_treeHasFocus) activate = false;

    // Root restriction of this side.
    const Policies& pol = Policies::Get();
    const int slot = pol.RootSlotForPanel(m_index);
    // A panel bound to a restricted root slot cannot leave it: any folder outside the root is
    // replaced by the root itself.
    if (pol.IsRestrictedRootPath(slot) && !pol.IsUnderRoot(slot, m_pidl)) m_pidl = pol.GetRestrictedRootPidl(slot);

    // Settings carry over from the current view. Its view state is saved, the stream closed and
    // its columns stored in the panel's own slot before the view is replaced.
    FolderSettings settings = m_startSettings;
    if (m_view) {
        settings = m_view->GetCurrentInfo();
        m_view->SaveViewState();
        m_stream.Close();
        StoreColumns(m_index + 1);
    }
    Recompute();

    // The view is parented to the panel, so the panel deletes it unless deleteLater runs first.
    auto* view = new iShellView(m_pidl, m_browser.get(), settings, this);
    view->SetOptions(m_viewOptions);
    if (m_text.isValid() || m_back.isValid()) view->SetColors(m_text, m_back);
    if (m_customFont) view->SetViewFont(m_font);
    FolderModel* model = view->Model();
    // The lambda captures this view, so OnViewLoaded can ignore a view that has been replaced
    // since.
    connect(model, &FolderModel::loaded, this, [this, view](int error) {
        // When the listing was made: a tab coming back compares it with the folder's change time.
        view->setProperty(kListedAt, QDateTime::currentMSecsSinceEpoch());
        OnViewLoaded(view, error);
    });
    connect(model, &FolderModel::loadingChanged, this, [this] { UpdateStatus(); });
    // Renames are reported with the folder's native path so listeners can match them against their
    // own folders.
    connect(model, &FolderModel::renamed, this, [this, model](const QByteArray& oldName, const QByteArray& newName) {
        Q_EMIT itemRenamed(model->FolderPidl().NativePath(), oldName, newName);
    });
    // Rows that come in during loading apply the pending name as soon as its row exists in the
    // current view, without waiting for the whole listing.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, view] {
        if (view == m_view && !m_pendingSel.isEmpty() && view->Model()->RowOfName(m_pendingSel) >= 0)
            ApplyPendingSelection();
        UpdateStatus();
    });
    connect(view, &iShellView::renamingChanged, this, [this](bool on) { if (m_host) m_host->SetRenaming(on); });

    // The new view takes the focus before the old one hides: hiding a focused widget
    // would pass the focus on to the other panel.
    m_body->addWidget(view);
    view->show();
    // Whether the old view holds the focus must be read before it is hidden below.
    const bool hadFocus = m_view && m_view->isAncestorOf(QApplication::focusWidget());
    if (m_active || hadFocus)
        view->Activate(activate || hadFocus ? iShellView::SVUIA_ACTIVATE_FOCUS : iShellView::SVUIA_ACTIVATE_NOFOCUS);

    // The view that showed a folder completely stays (hidden) until the new one could
    // read its folder, so that a folder that cannot be opened leaves it in place.
    if (m_view) {
        m_view->hide();
        // A fully read, error-free view becomes the good view (the previous good view is deleted)
        // and the history is saved as the state to return to. A view still loading or failed is
        // deleted unless it is the good view itself.
        if (!m_view->Model()->IsLoading() && m_view->Model()->Error() == 0) {
            if (m_goodView && m_goodView != m_view) m_goodView->deleteLater();
            m_goodView = m_view;
            m_historyBefore = m_history;
        } else if (m_view != m_goodView) {
            m_view->deleteLater();
        }
    }
    // Whether columns fit the width is read from the old view before m_view is replaced.
    const bool fitColumns = m_view && m_view->View()->ColumnsFit();
    m_view = view;
    // The panel's own column layout follows it from folder to folder; columns nobody
    // has sized go on sharing the panel's width.
    RestoreColumns(m_index + 1);
    if (fitColumns) view->View()->SetColumnsFit(true);

    // The third argument says whether a name is already waiting. When the history returns a
    // folder, its last id becomes the name to select.
    const std::optional<PIDL> child = m_history.RecordVisit(m_pidl, addToBackForward, !m_pendingSel.isEmpty());
    if (child) m_pendingSel = child->LastId();
    // With no name waiting, the first row gets the focus once the listing is complete.
    if (m_pendingSel.isEmpty()) m_firstItem = true;
    UpdateTitle();
    UpdateStatus();
    // The flag is cleared before tabs, signals and the host are told, so a navigation started by
    // any of them runs at once instead of being deferred.
    m_inShowFolder = false;
    m_tabs.FolderShown(m_pidl);
    TabsChanged();
    Q_EMIT folderChanged();
    if (m_host) m_host->PanelFolderChanged(this);
    return true;
}

// Results of replaced views are dropped. A listing counts as failed only when there is an error
// other than ECANCELED and no rows; a partial listing with rows counts as read. A new tab that
// fails is rolled back; otherwise a failure returns to the good view, or leaves for the root or
// the desktop when there is none.
void ViewFrame::OnViewLoaded(iShellView* view, int error) {
    if (view != m_view) return;
    const bool failed = error != 0 && error != ECANCELED && view->Model()->rowCount() == 0;
    // The new tab's folder could be read, so there is nothing left to roll back.
    if (!failed && view == m_newTab.view) m_newTab = {};
    if (failed && view == m_newTab.view) {
        // A new tab on a folder that cannot be read goes again: the panel is back on
        // the tab it came from, as it was.
        const NewTab taken = std::exchange(m_newTab, {});
        const QString where = DisplayText(view->Folder());
        const QString why = view->Model()->ErrorText();
        // The tab list goes back to the previous tab; the error message follows and the method
        // returns without the fallbacks below.
        m_tabs.Rollback(taken.id, taken.previous);
        TabsChanged();
        MsgText(QStringLiteral("%1\n\n%2").arg(where, why.isEmpty() ? SystemErrorText(error) : why),
                MB_OK | MB_ICONERROR, this);
        return;
    }
    if (!failed) {
        // The listing is good, so the view kept for a fallback is no longer needed.
        if (m_goodView && m_goodView != view) m_goodView->deleteLater();
        m_goodView = nullptr;
        ApplyPendingSelection();
        UpdateStatus();
        return;
    }
    const QString where = DisplayText(view->Folder());
    if (m_goodView) {
        // Back to the folder that was shown, as if nothing had happened: the old view
        // still has its selection and focus.
        m_view = m_goodView;
        // m_goodView is cleared so the restored view is not deleted as an old good view later.
        m_goodView = nullptr;
        m_view->show();
        // If the failed view held the focus, the restored view takes it before the failed one is
        // hidden.
        if (view->isAncestorOf(QApplication::focusWidget())) m_view->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
        view->hide();
        view->deleteLater();
        m_pidl = m_view->Folder();
        // The history goes back to the snapshot saved when the good view was kept, undoing the
        // failed visit.
        m_history = m_historyBefore;
        Recompute();
        if (m_active) m_view->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
        m_pendingSel.clear();
        UpdateTitle();
        UpdateStatus();
        m_tabs.FolderShown(m_pidl);
        TabsChanged();
        Q_EMIT folderChanged();
        if (m_host) m_host->PanelFolderChanged(this);
    } else if (!m_pidl.IsEmpty()) {
        // Nothing to go back to: the folder vanished under a refresh or at the start.
        const PIDL root = m_pidl.IsFileSystem() ? m_root : PIDL::Desktop();
        // Deferred through the event loop so the navigation runs after this handler. Already at
        // the root, the desktop is tried instead; the step is not added to back/forward.
        QTimer::singleShot(0, this, [this, root] {
            Navigate(root == m_pidl ? PIDL::Desktop() : root, SBSP_ABSOLUTE, m_active, false);
        });
    }
    // Every failure except a new tab's ends in this message: the folder's text, then the model's
    // error text or else the system text for the error code.
    const QString why = view->Model()->ErrorText();
    MsgText(QStringLiteral("%1\n\n%2").arg(where, why.isEmpty() ? SystemErrorText(error) : why), MB_OK | MB_ICONERROR,
            this);
}

// Does nothing without a view or without rows. The pending name is taken exactly once, even when
// it cannot be found. If the name is not in the listing, the first row is chosen instead, but only
// once loading is over.
void ViewFrame::ApplyPendingSelection() {
    if (!m_view || m_view->Model()->rowCount() == 0) return;
    if (!m_pendingSel.isEmpty()) {
        const QByteArray name = std::exchange(m_pendingSel, {});
        // Read again with the selection kept: the view has put it back around this item.
        const PIDL focused = m_view->FocusedItem();
        // After a refresh with the selection kept, the view already focuses the named item with
        // something selected; that selection is left as it is.
        if (!focused.IsEmpty() && focused.LastId() == name && m_view->SelectedCount() > 0) {
            m_firstItem = false;
            return;
        }
        m_view->View()->Selection()->clear();
        if (m_view->HighlightItem(name, iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED |
                                            iShellView::SVSI_ENSUREVISIBLE | iShellView::SVSI_DESELECTOTHERS))
            m_firstItem = false;
        else
            m_firstItem = true;
    }
    // m_firstItem stays set while the folder is still loading, so a later call chooses the first
    // row once the listing is complete.
    if (m_firstItem && !m_view->Model()->IsLoading()) {
        m_firstItem = false;
        const QModelIndex first = m_view->Model()->index(0, 0);
        m_view->View()->Selection()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->View()->CurrentView()->scrollTo(first);
    }
}

void ViewFrame::Refresh(bool reselect) {
    if (!m_view) return;
    // The focused name is remembered only when something is selected; the loading handlers apply
    // it again once the new rows arrive.
    if (reselect && m_view->SelectedCount() > 0) {
        const PIDL focused = m_view->FocusedItem();
        if (!focused.IsEmpty()) m_pendingSel = focused.LastId();
    }
    m_view->Refresh();
    if (FolderBarVisible()) m_folderBar->Refresh();
}

bool ViewFrame::GoRoot(bool addToBackForward) {
    // Only file-system folders have a root. m_root comes from Recompute, and ShowFolder is called
    // without binding, so a failed root is handled by OnViewLoaded.
    if (!m_pidl.IsFileSystem()) return false;
    m_prevPidl = m_pidl;
    m_pidl = m_root;
    m_pendingSel.clear();
    return ShowFolder(true, addToBackForward);
}

void ViewFrame::SetActive(bool on) {
    // Repeated calls with the same value do nothing, so activeChanged fires only on a real change.
    if (m_active == on) return;
    m_active = on;
    if (m_view) {
        if (on) {
            // Activating always takes the focus into the listing, so the tree is no longer the
            // focused side.
            m_view->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
            m_treeHasFocus = false;
        } else {
            m_view->Activate(iShellView::SVUIA_DEACTIVATE);
        }
    }
    UpdateTitle();
    Q_EMIT activeChanged(on);
}

void ViewFrame::UpdateTitle() {
    QString text = DisplayText(m_pidl);
    // The filter in force: the quick filter's mask, or '#' for the panel filter.
    const QString filter = !m_state.v.quickFilter.isEmpty() ? m_state.v.quickFilter
                           : m_state.v.filterEnabled        ? QStringLiteral("#")
                                                            : QString();
    if (!filter.isEmpty()) text += (text.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + filter;
    // Shown while the current view is still reading its folder.
    if (m_view && m_view->Model()->IsLoading()) text += QStringLiteral("  (loading...)");
    m_title->setText(text);
    // From the active group: a panel that was hidden and disabled must not keep gray text.
    const QPalette base = palette();
    QPalette p = base;
    // The focus in the folder tree gives the title the look of a window without it.
    p.setColor(QPalette::Window, base.color(m_treeHasFocus ? QPalette::Inactive : QPalette::Active,
                                            m_active ? QPalette::Highlight : QPalette::Mid));
    p.setColor(QPalette::WindowText, base.color(QPalette::Active, m_active ? QPalette::HighlightedText : QPalette::Text));
    m_title->setPalette(p);
    QFont f = m_title->font();
    f.setBold(m_active);
    // Bold marks the active panel.
    m_title->setFont(f);
}

void ViewFrame::UpdateStatus() {
    // The title is refreshed too, since it shows the loading state.
    UpdateTitle();
    if (!m_view) return;
    const int items = ItemCount();
    const int selected = SelectedCount();
    // Example: 3 selected of 40 gives "3 of 40 item(s) selected"; none gives "40 item(s)".
    QString text = selected ? QStringLiteral("%1 of %2 item(s) selected").arg(selected).arg(items)
                            : QStringLiteral("%1 item(s)").arg(items);
    if (m_view->Model()->IsLoading()) text += QStringLiteral(" - reading the folder...");
    // A text set by ShowStatusText replaces the counts until a selection change clears it.
    if (!m_statusText.isEmpty()) text = m_statusText;
    m_status->setText(text);
}

void ViewFrame::ShowStatusText(const QString& text) {
    m_statusText = text;
    UpdateStatus();
}

QWidget* ViewFrame::StatusBar() { return m_status; }
QWidget* ViewFrame::TitleBar() const { return m_title; }

bool ViewFrame::IsLoading() const { return m_view && m_view->Model()->IsLoading(); }
// Both counts are 0 when no view exists yet.
int ViewFrame::SelectedCount() const { return m_view ? m_view->SelectedCount() : 0; }
int ViewFrame::ItemCount() const { return m_view ? m_view->Model()->rowCount() : 0; }

void ViewFrame::BrowseTo(const PIDL& pidl, unsigned flags) {
    // Only a panel that is or may become the active one browses for its view.
    if (!m_active && !(m_host && m_host->RequestActivation(this))) return;
    Navigate(pidl, flags, true, true);
}

RegStream* ViewFrame::ViewStateStream(int mode) {
    // While the old view saves its state, m_pidl may already be the new folder; writing then goes
    // to the folder the view really shows. Mode 0 reads and any other value writes.
    const PIDL folder = m_view && m_view->Folder() != m_pidl && mode != RegStream::Read ? m_view->Folder() : m_pidl;
    const RegStream::Mode m = mode == 0 ? RegStream::Read : RegStream::Write;
    // File-system folders share one stream per panel; other folders each have their own. Whatever
    // stream m_stream held before is replaced.
    m_stream = folder.IsFileSystem() ? RegStream::OpenFileSys(m_index, m) : RegStream::Open(folder, m);
    return &m_stream;
}

void ViewFrame::OnViewActivated() {
    // Activity in the view of an inactive panel asks for activation; the result is not checked.
    if (!m_active && m_host) m_host->RequestActivation(this);
}

void ViewFrame::OnDefaultCommand() {
    // A view in a panel that may not become active opens nothing.
    if (!m_active && !(m_host && m_host->RequestActivation(this))) return;
    // Opening goes through the host as a posted command rather than running here.
    if (m_host) m_host->PostCommand(Cmd::OpenSelection);
}

void ViewFrame::OnSelectionChanged() {
    // Any selection change drops a text set by ShowStatusText.
    m_statusText.clear();
    UpdateStatus();
}

bool ViewFrame::IncludeItem(const Entry& e, quint32 kinds) {
    // Links to hidden compatibility folders have no counterpart here: nothing is left
    // out without a filter.
    if (!m_state.v.quickFilter.isEmpty()) return m_quick.Match(e.displayName, kinds);
    if (m_state.v.filterEnabled && m_filter.IsInUse()) return m_filter.Match(e.displayName, kinds);
    return true;
}

void ViewFrame::SetQuickFilter(const QString& mask) {
    // Setting the same mask again neither refilters nor refreshes.
    if (mask == m_state.v.quickFilter) return;
    m_state.v.quickFilter = mask;
    m_quick = ShellObjFilter::Quick(mask);
    ApplyFilters();
}

void ViewFrame::SetFilterOn(bool on) {
    if (on == m_state.v.filterEnabled) return;
    m_state.v.filterEnabled = on;
    ApplyFilters();
}

void ViewFrame::SetPanelFilter(const QString& include, const QString& exclude, quint32 flags) {
    // The stored strings and flags are read back from the filter as it parsed them. The filter
    // counts as on only when in use, and setting it clears the quick filter.
    m_filter = ShellObjFilter(include, exclude, flags);
    m_filter.GetFilters(&m_state.v.filterInclude, &m_state.v.filterExclude);
    m_state.v.filterFlags = m_filter.GetFlag();
    m_state.v.filterEnabled = m_filter.IsInUse();
    m_state.v.quickFilter.clear();
    m_quick = ShellObjFilter();
    ApplyFilters();
}

void ViewFrame::RemoveFilter() {
    // Both filters are switched off; the panel filter's patterns remain stored for later.
    m_state.v.filterEnabled = false;
    m_state.v.quickFilter.clear();
    m_quick = ShellObjFilter();
    ApplyFilters();
}

bool ViewFrame::CanRemoveFilter() const {
    // The panel filter counts only in file-system folders; a quick filter counts anywhere.
    return (m_fileSystem && m_state.v.filterEnabled) || !m_state.v.quickFilter.isEmpty();
}

void ViewFrame::ApplyFilters() {
    ++m_filterGeneration;  // kept listings of other tabs follow when they are shown again
    // The current listing filters again at once, and the tree follows the hidden-item rule.
    if (m_view) m_view->Model()->Refilter();
    if (m_folderBar) m_folderBar->SetShowHidden(TreeShowsHidden());
    UpdateStatus();
}

void ViewFrame::OnViewCommand(int command) {
    // The view's Delete, Undo and New Folder are the main window's commands; Paste
    // copies or moves what the clipboard holds into this folder.
    if (!m_host) return;
    switch (command) {
        case iShellView::CmdDelete: m_host->PostCommand(Cmd::Delete); break;
        case iShellView::CmdUndo: m_host->PostCommand(Cmd::Undo); break;
        case iShellView::CmdPaste: m_host->PasteInto(this); break;
        case iShellView::CmdMoveTo: m_host->PostCommand(Cmd::Move); break;
        case iShellView::CmdCopyTo: m_host->PostCommand(Cmd::Copy); break;
        case iShellView::CmdNewFolder: m_host->PostCommand(Cmd::NewFolder); break;
        default: break;
    }
}

// ---- selection --------------------------------------------------------------------

SELECTED_DATA ViewFrame::GetSelectionData() const {
    // Items that are not in the file system or are dangling links go to invalid. Folder-like items
    // go to folders and the rest to files. Items directly in this folder are listed by name,
    // others by full path. An empty display name falls back to the path.
    SELECTED_DATA d;
    d.folderPath = m_path;
    // A folder outside the file system has no path, so its normal display name is given instead.
    if (m_path.isEmpty()) d.shellName = GetDisplayNameOf(m_pidl, iShellFolder::NameKind::Normal, *CurrentNsContext());
    if (!m_view) return d;
    const FolderModel* model = m_view->Model();
    for (int row : m_view->SelectedRows()) {
        const Entry& e = model->EntryAt(row);
        const PIDL p = model->PidlAt(row);
        const QString name = e.displayName.isEmpty() ? p.Path() : e.displayName;
        if (!p.IsFileSystem() || e.type == EntryType::DanglingLink) {
            d.invalid << name;
        } else if (e.IsFolderLike()) {
            d.folders << (p.Parent() == m_pidl ? name : p.Path());
            ++d.folderCount;
        } else {
            d.files << (p.Parent() == m_pidl ? name : p.Path());
            ++d.fileCount;
        }
    }
    return d;
}

bool ViewFrame::ValidateSelection(SELECTED_DATA& d, const QString& verbIn) const {
    // Three outcomes: some invalid items beside valid ones ask whether to go on with the valid
    // ones; only invalid items refuse; nothing selected in a folder without a path asks for a
    // selection. Example: 2 invalid and 3 valid ask about "the 3 remaining item(s)".
    const QString verb = verbIn.isEmpty() ? QStringLiteral("perform this command") : verbIn;
    const int valid = d.fileCount + d.folderCount;
    const QString bad = d.invalid.join(QStringLiteral(", "));
    if (!d.invalid.isEmpty() && valid > 0)
        return MsgText(QStringLiteral("Cannot %1 in:\n\n%2\n\nContinue in the %3 remaining item(s) you've selected?")
                           .arg(verb, bad)
                           .arg(valid),
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
    if (!d.invalid.isEmpty()) {
        MsgText(QStringLiteral("Cannot %1 in:\n\n%2\n\nChange the selection and try again.").arg(verb, bad),
                MB_OK | MB_ICONERROR);
        return false;
    }
    if (valid == 0 && d.folderPath.isEmpty()) {
        MsgText(QStringLiteral("Please select the item(s) in which to %1 and try again.").arg(verb),
                MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

bool ViewFrame::SelectByName(const QString& name) {
    if (!m_view) return false;
    // The name is turned into file-name bytes, as the model's names are stored.
    const QByteArray bytes = QFile::encodeName(name);
    // The exact name first; another case only when nothing matches exactly.
    int row = m_view->Model()->RowOfName(bytes);
    // The case-insensitive pass takes the first row whose display name matches.
    if (row < 0)
        for (int r = 0; r < m_view->Model()->rowCount(); ++r)
            if (m_view->Model()->EntryAt(r).displayName.compare(name, Qt::CaseInsensitive) == 0) {
                row = r;
                break;
            }
    if (row < 0) return false;
    // The row's raw name is passed, not the text asked for, so a case-only match still highlights.
    return m_view->HighlightItem(m_view->Model()->EntryAt(row).name,
                                 iShellView::SVSI_SELECT | iShellView::SVSI_DESELECTOTHERS | iShellView::SVSI_FOCUSED |
                                     iShellView::SVSI_ENSUREVISIBLE);
}

void ViewFrame::GoToFile(const QString& path, bool openInEditor) {
    const PIDL file = PIDL::FromPath(path);
    // Paths that are not in the file system are ignored.
    if (!file.IsFileSystem()) return;
    if (file.Parent() != m_pidl) {
        // The file's name is selected when its folder's rows come in.
        m_pendingSel = file.LastId();
        Navigate(file.Parent(), SBSP_ABSOLUTE, true, true);
        if (openInEditor) {
            // After the listing: select, then hand it to the editor.
            QPointer<ViewFrame> self(this);
            // Single-shot: the editor command is posted once, after the first load of the model
            // current after Navigate. QPointer guards against the panel going away before that.
            connect(m_view->Model(), &FolderModel::loaded, this, [self] { if (self && self->m_host) self->m_host->PostCommand(Cmd::QuickEdit); },
                    Qt::SingleShotConnection);
        }
        return;
    }
    // In the current folder, the file is selected and edited at once.
    SelectByName(QFile::decodeName(file.LastId()));
    if (openInEditor && m_host) m_host->PostCommand(Cmd::QuickEdit);
}

// ---- opening ----------------------------------------------------------------------

void ViewFrame::OpenSelected() {
    // With nothing selected, the view's own "open" verb runs. Several items need a yes to the
    // confirmation with their count. The first item alone decides: a real folder is browsed, a
    // link is followed in a worker, and anything else is run.
    if (!m_view) return;
    const QList<PIDL> items = m_view->Selection();
    if (items.isEmpty()) {
        m_view->InvokeCtxMenuCmd(QStringLiteral("open"));
        return;
    }
    if (items.size() > 1 && MsgFmt(2016, MB_YESNO | MB_ICONQUESTION, int(items.size())) != IDYES) return;
    const FolderModel* model = m_view->Model();
    const int row = model->RowOfPidl(items.front());
    // The first item may have left the model since the selection was read; nothing happens then.
    if (row < 0) return;
    const Entry& first = model->EntryAt(row);
    if (m_pidl == PIDL::Trash()) return;  // trashed objects are restored, not opened
    if (first.IsFolderLike() && !first.IsLink()) {
        // A direct child is opened relatively by its last id; anything else is opened by its
        // absolute PIDL.
        if (items.front().Parent() == m_pidl)
            Navigate(PIDL(QList<QByteArray>{items.front().LastId()}), SBSP_RELATIVE, true, true);
        else
            Navigate(items.front(), SBSP_ABSOLUTE, true, true);
        return;
    }
    if (first.IsLink() && items.front().IsFileSystem()) {
        // Where the link leads is asked in a worker: its target may be on a slow volume.
        const QByteArray link = items.front().NativePath();
        struct Target {
            QByteArray path;
            bool folder = false;
        };
        // The MayHang lane takes blocking work. The second function gets the worker's Target with
        // this panel as its context.
        const Executor::Handle task = Executor::Current().Run(
            QStringLiteral("follow ") + QFile::decodeName(link), Executor::Lane::MayHang,
            [link](const Executor::Task&) {
                Target t;
                char buf[PATH_MAX];
                // realpath resolves every link in the chain. If it fails, path stays empty and
                // folder false, so the items are run as they are.
                if (realpath(link.constData(), buf)) {
                    struct stat st;
                    t.path = buf;
                    t.folder = stat(buf, &st) == 0 && S_ISDIR(st.st_mode);
                }
                return t;
            },
            this, [this, items](const Target& t) {
                if (t.folder)
                    Navigate(PIDL::FromNativePath(t.path), SBSP_ABSOLUTE, true, true);
                else
                    RunItems(items);
            });
        // A task that could not start is reported at once.
        if (!task) MsgText(task.Error(), MB_OK | MB_ICONERROR, this);
        return;
    }
    RunItems(items);
}

// Each item is opened in a worker in the folder shown when the call was made. Errors from starting
// are collected and shown in one posted step, which also restores the wait cursor. Failures
// reported later by the opener are posted one by one to ReportOpenFailure, unless the panel has
// gone.
void ViewFrame::RunItems(const QList<PIDL>& items) {
    if (items.isEmpty()) return;
    const QString dir = m_path;
    QPointer<ViewFrame> self(this);
    // Opening looks into the file: never on the GUI thread.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("open ") + items.front().Path(), Executor::Lane::MayHang, [self, items, dir](const Executor::Task& task) {
        QStringList errors;
        for (const PIDL& item : items) {
            QString error;
            const QString name = GetDisplayNameOf(item, iShellFolder::NameKind::ForParsing, *CurrentNsContext());
            // The desktop's opener may still fail once it runs: that is said too.
            const auto failed = [post = task.GetPoster(), self, name, path = item.Path(), dir](const OpenFailure& f) {
                post([self, name, path, dir, f] {
                    if (self) ReportOpenFailure(self, name, path, dir, f);
                });
            };
            if (!RunPidl(item, dir, &error, failed)) errors << QStringLiteral("%1\n\n%2").arg(name, error);
        }
        task.Post([self, errors] {
            QApplication::restoreOverrideCursor();
            for (const QString& e : errors) MsgText(e, MB_OK | MB_ICONERROR, self.data());
        });
    });
    // When the task does not start, the wait cursor is never set, so the posted restore cannot run
    // unmatched.
    if (!started) {
        MsgText(started.Error(), MB_OK | MB_ICONERROR, this);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// ---- history menus ----------------------------------------------------------------

void ViewFrame::FillHistoryMenu(QMenu& menu) {
    const bool numbered = m_host && m_host->NumberedMenus();
    // Copied first, since removals below change the history's own list.
    std::vector<PIDL> list = m_history.Visited();
    // Entries without a text are dropped from the list itself.
    for (int i = int(list.size()) - 1; i >= 0; --i)
        if (DisplayText(list[size_t(i)]).isEmpty()) m_history.RemoveVisited(i);
    const std::vector<PIDL>& visited = m_history.Visited();
    // At most 100 entries; numbering marks the first 36 when the host asks for numbered menus.
    for (int n = 0; n < int(visited.size()) && n < 100; ++n) {
        QAction* a = menu.addAction((numbered ? MenuNumber(n) : QString()) + DisplayText(visited[size_t(n)]));
        a->setData(Cmd::HistoryItemFirst + n);
        if (n == m_history.VisitedPos()) menu.setDefaultAction(a);
        connect(a, &QAction::triggered, this, [this, n] {
            const int old = m_history.VisitedPos();
            if (!m_history.SetVisitedPos(n)) return;
            // The position moves first; if the folder cannot be shown, the old position is put
            // back.
            if (!Navigate(m_history.Visited()[size_t(n)], SBSP_ABSOLUTE, true, true)) m_history.SetVisitedPos(old);
        });
    }
    AddClearHistory(menu);
}

void ViewFrame::FillBackForwardMenu(QMenu& menu, bool back) {
    // Walks outward from the current position, to lower indices for back and higher for forward,
    // up to the last history item id. Entries without a text are skipped but stay in the list.
    // Choosing one sets the position and navigates without adding to back/forward.
    const std::vector<PIDL>& list = m_history.BackForward();
    const int pos = m_history.BackForwardPos();
    int id = Cmd::HistoryItemFirst;
    for (int i = back ? pos - 1 : pos + 1; i >= 0 && i < int(list.size()) && id <= Cmd::HistoryItemLast; i += back ? -1 : 1) {
        const QString text = DisplayText(list[size_t(i)]);
        if (text.isEmpty()) continue;
        QAction* a = menu.addAction(text);
        a->setData(id++);
        connect(a, &QAction::triggered, this, [this, i] {
            if (m_history.SetBackForwardPos(i))
                Navigate(m_history.BackForward()[size_t(i)], SBSP_ABSOLUTE, !m_treeHasFocus, false);
        });
    }
    AddClearHistory(menu);
}

void ViewFrame::FillViewMenu(QMenu& menu) {
    if (!m_view) return;
    // Parented to the menu, so the group goes away with it and its items stay exclusive.
    auto* group = new QActionGroup(&menu);
    // The entry for the current view mode is checked.
    const int checked = FolderView::CheckedMenuId(m_view->View()->CurrentMode());
    for (const FolderView::MenuEntry& e : FolderView::ViewMenu()) {
        QAction* a = menu.addAction(QString::fromUtf8(e.text));
        a->setData(e.menuId);
        a->setCheckable(true);
        a->setChecked(e.menuId == checked);
        group->addAction(a);
        const int command = e.command;
        connect(a, &QAction::triggered, this, [this, command] {
            if (!m_view) return;
            m_view->OnCommand(command);
            // Details brings the panel's stored columns back.
            if (command == Cmd::ViewModeDetails && m_host) m_host->PostCommand(Cmd::RestoreOwnColumns);
        });
    }
}

void ViewFrame::ShowViewMenu() {
    // All popups open under the panel's title.
    QMenu menu(this);
    FillViewMenu(menu);
    menu.exec(m_title->mapToGlobal(QPoint(0, m_title->height())));
}

void ViewFrame::AddClearHistory(QMenu& menu) {
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("&Clear History..."));
    clear->setData(Cmd::ClearHistory);
    // Enabled only when there is history to clear, and clearing needs a yes first.
    clear->setEnabled(m_history.CanClear());
    connect(clear, &QAction::triggered, this, [this] {
        if (Msg(2010, MB_YESNO | MB_ICONQUESTION) == IDYES) m_history.Clear();
    });
}

void ViewFrame::ShowHistoryMenu(int id) {
    QMenu menu(this);
    if (id == Cmd::History)
        FillHistoryMenu(menu);
    else
        FillBackForwardMenu(menu, id == Cmd::BackList);
    menu.exec(m_title->mapToGlobal(QPoint(0, m_title->height())));
}

// ---- tabs -------------------------------------------------------------------------

namespace {

// What a tab keeps while another one is shown.
struct PanelTabKeep : TabKeep {
    QPointer<iShellView> view;  // its listing, hidden
    std::vector<PIDL> back;     // its back/forward list
    // Position in back; -1 when the tab has never been left.
    int backPos = -1;
    // The panel's filter generation when the listing was parked; if it differs when the tab comes
    // back, the listing filters again.
    quint64 filterGeneration = 0;
    // Value of the panel's use clock when the tab was last left or entered; the smallest is the
    // least recently used.
    quint64 used = 0;
    // A closed tab takes its parked listing with it.
    ~PanelTabKeep() override {
        if (view) view->deleteLater();
    }
};

// Creates the keep on first use. The cast relies on any keep of this panel's tabs being a
// PanelTabKeep.
PanelTabKeep* KeepOf(TabItem& tab) {
    if (!tab.keep) tab.keep = std::make_shared<PanelTabKeep>();
    return static_cast<PanelTabKeep*>(tab.keep.get());
}

}  // namespace

QString ViewFrame::TabText(const PIDL& folder) const { return DisplayText(folder); }

QByteArray ViewFrame::FocusedName() const {
    if (!m_view) return {};
    const PIDL focused = m_view->FocusedItem();
    // An empty name when nothing is focused.
    return focused.IsEmpty() ? QByteArray() : focused.LastId();
}

void ViewFrame::LoadTabs() {
    // Runs once per panel, so a second Start does not reload the tabs.
    if (m_tabsLoaded) return;
    m_tabsLoaded = true;
    std::vector<PIDL> folders;
    int current = -1;
    // A list that does not decode is no list: the panel's folder gets the one tab.
    if (::LoadTabs(m_index, &folders, &current)) m_tabs.Load(std::move(folders), current);
    else m_tabs.RemoveAll();
}

void ViewFrame::SetTabOptions(bool disabled, bool alwaysShow) {
    m_tabsDisabled = disabled;
    m_alwaysShowTabs = alwaysShow;
    TabsChanged();
}

// Redraws the row from m_tabs and shows it only when RowVisible says so for the options and count;
// setVisible runs only on a real change.
void ViewFrame::TabsChanged() {
    m_tabRow->Mirror(m_tabs);
    const bool visible = TabList::RowVisible(m_tabsDisabled, m_alwaysShowTabs, m_tabs.Count());
    if (visible == m_tabRow->isHidden()) m_tabRow->setVisible(visible);
}

// Saves what the tab needs to come back: focused name, back/forward list and use time. Any listing
// parked for it earlier is dropped. The current view saves its state and columns and lends its
// settings to the next view. It is parked only when it has no error and still shows the tab's
// folder; m_parkedOut then tells EnterTab not to delete it.
void ViewFrame::LeaveTab(TabItem& tab) {
    m_newTab = {};
    tab.remembered = FocusedName();
    PanelTabKeep* keep = KeepOf(tab);
    keep->back = m_history.BackForward();
    keep->backPos = m_history.BackForwardPos();
    keep->used = ++m_useClock;
    if (keep->view) keep->view->deleteLater();
    keep->view = nullptr;
    if (!m_view) return;
    m_view->SaveViewState();
    m_stream.Close();
    StoreColumns(m_index + 1);
    m_startSettings = m_view->GetCurrentInfo();
    // A listing that failed is not worth keeping; one still being read goes on.
    if (m_view->Model()->Error() == 0 && m_view->Folder() == tab.folder) {
        keep->view = m_view;
        keep->filterGeneration = m_filterGeneration;
        m_parkedOut = m_view;
    }
}

// Restores the tab's back/forward list, then either shows its parked listing at once or navigates
// to its folder with the remembered name. The outgoing view is hidden only after the incoming one
// has the focus and is deleted unless it was parked. Any kept good view is dropped first. Returns
// false only when that navigation fails.
bool ViewFrame::EnterTab(TabItem& tab) {
    m_newTab = {};
    QPointer<iShellView> out = m_view;
    const bool outKept = out && out == m_parkedOut;
    m_parkedOut = nullptr;
    if (m_goodView && m_goodView != out) m_goodView->deleteLater();
    m_goodView = nullptr;
    PanelTabKeep* keep = KeepOf(tab);
    keep->used = ++m_useClock;
    m_history.SetBackForward(keep->back, keep->backPos);
    const bool hadFocus = out && out->isAncestorOf(QApplication::focusWidget());

    // The view leaving goes only after the next one has the focus: hiding a focused
    // view would hand the focus to the other panel.
    const auto retire = [&] {
        if (!out || out == m_view) return;
        out->hide();
        if (!outKept) out->deleteLater();
    };
    QPointer<iShellView> kept = keep->view;
    keep->view = nullptr;
    bool ok = true;
    // A parked listing is reused only while it still shows the tab's folder without error;
    // otherwise it is deleted.
    if (kept && kept->Folder() == tab.folder && kept->Model()->Error() == 0) {
        m_view = kept;
        m_prevPidl = m_pidl;
        m_pidl = tab.folder;
        Recompute();
        // Filters changed while the tab was away are applied now.
        if (keep->filterGeneration != m_filterGeneration) kept->Model()->Refilter();
        kept->show();
        if (m_active || hadFocus) kept->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
        retire();
        m_pendingSel.clear();
        m_firstItem = false;
        // Recorded without adding to back/forward, since the restored list already has the folder;
        // the snapshot makes this the state to return to.
        m_history.RecordVisit(m_pidl, false, true);
        m_historyBefore = m_history;
        m_tabs.FolderShown(m_pidl);
        UpdateTitle();
        UpdateStatus();
        TabsChanged();
        Q_EMIT folderChanged();
        if (m_host) m_host->PanelFolderChanged(this);
        // The listing is shown at once; read again only when the folder changed since.
        if (const qint64 listedAt = kept->property(kListedAt).toLongLong(); listedAt > 0)
            CheckKeptListing(m_pidl, listedAt);
    } else {
        if (kept) kept->deleteLater();
        m_view = nullptr;
        m_pendingSel = tab.remembered;
        ok = Navigate(tab.folder, SBSP_ABSOLUTE, true, true);
        retire();
    }
    // Entering may leave one listing too many.
    TrimKeptListings();
    return ok;
}

// Reads the folder's change time in milliseconds in a worker, -1 when stat fails, and refreshes
// with the selection kept when the folder changed since the listing. Example: listed at 10 500 ms
// and changed at 10 000 ms on a file system with whole seconds gives 11 000 >= 10 500, so it
// refreshes.
void ViewFrame::CheckKeptListing(const PIDL& folder, qint64 listedAt) {
    if (!folder.IsFileSystem()) return;  // virtual folders are cheap and read on demand
    const QByteArray path = folder.NativePath();
    Executor::Current().Run(
        QStringLiteral("check ") + QFile::decodeName(path), Executor::Lane::MayHang,
        [path](const Executor::Task&) {
            struct stat st;
            if (::stat(path.constData(), &st) != 0) return qint64(-1);
            return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        },
        this, [this, folder, listedAt](qint64 changed) {
            // The result is ignored if another folder is shown by then or the view is already
            // reading again.
            if (!m_view || m_view->Folder() != folder || m_view->Model()->IsLoading()) return;
            // Coarse time stamps: a change within the second of the listing counts too.
            if (changed < 0 || changed + 1000 >= listedAt) Refresh(true);
        });
}

// Keeps at most kKeptListings parked listings across all tabs and deletes the least recently used.
// Example: with five kept and a limit of three, the two with the smallest used values go.
void ViewFrame::TrimKeptListings() {
    std::vector<PanelTabKeep*> kept;
    for (int i = 0; i < m_tabs.Count(); ++i)
        if (auto* keep = static_cast<PanelTabKeep*>(m_tabs.At(i).keep.get()); keep && keep->view) kept.push_back(keep);
    if (int(kept.size()) <= kKeptListings) return;
    std::sort(kept.begin(), kept.end(), [](const PanelTabKeep* a, const PanelTabKeep* b) { return a->used < b->used; });
    for (size_t i = 0; i + kKeptListings < kept.size(); ++i) {
        kept[i]->view->deleteLater();
        kept[i]->view = nullptr;
    }
}

// An empty function drops every parked listing; otherwise only those whose folder it accepts. Tabs
// keep their folders, so they are read again when entered.
void ViewFrame::ForgetTabListings(const std::function<bool(const PIDL&)>& which) {
    for (int i = 0; i < m_tabs.Count(); ++i) {
        auto* keep = static_cast<PanelTabKeep*>(m_tabs.At(i).keep.get());
        if (!keep || !keep->view || (which && !which(keep->view->Folder()))) continue;
        keep->view->deleteLater();
        keep->view = nullptr;
    }
}

bool ViewFrame::SwitchToTab(int i) {
    // An invalid or current index changes nothing but redraws the row, which keeps the row in step
    // after its own currentChanged.
    if (i < 0 || i >= m_tabs.Count() || i == m_tabs.Current()) {
        TabsChanged();
        return false;
    }
    const bool ok = m_tabs.Switch(i);
    TabsChanged();
    return ok;
}

bool ViewFrame::OpenInNewTab(const PIDL& folder) {
    // Refused when tabs are off or the policy forbids new tabs.
    if (m_tabsDisabled || PolicyOn(QStringLiteral("DisableMenuViewTabsOpenNewTab"))) return false;
    // 0 when there is no current tab to go back to.
    const quint64 previous = m_tabs.Current() >= 0 ? m_tabs.At(m_tabs.Current()).id : 0;
    const bool ok = m_tabs.OpenNew(folder);
    // Only a view still loading can still fail, so only then is the new tab recorded for
    // OnViewLoaded to roll back.
    if (ok && m_tabs.Current() >= 0 && m_view && m_view->Model()->IsLoading())
        m_newTab = {m_tabs.At(m_tabs.Current()).id, previous, m_view};
    TabsChanged();
    return ok;
}

bool ViewFrame::CloseTab(int i) {
    // Refused when tabs are off or the policy forbids closing; the tab row is redrawn only when
    // allowed.
    if (m_tabsDisabled || PolicyOn(QStringLiteral("DisableMenuViewTabsCloseTab"))) return false;
    const bool ok = m_tabs.Close(i);
    TabsChanged();
    return ok;
}

void ViewFrame::CloseOtherTabs(int keep) {
    // Only the policy is checked here, not whether tabs are off.
    if (PolicyOn(QStringLiteral("DisableMenuViewTabsCloseTab"))) return;
    m_tabs.CloseOthers(keep);
    TabsChanged();
}

bool ViewFrame::MoveTab(int i, int delta) {
    const bool ok = m_tabs.Move(i, delta);
    TabsChanged();
    return ok;
}

bool ViewFrame::DuplicateTab(int i) {
    if (m_tabsDisabled) return false;
    const bool ok = m_tabs.Duplicate(i);
    TabsChanged();
    return ok;
}

void ViewFrame::FillTabMenu(QMenu& menu, int i) {
    // The clicked tab becomes current first, and i is read back in case the switch did not happen.
    SwitchToTab(i);
    i = m_tabs.Current();
    // Closing needs tabs on and at least two tabs.
    const bool closable = !m_tabsDisabled && m_tabs.Count() >= 2;
    const auto add = [&](int id, const char* text, bool enabled, std::function<void()> run) {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, std::move(run));
    };
    add(14, "&Duplicate Tab", true, [this, i] {
        m_tabs.Duplicate(i);
        TabsChanged();
    });
    add(10, "&Close Tab", closable, [this, i] { CloseTab(i); });
    add(11, "Close &others", closable, [this, i] { CloseOtherTabs(i); });
    // Move left needs a tab before this one; Move right needs one after it.
    add(12, "Move &left", i > 0, [this, i] { MoveTab(i, -1); });
    add(13, "Move &right", i >= 0 && i < m_tabs.Count() - 1, [this, i] { MoveTab(i, 1); });
}

std::optional<PIDL> ViewFrame::NewTabTarget() const {
    // While the tree has the focus, the tree's folder is the target.
    if (m_treeHasFocus && m_treeTarget) return m_treeTarget();
    if (!m_view) return std::nullopt;
    const std::vector<int> rows = m_view->SelectedRows();
    // Exactly one selected row is needed; none or several give no target.
    if (rows.size() != 1) return std::nullopt;
    const Entry& e = m_view->Model()->EntryAt(rows.front());
    const PIDL item = m_view->Model()->PidlAt(rows.front());
    // A target outside the file system counts as a folder.
    if (!item.IsFileSystem() || e.IsFolderLike()) return item;
    return std::nullopt;
}

// ---- commands ---------------------------------------------------------------------

namespace {

// The commands that go to a special folder, and the policy that can switch each off.
struct SpecialFolderCommand {
    int id;
    int csidl;
    const char* policy;
};
// Both Computer commands share one policy; OnUpdateCommand gives ComputerButton no enabled rule.
constexpr SpecialFolderCommand kSpecialFolderCommands[] = {
    {Cmd::FolderComputer, CSIDL_DRIVES, "DisableMenuFolderComputer"},   {Cmd::ComputerButton, CSIDL_DRIVES, "DisableMenuFolderComputer"},
    {Cmd::FolderDesktop, CSIDL_DESKTOP, "DisableMenuFolderDesktop"},   {Cmd::FolderDocuments, CSIDL_PERSONAL, "DisableMenuFolderDocuments"},
    {Cmd::FolderNetwork, CSIDL_NETWORK, "DisableMenuFolderNetwork"},  {Cmd::FolderProfile, CSIDL_PROFILE, "DisableMenuFolderProfile"},
};

const SpecialFolderCommand* SpecialFolderCommandOf(int id) {
    for (const SpecialFolderCommand& c : kSpecialFolderCommands)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

bool ViewFrame::OnCommand(int id) {
    // Read once here, before any command changes the focus.
    const bool activate = !m_treeHasFocus;
    // Special folders come first, then the selection commands, then this switch, and last the view
    // for ids 0 to 32767.
    if (const SpecialFolderCommand* c = SpecialFolderCommandOf(id)) {
        GoToSpecialFolder(c->csidl, QString::fromLatin1(c->policy));
        return true;
    }
    if (m_selection->OnCommand(id)) return true;
    switch (id) {
        case Cmd::OpenSelected:
        case Cmd::OpenSelectedKey:
            if (m_host) m_host->PostCommand(Cmd::OpenSelection);
            return true;
        case Cmd::Execute:
            // Enter in the tree chooses the tree's folder unless the prompt holds text, which is
            // then handled as a switch.
            if (KeyboardInTree(*this) && !(m_host && m_host->PromptHasText())) {
                m_folderBar->ChooseCurrent();
                return true;
            }
            if (m_host) m_host->PostCommand(m_host->PromptHasText() ? Cmd::PromptSwitchTo : Cmd::OpenSelection);
            return true;
        case Cmd::OpenSelection:
            OpenSelected();
            return true;
        case Cmd::FolderParent:
        case Cmd::FolderParentKey: {
            // The key form goes up in the tree when the tree has the focus.
            if (id == Cmd::FolderParentKey && m_treeHasFocus && FolderBarVisible()) {
                m_folderBar->GoUp();
                return true;
            }
            const Qt::KeyboardModifiers mods = m_host ? m_host->CommandModifiers() : Qt::NoModifier;
            // Shift goes to the desktop and Alt to the root; both count as handled whatever the
            // result.
            if (id == Cmd::FolderParent && (mods & Qt::ShiftModifier)) return GoToSpecialFolder(CSIDL_DESKTOP, QStringLiteral("DisableMenuFolderDesktop")), true;
            if (id == Cmd::FolderParent && (mods & Qt::AltModifier)) return GoRoot(true), true;
            // At an empty PIDL there is no parent, and nothing happens.
            if (!m_pidl.IsEmpty()) Navigate({}, SBSP_PARENT, activate, true);
            return true;
        }
        case Cmd::FolderRoot:
            GoRoot(true);
            return true;
        case Cmd::FolderRootKey:
            // Not on a drive, or already at its root: the desktop. Otherwise the root, unless its
            // policy is on.
            if (m_drive < 0 || m_root == m_pidl)
                GoToSpecialFolder(CSIDL_DESKTOP, QStringLiteral("DisableMenuFolderDesktop"));
            else if (!PolicyOn(QStringLiteral("DisableMenuFolderRoot")))
                GoRoot(true);
            return true;
        case Cmd::FolderPrevious:
        case Cmd::FolderNext:
            // The history moves its own position; the step is not added to back/forward again.
            if (const std::optional<PIDL> to = m_history.Step(id == Cmd::FolderPrevious ? -1 : 1))
                Navigate(*to, SBSP_ABSOLUTE, activate, false);
            return true;
        case Cmd::History:
        case Cmd::BackList:
        case Cmd::ForwardList:
            ShowHistoryMenu(id);
            return true;
        case Cmd::RenameNext:
            // Tab while renaming: on to the next item's name (Shift: the previous one).
            if (m_view) m_view->OnQuickEditTabKey(QApplication::keyboardModifiers() & Qt::ShiftModifier);
            return true;
        case Cmd::ViewMenu:
            ShowViewMenu();
            return true;
        case Cmd::StoreColumns:
            // Slot 0 is shared by all panels; slot m_index + 1 is this panel's own.
            StoreColumns(0);
            return true;
        case Cmd::RestoreColumns:
            RestoreColumns(0);
            return true;
        case Cmd::RestoreOwnColumns:
            RestoreColumns(m_index + 1);
            return true;
        case Cmd::NewTab:
            if (const std::optional<PIDL> target = NewTabTarget()) OpenInNewTab(*target);
            return true;
        case Cmd::DuplicateTab:
            DuplicateTab(m_tabs.Current());
            return true;
        case Cmd::CloseTab:
            CloseTab(m_tabs.Current());
            return true;
        case Cmd::NextTab:
        case Cmd::NextTabByKeyCode:
        case Cmd::PreviousTab:
        case Cmd::PreviousTabByKeyCode: {
            // With tabs off or fewer than two, the command is swallowed.
            if (m_tabsDisabled || m_tabs.Count() < 2) return true;
            const bool next = id == Cmd::NextTab || id == Cmd::NextTabByKeyCode;
            // No current tab (-1) counts as the first.
            const int c = std::max(0, m_tabs.Current());
            SwitchToTab(next ? TabList::Next(c, m_tabs.Count()) : TabList::Previous(c, m_tabs.Count()));
            return true;
        }
        case Cmd::ShowFolderBar:
            // Passing the hidden flag toggles: a hidden tree is shown and a shown one hidden.
            ShowFolderBar(m_state.v.folderBarHidden);
            return true;
        case Cmd::SwitchToFolders:
            SwitchToFolders();
            return true;
        default:
            break;
    }
    // Any other id in range goes to the view; out of range or without a view it is not handled.
    if (id >= 0 && id <= 32767 && m_view) return m_view->OnCommand(id);
    return false;
}

// Sets enabled or checked for the ids it knows and returns true for them; other ids return false
// after the selection commands had their turn.
bool ViewFrame::OnUpdateCommand(CmdUI& ui) {
    // Enabled unless the panel is there already; ComputerButton has no rule of its own.
    if (const SpecialFolderCommand* c = SpecialFolderCommandOf(ui.id); c && ui.id != Cmd::ComputerButton) {
        // A special folder command is disabled while the panel already shows that folder.
        ui.enabled = !m_pidl.IsSpecialFolder(c->csidl);
        return true;
    }
    if (m_selection->OnUpdateCommand(ui)) return true;
    switch (ui.id) {
        case Cmd::SetFilter:
            ui.checked = m_state.v.filterEnabled;
            return true;
        case Cmd::ShowFolderBar:
            ui.checked = FolderBarVisible();
            return true;
        case Cmd::SwitchToFolders:
            ui.enabled = FolderBarVisible();
            return true;
        case Cmd::FolderParent:
        case Cmd::FolderParentKey:
            ui.enabled = !m_pidl.IsEmpty();
            return true;
        case Cmd::FolderRoot:
            ui.enabled = m_drive >= 0 && m_root != m_pidl;
            return true;
        case Cmd::FolderPrevious:
        case Cmd::BackList:
            ui.enabled = m_history.CanPrevious();
            return true;
        case Cmd::FolderNext:
        case Cmd::ForwardList:
            ui.enabled = m_history.CanNext();
            return true;
        case Cmd::StoreColumns:
        case Cmd::RestoreColumns: {
            // Column commands need a file-system folder in report view; Restore also needs the
            // shared slot 0 to hold columns.
            bool ok = m_view && m_view->Folder().IsFileSystem() && m_view->IsReportView();
            if (ui.id == Cmd::RestoreColumns) {
                const FrameOpts::ColumnSet* set = m_host ? m_host->ColumnSlot(0) : nullptr;
                ok = ok && set && set->count > 0;
            }
            ui.enabled = ok;
            return true;
        }
        case Cmd::NewTab:
            // New Tab is enabled only when NewTabTarget finds a folder.
            ui.enabled = !m_tabsDisabled && NewTabTarget().has_value();
            return true;
        case Cmd::DuplicateTab:
            ui.enabled = !m_tabsDisabled;
            return true;
        case Cmd::CloseTab:
        case Cmd::NextTab:
        case Cmd::NextTabByKeyCode:
        case Cmd::PreviousTab:
        case Cmd::PreviousTabByKeyCode:
            ui.enabled = !m_tabsDisabled && m_tabs.Count() >= 2;
            return true;
        default:
            return false;
    }
}

bool ViewFrame::FillDynamicMenu(int first, std::vector<CmdUI>& items) {
    // Only the column-copy menu is built here; the entries and their enabled states come from the
    // selection commands.
    if (first != Cmd::CopyColumnFirst) return false;
    for (const SelectionCommands::MenuEntry& e : m_selection->ColumnMenu()) {
        CmdUI ui;
        ui.id = e.id;
        ui.text = e.text;
        ui.enabled = e.enabled;
        items.push_back(ui);
    }
    return true;
}

bool ViewFrame::FillDropDownMenu(QMenu* menu, int command) {
    switch (command) {
        case Cmd::History:
            FillHistoryMenu(*menu);
            return true;
        case Cmd::BackList:
        case Cmd::ForwardList:
            FillBackForwardMenu(*menu, command == Cmd::BackList);
            return true;
        case Cmd::ViewMenu:
            // The groups of the last times the menu opened go with their items.
            qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
            FillViewMenu(*menu);
            return true;
        case Cmd::DrivesMenu: {
            // The drive table's snapshot: nothing is read here.
            const auto vols = CurrentNsContext()->volumes;
            // Without a drive table the menu is not filled.
            if (!vols) return false;
            for (const Drive& d : vols->Volumes()) {
                QAction* a = menu->addAction(d.displayName.isEmpty() ? d.mountPoint : d.displayName);
                // Only lettered drives get a command id: 'C' gives DriveFirst + 2.
                if (!d.letter.isNull()) a->setData(Cmd::DriveFirst + (d.letter.unicode() - u'A'));
                const PIDL root = PIDL::FromPath(d.mountPoint);
                connect(a, &QAction::triggered, this, [this, root] { Navigate(root, SBSP_ABSOLUTE, !m_treeHasFocus, true); });
            }
            // False when no drive was listed.
            return !menu->isEmpty();
        }
        default:
            return false;
    }
}

// Saves the view's column widths and sort keys in the given slot. Refused without a slot, a view,
// a file-system folder or report view.
bool ViewFrame::StoreColumns(int slot) {
    FrameOpts::ColumnSet* set = m_host ? m_host->ColumnSlot(slot) : nullptr;
    if (!set || !m_view || !m_view->Folder().IsFileSystem() || !m_view->IsReportView()) return false;
    ColumnLayout layout;
    layout.columns = m_view->ColumnWidths();
    layout.sort = m_view->SortKeys();
    *set = EncodeColumns(layout);
    return true;
}

bool ViewFrame::RestoreColumns(int slot) {
    FrameOpts::ColumnSet* set = m_host ? m_host->ColumnSlot(slot) : nullptr;
    if (!set || !m_view || !m_view->Folder().IsFileSystem() || !m_view->IsReportView()) return false;
    const std::optional<ColumnLayout> layout = DecodeColumns(*set);
    // A slot that does not decode or holds no columns changes nothing.
    if (!layout || layout->columns.empty()) return false;
    m_view->SetColumns(layout->columns);
    m_view->SetSortKeys(layout->sort);
    return true;
}

void ViewFrame::SaveState() {
    // Taken before the view saves, as the name to select on the next start.
    m_state.v.selected = m_view ? m_view->GetFocusedItemText() : QString();
    if (m_view) {
        m_view->SaveViewState();
        m_stream.Close();
        StoreColumns(m_index + 1);
        const FolderSettings fs = m_view->GetCurrentInfo();
        m_state.v.viewMode = quint32(fs.viewMode);
        m_state.v.viewFlags = fs.flags;
    }
    // The folder shown; a folder still being read counts too.
    m_state.v.folder = m_pidl;
    m_state.v.path = m_path;
    m_state.Store();
    // When the host asks for it, the history is cleared before the visited list is written, so an
    // empty list is stored.
    if (m_host && m_host->ClearHistoryOnExit()) m_history.Clear();
    StoreVisited(m_index, m_history.Visited(), m_history.VisitedPos());
    // With no current tab, index 0 is stored.
    StoreTabs(m_index, m_tabs.Folders(), std::max(0, m_tabs.Current()));
}

// ---- folder bar -------------------------------------------------------------------

void ViewFrame::SetupFolderBar(QHBoxLayout* row) {
    const Policies& pol = Policies::Get();
    const int slot = pol.RootSlotForPanel(m_index);
    // The tree is rooted at the panel's restricted root when there is one, otherwise at the
    // desktop.
    const PIDL root = pol.IsRestrictedRootPath(slot) ? pol.GetRestrictedRootPidl(slot) : PIDL::Desktop();
    m_folderBar = new FolderBar(root, {}, this);
    m_folderBar->SetLocked(PolicyOn(QStringLiteral("LockPositionPanelFolderbar")));
    m_folderBar->SetShowHidden(TreeShowsHidden());
    row->addWidget(m_folderBar);
    // Every folder change moves the tree to the panel's folder.
    connect(this, &ViewFrame::folderChanged, m_folderBar, [this] { m_folderBar->SyncTo(m_pidl); });
    connect(m_folderBar, &FolderBar::folderChosen, this, [this](const PIDL& folder) {
        // A choice in the tree of a panel that stays inactive is ignored.
        if (!m_active && !(m_host && m_host->RequestActivation(this))) return;
        // The focus is read from the tree, so a choice made in the tree leaves the focus there.
        m_treeHasFocus = m_folderBar->TreeHasFocus();
        Navigate(folder, SBSP_ABSOLUTE, !m_treeHasFocus, true);
    });
    connect(m_folderBar, &FolderBar::switchFocusRequested, this, &ViewFrame::SwitchToFolders);
    connect(m_folderBar, &FolderBar::widthDragged, this, &ViewFrame::OnFolderBarDragged);
    connect(m_folderBar, &FolderBar::commandRequested, this, [this](int id) { OnCommand(id); });
    // Open in New Tab from the tree opens the tree's folder.
    SetTreeTarget([this]() -> std::optional<PIDL> {
        if (!m_folderBar || !m_folderBar->TreeHasFocus()) return std::nullopt;
        return m_folderBar->SelectedFolder();
    });
    LayoutFolderBar();
}

bool ViewFrame::TreeShowsHidden() const {
    // Dot-folders show unless the filter in force leaves hidden items out.
    const ShellObjFilter* f = !m_state.v.quickFilter.isEmpty() ? &m_quick : m_state.v.filterEnabled ? &m_filter : nullptr;
    // Same order as IncludeItem: the quick filter, then the panel filter when on. Dot-folders are
    // hidden only when that filter's hide bits include hidden items.
    return !f || !(f->GetFlag() & (quint32(ShellObjFilter::kHidden) << ShellObjFilter::kHideShift));
}

// Uses the stored width, or with autoresize a width from the stored ratio of the panel's width;
// either is clamped to the panel's width. Nothing is sized while the tree is hidden.
void ViewFrame::LayoutFolderBar() {
    if (!m_folderBar) return;
    m_folderBar->setVisible(!m_state.v.folderBarHidden);
    if (m_state.v.folderBarHidden) return;
    int w = int(m_state.v.folderBarWidth);
    if (m_viewOptions.folderBarAutoresize && width() > 0)
        w = FolderBarWidth::FromRatio(int(m_state.v.folderBarRatio), width());
    m_folderBar->setFixedWidth(FolderBarWidth::Clamp(w, width()));
}

void ViewFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Nothing is stored before the tree is shown and a view exists.
    if (!FolderBarVisible() || !m_view) return;
    // Ctrl held while the panel changes size: back to a third.
    if (m_viewOptions.folderBarAutoresize && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
        m_state.v.folderBarRatio = FolderBarWidth::kDefaultRatio;
    LayoutFolderBar();
    // With autoresize, the width it worked out is stored as the width in use.
    if (m_viewOptions.folderBarAutoresize) m_state.v.folderBarWidth = quint32(m_folderBar->width());
}

void ViewFrame::OnFolderBarDragged(int w) {
    // Drags are ignored while the tree is hidden or locked by policy.
    if (!FolderBarVisible() || PolicyOn(QStringLiteral("LockPositionPanelFolderbar"))) return;
    w = FolderBarWidth::Clamp(w, width());
    m_state.v.folderBarWidth = quint32(w);
    // The ratio is stored only when one can be computed for this width.
    if (const std::optional<int> ratio = FolderBarWidth::Ratio(w, width())) m_state.v.folderBarRatio = quint32(*ratio);
    m_folderBar->setFixedWidth(w);
}

void ViewFrame::ShowFolderBar(bool on) {
    if (!m_folderBar) return;
    m_state.v.folderBarHidden = !on;
    // A tree shown again is moved to the current folder first.
    if (on) m_folderBar->SyncTo(m_pidl);
    // Hiding the tree while it has the focus moves the focus to the listing.
    if (!on && m_treeHasFocus) {
        m_treeHasFocus = false;
        if (m_view) m_view->setFocus(Qt::OtherFocusReason);
        UpdateTitle();
    }
    LayoutFolderBar();
}

void ViewFrame::SwitchToFolders() {
    // Refused only when the host will not activate the panel; a panel without a host goes on.
    if (!m_active && m_host && !m_host->RequestActivation(this)) return;
    // Toggles the focus: into the tree when the listing has it and the tree is shown and allowed,
    // otherwise back to the listing.
    const bool toTree = !m_treeHasFocus && FolderBarVisible() && !PolicyOn(QStringLiteral("DisableMenuPanelSwitchToFolders"));
    m_treeHasFocus = toTree;
    if (toTree)
        m_folderBar->FocusTree();
    else if (m_view)
        m_view->setFocus(Qt::OtherFocusReason);
    UpdateTitle();
}
