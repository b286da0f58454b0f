#pragma once

#include "frame/CToolBar2.h"
#include "frame/CommandTarget.h"
#include "frame/FrameOpts.h"
#include "frame/iFrameOwner.h"
#include "frame/KeyTables.h"
#include "frame/WindowList.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class AppOpts;
class CmdStatBar;
class QAction;
class QKeyEvent;
class QMenu;

// The program's main window: the menu bar, the key tables, the routing of every
// command, the window list and the close sequence.
class CMainFrame : public QMainWindow, public CommandTarget, public iToolbarHost {
    Q_OBJECT
public:
    // Key state as it was when the current command arrived.
    struct KeyState {
        bool shift = false, ctrl = false, alt = false;
    };

    // The owner and the options outlive the window.
    CMainFrame(iFrameOwner& owner, AppOpts& appOpts, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The visible part of the start; sets "frame ready" at its end.
    void InitialUpdate();
    bool IsFrameReady() const { return m_ready; }

    // Runs a command: policy gate, then the routing chain. False when nobody handled
    // it or its policy is on.
    bool ExecuteCommand(int id) override;
    // Asks the update handlers along the same chain.
    CmdUI UpdateCommand(int id) override;
    void FillCommandMenu(QMenu* menu, int menuCommand) override;
    void AddBarMenuItems(QMenu* menu) override;
    void PostCommand(int id) override;
    KeyState CurrentKeyState() const { return m_keyState; }

    // Receivers before the frame: the command bar while the prompt is active, the
    // active panel. Null when there is none.
    void SetPromptTarget(CommandTarget* t) { m_promptTarget = t; }
    void SetPromptActive(bool on);
    // The key table in force follows what has the keyboard: the prompt, the jump box or
    // a folder-tree label edit, a list label edit.
    void SetKeyMode(KeyMode mode) { m_keyMode = mode; }
    KeyMode CurrentKeyMode() const { return m_keyMode; }
    void SetJumpActive(bool on) { m_jumpActive = on; }
    bool IsPromptActive() const { return m_promptActive; }
    void SetActivePanelTarget(CommandTarget* t) { m_panelTarget = t; }
    // What the update rules ask of the panels.
    struct PanelFacts {
        bool activeFileSystem = false;
        bool passiveFileSystem = false;
        bool activeHasFilter = false;
        QString activeFolder;  // empty for a virtual folder
    };
    void SetPanelFacts(std::function<PanelFacts()> facts) { m_panelFacts = std::move(facts); }
    PanelFacts Facts() const { return m_panelFacts ? m_panelFacts() : PanelFacts{}; }
    // A handler of the frame's own for a command (features register theirs).
    void SetHandler(int id, std::function<void()> handler);
    // An update rule of the frame's own for a command (checks of bars it shows).
    void SetUpdateHandler(int id, std::function<void(CmdUI&)> handler);
    // The bottom bar: command prompt and indicators.
    CmdStatBar* CommandBar() const { return m_cmdBar; }
    // The main toolbar; made by the initial update.
    CMainTBar* MainToolbar() const { return m_toolbar; }
    // The caption buttons in the menu line's corner.
    CCtrlBtnWnd* CaptionButtons() const { return m_captionButtons; }
    // The value that keeps the docking bars' places.
    static constexpr const char* kBarStateValue = "Control Bars";
    // Runs when the frame stores its state at close (the panels save theirs).
    void AddSaveHook(std::function<void()> hook) { m_saveHooks.push_back(std::move(hook)); }

    WindowList& Windows() { return m_windows; }
    // Tool windows that are also command receivers.
    void RegisterToolWindow(QWidget* w, CommandTarget* target);

    // Running file operations; closing is refused while there are any.
    void AddRunningOperation(QObject* op);
    void RemoveRunningOperation(QObject* op);
    int RunningOperations() const { return int(m_operations.size()); }

    FrameOpts& Opts() { return m_opts; }
    QAction* ActionFor(int id) const { return m_actions.value(id); }

    // The close checks: policy, running operations, exit question, tool windows.
    bool CanClose() const;
    bool QueryClose();
    // The desktop session ends: store everything, close without asking.
    void EndSession();
    bool IsClosing() const { return m_closing; }

    // Reads the options again after another window changed them.
    void ApplyOptions();
    // The active panel's folder as the title shows it (when the option asks for it).
    void SetActiveFolderName(const QString& name);
    void UpdateTitle();
    // Buttons and other always-visible items whose state follows the update handlers.
    void AddIdleUpdate(QAction* action);
    void RunIdleUpdate();
    // What the status indicators show may have changed (a file operation, a refresh):
    // they read it again, unless the window is closing.
    void UpdateIndicators() {
        if (!m_closing) Q_EMIT indicatorsStale();
    }

Q_SIGNALS:
    void indicatorsStale();
    // The panels' bars are to be built again: their button size or layout changed.
    void panelBarsChanged();
    void jumpCloseRequested();
    void jumpGoRequested();
    void renameStarting();

public:

    // The frame's own place on the routing chain.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(CmdUI& ui) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void RunIndicatorsDialog();
    void UpdateMenu(QMenu* menu);
    // A submenu whose items the active panel makes as it opens (first: its first command).
    void RebuildDynamicMenu(QMenu* menu, int first);
    bool PolicyOn(const QString& name) const;
    void StoreState();
    void CreateToolbar();
    void SetToolbarSize(int size);
    void SetPanelToolbarSize(int size);
    void RunCustomizeToolbar();
    // Ctrl+Tab window cycling; true when the key was used for it.
    bool HandleCycling(QKeyEvent* key);

    iFrameOwner& m_owner;
    AppOpts& m_appOpts;
    FrameOpts m_opts;
    bool m_ready = false;
    bool m_closing = false;
    bool m_sessionEnding = false;
    bool m_stored = false;
    bool m_optsLoaded = false;
    bool m_promptActive = false;
    bool m_jumpActive = false;
    KeyMode m_keyMode = KeyMode::Normal;
    QString m_activeFolderName;
    QList<QPointer<QAction>> m_idleActions;
    CommandTarget* m_promptTarget = nullptr;
    CommandTarget* m_panelTarget = nullptr;
    KeyState m_keyState;
    std::vector<std::function<void()>> m_saveHooks;
    std::function<PanelFacts()> m_panelFacts;
    WindowList m_windows;
    QHash<QWidget*, CommandTarget*> m_toolTargets;
    QList<QPointer<QObject>> m_operations;
    QHash<int, QAction*> m_actions;
    QHash<int, std::function<void()>> m_handlers;
    QHash<int, std::function<void(CmdUI&)>> m_updateHandlers;
    CmdStatBar* m_cmdBar = nullptr;
    CMainTBar* m_toolbar = nullptr;
    CCtrlBtnWnd* m_captionButtons = nullptr;
    QString m_title;
};
