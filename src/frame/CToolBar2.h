#pragma once

#include "frame/CommandTarget.h"
#include "frame/ToolbarLayout.h"

#include <QToolBar>

#include <vector>

class QIcon;
class QMenu;
class QToolButton;

// What a toolbar needs from the window whose commands it carries.
class iToolbarHost {
public:
    virtual ~iToolbarHost() = default;
    // Runs a command through the window's routing (policies included).
    virtual bool ExecuteCommand(int id) = 0;
    virtual CmdUI UpdateCommand(int id) = 0;
    // Fills a drop-down menu named by its command as that command's menu would show it.
    virtual void FillCommandMenu(QMenu* menu, int menuCommand) = 0;
    // The items every bar's context menu ends with (the bars to show), checked as shown.
    virtual void AddBarMenuItems(QMenu* menu) = 0;
    // Runs a command once the current event is done (a context menu's choice).
    virtual void PostCommand(int id) = 0;
};

// A flat toolbar whose buttons follow the host's update handlers while it is shown.
class CToolBar2 : public QToolBar {
    Q_OBJECT
public:
    CToolBar2(iToolbarHost& host, const QString& title, QWidget* parent = nullptr);

    // Enables and checks the buttons as the update handlers say; nothing while hidden.
    void UpdateButtons();
    // The command of a button (its action's data).
    static int CommandOf(const QAction* action);
    // The button an action of the bar holds; null for a separator.
    static QToolButton* ButtonOf(QAction* action);

protected:
    // A button that runs command through the host, extent pixels square.
    QToolButton* AddCommandButton(int command, int extent);

    iToolbarHost& m_host;
};

// The caption buttons at the right end of the menu line: the panels side by side or
// one above the other. Its commands go to the host like the main toolbar's.
class CCtrlBtnWnd : public CToolBar2 {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "CaptionButtons";
    explicit CCtrlBtnWnd(iToolbarHost& host, QWidget* parent = nullptr);

    // The commands of the buttons, left to right.
    static std::vector<int> Commands();
    // Square buttons of 16, 24 or 32 pixels by the screen's dots per inch.
    static int ButtonSizeFor(int dpi) { return dpi < 120 ? 16 : dpi < 192 ? 24 : 32; }
};

// A toolbar whose buttons are a stored layout of the commands its spec makes available.
class FrameBar : public CToolBar2 {
    Q_OBJECT
public:
    FrameBar(iToolbarHost& host, const ToolbarLayoutSpec& spec, const QString& title, QWidget* parent = nullptr);

    // Deletes every button and builds the layout: 0 a separator, unknown numbers skipped.
    void ApplyLayout(const std::vector<int>& layout);
    std::vector<int> Layout() const;
    // The stored layout, or the default.
    void LoadLayout(RegStore* store = nullptr);
    bool StoreLayout(RegStore* store = nullptr) const;
    // 0 small, 1 medium, 2 large.
    void SetButtonSize(int size);
    int ButtonSize() const { return m_size; }
    // The button of a command; null when the layout has none.
    QToolButton* ButtonFor(int command) const;

    static int ImageSize(int size) { return size == 0 ? 16 : size == 2 ? 32 : 24; }
    static int ButtonExtent(int size) { return ImageSize(size) + 7; }

    // The menu a drop-down button opens, or 0 for a plain button.
    static int DropDownMenuOf(int command);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QToolButton* AddButton(int command);

    const ToolbarLayoutSpec& m_spec;
    int m_size = 1;
};

// The main window's toolbar.
class CMainTBar : public FrameBar {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "MainToolbar";
    explicit CMainTBar(iToolbarHost& host, QWidget* parent = nullptr);
};

// The text a toolbar shows for a command (its tooltip): from the menu table.
QString ToolbarButtonText(int command);
// Its picture: from the icon theme, else a plain stand-in.
QIcon ToolbarButtonIcon(int command);
