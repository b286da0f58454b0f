/*
 * Implements the folder tree at the side of a panel: helpers for the bar's width, a one-second
 * retry window, a tree view that turns clicks and keys into signals, and the bar that connects
 * them to the model. The panel calls SyncTo. It records the target and marks a sync as pending,
 * and ScheduleSync merges repeated requests into one queued TrySync. TrySync asks the model to
 * Find the target, expands the levels found so far, and either selects the target or waits for the
 * next folderRead, with SyncRetry limiting that wait. m_selecting marks expansions and selections
 * made by the bar itself, so they cause no reread. The grip's mouse events arrive through
 * eventFilter and become widthDragged.
 */
#include "panel/FolderBar.h"

#include "corelib/FileClipboard.h"
#include "frame/CommandIds.h"
#include "panel/FolderTreeModel.h"
#include "panel/OpenWith.h"
#include "panel/PropertiesDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace FolderBarWidth {

// Examples: client 80 (less than 100) gives 40; with client 600, a w of 20 becomes 50 and a w of
// 580 becomes 550.
int Clamp(int w, int client) {
    if (client <= 0) return w;
    if (client < 2 * kMargin) return client / 2;
    return std::clamp(w, kMargin, client - kMargin);
}

std::optional<int> Ratio(int w, int client) {
    if (client <= 0) return std::nullopt;
    // Computed in 64 bits so a large width cannot overflow. For example, 200 of 600 gives 333.
    return int(qint64(w) * 1000 / client);
}

// For example, ratio 333 of a 900-pixel client gives 299 before clamping.
int FromRatio(int ratio, int client) { return Clamp(int(qint64(client) * ratio / 1000), client); }

}  // namespace FolderBarWidth

// The first failure records the time and returns true. Later failures return true while at most
// kGiveUpMs have passed since then. For example, after a first failure at 5000, a call at 5900
// returns true, but one at 6001 resets and returns false.
bool SyncRetry::Failed(qint64 nowMs) {
    if (!m_firstFailure) {
        m_firstFailure = nowMs;
        return true;
    }
    if (nowMs - *m_firstFailure <= kGiveUpMs) return true;
    // Reset so that a later sync gets a full second of its own.
    m_firstFailure.reset();
    return false;
}

// ---- the view ---------------------------------------------------------------------

void FolderTreeView::mouseReleaseEvent(QMouseEvent* event) {
    // The position is hit-tested before the base handler runs.
    const QModelIndex at = indexAt(event->position().toPoint());
    // The arrow lies left of the item's rectangle: a click there only opens the level.
    const bool onItem = at.isValid() && visualRect(at).contains(event->position().toPoint());
    // The base handler runs first, so the current item is updated before chosen is emitted.
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && onItem) Q_EMIT chosen(at);
}

void FolderTreeView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Tab and Shift+Tab never move through the window's focus chain from here; the panel
            // decides where the focus goes.
            Q_EMIT switchFocus();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with no current item does nothing.
            if (currentIndex().isValid()) Q_EMIT chosen(currentIndex());
            return;
        case Qt::Key_Backspace:
            Q_EMIT upRequested();
            return;
        default:
            QTreeView::keyPressEvent(event);
    }
}

// Returning false stops Qt from moving the focus out of the tree on Tab; keyPressEvent handles Tab
// instead.
bool FolderTreeView::focusNextPrevChild(bool) { return false; }

// ---- the bar ----------------------------------------------------------------------

FolderBar::FolderBar(const PIDL& root, FolderLister::SourceFactory source, QWidget* parent)
    : QWidget(parent), m_model(new FolderTreeModel(root, std::move(source), this)), m_tree(new FolderTreeView(this)),
      m_grip(new QWidget(this)) {
    // The layout has no margins and no spacing, so the grip sits directly against the tree.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tree->header()->setStretchLastSection(false);
    // The only column sizes itself to its contents and is not stretched, so deep names make it
    // wider than the viewport and bring up the horizontal scroll bar.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_tree, 1);
    m_grip->setFixedWidth(kGrip);
    m_grip->setCursor(Qt::SizeHorCursor);
    // The grip's own mouse events are routed to eventFilter.
    m_grip->installEventFilter(this);
    layout->addWidget(m_grip);
    // The root is expanded so that its first level is visible from the start.
    m_tree->expand(m_model->RootIndex());

    connect(m_tree, &FolderTreeView::chosen, this, [this](const QModelIndex& index) {
        const PIDL folder = m_model->PidlOf(index);
        // A row whose level is still being read (ReadingRole) cannot be chosen.
        if (index.isValid() && !index.data(FolderTreeModel::ReadingRole).toBool()) Q_EMIT folderChosen(folder);
    });
    connect(m_tree, &FolderTreeView::switchFocus, this, &FolderBar::switchFocusRequested);
    connect(m_tree, &FolderTreeView::upRequested, this, &FolderBar::GoUp);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &FolderBar::ShowMenu);
    // A folder opened again is read again: what was removed or renamed meanwhile shows.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Expansions made by TrySync or Select set m_selecting and do not reread the folder.
        if (!m_selecting) m_model->Reread(index);
    });
    connect(m_model, &FolderTreeModel::folderRead, this, [this] {
        // Each level that finishes reading gives a pending sync another attempt.
        if (m_syncPending) ScheduleSync();
    });
}

PIDL FolderBar::SelectedFolder() const { return m_model->PidlOf(m_tree->currentIndex()); }

bool FolderBar::TreeHasFocus() const { return m_tree->hasFocus(); }

void FolderBar::FocusTree() { m_tree->setFocus(Qt::OtherFocusReason); }

void FolderBar::ChooseCurrent() {
    // Emits the tree's own signal, so the same check of validity and ReadingRole applies as for a
    // click.
    if (m_tree->currentIndex().isValid()) Q_EMIT m_tree->chosen(m_tree->currentIndex());
}

void FolderBar::SetShowHidden(bool on) { m_model->SetShowHidden(on); }

void FolderBar::SetLocked(bool on) {
    m_locked = on;
    // eventFilter also refuses to start a drag while the bar is locked.
    m_grip->setCursor(on ? Qt::ArrowCursor : Qt::SizeHorCursor);
}

void FolderBar::SetAppearance(const QColor& text, const QColor& back, const QFont& font) {
    QPalette p = QApplication::palette(m_tree);
    if (text.isValid()) p.setColor(QPalette::Text, text);
    if (back.isValid()) p.setColor(QPalette::Base, back);
    m_tree->setPalette(p);
    // A default QFont means no font was chosen, so the application's font is used.
    m_tree->setFont(font == QFont() ? QApplication::font() : font);
}

void FolderBar::SyncTo(const PIDL& folder) {
    m_target = folder;
    m_hasTarget = true;
    // Each call starts fresh: first-attempt flag, depth and retry window are all reset.
    m_firstAttempt = true;
    m_depth = 0;
    m_retry.Succeeded();
    m_syncPending = true;
    // A hidden bar waits until showEvent schedules the sync.
    if (isVisible()) ScheduleSync();
}

void FolderBar::Refresh() {
    // Reselects the panel's folder once the model has been told to read again.
    m_model->Refresh();
    if (m_hasTarget) SyncTo(m_target);
}

void FolderBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_syncPending) ScheduleSync();
}

void FolderBar::ScheduleSync() {
    // Many folderRead signals in one turn of the event loop lead to a single TrySync.
    if (m_syncQueued) return;
    m_syncQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_syncQueued = false;
        TrySync();
    });
}

void FolderBar::TrySync() {
    // Hidden: the sync stays pending until showEvent.
    if (!m_syncPending || !isVisible()) return;
    // The target is already selected, so there is nothing more to do.
    if (PIDL::CompareAbs(SelectedFolder(), m_target) == 0 && m_tree->currentIndex().isValid()) {
        m_syncPending = false;
        m_retry.Succeeded();
        return;
    }
    const FolderTreeModel::Found found = m_model->Find(m_target, m_firstAttempt);
    // m_firstAttempt is passed as true only once per SyncTo.
    m_firstAttempt = false;
    // m_selecting stays set while the levels expand, so their expanded signals cause no reread.
    m_selecting = true;
    for (const QModelIndex& level : found.path) m_tree->expand(level);
    m_selecting = false;
    if (found.index.isValid()) {
        Select(found.index);
        m_syncPending = false;
        m_retry.Succeeded();
        return;
    }
    // Not in the tree yet: tried again when a level has been read. The second runs
    // from the last level that came in, so a slow volume that does answer is followed
    // all the way; one that does not leaves the old selection.
    if (found.path.size() > m_depth) m_retry.Succeeded();
    // A deeper path than the last attempt counts as progress and restarts the second. For example,
    // going from 2 levels to 3 resets the retry window.
    m_depth = found.path.size();
    // The sync ends when the model has nothing pending or the retry window has run out. Otherwise
    // it stays pending for the next folderRead.
    if (!found.pending || !m_retry.Failed(QDateTime::currentMSecsSinceEpoch())) m_syncPending = false;
}

void FolderBar::Select(const QModelIndex& index) {
    // Set by the panel: never taken for a click, or the two would chase each other.
    m_selecting = true;
    m_tree->setCurrentIndex(index);
    m_tree->expand(index);
    // Each child of the target is collapsed, so only the target's own contents are shown open.
    for (int row = 0; row < m_model->rowCount(index); ++row) m_tree->collapse(m_model->index(row, 0, index));
    m_tree->scrollTo(index);
    m_selecting = false;
}

void FolderBar::GoUp() {
    const QModelIndex parent = m_tree->currentIndex().parent();
    // The root has no valid parent, so GoUp does nothing there.
    if (parent.isValid()) Select(parent);
}

bool FolderBar::eventFilter(QObject* watched, QEvent* event) {
    // Events of any object other than the grip pass through unchanged.
    if (watched != m_grip) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_locked) m_dragging = true;
            // Every grip press is consumed, even while locked, so nothing under the grip sees it.
            return true;
        case QEvent::MouseMove:
            if (m_dragging) {
                const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                // The x position is mapped into the bar's coordinates plus half the grip. For
                // example, a cursor at x 198 asks for a width of 200.
                Q_EMIT widthDragged(mapFromGlobal(global).x() + kGrip / 2);
            }
            return true;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void FolderBar::ShowMenu(const QPoint& pos) {
    QMenu menu(this);
    FillMenu(menu, m_tree->indexAt(pos));
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

void FolderBar::FillMenu(QMenu& menu, const QModelIndex& at) {
    // An empty spot or an item that cannot be selected gets the bar's own menu.
    if (!at.isValid() || !(m_model->flags(at) & Qt::ItemIsSelectable)) {
        // Outside the items: the panel's bar menu.
        QAction* show = menu.addAction(QStringLiteral("Show &Folder bar"));
        show->setCheckable(true);
        // Shown checked because the bar is visible; choosing it is left to the panel as the
        // command.
        show->setChecked(true);
        connect(show, &QAction::triggered, this, [this] { Q_EMIT commandRequested(Cmd::ShowFolderBar); });
        return;
    }
    // The item commands of the panel's list, for this folder.
    const PIDL folder = m_model->PidlOf(at);
    // Open with, Cut, Copy and Properties are enabled only for file-system folders.
    const bool fs = folder.IsFileSystem();
    const QString path = folder.Path();
    QAction* open = menu.addAction(QStringLiteral("&Open"));
    menu.setDefaultAction(open);
    connect(open, &QAction::triggered, this, [this, folder] { Q_EMIT folderChosen(folder); });
    QAction* with = menu.addAction(QStringLiteral("Open wit&h..."));
    with->setEnabled(fs);
    // Open with receives the folder's path and its parent folder's path.
    connect(with, &QAction::triggered, this, [this, folder, path] { DlgOpenWith::Run(this, {path}, folder.Parent().Path()); });
    menu.addSeparator();
    // One loop makes both Cut and Copy; the flag picks the label and the clipboard mode.
    for (const bool cut : {true, false}) {
        QAction* a = menu.addAction(cut ? QStringLiteral("Cu&t") : QStringLiteral("&Copy"));
        a->setEnabled(fs);
        connect(a, &QAction::triggered, this, [folder, cut] {
            // The clipboard gets the folder's native path bytes.
            QApplication::clipboard()->setMimeData(MakeFileClipboard({folder.NativePath()}, cut));
        });
    }
    menu.addSeparator();
    QAction* props = menu.addAction(QStringLiteral("P&roperties"));
    props->setEnabled(fs);
    connect(props, &QAction::triggered, this, [this, path] { PropertiesDlg::Show(this, {path}); });
}
