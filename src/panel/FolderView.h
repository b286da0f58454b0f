#pragma once

#include <QWidget>

#include <vector>

class FolderModel;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTreeView;

// The view of one folder inside a panel: details, list, icons of four sizes, tiles.
// All modes show the same model and share one selection.
class FolderView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { ExtraLarge, Large, Medium, Small, List, Details, Tiles };

    // The "Change view" menu: item text, menu id, and the view command it posts.
    struct MenuEntry {
        const char* text;
        int menuId;
        int command;
        Mode mode;
    };
    static const std::vector<MenuEntry>& ViewMenu();
    static bool ModeForCommand(int command, Mode* mode);
    // The menu id checked for a mode.
    static int CheckedMenuId(Mode mode);
    // The view button cycles the classic modes: icons, small icons, list, details.
    static Mode NextClassicMode(Mode mode);
    static int IconSize(Mode mode);

    explicit FolderView(FolderModel* model, QWidget* parent = nullptr);

    void SetMode(Mode mode);
    Mode CurrentMode() const { return m_mode; }
    // Runs a view command (28747..28753, 28718); false for commands that are not the view's.
    bool OnViewCommand(int command);

    // A single click opens, as a double click does otherwise.
    void SetSingleClick(bool on) { m_singleClick = on; }

    QAbstractItemView* CurrentView() const;
    QItemSelectionModel* Selection() const;
    FolderModel* Model() const { return m_model; }
    QTreeView* DetailsView() const { return m_details; }
    QListView* ItemsView() const { return m_items; }

Q_SIGNALS:
    // An item was opened (double click, Enter).
    void itemActivated(int row);
    void modeChanged(FolderView::Mode mode);

private:
    FolderModel* m_model;
    QStackedWidget* m_stack;
    QTreeView* m_details;
    QListView* m_items;
    Mode m_mode = Mode::Details;
    bool m_singleClick = false;
};
