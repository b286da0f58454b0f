#pragma once

#include "corelib/PIDL.h"
#include "corelib/listing/FolderLister.h"

#include <QTreeView>
#include <QWidget>

#include <optional>

class FolderTreeModel;
class QMenu;

// The folder bar's width: kept in pixels and as thousandths of the panel's width, and
// always at least 50 pixels from either edge of the panel.
namespace FolderBarWidth {
constexpr int kMargin = 50;
constexpr int kDefaultRatio = 333;  // what Ctrl while resizing goes back to
// A panel narrower than twice the margin (minimised, not laid out yet) gives half of
// its width; one of no width leaves w as it is.
int Clamp(int w, int client);
// Thousandths of client; nothing for a panel of no width.
std::optional<int> Ratio(int w, int client);
int FromRatio(int ratio, int client);
}  // namespace FolderBarWidth

// Keeps trying to show the panel's folder in the tree while the levels leading to it are
// being read, and gives up one second after the first attempt that failed (the bar
// starts the second again whenever a level on the way comes in).
class SyncRetry {
public:
    static constexpr qint64 kGiveUpMs = 1000;
    // An attempt did not find the folder yet: true to try again, false to give up.
    bool Failed(qint64 nowMs);
    void Succeeded() { m_firstFailure.reset(); }

private:
    std::optional<qint64> m_firstFailure;
};

// The tree's view: a click on an item (not on its arrow) and Enter choose a folder; Tab
// and Shift+Tab hand the focus back to the list.
class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

Q_SIGNALS:
    void chosen(const QModelIndex& index);
    void switchFocus();
    void upRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

// The folder tree at the left of a panel, with a grip on its right edge for its width.
// Selecting a folder in the tree asks the panel to show it (folderChosen); the panel
// tells the tree what it shows (SyncTo), and the tree selects it as soon as the levels
// leading to it are read.
class FolderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGrip = 4;

    explicit FolderBar(const PIDL& root, FolderLister::SourceFactory source = {}, QWidget* parent = nullptr);

    FolderTreeModel* Model() const { return m_model; }
    FolderTreeView* Tree() const { return m_tree; }

    // The folder selected in the tree; the Desktop when none is.
    PIDL SelectedFolder() const;
    bool TreeHasFocus() const;
    void FocusTree();
    // Shows the selected folder in the panel, as Enter in the tree does.
    void ChooseCurrent();

    // Selects folder in the tree, expanding the levels above it; while they are read it
    // keeps trying for a second. Done while the bar is hidden too, when it is shown.
    void SyncTo(const PIDL& folder);
    // Reads again every folder that has been read, keeping rows and expansion, then
    // selects the panel's folder again.
    void Refresh();
    // Selects the parent of the selected folder, without showing it in the panel.
    void GoUp();
    void SetShowHidden(bool on);
    // The grip does nothing while locked.
    void SetLocked(bool on);
    void SetAppearance(const QColor& text, const QColor& back, const QFont& font);
    // The context menu at an item of the tree (invalid: outside the items).
    void FillMenu(QMenu& menu, const QModelIndex& at);
    // For tests: an attempt is waiting for a level to be read.
    bool SyncPending() const { return m_syncPending; }

Q_SIGNALS:
    void folderChosen(const PIDL& folder);
    void switchFocusRequested();
    // The user dragged the grip: the width the bar would have (not yet clamped).
    void widthDragged(int width);
    // A command of the panel chosen in the bar's own menu.
    void commandRequested(int id);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TrySync();
    void ScheduleSync();
    void ShowMenu(const QPoint& pos);
    void Select(const QModelIndex& index);

    FolderTreeModel* m_model;
    FolderTreeView* m_tree;
    QWidget* m_grip;
    PIDL m_target;
    bool m_hasTarget = false;
    bool m_syncPending = false;
    bool m_syncQueued = false;
    bool m_firstAttempt = true;
    size_t m_depth = 0;  // levels found on the way by the last attempt
    bool m_selecting = false;  // the selection is the panel's doing, not the user's
    bool m_locked = false;
    bool m_dragging = false;
    SyncRetry m_retry;
};
