/*
 * Main window of the program: it builds the menu bar from the menu table, adds the status bar, the
 * caption buttons and the main toolbar, and routes command ids through one chain. That chain runs
 * from the prompt target to the active panel, then the registered tool windows, the frame's own
 * handler map and last the owner; menu, toolbar and idle updates ask the same chain for enabled,
 * checked and text state. An application-wide event filter turns key presses into commands through
 * the key tables and handles Ctrl+Tab cycling between the program's windows. InitialUpdate must
 * run before StoreState will write anything. Closing goes through QueryClose and then stores state
 * once.
 */
#include "frame/CMainFrame.h"

#include "app/AppOpts.h"
#include "corelib/Msg.h"
#include "corelib/Policies.h"
#include "corelib/fileop/AskGate.h"
#include "frame/CmdStatBar.h"
#include "frame/DlgCustomizeToolbar.h"
#include "frame/DlgIndicators.h"
#include "frame/CommandIds.h"
#include "frame/CommandTable.h"
#include "frame/KeyTables.h"
#include "platform/RegKey.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// 39073, 39074, 39075: the panels' toolbars small, medium, large; after the main
// toolbar's three.
constexpr int kPanelButtonSizeFirst = Cmd::ButtonSizeFirst + 3;

}  // namespace

// Handlers that need the toolbar are registered later, in CreateToolbar; the ones here work as
// soon as the frame exists.
CMainFrame::CMainFrame(iFrameOwner& owner, AppOpts& appOpts, QWidget* parent)
    : QMainWindow(parent), m_owner(owner), m_appOpts(appOpts) {
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QStringLiteral("Veltrane"));
    // m_title caches the shown title so that UpdateTitle calls setWindowTitle only when the text
    // changes.
    m_title = windowTitle();
    resize(1000, 680);
    BuildMenus();
    m_captionButtons = new CCtrlBtnWnd(*this, menuBar());
    menuBar()->setCornerWidget(m_captionButtons, Qt::TopRightCorner);
    m_cmdBar = new CmdStatBar(this);
    setStatusBar(m_cmdBar);
    SetHandler(Cmd::StatusBarIndicators, [this] { RunIndicatorsDialog(); });
    // The window list keeps the most recently active window first; routing and Ctrl+Tab cycling
    // walk it in that order.
    m_windows.MoveToHead(this);
    // Installed on the application, so key and mouse events of every widget reach eventFilter
    // before their target; the destructor removes it.
    qApp->installEventFilter(this);
    SetHandler(Cmd::Exit, [this] { close(); });
    // Toolbars follow their update handlers while the program is idle.
    auto* idle = new QTimer(this);
    // 250 ms gives four refreshes a second of the toolbar, the caption buttons and the actions
    // added with AddIdleUpdate.
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, &CMainFrame::RunIdleUpdate);
    idle->start();
    SetHandler(Cmd::MaximizeRestore, [this] { isMaximized() ? showNormal() : showMaximized(); });
    SetHandler(Cmd::UnhideMessages, [this] {
        // Any answer but Yes leaves the value untouched; Yes resets DontShowAgain to 0 and stores
        // the options at once.
        if (Msg(61010, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        m_appOpts.v.DontShowAgain = 0;
        m_appOpts.Store();
    });
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    // StoreState does nothing here when closeEvent already stored the state, or when InitialUpdate
    // never loaded the options.
    StoreState();
    // The bar looks at the frame while it goes; the frame must still be whole then.
    m_promptTarget = nullptr;
    // The status bar is deleted while the frame's members still exist, rather than later among the
    // children in the base destructor.
    delete m_cmdBar;
    m_cmdBar = nullptr;
    // The owner is told last, after the state is stored and the bar is gone.
    m_owner.OnFrameDestroyed(this);
}

void CMainFrame::InitialUpdate() {
    // 2. The frame's options; full screen is remembered and cleared until it is entered.
    m_opts.Load();
    // From here on StoreState may write the frame's options.
    m_optsLoaded = true;
    m_opts.SetBit(FrameOpts::kFullScreen, false);
    // The indicator bits come from the application options; RunIndicatorsDialog and ApplyOptions
    // set them again later.
    m_cmdBar->SetIndicatorOptions(m_appOpts.Bits());
    CreateToolbar();
    UpdateTitle();
    // m_ready switches on the policy checks in IsGateOpen, in the key dispatch and in closing;
    // before it, commands are not held back by policies.
    m_ready = true;
}

void CMainFrame::StoreState() {
    // Options that were never read are never written over the stored ones.
    if (m_stored || !m_optsLoaded) return;
    // Set before the hooks run, so that the second call, from the destructor after closeEvent,
    // returns at once.
    m_stored = true;
    // The save hooks run ahead of m_opts.Store and the bar state.
    for (const auto& hook : m_saveHooks) hook();
    m_opts.Store();
    RegKey key;
    if (key.Open(RegKey::AppPath(), true)) {
        // saveState holds the dock area, floating and visibility of the toolbars; when the key
        // cannot be opened for writing, nothing is written and no error is shown.
        key.PutBin(QLatin1String(kBarStateValue), saveState());
        key.Close();
    }
}

void CMainFrame::CreateToolbar() {
    // A second call would add a second toolbar, so the function returns when one already exists.
    if (m_toolbar) return;
    m_toolbar = new CMainTBar(*this, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->SetButtonSize(int(m_appOpts.v.ToolbarSize));
    m_toolbar->LoadLayout();
    // Dock area, floating and visibility as the window last had them.
    RegKey key;
    // restoreState has to come after addToolBar, since QMainWindow matches the stored state to
    // toolbars that are already present; without a key the bar stays in the top area.
    if (key.Open(RegKey::AppPath())) restoreState(key.GetBin(QLatin1String(kBarStateValue)));
    // Locked bars stay where the stored state put them.
    if (Policies::Get().IsOn(QStringLiteral("LockPositionMainToolbar"), false)) {
        m_toolbar->setMovable(false);
        m_toolbar->setFloatable(false);
    }
    // Shows a hidden bar and hides a shown one.
    SetHandler(Cmd::ToolbarShow, [this] { m_toolbar->setVisible(m_toolbar->isHidden()); });
    SetHandler(Cmd::ToolbarCustomize, [this] { RunCustomizeToolbar(); });
    SetUpdateHandler(Cmd::ToolbarShow, [this](CmdUI& ui) { ui.checked = !m_toolbar->isHidden(); });
    // Sizes 0 to 2. For size 1, for example, the main bar uses Cmd::ButtonSizeFirst + 1 and the
    // panel bars use Cmd::ButtonSizeFirst + 4. Each update handler checks only the id that matches
    // the current size, so each trio acts as a radio group.
    for (int size = 0; size <= 2; ++size) {
        SetHandler(Cmd::ButtonSizeFirst + size, [this, size] { SetToolbarSize(size); });
        SetUpdateHandler(Cmd::ButtonSizeFirst + size,
                         [this, size](CmdUI& ui) { ui.checked = m_toolbar->ButtonSize() == size; });
        SetHandler(kPanelButtonSizeFirst + size, [this, size] { SetPanelToolbarSize(size); });
        SetUpdateHandler(kPanelButtonSizeFirst + size,
                         [this, size](CmdUI& ui) { ui.checked = m_appOpts.v.PanelToolbarSize == quint32(size); });
    }
}

void CMainFrame::RunCustomizeToolbar() {
    // A floating bar is docked while it is edited, so the dialog does not cover it.
    if (m_toolbar->isFloating()) addToolBar(Qt::TopToolBarArea, m_toolbar);
    // A hidden bar is shown as well, so the edits can be seen.
    m_toolbar->show();
    DlgCustomizeToolbar dlg(*m_toolbar, MainToolbarSpec(), nullptr, this);
    connect(&dlg, &DlgCustomizeToolbar::helpRequested, this, [this] { m_owner.ShowHelp(DlgCustomizeToolbar::kHelpId); });
    // Modal: the signal below is sent only after the dialog closes.
    dlg.exec();
    // The panels' bars are built with the frame's; they follow its changes.
    Q_EMIT panelBarsChanged();
}

void CMainFrame::SetToolbarSize(int size) {
    // The new size is stored at once, before the bar changes.
    m_appOpts.v.ToolbarSize = quint32(size);
    m_appOpts.Store();
    m_toolbar->SetButtonSize(size);
}

void CMainFrame::SetPanelToolbarSize(int size) {
    m_appOpts.v.PanelToolbarSize = quint32(size);
    m_appOpts.Store();
    // The frame holds no panel bars itself; whoever receives the signal rebuilds them with the new
    // size.
    Q_EMIT panelBarsChanged();
}

void CMainFrame::AddBarMenuItems(QMenu* menu) {
    const std::pair<int, const char*> items[] = {
        {Cmd::ToolbarShow, "Show &Toolbar"},
        {Cmd::DriveBarShow, "Show &Drive bar"},
        {Cmd::StatusBarShow, "Show &Status bar"},
    };
    for (const auto& [id, text] : items) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setData(id);
        // Each item's state comes from UpdateCommand, the same chain the menus use; only items
        // that report a checked state become checkable.
        const CmdUI ui = UpdateCommand(id);
        a->setEnabled(ui.enabled);
        if (ui.checked) {
            a->setCheckable(true);
            a->setChecked(*ui.checked);
        }
    }
}

void CMainFrame::FillCommandMenu(QMenu* menu, int menuCommand) {
    // The panel's own lists (history, views); else the items of the command's table.
    if (m_panelTarget && m_panelTarget->FillDropDownMenu(menu, menuCommand)) return;
    RebuildDynamicMenu(menu, menuCommand);
}

void CMainFrame::PostCommand(int id) {
    // Queued, so the command runs after the current event handling returns. The QPointer guards
    // the case where the frame is destroyed before delivery; the command is then dropped.
    QMetaObject::invokeMethod(this, [frame = QPointer<CMainFrame>(this), id] {
        if (frame) frame->ExecuteCommand(id);
    }, Qt::QueuedConnection);
}

// ---- menus ------------------------------------------------------------------------

void CMainFrame::BuildMenus() {
    // std::function is used because the lambda calls itself for nested submenus through the
    // captured reference.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* menu,
                                                                        const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            // In the menu table an id of 0 is a separator, a negative id is a submenu with
            // children, and a positive id is a command.
            if (item.id == 0) {
                menu->addSeparator();
            } else if (item.id < 0) {
                QMenu* sub = menu->addMenu(QString::fromUtf8(item.text));
                // The Column submenu follows the active view's columns: made as it opens.
                if (!item.children.empty() && item.children.front().id == Cmd::CopyColumnFirst) {
                    const int first = item.children.front().id;
                    connect(sub, &QMenu::aboutToShow, this, [this, sub, first] { RebuildDynamicMenu(sub, first); });
                    continue;
                }
                fill(sub, item.children);
                connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenu(sub); });
            } else {
                QAction* a = menu->addAction(QString::fromUtf8(item.text));
                a->setData(item.id);
                // Keys come from the key tables, not from the menu's shortcut text.
                a->setShortcutContext(Qt::WidgetShortcut);
                const int id = item.id;
                connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
                m_actions.insert(id, a);
            }
        }
    };
    // Every top-level popup refreshes its items from UpdateCommand each time it opens.
    for (const MenuItem& popup : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(popup.text));
        fill(menu, popup.children);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    }
}

void CMainFrame::RebuildDynamicMenu(QMenu* menu, int first) {
    // clear deletes the previous items, whose triggered connections go with them.
    menu->clear();
    std::vector<CmdUI> items;
    // With no panel, or when the panel adds nothing, the menu holds one disabled "Empty" item
    // carrying the id first.
    if (!m_panelTarget || !m_panelTarget->FillDynamicMenu(first, items)) {
        CmdUI empty;
        empty.id = first;
        empty.text = QStringLiteral("Empty");
        empty.enabled = false;
        items.push_back(empty);
    }
    for (const CmdUI& ui : items) {
        QAction* a = menu->addAction(ui.text.value_or(QString()));
        a->setData(ui.id);
        a->setEnabled(ui.enabled);
        const int id = ui.id;
        connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    }
}

void CMainFrame::UpdateMenu(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        const int id = a->data().toInt();
        // Separators and submenu entries carry no int data, so toInt gives 0 and they are skipped.
        if (id <= 0) continue;
        const CmdUI ui = UpdateCommand(id);
        a->setEnabled(ui.enabled);
        // Cleared when the update gives no checked state, so an item that was checkable before
        // turns back into a plain item.
        a->setCheckable(ui.checked.has_value());
        if (ui.checked) a->setChecked(*ui.checked);
        if (ui.text) a->setText(*ui.text);
    }
}

// ---- routing ----------------------------------------------------------------------

bool CMainFrame::PolicyOn(const QString& name) const { return Policies::Get().IsOn(name, true); }

void CMainFrame::SetHandler(int id, std::function<void()> handler) { m_handlers.insert(id, std::move(handler)); }

void CMainFrame::SetUpdateHandler(int id, std::function<void(CmdUI&)> handler) {
    m_updateHandlers.insert(id, std::move(handler));
}

void CMainFrame::RegisterToolWindow(QWidget* w, CommandTarget* target) {
    // The tool window is moved to the head, then the frame goes back in front of it: the frame
    // comes first and the new window second.
    m_windows.MoveToHead(w);
    m_windows.MoveToHead(this);
    // A window without a target only takes part in cycling, not in routing.
    if (target) m_toolTargets.insert(w, target);
    connect(w, &QObject::destroyed, this, [this, w] {
        m_toolTargets.remove(w);
        m_windows.Remove(w);
    });
}

bool CMainFrame::ExecuteCommand(int id) {
    // A closed gate also drops the recorded modifiers, so the next command does not inherit them.
    if (!IsGateOpen(id, m_ready, [this](const QString& name) { return PolicyOn(name); })) {
        m_keyState = {};
        return false;
    }
    bool handled = false;
    // The first target that returns true ends the chain: prompt (only while active), then panel,
    // tool windows with the most recent first, the frame's handlers, and last the owner.
    if (m_promptActive && m_promptTarget) handled = m_promptTarget->OnCommand(id);
    if (!handled && m_panelTarget) handled = m_panelTarget->OnCommand(id);
    if (!handled) {
        for (QWidget* w : m_windows.Windows()) {
            // The frame has its own step further down the chain.
            if (w == this) continue;
            if (CommandTarget* t = m_toolTargets.value(w); t && t->OnCommand(id)) {
                handled = true;
                break;
            }
        }
    }
    if (!handled) handled = OnCommand(id);
    if (!handled) handled = m_owner.OnCommand(id);
    // Reset after every command, so the modifiers of a click or key apply to one command only.
    m_keyState = {};
    return handled;
}

// Same order as ExecuteCommand but without the owner; the default CmdUI stands when no target
// claims the id.
CmdUI CMainFrame::UpdateCommand(int id) {
    CmdUI ui;
    ui.id = id;
    if (m_promptActive && m_promptTarget && m_promptTarget->OnUpdateCommand(ui)) return ui;
    if (m_panelTarget && m_panelTarget->OnUpdateCommand(ui)) return ui;
    for (QWidget* w : m_windows.Windows())
        if (CommandTarget* t = m_toolTargets.value(w); t && t->OnUpdateCommand(ui)) return ui;
    OnUpdateCommand(ui);
    return ui;
}

bool CMainFrame::OnCommand(int id) {
    const auto it = m_handlers.constFind(id);
    if (it == m_handlers.constEnd()) return false;
    (*it)();
    return true;
}

bool CMainFrame::OnUpdateCommand(CmdUI& ui) {
    // An explicit update handler wins over the table's enable rules.
    if (const auto it = m_updateHandlers.constFind(ui.id); it != m_updateHandlers.constEnd()) {
        (*it)(ui);
        return true;
    }
    // Menu items are disabled only by explicit rules; without panels there is no
    // file-system folder to act on.
    switch (EnableRuleFor(ui.id)) {
        case EnableRule::Always:
            // Returning false leaves the default state of the CmdUI unchanged.
            return false;
        case EnableRule::Never:
            ui.enabled = false;
            return true;
        case EnableRule::HasActivePanel:
            ui.enabled = m_panelTarget != nullptr;
            return true;
        case EnableRule::ActiveHasFilter:
        case EnableRule::ActiveIsFileSystem:
        case EnableRule::BothFileSystem: {
            // Without a facts callback every fact is false, so these commands stay disabled.
            const PanelFacts f = m_panelFacts ? m_panelFacts() : PanelFacts{};
            // For example, BothFileSystem needs both the active and the passive panel to be
            // file-system folders, and any of the three also needs an active panel.
            ui.enabled = m_panelTarget != nullptr &&
                         (EnableRuleFor(ui.id) == EnableRule::ActiveHasFilter ? f.activeHasFilter
                          : EnableRuleFor(ui.id) == EnableRule::ActiveIsFileSystem
                              ? f.activeFileSystem
                              : f.activeFileSystem && f.passiveFileSystem);
            return true;
        }
    }
    // Reached only for a rule value that none of the cases handles.
    return false;
}

// ---- keys -------------------------------------------------------------------------

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // The key state of a click is the one the next command sees.
        const auto mods = QApplication::keyboardModifiers();
        // Recorded for every click, so a command started by the mouse sees the modifiers held at
        // the click.
        m_keyState = {bool(mods & Qt::ShiftModifier), bool(mods & Qt::ControlModifier),
                      bool(mods & Qt::AltModifier)};
    }
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // A key event travels from the focus widget up its parents; take it once, first.
    QWidget* focus = QApplication::focusWidget();
    // Only the copy delivered to the focus widget passes, or to the active window when nothing has
    // focus; when the event propagates, its parents see it again and are let through.
    if (!isKey || watched != (focus ? static_cast<QObject*>(focus) : QApplication::activeWindow()))
        return QMainWindow::eventFilter(watched, event);
    // Cycling sees both presses and releases; everything below handles presses only.
    if (HandleCycling(static_cast<QKeyEvent*>(event))) return true;
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* w = qobject_cast<QWidget*>(watched);
    // Only keys in this frame's own window count, and only while it is active.
    if (!w || w->window() != this || !isActiveWindow()) return QMainWindow::eventFilter(watched, event);

    KeyContext ctx;
    ctx.mode = m_keyMode;
    ctx.promptActive = m_promptActive;
    ctx.jumpActive = m_jumpActive;
    ctx.hasActivePanel = m_panelTarget != nullptr;
    ctx.secondTable = m_appOpts.IsOn(AppOpts::kSecondKeyTable);
    // Before InitialUpdate every policy reads as off in the key tables.
    ctx.policyIsOn = [this](const QString& name) { return m_ready && PolicyOn(name); };
    const KeyAction action = DispatchKey(ctx, KeyOfEvent(*key));
    switch (action.kind) {
        case KeyAction::Command: {
            const auto mods = key->modifiers();
            // The key's own modifiers become the key state of the command it runs.
            m_keyState = {bool(mods & Qt::ShiftModifier), bool(mods & Qt::ControlModifier),
                          bool(mods & Qt::AltModifier)};
            ExecuteCommand(action.command);
            return true;
        }
        case KeyAction::Swallow:
            return true;
        case KeyAction::JumpClose:
            Q_EMIT jumpCloseRequested();
            return true;
        case KeyAction::JumpGo:
            Q_EMIT jumpGoRequested();
            return true;
        case KeyAction::RenameStarts:
            Q_EMIT renameStarting();
            // The signal goes out, but the key continues to the widget, which starts the rename.
            return QMainWindow::eventFilter(watched, event);
        default:
            return QMainWindow::eventFilter(watched, event);
    }
}

bool CMainFrame::HandleCycling(QKeyEvent* key) {
    // Only in the program's own windows.
    QWidget* active = QApplication::activeWindow();
    const std::vector<QWidget*> windows = m_windows.Windows();
    // A window that is not in the program's list never starts or steps a cycle.
    if (!active || std::find(windows.begin(), windows.end(), active) == windows.end()) return false;
    const bool isTab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const auto mods = key->modifiers();
    // Ctrl+Tab, and Ctrl+Shift+Tab (often delivered as Backtab), step the cycle; with Alt added
    // the key is left alone.
    if (key->type() == QEvent::KeyPress && isTab && (mods & Qt::ControlModifier) &&
        !(mods & Qt::AltModifier)) {
        if (!m_windows.IsCycling()) {
            // Not while the main window shows a pop-up of its own.
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
            m_windows.BeginCycle();
        }
        // Backtab or Shift steps backwards through the list.
        m_windows.Step(key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
        return true;
    }
    if (!m_windows.IsCycling()) return false;
    const bool ctrlRepeat = key->key() == Qt::Key_Control && key->type() == QEvent::KeyPress;
    const bool shift = key->key() == Qt::Key_Shift;
    const bool tabRelease = isTab && key->type() == QEvent::KeyRelease;
    // Any other key ends the cycle, including the release of Ctrl. A repeated Ctrl press, Shift,
    // or the Tab release keeps it going. The key is still passed on in every case.
    if (!ctrlRepeat && !shift && !tabRelease) m_windows.EndCycle();
    return false;
}

// ---- options, title ---------------------------------------------------------------

void CMainFrame::SetPromptActive(bool on) {
    // Leaving the prompt returns to Normal only when the mode is still Prompt; a mode set
    // meanwhile is kept.
    m_promptActive = on;
    if (on)
        m_keyMode = KeyMode::Prompt;
    else if (m_keyMode == KeyMode::Prompt)
        m_keyMode = KeyMode::Normal;
}

void CMainFrame::SetActiveFolderName(const QString& name) {
    m_activeFolderName = name;
    UpdateTitle();
}

void CMainFrame::AddIdleUpdate(QAction* action) { m_idleActions.append(action); }

void CMainFrame::RunIdleUpdate() {
    if (m_toolbar) m_toolbar->UpdateButtons();
    m_captionButtons->UpdateButtons();
    // An entry turns null once its action is destroyed; nulls are dropped before the loop reads
    // from the list.
    m_idleActions.removeAll(nullptr);
    for (const QPointer<QAction>& a : m_idleActions) {
        const int id = a->data().toInt();
        if (id <= 0) continue;
        const CmdUI ui = UpdateCommand(id);
        a->setEnabled(ui.enabled);
        if (ui.checked) {
            a->setCheckable(true);
            a->setChecked(*ui.checked);
        }
    }
}

void CMainFrame::UpdateTitle() {
    // The folder name is shown only when the option is on and a name is known; otherwise the fixed
    // program name is shown.
    const bool showFolder = m_appOpts.opts3.IsOn(AppOpts3::kActiveFolderInTitle) && !m_activeFolderName.isEmpty();
    const QString title = showFolder ? m_activeFolderName : QStringLiteral("Veltrane");
    if (title != m_title) {
        m_title = title;
        setWindowTitle(title);
    }
}

void CMainFrame::RunIndicatorsDialog() {
    DlgIndicators dlg(m_appOpts.Bits(), this);
    connect(&dlg, &DlgIndicators::helpRequested, this, [this] { m_owner.ShowHelp(DlgIndicators::kHelpId); });
    // A cancelled dialog changes nothing.
    if (dlg.exec() != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The new bits go into the application options, then the owner is told, then the status bar is
    // updated.
    m_appOpts.BitsRef() = dlg.Bits();
    m_owner.OptionsChanged();
    m_cmdBar->SetIndicatorOptions(dlg.Bits());
    QApplication::restoreOverrideCursor();
}

void CMainFrame::ApplyOptions() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cmdBar->SetIndicatorOptions(m_appOpts.Bits());
    UpdateTitle();
    QApplication::restoreOverrideCursor();
}

// ---- closing ----------------------------------------------------------------------

void CMainFrame::AddRunningOperation(QObject* op) { m_operations.append(op); }

void CMainFrame::RemoveRunningOperation(QObject* op) { m_operations.removeAll(op); }

// Gives the answer without any dialog. Operations whose objects are gone count as finished.
bool CMainFrame::CanClose() const {
    if (m_sessionEnding) return true;
    // The policy is checked only once the frame is ready, so a close before InitialUpdate is not
    // held back by it.
    if (m_ready && Policies::Get().IsOn(QStringLiteral("DisableMenuFolderExit"), true)) return false;
    for (const auto& op : m_operations)
        if (op) return false;
    return true;
}

bool CMainFrame::QueryClose() {
    if (m_sessionEnding) return true;
    if (m_ready && PolicyOn(QStringLiteral("DisableMenuFolderExit"))) return false;
    // The frame is brought forward first so that any message box appears over it.
    raise();
    activateWindow();
    bool running = false;
    for (const auto& op : m_operations) running |= !op.isNull();
    if (running) {
        Msg(2067, MB_OK | MB_ICONINFORMATION, this);
        return false;
    }
    // The exit confirmation is skipped while the owner has a restart pending.
    if (m_appOpts.IsOn(AppOpts::kConfirmExit) && !m_owner.RestartPending() &&
        MsgFmt(2009, MB_YESNO | MB_ICONQUESTION, QStringLiteral("Veltrane")) != IDYES)
        return false;
    // Tool windows (editors with unsaved text) may refuse.
    for (QWidget* w : m_windows.Windows()) {
        if (w == this) continue;
        // The first tool window that refuses stops the close; windows that closed before it stay
        // closed.
        if (!w->close()) return false;
    }
    return true;
}

void CMainFrame::EndSession() {
    // From here on CanClose and QueryClose agree without asking anything.
    m_sessionEnding = true;
    // Nobody answers questions any more: a running job's question answers Cancel, and
    // the job then goes with the window (waited for briefly, never for good).
    AskGate::CloseAll();
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A refused close leaves the window and all of its state as they are.
    if (!QueryClose()) {
        event->ignore();
        // A restart waits for this close; without it, it must not stay armed.
        m_owner.OnCloseRefused();
        return;
    }
    m_closing = true;
    // The state is stored before the base handling of the close.
    StoreState();
    QMainWindow::closeEvent(event);
}

void CMainFrame::changeEvent(QEvent* event) {
    // Activation puts the frame at the head of the window list again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) m_windows.MoveToHead(this);
    QMainWindow::changeEvent(event);
}
