/*
 * Builds the program's toolbars: a base bar whose buttons keep a command number in their action's
 * data and send it to an iToolbarHost, a bar laid out from a stored list with three button sizes
 * and drop-down menus, the main toolbar, and the two caption buttons. Each button's text comes
 * from the main menu table, with a few toolbar-only names added. Its icon comes from the icon
 * theme, then a style icon, then a drawn picture. The host reports enabled and checked states when
 * UpdateButtons runs, fills drop-down menus as they open, and receives context-menu choices
 * through PostCommand.
 */
#include "frame/CToolBar2.h"

#include "frame/CommandIds.h"
#include "frame/CommandTable.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace {

constexpr int kButtonSizeSmall = Cmd::ButtonSizeFirst;  // 39070, 39071, 39072: small, medium, large

// Keeps the part before the tab (the shortcut column), drops the ampersand mnemonics and a
// trailing ellipsis, so "&Copy...\tF5" becomes "Copy".
QString CleanMenuText(const char* text) {
    QString s = QString::fromUtf8(text);
    s = s.section(QLatin1Char('\t'), 0, 0);
    s.remove(QLatin1Char('&'));
    if (s.endsWith(QLatin1String("..."))) s.chop(3);
    return s;
}

// Walks the menu tree depth first, and the first text found for an id wins, so a command that
// appears again later keeps its earlier name. Entering a submenu adds one to depth: items of the
// top-level menus sit at depth 1 and keep their own text, while items one submenu further down
// (depth 2 or more) take their submenu's cleaned name. Separators and ids of 0 or below are
// skipped.
void CollectTexts(const std::vector<MenuItem>& items, const QString& submenu, int depth, QHash<int, QString>& out) {
    for (const MenuItem& item : items) {
        if (item.id == MenuItem::kSubmenu) {
            CollectTexts(item.children, CleanMenuText(item.text), depth + 1, out);
        } else if (item.id > 0 && !out.contains(item.id)) {
            // The tools' submenus name the tool; their items only say which of two.
            out.insert(item.id, depth >= 2 ? submenu : CleanMenuText(item.text));
        }
    }
}

// Theme names and a plain stand-in where the theme has none.
struct IconName {
    // The command this entry gives an icon for; ToolbarButtonIcon searches the table for it
    // linearly.
    int command;
    // A freedesktop icon-theme name, tried first through QIcon::fromTheme.
    const char* theme;
    // The style's standard icon to use when the theme has none, or kNoStandard for none.
    QStyle::StandardPixmap fallback;
};
// SP_CustomBase serves here only as the marker for "no style icon"; ToolbarButtonIcon compares
// against it and never asks the style for it.
constexpr QStyle::StandardPixmap kNoStandard = QStyle::SP_CustomBase;
// A command missing from this table goes straight to the letter icon.
constexpr IconName kIcons[] = {
    {Cmd::FolderParent, "go-up", QStyle::SP_FileDialogToParent},
    {Cmd::Favorites, "user-bookmarks", kNoStandard},
    {Cmd::ComputerButton, "computer", QStyle::SP_ComputerIcon},
    {Cmd::NetworkMenu, "network-workgroup", QStyle::SP_DriveNetIcon},
    {Cmd::GoTo, "go-jump", QStyle::SP_ArrowRight},
    {Cmd::SetFilter, "view-filter", kNoStandard},
    {Cmd::Copy, "edit-copy", kNoStandard},
    {Cmd::Move, "edit-cut", kNoStandard},
    {Cmd::Rename, "edit-rename", kNoStandard},
    {Cmd::Delete, "edit-delete", QStyle::SP_TrashIcon},
    {Cmd::Stamp, "document-properties", kNoStandard},
    {Cmd::List, "view-list-text", QStyle::SP_FileDialogDetailedView},
    {Cmd::QuickEdit, "accessories-text-editor", kNoStandard},
    {Cmd::QuickView, "document-preview", QStyle::SP_FileDialogContentsView},
    {Cmd::NewFolder, "folder-new", QStyle::SP_FileDialogNewFolder},
    {Cmd::QuickFind, "edit-find", kNoStandard},
    {Cmd::CompareFiles, "document-compare", kNoStandard},
    {Cmd::Options, "preferences-system", kNoStandard},
    {Cmd::Synchronize, "emblem-synchronizing", QStyle::SP_BrowserReload},
    {Cmd::CompareFolders, "folder-visiting", QStyle::SP_DirIcon},
    {Cmd::FolderPrevious, "go-previous", QStyle::SP_ArrowBack},
    {Cmd::FolderNext, "go-next", QStyle::SP_ArrowForward},
    {Cmd::History, "document-open-recent", kNoStandard},
    {Cmd::CommandPromptWindow, "utilities-terminal", kNoStandard},
    {Cmd::FullScreen, "view-fullscreen", QStyle::SP_TitleBarMaxButton},
    {Cmd::ViewMenu, "view-list-icons", QStyle::SP_FileDialogListView},
    {Cmd::SplitVertically, "view-split-left-right", kNoStandard},
    {Cmd::SplitHorizontally, "view-split-top-bottom", kNoStandard},
};

// The first letter of the button's text, so that no slot is blank or takes a
// neighbour's picture when neither the theme nor the style has one.
QIcon LetterIcon(const QString& text) {
    // Drawn at 32 by 32 on a transparent background so QIcon can scale it down to the 16 and 24
    // pixel sizes.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = QApplication::palette();
    p.setPen(pal.color(QPalette::ButtonText));
    // The half-pixel offsets put the antialiased one-pixel outline on pixel centres, so it stays
    // sharp rather than blurring over two pixels.
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 5, 5);
    QFont f = p.font();
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    // Only the first character, upper-cased; an empty text leaves just the frame.
    p.drawText(pm.rect(), Qt::AlignCenter, text.left(1).toUpper());
    return QIcon(pm);
}

// Two panes side by side or one above the other: the two split buttons would otherwise
// show the same letter.
QIcon SplitIcon(bool sideBySide) {
    // Same 32 pixel canvas as the letter icon; a two-pixel pen draws the outer box from 3,5 to
    // 29,27 and one dividing line through its middle at 16.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QApplication::palette().color(QPalette::ButtonText), 2));
    p.drawRect(QRectF(3, 5, 26, 22));
    if (sideBySide)
        p.drawLine(QPointF(16, 5), QPointF(16, 27));
    else
        p.drawLine(QPointF(3, 16), QPointF(29, 16));
    return QIcon(pm);
}

}  // namespace

// Takes the theme icon, else the style's standard icon when the entry names one, else the drawn
// split picture for the two split commands, else the letter icon. The break ends the search once
// the command's entry is found, so only the letter icon is left.
QIcon ToolbarButtonIcon(int command) {
    for (const IconName& n : kIcons) {
        if (n.command != command) continue;
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(n.theme));
        if (!themed.isNull()) return themed;
        if (n.fallback != kNoStandard) return QApplication::style()->standardIcon(n.fallback);
        if (command == Cmd::SplitVertically || command == Cmd::SplitHorizontally)
            return SplitIcon(command == Cmd::SplitVertically);
        break;
    }
    return LetterIcon(ToolbarButtonText(command));
}

// The table is built once, on the first call, by a function-local static initializer.
QString ToolbarButtonText(int command) {
    static const QHash<int, QString> texts = [] {
        QHash<int, QString> t;
        // The inserts after the menu walk replace any menu text for these five commands.
        CollectTexts(MainMenu(), QString(), 0, t);
        // Toolbar-only commands.
        t.insert(Cmd::ComputerButton, QStringLiteral("Computer"));
        t.insert(Cmd::NetworkMenu, QStringLiteral("Network"));
        t.insert(Cmd::SetFilter, QStringLiteral("Set Filter"));
        t.insert(Cmd::ViewMenu, QStringLiteral("Views"));
        t.insert(Cmd::FolderParent, QStringLiteral("Parent Folder"));
        return t;
    }();
    // An unknown command yields an empty string, which gives an empty tooltip and a letter icon
    // with no letter.
    return texts.value(command);
}

// ---- CToolBar2 --------------------------------------------------------------------

CToolBar2::CToolBar2(iToolbarHost& host, const QString& title, QWidget* parent) : QToolBar(title, parent), m_host(host) {
    // Icons only; the text still serves as the tooltip.
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// data().toInt() is 0 for an action without a number, such as a separator, and callers treat 0 as
// no command.
int CToolBar2::CommandOf(const QAction* action) { return action ? action->data().toInt() : 0; }

// addWidget wraps each button in a QWidgetAction, which is how the bar's actions lead back to its
// buttons; plain actions and separators give null.
QToolButton* CToolBar2::ButtonOf(QAction* action) {
    auto* wa = qobject_cast<QWidgetAction*>(action);
    return wa ? qobject_cast<QToolButton*>(wa->defaultWidget()) : nullptr;
}

// The action is a child of its button, so it goes away with the button.
QToolButton* CToolBar2::AddCommandButton(int command, int extent) {
    auto* button = new QToolButton(this);
    auto* action = new QAction(ToolbarButtonIcon(command), ToolbarButtonText(command), button);
    action->setData(command);
    action->setToolTip(ToolbarButtonText(command));
    // Clicks go through the host's ExecuteCommand, the same gate and routing the menus and keys
    // use.
    connect(action, &QAction::triggered, this, [this, command] { m_host.ExecuteCommand(command); });
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(iconSize());
    // FrameBar passes ButtonExtent, the image size plus 7; the caption buttons pass their size
    // plus 4.
    button->setMinimumSize(extent, extent);
    addWidget(button);
    return button;
}

void CToolBar2::UpdateButtons() {
    // A bar the user hid costs nothing at idle time.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    for (QAction* a : actions()) {
        QToolButton* button = ButtonOf(a);
        QAction* command = button ? button->defaultAction() : nullptr;
        const int id = CommandOf(command);
        // Separators and actions that carry no command are skipped.
        if (id <= 0) continue;
        const CmdUI ui = m_host.UpdateCommand(id);
        command->setEnabled(ui.enabled);
        // A button is checkable only when its handler set a check state, so other buttons do not
        // toggle when clicked.
        command->setCheckable(ui.checked.has_value());
        if (ui.checked) command->setChecked(*ui.checked);
    }
}

// ---- FrameBar ---------------------------------------------------------------------

FrameBar::FrameBar(iToolbarHost& host, const ToolbarLayoutSpec& spec, const QString& title, QWidget* parent)
    : CToolBar2(host, title, parent), m_spec(spec) {
    // m_size starts at 1, so the icon size is set to medium before any layout is loaded.
    SetButtonSize(m_size);
}

// Back and forward open their lists, the Computer button opens the drives menu, and History,
// Favorites and the views menu open their own command's menu; 0 means no menu.
int FrameBar::DropDownMenuOf(int command) {
    switch (command) {
        case Cmd::FolderPrevious:
            return Cmd::BackList;
        case Cmd::FolderNext:
            return Cmd::ForwardList;
        case Cmd::ComputerButton:
            return Cmd::DrivesMenu;
        case Cmd::History:
        case Cmd::Favorites:
        case Cmd::ViewMenu:
            return command;
        default:
            return 0;
    }
}

// A button gets a menu only when the spec lists it as a drop-down and DropDownMenuOf names a menu
// for it; otherwise it stays a plain button.
QToolButton* FrameBar::AddButton(int command) {
    QToolButton* button = AddCommandButton(command, ButtonExtent(m_size));
    const bool dropDown = std::find(m_spec.dropDowns.begin(), m_spec.dropDowns.end(), command) != m_spec.dropDowns.end();
    if (const int menuCommand = DropDownMenuOf(command); dropDown && menuCommand) {
        auto* menu = new QMenu(button);
        connect(menu, &QMenu::aboutToShow, this, [this, menu, menuCommand] {
            // The menu is emptied and filled again on every opening, so it shows the host's
            // current lists.
            menu->clear();
            m_host.FillCommandMenu(menu, menuCommand);
        });
        button->setMenu(menu);
        // The arrow opens the list; the lists of History, Favorites and the views open
        // on any click.
        button->setPopupMode(menuCommand == command ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    }
    return button;
}

// clear() removes all the old buttons first. An entry of 0 becomes a separator, and a command for
// which the spec has no image (index below 0) is dropped, so a stored layout naming a command the
// spec no longer offers still loads. UpdateButtons at the end gives the new buttons their states
// at once.
void FrameBar::ApplyLayout(const std::vector<int>& layout) {
    clear();
    for (int id : layout) {
        if (id == 0)
            addSeparator();
        else if (ToolbarImageIndex(m_spec, id) >= 0)
            AddButton(id);
    }
    UpdateButtons();
}

// The inverse of ApplyLayout: applying {a, 0, b} with both commands known and reading back gives
// {a, 0, b}.
std::vector<int> FrameBar::Layout() const {
    std::vector<int> layout;
    for (QAction* a : actions()) {
        if (a->isSeparator()) {
            layout.push_back(0);
        } else if (QToolButton* b = ButtonOf(a)) {
            layout.push_back(CommandOf(b->defaultAction()));
        }
    }
    return layout;
}

// The first button whose action carries the command.
QToolButton* FrameBar::ButtonFor(int command) const {
    for (QAction* a : actions()) {
        QToolButton* b = ButtonOf(a);
        if (b && CommandOf(b->defaultAction()) == command) return b;
    }
    return nullptr;
}

void FrameBar::LoadLayout(RegStore* store) { ApplyLayout(LoadToolbarLayout(m_spec, store)); }

bool FrameBar::StoreLayout(RegStore* store) const { return StoreToolbarLayout(m_spec, Layout(), store); }

// Any value outside 0 to 2 becomes 1: a size of 5 gives medium, 24 pixel images and 31 pixel
// buttons. Existing buttons are resized in place; buttons made later take the extent in AddButton.
void FrameBar::SetButtonSize(int size) {
    m_size = size < 0 || size > 2 ? 1 : size;
    const int image = ImageSize(m_size);
    setIconSize(QSize(image, image));
    for (QAction* a : actions()) {
        if (QToolButton* b = ButtonOf(a)) {
            b->setIconSize(QSize(image, image));
            b->setMinimumSize(ButtonExtent(m_size), ButtonExtent(m_size));
        }
    }
}

// The size items are listed large first and numbered kButtonSizeSmall plus the size, so i = 0
// gives size 2; the current size is checked. Only a chosen item whose data is above 0 is posted,
// so the submenu title and items without a number do nothing.
void FrameBar::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Customize Toolbar..."))->setData(int(Cmd::ToolbarCustomize));
    QMenu* sizes = menu.addMenu(QStringLiteral("&Button size"));
    const char* sizeTexts[] = {"&Large", "&Medium", "&Small"};
    for (int i = 0; i < 3; ++i) {
        const int size = 2 - i;
        QAction* a = sizes->addAction(QString::fromLatin1(sizeTexts[i]));
        a->setData(kButtonSizeSmall + size);
        a->setCheckable(true);
        a->setChecked(size == m_size);
    }
    m_host.AddBarMenuItems(&menu);
    if (QAction* chosen = menu.exec(event->globalPos()); chosen && chosen->data().toInt() > 0)
        m_host.PostCommand(chosen->data().toInt());
    event->accept();
}

// ---- CMainTBar --------------------------------------------------------------------

CMainTBar::CMainTBar(iToolbarHost& host, QWidget* parent)
    : FrameBar(host, MainToolbarSpec(), QStringLiteral("Toolbar"), parent) {
    // The name keys the bar in the window's stored bar state.
    setObjectName(QLatin1String(kObjectName));
    // The main toolbar can be docked on any side or float.
    setAllowedAreas(Qt::AllToolBarAreas);
    setMovable(true);
    setFloatable(true);
}

// ---- CCtrlBtnWnd ------------------------------------------------------------------

std::vector<int> CCtrlBtnWnd::Commands() { return {Cmd::SplitVertically, Cmd::SplitHorizontally}; }

// The size comes from the screen's logical dots per inch: 96 gives 16 pixel icons in 20 pixel
// buttons.
CCtrlBtnWnd::CCtrlBtnWnd(iToolbarHost& host, QWidget* parent)
    : CToolBar2(host, QStringLiteral("Caption buttons"), parent) {
    setObjectName(QLatin1String(kObjectName));
    // Part of the menu line: it neither moves nor offers a menu of its own.
    setMovable(false);
    setFloatable(false);
    // PreventContextMenu also keeps the right click from reaching the parent, so no menu of the
    // window opens over these buttons.
    setContextMenuPolicy(Qt::PreventContextMenu);
    const int size = ButtonSizeFor(logicalDpiY());
    setIconSize(QSize(size, size));
    setContentsMargins(0, 0, 0, 0);
    for (int command : Commands()) AddCommandButton(command, size + 4);
}
