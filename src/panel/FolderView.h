#pragma once

#include "frame/CommandIds.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <vector>

class FolderModel;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTimer;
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
    ~FolderView() override;

    void SetMode(Mode mode);
    Mode CurrentMode() const { return m_mode; }
    // Runs a view command (the modes of ViewMenu(), Cmd::ViewButton); false for commands
    // that are not the view's.
    bool OnViewCommand(int command);

    // A single click opens, as a double click does otherwise.
    void SetSingleClick(bool on) { m_singleClick = on; }
    // Text and background of every mode; invalid colours keep the style's. The selection
    // of a view without the focus is drawn lighter, so the passive panel's is told apart.
    void SetColors(const QColor& text, const QColor& back);
    // Details: while on, the columns share the view's width and follow it when it
    // changes; a column the user sizes, or a layout given with its widths, ends it.
    void SetColumnsFit(bool on);
    bool ColumnsFit() const { return m_fitColumns; }
    // The size every item has in the current mode (icons, list and tiles).
    QSize ItemSize() const { return m_cell; }

    QAbstractItemView* CurrentView() const;
    QItemSelectionModel* Selection() const;
    FolderModel* Model() const { return m_model; }
    QTreeView* DetailsView() const { return m_details; }
    QListView* ItemsView() const { return m_items; }

Q_SIGNALS:
    // An item was opened (double click, Enter).
    void itemActivated(int row);
    void modeChanged(FolderView::Mode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ItemStyle;
    void ApplyPalette();
    void FitColumns();
    // Sizes the items of the current mode; names are measured only in List and Small.
    void UpdateItemSize();
    void LaterMeasureNames();
    void MeasureNames();

    FolderModel* m_model;
    QStackedWidget* m_stack;
    QTreeView* m_details;
    QListView* m_items;
    Mode m_mode = Mode::Details;
    bool m_singleClick = false;
    QColor m_text, m_back;
    bool m_fitColumns = false;
    bool m_fitting = false;
    bool m_headerPressed = false;
    QSize m_cell;
    int m_nameWidth = 0;  // pixels of the widest name (List and Small)
    bool m_namesMeasured = false;
    QTimer* m_measureTimer = nullptr;
    std::unique_ptr<ItemStyle> m_style;
};
