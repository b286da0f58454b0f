#include "panel/FolderView.h"

#include "panel/FolderModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

const std::vector<FolderView::MenuEntry>& FolderView::ViewMenu() {
    static const std::vector<MenuEntry> entries = {
        {"E&xtra large", 32832, 28749, Mode::ExtraLarge},
        {"L&arge", 32833, 28751, Mode::Large},
        {"&Medium", 32834, 28750, Mode::Medium},
        {"&Small", 32835, 28752, Mode::Small},
        {"&List", 32836, 28753, Mode::List},
        {"&Details", 32837, 28747, Mode::Details},
        {"&Tiles", 32838, 28748, Mode::Tiles},
    };
    return entries;
}

bool FolderView::ModeForCommand(int command, Mode* mode) {
    // The classic commands still reach the view (the view button posts them).
    switch (command) {
        case 28713: *mode = Mode::Medium; return true;
        case 28714: *mode = Mode::Small; return true;
        case 28715: *mode = Mode::List; return true;
        case 28716: *mode = Mode::Details; return true;
        default: break;
    }
    for (const MenuEntry& e : ViewMenu())
        if (e.command == command) {
            *mode = e.mode;
            return true;
        }
    return false;
}

int FolderView::CheckedMenuId(Mode mode) {
    for (const MenuEntry& e : ViewMenu())
        if (e.mode == mode) return e.menuId;
    return 0;
}

FolderView::Mode FolderView::NextClassicMode(Mode mode) {
    switch (mode) {
        case Mode::ExtraLarge:
        case Mode::Large:
        case Mode::Medium:
        case Mode::Tiles:
            return Mode::Small;
        case Mode::Small:
            return Mode::List;
        case Mode::List:
            return Mode::Details;
        case Mode::Details:
            return Mode::Medium;
    }
    return Mode::Details;
}

int FolderView::IconSize(Mode mode) {
    switch (mode) {
        case Mode::ExtraLarge: return 256;
        case Mode::Large: return 96;
        case Mode::Medium: return 48;
        case Mode::Tiles: return 48;
        default: return 16;
    }
}

FolderView::FolderView(FolderModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_details = new QTreeView(m_stack);
    m_details->setModel(model);
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);  // keeps 100,000 rows fast
    m_details->setSortingEnabled(true);
    m_details->header()->setSortIndicator(FolderModel::Name, Qt::AscendingOrder);
    m_details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_details->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_details->header()->setSectionsMovable(true);
    // Columns keep the widths they were given, as stored layouts expect.
    m_details->header()->setStretchLastSection(false);
    m_details->header()->resizeSection(FolderModel::Name, 260);
    for (int c : {FolderModel::Modified, FolderModel::Created, FolderModel::Accessed})
        m_details->header()->resizeSection(c, 130);
    m_details->header()->resizeSection(FolderModel::Size, 80);

    m_items = new QListView(m_stack);
    m_items->setModel(model);
    m_items->setSelectionModel(m_details->selectionModel());
    m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_items->setUniformItemSizes(true);
    m_items->setResizeMode(QListView::Adjust);
    m_items->setMovement(QListView::Static);

    m_stack->addWidget(m_details);
    m_stack->addWidget(m_items);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_items)})
    {
        connect(v, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { Q_EMIT itemActivated(i.row()); });
        connect(v, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
            if (m_singleClick && !(QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
                Q_EMIT itemActivated(i.row());
        });
    }
    SetMode(Mode::Details);
}

QAbstractItemView* FolderView::CurrentView() const {
    return m_mode == Mode::Details ? static_cast<QAbstractItemView*>(m_details) : m_items;
}

QItemSelectionModel* FolderView::Selection() const { return m_details->selectionModel(); }

void FolderView::SetMode(Mode mode) {
    const bool hadFocus = CurrentView()->hasFocus();
    m_mode = mode;
    if (mode != Mode::Details) {
        const int icon = IconSize(mode);
        m_items->setIconSize(QSize(icon, icon));
        const bool iconMode = mode == Mode::ExtraLarge || mode == Mode::Large || mode == Mode::Medium;
        m_items->setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
        m_items->setWrapping(true);
        m_items->setWordWrap(iconMode);
        // List runs down the columns; small icons and tiles run across the rows.
        m_items->setFlow(mode == Mode::List ? QListView::TopToBottom : QListView::LeftToRight);
        if (iconMode)
            m_items->setGridSize(QSize(icon + 64, icon + 48));
        else if (mode == Mode::Tiles)
            m_items->setGridSize(QSize(260, icon + 12));
        else
            m_items->setGridSize(QSize());
        m_items->setModelColumn(FolderModel::Name);
    }
    m_stack->setCurrentWidget(CurrentView());
    if (hadFocus) CurrentView()->setFocus();
    Q_EMIT modeChanged(mode);
}

bool FolderView::OnViewCommand(int command) {
    if (command == 28718) {
        SetMode(NextClassicMode(m_mode));
        return true;
    }
    Mode mode;
    if (!ModeForCommand(command, &mode)) return false;
    SetMode(mode);
    return true;
}
