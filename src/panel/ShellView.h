#pragma once

#include "corelib/PIDL.h"
#include "frame/CommandIds.h"
#include "panel/FolderView.h"

#include <QColor>
#include <QFont>
#include <QItemSelection>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class FolderModel;
class KorrinShellBrowser;
class QLineEdit;
class QMenu;
class QMimeData;
class ThumbnailLoader;

// The view modes as a shell view reports them.
enum FolderViewMode {
    FVM_ICON = 1,
    FVM_SMALLICON = 2,
    FVM_LIST = 3,
    FVM_DETAILS = 4,
    FVM_THUMBNAIL = 5,
    FVM_TILE = 6
};

struct FolderSettings {
    int viewMode = FVM_DETAILS;
    int iconSize = 0;  // the icon width in pixels; 0 when not known
    unsigned flags = 0;
};

// How the panel wants its view to behave.
struct ViewOptions {
    bool quickRename = true;   // a click on the selected item starts renaming it
    bool singleClick = false;  // a single click opens
    bool fullRowSelect = true;
    bool gridLines = false;
    bool contextMenu = true;  // off: a right click shows nothing
    bool folderBarAutoresize = true;  // the folder bar keeps its share of the panel's width
};

// The folder view hosted by a panel: the items of one folder in one of seven modes,
// its columns, selection, in-place rename and context menu. Talks to its panel only
// through its browser.
class iShellView : public QWidget {
    Q_OBJECT
public:
    // The view's own commands (the host gets the ones the view does not carry out).
    enum Command {
        CmdDelete = Cmd::ViewDelete,
        CmdProperties = Cmd::ViewProperties,
        CmdCut = Cmd::ViewCut,
        CmdCopy = Cmd::ViewCopy,
        CmdPaste = Cmd::ViewPaste,
        CmdUndo = Cmd::ViewUndo,
        CmdMoveTo = Cmd::ViewMoveTo,
        CmdCopyTo = Cmd::ViewCopyTo,
        CmdRename = Cmd::ViewRename,
        CmdNewFolder = Cmd::ViewNewFolder,
        CmdOpenWith = Cmd::ViewOpenWith,
        CmdOpen = Cmd::ViewOpen,
    };
    // Activation states.
    enum { SVUIA_DEACTIVATE = 0, SVUIA_ACTIVATE_NOFOCUS = 1, SVUIA_ACTIVATE_FOCUS = 2 };
    // HighlightItem flags.
    enum {
        SVSI_DESELECT = 0,
        SVSI_SELECT = 1,
        SVSI_EDIT = 3,
        SVSI_DESELECTOTHERS = 4,
        SVSI_ENSUREVISIBLE = 8,
        SVSI_FOCUSED = 0x10
    };

    // Lets later features add items to every context menu (selection may be empty).
    using MenuHook = std::function<void(QMenu& menu, iShellView& view)>;
    // The hook lives as long as its owner: it goes when the owner is destroyed.
    static void AddContextMenuHook(QObject* owner, MenuHook hook);

    iShellView(const PIDL& folder, KorrinShellBrowser* browser, const FolderSettings& settings,
               QWidget* parent = nullptr, FolderModel* model = nullptr);
    ~iShellView() override;

    const PIDL& Folder() const;
    FolderModel* Model() const { return m_model; }
    FolderView* View() const { return m_view; }
    KorrinShellBrowser* Browser() const { return m_browser; }

    void SetOptions(const ViewOptions& options);
    void SetColors(const QColor& text, const QColor& back);
    void SetViewFont(const QFont& font);

    void Activate(int state);
    // Lists the folder again; the selection and the focused item are kept by name.
    void Refresh();
    // Writes mode, columns and sort order into the browser's view-state stream.
    void SaveViewState();
    FolderSettings GetCurrentInfo() const;
    bool IsReportView() const;

    bool HighlightItem(const QByteArray& name, unsigned flags);
    bool HighlightItem(const PIDL& pidl, unsigned flags);
    // Adds the items of these names to the selection in one step (one selection change
    // however many names) and, when given, focuses and shows the item named focus.
    int SelectNames(const QList<QByteArray>& names, const QByteArray& focus = {});
    // The items of these names become the selection, in one change of it (nothing
    // selected when none is found); the first of them is focused and shown.
    int SelectOnlyNames(const QList<QByteArray>& names);
    // The names of the selected items, in row order.
    QList<QByteArray> SelectedNames() const;
    // Selects (or deselects) the items whose names the mask matches, files and folders
    // as asked, in one change of the selection. Returns how many matched.
    int SelectByMask(const class Filter& mask, bool files, bool folders, bool select);
    // The folder has items but the filter shows none of them.
    bool IsEmptyByFilter() const;
    // Selects the focused item alone.
    void SelectFocusedItem();
    // Each of these changes the selection in one step, however many items there are.
    void SelectAll();
    void DeselectAll();
    void InvertSelection();
    // The item after the focused one becomes the focused and only selected one; false
    // when there is none.
    bool SelectNextItem();
    // The columns of the details view's header, left to right: (column, title). Empty
    // in the other view modes, which have no header.
    std::vector<std::pair<int, QString>> HeaderColumns() const;
    QString GetFocusedItemText() const;
    PIDL FocusedItem() const;
    QList<PIDL> Selection() const;
    int SelectedCount() const;
    // The selected rows, ascending.
    std::vector<int> SelectedRows() const;
    // The selection (or every item) as a data object of file URLs; null when empty.
    QMimeData* GetItemDataObj(bool selectedOnly = true) const;
    // Runs a context-menu command by its verb: open, openwith, cut, copy, paste, delete,
    // rename, newfolder, properties. False for an unknown verb or nothing to act on.
    bool InvokeCtxMenuCmd(const QString& verb);
    // The view's command numbers: view modes, Cmd::ViewButton, and the commands above.
    bool OnCommand(int command);

    // Tab in the name editor: the name is taken and the next (previous) item's is edited.
    void OnQuickEditTabKey(bool backwards);

    // The sort columns, first key first: (column, ascending).
    std::vector<std::pair<int, bool>> SortKeys() const;
    void SetSortKeys(const std::vector<std::pair<int, bool>>& keys);
    // The columns shown with their widths, left to right.
    std::vector<std::pair<int, int>> ColumnWidths() const;

    // The columns shown, left to right, and their widths.
    std::vector<int> VisibleColumns() const;
    void SetColumns(const std::vector<std::pair<int, int>>& columnsAndWidths);

    // The context menu as it would open now (tests look at it).
    void FillContextMenu(QMenu& menu);

    // The state record kept in a view-state stream.
    static QByteArray EncodeState(FolderView::Mode mode,
                                  const std::vector<std::pair<int, int>>& columns,
                                  const std::vector<std::pair<int, bool>>& sort);
    static bool DecodeState(const QByteArray& data, FolderView::Mode* mode,
                            std::vector<std::pair<int, int>>* columns,
                            std::vector<std::pair<int, bool>>* sort);

    static ThumbnailLoader* SharedThumbnails();

Q_SIGNALS:
    void renamingChanged(bool active);
    void focusChanged(bool hasFocus);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadViewState();
    void ApplySort();
    void ApplyMode(FolderView::Mode mode);
    void ShowContextMenu(const QPoint& globalPos);
    void ShowHeaderMenu(const QPoint& globalPos);
    void CopyToClipboard(bool cut);
    void StartRename();
    // Saves the name being edited and opens the next (previous) item's name.
    void EditNextName(QWidget* editor, bool backwards);
    // Tells why, and opens the editor again with what the user typed.
    void OnRenameFailed(const QByteArray& oldName, const QString& typed, const QString& message);
    void AfterLoad();
    void UpdateEmptyNote();
    QItemSelection SelectionOfRows(const std::vector<int>& rows) const;
    void ReportError(const QString& text);
    QStringList SelectedPaths() const;
    QItemSelection SelectionOfRuns(const std::vector<std::pair<int, int>>& runs) const;

    KorrinShellBrowser* m_browser;
    FolderModel* m_model;
    FolderView* m_view;
    ViewOptions m_options;
    class QLabel* m_emptyNote = nullptr;
    std::vector<int> m_allSelected;  // entries, while the rows of a full selection change
    QPointer<QLineEdit> m_editor;  // the open name editor
    std::optional<std::pair<QByteArray, QString>> m_retry;  // item, text to offer again
    QList<QByteArray> m_reselect;
    QByteArray m_refocus;
    bool m_renaming = false;
    bool m_quickRenameArmed = false;
    bool m_focusedByClick = false;  // the focus came with the mouse press being handled
    bool m_iconSizeKnown = false;
    std::vector<std::pair<int, bool>> m_sortKeys;  // column, ascending; first decides first
    class QTimer* m_renameTimer = nullptr;
};
